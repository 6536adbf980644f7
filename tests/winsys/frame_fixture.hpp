// The frame on the offscreen platform, opened once and reset for each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "winsys/about.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/popups.hpp"
#include "winsys/pump.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace frame_test {

inline constexpr int screen_w = 1024;
inline constexpr int screen_h = 768;
inline constexpr std::uint32_t all_kinds = 0xFFFFFFFFu;

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& f = winsys::frame_state();
        if (!f.frame_open) {
            f.screen_width = screen_w;
            f.screen_height = screen_h;
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        winsys::connect_host_hooks();
        winsys::reset_pump();
        winsys::virtual_screen().scroll_x = winsys::virtual_screen().scroll_y = 0;
        ASSERT_EQ(winsys::init_window_zero(), 0);
        winsys::reset_event_queues();
        winsys::reset_buttons();
        winsys::Enable_event_kinds(all_kinds);
        settle();
    }

    /// Runs the pump until the screen has nothing more to say, then empties the queues.
    void settle() {
        winsys::Pump_messages();
        winsys::Pump_messages();
        winsys::reset_event_queues();
        winsys::Enable_event_kinds(all_kinds);
    }

    static int repaint_count() {
        int n = 0;
        winsys::RepaintEvent e;
        while (winsys::Take_repaint_event(e) == 0)
            ++n;
        return n;
    }

    /// A displayed caption window with a sizing frame at a client box.
    static int open_view(int x1, int y1, int x2, int y2, const char* title = "View") {
        int w = -1;
        EXPECT_EQ(winsys::Open_caption_window(0, title, x1, y1, x2, y2, w), 0);
        EXPECT_EQ(winsys::Reveal_window(w), 0);
        return w;
    }

    static platform::Box client_of(int window) {
        return platform::window_client(winsys::window_record(window)->handle);
    }
};

} // namespace frame_test
