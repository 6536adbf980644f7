// The tessellate operations of the object types: each hands its object's geometry record to the
// tessellation methods with what they need to know of the object.
#include <functional>

#include "pn/model/object_routines.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

// A texture is looked for in the override symbology when the object's membership has colour_valid
// set, otherwise in the object's own record. An override without a texture therefore leaves a
// textured object untextured here. With no repeat lookup set, the repeat sizes keep the defaults
// of tessellate_options.
tessellate_options options_of(const display_object& object) {
    tessellate_options opt;
    opt.object = &object;
    const symbology_record* s = object.symbology;
    if (object.membership && object.membership->colour_valid) s = &object.membership->override_symbology;
    if (s && s->texture) {
        opt.textured = true;
        if (const auto& repeat = texture_repeat_lookup()) repeat(*s->texture, opt.repeat_u, opt.repeat_v);
    }
    return opt;
}

} // namespace

// The static_cast is unchecked, so the object must really be an ellipse_object; the casts below
// carry the same condition for their types.
void ellipse_tessellate(display_object& o) {
    ellipse_tessellate(static_cast<ellipse_object&>(o).g, options_of(o));
}
void proj_arc_tessellate(display_object& o) {
    proj_arc_tessellate(proj_arc_of(o), options_of(o));
}
void rev_arc_tessellate(display_object& o) {
    rev_arc_tessellate(static_cast<rev_arc_object&>(o).g, options_of(o));
}
void proj_lstr_tessellate(display_object& o) {
    auto& p = static_cast<proj_lstr_object&>(o);
    proj_lstr_tessellate({p.points(), p.point_count}, options_of(o));
}
void shape_tessellate(display_object& o) {
    auto& s = static_cast<shape_object&>(o);
    shape_tessellate({s.vertices(), s.vertex_count}, s.convex != 0, options_of(o));
}
void cshape_tessellate(display_object& o) {
    cshape_tessellate(static_cast<cshape_object&>(o).view(), options_of(o));
}
void bsurf_tessellate(display_object& o) {
    bsurf_tessellate(static_cast<bsurf_object&>(o).surface, options_of(o));
}

// The static is built at the first call, so the lookup can be assigned through the reference
// whatever the order of static initialisation.
std::function<void(const texture_map&, double&, double&)>& texture_repeat_lookup() {
    static std::function<void(const texture_map&, double&, double&)> lookup;
    return lookup;
}
