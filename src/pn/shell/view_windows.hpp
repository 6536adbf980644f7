// The windows inside the frame: the default layout of the three views, the text window and the
// position form; showing one of them; copying the main view or the whole frame to the clipboard;
// and the menu bar's check marks and greyed items, kept in step with the program's state.
//
// The text window and the position form belong to the layers below; their windows, places and
// switches are read from there directly.
#pragma once

#include <array>

#include "pn/ui/settings.hpp"

/// Which window a command addresses.
enum shown_window : int {
    shown_main = 0,
    shown_plan = 1,
    shown_elevation = 2,
    shown_posform = 3,
    shown_textwin = 4,
};

/// Top-level menus by position.
enum menu_position : int {
    menu_file = 0,
    menu_edit = 1,
    menu_view = 2,
    menu_tools = 3,
    menu_tags = 4,
    menu_accessories = 5,
    menu_window = 6,
    menu_help = 7,
};

/// Switches of the run that the window commands read.
struct view_window_options {
    /// Option -t: textures are off for the whole run (the texture row stays greyed).
    bool textures_disabled = false;
    /// The frame's canvas the five windows are laid out for; 0 until the kept layout is fitted.
    int layout_width = 0, layout_height = 0;
    /// The five windows' boxes as the settings file keeps them (or as the user last arranged them),
    /// and the canvas they are a layout for. Every canvas gets its layout from these, so that the
    /// layout at a size does not depend on the sizes the frame passed through.
    std::array<pn::window_settings, pn::settings_window_count> kept_boxes{};
    int kept_width = 0, kept_height = 0;
    /// Where the windows stood once last laid out, as the window layer took the boxes: while they
    /// stand there, nobody arranged them, and the file keeps the kept boxes.
    std::array<pn::window_settings, pn::settings_window_count> fitted_boxes{};
};

view_window_options& view_window_settings();

/// The part of a frame's canvas of width by height that the windows are laid out in: the windows
/// live on the screen-sized virtual screen, and a frame larger than the screen shows all of it and
/// more, where no window would be seen.
void layout_area(int& width, int& height);

/// The default layout (key-in "tile", menu row 50) for the frame's client area, which becomes the
/// layout to keep. Returns 1.
int tile_windows(int);
int cmd_arrange_windows(double);

/// The five windows are laid out for a canvas of width by height: the layout as the file keeps it
/// (`kept`), fitted to that canvas (`fitted`, pn::settings_fit_windows).
void set_layout_canvas(int width, int height, const pn::settings_record& kept,
                       const pn::settings_record& fitted);
/// Before the settings are written: windows that stand where they were last fitted get back the
/// boxes the file kept, so that fitting to a smaller frame loses nothing of the user's layout.
void keep_fitted_layout(pn::settings_record& captured);
/// The frame's canvas is now width by height: the five windows take the kept layout fitted to its
/// layout area (pn::settings_refit_windows), staying collapsed or maximised as they are. Windows
/// the user moved since they were laid out are the layout kept from then on. `kept` is the record
/// the windows were made from; it takes the fitted places too, for the windows not made yet.
void frame_canvas_resized(pn::settings_record& kept, int width, int height);

/// Restores and raises one window (shown_window). 1, or 0 for an unknown or absent window.
int cmd_show_window(double which);

/// Copies the main view (0) or the frame's whole client area (any other value) to the clipboard as
/// an image, after the pending refreshes. 1 on success, 0 when the window or the clipboard cannot
/// be had (the clipboard is then unchanged).
int cmd_copy_to_clipboard(double which);

/// Updates the items of the top-level menu at `index` when it opens.
void menu_update_checks(int index);

/// Enables or greys every top-level menu; or every one but Edit, and in Edit the view copies and
/// the object search (while the text window edits a tag text).
void menu_bar_enable(bool enabled);
void menu_bar_enable_edit(bool enabled);

/// 1 when the frame or the window is minimised, else 0.
int view_is_iconic(int window);

/// Makes the system refresh the whole client area of a window.
void view_invalidate(int window);

/// The wait pointer over every view window, the position form's window and the text window's:
/// what the program shows while it saves and closes at exit.
void busy_pointer_over_program_windows();

/// Returns the run's switches to their start (tests).
void reset_view_windows();
