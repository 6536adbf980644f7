// Moving and turning one display set by hand in the main view.
//
// The position form serves the move: a selection phase chooses the set and its two reference points
// (the point the move is measured from and the point it turns about); then the motion engine, typed
// positions and angles, a distance along a bearing, or a picked point drive the set's move values.
// Each change is shown at once without drawing the scene again: the main view's last frame is kept
// as a colour image (in the back buffer) and a depth image, both are put back under the set's
// rectangle as it stood before the change (the whole view when a corner of its box lies behind the
// eye), and only the moving set is drawn over them, hidden by whatever lies nearer; so a step costs
// what the set covers. When the move ends the set keeps its values as its move manipulation.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

/// The window rectangle of a box in the main view (x right, y down); answers 0 when the box is empty
/// or lies wholly outside the window (then the outputs say which side), else 1.
int box_to_main_view_rect(const base::Vec3f& lo, const base::Vec3f& hi, int& x0, int& y0, int& x1, int& y1);

/// The rectangle of the moving set: x0, y0, x1, y1 and the empty flag; `whole` when a corner of the
/// set's box lies behind the eye, so that only the whole view is sure to hold the set's picture.
struct dset_move_rectangle {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int empty = 1;
    bool whole = false;
};
/// The moving set's rectangle; answers the empty flag.
int dset_move_rect(dset_move_rectangle& rect);
/// The range of the set `id` (lo +2e9, hi -2e9 when it has no object).
void dset_move_range(int id, base::Vec3f& lo, base::Vec3f& hi);

/// The selection phase and the start or continuation of the move (from_button 1: the form's
/// "Select" button while moving; 0: the mode button's cycle).
void dset_move_start(int from_button);
/// Frees the moving lists and the kept depth image and gives the form its values back.
void dset_move_end();
/// Applies the set's move values and repaints the main view over its kept image.
void dset_move_step();
/// Draws the moving set into the main view's front buffer.
void dset_move_draw();
/// At the end of every main-view frame while moving: keeps the frame and its depths, draws the set.
void dset_move_save_screen();
/// Motion increments: translation t, rotation r (radians).
void dset_move_by_view_motion(const base::Vec3& t, const base::Vec3& r);
void dset_move_by_axes_motion(const base::Vec3& t, const base::Vec3& r);
void dset_move_by_track_motion(const base::Vec3& t, const base::Vec3& r);
/// Typed east, north, elevation (global origin removed).
void dset_move_set_position(double x, double y, double z);
void dset_move_select_angle();
void dset_move_set_angle();
void dset_move_by_distance(double distance, double bearing, double elevation);
void dset_move_show_point(const base::Vec3& p);
void dset_move_pick_point();
void dset_move_show_fields();

/// Whether the moving set is being drawn (the eye switch keeps to the front buffers then).
int dset_move_drawing();
/// Whether a set is moving with its objects gathered (the main view shows it over a kept image).
bool dset_move_active();

/// Choosing a set to move without the selection phase: gathers the set's objects and starts the
/// move with the given reference points (the selection phase's accept does the same).
void dset_move_begin(int id, const base::Vec3& dist_ref, const base::Vec3& rot_ref, bool reset);
/// The state a test looks at.
int dset_move_current_id();
const std::vector<display_object*>& dset_move_objects();
std::size_t dset_move_record_count();
void dset_move_box(base::Vec3f& lo, base::Vec3f& hi);
std::size_t dset_move_screen_bytes();
/// Forgets the state without touching the screen (tests, a new design file).
void dset_move_reset();
