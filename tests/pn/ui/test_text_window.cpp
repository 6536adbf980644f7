#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

#include "base/status.hpp"
#include "box_capture.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "platform/clipboard.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_over_form.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame_fixture.hpp"
#include "winsys/windows.hpp"

using namespace pn;

namespace {

std::vector<std::string> rows_of(std::initializer_list<const char*> rows) {
    return {rows.begin(), rows.end()};
}

TEST(TextSelection, CopyingPastTheEndOfARowGivesItsLineEnd) {
    const auto rows = rows_of({"hello", "world"});
    const text_selection past = ordered_selection({0, 10}, {0, 2});
    EXPECT_EQ(selection_text(rows, past, take_copy | take_crlf), std::string("llo\r\n\0", 6));
    EXPECT_EQ(selection_text(rows, past, take_copy), "llo\n");
    const text_selection across = ordered_selection({0, 3}, {1, 1});
    EXPECT_EQ(selection_text(rows, across, take_copy), "lo\nwo");
    EXPECT_EQ(selection_text(rows, text_selection{}, take_copy), "");
}

TEST(TextSelection, DeletingRemovesExactlyWhatACopyGives) {
    struct Case {
        text_cell from, to;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{0, 2}, {1, 1}, {"abij", "klm"}},         // joins the first row's start with the second's rest
        {{0, 1}, {0, 2}, {"adef", "ghij", "klm"}}, // inside one row
        {{0, 3}, {0, 9}, {"abcghij", "klm"}},      // the line end goes too
        {{0, 0}, {2, 2}, {""}},                    // everything
    };
    for (const Case& c : cases) {
        auto rows = rows_of({"abcdef", "ghij", "klm"});
        const auto before = rows;
        const text_selection sel = ordered_selection(c.from, c.to);
        const std::string taken = selection_text(rows, sel, take_copy);
        selection_delete(rows, sel);
        EXPECT_EQ(rows, c.after) << c.from.row << "," << c.from.column;
        // Pasting what was taken back where it was gives the old text again.
        text_cell at = sel.start;
        ASSERT_TRUE(paste_into_rows(rows, at, taken));
        EXPECT_EQ(rows, before) << c.from.row << "," << c.from.column;
    }
}

TEST(TextSelection, PastingSeveralLinesSplitsTheRow) {
    auto rows = rows_of({"abcd", "next"});
    text_cell at{0, 2};
    ASSERT_TRUE(paste_into_rows(rows, at, "x\ny\nz"));
    EXPECT_EQ(rows, rows_of({"abx", "y", "zcd", "next"}));
    EXPECT_EQ(at, (text_cell{2, 1}));
    text_cell past{1, 9};
    EXPECT_FALSE(paste_into_rows(rows, past, "q"));
    text_cell outside{7, 0};
    EXPECT_FALSE(paste_into_rows(rows, outside, "q"));
}

TEST(TextWrapped, LabelsAlignUnderTheDescription) {
    const std::vector<label_attribute> label = {{"line", "P-101"}, {"service", "crude"}};
    const std::string description = "pipe.dgn, 12, 3, cylinder";
    int width = 0;
    const auto rows = wrapped_rows(&label, &description, width);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(rows, rows_of({"pipe.dgn, 12, 3, cylinder", "    line P-101", " service crude"}));
    const std::string plain = "no comma here";
    EXPECT_EQ(wrapped_rows(nullptr, &plain, width), rows_of({"no comma here"}));
}

class TextWindow : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        resources::install_embedded_resources();
        boxes = std::make_unique<ui_test::BoxCapture>();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        reset_status_output();
        reset_text_window();
        window_settings ws;
        ws.x = 40;
        ws.y = 300;
        ws.width = 120; // below the smallest size
        ws.height = 40;
        textwin_create(ws);
        ASSERT_NE(textwin_window(), 0);
        forms::FIlib_set_keyboard_buffer(keys, sizeof keys);
    }
    void TearDown() override {
        reset_text_window();
        reset_status_output();
        boxes.reset();
    }
    std::unique_ptr<ui_test::BoxCapture> boxes;
    std::uint8_t keys[16] = {};
};

TEST_F(TextWindow, TextsBecomeRowsAndTheWindowKeepsItsSmallestSize) {
    int w = 0, h = 0;
    forms::FIf_get_size(textwin().form, w, h);
    EXPECT_GE(w, textwin_min_width);
    EXPECT_GE(h, textwin_min_height);
    const std::string two = "first\n\nthird";
    textwin_show_text(&two, nullptr, 1);
    ASSERT_EQ(textwin_num_rows(), 3);
    EXPECT_EQ(textwin_get_row_text(1), "");
    EXPECT_EQ(textwin_get_row_text(2), "third");
    const std::string one = "only\n";
    textwin_show_text(&one, nullptr, 1);
    EXPECT_EQ(textwin_num_rows(), 1);
    // Appending below, then clearing with a blank title; two newlines at the end add no empty row.
    const std::string more = "a\nb\n\n";
    textwin_print_block(0, nullptr, &more, 0);
    EXPECT_EQ(textwin_num_rows(), 3);
    const std::string title = "Object";
    textwin_print_block(block_clear | block_show_first, &title, &more, 0);
    EXPECT_EQ(textwin_num_rows(), 2);
    EXPECT_EQ(textwin_get_title(), "Object");
}

TEST_F(TextWindow, TheFieldAndItsScrollButtonsLieInsideTheForm) {
    for (const int height : {75, 100, 153, 154, 250, 400}) {
        forms::FIf_set_size(textwin().form, 320, height);
        textwin_layout_after_resize();
        int x = 0, y = 0, w = 0, h = 0;
        forms::FIgad_get_origin(textwin().form, 11, x, y);
        forms::FIgad_get_size(textwin().form, 11, w, h);
        EXPECT_LE(y + h + forms::field_scroll_band_height, height) << "form height " << height;
        int rows = 0, row_height = 0;
        forms::FIfield_get_visible_rows(textwin().form, 11, rows);
        forms::FIfield_get_row_height(textwin().form, 11, row_height);
        EXPECT_GT(y + h + forms::field_scroll_band_height + row_height, height)
            << "form height " << height << ": no room for another row is left over";
        EXPECT_GE(rows, 1);
    }
}

TEST_F(TextWindow, AtItsSmallestSizeEveryGadgetIsWholeAndApart) {
    struct Box {
        int label, x1, y1, x2, y2;
    };
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "showing");
        if (editing) textwin_begin_edit();
        forms::FIf_set_size(textwin().form, textwin_min_width, textwin_min_height);
        textwin_layout_after_resize();
        // A title longer than its room between the buttons is cut there; the window keeps it whole.
        const std::string title = "Tag 12 of the east area";
        textwin_set_title(title);
        EXPECT_EQ(textwin_get_title(), title);
        std::vector<Box> shown;
        for (int label = tw_field; label <= tw_goto_cursor; ++label) {
            int attributes = 0;
            forms::FIgad_get_attributes(textwin().form, label, attributes);
            if (attributes & forms::FI_ATTR_HIDDEN) continue;
            int x = 0, y = 0, w = 0, h = 0;
            forms::FIgad_get_origin(textwin().form, label, x, y);
            forms::FIgad_get_size(textwin().form, label, w, h);
            EXPECT_GE(x, 0) << "gadget " << label;
            EXPECT_GE(y, 0) << "gadget " << label;
            EXPECT_LE(x + w, textwin_min_width) << "gadget " << label;
            EXPECT_LE(y + h, textwin_min_height) << "gadget " << label;
            shown.push_back({label, x, y, x + w, y + h});
        }
        EXPECT_GE(shown.size(), editing ? 8u : 4u);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const Box& a = shown[i];
                const Box& b = shown[j];
                EXPECT_FALSE(a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2)
                    << "gadgets " << a.label << " and " << b.label << " overlap";
            }
        if (editing) textwin_end_edit();
    }
}

// Every scroll arrow of the text window shows its symbol inside the form: at the smallest height,
// where the bar lays its two arrows side by side, as at an ordinary one.
TEST_F(TextWindow, EveryScrollArrowShowsItsSymbolInsideTheForm) {
    // As made at its smallest size, then resized to an ordinary height.
    for (const int height : {0, 154}) {
        SCOPED_TRACE(height);
        if (height) {
            forms::FIf_set_size(textwin().form, textwin_min_width, height);
            textwin_layout_after_resize();
        }
        textwin_show();
        forms::FI_gadget* field = forms::fi_find_gadget(textwin().form, tw_field);
        ASSERT_TRUE(field);
        forms::FI_field_part& f = forms::fi_field(*field);
        ASSERT_TRUE(f.left_button && f.right_button && f.bar);
        std::vector<const forms::FI_gadget*> arrows{f.left_button.get(), f.right_button.get()};
        for (const auto& b : f.bar->scroll->buttons)
            if (!b->has(forms::FI_ATTR_HIDDEN)) arrows.push_back(b.get());
        int w = 0, h = 0;
        const auto px = winsys::window_pixels(textwin_window(), w, h);
        int form_width = 0, form_height = 0;
        forms::FIf_get_size(textwin().form, form_width, form_height);
        for (const forms::FI_gadget* b : arrows) {
            const int x1 = int(b->x1), y1 = int(b->y1), x2 = int(b->x2), y2 = int(b->y2);
            EXPECT_GE(x1, 0);
            EXPECT_LE(x2, std::min(form_width, w)) << "an arrow reaches past the form at x " << x1;
            EXPECT_LE(y2, std::min(form_height, h)) << "an arrow reaches past the form at x " << x1;
            // Every pixel of the symbol's glyph shows on the button's face, inside the bevel's
            // inner outline (two pixels in) and clear of its cut corners.
            int ink = 0, glyph_ink = 0;
            const int cx = (x1 + x2) / 2;
            for (int y = y1 + 3; y <= std::min(y2 - 3, h - 1); ++y)
                for (int x = std::max(cx - 4, 0); x <= cx + 4 && x < w; ++x)
                    if ((px[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF) == 0) ++ink;
            for (const std::uint8_t byte : b->glyphs[0].bitmap)
                glyph_ink += std::popcount(byte);
            EXPECT_GT(glyph_ink, 0) << "the arrow at x " << x1 << " has no symbol";
            EXPECT_EQ(ink, glyph_ink) << "the symbol of the arrow at x " << x1 << ", y " << y1 << " is cut";
        }
    }
}

TEST_F(TextWindow, ItsWindowHasAFrameAndASmallCaption) {
    // The window operations of the program's forms hooks give the window its caption.
    reset_text_window();
    ASSERT_EQ(forms_register_hooks(".", {}), forms::FI_ST_OK);
    textwin_create(window_settings{});
    const winsys::WindowRecord* r = winsys::window_record(textwin_window());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->creation_flags, winsys::cf_sizing_frame | winsys::cf_small_caption);
    EXPECT_EQ(r->title, "Text Window");
    reset_form_hooks();
}

TEST_F(TextWindow, StatusOutputReachesTheWindow) {
    install_status_output();
    base::print_status("Scanning %d files\nDone\n", 3);
    ASSERT_EQ(textwin_num_rows(), 2);
    EXPECT_EQ(textwin_get_row_text(0), "Scanning 3 files");
    EXPECT_EQ(textwin_get_title(), "PNS Status");
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(TextWindow, StatusOutputWaitsWhileATextIsEdited) {
    install_status_output();
    textwin_begin_edit();
    textwin_set_row("tag text", 0);
    base::print_status("Distance 12.5\n");
    EXPECT_EQ(textwin_num_rows(), 1);
    EXPECT_EQ(textwin_get_row_text(0), "tag text");
    textwin_end_edit();
    EXPECT_EQ(textwin_get_row_text(textwin_num_rows() - 1), "Distance 12.5");
}

TEST_F(TextWindow, FontChoiceSetsFaceAndSize) {
    textwin_set_font(2, true);
    std::string name;
    float body = 0;
    forms::FIgad_get_font(textwin().form, tw_field, name, body);
    EXPECT_EQ(name, "mono821b");
    EXPECT_EQ(body, 18.f);
    textwin_set_font(0, false);
    forms::FIgad_get_font(textwin().form, tw_field, name, body);
    EXPECT_EQ(name, "mono821");
    EXPECT_EQ(body, 12.f);
}

TEST_F(TextWindow, CopyNeedsASelectionAndPasteNeedsEditMode) {
    const std::string text = "alpha\nbeta";
    textwin_show_text(&text, nullptr, 1);
    EXPECT_EQ(cmd_text_clipboard(1), 0);
    textwin().selection = ordered_selection({0, 1}, {1, 1});
    EXPECT_EQ(cmd_text_clipboard(2), 0); // cutting only while editing
    EXPECT_EQ(cmd_text_clipboard(1), 1);
    EXPECT_EQ(platform::clipboard_text().value_or(""), "lpha\nbe");
    EXPECT_FALSE(textwin().selection.on);
    EXPECT_EQ(cmd_text_clipboard(3), 0);
    int row = 0, column = 0;
    EXPECT_EQ(PN_paste_text_into_field(nullptr, tw_field, row, column, "x"), 1);
}

/// Drives the edit loop by events. Keys and presses are queued in steps; each step runs when a
/// refresh of a window no form owns reaches the application's hook, which comes after the keys and
/// presses of the step before have been dealt with.
class TextEdit : public TextWindow {
  protected:
    static constexpr int script_window = 33;
    void SetUp() override {
        TextWindow::SetUp();
        // A window with room for a few rows.
        reset_text_window();
        window_settings ws;
        ws.x = 40;
        ws.y = 300;
        ws.width = 400;
        ws.height = 200;
        textwin_create(ws);
        ASSERT_NE(textwin_window(), 0);
        ASSERT_GE(textwin().visible_rows, 3);
        forms::fi_app_hooks().view_refresh_pending = [this](const winsys::RepaintEvent&) {
            winsys::RepaintEvent taken;
            winsys::Take_repaint_event(taken);
            if (!steps.empty()) {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
                poke();
            }
            return 1;
        };
        textwin_begin_edit();
    }
    void TearDown() override {
        forms::fi_app_hooks().view_refresh_pending = nullptr;
        TextWindow::TearDown();
    }
    static void poke() {
        winsys::RepaintEvent e;
        e.window = script_window;
        e.flags = winsys::repaint_always;
        winsys::queue_repaint_event(e);
    }
    static std::function<void()> keys(std::vector<std::uint8_t> codes) {
        return [codes] {
            for (std::uint8_t k : codes) {
                const std::uint8_t bytes[2] = {k, 0};
                winsys::queue_key_event(1, bytes);
            }
        };
    }
    static void press(int x, int y, int transition) {
        winsys::ButtonEvent b;
        b.window = textwin_window();
        b.x = x;
        b.y = y;
        b.button = 1;
        b.transition = transition;
        winsys::queue_button_event(b);
    }
    /// The pixel in the middle of a cell of the field (the field shows its first rows and columns).
    static std::pair<int, int> pixel(text_cell c) {
        const auto& s = textwin();
        return {s.field_left + c.column * s.char_width + s.char_width / 2,
                s.field_top + c.row * s.row_height + s.row_height / 2};
    }
    static std::function<void()> click_cell(text_cell c) {
        return [c] {
            const auto [x, y] = pixel(c);
            press(x, y, 2);
        };
    }
    static std::function<void()> drag(text_cell from, text_cell to) {
        return [from, to] {
            const auto [x1, y1] = pixel(from);
            const auto [x2, y2] = pixel(to);
            press(x1, y1, 1);
            press(x2, y2, 0);
        };
    }
    static std::function<void()> click_button(int gadget) {
        return [gadget] {
            int x = 0, y = 0, w = 0, h = 0;
            forms::FIgad_get_origin(textwin().form, gadget, x, y);
            forms::FIgad_get_size(textwin().form, gadget, w, h);
            press(x + w / 2, y + h / 2, 2);
        };
    }
    void rows(std::initializer_list<const char*> texts) {
        int r = 0;
        for (const char* t : texts)
            textwin_set_row(t, r++);
    }
    /// Runs the edit loop over the steps; the result, the text and whether 17 ended it.
    struct outcome {
        int result = -1;
        std::optional<std::string> text;
        bool cancelled = false;
    };
    outcome edit(std::initializer_list<std::function<void()>> list) {
        for (const auto& step : list)
            steps.push_back(step);
        poke();
        outcome o;
        o.result = textwin_edit_loop(o.text, &o.cancelled);
        textwin_end_edit();
        return o;
    }
    std::deque<std::function<void()>> steps;
};

TEST_F(TextEdit, TypingGoesThroughTheFieldEditorAndTheTextComesBack) {
    rows({"tag"});
    // End of row, a character, a new row, a character rubbed out again, another.
    const outcome o = edit({keys({5, '!', 13, 'x', 127, 'y'}), click_button(tw_accept)});
    EXPECT_EQ(o.result, 0);
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "tag!\ny");
    EXPECT_FALSE(o.cancelled);
    // The library waits in its own way again.
    const await_routine& wait = forms::FIlib_window_ops().await_first_kind;
    ASSERT_TRUE(bool(wait));
    const auto* plain = wait.target<int (*)(std::uint32_t, std::uint32_t&)>();
    EXPECT_TRUE(plain == nullptr || *plain != &textwin_edit_event);
    EXPECT_FALSE(textwin().wait_installed);
}

TEST_F(TextEdit, EveryChangeOfTheTextCountsAndMovingDoesNot) {
    // The field editor's commands on the text count as changes like typing does.
    struct Case {
        std::vector<std::uint8_t> keys;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{3}, "Tag"},       // upper case of the character at the cursor
        {{6, 20}, "tga"},   // exchange with the next character
        {{4}, "ag"},        // delete at the cursor
        {{6, 6, 2, 1}, {}}, // only moves: no text
        {{}, {}},           // nothing at all
    };
    for (const Case& c : cases) {
        textwin_begin_edit();
        textwin_clear();
        rows({"tag"});
        const outcome o = edit({keys(c.keys), click_button(tw_accept)});
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.text, c.text) << int(c.keys.empty() ? 0 : c.keys.back());
    }
    // Lower case, after the row was made upper case by hand.
    textwin_begin_edit();
    textwin_clear();
    rows({"TAG"});
    EXPECT_EQ(edit({keys({12}), click_button(tw_accept)}).text, "tAG");
}

// A press on a view's caption while a text is edited raises the view among the ordinary windows
// only: the text window stays on top.
TEST_F(TextEdit, TheWindowStaysAboveAViewThatIsClickedWhileATextIsEdited) {
    rows({"tag"});
    std::optional<bool> above;
    const outcome o = edit({[&] { above = test_support::form_stays_above_a_clicked_view(textwin().form); },
                            click_button(tw_cancel)});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(above, std::optional<bool>(true)) << "the view was raised over the text window";
}

TEST_F(TextEdit, CancellingAfterAChangeGivesOne) {
    rows({"tag"});
    const outcome o = edit({keys({'z'}), click_button(tw_cancel)});
    EXPECT_EQ(o.result, 1);
    EXPECT_FALSE(o.text.has_value());
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(textwin_get_row_text(0), "ztag");
}

TEST_F(TextEdit, AClickPutsTheEditorWhereItWasClicked) {
    rows({"abc", "defg"});
    const outcome o =
        edit({click_cell({1, 2}), keys({'Z'}), click_cell({0, 1}), keys({'Y'}), click_button(tw_accept)});
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "aYbc\ndeZfg");
}

TEST_F(TextEdit, TypingOverASelectionReplacesIt) {
    rows({"alpha", "beta"});
    // Select from column 2 of the first row to column 0 of the second, then type over it; a
    // Backspace over a second selection only deletes it.
    const outcome o =
        edit({drag({0, 2}, {1, 0}), keys({'X'}), drag({0, 0}, {0, 1}), keys({127}), click_button(tw_accept)});
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "Xeta");
}

TEST_F(TextEdit, CutAndPasteGoThroughTheClipboard) {
    rows({"alpha", "beta"});
    std::string cut;
    // Cutting from column 2 of the first row to column 0 of the second joins the rows; three lines
    // from another program, with carriage returns, then split the joined row at the cursor.
    const outcome o =
        edit({drag({0, 2}, {1, 0}),
              [&cut] {
                  EXPECT_EQ(cmd_text_clipboard(2), 1);
                  cut = platform::clipboard_text().value_or("?");
                  platform::put_clipboard_text("1\r\n2\r\n3");
              },
              [] { EXPECT_EQ(cmd_text_clipboard(3), 1); }, keys({'Z'}), click_button(tw_accept)});
    EXPECT_EQ(cut, "pha\nb");
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "al1\n2\n3Zeta");
}

TEST_F(TextEdit, EscapeTakesTheCursorAwayAndTheLoopGoesOn) {
    rows({"tag"});
    // Typed keys without a cursor change nothing; a click brings the editor back.
    const outcome o = edit({keys({27, 'q'}), click_cell({0, 3}), keys({'s'}), click_button(tw_accept)});
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "tags");
}

TEST_F(TextEdit, StatusOutputDuringTheEditWaitsForItsEnd) {
    install_status_output();
    rows({"tag"});
    const outcome o =
        edit({[] { base::print_status("Distance 12.5\n"); }, keys({'!'}), click_button(tw_accept)});
    ASSERT_TRUE(o.text.has_value());
    EXPECT_EQ(*o.text, "!tag");
    EXPECT_EQ(textwin_get_row_text(textwin_num_rows() - 1), "Distance 12.5");
}

} // namespace
