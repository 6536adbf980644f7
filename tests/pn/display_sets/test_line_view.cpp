#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dset_forms_fixture.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/line_view.hpp"

namespace {

/// The define form's area with a nested definition in it.
class DsetLineView : public DsetFormsTest {
  protected:
    void SetUp() override {
        DsetFormsTest::SetUp();
        ASSERT_EQ(forms::FIf_new(110, "dsdef.frm", nullptr, form), forms::FI_ST_OK);
        dset_lines lines;
        ASSERT_TRUE(dset_parse_lines(dset_text_lines("FIND Level 3\n"
                                                     "ADD\n"
                                                     "FIND Color 5\n"
                                                     "THROW AWAY Volume Inside 0,0,0,10,10,10\n"
                                                     "END\n"),
                                     lines));
        view.lines = dset_editor_build(lines);
        dset_view_attach(view, form);
        dset_view_layout(view);
    }
    void TearDown() override {
        forms::FIf_destroy(form);
        DsetFormsTest::TearDown();
    }
    void origin(int line, int word, int& x, int& y) {
        forms::FIgad_get_origin(form, view.labels[std::size_t(line)][std::size_t(word)], x, y);
    }
    forms::FI_form* form = nullptr;
    dset_line_view view;
};

TEST_F(DsetLineView, WordsSitInRowsIndentedByBlockDepth) {
    ASSERT_EQ(view.labels.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        int x = 0, y = 0;
        origin(i, 0, x, y);
        EXPECT_EQ(y, view.top + 16 * i + 5) << i;
        EXPECT_EQ(x, view.left + 27 * view.lines[std::size_t(i)].depth + 5) << i;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
    origin(0, 0, x0, y0);
    origin(0, 1, x1, y1);
    forms::FIgad_get_size(form, view.labels[0][0], w, h);
    EXPECT_GT(w, 30) << "a word is as wide as its text";
    EXPECT_EQ(x1, x0 + w + 9) << "words 9 pixels apart";
    std::string text;
    forms::FIgad_get_text(form, view.labels[0][2], text);
    EXPECT_EQ(text, "3");
    int colour = 0;
    forms::FIgad_get_color(form, view.labels[0][0], colour);
    EXPECT_EQ(colour, 10);

    dset_view_scroll_to(view, 20, 16);
    origin(1, 0, x1, y1);
    EXPECT_EQ(y1, view.top + 5) << "one row scrolled away";
    EXPECT_EQ(x1, view.left + 5 - 20);
}

TEST_F(DsetLineView, PointerPositionsFindLinesAndWords) {
    int x = 0, y = 0;
    origin(2, 1, x, y); // "Color" of the block's first line
    EXPECT_EQ(dset_view_hit(view, x + 2, y + 3, false).line, 2);
    const dset_view_target word = dset_view_hit(view, x + 2, y + 15, true);
    EXPECT_EQ(word.line, 2);
    EXPECT_EQ(word.word, 1);
    origin(2, 0, x, y); // the block's FIND is no target
    EXPECT_EQ(dset_view_hit(view, x + 2, y + 3, true).line, -1);
    origin(0, 0, x, y); // the definition's FIND is
    EXPECT_EQ(dset_view_hit(view, x + 2, y + 3, true).word, 0);
    origin(4, 0, x, y);
    EXPECT_EQ(dset_view_hit(view, x + 2, y + 3, true).line, -1) << "END FIND";
    EXPECT_EQ(dset_view_hit(view, x + 2, y + 3, false).line, 4);
    EXPECT_EQ(dset_view_hit(view, view.left + 4, view.top + 8, false).line, -1) << "inside the margin";
    EXPECT_EQ(dset_view_hit(view, view.left + 200, view.top + 16 * 9, false).line, -1) << "below the lines";
}

} // namespace
