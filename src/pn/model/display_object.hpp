// Display objects: every displayable piece of a loaded element, with a common header and the data of
// one of 18 object types.
//
// Everything that depends on the type (drawing, ray picking, the range box, tessellation, extreme
// points, a debug dump) is reached through eight per-type operation tables indexed by the object's
// type. Objects live in the model's arena until the model is reset; only their flags, range and tree
// position change after placement.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/vec.hpp"
#include "pn/model/shared_ref.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/shapes/view_record.hpp"

struct symbology_record;
struct dset_membership;
struct element_group;
struct rtree_node;
struct GBspSurface;

enum object_type : std::int16_t {
    obj_graphic = 0,
    obj_arc = 1,
    obj_bsurf = 2,
    obj_cshape = 3,
    obj_ellipse = 4,
    obj_lstring = 5,
    obj_proj_arc = 6,
    obj_rev_arc = 7,
    obj_rtree = 8,
    obj_shape = 9,
    obj_facet = 10,
    obj_text = 11,
    obj_pntag = 12,
    obj_pipe = 13,
    obj_elbow = 14,
    obj_cone = 15,
    obj_proj_lstr = 16,
    obj_annotation = 17,
};
inline constexpr int object_type_count = 18;
/// Slots per operation table; the last two stay empty.
inline constexpr int object_table_slots = 20;

/// The type's name ("PIPE"), or its decimal number for a type outside 0..17.
std::string object_type_name(int type);

/// Bits of display_object::flags.
namespace object_flag {
inline constexpr std::uint16_t level_off_main = 0x0001;
inline constexpr std::uint16_t level_off_plan = 0x0002;
inline constexpr std::uint16_t level_off_elevation = 0x0004;
inline constexpr std::uint16_t bad = 0x0008;
inline constexpr std::uint16_t dset_hidden_main = 0x0010;
inline constexpr std::uint16_t dset_hidden_plan = 0x0020;
inline constexpr std::uint16_t dset_hidden_elevation = 0x0040;
inline constexpr std::uint16_t filtered = 0x0080;
inline constexpr std::uint16_t moving = 0x0100;
/// The record is a round_arc_object (set when the object is placed, never changed).
inline constexpr std::uint16_t top_shares_base = 0x0200;
/// The record is a mesh_facet_object (set when the object is placed, never changed).
inline constexpr std::uint16_t corners_shared = 0x0400;
inline constexpr std::uint16_t first_of_element = 0x8000;
} // namespace object_flag

/// Masks of the traversals: an object whose flags share a bit with the mask is skipped. A view's
/// level and display-set bits are the main view's shifted by the view number.
inline constexpr std::uint16_t hidden_in_view(int view_number) {
    return std::uint16_t((object_flag::level_off_main | object_flag::dset_hidden_main) << view_number);
}
inline constexpr std::uint16_t pick_mask(int view_number) {
    return std::uint16_t(object_flag::bad | object_flag::filtered | hidden_in_view(view_number));
}
inline constexpr std::uint16_t draw_mask(int view_number) {
    return std::uint16_t(pick_mask(view_number) | object_flag::moving);
}
/// The main view's drawing mask.
inline constexpr std::uint16_t draw_at_once_mask = draw_mask(0);
static_assert(hidden_in_view(2) == (object_flag::level_off_elevation | object_flag::dset_hidden_elevation));

/// The common header.
struct display_object {
    std::int16_t type = obj_graphic;
    std::uint16_t flags = 0;
    base::Vec3f low; ///< range box, design units
    base::Vec3f high;
    std::uint32_t node_index = 0; ///< the octree node that holds the object, 0 for none
    display_object* next_in_node = nullptr;
    /// The link that points at this object in its node's list (null while in no list).
    display_object** prev_in_node = nullptr;
    shared_ref<symbology_record> symbology;
    shared_ref<dset_membership> membership; ///< null when the element is in no display set
    element_group* group = nullptr;
    display_object* next_of_element = nullptr;
    display_object* next_in_file = nullptr;

    box3f box() const { return {low, high}; }
    /// The octree node that holds the object (or held it last), null before it was filed.
    rtree_node* node() const;
};

// ---- The type data --------------------------------------------------------------------------------

/// PROJ_ARC, PIPE and CONE, with the top section's own axes, start and sweep.
struct proj_arc_object : display_object {
    proj_arc_geometry g;
};

/// A PIPE or CONE whose top section has its base's axes, start and sweep bit for bit, as every cone
/// element's has: the top keeps only its centre and radii. Its flags have top_shares_base; read it
/// through proj_arc_of.
struct round_arc_object : display_object {
    base::Vec3f base_centre;
    base::Vec3f top_centre;
    base::Vec3f axis_u, axis_v;
    float base_radius_u = 0, base_radius_v = 0, start = 0, sweep = 0;
    float top_radius_u = 0, top_radius_v = 0;
};

/// The geometry of a PROJ_ARC, PIPE or CONE, from either form of its record.
inline proj_arc_geometry proj_arc_of(const display_object& object) {
    if (!(object.flags & object_flag::top_shares_base)) return static_cast<const proj_arc_object&>(object).g;
    const auto& r = static_cast<const round_arc_object&>(object);
    proj_arc_geometry g;
    g.base_centre = r.base_centre;
    g.top_centre = r.top_centre;
    g.base_axis_u = g.top_axis_u = r.axis_u;
    g.base_axis_v = g.top_axis_v = r.axis_v;
    g.base_radius_u = r.base_radius_u;
    g.base_radius_v = r.base_radius_v;
    g.top_radius_u = r.top_radius_u;
    g.top_radius_v = r.top_radius_v;
    g.base_start = g.top_start = r.start;
    g.base_sweep = g.top_sweep = r.sweep;
    return g;
}

/// REV_ARC and ELBOW.
struct rev_arc_object : display_object {
    rev_arc_geometry g;
};

/// PROJ_LSTR: 2n points interleaved (first string, second string: a triangle strip) and n - 1 quad
/// normals, both following the record in the same allocation (see proj_lstr_new).
struct proj_lstr_object : display_object {
    std::uint16_t point_count = 0; ///< 2n

    base::Vec3f* points() {
        return reinterpret_cast<base::Vec3f*>(reinterpret_cast<std::byte*>(this) + sizeof(*this));
    }
    const base::Vec3f* points() const { return const_cast<proj_lstr_object*>(this)->points(); }
    /// The normal of the quad between pairs j and j + 1 at j; none for fewer than two pairs.
    base::Vec3f* normals() { return points() + point_count; }
    const base::Vec3f* normals() const { return const_cast<proj_lstr_object*>(this)->normals(); }
    std::size_t normal_count() const { return point_count >= 4 ? point_count / 2u - 1 : 0; }
};
static_assert(sizeof(proj_lstr_object) % alignof(base::Vec3f) == 0);

/// A new PROJ_LSTR of `pairs` point pairs (at most 32,767) in the model's arena, its points and
/// normals zeroed for the caller to fill.
proj_lstr_object* proj_lstr_new(std::size_t pairs);

struct ellipse_object : display_object {
    ellipse_geometry g;
};

/// Most vertices a SHAPE holds; longer polygons become complex shapes.
inline constexpr int shape_vertex_max = 101;

/// The triangle strips of a concave shape's triangulation, as one array of words: the number of
/// strips k, then k point counts, then every strip's points in turn as places in the shape's vertices
/// array. Places below vertex_count are the shape's corners; the points that the triangulation made
/// where it cut an edge follow them, so no corner is stored twice. The words are bytes when every one
/// is below 256, as for most shapes, else 16 bits each.
struct shape_strip_view {
    const std::uint16_t* wide = nullptr;
    const std::uint8_t* narrow = nullptr;

    std::size_t word(std::size_t i) const { return narrow ? narrow[i] : wide[i]; }
    std::size_t count() const { return (wide || narrow) ? word(0) : 0; }
    /// The number of points of strip i.
    std::size_t point_count(std::size_t i) const { return word(1 + i); }
    /// Place j of all strips' points, one strip after another.
    std::size_t place(std::size_t j) const { return word(1 + count() + j); }
};

/// SHAPE: a convex polygon's vertices in triangle-strip order, a concave one's in element order.
///
/// The vertices follow the record in the same allocation (see shape_new): a convex shape's
/// vertex_count of them right after it; a concave shape's after two words that give their number (the
/// corners, then the points where the triangulation cut an edge) and that of its strip words, which
/// follow the vertices.
struct shape_object : display_object {
    std::uint16_t vertex_count = 0;
    std::uint16_t convex = 0;
    base::Vec3f normal;

    /// The vertex slots.
    base::Vec3f* vertices() { return reinterpret_cast<base::Vec3f*>(tail() + (convex ? 0 : concave_head)); }
    const base::Vec3f* vertices() const { return const_cast<shape_object*>(this)->vertices(); }
    /// The number of vertex slots: vertex_count, and a concave shape's cut points.
    std::size_t slot_count() const { return convex ? vertex_count : concave_words()[0] & slot_mask; }
    /// A concave shape's strips; none for a convex shape or a concave one without strips.
    shape_strip_view strip_view() const {
        if (convex || concave_words()[1] == 0) return {};
        const void* words = vertices() + slot_count();
        if (concave_words()[0] & narrow_strips) return {nullptr, static_cast<const std::uint8_t*>(words)};
        return {static_cast<const std::uint16_t*>(words), nullptr};
    }

    /// The bytes of a shape with these slots and strip words (none for a convex shape), the words
    /// taking `word_bytes` each.
    static std::size_t bytes(bool convex, std::size_t slots, std::size_t strip_words,
                             std::size_t word_bytes) {
        return sizeof(shape_object) + (convex ? 0 : concave_head) + sizeof(base::Vec3f) * slots +
               word_bytes * strip_words;
    }

  private:
    /// The slot count and the strip word count, before a concave shape's vertices. Strips of bytes
    /// set a bit of the slot count, which is then below 256.
    static constexpr std::size_t concave_head = 2 * sizeof(std::uint16_t);
    static constexpr std::uint16_t narrow_strips = 0x8000;
    static constexpr std::uint16_t slot_mask = 0x7FFF;
    std::byte* tail() { return reinterpret_cast<std::byte*>(this) + sizeof(shape_object); }
    const std::uint16_t* concave_words() const {
        return reinterpret_cast<const std::uint16_t*>(const_cast<shape_object*>(this)->tail());
    }
    friend shape_object* shape_new(bool convex, std::size_t vertex_count, std::size_t slots,
                                   std::span<const std::uint16_t> strip_words);
};
static_assert(sizeof(shape_object) % alignof(base::Vec3f) == 0);

/// A new shape of the type SHAPE in the model's arena with zeroed room for its vertex slots (at most
/// 32,767) and a copy of its strip words (at most 65,535, see shape_strip_view); a convex shape has
/// vertex_count slots and no strips. The caller fills the vertices and the rest.
shape_object* shape_new(bool convex, std::size_t vertex_count, std::size_t slots,
                        std::span<const std::uint16_t> strip_words = {});

/// The geometry of a FACET: one triangle with a normal and texture values at each corner.
struct facet_geometry {
    std::array<float, 3> s{};
    std::array<float, 3> t{};
    float extent_x = 0, extent_y = 0; ///< the size of the whole mesh that s and t were normalised by
    std::array<base::Vec3f, 3> normals{};
    std::array<base::Vec3f, 3> vertices{};
};

/// FACET: one triangle of a terrain mesh, its corners its own.
struct facet_object : display_object, facet_geometry {};

/// The corners that the facets of one polyface mesh share, each corner's point, normal and texture
/// values kept once; in the model's arena, as its facets are.
struct facet_mesh {
    std::uint32_t corner_count = 0;
    float extent_x = 0, extent_y = 0;
    base::Vec3f* points = nullptr;
    base::Vec3f* normals = nullptr;
    std::array<float, 2>* texture = nullptr; ///< s and t of each corner
    const display_object* first = nullptr;   ///< the first of its objects placed
};

/// Most triangles one object of a polyface mesh holds.
inline constexpr std::size_t facet_run_max = 16;

/// FACETs of a polyface mesh kept as one object: a run of up to facet_run_max triangles that follow
/// one another in the mesh's faces, each sharing a corner with one before it in the run. A mesh of
/// many faces thus takes a record, a range and a place in the octree for each run rather than for
/// each triangle. Each corner is a place in the mesh's arrays, whose normal is taken as it is or
/// reversed, as the triangle's face turns. The corners follow the record in the same allocation (see
/// mesh_facets_new). Its flags have corners_shared; read it through facet_count_of and facet_of.
struct mesh_facet_object : display_object {
    const facet_mesh* mesh = nullptr;
    std::uint32_t count = 0; ///< triangles

    /// A corner word: the place in the mesh, with this bit set where the normal is reversed.
    static constexpr std::uint32_t reversed_bit = 0x80000000u;
    /// Most corners a mesh may have, so that a place leaves the reversed bit free.
    static constexpr std::uint32_t corner_max = reversed_bit - 1;

    /// The three corner words of each triangle in turn.
    std::uint32_t* corner_words() {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::byte*>(this) + sizeof(*this));
    }
    const std::uint32_t* corner_words() const { return const_cast<mesh_facet_object*>(this)->corner_words(); }
    /// The place of corner k of triangle i.
    std::uint32_t corner(std::size_t i, std::size_t k) const {
        return corner_words()[3 * i + k] & corner_max;
    }
    bool reversed(std::size_t i, std::size_t k) const { return corner_words()[3 * i + k] & reversed_bit; }
};
static_assert(sizeof(mesh_facet_object) % alignof(std::uint32_t) == 0);

/// A new FACET of `count` triangles (1 to facet_run_max) of the mesh in the model's arena, its corner
/// words zeroed for the caller to fill.
mesh_facet_object* mesh_facets_new(const facet_mesh& mesh, std::size_t count);

/// The triangles of a FACET: one for a facet of its own, a run's count for a mesh's.
inline std::size_t facet_count_of(const display_object& object) {
    if (!(object.flags & object_flag::corners_shared)) return 1;
    return static_cast<const mesh_facet_object&>(object).count;
}

/// The corners of triangle i of a FACET, from either form of its record.
inline std::array<base::Vec3f, 3> facet_vertices_of(const display_object& object, std::size_t i) {
    if (!(object.flags & object_flag::corners_shared))
        return static_cast<const facet_object&>(object).vertices;
    const auto& f = static_cast<const mesh_facet_object&>(object);
    const base::Vec3f* p = f.mesh->points;
    return {p[f.corner(i, 0)], p[f.corner(i, 1)], p[f.corner(i, 2)]};
}

/// The geometry of triangle i of a FACET, from either form of its record.
inline facet_geometry facet_of(const display_object& object, std::size_t i) {
    if (!(object.flags & object_flag::corners_shared)) return static_cast<const facet_object&>(object);
    const auto& f = static_cast<const mesh_facet_object&>(object);
    facet_geometry g;
    g.extent_x = f.mesh->extent_x;
    g.extent_y = f.mesh->extent_y;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t c = f.corner(i, k);
        g.s[k] = f.mesh->texture[c][0];
        g.t[k] = f.mesh->texture[c][1];
        const base::Vec3f& n = f.mesh->normals[c];
        g.normals[k] = f.reversed(i, k) ? base::Vec3f{-n.x, -n.y, -n.z} : n;
        g.vertices[k] = f.mesh->points[c];
    }
    return g;
}

/// Triangle i of a FACET as a FACET of its own: its geometry and box, with the object's type, flags,
/// symbology, membership and element, in no octree node, for drawing that triangle alone.
facet_object facet_alone(const display_object& object, std::size_t i);

struct cshape_object : display_object {
    std::int32_t entry_count = 0;
    base::Vec3f normal;
    base::Vec3f* entries = nullptr;
    char* codes = nullptr;

    cshape_view view() const {
        return {{entries, std::size_t(entry_count)}, {codes, std::size_t(entry_count)}};
    }
};

struct bsurf_object : display_object {
    GBspSurface* surface = nullptr; ///< owned by the model, freed when it is reset
};

/// TEXT keeps doubles.
struct text_object : display_object {
    base::Vec3 origin;
    base::Vec3 x_dir;
    base::Vec3 y_dir;
    double char_width = 0;
    double char_height = 0;
    std::uint32_t length = 0;
    char* text = nullptr; ///< zero-terminated

    std::string_view characters() const { return {text, length}; }
};

// ---- Operations -------------------------------------------------------------------------------------

/// A pick ray: the hit point of parameter t is origin + t direction.
struct pick_ray {
    base::Vec3 origin;
    base::Vec3 direction;
};

/// The caller's lists of nearest hits, sorted by ascending distance; count entries are in use.
struct hit_list {
    std::span<display_object*> objects;
    std::span<double> distances;
    int count = 0;

    int maximum() const { return int(objects.size() < distances.size() ? objects.size() : distances.size()); }
};

using draw_method = void (*)(display_object&, const view_record&);
using locate_method = void (*)(display_object&, const pick_ray&, hit_list&, const view_record&,
                               bool one_per_element);
/// The range box with every point first moved by the transform when one is given.
using range_method = void (*)(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
using tessellate_method = void (*)(display_object&);
/// For each of n directions (at most 6) keeps in points[i] the object's point of least projection on
/// directions[i] when it lies behind the kept one; adds 1 to objects_seen.
using extreme_points_method = void (*)(display_object&, const view_record&, int n, base::Vec3* points,
                                       const base::Vec3* directions, int& objects_seen);
using debug_method = void (*)(display_object&, int kind);

/// The eight operation tables, one slot per object type.
struct object_method_tables {
    std::array<draw_method, object_table_slots> draw_wire{};
    std::array<draw_method, object_table_slots> draw_shaded{};
    std::array<locate_method, object_table_slots> locate{};
    std::array<locate_method, object_table_slots> locate_range{};
    std::array<range_method, object_table_slots> range{};
    std::array<tessellate_method, object_table_slots> tessellate{};
    std::array<extreme_points_method, object_table_slots> extreme_points{};
    std::array<debug_method, object_table_slots> debug_dump{};
};

/// The tables (filled by objects_init; guarded mode swaps the draw and locate tables for a while).
object_method_tables& object_methods();

/// The routines of the drawing layer that go into the tables. Unset entries keep the defaults.
struct object_draw_routines {
    std::array<draw_method, object_type_count> draw_wire{};
    std::array<draw_method, object_type_count> draw_shaded{};
    /// Draws the range box of an object in a view (the range debugger); may be null.
    void (*draw_range_box)(display_object&, const view_record&) = nullptr;
    /// The views that the range debugger draws into: their number and view n (0 first, in table
    /// order), looked up at each dump since the table's records move. Either null: no views.
    int (*view_count)() = nullptr;
    const view_record& (*view_at)(int n) = nullptr;
    /// Tells the tags module whether tags are shown (1) or not (0); may be null.
    void (*tag_display_flag)(int on) = nullptr;
    /// Sets up the tags module's symbology once the tag slots are filled; may be null.
    void (*tag_init_symbology)() = nullptr;
    /// Shows a note box (the range debugger's unknown-kind message); null: the status output.
    void (*note)(const std::string& text) = nullptr;
};

/// Fills the tables: defaults everywhere, then the per-type range, locate and tessellate routines and
/// the drawing layer's routines; registers the placement functions with the element loader.
void objects_init(const object_draw_routines& draw = {});

/// Tags shown (1) or not (0): the PNTAG draw slots hold the tag routines or nothing.
void tags_draw_enable(int on);

// Defaults, reachable for tests and for the drawing layer.
void draw_default(display_object&, const view_record&);
void locate_range_default(display_object&, const pick_ray&, hit_list&, const view_record&, bool);
void range_default(const display_object&, base::Vec3f& low, base::Vec3f& high, const move_matrix*);
void tessellate_default(display_object&);
void extreme_points_default(display_object&, const view_record&, int n, base::Vec3* points,
                            const base::Vec3* directions, int& objects_seen);
void debug_dump_default(display_object&, int kind);
