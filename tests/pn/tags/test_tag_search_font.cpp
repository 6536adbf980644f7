// The text match of the tag search, and tracing tag-font glyphs into outlines.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/resources.hpp"
#include "pn/tags/tag_draw.hpp"
#include "pn/tags/tag_font.hpp"
#include "pn/tags/tag_search.hpp"
#include "resources/embedded.hpp"
#include "winsys/host_hooks.hpp"

namespace {

TEST(TagTextMatch, FollowsTheWildcardRules) {
    struct match_case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const match_case cases[] = {
        {"*pump*", "Pump P-101", false},
        {"*pump*", "check pump seal", true},
        {"*a?c*", "xabcx", true},
        {"*a c*", "line a\nc next", true},
        {"**", "anything", true},
        {"", "", true},
        {"", "x", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"*cd", "abcd", true},
        {"*c?", "abcd", true},
        {"a*d", "abxxd", true},
        {"a*d", "abxxe", false},
        {"*a c*", "a\tc", false},
        {"*P-1?1*", "Pump P-101", true},
        {"*seal", "check pump seal", true},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(pntag_text_match(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

/// Whether the text matches the pattern, by trying every split: the rules of the match without the
/// special case of a last segment that must end the text (patterns here end with a star).
bool brute_force_match(std::string_view pattern, std::string_view text) {
    std::vector<std::vector<char>> known(pattern.size() + 1, std::vector<char>(text.size() + 1, 2));
    std::function<bool(std::size_t, std::size_t)> from = [&](std::size_t p, std::size_t t) -> bool {
        char& k = known[p][t];
        if (k != 2) return k != 0;
        bool r = false;
        if (p == pattern.size())
            r = t == text.size();
        else if (pattern[p] == '*')
            r = from(p + 1, t) || (t < text.size() && from(p, t + 1));
        else if (t < text.size() &&
                 (pattern[p] == '?' || pattern[p] == text[t] || (pattern[p] == ' ' && text[t] == '\n')))
            r = from(p + 1, t + 1);
        k = r ? 1 : 0;
        return r;
    };
    return from(0, 0);
}

TEST(TagTextMatch, AgreesWithTryingEverySplitOnSegmentsLongerThanAWord) {
    std::mt19937 random(7);
    auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    for (int round = 0; round < 3000; ++round) {
        // Texts of few letters, so that long segments both match and nearly match.
        std::string text(random() % 400, 'a');
        for (char& c : text)
            c = pick("aab \n");
        std::string pattern = "*";
        const int segments = 1 + int(random() % 3);
        for (int s = 0; s < segments; ++s) {
            std::size_t length = 1 + random() % 150;
            if (random() % 2 && !text.empty()) {
                // Mostly a piece of the text, some characters turned into wildcards or blanks.
                const std::size_t at = random() % text.size();
                std::string piece = text.substr(at, length);
                for (char& c : piece)
                    if (random() % 8 == 0) c = pick("? ");
                pattern += piece;
            } else {
                for (std::size_t k = 0; k < length; ++k)
                    pattern += pick("ab ?");
            }
            pattern += '*';
        }
        ASSERT_EQ(pntag_text_match(pattern, text), brute_force_match(pattern, text))
            << "pattern '" << pattern << "' text '" << text << "'";
    }
}

/// A bitmap of rows of '#' and '.', packed as the FONT layout packs glyphs.
std::vector<std::uint8_t> pack(const std::vector<std::string>& rows) {
    const std::size_t width = rows.empty() ? 0 : rows[0].size();
    const std::size_t row_bytes = (width + 7) / 8;
    std::vector<std::uint8_t> bits(row_bytes * rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < width; ++j)
            if (rows[i][j] == '#') bits[i * row_bytes + j / 8] |= std::uint8_t(1u << (j % 8));
    return bits;
}

TEST(TagFontTrace, EachRegionIsOnePolygonWhoseAreaIsItsPixelCount) {
    const std::vector<std::vector<std::string>> glyphs = {
        {"#"},
        {"..###..", ".##.##.", "##...##", "##...##", ".##.##.", "..###.."}, // a ring: one polygon
        {"###.###", "#.#.#.#", "###.###"},                                  // two regions, two holes
        {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#", "#.#####.#",
         "#.......#", "#########"},
        {"##.", ".##", "..#", "#.#"},
    };
    const std::vector<std::size_t> regions = {1, 1, 2, 3, 2};
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        const auto& rows = glyphs[g];
        std::int64_t set = 0;
        for (const auto& r : rows)
            set += std::count(r.begin(), r.end(), '#');
        const auto polygons = tag_font_trace(pack(rows), int(rows[0].size()), int(rows.size()), 3, 2);
        EXPECT_EQ(polygons.size(), regions[g]) << g;
        std::int64_t area = 0;
        for (const auto& p : polygons) {
            area += std::abs(tag_polygon_area2(p));
            for (const auto& q : p.points) {
                EXPECT_GE(q[0], 3);
                EXPECT_GE(q[1], 2);
            }
        }
        EXPECT_EQ(area, 2 * set) << g;
    }
}

TEST(TagFontTrace, ASolidBlockHasOnlyItsFourCorners) {
    const auto polygons = tag_font_trace(pack({"####", "####", "####"}), 4, 3, 0, 0);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points.size(), 4u);
}

TEST(TagFont, TheEmbeddedTagFontHasEveryDigitAndItsZeroIsOneRing) {
    resources::install_embedded_resources();
    const auto bytes = base::find_resource("nonie.r.15");
    ASSERT_TRUE(bytes);
    std::string error;
    const std::optional<tag_font> font = tag_font_parse(*bytes, error);
    ASSERT_TRUE(font) << error;
    for (char c = '0'; c <= '9'; ++c) {
        const int g = font->map[std::uint8_t(c)];
        ASSERT_GT(g, 0) << c;
        EXPECT_FALSE(font->glyphs[std::size_t(g - 1)].polygons.empty()) << c;
    }
    EXPECT_EQ(font->glyphs[std::size_t(font->map['0'] - 1)].polygons.size(), 1u);
    EXPECT_EQ(font->map['X'], 0);
}

TEST(TagFont, DamagedFontsAreRefused) {
    std::string error;
    EXPECT_FALSE(tag_font_parse(std::vector<std::uint8_t>{'F', 'O', 'N'}, error));
    std::vector<std::uint8_t> bytes(268, 0);
    std::copy_n("FONT", 4, bytes.begin());
    bytes[12 + '1'] = 1; // a glyph whose record lies beyond the file
    EXPECT_FALSE(tag_font_parse(bytes, error));
    bytes.resize(276, 0);
    bytes[6] = 1; // bits past the end
    EXPECT_FALSE(tag_font_parse(bytes, error));
}

TEST(TagFont, AFontThatCannotBeLoadedIsReportedOnce) {
    std::vector<std::string> notes;
    auto& box = winsys::host_hooks().message_box;
    const auto kept = box;
    box = [&notes](winsys::MessageBoxKind, std::string_view, std::string_view text) {
        notes.emplace_back(text);
        return 0;
    };
    font_cache_release();
    for (int drawn = 0; drawn < 3; ++drawn)
        EXPECT_EQ(tag_font_prepare("/no/such/dir/mono.12"), nullptr);
    box = kept;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("failed to open </no/such/dir/mono.12>.\n", 0), 0u) << notes[0];
    font_cache_release();
}

TEST(TagFont, StringExtentAddsAdvancesAndCharactersOutsideTheMapAdvanceNothing) {
    tag_font f;
    f.map['1'] = 1;
    f.glyphs.resize(1);
    f.glyphs[0].advance = 8;
    f.glyphs[0].height = 13;
    font_cache_put("/test/font", f);
    int w = 0, h = 0;
    font_string_extent("/test/font", "1x1", w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 13);
    font_string_extent("/no/such/font", "1", w, h);
    EXPECT_EQ(w, 0);
    font_cache_release();
}

TEST(TagDigits, BuiltInSegmentsFollowTheMask) {
    int calls = 0, six = 0;
    struct counter {
        int* calls;
        int* six;
    } c{&calls, &six};
    pntag_marker_strokes(
        pntag_marker_mask('8'),
        [](std::span<const std::array<int, 2>> corners, void* context) {
            auto* k = static_cast<counter*>(context);
            ++*k->calls;
            if (corners.size() == 6) ++*k->six;
        },
        &c);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(six, 1);
    EXPECT_EQ(pntag_marker_mask('1'), 9);
    EXPECT_EQ(pntag_marker_mask('x'), 0);
}

} // namespace
