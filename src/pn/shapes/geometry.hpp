// The geometry records of the round and planar display objects, and the box tests on them.
//
// The display objects of the model embed these records; the strokers, the chord counts and the
// tessellation methods read them without knowing about objects. Everything is single precision in
// design units relative to the model's origin, angles in radians.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/vec.hpp"

/// A row-major 4 x 4 matrix; a point p moves to M (p, 1) keeping the first three rows.
using move_matrix = std::array<std::array<float, 4>, 4>;

/// The move of a display set as the geometry code sees it: the model-view change that drawing applies
/// and its inverse. Stored geometry is never moved.
struct dset_move {
    std::uint8_t moved = 0; ///< non-zero while the display set has a move applied
    move_matrix transform{};
    move_matrix inverse{};
};

base::Vec3f move_point(const move_matrix& m, const base::Vec3f& p);
base::Vec3f move_direction(const move_matrix& m, const base::Vec3f& d);

/// An elliptic arc section: centre + radius_u cos t axis_u + radius_v sin t axis_v, t from start over sweep.
struct arc_section {
    base::Vec3f centre;
    base::Vec3f axis_u;
    base::Vec3f axis_v;
    float radius_u = 0;
    float radius_v = 0;
    float start = 0;
    float sweep = 0;
};

/// A full, filled ellipse.
struct ellipse_geometry {
    base::Vec3f centre;
    base::Vec3f axis_u;
    base::Vec3f axis_v;
    base::Vec3f normal; ///< axis_u x axis_v normalised; zero when that product is zero
    float radius_u = 0;
    float radius_v = 0;
};

/// The ruled surface between two arc sections (projected arcs, pipes, cones). For pipes and cones the
/// base's axis_u x axis_v points towards the top, and a cone's base is its larger end.
struct proj_arc_geometry {
    base::Vec3f base_centre;
    base::Vec3f top_centre;
    base::Vec3f base_axis_u, base_axis_v;
    base::Vec3f top_axis_u, top_axis_v;
    float base_radius_u = 0, base_radius_v = 0, base_start = 0, base_sweep = 0;
    float top_radius_u = 0, top_radius_v = 0, top_start = 0, top_sweep = 0;

    arc_section base() const {
        return {base_centre, base_axis_u, base_axis_v, base_radius_u, base_radius_v, base_start, base_sweep};
    }
    arc_section top() const {
        return {top_centre, top_axis_u, top_axis_v, top_radius_u, top_radius_v, top_start, top_sweep};
    }
};

/// An arc section revolved about the axis rev_axis_u x rev_axis_v through axis_point (revolved arcs,
/// elbows). The path is the ellipse of rev_radius_u, rev_radius_v from rev_start over rev_sweep.
struct rev_arc_geometry {
    base::Vec3f section_centre;
    base::Vec3f section_axis_u, section_axis_v;
    float section_radius_u = 0, section_radius_v = 0, section_start = 0, section_sweep = 0;
    base::Vec3f axis_point;
    base::Vec3f rev_axis_u, rev_axis_v;
    float rev_radius_u = 0, rev_radius_v = 0, rev_start = 0, rev_sweep = 0;

    arc_section section() const {
        return {section_centre,   section_axis_u, section_axis_v, section_radius_u,
                section_radius_v, section_start,  section_sweep};
    }
};

/// Code letters of complex-shape entries.
namespace cshape_code {
inline constexpr char point = 'p';
inline constexpr char arc = 'o'; ///< followed by 'u', 'u', 's', 'a' entries
inline constexpr char axis = 'u';
inline constexpr char radii = 's';
inline constexpr char angles = 'a';
inline constexpr char new_loop = 'd'; ///< its value is no vertex
} // namespace cshape_code

/// A complex shape: one value and one code letter per entry.
struct cshape_view {
    std::span<const base::Vec3f> entries;
    std::span<const char> codes;
};

/// An axis-aligned box.
struct box3f {
    base::Vec3f low;
    base::Vec3f high;
};

/// 1 unless the box lies wholly behind one of the planes (its corner farthest along the inward normal
/// is behind the plane).
int box_visible(const box3f& box, int plane_count, const base::Vec3f* points, const base::Vec3f* normals);
/// 1 when the box lies wholly on the inward side of every plane (its nearest corner is not behind).
int node_box_visible(const box3f& box, int plane_count, const base::Vec3f* points,
                     const base::Vec3f* normals);
