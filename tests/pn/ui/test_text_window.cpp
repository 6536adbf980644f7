#include <gtest/gtest.h>

#include <memory>

#include "base/status.hpp"
#include "box_capture.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "platform/clipboard.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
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
        winsys::Set_key_buffer(keys, sizeof keys);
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

TEST_F(TextWindow, EditingTypesIntoTheRowsAndReturnsTheText) {
    textwin_begin_edit();
    textwin_set_row("tag", 0);
    for (std::uint8_t k : {std::uint8_t(5), std::uint8_t('!'), std::uint8_t(13), std::uint8_t('x'),
                           std::uint8_t(127), std::uint8_t('y')}) {
        const std::uint8_t bytes[2] = {k, 0};
        winsys::queue_key_event(1, bytes);
    }
    // Button 18 takes the text: a click at its middle.
    int x = 0, y = 0, w = 0, h = 0;
    forms::FIgad_get_origin(textwin().form, tw_accept, x, y);
    forms::FIgad_get_size(textwin().form, tw_accept, w, h);
    winsys::ButtonEvent b;
    b.window = textwin_window();
    b.x = x + w / 2;
    b.y = y + h / 2;
    b.button = 1;
    b.transition = 2;
    winsys::queue_button_event(b);
    std::optional<std::string> text;
    bool cancelled = true;
    EXPECT_EQ(textwin_edit_loop(text, &cancelled), 0);
    textwin_end_edit();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "tag!\ny");
    EXPECT_FALSE(cancelled);
}

} // namespace
