// The "Stereo Distances" and "SET GAMMA VALUE" dialogs, the stereo switch, the number fields of
// dialogs and the handling of pending repaints.
//
// The stereo dialog edits the main view's focal distance and eye separation. Besides typing, the
// user can take the focal distance from a view: a double click there asks for a 3-D depth point, a
// click of the data button locates an object. The dialog is modeless but waits in its own loop,
// so the rest of the program waits too: the menu bar is greyed, repaints are served, and other
// events are dropped. The gamma dialog is modal.
//
// Distances in dialogs are working-unit text of design coordinates, read and written through the
// coordinate text of the master design file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/vec.hpp"
#include "winsys/events.hpp"

/// Controls of the stereo dialog.
enum stereo_control : int {
    stereo_ok = 1,
    stereo_cancel = 2,
    stereo_apply = 3,
    stereo_eye_separation = 1000,
    stereo_focal_distance = 1001,
};
/// Controls of the gamma dialog.
enum gamma_control : int { gamma_ok = 1, gamma_cancel = 2, gamma_value = 601 };

/// The command value posted to end the stereo dialog's wait.
inline constexpr std::int32_t stereo_wake_command = 0x4000000;
/// Characters a dialog number field is read with.
inline constexpr std::size_t dialog_field_limit = 40;
/// The gamma range.
inline constexpr double gamma_min = 0.1, gamma_max = 10.0;

/// What the dialogs need of other parts of the program. Unset entries: distances are the master
/// design file's working-unit text, picking gives nothing, a repaint nobody takes is dropped.
struct stereo_gamma_hooks {
    /// 3-D point input for a depth point; nullopt on reset or abort.
    std::function<std::optional<base::Vec3>()> point_input_3d;
    /// Locates the object under a press in a view, describes it and takes the highlight away; the
    /// located point, or nullopt when nothing is there.
    std::function<std::optional<base::Vec3>(const winsys::ButtonEvent& press)> locate_point;
    /// Offers a pending repaint to the position form; true when it took it.
    std::function<bool()> position_form_repaint;
    /// Handles the oldest repaint as a view refresh (and takes it).
    std::function<void()> view_refresh_event;
};
void set_stereo_gamma_hooks(stereo_gamma_hooks hooks);

/// "stereo distances": runs the dialog; 1 after OK, -1 after Cancel, -2 when it cannot be made.
int stereo_distances(int);
int cmd_stereo_settings(double);
/// Stereo display on or off; nothing without a stereo pixel format.
int cmd_stereo_mode(double);
/// Runs the gamma dialog; its result (1 OK, 2 Cancel), or -1 when it cannot be made.
int cmd_gamma(double);

/// The gamma an OK of the gamma dialog applies for its text: the number read, clamped to
/// gamma_min..gamma_max, or current when the text is no number.
double gamma_from_text(std::string_view text, double current);

/// The stereo dialog's handle while it runs, else 0 (tests).
int stereo_dialog_handle();

/// Handles repaint events as long as any is queued.
void process_pending_repaints();

// Number fields of dialogs (dialog handle, control id).
double dlg_get_double(int dialog, int control);
void dlg_set_double(int dialog, int control, double value);
float dlg_get_float(int dialog, int control);
void dlg_set_float(int dialog, int control, float value);
long dlg_get_long(int dialog, int control);
void dlg_set_long(int dialog, int control, long value);
/// Working-unit text to a design coordinate, and back.
double dlg_get_coord(int dialog, int control, int axis);
void dlg_set_coord(int dialog, int control, std::int32_t coordinate, int axis);
/// The value truncated to whole design units, as coordinate text.
void dlg_set_distance(int dialog, int control, double value, int axis);
/// Reads the field into value when it holds a number (text that converts to 0 counts only when it
/// begins with '0'), then rewrites the field from value. 1 when the value changed.
int dlg_get_distance(int dialog, int control, double& value, int axis);

/// Forgets the hooks (tests).
void reset_stereo_gamma();
