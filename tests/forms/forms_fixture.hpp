// Forms on the offscreen frame: the window layer opened once, the library state and the queues
// fresh for each test, the program's fonts and a small symbol file of our own installed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/resources.hpp"
#include "forms/form.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/font_source.hpp"
#include "winsys/fonts.hpp"
#include "winsys/frame.hpp"
#include "winsys/popups.hpp"
#include "winsys/pump.hpp"
#include "winsys/streams.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace forms_test {

inline constexpr std::uint32_t all_kinds = 0xFFFFFFFFu;

/// The embedded resources, and the test symbol file "FIsym" when the program embeds none.
inline void install_test_resources() {
    // Both vectors are static, so what the first call builds lives until the program ends and
    // later tests reuse it.
    static std::vector<std::uint8_t> symbols;
    static std::vector<base::Resource> table;
    if (table.empty()) {
        resources::install_embedded_resources();
        const std::vector<std::uint8_t> text = base::read_file(std::string(PN_TEST_DATA) + "/FIsym.glyphs");
        std::string error;
        auto font = winsys::parse_glyph_source(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), error);
        // A parse failure is recorded without stopping the test: symbols then stays empty, and a
        // missing "FISYM" entry is added with no bytes.
        EXPECT_TRUE(font) << error;
        if (font) symbols = winsys::font_file_bytes(*font);
        for (const base::Resource& r : base::all_resources())
            table.push_back(r);
        if (!base::find_resource("FISYM")) table.push_back({"FISYM", symbols});
    }
    base::install_resources(table);
}

/// A notification as the form's routine saw it.
struct Note {
    int form = 0, gadget = 0;
    double value = 0;
};

class FormsTest : public ::testing::Test {
  protected:
    // A failed ASSERT ends SetUp at once; GoogleTest then skips the test body but still runs
    // TearDown.
    void SetUp() override {
        auto& f = winsys::frame_state();
        if (!f.frame_open) {
            f.screen_width = 1024;
            f.screen_height = 768;
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        install_test_resources();
        winsys::connect_host_hooks();
        winsys::reset_pump();
        winsys::virtual_screen().scroll_x = winsys::virtual_screen().scroll_y = 0;
        winsys::reset_window_table();
        ASSERT_EQ(winsys::init_window_zero(), 0);
        winsys::reset_event_queues();
        winsys::reset_buttons();
        winsys::Map_left_to_middle();
        winsys::Enable_event_kinds(all_kinds);
        // Pumping may bring in events from the host, so the queues are emptied a second time and
        // the full mask is set again. A test then starts with nothing waiting except what it
        // queues itself.
        winsys::Pump_messages();
        winsys::reset_event_queues();
        winsys::Enable_event_kinds(all_kinds);
        forms::FIlib_reset();
        ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
    }

    void TearDown() override {
        forms::FIlib_reset();
        winsys::reset_window_table();
        winsys::reset_event_queues();
    }

    /// A form at a screen position whose notifications land in notes.
    forms::FI_form* make_form(int label, int x1, int y1, int x2, int y2) {
        forms::FI_form* f = nullptr;
        // The routine captures this, so it must not be called once the fixture is gone; TearDown
        // resets the library before that point.
        EXPECT_EQ(forms::FIf_new(
                      label, "",
                      [this](int fl, int gl, double v, forms::FI_form*) {
                          notes.push_back({fl, gl, v});
                      },
                      f),
                  forms::FI_ST_OK);
        f->x1 = std::int16_t(x1), f->y1 = std::int16_t(y1), f->x2 = std::int16_t(x2),
        f->y2 = std::int16_t(y2);
        return f;
    }

    /// Makes, defines and fits a gadget.
    forms::FI_gadget* add(forms::FI_form* f, int type, int label, forms::FI_gadget_def def) {
        // The gadget has to exist before it can be defined, and be defined before it is fitted.
        // Failures are recorded but do not stop the sequence.
        EXPECT_EQ(forms::FIgad_new(f, type, label), forms::FI_ST_OK);
        EXPECT_EQ(forms::FIgad_define(f, label, def), forms::FI_ST_OK);
        EXPECT_EQ(forms::FIgad_prepare(f, label), forms::FI_ST_OK);
        return forms::fi_find_gadget(f, label);
    }

    static forms::FI_gadget_def text_def(int x1, int y1, int x2, int y2, const char* text) {
        forms::FI_gadget_def d;
        // Gadget coordinates are unsigned 16-bit, unlike the signed ones of a form: -1 would
        // become 65535 here but stays -1 in make_form.
        d.x1 = std::uint16_t(x1), d.y1 = std::uint16_t(y1), d.x2 = std::uint16_t(x2),
        d.y2 = std::uint16_t(y2);
        d.attributes = forms::FI_ATTR_TEXT;
        d.text = text;
        d.font_name = "dutch801";
        d.body_size = 15;
        d.colour = forms::FI_BLACK;
        d.on_colour = forms::FI_BLACK;
        return d;
    }

    /// A press (transition 2: a click) of the forms' button in a window.
    static void click(int window, int x, int y, int transition = 2) {
        // This only queues the press. Nothing reacts until the test runs the queue, so several
        // presses and keys can be lined up in order first.
        winsys::ButtonEvent e;
        e.window = window, e.x = x, e.y = y, e.button = 1, e.transition = transition;
        ASSERT_EQ(winsys::queue_button_event(e), 0);
    }

    static void key(std::uint8_t c) {
        const std::uint8_t bytes[2] = {c, 0};
        ASSERT_EQ(winsys::queue_key_event(1, bytes), 0);
    }

    /// The window's pixel at (x, y) as 0x00BBGGRR.
    static std::uint32_t pixel(int window, int x, int y) {
        int w = 0, h = 0;
        auto px = winsys::window_pixels(window, w, h);
        // A point outside the window gives a value with its top byte set. Pixels and forms_rgb are
        // masked to 24 bits, so it can never equal a real colour.
        if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFF;
        // Pixels are stored row by row: in a window 200 wide, (3, 2) is element 2 * 200 + 3 = 403.
        return px[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF;
    }

    static std::uint32_t forms_rgb(int colour) {
        // The library colour is mapped to a palette index first, then masked like pixel(), so the
        // two results compare directly.
        return winsys::palette_rgb(unsigned(forms::FIlib_map_color(0, colour))) & 0xFFFFFF;
    }

    // Notifications in order of arrival. GoogleTest builds a new fixture object for each test, so
    // the list starts empty.
    std::vector<Note> notes;
};

} // namespace forms_test
