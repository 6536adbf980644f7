// The colour bar: a widget drawn straight into a form's window for choosing a colour.
//
// Three bars on the left set red, green and blue, three on the right hue, whiteness and value, and
// a swatch between them shows the colour (with its red, green and blue written on it when asked).
// A press on a bar sets that component; a drag follows the pointer, and on the hue bar the pointer
// wraps from one end to the other. The other side of the bar follows every change. While dragging
// only the marks move and the swatch is refilled; the whiteness and value gradients, which depend
// on the hue, are drawn once when the button is let go.
//
// The same file holds what the material forms' gauges share with the bar: the gradient bar with its
// mark, the etched frame, and the loop that follows the pointer. Everything is drawn with the window
// layer's RGB calls. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pn/materials/colour_model.hpp"
#include "winsys/pen.hpp"

namespace pn {

/// Flag bit: the swatch shows the colour's components as text.
inline constexpr int color_bar_show_label = 0x1;
/// The widest gradient bar, in columns.
inline constexpr int gauge_bar_max_columns = 1024;
/// The mark position of a gradient bar without a mark.
inline constexpr double gauge_no_mark = -1;
/// The bitmap font of the swatch's label.
inline constexpr const char* color_bar_label_font = "/usr/kz32/resrc/rfont/triana.8";

/// One of the six components of a colour bar, in the order of the stored values.
enum color_bar_part : int { part_red, part_green, part_blue, part_hue, part_whiteness, part_value };

struct color_bar {
    int window = 0;
    int flags = 0;
    // Geometry: bar height, bar width, swatch width and height; left bars from x0, swatch from xs,
    // right bars from xr to xe, hue thirds from hue_third1 and hue_third2; rows y0 .. y3.
    int g = 0, bw = 0, swatch_w = 0, swatch_h = 0;
    int x0 = 0, xs = 0, xr = 0, xe = 0, hue_third1 = 0, hue_third2 = 0;
    int y0 = 0, y1 = 0, y2 = 0, y3 = 0;
    /// Red, green, blue, hue, whiteness, value; -1 while not drawn.
    std::array<double, 6> values{-1, -1, -1, -1, -1, -1};
    /// The screen under each value's slider mark (0: none), with the column it was taken at.
    std::array<winsys::AreaHandle, 6> saved{};
    std::array<int, 6> saved_x{};
    bool redraw = true;
    bool whiteness_pending = false, value_pending = false;
    std::uint32_t light = 0, dark = 0;

    color_bar() = default;
    color_bar(const color_bar&) = delete;
    color_bar& operator=(const color_bar&) = delete;
    ~color_bar();
};

/// Creates a bar in the window at (x, y) of the size, shows the colour (components 0 .. 1) and
/// returns it; null only when no memory is left, after the note
/// "Failed to allocate memory for color bar menu.\n".
std::unique_ptr<color_bar> color_bar_new(int window, int reserved, int x, int y, int width, int height,
                                         double red, double green, double blue, int flags);
/// Frees the bar and the screen areas it saved; null is ignored.
void color_bar_free(std::unique_ptr<color_bar>& bar);

/// A press at (x, y) in the bar's window, followed while the button is held (drag) or taken once
/// (set_at). The outputs first receive the bar's colour, then the colour chosen. 1 when the press
/// lies inside the swatch, else 0.
int color_bar_drag(color_bar& bar, int x, int y, double& red, double& green, double& blue);
int color_bar_set_at(color_bar& bar, int x, int y, double& red, double& green, double& blue);

/// Draws the whole bar anew with a colour.
void color_bar_draw_all(color_bar& bar, double red, double green, double blue);
/// Moves the marks to new values and redraws what changed by more than 1/255.
void color_bar_update(color_bar& bar, double red, double green, double blue, double hue, double whiteness,
                      double value);

/// A horizontal gradient from the start colour at x1 to the end colour at x2 on the rows y1 .. y2,
/// with a slider mark at the position 0 .. 1 (gauge_no_mark for none). Colours 0 .. 1.
void gauge_bar_draw(int window, int x1, int y1, double start_red, double start_green, double start_blue,
                    int x2, int y2, double end_red, double end_green, double end_blue, double mark);
/// The etched frame drawn round each bar and gauge.
void bevel_box_draw(int window, int x, int y, int width, int height);
/// The value 0 .. 1 of a pointer column on a bar whose inside runs from `start` to `end`.
double gauge_value_at(int px, int start, int end);

/// Calls the step with each new pointer position in the window (starting with x, y) until it
/// answers non-zero or an event arrives (the button's release among them). Waits without using the
/// processor while the pointer rests.
using pointer_step = std::function<int(int x, int y)>;
void track_pointer(const pointer_step& step, int window, int x, int y);

} // namespace pn
