// Field rows, formats, modes, word wrap and scrolling through the public calls.
#include "forms/draw.hpp"
#include "test_field_fixture.hpp"

using namespace forms;
using field_test::FieldTest;

namespace {

// Runs a table of type, format and value triples through row 0 of a single field, then reads text
// back as a number. A format is applied when it holds one conversion that suits the data type;
// otherwise the value is shown in the default form for its type.
TEST_F(FieldTest, NumbersUseTheFormatOnlyWhenItFitsTheDataType) {
    field(20, 20, 20, 10, 1, FI_INSERT, 0);
    struct Case {
        int type;
        const char* format;
        double value;
        const char* shown;
    };
    // Width and precision count: 3 through "%5.2lf" gives five characters, " 3.00". An integer
    // field drops the fraction and does not round, so 7.9 becomes 7. A doubled percent sign is
    // literal text and does not count as a second conversion, which is why the last format is
    // accepted.
    const Case cases[] = {
        {FI_DOUBLE, "%5.2lf", 3, " 3.00"},
        {FI_DOUBLE, "%d", 2.5, "2.5"},    // an integer conversion for a real: default format
        {FI_DOUBLE, "%f %f", 2.5, "2.5"}, // two conversions
        {FI_DOUBLE, "%s", 2.5, "2.5"},    // a text conversion
        {FI_INT, "%lf", 7.9, "7"},        // a real conversion for an integer
        {FI_INT, "%03d", 7.9, "007"},
        {FI_DOUBLE, "", 1e20, "1E+20"},
        {FI_DOUBLE, "v=%.1e%%", 1234.0, "v=1.2e+03%"},
    };
    for (const Case& c : cases) {
        // The cases share their assertion lines, so the trace is what names the failing format.
        SCOPED_TRACE(c.format);
        // Type and format are both in place before the value is stored, so each pass starts from a
        // known pair whatever the previous pass left behind.
        ASSERT_EQ(FIfield_set_data_type(form, 20, 0, c.type), FI_ST_OK);
        ASSERT_EQ(FIfield_set_format(form, 20, 0, c.format), FI_ST_OK);
        ASSERT_EQ(FIfield_set_value(form, 20, 0, 0, c.value, 0), FI_ST_OK);
        EXPECT_EQ(text(20, 0), c.shown);
    }
    double v = 0;
    int select = 0, position = 0;
    // Reading a value takes the leading number of the row's text: the blanks in front are passed
    // over and the letters after 4.5 are ignored.
    FIfield_set_text(form, 20, 0, 0, "  4.5xyz", 0);
    ASSERT_EQ(FIfield_get_value(form, 20, 0, 0, v, select, position), FI_ST_OK);
    EXPECT_EQ(v, 4.5);
    // This field has a single row, so row 5 is out of range. Besides the status, the failed call
    // sets select to -1.
    EXPECT_EQ(FIfield_get_value(form, 20, 5, 0, v, select, position), FI_ST_BAD_ROW);
    EXPECT_EQ(select, -1);
    // The text still begins with 4.5, but a field of alpha type has no numeric value, so the same
    // read is now refused.
    FIfield_set_data_type(form, 20, 0, FI_ALPHA);
    EXPECT_EQ(FIfield_get_value(form, 20, 0, 0, v, select, position), FI_ST_BAD_VALUE);
}

// Wraps text into a view ten characters wide, where a piece may hold at most nine. Each part below
// starts from a row count of 0, so rows left by the text before it cannot be counted again.
TEST_F(FieldTest, WordWrapSplitsAtBlanksAndMarksNewlines) {
    field(21, 20, 20, 10, 4, FI_INSERT, FM_WRAP | FM_VERTICAL);
    // Texts are cut at the field's maximum, so the limit is put well above the 18 characters of
    // the first text to let it reach the wrapping whole.
    FIfield_set_max_chars(form, 21, 0, 200);
    FIfield_set_mode(form, 21, 0, FP_WRAP | FP_VERTICAL);
    ASSERT_EQ(FIfield_set_text(form, 21, 0, 0, "one two three four", 0), FI_ST_OK);
    // "one two three" has 13 characters, so the first piece ends after "one two". "three four" has
    // ten, one more than fits, so it splits as well. The blank at each split is in neither piece.
    ASSERT_EQ(rows(21), 3);
    EXPECT_EQ(text(21, 0), "one two");
    EXPECT_EQ(text(21, 1), "three");
    EXPECT_EQ(text(21, 2), "four");
    // A newline ends a piece; the row before the marked one reads back with it.
    FIfield_set_row_count(form, 21, 0);
    FIfield_set_text(form, 21, 0, 0, "ab\ncd", 0);
    ASSERT_EQ(rows(21), 2);
    EXPECT_EQ(text(21, 0), "ab\n");
    EXPECT_EQ(text(21, 1), "cd");
    // A word longer than the view is cut at V - 1 bytes.
    FIfield_set_row_count(form, 21, 0);
    FIfield_set_text(form, 21, 0, 0, "abcdefghijklm", 0);
    // Thirteen letters without a blank become nine and four. Nothing is lost at the cut, unlike at
    // a blank.
    EXPECT_EQ(text(21, 0), "abcdefghi");
    EXPECT_EQ(text(21, 1), "jklm");
}

// Follows four lettered rows and one selection through growth, insertion and deletion. Text and
// selection belong to a row and must move together when its index changes.
TEST_F(FieldTest, RowsGrowShrinkInsertAndDelete) {
    FI_gadget* g = field(22, 20, 20, 10, 5, FI_INSERT, FM_VERTICAL);
    FI_field_part& f = fi_field(*g);
    ASSERT_EQ(FIfield_set_row_count(form, 22, 40), FI_ST_OK);
    // The storage is larger than the row count: 40 rows were asked for and 64 slots exist. Code
    // that walks the rows needs the count, not the size of the vector.
    EXPECT_EQ(f.rows.size(), 64u);
    // Rows made by raising the count hold no text yet, and they read back as an empty string, not
    // as an error.
    EXPECT_FALSE(f.rows[5].has_text);
    EXPECT_EQ(text(22, 39), "");
    for (int r = 0; r < 4; ++r)
        FIfield_set_text(form, 22, r, 0, std::string(1, char('a' + r)), r == 2 ? 1 : 0);
    // The rows become a, blank, b, c, d. The selected c moves from index 2 to 3, which the
    // selection check below relies on.
    ASSERT_EQ(FIfield_insert_row(form, 22, 1), FI_ST_OK);
    EXPECT_EQ(rows(22), 41);
    EXPECT_EQ(text(22, 0), "a");
    EXPECT_EQ(text(22, 1), "");
    EXPECT_EQ(text(22, 2), "b");
    EXPECT_EQ(text(22, 4), "d");
    int select = 0;
    FIfield_get_select(form, 22, 3, 0, select);
    EXPECT_EQ(select, 1);
    // Takes out the blank row and b, so c lands at index 1 and the count falls from 41 to 39.
    ASSERT_EQ(FIfield_delete_rows(form, 22, 1, 2), FI_ST_OK);
    EXPECT_EQ(text(22, 1), "c");
    EXPECT_EQ(rows(22), 39);
    // Valid rows are now 0 to 38. Inserting at 39, one past the end, is refused and does not
    // append.
    EXPECT_EQ(FIfield_insert_row(form, 22, 39), FI_ST_BAD_ROW);
    EXPECT_EQ(FIfield_get_select(form, 22, 39, 0, select), FI_ST_BAD_ROW);
    // A failed selection read gives 0, whereas a failed value read gives -1.
    EXPECT_EQ(select, 0);
    // Row counts past the old signed 16-bit limit.
    ASSERT_EQ(FIfield_set_text(form, 22, 40000, 0, "far", 0), FI_ST_OK);
    // Writing to a row beyond the end extends the field to hold it: row 40000 makes the count
    // 40001.
    EXPECT_EQ(rows(22), 40001);
    EXPECT_EQ(text(22, 40000), "far");
}

TEST_F(FieldTest, SingleSelectionKeepsOneRowAndTextsAreCutToTheMaximum) {
    field(23, 20, 20, 10, 5, FI_SINGLE_SELECT, FM_VERTICAL);
    for (int r = 0; r < 4; ++r)
        FIfield_set_text(form, 23, r, 0, "row", 0);
    // In single selection mode, selecting row 3 clears row 1 without a separate call.
    FIfield_set_select(form, 23, 1, 0, 1);
    FIfield_set_select(form, 23, 3, 0, 1);
    // Neither variable starts at 0 or 1, so a read that stored nothing could not pass for a valid
    // answer.
    int s1 = -1, s3 = -1;
    FIfield_get_select(form, 23, 1, 0, s1);
    FIfield_get_select(form, 23, 3, 0, s3);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s3, 1);
    // The maximum of four applies to the next text stored, so "abcdefgh" keeps its first four
    // letters.
    FIfield_set_max_chars(form, 23, 0, 4);
    FIfield_set_text(form, 23, 0, 0, "abcdefgh", 0);
    EXPECT_EQ(text(23, 0), "abcd");
    EXPECT_EQ(FIfield_set_select_mode(form, 23, 0, 5), FI_ST_BAD_VALUE);
    EXPECT_EQ(FIfield_set_data_type(form, 23, 0, 3), FI_ST_BAD_VALUE);
    EXPECT_EQ(FIfield_set_text(form, 99, 0, 0, "x", 0), FI_ST_NO_SUCH_GADGET);
}

TEST_F(FieldTest, ModeMaskRoundTripsAndRollThroughWidensOnEveryCall) {
    FI_gadget* g = field(24, 20, 20, 10, 1, FI_INSERT, 0);
    // Callers use the FP_ bits and the field stores FM_ bits. The test checks the translation both
    // ways: the mask read back and the stored word.
    const std::uint32_t mask =
        FP_VERTICAL | FP_SHOW_BAR | FP_WRAP | FP_NOTIFY_ROWS | FP_HIDDEN_TEXT | FP_HATCHED;
    ASSERT_EQ(FIfield_set_mode(form, 24, 0, mask), FI_ST_OK);
    std::uint32_t back = 0;
    FIfield_get_mode(form, 24, 0, back);
    EXPECT_EQ(back, mask);
    EXPECT_EQ(fi_field(*g).mode,
              FM_VERTICAL | FM_SHOW_BAR | FM_WRAP | FM_NOTIFY_ROWS | FM_HIDDEN_TEXT | FM_HATCHED);
    EXPECT_NE(fi_field(*g).bar, nullptr);
    // The edge is noted after the first mode call, so the 30 units checked below come from the two
    // roll-through calls alone. Repeating a call with the same mask therefore changes the layout.
    const float x2 = g->x2;
    FIfield_set_mode(form, 24, 0, FP_ROLL_THROUGH);
    FIfield_set_mode(form, 24, 0, FP_ROLL_THROUGH);
    EXPECT_EQ(g->x2, x2 + 30);
    // The new mask lacks the bar bit, and the bar made by the first call is gone. A pointer to it
    // must not be kept across a mode change.
    EXPECT_EQ(fi_field(*g).bar, nullptr);
    FIfield_get_mode(form, 24, 0, back);
    EXPECT_EQ(back, FP_ROLL_THROUGH);
    FIfield_set_mode(form, 24, 0, FP_LIST_ON_DEMAND | FP_LIST_PICK_COPIES);
    FIfield_get_mode(form, 24, 0, back);
    // Only vertical scrolling clears roll-through.
    EXPECT_EQ(back, FP_ROLL_THROUGH | FP_LIST_ON_DEMAND | FP_LIST_PICK_COPIES);
    ASSERT_NE(fi_field(*g).list, nullptr);
    EXPECT_TRUE(fi_field(*g).list->has(FI_ATTR_HIDDEN));
}

TEST_F(FieldTest, ResizingAFieldBeforeItsFormIsShownKeepsItShown) {
    FI_gadget* shown = field(24, 20, 20, 10, 3, FI_INSERT, 0);
    FI_gadget* hidden = field(25, 20, 100, 10, 3, FI_INSERT, 0);
    FIgad_hide(form, 25);
    // Neither field has been drawn yet, so the drawn flag cannot tell the visible one from the
    // hidden one. The hidden attribute has to survive the resize on its own.
    ASSERT_EQ(FIfield_set_visible_chars(form, 24, 0, 14), FI_ST_OK);
    ASSERT_EQ(FIfield_set_visible_rows(form, 24, 2), FI_ST_OK);
    FIfield_set_visible_chars(form, 25, 0, 14);
    FIfield_set_visible_rows(form, 25, 2);
    EXPECT_FALSE(shown->has(FI_ATTR_HIDDEN));
    EXPECT_TRUE(hidden->has(FI_ATTR_HIDDEN));
    // Fourteen characters of nine pixels make the box 126 wide.
    EXPECT_EQ(int(shown->x2 - shown->x1), 14 * 9);
    show();
    EXPECT_TRUE(shown->drawn);
    EXPECT_FALSE(hidden->drawn);
}

TEST_F(FieldTest, HundredRowTableScrollsToItsLastRow) {
    FI_gadget* g = field(25, 20, 20, 10, 5, FI_REVIEW, FM_VERTICAL | FM_SHOW_BAR);
    for (int r = 0; r < 100; ++r)
        FIfield_set_value(form, 25, r, 0, r, 0);
    FI_field_part& f = fi_field(*g);
    ASSERT_NE(f.bar, nullptr);
    // The highest top row is the row count less the visible rows, 100 - 5 = 95, which puts row 99
    // at the foot of the view.
    EXPECT_EQ(f.bar->scroll->high, 95.0);
    show();
    ASSERT_EQ(fi_field_scroll_notify(*g, scroll_to_high), FI_ST_OK);
    EXPECT_EQ(f.top_row, 95);
    // Page up and down by the visible rows; a position past the end is clamped.
    fi_field_scroll_notify(*g, scroll_page_low);
    EXPECT_EQ(f.top_row, 90);
    fi_field_scroll_notify(*g, 12.0);
    EXPECT_EQ(f.top_row, 12);
    fi_field_scroll_notify(*g, scroll_page_high);
    EXPECT_EQ(f.top_row, 17);
    fi_field_scroll_notify(*g, 500.0);
    EXPECT_EQ(f.top_row, 95);
    EXPECT_EQ(f.bar->value, 95.0);
    int row = 0, position = 0;
    FIfield_get_active_row(form, 25, row, position);
    EXPECT_EQ(row, 95);
    // Asking for row 200 succeeds and is clamped to 95, so the status does not tell that the
    // position was changed.
    ASSERT_EQ(FIfield_set_top_row(form, 25, 200), FI_ST_OK);
    EXPECT_EQ(f.top_row, 95);
    // The last row's text is on the screen at the bottom of the view.
    const std::uint32_t ink = forms_rgb(FI_BLACK), back = forms_rgb(FI_LT_GREY);
    bool inked = false;
    // Looks at the first two character cells of the fifth visible line, where row 99 stands. One
    // ink pixel is enough, so the check does not depend on the shape of the digits.
    for (int x = int(g->x1); x < int(g->x1) + 18; ++x)
        for (int y = int(g->y1) + 4 * 18; y < int(g->y1) + 5 * 18; ++y)
            inked = inked || pixel(form->window, x, y) == ink;
    EXPECT_TRUE(inked);
    EXPECT_EQ(pixel(form->window, int(g->x2) - 3, int(g->y1) + 3), back);
}

TEST_F(FieldTest, CursorRowMovesScrollByTheRowsPassedAndStopAtTheEnds) {
    FI_gadget* g = field(27, 20, 20, 10, 3, FI_INSERT, FM_VERTICAL);
    for (int r = 0; r < 10; ++r)
        FIfield_set_text(form, 27, r, 0, "row " + std::to_string(r), 0);
    FI_field_part& f = fi_field(*g);
    show();
    // The cursor and view are put at the origin by hand, so the steps below do not depend on where
    // filling and showing the field left them.
    f.active_row = f.top_row = 0;
    f.active_char = f.left_char = 0;
    ASSERT_EQ(fi_field_cursor_down(*g, 5), FI_ST_OK);
    EXPECT_EQ(f.active_row, 5);
    EXPECT_EQ(f.top_row, 3); // the active row is the last visible one
    // Row 1 lies above the old top row 3, so the view moves up just far enough to make it the
    // first visible row.
    ASSERT_EQ(fi_field_cursor_up(*g, 4), FI_ST_OK);
    EXPECT_EQ(f.active_row, 1);
    EXPECT_EQ(f.top_row, 1);
    ASSERT_EQ(fi_field_cursor_down(*g, 8), FI_ST_OK);
    EXPECT_EQ(f.active_row, 9);
    EXPECT_EQ(f.top_row, 7);
    // On the last row a step down goes to the row's end; on the first, a step up to its start.
    ASSERT_EQ(fi_field_cursor_down(*g, 1), FI_ST_OK);
    EXPECT_EQ(f.active_row, 9);
    // "row 9" has five characters, so position 5 is just behind the last one.
    EXPECT_EQ(f.active_char, 5);
    ASSERT_EQ(fi_field_cursor_up(*g, 9), FI_ST_OK);
    EXPECT_EQ(f.active_row, 0);
    EXPECT_EQ(f.top_row, 0);
    ASSERT_EQ(fi_field_cursor_up(*g, 1), FI_ST_OK);
    EXPECT_EQ(f.active_row, 0);
    EXPECT_EQ(f.active_char, 0);
}

TEST_F(FieldTest, FewRowsInABigViewIgnoreScrollReports) {
    FI_gadget* g = field(26, 20, 20, 10, 5, FI_REVIEW, FM_VERTICAL);
    // Scroll notes are switched on first; otherwise the empty note list below would prove nothing.
    FIgad_set_attributes(form, 26, int(FI_ATTR_NOTIFY_ON_SCROLL));
    for (int r = 0; r < 3; ++r)
        FIfield_set_text(form, 26, r, 0, "x", 0);
    // A view of 1 means that the three rows all fit in the five lines, so there is nowhere to
    // scroll.
    EXPECT_EQ(fi_field(*g).bar->scroll->view, 1.0);
    fi_field_scroll_notify(*g, scroll_step_high);
    EXPECT_EQ(fi_field(*g).top_row, 0);
    EXPECT_TRUE(notes.empty());
    for (int r = 3; r < 20; ++r)
        FIfield_set_text(form, 26, r, 0, "x", 0);
    // With 20 rows the same step moves the view by one row and sends one note, whose value is -3.
    fi_field_scroll_notify(*g, scroll_step_high);
    EXPECT_EQ(fi_field(*g).top_row, 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, -3.0);
}

TEST_F(FieldTest, TextSelectionBracketsTheCursorWithSlack) {
    // The arguments are the on switch, first row, last row, first character and last character.
    // With characters 3 to 7 of row 2 selected, a slack of 1 lets position 8 count as inside.
    FIlib_set_text_selection(1, 2, 2, 3, 7);
    EXPECT_TRUE(fi_field_in_selection(2, 8, 1));
    EXPECT_FALSE(fi_field_in_selection(2, 9, 1));
    EXPECT_FALSE(fi_field_in_selection(2, 8, 0));
    // Across several rows the character bounds apply to the end rows alone: row 1 counts from
    // character 5, row 2 counts whole, and row 3 stops at character 2.
    FIlib_set_text_selection(1, 1, 3, 5, 2);
    EXPECT_TRUE(fi_field_in_selection(2, 0, 0));
    EXPECT_TRUE(fi_field_in_selection(1, 6, 0));
    EXPECT_FALSE(fi_field_in_selection(3, 3, 0));
    FIlib_set_text_selection(0, 1, 3, 5, 2);
    EXPECT_FALSE(fi_field_in_selection(2, 0, 0));
}

} // namespace

namespace {

// Resetting brings back the stored texts, the row count and the selection. The third row, which
// has no stored default, disappears.
TEST_F(FieldTest, ResetCopiesTheStoredRowsBack) {
    FI_gadget* g = field(27, 20, 20, 10, 3, FI_SINGLE_SELECT, 0);
    FIfield_set_default_text(form, 27, 0, 0, "first", 0);
    FIfield_set_default_text(form, 27, 1, 0, "second", 1);
    for (int r = 0; r < 3; ++r)
        FIfield_set_text(form, 27, r, 0, "changed", 0);
    fi_field_reset(*g);
    EXPECT_EQ(rows(27), 2);
    EXPECT_EQ(text(27, 0), "first");
    EXPECT_EQ(text(27, 1), "second");
    int s = 0;
    FIfield_get_select(form, 27, 1, 0, s);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(fi_field(*g).last_selected, 1);
}

} // namespace
