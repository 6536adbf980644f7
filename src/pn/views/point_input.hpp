// Three-dimensional point input: the one way every command asks the user for a point in space.
//
// A point is given by one click in a view (on the plane through a reference point square to that
// view's line of sight), by a double click that first offers the element under the pointer, by a
// location click in one view and a depth click in another (the nearest approach of the two rays),
// or by typing coordinates ("x,y,z" in working units, or "+dx,dy,dz" relative to the last point).
// Also here: the pick ray shown in the other views, fitting a view to an area, and the key-ins
// that put the main view's target or eye at an entered point.
#pragma once

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"
#include "pn/ui/view_input.hpp"

// The pick ray, the last input point and the closest points of two lines live with the view input
// below; the view commands reach them under their own names.
using pn::last_input_point;
using pn::line_closest_points;
using pn::view_window_to_world;

/// Flags of point_input_3d.
namespace point_flag {
inline constexpr unsigned describe_in_text = 0x1; ///< a located element is described in the text window too
inline constexpr unsigned one_per_element = 0x2;  ///< hits on one element count once
inline constexpr unsigned no_typing = 0x4;        ///< no "location>" prompt; typed lines are dropped
} // namespace point_flag

struct point_input {
    base::Vec3 point;
    int reset = 0; ///< 1 right button, 2 the true left button or a waiting menu command
    int abort = 0; ///< 1 a window was destroyed; other values come from the form that interrupted
    display_object* element = nullptr; ///< the element located by a double click, when one was

    bool ok() const { return reset == 0 && abort == 0; }
};

/// Asks for one point; `reference`, when given, is the point the plane of a one-click input passes
/// through. After a reset or abort nothing but the flags is meaningful; otherwise the point becomes
/// the last input point and is echoed in field 3.
point_input point_input_3d(const base::Vec3* reference, unsigned flags);

/// The point a one click gives on the plane through `reference` (or the view's default) square to the
/// view's line of sight; false when the ray runs parallel to that plane.
bool point_on_view_plane(const view_record& view, const base::Vec3& ray_point,
                         const base::Vec3& ray_direction, const base::Vec3* reference, base::Vec3& point);
/// Reads typed coordinates: absolute "x,y,z" (the origin removed) or "+dx,dy,dz" added to `last`
/// (an offset takes no origin); blanks, a lone "+" or an empty text give `last`.
base::Vec3 point_from_text(std::string_view text, const base::Vec3& last);

/// Fits a view to the segment between two points: the target at their middle, the eye distance such
/// that the segment spans the window width. Two equal points change nothing.
void view_show_area(int view_number, const base::Vec3& first, const base::Vec3& second);

/// Shows the ray in every other view that has its four side planes, as a rubber band, and removes
/// all rubber bands again.
void ray_band_show(int source_view, const base::Vec3& point, const base::Vec3& direction);
void ray_band_clear();

/// Key-ins "pl target" and "place head".
int pl_target(int);
int place_head(int);
