/*
 * Compares the strokes and widths of text with values worked out on the character grid. The helper
 * stroke() gathers the polylines that stroke_text_lines hands to its callback, laid out from the
 * origin along x and y, so at the default size of 8 the coordinates read as grid units.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pn/shapes/stroke_font.hpp"

namespace {

using strokes = std::vector<std::vector<base::Vec3f>>;

strokes stroke(std::string_view text, double width = 8, double height = 8) {
    strokes out;
    stroke_text_lines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, width, height, text,
                      [&](std::span<const base::Vec3f> pts) { out.emplace_back(pts.begin(), pts.end()); });
    return out;
}

TEST(StrokeFont, WidthIsTheSumOfAdvances) {
    EXPECT_DOUBLE_EQ(stroke_text_width("AB", 8), 14);
    // The space adds 5 to the 14 of A and B. Advances grow with the character width, so the tab's
    // 5 at width 8 is 10 at 16.
    EXPECT_DOUBLE_EQ(stroke_text_width("A B", 8), 19);
    EXPECT_DOUBLE_EQ(stroke_text_width("", 8), 0);
    EXPECT_DOUBLE_EQ(stroke_text_width("\t", 16), 10);
    EXPECT_DOUBLE_EQ(stroke_text_width("i", 8), 2);
}

TEST(StrokeFont, CapitalAIsTwoStrokesOnTheGrid) {
    strokes a = stroke("A");
    ASSERT_EQ(a.size(), 2u);
    const std::vector<base::Vec3f> leg = {{1, 0, 0}, {1, 6, 0}, {3, 8, 0}, {4, 8, 0}, {6, 6, 0}, {6, 0, 0}};
    const std::vector<base::Vec3f> bar = {{6, 3, 0}, {1, 3, 0}};
    EXPECT_EQ(a[0], leg);
    EXPECT_EQ(a[1], bar);
}

TEST(StrokeFont, HighCodesFoldAndControlCodesAreBlank) {
    // 0xC1 is 0x41, the code of A, with the top bit set.
    EXPECT_EQ(stroke("\xC1"), stroke("A"));
    EXPECT_TRUE(stroke("\t").empty());
    EXPECT_TRUE(stroke("").empty());
    // The second character starts one advance to the right.
    strokes ab = stroke("\tA");
    ASSERT_EQ(ab.size(), 2u);
    EXPECT_FLOAT_EQ(ab[0][0].x, 1 + 5);
}

TEST(StrokeFont, DescendersAndTheDotOfI) {
    EXPECT_EQ(stroke("i").size(), 2u);
    for (char c : std::string("gjpqy")) {
        // Starting at the base line means a letter without a descender leaves 0 and fails the
        // check.
        float lowest = 0;
        for (const auto& s : stroke(std::string(1, c)))
            for (const auto& p : s)
                lowest = std::min(lowest, p.y);
        EXPECT_FLOAT_EQ(lowest, -4) << c;
    }
    // A flat cell collapses every stroke onto the base line.
    for (const auto& s : stroke("W", 8, 0))
        for (const auto& p : s)
            EXPECT_EQ(p.y, 0);
}

} // namespace
