// The settings record and the settings file.
//
// Each design file has a companion ".set" file that keeps the working arrangement between runs:
// where the five windows and the frame stand, the motion and six-axis device values, the recall
// masks and three display switches. The record is filled with defaults, read over from the file,
// checked against the screen, and written back at exit. Lines the reader does not know are kept and
// written back where they stood (before or after the known keys).
//
// Numbers in the file never depend on the locale. The file is replaced through base::replace_file;
// a ".set" file that turns out not to be a settings file is first moved to a backup name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/words.hpp"

namespace pn {

/// One window's place: position, size, screen and icon.
struct window_settings {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t virtual_screen = 0;
    std::int32_t collapse_x = 0, collapse_y = 0;
    std::uint8_t collapsed = 0;
};

/// Show states of the frame window.
enum frame_state : std::int8_t { frame_normal = 0, frame_minimised = 1, frame_maximised = 2 };

/// The frame window's placement: the normal rectangle, whether it is recorded, and the state.
struct screen_state {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t position_valid = 0;
    std::int32_t collapse_x = 0, collapse_y = 0;
    std::int8_t state = frame_maximised;
};

/// The windows, in file order.
enum settings_window : int {
    settings_main = 0,
    settings_plan = 1,
    settings_elev = 2,
    settings_textwin = 3,
    settings_posform = 4,
    settings_window_count = 5
};

/// Display quality values of the two shading keys.
enum shading_mode : std::int16_t {
    shading_full = 0,
    shading_no_specular = 1,
    shading_coarse_facets = 2,
    shading_flat = 3
};

/// The most of a settings file that is read: a file of 1 MiB holds every setting many times over.
/// Longer lines than base::text_line_piece, and what lies beyond this, are refused and not kept.
inline constexpr std::uint64_t settings_file_bytes_max = std::uint64_t(1) << 20;

/// Longest working-unit scale text, its terminator included.
inline constexpr std::size_t scale_text_size = 20;

struct settings_record {
    window_settings windows[settings_window_count];
    screen_state frame_placement;
    double motion_update_time = 0.7;
    double static_update_time = 2.0;
    std::int16_t motion_shading_mode = shading_flat;
    std::int16_t static_shading_mode = shading_full;
    std::string keyboard_trans_scale = "1";
    double keyboard_rotate_scale = 2.0;
    std::string spaceball_trans_scale = "1";
    double spaceball_rotate_scale = 2.0;
    /// The motion engine's device move mode 0, 1 or 2.
    std::int8_t spaceball_move_mode = 1;
    /// 0 means yes.
    std::int8_t spaceball_sense_force = 0;
    /// 0 means yes.
    std::int8_t spaceball_sense_push_time = 0;
    std::int32_t spaceball_null_region = 20;
    std::int32_t spaceball_trans_feel = 0;
    std::int32_t spaceball_rotate_feel = 0;
    std::uint32_t view_partial_recall_mask = 0xFFFFFFFFu;
    std::uint32_t motion_partial_recall_mask = 0xFFFFFFFFu;
    /// The PDF file prints go to without a printer; empty for the default.
    std::string print_file;
    base::TextList header_lines;
    base::TextList trailer_lines;
};

/// Display switches kept in the file but living elsewhere; 0 or 1. Untouched when absent.
struct display_switches {
    int texture_display = 0;
    int double_buffered = 0;
    int update_on_refresh = 0;
};
display_switches& settings_switches();

/// Which parts of a saved view are recalled, and which the keyframe animation recalls; set from the
/// record at start-up and captured into it at exit.
struct recall_masks {
    std::uint32_t view_recall_mask = 0xFFFFFFFFu;
    std::uint32_t motion_recall_mask = 0xFFFFFFFFu;
};
recall_masks& settings_recall_masks();

/// Frame metrics the default layout needs, in pixels.
struct frame_metrics {
    int sizing_x = 4, sizing_y = 4; ///< sizing-frame width and height
    int border_x = 1, border_y = 1; ///< thin-border width and height
    int icon_width = 32;
    int strip_height = 0; ///< the message strip at the bottom of the frame
    /// The position form's window inside its border and caption: its form of 327 by 154 opens a
    /// window one pixel larger each way, as a form's box takes in its far edges.
    int posform_width = 328, posform_height = 155;
};

/// What the settings need of the rest of the program. Left empty, capturing keeps the record and
/// the layout uses the default metrics.
struct settings_hooks {
    /// Fills the record from the live windows and motion engine before writing.
    std::function<void(settings_record&)> capture;
    std::function<frame_metrics()> metrics;
    /// Width and height of the usable screens, in order (at most 8).
    std::function<std::vector<std::pair<int, int>>()> screens;
    /// Width and height of the desktop the frame's own box lies on (the screens above are the
    /// frame's canvas, which is smaller by its caption and menu bar).
    std::function<std::pair<int, int>()> desktop;
    /// Hands the motion and device values to the motion engine (periods from the update times by
    /// update_period_tenths, the scale texts converted to distances).
    std::function<void(const settings_record&)> apply_motion;
    /// Shows the three-line permission warning.
    std::function<void(std::string_view message)> warn_permission;
};
void set_settings_hooks(settings_hooks hooks);

/// Results of settings_read.
enum settings_result : int { settings_defaulted = 0, settings_read_ok = 1, settings_layout_reset = 2 };

/// The settings file of a design file: its companion name with extension "set".
std::string settings_file_name(std::string_view design_file);

/// Fills the record with defaults; the window layout for the first usable screen.
void settings_defaults(settings_record& record);

/// The default layout of the five windows and the frame for an area of width by height. An area
/// smaller than the least in which every window keeps its smallest size beside the others gets the
/// layout of that least area, of which the frame shows a part and scrolls to the rest.
void settings_default_windows(settings_record& record, int width, int height);

/// Checks the windows against the first screen; non-zero (problems found) means that the layout
/// was reset to the default. A window whose caption or border leaves the screen, or that lies over
/// another (but a collapsed one), is a problem too.
int settings_clamp_windows(settings_record& record);

/// The work area of width by height (the message strip included) whose default layout the
/// record's windows are, or nothing when they were arranged otherwise.
std::optional<std::pair<int, int>> settings_default_area(const settings_record& record);

/// The work area (the message strip included) whose layout the record's windows are, judged for
/// an area of width by height: the area of a default layout; else the area they reach over, and at
/// least width by height.
std::pair<int, int> settings_kept_area(const settings_record& record, int width, int height);

/// Fits the kept windows to the work area of width by height (the message strip included) the
/// frame starts with: a default layout is laid out afresh for it; windows arranged otherwise that
/// reach past it are scaled down together, as the area they reach over shrinks to it, so that
/// each stays inside and keeps its place among the others. Windows that fit are left alone.
void settings_fit_windows(settings_record& record, int width, int height);

/// Lays out for a work area of width by height the windows that were laid out for one of from_width
/// by from_height: a default layout is laid out afresh for the new size, windows arranged otherwise
/// are scaled with the area. The position form keeps its size and is moved with its centre; every
/// window ends inside the new area. An area smaller than the least default one counts as that
/// (the frame scrolls), and where scaling down puts windows over others that were apart, the area
/// gets the default layout. Fitting the same kept layout to a size always gives the same windows,
/// whatever sizes came between: callers refit from the kept layout, not from the last fitted one.
void settings_refit_windows(settings_record& record, int from_width, int from_height, int width, int height);

/// Before the record is written: a frame box larger than the desktop, or off it, is fitted onto it,
/// and windows that reach past the first screen are fitted to it (settings_fit_windows), so that
/// the next start reads back what was kept instead of resetting the layout.
void settings_keep_on_screen(settings_record& record);

/// Reads the settings of a design file over the defaults. With suppress set, the file system is not
/// touched and 1 is returned.
settings_result settings_read(std::string_view design_file, bool suppress, settings_record& record);

/// Reads settings lines (the version line already passed) over the record.
void settings_parse(std::string_view lines, settings_record& record);

/// The file's text for the record (after capture).
std::string settings_text(const settings_record& record);

/// Captures and writes the settings file; false when it cannot be written, which is said with the
/// system's reason (say_failure: a "NOTE" box, or status text while nobody attends).
bool settings_write(std::string_view design_file, settings_record& record);

/// One window's geometry from the window layer: its area (the normal one when collapsed or
/// maximised), whether it is collapsed, its icon position and its screen. False when the window
/// does not exist.
bool window_capture_geometry(window_settings& settings, int window);

/// Captures the five windows (main, plan, elev, text, posform) into the record; the text window's
/// size is stored one less than it is, as the reader expects.
void settings_capture_windows(settings_record& record, const int (&windows)[settings_window_count]);

/// An update time in seconds as a period in tenths of a second, truncated toward zero.
unsigned update_period_tenths(double seconds);

/// Sets the recall masks from the record and hands the rest to the motion engine's hook.
void settings_apply_motion(const settings_record& record);

/// The virtual screen at position n of the usable screens (clamped), and a screen's position.
int settings_virtual_screen(int n);
int settings_screen_index(int screen);

/// Forgets hooks, switches and the backup note (tests).
void reset_settings();

} // namespace pn
