// Commands that change how the views are drawn rather than where they look: shaded or wireframe
// main view, coarse display, ambient light, brightness, light direction, display gamma, double
// buffering, textures, the objects drawn first, refreshing windows and the full-screen main view.
//
// Typed values are asked for in the message strip; text that is empty, not a number or out of
// range changes nothing and says nothing. While the main view is shown full screen the view
// table's main entry is a spare record; main_view_window still gives the normal window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pn/shapes/view_record.hpp"
#include "winsys/events.hpp"

/// The coarsest display quality.
inline constexpr int display_quality_max = 3;

/// What the display commands need of other parts of the program. Unset entries do nothing (a
/// missing text answer counts as no answer).
struct display_settings_hooks {
    /// Waits for a typed line after the key-in prompt; nullopt when none was given.
    std::function<std::optional<std::string>(const std::string& prompt)> get_text;
    /// Refreshes the position form's readouts and the plan and elevation overlays; unset, the view
    /// commands' feedback.
    std::function<void()> overlays_update;
    /// Redraws a view; unset: the renderer's full update.
    std::function<void(view_record& view)> redraw;
    /// Asks the window layer to repaint a window that is not a view (text window, position form).
    std::function<void(int window)> invalidate_window;
    /// The position form's window, or -1.
    std::function<int()> position_form_window;
    /// "view_update_on_refresh": refresh events redraw the views after full screen ends.
    std::function<bool()> update_on_refresh;

    // The list of objects drawn first (kept by the motion code).
    std::function<bool()> display_first_exists;
    /// Shows or takes away the list's highlight in every view.
    std::function<void(bool shown)> display_first_highlight;
    std::function<void()> display_first_clear;
    /// Nodes that begin a new element (or belong to none).
    std::function<int()> display_first_elements;
    /// Locates the object under the press, describes it and appends it (or its whole element)
    /// unless present: 0 nothing located, 1 located, 2 located and a node added.
    std::function<int(const winsys::ButtonEvent& press)> display_first_pick;
};
void set_display_settings_hooks(display_settings_hooks hooks);
display_settings_hooks& display_settings_hooks_table();

/// Redraws a view through the redraw hook (the renderer's full update when unset).
void redraw_view(view_record& view);

/// "toggle shade" and menu "Set Main View Mode To Wireframe": shaded <-> wireframe main view.
int toggle_shade(int);
int cmd_wireframe(double);
/// "ugly": one level coarser up to display_quality_max; "ugly off": full quality again.
int ugly(int);
int ugly_off(int);
/// Typed settings: ambient light in percent, brightness 0..10, light direction, display gamma.
int ambient(int);
int bright(int);
int lightdir(int);
int gamma_keyin(int);
/// Applies a display gamma: the window layer's colour tables, the gamma ramp and the base colours
/// follow. Nothing is redrawn.
void gamma_set(double gamma);
/// "dbupdate" and its menu row: double buffering on or off for the next update.
int dbupdate(int);
int cmd_double_buffered(double);
/// Texture display on or off; the main view is redrawn.
int cmd_textures(double);
/// "set display first" and its menu row: picks the objects drawn before all others.
int set_display_first(int);
int cmd_display_first(double);
/// Redraws one window the user clicks, or every view and the text and position form windows.
int cmd_refresh_window(double);
int cmd_refresh_all(double);
/// Full-screen main view on or off.
int cmd_full_screen(double);
bool full_screen_on();
/// The main view's normal window, also while it is shown full screen.
int main_view_window();

/// An angle of the light direction in degrees, from its cosine and sine.
double light_angle_degrees(double cosine, double sine);

/// Forgets the full-screen state and the hooks (tests).
void reset_display_settings();
