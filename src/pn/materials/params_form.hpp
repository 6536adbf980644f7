// The rendering parameters form: the background colour and whether it overrides the view's, the
// reflection and transmission thresholds and bounces, and the six images of the environment cube
// of one design file's material file. Saving them for the master file sets the main view's
// background at once.
#pragma once

#include <string>
#include <vector>

inline constexpr int mat_params_form_label = 109;
namespace mat_params_gadget {
inline constexpr int ok = 1, cancel = 4;
inline constexpr int environment = 48, override_background = 49, files = 50, colour_bar = 51;
inline constexpr int reflect_bounce = 52, transmit_bounce = 53, reflect_thresh = 54, transmit_thresh = 55;
inline constexpr int browse_file = 70, browse_all = 93;
/// The face fields, front, back, left, right, top, bottom; each face's Browse button is one more.
inline constexpr int faces[] = {74, 77, 80, 83, 86, 89};
} // namespace mat_params_gadget

/// Creates the form ("mtparam.frm"); false with a note when it cannot be made.
bool mat_params_form_create();
void mat_params_form_set_files(const std::vector<std::string>& names);
void mat_params_form_destroy();
/// Runs the form until OK succeeds or Cancel; 0.
int mat_params_form_run();
