// The viewer's spine: start-up, the three view windows, the main interaction loop and shut-down.
//
// app_main is the window layer's application entry. Start-up runs in a fixed order because each
// step reads what the earlier ones produced: the frame, the loader's tables, the start file, the
// settings, the first loading pass and the range, the view windows, then the second pass drawn into
// the main view. The loop then serves commands until the user confirms the exit question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"
#include "pn/shell/commands.hpp"

/// Process exit codes.
inline constexpr int exit_ok = 0;
inline constexpr int exit_start_failed = 1;

/// The window layer's entry: reads the options and runs the program. Its result is the code the
/// process should end with (see app_exit_code).
int app_main(int argc, char** argv);

/// Both command tables with the handlers of every part of the program that is built. Rows of the
/// parts still to come keep no handler, so their menu items are greyed.
command_tables wired_command_tables();

/// The exit code decided by the run so far (the window layer itself always returns 0 after app_main).
int app_exit_code();

/// Installs the program's hooks into the window layer (app_main, window procedure, close request,
/// status output). Called by the program's entry before the window layer runs.
void app_install_callbacks();

/// The shell's own timers as the window layer numbered them; -1 for none.
struct shell_timer_ids {
    int billboard = -1; ///< one-shot: closes the start-up billboard
    int signal = -1;    ///< repeating: looks for an interrupt or termination request
};

/// A timer event the main loop offers the shell. When `timer` is one of the shell's it closes the
/// billboard or checks for a stop request and returns true; any other timer is left alone (false).
/// A stop request found there is taken and ends the main loop as a stop (`stop_signal` set).
/// The billboard's number is forgotten once it fired, since the window layer reuses the slot.
bool shell_timer_event(shell_timer_ids& timers, std::int32_t timer);

/// Where the eye of a new view stands for the design range low..high: the target is the middle; the
/// eye lies back along the view's direction by the range's x extent times screen_dist / width.
/// A range without x extent uses its largest extent, and 1 when it has none at all.
void view_place_eye(view_record& view, const base::Vec3& low, const base::Vec3& high);

/// How far the eye of a main view looking straight down or up is moved in -y, as a fraction of its
/// distance from the target.
inline constexpr double main_view_vertical_nudge = 0.0017453283659;

/// The camera of a new view whose eye was placed for the design range: its start view (the last
/// view of the view file, else the design file's named view) is applied through recall_start_view
/// with the view number, a main view's exactly vertical line of sight is then nudged off the
/// vertical, the view is held inside the design space (a start view that cannot be held gives way
/// to the placed one), and the camera is set up.
void view_start_camera(view_record& view, const std::function<bool(int)>& recall_start_view);

/// Whether the command-event value left in the queue after a pass is to be dropped there: only
/// values that are no menu command (so a second queued menu command waits for the next pass).
bool drop_after_pass(std::int32_t value);
