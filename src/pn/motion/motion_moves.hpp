// One step of the main view: translations in the three direction references, the tilt and turn
// of the line of sight about the eye, and the single moves of the position form.
//
// Each function changes the main view's eye, target and up vector through the view table and leaves
// them finite: a step that would put the eye on the target or compute with a zero-length vector is
// skipped. Angles are radians unless a name says degrees.
#pragma once

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

/// Rotation kinds of motion_apply.
inline constexpr int rotate_tilt = 1;
inline constexpr int rotate_turn = 2;

/// The steepest the line of sight may get, radians from the horizontal (89.9 degrees).
inline constexpr double tilt_limit = 1.569051;

/// Applies one step's translation (x right, y up, z toward the user) and rotation (tilt, turn,
/// roll) in the current motion mode.
void motion_dispatch(const base::Vec3& translation, const base::Vec3& rotation);

/// Turns the line of sight and the up vector about the eye by angle (positive: tilt up, turn left).
void motion_apply(int kind, double angle);

/// Moves eye and target by the translation taken relative to the view, the track or the axes.
void motion_translate_view(view_record& view, const base::Vec3& t);
void motion_translate_track(view_record& view, const base::Vec3& t);
void motion_translate_axes(view_record& view, const base::Vec3& t);

/// Records the step from old_eye to the main view's eye as the motion track.
void motion_track_record(const base::Vec3& old_eye);

/// The position form's single moves (degrees); each ends with the overlays and a main-view redraw.
void motion_set_bearing(double degrees);
void motion_set_elevation(double degrees);
void motion_move_distance(double distance, double bearing, double elevation);
void motion_move_eye_to(double x, double y, double z, int pick);

/// The view's bearing (degrees clockwise from north, 0..360) and elevation (degrees) of its line of
/// sight; 0 for a view looking straight down.
double view_sight_bearing(const view_record& view);
double view_sight_elevation(const view_record& view);

/// Says in the status field that the edge of the design space stopped (or shortened) a move of the
/// eye, and takes that back once a move goes as far as it was asked.
void motion_note_design_space_edge(bool stopped);

/// Whether every coordinate of the view's eye, target and up vector is finite.
bool view_is_finite(const view_record& view);
