// A frame of a fixed size on the offscreen platform, shared by the screen tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/messages.hpp"
#include "platform/screen.hpp"

namespace screen_test {

inline constexpr int canvas_w = 640;
inline constexpr int canvas_h = 480;

// Starts each test from a 640 by 480 canvas with no windows, default painter and hit tester, and
// an empty message queue. A derived fixture with its own SetUp must call this one first.
class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::open_frame({"test", canvas_w, canvas_h + 40}));
        platform::set_canvas_size(canvas_w, canvas_h);
        platform::set_decoration_painter({});
        platform::set_hit_tester({});
        for (int h : platform::stacking_order())
            platform::destroy_window(h);
        // Presenting comes after the windows are gone and before the queue is emptied, so messages
        // raised by the cleanup do not reach the test.
        platform::present();
        platform::take();
        platform::clear_messages();
    }

    /// A shown window with a sizing frame and a caption, its client filled with one colour.
    int make_window(int tag, platform::Box outer, std::uint32_t colour) {
        platform::NewWindow plan;
        plan.tag = tag;
        plan.outer = outer;
        // The second inset is 4 for the frame plus 19 for the caption. The caption's 19 is given
        // again later in the list, so change both together.
        plan.decoration = {4, 4 + 19, 4, 4, true, true, 19, true, true, true};
        plan.title = "Window";
        const int h = platform::create_window(plan);
        int w = 0, ht = 0;
        auto px = platform::client_pixels(h, w, ht);
        std::fill(px.begin(), px.end(), colour);
        platform::show_window(h, true);
        return h;
    }

    std::vector<platform::Message> drain() {
        std::vector<platform::Message> out;
        // Takes until the queue has nothing left, keeping the order in which messages came.
        while (auto m = platform::take())
            out.push_back(*m);
        return out;
    }

    // Box corners are inclusive, so equal corners name one pixel.
    static std::uint32_t pixel(int x, int y) { return platform::read_canvas({x, y, x, y})[0]; }
};

inline int count(const std::vector<platform::Message>& list, platform::MessageKind kind) {
    int n = 0;
    for (const auto& m : list)
        n += m.kind == kind;
    return n;
}

} // namespace screen_test
