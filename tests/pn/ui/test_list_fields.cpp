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
        int s = -1;
        forms::FIfield_get_select(form, label, row, 0, s);
        return s;
    }
};

TEST_F(ListFields, FillSelectFindAndCopy) {
    const std::vector<std::string> names = {"pipe1", "pipe2", "pipe10"};
    list_fill(form, list_label, 1, names);
    EXPECT_EQ(rows(list_label), 4);
    EXPECT_EQ(text(list_label, 3), "pipe10");
    EXPECT_EQ(list_select_text(form, list_label, "pipe2"), 2);
    EXPECT_EQ(list_select_text(form, list_label, "pipe3"), -1);
    EXPECT_EQ(list_select_text(form, list_label, ""), -1);
    EXPECT_EQ(list_next_selected(form, list_label, 0), 2);
    EXPECT_EQ(list_next_selected(form, list_label, 3), -1);
    list_place place;
    ASSERT_TRUE(list_find_text(form, list_label, "pipe10", place));
    EXPECT_EQ(place.row, 3);
    EXPECT_EQ(place.column, 0);

    list_copy(form, list_label, form, copy_label);
    EXPECT_EQ(rows(copy_label), 4);
    EXPECT_EQ(text(copy_label, 2), "pipe2");
    EXPECT_EQ(selected(copy_label, 2), 1);
    EXPECT_EQ(selected(copy_label, 1), 0);

    list_select_all(form, list_label);
    EXPECT_EQ(list_next_selected(form, list_label, 0), 0);
    const std::vector<std::string> off = {"pipe1", "pipe10"};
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
