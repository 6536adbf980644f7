// Emulated windows: the table of numbered window records and the calls that open, show, place,
// minimise, query and close them.
//
// A window number indexes a table of 64 entries of which 0 to 39 are used; every call masks the
// number with 63, so 64 and 0 name the same record and 45 names none. Window 0 is the frame's canvas
// (or, in the full-screen menu mode, the newest save-under pop-up). Boxes are inclusive and in the
// virtual-screen coordinates of the frame: canvas coordinates plus the scroll offsets.
//
// The pen of a window is kept by the drawing module per window number and reset here at opening.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.hpp"
#include "winsys/buttons.hpp"

namespace winsys {

constexpr int window_title_max = 76;
constexpr int topmost_popup_id = 0x7FFF;
constexpr int no_closing_window = 255;

/// Creation flags of an emulated window.
enum CreationFlag : std::uint8_t {
    cf_sizing_frame = 0x1,
    cf_caption = 0x2,
    cf_screen_coordinates = 0x4,
    cf_small_caption = 0x8,
    cf_thin_border = 0x10,
    cf_see_through = 0x20,
};

/// Repaint flags: always set, moved and resized since the last repaint event.
enum RepaintFlag : std::uint16_t { rf_always = 0x1, rf_moved = 0x10, rf_resized = 0x20 };

struct WindowRecord {
    int handle = 0; ///< the screen's window (0 for the frame's canvas)
    std::int16_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;
    std::int16_t pair_a = 0, pair_b = 0;
    std::uint16_t crossing_mask = 0;
    std::uint8_t pointer_shown = 1;
    std::uint8_t combine_mode[3] = {0, 0, 0};
    platform::Cursor pointer_shape = platform::Cursor::arrow;
    bool has_pointer_shape = false; ///< false: the arrow
    std::uint16_t id = 0;
    std::uint16_t repaint_flags = rf_always;
    std::uint8_t creation_flags = 0;
    std::uint8_t iconic = 0;
    std::uint8_t displayed = 0;
    std::string title;
    std::int32_t clip_width = 0, clip_height = 0; ///< client size at opening
};

/// The record of a window number (masked), or null for an empty entry.
WindowRecord* window_record(int number);
bool window_exists(int number);
/// Window number of a screen window handle among 0..39, -1 when none.
int window_of_handle(int handle);

/// What drawing code needs to draw into a window on its own (an OpenGL context, the colour depth):
/// the window number, whose pen it shares, and the screen window that shows its pixels.
struct DeviceContext {
    int window = -1;
    int handle = 0;          ///< the screen's window (platform/screen.hpp)
    int bits_per_pixel = 24; ///< of the display, whatever the window
};

/// The drawing context of a window number (masked); nullopt for an empty entry.
std::optional<DeviceContext> Dc_of_window(int window);
/// The screen window of a window number (masked); 0 for an empty entry.
int Hwnd_of_window(int window);
/// Window number of a screen window among entries 0..39; -1 when none has it.
int Window_of_hwnd(int handle);
/// The drawing context of the window that a screen window shows; nullopt when none does.
std::optional<DeviceContext> Dc_of_hwnd(int handle);
/// The client pixels of a window (0x00BBGGRR), or an empty span. See platform::client_pixels.
std::span<std::uint32_t> window_pixels(int number, int& width, int& height);
/// Marks a client rectangle of a window (x2, y2 exclusive) for the next present.
void window_mark_dirty(int number, int x1, int y1, int x2, int y2);

/// What the user sees of a window's client rectangle (x2, y2 exclusive), every window over it and
/// the message strip included, as 0x00BBGGRR words row by row. Reading window 0 or a see-through
/// window for a snapshot, a print or the clipboard goes through here; pending drawing is shown
/// first. Pixels outside the client area are 0. Empty for an empty entry or an empty box.
std::vector<std::uint32_t> read_window_composite(int window, int x1, int y1, int x2, int y2);

/// Clears the table and binds window 0 to the frame's canvas, displayed. 0, or -1 without frame.
int init_window_zero();

// Opening; all return 0 and the number in `window`, or -1 when no entry is free or the screen
// refuses the window (the entry is then freed). The screen argument is ignored.
int Open_caption_window(int screen, std::string_view title, int x1, int y1, int x2, int y2, int& window);
int Open_thin_caption_window(int screen, std::string_view title, int x1, int y1, int x2, int y2, int& window);
int Open_window_with_id(int screen, int id, int x1, int y1, int x2, int y2, int& window);
int Open_full_screen_window(int screen, int& window);
int Open_see_through_window(int screen, int x1, int y1, int x2, int y2, int& window);
int Open_titled_frame_window(int screen, std::string_view title, int x1, int y1, int x2, int y2, int& window);
int Open_plain_window(int screen, int x1, int y1, int x2, int y2, int& window);
int Open_framed_window(int screen, int x1, int y1, int x2, int y2, int& window);
int open_window_slot(int flags, int id, std::string_view title, int x1, int y1, int x2, int y2, int& window);

int Reveal_window(int window);
int Place_window(int window, int x1, int y1, int x2, int y2);
void Place_and_raise_window(int window, int x1, int y1, int x2, int y2, int refuse);
void Raise_window(int window);
void Lower_window(int window);
/// While `above` is set, the window stays over every ordinary window, whichever of them is raised
/// or clicked: for a form the program waits on. Windows of the pop-up layers are left as they are.
void Keep_window_above(int window, bool above);
/// Whether Keep_window_above holds the window over the ordinary ones now.
bool Window_kept_above(int window);
int Iconify_window(int window, int a, int b);
int Deiconify_window(int window);
int Query_iconic(int window, int& flag);
int Query_icon_position(int window, int& x, int& y);
int Set_icon_position(int window, int x, int y);
int Set_size_limits(int window, int min_width, int min_height, int max_width, int max_height);
int Query_size_limits(int window, int& min_width, int& min_height, int& max_width, int& max_height);
int Store_window_pair(int window, int a, int b);
int Query_window_pair(int window, int& a, int& b);
int Set_window_title(int window, std::string_view title);
void Set_frame_title(std::string_view title);
void Clear_window(int window);
int Close_window(int window);
/// The screen destroyed a window: free its entry, post a gone event unless the program closed it.
void release_slot_on_destroy(int handle);

int Query_window_area(int window, int& x1, int& y1, int& x2, int& y2);
/// The client area a window has when shown normally: for a maximised or minimised window the area
/// it is restored to; for the others their area. -1 for no window, and for the frame, which has no
/// such area of its own.
int Query_restored_area(int window, int& x1, int& y1, int& x2, int& y2);
int Query_window_screen(int window, int& screen);
/// Seven values: small caption with sizing frame, sizing-frame height and width, small caption with
/// border, border height and width, icon width.
int Query_frame_metrics(int out[7]);
int Query_frame_width();
int Query_frame_height();
int Query_caption_height();
int Query_screen_width();
int Query_screen_height();

/// Process-wide companions.
struct WindowTableState {
    WindowRecord records[window_limit];
    bool used[window_limit] = {};
    int displayed_count = 0;
    int closing_window = no_closing_window;
    int topmost_popup = 0; ///< screen handle of the top-most pop-up, 0 when none
    int frame_handle = 0;  ///< screen handle of the frame's own picture (window 0 outside pop-ups)
};
WindowTableState& window_table_state();
/// Empties the table (tests); destroys the screen's windows.
void reset_window_table();

} // namespace winsys
