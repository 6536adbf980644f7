// A gallery form with every gadget type of the library, drawn in an emulated window. With
// PN_FORMS_GALLERY set to a file name, the window's pixels are written there as a PPM picture.
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "forms/draw.hpp"
#include "forms_fixture.hpp"

using namespace forms;
using forms_test::FormsTest;

namespace {

class Gallery : public FormsTest {
  protected:
    FI_gadget_def box(int x1, int y1, int x2, int y2) {
        FI_gadget_def d;
        d.x1 = std::uint16_t(x1), d.y1 = std::uint16_t(y1), d.x2 = std::uint16_t(x2),
        d.y2 = std::uint16_t(y2);
        d.colour = FI_BLACK;
        d.on_colour = FI_BLACK;
        d.font_name = "dutch801";
        d.body_size = 15;
        return d;
    }

    FI_form* build() {
        FI_form* f = make_form(7, 40, 40, 600, 440);
        add(f, FI_KIND_TEXT, 11, text_def(20, 14, 20, 14, "Gadget gallery\nsecond line of text"));
        add(f, FI_KIND_BUTTON, 12, text_def(20, 70, 130, 104, "Apply"));
        add(f, FI_KIND_BUTTON, 13, text_def(140, 70, 250, 104, "Cancel"));
        FIgad_set_on(f, 13);
        FI_gadget_def sym = box(260, 70, 300, 104);
        sym.font_name = "FIsym";
        sym.symbol = 5;
        add(f, FI_KIND_BUTTON, 14, sym);
        FIgad_new(f, FI_KIND_TOGGLE, 15);
        FIgad_define(f, 15, text_def(20, 120, 180, 154, "Shaded"));
        FIgad_set_off_text(f, 15, "Wireframe");
        FIgad_prepare(f, 15);
        FIgad_new(f, FI_KIND_TOGGLE, 16);
        FIgad_define(f, 16, text_def(190, 120, 350, 154, "Shaded"));
        FIgad_set_off_text(f, 16, "Wireframe");
        FIgad_prepare(f, 16);
        FIgad_set_on(f, 16);
        add(f, FI_KIND_CHECK, 17, text_def(20, 170, 20, 170, "Stereo"));
        FI_gadget* checked = add(f, FI_KIND_CHECK, 18, text_def(150, 170, 150, 170, "Fast redraw"));
        FIgad_set_on(f, 18);
        fi_fit_gadget(*checked);

        FIgad_new(f, FI_KIND_SLIDER, 19);
        FI_gadget* s = fi_find_gadget(f, 19);
        s->slider.low = 0, s->slider.high = 10, s->slider.decimals = 1;
        s->slider.display = FI_SHOW_LOW | FI_SHOW_VALUE | FI_SHOW_HIGH;
        FI_gadget_def sd = box(20, 210, 350, 250);
        sd.value = 3.5;
        sd.on_colour = FI_DK_BLUE;
        FIgad_define(f, 19, sd);
        FIgad_prepare(f, 19);

        FIgad_new(f, FI_KIND_GAUGE, 20);
        FI_gadget* g = fi_find_gadget(f, 20);
        g->gauge.high = 100, g->gauge.segments = 10;
        FI_gadget_def gd = box(20, 270, 350, 290);
        gd.value = 35;
        gd.on_colour = FI_GREEN;
        FIgad_define(f, 20, gd);

        FIgad_new(f, FI_KIND_DIAL, 21);
        FI_gadget* dial = fi_find_gadget(f, 21);
        dial->dial.value_per_radian = float(100 / (2 * std::numbers::pi));
        dial->dial.ticks = 8;
        dial->dial.start_angle = float(std::numbers::pi / 2);
        FI_gadget_def dd = box(380, 20, 520, 160);
        dd.value = 30;
        FIgad_define(f, 21, dd);
        FIgad_prepare(f, 21);

        FI_gadget_def line = box(20, 305, 350, 305);
        FIgad_new(f, FI_KIND_LINE, 22);
        FIgad_define(f, 22, line);
        FIgad_set_effect(f, 22, FI_LINE_DOUBLE);
        FI_gadget_def rect = box(380, 180, 520, 230);
        rect.on_colour = FI_LT_YELLOW;
        FIgad_new(f, FI_KIND_RECTANGLE, 23);
        FIgad_define(f, 23, rect);
        FIgad_set_effect(f, 23, FI_LINE_FILLED);
        FI_gadget_def symbol = box(440, 196, 440, 196);
        symbol.font_name = "FIsym";
        symbol.symbol = 16;
        symbol.colour = FI_DK_GREEN;
        add(f, FI_KIND_SYMBOL, 24, symbol);
        FIgad_new(f, FI_KIND_BEVEL, 25);
        FIgad_define(f, 25, box(20, 320, 350, 380));
        FIgad_set_color(f, 25, FI_LT_GREY);
        add(f, FI_KIND_TEXT, 26, text_def(40, 338, 40, 338, "Inside a bevel"));

        FIgad_new(f, FI_KIND_SCROLLBAR, 27);
        FI_gadget* bar = fi_find_gadget(f, 27);
        bar->scroll->low = 0, bar->scroll->high = 100, bar->scroll->view = 0.25;
        FIgad_define(f, 27, box(528, 20, 552, 380));
        FIgad_prepare(f, 27);
        fi_scroll_set_value(*bar, 30);
        FIgad_new(f, FI_KIND_SCROLLBAR, 28);
        bar = fi_find_gadget(f, 28);
        bar->scroll->low = 0, bar->scroll->high = 100, bar->scroll->view = 0.5, bar->scroll->orientation = 1;
        FIgad_define(f, 28, box(380, 246, 520, 270));
        FIgad_prepare(f, 28);
        add(f, FI_KIND_BUTTON, 29, text_def(380, 330, 520, 370, "Disabled"));
        FIgad_highlight(f, 29);
        return f;
    }

    static void write_ppm(int window, const std::string& path) {
        int w = 0, h = 0;
        auto px = winsys::window_pixels(window, w, h);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (std::uint32_t p : px) {
            const char rgb[3] = {char(p & 0xFF), char(p >> 8 & 0xFF), char(p >> 16 & 0xFF)};
            out.write(rgb, 3);
        }
    }
};

TEST_F(Gallery, EveryTypeDrawsInItsBox) {
    FI_form* f = build();
    ASSERT_EQ(FIf_show(f), FI_ST_OK);
    const int w = f->window;
    if (const char* out = std::getenv("PN_FORMS_GALLERY")) write_ppm(w, out);
    // The form's frame and background.
    EXPECT_EQ(pixel(w, 365, 300), forms_rgb(FI_LT_GREY));
    // Three of ten gauge segments are lit, the fourth is not.
    FI_gadget* g = fi_find_gadget(f, 20);
    const int step = g->gauge.gap + g->gauge.segment_length;
    EXPECT_EQ(pixel(w, 20 + step * 2 + 3, 280), forms_rgb(FI_GREEN));
    EXPECT_NE(pixel(w, 20 + step * 3 + 3, 280), forms_rgb(FI_GREEN));
    // The filled rectangle and the symbol drawn over it.
    EXPECT_EQ(pixel(w, 400, 220), forms_rgb(FI_LT_YELLOW));
    // Every gadget lies inside the form.
    fi_for_each_member_all(*f->root, [&](FI_gadget& m) {
        EXPECT_GE(m.x1, 0) << m.label;
        EXPECT_LE(m.x2, f->width()) << m.label;
        EXPECT_LE(m.y2, f->height()) << m.label;
        if (m.type != FI_KIND_LINE && m.type != FI_KIND_RECTANGLE && m.type != FI_KIND_BEVEL &&
            m.type != FI_KIND_GAUGE) {
            EXPECT_TRUE(m.drawn) << m.label;
        }
    });
}

} // namespace

namespace {

/// With PN_FORMS_SHOT=NAME:OUT.ppm, shows an embedded form and writes its pixels.
TEST_F(Gallery, ShowsANamedFormOnRequest) {
    const char* shot = std::getenv("PN_FORMS_SHOT");
    if (!shot) GTEST_SKIP() << "PN_FORMS_SHOT not set";
    const std::string spec(shot);
    const std::size_t colon = spec.find(':');
    ASSERT_NE(colon, std::string::npos);
    FI_form* f = nullptr;
    ASSERT_EQ(FIf_new(1, spec.substr(0, colon), nullptr, f), FI_ST_OK);
    ASSERT_EQ(FIf_show(f), FI_ST_OK);
    write_ppm(f->window, spec.substr(colon + 1));
}

} // namespace
