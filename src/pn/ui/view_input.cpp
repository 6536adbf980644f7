#include "pn/ui/view_input.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "pn/model/locate.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pointers.hpp"
#include "winsys/pump.hpp"

namespace pn {

using base::Vec3;
using namespace winsys;
using namespace input_event;

namespace {

/// The display quality highlighted candidates are drawn with.
constexpr int highlight_quality = 1;
/// The window layer's key number of Esc while function keys are on.
constexpr std::uint8_t escape_key_number = 55;

int button_result(int button) {
    if (button == button_right) return input_reset;
    if (button == button_left) return input_other;
    return input_data;
}

/// The view whose window is `window` (the last match counts), or -1.
int view_of_window(int window) {
    int found = -1;
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window) found = n;
    return found;
}

/// Takes and drops one event of each kind the wait has no use for.
void drop_unwanted(std::uint32_t pending, bool want_line) {
    auto& s = view_input_globals();
    if (!want_line) drop_pending_events(pending, EV_KEYIN);
    if (pending & EV_REPAINT) {
        if (s.input_handles_refresh == 1 && s.hooks.refresh_event) {
            s.hooks.refresh_event();
        } else {
            RepaintEvent r;
            Take_repaint_event(r);
        }
    }
    drop_pending_events(pending, EV_TIMER | EV_KEY | EV_ICONIC | EV_NOTICE);
}

/// Draws one candidate highlighted in every view, with a marker at its hit point.
void show_candidate(display_object& object, const Vec3& hit, bool whole_element) {
    auto& s = view_input_globals();
    const base::Vec3f mark{float(hit.x), float(hit.y), float(hit.z)};
    for (int n = 0; n < view_count(); ++n) {
        view_record& v = view_at(n);
        highlight_begin(v);
        if (s.hooks.marker_draw) {
            view_draw_lock(v);
            s.hooks.marker_draw(v, mark, locate_marker_colour);
            view_draw_unlock(v);
        }
        const int quality = v.display_quality;
        v.display_quality = highlight_quality;
        if (whole_element && object.group && object.type != obj_facet) {
            for (display_object* o = object.group->objects; o; o = o->next_of_element)
                highlight_object(*o, v);
        } else if (object.type == obj_facet && facet_count_of(object) > 1) {
            // Of a run of a mesh's facets, the triangle that was hit.
            facet_object triangle = facet_alone(object, facet_nearest(object, hit));
            highlight_object(triangle, v);
        } else {
            highlight_object(object, v);
        }
        v.display_quality = quality;
    }
}

void highlight_end_all() {
    for (int n = 0; n < view_count(); ++n)
        highlight_end(view_at(n));
}

} // namespace

view_input_state& view_input_globals() {
    static view_input_state s;
    return s;
}

void view_input_reset() {
    view_input_globals() = view_input_state{};
}

void view_input_set_hooks(view_input_hooks hooks) {
    view_input_globals().hooks = std::move(hooks);
}

Vec3& last_input_point() {
    return view_input_globals().last_input_point;
}

namespace {

/// The key-in box after the prompt, kept open for the whole wait: reopening it on every wake-up
/// (periodic timers wake the wait several times a second) would clear what the user is typing. It
/// opens with the wait, in place of any other prompt, so that the line taken is the one typed for
/// this wait; it is opened again only after Return closed it on an empty line.
struct line_prompt {
    const char* prompt = nullptr;
    bool want = false;
    line_prompt(const char* p, bool want_line) : prompt(p ? p : ">"), want(want_line) {
        if (want) keyin_prompt_open(field_keyin, justify_left, prompt);
    }
    void ensure_open() const {
        if (!want || winsys::message_strip().keyin_shown) return;
        keyin_prompt_open(field_keyin, justify_left, prompt);
    }
    ~line_prompt() {
        if (!want) return;
        keyin_end_prompt();
        msg_field_set(field_keyin, justify_left, " ");
    }
    line_prompt(const line_prompt&) = delete;
    line_prompt& operator=(const line_prompt&) = delete;
};

/// The main loop's key-in prompt kept open while a repeating command waits; Return on an empty line
/// closed it, and it opens again.
void command_prompt_open() {
    auto& h = view_input_globals().hooks;
    if (winsys::message_strip().keyin_shown || !h.keyin_prompt_show) return;
    if (h.keyin_prompt_hide) h.keyin_prompt_hide();
    h.keyin_prompt_show();
}

/// What the keys typed while the prompt "CMD>" is open ask of a waiting command: Esc (a function
/// key while the prompt is open) resets, other keys are dropped.
bool escape_typed(std::uint32_t& pending) {
    if (!(pending & EV_KEY)) return false;
    pending &= ~EV_KEY;
    bool escape = false;
    int count = 0;
    while (Take_key_event(count) == 0) {
        std::uint8_t* bytes = nullptr;
        int size = 0;
        if (Get_key_buffer(bytes, size) == 0 && bytes && count >= 2 && size >= 2 &&
            std::int8_t(bytes[0]) == function_key_down && bytes[1] == escape_key_number)
            escape = true;
    }
    return escape;
}

/// One wait of get_view_input; with `commands` a typed line ends it for the main loop.
view_input wait_view_input(const char* prompt, bool want_line, bool commands) {
    auto& s = view_input_globals();
    view_input result;
    keyin_keys_off();
    const line_prompt box(prompt, want_line);
    for (;;) {
        box.ensure_open();
        if (commands) command_prompt_open();
        std::uint32_t pending = 0;
        input_wait(view_input_wait_mask, pending);
        if (!pending) continue;
        if (s.hooks.route_posform) s.hooks.route_posform(pending);
        if (s.view_input_interrupt) {
            result.abort = s.view_input_interrupt;
            s.view_input_interrupt = 0;
            return result;
        }
        if (commands) {
            if (escape_typed(pending)) {
                result.button = input_reset;
                return result;
            }
            std::int32_t length = 0;
            if ((pending & EV_KEYIN) && Peek_keyin_event(length) == 0) {
                if (length > 0) {
                    result.typed_command = true;
                    return result;
                }
                Take_keyin_event(length);
            }
            pending &= ~EV_KEYIN;
        }
        drop_unwanted(pending, want_line);
        if (pending & EV_COMMAND) {
            std::int32_t value = 0;
            if (Peek_command_event(value) == 0) {
                if (value & menu_command_flag) {
                    result.button = input_other;
                    return result;
                }
                Take_command_event(value);
            }
        }
        if (pending & EV_GONE) {
            result.abort = input_gone;
            return result;
        }
        if (pending & EV_BUTTON) {
            ButtonEvent b;
            if (Take_button_event(b) == 0 &&
                (b.transition == transition_held || b.transition == transition_click ||
                 b.transition == transition_double)) {
                result.double_click = b.transition == transition_double ? 1 : 0;
                result.button = button_result(b.button);
                const int n = view_of_window(b.window);
                if (n >= 0) {
                    result.view_number = n;
                    result.x = b.x;
                    result.y = b.y;
                    return result;
                }
                if (result.button != input_data && !result.double_click) return result;
                result.double_click = 0;
                result.button = input_data;
            }
        }
        if (want_line && (pending & EV_KEYIN)) {
            if (std::optional<std::string> line = input_take_keyin_line(); line && !line->empty()) {
                result.line = std::move(*line);
                return result;
            }
        }
    }
}

} // namespace

view_input get_view_input(const char* prompt, bool want_line) {
    return wait_view_input(prompt, want_line, false);
}

view_input get_view_input_or_command() {
    return wait_view_input(nullptr, false, true);
}

void view_input_break_off() {
    view_input_globals().view_input_interrupt = input_broken_off;
    Post_command_event(command_wake_wait);
}

void drop_pending_events(std::uint32_t pending, std::uint32_t kinds) {
    const std::uint32_t take = pending & kinds;
    if (take & EV_KEYIN) {
        std::int32_t length = 0;
        Take_keyin_event(length);
    }
    if (take & EV_TIMER) {
        std::int32_t timer = 0;
        Take_timer_event(timer);
    }
    if (take & EV_KEY) {
        int count = 0;
        Take_key_event(count);
    }
    if (take & EV_ICONIC) {
        IconicEvent e;
        Take_iconic_event(e);
    }
    if (take & EV_NOTICE) {
        NoticeEvent e;
        Take_notice_event(e);
    }
}

void view_window_to_world(const view_record& view, int x, int y, Vec3& point, Vec3& direction) {
    const Vec3& c = view.screen_centre;
    const auto& a = view.axes;
    if (view.perspective) {
        point = view.eye;
        direction = a[0] * (x - c.x) + a[1] * (y - c.y) + a[2] * (-c.z);
    } else {
        const double s = view.proj_scale != 0 ? 1.0 / view.proj_scale : 1.0;
        point = view.eye + a[0] * (s * (x - c.x)) + a[1] * (s * (y - c.y));
        direction = view.target - view.eye;
    }
    if (direction.x == 0 && direction.y == 0 && direction.z == 0)
        direction = {0, 0, -1};
    else
        direction = base::normalized(direction);
}

int line_closest_points(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, double& s,
                        double& t) {
    const double a = dot(d1, d1), b = dot(d1, d2), c = dot(d2, d2);
    const Vec3 w = p1 - p2;
    const double d = dot(d1, w), e = dot(d2, w);
    const double den = a * c - b * b;
    if (den == 0) {
        s = t = 0;
        return 0;
    }
    s = (b * e - c * d) / den;
    t = (a * e - b * d) / den;
    return 1;
}

display_object* locate_object(int view_number, int x, int y, Vec3* point, bool whole_element) {
    auto& s = view_input_globals();
    if (s.hooks.keyin_prompt_hide) s.hooks.keyin_prompt_hide();
    if (view_number < 0 || view_number >= view_count()) return nullptr;
    pick_ray ray;
    view_window_to_world(view_at(view_number), x, y, ray.origin, ray.direction);

    // The clip distances lie along the picked view's own line of sight; along the ray they grow by
    // the ray's slant to it. A ray that does not go forward has no limits.
    const view_record& picked = view_at(view_number);
    s.pick_near_limit = s.pick_far_limit = 0;
    if (picked.perspective) {
        const double cosine = dot(base::normalized(picked.target - picked.eye), ray.direction);
        if (cosine > 0) {
            s.pick_near_limit = picked.near_clip / cosine;
            s.pick_far_limit = picked.far_clip / cosine;
        }
    }
    locate_near_distance() = s.pick_near_limit;

    msg_field_set(field_status, justify_left, translate("searching..."));
    std::array<display_object*, locate_candidate_max> objects{};
    std::array<double, locate_candidate_max> distances{};
    hit_list hits{objects, distances, 0};
    const int annot_mode = s.hooks.annot_locate_mode ? s.hooks.annot_locate_mode() : 0;
    if (annot_mode != 1) rtree_locate(ray, hits, view_at(view_number), whole_element);
    if (annot_mode != 0 && s.hooks.annot_hit_test) s.hooks.annot_hit_test(ray, hits, view_at(view_number));
    msg_field_set(field_status, justify_left, translate("accept/reject"));
    msg_field_set(field_keyin, justify_left, " ");

    display_object* accepted = nullptr;
    for (int i = 0; i < hits.count; ++i) {
        display_object& candidate = *objects[std::size_t(i)];
        const Vec3 hit = ray.origin + ray.direction * distances[std::size_t(i)];
        show_candidate(candidate, hit, whole_element);
        object_describe(candidate, 1);
        const view_input answer = get_view_input(nullptr, false);
        if (answer.plain()) {
            accepted = &candidate;
            s.last_located_object = &candidate;
            s.last_input_point = hit;
            if (point) *point = hit;
            break;
        }
        textwin_clear();
        highlight_end_all();
        if (answer.abort || answer.button == input_other ||
            (answer.button == input_reset && answer.double_click))
            break;
    }
    msg_field_set(field_status, justify_left,
                  hits.count > 0 ? std::string_view(" ") : translate("Nothing located"));
    msg_field_set(field_keyin, justify_left, " ");
    return accepted;
}

void view_draw_lock(view_record& view) {
    if (view.draw_lock == 0) Begin_update(view.window);
    ++view.draw_lock;
}

void view_draw_unlock(view_record& view) {
    if (view.draw_lock > 0) --view.draw_lock;
    if (view.draw_lock == 0) End_update(view.window);
}

keyin_line_loan::keyin_line_loan()
    : shown_(winsys::Save_strip_contents()), keys_to_keyin_(view_input_globals().keys_to_keyin),
      function_key_mode_(pump_state().function_key_mode) {
    while (std::optional<std::string> line = input_take_keyin_line())
        waiting_lines_.push_back(std::move(*line));
    keyin_end_prompt();
    // Without a strip there is nothing to lend, and none is made for it.
    if (winsys::message_strip().created) msg_field_set(field_keyin, justify_left, " ");
    pump_state().function_key_mode = 0;
}

keyin_line_loan::~keyin_line_loan() {
    // What the client's input left typed and unread was typed for it.
    while (input_take_keyin_line()) {
    }
    winsys::Restore_strip_contents(shown_);
    for (std::string& line : waiting_lines_)
        input_requeue_keyin_line(std::move(line));
    view_input_globals().keys_to_keyin = keys_to_keyin_;
    pump_state().function_key_mode = function_key_mode_;
}

void keyin_keys_on() {
    view_input_globals().keys_to_keyin = true;
}

void keyin_keys_off() {
    view_input_globals().keys_to_keyin = false;
}

} // namespace pn
