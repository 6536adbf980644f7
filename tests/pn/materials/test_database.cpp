/*
 * Exercises the in-memory store of palettes and material tables against real files in a test
 * directory. Puts and assignments change loaded entries, a save writes the changes and returns
 * messages for what failed, and a free drops the entries so that the next fetch or lookup reads
 * the files again. The tests use that cycle to tell what is on disk from what is only in memory.
 * The fixture's notes and questions record parser messages and prompts for missing patterns, and
 * their counts show how often a file was parsed or a pattern asked for.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/file_size_limit.hpp"
#include "base/status.hpp"
#include "mat_fixture.hpp"
#include "pn/materials/assign_operations.hpp"
#include "pn/materials/colour_table.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/materials/palette_file.hpp"

using Database = MatTest;

namespace {

const std::vector<int> level_1{1};
const std::vector<int> colour_7{7};

} // namespace

TEST_F(Database, RelativePalettesAreCachedUnderOneAbsoluteName) {
    write("lib.pal", "RL_PL--0\nmaterial steel\nend\n");
    mat_palette* p = mat_palette_load("lib.pal");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, dir.path() + "/lib.pal");
    std::string back = dir.path() + "/lib.pal";
    std::replace(back.begin(), back.end(), '/', '\\');
    // Backslashes count as slashes in the lookup, so this spelling leads to the entry cached under
    // the absolute name.
    EXPECT_EQ(mat_palette_find_loaded(back), p);
    EXPECT_EQ(mat_palette_load("/somewhere/else/lib.pal"), p);
    EXPECT_EQ(mat_loaded_palettes().size(), 1u);
}

TEST_F(Database, UnreadablePaletteBecomesAForeignEmptyOne) {
    // The stray 7 after the last end makes the whole palette unreadable, although the material
    // before it is well formed.
    write("bad.pal", "RL_PL--0\nmaterial a\nend\n7\n");
    EXPECT_EQ(mat_palette_load("bad.pal"), nullptr);
    // Unlike the load, which returns null, the get hands out an entry even for an unreadable file.
    // The foreign mark on it is what makes the later save refuse to replace the file.
    mat_palette& p = mat_palette_get("bad.pal");
    EXPECT_TRUE(p.foreign_file);
    mat_put("bad.pal", "new", mat_values{});
    EXPECT_EQ(&mat_palette_get("bad.pal"), &p);
    const auto failures = mat_save_all();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("not a palette"), std::string::npos);
    EXPECT_EQ(test_support::slurp("bad.pal"), "RL_PL--0\nmaterial a\nend\n7\n");
}

TEST_F(Database, WhatCouldNotBeWrittenIsKeptUntilALaterSaveOrAFree) {
    write("sub/lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\n");
    const std::string palette = "sub/lib.pal";
    mat_values blue;
    blue.color = {0, 0, 1};
    blue.set(mat_flag::color_not_given, false);
    // Both a palette and a material file now have unsaved changes, so the save below has one write
    // that fails and one that succeeds.
    mat_put(palette, "steel", blue);
    mat_assign_list("a.mat", level_1, colour_7, palette, "steel");
    // The palette's directory is replaced by a file: its write fails, the material file's does not.
    std::filesystem::rename("sub", "sub.away");
    write("sub", "in the way");
    const std::vector<std::string> failures = mat_save_and_free_all();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("lib.pal"), std::string::npos) << failures[0];
    // The file cannot be read at its path now, so blue can only come from the entry that the
    // failed save left in memory.
    const std::optional<mat_values> kept = mat_fetch(palette, "steel");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->color, blue.color);
    EXPECT_TRUE(mat_lookup_assignment("a.mat", 1, 7).found);
    // Once the way is clear the next save writes the change.
    std::filesystem::remove("sub");
    std::filesystem::rename("sub.away", "sub");
    EXPECT_TRUE(mat_save_and_free_all().empty());
    EXPECT_TRUE(mat_loaded_palettes().empty());
    EXPECT_NE(test_support::slurp("sub/lib.pal").find(" color 0 0 1\r\n"), std::string::npos);
    // A free without a save still discards what is unsaved.
    mat_put(palette, "steel", mat_values{});
    // The put above replaced blue in memory only. After the free, the fetch reads the file again
    // and finds the blue that was saved before.
    mat_free_all();
    EXPECT_EQ(mat_fetch(palette, "steel")->color, blue.color);
}

TEST_F(Database, FifosAndDirectoriesAreRefusedWithoutWaitingForAWriter) {
    // Opening a FIFO for reading normally blocks until something opens it for writing. A reader
    // that does not check the file type first would hang here instead of failing.
    for (const char* name : {"lib.pal", "plant.mat", "plant.tbl"})
        ASSERT_EQ(::mkfifo(name, 0600), 0) << name;
    std::filesystem::create_directory("dir.pal");
    std::string printed;
    // The sink captures a local string by reference, so the old sink has to be put back before the
    // test ends.
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { printed += t; });
    EXPECT_EQ(mat_palette_read("lib.pal").status, mat_read_status::unreadable);
    EXPECT_EQ(mat_palette_read("dir.pal").status, mat_read_status::unreadable);
    base::set_status_sink(old);
    // Each is named with the reason.
    EXPECT_EQ(printed, "cannot read lib.pal: not a regular file\ncannot read dir.pal: not a regular file\n");
    EXPECT_EQ(mat_palette_load("lib.pal"), nullptr);
    EXPECT_EQ(mat_table_read("plant.mat").status, mat_read_status::unreadable);
    EXPECT_FALSE(mat_lookup_assignment("plant.mat", 1, 7).found);
    EXPECT_FALSE(mat_vlt_read_table("plant.tbl", "plant.pal", mat_values{}));
    // Nothing is written over them either.
    mat_put("lib.pal", "steel", mat_values{});
    EXPECT_FALSE(mat_save_all().empty());
    struct stat st {};
    ASSERT_EQ(::stat("lib.pal", &st), 0);
    // A save that wrote a new file and renamed it over the old name would leave a regular file
    // here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Database, PutFetchSaveAndFreeWithoutSave) {
    mat_values v;
    v.color = {1, 0, 0};
    v.set(mat_flag::color_not_given, false);
    mat_put("new.pal", "steel", v);
    EXPECT_TRUE(mat_palette_get("new.pal").changed);
    EXPECT_TRUE(mat_save_and_free_all().empty());
    ASSERT_TRUE(mat_fetch("new.pal", "steel"));
    EXPECT_EQ(mat_fetch("new.pal", "steel")->color, v.color);
    // This put is dropped by the free that follows without a save, so the next fetch returns the
    // red stored on disk.
    mat_put("new.pal", "steel", mat_values{});
    mat_free_all();
    EXPECT_EQ(mat_fetch("new.pal", "steel")->color, v.color);
    EXPECT_FALSE(mat_fetch("new.pal", "brass"));
    EXPECT_EQ(mat_list_materials("new.pal"), std::vector<std::string>{"steel"});
}

TEST_F(Database, AssignmentsLookUpAndClear) {
    write("one.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\n");
    write("two.pal", "RL_PL--0\nmaterial steel\n color 0 0 1\nend\nmaterial brass\nend\n");
    mat_assign_list("a.mat", level_1, colour_7, "one.pal", "steel");
    // Colours 0 and 255 are the ends of the range. 256 lies outside it and does not keep the other
    // two from being assigned.
    mat_assign_list("a.mat", std::vector<int>{2}, std::vector<int>{0, 255, 256}, "two.pal", "steel");
    const mat_table& t = mat_table_get("a.mat");
    EXPECT_EQ(t.palettes.size(), 2u);
    EXPECT_EQ(mat_lookup_assignment("a.mat", 2, 255).palette, dir.path() + "/two.pal");
    // The palette referenced last wins for both assignments' names.
    EXPECT_EQ(mat_lookup_assignment("a.mat", 1, 7).palette, dir.path() + "/one.pal");
    // Levels run from 1 to 63 and colours from 0 to 255. A query just outside either range gives
    // an empty result instead of reading past the grid.
    for (auto [level, colour] : std::vector<std::pair<int, int>>{{0, 7}, {64, 7}, {1, 256}, {1, -1}}) {
        const mat_assignment a = mat_lookup_assignment("a.mat", level, colour);
        EXPECT_FALSE(a.found);
        EXPECT_TRUE(a.palette.empty() && a.material.empty());
    }
    // Assigning a name the palette does not hold clears the cell: level 1, colour 7 had steel from
    // the assignment above and has nothing afterwards.
    mat_assign_list("a.mat", level_1, colour_7, "one.pal", "no such");
    EXPECT_FALSE(mat_lookup_assignment("a.mat", 1, 7).found);
    mat_unassign_list("a.mat", std::vector<int>{2}, std::vector<int>{0});
    EXPECT_FALSE(mat_lookup_assignment("a.mat", 2, 0).found);
    EXPECT_TRUE(mat_lookup_assignment("a.mat", 2, 255).found);
}

TEST_F(Database, DeletingAMaterialKeepsItsAssignmentsAsOrphans) {
    write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\nmaterial brass\nend\n");
    mat_assign_list("a.mat", level_1, colour_7, "lib.pal", "steel");
    ASSERT_TRUE(mat_save_all().empty());
    // The save has just written the table, so it is marked by hand to count as changed when the
    // delete runs.
    mat_table_get("a.mat").changed = true;
    EXPECT_TRUE(mat_delete_material("steel", "lib.pal").empty());
    // The delete leaves nothing loaded, so the checks below see what the files hold.
    EXPECT_TRUE(mat_loaded_tables().empty());
    EXPECT_TRUE(mat_loaded_palettes().empty());
    EXPECT_EQ(mat_list_materials("lib.pal"), std::vector<std::string>{"brass"});
    const std::string saved = test_support::slurp("a.mat");
    EXPECT_NE(saved.find("assign\r\nsteel\r\n 1 7\r\nend\r\n"), std::string::npos);
    // The lookup reads a.mat again. Its steel is no longer in lib.pal, so the cell is attached to
    // the table's own orphans and still counts as found.
    const mat_assignment a = mat_lookup_assignment("a.mat", 1, 7);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.palette, "orphans");
}

TEST_F(Database, RenderParametersAreCopiedInAndOut) {
    render_params p;
    p.face(render_face::left) = "left.jpg";
    p.flags = render_flag::environment;
    mat_set_render_params("a.mat", p);
    EXPECT_TRUE(mat_table_get("a.mat").changed);
    EXPECT_EQ(mat_get_render_params("a.mat"), p);
}

TEST_F(Database, ParseCacheReadsAPaletteOncePerTime) {
    write("lib.pal", "RL_PL--0\nmaterial steel\nend\n7\n");
    mat_parse_cache_open();
    for (int i = 0; i < 3; ++i) {
        // The stray 7 makes each load fail and would add a note per parse. The frees drop the
        // loaded palettes but not the cached parse result, so a failed parse is remembered too.
        EXPECT_EQ(mat_palette_load("lib.pal"), nullptr);
        mat_free_all();
    }
    EXPECT_EQ(notes.size(), 1u) << "parsed once, noted once";
    write("lib.pal", "RL_PL--0\nmaterial steel\nend\nmaterial brass\nend\n");
    // The cache tells versions of a file apart by their time. Two quick writes may get the same
    // time stamp, so the new one is moved an hour ahead.
    std::filesystem::last_write_time("lib.pal",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    ASSERT_TRUE(mat_palette_load("lib.pal"));
    EXPECT_EQ(mat_list_materials("lib.pal").size(), 2u);
    mat_parse_cache_close();
}

// A material file named by several design files of one load is read once per time, and each table
// made from it still points at the palette loaded for it.
TEST_F(Database, ParseCacheReadsAMaterialFileOncePerTime) {
    write("lib.pal", "RL_PL--0\nmaterial steel\nend\n");
    write("a.mat", "RL_AS--0\npalette lib.pal\nassign\nsteel\n 1 7\n 0 5\nend\n");
    mat_parse_cache_open();
    for (int i = 0; i < 3; ++i) {
        const mat_assignment a = mat_lookup_assignment("a.mat", 1, 7);
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.material, "steel");
        const mat_table* table = mat_table_find_loaded("a.mat");
        ASSERT_TRUE(table);
        ASSERT_EQ(mat_loaded_palettes().size(), 1u);
        // The free at the end of each round destroys the palettes, so a table made from the cached
        // parse has to be bound to the palette loaded in this round, not to an earlier one.
        EXPECT_EQ(table->cell(1, 7)->palette, mat_loaded_palettes()[0].get());
        mat_free_all();
    }
    EXPECT_EQ(notes.size(), 1u) << "parsed once, noted once";
    write("a.mat", "RL_AS--0\npalette lib.pal\nassign\nsteel\n 2 7\nend\n");
    std::filesystem::last_write_time("a.mat",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_FALSE(mat_lookup_assignment("a.mat", 1, 7).found);
    EXPECT_TRUE(mat_lookup_assignment("a.mat", 2, 7).found);
    mat_free_all();
    mat_parse_cache_close();
    // With the cache closed the file is parsed again after the free. The count of notes stays at 1
    // because the new text has no line out of range.
    mat_lookup_assignment("a.mat", 2, 7);
    mat_free_all();
    mat_lookup_assignment("a.mat", 2, 7);
    EXPECT_EQ(notes.size(), 1u) << "the changed file has no stray line";
}

TEST_F(Database, PatternsResolveOnceAndMissingOnesAreAskedForOnce) {
    // The search path below lists two directories separated by a semicolon. The first does not
    // exist and must not stop the search from reaching this file in the second.
    write("maps/oak.jpg", "x");
    ::setenv("RL_PATTERN_PATH", (dir.path() + "/none;" + dir.path() + "/maps").c_str(), 1);
    write(
        "lib.pal",
        "RL_PL--0\nmaterial oak\n pattern C:\\old\\OAK.jpg\nend\nmaterial gone\n pattern x\\lost.jpg\nend\n");
    // Names are matched ignoring case in the search directory only through the resolver.
    auto v = mat_fetch("lib.pal", "oak");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->pattern == dir.path() + "/maps/oak.jpg") << v->pattern;
    // The result is stored in the loaded palette as well as in the fetched copy, so a later fetch
    // need not search again.
    EXPECT_TRUE(
        mat_palette_find_material(mat_palette_get("lib.pal"), "oak")->values.has(mat_flag::pattern_resolved));
    auto g = mat_fetch("lib.pal", "gone");
    ASSERT_TRUE(g);
    // A pattern that is not found keeps its path, with backslashes turned into slashes, and stays
    // unresolved.
    EXPECT_EQ(g->pattern, "x/lost.jpg");
    EXPECT_FALSE(g->has(mat_flag::pattern_resolved));
    mat_fetch("lib.pal", "gone");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "The following pattern cannot be found: x/lost.jpg");
}

// An assignment that its material file cannot take is not kept in memory either: what element queries
// and the form read is what the file holds, until the assignment is made again and written.
TEST_F(Database, AnAssignmentThatCannotBeWrittenIsNotKept) {
    write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\nend\n");
    mat_assign_request r;
    r.palette_path = "lib.pal";
    r.material = "steel";
    r.levels = level_1;
    r.colours = colour_7;
    r.design_files = {dir.path() + "/plant.dgn"};
    const std::string table = mat_make_file_name(r.design_files[0], "mat");
    {
        // The limit of 16 makes the write of the material file fail. It holds only inside this
        // block, so the same request succeeds further down.
        const test_support::file_size_limit full(16);
        const mat_assign_outcome out = mat_assign_to_files(r, {});
        EXPECT_EQ(out.status, mat_assign_status::write_failed);
    }
    EXPECT_FALSE(std::filesystem::exists(table));
    EXPECT_FALSE(mat_lookup_assignment(table, 1, 7).found) << "an assignment the file does not hold";
    // Starts the second attempt from what is on disk, with no table left over from the failed one.
    mat_free_all();
    EXPECT_EQ(mat_assign_to_files(r, {}).status, mat_assign_status::done);
    EXPECT_TRUE(mat_lookup_assignment(table, 1, 7).found);
}

// A failed write is told with the file's name as the characters it holds, a stand-in for a byte
// that is no UTF-8.
TEST_F(Database, AFailedWriteNamesItsFileAsItsCharacters) {
    // The literal is split because e is a hexadecimal digit and would otherwise be read as part of
    // the escape \x9F. The directory is valid UTF-8, while the lone byte F6 in the file name is
    // not.
    const std::string directory = "Gr\xC3\xB6\xC3\x9F"
                                  "e",
                      palette = directory + "/f\xF6r.pal";
    write(palette, "RL_PL--0\nmaterial steel\nend\n");
    mat_put(palette, "steel", mat_values{});
    std::filesystem::rename(directory, "away");
    write(directory, "in the way");
    const std::vector<std::string> failures = mat_save_all();
    ASSERT_EQ(failures.size(), 1u);
    // The two-byte sequences C3 B6 and C3 9F come out as the single characters F6 and DF, and the
    // invalid byte becomes BF.
    EXPECT_NE(failures[0].find("Gr\xF6\xDF"
                               "e/f\xBFr.pal"),
              std::string::npos)
        << failures[0];
    mat_free_all();
}
