/*
 * Covers how a material file name becomes a path: first the name as given, then its base name,
 * then the directories in the environment variable of that kind of file, and last a question put
 * through the hooks. The tests create files with relative names, so they depend on the fixture
 * working inside its own directory. Answers from the hooks decide whether a search is repeated and
 * which names stay quiet from then on. The last test covers the names and contents of backup
 * copies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/format.hpp"
#include "mat_fixture.hpp"
#include "pn/materials/material_file.hpp"

using SearchPaths = MatTest;

TEST_F(SearchPaths, NameThenBaseNameThenEachDirectoryInOrder) {
    write("here.jpg", "x");
    write("b/only_b.jpg", "x");
    write("c/twice.jpg", "x");
    write("d/twice.jpg", "x");
    // The value mixes both separators with an empty entry, a directory this test never creates and
    // a trailing backslash; the search has to get past all of them to reach b.
    const std::string value =
        dir.path() + "/a;" + dir.path() + "/c," + dir.path() + "/d;;" + dir.path() + "/b\\";
    ::setenv("RL_PATTERN_PATH", value.c_str(), 1);
    EXPECT_EQ(path_resolve_pattern(dir.path() + "/here.jpg"), dir.path() + "/here.jpg");
    // Backslashes separate directories here too. A name that is not found comes back unchanged, so
    // the bare here.jpg shows that the base name was found.
    EXPECT_EQ(path_resolve_pattern("D:\\elsewhere\\here.jpg"), "here.jpg");
    // Both c and d hold this file; c is listed first and wins.
    EXPECT_EQ(path_resolve_pattern("twice.jpg"), dir.path() + "/c/twice.jpg");
    EXPECT_EQ(path_resolve_pattern("only_b.jpg"), dir.path() + "/b/only_b.jpg");
    // Another kind's variable is not searched.
    EXPECT_EQ(path_resolve_bump("only_b.jpg"), "only_b.jpg");
    // The pattern lookups above found their files without asking, so the one question belongs to
    // the bump lookup.
    EXPECT_TRUE(questions.size() == 1 && questions[0].find("bump map cannot be found") != std::string::npos);
}

// A texture that is there but is a FIFO is not said to be missing: nobody is asked to change a
// search path that could not help, and its reader says why it is refused.
TEST_F(SearchPaths, AFileThatIsThereButRefusedIsNotAskedAbout) {
    ASSERT_EQ(::mkfifo("pipe.jpg", 0600), 0);
    // A missing file would give this same result, so only the empty question list below tells the
    // two cases apart.
    EXPECT_EQ(path_resolve_pattern("pipe.jpg"), "pipe.jpg");
    EXPECT_TRUE(questions.empty());
}

TEST_F(SearchPaths, SplitAndTooLongEntries) {
    EXPECT_EQ(mat_split_search_path("a;b,,c;"), (std::vector<std::string>{"a", "b", "c"}));
    write("x.jpg", "");
    ::setenv("RL_PALETTE_PATH", std::string(600, 'z').c_str(), 1);
    // The variable's only entry is 600 characters long and yields no match. The name keeps its
    // directory part instead of being cut to q.pal.
    EXPECT_EQ(path_resolve_palette("p/q.pal"), "p/q.pal");
}

TEST_F(SearchPaths, AcceptedEditorSearchesAgainDeclinedNameIsNotAskedAgain) {
    write("late/tex.jpg", "x");
    mat_ui_hooks hooks;
    int asked = 0, edited = 0;
    // Only the first question is answered yes, which opens the editor; later ones are declined.
    hooks.ask = [&](const std::string&, const std::string&, const std::string&, bool) {
        return ++asked == 1 ? mat_answer::yes : mat_answer::no;
    };
    hooks.edit_search_path = [&](const std::string& variable, const std::string& kind) {
        ++edited;
        EXPECT_EQ(variable, "RL_PATTERN_PATH");
        EXPECT_EQ(kind, "pattern");
        ::setenv("RL_PATTERN_PATH", (dir.path() + "/late").c_str(), 1);
        // A result of 1 means the edit was accepted, so the search runs again with the variable
        // set above.
        return 1;
    };
    mat_set_ui_hooks(hooks);
    EXPECT_EQ(path_resolve_pattern("tex.jpg"), dir.path() + "/late/tex.jpg");
    EXPECT_EQ(path_resolve_pattern("nowhere.jpg"), "nowhere.jpg");
    EXPECT_EQ(path_resolve_pattern("nowhere.jpg"), "nowhere.jpg");
    // One question was for tex.jpg and one for the first nowhere.jpg; the repeated lookup added
    // none.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(edited, 1);
}

TEST_F(SearchPaths, NoToAllCoversTheRestOfAFileAndAMissingNameIsAskedAboutOnce) {
    std::string many = "RL_AS--0\n";
    for (int i = 0; i < 10000; ++i)
        many += base::format("palette gone%d.pal\n", i);
    write("many.mat", many);
    write("few.mat", "RL_AS--0\npalette gone0.pal\npalette gone1.pal\npalette gone9999.pal\n");
    write("lib.pal", "RL_PL--0\nmaterial a\n pattern lost_a.jpg\nend\nmaterial b\n pattern lost_b.jpg\nend\n"
                     "material c\n pattern lost_c.jpg\nend\n");
    std::vector<std::pair<std::string, bool>> asked;
    mat_ui_hooks hooks;
    hooks.ask = [&](const std::string&, const std::string& name, const std::string&, bool offer_no_to_all) {
        asked.emplace_back(name, offer_no_to_all);
        // The offer is absent from the first question of a file and present from the second, so
        // this declines one name and then silences the rest.
        return offer_no_to_all ? mat_answer::no_to_all : mat_answer::no;
    };
    mat_set_ui_hooks(hooks);
    using asked_list = std::vector<std::pair<std::string, bool>>;
    ASSERT_EQ(mat_table_read("many.mat").status, mat_read_status::ok);
    EXPECT_EQ(asked, (asked_list{{"gone0.pal", false}, {"gone1.pal", true}}));
    ASSERT_EQ(mat_table_read("many.mat").status, mat_read_status::ok);
    // Reading the same file again stays quiet, even though 9998 of its names were never asked
    // about.
    EXPECT_EQ(asked.size(), 2u);
    // Another file asks about the names that were never asked about, each once.
    mat_table_read("few.mat");
    mat_table_read("few.mat");
    EXPECT_EQ(asked, (asked_list{{"gone0.pal", false}, {"gone1.pal", true}, {"gone9999.pal", false}}));
    // The patterns of one palette are that palette's names.
    asked.clear();
    for (const char* material : {"a", "b", "c", "a"})
        mat_fetch("lib.pal", material);
    // The count carries over between fetches from one palette: b brings the second question, its
    // answer covers c, and the repeated a was already declined.
    EXPECT_EQ(asked, (asked_list{{"lost_a.jpg", false}, {"lost_b.jpg", true}}));
}

TEST_F(SearchPaths, EditorThatCannotBeShownCountsAsCancelled) {
    mat_ui_hooks hooks;
    int asked = 0;
    hooks.ask = [&](const std::string&, const std::string&, const std::string&, bool) {
        // Nine yes answers are ready, so asking again after the failed editor would push the count
        // above 1.
        return ++asked < 10 ? mat_answer::yes : mat_answer::no;
    };
    hooks.edit_search_path = [](const std::string&, const std::string&) { return -1; };
    mat_set_ui_hooks(hooks);
    EXPECT_EQ(path_resolve_palette("gone.pal"), "gone.pal");
    EXPECT_EQ(asked, 1);
}

TEST_F(SearchPaths, BackupNames) {
    write("mydesignfile.long.pal", "old");
    // The stem is cut to eight characters, and the extension becomes the letter and a two-digit
    // number, starting at 00.
    EXPECT_EQ(mat_backup_name("mydesignfile.long.pal", 'p'), "mydesign.p00");
    EXPECT_EQ(test_support::slurp("mydesign.p00"), "old");
    for (int n = 1; n < 100; ++n)
        write(base::format("lib.p%.2d", n), "");
    write("lib.p00", "");
    write("lib.100", "");
    const std::string target = write("sub/../lib.pal", "palette");
    // With p00 to p99 and 100 taken, the next free number is 101, and three digits leave no room
    // for the letter. The backup lands in the current directory under a bare name.
    EXPECT_EQ(mat_backup_name(target, 'p'), "lib.101");
    EXPECT_EQ(test_support::slurp("lib.101"), "palette");
    // A source that does not exist gives an empty name.
    EXPECT_EQ(mat_backup_name(dir.path() + "/no/such/dir/x.pal", 'p'), "");
}
