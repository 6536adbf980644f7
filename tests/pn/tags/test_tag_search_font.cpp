// The text match of the tag search, and tracing tag-font glyphs into outlines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    // The rows fix the less obvious rules: case counts, so "pump" does not match "Pump"; a star
    // may stand for nothing, as in "*a?c*" against "xabcx"; without a star at the end the last
    // segment has to end the text. A blank in the pattern accepts a blank or a newline but not a
    // tab.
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
    // One cell for each pair of pattern and text position, where 2 means not yet worked out. Both
    // sides have one extra place because either position may stand just past the end. The table
    // never changes size, so the reference k stays valid through the recursive calls.
    std::vector<std::vector<char>> known(pattern.size() + 1, std::vector<char>(text.size() + 1, 2));
    // Each call moves on by at least one position, so the depth is bounded by both lengths
    // together. In the random test that is at most 454 pattern characters and 399 text characters.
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
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    // Plain remainders are used because the library's distributions may differ between
    // implementations.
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
            // An empty text has no piece to take, and the remainder by its size below would divide
            // by zero.
            if (random() % 2 && !text.empty()) {
                // Mostly a piece of the text, some characters turned into wildcards or blanks.
                const std::size_t at = random() % text.size();
                // The position is inside the text, so the piece has at least one character; near
                // the end it is cut shorter than length.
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
    // The first row sets the width, so all rows must be as long as it. Each row starts on a new
    // byte, with its leftmost pixel in the lowest bit: at width 9 a row takes two bytes, and pixel
    // 8 is bit 0 of the second.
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
    // Pixels join through their sides. The nested squares count as three regions: outer ring,
    // inner ring and centre dot.
    const std::vector<std::size_t> regions = {1, 1, 2, 3, 2};
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        const auto& rows = glyphs[g];
        std::int64_t set = 0;
        for (const auto& r : rows)
            set += std::count(r.begin(), r.end(), '#');
        const tag_outline outline = tag_font_trace(pack(rows), int(rows[0].size()), int(rows.size()));
        EXPECT_EQ(outline.size(), regions[g]) << g;
        std::int64_t area = 0;
        for (std::size_t k = 0; k < outline.size(); ++k) {
            // The helper gives twice the area, with a sign that depends on the direction of
            // travel; abs drops the sign.
            area += std::abs(tag_polygon_area2(outline.polygon(k)));
            for (const auto& q : outline.polygon(k)) {
                // Points are pixel corners, not pixel centres, so the full width and height are
                // valid coordinates.
                EXPECT_TRUE(q[0] >= 0 && q[0] <= int(rows[0].size())) << g;
                EXPECT_TRUE(q[1] >= 0 && q[1] <= int(rows.size())) << g;
            }
        }
        // Holes must be cut out of the polygon around them. The third glyph has 16 set pixels, so
        // 32 is expected; with its two holes filled it would give 36.
        EXPECT_EQ(area, 2 * set) << g;
    }
}

TEST(TagFontTrace, ASolidBlockHasOnlyItsFourCorners) {
    const tag_outline outline = tag_font_trace(pack({"####", "####", "####"}), 4, 3);
    ASSERT_EQ(outline.size(), 1u);
    // The outline passes 14 pixel corners on its way round the 4 x 3 block; those along a straight
    // side must be dropped.
    EXPECT_EQ(outline.polygon(0).size(), 4u);
}

TEST(TagFont, TheEmbeddedTagFontHasEveryDigitAndItsZeroIsOneRing) {
    resources::install_embedded_resources();
    const auto bytes = base::find_resource("nonie.r.15");
    ASSERT_TRUE(bytes);
    std::string error;
    const std::optional<tag_font> font = tag_font_parse(*bytes, error);
    ASSERT_TRUE(font) << error;
    for (char c = '0'; c <= '9'; ++c) {
        // The map holds the glyph number counted from 1, with 0 for a character that has no glyph,
        // hence the minus 1 at each index into glyphs.
        const int g = font->map[std::uint8_t(c)];
        ASSERT_GT(g, 0) << c;
        ASSERT_GE(font->glyphs[std::size_t(g - 1)].outline, 0) << c;
    }
    const tag_glyph& zero = font->glyphs[std::size_t(font->map['0'] - 1)];
    EXPECT_EQ(font->outlines[std::size_t(zero.outline)].size(), 1u);
    EXPECT_EQ(font->map['X'], 0);
}

TEST(TagFont, DamagedFontsAreRefused) {
    std::string error;
    EXPECT_FALSE(tag_font_parse(std::vector<std::uint8_t>{'F', 'O', 'N'}, error));
    // The 268 bytes are a 12-byte header and the 256-byte map, with no room left for a glyph
    // record.
    std::vector<std::uint8_t> bytes(268, 0);
    std::copy_n("FONT", 4, bytes.begin());
    bytes[12 + '1'] = 1; // a glyph whose record lies beyond the file
    EXPECT_FALSE(tag_font_parse(bytes, error));
    // Eight more bytes make room for the one record, so that the next refusal has another cause.
    // Byte 6 is the third byte of a little-endian size, which now reads 65536.
    bytes.resize(276, 0);
    bytes[6] = 1; // bits past the end
    EXPECT_FALSE(tag_font_parse(bytes, error));
}

/// A font file of glyph records over the given glyph bits: character c has glyph c (1 to count),
/// each width x height at the offset that offset_of gives.
std::vector<std::uint8_t> font_file(int count, int width, int height, const std::vector<std::uint8_t>& bits,
                                    const std::function<std::size_t(int)>& offset_of) {
    std::vector<std::uint8_t> b(268, 0);
    std::copy_n("FONT", 4, b.begin());
    // Both values count from byte 8 of the file: 4 bytes for the second header field, 256 for the
    // map and 8 for each record. With one glyph, start is 268, which is file byte 276, just behind
    // the record.
    const std::uint32_t start = 260 + 8 * std::uint32_t(count), end = start + std::uint32_t(bits.size());
    for (int i = 0; i < 4; ++i) {
        b[4 + std::size_t(i)] = std::uint8_t(end >> (8 * i));
        b[8 + std::size_t(i)] = std::uint8_t(start >> (8 * i));
    }
    for (int g = 1; g <= count; ++g)
        b[12 + std::size_t(g)] = std::uint8_t(g);
    for (int g = 1; g <= count; ++g) {
        const std::size_t offset = offset_of(g);
        // The offset has 16 bits, and width and height have 8 each, so 255 x 255 is the largest
        // glyph a record can describe.
        const std::uint8_t record[8] = {
            std::uint8_t(offset), std::uint8_t(offset >> 8), std::uint8_t(width), std::uint8_t(height), 0, 0,
            std::uint8_t(width),  std::uint8_t(height)};
        b.insert(b.end(), record, record + 8);
    }
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

/// A checkerboard of 255 x 255 pixels: every set pixel a region of its own.
std::vector<std::uint8_t> checkerboard() {
    std::vector<std::string> rows(255, std::string(255, '.'));
    for (int i = 0; i < 255; ++i)
        for (int j = (i % 2); j < 255; j += 2)
            rows[std::size_t(i)][std::size_t(j)] = '#';
    return pack(rows);
}

TEST(TagFont, WhatTracingKeepsIsBoundedByTheFontsSize) {
    const std::vector<std::uint8_t> board = checkerboard();
    // 255 glyphs on one bitmap: traced once, shared by all.
    const std::vector<std::uint8_t> shared = font_file(255, 255, 255, board, [](int) { return 0; });
    std::string error;
    const std::optional<tag_font> font = tag_font_parse(shared, error);
    ASSERT_TRUE(font) << error;
    std::size_t corners = 0;
    for (const tag_outline& o : font->outlines)
        corners += o.points.size();
    // The board has 32513 set pixels and so 130052 corners, under the limit of 167488 for this
    // file of 10468 bytes. Tracing it again for each glyph would pass the limit many times over.
    EXPECT_LE(corners, 16 * shared.size()) << "four corners for each of a byte's four set pixels";
    ASSERT_EQ(font->glyphs.size(), 255u);
    EXPECT_EQ(font->glyphs[0].outline, font->glyphs[254].outline);
    // The 128 even rows hold 128 pixels and the 127 odd rows 127, which makes 32513 regions.
    EXPECT_EQ(font->outlines[std::size_t(font->glyphs[0].outline)].size(), std::size_t(255 * 128 - 127));
    // 255 glyphs each one byte further into the same bits claim far more than the file holds.
    std::vector<std::uint8_t> longer = board;
    // The last glyph starts at offset 254 and ends exactly at the end of the bits, so no glyph is
    // out of range and the refusal comes from the overlap alone.
    longer.resize(board.size() + 254, 0);
    const std::vector<std::uint8_t> overlapping =
        font_file(255, 255, 255, longer, [](int g) { return std::size_t(g - 1); });
    EXPECT_FALSE(tag_font_parse(overlapping, error));
    EXPECT_NE(error.find("overlap"), std::string::npos) << error;
}

TEST(TagFont, AFontThatCannotBeLoadedIsReportedAtEachAttemptAndTakenOnceItIsPutRight) {
    std::vector<std::string> notes;
    auto& box = winsys::host_hooks().message_box;
    const auto kept = box;
    // The hook is shared by the whole process and this one refers to the local notes, so the kept
    // one goes back at the end.
    box = [&notes](winsys::MessageBoxKind, std::string_view, std::string_view text) {
        notes.emplace_back(text);
        return 0;
    };
    font_cache_release();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tag_font_" + std::to_string(::getpid()) + ".15"))
            .string();
    std::filesystem::remove(path);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(tag_font_prepare(path), nullptr);
    ASSERT_EQ(notes.size(), 2u) << "one note for each attempt";
    // Searching backwards from position 0 tests for a prefix only; what follows the first line is
    // left open.
    EXPECT_EQ(notes[0].rfind("failed to open <" + path + ">.\n", 0), 0u) << notes[0];
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the reload reads it.
    std::ofstream(path, std::ios::binary) << "FONX";
    EXPECT_EQ(tag_font_reload(path), nullptr);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].rfind("file <" + path + "> is not a font.", 0), 0u) << notes[2];
    // Put right: the next attempt takes it.
    resources::install_embedded_resources();
    const auto good = base::find_resource("nonie.r.15");
    ASSERT_TRUE(good);
    {
        // The inner scope closes the file before the reload below.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(good->data()), std::streamsize(good->size()));
    }
    const tag_font* font = tag_font_reload(path);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font_get(path), font);
    EXPECT_GT(font->map['7'], 0);
    EXPECT_EQ(notes.size(), 3u);
    // A reload that fails keeps the font that was loaded.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "FONX";
    EXPECT_EQ(tag_font_reload(path), nullptr);
    // The failed reload returns null, yet the cache still hands out the same pointer as before.
    EXPECT_EQ(font_get(path), font);
    box = kept;
    std::filesystem::remove(path);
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
    // The two known characters add 8 each and the 'x' adds 0, giving 16.
    font_string_extent("/test/font", "1x1", w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 13);
    font_string_extent("/no/such/font", "1", w, h);
    // The width was 16 before the call, so 0 shows that it is written for an unknown font too.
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
    // Mask 9 is bits 0 and 3, the two strokes of the digit; a character with no strokes gives 0.
    EXPECT_EQ(pntag_marker_mask('1'), 9);
    EXPECT_EQ(pntag_marker_mask('x'), 0);
}

} // namespace
