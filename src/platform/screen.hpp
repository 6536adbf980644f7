// The screen: one top-level frame with a menu bar, two scroll bars, the message strip and a canvas
// on which every emulated window is composited.
//
// An emulated window is a record of ours: an outer box on the canvas, the widths of its decoration
// (border, caption), a 32-bit pixel buffer for its client area and one for the decoration, a place
// in the stacking order and a state (normal, minimised, maximised). Pixels are 0x00BBGGRR words.
// Nothing is drawn on the screen until present(): it composites the dirty areas only. Moving,
// sizing, raising, focus, capture and minimising are done here; the window layer is told through
// messages. Window tags are the caller's numbers, echoed in every message.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.hpp"

namespace platform {

struct Box { ///< inclusive corners
    std::int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    std::int32_t width() const { return x2 - x1 + 1; }
    std::int32_t height() const { return y2 - y1 + 1; }
    bool empty() const { return x2 < x1 || y2 < y1; }
};

/// Fixed decoration metrics of this screen.
struct Metrics {
    static constexpr int border = 1;
    static constexpr int sizing_frame = 4;
    static constexpr int caption = 20;
    static constexpr int small_caption = 11;
    static constexpr int icon = 32;
};

/// Opens the toolkit (once). Returns false and says why on standard error when there is no display.
/// Later calls return the first result.
bool open_display();

/// Whether open_display() succeeded.
bool display_open();

struct FrameOptions {
    std::string title;
    int screen_width = 0; ///< 0: the real screen's size; else the size to pretend (headless runs)
    int screen_height = 0;
};

/// Creates and shows the frame, maximised (a fixed size under headless runs). false without display.
bool open_frame(const FrameOptions& options);
bool frame_exists();
/// Hides and forgets the frame (tests).
void close_frame();

void set_frame_title(std::string_view latin1_title);
/// The screen in pixels, and the canvas (frame client area less menu bar and scroll bars).
int screen_width();
int screen_height();
int canvas_width();
int canvas_height();
/// Sets the canvas size directly (headless runs and tests); the frame follows.
void set_canvas_size(int width, int height);
/// The canvas size the frame would have when maximised over the usable screen (never more than a
/// maximised frame's canvas is).
void maximised_canvas_size(int& width, int& height);
/// Frame state: minimised, maximised, normal.
bool frame_minimised();

/// The frame's place as the settings keep it: its state and its normal (restored) box on the
/// screen, outer edges, in pixels.
enum class FrameShow : std::uint8_t { normal, minimised, maximised };
struct FramePlacement {
    FrameShow show = FrameShow::maximised;
    int x = 0, y = 0, width = 0, height = 0;
};
FramePlacement frame_placement();
/// Restores the frame to a placement fitted to the screen it starts on (fit_frame_placement); a
/// fixed-size headless frame stays as it is.
void set_frame_placement(const FramePlacement& placement);

/// The edges the desktop adds around the frame's box (its caption and borders), in pixels.
struct FrameMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
/// A kept normal box made to fit the screen's available area: with its margins it is shrunk to
/// that area and moved onto it, so that its caption can always be reached. A box that then covers
/// the whole area comes back maximised, as a frame as large as the screen is shown. A box without a
/// size, or a maximised placement, is given back as it was.
FramePlacement fit_frame_placement(const FramePlacement& kept, const Box& available,
                                   const FrameMargins& margins);

/// Scroll bars of the frame: range 0..max (0 hides the bar) and position.
void set_scroll_bar(int vertical, int max, int position);

// ---- emulated windows -----------------------------------------------------------------------

/// Windows stack in layers, each above the one before; raising a window raises it within its own.
/// desktop: the frame's own picture under every window (one at most). awaited: a window the program
/// waits on, which the user must be able to reach whatever else is raised.
enum class Layer : std::uint8_t { desktop, normal, awaited, popup, topmost };

/// Decoration of a window; the hit-test and painting of small captions can be replaced.
struct Decoration {
    int left = 0, top = 0, right = 0, bottom = 0; ///< widths of the non-client edges
    bool sizable = false;                         ///< edges can be dragged
    bool has_caption = false;                     ///< a caption bar lies in the top edge
    int caption_height = 0;                       ///< its height (part of `top`)
    bool minimise_box = false, maximise_box = false, system_menu = false;
};

struct NewWindow {
    std::int32_t tag = 0; ///< echoed in messages; 0 is the frame's canvas itself
    Box outer;            ///< canvas coordinates of the whole window
    Decoration decoration;
    Layer layer = Layer::normal;
    bool see_through = false; ///< composited as the canvas under it (reads give the composite)
    std::string title;        ///< Latin-1
};

/// Makes a window (hidden). Returns its handle (> 0) or 0 when it cannot be made.
int create_window(const NewWindow& plan);
void destroy_window(int handle);
bool window_exists(int handle);

void show_window(int handle, bool shown);
bool window_shown(int handle);
/// Moves and sizes the window's outer box; the client buffer keeps what fits.
void place_window(int handle, Box outer);
Box window_outer(int handle);
/// Client box in canvas coordinates.
Box window_client(int handle);
/// The outer box the window has when restored (also while minimised or maximised).
Box window_restored_outer(int handle);
void set_window_title(int handle, std::string_view latin1_title);
Decoration window_decoration(int handle);
std::string window_title(int handle);

void raise_window(int handle);
void lower_window(int handle);
/// Moves a window into another layer, at the top of it; nothing for an unknown handle.
void set_window_layer(int handle, Layer layer);
/// The client sizes, in pixels, between which the user's border drags keep the window; 0 leaves that
/// bound open. The program's own placing is not held to them.
void set_window_size_limits(int handle, int min_width, int min_height, int max_width, int max_height);
/// The window's layer; normal for an unknown handle.
Layer window_layer(int handle);
/// Handles in stacking order, bottom first.
std::vector<int> stacking_order();

/// The program's own minimise and restore; only the user's are told through messages.
void minimise_window(int handle, bool minimised);
bool window_minimised(int handle);
/// Maximises over the canvas less `bottom_reserve` rows (the message strip), borders outside and
/// the caption in view, or restores.
void maximise_window(int handle, bool maximised, int bottom_reserve);
bool window_maximised(int handle);
/// Rows at the bottom of the canvas that icons keep clear of (the message strip).
void set_bottom_reserve(int rows);
/// Top-left of the minimised icon, canvas coordinates.
void set_icon_position(int handle, int x, int y);
void icon_position(int handle, int& x, int& y);

void activate_window(int handle);
int active_window();
/// All mouse input goes to this window until released (0 releases).
void capture_mouse(int handle);
int mouse_capture();

/// The window under a canvas point (0 when none); see-through windows count.
int window_at(int x, int y);

/// The client pixels, row by row (width x height words). The span stays valid until the window is
/// placed or destroyed. Drawing here must be followed by mark_dirty for what changed.
std::span<std::uint32_t> client_pixels(int handle, int& width, int& height);
/// Decoration pixels over the whole outer box (outer width x height words).
std::span<std::uint32_t> decoration_pixels(int handle, int& width, int& height);
/// Marks a client rectangle (x2, y2 exclusive) to be composited at the next present.
void mark_dirty(int handle, int x1, int y1, int x2, int y2);

/// Composites the dirty areas and hands them to the screen. Cheap when nothing is dirty.
void present();
/// present(), at most every 50 ms (for long work that draws without pumping).
void present_soon();

/// Reads the composite of a canvas box (what the user sees) as 0x00BBGGRR words, row by row.
std::vector<std::uint32_t> read_canvas(Box box);
/// What the screen last showed (the toolkit's copy), for tests of present.
std::vector<std::uint32_t> read_presented(Box box);

/// Called to paint a window's decoration into decoration_pixels when it changes (active state,
/// size, title, state). The default paints plain borders and a caption.
using DecorationPainter = std::function<void(int handle, bool active)>;
void set_decoration_painter(DecorationPainter painter);
/// Draws text into a pixel buffer with the screen's own caption font, clipped to the box and
/// centred in it vertically; `centred` also centres it across (else it starts at the box's left).
/// `bold` picks a heavier face. Returns the text's width.
int draw_caption_text(std::span<std::uint32_t> pixels, int buffer_width, int buffer_height, Box clip,
                      std::string_view latin1, std::uint32_t colour, int pixel_height, bool bold,
                      bool centred = true);

/// Hit-test codes of a decoration point.
enum class Hit : std::uint8_t {
    nowhere,
    client,
    caption,
    system_menu,
    minimise,
    maximise,
    left,
    right,
    top,
    bottom,
    top_left,
    top_right,
    bottom_left,
    bottom_right,
};
/// Replaces the decoration hit-test (nothing returned: the default one).
using HitTester = std::function<Hit(int handle, int outer_x, int outer_y)>;
void set_hit_tester(HitTester tester);
/// The caption button held down under the pointer (minimise or maximise), nowhere when none; the
/// decoration painter draws it pressed.
Hit pressed_caption_button(int handle);
Hit default_hit_test(int handle, int outer_x, int outer_y);

/// One entry of a pop-up menu shown at a point.
struct PopupItem {
    int id = 0; ///< 0: a separator
    std::string_view text;
    bool enabled = true;
};
/// Shows a menu at a canvas point until the user chooses or dismisses it; the chosen id, or 0.
int popup_menu(std::span<const PopupItem> items, int x, int y);
/// Starts moving (or sizing from the bottom-right corner) a window with the pointer, as the
/// system menu's Move and Size do; the next button press or release ends it.
void begin_pointer_drag(int handle, bool resize);

/// Second, borderless top-level over the whole screen that shows one window (0 hides it).
void show_full_screen(int handle);
int full_screen_window();

/// The default beep.
void beep();

// ---- keys -----------------------------------------------------------------------------------

/// The keys that steer the views: Esc, Page Up, Page Down and every key of the numeric keypad but
/// Enter. They reach the window layer as key_down and key_up wherever the keyboard focus is, the
/// key-in box's too, and whatever Num Lock says (the keypad's codes either way). A held key is one
/// key_down and one key_up: its auto-repeated presses come with `repeat` set, auto-repeated
/// releases are dropped, and when the frame loses the keyboard focus the keys still down get their
/// key_up at once.
bool motion_key(KeyCode code);

// ---- pointer --------------------------------------------------------------------------------

enum class Cursor : std::uint8_t { arrow, wait, none };
void set_cursor(Cursor cursor);
/// Pointer position on the canvas, at any time: it may lie outside the canvas and the frame (on
/// X11 the host is asked; elsewhere, and after injected input, the last pointer input tells).
void pointer_position(int& x, int& y);
/// Moves the pointer to a canvas point; may do nothing where the host forbids it.
void warp_pointer(int x, int y);

// ---- injected input (tests and headless drivers) --------------------------------------------

/// Feeds input as the user's; canvas coordinates. Goes through the same paths as real input.
void inject_mouse_move(int x, int y);
void inject_button(int button, bool down, int x, int y, std::uint32_t modifiers = 0);
void inject_key(KeyCode key, bool down, std::uint32_t modifiers = 0, bool repeat = false);
/// The frame loses the keyboard focus (to another program, a dialog or a pop-up menu).
void inject_focus_loss();
void inject_text(std::string_view latin1);
/// Drops files on a canvas point.
void inject_drop(int x, int y, std::vector<std::string> paths);
/// The desktop maximises, restores or minimises the frame, as its caption buttons would.
void inject_frame_show(FrameShow show);
/// Asks to close the frame as its close box would.
void inject_frame_close();

/// Whether the program may end with the desktop session now (the main loop waits idle). False at
/// first; the desktop's request to end the session is refused while it is false.
void set_session_end_allowed(bool allowed);
/// The desktop session is about to end (the session manager's request, or a test): while ending is
/// allowed a session_end message is posted and the result is true; otherwise false (refused).
bool session_end_request();

/// Whether files may be dropped on the frame: off until a part of the program asks for them.
void set_drops_accepted(bool accepted);
bool drops_accepted();
/// The files of the last drop on `tag` (emptied by the call).
std::vector<std::string> take_dropped_files(std::int32_t tag);

} // namespace platform
