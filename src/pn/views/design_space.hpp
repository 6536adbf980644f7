// The design space: the points whose absolute coordinates (the global origin added) a 32-bit design
// file, the view file, tags and the programming interface's clients can hold. The view commands
// keep every view's eye and target inside it: a point beyond it would be written, saved and
// reported pinned at the edge while the view itself shows something else.
#pragma once

#include <optional>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

/// Absolute coordinates of the design space, on every axis (design units).
inline constexpr double design_space_low = -2147483648.0;
inline constexpr double design_space_high = 2147483647.0;
/// The shortest line of sight a zoom leaves (design units): the smallest step a file can hold.
inline constexpr double sight_length_min = 1.0;

/// Whether a point (relative to the global origin) lies inside the design space.
bool in_design_space(const base::Vec3& point);
/// The nearest point of the design space, each coordinate held on its own.
base::Vec3 design_space_clamp(const base::Vec3& point);
/// How far a point inside the design space may go along a unit direction before it leaves it
/// (design units; 0 for a zero direction).
double design_space_room(const base::Vec3& from, const base::Vec3& direction);
/// The first point of the design space on the ray from a point along a unit direction, or nothing
/// when the ray misses it. A point inside is its own answer.
std::optional<base::Vec3> design_space_entry(const base::Vec3& from, const base::Vec3& direction);

/// Puts the view's target at `target` (held inside the design space) and its eye `sight_back`
/// (eye minus target) from it, the direction kept and the length shortened where the eye would
/// leave the design space. A parallel view keeps its scale through a shortened distance. False, with
/// the view unchanged, when no line of sight of that direction fits in the space from there.
bool view_place_in_design_space(view_record& view, const base::Vec3& target, const base::Vec3& sight_back);

/// Keeps a view set from outside the view commands (a start-up range, a file, a client, a motion
/// step) inside the design space. A view whose eye and target both lie inside is left exactly as it
/// is. With the target inside, the target stays and the eye comes along the line of sight to the
/// edge of the space; with only the eye inside, the eye stays and the line of sight is shortened to
/// the edge; with neither, the eye comes forward along the line of sight to where it enters the
/// space. The direction is kept, and a parallel view keeps its scale. False, with the view
/// unchanged, when no line of sight of that direction fits in the space.
bool view_hold_in_design_space(view_record& view);
