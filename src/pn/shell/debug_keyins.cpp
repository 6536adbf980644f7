/*
 * Keeps the switches and start times behind the developer key-ins, and redraws one tile of a view.
 * The timing key-ins and the range debugger do nothing until kvqt_on sets debug_keyins_on; the
 * timing and update-timer functions don't test that switch themselves. A timing runs from
 * timing_begin through optional timing_report calls to timing_end, all through one shared state
 * object. The range debugger reaches locating and highlighting through a hook table that has to be
 * filled first, and runs its own event wait inside the command.
 */
#include "pn/shell/debug_keyins.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/status.hpp"
#include "platform/clock.hpp"
#include "pn/model/display_object.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "winsys/events.hpp"
#include "winsys/pen.hpp"

namespace {

/// Buttons of the range debugger: locate, and leave.
constexpr int locate_button = 1;
constexpr int leave_button = 2;
constexpr double ticks_per_second = 60.0;
/// The range debugger's flag: the object's debug routine prints its stored range.
constexpr int debug_print_range = 1;

double cpu_seconds() {
    return double(std::clock()) / double(CLOCKS_PER_SEC);
}

} // namespace

debug_keyin_state& debug_keyins() {
    static debug_keyin_state s;
    return s;
}

// Clears the hooks as well as the switches, so the range debugger ignores clicks until
// locate_object is set again.
void reset_debug_keyins() {
    debug_keyins() = debug_keyin_state{};
    range_debug_hooks_table() = range_debug_hooks{};
}

range_debug_hooks& range_debug_hooks_table() {
    static range_debug_hooks hooks;
    return hooks;
}

// Rounds to the nearest tick: 1000 ms gives 60, and 25 ms is 1.5 ticks and gives 2. Differences
// are therefore no finer than 1/60 s.
std::uint64_t tick_now() {
    return std::uint64_t(std::llround(double(platform::now_ms()) * ticks_per_second / 1000.0));
}

int kvqt_on(int) {
    debug_keyins().debug_keyins_on = true;
    return 1;
}

int kvqt_off(int) {
    debug_keyins().debug_keyins_on = false;
    // Update timing goes off here too, because timing_off is ignored once debug_keyins_on is
    // false.
    debug_keyins().update_timing = false;
    render_frame().update_timing = 0;
    return 1;
}

int timing_on(int) {
    auto& s = debug_keyins();
    if (s.debug_keyins_on) {
        s.update_timing = true;
        render_frame().update_timing = 1;
    }
    return 1;
}

int timing_off(int) {
    auto& s = debug_keyins();
    if (s.debug_keyins_on) {
        s.update_timing = false;
        render_frame().update_timing = 0;
    }
    return 1;
}

void update_timer_start() {
    debug_keyins().update_start_tick = tick_now();
}

void update_timer_report() {
    const double seconds = double(tick_now() - debug_keyins().update_start_tick) / ticks_per_second;
    base::print_status("Update time - real = %.3g\n", seconds);
}

void timing_begin(const char* name) {
    auto& s = debug_keyins();
    std::fputs("Begin timing", stderr);
    if (name) std::fprintf(stderr, "  -  %s", name);
    std::fputs("\n", stderr);
    s.timing_running = true;
    // The start times are taken after the heading is printed, so its output is not counted.
    s.start_tick = tick_now();
    s.start_cpu_seconds = cpu_seconds();
}

// Reports the time since timing_begin without stopping it, so it can be called for intermediate
// times. Without a running timing it prints nothing.
void timing_report(const char* name) {
    auto& s = debug_keyins();
    if (!s.timing_running) return;
    const double real = double(tick_now() - s.start_tick) / ticks_per_second;
    const double user = cpu_seconds() - s.start_cpu_seconds;
    const double system = 0;
    std::fputs("Timing", stderr);
    if (name)
        std::fprintf(stderr, "  -  %-29.27s", name);
    else
        std::fputs("\t\t\t\t\t", stderr);
    std::fprintf(stderr, "real time = %7.2f\n\t\t\t\t\tuser time = %7.2f\n", real, user);
    std::fprintf(stderr, "\t\t\t\t\tsys  time = %7.2f\n", system);
    std::fprintf(stderr, "\t\t\t\t\ttotal cpu = %7.2f\n\n", system + user);
}

void timing_end(const char* name) {
    auto& s = debug_keyins();
    if (!s.timing_running) return;
    timing_report(name);
    // Cleared after the report, which would print nothing if the flag were already down.
    s.timing_running = false;
}

int time_update(int) {
    if (!debug_keyins().debug_keyins_on || view_count() <= view_main) return 1;
    timing_begin("update timing");
    view_update(view_at(view_main));
    timing_end(nullptr);
    return 1;
}

int range_debug(int) {
    if (debug_keyins().debug_keyins_on) range_debug_start();
    return 1;
}

int range_debug_start() {
    range_debug_loop("Graphic Range Debug", debug_print_range);
    return 0;
}

void range_debug_loop(const std::string& title, int flag) {
    auto& h = range_debug_hooks_table();
    // The loop writes its instructions into the key-in field, so an open prompt has to be ended
    // first.
    keyin_prompt_show(false);
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, title);
    bool first = true;
    for (;;) {
        pn::msg_field_set(pn::field_keyin, winsys::justify_left,
                          pn::translate("Left button to locate, Right button to exit"));
        std::uint32_t pending = 0;
        pn::input_wait(winsys::EV_BUTTON, pending);
        winsys::ButtonEvent b;
        if (winsys::Take_button_event(b) != 0) continue;
        // The highlight of the previous click goes before the button is looked at, so the leaving
        // click also clears it. Before the first click there is nothing to clear.
        if (!first && h.highlight_end_all) h.highlight_end_all();
        first = false;
        if (b.button == leave_button) break;
        if (b.button != locate_button) continue;
        view_record* v = find_view_by_window(b.window);
        if (!v || !h.locate_object) continue;
        display_object* object = h.locate_object(*v, b.x, b.y);
        if (!object) continue;
        const auto type = std::size_t(object->type);
        auto& tables = object_methods();
        // The object type indexes the dump table; a type past its end or without a routine prints
        // nothing.
        if (type < tables.debug_dump.size() && tables.debug_dump[type])
            tables.debug_dump[type](*object, flag);
    }
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    pn::msg_field_set(pn::field_keyin, winsys::justify_left, " ");
}

tile_plan tile_redraw_plan(const tile_box& t) {
    tile_plan p;
    // The drawing is shifted up by image height less tile height. For a tile (64, 64)-(127, 127)
    // of an image 100 high with 36 x 36 inside, off is 36, right and bottom are 99, and the drawn
    // box is (64, 28)-(99, 63).
    const int off = t.image_height - (t.y2 - t.y1 + 1);
    const int right = t.x1 + t.inside_width - 1;
    const int bottom = t.y1 + t.inside_height - 1;
    if (t.x2 > right) {
        const int box[4] = {right, t.y1, t.x2, bottom};
        std::copy(box, box + 4, p.fill[p.fills++]);
    }
    // The right-hand fill stops at bottom, so this strip runs to x2 and covers the corner. In the
    // example above the fills are (99, 64)-(127, 99) and (64, 99)-(127, 127).
    if (t.y2 > bottom) {
        const int box[4] = {t.x1, bottom, t.x2, t.y2};
        std::copy(box, box + 4, p.fill[p.fills++]);
    }
    p.draw[0] = t.x1;
    p.draw[1] = t.y1 - off;
    p.draw[2] = right;
    p.draw[3] = bottom - off;
    return p;
}

void redraw_view_area(view_record& view, const tile_box& tile) {
    const tile_plan p = tile_redraw_plan(tile);
    winsys::Set_fg_colour(view.window, 0, 0);
    for (int i = 0; i < p.fills; ++i)
        winsys::Fill_rect(view.window, p.fill[i][0], p.fill[i][1], p.fill[i][2], p.fill[i][3]);
    view_render(view, p.draw[0], p.draw[1], p.draw[2], p.draw[3], render_kind::ordinary);
}
