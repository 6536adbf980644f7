// The scroll bar: a sunken trough, a puck that shows the visible part of a range and four arrow
// buttons that step or page through it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "winsys/events.hpp"
#include "winsys/timers.hpp"

namespace forms {
namespace {

// Shortest puck in pixels. layout_along places a puck only on bars of at least long_bar pixels,
// whose track is then 40 or more, so this minimum fits there.
constexpr int min_puck = 11;
// Length in pixels from which a bar gets a puck and a track; a shorter bar gives its whole length
// to the arrows.
constexpr int long_bar = 100;
// Pixels kept at the far end of a long bar for the arrows; the track ends 2 pixels before them.
constexpr int arrow_area = 50;
// Delay before a held arrow starts to repeat. After the first timer event track_arrows steps on
// every pass of its loop, paced by Delay_ticks(1).
constexpr int repeat_ticks = 30;
constexpr std::uint32_t scroll_wait_mask = winsys::EV_BUTTON | winsys::EV_TIMER;
// Indexed like the buttons array: page low, step low, step high, page high. track_arrows keeps its
// commands in the same order, so all three must change together.
constexpr int vertical_symbols[4] = {4, 5, 6, 7};
constexpr int horizontal_symbols[4] = {19, 20, 21, 22};

bool is_horizontal(const FI_gadget& g) {
    return g.scroll->orientation != 0;
}

// Writes the flag to the default attributes too, because fi_scroll_set_value later restores the
// puck's visibility from them.
void set_hidden(FI_gadget& part, bool hidden) {
    if (hidden) {
        part.attributes |= FI_ATTR_HIDDEN;
        part.default_attributes |= FI_ATTR_HIDDEN;
    } else {
        part.attributes &= ~FI_ATTR_HIDDEN;
        part.default_attributes &= ~FI_ATTR_HIDDEN;
    }
}

// Erases before hiding, and only a part that is on the screen.
void hide_and_erase(FI_gadget& part) {
    if (part.drawn) fi_erase_gadget(part);
    set_hidden(part, true);
}

void place(FI_gadget& part, int x1, int y1, int x2, int y2) {
    part.x1 = float(x1), part.y1 = float(y1), part.x2 = float(x2), part.y2 = float(y2);
}

int puck_length(const FI_gadget& g) {
    const FI_scroll_part& s = *g.scroll;
    const int track = is_horizontal(g) ? s.track_x2 - s.track_x1 : s.track_y2 - s.track_y1;
    // A view fraction from a file may be anything; the puck never outgrows its track.
    const double fraction = std::isfinite(s.view) ? std::clamp(s.view, 0.0, 1.0) : 0.0;
    return std::max(min_puck, int(std::lround(fraction * track)));
}

// Moves the puck to match g.value, without drawing. With range 0 to 100, track 10 to 210 and a
// puck of 50, the scale is 150 / 100 = 1.5 pixels a unit, so value 40 lands at 70 to 120. An empty
// range gets scale 0, which avoids the division and leaves the puck at the start. The track fields
// must be up to date first.
void place_puck(FI_gadget& g) {
    FI_scroll_part& s = *g.scroll;
    const bool hz = is_horizontal(g);
    const int start = hz ? s.track_x1 : s.track_y1, end = hz ? s.track_x2 : s.track_y2;
    const int length = puck_length(g);
    s.pixels_per_unit =
        s.low < s.high ? float(end - start - length) / float(std::fabs(s.high - s.low)) : 0.0f;
    // The offset is bounded before it becomes pixels, so a value far outside the range (or not a
    // number at all) puts the puck at an end.
    const double along = (g.value - s.low) * double(s.pixels_per_unit);
    const double span = double(std::max(0, end - start));
    int top = start + (std::isfinite(along) ? int(std::clamp(along, 0.0, span)) : 0);
    int bottom = top + length;
    // The offset was bounded by the whole track, not by the track less the puck, so the far edge
    // needs its own limit.
    if (bottom > end) bottom = end, top = bottom - length;
    FI_gadget& puck = *s.puck;
    if (hz)
        place(puck, top, int(g.y1) + 4, bottom, int(g.y2) - 4);
    else
        place(puck, int(g.x1) + 4, top, int(g.x2) - 4, bottom);
}

// Lays out puck and arrows along the bar's long axis: a1 and a2 are its ends, c1 and c2 the sides
// inset by 4. put swaps the axes back, so the arithmetic below is written once for both
// orientations.
void layout_along(FI_gadget& g, bool hz) {
    FI_scroll_part& s = *g.scroll;
    auto& b = s.buttons;
    const int a1 = hz ? int(g.x1) : int(g.y1), a2 = hz ? int(g.x2) : int(g.y2);
    const int c1 = hz ? int(g.y1) + 4 : int(g.x1) + 4, c2 = hz ? int(g.y2) - 4 : int(g.x2) - 4;
    const int length = a2 - a1;
    auto put = [&](FI_gadget& part, int from, int to) {
        if (hz)
            place(part, from, c1, to, c2);
        else
            place(part, c1, from, c2, to);
    };
    // A bar from 0 to 200 has its arrows between 146 and 196 and its track from 4 to 144; a bar of
    // 50 has arrows from 4 to 46 and no track.
    int arrow_end = a2 - 4, arrow_start = length < long_bar ? a1 + 4 : arrow_end - arrow_area;
    // The page arrows start out hidden and are shown again below if there is room for four.
    set_hidden(*b[0], true);
    set_hidden(*b[3], true);
    const bool puck_shown = !g.has(FI_ATTR_HIDDEN) && length >= long_bar;
    if (puck_shown)
        set_hidden(*s.puck, false);
    else
        hide_and_erase(*s.puck);
    const int half = (arrow_end - arrow_start) / 2;
    int step = half / 2;
    // Under 12 pixels an arrow, four would be too small, so two arrows share the space. For a bar
    // of 50, half is 21 and step 10, so step becomes 21 and the arrows cover 4 to 24 and 26 to 46.
    if (step < 12) {
        hide_and_erase(*b[0]);
        hide_and_erase(*b[3]);
        step = half;
    }
    const int mid = arrow_start + half;
    put(*b[1], mid - step, mid - 1);
    put(*b[2], mid + 1, mid + step);
    // The second test tells that step was not widened above. For a bar of 0 to 200, step is 12 and
    // mid 171: the step arrows take 159 to 170 and 172 to 183, the page arrows 145 to 157 and 185
    // to 197.
    if (length > 61 && step == half / 2) {
        put(*b[0], mid - step - 2 - step, mid - step - 2);
        put(*b[3], mid + step + 2, mid + step + 2 + step);
        set_hidden(*b[0], false);
        set_hidden(*b[3], false);
    }
    // scroll_track splits presses at the arrow start stored here, and place_puck and the drag code
    // read the track, so both must be stored before place_puck runs.
    if (hz) {
        s.arrow_x1 = arrow_start, s.arrow_x2 = arrow_end;
        if (length >= long_bar) s.track_x1 = int(g.x1) + 4, s.track_x2 = arrow_start - 2;
    } else {
        s.arrow_y1 = arrow_start, s.arrow_y2 = arrow_end;
        if (length >= long_bar) s.track_y1 = int(g.y1) + 4, s.track_y2 = arrow_start - 2;
    }
    if (length >= long_bar) place_puck(g);
}

// The symbols are set before the buttons are fitted, and the value goes to the low end before the
// layout, which places the puck from it.
void scroll_fit(FI_gadget& g) {
    FI_scroll_part& s = *g.scroll;
    const int* symbols = is_horizontal(g) ? horizontal_symbols : vertical_symbols;
    for (int i = 0; i < 4; ++i) {
        s.buttons[std::size_t(i)]->glyphs[0].character = std::uint8_t(symbols[i]);
        fi_fit_gadget(*s.buttons[std::size_t(i)]);
    }
    fi_fit_gadget(*s.puck);
    g.value = s.low;
    fi_scroll_layout(g);
}

// The trough goes first, as the parts lie on top of it. The layout is worked out again on each
// draw, so a changed range, view or size is picked up before the parts are painted.
void scroll_draw(FI_gadget& g, int window) {
    if (g.has(FI_ATTR_HIDDEN)) return;
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    fi_bevel(g, window, int(g.x1), int(g.y1), int(g.x2), int(g.y2), 2, inactive ? FI_LT_GREY : FI_BLACK,
             FI_LT_GREY, inactive ? FI_LT_GREY : FI_WHITE, g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_BLACK,
             bevel_plain);
    fi_scroll_layout(g);
    fi_draw_gadget(*g.scroll->puck, window);
    for (auto& b : g.scroll->buttons)
        fi_draw_gadget(*b, window);
}

// Erasing the bar's box takes its parts with it, so they are marked as not drawn; otherwise
// hide_and_erase would erase them a second time.
void scroll_erase(FI_gadget& g, int window) {
    fi_default_erase(g, window);
    FI_scroll_part& s = *g.scroll;
    s.puck->background = g.background;
    s.puck->drawn = 0;
    for (auto& b : s.buttons) {
        b->background = g.background;
        b->drawn = 0;
    }
}

void each_part(FI_gadget& g, const std::function<void(FI_gadget&)>& fn) {
    fn(*g.scroll->puck);
    for (auto& b : g.scroll->buttons)
        fn(*b);
}

/// A changed value is passed on: to the drag routine, else to the owning field.
FI_status report(FI_gadget& g, int window) {
    // The drag routine takes precedence. Without one, a bar with a negative label is a part of
    // another gadget, whose type handles the change; an error from it is returned at once.
    FI_scroll_part& s = *g.scroll;
    FI_library& lib = fi_lib();
    if (s.drag) {
        s.drag(g.form->label, g.label, g.value, g.form);
    } else if (g.label < 0 && g.owner) {
        if (const auto& pressed = fi_type_ops(g.owner->type).part_pressed) {
            const FI_status st = pressed(*g.owner, g);
            if (st != FI_ST_OK) return st;
        }
    }
    if (lib.few_planes) lib.ops.sync_window(window), lib.ops.sync_window(window);
    return FI_ST_OK;
}

// Takes a plain value or a command code. The inner block ends the update batch before report runs,
// so the callbacks are called outside it.
FI_status step(FI_gadget& g, int window, double command) {
    {
        FI_update_batch batch(window);
        fi_scroll_set_value(g, command);
    }
    return report(g, window);
}

// Horizontal bars use the same codes shifted by an offset, which fi_scroll_set_value takes off
// again.
int command(const FI_gadget& g, int vertical_command) {
    return is_horizontal(g) ? vertical_command + scroll_horizontal_offset : vertical_command;
}

// Follows the pointer until a button event is pending. offset is the distance from the puck's
// start to the point where it was grabbed, so the puck does not jump under the pointer.
FI_status track_drag(FI_gadget& g, int window, int press, FI_track_result& result) {
    FI_library& lib = fi_lib();
    FI_scroll_part& s = *g.scroll;
    const bool hz = is_horizontal(g);
    const int start = hz ? s.track_x1 : s.track_y1, end = hz ? s.track_x2 : s.track_y2;
    const int length = puck_length(g);
    const int offset = press - int(hz ? s.puck->x1 : s.puck->y1);
    int last = press;
    for (;;) {
        std::uint32_t pending = 0;
        lib.ops.query_pending_kinds(pending);
        if (pending & winsys::EV_BUTTON) break;
        int x = 0, y = 0, inside = 0;
        lib.ops.query_pointer(window, x, y, inside);
        const int along = hz ? x : y;
        // Only real movement inside the window makes a step, so the callbacks are not called again
        // while the pointer rests.
        if (inside && along != last) {
            last = along;
            const int q = along - offset;
            double v;
            // At the ends a command is sent instead of a computed value, which hits the limit
            // exactly. It also guards the division: if the puck fills the track, one of these two
            // tests holds. Between them the formula inverts place_puck: track 10 to 210, puck 50
            // and q 70 give 60 / 150 of the range.
            if (q <= start)
                v = command(g, scroll_to_low);
            else if (q + length >= end)
                v = command(g, scroll_to_high);
            else
                v = s.low + (s.high - s.low) * (q - start) / double(end - start - length);
            // This can be a command code; the resulting value is in g.value.
            result.value = v;
            if (const FI_status st = step(g, window, v); st != FI_ST_OK) return st;
        }
        winsys::Delay_ticks(1);
    }
    std::uint32_t kind = 0;
    lib.ops.await_first_kind(scroll_wait_mask, kind);
    return FI_ST_OK;
}

FI_status track_arrows(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    FI_library& lib = fi_lib();
    FI_scroll_part& s = *g.scroll;
    // The step arrows are tested first and win where boxes overlap; a hidden page arrow keeps the
    // box of an earlier layout.
    constexpr int order[4] = {1, 2, 0, 3};
    constexpr int commands[4] = {scroll_page_low, scroll_step_low, scroll_step_high, scroll_page_high};
    int which = -1;
    for (int i : order)
        if (fi_point_in_gadget(*s.buttons[std::size_t(i)], x, y)) {
            which = i;
            break;
        }
    // A press between the arrows changes nothing; result.value keeps what scroll_track put there.
    if (which < 0) return FI_ST_OK;
    const double cmd = command(g, commands[which]);
    FI_gadget& button = *s.buttons[std::size_t(which)];
    int timer = -1;
    // Only transition 1 arms the timer and repeats; other transitions make a single step.
    if (transition == 1) lib.ops.arm_timer(repeat_ticks, 1, timer);
    fi_set_state(button, 1);
    result.value = cmd;
    FI_status st = step(g, window, cmd);
    bool repeating = false;
    // The pending kinds are read before the timer events are flushed, so the first timer event is
    // still noticed. A button event is checked before stepping, so no extra step follows it. A
    // failed step ends the loop, and the timer is still disarmed and the button still popped up
    // below.
    while (st == FI_ST_OK && transition == 1) {
        std::uint32_t pending = 0;
        lib.ops.query_pending_kinds(pending);
        lib.ops.flush_timer_events();
        if (pending & winsys::EV_BUTTON) break;
        if ((pending & winsys::EV_TIMER) || repeating) {
            repeating = true;
            st = step(g, window, cmd);
        }
        winsys::Delay_ticks(1);
    }
    if (timer >= 0) lib.ops.disarm_timer(timer);
    if (transition == 1) {
        std::uint32_t kind = 0;
        lib.ops.await_first_kind(scroll_wait_mask, kind);
    }
    fi_set_state(button, 0);
    return st;
}

// Sends a press to the puck, the track or the arrows. Timer events are enabled throughout for the
// arrow repeat and disabled at the end only if they were off before.
FI_status scroll_track(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    std::uint32_t enabled = 0;
    winsys::Query_enabled_kinds(enabled);
    winsys::Enable_event_kinds(winsys::EV_TIMER);
    FI_scroll_part& s = *g.scroll;
    const bool hz = is_horizontal(g);
    const int along = hz ? x : y;
    const int arrow_start = hz ? s.arrow_x1 : s.arrow_y1;
    result.value = g.value;
    FI_status st = FI_ST_OK;
    if (along < arrow_start) {
        if (fi_point_in_gadget(*s.puck, x, y)) {
            st = track_drag(g, window, along, result);
        } else {
            const int start = hz ? s.track_x1 : s.track_y1, end = hz ? s.track_x2 : s.track_y2;
            const int length = puck_length(g);
            const int half_length = length / 2;
            double v;
            // A press on the track centres the puck on it. With track 10 to 210, puck 50 and range
            // 0 to 100, a press at 95 gives 60 / 150 of the range, value 40, and the puck covers
            // 70 to 120. Presses within half a puck of an end go to that end.
            if (along < start + half_length + 1)
                v = command(g, scroll_to_low);
            else if (along > end - 1 - half_length)
                v = command(g, scroll_to_high);
            else
                v = s.low + (s.high - s.low) * (along - start - half_length) / double(end - start - length);
            result.value = v;
            st = step(g, window, v);
        }
    } else {
        st = track_arrows(g, window, x, y, transition, result);
    }
    if (!(enabled & winsys::EV_TIMER)) winsys::Disable_event_kinds(winsys::EV_TIMER);
    // A bar with a negative label is not notified under its own label; report has already told its
    // owner.
    result.notify = g.label >= 0;
    return st;
}

} // namespace

// The bar owns its five parts through bar.scroll, and each keeps a plain pointer back to the bar,
// so the bar must stay at this address while they exist.
void fi_make_scroll_parts(FI_gadget& bar) {
    bar.scroll = std::make_unique<FI_scroll_part>();
    auto make = [&](bool arrow) {
        std::unique_ptr<FI_gadget> b = fi_new_part(bar.form, FI_KIND_BUTTON, -1);
        b->font_name = std::string(library_symbol_file);
        b->owner = &bar;
        if (arrow) {
            b->colour = FI_BLACK;
            b->on_colour = FI_WHITE;
        }
        return b;
    };
    bar.scroll->puck = make(false);
    for (auto& b : bar.scroll->buttons)
        b = make(true);
}

void fi_scroll_layout(FI_gadget& g) {
    FI_scroll_part& s = *g.scroll;
    s.track_x1 = s.arrow_x1 = int(g.x1) + 3;
    s.track_y1 = s.arrow_y1 = int(g.y1) + 3;
    s.track_x2 = s.arrow_x2 = int(g.x2) - 3;
    s.track_y2 = s.arrow_y2 = int(g.y2) - 3;
    // All four arrows are made visible first; the code below hides those that do not fit.
    for (auto& b : s.buttons)
        set_hidden(*b, false);
    const bool hz = is_horizontal(g);
    const int length = hz ? g.width() : g.height();
    const int across_base = int(hz ? g.base_width : g.base_height);
    if (!hz && g.height() < 34 && g.width() >= across_base) {
        // A short bar lays its two arrows side by side.
        g.x2 = g.x1 + 48;
        hide_and_erase(*s.buttons[0]);
        hide_and_erase(*s.buttons[3]);
        hide_and_erase(*s.puck);
        place(*s.buttons[2], int(g.x2) - 23, int(g.y1) + 4, int(g.x2) - 4, int(g.y2) - 4);
        place(*s.buttons[1], int(g.x2) - 44, int(g.y1) + 4, int(g.x2) - 25, int(g.y2) - 4);
        return;
    }
    (void)length;
    layout_along(g, hz);
}

// Sets a plain value or carries out a command, then moves the puck on the screen. Anything that
// truncates to -1000 or less is read as a command, so plain values must lie above that.
void fi_scroll_set_value(FI_gadget& g, double value) {
    FI_scroll_part& s = *g.scroll;
    const double range = s.high - s.low;
    // With range 100 and view 0.2 a page is 100 / 0.8 - 100 = 25. At 0.5 it would already equal
    // the whole range, so from there on it is infinite and the clamp below stops at an end.
    const double page =
        s.view >= 0.5 ? std::numeric_limits<double>::infinity() : range / (1 - s.view) - range;
    double v = value;
    const int code = int(value);
    if (code <= -1000) {
        // Codes from -1000 to -1005 are the vertical ones; lower ones first lose the horizontal
        // offset. An unknown code keeps the current value.
        const int c = code >= -1005 ? code : code - scroll_horizontal_offset;
        switch (c) {
        case scroll_to_low:
            v = s.low;
            break;
        case scroll_page_low:
            v = g.value - page;
            break;
        case scroll_step_low:
            v = g.value - 1;
            break;
        case scroll_step_high:
            v = g.value + 1;
            break;
        case scroll_page_high:
            v = g.value + page;
            break;
        case scroll_to_high:
            v = s.high;
            break;
        default:
            v = g.value;
            break;
        }
    }
    // Taking the smaller and larger limit keeps the clamp valid when low is above high.
    v = std::clamp(v, std::min(s.low, s.high), std::max(s.low, s.high));
    const bool changed = v != g.value;
    g.value = v;
    // Runs even if the value did not change; the redraw below does not.
    fi_update_linked_gadget(g);
    const int window = fi_gadget_window(g);
    if (changed && g.drawn && !g.has(FI_ATTR_HIDDEN) && window >= 0) {
        FI_update_batch batch(window);
        FI_gadget& puck = *s.puck;
        // Paints over the old puck, so it must come before place_puck overwrites the coordinates.
        fi_fill(g, window, FI_LT_GREY, int(puck.x1), int(puck.y1), int(puck.x2), int(puck.y2));
        place_puck(g);
        // set_hidden records in the default attributes whether the layout shows a puck, so a short
        // bar's puck stays hidden here.
        if (puck.default_attributes & FI_ATTR_HIDDEN)
            puck.attributes |= FI_ATTR_HIDDEN;
        else
            puck.attributes &= ~FI_ATTR_HIDDEN;
        fi_draw_gadget(puck, window);
    }
}

void fi_register_scroll_bar() {
    FI_type_ops& ops = fi_type_ops(FI_KIND_SCROLLBAR);
    ops.fit = scroll_fit;
    ops.scale = [](FI_gadget& g, double sx, double sy) {
        fi_default_scale(g, sx, sy);
        fi_scroll_layout(g);
    };
    ops.draw = scroll_draw;
    ops.erase = scroll_erase;
    ops.track = scroll_track;
    ops.set_value = fi_scroll_set_value;
    // Text that does not start with a number reads as 0, which is then clamped to the range.
    ops.take_linked_text = [](FI_gadget& g, std::string_view text) {
        fi_scroll_set_value(g, std::strtod(std::string(text).c_str(), nullptr));
    };
    ops.pass_attribute = [](FI_gadget& g, std::uint32_t attr, bool set) {
        each_part(g, [&](FI_gadget& p) {
            // Hiding the bar hides its parts, but showing it does not show them: the next layout
            // decides which ones fit.
            if (attr == FI_ATTR_HIDDEN) {
                if (set) p.attributes |= attr;
                return;
            }
            if (set)
                p.attributes |= attr;
            else
                p.attributes &= ~attr;
        });
    };
}

} // namespace forms
