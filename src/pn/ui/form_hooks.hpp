// The application's hold on the forms library: search paths, the window operations it replaces,
// the keyboard buffer, the long-lived forms, and the colours of direct-colour (RGB) form windows.
//
// A form displayed with display_form_front gets an RGB window: its gadgets' colour indexes below
// 16 are drawn in the base colours, and a save-under pop-up shown over it keeps the pixels it
// covers. The text window and the position form get captioned windows through
// set_next_form_window. The display gamma lives here too, since the renderer, the view commands
// and the programming interface share it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forms/form.hpp"

namespace pn {

/// Window numbers of the window layer that a form window may have.
inline constexpr int form_window_slots = 40;
/// The deepest nesting of save-under pop-ups whose colour state is kept.
inline constexpr int popup_stack_limit = 40;
/// Bytes of the application's keyboard buffer.
inline constexpr int keyboard_buffer_size = 80;

/// Kinds of window the next form window gets.
enum form_window_kind : int {
    form_window_plain = 0,   ///< the library's own window
    form_window_caption = 1, ///< frame border and small caption
    form_window_thin = 2,    ///< small caption and thin border
};

/// The display gamma before start-up looks at the driver.
inline constexpr double default_display_gamma = 2.05;

/// The forms the application keeps for the whole run; each unset entry does nothing.
struct app_form_hooks {
    std::function<void()> create_pocket_menu;
    std::function<void()> create_motion_form;
    std::function<void()> create_display_set_forms;
    /// Delete the position form, the pocket menu and the motion settings form when they exist.
    std::function<void()> delete_position_form;
    std::function<void()> delete_pocket_menu;
    std::function<void()> delete_motion_form;
};

/// Once at start-up, before any form: starts the library, points its symbol, form and font paths
/// at program_dir, installs the window operations of this module, fills the base colours, hands
/// the library the keyboard buffer and creates the long-lived forms. The library's status of the
/// first step that failed, else FI_ST_OK.
forms::FI_status forms_register_hooks(std::string_view program_dir, app_form_hooks hooks);

/// Deletes the long-lived forms (normal end, failed start-up, fatal signal).
void delete_app_forms();

/// Displays the form in a window of its own in RGB mode; erases it.
forms::FI_status display_form_front(forms::FI_form* form);
forms::FI_status erase_form_front(forms::FI_form* form);

/// The kind and caption of the next form window; the next window creation resets the kind.
void set_next_form_window(int kind, std::string_view title);

/// The 16 base colours as the window layer's colour words (red in the low byte).
const std::array<std::uint32_t, 16>& base_colors();
void init_base_colors();

/// The display gamma (see default_display_gamma); setting it also sets the window layer's RGB
/// gamma. Values are not checked here: callers keep to 0.1 .. 10.
double display_gamma();
void set_display_gamma(double gamma);

/// 255 x (v / 255) ^ (1 / gamma) + 0.5, truncated, for v in 0..255; gamma_uncorrect the inverse.
int gamma_correct(int v);
int gamma_uncorrect(int v);

/// Whether the window belongs to a form shown in RGB mode.
bool is_rgb_form_window(int window);
/// Whether a display_form_front request waits for its window (tests).
bool rgb_form_request_pending();

// The window operations installed (public for tests).
int forms_create_window_hook(int screen, int window_id, int x1, int y1, int x2, int y2, int& window);
int forms_open_popup_hook(int window, int x1, int y1, int x2, int y2);
int forms_close_popup_hook(int window);
int forms_text_color_hook(int window, std::uint32_t colour);

/// Forgets all state of this module (tests).
void reset_form_hooks();

} // namespace pn
