// The position form: the modeless panel beside the main view that shows where the eye stands and
// looks, the motion track, the step and the view cone, and lets the user type or drag them.
//
// Its buttons switch the motion mode, the direction reference and the encircle options. It also
// holds the panels of the display-set move, the volume selection and the tag search, which other
// parts of the program show and fill. While the view moves its readouts are painted straight into
// the field boxes instead of through the forms library. Every routine does nothing while the form
// does not exist, so the motion code runs the same without a screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/vec.hpp"

namespace pn {
struct window_settings;
}
namespace forms {
struct FI_form;
}

/// Gadget labels of the position form.
namespace posform_gadget {
inline constexpr int track_bearing_field = 9;
inline constexpr int track_elevation_field = 10;
inline constexpr int step_button = 11;
inline constexpr int step_field = 12;
inline constexpr int track_bearing_needle = 13;
inline constexpr int bearing_centre = 14;
inline constexpr int eye_group = 15;
inline constexpr int elevation_centre = 16;
inline constexpr int eye_north = 18;
inline constexpr int eye_east = 19;
inline constexpr int eye_elevation = 20;
inline constexpr int right_frame = 24;
inline constexpr int bearing_dial = 25;
inline constexpr int elevation_dial = 30;
inline constexpr int top_text = 32;
inline constexpr int view_bearing_needle = 33;
inline constexpr int mode_button = 34;
inline constexpr int cone_slider = 35;
inline constexpr int view_elevation_field = 37;
inline constexpr int view_bearing_field = 38;
inline constexpr int point_button = 39;
inline constexpr int cone_label = 40;
inline constexpr int reference_button = 41;
inline constexpr int radius_field = 43;
inline constexpr int radius_slider = 44;
inline constexpr int encircle_step_field = 45;
inline constexpr int radius_toggle = 46;
inline constexpr int direction_toggle = 47;
inline constexpr int opposite_button = 48;
inline constexpr int track_button = 49;
inline constexpr int radius_group = 50;
inline constexpr int bearing_group = 54;
inline constexpr int elevation_group = 62;
inline constexpr int encircle_group = 63;
inline constexpr int track_group = 64;
inline constexpr int view_readout_group = 65;
inline constexpr int motion_group = 66;
inline constexpr int point_north = 67;
inline constexpr int point_east = 68;
inline constexpr int point_elevation = 69;
inline constexpr int pick_group = 79;
inline constexpr int view_elevation_needle = 80;
inline constexpr int track_elevation_needle = 81;
inline constexpr int dset_field = 139;
inline constexpr int accept_point = 140;
inline constexpr int dset_start = 141;
inline constexpr int dset_button = 142;
inline constexpr int dset_plane_list = 154;
inline constexpr int right_frame2 = 146;
} // namespace posform_gadget

/// Symbols of the form's buttons (pn.sym).
namespace posform_symbol {
inline constexpr int backward = 96;
inline constexpr int forward = 97;
inline constexpr int eye_coordinates = 98;
inline constexpr int radius = 102;
inline constexpr int dset_point = 103;
inline constexpr int point_eye = 119;
inline constexpr int track_first = 125;
inline constexpr int mode_normal = 150;
inline constexpr int mode_encircle = 151;
inline constexpr int mode_dset = 152;
inline constexpr int mode_other = 153;
} // namespace posform_symbol

inline constexpr int position_form_label = 100;

/// The form, or null before posform_create (or when it could not be loaded).
forms::FI_form* position_form();
int position_form_window();

/// Creates and shows the form at the window settings' place, in a window with a small caption and a
/// thin border titled "Position Form".
void posform_create(const pn::window_settings& settings);
/// Forgets the form and every readout (tests).
void posform_reset_state();
/// Moves the form to the window settings' origin and collapsed position, restoring it first when
/// it is collapsed; its size stays. Does nothing without the form.
void posform_place(const pn::window_settings& settings);

/// Gives pending window-layer events to the forms and clears the kinds a form took from the mask.
std::uint32_t input_route_posform(std::uint32_t& pending);
void posform_refresh(int full);
void posform_update_gadgets();
void posform_lock_gadgets();
void posform_blank_readouts(int on);
void posform_fast_refresh(int flags);
void gug_text_setup();
void gug_text_done();
void posform_show_cone_angle();
void posform_dial_angles(double& bearing, double& elevation);
/// The view dials' bearing and elevation, degrees (in encircle motion: of the eye seen from the point).
void posform_view_angles(double& bearing, double& elevation);
/// Writes a design coordinate into a field as coordinate text for the axis code.
void posform_set_coord(double value, int gadget, int axis);
/// Reads a coordinate field into value when it holds one; adds the axis bit to the entered axes.
void posform_get_coord(int gadget, double& value, int axis);
/// 1 when all three axes of the mask were entered; else moves keyboard entry to the next field.
int posform_show_axis_state(int mask, int first_field);
/// Reads an angle field; 1 when a value within [low, high] was taken (bearings wrap to 0..360).
int posform_get_angle(int gadget, const char* format, double& value, double low, double high);
/// While a display set moves, the N, E, El readouts (design units; shown with the global origin added)
/// and the angle field show the set's values instead of the eye's.
void posform_set_move_readouts(const base::Vec3& north_east_elevation, double angle);
/// The angle field's value (the view bearing, or the moving set's angle), degrees.
double posform_angle_value();
/// Clears the record of coordinate fields typed since the last complete point.
void posform_clear_entered_axes();
/// The coordinate fields typed since then: bits north 1, east 2, elevation 4.
int posform_entered_axes();

/// The mode button's and point button's symbols for a motion mode.
void posform_show_mode(int mode);
/// Encircle start: track symbol, radius toggle, radius slider at 1.
void posform_show_encircle_start();
/// The encircle point in fields 67 to 69, and the pick panel shown or hidden.
void posform_show_encircle_point(const base::Vec3& point);
void posform_show_pick_panel(int on);
/// The radius slider's value and the radius field.
void posform_set_radius_slider(double value);
void posform_show_radius();
/// The track needle and field (after the circle changed).
void posform_show_track();

/// The form's notification routine: the standard one, or a temporary one (the encircle pick).
using posform_notify_fn = std::function<void(int gadget, double value)>;
void posform_set_temporary_notify(posform_notify_fn notify);

/// The gadget routine (also called by tests with a gadget label and its value).
void posform_callback(int gadget, double value);
/// Text of a field's first row.
std::string posform_field_text(int gadget);
void posform_set_field_text(int gadget, const std::string& text);
