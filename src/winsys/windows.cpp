/*
 * Keeps the fixed table of numbered emulated windows and turns calls on a window number into calls
 * on the host window behind it. Calls resolve their number through window_record, so an empty
 * entry is refused in one place, while a host handle is mapped back by a search of the table.
 * init_window_zero fills entry 0 with the frame's picture, open_window_slot fills the others
 * undisplayed, and Reveal_window shows them. Callers speak in client boxes; decoration_for
 * supplies the edge widths that convert these to and from the host's outer boxes. Close_window and
 * release_slot_on_destroy share closing_window, which tells a close by the program from one by the
 * screen.
 */
#include "winsys/windows.hpp"

#include <algorithm>

#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/small_caption.hpp"
#include "winsys/virtual_screen.hpp"

namespace winsys {
namespace {

// Height that decoration_for reserves for a full caption, one less than the platform's caption
// metric.
constexpr int caption_raise = platform::Metrics::caption - 1;

// The result is never negative, so callers need to test only the upper bound: -1 becomes 63, which
// lies past the used entries and names no window.
int masked(int number) {
    return number & window_mask;
}

/// The decoration widths that a window's creation flags ask for.
platform::Decoration decoration_for(int flags) {
    platform::Decoration d;
    int edge = 0;
    // The sizing frame wins when both edge flags are set; with neither, all four edges stay 0.
    if (flags & cf_sizing_frame) {
        edge = platform::Metrics::sizing_frame;
        d.sizable = true;
    } else if (flags & cf_thin_border) {
        edge = platform::Metrics::border;
    }
    d.left = d.right = d.top = d.bottom = edge;
    if (flags & cf_caption) {
        d.has_caption = true;
        d.caption_height = caption_raise;
    } else if (flags & cf_small_caption) {
        d.has_caption = true;
        d.caption_height = small_caption_size;
    }
    // The caption lies inside the top edge, so top is edge plus caption while the other three
    // sides are the edge alone. Box conversions must use d.top and not add caption_height again.
    d.top += d.caption_height;
    if (d.has_caption) {
        d.system_menu = true;
        d.minimise_box = true;
        // Only a thin border without a sizing frame loses the maximise box, as in
        // Open_thin_caption_window; a captioned window with no edge at all keeps it.
        d.maximise_box = (flags & cf_thin_border) == 0 || (flags & cf_sizing_frame) != 0;
    }
    return d;
}

/// Destroys every emulated window's host window and empties the table.
void destroy_all_windows(WindowTableState& t) {
    for (int i = 0; i < window_limit; ++i) {
        if (t.used[i] && t.records[i].handle) platform::destroy_window(t.records[i].handle);
        t.used[i] = false;
        t.records[i] = {};
    }
    // The closing mark and the remembered pop-up and frame handles are not touched here;
    // reset_window_table clears those itself.
    t.displayed_count = 0;
}

} // namespace

// Constructed at the first call, so it can be used whatever order the modules initialise in. Every
// caller shares this one object.
WindowTableState& window_table_state() {
    static WindowTableState state;
    return state;
}

// The pointer leads into the fixed array, so it stays addressable after a close, but the entry is
// then blank and may be filled by the next opening. Look the record up again after anything that
// can close windows.
WindowRecord* window_record(int number) {
    const int n = masked(number);
    auto& t = window_table_state();
    if (n >= window_limit || !t.used[n]) return nullptr;
    return &t.records[n];
}

bool window_exists(int number) {
    return window_record(number) != nullptr;
}

// A linear search over used entries; the lowest number wins if several hold the same handle.
int window_of_handle(int handle) {
    auto& t = window_table_state();
    for (int i = 0; i < window_limit; ++i)
        if (t.used[i] && t.records[i].handle == handle) return i;
    return -1;
}

std::optional<DeviceContext> Dc_of_window(int window) {
    const int n = masked(window);
    const WindowRecord* r = window_record(n);
    if (!r) return std::nullopt;
    DeviceContext dc;
    // The masked number is stored, so a context asked for as 64 says window 0 and matches the key
    // used for the pen.
    dc.window = n;
    dc.handle = r->handle;
    dc.bits_per_pixel = display_planes;
    return dc;
}

int Hwnd_of_window(int window) {
    const WindowRecord* r = window_record(window);
    return r ? r->handle : 0;
}

int Window_of_hwnd(int handle) {
    return window_of_handle(handle);
}

std::optional<DeviceContext> Dc_of_hwnd(int handle) {
    const int n = window_of_handle(handle);
    if (n < 0) return std::nullopt;
    return Dc_of_window(n);
}

// Width and height are set to 0 for an empty entry, so callers may test either the span or the
// size.
std::span<std::uint32_t> window_pixels(int number, int& width, int& height) {
    const WindowRecord* r = window_record(number);
    if (!r) {
        width = height = 0;
        return {};
    }
    return platform::client_pixels(r->handle, width, height);
}

void window_mark_dirty(int number, int x1, int y1, int x2, int y2) {
    if (const WindowRecord* r = window_record(number)) platform::mark_dirty(r->handle, x1, y1, x2, y2);
}

std::vector<std::uint32_t> read_window_composite(int window, int x1, int y1, int x2, int y2) {
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle || x2 <= x1 || y2 <= y1) return {};
    const platform::Box c = platform::window_client(r->handle);
    // Widened before subtracting and multiplying, so that a large box does not overflow int when
    // its pixel count is formed.
    const std::int64_t width = std::int64_t(x2) - x1, height = std::int64_t(y2) - y1;
    std::vector<std::uint32_t> out(std::size_t(width * height), 0);
    // Only the client area is read; the rest of the box stays 0.
    const int ix1 = std::max(x1, 0), iy1 = std::max(y1, 0);
    // The request is exclusive at x2 and y2, hence the client's width and height serve directly as
    // upper limits. A box wholly outside the client returns all zeros without a present.
    const int ix2 = std::min(x2, c.width()), iy2 = std::min(y2, c.height());
    if (ix2 <= ix1 || iy2 <= iy1) return out;
    // Must come before the read, otherwise drawing still pending would be absent from the copied
    // picture.
    platform::present();
    const std::vector<std::uint32_t> seen =
        platform::read_presented({c.x1 + ix1, c.y1 + iy1, c.x1 + ix2 - 1, c.y1 + iy2 - 1});
    const int seen_width = ix2 - ix1;
    // Each clipped row is copied to its place in the full box. For x1 = -2, x2 = 3, y1 = 0 the
    // width is 5 and seen_width 3: row 1 is read from offset 3 and written at 1 x 5 + 2 = 7,
    // leaving two zero pixels at the left.
    for (int y = iy1; y < iy2; ++y)
        std::copy_n(seen.begin() + std::ptrdiff_t(y - iy1) * seen_width, seen_width,
                    out.begin() + std::ptrdiff_t((y - y1) * width + (ix1 - x1)));
    return out;
}

int init_window_zero() {
    auto& t = window_table_state();
    // Done before the frame test, so a failed call still leaves the table empty.
    destroy_all_windows(t);
    if (!platform::frame_exists()) return -1;
    platform::NewWindow plan;
    plan.tag = 0;
    plan.layer = platform::Layer::desktop;
    // The box is inclusive and at least one pixel: a largest x of 639 gives 0..639, and -1 gives
    // 0..0 rather than an inverted box.
    plan.outer = {0, 0, std::max(1, screen_max_x() + 1) - 1, std::max(1, screen_max_y() + 1) - 1};
    const int handle = platform::create_window(plan);
    if (!handle) return -1;
    platform::show_window(handle, true);
    WindowRecord& r = t.records[0];
    r = {};
    r.handle = handle;
    // Later calls recognise the frame by this handle, not by the number 0: placing, titles and
    // area queries all compare against it.
    t.frame_handle = handle;
    // Window 0 is displayed from the start, so the count is set to 1 here and Reveal_window
    // refuses it.
    r.displayed = 1;
    r.clip_width = plan.outer.width();
    r.clip_height = plan.outer.height();
    t.used[0] = true;
    t.displayed_count = 1;
    reset_pen_state(0, r.clip_width, r.clip_height);
    return 0;
}

// Common path of all the Open calls. The lowest free entry is taken, and the table and `window`
// are written only once the host window exists, so a refusal leaves both as they were.
int open_window_slot(int flags, int id, std::string_view title, int x1, int y1, int x2, int y2, int& window) {
    auto& t = window_table_state();
    int n = -1;
    for (int i = 0; i < window_limit; ++i)
        if (!t.used[i]) {
            n = i;
            break;
        }
    if (n < 0) return -1;
    // Moves virtual-screen coordinates to canvas coordinates: with scroll_x 30, 100..199 becomes
    // 70..169. The size is unchanged, and boxes flagged as screen coordinates skip this.
    if (!(flags & cf_screen_coordinates)) {
        x1 -= virtual_screen().scroll_x;
        x2 -= virtual_screen().scroll_x;
        y1 -= virtual_screen().scroll_y;
        y2 -= virtual_screen().scroll_y;
    }
    WindowRecord r;
    r.id = std::uint16_t(id);
    r.creation_flags = std::uint8_t(flags);
    r.title = std::string(title.substr(0, window_title_max));
    r.clip_width = x2 - x1 + 1;
    r.clip_height = y2 - y1 + 1;
    // Entry 0 is free only when the frame's picture is not bound; a window opened there gets a
    // record with handle 0 and no host window.
    if (n != 0) {
        const platform::Decoration d = decoration_for(flags);
        platform::NewWindow plan;
        plan.tag = n;
        plan.decoration = d;
        // The caller's box is the client area, so the decoration is added outside it. With edges
        // of 4, a client of 70..169 gives an outer box of 66..173.
        plan.outer = {x1 - d.left, y1 - d.top, x2 + d.right, y2 + d.bottom};
        // The id is tested first: a window with the top-most id goes to the top layer even if it
        // also has the screen-coordinates flag.
        plan.layer = id == topmost_popup_id            ? platform::Layer::topmost
                     : (flags & cf_screen_coordinates) ? platform::Layer::popup
                                                       : platform::Layer::normal;
        plan.see_through = (flags & cf_see_through) != 0;
        plan.title = r.title;
        r.handle = platform::create_window(plan);
        // A window the screen refused frees its entry; callers see -1.
        if (!r.handle) return -1;
        if (id == topmost_popup_id) t.topmost_popup = r.handle;
    }
    // The entry is marked used only after its record is complete. Pen and input state are kept per
    // number, so both are reset below; otherwise a reused number would inherit them from its
    // previous window.
    t.records[n] = r;
    t.used[n] = true;
    reset_pen_state(n, r.clip_width, r.clip_height);
    reset_window_input(n);
    window = n;
    return 0;
}

int Open_caption_window(int, std::string_view title, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(cf_sizing_frame | cf_small_caption, 0, title, x1, y1, x2, y2, window);
}
int Open_thin_caption_window(int, std::string_view title, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(cf_small_caption | cf_thin_border, 0, title, x1, y1, x2, y2, window);
}
int Open_window_with_id(int, int id, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(0, id, {}, x1, y1, x2, y2, window);
}
// The flag keeps the scroll offsets out, so the box is exactly the screen; together with the
// absence of edges this meets Reveal_window's full-screen test.
int Open_full_screen_window(int, int& window) {
    return open_window_slot(cf_screen_coordinates, 0, {}, 0, 0, Query_screen_width() - 1,
                            Query_screen_height() - 1, window);
}
int Open_see_through_window(int, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(cf_see_through, 0, {}, x1, y1, x2, y2, window);
}
int Open_titled_frame_window(int, std::string_view title, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(cf_sizing_frame | cf_caption, 0, title, x1, y1, x2, y2, window);
}
int Open_plain_window(int, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(0, 0, {}, x1, y1, x2, y2, window);
}
int Open_framed_window(int, int x1, int y1, int x2, int y2, int& window) {
    return open_window_slot(cf_sizing_frame, 0, {}, x1, y1, x2, y2, window);
}

// Works once per opening: a window already displayed gives -1, which keeps displayed_count from
// counting it twice.
int Reveal_window(int window) {
    WindowRecord* r = window_record(window);
    if (!r || r->displayed) return -1;
    ++window_table_state().displayed_count;
    platform::raise_window(r->handle);
    // Applies an Iconify_window made before the first showing, which had only set the flag. Such a
    // window is minimised before it is shown and is not activated.
    if (r->iconic) platform::minimise_window(r->handle, true);
    platform::show_window(r->handle, true);
    if (!r->iconic) platform::activate_window(r->handle);
    // A window over the whole screen is shown on its own borderless top-level.
    const platform::Box outer = platform::window_outer(r->handle);
    // Both conditions are needed: an ordinary window that happens to cover the screen stays within
    // the frame.
    if ((r->creation_flags & cf_screen_coordinates) && outer.x1 <= 0 && outer.y1 <= 0 &&
        outer.width() >= Query_screen_width() && outer.height() >= Query_screen_height())
        platform::show_full_screen(r->handle);
    // The first showing posts no repaint: the caller draws the window.
    r->displayed = 1;
    return 0;
}

int Place_window(int window, int x1, int y1, int x2, int y2) {
    WindowRecord* r = window_record(window);
    if (!r || !r->handle) return -1;
    if (r->handle == window_table_state().frame_handle) return -1; // the frame's own picture is not placed
    const auto& v = virtual_screen();
    // The edges are recomputed from the stored creation flags, so they match those used at
    // opening.
    const platform::Decoration d = decoration_for(r->creation_flags);
    const platform::Box outer{x1 - v.scroll_x - d.left, y1 - v.scroll_y - d.top, x2 - v.scroll_x + d.right,
                              y2 - v.scroll_y + d.bottom};
    // Taken before the maximised state is dropped, so the flags below compare with what was on
    // screen. A maximised window placed at its own restored area therefore still counts as changed
    // if the boxes differ.
    const platform::Box old = platform::window_outer(r->handle);
    if (platform::window_maximised(r->handle)) platform::maximise_window(r->handle, false, 0);
    platform::place_window(r->handle, outer);
    // Flags are added, not replaced, so several placings accumulate. Position is judged by the top
    // left corner and size separately: moving only the right edge sets resized alone.
    if (old.x1 != outer.x1 || old.y1 != outer.y1) r->repaint_flags |= rf_moved;
    if (old.width() != outer.width() || old.height() != outer.height()) r->repaint_flags |= rf_resized;
    return 0;
}

// A non-zero `refuse` does nothing, and a failed placing also skips the raise, so the frame's own
// picture is not raised through here.
void Place_and_raise_window(int window, int x1, int y1, int x2, int y2, int refuse) {
    if (refuse || Place_window(window, x1, y1, x2, y2) != 0) return;
    Raise_window(window);
}

void Raise_window(int window) {
    if (WindowRecord* r = window_record(window)) platform::raise_window(r->handle);
}

void Lower_window(int window) {
    if (WindowRecord* r = window_record(window)) platform::lower_window(r->handle);
}

void Keep_window_above(int window, bool above) {
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle) return;
    const platform::Layer now = platform::window_layer(r->handle);
    // Only the ordinary and awaited layers may be exchanged; without this test, clearing `above`
    // would drop a pop-up or the desktop picture to the normal layer.
    if (now != platform::Layer::normal && now != platform::Layer::awaited) return;
    platform::set_window_layer(r->handle, above ? platform::Layer::awaited : platform::Layer::normal);
}

bool Window_kept_above(int window) {
    const WindowRecord* r = window_record(window);
    return r && r->handle && platform::window_layer(r->handle) == platform::Layer::awaited;
}

// Before the first showing only the flag is stored and Reveal_window acts on it later; the two
// last arguments are ignored.
int Iconify_window(int window, int, int) {
    WindowRecord* r = window_record(window);
    if (!r) return -1;
    r->iconic = 1;
    if (r->displayed) platform::minimise_window(r->handle, true);
    return 0;
}

int Deiconify_window(int window) {
    WindowRecord* r = window_record(window);
    if (!r) return -1;
    r->iconic = 0;
    if (r->displayed) platform::minimise_window(r->handle, false);
    return 0;
}

int Query_iconic(int window, int& flag) {
    const WindowRecord* r = window_record(window);
    // Written on failure too, so the caller reads 0 for an empty entry.
    flag = r ? r->iconic : 0;
    return r ? 0 : -1;
}

int Query_icon_position(int window, int& x, int& y) {
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle) return -1;
    platform::icon_position(r->handle, x, y);
    return 0;
}

int Set_icon_position(int window, int x, int y) {
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle) return -1;
    // The inner max keeps the upper bound from falling below -1, since std::clamp requires ordered
    // bounds.
    x = std::clamp(x, -1, std::max(-1, screen_max_x()));
    y = std::clamp(y, -1, std::max(-1, screen_max_y()));
    platform::set_icon_position(r->handle, x, y);
    return 0;
}

int Set_size_limits(int window, int min_width, int min_height, int max_width, int max_height) {
    WindowRecord* r = window_record(window);
    if (!r) return -1;
    r->min_width = std::int16_t(min_width);
    r->min_height = std::int16_t(min_height);
    r->max_width = std::int16_t(max_width);
    r->max_height = std::int16_t(max_height);
    // The user's border drags keep to them; the program may still place the window at any size.
    if (r->handle) platform::set_window_size_limits(r->handle, min_width, min_height, max_width, max_height);
    return 0;
}

int Query_size_limits(int window, int& min_width, int& min_height, int& max_width, int& max_height) {
    const WindowRecord* r = window_record(window);
    if (!r) return -1;
    min_width = r->min_width;
    min_height = r->min_height;
    max_width = r->max_width;
    max_height = r->max_height;
    return 0;
}

// Both values are kept in 16 bits, so only -32768 to 32767 comes back unchanged from
// Query_window_pair.
int Store_window_pair(int window, int a, int b) {
    WindowRecord* r = window_record(window);
    if (!r) return -1;
    r->pair_a = std::int16_t(a);
    r->pair_b = std::int16_t(b);
    return 0;
}

int Query_window_pair(int window, int& a, int& b) {
    const WindowRecord* r = window_record(window);
    if (!r) return -1;
    a = r->pair_a;
    b = r->pair_b;
    return 0;
}

int Set_window_title(int window, std::string_view title) {
    WindowRecord* r = window_record(window);
    if (!r) return -1;
    r->title = std::string(title.substr(0, window_title_max));
    // The frame's picture has no title bar of its own in this scheme, so its title goes to the
    // frame; the record keeps the shortened text either way.
    if (r->handle == window_table_state().frame_handle)
        platform::set_frame_title(r->title);
    else
        platform::set_window_title(r->handle, r->title);
    return 0;
}

void Set_frame_title(std::string_view title) {
    Set_window_title(0, title);
}

void Clear_window(int window) {
    int w = 0, h = 0;
    auto pixels = window_pixels(window, w, h);
    if (pixels.empty()) return;
    std::fill(pixels.begin(), pixels.end(), 0u);
    // Width and height fit as they are because the dirty rectangle excludes its far edges.
    window_mark_dirty(window, 0, 0, w, h);
}

// Window 0 is refused, and so is 64, which masks to it.
int Close_window(int window) {
    const int n = masked(window);
    WindowRecord* r = window_record(n);
    if (n == 0 || !r) return -1;
    auto& t = window_table_state();
    if (r->handle && r->handle == t.topmost_popup) t.topmost_popup = 0;
    // Must be set before the destroy call, so that a release during it is known to be the
    // program's own and posts no gone event.
    t.closing_window = n;
    const int handle = r->handle;
    platform::destroy_window(handle);
    // Frees the entry if that has not happened yet. If it was already released, the handle is no
    // longer found and the call does nothing.
    release_slot_on_destroy(handle);
    t.closing_window = no_closing_window;
    return 0;
}

void release_slot_on_destroy(int handle) {
    const int n = window_of_handle(handle);
    // Covers both an unknown handle and window 0, whose entry is not freed here.
    if (n <= 0) return;
    auto& t = window_table_state();
    if (t.closing_window != n) queue_gone_event(n);
    // Read before the record is blanked below, otherwise the count would stay too high.
    if (t.records[n].displayed) --t.displayed_count;
    t.used[n] = false;
    t.records[n] = {};
}

int Query_window_area(int window, int& x1, int& y1, int& x2, int& y2) {
    const WindowRecord* r = window_record(window);
    if (!r) return -1;
    const auto& v = virtual_screen();
    const bool frame = r->handle == window_table_state().frame_handle;
    // These two are measured as they stand now: the frame reports the whole canvas and a maximised
    // window its present client box. Others, minimised ones included, report their restored area.
    if (frame || platform::window_maximised(r->handle)) {
        platform::Box c =
            frame ? platform::Box{0, 0, platform::canvas_width() - 1, platform::canvas_height() - 1}
                  : platform::window_client(r->handle);
        x1 = c.x1 + v.scroll_x;
        y1 = c.y1 + v.scroll_y;
        x2 = c.x2 + v.scroll_x;
        y2 = c.y2 + v.scroll_y;
        return 0;
    }
    return Query_restored_area(window, x1, y1, x2, y2);
}

int Query_restored_area(int window, int& x1, int& y1, int& x2, int& y2) {
    const WindowRecord* r = window_record(window);
    if (!r || r->handle == window_table_state().frame_handle) return -1;
    const auto& v = virtual_screen();
    const platform::Decoration d = decoration_for(r->creation_flags);
    const platform::Box o = platform::window_restored_outer(r->handle);
    // Reverses the opening conversion: boxes given in screen coordinates had no scroll subtracted,
    // so none is added back.
    const int dx = (r->creation_flags & cf_screen_coordinates) ? 0 : v.scroll_x;
    const int dy = (r->creation_flags & cf_screen_coordinates) ? 0 : v.scroll_y;
    x1 = o.x1 + d.left + dx;
    y1 = o.y1 + d.top + dy;
    x2 = o.x2 - d.right + dx;
    y2 = o.y2 - d.bottom + dy;
    return 0;
}

int Query_window_screen(int window, int& screen) {
    // There is one screen, numbered 0; it is written even when the window does not exist.
    screen = 0;
    return window_exists(window) ? 0 : -1;
}

// The parameter is really a pointer, so the caller must supply room for seven ints.
int Query_frame_metrics(int out[7]) {
    using M = platform::Metrics;
    out[0] = M::sizing_frame + small_caption_size;
    out[1] = M::sizing_frame;
    out[2] = M::sizing_frame;
    out[3] = M::border + small_caption_size;
    out[4] = M::border;
    out[5] = M::border;
    out[6] = M::icon;
    return 0;
}

int Query_frame_width() {
    return platform::Metrics::sizing_frame;
}
int Query_frame_height() {
    return platform::Metrics::sizing_frame;
}
// The full platform metric, one more than the caption height decoration_for puts into a window's
// top edge.
int Query_caption_height() {
    return platform::Metrics::caption;
}
int Query_screen_width() {
    return screen_max_x() + 1;
}
int Query_screen_height() {
    return screen_max_y() + 1;
}

// Unlike init_window_zero this leaves no window 0, so init_window_zero has to run again before the
// frame's picture can be used.
void reset_window_table() {
    auto& t = window_table_state();
    destroy_all_windows(t);
    t.closing_window = no_closing_window;
    t.topmost_popup = 0;
    t.frame_handle = 0;
}

} // namespace winsys
