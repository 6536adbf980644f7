// Placement slots: how the design-file loader hands geometry to whoever builds display objects.
//
// The loader never builds display objects itself. For each kind of geometry it keeps one slot, a
// callback that the application registers before anything is loaded. Element readers decode an
// element and call the slot of its kind with the element's symbology (the head), the geometry and
// the element's identity (the tail). A slot that was never registered prints a one-time advice
// (for the kinds the application is expected to register) or does nothing (lines, line strings,
// arcs, the fourth surface kind, projected line strings).
//
// All coordinates are design units relative to the loader's global origin and have already gone
// through the active cell, attachment and motion transforms. Pointers and spans in the argument
// records are valid only during the call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/vec.hpp"

/// The four words of an element's attribute linkage key. Elements with the same key form one group.
using zeps_linkage_key = std::array<std::uint16_t, 4>;

/// Kind code of an element placed on its own (not a piece of a cone, surface or solid).
inline constexpr int zeps_kind_whole_element = 15;

/// The start of every placement call: the element's level and colour.
struct zeps_place_head {
    int level = 0;                   ///< 0 to 63
    int colour_index = 0;            ///< high byte of the symbology word, 0 to 255
    std::uint32_t colour = 0;        ///< 0xRRGGBB of the index in the file's colour table
    std::uint32_t second_colour = 0; ///< always 0x0066E5
};

/// The end of every placement call: what the piece is and where it came from.
struct zeps_place_tail {
    int kind_code = zeps_kind_whole_element;   ///< 15 alone; other values for pieces (cones, surfaces)
    const zeps_linkage_key* linkage = nullptr; ///< the element's key, or null when it has none
    int reference_number = 0;                  ///< 0 the master, 1 to 2499 a reference
    std::uint16_t symbology = 0;               ///< word 17 after overrides and level symbology
};

/// An elliptic arc: angle 0 lies along x_axis, pi/2 along y_axis; angles in radians.
/// A sweep of 2 pi is a full ellipse.
struct zeps_conic {
    base::Vec3 origin;
    base::Vec3 x_axis;
    base::Vec3 y_axis;
    double primary_radius = 0;
    double secondary_radius = 0;
    double start = 0;
    double sweep = 0;
};

/// A text element. `characters` is not terminated; width and height are per character.
struct zeps_text_args {
    base::Vec3 origin;
    base::Vec3 x_axis; ///< along the text line
    base::Vec3 y_axis; ///< up the characters
    double width = 0;
    double height = 0;
    std::string_view characters;
    int font = 0;
};

/// One triangle of a terrain model, with smooth normals and texture coordinates.
/// There is no linkage key: the tail's `linkage` is always null and its kind code unused.
struct zeps_facet_args {
    std::span<const base::Vec3, 3> vertices;
    std::span<const base::Vec3, 3> normals;
    std::array<double, 3> s{}; ///< texture s of each vertex, 0..1 over the mesh's x extent
    std::array<double, 3> t{}; ///< texture t of each vertex, 0..1 over the mesh's y extent (top is 0)
    base::Vec2 extent;         ///< the x and y size of the whole mesh that s and t were normalised by
};

/// Texture values over the two largest extents of a mesh's box: s runs along u_axis from the low
/// side, t along v_axis from the high side, each 0 to 1 over its extent (0 where the extent is 0).
struct zeps_texture_frame {
    int u_axis = 0, v_axis = 1;
    base::Vec3 low, high;
    double u_extent = 0, v_extent = 0;

    double s(const base::Vec3& q) const { return u_extent > 0 ? (q[u_axis] - low[u_axis]) / u_extent : 0; }
    double t(const base::Vec3& q) const { return v_extent > 0 ? (high[v_axis] - q[v_axis]) / v_extent : 0; }
};

/// The corners that the triangles of one polyface mesh share. Its triangles are the facets that
/// zeps_facet_args would give for each, with the corner's point, its normal (reversed where the
/// triangle says so) and its texture values from the frame.
struct zeps_mesh_args {
    std::span<const base::Vec3> points;
    std::span<const base::Vec3> normals; ///< one for each point
    zeps_texture_frame texture;
};

/// One triangle of a mesh: three places in the mesh's points, and for each whether its normal is
/// taken reversed (bit k for corner k).
struct zeps_mesh_triangle {
    std::array<std::uint32_t, 3> corners{};
    std::uint32_t reversed = 0;
};

/// A B-spline surface as collected from its element and members.
struct zeps_bsurf_args {
    int u_order = 0;
    int v_order = 0;
    int poles_per_row = 0;             ///< U
    int rows = 0;                      ///< V
    std::span<const base::Vec3> poles; ///< rows x poles_per_row, U index fastest
    const double* u_knots = nullptr;   ///< interior knots only, or null when no knot element was read
    const double* v_knots = nullptr;   ///< likewise
    int u_knot_count = 0;
    int v_knot_count = 0;
    const double* weights = nullptr;      ///< one per pole, or null for a non-rational surface
    std::span<const base::Vec2> boundary; ///< (u, v) pairs; (-1, -1) separates boundaries
    int closed_u = 0;                     ///< 0x80 when closed in U, else 0
    int closed_v = 0;                     ///< 0x80 when closed in V, else 0
    int solid = 0;                        ///< passed on unchanged as the surface's hole flag
};

using zeps_place_text_fn =
    std::function<void(const zeps_place_head&, const zeps_text_args&, const zeps_place_tail&)>;
using zeps_place_facet_fn =
    std::function<void(const zeps_place_head&, const zeps_facet_args&, const zeps_place_tail&)>;
/// A whole mesh: its corners, kept once, and its triangles, placed as facets that share them; false
/// when it keeps none (a mesh of no corners), and the triangles then go to the facet slot one by one.
using zeps_place_mesh_fn = std::function<bool(const zeps_place_head&, const zeps_mesh_args&,
                                              std::span<const zeps_mesh_triangle>, const zeps_place_tail&)>;
/// A closed polygon; the last vertex may repeat the first.
using zeps_place_shape_fn =
    std::function<void(const zeps_place_head&, std::span<const base::Vec3> vertices, const zeps_place_tail&)>;
/// Values with one kind letter each: 'p' vertex; 'o','u','u','s','a' a conic (origin, x axis, y axis,
/// (primary, secondary, 0), (start, sweep, 0)); 'd' a zero value that starts another loop.
using zeps_place_cshape_fn = std::function<void(const zeps_place_head&, std::span<const base::Vec3> values,
                                                std::span<const char> kinds, const zeps_place_tail&)>;
using zeps_place_ellipse_fn =
    std::function<void(const zeps_place_head&, const zeps_conic& ellipse, const zeps_place_tail&)>;
/// The surface between two conics.
using zeps_place_proj_arc_fn = std::function<void(const zeps_place_head&, const zeps_conic& first,
                                                  const zeps_conic& second, const zeps_place_tail&)>;
/// A line revolved about an axis. The axis is axis.x_axis x axis.y_axis through axis.origin;
/// axis.sweep is the total sweep of the revolution.
using zeps_place_rev_line_fn =
    std::function<void(const zeps_place_head&, const base::Vec3& start, const base::Vec3& end,
                       const zeps_conic& axis, const zeps_place_tail&)>;
/// An arc revolved about an axis; axis as for the revolved line.
using zeps_place_rev_arc_fn = std::function<void(const zeps_place_head&, const zeps_conic& profile,
                                                 const zeps_conic& axis, const zeps_place_tail&)>;
/// Two unlike boundaries of a surface.
using zeps_place_surface4_fn = std::function<void(
    const zeps_place_head&, std::span<const base::Vec3> first_values, std::span<const char> first_kinds,
    std::span<const base::Vec3> second_values, std::span<const char> second_kinds, const zeps_place_tail&)>;
using zeps_place_bsurf_fn =
    std::function<void(const zeps_place_head&, const zeps_bsurf_args&, const zeps_place_tail&)>;
/// Lines and line strings read as elements of their own.
using zeps_place_lstring_fn =
    std::function<void(const zeps_place_head&, std::span<const base::Vec3> vertices, const zeps_place_tail&)>;
using zeps_place_arc_fn =
    std::function<void(const zeps_place_head&, const zeps_conic& arc, const zeps_place_tail&)>;
/// The surface between two line strings of equal length (pairs first[i], second[i]).
using zeps_place_proj_lstring_fn =
    std::function<void(const zeps_place_head&, std::span<const base::Vec3> first,
                       std::span<const base::Vec3> second, const zeps_place_tail&)>;

// Registration: each stores the function in its slot for the rest of the run (an empty function
// restores the default). Register before the first file is opened.
void rdzeps_text(zeps_place_text_fn fn);
void rdzeps_facet(zeps_place_facet_fn fn);
/// Without a mesh slot a mesh's triangles go to the facet slot.
void rdzeps_mesh(zeps_place_mesh_fn fn);
void rdzeps_shape(zeps_place_shape_fn fn);
void rdzeps_rev_arc(zeps_place_rev_arc_fn fn);
void rdzeps_rev_line(zeps_place_rev_line_fn fn);
void rdzeps_proj_arc(zeps_place_proj_arc_fn fn);
void rdzeps_surface4(zeps_place_surface4_fn fn);
void rdzeps_ellipse(zeps_place_ellipse_fn fn);
void rdzeps_cshape(zeps_place_cshape_fn fn);
void rdzeps_bsurf(zeps_place_bsurf_fn fn);
void rdzeps_lstring(zeps_place_lstring_fn fn);
void rdzeps_arc(zeps_place_arc_fn fn);
void rdzeps_proj_lstring(zeps_place_proj_lstring_fn fn);

/// Restores every slot to its default and re-arms the one-time advices (for tests).
void rdzeps_reset_slots();

/// The slots as the element readers call them. Each runs the registered function, or the default.
namespace zeps_place {
void text(const zeps_place_head&, const zeps_text_args&, const zeps_place_tail&);
void facet(const zeps_place_head&, const zeps_facet_args&, const zeps_place_tail&);
/// The mesh slot; false when no mesh slot is registered or it kept nothing.
bool mesh(const zeps_place_head&, const zeps_mesh_args&, std::span<const zeps_mesh_triangle>,
          const zeps_place_tail&);
void shape(const zeps_place_head&, std::span<const base::Vec3>, const zeps_place_tail&);
void cshape(const zeps_place_head&, std::span<const base::Vec3>, std::span<const char>,
            const zeps_place_tail&);
void ellipse(const zeps_place_head&, const zeps_conic&, const zeps_place_tail&);
void proj_arc(const zeps_place_head&, const zeps_conic&, const zeps_conic&, const zeps_place_tail&);
void rev_line(const zeps_place_head&, const base::Vec3&, const base::Vec3&, const zeps_conic&,
              const zeps_place_tail&);
void rev_arc(const zeps_place_head&, const zeps_conic&, const zeps_conic&, const zeps_place_tail&);
void surface4(const zeps_place_head&, std::span<const base::Vec3>, std::span<const char>,
              std::span<const base::Vec3>, std::span<const char>, const zeps_place_tail&);
void bsurf(const zeps_place_head&, const zeps_bsurf_args&, const zeps_place_tail&);
void lstring(const zeps_place_head&, std::span<const base::Vec3>, const zeps_place_tail&);
void arc(const zeps_place_head&, const zeps_conic&, const zeps_place_tail&);
void proj_lstring(const zeps_place_head&, std::span<const base::Vec3>, std::span<const base::Vec3>,
                  const zeps_place_tail&);
} // namespace zeps_place
