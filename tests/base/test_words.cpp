#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/words.hpp"

namespace {

TEST(NextWord, WalksALine) {
    std::string_view cursor = "  win_main_size\t50  50\r\n";
    EXPECT_EQ(base::next_word(cursor), "win_main_size");
    EXPECT_EQ(cursor, "50  50\r\n"); // past the one separator only
    EXPECT_EQ(base::next_word(cursor), "50");
    EXPECT_EQ(cursor, " 50\r\n");
    EXPECT_EQ(base::next_word(cursor), "50");
    EXPECT_EQ(cursor, "\n");
    EXPECT_EQ(base::next_word(cursor), "");
    EXPECT_TRUE(cursor.empty());
    EXPECT_EQ(base::next_word(cursor), "");
    EXPECT_TRUE(cursor.empty());
}

TEST(NextWord, KeyAndValueSplit) {
    // The settings reader takes the first word as the key and the rest after one separator as the value.
    std::string_view cursor = "view_name  two blanks";
    EXPECT_EQ(base::next_word(cursor), "view_name");
    EXPECT_EQ(cursor, " two blanks");
    std::string_view last = "word";
    EXPECT_EQ(base::next_word(last), "word");
    EXPECT_TRUE(last.empty());
}

TEST(Words, CaseIsIgnoredForAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"PLANT.DGN", "plant.dgn", true},
        {"Msg.Frm", "MSG.FRM", true},
        {"plant.dgn", "plant.dg", false},
        {"a[b", "A{B", false},   // '[' and '{' are 32 apart but are not letters
        {"\xC4", "\xE4", false}, // Latin-1 letters keep their case
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextList, AppendsCopiesInOrder) {
    base::TextList list;
    std::string text = "first";
    base::text_list_append(list, text);
    text = "changed";
    base::text_list_append(list, "second");
    base::text_list_append(list, "");
    EXPECT_EQ(list, (base::TextList{"first", "second", ""}));
}

} // namespace
