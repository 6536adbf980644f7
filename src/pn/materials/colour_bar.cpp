/*
 * Draws a colour selector and follows the pointer over it: three bars for red, green and blue on
 * the left, three for hue, whiteness and value on the right, a swatch between. A press goes
 * through handle_press to tracking_step, which sets one value, converts the other triple from it
 * and hands all six to color_bar_update. That function compares them with the bar's stored values
 * and redraws what differs. Marks lie over saved pixels, so a gradient may be repainted only after
 * its mark is taken off. The gradient bar, the bevel and track_pointer also serve the gauges.
 */
#include "pn/materials/colour_bar.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "base/format.hpp"
#include "winsys/buttons.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pointers.hpp"
#include "winsys/rgb.hpp"
#include "winsys/streams.hpp"
#include "winsys/window_images.hpp"
#include "winsys/windows.hpp"

namespace pn {

namespace {

/// Ramps are fixed-point with this many fractional bits.
constexpr int ramp_shift = 23;
/// Rows drawn by filling before the rest are copied below them: a multiple of the dither's height.
constexpr int filled_rows = 4;
/// A stored value counts as changed when it moves by more than this.
constexpr double change_threshold = 1.0 / 255.0;
/// Colours of the bevels and marks.
constexpr int light_red = 221, light_green = 238, light_blue = 238;
/// The label sits this far above the swatch's bottom.
constexpr int label_rise = 22;

using ramp = std::array<std::uint8_t, gauge_bar_max_columns + 4>;

struct ramp_set {
    ramp red{}, green{}, blue{};
};

/// Column i of n: start + i x (end - start) / n in 23-bit fixed point, in bytes.
void fill_ramp(std::uint8_t* out, int n, double start, double end) {
    // Dividing by n, not n - 1, leaves the last column one step short of end: 0 to 1 over 5
    // columns gives 0, 51, 102, 153, 204. n has to be above 0, and start and end within 0 .. 1, or
    // the bytes wrap.
    const std::int64_t scale = std::int64_t(255) << ramp_shift;
    const auto a = static_cast<std::int64_t>(start * double(scale));
    const auto d = static_cast<std::int64_t>(static_cast<std::int64_t>((end - start) * double(scale)) / n);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((a + i * d) >> ramp_shift);
}

/// Draws one row of colours on every line of the box: a few lines filled, the rest copied below.
void draw_repeated_rows(int window, int x1, int x2, int y1, int y2, const ramp_set& colours) {
    if (x2 < x1 || y2 < y1) return;
    const int rows = y2 - y1 + 1;
    const int first = std::min(filled_rows, rows);
    winsys::RGB_fill_rows(window, x1, x2, y1, y1 + first - 1, colours.red.data(), colours.green.data(),
                          colours.blue.data());
    int drawn = first;
    // Each copy doubles what is there, up to the rows left: 26 rows grow as 4, 8, 16, 26. Source
    // and target do not overlap, since a block is no taller than what is drawn, and the offsets
    // are multiples of filled_rows, so the dither pattern runs on.
    while (drawn < rows) {
        const int block = std::min(drawn, rows - drawn);
        winsys::Copy_window_area(window, x1, y1, x2, y1 + block - 1, x1, y1 + drawn);
        drawn += block;
    }
}

/// Pen colours of the bar's own lines are direct RGB whatever the window's mode.
class rgb_pen {
  public:
    // Saving the mode here lets pens nest: draw_label's pen inside fill_swatch's puts back direct
    // RGB, and the outer one the window's own mode.
    explicit rgb_pen(int window) : window_(window) {
        winsys::Query_colour_mode(window_, mode_);
        winsys::Set_colour_mode(window_, winsys::colour_mode_rgb);
    }
    ~rgb_pen() { winsys::Set_colour_mode(window_, mode_); }
    rgb_pen(const rgb_pen&) = delete;
    rgb_pen& operator=(const rgb_pen&) = delete;
    void colour(std::uint32_t pixel) const { winsys::Set_fg_colour(window_, 0, pixel); }
    void column(int x, int y1, int y2) const {
        if (y2 >= y1) winsys::Fill_rect(window_, x, y1, x, y2);
    }
    void outline(int x1, int y1, int x2, int y2) const {
        winsys::Move_pen(window_, x1, y1);
        winsys::Draw_line_to(window_, x2, y1);
        winsys::Draw_line_to(window_, x2, y2);
        winsys::Draw_line_to(window_, x1, y2);
        winsys::Draw_line_to(window_, x1, y1);
    }

  private:
    int window_;
    int mode_ = winsys::colour_mode_index;
};

std::uint32_t light_pixel() {
    return winsys::RGB_pixel(light_red, light_green, light_blue);
}

std::uint32_t dark_pixel() {
    return winsys::RGB_pixel_dither(0, 0, 0, 0, 0);
}

void draw_frame(int window, int x, int y, int width, int height, std::uint32_t light, std::uint32_t dark) {
    const rgb_pen pen(window);
    // Two outlines one pixel apart, so the frame takes two pixels on each side. For width 100 they
    // leave x + 2 .. x + 97, which is why the bars and the swatch are filled from x + 2 to x +
    // width - 3.
    pen.colour(dark);
    pen.outline(x + 1, y + 1, x + width - 1, y + height - 1);
    pen.colour(light);
    pen.outline(x, y, x + width - 2, y + height - 2);
}

// The comparison is with the value last stored, so small steps add up until they pass the
// threshold.
bool changed(double now, double stored) {
    return std::fabs(now - stored) > change_threshold;
}

// ---- the bar's parts ------------------------------------------------------------------------------

int part_left(const color_bar& bar, int part) {
    return part < part_hue ? bar.x0 : bar.xr;
}

// Parts are numbered in threes, red, green, blue and then hue, whiteness, value, so part % 3 is
// the row in either column of bars.
int part_top(const color_bar& bar, int part) {
    const int row = part % 3;
    return row == 0 ? bar.y0 : row == 1 ? bar.y1 : bar.y2;
}

// A handle of 0 means that no mark is on the bar. Zeroing it after the release keeps a second call
// from restoring or freeing the area again.
void forget_mark(color_bar& bar, int part) {
    if (bar.saved[part] == 0) return;
    winsys::Restore_window_area(bar.window, bar.saved_x[part], part_top(bar, part), bar.saved[part]);
    winsys::Free_window_area(bar.saved[part]);
    bar.saved[part] = 0;
}

/// Moves a part's slider mark to the value, putting back what the old mark covered.
void move_mark(color_bar& bar, int part, double value) {
    const int x = part_left(bar, part), y = part_top(bar, part);
    // The mark takes columns m .. m + 4. With bw 100, value 0 puts m at x + 2 and value 1 at x +
    // 95, so at the right end the mark reaches over the frame.
    const int offset = static_cast<int>((bar.bw - 7) * value);
    const int m = x + offset + 2;
    // The old mark goes before the new area is saved; where the two overlap, the save would
    // otherwise take in the old mark's pixels.
    forget_mark(bar, part);
    winsys::Save_window_area(bar.window, m, y, m + 4, y + bar.g - 1, bar.saved[part]);
    bar.saved_x[part] = m;
    const rgb_pen pen(bar.window);
    pen.colour(bar.light);
    pen.column(m, y, y + bar.g - 2);
    pen.colour(bar.dark);
    pen.column(m + 1, y + 1, y + bar.g - 1);
    pen.column(m + 3, y + 1, y + bar.g - 1);
    if (bar.bw - offset - 5 > 3 && m + 4 < x + bar.bw - 3) pen.column(m + 4, y + 2, y + bar.g - 2);
    pen.colour(bar.light);
    pen.column(m + 2, y, y + bar.g - 2);
}

void set_part(color_bar& bar, int part, double value) {
    move_mark(bar, part, value);
    bar.values[part] = value;
}

void draw_bar_gradient(const color_bar& bar, int top, rgb_colour from, rgb_colour to) {
    gauge_bar_draw(bar.window, bar.xr + 2, top + 2, from.red, from.green, from.blue, bar.xe - 3,
                   top + bar.g - 3, to.red, to.green, to.blue, gauge_no_mark);
}

void draw_hue_bar(const color_bar& bar) {
    const int x1 = bar.xr + 2, x2 = bar.xe - 3;
    const int n = x2 - x1 + 1;
    if (n <= 0 || n > gauge_bar_max_columns) return;
    ramp_set ramps;
    struct segment {
        int from, to;
        rgb_colour start, end;
    };
    const segment segments[] = {
        {x1, bar.hue_third1 - 1, {1, 0, 0}, {0, 1, 0}},
        {bar.hue_third1, bar.hue_third2 - 1, {0, 1, 0}, {0, 0, 1}},
        {bar.hue_third2, x2, {0, 0, 1}, {1, 0, 0}},
    };
    for (const segment& s : segments) {
        const int count = s.to - s.from + 1;
        if (count <= 0) continue;
        const int at = s.from - x1;
        fill_ramp(ramps.red.data() + at, count, s.start.red, s.end.red);
        fill_ramp(ramps.green.data() + at, count, s.start.green, s.end.green);
        fill_ramp(ramps.blue.data() + at, count, s.start.blue, s.end.blue);
    }
    // Each column mixes two primaries; brighten the pair so that the stronger is full.
    for (int i = 0; i < n; ++i) {
        std::uint8_t* bands[3] = {&ramps.red[i], &ramps.green[i], &ramps.blue[i]};
        int zero = -1, zeros = 0;
        for (int b = 0; b < 3; ++b)
            if (*bands[b] == 0) zero = b, ++zeros;
        // A column with two zeros holds a single primary and is left as it is. Exactly one zero
        // also means that the larger band is not 0, so the division below is defined.
        if (zeros != 1) continue;
        std::uint8_t* p = bands[(zero + 1) % 3];
        std::uint8_t* q = bands[(zero + 2) % 3];
        std::uint8_t*& larger = *p >= *q ? p : q;
        // The smaller band is scaled by the larger one's old value, so the larger is set to 255
        // last. Red 191 and green 63 become 255 and 63 x 255 / 191 = 84.
        std::uint8_t* smaller = larger == p ? q : p;
        *smaller = static_cast<std::uint8_t>(*smaller * 255 / *larger);
        *larger = 255;
    }
    draw_repeated_rows(bar.window, x1, x2, bar.y0 + 2, bar.y0 + bar.g - 3, ramps);
}

int label_font() {
    static int font = -1;
    if (font < 0) {
        int loaded = -1;
        if (winsys::Load_font(color_bar_label_font, loaded) == 0) font = loaded;
    }
    return font;
}

void draw_label(const color_bar& bar, double red, double green, double blue) {
    const int font = label_font();
    if (font < 0) return;
    const std::string text = base::format("%3.2f %4.2f %4.2f", red, green, blue);
    int width = 0;
    winsys::Query_string_width(font, text, width);
    const int x = bar.x0 + (2 * bar.bw + bar.swatch_w - width) / 2 + 1;
    const int y = bar.y0 + bar.swatch_h - label_rise;
    // Each band is turned to the opposite end so that the text stands out: a swatch of 0.8, 0.2,
    // 0.5 gets a label of 0, 255, 0.
    const auto band = [](double c) { return c >= 0.5 ? 0 : 255; };
    const rgb_pen pen(bar.window);
    pen.colour(winsys::RGB_pixel_dither(0, 0, band(red), band(green), band(blue)));
    winsys::Draw_string(bar.window, font, x, y, text);
}

void fill_swatch(const color_bar& bar, double red, double green, double blue) {
    const auto byte = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 1.0) * 255); };
    const rgb_pen pen(bar.window);
    pen.colour(winsys::RGB_pixel(byte(red), byte(green), byte(blue)));
    winsys::Fill_rect(bar.window, bar.xs + 2, bar.y0 + 2, bar.xs + bar.swatch_w - 3,
                      bar.y0 + bar.swatch_h - 3);
    if (bar.flags & color_bar_show_label) draw_label(bar, red, green, blue);
}

// ---- presses ----------------------------------------------------------------------------------------

/// What one press works on: the part under it, its range and a copy of the six values.
struct press_context {
    color_bar* bar = nullptr;
    int part = part_red;
    int start = 0, end = 0;
    int press_y = 0;
    int origin_x = 0, origin_y = 0;
    bool dragging = false;
    // Followed here at full precision; bar->values takes a new value only past change_threshold.
    std::array<double, 6> values{};
};

/// Brings a pointer column back onto the range; on the hue bar the pointer wraps to the other end.
void wrap_or_clamp(press_context& c, int& px, int& py) {
    const bool hue = c.part == part_hue;
    const auto rewarp = [&](int x) {
        winsys::Warp_pointer(c.origin_x + x, c.origin_y + c.press_y);
        int window = 0, qy = 0, inside = 0;
        winsys::Query_pointer_window(window, px, qy, inside);
    };
    if (px > c.end) {
        if (!hue) {
            px = c.end;
            return;
        }
        // The overshoot carries over: on a range of 300 .. 400, column 405 goes to 305.
        rewarp(c.start + px - c.end);
        if (px > c.end)
            px = c.end;
        else
            py = c.press_y;
    } else if (px < c.start) {
        if (!hue) {
            px = c.start;
            return;
        }
        rewarp(c.end + px - c.start);
        if (px < c.start)
            px = c.start;
        else
            py = c.press_y;
    }
}

int tracking_step(press_context& c, int px, int py) {
    wrap_or_clamp(c, px, py);
    const double value = gauge_value_at(px, c.start, c.end);
    if (value == c.values[c.part]) return 0;
    c.values[c.part] = value;
    auto& v = c.values;
    // The pressed triple is the source and the other one is computed from it, so that the six
    // values describe one colour.
    if (c.part < part_hue) {
        const hwv_colour h = color_rgb_to_hwv(v[part_red], v[part_green], v[part_blue]);
        v[part_hue] = h.hue, v[part_whiteness] = h.whiteness, v[part_value] = h.value;
    } else {
        const rgb_colour r = color_hwv_to_rgb(v[part_hue], v[part_whiteness], v[part_value]);
        v[part_red] = r.red, v[part_green] = r.green, v[part_blue] = r.blue;
    }
    // In a drag color_bar_update only notes that the whiteness and value gradients are due. redraw
    // goes back to true so that the closing update in handle_press paints them.
    c.bar->redraw = !c.dragging;
    color_bar_update(*c.bar, v[0], v[1], v[2], v[3], v[4], v[5]);
    c.bar->redraw = true;
    return 0;
}

// Gives 1 for a press on the swatch and 0 otherwise. The colour is filled in before the first
// return, so the caller gets the bar's present colour when no bar is hit.
int handle_press(color_bar& bar, int x, int y, double& red, double& green, double& blue, bool dragging) {
    press_context c;
    c.bar = &bar;
    c.press_y = y;
    c.dragging = dragging;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    winsys::Query_window_area(bar.window, x1, y1, x2, y2);
    c.origin_x = x1, c.origin_y = y1;
    red = bar.values[part_red], green = bar.values[part_green], blue = bar.values[part_blue];
    if (y < bar.y0 || y > bar.y3) return 0;
    if (bar.xs < x && x < bar.xr) return 1;
    // With x0 10, bw 105, y0 200 and a swatch 90 wide and high, the rows begin at 200, 230 and
    // 260. A press at 60, 240 falls on green, whose range is 12 .. 112, and gives 48 / 100 = 0.48.
    const int row = y < bar.y1 ? 0 : y < bar.y2 ? 1 : 2;
    if (x <= bar.xs) {
        c.part = part_red + row;
        c.start = bar.x0 + 2, c.end = bar.xs - 3;
    } else {
        c.part = part_hue + row;
        c.start = bar.xr + 2, c.end = bar.xe - 3;
    }
    c.values = bar.values;
    winsys::Set_line_weight(bar.window, 0);
    if (!dragging) {
        tracking_step(c, x, y);
    } else {
        track_pointer([&c](int px, int py) { return tracking_step(c, px, py); }, bar.window, x, y);
        const auto& v = c.values;
        // redraw is true again here, so this call paints the gradients put off during the drag.
        color_bar_update(bar, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    red = c.values[part_red], green = c.values[part_green], blue = c.values[part_blue];
    return 0;
}

/// Puts the enabled event kinds back as they were when the pointer following began.
class enabled_kinds_guard {
  public:
    enabled_kinds_guard() { winsys::Query_enabled_kinds(kinds_); }
    ~enabled_kinds_guard() {
        winsys::Disable_event_kinds(~kinds_);
        winsys::Enable_event_kinds(kinds_);
    }
    enabled_kinds_guard(const enabled_kinds_guard&) = delete;
    enabled_kinds_guard& operator=(const enabled_kinds_guard&) = delete;
    std::uint32_t kinds() const { return kinds_; }

  private:
    std::uint32_t kinds_ = 0;
};

/// Kinds that do not end the following of the pointer: crossings are its motion reports, and the
/// program's periodic timers are no input of the user's.
constexpr std::uint32_t not_input = winsys::EV_CROSSING | winsys::EV_TIMER;

/// Waits for the pointer to move or an event to arrive; the pending kinds (0: it only moved).
std::uint32_t wait_for_motion(int window, std::uint32_t remembered, int x, int y, int& nx, int& ny) {
    int inside = 0;
    winsys::Set_crossing_mask(window, winsys::crossing_moved);
    winsys::Enable_event_kinds(remembered | winsys::EV_CROSSING);
    winsys::Disable_event_kinds(~(remembered | winsys::EV_CROSSING));
    // Old reports are dropped before the position is read: a move before the read shows in nx, ny,
    // and a later one leaves an event to wake the wait below.
    winsys::Flush_crossing_events();
    winsys::Query_pointer(window, nx, ny, inside);
    std::uint32_t pending = 0;
    if (nx == x && ny == y) {
        std::uint32_t kind = 0;
        winsys::Await_first_kind((remembered & ~not_input) | winsys::EV_CROSSING, kind);
        pending = kind;
        if (kind == winsys::EV_CROSSING) {
            winsys::CrossingEvent crossing;
            winsys::Take_crossing_event(crossing);
            // Only a move in this window counts as motion and clears pending; another crossing
            // stays in it and ends the following.
            if (crossing.what == winsys::crossing_moved && crossing.window == window) pending = 0;
            winsys::Query_pointer(window, nx, ny, inside);
        }
    }
    winsys::Set_crossing_mask(window, 0);
    winsys::Disable_event_kinds(winsys::EV_CROSSING);
    winsys::Enable_event_kinds(remembered & ~winsys::EV_CROSSING);
    winsys::Flush_crossing_events();
    return pending;
}

} // namespace

// ---- the widget -------------------------------------------------------------------------------------

color_bar::~color_bar() {
    for (winsys::AreaHandle& h : saved)
        if (h != 0) winsys::Free_window_area(h), h = 0;
}

std::unique_ptr<color_bar> color_bar_new(int window, int /*reserved*/, int x, int y, int width, int height,
                                         double red, double green, double blue, int flags) {
    std::unique_ptr<color_bar> bar(new (std::nothrow) color_bar);
    if (!bar) {
        winsys::Note_printf("Failed to allocate memory for color bar menu.\n");
        return nullptr;
    }
    bar->window = window;
    bar->flags = flags;
    bar->light = light_pixel();
    bar->dark = dark_pixel();
    winsys::Set_line_weight(window, 0);
    // The swatch is as wide as the widget is high, and the two columns of bars share the rest.
    // Width 300 and height 92 give g 30, bw 104, xs = x + 104, xr = x + 196 and xe = x + 300. The
    // width has to exceed the height, or no room is left for bars.
    bar->g = height / 3;
    bar->swatch_w = height;
    bar->swatch_h = 3 * bar->g;
    bar->bw = (width - height) / 2;
    bar->x0 = x;
    bar->xs = x + bar->bw;
    bar->xr = x + height + bar->bw;
    bar->xe = bar->xr + bar->bw;
    bar->hue_third1 = bar->xr + bar->bw / 3;
    bar->hue_third2 = bar->xr + 2 * bar->bw / 3;
    bar->y0 = y + (height % 3 == 2 ? 1 : 0);
    bar->y1 = bar->y0 + bar->g;
    bar->y2 = bar->y0 + 2 * bar->g;
    bar->y3 = bar->y0 + 3 * bar->g;
    color_bar_draw_all(*bar, red, green, blue);
    return bar;
}

void color_bar_free(std::unique_ptr<color_bar>& bar) {
    bar.reset();
}

int color_bar_drag(color_bar& bar, int x, int y, double& red, double& green, double& blue) {
    return handle_press(bar, x, y, red, green, blue, true);
}

int color_bar_set_at(color_bar& bar, int x, int y, double& red, double& green, double& blue) {
    return handle_press(bar, x, y, red, green, blue, false);
}

void color_bar_draw_all(color_bar& bar, double red, double green, double blue) {
    // Frames and gradients come first, because color_bar_update saves the pixels under the marks
    // it sets. The red, green and blue gradients are the same for all colours, so they are drawn
    // only here.
    for (const int top : {bar.y0, bar.y1, bar.y2}) {
        draw_frame(bar.window, bar.x0, top, bar.bw, bar.g, bar.light, bar.dark);
        draw_frame(bar.window, bar.xr, top, bar.bw, bar.g, bar.light, bar.dark);
    }
    draw_frame(bar.window, bar.xs, bar.y0, bar.swatch_w, bar.swatch_h, bar.light, bar.dark);
    const rgb_colour primaries[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int tops[] = {bar.y0, bar.y1, bar.y2};
    for (int i = 0; i < 3; ++i)
        gauge_bar_draw(bar.window, bar.x0 + 2, tops[i] + 2, 0, 0, 0, bar.x0 + bar.bw - 3, tops[i] + bar.g - 3,
                       primaries[i].red, primaries[i].green, primaries[i].blue, gauge_no_mark);
    draw_hue_bar(bar);
    const hwv_colour h = color_rgb_to_hwv(red, green, blue);
    // Freed and not restored: the bars have just been painted afresh, and the old pixels would
    // spoil them.
    for (winsys::AreaHandle& handle : bar.saved)
        if (handle != 0) winsys::Free_window_area(handle), handle = 0;
    // -1 is further than the threshold from any value in 0 .. 1, so the update takes all six as
    // changed.
    bar.values.fill(-1);
    color_bar_update(bar, red, green, blue, h.hue, h.whiteness, h.value);
}

void color_bar_update(color_bar& bar, double red, double green, double blue, double hue, double whiteness,
                      double value) {
    winsys::Set_line_weight(bar.window, 0);
    // These flags are taken before set_part, which overwrites the values they compare with.
    const bool red_changed = changed(red, bar.values[part_red]);
    const bool green_changed = changed(green, bar.values[part_green]);
    const bool blue_changed = changed(blue, bar.values[part_blue]);
    const bool hue_changed = changed(hue, bar.values[part_hue]);
    if (red_changed) set_part(bar, part_red, red);
    if (green_changed) set_part(bar, part_green, green);
    if (blue_changed) set_part(bar, part_blue, blue);
    if (hue_changed) set_part(bar, part_hue, hue);

    const bool whiteness_changed = changed(whiteness, bar.values[part_whiteness]);
    bool whiteness_redrawn = false;
    if (hue_changed || bar.whiteness_pending) {
        if (bar.redraw) {
            // The mark is taken off before the gradient is painted; later, its saved pixels would
            // put back a piece of the old gradient.
            forget_mark(bar, part_whiteness);
            draw_bar_gradient(bar, bar.y1, color_hwv_to_rgb(hue, 0, 1), {1, 1, 1});
            bar.whiteness_pending = false;
            whiteness_redrawn = true;
        } else {
            bar.whiteness_pending = true;
        }
    }
    // A repainted gradient has lost its mark, so it is set again even when the value stands.
    if (whiteness_changed || whiteness_redrawn) set_part(bar, part_whiteness, whiteness);

    const bool value_changed = changed(value, bar.values[part_value]);
    bool value_redrawn = false;
    // The value gradient ends in the colour of hue and whiteness at full value, so it follows a
    // change of either; this is why it comes last.
    if (hue_changed || whiteness_changed || whiteness_redrawn || bar.value_pending) {
        if (bar.redraw) {
            forget_mark(bar, part_value);
            draw_bar_gradient(bar, bar.y2, {0, 0, 0}, color_hwv_to_rgb(hue, whiteness, 1));
            bar.value_pending = false;
            value_redrawn = true;
        } else {
            bar.value_pending = true;
        }
    }
    if (value_changed || value_redrawn) set_part(bar, part_value, value);

    if (red_changed || green_changed || blue_changed) fill_swatch(bar, red, green, blue);
}

// ---- shared with the gauges ---------------------------------------------------------------------------

void gauge_bar_draw(int window, int x1, int y1, double start_red, double start_green, double start_blue,
                    int x2, int y2, double end_red, double end_green, double end_blue, double mark) {
    const int n = x2 - x1 + 1;
    if (n <= 0 || n > gauge_bar_max_columns) return;
    ramp_set ramps;
    fill_ramp(ramps.red.data(), n, start_red, end_red);
    fill_ramp(ramps.green.data(), n, start_green, end_green);
    fill_ramp(ramps.blue.data(), n, start_blue, end_blue);
    if (mark >= 0) {
        // For n 163 and mark 0.5, p is 80 and the mark covers columns 79 .. 83, whose middle, 81,
        // is the bar's. Marks 0 and 1 put the middle 2 columns in from either end, which
        // mat_gauge_range relies on.
        int p = static_cast<int>(std::lround((n - 5) * mark)) + 1;
        p = std::min(p, n - 2);
        const std::uint8_t mark_bytes[] = {255, 0, 255, 0, 0};
        for (int k = 0; k < 5; ++k) {
            const int column = p - 1 + k;
            if (column < 0 || column >= gauge_bar_max_columns) continue;
            ramps.red[column] = ramps.green[column] = ramps.blue[column] = mark_bytes[k];
        }
    }
    draw_repeated_rows(window, x1, x2, y1, y2, ramps);
}

void bevel_box_draw(int window, int x, int y, int width, int height) {
    draw_frame(window, x, y, width, height, light_pixel(), dark_pixel());
}

// Column 60 on 12 .. 112 gives 0.48; columns outside the range give 0 or 1, and an empty range
// gives 0 instead of a division by zero.
double gauge_value_at(int px, int start, int end) {
    if (end <= start) return 0;
    return std::clamp(double(px - start) / double(end - start), 0.0, 1.0);
}

// Calls step with the press position first and again as the pointer moves, until step returns
// nonzero or input arrives. The guard puts the event kinds back on either way out.
void track_pointer(const pointer_step& step, int window, int x, int y) {
    const enabled_kinds_guard guard;
    const std::uint32_t remembered = guard.kinds();
    for (;;) {
        if (step(x, y) != 0) return;
        int nx = x, ny = y, inside = 0;
        // Read again after the step, which may have warped the pointer, as the hue bar does.
        winsys::Query_pointer(window, nx, ny, inside);
        winsys::Flush_crossing_events();
        std::uint32_t pending = 0;
        winsys::Query_pending_kinds(pending);
        pending &= ~not_input;
        if (nx == x && ny == y && pending == 0) pending = wait_for_motion(window, remembered, x, y, nx, ny);
        x = nx, y = ny;
        if (pending != 0) return;
    }
}

} // namespace pn
