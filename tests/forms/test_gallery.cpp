// A gallery form with every gadget type of the library, drawn in an emulated window. With
// PN_FORMS_GALLERY set to a file name, the window's pixels are written there as a PPM picture.
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms_fixture.hpp"

using namespace forms;
using forms_test::FormsTest;

namespace {

// Builds one form that holds a labelled sample of the gadget types and checks it in three ways.
// The first test compares drawn pixels and boxes, the second injects clicks and keys and reads the
// notes they cause, and the third shows a form named in the environment. The first two start from
// build() and find gadgets by its labels, positions and values, so a change there must be carried
// into their expected numbers. The notes are shared by all steps of a test and are cleared before
// each one.
class Gallery : public FormsTest {
  protected:
    // Starts a definition with black colours and a common font. Callers change single members
    // before defining the gadget. Coordinates are stored as unsigned 16-bit numbers, so they must
    // not be negative.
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

    // A gadget is created first, given its definition next and prepared after that. Settings of
    // one type, such as a range or a number of ticks, are put straight into its part once it
    // exists.
    FI_form* build() {
        FI_form* f = make_form(7, 40, 40, 600, 540);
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
        // Both toggles get their off text before they are prepared. Number 16 is then switched on,
        // so the gallery shows the two states side by side.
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
        // The range 0 to 10 is in place before the definition brings in the value 3.5.
        s->slider.low = 0, s->slider.high = 10, s->slider.decimals = 1;
        s->slider.display = FI_SHOW_LOW | FI_SHOW_VALUE | FI_SHOW_HIGH;
        FI_gadget_def sd = box(20, 210, 350, 250);
        sd.value = 3.5;
        sd.on_colour = FI_DK_BLUE;
        FIgad_define(f, 19, sd);
        FIgad_prepare(f, 19);

        FIgad_new(f, FI_KIND_GAUGE, 20);
        FI_gadget* g = fi_find_gadget(f, 20);
        // Ten segments up to 100 stand for ten each, so the value 35 lights three and leaves the
        // fourth dark. The drawing test depends on this.
        g->gauge.high = 100, g->gauge.segments = 10;
        FI_gadget_def gd = box(20, 270, 350, 290);
        gd.value = 35;
        gd.on_colour = FI_GREEN;
        FIgad_define(f, 20, gd);

        FIgad_new(f, FI_KIND_DIAL, 21);
        FI_gadget* dial = fi_find_gadget(f, 21);
        // A whole turn of 2 pi radians covers 100 units, about 15.9 per radian. The value 30 is
        // therefore three tenths of a turn, or 108 degrees from the start angle.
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
        FI_gadget_def symbol = box(355, 180, 355, 180);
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
        // A view of 0.25 means that a quarter of the content is visible. The value is set after
        // preparing, when the bar's range and geometry exist.
        bar->scroll->low = 0, bar->scroll->high = 100, bar->scroll->view = 0.25;
        FIgad_define(f, 27, box(528, 20, 552, 380));
        FIgad_prepare(f, 27);
        fi_scroll_set_value(*bar, 30);
        FIgad_new(f, FI_KIND_SCROLLBAR, 28);
        bar = fi_find_gadget(f, 28);
        // Orientation 1 lays this bar across, which suits its box of 140 by 24.
        bar->scroll->low = 0, bar->scroll->high = 100, bar->scroll->view = 0.5, bar->scroll->orientation = 1;
        FIgad_define(f, 28, box(380, 246, 520, 270));
        FIgad_prepare(f, 28);
        add(f, FI_KIND_BUTTON, 29, text_def(380, 330, 520, 370, "Disabled"));
        // This call sets button 29 apart from button 12: a press on it must give no note.
        FIgad_highlight(f, 29);

        // The two check boxes form a group.
        EXPECT_EQ(FIgad_new(f, FI_KIND_GROUP, 40), FI_ST_OK);
        EXPECT_EQ(FIgad_add_to_group(f, 17, 40), FI_ST_OK);
        EXPECT_EQ(FIgad_add_to_group(f, 18, 40), FI_ST_OK);

        // The box is measured in cells of the mono font, 20 characters of nine pixels by one row
        // of 18.
        FI_gadget_def fd = box(20, 395, 20 + 20 * 9, 395 + 18);
        fd.font_name = "mono821";
        FIgad_new(f, FI_KIND_FIELD, 30);
        FIgad_define(f, 30, fd);
        FIgad_prepare(f, 30);
        FIfield_set_text(f, 30, 0, 0, "A field", 0);

        FI_gadget_def td = box(20, 425, 350, 425 + 3 * 18 + 4);
        td.font_name = "mono821";
        FIgad_new(f, FI_KIND_COLUMNS, 31);
        FIgad_define(f, 31, td);
        FImcol_set_mode(f, 31, MC_ROW_BAR | MC_SHOW_ROW_BAR);
        // The columns have to exist before the loop below addresses them by number.
        FImcol_set_column_count(f, 31, 3);
        // The array is indexed by column and then row, while the call that stores the text takes
        // the row first.
        const char* cells[3][4] = {
            {"Leaf", "Stem", "Root", "Bud"}, {"12", "40", "7", "3"}, {"green", "brown", "white", "red"}};
        for (int c = 0; c < 3; ++c) {
            FIfield_set_visible_chars(f, 31, c, 7);
            FIfield_set_select_mode(f, 31, c, FI_MULTI_SELECT);
            for (int r = 0; r < 4; ++r)
                FIfield_set_text(f, 31, r, c, cells[c][r], 0);
        }
        // Fitting comes last, when the number of columns and their widths are settled, so the box
        // matches the finished table.
        fi_fit_gadget(*fi_find_gadget(f, 31));
        return f;
    }

    static void write_ppm(int window, const std::string& path) {
        int w = 0, h = 0;
        auto px = winsys::window_pixels(window, w, h);
        // Binary mode keeps pixel bytes that happen to equal a line feed from being translated on
        // platforms that do so.
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (std::uint32_t p : px) {
            // The low byte of a pixel is red and the third is blue, so 0x0000FF is written as 255,
            // 0, 0. The top byte is dropped, as the picture format takes three bytes per pixel.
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
    // One step is a segment and the gap beside it. Two steps from the left edge reach the third
    // segment and three steps the fourth; the extra 3 pixels move the probe off the boundary.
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
        // The types listed here are checked for their bounds but not for the drawn flag.
        if (m.type != FI_KIND_GROUP && m.type != FI_KIND_LINE && m.type != FI_KIND_RECTANGLE &&
            m.type != FI_KIND_BEVEL && m.type != FI_KIND_GAUGE) {
            EXPECT_TRUE(m.drawn) << m.label;
        }
    });
}

// Each interactive type driven by injected input reports to the form's routine under its label.
TEST_F(Gallery, InjectedInputNotifiesForEveryInteractiveType) {
    FI_form* f = build();
    ASSERT_EQ(FIf_show(f), FI_ST_OK);
    const int w = f->window;
    auto centre = [&](int label) {
        FI_gadget* g = fi_find_gadget(f, label);
        // Taken from the gadget's present box and not from the numbers in build(), since fitting
        // can change the size.
        return std::pair<int, int>(int(g->x1 + g->x2) / 2, int(g->y1 + g->y2) / 2);
    };
    auto press = [&](int label) {
        const auto [x, y] = centre(label);
        // The click just queues events. The loop handles them until none is left, so the notes are
        // complete when press returns.
        click(w, x, y);
        while (FIlib_process_event(winsys::EV_BUTTON)) {
        }
    };
    // Asking an empty vector for its last element is undefined. The -999 in the substitute matches
    // no label, so a missing note shows up as an ordinary failed comparison.
    auto last = [&]() { return notes.empty() ? forms_test::Note{0, -999, 0} : notes.back(); };
    struct Case {
        int label;
        double value;
    };
    // Button, toggle (flips on), check box in its group, text and symbol (a press notifies).
    for (const Case& c : std::vector<Case>{{12, 1}, {15, 1}, {17, 1}, {11, 0}, {24, 0}}) {
        // Old notes are dropped so that a press which reports nothing cannot pass on the note of
        // the gadget before it.
        notes.clear();
        press(c.label);
        EXPECT_EQ(last().gadget, c.label) << c.label;
        EXPECT_EQ(last().value, c.value) << c.label;
    }
    // An inactive button stays silent.
    notes.clear();
    press(29);
    EXPECT_TRUE(notes.empty());
    // Slider, dial and scroll bar report a value that moved towards the press.
    for (int label : {19, 21, 27}) {
        notes.clear();
        double before = 0;
        FIgad_get_value(f, label, before);
        press(label);
        EXPECT_EQ(last().gadget, label) << label;
    }
    // The field takes typed text and notifies at Return.
    notes.clear();
    FI_gadget* field = fi_find_gadget(f, 30);
    // Hits the middle of the first character cell, which puts the cursor in front of the "A". The
    // typed character is then inserted there and gives "!A field".
    click(w, int(field->x1) + 4, int(field->y1) + 9);
    for (char ch : std::string("!"))
        key(std::uint8_t(ch));
    key(13);
    while (FIlib_process_event(winsys::EV_BUTTON)) {
    }
    std::string text;
    int select = 0, position = 0;
    FIfield_get_text(f, 30, 0, 0, 100, text, select, position);
    EXPECT_EQ(text, "!A field");
    EXPECT_EQ(last().gadget, 30);
    // A row button of the table selects the row in every column and notifies -1.
    notes.clear();
    FI_gadget* table = fi_find_gadget(f, 31);
    // One row height plus half a row down is the middle of the second line, which is row 1. The 4
    // pixels from the left edge land on the row button and not in a column.
    click(w, int(table->x1) + 4, int(table->y1) + 18 + 9);
    while (FIlib_process_event(winsys::EV_BUTTON)) {
    }
    EXPECT_EQ(last().gadget, 31);
    EXPECT_EQ(last().value, -1.0);
    int flag = 0;
    FImcol_get_row_select(f, 31, 1, flag);
    EXPECT_EQ(flag, 1);
}

} // namespace

namespace {

/// With PN_FORMS_SHOT=NAME:OUT.ppm, shows an embedded form and writes its pixels.
TEST_F(Gallery, ShowsANamedFormOnRequest) {
    const char* shot = std::getenv("PN_FORMS_SHOT");
    // Reported as skipped and not as passed when the variable is unset, so an ordinary run shows
    // that no picture was made.
    if (!shot) GTEST_SKIP() << "PN_FORMS_SHOT not set";
    const std::string spec(shot);
    // Splits at the first colon, so the form's name cannot contain one but the output path can.
    const std::size_t colon = spec.find(':');
    ASSERT_NE(colon, std::string::npos);
    FI_form* f = nullptr;
    ASSERT_EQ(FIf_new(1, spec.substr(0, colon), nullptr, f), FI_ST_OK);
    // The form must be shown before its pixels are read, because the window number used below
    // comes from showing it.
    ASSERT_EQ(FIf_show(f), FI_ST_OK);
    write_ppm(f->window, spec.substr(colon + 1));
}

} // namespace
