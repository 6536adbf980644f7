// Multi-column fields: cells through the field calls, the shared row bar, row buttons, sideways
// scrolling and entry across columns.
#include "test_field_fixture.hpp"

using namespace forms;
using field_test::FieldTest;
using namespace field_test;

namespace {

class Columns : public FieldTest {
  protected:
    /// A table of n columns of 5 characters, rows high, with a shared row bar.
    FI_gadget* table(int label, int n, int rows_high, int width) {
        FI_gadget_def d;
        // Each row takes 18 pixels, plus 4 for the whole table: four rows give y2 = 20 + 4 * 18 +
        // 4 = 96. Tests that press on a row rely on the same 18.
        d.x1 = 20, d.y1 = 20, d.x2 = std::uint16_t(20 + width), d.y2 = std::uint16_t(20 + rows_high * 18 + 4);
        d.font_name = "mono821";
        d.body_size = 15;
        d.colour = FI_BLACK;
        d.on_colour = FI_BLACK;
        EXPECT_EQ(FIgad_new(form, FI_KIND_COLUMNS, label), FI_ST_OK);
        EXPECT_EQ(FIgad_define(form, label, d), FI_ST_OK);
        FI_gadget* g = fi_find_gadget(form, label);
        EXPECT_EQ(FImcol_set_mode(form, label, MC_ROW_BAR | MC_SHOW_ROW_BAR), FI_ST_OK);
        // The columns must exist before their widths can be set by index in the loop below.
        EXPECT_EQ(FImcol_set_column_count(form, label, n), FI_ST_OK);
        for (int c = 0; c < n; ++c)
            EXPECT_EQ(FIfield_set_visible_chars(form, label, c, 5), FI_ST_OK);
        // Column positions depend on the widths just set. Placing them here lets a test read the
        // layout before the form is shown.
        fi_mcol_place_columns(*g);
        return g;
    }
};

TEST_F(Columns, CellsAreAddressedByColumnAndRowsGrowInEveryColumn) {
    table(50, 3, 4, 300);
    // Calls take the row before the column, while the texts name the column by letter and the row
    // by digit: "b2" is row 2, column 1.
    ASSERT_EQ(FIfield_set_text(form, 50, 0, 0, "a0", 0), FI_ST_OK);
    ASSERT_EQ(FIfield_set_text(form, 50, 2, 1, "b2", 0), FI_ST_OK);
    ASSERT_EQ(FIfield_set_text(form, 50, 1, 2, "c1", 0), FI_ST_OK);
    EXPECT_EQ(text(50, 0, 0), "a0");
    EXPECT_EQ(text(50, 2, 1), "b2");
    EXPECT_EQ(text(50, 1, 2), "c1");
    EXPECT_EQ(text(50, 2, 0), "");
    int n = 0;
    for (int c = 0; c < 3; ++c) {
        FI_gadget* col = nullptr;
        ASSERT_EQ(fi_get_field(form, 50, c, col), FI_ST_OK);
        // The highest row written was row 2, in column 1 alone, yet all three columns now hold
        // three rows.
        EXPECT_EQ(fi_field(*col).row_count, 3) << c;
    }
    std::string t;
    int s = 0, p = 0;
    EXPECT_EQ(FIfield_get_text(form, 50, 0, 3, 10, t, s, p), FI_ST_BAD_COLUMN);
    EXPECT_EQ(FImcol_get_column_count(form, 50, n), FI_ST_OK);
    EXPECT_EQ(n, 3);
    // The new column takes index 1 and pushes the old columns 1 and 2 up by one, so "b2" is now in
    // column 2 and column 1 is blank.
    ASSERT_EQ(FImcol_insert_column(form, 50, 1, 4, FI_APPEND, FI_ALPHA), FI_ST_OK);
    EXPECT_EQ(text(50, 2, 2), "b2");
    EXPECT_EQ(text(50, 2, 1), "");
    // Deleting column 0 moves the rest down again: the column holding "c1" went from 2 to 3 on the
    // insert and is back at 2.
    ASSERT_EQ(FImcol_delete_column(form, 50, 0), FI_ST_OK);
    EXPECT_EQ(text(50, 1, 2), "c1");
    FImcol_get_column_count(form, 50, n);
    EXPECT_EQ(n, 3);
    // A row inserted at the top shifts the cells of every column, so "b2" goes from row 2 to row
    // 3.
    ASSERT_EQ(FIfield_insert_row(form, 50, 0), FI_ST_OK);
    EXPECT_EQ(text(50, 3, 1), "b2");
    int flag = 0;
    EXPECT_EQ(FImcol_get_row_select(form, 50, 9, flag), FI_ST_BAD_ROW);
    EXPECT_EQ(FImcol_set_row_select(form, 50, 1, 1), FI_ST_OK);
    FImcol_get_row_select(form, 50, 1, flag);
    EXPECT_EQ(flag, 1);
    std::uint32_t mode = 0;
    EXPECT_EQ(FImcol_get_mode(form, 20, mode), FI_ST_NO_SUCH_GADGET);
}

TEST_F(Columns, ColumnCallsReachTheColumnAndVisibleColumnsSetTheWidth) {
    FI_gadget* g = table(60, 4, 3, 400);
    // The width follows the visible columns: the row-button strip, then each column and its gap.
    ASSERT_EQ(FImcol_set_visible_cols(form, 60, 2), FI_ST_OK);
    // The strip takes 10 pixels and each column 5 characters of 9 plus a gap of 4, so x2 = 20 + 10
    // + 2 * 49 = 128, replacing the 420 set by table().
    EXPECT_EQ(int(g->x2), 20 + 10 + 2 * (5 * 9 + 4));
    EXPECT_EQ(int(fi_mcol(*g).row_bar->x1), int(g->x2));
    int width = 0, height = 0;
    ASSERT_EQ(FImcol_set_col_size(form, 60, 1, 30, 40), FI_ST_OK);
    ASSERT_EQ(FImcol_get_col_size(form, 60, 1, width, height), FI_ST_OK);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);
    double low = 0, high = 0;
    ASSERT_EQ(FImcol_set_col_low_value(form, 60, 2, -5), FI_ST_OK);
    ASSERT_EQ(FImcol_set_col_high_value(form, 60, 2, 5), FI_ST_OK);
    FImcol_get_col_low_value(form, 60, 2, low);
    FImcol_get_col_high_value(form, 60, 2, high);
    EXPECT_EQ(low, -5.0);
    EXPECT_EQ(high, 5.0);
    int justification = -1;
    ASSERT_EQ(FImcol_set_col_justification(form, 60, 3, FI_RIGHT), FI_ST_OK);
    FImcol_get_col_justification(form, 60, 3, justification);
    EXPECT_EQ(justification, int(FI_RIGHT));
    FImcol_get_col_justification(form, 60, 0, justification);
    EXPECT_EQ(justification, int(FI_LEFT));
    // With four columns the valid indexes are 0 to 3, so 4 is the first one refused; -1 is refused
    // as well.
    EXPECT_EQ(FImcol_set_col_size(form, 60, 4, 1, 1), FI_ST_BAD_COLUMN);
    EXPECT_EQ(FImcol_get_col_low_value(form, 60, -1, low), FI_ST_BAD_COLUMN);
    // Label 50 belongs to another test's table; this test's form has only 60.
    EXPECT_EQ(FImcol_set_col_justification(form, 50, 0, 0), FI_ST_NO_SUCH_GADGET);
}

TEST_F(Columns, DimmingAndInactivityReachTheColumnsScrollButtons) {
    FI_gadget* g = table(61, 2, 3, 300);
    // The scroll buttons belong to the column, not to the table, and the next steps need them to
    // exist before taking references.
    ASSERT_EQ(FIfield_set_mode(form, 61, 0, FP_HORIZONTAL | FP_SHOW_BUTTONS), FI_ST_OK);
    FI_gadget* column = fi_mcol_column(*g, 0);
    ASSERT_TRUE(fi_field(*column).left_button);
    FI_gadget& left = *fi_field(*column).left_button;
    FI_gadget& right = *fi_field(*column).right_button;
    // Disabling sets the dimmed attribute and highlighting sets the inactive one. Each has its own
    // opposite call, so both are undone before the final checks.
    ASSERT_EQ(FIgad_disable(form, 61), FI_ST_OK);
    EXPECT_TRUE(left.has(FI_ATTR_DIMMED));
    EXPECT_TRUE(right.has(FI_ATTR_DIMMED));
    ASSERT_EQ(FIgad_highlight(form, 61), FI_ST_OK);
    EXPECT_TRUE(left.has(FI_ATTR_INACTIVE));
    ASSERT_EQ(FIgad_enable(form, 61), FI_ST_OK);
    ASSERT_EQ(FIgad_unhighlight(form, 61), FI_ST_OK);
    EXPECT_FALSE(right.has(FI_ATTR_DIMMED));
    EXPECT_FALSE(right.has(FI_ATTR_INACTIVE));
}

TEST_F(Columns, RowBarReachesTheLastRowOfAHundred) {
    FI_gadget* g = table(51, 2, 5, 200);
    for (int r = 0; r < 100; ++r)
        FIfield_set_value(form, 51, r, 0, r, 0);
    FI_mcol_part& m = fi_mcol(*g);
    ASSERT_NE(m.row_bar, nullptr);
    fi_mcol_layout_row_bar(*g);
    const FI_gadget* first = fi_mcol_column(*g, 0);
    const int visible = fi_field(*const_cast<FI_gadget*>(first)).visible_rows;
    // The bar's top value is the last row that can stand first with the view still full: with 5
    // rows visible, 100 - 5 = 95.
    EXPECT_EQ(m.row_bar->scroll->high, double(100 - visible));
    show();
    // The bar is set to its end and its handler called directly, without going through the event
    // queue.
    m.row_bar->value = m.row_bar->scroll->high;
    ASSERT_EQ(fi_type_ops(FI_KIND_COLUMNS).part_pressed(*g, *m.row_bar), FI_ST_OK);
    for (int c = 0; c < 2; ++c) {
        FI_gadget* col = fi_mcol_column(*g, c);
        EXPECT_EQ(fi_field(*col).top_row, 100 - visible) << c;
        // Top row plus visible rows equals 100, so row 99 sits on the last visible line, with no
        // blank rows after it.
        EXPECT_EQ(fi_field(*col).top_row + fi_field(*col).visible_rows, 100) << c;
    }
}

TEST_F(Columns, SideScrollingHidesTheColumnsOutsideTheView) {
    // Room for three columns of 5 characters (45 px each with the 4 px gap).
    FI_gadget* g = table(52, 7, 3, 12 + 3 * 49);
    FI_mcol_part& m = fi_mcol(*g);
    EXPECT_EQ(m.visible, 3);
    // Starting at column 2 with three visible shows columns 2, 3 and 4 and hides 0, 1, 5 and 6.
    // The field is set directly, so the columns have to be placed again.
    m.first_visible = 2;
    fi_mcol_place_columns(*g);
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(fi_mcol_column(*g, c)->has(FI_ATTR_HIDDEN), c < 2 || c > 4) << c;
    show();
    // A value slightly below 3 must still bring the view to column 3. The notice for sideways
    // scrolling carries -2, unlike the -1 of a row button.
    fi_mcol_scroll_columns(*g, 2.96);
    EXPECT_EQ(m.first_visible, 3);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().value, -2.0);
    fi_mcol_scroll_columns(*g, -1011);
    // The view cannot start beyond 7 - 3 = 4, where the last three columns fill it.
    EXPECT_EQ(m.first_visible, 4);
    const std::size_t before = notes.size();
    fi_mcol_scroll_columns(*g, -1009); // already at the end: no move, still a notice
    EXPECT_EQ(m.first_visible, 4);
    EXPECT_EQ(notes.size(), before + 1);
    fi_mcol_scroll_columns(*g, -1006);
    EXPECT_EQ(m.first_visible, 0);
}

TEST_F(Columns, RowButtonSelectsTheRowInEveryColumn) {
    FI_gadget* g = table(53, 3, 4, 300);
    for (int c = 0; c < 3; ++c) {
        FIfield_set_select_mode(form, 53, c, FI_SINGLE_SELECT);
        for (int r = 0; r < 4; ++r)
            FIfield_set_text(form, 53, r, c, "x", 0);
    }
    show();
    // Four pixels in is inside the 10-pixel strip of row buttons, and 2 * 18 + 9 is the middle of
    // row 2.
    click(form->window, int(g->x1) + 4, int(g->y1) + 2 * 18 + 9);
    run_presses();
    for (int c = 0; c < 3; ++c) {
        int s = 0;
        FIfield_get_select(form, 53, 2, c, s);
        EXPECT_EQ(s, 1) << c;
    }
    // One press gives a single notice for the table as a whole, not one for each column.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].gadget, 53);
    EXPECT_EQ(notes[0].value, -1.0);
    click(form->window, int(g->x1) + 4, int(g->y1) + 2 * 18 + 9);
    run_presses();
    // Starting from 1 means the check below passes only if the call really writes 0: the second
    // press has cleared the selection.
    int s = 1;
    FIfield_get_select(form, 53, 2, 1, s);
    EXPECT_EQ(s, 0);
}

TEST_F(Columns, EntryMovesAcrossColumnsAndAForeignPressEndsIt) {
    FI_gadget* g = table(54, 2, 4, 300);
    add(form, FI_KIND_BUTTON, 55, text_def(20, 200, 120, 230, "Other"));
    show();
    FI_gadget* c0 = fi_mcol_column(*g, 0);
    click(form->window, int(c0->x1) + 4, int(c0->y1) + 9);
    keys("ab");
    key(k_cr); // the row ends: on to the next column
    keys("cd");
    // This point lies inside button 55, well below the table. It is queued before anything runs,
    // so the entry meets it right after the keys.
    click(form->window, 60, 215);
    run_presses();
    EXPECT_EQ(text(54, 0, 0), "ab");
    EXPECT_EQ(text(54, 0, 1), "cd");
    ASSERT_FALSE(notes.empty());
    // The press that ended the entry is not swallowed: the button still gets it and reports last.
    EXPECT_EQ(notes.back().gadget, 55);
    EXPECT_EQ(notes.back().value, 1.0);
}

} // namespace

namespace {

TEST_F(Columns, MovingATableTakesItsColumnsAlong) {
    FI_gadget* g = table(51, 2, 4, 300);
    // The moves add up, since each pass reads the origin afresh: first up by 15, then down by 40,
    // with 7 to the right each time.
    for (int dy : {-15, 40}) {
        int x = 0, y = 0;
        ASSERT_EQ(FIgad_get_origin(form, 51, x, y), FI_ST_OK);
        ASSERT_EQ(FIgad_set_origin(form, 51, x + 7, y + dy), FI_ST_OK);
        for (int c = 0; c < 2; ++c) {
            FI_gadget* col = fi_mcol_column(*g, c);
            ASSERT_NE(col, nullptr);
            // Both edges are checked because columns left behind would stick out below after the
            // move up and above after the move down.
            EXPECT_GE(col->y1, g->y1) << c << " " << dy;
            EXPECT_LE(col->y2, g->y2) << c << " " << dy;
            EXPECT_GE(col->x1, g->x1) << c << " " << dy;
        }
    }
}

} // namespace
