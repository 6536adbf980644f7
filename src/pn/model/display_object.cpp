/*
 * Fills the per-type operation tables through which display objects are drawn, picked, measured
 * and tessellated, and builds the records whose arrays follow them in one arena allocation. One
 * process-wide state holds the tables and a copy of the drawing layer's routines; objects_init
 * must set both before a table slot is called or tags are switched. The default operations need
 * only the header's range box, so they work for a type without routines of its own. The allocating
 * functions set the counts and flags that the accessors in the header use to find the trailing
 * arrays.
 */
#include "pn/model/display_object.hpp"

#include <algorithm>
#include <vector>

#include "base/status.hpp"
#include "pn/model/locate.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/object_routines.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/placement.hpp"

namespace {

// Indexed by object_type, so the order must follow the enum's values. A name left out at the end
// would leave a null pointer for object_type_name to turn into a string.
constexpr const char* type_names[object_type_count] = {
    "GRAPHIC", "ARC",   "BSURF", "CSHAPE", "ELLIPSE", "LSTRING", "PROJ_ARC", "REV_ARC",   "RTREE",
    "SHAPE",   "FACET", "TEXT",  "PNTAG",  "PIPE",    "ELBOW",   "CONE",     "PROJ_LSTR", "ANNOTATION",
};

/// The debug-dump kind that draws the object's range box.
constexpr int debug_range_box = 1;

// The routines are kept beside the tables because tag switching and the debug dump need them long
// after objects_init has returned.
struct object_methods_state {
    object_method_tables tables;
    object_draw_routines draw;
    bool tags_shown = true;
};

// A local static is built on the first call, so the tables can be reached during the start-up of
// other translation units.
object_methods_state& state() {
    static object_methods_state s;
    return s;
}

void method_none_draw(display_object&, const view_record&) {}
void method_none_locate(display_object&, const pick_ray&, hit_list&, const view_record&, bool) {}

} // namespace

std::string object_type_name(int type) {
    if (type >= 0 && type < object_type_count) return type_names[type];
    return std::to_string(type);
}

object_method_tables& object_methods() {
    return state().tables;
}

void draw_default(display_object&, const view_record&) {}

// Picks by the range box alone: the distance at which the ray enters the box stands for the hit
// distance.
void locate_range_default(display_object& object, const pick_ray& ray, hit_list& hits,
                          const view_record& view, bool one_per_element) {
    double enter = 0, exit = 0;
    if (ray_box_distance(object.box(), ray, enter, exit))
        locate_record_hit(object, enter, hits, view, one_per_element);
}

void range_default(const display_object& object, base::Vec3f& low, base::Vec3f& high, const move_matrix*) {
    low = object.low;
    high = object.high;
}

void tessellate_default(display_object&) {}

void extreme_points_default(display_object& object, const view_record&, int n, base::Vec3* points,
                            const base::Vec3* directions, int& objects_seen) {
    for (int i = 0; i < n; ++i) {
        const base::Vec3& d = directions[i];
        // The box corner of least projection on d takes the low side where a component is positive
        // and the high side otherwise. With x from 2 to 5, d = (1, 0, 0) gives x = 2 and d = (-1,
        // 0, 0) gives x = 5. A zero component adds nothing to the projection, so either side would
        // do.
        base::Vec3 corner{d.x > 0 ? object.low.x : object.high.x, d.y > 0 ? object.low.y : object.high.y,
                          d.z > 0 ? object.low.z : object.high.z};
        // The first object's corner is taken without a comparison, since points holds nothing
        // usable yet; callers start a search with objects_seen at 0.
        if (objects_seen == 0 || base::dot(corner - points[i], d) < 0) points[i] = corner;
    }
    // Counted after the loop, so that the first object fills every direction and not just the
    // first.
    ++objects_seen;
}

void debug_dump_default(display_object& object, int kind) {
    auto& s = state();
    if (kind != debug_range_box) {
        std::string text = base::format("Unknown debug type (%d).\n", kind);
        if (s.draw.note)
            s.draw.note(text);
        else
            base::print_status("%s", text);
        return;
    }
    if (!s.draw.draw_range_box || !s.draw.view_count || !s.draw.view_at) return;
    // Every view, also one in which the object is hidden.
    for (int n = 0; n < s.draw.view_count(); ++n)
        s.draw.draw_range_box(object, s.draw.view_at(n));
}

void objects_init(const object_draw_routines& draw) {
    auto& s = state();
    s.draw = draw;
    placement_register();

    object_method_tables& t = s.tables;
    // Starting from empty tables drops whatever an earlier call or a swap left in the slots.
    t = object_method_tables{};
    // The order of the passes matters: defaults, then the routines of single types, then the
    // drawing layer's, each overwriting the one before.
    for (int i = 0; i < object_type_count; ++i) {
        t.draw_wire[std::size_t(i)] = draw_default;
        t.draw_shaded[std::size_t(i)] = draw_default;
        t.locate[std::size_t(i)] = locate_default;
        t.locate_range[std::size_t(i)] = locate_range_default;
        t.range[std::size_t(i)] = range_default;
        t.tessellate[std::size_t(i)] = tessellate_default;
        t.extreme_points[std::size_t(i)] = extreme_points_default;
        t.debug_dump[std::size_t(i)] = debug_dump_default;
    }
    t.range[obj_bsurf] = bsurf_range;
    t.tessellate[obj_bsurf] = bsurf_tessellate;
    t.range[obj_cshape] = cshape_range;
    t.tessellate[obj_cshape] = cshape_tessellate;
    t.range[obj_ellipse] = ellipse_range;
    t.tessellate[obj_ellipse] = ellipse_tessellate;
    for (int type : {obj_proj_arc, obj_pipe, obj_cone}) {
        t.range[std::size_t(type)] = proj_arc_range;
        t.tessellate[std::size_t(type)] = proj_arc_tessellate;
    }
    t.range[obj_proj_lstr] = proj_lstr_range;
    t.tessellate[obj_proj_lstr] = proj_lstr_tessellate;
    for (int type : {obj_rev_arc, obj_elbow}) {
        t.range[std::size_t(type)] = rev_arc_range;
        t.tessellate[std::size_t(type)] = rev_arc_tessellate;
    }
    t.range[obj_shape] = shape_range;
    t.tessellate[obj_shape] = shape_tessellate;
    t.range[obj_facet] = facet_range;
    t.locate[obj_facet] = facet_locate;
    t.range[obj_text] = text_range;
    t.locate[obj_text] = text_locate;
    // Tags are left out of this table's picking, while their locate_range slot keeps the box test.
    t.locate[obj_pntag] = method_none_locate;

    for (int i = 0; i < object_type_count; ++i) {
        if (draw.draw_wire[std::size_t(i)]) t.draw_wire[std::size_t(i)] = draw.draw_wire[std::size_t(i)];
        if (draw.draw_shaded[std::size_t(i)])
            t.draw_shaded[std::size_t(i)] = draw.draw_shaded[std::size_t(i)];
    }
    // Tags are shown from the start; their slots hold the tag routines (nothing without them).
    s.tags_shown = true;
    if (!draw.draw_wire[obj_pntag]) t.draw_wire[obj_pntag] = method_none_draw;
    if (!draw.draw_shaded[obj_pntag]) t.draw_shaded[obj_pntag] = method_none_draw;
    if (draw.tag_init_symbology) draw.tag_init_symbology();
}

void tags_draw_enable(int on) {
    auto& s = state();
    s.tags_shown = on != 0;
    auto& t = s.tables;
    draw_method wire = s.draw.draw_wire[obj_pntag];
    draw_method shaded = s.draw.draw_shaded[obj_pntag];
    // Switching on without a tag routine still stores the empty one, so the slot is never null.
    t.draw_wire[obj_pntag] = on && wire ? wire : method_none_draw;
    t.draw_shaded[obj_pntag] = on && shaded ? shaded : method_none_draw;
    if (s.draw.tag_display_flag) s.draw.tag_display_flag(on ? 1 : 0);
}

shape_object* shape_new(bool convex, std::size_t vertex_count, std::size_t slots,
                        std::span<const std::uint16_t> strip_words) {
    // A convex shape is one strip in vertex order, so the slots and strip words passed in are
    // ignored.
    if (convex) {
        slots = vertex_count;
        strip_words = {};
    }
    // One word of 256 or more makes all of them 16 bits wide. An empty list counts as narrow,
    // which is harmless because strip_view tests the word count first.
    const bool narrow =
        std::all_of(strip_words.begin(), strip_words.end(), [](std::uint16_t w) { return w < 256; });
    const std::size_t word_bytes = narrow ? 1 : 2;
    void* storage =
        model_memory().allocate(shape_object::bytes(convex, slots, strip_words.size(), word_bytes));
    auto* shape = new (storage) shape_object();
    shape->type = obj_shape;
    shape->vertex_count = std::uint16_t(vertex_count);
    // Must be set before vertices() is called, which uses it to decide whether to step over the
    // two head words.
    shape->convex = convex ? 1 : 0;
    if (!convex) {
        auto* words = reinterpret_cast<std::uint16_t*>(shape->tail());
        // Six slots with byte strips are stored as 0x8006; slot_count masks the top bit off and
        // gets 6 back.
        words[0] = std::uint16_t(slots | (narrow ? shape_object::narrow_strips : 0));
        words[1] = std::uint16_t(strip_words.size());
    }
    base::Vec3f* vertices = shape->vertices();
    for (std::size_t i = 0; i < slots; ++i)
        new (vertices + i) base::Vec3f();
    void* strips = vertices + slots;
    if (narrow)
        std::copy(strip_words.begin(), strip_words.end(), static_cast<std::uint8_t*>(strips));
    else
        std::copy(strip_words.begin(), strip_words.end(), static_cast<std::uint16_t*>(strips));
    return shape;
}

proj_lstr_object* proj_lstr_new(std::size_t pairs) {
    // Four pairs give 8 points and 3 quad normals, 11 vectors in all. The test keeps zero pairs
    // from wrapping below zero.
    const std::size_t normals = pairs > 1 ? pairs - 1 : 0;
    void* storage =
        model_memory().allocate(sizeof(proj_lstr_object) + sizeof(base::Vec3f) * (2 * pairs + normals));
    auto* lstr = new (storage) proj_lstr_object();
    lstr->type = obj_proj_lstr;
    // normals() starts point_count places after the points, so this count fixes where the normals
    // lie.
    lstr->point_count = std::uint16_t(2 * pairs);
    base::Vec3f* values = lstr->points();
    for (std::size_t i = 0; i < 2 * pairs + normals; ++i)
        new (values + i) base::Vec3f();
    return lstr;
}

mesh_facet_object* mesh_facets_new(const facet_mesh& mesh, std::size_t count) {
    const std::size_t words = 3 * count;
    void* storage = model_memory().allocate(sizeof(mesh_facet_object) + sizeof(std::uint32_t) * words);
    auto* run = new (storage) mesh_facet_object();
    run->type = obj_facet;
    run->flags = object_flag::corners_shared;
    // Only the address is kept, so the mesh must stay in place as long as the run is read.
    run->mesh = &mesh;
    run->count = std::uint32_t(count);
    std::fill_n(run->corner_words(), words, 0u);
    return run;
}

facet_object facet_alone(const display_object& object, std::size_t i) {
    facet_object one;
    one.type = object.type;
    // The copy holds its own corners. With the bit left set, facet_of would read it as a
    // mesh_facet_object.
    one.flags = std::uint16_t(object.flags & ~object_flag::corners_shared);
    one.symbology = object.symbology;
    one.membership = object.membership;
    one.group = object.group;
    static_cast<facet_geometry&>(one) = facet_of(object, i);
    // Starting the box from a corner, not from the zero default, keeps the origin out of it.
    one.low = one.high = one.vertices[0];
    for (const base::Vec3f& v : one.vertices)
        for (int k = 0; k < 3; ++k) {
            one.low[k] = std::min(one.low[k], v[k]);
            one.high[k] = std::max(one.high[k], v[k]);
        }
    return one;
}
