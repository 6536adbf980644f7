/*
 * Drives found_list_browse on the real position form and checks the entries it shows, the numbers
 * in its fields and its answer, 0 for accept and 1 for cancel. The fixture fills the found list
 * with one chunk of entries and two more; a wait hook then supplies the presses while a callback
 * records the steps. One fixture notifies the form directly, the other queues button events at the
 * gadgets' positions. The last test counts pixels while the browse waits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "platform/clock.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/model/found_list.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/ui/settings.hpp"
#include "resources/embedded.hpp"
#include "winsys/events.hpp"
#include "winsys/windows.hpp"

namespace {

/// The browse on the real position form, the user's presses scripted in the wait.
class FoundBrowse : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        // The forms library keeps its state for the whole process, so a later test in the same run
        // finds it started and skips this.
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        posform_reset_state();
        posform_create(pn::window_settings{});
        ASSERT_NE(position_form(), nullptr);
        found_list_clear();
        // The entries are the integers themselves cast to pointers and are never dereferenced
        // here. Two more than a chunk holds forces a second chunk, so a step has to cross from one
        // chunk to the other.
        for (std::intptr_t i = 1; i <= found_chunk_capacity + 2; ++i)
            found_list_add(reinterpret_cast<void*>(i));
    }
    void TearDown() override {
        found_list_clear();
        // The hooks left by a run refer to that run's locals, so they must not be called once it
        // has returned. Each run installs fresh ones and this drops the last.
        found_browse_set_hooks({});
        posform_reset_state();
        MotionTest::TearDown();
    }
    /// Runs the browse pressing the gadgets in turn; the entries shown and the numbers of field 111.
    int run(const std::vector<int>& presses, bool numbers = false) {
        found_browse_hooks h;
        h.position_form = position_form;
        // Ten times the entry makes the expected number easy to derive and distinct from the
        // position: entry 1022 gives 10220.
        h.tag_number = [](void* e) { return int(reinterpret_cast<std::intptr_t>(e)) * 10; };
        std::size_t next = 0;
        h.wait = [&](std::uint32_t, std::uint32_t& kind) {
            kind = 0;
            // When the script is used up, false ends the browse, so a press that fails to end it
            // shows up as a wrong result and not as a hang.
            if (next >= presses.size()) return false;
            // The field is read straight after the notification, so numbers_seen[i] is what the
            // form shows after press i, the closing press included.
            found_browse_notify(0, presses[next++], 0, position_form());
            numbers_seen.push_back(field(browse_gadget::number));
            return true;
        };
        found_browse_set_hooks(h);
        return found_list_browse([&](void* e) { shown.push_back(reinterpret_cast<std::intptr_t>(e)); },
                                 numbers);
    }
    static std::string field(int gadget) {
        std::string text;
        int select = 0, position = 0;
        forms::FIfield_get_text(position_form(), gadget, 0, 0, 32, text, select, position);
        return text;
    }
    std::vector<std::intptr_t> shown;
    std::vector<std::string> numbers_seen;
};

TEST_F(FoundBrowse, StepsWrapBothWaysAndTheAnswerSaysCancel) {
    namespace g = browse_gadget;
    // Newest chunk first: entries 1023 and 1024, then 1 onwards.
    EXPECT_EQ(run({g::next, g::next, g::accept}), 0);
    // The browse opens on entry 1023 without passing it to the callback. The first step goes to
    // 1024, the second crosses into the older chunk and reaches 1, at positions 2 and 3.
    EXPECT_EQ(shown, (std::vector<std::intptr_t>{found_chunk_capacity + 2, 1}));
    ASSERT_GE(numbers_seen.size(), 2u);
    EXPECT_NE(numbers_seen[0].find('2'), std::string::npos);
    EXPECT_NE(numbers_seen[1].find('3'), std::string::npos) << numbers_seen[0] << "/" << numbers_seen[1];
    EXPECT_NE(field(g::count).find(std::to_string(found_chunk_capacity + 2)), std::string::npos);

    // Both records only grow, so a second run in the same test needs them emptied first.
    shown.clear();
    numbers_seen.clear();
    EXPECT_EQ(run({g::previous, g::cancel}, true), 1);
    // Going back from the first entry wraps to the last, which is entry 1022 at position 1024,
    // since the newest chunk comes first.
    EXPECT_EQ(shown, (std::vector<std::intptr_t>{found_chunk_capacity}));
    EXPECT_NE(numbers_seen[0].find(std::to_string(found_chunk_capacity + 2)), std::string::npos);
    EXPECT_NE(field(g::tag_number).find(std::to_string(found_chunk_capacity * 10)), std::string::npos);
}

} // namespace

namespace {

/// The user's presses reach the browse as the program's wait hands them over: queued button events
/// on the position form's window, taken by the forms library and notified to the form.
class FoundBrowseClicks : public FoundBrowse {
  protected:
    void SetUp() override {
        FoundBrowse::SetUp();
        // A pressed button shows itself pressed for a few ticks of the real clock.
        platform::set_clock({});
    }
    // Aims at the middle of the gadget's box. The function has to return void because ASSERT_EQ
    // leaves it with a plain return, which ends this helper but not the test.
    static void click_on(int gadget) {
        int x = 0, y = 0, w = 0, h = 0;
        forms::FIgad_get_origin(position_form(), gadget, x, y);
        forms::FIgad_get_size(position_form(), gadget, w, h);
        winsys::ButtonEvent e;
        e.window = position_form_window(), e.x = x + w / 2, e.y = y + h / 2, e.button = 1, e.transition = 2;
        ASSERT_EQ(winsys::queue_button_event(e), 0);
    }
    int run_clicks(const std::vector<int>& presses) {
        found_browse_hooks h;
        h.position_form = position_form;
        std::size_t next = 0;
        h.wait = [&](std::uint32_t mask, std::uint32_t& kind) {
            // A click is queued only when the browse asks for button events; reporting the kind
            // then makes it take the event from the queue.
            if (next >= presses.size() || !(mask & winsys::EV_BUTTON)) return false;
            click_on(presses[next++]);
            kind = winsys::EV_BUTTON;
            return true;
        };
        found_browse_set_hooks(h);
        return found_list_browse([&](void* e) { shown.push_back(reinterpret_cast<std::intptr_t>(e)); },
                                 false);
    }
};

TEST_F(FoundBrowseClicks, PressingAcceptOrCancelOnTheFormEndsTheBrowse) {
    namespace g = browse_gadget;
    EXPECT_EQ(run_clicks({g::next, g::accept}), 0);
    EXPECT_EQ(shown, (std::vector<std::intptr_t>{found_chunk_capacity + 2}));
    shown.clear();
    EXPECT_EQ(run_clicks({g::previous, g::cancel}), 1);
    EXPECT_EQ(shown, (std::vector<std::intptr_t>{found_chunk_capacity}));
}

/// Pixels of a gadget's box in the position form's window that differ from the colour at (x, y).
int pixels_unlike(int gadget, int x, int y) {
    int gx = 0, gy = 0, gw = 0, gh = 0;
    forms::FIgad_get_origin(position_form(), gadget, gx, gy);
    forms::FIgad_get_size(position_form(), gadget, gw, gh);
    int w = 0, h = 0;
    // The pixels lie row after row, w to a row, so (x, y) is at y * w + x. The masking below drops
    // the top byte and compares the 24 colour bits.
    const auto px = winsys::window_pixels(position_form_window(), w, h);
    auto at = [&](int px_x, int px_y) {
        return px[std::size_t(px_y) * std::size_t(w) + std::size_t(px_x)] & 0xFFFFFF;
    };
    const std::uint32_t face = at(x, y);
    int differ = 0;
    // The box is cut at the window's right and lower edges to keep the index inside the pixels.
    // Nothing cuts it at the left or top, so the origin must not be negative.
    for (int py = gy; py < std::min(gy + gh, h); ++py)
        for (int qx = gx; qx < std::min(gx + gw, w); ++qx)
            differ += at(qx, py) != face;
    return differ;
}

TEST_F(FoundBrowseClicks, TheStepsAreDrawnOverThePanelsFrame) {
    namespace g = browse_gadget;
    found_browse_hooks h;
    h.position_form = position_form;
    std::vector<int> drawn;
    h.wait = [&](std::uint32_t, std::uint32_t&) {
        // An empty corner of the panel gives its face colour.
        for (int gadget : {g::previous, g::next, g::count, g::accept, g::cancel})
            drawn.push_back(pixels_unlike(gadget, 310, 140));
        return false;
    };
    found_browse_set_hooks(h);
    found_list_browse({}, false);
    // Five gadgets for one call of the wait: any other count means the browse waited more than
    // once or not at all.
    ASSERT_EQ(drawn.size(), 5u);
    for (std::size_t i = 0; i < drawn.size(); ++i)
        EXPECT_GT(drawn[i], 20) << "gadget " << i;
}

} // namespace
