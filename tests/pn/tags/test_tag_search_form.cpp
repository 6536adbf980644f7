// The "Tag Search" form run from queued keys and presses on the offscreen frame.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "platform/screen.hpp"
#include "pn/model/found_list.hpp"
#include "pn/tags/tag_search.hpp"
#include "pn/tags/tags.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/windows.hpp"

namespace {

class TagSearchForm : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!winsys::frame_state().frame_open) {
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        winsys::connect_host_hooks();
        resources::install_embedded_resources();
        winsys::reset_event_queues();
        winsys::Enable_event_kinds(0xFFFFFFFFu);
        // After the queues: the library hands the window layer its keyboard buffer.
        forms::FIlib_reset();
        ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        found_list_clear();
    }
    void TearDown() override {
        forms::FIlib_reset();
        winsys::connect_host_hooks();
        winsys::reset_event_queues();
        found_list_clear();
    }
    /// A click on the form's cancel button, queued.
    static void press_cancel(forms::FI_form* form) {
        const forms::FI_gadget* cancel = forms::fi_find_gadget(form, tag_search_gadget::cancel);
        ASSERT_TRUE(cancel);
        winsys::ButtonEvent e;
        e.window = form->window, e.x = (cancel->x1 + cancel->x2) / 2, e.y = (cancel->y1 + cancel->y2) / 2;
        e.button = 1, e.transition = 2;
        winsys::queue_button_event(e);
    }
    static void key(std::uint8_t c) {
        const std::uint8_t bytes[2] = {c, 0};
        ASSERT_EQ(winsys::queue_key_event(1, bytes), 0);
    }
};

// A pattern that matches nothing leaves the form open with the text back in the field, in view and
// with the cursor after it, so that the user can go on typing.
TEST_F(TagSearchForm, NoMatchPutsThePatternBackInView) {
    ASSERT_EQ(tags_globals().current, nullptr); // no tags: every search answers "No Match Found"
    struct seen {
        int searches = 0;
        bool cancelled = false, message_shown = false;
        std::string text;
        int left = -1, cursor = -1;
    } s;
    forms::FI_form* shown = nullptr;
    forms::FIlib_set_notify_hook([&](int, int gadget, double, forms::FI_form* form) {
        shown = form;
        if (gadget == tag_search_gadget::pattern) ++s.searches;
        if (gadget != tag_search_gadget::cancel || s.cancelled) return;
        s.cancelled = true;
        forms::FI_gadget* g = forms::fi_find_gadget(form, tag_search_gadget::pattern);
        const forms::FI_field_part& f = forms::fi_field(*g);
        s.text = std::string(forms::fi_field_text(*g, 0));
        s.left = f.left_char;
        s.cursor = f.active_char;
        forms::FI_gadget* note = forms::fi_find_gadget(form, tag_search_gadget::no_match);
        s.message_shown = note && !note->has(forms::FI_ATTR_HIDDEN);
    });
    // The user, each time the program waits: first lets the form start its entry, then types the
    // pattern and Return, then presses cancel.
    int waits = 0;
    winsys::host_hooks().wait_message = [&](std::uint64_t) {
        if (++waits == 1) return;
        if (waits == 2) {
            for (char c : std::string("zzq\r"))
                key(std::uint8_t(c));
            return;
        }
        if (waits > 3) {
            // The window layer holds a press back until it knows it is no double click.
            if (waits > 1000) throw std::runtime_error("the form does not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
        }
        ASSERT_TRUE(shown);
        press_cancel(shown);
    };
    EXPECT_EQ(find_tag(), 1);
    ASSERT_TRUE(s.cancelled);
    EXPECT_GE(s.searches, 1);
    EXPECT_TRUE(s.message_shown);
    EXPECT_EQ(s.text, "zzq");
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.cursor, 3);
}

// A press on the caption of a view over the form, while the program waits in it, raises the view
// among the ordinary windows only: the form stays on top, where the user can still reach it.
TEST_F(TagSearchForm, StaysAboveAViewThatIsClickedWhileItWaits) {
    forms::FI_form* form = nullptr;
    int view = -1, form_handle = 0;
    std::vector<int> order_after_press;
    int waits = 0;
    winsys::host_hooks().wait_message = [&](std::uint64_t) {
        ++waits;
        if (waits == 1) {
            ASSERT_EQ(forms::FIlib_find_form_by_name(tag_search_form_file, form), forms::FI_ST_OK);
            form_handle = winsys::window_record(form->window)->handle;
            int x = 0, y = 0, w = 0, h = 0;
            forms::FIf_get_origin(form, x, y);
            forms::FIf_get_size(form, w, h);
            ASSERT_EQ(winsys::Open_caption_window(0, "View", x - 40, y + 10, x + w + 40, y + h + 40, view),
                      0);
            winsys::Reveal_window(view);
            const platform::Box outer = platform::window_outer(winsys::window_record(view)->handle);
            platform::inject_button(0, true, (outer.x1 + outer.x2) / 2, outer.y1 + 4);
            platform::inject_button(0, false, (outer.x1 + outer.x2) / 2, outer.y1 + 4);
            order_after_press = platform::stacking_order();
            return;
        }
        if (waits > 2) {
            if (waits > 1000) throw std::runtime_error("the form does not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
        }
        press_cancel(form);
    };
    EXPECT_EQ(find_tag(), 1);
    ASSERT_GE(view, 0);
    ASSERT_FALSE(order_after_press.empty());
    EXPECT_EQ(order_after_press.back(), form_handle) << "the view was raised over the form";
    winsys::Close_window(view);
}

} // namespace
