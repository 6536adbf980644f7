// A main view looking north from the origin, a fresh motion record and a clock moved by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_moves.hpp"
#include "pn/motion/motion_timer.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/view_table.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pump.hpp"
#include "winsys/timers.hpp"

namespace motion_test {

/// Function-key numbers.
inline constexpr int key_pad8 = 42, key_pad_divide = 21, key_pad_plus = 9, key_pad0 = 85, key_esc = 55;

// Gives each test reset motion state, a view from the origin with its target 10 to the north, and
// time that stands still until advance_ticks moves it. Tests read frames_ and updates_ to see how
// often the hooks were called.
class MotionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& f = winsys::frame_state();
        // The frame window outlasts a single test, so it is opened just when none is open yet.
        if (!f.frame_open) {
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        winsys::connect_host_hooks();
        winsys::reset_timers();
        clock_.ms = 1000;
        ticks_ = 0;
        clock_.install();
        view_table_reset();
        view_record& v = view_at(view_main);
        v.eye = {0, 0, 0};
        v.target = {0, 10, 0};
        v.up = {0, 0, 1};
        v.width = 640;
        v.screen_dist = 320;
        motion_reset_state();
        motion_mode_reset_state();
        motion_timer_reset_state();
        posform_reset_state();
        // Emptied first, so that a hook set by an earlier test doesn't carry over; the two set
        // below capture this fixture.
        motion_hook_table() = motion_hooks{};
        frames_ = 0;
        motion_hook_table().draw_frame = [this] { ++frames_; };
        motion_hook_table().main_view_update = [this] { ++updates_; };
        winsys::reset_event_queues();
        winsys::Enable_event_kinds(0xFFFFFFFFu);
        winsys::Set_key_buffer(keys_, sizeof keys_);
        motion_init();
    }
    void TearDown() override {
        motion_exit();
        motion_reset_state();
        // The installed clock is a member of this fixture, so it is taken out before the fixture
        // ends, but after motion_exit has run.
        platform::set_clock({});
    }

    /// Moves the clock on by whole ticks (rounded to the millisecond, so no tick is lost).
    void advance_ticks(int ticks) {
        ticks_ += ticks;
        // Computed from the total, not added up call by call, so rounding doesn't build up: at 60
        // ticks a second, 1, 2 and 3 ticks give 17, 33 and 50 ms.
        clock_.ms = 1000 + (std::uint64_t(ticks_) * 1000 + 30) / 60;
    }

    static void key(int number, bool down) {
        const std::uint8_t bytes[2] = {
            std::uint8_t(down ? winsys::function_key_down : winsys::function_key_up), std::uint8_t(number)};
        winsys::queue_key_event(2, bytes);
        motion_keys_poll();
    }

    /// Holds a key for ticks, taking a key step once every period as the timer would.
    void hold(int number, int ticks, int period_tenths) {
        key(number, true);
        const int step = period_ticks(period_tenths);
        int flag = 1;
        for (int t = 0; t < ticks; t += step) {
            const int dt = std::min(step, ticks - t);
            advance_ticks(dt);
            // The last stretch takes no step here; the one after the key's release covers it. With
            // 20 ticks and a step of 8, the stretches are 8, 8 and 4: two steps in the loop, the
            // third after the release.
            if (t + dt < ticks) motion_key_step(flag);
        }
        key(number, false);
        motion_key_step(flag);
    }

    platform::ManualClock clock_;
    std::uint8_t keys_[80] = {};
    int frames_ = 0;
    int updates_ = 0;
    long ticks_ = 0;
};

} // namespace motion_test
