// Sliders, dials and gauges: layout, drawing, value setting and pointer tracking.
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "base/format.hpp"
#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "winsys/pen.hpp"
#include "winsys/timers.hpp"

namespace forms {
namespace {

// Draws and updates three kinds of value gadget and tracks the pointer over sliders and dials. The
// registration function at the end ties these functions to the gadget kinds. Fitting or scaling a
// slider or dial stores its margins, lengths or radius in the gadget, and drawing and tracking
// read them from there; a gauge works out its geometry each time it is drawn. What the last
// drawing left behind, such as the puck corner, the needle's value and the count of lit segments,
// decides what the next change erases, so it has to match the screen.
constexpr double two_pi = 2 * std::numbers::pi;
// Ticks stop short of a full turn so that the last does not land on the first.
constexpr double tick_turn_margin = 0.05;
// The share of each gauge segment's pitch left as the gap before the next.
constexpr double gauge_gap_share = 0.35;
// slider_layout centres the bar with a literal 5, half of this thickness, so the two must change
// together.
constexpr int bar_thickness = 10;
// The floor takes effect when the widest label measures under 2 pixels, since the puck otherwise
// gets that label's size plus 18.
constexpr int min_puck_length = 20;
/// Keeps a value that is exactly on a step (0.29 at two decimals) from truncating one step lower.
constexpr double snap_epsilon = 1e-6;
// Longer texts are cut at this many characters. Tracking parses the cut text back into a number,
// so the limit also bounds the digits a drag can report.
constexpr std::size_t slider_end_text_limit = 15;
// Applied separately to the value and to the bracketed full-turn text, so a long second text can
// lose its closing bracket.
constexpr std::size_t dial_text_limit = 19;

// strtod reads as much of the front of the text as forms a number and gives 0 when there is none,
// so malformed text becomes 0 without an error.
double parse(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// Mirrors a value within the slider's range: with low 0 and high 10, 3 becomes 7. Applying it
// twice gives the value back, so the same call converts between the stored and the shown number in
// both directions.
double reversed(const FI_gadget& g, double v) {
    return g.slider.high + g.slider.low - v;
}

// Whatever is not FI_HORIZONTAL is laid out, drawn and tracked as vertical.
bool horizontal(const FI_gadget& g) {
    return g.slider.orientation == FI_HORIZONTAL;
}

// With no font loaded the text routine is not called, and the results are whatever a newly made
// FI_text_size holds. The height comes from font_height, so it is the same for every text in one
// font.
void measure(FI_gadget& g, const std::string& text, int& width, int& height) {
    FI_text_size size;
    if (g.font >= 0) fi_lib().routines.measure_text(g.font, text, size, g.char_set);
    width = size.width;
    height = size.font_height;
}

void draw_string(FI_gadget& g, int window, const std::string& text, int x, int y) {
    if (g.font < 0) return;
    fi_lib().routines.draw_text(window, g.font, text, x, y, g.content_height, g.char_set);
}

// ---- slider ---------------------------------------------------------------------------------

std::string slider_text(const FI_gadget& g, double v) {
    std::string t = fi_format_value(g.slider.value_width, g.slider.decimals, v);
    if (t.size() > slider_end_text_limit) t.resize(slider_end_text_limit);
    return t;
}

// Works out what slider drawing and tracking read later, so it has to run again after a change of
// size, font, range, decimals or reversal.
void slider_layout(FI_gadget& g) {
    FI_slider_part& s = g.slider;
    const bool rev = s.display & FI_REVERSED;
    // low_text belongs to the low end of the track, left or bottom, so a reversed slider puts the
    // high value there. A reversed range of 0 to 10 has 10 in low_text and 0 in high_text.
    s.low_text = slider_text(g, rev ? s.high : s.low);
    s.high_text = slider_text(g, rev ? s.low : s.high);
    int line_height = 0, unused = 0;
    measure(g, s.low_text, s.low_text_width, line_height);
    measure(g, s.high_text, s.high_text_width, unused);
    s.line_height = line_height;
    g.content_height = line_height;
    if (horizontal(g)) {
        s.low_margin = std::int16_t(s.low_text_width + 6);
        s.high_margin = std::int16_t(s.high_text_width + 6);
        s.puck_length =
            std::int16_t(std::max(min_puck_length, std::max(s.low_text_width, s.high_text_width) + 18));
        // This is the distance the puck can travel, not the length of the bar, so the puck is
        // taken off as well as the margins. At width 200 with labels 10 and 20 wide, the margins
        // are 16 and 26, the puck is 38 and the travel is 120. A narrow slider can give zero or
        // less.
        s.track_length = float(g.width() - s.low_margin - s.high_margin - s.puck_length);
        s.bar_offset = std::int16_t(g.height() / 2 - 5);
    } else {
        // Vertical labels sit above and below the track, so the line height rather than the text
        // width sets the margins and the puck length.
        s.low_margin = s.high_margin = std::int16_t(line_height + 6);
        s.puck_length = std::int16_t(std::max(min_puck_length, line_height + 18));
        s.track_length = float(g.height() - 2 * s.low_margin - s.puck_length);
        s.bar_offset = std::int16_t(g.width() / 2 - 5);
    }
    // A corner of (0, 0) stands for no puck on screen. The next slider_move_puck then skips its
    // erase, which would otherwise combine an old corner with the new sizes.
    s.puck_left = s.puck_top = 0;
}

// slider_layout measures the labels with g.font, so the font call comes first, here and in
// slider_scale.
void slider_fit(FI_gadget& g) {
    fi_rescale_font(g, 1.0);
    slider_layout(g);
}

void slider_scale(FI_gadget& g, double sx, double sy) {
    fi_default_scale(g, sx, sy);
    fi_rescale_font(g, sy);
    slider_layout(g);
}

/// The fraction of the track the value lies at; 0 for an empty range.
double slider_fraction(const FI_gadget& g, double v) {
    const double range = g.slider.high - g.slider.low;
    if (range == 0) return 0;
    // A descending range works too, because both differences are negative: with low 10 and high 0,
    // 4 gives -6 / -10 = 0.6. Values outside the range stop at the ends of the track.
    return std::clamp((v - g.slider.low) / range, 0.0, 1.0);
}

// The high end of a vertical slider is at the top, so high_margin is taken off there and
// low_margin at the bottom. slider_move_puck calls this under a clip box to repair the strip an
// old puck covered.
void slider_bar(FI_gadget& g, int window) {
    const FI_slider_part& s = g.slider;
    fi_set_distinct_colour(g, window, FI_BLACK, fi_back_colour(g));
    if (horizontal(g))
        fi_lib().ops.fill_rect(window, int(g.x1) + s.low_margin, int(g.y1) + s.bar_offset,
                               int(g.x2) - s.high_margin, int(g.y1) + s.bar_offset + bar_thickness);
    else
        fi_lib().ops.fill_rect(window, int(g.x1) + s.bar_offset, int(g.y1) + s.high_margin,
                               int(g.x1) + s.bar_offset + bar_thickness, int(g.y2) - s.low_margin);
}

/// Puck corner (px, py) for the value: left edge (horizontal) or bottom edge (vertical).
void puck_position(const FI_gadget& g, double v, int& px, int& py) {
    const FI_slider_part& s = g.slider;
    // The cast drops the fraction of a pixel: half way along a travel of 121 is 60.
    const int along = int(slider_fraction(g, v) * s.track_length);
    if (horizontal(g)) {
        px = int(g.x1) + s.low_margin + along;
        py = int(g.y1);
    } else {
        px = int(g.x1);
        // Screen y grows downwards, so the distance is subtracted to move the puck up for larger
        // values.
        py = int(g.y2) - s.low_margin - along;
    }
}

// The corner from puck_position is the left edge of a horizontal puck but the bottom edge of a
// vertical one, so the box extends to the right in one case and upwards in the other.
void puck_box(const FI_gadget& g, int px, int py, int& x1, int& y1, int& x2, int& y2) {
    const FI_slider_part& s = g.slider;
    if (horizontal(g)) {
        x1 = px, y1 = int(g.y1), x2 = px + s.puck_length, y2 = int(g.y2);
    } else {
        x1 = int(g.x1), y1 = py - s.puck_length, x2 = int(g.x2), y2 = py;
    }
}

// Besides drawing, this records the corner for the next erase and snaps g.value itself to the
// increment. The caller works out px and py before that snap, so a caller that needs the final
// value must read it after this call.
void slider_draw_puck(FI_gadget& g, int window, int px, int py) {
    // (0, 0) means no position here as well, in line with the marker slider_layout leaves.
    if (px == 0 && py == 0) return;
    FI_slider_part& s = g.slider;
    int x1, y1, x2, y2;
    puck_box(g, px, py, x1, y1, x2, y2);
    s.puck_left = std::int16_t(x1);
    s.puck_top = std::int16_t(y1);
    FI_update_batch batch(window);
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    fi_bevel(g, window, x1, y1, x2, y2, 3, inactive ? FI_LT_GREY : FI_WHITE, FI_LT_GREY,
             inactive ? FI_LT_GREY : FI_BLACK, g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_BLACK,
             bevel_cut_corners);
    fi_snap_to_increment(g, g.value);
    const double shown = (s.display & FI_REVERSED) ? reversed(g, g.value) : g.value;
    // value_text belongs to the library object, so every slider shares it and it holds the text of
    // the puck drawn last, even when that slider does not show its value.
    fi_lib().value_text = slider_text(g, shown);
    if (s.display & FI_SHOW_VALUE) {
        int w = 0, h = 0;
        measure(g, fi_lib().value_text, w, h);
        fi_set_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
        if (horizontal(g))
            draw_string(g, window, fi_lib().value_text, x1 + s.puck_length / 2 - w / 2,
                        int(g.y1) + g.height() / 2 - h / 2);
        else
            draw_string(g, window, fi_lib().value_text, int(g.x1) + g.width() / 2 - w / 2,
                        y1 + s.puck_length / 2 - h / 2);
    }
    if (fi_wants_stipple(g))
        fi_stipple(g, window, FI_stipple::checker, FI_LT_GREY, x1 + 5, y1 + 5, x2 - 5, y2 - 5);
}

void slider_clear(FI_gadget& g, int window) {
    if (g.has(FI_ATTR_HIDDEN)) return;
    const FI_slider_part& s = g.slider;
    bool low_label = s.display & FI_SHOW_LOW, high_label = s.display & FI_SHOW_HIGH;
    // The display flags name the low and high values, while the margins name the ends of the
    // track. On a reversed slider these are opposite, so the flags are swapped before they choose
    // a margin.
    if (s.display & FI_REVERSED) std::swap(low_label, high_label);
    int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    if (horizontal(g)) {
        // A margin is filled when its label is shown. Without a label the fill starts at the track
        // and leaves the margin as it is.
        if (!low_label) x1 += s.low_margin;
        if (!high_label) x2 -= s.high_margin;
    } else {
        if (!low_label) y2 -= s.low_margin;
        if (!high_label) y1 += s.high_margin;
    }
    fi_fill(g, window, fi_back_colour(g), x1, y1, x2, y2);
}

// The fill has to come first and the puck last, so that the puck covers the bar. The puck applies
// its own stipple, which is why the stipple for the rest is drawn before it.
void slider_draw(FI_gadget& g, int window) {
    const FI_slider_part& s = g.slider;
    bool low_label = s.display & FI_SHOW_LOW, high_label = s.display & FI_SHOW_HIGH;
    if (s.display & FI_REVERSED) std::swap(low_label, high_label);
    slider_clear(g, window);
    slider_bar(g, window);
    fi_set_colour(g, window, g.on_colour);
    const int lh = s.line_height;
    if (horizontal(g)) {
        const int ty = int(g.y1) + g.height() / 2 - lh / 2;
        if (low_label) draw_string(g, window, s.low_text, int(g.x1), ty);
        if (high_label) draw_string(g, window, s.high_text, int(g.x2) - s.high_text_width, ty);
    } else {
        const int cx = int(g.x1) + g.width() / 2;
        if (low_label) draw_string(g, window, s.low_text, cx - s.low_text_width / 2, int(g.y2) - lh);
        if (high_label) draw_string(g, window, s.high_text, cx - s.high_text_width / 2, int(g.y1));
    }
    if (fi_wants_stipple(g))
        fi_stipple(g, window, FI_stipple::sparse, fi_back_colour(g), int(g.x1), int(g.y1), int(g.x2),
                   int(g.y2));
    int px = 0, py = 0;
    puck_position(g, g.value, px, py);
    slider_draw_puck(g, window, px, py);
}

/// Moves the puck: what the old puck covered and the new one does not is cleared and the bar drawn.
void slider_move_puck(FI_gadget& g, int window, int px, int py) {
    const FI_slider_part& s = g.slider;
    if (s.puck_left != 0 || s.puck_top != 0) {
        int ox1 = s.puck_left, oy1 = s.puck_top, ox2, oy2;
        if (horizontal(g))
            ox2 = ox1 + s.puck_length, oy2 = int(g.y2);
        else
            ox2 = int(g.x2), oy2 = oy1 + s.puck_length;
        fi_fill(g, window, fi_back_colour(g), ox1, oy1, ox2, oy2);
        // The clip box keeps the bar's redraw inside the area the old puck covered. It is lifted
        // before slider_draw_puck, or the part of the new puck outside that area would be cut off.
        fi_lib().ops.set_clip_box(window, ox1, oy1, ox2, oy2);
        slider_bar(g, window);
        fi_restore_clip(g);
    }
    slider_draw_puck(g, window, px, py);
}

// The inverse of puck_position, taking the pointer as the middle of the puck. The result is in
// stored form, not yet snapped and not turned round for a reversed slider.
double slider_value_at(const FI_gadget& g, int x, int y) {
    const FI_slider_part& s = g.slider;
    float f = 0;
    // Without travel there is nothing to divide by below, so such a slider yields its low value.
    if (s.track_length <= 0) return s.low;
    if (horizontal(g)) {
        // With x1 at 0, low_margin 16, a puck of 38 and a travel of 120, a pointer at 95 puts the
        // puck's left edge at 76, and (76 - 16) / 120 = 0.5 is the middle of the range.
        x = std::clamp(x - s.puck_length / 2, int(g.x1) + s.low_margin,
                       int(g.x2) - s.high_margin - s.puck_length);
        f = float(x - int(g.x1) - s.low_margin) / s.track_length;
    } else {
        y = std::clamp(y + s.puck_length / 2, int(g.y1) + s.puck_length + s.high_margin,
                       int(g.y2) - s.low_margin);
        // The sum is zero at the low end and negative above it, because y grows downwards; fabs
        // turns it into a fraction from 0 to 1.
        f = std::fabs(float(y + s.low_margin - int(g.y2)) / s.track_length);
    }
    const float v = float(s.low) + f * float(s.high - s.low);
    // The float arithmetic above can round just past an end, so the result is clamped in double.
    // min and max allow for a low that is larger than high.
    return std::clamp(double(v), std::min(s.low, s.high), std::max(s.low, s.high));
}

/// Where a drag still moves the puck: the slider widened by a quarter of its length along the
/// track and by its own thickness across it.
struct TrackZone {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// A horizontal slider 200 wide and 30 high accepts the pointer up to 50 pixels past either end and
// 30 above or below.
TrackZone slider_zone(const FI_gadget& g) {
    const int w = g.width(), h = g.height();
    if (horizontal(g)) return {int(g.x1) - w / 4, int(g.y1) - h, int(g.x2) + w / 4, int(g.y2) + h};
    return {int(g.x1) - w, int(g.y1) - h / 4, int(g.x2) + w, int(g.y2) + h / 4};
}

/// Snaps the dragged value to the increment and, when the number shown changed since the last
/// report, hands it to the slider's drag routine and its linked gadget.
void report_drag(FI_gadget& g, double& last_reported) {
    const FI_slider_part& s = g.slider;
    fi_snap_to_increment(g, g.value);
    const double snapped = g.value;
    const double number = parse(slider_text(g, snapped));
    if (number == last_reported) return;
    last_reported = number;
    const double rep = (s.display & FI_REVERSED) ? reversed(g, number) : number;
    if (s.drag) s.drag(g.form->label, g.label, rep, g.form);
    // The reported number stands in for the stored one just during the link update. It is put back
    // at once because the puck's position is worked out from the stored form. The drag routine
    // above runs before the swap, so it finds the stored form in g.value.
    g.value = rep;
    fi_update_linked_gadget(g);
    g.value = snapped;
}

// Follows the pointer until a button event ends the drag, then redraws the puck, updates the
// linked gadget and returns the shown number in result. With transition 1 the pointer is queried
// on each pass; otherwise the given x and y are used. g.value keeps the stored form, possibly
// reversed, except around link updates.
FI_status slider_track(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    FI_library& lib = fi_lib();
    const FI_slider_part& s = g.slider;
    const double saved = g.value;
    const TrackZone zone = slider_zone(g);
    auto in_zone = [&](int px, int py) { return zone.contains(px, py); };
    bool outside = false;
    // NaN compares unequal to everything, so the first report_drag gets through whatever the value
    // is.
    double last_reported = std::nan("");
    int last_x = -1, last_y = -1;
    for (bool first = true;; first = false) {
        std::uint32_t pending = 0;
        lib.ops.query_pending_kinds(pending);
        if (pending & winsys::EV_BUTTON) {
            winsys::ButtonEvent e;
            // A release is taken off the queue and, inside the zone, sets the final value. Another
            // kind of button event stays queued, and the drag ends in both cases.
            if (lib.ops.peek_button_event(e) == 0 && e.transition == 0) {
                lib.ops.take_button_event(e);
                if (in_zone(e.x, e.y)) g.value = slider_value_at(g, e.x, e.y);
            }
            break;
        }
        int px = x, py = y;
        if (transition == 1) {
            int inside = 0;
            lib.ops.query_pointer(window, px, py, inside);
        }
        if (!in_zone(px, py)) {
            // Leaving the zone puts back the value from before the drag with a full redraw. The
            // flag limits that redraw to the first pass outside, and moving along the track inside
            // the zone resumes the drag.
            if (!outside) {
                g.value = saved;
                slider_draw(g, window);
            }
            outside = true;
        } else {
            outside = false;
            // Movement across the track is ignored, as are positions beyond the slider's ends. The
            // first pass counts as a move regardless, so a press without motion places the puck.
            const bool moved = horizontal(g) ? (px != last_x && px > int(g.x1) && px < int(g.x2))
                                             : (py != last_y && py > int(g.y1) && py < int(g.y2));
            if (moved || first) {
                g.value = slider_value_at(g, px, py);
                int qx, qy;
                puck_position(g, g.value, qx, qy);
                slider_move_puck(g, window, qx, qy);
                if (lib.few_planes) lib.ops.sync_window(window), lib.ops.sync_window(window);
            }
            last_x = px, last_y = py;
        }
        // This runs on passes outside the zone too, so the return to the saved value is also
        // reported.
        report_drag(g, last_reported);
        if (transition != 0 && transition != 1) break;
        winsys::Delay_ticks(1); // one pass a tick: the pointer is polled, not waited for
    }
    int qx, qy;
    // A release may have set a value that is not drawn yet. Moving the puck also snaps g.value, so
    // the number to return is taken after it.
    puck_position(g, g.value, qx, qy);
    slider_move_puck(g, window, qx, qy);
    const double snapped = g.value;
    const double rep = parse(slider_text(g, (s.display & FI_REVERSED) ? reversed(g, snapped) : snapped));
    g.value = rep;
    fi_update_linked_gadget(g);
    g.value = snapped;
    result.value = rep;
    result.notify = true;
    return FI_ST_OK;
}

void slider_take_linked(FI_gadget& g, std::string_view text) {
    // A string_view need not end in a null character, which strtod relies on, hence the
    // std::string copy.
    fi_slider_set_value(g, std::strtod(std::string(text).c_str(), nullptr));
}

// ---- dial ---------------------------------------------------------------------------------------

void dial_layout(FI_gadget& g) {
    FI_dial_part& d = g.dial;
    const int r = std::min(g.width(), g.height()) / 2;
    // A dial of 100 by 100 has r = 50, a tick length of 6 and a radius of 32. Ticks begin 2 pixels
    // beyond the radius and so run from 34 to 40 pixels out. The needle, at 32, stays inside the
    // area 12 pixels in from the edge that dial_move_needle clips to.
    d.tick_length = std::int16_t(r / 8);
    d.radius = std::int16_t(r - d.tick_length - 12);
    d.cx = std::int16_t(int(g.x1 + float(g.width()) / 2));
    d.cy = std::int16_t(int(g.y1 + float(g.height()) / 2));
}

// Angles grow counter-clockwise from the right; the sine is subtracted because screen y grows
// downwards.
void dial_point(const FI_gadget& g, double theta, double dist, int& x, int& y) {
    const FI_dial_part& d = g.dial;
    x = int(d.cx + std::cos(theta) * dist);
    y = int(d.cy - std::sin(theta) * dist);
    // A point one pixel off the centre's column or row is moved onto it, so that a line meant to
    // be upright or level does not get a kink.
    if (std::abs(x - d.cx) <= 1) x = d.cx;
    if (std::abs(y - d.cy) <= 1) y = d.cy;
}

// With value_per_radian 10, direction -1 and start_angle 0, a value of 20 gives -2 radians, which
// is clockwise on screen. A value_per_radian of 0 leaves the needle at the start instead of
// dividing by zero.
double dial_angle(const FI_gadget& g, double v) {
    const FI_dial_part& d = g.dial;
    if (d.value_per_radian == 0) return d.start_angle;
    return d.direction * (v / d.value_per_radian) + d.start_angle;
}

float full_turn(const FI_gadget& g) {
    return float(g.dial.value_per_radian * two_pi);
}

void dial_ticks(FI_gadget& g, int window) {
    const FI_dial_part& d = g.dial;
    if (d.ticks <= 0) return;
    FI_library& lib = fi_lib();
    lib.ops.set_line_weight(window, 1);
    for (int i = 0;; ++i) {
        const double a = two_pi * i / d.ticks;
        // With 4 ticks this stops at i = 4, the full turn. From 126 ticks on the step is smaller
        // than the margin, so the last tick or more before the full turn is left out as well.
        if (a >= two_pi - tick_turn_margin) break;
        const double theta = d.direction * a + d.start_angle;
        int x1, y1, x2, y2;
        dial_point(g, theta, d.radius + 2, x1, y1);
        dial_point(g, theta, d.radius + 2 + d.tick_length, x2, y2);
        fi_set_distinct_colour(g, window, i == 0 ? FI_RED : FI_BLACK, fi_back_colour(g));
        lib.ops.move_pen(window, x1, y1);
        lib.ops.draw_line_to(window, x2, y2);
    }
    lib.ops.set_line_weight(window, 0);
}

// Draws the hub, needle and value text, and also erases them: dial_move_needle passes the old
// value with the face colour for both parts. Each call stores its angle in current_angle, so the
// new needle has to be drawn after the old one is erased.
void dial_needle(FI_gadget& g, int window, double v, int hub, int needle, bool force) {
    FI_library& lib = fi_lib();
    const FI_dial_part& d = g.dial;
    const double theta = dial_angle(g, v);
    g.dial.current_angle = float(theta);
    fi_set_colour(g, window, hub);
    lib.ops.set_line_weight(window, 3);
    lib.ops.draw_point(window, d.cx, d.cy);
    // force keeps the given colour on a dimmed dial; without it an erase would paint the old
    // needle white. The colour also applies to the text below.
    fi_set_colour(g, window, (g.has(FI_ATTR_DIMMED) && !force) ? FI_WHITE : needle);
    lib.ops.set_line_weight(window, 1);
    int x, y;
    dial_point(g, theta, d.radius, x, y);
    lib.ops.move_pen(window, d.cx, d.cy);
    lib.ops.draw_line_to(window, x, y);
    lib.ops.set_line_weight(window, 0);
    // The text is centred half a radius from the hub on the side away from the needle, hence the
    // signs opposite to those in dial_point.
    const int tx = int(d.cx - std::cos(theta) * d.radius / 2),
              ty = int(d.cy + std::sin(theta) * d.radius / 2);
    if (d.display & FI_SHOW_VALUE) {
        // The snap works on a copy, so drawing a dial leaves its value alone, unlike drawing a
        // slider's puck.
        double snapped = v;
        fi_snap_to_increment(g, snapped);
        std::string t = fi_format_value(d.value_width, d.decimals, snapped);
        if (t.size() > dial_text_limit) t.resize(dial_text_limit);
        int w = 0, h = 0;
        measure(g, t, w, h);
        draw_string(g, window, t, tx - w / 2, ty - h / 2);
        if (d.display & FI_SHOW_HIGH) {
            // On a dial FI_SHOW_HIGH adds the value of a full turn under the current one, and it
            // has an effect only together with FI_SHOW_VALUE.
            std::string turn = "(" + fi_format_value(d.value_width, d.decimals, full_turn(g)) + ")";
            if (turn.size() > dial_text_limit) turn.resize(dial_text_limit);
            int tw = 0, th = 0;
            measure(g, turn, tw, th);
            draw_string(g, window, turn, tx - tw / 2, ty - h / 2 + h + 2);
        }
    }
}

// Erasing paints in this colour, so it has to agree with the background dial_draw lays down.
int dial_face(const FI_gadget& g) {
    return g.dial.borderless ? fi_back_colour(g) : FI_LT_GREY;
}

void dial_draw(FI_gadget& g, int window) {
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    const int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    const int outline = g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_BLACK;
    if (g.dial.borderless) {
        fi_fill(g, window, fi_back_colour(g), x1, y1, x2, y2);
    } else {
        fi_bevel(g, window, x1, y1, x2, y2, 2, inactive ? FI_LT_GREY : FI_WHITE, FI_LT_GREY,
                 inactive ? FI_LT_GREY : FI_BLACK, outline, bevel_plain);
        fi_bevel(g, window, x1 + 6, y1 + 6, x2 - 6, y2 - 6, 2, inactive ? FI_LT_GREY : FI_BLACK, FI_LT_GREY,
                 inactive ? FI_LT_GREY : FI_WHITE, outline, bevel_cut_corners);
    }
    // The value text is not fitted to the dial's size, so the clip box keeps a long one from
    // spilling over its neighbours.
    fi_lib().ops.set_clip_box(window, x1, y1, x2, y2);
    dial_ticks(g, window);
    dial_needle(g, window, g.value, FI_BLACK, g.colour, false);
    if (fi_wants_stipple(g))
        fi_stipple(g, window, FI_stipple::checker, g.dial.borderless ? fi_back_colour(g) : FI_LT_GREY, x1, y1,
                   x2, y2);
    fi_restore_clip(g);
}

// old_value must be the value last drawn, because the old needle and text are removed by drawing
// them again in the face colour. The ticks are redrawn in between to repair what the erase
// crossed.
void dial_move_needle(FI_gadget& g, double old_value, double new_value) {
    const int window = fi_gadget_window(g);
    if (window < 0) return;
    FI_update_batch batch(window);
    fi_lib().ops.set_clip_box(window, int(g.x1) + 12, int(g.y1) + 12, int(g.x2) - 12, int(g.y2) - 12);
    dial_needle(g, window, old_value, dial_face(g), dial_face(g), true);
    dial_ticks(g, window);
    dial_needle(g, window, new_value, FI_BLACK, g.colour, false);
    fi_restore_clip(g);
}

// The inverse of dial_angle, wrapped into a single turn. With start_angle 0, direction -1 and
// value_per_radian 10, a pointer straight above the hub has the angle pi/2, which becomes -pi/2,
// wraps to 3pi/2 and gives about 47.1.
double dial_value_at(const FI_gadget& g, int x, int y, double current) {
    const FI_dial_part& d = g.dial;
    // The centre has no direction, so the value stays as it is.
    if (x == d.cx && y == d.cy) return current;
    double a = d.direction * (std::atan2(double(d.cy - y), double(x - d.cx)) - d.start_angle);
    while (a < 0)
        a += two_pi;
    while (a >= two_pi)
        a -= two_pi;
    return a * d.value_per_radian;
}

// The needle follows the pointer with unsnapped values, and the drag routine receives them as they
// are; snapping waits until the loop has ended. A pointer outside the widened zone brings back the
// value from before the drag.
FI_status dial_track(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    FI_library& lib = fi_lib();
    FI_dial_part& d = g.dial;
    const double saved = g.value;
    const int grow = std::min(g.width(), g.height());
    auto in_zone = [&](int px, int py) {
        return px >= int(g.x1) - grow && px <= int(g.x2) + grow && py >= int(g.y1) - grow &&
               py <= int(g.y2) + grow;
    };
    {
        FI_update_batch batch(window);
        fi_fill(g, window, dial_face(g), int(g.x1) + 12, int(g.y1) + 12, int(g.x2) - 12, int(g.y2) - 12);
        lib.ops.set_clip_box(window, int(g.x1) + 12, int(g.y1) + 12, int(g.x2) - 12, int(g.y2) - 12);
        dial_ticks(g, window);
        dial_needle(g, window, g.value, FI_BLACK, g.colour, false);
        fi_restore_clip(g);
    }
    for (;;) {
        std::uint32_t pending = 0;
        lib.ops.query_pending_kinds(pending);
        double v = g.value;
        bool released = false;
        if (pending & winsys::EV_BUTTON) {
            winsys::ButtonEvent e;
            if (lib.ops.peek_button_event(e) == 0 && e.transition == 0) {
                lib.ops.take_button_event(e);
                v = dial_value_at(g, e.x, e.y, v);
                released = true;
            } else {
                break;
            }
        } else {
            int px = x, py = y;
            if (transition == 1) {
                int inside = 0;
                lib.ops.query_pointer(window, px, py, inside);
            }
            v = in_zone(px, py) ? dial_value_at(g, px, py, v) : saved;
        }
        if (v != g.value) {
            const double old = g.value;
            g.value = v;
            dial_move_needle(g, old, v);
            if (d.drag) d.drag(g.form->label, g.label, v, g.form);
            // The linked gadget gets the whole part during a drag, 12 for 12.7. The exact value is
            // then restored, because the next erase must repeat what was drawn.
            g.value = std::trunc(v);
            fi_update_linked_gadget(g);
            g.value = v;
            if (lib.few_planes) lib.ops.sync_window(window), lib.ops.sync_window(window);
        }
        if (released || (transition != 1 && transition != 3)) break;
        winsys::Delay_ticks(1);
    }
    // The needle on screen still stands at the unsnapped value, so that is kept for the erase
    // before g.value is snapped.
    const double old = g.value;
    fi_snap_to_increment(g, g.value);
    dial_move_needle(g, old, g.value);
    fi_update_linked_gadget(g);
    result.value = g.value;
    result.notify = true;
    return FI_ST_OK;
}

// ---- gauge ----------------------------------------------------------------------------------------

struct GaugeGeometry {
    // gap and length are pixels along the gauge and stay 0 when there are no segments.
    int n = 0, gap = 0, length = 0;
};

GaugeGeometry gauge_geometry(FI_gadget& g) {
    FI_gauge_part& p = g.gauge;
    GaugeGeometry geo;
    geo.n = int(p.segments);
    if (geo.n <= 0) return geo;
    const double along = p.orientation == FI_HORIZONTAL ? double(g.width()) : double(g.height());
    // Each segment and its gap share a pitch of along / n. A gauge 200 long with 10 segments has a
    // pitch of 20, a gap of 7 and a length of 13.
    geo.gap = int(std::lround(along / geo.n * gauge_gap_share));
    geo.length = int(std::lround(along / geo.n - geo.gap));
    p.gap = std::int16_t(geo.gap);
    p.segment_length = std::int16_t(geo.length);
    return geo;
}

// Counts completed segments: with high 100 and 10 segments, 37 lights 3. A range or value of zero
// or less lights none, and min guards the top against overshoot.
int gauge_lit(const FI_gadget& g, double v) {
    const int n = int(g.gauge.segments);
    if (n <= 0 || g.gauge.high <= 0 || v <= 0) return 0;
    return std::min(n, int(v / (g.gauge.high / n)));
}

// i counts from 1, starting at the left or the bottom. The fill keeps one pixel inside the
// segment's outline, so a segment can be switched off without redrawing the outline.
void gauge_fill_segment(FI_gadget& g, int window, const GaugeGeometry& geo, int i) {
    if (g.gauge.orientation == FI_HORIZONTAL) {
        const int x = int(g.x1) + 1 + (geo.gap + geo.length) * (i - 1);
        fi_lib().ops.fill_rect(window, x, int(g.y1) + 1, x + geo.length - 2, int(g.y2) - 1);
    } else {
        const int y = int(g.y2) + 1 - (i - 1) * geo.gap - i * geo.length;
        fi_lib().ops.fill_rect(window, int(g.x1) + 1, y, int(g.x2) - 1, y + geo.length - 2);
    }
}

// gap and length are rounded separately, so the segments may not fill the gadget exactly. The
// extent is added up from the rounded sizes: 9 gaps of 7 and 10 lengths of 13 make 193, not 200.
void gauge_extent(FI_gadget& g, const GaugeGeometry& geo, int& x1, int& y1, int& x2, int& y2) {
    const int span = (geo.n - 1) * geo.gap + geo.n * geo.length;
    x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    if (g.gauge.orientation == FI_HORIZONTAL)
        x2 = x1 + span;
    else
        y1 = y2 - span;
}

void gauge_draw(FI_gadget& g, int window) {
    const GaugeGeometry geo = gauge_geometry(g);
    // Recorded so that fi_gauge_set_value can tell which segments change later.
    g.gauge.lit = std::int16_t(gauge_lit(g, g.value));
    fi_set_distinct_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour, fi_back_colour(g));
    for (int i = 1; i <= geo.n; ++i) {
        int x1, y1, x2, y2;
        if (g.gauge.orientation == FI_HORIZONTAL) {
            x1 = int(g.x1) + (geo.length + geo.gap) * (i - 1), x2 = x1 + geo.length, y1 = int(g.y1),
            y2 = int(g.y2);
        } else {
            y2 = int(g.y2) - (geo.length + geo.gap) * (i - 1), y1 = y2 - geo.length, x1 = int(g.x1),
            x2 = int(g.x2);
        }
        std::vector<std::uint8_t> bytes;
        // Five points, the last repeating the first to close the outline. Each coordinate is
        // packed as a 16-bit value, low byte first.
        for (int v : {x1, y1, x2, y1, x2, y2, x1, y2, x1, y1}) {
            const auto u = std::uint16_t(std::int16_t(v));
            bytes.push_back(std::uint8_t(u & 0xFF));
            bytes.push_back(std::uint8_t(u >> 8));
        }
        fi_lib().ops.draw_polyline(window, bytes, 5, winsys::point_int16);
    }
    fi_set_distinct_colour(g, window, g.on_colour, fi_back_colour(g));
    for (int i = 1; i <= g.gauge.lit; ++i)
        gauge_fill_segment(g, window, geo, i);
    if (fi_wants_stipple(g)) {
        int x1, y1, x2, y2;
        gauge_extent(g, geo, x1, y1, x2, y2);
        fi_stipple(g, window, FI_stipple::checker, fi_back_colour(g), x1, y1, x2, y2);
    }
}

void gauge_erase(FI_gadget& g, int window) {
    const GaugeGeometry geo = gauge_geometry(g);
    int x1, y1, x2, y2;
    gauge_extent(g, geo, x1, y1, x2, y2);
    fi_lib().ops.fill_rect(window, x1, y1, x2, y2);
}

// Dials and gauges share this handler, so the gadget's type picks the setter.
void number_take_linked(FI_gadget& g, std::string_view text) {
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    if (g.type == FI_KIND_DIAL) fi_dial_set_value(g, v);
    if (g.type == FI_KIND_GAUGE) fi_gauge_set_value(g, v);
}

// Formats g.value as it stands, without turning it round, which is why tracking puts the shown
// number there around its link updates.
std::string slider_linked_text(FI_gadget& g) {
    return fi_format_value(g.slider.value_width, g.slider.decimals, g.value);
}

std::string dial_linked_text(FI_gadget& g) {
    return fi_format_value(g.dial.value_width, g.dial.decimals, g.value);
}

} // namespace

// Pads on the right and then trims the blanks, so 3.5 with width 6 and 2 decimals comes out as
// "3.50". The extra column for a negative value makes room for its sign.
std::string fi_format_value(int width, int decimals, double value) {
    std::string t = base::format("%-*.*lf", width + (value < 0 ? 1 : 0), decimals, value);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Cuts the value towards zero to a multiple of the increment. With 2 decimals and an increment of
// 0.25, 0.80 becomes 80 units, 80 / 25 is cut to 3, and the result is 0.75. Kinds other than a
// dial use the slider settings.
void fi_snap_to_increment(const FI_gadget& g, double& value) {
    const int decimals = g.type == FI_KIND_DIAL ? g.dial.decimals : g.slider.decimals;
    const float increment = g.type == FI_KIND_DIAL ? g.dial.increment : g.slider.increment;
    const double p = std::pow(10.0, decimals);
    // The increment in units of the last decimal, at least 1, so an increment of zero falls back
    // to one unit and the division below has a non-zero divisor.
    const double e = std::trunc(std::max(1.0, double(increment) * p + snap_epsilon));
    const double scaled = p * value;
    // The epsilon takes the sign of the value, so negative numbers are nudged away from zero too.
    const double units = std::trunc(scaled + std::copysign(snap_epsilon, scaled));
    value = e * std::trunc(units / e) / p;
}

void fi_slider_set_value(FI_gadget& g, double value) {
    if (value == g.value) return;
    double v = std::strtod(fi_format_value(g.slider.value_width, g.slider.decimals, value).c_str(), nullptr);
    v = std::clamp(v, std::min(g.slider.low, g.slider.high), std::max(g.slider.low, g.slider.high));
    // The caller passes the shown number, while the gadget stores its mirror image;
    // fi_slider_get_value converts back.
    if (g.slider.display & FI_REVERSED) v = reversed(g, v);
    g.value = v;
    const int window = fi_gadget_window(g);
    if (g.drawn && window >= 0) {
        FI_update_batch batch(window);
        slider_draw(g, window);
    }
    fi_update_linked_gadget(g);
}

double fi_slider_get_value(const FI_gadget& g) {
    return (g.slider.display & FI_REVERSED) ? reversed(g, g.value) : g.value;
}

// Limits the value to between zero and one full turn. The previous value is kept until the needle
// has moved, because the erase needs it.
void fi_dial_set_value(FI_gadget& g, double value) {
    if (value == g.value) return;
    value = std::clamp(value, 0.0, double(full_turn(g)));
    const double old = g.value;
    g.value = value;
    if (g.drawn) dial_move_needle(g, old, value);
    fi_update_linked_gadget(g);
}

void fi_gauge_set_value(FI_gadget& g, double value) {
    // A high of zero or less leaves 0 as the one possible value, and the inner max keeps the
    // clamp's bounds in order.
    value = std::clamp(value, 0.0, std::max(0.0, g.gauge.high));
    const int old_lit = g.gauge.lit;
    g.value = value;
    const int lit = gauge_lit(g, value);
    const int window = fi_gadget_window(g);
    if (g.drawn && window >= 0 && lit != old_lit) {
        FI_update_batch batch(window);
        const GaugeGeometry geo = gauge_geometry(g);
        fi_set_colour(g, window, lit < old_lit ? fi_back_colour(g) : g.on_colour);
        // Repaints just the segments that differ: going from 3 to 6 fills 4, 5 and 6 in the lit
        // colour, and going from 6 to 3 fills the same ones with the background.
        for (int i = std::min(lit, old_lit) + 1; i <= std::max(lit, old_lit); ++i)
            gauge_fill_segment(g, window, geo, i);
    }
    g.gauge.lit = std::int16_t(lit);
    fi_update_linked_gadget(g);
}

// Has to run before gadgets of these kinds are used through the type table.
void fi_register_numeric_types() {
    FI_type_ops& slider = fi_type_ops(FI_KIND_SLIDER);
    slider.fit = slider_fit;
    slider.scale = slider_scale;
    slider.draw = slider_draw;
    slider.erase = slider_clear;
    slider.track = slider_track;
    slider.set_value = fi_slider_set_value;
    slider.take_linked_text = slider_take_linked;
    slider.linked_text = slider_linked_text;

    FI_type_ops& dial = fi_type_ops(FI_KIND_DIAL);
    // dial_draw and dial_track rely on the radius and centre set by dial_layout, so both fitting
    // and scaling end with it.
    dial.fit = [](FI_gadget& g) {
        fi_rescale_font(g, 1.0);
        dial_layout(g);
    };
    dial.scale = [](FI_gadget& g, double sx, double sy) {
        fi_default_scale(g, sx, sy);
        fi_rescale_font(g, sy);
        dial_layout(g);
    };
    dial.draw = dial_draw;
    dial.track = dial_track;
    dial.set_value = fi_dial_set_value;
    dial.take_linked_text = number_take_linked;
    dial.linked_text = dial_linked_text;

    // No fit or scale is set here for gauges, since gauge_geometry measures the gadget anew on
    // each use.
    FI_type_ops& gauge = fi_type_ops(FI_KIND_GAUGE);
    gauge.draw = gauge_draw;
    gauge.erase = gauge_erase;
    gauge.set_value = fi_gauge_set_value;
    gauge.take_linked_text = number_take_linked;
}

} // namespace forms
