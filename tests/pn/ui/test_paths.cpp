/*
 * Checks path handling as string work, then questions about real files, directory reading and
 * telling file kinds by their content. The file tests create their entries in a temporary
 * directory. Relative names are resolved against a start directory that is shared state, so tests
 * that call set_start_dir finish with reset_path_state; otherwise later tests would inherit their
 * directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "base/temp_dir.hpp"
#include "pn/ui/dir_read.hpp"
#include "pn/ui/path_utils.hpp"

using namespace pn;

namespace {

TEST(Paths, NormalisingWorksOnWholeComponents) {
    // Backslashes count as separators, repeated and trailing slashes go, and letter case stays. A
    // ".." removes the component before it: in "a/../../x" the first cancels "a" and the second
    // has nothing left to remove, so it stays. At the root it is dropped, and an empty result
    // becomes ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/Data//Models/./x/../Y.DGN", "/Data/Models/Y.DGN"},
        {"\\a\\..\\b\\", "/b"},
        {"sub/../x", "x"},
        {"../x", "../x"},
        {"../../x", "../../x"}, // a ".." never pops another ".."
        {"a/../../x", "../x"},
        {"..hidden/x", "..hidden/x"}, // a name that only begins with ".." is a name
        {"a/..b/c", "a/..b/c"},
        {"a./b", "a./b"}, // "./" inside a name is part of it
        {"/a/b/../c", "/a/c"},
        {"/a/./b/", "/a/b"},
        {"/a/..", "/"},
        {"a//b", "a/b"},
        {"a/../b", "b"},
        {"/../x", "/x"},
        {"c:/x", "c:/x"}, // ':' is an ordinary character
        {".", "."},
        {"", "."},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(path_normalize(in), out) << in;
        EXPECT_EQ(path_dos_normalize(in), out) << in;
    }
}

TEST(Paths, AbsolutePathsAreBuiltAgainstABase) {
    EXPECT_EQ(path_make_abs("data\\x.dgn", "/work/"), "/work/data/x.dgn");
    // The ".." reaches into the base: "/work/sub" loses "sub" and gives "/work/x.dgn".
    EXPECT_EQ(path_make_abs("../x.dgn", "/work/sub"), "/work/x.dgn");
    EXPECT_EQ(path_make_abs("/tmp/x", "/work/"), "/tmp/x");
    // "c:x" has no leading slash, so it is joined to the base like other relative names.
    EXPECT_EQ(path_join_norm("c:x", "/work"), "/work/c:x");
    EXPECT_EQ(path_join_norm("/abs/./y", "/work"), "/abs/y");
    EXPECT_TRUE(path_is_rooted("/x"));
    EXPECT_FALSE(path_is_rooted("c:/x"));
}

TEST(Paths, SplittingAndBaseNames) {
    set_start_dir("/start/here");
    std::string dir, name;
    EXPECT_TRUE(path_split("/data/x.dgn", &dir, &name));
    EXPECT_EQ(dir, "/data");
    EXPECT_EQ(name, "x.dgn");
    EXPECT_TRUE(path_split("sub/x.dgn", &dir, &name));
    EXPECT_EQ(dir, "/start/here/sub");
    // False means the path had no directory part; the name is still filled in.
    EXPECT_FALSE(path_split("x.dgn", &dir, &name));
    EXPECT_EQ(name, "x.dgn");
    // A path ending in a slash has no last name and comes back whole.
    EXPECT_EQ(path_base("/data/"), "/data/");
    EXPECT_EQ(path_base("a\\b/c"), "c");
    // Just the last dot separates the extension, so "Plant.Model" keeps its own dot.
    EXPECT_EQ(path_stem("/d/Plant.Model.DGN"), "Plant.Model");
    EXPECT_EQ(path_dir_part("/d/x.dgn"), "/d/");
    EXPECT_EQ(path_dir_part("x.dgn"), "/");
    EXPECT_EQ(path_extension("a.b/c.DGN"), "DGN");
    EXPECT_EQ(path_extension("abc"), "");
    reset_path_state();
}

TEST(Paths, AppendingNamesAndGoingUp) {
    std::string d = "/a/b";
    // The result is the new length plus one: "/a/b/c" has 6 characters, so 7 is returned.
    EXPECT_EQ(path_append(d, "c"), std::string("/a/b/c").size() + 1);
    EXPECT_EQ(d, "/a/b/c");
    d = "/a/b/";
    path_append(d, "c/");
    EXPECT_EQ(d, "/a/b/c/");
    d = "/a/b/";
    // Appending ".." removes the last component and keeps the slash before it, so "/a" ends at "/"
    // and not at an empty path.
    path_append(d, "..");
    EXPECT_EQ(d, "/a/");
    d = "/a";
    path_append(d, "..");
    EXPECT_EQ(d, "/");
}

TEST(Paths, ProgramsAreFoundAlongPathSplitAtColons) {
    test_support::TempDir dir;
    dir.write("bin two/tool", "#!/bin/sh\n");
    const char* old = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned. An unset PATH is
    // treated as empty.
    std::string saved = old ? old : "";
    ::setenv("PATH", ("/nonexistent:" + dir.path() + "/bin two").c_str(), 1);
    // The directory that does not exist is skipped, the blank does not split the entry, and the
    // answer is the directory with a trailing slash.
    EXPECT_EQ(path_find_program("tool", "/"), dir.path() + "/bin two/");
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is already restored here, so a name with a full path is answered without the search.
    EXPECT_EQ(path_find_program(dir.path() + "/bin two/tool", "/"), dir.path() + "/bin two/");
}

TEST(Paths, FileQuestions) {
    test_support::TempDir dir;
    std::string file = dir.write("f.txt", "x");
    EXPECT_TRUE(is_plain_file(file));
    EXPECT_FALSE(is_dir(file));
    EXPECT_TRUE(is_dir(dir.path()));
    EXPECT_FALSE(is_plain_file(dir.path()));
    EXPECT_GT(file_mod_time(file), 1600000000);
    // A file that does not exist has time 0, so it compares as older than a real one.
    EXPECT_EQ(file_mod_time(dir.path() + "/none"), 0);
    set_start_dir(dir.path());
    EXPECT_TRUE(dir_exists("."));
    EXPECT_EQ(access_under("f.txt", access_exists), 0);
    EXPECT_EQ(access_under("g.txt", access_exists), -1);
    // "/nowhere" does not exist, but the bare name is also looked for in the start directory,
    // which holds f.txt and not g.txt.
    EXPECT_TRUE(file_findable("/nowhere/f.txt"));
    EXPECT_FALSE(file_findable("/nowhere/g.txt"));
    reset_path_state();
}

TEST(DirectoryReading, NamesKeepTheirCaseAndSortWithoutIt) {
    test_support::TempDir dir;
    dir.write("B.txt", "");
    dir.write("a.txt", "");
    dir.write("A.txt", "");
    std::filesystem::create_directory(dir.path() + "/Sub");
    std::filesystem::create_directory(dir.path() + "/Sub/empty");
    std::vector<std::string> files, dirs;
    ASSERT_TRUE(dir_read_files(dir.path(), files));
    // Names equal but for case still need a fixed order: "A.txt" comes before "a.txt". The
    // subdirectory is left out.
    EXPECT_EQ(files, (std::vector<std::string>{"A.txt", "a.txt", "B.txt"}));
    ASSERT_TRUE(dir_read_dirs(dir.path(), dirs));
    // The parent entry is listed but "." is not, so even an empty directory yields one entry
    // below.
    EXPECT_EQ(dirs, (std::vector<std::string>{"..", "Sub"}));
    auto empty = dir_read(dir.path() + "/Sub/empty");
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_EQ((*empty)[0].name, "..");
    // A failed read must leave the caller's list as it was, not empty it.
    std::vector<std::string> untouched = {"keep"};
    EXPECT_FALSE(dir_read_files(dir.path() + "/missing", untouched));
    EXPECT_EQ(untouched, std::vector<std::string>{"keep"});
}

} // namespace

#include "pn/ui/file_tests.hpp"

namespace {

TEST(FileTests, KindsAreToldByTheirFirstWord) {
    test_support::TempDir dir;
    EXPECT_TRUE(is_palette_file(dir.write("p1", "RL_PL--0 256\n")));
    // Leading blanks before the word are accepted, and what follows the two dashes does not
    // matter; p4 fails because it has one dash.
    EXPECT_TRUE(is_palette_file(dir.write("p2", "  RL_PL--7\n")));
    EXPECT_TRUE(is_palette_file(dir.write("p3", "DW_PL--1\n")));
    EXPECT_FALSE(is_palette_file(dir.write("p4", "RL_PL-\n")));
    EXPECT_TRUE(is_assign_file(dir.write("a1", "RL_AS--0\n")));
    // For assign files the digit after the dashes counts too: 0 is accepted and 1 is not.
    EXPECT_FALSE(is_assign_file(dir.write("a2", "RL_AS--1\n")));
    EXPECT_FALSE(is_assign_file(dir.path() + "/missing"));
    // The length 6 covers the two leading bytes and the four letters of "rest". The next file has
    // a single byte, too short for a two-byte word.
    EXPECT_TRUE(is_design_file_word(dir.write("d", std::string("\xc8\x09rest", 6))));
    EXPECT_FALSE(is_design_file_word(dir.write("e", "\x09")));
    EXPECT_TRUE(is_768_byte_file(dir.write("c", std::string(768, '\0'))));
    // The size must be exact: one byte less is refused.
    EXPECT_FALSE(is_768_byte_file(dir.write("c2", std::string(767, '\0'))));
    // A FIFO is no file of any kind, and asking does not wait for a writer.
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(is_palette_file(fifo));
    EXPECT_FALSE(is_assign_file(fifo));
    EXPECT_FALSE(is_design_file_word(fifo));
}

} // namespace
