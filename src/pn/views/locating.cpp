/*
 * Finds the element under a window point, highlights it and lets the user step to those behind it.
 * locate_candidates fills the hit arrays along a pick ray, locate_at_point takes the first hit,
 * locate_select_under moves depth to the next, and both finish in locate_set, which keeps
 * highlight, description and messages in line with the located element. All of them share the
 * state in locate_globals, so a new pick replaces the previous candidates. locate_accept_loop
 * drives these steps from button and crossing events and hands the accepted element to its caller.
 */
#include "pn/views/locating.hpp"

#include "base/format.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"

using base::Vec3;
using namespace pn;
using namespace winsys;
using namespace pn::input_event;

namespace {

// The loop starts in waiting. A held data button on the main view leads to dragging, where the
// pick follows the pointer; a click leads to located, where the next data button accepts.
enum loop_state : int { waiting = 0, dragging = 1, located = 2 };

// Hits on different objects of one group give the same pointer, so locate_set sees no change
// between them. An object without a group, or null, comes back as it is.
display_object* element_of(display_object* o, bool whole) {
    if (whole && o && o->group && o->group->objects) return o->group->objects;
    return o;
}

void status(std::string_view text) {
    msg_field_set(field_status, justify_left, text);
}

int view_of_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window) return n;
    return -1;
}

/// Takes every queued crossing event; the position of the last one, when there was one.
bool last_crossing(int& x, int& y, int& window) {
    CrossingEvent c;
    bool any = false;
    // Emptying the queue means a fast drag costs one locate per pass of the loop, not one per
    // event.
    while (Take_crossing_event(c) == 0) {
        any = true;
        x = c.x;
        y = c.y;
        window = c.window;
    }
    return any;
}

} // namespace

locate_state& locate_globals() {
    static locate_state s;
    return s;
}

void locate_reset() {
    // Nothing is redrawn here; locate_unhighlight is the call that also removes the highlight from
    // the view.
    locate_globals() = locate_state{};
}

void main_view_pointer_events() {
    if (view_count() > 0) Set_crossing_mask(view_at(view_main).window, main_view_crossing_mask);
}

void locate_candidates(int view_number, int x, int y, bool whole_element) {
    auto& s = locate_globals();
    // Cleared before the range check, so a bad view number leaves no candidates from an earlier
    // pick.
    s.candidate_count = 0;
    if (view_number < 0 || view_number >= view_count()) return;
    const view_record& v = view_at(view_number);
    view_window_to_world(v, x, y, s.ray.origin, s.ray.direction);
    if (v.perspective) {
        const view_record& m = view_at(view_main);
        const double cosine = dot(s.ray.direction, base::normalized(m.target - m.eye));
        // The near plane is measured along the view axis, but hits are measured along the ray,
        // which gets longer as it leans away. With near_clip 2 and a cosine of 0.5 the plane is
        // met at distance 4. A zero cosine means the ray runs parallel to the plane, and 0 avoids
        // the division.
        locate_near_distance() = cosine != 0 ? m.near_clip / cosine : 0;
    }
    hit_list hits{s.candidates, s.distances, 0};
    const auto& hooks = view_input_globals().hooks;
    // Mode 0, also used without a hook, searches the model alone, mode 1 the annotations alone,
    // and other values search both into the same hit list.
    const int annot_mode = hooks.annot_locate_mode ? hooks.annot_locate_mode() : 0;
    if (annot_mode != 1) rtree_locate(s.ray, hits, view_at(view_number), whole_element);
    if (annot_mode != 0 && hooks.annot_hit_test) hooks.annot_hit_test(s.ray, hits, view_at(view_number));
    s.candidate_count = hits.count;
}

int locate_at_point(int view_number, int x, int y, bool whole_element) {
    auto& s = locate_globals();
    // Depth and message go back to the start before the pick, as locate_set may write its own
    // message afterwards.
    s.depth = 0;
    status("");
    locate_candidates(view_number, x, y, whole_element);
    display_object* found = nullptr;
    if (s.candidate_count > 0) {
        found = element_of(s.candidates[0], whole_element);
        s.located_point = s.ray.origin + s.ray.direction * s.distances[0];
    }
    return locate_set(found, whole_element);
}

int locate_select_under(bool whole_element) {
    auto& s = locate_globals();
    // With three candidates, depth goes 0, 1, 2 and then 3, where nothing is left and null is
    // passed on. The message counts from 1, so the first step shows "Locate Depth = 2".
    ++s.depth;
    display_object* found = nullptr;
    if (s.depth < s.candidate_count) {
        found = element_of(s.candidates[std::size_t(s.depth)], whole_element);
        s.located_point = s.ray.origin + s.ray.direction * s.distances[std::size_t(s.depth)];
        status(base::format("Locate Depth = %d", s.depth + 1));
    }
    return locate_set(found, whole_element);
}

int locate_set(display_object* object, bool whole_element) {
    auto& s = locate_globals();
    // Picking the same element again, as happens constantly in a drag, skips the highlight and the
    // description.
    if (object != s.located_element) {
        if (view_count() > 0) {
            display_object* const old_list[1] = {s.located_element};
            display_object* const new_list[1] = {object};
            // Old and new go in one call. A missing side becomes an empty span, so no null object
            // is passed.
            highlight_located(std::span(old_list, s.located_element ? 1 : 0),
                              std::span(new_list, object ? 1 : 0), view_at(view_main), whole_element);
        }
        s.located_element = object;
        if (object) {
            object_describe(*object, 2);
            // The "Nothing located" message is removed once, at the first element found after it.
            // This can sit inside the change test because going from null to an object is a
            // change.
            if (s.nothing_shown) {
                status("");
                s.nothing_shown = false;
            }
        }
    }
    if (s.located_element) return 1;
    pn::textwin_clear();
    status(translate("Nothing located"));
    s.nothing_shown = true;
    return 0;
}

void locate_highlight(bool whole_element) {
    auto& s = locate_globals();
    if (!s.located_element || view_count() == 0) return;
    display_object* const list[1] = {s.located_element};
    highlight_located({}, list, view_at(view_main), whole_element);
}

void locate_unhighlight(bool whole_element) {
    auto& s = locate_globals();
    if (s.located_element && view_count() > 0) {
        display_object* const list[1] = {s.located_element};
        highlight_located(list, {}, view_at(view_main), whole_element);
    }
    // Cleared directly, since locate_set with null would report "Nothing located".
    s.located_element = nullptr;
    s.depth = 0;
}

int locate_has_element() {
    return locate_globals().located_element ? 1 : 0;
}

display_object* locate_get_element() {
    return locate_globals().located_element;
}

int locate_loop_events(std::uint32_t& pending, int& abort) {
    auto& in = view_input_globals();
    int redraw = 0;
    // The position form gets buttons and keys first and may remove bits from pending; what it
    // leaves goes on to the caller.
    if (in.hooks.route_posform && (pending & (EV_BUTTON | EV_KEY))) {
        const std::uint32_t before = pending;
        in.hooks.route_posform(pending);
        if (pending != before) redraw = 1;
    }
    if (pending & (EV_REPAINT | EV_COMMAND)) redraw = 1;
    // Checked after the routing, so an interrupt raised there ends the loop in the same pass. It
    // is cleared as it is read and cannot abort a later loop.
    if (in.view_input_interrupt) {
        abort = in.view_input_interrupt;
        in.view_input_interrupt = 0;
    }
    if (pending & EV_REPAINT) {
        if (in.hooks.refresh_event) {
            in.hooks.refresh_event();
        } else {
            RepaintEvent r;
            Take_repaint_event(r);
        }
    }
    if (pending & EV_COMMAND) {
        std::int32_t value = 0;
        // A menu command is only peeked at, so it stays queued for whoever runs after the loop.
        // Other commands are taken and dropped.
        if (Peek_command_event(value) == 0) {
            if (value & menu_command_flag)
                abort = 1;
            else
                Take_command_event(value);
        }
    }
    drop_pending_events(pending, EV_KEYIN | EV_TIMER | EV_KEY | EV_ICONIC);
    return redraw;
}

locate_result locate_accept_loop(std::string_view prompt, bool main_only, bool whole_element) {
    auto& s = locate_globals();
    locate_result out;
    int state = waiting;
    bool done = false;
    while (!done) {
        if (state == waiting) msg_field_set(field_legend, justify_left, prompt);
        if (state == located)
            msg_field_set(field_legend, justify_left,
                          translate("Left button to Accept, Right to Select Under"));
        // Crossings are enabled just for the wait of a drag, the one state that uses them.
        if (state == dragging) Enable_event_kinds(EV_CROSSING);
        std::uint32_t pending = 0;
        input_wait(locate_loop_wait_mask, pending);
        if (state == dragging) Disable_event_kinds(EV_CROSSING);
        int abort = 0;
        if (locate_loop_events(pending, abort)) locate_highlight(whole_element);
        if (abort) {
            out.result = abort;
            break;
        }
        ButtonEvent b;
        if ((pending & EV_BUTTON) && Take_button_event(b) == 0) {
            const int n = view_of_window(b.window);
            const bool on_main = n == view_main;
            const bool data = b.button == button_data;
            switch (state) {
            case waiting:
                if (data && b.transition == transition_held && on_main) {
                    locate_at_point(n, b.x, b.y, whole_element);
                    state = dragging;
                } else if (data && (b.transition == transition_click || b.transition == transition_double) &&
                           n >= 0 && (!main_only || on_main)) {
                    locate_at_point(n, b.x, b.y, whole_element);
                    state = located;
                } else if (b.button == button_right) {
                    done = true;
                }
                break;
            case dragging:
                if (data && on_main) locate_at_point(n, b.x, b.y, whole_element);
                // Any button event ends the drag. The last position is picked once more, and
                // without an element the user starts again from waiting.
                state = (data && on_main && locate_has_element()) ? located : waiting;
                Flush_crossing_events();
                break;
            case located:
                if (data && on_main && b.transition == transition_held) {
                    locate_at_point(n, b.x, b.y, whole_element);
                    state = dragging;
                } else if (data && on_main) {
                    // Copied out now because locate_unhighlight below forgets the element. On the
                    // other ways out the element stays null, which is how a caller tells them from
                    // an accept.
                    out.element = s.located_element;
                    if (s.located_element) out.point = s.located_point;
                    done = true;
                } else if (b.button == button_right) {
                    // Stepping past the last candidate returns to waiting, where a further right
                    // button leaves the loop.
                    if (!locate_select_under(whole_element)) state = waiting;
                }
                break;
            }
        }
        int x = 0, y = 0, window = 0;
        // last_crossing comes before the state test on purpose: it empties the queue in the other
        // states too. The position is used with the main view, as drags start there alone.
        if (!done && last_crossing(x, y, window) && state == dragging)
            locate_at_point(view_main, x, y, whole_element);
    }
    locate_unhighlight(whole_element);
    Flush_crossing_events();
    status("");
    msg_field_set(field_legend, justify_left, "");
    return out;
}
