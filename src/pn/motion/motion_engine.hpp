// The motion engine: walks or flies the main view while motion input lasts.
//
// The main loop calls motion_run when keyboard, serial or timer events are pending; it keeps control
// until the motion ends. Each step turns the accumulated key and device input into a translation and
// a rotation, applies them in the current mode and direction reference, and redraws the main view at
// the motion quality; when the input stops, one last frame is drawn at the static quality. The
// renderer's traversal calls motion_poll_in_draw so that new input can cut a frame short. Every wait
// blocks on the window layer's events; no loop spins.
#pragma once

#include <cstdint>

/// Creates the record (start-up, before spaceball_init) and drops it (exit).
void motion_init();
void motion_exit();

/// Stores a command word and its argument and hands the word to the timer loop.
void motion_device_command(std::uint32_t command, std::int32_t argument);

/// Half up to a whole number (value + 0.5, truncated), held within the int range; NaN gives 0. The
/// motion code's one rounding of user values, periods and clock ticks.
int motion_round(double value);

/// Speed settings in the user's units: design units per second, degrees per second, design units,
/// degrees.
void motion_set_keyboard_trans_scale(double value);
void motion_set_keyboard_rotate_scale(double degrees);
void motion_set_device_trans_scale(double value);
void motion_set_device_rotate_scale(double degrees);
/// The translation speeds come back rounded (half up) to whole design units, held within the int
/// range: a speed typed as 1e300 reads back as the largest int, not as garbage.
int motion_get_keyboard_trans_scale();
double motion_get_keyboard_rotate_scale();
int motion_get_device_trans_scale();
double motion_get_device_rotate_scale();

/// Update periods in seconds (static flag 1: the delay before the full-quality frame).
double motion_get_update_period(int static_flag);
int motion_set_update_period(double seconds, int static_flag);

/// Starts constant motion (1) or a keyframe animation (2); kind 1 again stops constant motion.
void motion_start(int kind);
/// The continuous loop; clears the keyboard bit of the caller's mask.
void motion_run(std::uint32_t& event_mask);
/// One step; the continue flag says whether the motion goes on.
void motion_step(int& continue_flag);
/// 1 when the renderer should give up the frame it is drawing.
int motion_poll_in_draw();
/// 1 when Esc (or code 130) was typed among the pending characters.
int escape_pressed();

/// The steps of the keys and the device (also used by tests).
void motion_keys_account(std::int32_t now);
void motion_key_step(int& continue_flag);
void motion_device_step(int& continue_flag);
void device_axis_filter(double (&t)[3], double (&r)[3]);
void motion_single_key();
int motion_button_events(int menu_allowed);
