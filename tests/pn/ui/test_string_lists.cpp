/*
 * Checks the natural ordering of names, where runs of digits compare as numbers would, with and
 * without regard to case.
 */
#include <gtest/gtest.h>

#include "pn/ui/string_lists.hpp"

using namespace pn;

namespace {

TEST(NaturalOrder, NumbersSortByLengthThenDigitsAndDigitsFollowLetters) {
    std::vector<std::string> names = {"pipe2", "pipe10", "pipe1a", "pipe1", "view10",
                                      "view9", "a1",     "a",      "a007",  "a7"};
    sort_strings_natural(names);
    // A shorter digit run comes first, so a7 precedes a007 although both mean seven.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a1", "a7", "a007", "pipe1", "pipe1a", "pipe2", "pipe10",
                                               "view9", "view10"}));
    EXPECT_EQ(natural_cmp("abc", "abc"), 0);
    EXPECT_LT(natural_cmp("a12", "a13"), 0);
    // Where a digit meets a letter, the digit is greater.
    EXPECT_GT(natural_cmp("x1", "xb"), 0);
}

TEST(NaturalOrder, TheCaseBlindFormLowersBothTexts) {
    EXPECT_EQ(natural_casecmp("View10", "view10"), 0);
    EXPECT_LT(natural_casecmp("VIEW9", "view10"), 0);
    // Case still counts here: 'V' has a lower character code than 'v'.
    EXPECT_LT(natural_cmp("View", "view"), 0);
}

} // namespace
