/*
 * Turns key, device, button and timer input into steps of the main view and redraws it until the
 * input ends. Input collects in one record as bits of its pending word plus accumulated times and
 * counts; motion_step waits for those bits, applies and clears them, and tells motion_run through
 * its flag whether to draw another frame. Stopping is indirect: a request only sets the stop bit,
 * and the step that finds it clears the collected input and disarms the timer. The input record
 * exists from motion_init to motion_exit; without it the entry points that need it do nothing or
 * return zero.
 */
#include "pn/motion/motion_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "platform/clock.hpp"
#include "pn/motion/motion_form.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_moves.hpp"
#include "pn/motion/motion_timer.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/render/overlay_drawing.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/events.hpp"

namespace {

using namespace motion_pending;
using base::Vec3;
constexpr double pi = std::numbers::pi;
/// The device's scale unit: a full push of 16,000,000 stands for the user's value.
constexpr double device_unit = 6.25e-8;
// Used for both inputs: 2 degrees per second for a held key, 2 degrees for a full push of the
// device.
constexpr double default_rotate_degrees = 2.0;
/// Device button bits.
constexpr int button_stop = 0x1;
constexpr int button_menu = 0x8;
constexpr int button_constant = 0x10;
/// Characters that count as Esc, and how many of a batch escape_pressed looks at.
constexpr std::uint8_t char_escape = 27, char_escape2 = 130;
constexpr int escape_scan_limit = 80;
constexpr int escape_key_number = 55;
constexpr int justify_left_code = 3;
/// Limits of a key's or the device's change of the constant-motion speed in one step.
constexpr double speed_change_max = 1.0, speed_change_min = -0.9;
// Raw push along z, per tenth of a second of the update period, that changes the constant-motion
// speed by a factor of 1 + 1.
constexpr double device_speed_unit = 4800000.0;

/// Event kinds the wait between steps wakes on; in the idle tail also those that end it.
constexpr std::uint32_t step_wait_kinds =
    winsys::EV_KEY | winsys::EV_BUTTON | winsys::EV_SERIAL | winsys::EV_TIMER | winsys::EV_COMMAND;
constexpr std::uint32_t tail_end_kinds = winsys::EV_KEYIN | winsys::EV_REPAINT | winsys::EV_GONE;

motion_state& G() {
    return motion_globals();
}

// The quality is held twice, in the engine's state and in the main view; both are set together
// because the tail test in motion_step reads only the engine's copy.
void set_quality(int quality) {
    G().display_quality = quality;
    view_at(view_main).display_quality = quality;
}

// Only marks the request, so it can be called from a wait, a key or a button handler;
// end_motion_state does the work when the step reaches the stop bit.
void request_stop(motion_input& in) {
    in.pending |= stop;
}

// True when nothing is moving and no key or device input is left, so the loop is only waiting for
// the tick that brings the static-quality frame.
bool in_tail(const motion_input& in) {
    return in.motion_kind == motion_none && in.held_key_count == 0 && !in.key_motion_pending &&
           in.data_count == 0;
}

/// Waits for input between steps: pending single keys and button words are handled while waiting.
void wait_for_input(motion_input& in) {
    // Leaves with at least one pending bit set. A key or button that starts no stop clears its own
    // bit, so the loop goes back to waiting instead of returning with nothing to do.
    for (;;) {
        if (in.pending & single_key) motion_single_key();
        if (in.pending & buttons) {
            // A result of 1 means the menu was opened, which ends the motion.
            if (motion_button_events(1)) {
                request_stop(in);
                return;
            }
        }
        // Tested after the key and button handlers, because either may just have set the stop bit.
        if (in.pending) return;
        // Typed text, repaints and closed windows interrupt only the idle tail; during real motion
        // they do not wake this wait.
        const std::uint32_t mask = step_wait_kinds | (in_tail(in) ? tail_end_kinds : 0);
        std::uint32_t pending = 0;
        winsys::Await_event_kinds(mask, pending);
        // Runs before the event test so that device input that caused the wake-up reaches the
        // pending word, which the next pass looks at.
        spaceball_poll();
        // A button, a menu choice, the close request or (in the tail) any other event ends the motion
        // and stays queued for the main loop.
        if (pending & mask & (winsys::EV_BUTTON | winsys::EV_COMMAND | tail_end_kinds)) {
            request_stop(in);
            return;
        }
    }
}

// Puts the input record back to rest. Other pending bits, such as a tick, are left alone.
void end_motion_state(motion_input& in) {
    auto& hooks = motion_hook_table();
    in.pending &= ~(stop | device_data | key_motion);
    // Must come before motion_kind is cleared below, since the kind decides whether the keyframe
    // hook has to be told.
    if (in.motion_kind == motion_keyframes && hooks.keyframe_motion_end) hooks.keyframe_motion_end();
    in.device_trans = {};
    in.device_rot = {};
    in.key_trans_time = {};
    in.key_rot_time = {};
    in.data_count = 0;
    in.button_event_count = 0;
    in.motion_kind = motion_none;
    in.key_motion_pending = 0;
    in.held_key_count = 0;
    motion_device_command(motion_command::engine_flag | motion_command::disarm, 0);
}

// Advances a motion that runs without input: one step ahead along negative z, one step round the
// orbit in encircle mode, or the next keyframe. With no motion running it does nothing.
void automatic_step(motion_input& in, int& continue_flag) {
    auto& g = G();
    auto& hooks = motion_hook_table();
    if (in.motion_kind == motion_constant) {
        if (motion_mode_globals().motion_mode & motion_mode_encircle)
            encircle_orbit(g.encircle_forward ? g.motion_step_size : -g.motion_step_size, 0);
        else
            motion_dispatch({0, 0, -g.motion_step_size}, {0, 0, 0});
    } else if (in.motion_kind == motion_keyframes) {
        // A missing hook counts as a finished animation, so the loop cannot run on without frames
        // to show.
        const int more = hooks.keyframe_step ? hooks.keyframe_step(1) : 0;
        if (!more) {
            continue_flag = 0;
            if (hooks.keyframe_motion_end) hooks.keyframe_motion_end();
            // With the kind cleared here, a later end_motion_state does not call the keyframe end
            // hook a second time.
            in.motion_kind = motion_none;
            in.pending &= ~device_data;
            motion_device_command(motion_command::engine_flag | motion_command::disarm, 0);
        }
        in.current_frame = view_at(view_main).frame;
    }
}

// Keeps the factor 1 + f between 0.1 and 2, so one step can neither stop a constant motion nor
// reverse its direction.
double limited(double f) {
    return std::clamp(f, speed_change_min, speed_change_max);
}

// An installed draw hook replaces all other drawing; next comes the display set's own step, and
// otherwise the main view is drawn and swapped.
void draw_frame(int mode) {
    auto& hooks = motion_hook_table();
    // Copied again before each frame, so the view draws at the engine's quality even if something
    // else changed the view's own value.
    view_at(view_main).display_quality = G().display_quality;
    if (hooks.draw_frame) {
        hooks.draw_frame();
        return;
    }
    if (mode & motion_mode_dset) {
        if (hooks.dset_move_step) hooks.dset_move_step();
        return;
    }
    motion_frame_begin(view_at(view_main));
    motion_view_update();
    motion_frame_swap();
}

} // namespace

// ---- The record and the clock -------------------------------------------------------------------

motion_state& motion_globals() {
    // Built on first use, so callers need no start-up order for the state itself; only the input
    // record inside it waits for motion_init.
    static motion_state state;
    return state;
}

// Replaces the whole state and destroys the input record it owned, so pointers obtained earlier
// from motion_input_ptr must not be used afterwards.
void motion_reset_state() {
    motion_globals() = motion_state{};
}

// Null before motion_init and after motion_exit; callers test it before use.
motion_input* motion_input_ptr() {
    return motion_globals().input.get();
}

std::int64_t motion_clock_ms() {
    auto& g = motion_globals();
    const std::uint64_t now = platform::now_ms();
    // The first call fixes the origin and returns 0. Counting from there keeps the values small
    // enough for the 32-bit tick counts made from them.
    if (!g.clock_origin_set) {
        g.clock_origin_ms = now;
        g.clock_origin_set = true;
    }
    return std::int64_t(now - g.clock_origin_ms);
}

std::int32_t tick_clock() {
    return motion_round(double(motion_clock_ms()) * ticks_per_second / 1000.0);
}

int motion_round(double value) {
    const double r = std::trunc(value + 0.5);
    // Only NaN differs from itself. It is caught here because clamping would let it through to the
    // conversion.
    if (!(r == r)) return 0;
    // Clamped while still a double, since converting an out-of-range double to int is undefined.
    // For example 2.4 gives 2, 2.5 gives 3 and 1e300 gives the largest int.
    return int(
        std::clamp(r, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

std::int32_t tick_clock(tick_record* record) {
    if (record) {
        // The record receives milliseconds while the return value is in ticks.
        record->elapsed_ms = std::int32_t(motion_clock_ms());
        record->spare = {};
    }
    return tick_clock();
}

int period_ticks(int tenths) {
    const int ticks = tenths * ticks_per_tenth;
    // A zero or negative period still gives one tick, so a timer set from the result never gets a
    // zero interval.
    return ticks < 1 ? 1 : ticks;
}

void motion_init() {
    auto& g = G();
    // Created first, because the device port is stored in it.
    g.input = std::make_unique<motion_input>();
    pn::keyin_keys_on();
    g.input->device_port = spaceball_port_from_environment();
    // Called for its side effect: the clock's origin is set at start-up rather than at the first
    // key press.
    motion_clock_ms();
    motion_set_keyboard_trans_scale(g.master_unit_length);
    motion_set_keyboard_rotate_scale(default_rotate_degrees);
    motion_set_device_trans_scale(g.master_unit_length);
    motion_set_device_rotate_scale(default_rotate_degrees);
}

void motion_exit() {
    if (!motion_input_ptr()) return;
    // Sent while the record still exists, since motion_device_command returns without sending
    // anything once it is gone.
    motion_device_command(motion_command::engine_flag | motion_command::close_device, 0);
    G().input.reset();
}

void motion_device_command(std::uint32_t command, std::int32_t argument) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    in->device_command = std::int32_t(command);
    in->device_command_arg = argument;
    spaceball_set_mode(command);
}

// ---- Speeds ---------------------------------------------------------------------------------------

void motion_set_keyboard_trans_scale(double value) {
    // Stored per tick, so a step only multiplies by the ticks a key was held.
    G().keyboard_trans_speed = value / ticks_per_second;
}
void motion_set_keyboard_rotate_scale(double degrees) {
    G().keyboard_rot_speed = degrees * pi / 180 / ticks_per_second;
}
void motion_set_device_trans_scale(double value) {
    // Stored per raw device unit: 16,000,000 times 6.25e-8 is 1, so a full push gives exactly the
    // value set here.
    G().device_trans_scale = value * device_unit;
}
void motion_set_device_rotate_scale(double degrees) {
    G().device_rot_scale = degrees * pi / 180 * device_unit;
}
int motion_get_keyboard_trans_scale() {
    return motion_round(G().keyboard_trans_speed * ticks_per_second);
}
double motion_get_keyboard_rotate_scale() {
    // 10800 is 180 times 60, which undoes the setter's conversion to radians per tick at 60 ticks
    // per second.
    return G().keyboard_rot_speed / pi * 10800;
}
int motion_get_device_trans_scale() {
    return motion_round(G().device_trans_scale / device_unit);
}
double motion_get_device_rotate_scale() {
    return G().device_rot_scale / pi * 180 / device_unit;
}

double motion_get_update_period(int static_flag) {
    motion_input* in = motion_input_ptr();
    if (!in) return 0;
    return (static_flag ? in->static_update_period : in->motion_update_period) / 10.0;
}

int motion_set_update_period(double seconds, int static_flag) {
    motion_input* in = motion_input_ptr();
    // An infinite or NaN period is refused and the current setting stays.
    if (!in || !std::isfinite(seconds)) return 0;
    // Periods are kept in whole tenths of a second and the sign is ignored: 0.25 becomes 3 tenths,
    // and 0.04 becomes 0, which switches these updates off. The tenths are also what is returned,
    // not seconds.
    const int tenths = motion_round(std::abs(seconds) * 10);
    if (static_flag) {
        in->static_update_period = tenths;
        in->static_updates_off = tenths == 0;
    } else {
        in->motion_update_period = tenths;
        in->motion_updates_off = tenths == 0;
    }
    return tenths;
}

// ---- Keys and device ------------------------------------------------------------------------------

void motion_keys_account(std::int32_t now) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    for (int i = 0; i < in->held_key_count; ++i) {
        const std::int32_t dt = now - in->key_press_time[std::size_t(i)];
        // Moving the press time up to now counts each tick once. A key pressed at tick 100 gives 6
        // ticks in a step at 106 and 4 more in a step at 110.
        in->key_press_time[std::size_t(i)] = now;
        key_motion_apply(in->held_keys[std::size_t(i)], dt);
    }
}

void motion_key_step(int& continue_flag) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& g = G();
    // Brings the held keys up to the present first, so the time since the last step is part of
    // this one.
    motion_keys_account(tick_clock());
    if (in->key_motion_pending) {
        continue_flag = 1;
        const auto& kt = in->key_trans_time;
        const auto& kr = in->key_rot_time;
        Vec3 t{kt[0] * g.keyboard_trans_speed, kt[1] * g.keyboard_trans_speed, 0};
        const Vec3 r{kr[0] * g.keyboard_rot_speed, kr[1] * g.keyboard_rot_speed,
                     kr[2] * g.keyboard_rot_speed};
        // In constant motion the z keys change the speed instead of adding a shift of their own;
        // t.z stays 0 and automatic_step does the moving.
        if (in->motion_kind == motion_constant) {
            if (kt[2] != 0) {
                const double ticks = in->motion_update_period * double(ticks_per_tenth);
                // Key time is taken as a share of the update period. Held for half the period with
                // kt[2] negative, f is 0.5 and the step grows to 1.5 times; held for the whole
                // period the other way, f is limited to -0.9 and a tenth remains. A zero period
                // counts as one tenth, which avoids dividing by zero.
                const double f = limited(-kt[2] / (ticks > 0 ? ticks : double(ticks_per_tenth)));
                g.motion_step_size *= 1 + f;
            }
        } else {
            t.z = kt[2] * g.keyboard_trans_speed;
        }
        // A step of no key time at all moves nothing; it would only record a zero step.
        const bool any =
            kt[0] || kt[1] || (kt[2] && in->motion_kind != motion_constant) || kr[0] || kr[1] || kr[2];
        if (any) motion_dispatch(t, r);
    }
    // Cleared even when nothing was dispatched, otherwise the same key time would be applied again
    // in the next step.
    in->key_trans_time = {};
    in->key_rot_time = {};
    in->key_motion_pending = 0;
    in->pending &= ~key_motion;
}

// Reduces a push to its strongest part, working on raw device values before scaling so that shifts
// and turns can be compared. Modes other than the two priority modes keep all axes, apart from the
// roll removed below.
void device_axis_filter(double (&t)[3], double (&r)[3]) {
    const auto& g = G();
    // Turning about the third axis is left only to display sets.
    if (!(motion_mode_globals().motion_mode & motion_mode_dset)) r[2] = 0;
    const int mode = g.device_sign_only ? move_axis_priority : g.spaceball_move_mode;
    if (mode != move_priority && mode != move_axis_priority) return;
    // The three turns and the vertical shift compete first; t[0] and t[2] are held back because
    // the two modes treat them differently. On a tie the earlier entry wins.
    double* order[] = {&r[0], &r[1], &r[2], &t[1]};
    double* winner = order[0];
    for (int i = 1; i < 4; ++i) {
        if (std::abs(*order[i]) > std::abs(*winner)) {
            *winner = 0;
            winner = order[i];
        } else {
            *order[i] = 0;
        }
    }
    // Here t[0] and t[2] compete singly, so exactly one axis can survive. With no turn and t = (3,
    // 4.5, 4), only the 4.5 is kept.
    if (mode == move_axis_priority) {
        for (double* c : {&t[0], &t[2]}) {
            if (std::abs(*c) > std::abs(*winner)) {
                *winner = 0;
                winner = c;
            } else {
                *c = 0;
            }
        }
        return;
    }
    // Here t[0] and t[2] count as one movement with their combined length. With t = (3, 4.5, 4)
    // that length is 5, which beats 4.5, so the pair stays and t[1] is dropped; a tie goes to the
    // single axis.
    if (std::abs(*winner) >= std::hypot(t[0], t[2])) {
        t[0] = t[2] = 0;
    } else {
        *winner = 0;
    }
}

void motion_device_step(int& continue_flag) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& g = G();
    if (in->data_count != 0) {
        continue_flag = 1;
        double t[3] = {in->device_trans[0], in->device_trans[1], in->device_trans[2]};
        double r[3] = {in->device_rot[0], in->device_rot[1], in->device_rot[2]};
        device_axis_filter(t, r);
        auto scaled = [&](double v, double scale) {
            // Uses only the direction: any push, however light, counts as a full one and gives the
            // user's value. Zero stays zero, so filtered axes remain still.
            if (g.device_sign_only) return (v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0) * scale * 16000000.0;
            return v * scale;
        };
        t[0] = scaled(t[0], g.device_trans_scale);
        t[1] = scaled(t[1], g.device_trans_scale);
        for (double& c : r)
            c = scaled(c, g.device_rot_scale);
        // As with the keys, a push along z changes the speed of a constant motion. t[2] is still
        // raw here: with a period of 5 tenths, -12,000,000 gives 0.5 and the step grows to 1.5
        // times.
        if (in->motion_kind == motion_constant && t[2] != 0) {
            // A zero period counts as one tenth to keep the division defined.
            const double p = in->motion_update_period ? in->motion_update_period : 1;
            g.motion_step_size *= 1 + limited(-t[2] / (p * device_speed_unit));
            t[2] = 0;
        } else {
            t[2] = scaled(t[2], g.device_trans_scale);
        }
        motion_dispatch({t[0], t[1], t[2]}, {r[0], r[1], r[2]});
    }
    // The sums and their count are cleared together, so the next step starts from fresh device
    // input.
    in->device_trans = {};
    in->device_rot = {};
    in->data_count = 0;
    in->pending &= ~device_data;
}

void motion_single_key() {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    // Only the latest key is kept, and the bit is cleared whatever key it was, so an unassigned
    // key is simply used up.
    if (in->last_key == key_constant_motion)
        motion_start(motion_constant);
    else if (in->last_key == key_stop)
        request_stop(*in);
    in->pending &= ~single_key;
}

int motion_button_events(int menu_allowed) {
    motion_input* in = motion_input_ptr();
    if (!in) return 0;
    int result = 0;
    // Held to the queue's limit so the loop stays inside the stored words even if the counter is
    // larger.
    const int count = std::min<int>(in->button_event_count, button_queue_limit);
    for (int i = 0; i < count; ++i) {
        const int word = in->button_events[std::size_t(i)];
        if (word & button_stop) request_stop(*in);
        // motion_poll_in_draw passes 0 here, so no menu opens in the middle of a frame. Only this
        // branch makes the result 1.
        if ((word & button_menu) && menu_allowed) {
            motion_menu();
            result = 1;
        }
        if (word & button_constant) motion_start(motion_constant);
    }
    in->button_event_count = 0;
    in->pending &= ~buttons;
    return result;
}

// ---- Starting, stepping, running ------------------------------------------------------------------

void motion_start(int kind) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& g = G();
    // Works as a toggle: asking for constant motion while a motion runs turns that motion off and
    // starts nothing.
    if (kind == motion_constant && in->motion_kind != motion_none) {
        in->motion_kind = motion_none;
        return;
    }
    if (kind != motion_keyframes) {
        const bool encircle = motion_mode_globals().motion_mode & motion_mode_encircle;
        g.motion_step_size = encircle ? g.encircle_step : g.step_value;
        // Refused before motion_kind is set, so a rejected start leaves the engine as it was. A
        // zero step could not be sped up either, because speed changes multiply it.
        if (g.motion_step_size == 0 || !std::isfinite(g.motion_step_size)) {
            pn::msg_field_set(pn::field_prompt, justify_left_code,
                              pn::translate("Step value is 0 for Constant Motion Mode"));
            return;
        }
    }
    in->motion_kind = std::uint8_t(kind);
    // The timer's ticks pace the motion, since motion_step otherwise waits for input between
    // frames.
    motion_device_command(motion_command::engine_flag | motion_command::arm_update, in->motion_update_period);
}

void motion_step(int& continue_flag) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& g = G();
    spaceball_poll();
    // Waits only when a motion is under way and nothing but keys or buttons is pending. It is
    // skipped after a static tick seen during drawing, because that tick has already been used up.
    if (continue_flag && !g.static_tick_in_draw && !(in->pending & ~(single_key | buttons)))
        wait_for_input(*in);
    if (in->motion_kind != motion_none) {
        // Input may have been collected without its bit being set; the bits are renewed here so
        // that keys and device are applied on top of the running motion.
        if (in->data_count != 0) in->pending |= device_data;
        // Keys steer and speed a constant motion too.
        if (in->held_key_count > 0 || in->key_motion_pending) in->pending |= key_motion;
        continue_flag = 1;
        if (in->motion_kind != motion_keyframes) set_quality(g.motion_shading_mode);
    }
    if (continue_flag) {
        std::uint32_t mask = 0;
        // Looks at the queue without waiting, so a click or menu choice ends the motion even when
        // the wait above was skipped.
        pn::input_inq(mask);
        if (mask & (winsys::EV_BUTTON | winsys::EV_COMMAND)) request_stop(*in);
    }
    if (in->pending == 0) {
        if (in->motion_kind == motion_none) continue_flag = 0;
    } else {
        if (in->pending & tick) {
            // Noted before the bit is cleared: a tick that arrives together with other input must
            // not end the motion.
            const bool only_tick = in->pending == tick;
            in->pending &= ~tick;
            if (only_tick && in->motion_kind == motion_none) {
                // The tail takes two ticks. The first finds the reduced quality and restores the
                // saved one, leaving the flag set so that one more frame is drawn; the next finds
                // the qualities equal, disarms the timer and ends the loop.
                if (g.display_quality == g.saved_display_quality) {
                    motion_device_command(motion_command::engine_flag | motion_command::disarm_idle, 0);
                    continue_flag = 0;
                } else {
                    set_quality(g.saved_display_quality);
                }
            }
        }
        if (in->pending & single_key) motion_single_key();
        if (in->pending & buttons) motion_button_events(1);
        // Tested after keys and buttons, which may have set it, and before any movement, so the
        // view does not move once a stop is seen.
        if (in->pending & stop) {
            continue_flag = 0;
            end_motion_state(*in);
            return;
        }
        if (in->pending & key_motion) {
            motion_key_step(continue_flag);
            set_quality(g.motion_shading_mode);
        }
        if (in->pending & device_data) {
            motion_device_step(continue_flag);
            set_quality(g.motion_shading_mode);
        }
    }
    // Comes last, so a speed change made by the keys or device in this step already applies to it.
    automatic_step(*in, continue_flag);
}

void motion_run(std::uint32_t& event_mask) {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& g = G();
    auto& hooks = motion_hook_table();
    event_mask &= ~winsys::EV_KEY;
    // Saved before the first step, which may lower the quality; the tail test and every normal way
    // out compare with or restore this value.
    g.saved_display_quality = g.display_quality;
    int moving = view_at(view_main).moving;
    // This first step decides whether there is anything to do. If not, the quality is put back and
    // no frame is drawn.
    motion_step(moving);
    view_at(view_main).moving = moving;
    if (!moving) {
        set_quality(g.saved_display_quality);
        return;
    }
    // Remembers whether textures were really switched off here, so a user's own setting of off is
    // not turned on at the end.
    const bool textures_off = g.texture_off_in_motion && in->motion_kind != motion_keyframes &&
                              tessellation_globals().texture_display.load();
    if (textures_off) tessellation_globals().texture_display = false;
    if (in->motion_kind != motion_keyframes) set_quality(g.motion_shading_mode);
    const int mode = motion_mode_globals().motion_mode;
    if (mode == motion_mode_normal) display_first_mark();
    posform_blank_readouts(1);
    gug_text_setup();
    render_frame().update_messages = 0;
    while (view_at(view_main).moving) {
        // Read once per pass, so the extend before drawing and the trim after it stay paired even
        // if the mode changes while the frame is drawn.
        const int now_mode = motion_mode_globals().motion_mode;
        g.static_tick_in_draw = 0;
        if (now_mode & motion_mode_dset)
            posform_refresh(0);
        else
            posform_fast_refresh(in->motion_kind == motion_keyframes ? 4 : 0);
        if (now_mode == motion_mode_normal) display_first_extend_along_sight();
        draw_frame(now_mode);
        if (now_mode == motion_mode_normal) display_first_trim();
        // Set again before each step, because motion_step waits for input only when its flag comes
        // in nonzero.
        moving = 1;
        motion_step(moving);
        view_at(view_main).moving = moving;
        if (!motion_input_ptr()) break;
    }
    render_frame().update_messages = 1;
    gug_text_done();
    posform_refresh(0);
    if (!hooks.draw_frame) motion_frame_end();
    set_quality(g.saved_display_quality);
    // The last frame of the loop was drawn without textures, so after they are switched back on
    // the view is drawn once more.
    if (textures_off) {
        tessellation_globals().texture_display = true;
        if (in->static_updates_off) cmd_double_buffered(0);
        if (hooks.draw_frame)
            hooks.draw_frame();
        else
            motion_view_update();
        if (in->static_updates_off) cmd_double_buffered(0);
    }
}

int motion_poll_in_draw() {
    spaceball_poll();
    motion_input* in = motion_input_ptr();
    if (!in || in->pending == 0) return 0;
    auto& g = G();
    if (in->pending & single_key) motion_single_key();
    if (in->pending & buttons) motion_button_events(0);
    int result = 0;
    if (in->pending & stop) {
        // While the view moves the step after this frame ends the motion; a plain update drops it.
        if (!view_at(view_main).moving) in->pending &= ~(stop | device_data | key_motion);
        result = 1;
    } else if ((in->pending & (device_data | key_motion)) && !in->motion_updates_off) {
        // New movement makes the frame outdated, so it is given up unless updates during motion
        // are switched off.
        result = 1;
    }
    if ((in->pending & tick) && !in->static_updates_off && !in->motion_updates_off) {
        // During motion, or at reduced quality, a tick means the next frame is due and this one is
        // cut short.
        if (in->motion_kind != motion_none || g.display_quality != g.saved_display_quality) {
            result = 1;
        } else {
            // The static frame goes on drawing. Its tick is used up here, and the flag tells
            // motion_step not to wait for another; what has been drawn so far is copied to the
            // front so the user sees progress.
            g.static_tick_in_draw = 1;
            in->pending &= ~tick;
            if (!(motion_mode_globals().motion_mode & motion_mode_dset)) copy_back_to_front();
        }
    }
    return result;
}

int escape_pressed() {
    int found = 0;
    // Reads batch after batch until no key event is pending, and a find in any batch is kept, so
    // Esc is noticed even when other characters follow it.
    for (;;) {
        int count = 0;
        while (pn::input_get_keyboard(count) == 0) {
            std::uint8_t* buffer = nullptr;
            int size = 0;
            if (winsys::Get_key_buffer(buffer, size) != 0 || !buffer) continue;
            // Bounded by the reported count, the buffer's size and the scan limit, so the loop
            // below never reads past the buffer.
            const int n = std::min({count, size, escape_scan_limit});
            for (int i = 0; i < n; ++i)
                if (buffer[i] == char_escape || buffer[i] == char_escape2) found = 1;
            // In function-key mode Esc arrives as a key-down of its key number.
            if (n >= 2 && buffer[0] == std::uint8_t(winsys::function_key_down) &&
                buffer[1] == escape_key_number)
                found = 1;
        }
        std::uint32_t mask = 0;
        pn::input_inq(mask);
        if (!(mask & winsys::EV_KEY)) return found;
    }
}
