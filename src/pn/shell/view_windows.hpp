// The windows inside the frame: the default layout of the three views, the text window and the
// position form; showing one of them; copying the main view or the whole frame to the clipboard;
// and the menu bar's check marks and greyed items, kept in step with the program's state.
//
// The text window and the position form belong to other parts of the program; what this module
// needs of them comes through window_hooks, whose empty members mean "that window does not exist".
#pragma once

#include <functional>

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

/// What the window commands need of the other windows and switches. Unset members answer "no".
struct window_hooks {
    /// Window numbers of the position form and the text window; 0 when absent.
    std::function<int()> posform_window;
    std::function<int()> textwin_window;
    /// Places the text window or the position form at its default settings (un-collapsing it).
    std::function<void(const pn::window_settings&)> textwin_place;
    std::function<void(const pn::window_settings&)> posform_place;
    /// Hands the position form its pending events; clears the kinds it took.
    std::function<void(std::uint32_t& pending)> input_route_posform;
    /// The main view's full-screen display: query, and switch off.
    std::function<bool()> main_full_screen;
    std::function<void()> main_full_screen_off;
    /// Text window selection state for the Edit menu.
    std::function<bool()> text_has_selection;
    std::function<bool()> text_edit_mode;
    std::function<bool()> text_cursor_shown;
    /// Switches of other parts for the menu's check marks.
    std::function<bool()> annotations_shown;
    std::function<bool()> stereo_on;
    std::function<bool()> textures_shown;
    std::function<bool()> tags_shown;
    std::function<bool()> tags_active_only;
    /// Rebuilds the Accessories pop-up.
    std::function<void()> accessories_build_menu;
    /// Whether a menu row has a command (rows without one stay greyed).
    std::function<bool(int row)> row_has_command;
    /// Option -t: textures are off for the whole run.
    bool textures_disabled = false;
};

window_hooks& view_window_hooks();

/// The default layout (key-in "tile", menu row 50) for the frame's client area. Returns 1.
int tile_windows(int);
int cmd_arrange_windows(double);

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

/// Forgets the hooks (tests).
void reset_view_windows();
