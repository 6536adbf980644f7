// What the motion code needs of the parts of the program above it or beside it.
//
// The shell fills the table once at start-up; every entry left empty behaves as "nothing there":
// no keyframe animation, no display-set move, no feedback to the main loop. The layers below (point
// input, overlays, the key-in line) are called directly. The coordinate texts and the frame drawing
// stay here as seams that the motion and form tests replace.
#pragma once

#include <functional>
#include <string>

#include "base/vec.hpp"

/// Result of a three-dimensional point input.
struct motion_point_result {
    base::Vec3 point;
    int reset = 0; ///< the right button ended the input
    int abort = 0; ///< 1 aborted, 2 typed coordinates complete (keep the current point)
    bool ok = false;
};

struct motion_hooks {
    /// Refreshes the position form's readouts and the plan and elevation overlays (which: view bits).
    std::function<void(int which)> view_overlays_update;
    /// One keyframe animation step; 0 when the animation is over.
    std::function<int(int)> keyframe_step;
    std::function<void()> keyframe_motion_end;
    /// The display-set move.
    std::function<void()> dset_move_step;
    std::function<void()> dset_move_end;
    std::function<void(int from_button)> dset_move_start;
    std::function<void(const base::Vec3& t, const base::Vec3& r)> dset_move_by_view_motion;
    std::function<void(const base::Vec3& t, const base::Vec3& r)> dset_move_by_axes_motion;
    std::function<void(const base::Vec3& t, const base::Vec3& r)> dset_move_by_track_motion;
    std::function<void(double distance, double bearing, double elevation)> dset_move_by_distance;
    std::function<void(double east, double north, double elevation)> dset_move_set_position;
    std::function<void()> dset_move_set_angle;
    std::function<void()> dset_move_select_angle;
    std::function<void()> dset_move_pick_point;
    /// Writes the moving display set's reference point into the position form.
    std::function<void(const base::Vec3& point)> dset_move_show_point;
    /// Three-dimensional point input with the given flags; unset: the views' point input. The
    /// criterion panels' tests script the user's points here.
    std::function<motion_point_result(int flags)> point_input_3d;
    /// Greys (0) or restores (1) the menu bar.
    std::function<void(int on)> menu_bar_enable;
    /// Shows (1) or hides (0) the key-in prompt.
    std::function<void(int on)> keyin_prompt_show;
    /// Coordinate text of a design distance for an axis code (0 plain, 1 north, 2 east, 4 elevation),
    /// and its reading; the reading gives false for text that is no coordinate.
    std::function<std::string(double value, int axis)> coord_to_text;
    std::function<bool(const std::string& text, int axis, double& value)> coord_from_text;
    /// Redraws the main view; unset: the renderer's full update.
    std::function<void()> main_view_update;
    /// Draws one motion frame of the main view; unset: the renderer's buffered frame.
    std::function<void()> draw_frame;
};
motion_hooks& motion_hook_table();

/// Redraws the main view through the table.
void motion_view_update();
/// Asks for a point through the table (flags of point_input_3d).
motion_point_result motion_point_input(unsigned flags);
