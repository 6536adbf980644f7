// View commands: zoom about a picked point, centre on a point, fit to everything displayed, show an
// area, perspective on and off, the main view's cone angle, and dragging the main view's clipping
// range from the plan or elevation view.
//
// Every command that changes a view finishes the same way: the plan and elevation views have their
// depth re-centred on the design, the main view has its feedback refreshed (position form readouts
// and the other views' overlays), and the view is redrawn. Degenerate geometry never changes a view.
#pragma once

#include <array>
#include <string>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

/// Zoom factors: the view's distance is multiplied by the factor (below 1 zooms in).
namespace zoom_factor {
inline constexpr double in = 0.5;
inline constexpr double out = 2.0;
inline constexpr double in_1_5 = 0.66666667; ///< that decimal value, not exactly two thirds
inline constexpr double out_1_5 = 1.5;
} // namespace zoom_factor

/// Cone angles the "viewcone" key-in accepts (full angle, degrees).
inline constexpr double cone_angle_min = 2;
inline constexpr double cone_angle_max = 160;

/// Directions and extreme points of a fit: four side planes, then the line of sight both ways.
inline constexpr int fit_direction_count = 6;
using fit_vectors = std::array<base::Vec3, fit_direction_count>;

/// Key-in handlers (their argument is ignored).
int zoom_in(int);
int zoom_out(int);
int zoom_in_1_5(int);
int zoom_out_1_5(int);
int center(int);
int fit(int);
int area(int);
int perspect_on(int);
int perspect_off(int);
int viewcone(int);

/// Menu handlers ("Fit Design to Specified View", the zoom rows with their factor, "View specified
/// area in specified view", "Center specified view on specified point"); each gives 1.
int cmd_fit_view(double);
int cmd_zoom_view(double factor);
int cmd_area_view(double);
int cmd_center_view(double);

/// The interactive zoom loop: a view picked at a time is zoomed about the picked point by the factor
/// until the user resets, aborts or types a command (which then runs).
void view_zoom(double factor);
/// What the zoom's prompt says a click does.
std::string zoom_prompt(double factor);
/// Zooms one view about a window point; false (and nothing changed) when the picked ray runs
/// parallel to the target plane, or when a zoom out would take the view further than there is to see:
/// its reach already covers the design space, or what it shows of the design would be lost from
/// sight (the status field then says which).
bool view_zoom_at(int view_number, int x, int y, double factor);
/// Fits the view given (or asks for one with view_number -1); 0 when nothing was done.
int view_fit_pick(int view_number);
/// Fills the directions and zeroes the points; 6, or 0 when the view has fewer than 4 culling planes.
int view_fit_directions(const view_record& view, fit_vectors& points, fit_vectors& directions);
/// Fits a view to everything it displays; false when nothing is displayed or the geometry is
/// degenerate.
bool view_fit(int view_number);
/// Moves the view so that the extreme points lie inside it; with no_redraw the final update is left
/// out. A degenerate set of points leaves the view unchanged.
void view_fit_core(int view_number, int count, const fit_vectors& points, const fit_vectors& directions,
                   int no_redraw);
void view_fit_extents(int view_number, int count, const fit_vectors& points, const fit_vectors& directions);
/// The eye-to-screen distance of a full cone angle (degrees; held within 2 and 160). Draws nothing.
void view_set_cone_angle(view_record& view, double degrees);
/// The clipping distances of a view whose eye has moved `forward` design units along its line of
/// sight (called with the view as it stands after the move), so that the planes stay where they
/// were in the world. A plane the eye reaches or passes is dropped (0, none): a near plane is no
/// longer needed, and a far plane would leave nothing to see. Moving back never carries the near
/// plane beyond the target, where a single click in the view puts its point.
void view_keep_clips_in_place(view_record& v, double forward);
/// Widens a perspective view's cone for an eye that came `forward` design units along its line of
/// sight, so that what lay `depth` ahead of the old eye fills no more of the window from the new eye
/// (with a small margin). False, the view unchanged, when depth does not lie ahead of the new eye or
/// the cone would pass its widest (160 degrees across the window).
bool view_widen_cone(view_record& v, double depth, double forward);
/// Holds a view set from outside the view commands inside the design space, as
/// view_hold_in_design_space does; a perspective view whose eye must come forward towards its target
/// widens its cone so that the plane through its target shows what it would have shown, or the
/// status field says that it cannot. False, the view unchanged, when it cannot be held.
bool view_hold_keeping_picture(view_record& v);
/// The cosine of the angle between the line of sight and a corner of the view's window.
double view_window_corner_cosine(const view_record& view);
/// The full horizontal cone angle of a view in degrees.
double view_cone_angle(const view_record& view);
/// The view's horizontal right vector and the world up vector.
void view_horizontal_axes(const view_record& view, base::Vec3& right, base::Vec3& up);
/// Drags the main view's far and then near clipping distance with the pointer over the plan or
/// elevation view that was clicked; the right button restores a distance and moves on.
void view_cone_drag(int view_number, int x, int y, int window);
/// Sets a clipping distance of the main view from a pointer position in a plan or elevation view:
/// 1 done, 0 the pointer lies behind the eye, -1 the lines of sight are parallel.
int view_cone_drag_to(int view_number, int x, int y, bool near);
