// Field entry driven by queued presses and keys: typing and editing, the end of a row, leaving the
// entry, selection by pointer and picks in a pop-up list.
#include "forms/draw.hpp"
#include "test_field_fixture.hpp"

using namespace forms;
using field_test::FieldTest;
using namespace field_test;

namespace {

class FieldEntry : public FieldTest {
  protected:
    /// A press on the field's character cell, the keys, then a Tab to end the entry.
    void type_at(const FI_gadget& g, int row, int c, std::string_view typed) {
        click(form->window, cell_x(g, c), cell_y(g, row));
        keys(typed);
        key(k_tab);
        run_presses();
    }
    /// An insert field at (20, 20) whose three-row list drops down on demand at (20, 45).
    FI_gadget* field_with_list(int label) {
        FI_gadget* g = field(label, 20, 20, 10, 1, FI_INSERT, 0);
        EXPECT_EQ(FIfield_set_mode(form, label, 0, FP_LIST_ON_DEMAND), FI_ST_OK);
        EXPECT_EQ(FIfield_set_list_origin(form, label, 0, 20, 45), FI_ST_OK);
        EXPECT_EQ(FIfield_set_list_size(form, label, 0, 105, 3 * 18), FI_ST_OK);
        FIgad_prepare(form, label);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(FIfield_set_list_text(form, label, r, 0, "row", 0), FI_ST_OK);
        return g;
    }
};

TEST_F(FieldEntry, RealFieldReformatsAnEnteredNumberAndRevertsOneOutOfRange) {
    field(30, 20, 20, 10, 1, FI_INSERT, 0);
    FIfield_set_data_type(form, 30, 0, FI_DOUBLE);
    FIfield_set_format(form, 30, 0, "%5.2lf");
    FIfield_set_range(form, 30, 0, 0, 10);
    FIfield_set_default_text(form, 30, 0, 0, " 1.00", 0);
    show();
    FI_gadget* g = fi_find_gadget(form, 30);
    click(form->window, cell_x(*g, 0), cell_y(*g, 0));
    keys("3");
    key(k_cr);
    run_presses();
    EXPECT_EQ(text(30, 0), " 3.00");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().gadget, 30);
    EXPECT_EQ(notes.back().value, 0.0);
    // "12" lies above the range: the row goes back to its stored text.
    FIfield_set_text(form, 30, 0, 0, "", 0);
    click(form->window, cell_x(*g, 0), cell_y(*g, 0));
    keys("12");
    key(k_cr);
    run_presses();
    EXPECT_EQ(text(30, 0), " 1.00");
}

// The gadget value-range calls reach a field's entry limits; its font reaches its pop-up list.
TEST_F(FieldEntry, GadgetRangeAndFontCallsReachTheFieldAndItsList) {
    FI_gadget* g = field(31, 20, 20, 10, 1, FI_INSERT, 0);
    FIfield_set_data_type(form, 31, 0, FI_INT);
    ASSERT_EQ(FIfield_set_mode(form, 31, 0, FP_LIST_ON_DEMAND), FI_ST_OK);
    FIgad_prepare(form, 31);
    ASSERT_EQ(FIgad_set_low_value(form, 31, 2), FI_ST_OK);
    ASSERT_EQ(FIgad_set_high_value(form, 31, 8), FI_ST_OK);
    double low = 0, high = 0;
    ASSERT_EQ(FIgad_get_low_value(form, 31, low), FI_ST_OK);
    ASSERT_EQ(FIgad_get_high_value(form, 31, high), FI_ST_OK);
    EXPECT_EQ(low, 2.0);
    EXPECT_EQ(high, 8.0);
    FIfield_set_default_text(form, 31, 0, 0, "5", 0);
    ASSERT_EQ(FIgad_set_font(form, 31, "mono821b", 15), FI_ST_OK);
    ASSERT_TRUE(fi_field(*g).list);
    EXPECT_EQ(fi_field(*g).list->font_name, "mono821b");
    show();
    for (const auto& [typed, shown] :
         std::vector<std::pair<std::string, std::string>>{{"7", "7"}, {"9", "5"}, {"1", "5"}}) {
        FIfield_set_text(form, 31, 0, 0, "", 0);
        click(form->window, cell_x(*g, 0), cell_y(*g, 0));
        keys(typed);
        key(k_cr);
        run_presses();
        EXPECT_EQ(text(31, 0), shown) << typed;
    }
}

// Typing redraws the row from the cursor on: what lies left of it is not touched, the text that
// moved right is drawn again.
TEST_F(FieldEntry, TypingRedrawsOnlyTheRestOfTheRow) {
    FI_gadget* g = field(32, 20, 20, 10, 1, FI_INSERT, 0);
    FIfield_set_text(form, 32, 0, 0, "abcd", 0);
    show();
    const int w = form->window;
    // A mark in the first cell, which a redraw of the whole row would clear.
    fi_fill(*g, w, FI_RED, int(g->x1) + 1, int(g->y1) + 1, int(g->x1) + 2, int(g->y1) + 2);
    const std::uint32_t red = forms_rgb(FI_RED);
    ASSERT_EQ(pixel(w, int(g->x1) + 1, int(g->y1) + 1), red);
    std::vector<std::uint32_t> before;
    for (int x = int(g->x1) + 9 * 3; x < int(g->x1) + 9 * 5; ++x)
        for (int y = int(g->y1); y < int(g->y1) + 18; ++y)
            before.push_back(pixel(w, x, y));
    type_at(*g, 0, 2, "X");
    EXPECT_EQ(text(32, 0), "abXcd");
    EXPECT_EQ(pixel(w, int(g->x1) + 1, int(g->y1) + 1), red);
    // "cd" moved one cell right, so cells 3 and 4 no longer show "d" and a blank.
    std::vector<std::uint32_t> after;
    for (int x = int(g->x1) + 9 * 3; x < int(g->x1) + 9 * 5; ++x)
        for (int y = int(g->y1); y < int(g->y1) + 18; ++y)
            after.push_back(pixel(w, x, y));
    EXPECT_NE(before, after);
}

TEST_F(FieldEntry, NumericFilterKeepsOnlyNumberCharacters) {
    struct Case {
        int type;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {FI_INT, "1x-2.", "1-2"},        // an integer field takes signs anywhere
        {FI_DOUBLE, "1.5.e2e", "1.5e2"}, // a second '.' or 'e' is refused
        {FI_ALPHA, "a.b", "a.b"},
    };
    FI_gadget* g = field(31, 20, 20, 10, 1, FI_INSERT, 0);
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FIfield_set_data_type(form, 31, 0, c.type);
        FIfield_set_text(form, 31, 0, 0, "", 0);
        type_at(*g, 0, 0, c.typed);
        EXPECT_EQ(text(31, 0), c.kept);
    }
}

TEST_F(FieldEntry, EditingKeysMoveInsertDeleteAndPaste) {
    FI_gadget* g = field(32, 20, 20, 20, 1, FI_INSERT, 0);
    show();
    struct Case {
        const char* start;
        int at;
        std::string typed;
        const char* result;
    };
    const std::string left(1, char(k_left)), right(1, char(k_right)), rub(1, char(k_rubout));
    const Case cases[] = {
        {"hello", 5, left + left + "X", "helXlo"},
        {"hello", 0, right + right + "X", "heXllo"},
        {"hello", 2, rub, "hllo"},                 // rubout deletes before the cursor
        {"hello", 1, "\x04", "hllo"},              // delete under the cursor
        {"hello", 0, "\x05!", "hello!"},           // end of row
        {"hello", 3, "\x01>", ">hello"},           // start of row
        {"hello", 3, "\x0b", "hel"},               // cut to the end of the row
        {"hello", 1, "\x0b\x19\x19", "helloello"}, // cut, then paste twice
        {"hello", 0, "\x03\x03", "HEllo"},         // upper case moves on
        {"HELLO", 1, "\x0c", "HeLLO"},             // lower case
        {"hello", 0, "\x14", "ehllo"},             // exchange with the next character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        FIfield_set_text(form, 32, 0, 0, c.start, 0);
        type_at(*g, 0, c.at, c.typed);
        EXPECT_EQ(text(32, 0), c.result);
    }
}

TEST_F(FieldEntry, EndGoesPastTheLastDigitOfARightAlignedNumber) {
    // A real field as wide as its text, right-aligned: its number fills the field with blanks.
    FI_gadget* g = field(37, 20, 20, 9, 1, FI_INSERT, 0);
    FIfield_set_data_type(form, 37, 0, FI_DOUBLE);
    FIfield_set_format(form, 37, 0, "%lG");
    FIgad_set_justification(form, 37, FI_RIGHT);
    show();
    const std::string end(1, '\x05'), rub(1, char(k_rubout));
    struct Case {
        std::string typed;
        const char* result;
    };
    const Case cases[] = {
        {end + rub + "3", "        3"}, // the last digit replaced
        {end + "5", "       15"},       // appended
        {end + "25", "      125"},      // appended past the field's first blank
        {end + rub + rub + "7", "        7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FIfield_set_text(form, 37, 0, 0, "1", 0);
        ASSERT_EQ(text(37, 0), "        1");
        click(form->window, cell_x(*g, 0), cell_y(*g, 0));
        keys(c.typed);
        key(k_cr);
        run_presses();
        EXPECT_EQ(text(37, 0), c.result);
    }
}

TEST_F(FieldEntry, EndAndBackspaceClearAFullFieldWhateverItsAlignment) {
    // Thirteen cells, as the position form's coordinate fields: the text fills every cell, padded
    // with blanks or not, and the field does not scroll sideways.
    struct Case {
        int justification;
        const char* start;
        const char* result;
    };
    const Case cases[] = {
        {FI_LEFT, "            0", "20"},
        {FI_RIGHT, "            0", "           20"},
        {FI_LEFT, "abcdefghijklm", "20"},
        {FI_RIGHT, "abcdefghijklm", "           20"},
    };
    int label = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.justification == FI_RIGHT ? " right" : " left"));
        FI_gadget* g = field(label, 20, 20 + (label - 60) * 30, 13, 1, FI_INSERT, 0);
        FIgad_set_justification(form, label, c.justification);
        show();
        FIfield_set_text(form, label, 0, 0, c.start, 0);
        click(form->window, cell_x(*g, 3), cell_y(*g, 0));
        key(5); // End
        for (int i = 0; i < 20; ++i)
            key(k_rubout);
        keys("20");
        key(k_cr);
        run_presses();
        EXPECT_EQ(text(label, 0), c.result);
        ++label;
    }
}

TEST_F(FieldEntry, KeypadKeysTypeWhatTheirCapsShowAndNothingElse) {
    // While the window layer reports the keypad as function keys (the key-in prompt is open), a
    // field still gets the digits and signs on the keys' caps; releases, Esc, the page keys and the
    // keypad's star and slash type nothing.
    auto function_key = [](bool down, std::uint8_t number) {
        const std::uint8_t bytes[2] = {
            std::uint8_t(down ? winsys::function_key_down : winsys::function_key_up), number};
        ASSERT_EQ(winsys::queue_key_event(2, bytes), 0);
    };
    struct Case {
        int data_type;
        const char* result;
    };
    const Case cases[] = {{FI_ALPHA, "-8.20+"}, {FI_DOUBLE, "-8.20+"}};
    int label = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_type);
        FI_gadget* g = field(label, 20, 20 + (label - 70) * 30, 13, 1, FI_INSERT, 0);
        FIfield_set_data_type(form, label, 0, c.data_type);
        show();
        click(form->window, cell_x(*g, 0), cell_y(*g, 0));
        // keypad -, 8, ., 2, 0, + pressed and released, Esc, Page Up, Page Down, * and / between
        for (const std::uint8_t number : {20, 42, 86, 75, 85, 9}) {
            function_key(true, number);
            function_key(false, number);
        }
        for (const std::uint8_t number : {55, 32, 54, 10, 21}) {
            function_key(true, number);
            function_key(false, number);
        }
        key(k_cr);
        run_presses();
        EXPECT_EQ(text(label, 0), c.result);
        ++label;
    }
}

TEST_F(FieldEntry, MaximumCharactersHoldTheCursorAtTheLastPlace) {
    FI_gadget* g = field(33, 20, 20, 10, 1, FI_INSERT, 0);
    FIfield_set_max_chars(form, 33, 0, 5);
    FIfield_set_text(form, 33, 0, 0, "abcde", 0);
    show();
    type_at(*g, 0, 2, "X");
    EXPECT_EQ(text(33, 0), "abXcd");
    int c = 0, p = 0;
    FIfield_get_active_char(form, 33, 0, c, p);
    EXPECT_EQ(c, 3);
    type_at(*g, 0, 4, "YZ");
    EXPECT_EQ(text(33, 0), "abXcZ");
    FIfield_get_active_char(form, 33, 0, c, p);
    EXPECT_EQ(c, 4);
}

TEST_F(FieldEntry, AFullFieldKeepsTheOrderOfItsText) {
    // Five cells wide. A field that does not scroll sideways holds what it shows: once full, a
    // typed character takes the last character's place and the cursor holds at the last cell,
    // also when a larger maximum was set before scrolling was switched off. A scrolling field
    // takes everything.
    struct Case {
        const char* kind;
        bool scrolls;
        int max_chars;
        int justification;
        int data_type;
        const char* start;
        int at;
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"left", false, 0, FI_LEFT, FI_ALPHA, "", 0, "abcdefg", "abcdg"},
        {"left, into the middle", false, 0, FI_LEFT, FI_ALPHA, "abcde", 2, "XY", "abXYc"},
        {"left, maximum beyond the cells", false, 8, FI_LEFT, FI_ALPHA, "", 0, "abcdefg", "abcdg"},
        {"left, maximum beyond, middle", false, 8, FI_LEFT, FI_ALPHA, "abcde", 1, "XY", "aXYbc"},
        {"right", false, 0, FI_RIGHT, FI_ALPHA, "", 0, "abcdefg", "abcdg"},
        {"right, into the middle", false, 0, FI_RIGHT, FI_ALPHA, "abcde", 2, "XY", "abXYc"},
        {"integer, right", false, 0, FI_RIGHT, FI_INT, "", 0, "1234567", "12347"},
        {"integer, maximum beyond", false, 8, FI_LEFT, FI_INT, "", 0, "1234567", "12347"},
        {"scrolling", true, 0, FI_LEFT, FI_ALPHA, "", 0, "abcdefg", "abcdefg"},
        {"scrolling, maximum", true, 6, FI_LEFT, FI_ALPHA, "", 0, "abcdefg", "abcdeg"},
    };
    int label = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FI_gadget* g = field(label, 20, 20 + (label - 40) * 30, 5, 1, FI_INSERT, 0);
        // Switching scrolling on clears the maximum; a maximum beyond the cells switches it on.
        FIfield_set_mode(form, label, 0, c.scrolls ? std::uint32_t(FP_HORIZONTAL) : 0u);
        if (c.max_chars > 0) FIfield_set_max_chars(form, label, 0, c.max_chars);
        if (!c.scrolls) FIfield_set_mode(form, label, 0, 0);
        FIfield_set_data_type(form, label, 0, c.data_type);
        FIgad_set_justification(form, label, c.justification);
        show();
        FIfield_set_text(form, label, 0, 0, c.start, 0);
        type_at(*g, 0, c.at, c.typed);
        EXPECT_EQ(text(label, 0), c.result);
        ++label;
    }
}

TEST_F(FieldEntry, ReturnSplitsARowAndRuboutJoinsItBack) {
    FI_gadget* g = field(34, 20, 20, 10, 4, FI_INSERT, FM_VERTICAL);
    FIfield_set_text(form, 34, 0, 0, "hello", 0);
    show();
    type_at(*g, 0, 2, std::string(1, char(k_cr)));
    ASSERT_EQ(rows(34), 2);
    EXPECT_EQ(text(34, 0), "he");
    EXPECT_EQ(text(34, 1), "llo");
    int row = 0, pos = 0, c = 0;
    FIfield_get_active_row(form, 34, row, pos);
    FIfield_get_active_char(form, 34, 0, c, pos);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(c, 0);
    type_at(*g, 1, 0, std::string(1, char(k_rubout)));
    ASSERT_EQ(rows(34), 1);
    EXPECT_EQ(text(34, 0), "hello");
    // Cursor keys move between rows.
    FIfield_set_text(form, 34, 1, 0, "world", 0);
    type_at(*g, 0, 1, std::string(1, char(k_down)) + "!");
    EXPECT_EQ(text(34, 1), "w!orld");
}

TEST_F(FieldEntry, APressElsewhereEndsEntryNotifiesAndIsHandledAfterwards) {
    FI_gadget* g = field(35, 20, 20, 10, 1, FI_INSERT, 0);
    add(form, FI_KIND_BUTTON, 36, text_def(20, 100, 120, 130, "Other"));
    show();
    click(form->window, cell_x(*g, 0), cell_y(*g, 0));
    keys("ab");
    click(form->window, 60, 115);
    run_presses();
    EXPECT_EQ(text(35, 0), "ab");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].gadget, 35); // the entry ended and reported its row
    EXPECT_EQ(notes[1].gadget, 36); // the press that ended it reached its button
    EXPECT_EQ(notes[1].value, 1.0);
}

TEST_F(FieldEntry, TabMovesEntryToTheNextField) {
    FI_gadget* a = field(37, 20, 20, 10, 1, FI_INSERT, 0);
    field(38, 20, 60, 10, 1, FI_INSERT, 0);
    FIgad_set_next_label(form, 37, 38);
    show();
    click(form->window, cell_x(*a, 0), cell_y(*a, 0));
    keys("one");
    key(k_tab);
    keys("two");
    key(k_tab);
    run_presses();
    EXPECT_EQ(text(37, 0), "one");
    EXPECT_EQ(text(38, 0), "two");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].gadget, 37);
    EXPECT_EQ(notes[1].gadget, 38);
}

TEST_F(FieldEntry, PointerSelectsRowsInSingleAndMultipleSelection) {
    FI_gadget* single = field(40, 20, 20, 10, 5, FI_SINGLE_SELECT, 0);
    FI_gadget* multi = field(41, 200, 20, 10, 5, FI_MULTI_SELECT, 0);
    for (int r = 0; r < 5; ++r) {
        FIfield_set_text(form, 40, r, 0, "item", 0);
        FIfield_set_text(form, 41, r, 0, "item", 0);
    }
    show();
    auto selected = [&](int label, int row) {
        int s = 0;
        FIfield_get_select(form, label, row, 0, s);
        return s;
    };
    click(form->window, cell_x(*single, 1), cell_y(*single, 1));
    click(form->window, cell_x(*single, 1), cell_y(*single, 3));
    run_presses();
    EXPECT_EQ(selected(40, 1), 0);
    EXPECT_EQ(selected(40, 3), 1);
    // The selected row shows its bar in colour 1.
    EXPECT_EQ(pixel(form->window, int(single->x2) - 2, cell_y(*single, 3)), forms_rgb(1));
    EXPECT_EQ(pixel(form->window, int(single->x2) - 2, cell_y(*single, 1)), forms_rgb(FI_LT_GREY));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].value, 1.0);
    EXPECT_EQ(notes[1].value, 3.0);
    click(form->window, cell_x(*single, 1), cell_y(*single, 3));
    run_presses();
    EXPECT_EQ(selected(40, 3), 0);
    click(form->window, cell_x(*multi, 1), cell_y(*multi, 0));
    click(form->window, cell_x(*multi, 1), cell_y(*multi, 2));
    click(form->window, cell_x(*multi, 1), cell_y(*multi, 0));
    run_presses();
    EXPECT_EQ(selected(41, 0), 0);
    EXPECT_EQ(selected(41, 2), 1);
}

TEST_F(FieldEntry, PopUpListPickCopiesIntoTheFieldAndNotifies) {
    FI_gadget* g = field(42, 20, 20, 10, 1, FI_REVIEW, 0);
    ASSERT_EQ(FIfield_set_mode(form, 42, 0, FP_LIST_ON_DEMAND | FP_LIST_PICK_COPIES), FI_ST_OK);
    ASSERT_EQ(FIfield_set_list_origin(form, 42, 0, 20, 45), FI_ST_OK);
    ASSERT_EQ(FIfield_set_list_size(form, 42, 0, 105, 3 * 18), FI_ST_OK);
    FIgad_prepare(form, 42);
    const char* colours[] = {"red", "green", "blue"};
    for (int r = 0; r < 3; ++r)
        ASSERT_EQ(FIfield_set_list_text(form, 42, r, 0, colours[r], 0), FI_ST_OK);
    std::string t;
    int s = 0;
    EXPECT_EQ(FIfield_get_list_text(form, 42, 3, 0, 50, t, s), FI_ST_BAD_ROW);
    EXPECT_EQ(s, -1);
    show();
    FI_gadget& list = *fi_field(*g).list;
    EXPECT_FALSE(list.drawn);
    click(form->window, int(g->x2) - 5, cell_y(*g, 0)); // the arrow box
    click(form->window, int(list.x1) + 4, int(list.y1) + 18 + 9);
    run_presses();
    EXPECT_EQ(text(42, 0), "green");
    EXPECT_TRUE(list.has(FI_ATTR_HIDDEN));
    EXPECT_FALSE(fi_field_state().list_shown);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().gadget, 42);
    EXPECT_EQ(notes.back().value, 0.0);
}

TEST_F(FieldEntry, AnEntryEndedByAPressElsewhereTakesItsPopUpListAway) {
    FI_gadget* g = field_with_list(44);
    show();
    FI_gadget& list = *fi_field(*g).list;
    // The entry starts from the keyboard (as Tab from another gadget would start it); the arrow box
    // shows the list, and a press far from the field and its list ends the entry.
    click(form->window, int(g->x2) - 5, cell_y(*g, 0));
    click(form->window, 190, 190);
    ASSERT_EQ(fi_start_entry(*g, 1, 0), FI_ST_OK);
    EXPECT_TRUE(list.has(FI_ATTR_HIDDEN));
    EXPECT_FALSE(fi_field_state().list_shown);
}

TEST_F(FieldEntry, APopUpListClosedByAPressElsewhereGivesBackWhatLayBeneathIt) {
    FI_gadget* g = field_with_list(44);
    // A field the list covers while it is shown.
    const FI_gadget* beneath = field(45, 30, 60, 8, 1, FI_REVIEW, 0);
    ASSERT_EQ(FIfield_set_text(form, 45, 0, 0, "WWWWWWWW", 0), FI_ST_OK);
    show();
    auto beneath_pixels = [&] {
        std::vector<std::uint32_t> out;
        for (int y = int(beneath->y1) - 1; y <= int(beneath->y2) + 1; ++y)
            for (int x = int(beneath->x1) - 1; x <= int(beneath->x2) + 1; ++x)
                out.push_back(pixel(form->window, x, y));
        return out;
    };
    const auto before = beneath_pixels();
    FI_gadget& list = *fi_field(*g).list;
    // The press on the arrow box shows the list and waits in the entry; the press far from the
    // field and its list ends it.
    click(form->window, int(g->x2) - 5, cell_y(*g, 0));
    click(form->window, 500, 400);
    run_presses();
    EXPECT_TRUE(list.has(FI_ATTR_HIDDEN));
    EXPECT_FALSE(fi_field_state().list_shown);
    EXPECT_EQ(beneath_pixels(), before);
}

TEST_F(FieldEntry, MustMatchListRefusesOtherTexts) {
    field(43, 20, 20, 10, 1, FI_INSERT, 0);
    FIfield_set_mode(form, 43, 0, FP_LIST_SHOWN | FP_MUST_MATCH_LIST);
    FIfield_set_list_text(form, 43, 0, 0, "yes", 0);
    FIfield_set_list_text(form, 43, 1, 0, "no", 0);
    FIfield_set_default_text(form, 43, 0, 0, "no", 0);
    FI_gadget* g = fi_find_gadget(form, 43);
    FI_field_part& f = fi_field(*g);
    FIfield_set_text(form, 43, 0, 0, "maybe", 0);
    EXPECT_EQ(fi_field_verify(*g), FI_ST_BAD_VALUE);
    EXPECT_EQ(text(43, 0), "no");
    EXPECT_EQ(f.active_char, 2);
    FIfield_set_text(form, 43, 0, 0, "yes", 0);
    EXPECT_EQ(fi_field_verify(*g), FI_ST_OK);
}

} // namespace

namespace {

TEST_F(FieldEntry, ScrollButtonsMoveTheViewSideways) {
    FI_gadget* g = field(44, 20, 20, 10, 1, FI_REVIEW, FM_HORIZONTAL | FM_SHOW_BUTTONS);
    FIfield_set_text(form, 44, 0, 0, "0123456789abcdef", 0);
    show();
    FI_field_part& f = fi_field(*g);
    ASSERT_NE(f.right_button, nullptr);
    const FI_gadget& right = *f.right_button;
    click(form->window, int(right.x1 + right.x2) / 2, int(right.y1 + right.y2) / 2);
    click(form->window, int(right.x1 + right.x2) / 2, int(right.y1 + right.y2) / 2);
    run_presses();
    EXPECT_EQ(f.left_char, 2);
    const FI_gadget& left = *f.left_button;
    click(form->window, int(left.x1 + left.x2) / 2, int(left.y1 + left.y2) / 2);
    run_presses();
    EXPECT_EQ(f.left_char, 1);
    EXPECT_EQ(right.value, 0.0); // released again
}

TEST_F(FieldEntry, FixedRowsJoinOnlyOnTheLastRowAndHiddenTextStaysUnseen) {
    FI_gadget* g = field(45, 20, 20, 10, 3, FI_APPEND, 0);
    for (int r = 0; r < 3; ++r)
        FIfield_set_text(form, 45, r, 0, std::string(1, char('a' + r)), 0);
    show();
    type_at(*g, 1, 0, std::string(1, char(k_rubout)));
    EXPECT_EQ(rows(45), 3);
    type_at(*g, 2, 0, std::string(1, char(k_rubout)));
    ASSERT_EQ(rows(45), 2);
    EXPECT_EQ(text(45, 1), "bc");
    // Return moves on to the next row instead of opening one.
    type_at(*g, 0, 1, std::string(1, char(k_cr)) + "x");
    EXPECT_EQ(rows(45), 2);
    EXPECT_EQ(text(45, 1), "xbc");

    FI_gadget* h = field(46, 20, 100, 10, 1, FI_INSERT, FM_HIDDEN_TEXT);
    show();
    type_at(*h, 0, 0, "secret" + std::string(1, char(k_rubout)));
    EXPECT_EQ(text(46, 0), "secre");
    const std::uint32_t ink = forms_rgb(FI_BLACK);
    for (int x = int(h->x1) + 2; x < int(h->x2) - 2; ++x)
        for (int y = int(h->y1) + 1; y < int(h->y2) - 1; ++y)
            ASSERT_NE(pixel(form->window, x, y), ink) << x << "," << y;
}

} // namespace
