/*
 * Checks how command lines are split, how the accessories menu file is parsed and run, and how the
 * run form starts a program. Parsing gives a tree of rows for display and a flat table of
 * commands; a row's id less accessory_id_base is its index in that table. Launched programs are
 * observed through the files they create, which are polled for because the programs run on their
 * own. Form and box answers are scripted before the call that shows them. The state behind these
 * functions is global, so tests start from reset_programs().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/status.hpp"
#include "base/temp_dir.hpp"
#include "box_fixture.hpp"
#include "platform/dialogs.hpp"
#include "pn/ui/programs.hpp"

using namespace pn;

namespace {

// Quotes group blanks into one argument and are dropped. Shell characters have no meaning:
// $HOME;rm comes through as plain text. An empty pair of quotes still makes an argument, while
// blanks alone make none.
TEST(CommandLines, SplitAtBlanksWithQuotesAndNothingElse) {
    EXPECT_EQ(split_command_line("  viewer  -f \"My Models/a b.dgn\" $HOME;rm x "),
              (std::vector<std::string>{"viewer", "-f", "My Models/a b.dgn", "$HOME;rm", "x"}));
    EXPECT_EQ(split_command_line("\"\" a"), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(split_command_line(" \t ").empty());
}

class Accessories : public ::testing::Test {
  protected:
    void SetUp() override { reset_programs(); }
    void TearDown() override { reset_programs(); }
};

// Three top-level rows remain: Editor, a separator from the blank line, and Tools. The starred
// Clock entry makes no row. The surplus ENDMENU, the unclosed bracket and the entries lacking a
// name or a command are dropped, as are blank lines at either end.
TEST_F(Accessories, TheMenuHasItemsSubmenusAndNoTrailingSeparators) {
    const auto rows = accessories_parse_menu("\n\n; a comment\n"
                                             "Editor = [ /tmp/work ] vi notes.txt\n"
                                             "*Clock=xclock\n"
                                             "\n"
                                             "Tools >\n"
                                             "  Calc=xcalc\n"
                                             "  Deeper>\n"
                                             "    Top=top\n"
                                             "  ENDMENU\n"
                                             "  Load=xload\n"
                                             "ENDMENU\n"
                                             "ENDMENU\n"
                                             "Broken=[nowhere xterm\n"
                                             "=noname\n"
                                             "Empty=\n"
                                             "\n\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, accessory_row::item);
    EXPECT_EQ(rows[0].text, "Editor");
    EXPECT_EQ(rows[0].id, accessory_id_base);
    EXPECT_EQ(rows[1].kind, accessory_row::separator);
    ASSERT_EQ(rows[2].kind, accessory_row::submenu);
    EXPECT_EQ(rows[2].text, "Tools");
    // Calc, Deeper and Load: the inner ENDMENU closes Deeper, so Load belongs to Tools again.
    ASSERT_EQ(rows[2].rows.size(), 3u);
    EXPECT_EQ(rows[2].rows[1].kind, accessory_row::submenu);
    EXPECT_EQ(rows[2].rows[1].rows.size(), 1u);
    EXPECT_EQ(rows[2].rows[2].text, "Load");

    const auto& table = accessory_table();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0].command, "vi notes.txt");
    EXPECT_EQ(table[0].directory, "/tmp/work");
    EXPECT_FALSE(table.back().separator);
    // Each item's id leads back to its own command.
    const accessory_row& load = rows[2].rows[2];
    // Load sits in a submenu, yet its id indexes the same flat table as the top-level items.
    EXPECT_EQ(table[std::size_t(load.id - accessory_id_base)].command, "xload");
}

TEST_F(Accessories, AnEntryRunsInItsDirectoryWithoutAShell) {
    test_support::TempDir dir;
    const std::string marker = dir.path() + "/made here";
    // The file name is relative and holds a blank, so the marker appears in dir only if the
    // working directory was set and the quotes kept the name whole.
    accessories_parse_menu("Touch=[" + dir.path() + "] touch \"made here\"\n");
    ASSERT_TRUE(accessories_run(0));
    // The program runs alongside the test; it gets about 2 seconds to make the file.
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(accessories_run(5)); // no such entry: nothing is shown
    // An id from the accessories' range is claimed even with no entry behind it; one below the
    // base is left to other handlers.
    EXPECT_TRUE(accessories_handle_command(accessory_id_base + 5));
    EXPECT_FALSE(accessories_handle_command(accessory_id_base - 1));
}

TEST_F(Accessories, AutostartFromTheModelsDirectoryAsksAndCountsOnlyStartedPrograms) {
    test_support::TempDir model, program;
    // The working directory belongs to the whole process, so it is put back at the end.
    const auto kept = std::filesystem::current_path();
    std::filesystem::current_path(model.path());
    model.write("accessry.txt", "*Clock=true\n*Gone=/no/such/program\nMenu=xterm\n");
    std::vector<std::string> shown;
    // Declining starts nothing and returns 0. The question lists the starred commands, so xterm
    // from the plain Menu entry is not among them.
    set_autostart_question([&](const std::string&, const std::vector<std::string>& commands) {
        shown = commands;
        return false;
    });
    EXPECT_EQ(accessories_autostart(program.path() + "/"), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"true", "/no/such/program"}));
    set_autostart_question([](const std::string&, const std::vector<std::string>&) { return true; });
    // Answers the box that reports the program that cannot be started. The count is then 1, for
    // true alone.
    platform::script_answers({1});
    EXPECT_EQ(accessories_autostart(program.path() + "/"), 1);
    const auto boxes = platform::take_scripted_box_texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Failed to execute /no/such/program"), std::string::npos);

    // The program directory's own file is trusted: no question.
    std::filesystem::remove(model.path() + "/accessry.txt");
    program.write("accessry.txt", "*Clock=true\n");
    bool asked = false;
    set_autostart_question([&](const std::string&, const std::vector<std::string>&) { return asked = true; });
    const char* home = std::getenv("HOME");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved_home = home ? home : "";
    // The model directory no longer holds an accessry.txt, so pointing HOME there keeps a file in
    // the real home directory out of the test.
    setenv("HOME", model.path().c_str(), 1);
    EXPECT_EQ(accessories_autostart(program.path() + "/"), 1);
    EXPECT_FALSE(asked);
    setenv("HOME", saved_home.c_str(), 1);
    std::filesystem::current_path(kept);
}

// The autostart file and the directory of a program that fails are named in the text window and
// the box as the characters their host names hold.
TEST_F(Accessories, AutostartNamesItsFileAndDirectoriesAsTheirCharacters) {
    test_support::TempDir root;
    // The name is UTF-8 on disk. The literal is split before the e because a hex escape would
    // otherwise take that letter as another digit.
    const std::string program = root.path() + "/Gr\xC3\xB6\xC3\x9F"
                                              "e";
    root.write("Gr\xC3\xB6\xC3\x9F"
               "e/accessry.txt",
               "*Gone=[" + program + "] /no/such/program\n");
    const auto kept = std::filesystem::current_path();
    // Neither the working directory nor HOME has an accessry.txt directly in it, which leaves the
    // one in the program directory.
    std::filesystem::current_path(root.path());
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", root.path().c_str(), 1);
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    platform::script_answers({1});
    accessories_autostart(program + "/");
    // The sink writes to the local string said, so the old one must be back before the test ends.
    base::set_status_sink(old);
    setenv("HOME", saved_home.c_str(), 1);
    std::filesystem::current_path(kept);
    // The same name with one byte per character: C3 B6 becomes F6 and C3 9F becomes DF.
    const std::string shown = root.path() + "/Gr\xF6\xDF"
                                            "e";
    EXPECT_NE(said.find("Reading " + shown + "/accessry.txt for autostart.\n"), std::string::npos) << said;
    const auto boxes = platform::take_scripted_box_texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Working Directory is " + shown), std::string::npos) << boxes[0];
}

using RunForm = box_test::BoxTest;

// The label that identifies the run form, then the numbers of its gadgets.
constexpr int run_form_label = 115, program_field = 12, parameters_field = 18, error_text = 14;

TEST_F(RunForm, AProgramAloneKeepsTheRememberedParametersAndAMissingOneCannotRun) {
    // This fixture is not Accessories, so the remembered program and parameters are cleared by
    // hand.
    reset_programs();
    // The script runs while the form is up: it looks at the fields, then presses Escape. The error
    // text is visible because the program does not exist.
    script({inspect(run_form_label,
                    [](forms::FI_form* f) {
                        EXPECT_EQ(row_text(f, program_field, 0), "/no/such/program");
                        int attributes = 0;
                        forms::FIgad_get_attributes(f, error_text, attributes);
                        EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN);
                    }),
            type("\x1b")});
    run_program_keyin("runx /no/such/program -a");
    // Both values are remembered although the form was left with Escape.
    EXPECT_EQ(run_program_memory().program, "/no/such/program");
    EXPECT_EQ(run_program_memory().parameters, "-a");

    const std::string true_path = std::filesystem::exists("/bin/true") ? "/bin/true" : "/usr/bin/true";
    script({inspect(run_form_label,
                    [](forms::FI_form* f) {
                        // The key-in names no parameters this time, so -a comes from the earlier
                        // run.
                        EXPECT_EQ(row_text(f, parameters_field, 0), "-a");
                        int attributes = 0;
                        forms::FIgad_get_attributes(f, error_text, attributes);
                        EXPECT_TRUE(attributes & forms::FI_ATTR_HIDDEN);
                    }),
            type("\r")});
    EXPECT_EQ(run_program_keyin("run " + true_path), 1);
    EXPECT_EQ(run_program_memory().program, true_path);
    EXPECT_EQ(run_program_memory().parameters, "-a");
    reset_programs();
}

// A program and its parameters typed with accents reach the host in UTF-8: the program is found
// under its UTF-8 name and gets its arguments so.
TEST_F(RunForm, TypedProgramsAndParametersReachTheHostInUtf8) {
    reset_programs();
    test_support::TempDir dir;
    // The script touches whatever name its first argument holds, so the bytes passed to it show up
    // as a file name.
    const std::string program = dir.write("Gr\xc3\xb6\xc3\x9f"
                                          "e.sh",
                                          "#!/bin/sh\ntouch \"$1\"\n");
    // The script is started directly and needs execute permission.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string made = dir.path() + "/Ma\xc3\x9f.txt";
    script({inspect(run_form_label,
                    [](forms::FI_form* f) {
                        int attributes = 0;
                        forms::FIgad_get_attributes(f, error_text, attributes);
                        EXPECT_TRUE(attributes & forms::FI_ATTR_HIDDEN) << "the program is found";
                    }),
            type("\r")});
    // Typed with one byte per accented character, while the files on disk have UTF-8 names. Both
    // the program path and the argument must be converted for the marker to appear.
    EXPECT_EQ(run_program_keyin("run " + dir.path() +
                                "/Gr\xf6\xdf"
                                "e.sh " +
                                dir.path() + "/Ma\xdf.txt"),
              1);
    // Waits up to about 3 seconds for the script to finish its work.
    for (int i = 0; i < 300 && !std::filesystem::exists(made); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_EQ(run_program_memory().program, dir.path() + "/Gr\xf6\xdf"
                                                         "e.sh")
        << "kept as typed";
    reset_programs();
}

} // namespace
