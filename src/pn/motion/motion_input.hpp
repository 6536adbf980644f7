// The motion input record and the motion engine's settings.
//
// The motion keys (motion_timer) and the six-axis device (spaceball) collect their input here; the
// engine (motion_engine) turns it into steps of the main view. The record exists between motion_init
// and motion_exit; every entry point does nothing while it is absent. Angles are radians inside the
// engine and degrees on the forms; motion time is counted in ticks of 1/60 s and update periods are
// kept in tenths of a second.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <numbers>

/// Bits of motion_input::pending.
namespace motion_pending {
inline constexpr std::uint32_t tick = 0x1;         ///< an update tick is due
inline constexpr std::uint32_t single_key = 0x2;   ///< a single key code waits in last_key
inline constexpr std::uint32_t key_motion = 0x4;   ///< key time waits to be applied
inline constexpr std::uint32_t device_data = 0x8;  ///< device data waits to be applied
inline constexpr std::uint32_t buttons = 0x10;     ///< device button words are queued
inline constexpr std::uint32_t stop = 0x40000000u; ///< the motion is to stop
} // namespace motion_pending

/// Kinds of automatic motion (motion_input::motion_kind).
enum motion_kind_code : std::uint8_t { motion_none = 0, motion_constant = 1, motion_keyframes = 2 };

/// Codes of the single keys (action codes with the low four bits clear).
inline constexpr std::uint8_t key_constant_motion = 16;
inline constexpr std::uint8_t key_stop = 128;

/// Most held motion keys and queued device button words.
inline constexpr int held_key_limit = 10;
inline constexpr int button_queue_limit = 50;

/// Ticks of the motion clock per second, and per tenth of a second of an update period.
inline constexpr int ticks_per_second = 60;
inline constexpr int ticks_per_tenth = 6;

/// Default update periods, tenths of a second.
inline constexpr int default_motion_update_period = 7;
inline constexpr int default_static_update_period = 20;

/// Values of axis_lock_mode: normal motion, encircle on track 0..2 (1..3), display-set move.
inline constexpr std::uint8_t axis_lock_normal = 0;
inline constexpr std::uint8_t axis_lock_dset = 4;

struct motion_input {
    /// 0 for COM1; the number the environment gave less one, which may name no port (0..3 do)
    std::int32_t device_port = 0;
    std::uint32_t pending = 0; ///< motion_pending bits
    std::int32_t device_command = 0;
    std::int32_t device_command_arg = 0;
    std::int32_t static_update_period = default_static_update_period;
    std::int32_t motion_update_period = default_motion_update_period;
    std::array<double, 3> device_trans{};         ///< x right, y up, z toward the user
    std::array<double, 3> device_rot{};           ///< about x (tilt), y (turn), z (roll)
    std::array<std::int32_t, 3> key_trans_time{}; ///< ticks held: right, up, toward the user
    std::array<std::int32_t, 3> key_rot_time{};   ///< ticks held: tilt up, turn left, unused
    std::array<std::int32_t, held_key_limit> key_press_time{};
    std::int32_t current_frame = 0;
    std::array<std::int16_t, button_queue_limit> button_events{};
    /// Device packets since the last step; wide enough that no burst can wrap it to "no data".
    std::uint32_t data_count = 0;
    std::uint8_t device_ok = 0;
    std::uint8_t push_time_averaging = 0;
    std::uint8_t button_event_count = 0;
    std::uint8_t motion_kind = motion_none;
    std::uint8_t key_motion_pending = 0;
    std::uint8_t last_key = 0;
    std::uint8_t held_key_count = 0;
    std::array<std::uint8_t, held_key_limit> held_keys{}; ///< action codes 1..14, most recent first
    std::uint8_t axis_lock_mode = axis_lock_normal;
    std::uint8_t axis_lock_axis = 0;
    std::int16_t static_updates_off = 0;
    std::int16_t motion_updates_off = 0;
    std::uint8_t device_indicator = 0;
    /// The first 11 characters of the main window's title, terminated; the engine never reads it.
    std::array<char, 12> title_text{};
};

/// Direction references of motion.
enum direction_reference_code : int { reference_view = 0, reference_track = 1, reference_north = 2 };

/// Device move modes.
enum spaceball_move_code : int { move_free = 0, move_priority = 1, move_axis_priority = 2 };

/// The engine's settings and state; motion_reset_state puts back the start-up values.
struct motion_state {
    std::unique_ptr<motion_input> input;                  ///< null before motion_init and after motion_exit
    double keyboard_trans_speed = 1.0 / ticks_per_second; ///< design units per tick
    double keyboard_rot_speed = 2.0 * std::numbers::pi / 180 / ticks_per_second; ///< radians per tick
    double device_trans_scale = 6.25e-8;
    double device_rot_scale = 2.0 * std::numbers::pi / 180 * 6.25e-8;
    double master_unit_length = 1.0;
    int display_quality = 0; ///< the quality the main view is drawn at now
    int saved_display_quality = 0;
    int motion_shading_mode = 3;
    int texture_off_in_motion = 0;
    int saved_texture_display = 0;
    int spaceball_move_mode = move_priority;
    int device_sign_only = 0;
    int spaceball_null_region = 20;
    int spaceball_trans_feel = 0;
    int spaceball_rotate_feel = 0;
    int direction_reference = reference_view;
    double step_value = 0;       ///< length of the last step, design units
    double motion_step_size = 0; ///< the step of the constant motion under way
    double encircle_step = 5.0;  ///< degrees
    int encircle_forward = 0;
    double track_bearing = 0;   ///< degrees
    double track_elevation = 0; ///< degrees
    int static_tick_in_draw = 0;
    std::uint64_t clock_origin_ms = 0;
    bool clock_origin_set = false;
};
motion_state& motion_globals();
/// Drops the record and puts every setting back (tests).
void motion_reset_state();

/// The record, or null.
motion_input* motion_input_ptr();

/// Ticks of 1/60 s since the program started, from the program's one clock (platform::now_ms),
/// rounded to the nearest tick.
std::int32_t tick_clock();
/// What the timing key-ins keep beside the ticks: milliseconds since the program started, and three
/// words the clock sets to 0.
struct tick_record {
    std::int32_t elapsed_ms = 0;
    std::array<std::int32_t, 3> spare{};
};
/// The ticks, and (when a record is given) the milliseconds into it.
std::int32_t tick_clock(tick_record* record);
/// Milliseconds since the program started, from the same clock.
std::int64_t motion_clock_ms();

/// Ticks of an update period in tenths; at least one tick, so that a period of 0 still paces.
int period_ticks(int tenths);
