// The motion timer loop and the motion keys.
//
// One one-shot software timer paces the motion: a small state machine decides, at each expiry,
// whether an update, a device step or a key step is due and raises the matching bit in the motion
// input record. The keypad, Page Up, Page Down and Esc arrive as function-key down and up events; a
// held key is timed with the motion clock. This is also the entry through which the engine gives the
// six-axis device its command words.
#pragma once

#include <cstdint>

/// States of the loop.
enum motion_loop_code : int {
    loop_idle = 0,
    loop_updating = 1,
    loop_device_motion = 2,
    loop_device_settling = 3,
    loop_keyboard_motion = 4
};

/// Command words (taken without bit 31).
namespace motion_command {
inline constexpr std::uint32_t arm_update = 0x1;
inline constexpr std::uint32_t keys_start = 0x2;
inline constexpr std::uint32_t keys_start_if = 0x4;
inline constexpr std::uint32_t null_region = 0x10;
inline constexpr std::uint32_t trans_feel = 0x20;
inline constexpr std::uint32_t rotate_feel = 0x40;
inline constexpr std::uint32_t reset_device = 0x80;
inline constexpr std::uint32_t disarm = 0x8000000;
inline constexpr std::uint32_t disarm_idle = 0x20000000;
inline constexpr std::uint32_t close_device = 0x40000000;
inline constexpr std::uint32_t engine_flag = 0x80000000u;
} // namespace motion_command

/// Ticks the settling wait after a device step lasts.
inline constexpr int device_settle_ticks = 7;

struct motion_timer_state {
    int loop_state = loop_idle;
    int timer = -1;
    int key_up_marker = 0;
};
motion_timer_state& motion_timer_globals();
void motion_timer_reset_state();

/// Gives the loop a command word; its argument is read from the record's device_command_arg.
void spaceball_set_mode(std::uint32_t word);
/// Drains the pending keyboard, serial and timer events of the loop (bounded: it stops after a
/// batch so that a chattering device cannot hold the program).
void spaceball_poll();
/// Takes one keyboard event and handles its bytes.
void motion_keys_poll();
void motion_timer_expired();
void motion_loop_state_set(int state);
/// Adds ticks held of an action to the key times.
void key_motion_apply(int action, int ticks);
/// The action of a function-key number: 1..14 motion, 16 or 128 single keys, 0 none.
int key_motion_map(int key);

/// Arms the loop's one-shot timer for ticks (at least one).
void motion_timer_arm(int ticks);
void motion_timer_disarm();
