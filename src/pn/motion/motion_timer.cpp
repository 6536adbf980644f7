/*
 * Drains keyboard, serial and timer events and turns them into request bits in the pending word of
 * the shared motion_input record. One timer paces a small state machine (idle, updating, device
 * motion, device settling, keyboard motion): an expiry outside idle arms the next one and picks
 * the state that follows. Key presses enter a held list, and releases turn the time held into tick
 * totals per axis. Commands start, pace or stop the same machine. Loop state and timer id share
 * one record, so a change of state has to go with the matching arm or disarm.
 */
#include "pn/motion/motion_timer.hpp"

#include <algorithm>

#include "pn/motion/motion_input.hpp"
#include "pn/motion/spaceball.hpp"
#include "winsys/events.hpp"
#include "winsys/timers.hpp"

namespace {

using namespace motion_pending;

/// Function-key numbers of the keys the motion uses, and their actions.
struct key_action {
    int key;
    int action;
};
constexpr key_action key_actions[] = {
    {42, 1},                                                   // keypad 8: forward
    {75, 2},                                                   // keypad 2: back
    {65, 3},                                                   // keypad 6: right
    {53, 4},                                                   // keypad 4: left
    {31, 5},                                                   // keypad 7: forward left
    {43, 6},                                                   // keypad 9: forward right
    {63, 7},                                                   // keypad 1: back left
    {76, 8},                                                   // keypad 3: back right
    {32, 9},                                                   // Page Up: up
    {54, 10},                                                  // Page Down: down
    {9, 11},                                                   // keypad +: tilt up
    {20, 12},                                                  // keypad -: tilt down
    {10, 13},                                                  // keypad *: turn right
    {21, 14},                                                  // keypad /: turn left
    {55, key_stop}, {78, key_stop}, {85, key_constant_motion}, // keypad 0
};

/// Changes of the key times per action: sideways, up/down, forward/back, tilt, turn.
struct key_effect {
    // Positive is right, up, toward the user, tilt up and turn left; forward is therefore z = -1.
    int x, y, z, tilt, turn;
};
// Indexed by action, so the row order must follow the action numbers in key_actions; row 0 is a
// filler because actions start at 1.
constexpr key_effect key_effects[15] = {
    {0, 0, 0, 0, 0},   {0, 0, -1, 0, 0}, {0, 0, 1, 0, 0},  {1, 0, 0, 0, 0},  {-1, 0, 0, 0, 0},
    {-1, 0, -1, 0, 0}, {1, 0, -1, 0, 0}, {-1, 0, 1, 0, 0}, {1, 0, 1, 0, 0},  {0, 1, 0, 0, 0},
    {0, -1, 0, 0, 0},  {0, 0, 0, 1, 0},  {0, 0, 0, -1, 0}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, 1},
};

/// Keyboard, serial and timer events taken in one drain at most.
constexpr int drain_limit = 256;
// Other kinds of event stay queued and do not keep the drain loop running.
constexpr std::uint32_t drain_kinds = winsys::EV_KEY | winsys::EV_SERIAL | winsys::EV_TIMER;

motion_timer_state& T() {
    return motion_timer_globals();
}

bool idle_or_updating() {
    return T().loop_state == loop_idle || T().loop_state == loop_updating;
}

void disarm_when_updating() {
    if (T().loop_state == loop_updating) motion_timer_disarm();
}

int motion_period_ticks(const motion_input& in) {
    return period_ticks(in.motion_update_period);
}

// With no motion under way the slower-changing view uses its own static period; any motion kind
// switches to the motion period.
int idle_period_ticks(const motion_input& in) {
    return period_ticks(in.motion_kind == motion_none ? in.static_update_period : in.motion_update_period);
}

// Closes the gap in both arrays together, so a key and its press time keep the same index. The
// index must be below held_key_count, which is not checked here.
void remove_held(motion_input& in, int index) {
    for (int j = index; j + 1 < in.held_key_count; ++j) {
        in.held_keys[std::size_t(j)] = in.held_keys[std::size_t(j) + 1];
        in.key_press_time[std::size_t(j)] = in.key_press_time[std::size_t(j) + 1];
    }
    --in.held_key_count;
}

// Puts the action at the front of the held list, newest first, after removing any older entry for
// it, so an action is listed at most once.
void key_down(motion_input& in, int action, std::int32_t now) {
    for (int i = 0; i < in.held_key_count;)
        if (in.held_keys[std::size_t(i)] == action)
            remove_held(in, i);
        else
            ++i;
    // Starting at held_key_limit - 1 at the latest keeps the shift inside the arrays. When the
    // list is full, the oldest entry is overwritten and the count stays at the limit.
    for (int j = std::min<int>(in.held_key_count, held_key_limit - 1); j > 0; --j) {
        in.held_keys[std::size_t(j)] = in.held_keys[std::size_t(j - 1)];
        in.key_press_time[std::size_t(j)] = in.key_press_time[std::size_t(j - 1)];
    }
    in.held_keys[0] = std::uint8_t(action);
    in.key_press_time[0] = now;
    if (in.held_key_count < held_key_limit) ++in.held_key_count;
    // Keyboard pacing starts only from idle or updating; during device motion the key just waits
    // in the list until the settling step looks at it.
    if (idle_or_updating() && in.motion_kind == motion_none) {
        disarm_when_updating();
        motion_timer_arm(motion_period_ticks(in));
        in.pending |= key_motion;
        motion_loop_state_set(loop_keyboard_motion);
    }
}

// Credits the ticks since the press and drops the entry. A release whose press is no longer
// listed, such as one pushed out of a full list, adds nothing.
void key_up(motion_input& in, int action, std::int32_t now) {
    for (int i = 0; i < in.held_key_count; ++i) {
        if (in.held_keys[std::size_t(i)] != action) continue;
        key_motion_apply(action, now - in.key_press_time[std::size_t(i)]);
        remove_held(in, i);
        return;
    }
}

} // namespace

motion_timer_state& motion_timer_globals() {
    static motion_timer_state state;
    return state;
}

void motion_timer_reset_state() {
    motion_timer_globals() = motion_timer_state{};
}

// Raises the wait to at least one tick. Arming replaces the stored id without cancelling the
// earlier timer, whose expiry then no longer matches and is ignored by spaceball_poll.
void motion_timer_arm(int ticks) {
    int timer = -1;
    if (winsys::Arm_timer(std::max(1, ticks), 0, timer) == 0) T().timer = timer;
}

// May be called when nothing is armed, since -1 marks that no timer is held.
void motion_timer_disarm() {
    if (T().timer >= 0) winsys::Disarm_timer(T().timer);
    T().timer = -1;
}

void motion_loop_state_set(int state) {
    T().loop_state = state;
}

int key_motion_map(int key) {
    for (const auto& k : key_actions)
        if (k.key == key) return k.action;
    return 0;
}

// Adds to the totals rather than setting them, so several keys combine. Action 5 held for 10 ticks
// adds -10 sideways and -10 forward/back. The pending flag keeps a key that was already released
// from being overlooked at the next expiry.
void key_motion_apply(int action, int ticks) {
    motion_input* in = motion_input_ptr();
    if (!in || action < 1 || action > 14) return;
    const key_effect& e = key_effects[action];
    in->key_trans_time[0] += e.x * ticks;
    in->key_trans_time[1] += e.y * ticks;
    in->key_trans_time[2] += e.z * ticks;
    in->key_rot_time[0] += e.tilt * ticks;
    in->key_rot_time[1] += e.turn * ticks;
    in->key_motion_pending = 1;
}

void motion_keys_poll() {
    int count = 0;
    // The event is taken before the input record is checked, so a key press is used up even when
    // there is no record.
    if (winsys::Take_key_event(count) != 0) return;
    std::uint8_t* buffer = nullptr;
    int size = 0;
    if (winsys::Get_key_buffer(buffer, size) != 0 || !buffer) return;
    motion_input* in = motion_input_ptr();
    // Only function-key events (a marker and a key number) are motion keys; typed characters are not.
    if (!in || count < 2 || size < 2) return;
    const std::uint8_t marker = buffer[0];
    if (marker == std::uint8_t(winsys::function_key_down))
        T().key_up_marker = 0;
    else if (marker == std::uint8_t(winsys::function_key_up))
        T().key_up_marker = 1;
    else
        return;
    const int action = key_motion_map(buffer[1]);
    if (action == 0) return;
    const std::int32_t now = tick_clock();
    // Codes with the low four bits clear are single commands: they act on the press, ignore the
    // release and never enter the held list. Actions 1 to 14 go past this test.
    if ((action & 0xF) == 0) {
        if (!T().key_up_marker) {
            in->last_key = std::uint8_t(action);
            in->pending |= single_key;
        }
        return;
    }
    if (T().key_up_marker)
        key_up(*in, action, now);
    else
        key_down(*in, action, now);
}

void motion_timer_expired() {
    motion_input* in = motion_input_ptr();
    if (!in) return;
    auto& t = T();
    // The timer that expired is spent; clearing its id first means a failed arm below leaves no
    // stale id behind.
    t.timer = -1;
    // True also for a key pressed and released between two expiries, which leaves the held list
    // empty but its ticks waiting.
    const bool keys = in->held_key_count > 0 || in->key_motion_pending;
    switch (t.loop_state) {
    case loop_updating:
        in->pending |= tick;
        motion_timer_arm(idle_period_ticks(*in));
        break;
    // Device motion alternates with a short settling wait; only the end of that wait decides
    // whether device data, keys or plain updating comes next.
    case loop_device_motion:
        motion_timer_arm(device_settle_ticks);
        t.loop_state = loop_device_settling;
        break;
    case loop_device_settling:
        if (in->motion_kind == motion_none && in->data_count != 0) {
            // The settling wait counts toward the motion period: with a period of 10 ticks and a
            // settling time of 2, 8 remain. A period no longer than the settling time gives 1.
            const int wait = motion_period_ticks(*in) - device_settle_ticks;
            motion_timer_arm(wait <= 0 ? 1 : wait);
            in->pending |= device_data;
            t.loop_state = loop_device_motion;
        } else if (in->motion_kind == motion_none && keys) {
            motion_timer_arm(motion_period_ticks(*in));
            in->pending |= key_motion;
            t.loop_state = loop_keyboard_motion;
        } else {
            motion_timer_arm(idle_period_ticks(*in));
            in->pending |= tick;
            t.loop_state = loop_updating;
        }
        break;
    case loop_keyboard_motion:
        if (!keys) {
            motion_timer_arm(period_ticks(in->static_update_period));
            in->pending |= tick;
            t.loop_state = loop_updating;
        } else {
            // Keys are still active, so the motion period is kept; if another motion kind has
            // taken over, the expiry becomes a plain tick and the loop returns to updating.
            motion_timer_arm(motion_period_ticks(*in));
            if (in->motion_kind == motion_none) {
                in->pending |= key_motion;
            } else {
                in->pending |= tick;
                t.loop_state = loop_updating;
            }
        }
        break;
    // An expiry in the idle state arms nothing, so the loop rests until a key or command starts
    // it.
    default:
        break;
    }
}

void spaceball_set_mode(std::uint32_t word) {
    using namespace motion_command;
    motion_input* in = motion_input_ptr();
    if (!in) return;
    // Clears the flag bit so the switch compares the bare command.
    word &= ~engine_flag;
    const int arg = in->device_command_arg;
    auto& t = T();
    switch (word) {
    case arm_update:
        if (t.loop_state != loop_idle) motion_timer_disarm();
        t.loop_state = loop_updating;
        motion_timer_arm(period_ticks(arg));
        break;
    case keys_start:
    case keys_start_if:
        // The conditional start does nothing when its argument is 0; otherwise both start commands
        // behave alike, and neither interrupts device or keyboard motion.
        if (word == keys_start_if && arg == 0) break;
        if (!idle_or_updating()) break;
        disarm_when_updating();
        motion_timer_arm(period_ticks(in->motion_update_period));
        t.loop_state = loop_keyboard_motion;
        break;
    case null_region:
        // The mask keeps the low five bits, so 35 is sent as 3; the two feel settings keep six
        // bits, 0 to 63.
        spaceball_send_setting('N', arg & 0x1F);
        break;
    case trans_feel:
        spaceball_send_setting('T', arg & 0x3F);
        break;
    case rotate_feel:
        spaceball_send_setting('R', arg & 0x3F);
        break;
    case reset_device:
        spaceball_reinit();
        disarm_when_updating();
        t.loop_state = loop_idle;
        break;
    case disarm:
        motion_timer_disarm();
        t.loop_state = loop_idle;
        break;
    case disarm_idle:
        if (t.loop_state == loop_updating) {
            motion_timer_disarm();
            t.loop_state = loop_idle;
        }
        break;
    case close_device:
        spaceball_close();
        break;
    default:
        break;
    }
}

void spaceball_poll() {
    motion_input* in = motion_input_ptr();
    // The bound lets the caller go on even if events arrive as fast as they are taken.
    for (int n = 0; n < drain_limit; ++n) {
        std::uint32_t pending = 0;
        winsys::Query_pending_kinds(pending);
        if (!(pending & drain_kinds)) return;
        // Without an input record the serial event is still taken and dropped; left in the queue,
        // it would stay pending and use up the remaining rounds.
        if ((pending & winsys::EV_SERIAL) && in)
            spaceball_read(in->device_port);
        else if (pending & winsys::EV_SERIAL) {
            winsys::SerialEvent e;
            winsys::Take_serial_event(e);
        }
        if (pending & winsys::EV_KEY) motion_keys_poll();
        if (pending & winsys::EV_TIMER) {
            std::int32_t timer = 0;
            // Comparing ids discards expiries of timers that have since been replaced or disarmed,
            // which would otherwise advance the state machine early.
            if (winsys::Take_timer_event(timer) == 0 && timer == T().timer) motion_timer_expired();
        }
    }
}
