// The motion settings form: the update times, the display quality while moving and at rest,
// textures while moving, the keyboard speeds and the six-axis device's speeds, mode and feel.
//
// It runs modally and changes nothing until it is accepted; a value typed out of range is refused
// and the field shows the previous value again.
#pragma once

namespace forms {
struct FI_form;
}

inline constexpr int motion_form_label = 102;

/// Working copies of the form's values.
struct motion_form_values {
    int motion_period = 7, static_period = 20; ///< tenths of a second
    int averaging = 0;
    int static_quality = 0, motion_quality = 3;
    int textures_off = 0;
    double keyboard_trans = 1, keyboard_rotate = 2; ///< design units, degrees (per second)
    double device_trans = 1, device_rotate = 2;
    int sign_only = 0, move_mode = 1;
    int null_region = 20, trans_feel = 0, rotate_feel = 0;
    int done = 0; ///< 1 accepted, -1 cancelled
};
motion_form_values& motion_form_working();

/// Creates the form once (from "motion.frm"); false when it cannot be loaded.
bool motion_form_create();
forms::FI_form* motion_form();
void motion_form_reset_state();

/// Key-in "motion menu": runs the form; 1 when the accepted settings changed the static quality.
int motion_menu();
/// Menu row "Change Motion Settings": the same form; gives 1.
int cmd_motion_settings(double);
/// 1 when the device answered at start-up.
int device_present();

/// Fills the working copies from the engine, handles one gadget, and applies the copies.
void motion_form_fill();
void motion_form_callback(int gadget, double value);
int motion_form_apply();
