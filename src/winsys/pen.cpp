/*
 * Keeps a pen and a stack of saved pens for each window slot, and draws with them. A drawing call
 * opens a PenCanvas for its window, returns -1 if that fails and 0 without drawing if the canvas
 * is not drawable, then resolves the pen's colour and sends pixels through plot or span. Lines of
 * all kinds pass through draw_line and stroke, which also carry out the dotted style and the line
 * weight. Pens, stacks and saved pixel areas share one static table, so state set by one call
 * holds for later calls on the same slot.
 */
#include "winsys/pen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/colour_word.hpp"
#include "winsys/buttons.hpp"
#include "winsys/pen_canvas.hpp"

namespace winsys {
namespace {

/// The part of a saved rectangle that lay inside the window, and where it lay in the rectangle.
struct SavedArea {
    // Size of the part kept, after cutting to the window; pixels holds width * height values, row
    // by row.
    int width = 0, height = 0;
    int offset_x = 0, offset_y = 0;
    std::vector<std::uint32_t> pixels;
};

// Pens and stacks are indexed by the masked window number. Saved areas belong to no window, so
// pixels taken from one may be put into another.
struct PenTable {
    std::array<PenState, 64> pens{};
    std::array<std::vector<PenState>, 64> saved{};
    std::map<AreaHandle, SavedArea> areas;
    // Starts at 1 because Save_window_area hands out 0 to mean that nothing was saved.
    AreaHandle next_area = 1;
};

PenTable& table() {
    static PenTable t;
    return t;
}

std::uint32_t mix_and(std::uint32_t s, std::uint32_t p) {
    return s & p;
}
// In these mixes s is the pixel on screen and p the pen's. Here s 0x0000FF and p 0xFFFFFF give
// 0xFFFF00.
std::uint32_t mix_and_not(std::uint32_t s, std::uint32_t p) {
    return p & ~s;
}
std::uint32_t mix_xor(std::uint32_t s, std::uint32_t p) {
    return s ^ p;
}
std::uint32_t mix_or(std::uint32_t s, std::uint32_t p) {
    return s | p;
}
// Ignores the pen value, which lets Invert_rect pass 0 as its colour.
std::uint32_t mix_not(std::uint32_t s, std::uint32_t) {
    return ~s;
}
std::uint32_t mix_or_not(std::uint32_t s, std::uint32_t p) {
    return p | ~s;
}

PixelMix mix_of(int operation) {
    switch (static_cast<MixOp>(operation)) {
    case MixOp::pen_and_screen:
        return mix_and;
    case MixOp::pen_and_not_screen:
        return mix_and_not;
    case MixOp::pen_xor_screen:
        return mix_xor;
    case MixOp::pen_or_screen:
        return mix_or;
    case MixOp::not_screen:
        return mix_not;
    case MixOp::pen_or_not_screen:
        return mix_or_not;
    case MixOp::copy_pen:
        return mix_copy;
    }
    // Reached for numbers that are no MixOp; Draw_polyline_op turns the null into -1.
    return nullptr;
}

// Pens store coordinates in 16 bits, and larger values wrap: 40000 becomes -25536.
std::int16_t to16(int v) {
    return static_cast<std::int16_t>(v);
}

/// One stroke from (x0, y0) towards (x1, y1): its start pixel, not its end pixel. Only the steps
/// whose main coordinate lies within the clip rectangle are visited, so far-off lines cost nothing.
void stroke(PenCanvas& c, int x0, int y0, int x1, int y1) {
    PenState& pen = c.pen();
    std::uint32_t fg = resolve_colour(pen.fg_colour);
    std::uint32_t bg = resolve_colour(pen.bg_colour);
    bool dotted = pen.pen_style == PenStyle::dot;
    bool opaque = pen.back_mode != back_mode_transparent;
    // Widened to 64 bits first, since the difference of two far-apart ints can overflow an int.
    std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
    std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    bool x_major = adx >= ady;
    std::int64_t steps = x_major ? adx : ady;
    // A stroke without length draws nothing, not even its start pixel, and den below would be
    // zero.
    if (steps == 0) return;
    int lx1, ly1, lx2, ly2;
    c.limits(lx1, ly1, lx2, ly2);
    // Range of steps i whose main coordinate start + s * i lies in [lo, hi).
    std::int64_t start = x_major ? x0 : y0;
    int s = (x_major ? dx : dy) > 0 ? 1 : -1;
    std::int64_t lo = x_major ? lx1 : ly1, hi = x_major ? lx2 : ly2;
    std::int64_t i0, i1;
    if (s > 0) {
        i0 = lo - start;
        i1 = hi - start;
    } else {
        // Running backwards, the first visible step is the one that reaches hi - 1. From start 150
        // with limits 0 to 100, i0 is 51 (pixel 99) and i1 is 151 (just past pixel 0).
        i0 = start - (hi - 1);
        i1 = start - lo + 1;
    }
    // Cuts the visible range to the stroke itself. If the stroke misses the limits, i0 ends up at
    // or above i1 and the loop does not run.
    i0 = std::max<std::int64_t>(i0, 0);
    i1 = std::min<std::int64_t>(i1, steps);
    std::int64_t minor_delta = x_major ? dy : dx;
    int ms = minor_delta >= 0 ? 1 : -1;
    std::int64_t am = std::llabs(minor_delta);
    // The minor offset of step i is floor((2 i |minor| + steps) / (2 steps)): found once for the
    // first visible step, then carried along by its remainder.
    const std::int64_t den = 2 * steps;
    // Adding steps, half of den, rounds the minor offset to the nearest pixel.
    std::int64_t num = 2 * std::max<std::int64_t>(i0, 0) * am + steps;
    std::int64_t m = num / den, rem = num % den;
    for (std::int64_t i = i0; i < i1; ++i, rem += 2 * am) {
        // One subtraction is enough, as 2 * am is never more than den. From (0, 0) to (4, 2) den
        // is 8 and rem starts at 4, which gives the pixels (0, 0), (1, 1), (2, 1) and (3, 2).
        if (rem >= den) {
            ++m;
            rem -= den;
        }
        std::int64_t major = start + s * i;
        // Only the main coordinate was limited, so plot may be handed pixels whose minor
        // coordinate lies outside the limits.
        std::int64_t minor = (x_major ? y0 : x0) + ms * m;
        int px = static_cast<int>(x_major ? major : minor);
        int py = static_cast<int>(x_major ? minor : major);
        // Counting i from the stroke's true start keeps the dots in place however much of it is
        // clipped. The skipped pixels get the background colour unless the back mode is
        // transparent.
        if (!dotted || i % 2 == 0)
            c.plot(px, py, fg);
        else if (opaque)
            c.plot(px, py, bg);
    }
}

void draw_line(PenCanvas& c, int x0, int y0, int x, int y) {
    int w = c.pen().line_weight;
    if (w <= 0) {
        stroke(c, x0, y0, x, y);
        return;
    }
    // A weight w gives w + 1 parallel strokes: for 3 the offsets run from -1 to 2. Weights of 0 or
    // less were drawn above as a single stroke.
    int h = w >> 1;
    // The copies are shifted across the line's main direction; shifted along it they would mostly
    // cover each other.
    bool mostly_vertical = std::abs(y - y0) > std::abs(x - x0);
    for (int k = 0; k <= w; ++k) {
        if (mostly_vertical)
            stroke(c, x0 - h + k, y0, x - h + k, y);
        else
            stroke(c, x0, y0 - h + k, x, y - h + k);
    }
}

// Both corners are part of the box. The rows are cut to the limits here, while the columns go to
// span with an exclusive end.
void fill_box(PenCanvas& c, int x1, int y1, int x2, int y2, std::uint32_t rgb) {
    int lx1, ly1, lx2, ly2;
    c.limits(lx1, ly1, lx2, ly2);
    y1 = std::max(y1, ly1);
    y2 = std::min(y2 + 1, ly2);
    for (int y = y1; y < y2; ++y)
        c.span(x1, x2 + 1, y, rgb);
}

bool read_point(std::span<const std::uint8_t> points, int point_type, int i, int& x, int& y) {
    auto fetch = [&](std::size_t size, auto tag) {
        using T = decltype(tag);
        // Each point is two values of the given type. Point 3 of int16 data starts at byte 12 and
        // needs 16 bytes to be present; otherwise the read fails.
        std::size_t offset = static_cast<std::size_t>(i) * 2 * size;
        if (offset + 2 * size > points.size()) return false;
        T a, b;
        // Copied bytewise because the caller's data need not be aligned for T.
        std::memcpy(&a, points.data() + offset, size);
        std::memcpy(&b, points.data() + offset + size, size);
        x = static_cast<int>(a); // floating values truncate toward zero
        y = static_cast<int>(b);
        return true;
    };
    switch (point_type) {
    case point_double:
        return fetch(sizeof(double), double{});
    case point_float:
        return fetch(sizeof(float), float{});
    case point_int32:
        return fetch(sizeof(std::int32_t), std::int32_t{});
    case point_int16:
        return fetch(sizeof(std::int16_t), std::int16_t{});
    default:
        return false;
    }
}

int polyline(int window, std::span<const std::uint8_t> points, int count, int point_type, PixelMix mix) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c || count <= 0) return -1;
    if (!c->drawable()) return 0;
    // An unknown point type counts as nothing to draw and returns 0; without this test read_point
    // would fail and the result would be -1.
    if (point_type != point_double && point_type != point_float && point_type != point_int32 &&
        point_type != point_int16)
        return 0;
    c->set_mix(mix);
    PenState& pen = c->pen();
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0;
        // When the data runs out, the segments drawn so far stay and the pen rests on the last
        // point read.
        if (!read_point(points, point_type, i, x, y)) return -1;
        // The first point only moves the pen. Because a stroke leaves out its end pixel, a thin
        // line's joint is mixed once, by the next segment; with xor a second pass would cancel it.
        if (i > 0) draw_line(*c, pen.cur_x, pen.cur_y, x, y);
        pen.cur_x = to16(x);
        pen.cur_y = to16(y);
    }
    return 0;
}

/// A polygon filled by pixel centres (even-odd), right and bottom edges excluded.
void fill_polygon(PenCanvas& c, const int (*pts)[2], int n, const std::optional<FillPattern>& pattern,
                  std::uint32_t rgb) {
    int ymin = pts[0][1], ymax = pts[0][1];
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, pts[i][1]);
        ymax = std::max(ymax, pts[i][1]);
    }
    int lx1, ly1, lx2, ly2;
    c.limits(lx1, ly1, lx2, ly2);
    ymin = std::max(ymin, ly1);
    // The lowest row is left out, so polygons that share an edge do not both fill it.
    ymax = std::min(ymax, ly2);
    std::vector<double> xs;
    for (int y = ymin; y < ymax; ++y) {
        // Rows are sampled at half coordinates while the corners are whole numbers, so a scan line
        // never passes exactly through a corner.
        double sy = y + 0.5;
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const int* a = pts[i];
            const int* b = pts[(i + 1) % n];
            // Skips edges that do not cross this row. Horizontal ones always fall out here, which
            // keeps the division below from dividing by zero, and a closed outline yields an even
            // number of crossings.
            if ((a[1] <= sy) == (b[1] <= sy)) continue;
            xs.push_back(a[0] + (sy - a[1]) * double(b[0] - a[0]) / double(b[1] - a[1]));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Picks the first pixel whose centre is at or right of the crossing. Crossings at 2.0
            // and 5.0 give xa 2 and xb 5, which fills pixels 2, 3 and 4.
            int xa = std::max(lx1, static_cast<int>(std::ceil(xs[k] - 0.5)));
            int xb = std::min(lx2, static_cast<int>(std::ceil(xs[k + 1] - 0.5)));
            if (!pattern) {
                c.span(xa, xb, y, rgb);
                continue;
            }
            // With a pattern both bit values are written, white for set and black for clear, and
            // rgb is not used.
            for (int x = xa; x < xb; ++x)
                c.plot(x, y, ((*pattern)[y & 7] >> (x & 7) & 1) ? 0xFFFFFF : 0x000000);
        }
    }
}

// Keeps the box inside the window, with inclusive far corners: in a window 200 wide an x2 of 500
// becomes 199. Setting a box also turns clipping on.
void set_clip(PenState& pen, int width, int height, int x1, int y1, int x2, int y2) {
    pen.clip_x1 = to16(std::max(x1, 0));
    pen.clip_y1 = to16(std::max(y1, 0));
    pen.clip_x2 = to16(std::min(x2, width - 1));
    pen.clip_y2 = to16(std::min(y2, height - 1));
    pen.clip_active = true;
}

/// A colour as the pen keeps it: the low 24 bits in RGB mode, else a palette index held at `largest`.
std::uint32_t pen_colour(const PenState& pen, std::uint32_t colour, std::uint32_t largest) {
    return pen.colour_mode == colour_mode_rgb ? (colour & 0xFFFFFF)
                                              : palette_index(std::min(colour, largest));
}

} // namespace

// The mask must keep the index below 64, the size of the arrays. Window numbers that differ only
// outside the mask share one pen.
PenState& pen_of(int window) {
    return table().pens[window & window_mask];
}

void reset_pen_state(int window, int width, int height) {
    PenState& pen = pen_of(window);
    pen = PenState{};
    pen.clip_x2 = to16(width - 1);
    pen.clip_y2 = to16(height - 1);
    pen.fg_colour = palette_index(largest_index());
    // Pens pushed before the reset must not come back through a later Pop_pen_state.
    table().saved[window & window_mask].clear();
}

// Copies the pen together with its stack, so pushes and pops made in between are undone by
// restore_whole_pen.
PenSnapshot save_whole_pen(int window) {
    return {pen_of(window), table().saved[window & window_mask]};
}

void restore_whole_pen(int window, PenSnapshot snapshot) {
    pen_of(window) = snapshot.pen;
    table().saved[window & window_mask] = std::move(snapshot.saved);
}

const PenState& pen_state(int window) {
    return pen_of(window);
}
int saved_pen_count(int window) {
    return static_cast<int>(table().saved[window & window_mask].size());
}

void Set_plane_mask(int, int, std::uint32_t) {
    // Every plane is written: the one plane group takes no mask.
}

void Query_colour_mode(int window, int& mode) {
    if (!PenCanvas::open(window)) return;
    mode = pen_of(window).colour_mode == colour_mode_rgb ? colour_mode_rgb : colour_mode_index;
}

// RGB mode is refused on screens with fewer than 15 planes. Colours already in the pen are not
// converted; the mode affects how later ones are read.
int Set_colour_mode(int window, int mode) {
    if (!PenCanvas::open(window)) return -1;
    if (mode == colour_mode_index || (mode == colour_mode_rgb && screen_planes() >= 15)) {
        pen_of(window).colour_mode = static_cast<std::int16_t>(mode);
        return 0;
    }
    return -1;
}

namespace {

/// Sets the pen colour `which` to a palette index, held at the largest index.
int set_pen_index(int window, std::uint32_t index, ColourValue PenState::*which) {
    if (!PenCanvas::open(window)) return -1;
    // Stores an index even when the pen is in RGB mode, unlike set_pen_colour.
    pen_of(window).*which = palette_index(std::min(index, largest_index()));
    return 0;
}

/// Sets the pen colour `which` to an RGB colour or an index held at `largest`; only plane group 0.
int set_pen_colour(int window, int plane_group, std::uint32_t colour, std::uint32_t largest,
                   ColourValue PenState::*which) {
    if (!PenCanvas::open(window)) return -1;
    if (plane_group != 0) return -1;
    PenState& pen = pen_of(window);
    pen.*which = pen_colour(pen, colour, largest);
    return 0;
}

// A foreground index may name the first entry past a small palette.
constexpr std::uint32_t small_palette_largest = 16;
constexpr std::uint32_t small_palette_foreground_limit = 32;

} // namespace

int Set_fg_index(int window, std::uint32_t index) {
    return set_pen_index(window, index, &PenState::fg_colour);
}

int Set_fg_colour(int window, int plane_group, std::uint32_t colour) {
    // When the largest index is 16 or less, the cap rises to 32: a foreground of 20 stays 20 and
    // 40 becomes 32. The background is held at the real largest index.
    const std::uint32_t largest =
        largest_index() <= small_palette_largest ? small_palette_foreground_limit : largest_index();
    return set_pen_colour(window, plane_group, colour, largest, &PenState::fg_colour);
}

void Set_bg_index(int window, std::uint32_t index) {
    set_pen_index(window, index, &PenState::bg_colour);
}

int Set_bg_colour(int window, int plane_group, std::uint32_t colour) {
    return set_pen_colour(window, plane_group, colour, largest_index(), &PenState::bg_colour);
}

int Set_clip_box(int window, int x1, int y1, int x2, int y2) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    set_clip(c->pen(), c->width(), c->height(), x1, y1, x2, y2);
    return 0;
}

void Clear_clip_box(int window) {
    if (!PenCanvas::open(window)) return;
    // The box's coordinates stay in the pen, and Pop_pen_state still compares against them.
    pen_of(window).clip_active = false;
}

int Set_line_weight(int window, int weight) {
    if (!PenCanvas::open(window)) return -1;
    pen_of(window).line_weight = to16(weight);
    return 0;
}

int Set_line_style(int window, int style) {
    if (!PenCanvas::open(window)) return -1;
    PenState& pen = pen_of(window);
    pen.line_style = to16(style);
    // Every style but solid is drawn dotted; stroke looks at pen_style, while line_style keeps the
    // number as given.
    pen.pen_style = style == line_style_solid ? PenStyle::solid : PenStyle::dot;
    return 0;
}

int Set_back_mode(int window, int mode) {
    if (!PenCanvas::open(window)) return -1;
    pen_of(window).back_mode = to16(mode);
    return 0;
}

void Set_fill_pattern(int window, std::span<const std::int32_t, 8> rows) {
    if (!PenCanvas::open(window)) return;
    PenState& pen = pen_of(window);
    // Eight rows of -1 mean no pattern, that is, solid filling. A single -1 among other rows is
    // just a row with all eight bits set.
    if (std::all_of(rows.begin(), rows.end(), [](std::int32_t r) { return r == -1; })) {
        pen.fill_pattern.reset();
        return;
    }
    FillPattern p;
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(rows[i] & 0xFF);
    pen.fill_pattern = p;
}

int Push_pen_state(int window) {
    if (!PenCanvas::open(window)) return -1;
    table().saved[window & window_mask].push_back(pen_of(window));
    return 0;
}

int Pop_pen_state(int window) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    std::vector<PenState>& saved = table().saved[window & window_mask];
    if (saved.empty()) return -1;
    // Copied before pop_back, which destroys the entry on the stack.
    PenState n = saved.back();
    saved.pop_back();
    PenState& pen = c->pen();
    // Only a different box is selected again: an equal one leaves a removed clip region removed.
    if (n.clip_x1 != pen.clip_x1 || n.clip_y1 != pen.clip_y1 || n.clip_x2 != pen.clip_x2 ||
        n.clip_y2 != pen.clip_y2)
        set_clip(pen, c->width(), c->height(), n.clip_x1, n.clip_y1, n.clip_x2, n.clip_y2);
    // Copied field by field instead of assigning the whole pen, because the clip box and its
    // active flag were settled above.
    pen.cur_x = n.cur_x;
    pen.cur_y = n.cur_y;
    pen.line_weight = n.line_weight;
    pen.line_style = n.line_style;
    pen.pen_style = n.pen_style;
    pen.fg_colour = n.fg_colour;
    pen.back_mode = n.back_mode;
    pen.fill_pattern = n.fill_pattern;
    pen.colour_mode = n.colour_mode;
    pen.bg_colour = n.bg_colour;
    return 0;
}

int Flush_output(int) {
    return 0;
}

// Moves the pen even if the window is not drawable, whereas Draw_line_to leaves it in place then.
int Move_pen(int window, int x, int y) {
    if (!PenCanvas::open(window)) return -1;
    PenState& pen = pen_of(window);
    pen.cur_x = to16(x);
    pen.cur_y = to16(y);
    return 0;
}

int Draw_line_to(int window, int x, int y) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    PenState& pen = c->pen();
    // The end pixel is not drawn; the pen moves there, and a next line starts with it.
    draw_line(*c, pen.cur_x, pen.cur_y, x, y);
    pen.cur_x = to16(x);
    pen.cur_y = to16(y);
    return 0;
}

int Draw_point(int window, int x, int y) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    PenState& pen = c->pen();
    pen.cur_x = to16(x);
    pen.cur_y = to16(y);
    std::uint32_t fg = resolve_colour(pen.fg_colour);
    int w = pen.line_weight;
    if (w <= 0) {
        c->plot(x, y, fg);
        return 0;
    }
    // The square has w + 1 pixels a side, matching a line of that weight: w 3 at x 10 covers 9 to
    // 12.
    int x0 = x - w / 2, y0 = y - w / 2;
    fill_box(*c, x0, y0, x0 + w, y0 + w, fg);
    return 0;
}

int Draw_polyline(int window, std::span<const std::uint8_t> points, int count, int point_type) {
    return polyline(window, points, count, point_type, mix_copy);
}

int Draw_polyline_op(int window, int operation, std::span<const std::uint8_t> points, int count,
                     int point_type) {
    if (!PenCanvas::open(window)) return -1;
    // Checked before drawability, so an unknown operation returns -1 even where nothing could be
    // drawn.
    PixelMix mix = mix_of(operation);
    if (!mix) return -1;
    return polyline(window, points, count, point_type, mix);
}

int Fill_rect(int window, int x1, int y1, int x2, int y2) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    PenState& pen = c->pen();
    std::uint32_t fg = resolve_colour(pen.fg_colour);
    if (!pen.fill_pattern) {
        fill_box(*c, x1, y1, x2, y2, fg);
        return 0;
    }
    if (x2 < x1 || y2 < y1) return -1;
    // The pattern is anchored to the window's origin, not the rectangle's corner, so neighbouring
    // rectangles join without a seam. Clear bits leave the screen as it is.
    const FillPattern& p = *pen.fill_pattern;
    int lx1, ly1, lx2, ly2;
    c->limits(lx1, ly1, lx2, ly2);
    for (int y = std::max(y1, ly1); y <= std::min(y2, ly2 - 1); ++y)
        for (int x = std::max(x1, lx1); x <= std::min(x2, lx2 - 1); ++x)
            if (p[y & 7] >> (x & 7) & 1) c->plot(x, y, fg);
    return 0;
}

int Fill_trapezoid(int window, int y_a, int y_b, int xa1, int xb1, int xa2, int xb2) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    // The corners go round the outline, with the parallel sides at y_a and y_b. Any other order
    // would make the edges cross.
    const int pts[4][2] = {{xa1, y_a}, {xb1, y_b}, {xb2, y_b}, {xa2, y_a}};
    fill_polygon(*c, pts, 4, c->pen().fill_pattern, resolve_colour(c->pen().fg_colour));
    return 0;
}

int Invert_rect(int window, int x1, int y1, int x2, int y2) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    // Every pixel is complemented, so inverting the same rectangle again brings the old picture
    // back.
    c->set_mix(mix_not);
    fill_box(*c, x1, y1, x2, y2, 0);
    return 0;
}

int Draw_bitmap(int window, int, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> bits) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    if (x2 < x1 || y2 < y1) return -1;
    std::int64_t w = std::int64_t(x2) - x1 + 1, h = std::int64_t(y2) - y1 + 1;
    // Rows are padded to whole bytes with the lowest bit leftmost: 10 pixels take 2 bytes. Set
    // bits are drawn and clear bits are left alone.
    std::int64_t row_bytes = (w + 7) / 8;
    if (row_bytes * h > static_cast<std::int64_t>(bits.size())) return -1;
    std::uint32_t fg = resolve_colour(c->pen().fg_colour);
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t col = 0; col < w; ++col)
            if (bits[static_cast<std::size_t>(r * row_bytes + col / 8)] >> (col & 7) & 1)
                c->plot(static_cast<int>(x1 + col), static_cast<int>(y1 + r), fg);
    return 0;
}

int blit_mono_bits(int window, int x, int y, int width, int height, std::span<const std::uint8_t> bits) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable() || width <= 0 || height <= 0) return 0;
    // Unlike Draw_bitmap, rows are padded to 16 bits (17 pixels take 4 bytes), the highest bit is
    // leftmost, and it is the clear bits that are drawn.
    std::int64_t row_bytes = (std::int64_t(width) + 15) / 16 * 2;
    if (row_bytes * height > static_cast<std::int64_t>(bits.size())) return -1;
    std::uint32_t fg = resolve_colour(c->pen().fg_colour);
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col)
            if (!(bits[static_cast<std::size_t>(r * row_bytes + col / 8)] & (0x80 >> (col & 7))))
                c->plot(x + col, y + r, fg);
    return 0;
}

int Copy_window_area(int window, int x1, int y1, int x2, int y2, int x, int y) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    // Only source pixels inside the window can land anywhere; the copy goes through a buffer so
    // that overlapping areas come out right.
    int sx1 = std::max(x1, 0), sy1 = std::max(y1, 0);
    int sx2 = std::min(x2, c->width() - 1), sy2 = std::min(y2, c->height() - 1);
    if (sx2 < sx1 || sy2 < sy1) return 0;
    // Measured from the corner as given, not the cut one, so the remaining pixels keep their
    // place: with x1 -5 and x 20, source column 0 lands at 25.
    int dx = x - x1, dy = y - y1;
    int w = sx2 - sx1 + 1, h = sy2 - sy1 + 1;
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col)
            copy[static_cast<std::size_t>(r) * w + col] = c->read(sx1 + col, sy1 + r);
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col)
            c->plot(sx1 + col + dx, sy1 + r + dy, copy[static_cast<std::size_t>(r) * w + col]);
    return 0;
}

int Save_window_area(int window, int x1, int y1, int x2, int y2, AreaHandle& handle) {
    // Cleared first, so a caller that gets no area, even with a result of 0, holds a handle that
    // matches nothing.
    handle = 0;
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    if (x2 < x1 || y2 < y1) return -1;
    SavedArea area;
    // Must be taken before x1 and y1 are cut. With x1 -3 the offset is 3, and restoring at x 50
    // starts drawing at 53.
    area.offset_x = std::max(0, -x1);
    area.offset_y = std::max(0, -y1);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, c->width() - 1);
    y2 = std::min(y2, c->height() - 1);
    if (x2 < x1 || y2 < y1) return -1;
    area.width = x2 - x1 + 1;
    area.height = y2 - y1 + 1;
    area.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int r = 0; r < area.height; ++r)
        for (int col = 0; col < area.width; ++col)
            area.pixels[static_cast<std::size_t>(r) * area.width + col] = c->read(x1 + col, y1 + r);
    PenTable& t = table();
    // Handles are not reused after a free, so an old one cannot reach a newer area until
    // reset_pens starts the numbers over.
    handle = t.next_area++;
    t.areas.emplace(handle, std::move(area));
    return 0;
}

int Restore_window_area(int window, int x, int y, AreaHandle handle) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    // An unknown handle is an error even if the window is not drawable. A found area stays in the
    // table and can be restored again until Free_window_area drops it.
    auto found = table().areas.find(handle);
    if (found == table().areas.end()) return -1;
    if (!c->drawable()) return 0;
    const SavedArea& a = found->second;
    for (int r = 0; r < a.height; ++r)
        for (int col = 0; col < a.width; ++col)
            c->plot(x + a.offset_x + col, y + a.offset_y + r,
                    a.pixels[static_cast<std::size_t>(r) * a.width + col]);
    return 0;
}

int Free_window_area(AreaHandle handle) {
    return table().areas.erase(handle) ? 0 : -1;
}

int Read_window_bits(int window, int, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    if (x2 < x1 || y2 < y1) return -1;
    std::int64_t size = 0;
    Query_bits_size(0, x1, y1, x2, y2, size);
    // Size is checked before anything is written, so a buffer that is too small stays untouched.
    if (size > static_cast<std::int64_t>(buffer.size())) return -1;
    // The frame and see-through windows are read as the user sees them.
    const std::vector<std::uint32_t> seen =
        host_hooks().read_seen_pixels(window & window_mask, x1, y1, x2 + 1, y2 + 1);
    const std::int64_t row = std::int64_t(x2) - x1 + 1;
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            // An empty result from the hook means the pixels come from the canvas itself;
            // otherwise they are indexed row by row from (x1, y1).
            const base::Rgb8 p =
                base::unpack_rgb(seen.empty() ? c->read(x, y) : seen[std::size_t((y - y1) * row + (x - x1))]);
            buffer[k++] = p.blue;
            buffer[k++] = p.green;
            buffer[k++] = p.red;
            buffer[k++] = 0;
        }
    return 0;
}

int Write_window_bits(int window, int, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> buffer) {
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c) return -1;
    if (!c->drawable()) return 0;
    if (x2 < x1 || y2 < y1) return -1;
    std::int64_t size = 0;
    Query_bits_size(0, x1, y1, x2, y2, size);
    if (size > static_cast<std::int64_t>(buffer.size())) return -1;
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x, k += 4)
            c->plot(x, y, rgb_value(buffer[k + 2], buffer[k + 1], buffer[k]));
    return 0;
}

int Query_bits_size(int, int x1, int y1, int x2, int y2, std::int64_t& size) {
    std::int64_t w = std::max<std::int64_t>(0, std::int64_t(x2) - x1 + 1);
    std::int64_t h = std::max<std::int64_t>(0, std::int64_t(y2) - y1 + 1);
    // 32 bits a pixel, with rows rounded up to 16 bits, which changes nothing at this depth. A box
    // 3 wide and 2 high takes 12 * 2 = 24 bytes, and a reversed one takes 0.
    size = ((32 * w + 15) & ~std::int64_t(15)) / 8 * h;
    return 0;
}

void reset_pens() {
    // Assigned in place, so references from pen_of stay valid but now see default pens. All saved
    // areas are dropped.
    table() = PenTable{};
}

} // namespace winsys
