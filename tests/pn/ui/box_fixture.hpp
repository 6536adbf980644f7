// Modal boxes on the offscreen frame. A box flushes queued presses as it opens, so a test scripts
// its input as steps run from inside the box's wait: a repaint of a window no form owns reaches the
// application's repaint hook, which plays the next step (a click on a gadget of the box, or keys).
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "box_capture.hpp"
#include "forms/field.hpp"
#include "forms/library.hpp"
#include "forms/test_field_fixture.hpp"

namespace box_test {

/// A window number no form uses, whose repaints drive the script.
inline constexpr int script_window = 33;

class BoxTest : public field_test::FieldTest {
  protected:
    void SetUp() override {
        FieldTest::SetUp();
        forms::FIf_destroy(form);
        form = nullptr;
        notes.emplace();
        forms::fi_app_hooks().view_refresh_pending = [this](const winsys::RepaintEvent&) {
            winsys::RepaintEvent taken;
            winsys::Take_repaint_event(taken);
            if (!steps.empty()) {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
                if (!steps.empty()) poke();
            }
            return 1;
        };
    }
    void TearDown() override {
        forms::fi_app_hooks().view_refresh_pending = nullptr;
        notes.reset();
        FieldTest::TearDown();
    }

    /// Queues the steps; the first runs once the box waits.
    void script(std::initializer_list<std::function<void()>> list) {
        for (const auto& s : list)
            steps.push_back(s);
        poke();
    }

    static void poke() {
        winsys::RepaintEvent e;
        e.window = script_window;
        e.flags = winsys::repaint_always;
        winsys::queue_repaint_event(e);
    }

    /// The shown form with this label (the newest), or null.
    static forms::FI_form* shown_form(int label) {
        for (auto it = forms::fi_lib().form_table.rbegin(); it != forms::fi_lib().form_table.rend(); ++it)
            if (*it && (*it)->label == label && (*it)->window >= 0) return it->get();
        return nullptr;
    }

    /// A click on the middle of a gadget of the shown form with this label.
    static std::function<void()> click_gadget(int form_label, int gadget) {
        return [form_label, gadget] {
            forms::FI_form* f = shown_form(form_label);
            ASSERT_NE(f, nullptr);
            int x = 0, y = 0, w = 0, h = 0;
            ASSERT_EQ(forms::FIgad_get_origin(f, gadget, x, y), forms::FI_ST_OK);
            forms::FIgad_get_size(f, gadget, w, h);
            click(f->window, x + w / 2, y + h / 2);
        };
    }

    static std::function<void()> type(std::string text) {
        return [text] {
            for (char c : text)
                key(std::uint8_t(c));
        };
    }

    /// A step that looks at the shown form.
    static std::function<void()> inspect(int form_label, std::function<void(forms::FI_form*)> look) {
        return [form_label, look] {
            forms::FI_form* f = shown_form(form_label);
            ASSERT_NE(f, nullptr);
            look(f);
        };
    }

    static std::string row_text(forms::FI_form* f, int label, int row) {
        std::string t;
        int select = 0, position = 0;
        forms::FIfield_get_text(f, label, row, 0, 200, t, select, position);
        return t;
    }

    static int forms_left() {
        int n = 0;
        for (const auto& f : forms::fi_lib().form_table)
            if (f) ++n;
        return n;
    }

    std::deque<std::function<void()>> steps;
    /// Notes shown meanwhile (set up after the window layer has its host hooks).
    std::optional<ui_test::BoxCapture> notes;
};

} // namespace box_test
