// Fields read from the program's compiled forms.
#include "test_field_fixture.hpp"

using namespace forms;
using field_test::FieldTest;

namespace {

TEST_F(FieldTest, PickerFieldsAndTheirListsComeFromTheFormFile) {
    FI_form* picker = nullptr;
    ASSERT_EQ(FIf_new(9, "filepick.frm", nullptr, picker), FI_ST_OK);
    FI_gadget* names = fi_find_gadget(picker, 12);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->type, FI_KIND_FIELD);
    FI_field_part& f = fi_field(*names);
    EXPECT_EQ(f.select_mode, FI_SINGLE_SELECT);
    EXPECT_NE(f.mode & FM_VERTICAL, 0u);
    FIgad_prepare(picker, 12);
    EXPECT_EQ(f.visible_rows, 13);
    EXPECT_EQ(f.visible_chars, 15);
    // The drive field pops up a list of its own, hidden until its arrow box is pressed.
    FI_gadget* drives = fi_find_gadget(picker, 21);
    ASSERT_NE(drives, nullptr);
    FI_field_part& d = fi_field(*drives);
    ASSERT_NE(d.list, nullptr);
    EXPECT_NE(fi_field(*d.list).mode & FM_IS_LIST, 0u);
    EXPECT_TRUE(d.list->has(FI_ATTR_HIDDEN));
    EXPECT_EQ(d.list->owner, drives);
    int x = 0, y = 0;
    ASSERT_EQ(FIfield_get_list_origin(picker, 21, 0, x, y), FI_ST_OK);
    EXPECT_EQ(x, 305);
    EXPECT_EQ(y, 215);
    ASSERT_EQ(FIfield_set_list_text(picker, 21, 0, 0, " /", 0), FI_ST_OK);
    int n = 0;
    FIfield_get_list_row_count(picker, 21, 0, n);
    EXPECT_EQ(n, 1);
    FIf_destroy(picker);
}

} // namespace
