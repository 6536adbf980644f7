/*
 * Checks the list helpers on two multi-select form fields: filling, selecting by text, searching,
 * copying, clearing and listing a directory. SetUp runs before each test and adds both fields to
 * the form, so a test starts from the same two lists. Results are read back from the form through
 * rows, text and selected, with rows counted from 0. Steps within a test build on the selection
 * left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "base/temp_dir.hpp"
#include "forms/test_field_fixture.hpp"
#include "pn/ui/list_fields.hpp"

using namespace pn;

namespace {

constexpr int list_label = 20;
constexpr int copy_label = 21;

class ListFields : public field_test::FieldTest {
  protected:
    void SetUp() override {
        FieldTest::SetUp();
        const std::uint32_t list_mode = forms::FM_VERTICAL | forms::FM_HORIZONTAL;
        field(list_label, 10, 10, 20, 5, forms::FI_MULTI_SELECT, list_mode);
        field(copy_label, 250, 10, 20, 5, forms::FI_MULTI_SELECT, list_mode);
        show();
    }
    int selected(int label, int row) {
        // Starts at a value no test expects, so a query that leaves it unwritten fails the
        // comparison instead of passing as 0.
        int s = -1;
        forms::FIfield_get_select(form, label, row, 0, s);
        return s;
    }
};

TEST_F(ListFields, FillSelectFindAndCopy) {
    const std::vector<std::string> names = {"pipe1", "pipe2", "pipe10"};
    // Filling starts at row 1 and row 0 still counts, so three names give 1 + 3 = 4 rows and
    // "pipe10" lands in row 3.
    list_fill(form, list_label, 1, names);
    EXPECT_EQ(rows(list_label), 4);
    EXPECT_EQ(text(list_label, 3), "pipe10");
    EXPECT_EQ(list_select_text(form, list_label, "pipe2"), 2);
    EXPECT_EQ(list_select_text(form, list_label, "pipe3"), -1);
    EXPECT_EQ(list_select_text(form, list_label, ""), -1);
    // The search runs forward from the given row: from 0 it reaches the selected row 2, from 3 it
    // has already passed it.
    EXPECT_EQ(list_next_selected(form, list_label, 0), 2);
    EXPECT_EQ(list_next_selected(form, list_label, 3), -1);
    list_place place;
    ASSERT_TRUE(list_find_text(form, list_label, "pipe10", place));
    EXPECT_EQ(place.row, 3);
    EXPECT_EQ(place.column, 0);

    // The copy carries the selection as well as the texts: row 2 arrives selected and row 1 does
    // not.
    list_copy(form, list_label, form, copy_label);
    EXPECT_EQ(rows(copy_label), 4);
    EXPECT_EQ(text(copy_label, 2), "pipe2");
    EXPECT_EQ(selected(copy_label, 2), 1);
    EXPECT_EQ(selected(copy_label, 1), 0);

    list_select_all(form, list_label);
    EXPECT_EQ(list_next_selected(form, list_label, 0), 0);
    const std::vector<std::string> off = {"pipe1", "pipe10"};
    // State 0 deselects just the named rows; row 2 keeps the selection that list_select_all gave
    // it.
    list_select_texts(form, list_label, off, 0);
    EXPECT_EQ(selected(list_label, 1), 0);
    EXPECT_EQ(selected(list_label, 2), 1);
    EXPECT_EQ(selected(list_label, 3), 0);
    list_clear(form, list_label);
    EXPECT_EQ(rows(list_label), 0);
}

TEST_F(ListFields, ADirectoryFillsTheFieldThroughItsFilter) {
    test_support::TempDir dir;
    dir.write("b.dgn", "");
    dir.write("A.DGN", "");
    dir.write("notes.txt", "");
    list_dir_files(form, list_label, dir.path(), "Design Files (*.dgn)", false);
    EXPECT_EQ(rows(list_label), 2);
    EXPECT_EQ(text(list_label, 0), "A.DGN");
    EXPECT_EQ(text(list_label, 1), "b.dgn");
}

} // namespace

// A list of files shows the host's UTF-8 names as Latin-1 text, a stand-in for what Latin-1 cannot
// hold, and keeps each row's own name: two names that show alike still name their own files.
TEST_F(ListFields, FileRowsShowTheirCharactersAndKeepTheirHostNames) {
    test_support::TempDir dir;
    // The literal is split because a hex escape takes as many hex digits as follow, and the "e"
    // would be read as part of \x9F.
    const std::string utf8 = "Gr\xC3\xB6\xC3\x9F"
                             "e.dgn";
    const std::string latin1_a = "a\xF6.dgn", latin1_b = "a\xFC.dgn";
    for (const std::string& name : {utf8, latin1_a, latin1_b})
        dir.write(name, "");
    const std::string directory = dir.path() + "/";
    list_dir_files(form, list_label, directory, "Design Files (*.dgn)", false);
    ASSERT_EQ(rows(list_label), 3);
    // The rows are sorted without regard to case.
    const std::string alike = "a\xBF.dgn", shown = "Gr\xF6\xDF"
                                                   "e.dgn";
    EXPECT_EQ(text(list_label, 0), alike);
    EXPECT_EQ(text(list_label, 1), alike);
    EXPECT_EQ(text(list_label, 2), shown);
    EXPECT_EQ(list_row_name(form, list_label, 0, directory), latin1_a);
    EXPECT_EQ(list_row_name(form, list_label, 1, directory), latin1_b);
    EXPECT_EQ(list_row_name(form, list_label, 2, directory), utf8);
    // A text names the selected row that shows so, and a typed text its UTF-8 file.
    forms::FIfield_set_select(form, list_label, 1, 0, 1);
    EXPECT_EQ(list_name_of_text(form, list_label, alike, directory), latin1_b);
    EXPECT_EQ(list_name_of_text(form, list_label, shown, directory), utf8);
    EXPECT_EQ(list_name_of_text(form, list_label, "new \xE9.dgn", directory), "new \xC3\xA9.dgn");
    // Row 1 is still selected from above; without this the last check would pass even if
    // list_select_names did nothing.
    list_deselect_all(form, list_label);
    const std::vector<std::string> chosen = {latin1_b};
    list_select_names(form, list_label, chosen, 1);
    EXPECT_EQ(selected(list_label, 0), 0);
    EXPECT_EQ(selected(list_label, 1), 1);
}
