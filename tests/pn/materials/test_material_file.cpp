/*
 * Checks the text form of material files: parsing into a grid of levels and colours, writing it
 * back, and the naming and choice of the file on disk. Cells point at material records owned by a
 * palette, or by the table's orphans when no palette has the name. The text stores names only, so
 * which record a cell points at is decided anew on each parse. Several tests therefore parse,
 * write and parse again to show what survives.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "mat_fixture.hpp"
#include "pn/materials/material_file.hpp"

using MaterialFile = MatTest;

namespace {

// The second name starts with a digit and contains a blank, so it resembles a cell line without
// being one.
const char* steel_palette = "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial 2nd coat\nend\n";

} // namespace

TEST_F(MaterialFile, MagicOnlyGivesAnEmptyTable) {
    auto t = mat_table_parse("RL_AS--0\n", "a.mat");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->params, render_params{});
    EXPECT_TRUE(t->palettes.empty());
    for (const mat_record* c : t->grid)
        EXPECT_EQ(c, nullptr);
}

TEST_F(MaterialFile, BadMagicAndStrayWordsAreUnreadable) {
    EXPECT_FALSE(mat_table_parse("RL_PL--0\n", "a.mat"));
    EXPECT_EQ(notes.back(), "bad assign magic\n");
    EXPECT_FALSE(mat_table_parse("RL_AS--0\nrendering_parameters\n reflect_bounce 3\nend\nstray\n", "a.mat"));
    EXPECT_EQ(notes.back(), "syntax error stray\n");
    // A file that exists but does not parse is reported differently from one that is not there, so
    // callers can avoid replacing the former.
    write("a.mat", "RL_AS--0\nstray\n");
    EXPECT_EQ(mat_table_read("a.mat").status, mat_read_status::unreadable);
    EXPECT_EQ(mat_table_read("b.mat").status, mat_read_status::absent);
}

TEST_F(MaterialFile, CellLinesAndNames) {
    write("lib.pal", steel_palette);
    auto t = mat_table_parse("RL_AS--0\npalette lib.pal\nassign\n 2 9\nsteel\n 1 7\n1 8\n 0 5\n64 1\n 3 256\n"
                             "2nd coat\n 4 4\n- ignored\nend\n",
                             "a.mat");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->cell(2, 9), nullptr);
    ASSERT_TRUE(t->cell(1, 7));
    EXPECT_EQ(t->cell(1, 7)->name, "steel");
    // A cell line needs no leading blank, and cells under one name share a single record.
    EXPECT_EQ(t->cell(1, 8), t->cell(1, 7));
    ASSERT_TRUE(t->cell(4, 4));
    EXPECT_EQ(t->cell(4, 4)->name, "2nd coat");
    EXPECT_NE(t->cell(4, 4)->palette, &t->orphans);
    // The notes are for 0 5, 64 1 and 3 256. Each bad line is dropped on its own and the parse
    // goes on.
    EXPECT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "assign 0 5 0 5: level or color out of range\n");
}

TEST_F(MaterialFile, NamesThatCannotBeReadBackAreRefused) {
    // Each of these would be read back as something else: a keyword, a cell line, an ignored line,
    // two lines, or a name without its leading blank.
    for (const char* bad : {"", " steel", "end", "assign", "1 7", "-x", "a\nb"})
        EXPECT_FALSE(mat_name_storable(bad)) << bad;
    // Only the complete form of a cell line or keyword is refused: 1 7 x has a third word, 17 is a
    // single number and endless merely begins with end.
    for (const char* good : {"steel", "2nd coat", "1 7 x", "17", "endless"})
        EXPECT_TRUE(mat_name_storable(good)) << good;
}

TEST_F(MaterialFile, OrphansAndUnresolvedPalettesSurviveARoundTrip) {
    const std::string text = "RL_AS--0\n\npalette /gone/away.pal\n\nassign\nghost\n 5 1\n 5 2\nend\n";
    auto t = mat_table_parse(text, "a.mat");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->palettes.size(), 1u);
    // The reference stays in the list with a null palette. Its path is therefore written out again
    // even though the file could not be loaded.
    EXPECT_EQ(t->palettes[0]->palette, nullptr);
    ASSERT_TRUE(t->cell(5, 1));
    EXPECT_EQ(t->cell(5, 1)->palette, &t->orphans);
    EXPECT_FALSE(t->changed);
    const std::string out = mat_table_text(*t);
    EXPECT_NE(out.find("palette /gone/away.pal\r\n"), std::string::npos);
    EXPECT_NE(out.find("assign\r\nghost\r\n 5 1\r\n 5 2\r\nend\r\n"), std::string::npos);
}

TEST_F(MaterialFile, EquallyNamedMaterialsFormOneGroupAndTheLastPaletteWins) {
    write("one.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\n");
    write("two.pal", "RL_PL--0\nmaterial steel\n color 0 0 1\nend\n");
    auto t = mat_table_parse("RL_AS--0\npalette one.pal\npalette two.pal\n", "a.mat");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->palettes.size(), 2u);
    // The cells are set directly to two different records named steel, a red one and a blue one,
    // which one name in the text cannot tell apart.
    t->cell(1, 1) = t->palettes[0]->palette->materials[0].get();
    t->cell(2, 2) = t->palettes[1]->palette->materials[0].get();
    const std::string out = mat_table_text(*t);
    EXPECT_NE(out.find("assign\r\nsteel\r\n 1 1\r\n 2 2\r\nend\r\n"), std::string::npos);
    auto back = mat_table_parse(out, "a.mat");
    ASSERT_TRUE(back);
    // After the round trip both cells share the steel of two.pal, so cell 1 1 has turned from red
    // to blue.
    EXPECT_EQ(back->cell(1, 1), back->cell(2, 2));
    EXPECT_EQ(back->cell(1, 1)->values.color, (std::array<float, 3>{0, 0, 1}));
}

TEST_F(MaterialFile, RenderingParametersRoundTripAndToleratePartialBlocks) {
    const std::string dir_with_blank = dir.path() + "/sky maps";
    write("sky maps/top face.jpg", "x");
    // The block has no end line and sets only some parameters. The path contains blanks, so it has
    // to be taken up to the end of the line, not up to the next blank.
    auto t =
        mat_table_parse("RL_AS--0\nrendering_parameters\n override_background on\n background 0.5 0.25 1\n"
                        " top " +
                            dir_with_blank + "/top face.jpg\n transmit_bounce 7\n",
                        "a.mat");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->params.face(render_face::top), dir_with_blank + "/top face.jpg");
    EXPECT_EQ(t->params.transmit_bounce, 7);
    EXPECT_EQ(t->params.flags, render_flag::override_background);
    const std::string out = mat_table_text(*t);
    EXPECT_NE(out.find(" background 0.5 0.25 1\r\n"), std::string::npos);
    // A face without an image is written as NULL, which reads back as an empty name.
    EXPECT_NE(out.find(" front NULL\r\n"), std::string::npos);
    auto back = mat_table_parse(out, "a.mat");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->params, t->params);
}

TEST_F(MaterialFile, LoneCarriageReturnsEndLinesAsLineFeedsDo) {
    write("lib.pal", "RL_PL--0\rmaterial steel\r color 1 0 0\r pattern NULL\rend\r");
    const std::string lines[] = {"RL_AS--0",
                                 "",
                                 "rendering_parameters",
                                 " front NULL",
                                 " back NULL",
                                 " reflect_bounce 3",
                                 "end",
                                 "palette lib.pal",
                                 "assign",
                                 "steel",
                                 " 1 7",
                                 "end"};
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
        // PrintToString shows the line end as an escape, so a failure tells which of the three was
        // in use.
        SCOPED_TRACE(testing::PrintToString(std::string(line_end)));
        std::string text;
        for (const std::string& line : lines)
            text += line + line_end;
        auto t = mat_table_parse(text, "a.mat");
        ASSERT_TRUE(t);
        // A carriage return left on the end of NULL would turn it into a file name, and the user
        // would be asked for that pattern.
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(notes.empty());
        EXPECT_EQ(t->params.face(render_face::front), "");
        EXPECT_EQ(t->params.reflect_bounce, 3);
        ASSERT_EQ(t->palettes.size(), 1u);
        ASSERT_TRUE(t->palettes[0]->palette);
        ASSERT_TRUE(t->cell(1, 7));
        EXPECT_EQ(t->cell(1, 7)->palette, t->palettes[0]->palette);
        EXPECT_EQ(t->cell(1, 7)->values.color, (std::array<float, 3>{1, 0, 0}));
    }
}

TEST_F(MaterialFile, CompanionNames) {
    // A bare name has its base cut to ten characters. With a directory, as below, a relative path
    // also becomes absolute; area_north has exactly ten characters and is kept whole.
    EXPECT_EQ(mat_make_file_name("pipes_and_valves.dgn", "mat"), "pipes_and_.mat");
    EXPECT_EQ(mat_make_file_name("plant/units/area_north.dgn", "mat"),
              dir.path() + "/plant/units/area_north.mat");
    // Only the last extension is replaced.
    EXPECT_EQ(mat_make_file_name("/p/x.y.dgn", "mat"), "/p/x.y.mat");
}

TEST_F(MaterialFile, OldNamesAreRenamedOnce) {
    // The old scheme kept thirteen characters of the base name and added M.
    write("pipes_and_valM", "RL_AS--0\n");
    mat_rename_old_file("pipes_and_valves.dgn");
    EXPECT_EQ(test_support::slurp("pipes_and_.mat"), "RL_AS--0\n");
    // The new name is taken by now, so the second call must leave its contents alone.
    write("pipes_and_valM", "newer");
    mat_rename_old_file("pipes_and_valves.dgn");
    EXPECT_EQ(test_support::slurp("pipes_and_.mat"), "RL_AS--0\n");
}

TEST_F(MaterialFile, CopyInTheCurrentDirectoryWinsForReadingAndWriting) {
    write("design/a.mat", "RL_AS--0\nrendering_parameters\n reflect_bounce 2\nend\n");
    write("a.mat", "RL_AS--0\nrendering_parameters\n reflect_bounce 5\nend\n");
    auto r = mat_table_read(dir.path() + "/design/a.mat");
    ASSERT_EQ(r.status, mat_read_status::ok);
    EXPECT_EQ(r.table->params.reflect_bounce, 5);
    // The table remembers the path it was read from, not the one asked for, which is what sends
    // the later write to the same copy.
    EXPECT_EQ(r.table->path, "a.mat");
    r.table->changed = true;
    r.table->params.reflect_bounce = 9;
    mat_table_write(*r.table);
    EXPECT_NE(test_support::slurp("a.mat").find(" reflect_bounce 9\r\n"), std::string::npos);
    // The bare line feed shows that this copy was not rewritten, since the writer ends lines with
    // a carriage return and a line feed.
    EXPECT_NE(test_support::slurp("design/a.mat").find(" reflect_bounce 2\n"), std::string::npos);
}

TEST_F(MaterialFile, ForeignFilesAreNotWrittenOver) {
    write("a.mat", "not a material file");
    mat_table& t = mat_table_get("a.mat");
    EXPECT_TRUE(t.foreign_file);
    // Marks the table as having something to save, so the exception below comes from the refusal
    // to replace a foreign file.
    t.changed = true;
    EXPECT_THROW(mat_table_write(t), base::WriteError);
    EXPECT_EQ(test_support::slurp("a.mat"), "not a material file");
}
