/*
 * Checks saving, deleting, loading and merging display sets from end to end, with real files in a
 * temporary directory. A test installs hooks whose script stands in for the modal loop, then calls
 * the save, delete or load entry point, which runs that script on the form. The script sets fields
 * and reports presses, while the hooks log each question and report in the fixture for checking
 * afterwards. Hooks must be installed before the entry point is called, and a second form needs a
 * new script. Later checks compare set ids, memberships and file contents with what the plant set
 * up at the start should give.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dset_forms_fixture.hpp"
#include "forms/field.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/file_forms.hpp"

namespace {

namespace g = dsload_gadget;

/// The real form under the offscreen window layer with the user's presses scripted, over a small
/// plant: two squares on each of levels 1 to 3, one of each pair in colour 5.
class DsetFileForms : public DsetFormsTest {
  protected:
    void SetUp() override {
        DsetFormsTest::SetUp();
        // The process id and the test name together make the directory unique, so test processes
        // running side by side do not write into each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("dset_file_forms_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        dset_file_form_reset();
        for (int level = 1; level <= 3; ++level) {
            level_of[square(level, 5, float(level) * 10)] = level;
            level_of[square(level, 1, float(level) * 10, 10)] = level;
        }
        // With these rules the level 3 squares are in set 2, the colour 5 squares of levels 2 and
        // 3 in set 5, and both level 1 squares in set 9. The colour 5 square on level 3 is in two
        // sets, and the other level 2 square is in none.
        define(2, "level three", "FIND Level 3\n");
        define(5, "red", "FIND Color 5\nTHROW AWAY Level 1\n");
        define(9, "kept", "FIND Level 1\n");
    }
    void TearDown() override {
        dset_file_form_reset();
        // The installed hooks hold a pointer to this fixture, so they are cleared before it is
        // destroyed.
        dset_file_form_set_hooks({});
        std::filesystem::remove_all(dir);
        DsetFormsTest::TearDown();
    }

    /// Each object's sets, by object.
    std::vector<std::vector<int>> membership() {
        // An object in no set keeps an empty entry, so positions follow objects() and two results
        // can be compared as long as the objects stay the same. On the starting plant the colour 5
        // square of level 3 gives {2, 5}.
        std::vector<std::vector<int>> out;
        for (display_object* o : objects()) {
            std::vector<int> ids;
            for (int id : dset_ids_in_use())
                if (in_set(o, id)) ids.push_back(id);
            out.push_back(ids);
        }
        return out;
    }

    void hooks(std::function<void(forms::FI_form*)> presses) {
        dset_file_form_hooks h;
        // The script runs once, straight through. A refused accept therefore shows up as a report
        // or question, and the script goes on to its next press.
        h.run_modal = [presses](forms::FI_form* f, int&) { presses(f); };
        h.ask = [this](const std::string&, const std::string& a, const std::string& b, const std::string& c) {
            questions.push_back(a + "|" + b + "|" + c);
            // The answer is read when the question is asked, so a test may change it after
            // installing the hooks.
            return answer;
        };
        h.report = [this](const std::string& a, const std::string& b, const std::string&) {
            // The third line of a report is dropped, so expected texts are the first two lines
            // joined with nothing between them.
            reports.push_back(a + b);
        };
        h.master_directory = [this] { return dir.string() + "/"; };
        dset_file_form_set_hooks(h);
    }
    static void press(forms::FI_form* f, int gadget) { dset_file_form_notify(0, gadget, 0, f); }
    static void type_file(forms::FI_form* f, const std::string& name) {
        // Setting the text alone does not tell the form about it; the press reports the entry, as
        // a user finishing the field would, and makes a load form read the file.
        forms::FIfield_set_text(f, g::file_name, 0, 0, name, 0);
        press(f, g::file_name);
    }
    /// The ids listed, in row order.
    static std::vector<int> listed(forms::FI_form* f) {
        std::vector<int> ids;
        int rows = 0;
        forms::FIfield_get_row_count(f, g::list, rows);
        for (int row = 0; row < rows; ++row) {
            double v = 0;
            int sel = 0, pos = 0;
            forms::FIfield_get_value(f, g::list, row, 0, v, sel, pos);
            ids.push_back(int(v));
        }
        return ids;
    }
    static void choose(forms::FI_form* f, const std::vector<int>& ids) {
        // Rows are looked up by id at the time of the call, so this works in either sort order,
        // but must come after the list is filled. Ids that are not listed are skipped without an
        // error, and rows already selected stay selected.
        const std::vector<int> rows = listed(f);
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (std::find(ids.begin(), ids.end(), rows[row]) != ids.end())
                forms::FImcol_set_row_select(f, g::list, int(row), 1);
    }

    std::filesystem::path dir;
    std::map<const display_object*, int> level_of;
    std::vector<std::string> questions, reports;
    bool answer = true;
};

TEST_F(DsetFileForms, SavedSetsDeletedAndLoadedAgainHaveTheSameMembers) {
    const auto before = membership();
    const std::string path = (dir / "chosen.dst").string();

    hooks([&](forms::FI_form* f) {
        // By name the order is kept (9), level three (2), red (5).
        EXPECT_EQ(listed(f), (std::vector<int>{9, 2, 5})) << "name order at first";
        forms::FIgad_set_state(f, g::sort_by_id, 1);
        press(f, g::sort_by_id);
        EXPECT_EQ(listed(f), (std::vector<int>{2, 5, 9}));
        forms::FIfield_set_text(f, g::file_name, 0, 0, path, 0);
        press(f, g::accept); // nothing chosen: a warning, the form stays
        choose(f, {2, 5});
        press(f, g::accept);
    });
    dset_save_sets();
    EXPECT_EQ(reports, std::vector<std::string>{"   No display sets selected.   "});
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("FIND Level 3"), std::string::npos);
    EXPECT_NE(text.str().find("THROW AWAY Level 1"), std::string::npos);
    EXPECT_EQ(text.str().find("kept"), std::string::npos) << "only the chosen sets";

    hooks([&](forms::FI_form* f) {
        choose(f, {2, 5});
        press(f, g::accept);
    });
    dset_delete_sets();
    EXPECT_EQ(dset_ids_in_use(), std::vector<int>{9});
    for (display_object* o : objects())
        EXPECT_FALSE(in_set(o, 2) || in_set(o, 5));

    hooks([&](forms::FI_form* f) {
        type_file(f, "chosen.dst"); // a plain name is read from the directory path
        EXPECT_EQ(listed(f), (std::vector<int>{2, 5}));
        press(f, g::select_all);
        press(f, g::accept);
    });
    dset_load_sets();
    // The list of questions is never cleared in this test, so this covers the save, the delete and
    // the load together. Since the scripted answer is Yes, an unwanted question would otherwise
    // pass unnoticed.
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(membership(), before);
    // The load must leave the live table as the current one, or later lookups would go to another
    // table.
    EXPECT_EQ(&dset_table_current(), &dset_live_table());
    expect_use_counts();
}

// A name typed with accents names the file in UTF-8, and the form shows it as typed.
TEST_F(DsetFileForms, TypedNamesReachTheFileSystemInUtf8) {
    // The form's text has one byte per character: 0xF6 becomes 0xC3 0xB6 in UTF-8, and 0xDF
    // becomes 0xC3 0x9F. The literal is split because the following "e" is a hex digit and would
    // be taken into the escape.
    const std::string typed = dir.string() + "/Gr\xf6\xdf"
                                             "e.dst";
    hooks([&](forms::FI_form* f) {
        forms::FIfield_set_text(f, g::file_name, 0, 0, typed, 0);
        choose(f, {2});
        press(f, g::accept);
    });
    dset_save_sets();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Gr\xc3\xb6\xc3\x9f"
                                                       "e.dst"));
    hooks([&](forms::FI_form* f) {
        type_file(f, "Gr\xf6\xdf"
                     "e.dst");
        EXPECT_EQ(listed(f), (std::vector<int>{2}));
        std::string shown;
        int select = 0, position = 0;
        forms::FIfield_get_text(f, g::file_name, 0, 0, 256, shown, select, position);
        // Only the plain name was typed, yet the field now holds the full path, still with one
        // byte for each accented character.
        EXPECT_EQ(shown, typed);
        press(f, g::cancel);
    });
    dset_load_sets();
}

TEST_F(DsetFileForms, ALoadedSetReplacesTheSetsOfItsNameAndIdAndInheritsTheirSettings) {
    // The file's set 9 is named "red", which set 5 has: two questions, and both go.
    dset_record& red = *dset_get(5);
    // These settings are given to set 5 alone, so finding them on set 9 later shows that they came
    // from the set of the same name, not from the one with the same id. Don't use this reference
    // after the merge, which removes set 5.
    red.has_move = true;
    red.dist_delta = {100, 0, 0};
    red.hide = true;
    ASSERT_TRUE(dset_file_write_definitions((dir / "one.dst").string(), {2}));
    std::ofstream((dir / "other.dst")) << "Display Set File Version 1.0\n";
    {
        // A file holding set 9 named "red" found on level 2.
        dset_table load;
        // While this table is installed, the slot and parse calls below fill it instead of the
        // live one. It is a local, so it must be uninstalled before the block ends.
        dset_table_install(&load);
        dset_record& r = dset_use_slot(9);
        r.name = "red";
        dset_parse_lines(dset_text_lines("FIND Level 2\n"), r.lines, r.name);
        dset_table_install(nullptr);
        answer = false;
        EXPECT_EQ(dset_merge_loaded(load, {9},
                                    [&](const std::string& n, int id, const std::string& q) {
                                        questions.push_back(n + std::to_string(id) + q);
                                        return answer;
                                    }),
                  0);
        // The name clash is asked about first, and a No ends the merge there: the clash with
        // "kept" over id 9 is never raised. Each entry is name, id and question run together.
        EXPECT_EQ(questions, std::vector<std::string>{"red5     Overwrite existing definition?"});
        EXPECT_EQ(dset_get(9)->name, "kept") << "a No changes nothing";

        questions.clear();
        answer = true;
        dset_merge_loaded(load, {9}, [&](const std::string& n, int id, const std::string& q) {
            questions.push_back(n + std::to_string(id) + q);
            return answer;
        });
        EXPECT_EQ(questions, (std::vector<std::string>{"red5     Overwrite existing definition?",
                                                       "kept9     Overwrite existing definition?"}));
        // The records are freed through the current table, so the loaded one is installed again
        // for the clean-up. Each slot is nulled as well, leaving no pointer to a freed record.
        dset_table_install(&load);
        for (int id : dset_ids_in_use())
            dset_free(id), dset_table_current().slots[std::size_t(id)] = nullptr;
        dset_table_install(nullptr);
    }
    EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{2, 9}));
    const dset_record& loaded = *dset_get(9);
    EXPECT_EQ(loaded.name, "red");
    EXPECT_TRUE(loaded.hide) << "the flags of the set it replaced";
    EXPECT_TRUE(loaded.has_move);
    EXPECT_EQ(loaded.dist_delta.x, 100.0f);
    for (const auto& [o, level] : level_of) {
        // Both level 2 squares must be in, whatever their colour, and the level 1 squares that the
        // old set 9 held must be out.
        EXPECT_EQ(in_set(o, 9), level == 2) << "evaluated anew";
        EXPECT_FALSE(in_set(o, 5));
    }
    expect_use_counts();
}

TEST_F(DsetFileForms, RefusalsKeepTheFormOpenAndTheFilesWhole) {
    const std::string existing = (dir / "existing.dst").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // form looks at the file.
    std::ofstream(existing) << "keep me\n";
    answer = false;
    hooks([&](forms::FI_form* f) {
        // No set is chosen yet either, but the one report expected for this press is about the
        // filename, so the name is checked before the selection.
        press(f, g::accept); // no file name
        forms::FIfield_set_text(f, g::file_name, 0, 0, existing, 0);
        choose(f, {2});
        press(f, g::accept); // exists: answered No
        forms::FIfield_set_text(f, g::file_name, 0, 0, (dir / "no" / "such" / "dir.dst").string(), 0);
        press(f, g::accept); // cannot be made
        press(f, g::cancel);
    });
    dset_save_sets();
    std::ifstream in(existing);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "keep me");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "        Display Set file exists.|        Overwrite existing file?|");
    EXPECT_EQ(reports,
              (std::vector<std::string>{"      You must specify a filename.",
                                        "           Cannot open file.      Directory or file may not"}));
    // A failed save must not create the missing parent directories.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));

    reports.clear();
    hooks([&](forms::FI_form* f) {
        type_file(f, "existing.dst"); // not a display-set file
        EXPECT_TRUE(listed(f).empty());
        press(f, g::cancel);
    });
    EXPECT_EQ(dset_load_sets(), 0);
    EXPECT_EQ(reports,
              std::vector<std::string>{"           Cannot read file. Directory or file may not exist, have"});
    EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(&dset_table_current(), &dset_live_table());
}

// A FIFO named as the file to save into is refused at once: opening it to write would wait for a
// reader that never comes. A watchdog opens it for reading after a while, so that a save that waits
// ends and the test can tell.
TEST_F(DsetFileForms, AFifoAsTheFileToSaveIntoIsRefusedWithoutWaiting) {
    const std::string fifo = (dir / "pipe.dst").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> saved{false}, unblocked{false};
    // No ASSERT may stand between here and the join: it would return from the test with the thread
    // still joinable, which terminates the program.
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!saved && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (saved) return;
        // Set before the FIFO is opened, so the flag is already true when a waiting save gets
        // going again.
        unblocked = true;
        // With O_NONBLOCK this open returns at once even without a writer, and it releases a
        // writer blocked in its own open. The descriptor is then held for a second to give that
        // writer time to finish.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (fd >= 0) ::close(fd);
    });
    hooks([&](forms::FI_form* f) {
        forms::FIfield_set_text(f, g::file_name, 0, 0, fifo, 0);
        choose(f, {2});
        press(f, g::accept);
        saved = true;
        press(f, g::cancel);
    });
    dset_save_sets();
    // Repeated in case the script did not get as far as setting it; otherwise the watchdog would
    // run to its deadline and report a wait that never happened.
    saved = true;
    watchdog.join();
    EXPECT_FALSE(unblocked) << "the save waited for a reader of the FIFO";
    EXPECT_TRUE(questions.empty()) << "no question about overwriting it";
    EXPECT_EQ(reports,
              std::vector<std::string>{"           Cannot open file.      Directory or file may not"});
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // The refusal must also leave the FIFO in place, not replace it with a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
