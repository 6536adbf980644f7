// Eye tracking in the plan and elevation views: the user holds the data button in one of them,
// moves the pointer and lets go to put the main view's eye there.
//
// While the pointer moves the eye follows in the overlays and the position form's readouts; the
// main view is redrawn once at the end. A double click first offers the element under the pointer
// and otherwise starts a depth step whose height comes from a second view; a typed coordinate puts
// the eye there directly; the right button puts the eye back. The same loop moves the reference
// point of a display set. The loops block on the window layer's events between pointer moves.
#pragma once

#include <string>

#include "base/vec.hpp"

/// Modes of eye_track_apply.
enum eye_track_mode : int { track_preview = 0, track_accept = 1, track_restore = 2 };

struct eye_tracking_state {
    base::Vec3 track_point;
    int track_view_index = 0; ///< view under the pointer during tracking, 0 when none runs
};
eye_tracking_state& eye_tracking_globals();

/// Tracks the eye until a button or a typed line ends it.
void pointer_track_3d();
/// Tracks a display set's reference point; 1 when a new point was accepted (written back).
int point_input_dset_move(base::Vec3& point);
/// Moves the main view's eye to a point: preview (everything put back after the readouts), accept
/// (redrawn) or restore.
void eye_track_apply(const base::Vec3& point, int mode);
/// A typed coordinate ("x,y,z" or "+dx,dy,dz" from the last input point) applied to the eye.
void eye_track_typed(const std::string& text);
/// Moves a point along the line from the main view's target through it to the encircle radius.
void track_point_to_radius(base::Vec3& point);
