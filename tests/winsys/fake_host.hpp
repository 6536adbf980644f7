// A host for the window layer's tests: a clock moved by hand, waits that jump the clock to their
// deadline, and windows with plain pixel buffers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pen.hpp"
#include "winsys/timers.hpp"

namespace winsys_test {

struct FakeWindow {
    bool exists = false;
    bool displayed = true;
    bool iconic = false;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

struct FakeHost {
    std::uint64_t now = 1000;
    int pumps = 0;
    int waits = 0;
    std::uint64_t last_deadline = 0;
    bool menu_mode = false;
    bool frame = true;
    int beeps = 0;
    std::array<FakeWindow, 64> windows{};

    // Each hook captures this, so the host must stay at the same address and outlive the hooks.
    // Any hook set before this call is dropped.
    void install() {
        winsys::reset_host_hooks();
        winsys::HostHooks& h = winsys::host_hooks();
        h.now_ms = [this] { return now; };
        h.pump_messages = [this] { ++pumps; };
        // Waiting takes no real time: with now at 1000, a deadline of 1250 moves the clock to
        // 1250, while one of 900 leaves it alone, so time never runs backwards.
        h.wait_message = [this](std::uint64_t deadline) {
            ++waits;
            last_deadline = deadline;
            if (deadline == UINT64_MAX)
                throw std::runtime_error("wait without a deadline would block for ever");
            if (deadline > now) now = deadline;
        };
        h.frame_exists = [this] { return frame; };
        h.menu_mode_on = [this] { return menu_mode; };
        h.beep = [this] { ++beeps; };
        // The mask keeps the index within the 64 slots: 64 wraps to window 0 and -1 to window 63.
        h.window_exists = [this](int w) { return windows[w & 63].exists; };
        h.surface = [this](int w) -> std::optional<winsys::SurfaceView> {
            FakeWindow& fw = windows[w & 63];
            if (!fw.exists) return std::nullopt;
            return winsys::SurfaceView{fw.pixels, fw.width, fw.height, fw.displayed, fw.iconic};
        };
    }

    // Number indexes the array directly here, so it must be 0 to 63. Reopening a window replaces
    // its size and pixels but keeps displayed and iconic as they were.
    FakeWindow& open(int number, int width = 0, int height = 0, std::uint32_t fill = 0) {
        FakeWindow& w = windows[number];
        w.exists = true;
        w.width = width;
        w.height = height;
        w.pixels.assign(static_cast<std::size_t>(width) * height, fill);
        winsys::reset_pen_state(number, width, height);
        winsys::reset_window_input(number);
        return w;
    }

    // Rows are stored one after another: in a window 10 wide, x 3 and y 2 read element 23. The
    // point must lie inside the window.
    std::uint32_t pixel(int window, int x, int y) const {
        const FakeWindow& w = windows[window];
        return w.pixels[static_cast<std::size_t>(y) * w.width + x];
    }
};

/// Resets every module of the window layer and installs a fresh fake host.
class WindowLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        winsys::reset_event_queues();
        winsys::reset_buttons();
        winsys::reset_timers();
        winsys::reset_pens();
        host.install();
    }
    // Drops the lambdas pointing into host before the fixture destroys it.
    void TearDown() override { winsys::reset_host_hooks(); }

    FakeHost host;
};

// Puts x in the low 16 bits and y in the high 16, so pack(3, 2) gives 0x00020003. A negative x or
// one above 65535 would spill into y's bits.
inline std::uint32_t pack(int x, int y) {
    return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16;
}

} // namespace winsys_test
