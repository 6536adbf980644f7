/*
 * Draws and hit-tests window decorations in a 32-bit pixel buffer and runs the system menu. The
 * painter and the hit test, both installed as platform callbacks, take their boxes from
 * caption_layout, so a click is judged by the same geometry that was drawn. Painting goes from
 * back to front: border, line under the caption, title bar, then the boxes. The menu side builds
 * its entries from the window's current state, shows them, applies the choice to the platform
 * window and its record, and remembers when the menu closed so that one follow-up request can be
 * swallowed.
 */
#include "winsys/small_caption.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

using platform::Box;

// Colours are 0x00BBGGRR, with blue in the highest used byte, which is why 0x00800000 is navy.
constexpr std::uint32_t frame_line = 0x00000000;
constexpr std::uint32_t light_grey = 0x00C0C0C0;
constexpr std::uint32_t dark_grey = 0x00808080;
constexpr std::uint32_t white = 0x00FFFFFF;
constexpr std::uint32_t black = 0x00000000;
constexpr std::uint32_t active_bar = 0x00800000;   // navy
constexpr std::uint32_t inactive_bar = 0x00808080; // grey
constexpr std::uint32_t active_text = 0x00FFFFFF;
constexpr std::uint32_t inactive_text = 0x00E0E0E0;

// A row-major view that does not own its pixels. Boxes include their last column and row; they are
// clipped to the canvas, and one that is empty after clipping draws nothing.
struct Canvas {
    std::span<std::uint32_t> pixels;
    int width = 0, height = 0;
    void fill(Box b, std::uint32_t colour) {
        b = {std::max(0, b.x1), std::max(0, b.y1), std::min(width - 1, b.x2), std::min(height - 1, b.y2)};
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
    // XOR flips the 24 colour bits, so a second call restores the picture: 0x00C0C0C0 becomes
    // 0x003F3F3F and back.
    void invert(Box b) {
        b = {std::max(0, b.x1), std::max(0, b.y1), std::min(width - 1, b.x2), std::min(height - 1, b.y2)};
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] ^= 0x00FFFFFF;
    }
};

// Division rounded up, for non-negative v and any positive d, not just 4: (9, 4) gives 3 and (8,
// 8) gives 1.
int ceil_quarter(int v, int d) {
    return (v + d - 1) / d;
}

void paint_border(Canvas& c, const platform::Decoration& d) {
    if (d.left == 0 && d.top == 0) return;
    c.fill({0, 0, c.width - 1, c.height - 1}, light_grey);
    if (d.sizable) {
        // A raised edge: white outside top-left, dark grey outside bottom-right.
        c.fill({0, 0, c.width - 1, 0}, white);
        c.fill({0, 0, 0, c.height - 1}, white);
        // Drawn after the white lines, so the corners they share, bottom left and top right, come
        // out dark.
        c.fill({0, c.height - 1, c.width - 1, c.height - 1}, dark_grey);
        c.fill({c.width - 1, 0, c.width - 1, c.height - 1}, dark_grey);
    } else {
        c.fill({0, 0, c.width - 1, c.height - 1}, dark_grey);
    }
}

void paint_sysmenu_box(Canvas& c, Box box, int size, bool inverted) {
    c.fill(box, light_grey);
    // Fills the column that caption_layout leaves free to the right of the box.
    c.fill({box.x2 + 1, box.y1, box.x2 + 1, box.y2 + 1}, frame_line);
    if (size > 4) {
        // For size 11 and a box from (0, 0) to (9, 9), the grey shadow covers x 3..8, y 5..7, the
        // black bar x 2..7, y 4..6, and its white core x 3..6, y 5. Each covers part of the one
        // before, so the order matters.
        const int top = box.y1 + (size - 1) / 2;
        const Box bar{box.x1 + 3, top, box.x2 - 1, top + 2};
        c.fill(bar, dark_grey);
        const Box up{bar.x1 - 1, bar.y1 - 1, bar.x2 - 1, bar.y2 - 1};
        c.fill(up, black);
        c.fill({up.x1 + 1, up.y1 + 1, up.x2 - 1, up.y2 - 1}, white);
    }
    if (inverted) c.invert(box);
}

void paint_button(Canvas& c, Box button, int size, int glyph, bool pressed, int caption_height) {
    const int t = size < 20 ? 1 : 2;
    c.fill({button.x1 - 1, button.y1, button.x1 - 1, button.y2}, frame_line);
    c.fill(button, light_grey);
    Box g = button;
    if (pressed) {
        c.fill({button.x1, button.y1, button.x1 + t - 1, button.y2}, dark_grey);
        c.fill({button.x1, button.y1, button.x2, button.y1 + t - 1}, dark_grey);
        // With t = 1 this is a box of the same size as the unpressed one, moved one pixel right
        // and down, so the glyph shifts with the press.
        g = {button.x1 + 2 * t, button.y1 + 2 * t, button.x2, button.y2};
    } else {
        const int shade = size > 20 ? 2 : 1;
        c.fill({button.x1, button.y1, button.x1, button.y2}, white);
        c.fill({button.x1, button.y1, button.x2, button.y1}, white);
        c.fill({button.x2 - shade + 1, button.y1, button.x2, button.y2}, dark_grey);
        c.fill({button.x1, button.y2 - shade + 1, button.x2, button.y2}, dark_grey);
        g = {button.x1 + 1, button.y1 + 1, button.x2 - t, button.y2 - t};
    }
    const int w = g.x2 - g.x1 + 1;
    if (w >= caption_height / 2) {
        // A width of 8 with caption_height 11 gives 1 + (8 - 5) / 2 = 2, leaving a glyph box 4
        // wide. The test above keeps the subtraction from going negative.
        const int shrink = 1 + (w - caption_height / 2) / 2;
        g = {g.x1 + shrink, g.y1 + shrink, g.x2 - shrink, g.y2 - shrink};
    }
    draw_caption_glyph(c.pixels, c.width, g, glyph, black);
}

} // namespace

CaptionLayout caption_layout(int outer_width, const platform::Decoration& d) {
    CaptionLayout l;
    if (!d.has_caption) return l;
    // d.top covers border and caption together, so the difference is the border's thickness and
    // the caption's first row.
    const int edge = d.top - d.caption_height;
    l.size = d.caption_height;
    l.caption = {d.left, edge, outer_width - d.right - 1, edge + l.size - 1};
    if (d.system_menu) l.sysmenu = {l.caption.x1, l.caption.y1, l.caption.x1 + l.size - 2, l.caption.y2 - 1};
    const int far = l.caption.x2 + 1;
    // Slots count from the right and take size columns each, the first kept for the separator.
    // With far = 196 and size = 11, button 1 spans x 186..195 and button 2 x 175..184, with
    // separators in columns 185 and 174. The boxes end one row early because the caption's last
    // row holds the frame line.
    auto button = [&](int n) {
        return Box{far - n * l.size + 1, l.caption.y1, far - l.size * (n - 1) - 1, l.caption.y2 - 1};
    };
    if (d.maximise_box) l.maximise = button(1);
    // Without a maximise box the minimise box moves into the rightmost slot.
    if (d.minimise_box) l.minimise = button(d.maximise_box ? 2 : 1);
    return l;
}

void draw_caption_glyph(std::span<std::uint32_t> pixels, int width, Box box, int kind, std::uint32_t colour) {
    const int height = width > 0 ? int(pixels.size()) / width : 0;
    const int h = (box.y2 - box.y1) >> 1;
    const int cx = box.x1 + (box.x2 - box.x1 + 1) / 2;
    // Row i is 2i - 1 pixels wide around column cx - 1: one pixel for i = 1, three for i = 2. The
    // clipping is needed because glyph_both can start above its box when the box is small.
    auto row = [&](int y, int i) {
        if (y < 0 || y >= height) return;
        for (int x = std::max(0, cx - i); x < std::min(width, cx + i - 1); ++x)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    };
    const int span = box.y2 - box.y1;
    auto up = [&](int y0) {
        for (int i = 1; i <= h; ++i)
            row(y0 + i, i);
    };
    auto down = [&](int y1) {
        for (int i = 1; i <= h; ++i)
            row(y1 - i, i);
    };
    // For a box from y 0 to 8, span is 8 and h is 4: the up glyph fills rows 2 to 5 from its tip
    // downwards, the down glyph rows 6 to 3 from its tip upwards.
    if (kind == glyph_up) up(box.y1 + ceil_quarter(span, 4) - 1);
    if (kind == glyph_down) down(box.y2 - ceil_quarter(span, 4) + 1);
    if (kind == glyph_both) {
        const int y0 = box.y1 + ceil_quarter(span, 8) - 3;
        up(y0);
        // The up triangle ends at row y0 + h and the down one is widest at y0 + h + 2, which
        // leaves one blank row between them.
        down(y0 + 2 * h + 2);
    }
}

void paint_window_decoration(int handle, bool active) {
    Canvas c;
    c.pixels = platform::decoration_pixels(handle, c.width, c.height);
    if (c.pixels.empty()) return;
    const platform::Decoration d = platform::window_decoration(handle);
    // Must come first, because for a window with a border it fills the whole canvas.
    paint_border(c, d);
    if (!d.has_caption) return;
    const CaptionLayout l = caption_layout(c.width, d);
    // The line between caption and client area.
    c.fill({l.caption.x1, l.caption.y2, l.caption.x2, l.caption.y2}, frame_line);
    Box title{l.caption.x1 + (d.system_menu ? l.size : 0), l.caption.y1,
              l.caption.x2 - l.size * ((d.minimise_box ? 1 : 0) + (d.maximise_box ? 1 : 0)),
              l.caption.y2 - 1};
    // Reaches one column past the title. Where there are buttons, that column is the leftmost
    // one's separator, which paint_button draws over it later.
    c.fill({title.x1, title.y1, title.x2 + 1, title.y2}, active ? active_bar : inactive_bar);
    const std::string name = platform::window_title(handle);
    if (!name.empty() && title.x2 > title.x1)
        platform::draw_caption_text(
            c.pixels, c.width, c.height, {title.x1 + 2, title.y1, title.x2 - 2, title.y2}, name,
            active ? active_text : inactive_text, std::max(9, l.size - 1), l.size >= 20);
    if (d.system_menu) paint_sysmenu_box(c, l.sysmenu, l.size, false);
    const bool maximised = platform::window_maximised(handle);
    const platform::Hit pressed = platform::pressed_caption_button(handle);
    if (d.minimise_box)
        paint_button(c, l.minimise, l.size, glyph_down, pressed == platform::Hit::minimise,
                     platform::Metrics::caption);
    if (d.maximise_box)
        paint_button(c, l.maximise, l.size, maximised ? glyph_both : glyph_up,
                     pressed == platform::Hit::maximise, platform::Metrics::caption);
}

// The platform's answer stands for anything outside the caption; the four caption answers are
// worked out again from the layout boxes. Points on a separator or on the line under the caption
// lie in no box and count as caption.
platform::Hit caption_hit_test(int handle, int x, int y) {
    const platform::Hit edge = platform::default_hit_test(handle, x, y);
    if (edge != platform::Hit::caption && edge != platform::Hit::minimise &&
        edge != platform::Hit::maximise && edge != platform::Hit::system_menu)
        return edge;
    int w = 0, h = 0;
    // Called here only for the outer width that caption_layout needs.
    platform::decoration_pixels(handle, w, h);
    const CaptionLayout l = caption_layout(w, platform::window_decoration(handle));
    auto in = [x, y](Box b) { return !b.empty() && x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2; };
    if (in(l.sysmenu)) return platform::Hit::system_menu;
    if (in(l.minimise)) return platform::Hit::minimise;
    if (in(l.maximise)) return platform::Hit::maximise;
    return platform::Hit::caption;
}

namespace {

struct SystemMenuState {
    int just_closed = 0; // the screen window whose menu the last press on its box closed
    std::uint64_t closed_at = 0;
};

SystemMenuState& system_menu_state() {
    static SystemMenuState state;
    return state;
}

constexpr const char* command_text(SystemCommand c) {
    switch (c) {
    case sc_restore:
        return "&Restore";
    case sc_move:
        return "&Move";
    case sc_size:
        return "&Size";
    case sc_minimise:
        return "Mi&nimize";
    case sc_maximise:
        return "Ma&ximize";
    case sc_close:
        return "&Close";
    }
    return "";
}

} // namespace

// The order of the entries is the order of the menu. A minimised window is also offered Restore,
// and an unknown window or one without a handle gives an empty list.
std::vector<SystemMenuEntry> update_small_system_menu(int window) {
    std::vector<SystemMenuEntry> out;
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle) return out;
    const platform::Decoration d = platform::window_decoration(r->handle);
    const bool maximised = platform::window_maximised(r->handle),
               minimised = platform::window_minimised(r->handle);
    out.push_back({sc_restore, maximised || minimised});
    out.push_back({sc_move, !maximised && !minimised && d.has_caption});
    out.push_back({sc_size, d.sizable && !maximised && !minimised});
    out.push_back({sc_minimise, d.minimise_box && !minimised});
    out.push_back({sc_maximise, (d.maximise_box || minimised) && !maximised});
    out.push_back({sc_close, false});
    return out;
}

void show_small_system_menu(int window) {
    WindowRecord* r = window_record(window);
    if (!r || !r->handle) return;
    const platform::Decoration d = platform::window_decoration(r->handle);
    if (!d.system_menu) return;
    auto& s = system_menu_state();
    const std::vector<SystemMenuEntry> entries = update_small_system_menu(window);
    std::vector<platform::PopupItem> items;
    for (const auto& e : entries) {
        // The extra item carries 0, which is no SystemCommand as those start at 1, so the switch
        // below does nothing for it.
        if (e.command == sc_close) items.push_back({0, "", true});
        items.push_back({int(e.command), command_text(e.command), e.enabled});
    }
    // The menu opens under the caption's start, at the client's top-left.
    const platform::Box c = platform::window_client(r->handle);
    const int chosen = platform::popup_menu(items, c.x1, c.y1);
    // Recorded after each popup, whether something was chosen or not, and before the command runs,
    // so time spent in the command does not widen the span in which requests are swallowed.
    s.just_closed = r->handle;
    s.closed_at = platform::now_ms();
    const int handle = r->handle;
    switch (chosen) {
    case sc_restore:
        // Minimised is tested first, so a window reported as both minimised and maximised is only
        // brought back from its icon by this choice.
        if (platform::window_minimised(handle)) {
            platform::minimise_window(handle, false);
            r->iconic = 0;
            queue_iconic_event({window & window_mask, 0});
        } else {
            platform::maximise_window(handle, false, strip_height());
            r->repaint_flags |= rf_resized;
        }
        break;
    case sc_move:
        platform::begin_pointer_drag(handle, false);
        break;
    case sc_size:
        platform::begin_pointer_drag(handle, true);
        break;
    case sc_minimise:
        platform::minimise_window(handle, true);
        r->iconic = 1;
        queue_iconic_event({window & window_mask, 1});
        break;
    case sc_maximise:
        platform::maximise_window(handle, true, strip_height());
        r->repaint_flags |= rf_resized;
        break;
    default:
        break;
    }
}

// If the menu closed at 5000, a request for the same handle stamped 4990 is swallowed and one
// stamped 5010 is not. The first call after a menu clears the memory whatever its answer, even for
// another handle, so one menu swallows at most one request.
bool system_menu_request_swallowed(int handle, std::uint64_t time) {
    auto& s = system_menu_state();
    const bool swallowed = s.just_closed == handle && time <= s.closed_at;
    s.just_closed = 0;
    return swallowed;
}

void install_small_captions() {
    platform::set_decoration_painter(paint_window_decoration);
    platform::set_hit_tester(caption_hit_test);
}

} // namespace winsys
