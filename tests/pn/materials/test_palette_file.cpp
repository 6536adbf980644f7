/*
 * Checks how palette text becomes material records, and how those records are written back as text
 * and saved to disk. The text goes through parse() to a palette that holds its materials, and the
 * round-trip test feeds written text to the parser again. Messages raised while reading gather in
 * the fixture's notes, which have to be cleared between two parses if they are to be counted
 * apart. The later tests use real files, where the changed and foreign_file flags decide whether a
 * write happens, is skipped or throws.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "mat_fixture.hpp"
#include "pn/materials/palette_file.hpp"

using Palette = MatTest;

namespace {

std::unique_ptr<mat_palette> parse(const std::string& text) {
    return mat_palette_parse(text, "p.pal");
}

} // namespace

// The text mixes \r\n with a bare \n at the end, and its first line is not the RL_PL--0 used
// elsewhere. A name runs to the end of its line, so "brass plate" keeps its blank.
TEST_F(Palette, AnyFirstWordAndCrLfAreRead) {
    auto p = parse("whatever\r\n\r\nmaterial steel\r\n color 1 0 0\r\nend\r\nmaterial brass plate\nend\n");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->materials.size(), 2u);
    EXPECT_EQ(p->materials[0]->name, "steel");
    EXPECT_EQ(p->materials[1]->name, "brass plate");
    EXPECT_EQ(p->materials[0]->palette, p.get());
    EXPECT_EQ(p->materials[0]->values.color, (std::array<float, 3>{1, 0, 0}));
    EXPECT_FALSE(p->materials[0]->values.has(mat_flag::color_not_given));
    EXPECT_TRUE(p->materials[0]->values.has(mat_flag::specular_not_given));
    EXPECT_FALSE(p->changed);
}

// If \r alone did not end a line, the whole text would be one line and no material would be found
// in it.
TEST_F(Palette, LoneCarriageReturnsEndLines) {
    auto p = parse("RL_PL--0\r\rmaterial steel\r comment \"cold\"\r pattern NULL\r color 1 0 0\rend\r"
                   "material brass plate\r pattern sheet metal.tif\r pattern_weight 0.5\rend\r");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->materials.size(), 2u);
    EXPECT_EQ(p->materials[0]->name, "steel");
    EXPECT_EQ(p->materials[0]->values.comment, "cold");
    EXPECT_EQ(p->materials[0]->values.pattern, "");
    EXPECT_EQ(p->materials[0]->values.color, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(p->materials[1]->name, "brass plate");
    EXPECT_EQ(p->materials[1]->values.pattern, "sheet metal.tif");
    EXPECT_EQ(p->materials[1]->values.pattern_weight, 0.5f);
    EXPECT_TRUE(notes.empty());
}

TEST_F(Palette, BareBlockKeepsDefaultsAndIsWrittenWithoutColours) {
    auto p = parse("RL_PL--0\nmaterial plain\nend\n");
    ASSERT_TRUE(p);
    mat_values expected;
    // Both not_given flags stay set when a block has no colour lines. On writing, the color and
    // specular_color lines are then left out, rather than defaults being written as if they had
    // been chosen.
    expected.flags = mat_flag::shadows | mat_flag::bump_unit_255 | mat_flag::color_not_given |
                     mat_flag::specular_not_given;
    EXPECT_EQ(p->materials[0]->values, expected);
    const std::string text = mat_palette_text(*p);
    EXPECT_EQ(text.find(" color "), std::string::npos);
    EXPECT_EQ(text.find(" specular_color "), std::string::npos);
    EXPECT_NE(text.find(" pattern_weight 0.00\r\n"), std::string::npos);
    EXPECT_NE(text.find(" pattern NULL\r\n"), std::string::npos);
}

TEST_F(Palette, KeywordValuesFollowTheirRules) {
    struct row {
        const char* block;
        std::function<void(const mat_values&)> check;
    };
    // A row may hold two keyword lines. Order matters in some: pattern_weight 0.3 must survive on
    // either side of the pattern line, though a pattern line alone gives weight 1. In the bump
    // row, 51 becomes 51 / 255 = 0.2 and the invert switch makes it negative.
    const std::vector<row> rows = {
        {"pattern_scale 2",
         [](const mat_values& v) {
             // A single number serves both directions.
             EXPECT_EQ(v.pattern_scale, (std::array<float, 2>{2, 2}));
         }},
        {"pattern_scale 0 3",
         [](const mat_values& v) {
             // A zero scale is replaced by 1, while the 3 beside it is kept.
             EXPECT_EQ(v.pattern_scale, (std::array<float, 2>{1, 3}));
         }},
        {"bump_map_scale 51\n bump_map_invert on",
         [](const mat_values& v) { EXPECT_FLOAT_EQ(v.bump_map_scale, -0.2f); }},
        {"pixie_pattern on\n pixie_color off",
         [](const mat_values& v) {
             // Switching pixie_pattern on brings pixie_color with it, and a later pixie_color off
             // does not take it away.
             EXPECT_TRUE(v.has(mat_flag::pixie_color) && v.has(mat_flag::pixie_pattern));
         }},
        {"pattern wood.jpg\n pattern_weight 0.3",
         [](const mat_values& v) { EXPECT_FLOAT_EQ(v.pattern_weight, 0.3f); }},
        {"pattern_weight 0.3\n pattern wood.jpg",
         [](const mat_values& v) { EXPECT_FLOAT_EQ(v.pattern_weight, 0.3f); }},
        {"pattern wood.jpg", [](const mat_values& v) { EXPECT_FLOAT_EQ(v.pattern_weight, 1.0f); }},
        {"pattern C:\\My Maps\\oak grain.jpg  ",
         [](const mat_values& v) { EXPECT_EQ(v.pattern, "C:\\My Maps\\oak grain.jpg"); }},
        {"bump_map NULL", [](const mat_values& v) { EXPECT_TRUE(v.bump_map.empty()); }},
        {"pattern_scalemode master",
         [](const mat_values& v) { EXPECT_EQ(v.pattern_scalemode, mat_scale_mode::master); }},
        {"pattern_mapping elevation_drape",
         [](const mat_values& v) { EXPECT_TRUE(v.has(mat_flag::elevation_drape)); }},
        {"shadows off\n radiosity on",
         [](const mat_values& v) { EXPECT_TRUE(!v.has(mat_flag::shadows) && v.has(mat_flag::radiosity)); }},
        {"comment \"two words\" transmit 0.5",
         [](const mat_values& v) { EXPECT_TRUE(v.comment == "two words" && v.transmit == 0.5f); }},
        {"unknown 1 2 3\n finish 0.25", [](const mat_values& v) { EXPECT_FLOAT_EQ(v.finish, 0.25f); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.block);
        auto p = parse(std::string("RL_PL--0\nmaterial m\n ") + r.block + "\nend\n");
        ASSERT_TRUE(p);
        r.check(p->materials[0]->values);
    }
}

// The record holds the scale as -0.2, but the text needs a positive number and a separate switch:
// 0.2 x 255 = 51, followed by invert on.
TEST_F(Palette, RoundTripKeepsValuesAndBumpScale) {
    auto p = parse("RL_PL--0\nmaterial m\n color 0.25 0.5 1\n bump_map_scale 51\n bump_map_invert on\n"
                   " pattern_scale 2\n pattern_gamma 1.5\n comment \"it's\"\nend\n");
    ASSERT_TRUE(p);
    const std::string text = mat_palette_text(*p);
    EXPECT_NE(text.find(" bump_map_scale 51\r\n bump_map_invert on\r\n"), std::string::npos);
    EXPECT_NE(text.find(" pattern_scale 2 2\r\n"), std::string::npos);
    EXPECT_NE(text.find(" pattern_gamma 1.50\r\n"), std::string::npos);
    auto again = parse(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->materials[0]->values, p->materials[0]->values);
}

TEST_F(Palette, NulBytesReadAsBlanks) {
    auto p = parse(std::string("RL_PL--0\nmaterial a\0b\n pattern \0\0wood.jpg\nend\n", 44));
    ASSERT_TRUE(p);
    // The NUL inside the name turns into one blank; the two before the file name are skipped like
    // leading blanks.
    EXPECT_EQ(p->materials[0]->name, "a b");
    EXPECT_EQ(p->materials[0]->values.pattern, "wood.jpg");
}

// Double quotes delimit the comment in the text, so one inside it would end it early. The writer
// changes them in the record too, which is why m is checked afterwards.
TEST_F(Palette, CommentQuotesBecomeSingleQuotes) {
    mat_record m;
    m.name = "q";
    m.values.comment = "say \"hi\"";
    EXPECT_NE(mat_write_material(m).find(" comment \"say 'hi'\"\r\n"), std::string::npos);
    EXPECT_EQ(m.values.comment, "say 'hi'");
}

TEST_F(Palette, MaterialMadeInMemoryIsWrittenInUnitsOf48) {
    mat_record m;
    m.name = "dset";
    m.values = mat_display_set_defaults();
    // The unit differs from that of a parsed material: 0.5 is written as 0.5 x 48 = 24, not as a
    // share of 255.
    m.values.bump_map_scale = 0.5f;
    EXPECT_NE(mat_write_material(m).find(" bump_map_scale 24\r\n"), std::string::npos);
}

// An unknown word between blocks costs the whole palette, which comes back null. Text that stops
// inside a block still yields that material with the values read so far. Either way one note is
// left.
TEST_F(Palette, SyntaxErrorAndTruncationAreNoted) {
    EXPECT_FALSE(parse("RL_PL--0\nmaterial a\nend\nbogus\n"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "syntax error bogus\n");
    notes.clear();
    auto p = parse("RL_PL--0\nmaterial a\nend\nmaterial cut\n color 1 1 0\n");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->materials.size(), 2u);
    EXPECT_EQ(p->materials[1]->values.color, (std::array<float, 3>{1, 1, 0}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Unexpected end of file while reading material cut.\n");
}

TEST_F(Palette, ReadTellsAbsentFromUnreadable) {
    EXPECT_EQ(mat_palette_read("none.pal").status, mat_read_status::absent);
    write("bad.pal", "RL_PL--0\nmaterial a\nend\n3.5\n");
    EXPECT_EQ(mat_palette_read("bad.pal").status, mat_read_status::unreadable);
    write("good.pal", "RL_PL--0\nmaterial a\nend\n");
    // The file is found by the last part of the name. path tells where it was found, and name
    // keeps what the caller asked for.
    auto r = mat_palette_read("/elsewhere/good.pal");
    ASSERT_EQ(r.status, mat_read_status::ok);
    EXPECT_EQ(r.palette->path, "good.pal");
    EXPECT_EQ(r.palette->name, "/elsewhere/good.pal");
}

TEST_F(Palette, WriteReplacesOnlyChangedAndRefusesForeignFiles) {
    const std::string path = write("lib.pal", "old");
    mat_palette p{"lib.pal", path, {}, false, false};
    mat_palette_write(p);
    EXPECT_EQ(test_support::slurp(path), "old");
    auto m = std::make_unique<mat_record>();
    m->name = "steel";
    mat_palette_add(p, std::move(m));
    p.changed = true;
    p.foreign_file = true;
    // The refusal must win over the changed flag and come before the file is touched.
    EXPECT_THROW(mat_palette_write(p), base::WriteError);
    EXPECT_EQ(test_support::slurp(path), "old");
    p.foreign_file = false;
    mat_palette_write(p);
    EXPECT_FALSE(p.changed);
    EXPECT_EQ(test_support::slurp(path).rfind("RL_PL--0\r\n\r\nmaterial steel\r\n", 0), 0u);
}

TEST_F(Palette, FailedWriteKeepsTheChangedFlagAndTheOldFile) {
    // A directory in the way of the file: the temporary can be made, the rename cannot.
    std::filesystem::create_directories(dir.path() + "/lib.pal/inside");
    mat_palette p{"lib.pal", dir.path() + "/lib.pal", {}, true, false};
    EXPECT_THROW(mat_palette_write(p), base::WriteError);
    EXPECT_TRUE(p.changed);
    // Here the parent directory is absent, so even the temporary cannot be made. If changed were
    // cleared after a failure, the next write would be skipped and the edits lost.
    mat_palette missing{"x.pal", dir.path() + "/no/such/dir/x.pal", {}, true, false};
    EXPECT_THROW(mat_palette_write(missing), base::WriteError);
    EXPECT_TRUE(missing.changed);
}
