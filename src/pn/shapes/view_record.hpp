// What the display-object code reads of a view: its number, camera and culling planes.
//
// Several layers read these fields (chord counts, picking, culling while loading), so they live here,
// in the lowest of them. The renderer keeps one record per view window and fills it each frame; the
// rest of its view state stays in its own layer.
#pragma once

#include <array>

#include "base/vec.hpp"

/// Culling planes a view can hold.
inline constexpr int view_clip_plane_max = 10;

/// View numbers.
enum view_number : int { view_main = 0, view_plan = 1, view_elevation = 2 };

/// Bits of view_record::display_flags.
namespace view_display {
inline constexpr int shaded = 0x1;
}

struct view_record {
    int number = view_main;    ///< 0 main, 1 plan, 2 elevation
    int perspective = 0;       ///< non-zero for a perspective projection
    base::Vec3f eye_f;         ///< eye point, design units
    base::Vec3f target_f;      ///< target point
    base::Vec3f to_eye_f;      ///< unit direction from the target towards the eye
    base::Vec3f view_dir_f;    ///< unit viewing direction (from the eye towards the target)
    float screen_distance = 1; ///< perspective: pixels per design unit at depth 1
    float parallel_scale = 1;  ///< parallel: pixels per design unit
    int display_flags = 0;     ///< view_display bits
    /// Display quality of the view settings: above 1 (coarse or flat) halves every chord count.
    int display_quality = 0;
    int clip_planes_on = 0; ///< non-zero while the view's clip planes are in force
    int clip_count = 0;     ///< culling planes in use
    std::array<base::Vec3f, view_clip_plane_max> clip_points{};  ///< a point on each plane
    std::array<base::Vec3f, view_clip_plane_max> clip_normals{}; ///< inward unit normals
};
