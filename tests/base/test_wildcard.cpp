/*
 * Checks matching of a whole text against a pattern where '*' stands for any run of characters,
 * even an empty one, and '?' for exactly one. Letters match with their case, and text left over
 * after the pattern is a mismatch.
 */
#include <gtest/gtest.h>
#include <string>

#include "base/wildcard.hpp"

namespace {

TEST(Wildcard, Cases) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A star may have to take more after a first try fails: in "*aab" on "aaab" it must absorb one
    // 'a'. Literal parts cannot share characters, so "*ab*ab" needs two separate "ab" and "aab"
    // has one.
    const Case cases[] = {
        {"*c", "abcc", true},
        {"a*", "", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?", "x", true},
        {"abc", "abc", true},
        {"abc", "abC", false},
        {"a?c", "abc", true},
        {"a*c", "ac", true},
        {"a*c", "abxc", true},
        {"a*c", "abxcd", false},
        {"*b*", "abc", true},
        {"*b*", "ac", false},
        {"**", "x", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "acb", false},
        {"*ab*ab", "abab", true},
        {"*ab*ab", "aab", false},
        {"*aab", "aaab", true},
        {"*?*", "", false},
        {"*.dgn", "plant.dgn", true},
        {"*.dgn", "plant.dgnx", false},
        {"PIPE-*-??", "PIPE-100-AB", true},
        {"PIPE-*-??", "PIPE-100-A", false},
        {"ab*", "a", false},
        {"*ba", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Wildcard, ManyStarsOnLongTextStayFast) {
    // A backtracking matcher takes exponential time here.
    std::string text(5000, 'a');
    // The text holds no 'b', so the mismatch shows at the last pattern character, after the stars
    // could have been placed in a vast number of ways.
    EXPECT_FALSE(base::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(base::wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*a", text));
}

} // namespace
