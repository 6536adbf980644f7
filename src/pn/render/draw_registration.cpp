// The draw methods as the model's operation tables take them.
#include "pn/render/draw_methods.hpp"
#include "pn/render/view_table.hpp"

// Fills the table by object type and returns it by value. Types that differ only when shaded share
// a wire method: pipes and cones use that of the projected arc, elbows that of the revolved arc,
// so a change to either shared method shows in all of them.
object_draw_routines render_draw_routines() {
    object_draw_routines r;
    // The enumerator's value is the index into both arrays, so each type named below must lie
    // within their size.
    auto set = [&r](object_type type, draw_method wire, draw_method shaded) {
        r.draw_wire[std::size_t(type)] = wire;
        r.draw_shaded[std::size_t(type)] = shaded;
    };
    set(obj_ellipse, ellipse_draw_wire, ellipse_draw_shaded);
    set(obj_proj_arc, proj_arc_draw_wire, proj_arc_draw_shaded);
    set(obj_pipe, proj_arc_draw_wire, pipe_draw_shaded);
    set(obj_cone, proj_arc_draw_wire, cone_draw_shaded);
    set(obj_rev_arc, rev_arc_draw_wire, rev_arc_draw_shaded);
    set(obj_elbow, rev_arc_draw_wire, elbow_draw_shaded);
    set(obj_proj_lstr, proj_lstr_draw_wire, proj_lstr_draw_shaded);
    set(obj_shape, shape_draw_wire, shape_draw_shaded);
    set(obj_facet, facet_draw_wire, facet_draw_shaded);
    set(obj_cshape, cshape_draw_wire, cshape_draw_shaded);
    set(obj_bsurf, bsurf_draw_wire, bsurf_draw_shaded);
    set(obj_text, text_draw_wire, text_draw_shaded);
    r.draw_range_box = draw_range_box;
    // The range debugger draws an object's box into every view.
    r.view_count = view_count;
    r.view_at = [](int n) -> const view_record& { return view_at(n); };
    return r;
}
