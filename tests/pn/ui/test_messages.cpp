/*
 * Covers the message catalogue, which swaps English texts for translations, and status output,
 * which decides where printed text goes. Catalogue tests load pairs from a string or from
 * messages.dat and ask translate, which hands back its argument when no usable pair exists. Status
 * tests print through base::print_status or say_failure and look for the text in a note box, a
 * text window, the startup log or standard error. Which one receives it depends on whether a
 * window exists, is being edited, a log is open and someone attends. Both halves keep state that
 * outlives a test, so their fixtures reset it in TearDown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "base/host_names.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"
#include "base/temp_dir.hpp"
#include "box_capture.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/status_output.hpp"
#include "resources/embedded.hpp"

using namespace pn;

namespace {

class Catalogue : public ::testing::Test {
  protected:
    // Pairs left loaded would go on translating texts in the tests that follow.
    void TearDown() override { reset_message_catalogue(); }
};

TEST_F(Catalogue, HashSumsSignedCharactersShiftedInTurn) {
    // The shifts are 0, 8 and 16 bits: 97 + 98 * 256 + 99 * 65536 = 6513249. The fourth character
    // starts again at shift 0, so "d" adds a plain 100.
    EXPECT_EQ(message_hash("abc"), 6513249u);
    EXPECT_EQ(message_hash("abcd"), 6513249u + 100u);
    // A character above 127 adds a negative value.
    EXPECT_EQ(message_hash("\xe9"), static_cast<std::uint32_t>(-23));
}

TEST_F(Catalogue, PairsAreReadAroundNoiseAndTheFirstDuplicateWins) {
    const std::string text =
        "\"Panoscope Message\" > \"English Translation\"\n"
        "  junk words \"Select first point\" anything here > \"Enter point at one corner\"\n\n"
        "\"exit\">\"Exit Panoscope\"\n"
        "\"exit\">\"Second\"\n"
        "\"cut\" > \"unfinished";
    // Three pairs count: the heading line is a pair like the others, the second "exit" is a
    // duplicate, and the text after "cut" has no closing quote.
    EXPECT_EQ(load_message_catalogue_text(text), 3u);
    EXPECT_EQ(translate("Select first point"), "Enter point at one corner");
    EXPECT_EQ(translate("exit"), "Exit Panoscope");
    EXPECT_EQ(translate("Panoscope Message"), "English Translation");
    EXPECT_EQ(translate("cut"), "cut");
    // The lookup respects case, so "Exit" does not find "exit" and comes back unchanged.
    EXPECT_EQ(translate("Exit"), "Exit");
}

TEST_F(Catalogue, TextsAreCutAt79SoALongerEnglishTextNeverMatches) {
    std::string long_text(85, 'x');
    std::string long_translation(90, 'y');
    load_message_catalogue_text("\"" + long_text + "\">\"short\" \"a\">\"" + long_translation + "\"");
    // The stored key holds just the first 79 of the 85 characters. The lookup text is not cut to
    // fit it, so the full text misses and is returned whole, while its first 79 characters match.
    EXPECT_EQ(translate(long_text), long_text);
    EXPECT_EQ(translate(long_text.substr(0, 79)), "short");
    EXPECT_EQ(translate("a"), std::string(79, 'y'));
}

TEST_F(Catalogue, TextsWithTheSameHashTranslateApart) {
    // The fourth character is shifted by 0 again, like the first, so swapping them keeps the sum.
    std::string one = std::string("a") + '\x01' + "\x01" + "b";
    // The pieces are joined at run time: written in one literal, \x01 followed by "a" would be
    // read as the single character \x1a.
    std::string two = std::string("b") + '\x01' + "\x01" + "a";
    // The test means nothing unless the two hashes really collide, hence the assertion before
    // loading.
    ASSERT_EQ(message_hash(one), message_hash(two));
    load_message_catalogue_text("\"" + one + "\">\"first\"\"" + two + "\">\"second\"");
    EXPECT_EQ(translate(one), "first");
    EXPECT_EQ(translate(two), "second");
}

TEST_F(Catalogue, ATranslationWithOtherConversionsIsIgnored) {
    struct Case {
        const char* english;
        const char* translation;
        bool kept;
    };
    // A translation is kept when it takes the same arguments in the same order as the English. A
    // width (%5d), %i for %d and a literal %% change nothing there. Another type or an extra
    // conversion does, and so does a star in the English text, which takes an argument of its own.
    const Case cases[] = {
        {"Updating %s view...", "Mise a jour de la vue %s...", true},
        {"%d Programs started.", "%5d Programme gestartet, 100%%", true},
        {"%d of %d", "%i von %d", true},
        {"Updating %s view...", "Vue %d", false},
        {"%d Programs started.", "%s %s", false},
        {"Nothing located", "Rien %s", false},
        {"%*d items", "%d items", false},
    };
    for (const Case& c : cases) {
        // Loading replaces the earlier pairs. Otherwise the fifth case would still find the
        // translation kept by the second, which has the same English text.
        load_message_catalogue_text(std::string("\"") + c.english + "\">\"" + c.translation + "\"");
        EXPECT_EQ(translate(c.english), c.kept ? c.translation : c.english)
            << c.english << " / " << c.translation;
    }
}

TEST_F(Catalogue, TheProgramDirectoryFileIsReadAndOnlyAnUnreadableOneIsReported) {
    test_support::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded.
    std::ofstream(dir.path() + "/messages.dat") << "\"Scanning design files...\" > \"Reading headers\"\n";
    load_message_catalogue(dir.path());
    EXPECT_EQ(translate("Scanning design files..."), "Reading headers");

    // Without a file beside the program the built-in catalogue serves, and nothing is said.
    resources::install_embedded_resources();
    std::string printed;
    // The sink refers to the local string, so the old sink has to be put back before the test
    // ends.
    auto old = base::set_status_sink([&](std::string_view t) { printed += t; });
    test_support::TempDir empty;
    load_message_catalogue(empty.path());
    // The pair from the first directory is gone: a new load does not add to the previous one.
    EXPECT_EQ(translate("Scanning design files..."), "Scanning design files...");
    EXPECT_EQ(translate("exit"), "Exit Panoscope");
    // A directory of that name exists but cannot be read as a file. With the built-in catalogue at
    // hand it is passed over silently; the same directory is reported further down.
    std::filesystem::create_directory(empty.path() + "/messages.dat");
    load_message_catalogue(empty.path());
    EXPECT_EQ(translate("exit"), "Exit Panoscope");
    EXPECT_EQ(printed, "");
    // Without a built-in one either: English, and only an unreadable file is worth a word.
    base::install_resources({});
    test_support::TempDir bare;
    load_message_catalogue(bare.path());
    EXPECT_EQ(translate("exit"), "exit");
    EXPECT_EQ(printed, "");
    load_message_catalogue(empty.path());
    base::set_status_sink(old);
    resources::install_embedded_resources();
    EXPECT_EQ(printed, "failed to open file <" + empty.path() + "/messages.dat>\n");
}

// A FIFO where the catalogue belongs is refused without waiting for a writer, and so is a file
// larger than any catalogue: the built-in catalogue serves instead.
TEST_F(Catalogue, AFifoOrAHugeFileBesideTheProgramIsPassedOver) {
    resources::install_embedded_resources();
    test_support::TempDir fifo_dir, huge_dir;
    ASSERT_EQ(::mkfifo((fifo_dir.path() + "/messages.dat").c_str(), 0600), 0);
    load_message_catalogue(fifo_dir.path());
    EXPECT_EQ(translate("exit"), "Exit Panoscope");
    {
        // The inner block closes the stream, so its text is on disk before the file is resized.
        std::ofstream out(huge_dir.path() + "/messages.dat");
        out << "\"exit\" > \"Leave\"\n";
    }
    // One byte over the limit. The file still begins with a valid pair, so reading it would give
    // "Leave" and fail the check.
    std::filesystem::resize_file(huge_dir.path() + "/messages.dat", catalogue_file_max + 1);
    load_message_catalogue(huge_dir.path());
    EXPECT_EQ(translate("exit"), "Exit Panoscope");
}

/// A text window made of a row vector.
struct FakeTextWindow {
    bool exists = true;
    bool editing = false;
    std::string title;
    std::vector<std::string> rows;
    int clears = 0;
    /// The window's own clear, which tells status output as the real one does.
    void clear() {
        rows.clear();
        ++clears;
        close_startup_log();
    }
    // The callbacks keep a pointer to this object, so nothing may be printed through them once the
    // window is gone.
    status_text_window calls() {
        status_text_window c;
        c.exists = [this] { return exists; };
        c.editing = [this] { return editing; };
        c.set_title = [this](std::string_view t) { title = t; };
        c.clear = [this] { clear(); };
        c.set_append_mode = [] {};
        c.row_count = [this] { return static_cast<int>(rows.size()); };
        c.set_row = [this](int row, std::string_view text) {
            // Setting a row past the end grows the window: row 3 of a one-row window makes four
            // rows, with rows 1 and 2 empty.
            if (row >= static_cast<int>(rows.size())) rows.resize(row + 1);
            rows[row] = text;
        };
        c.scroll_to_end_and_show = [] {};
        return c;
    }
};

// Each test begins with status output installed and no text window set, so where text goes follows
// from what the test itself arranges. TearDown resets the output first and then empties the sink
// that led to it.
class StatusOutput : public ::testing::Test {
  protected:
    void SetUp() override { install_status_output(); }
    void TearDown() override {
        reset_status_output();
        base::set_status_sink({});
    }
    ui_test::BoxCapture boxes;
};

TEST_F(StatusOutput, BeforeTheTextWindowTextGoesToANoteBox) {
    base::print_status("Loading %s\n", "plant.dgn");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "NOTE");
    EXPECT_EQ(boxes.boxes[0].text, "Loading plant.dgn\n");
}

TEST_F(StatusOutput, LinesBecomeRowsAndANewBurstClearsTheWindow) {
    FakeTextWindow window;
    set_status_text_window(window.calls());
    base::print_status("one\n\nthree\n");
    EXPECT_EQ(window.title, "PNS Status");
    // A newline ends a row: the blank line becomes an empty row, but the final newline adds none.
    // "four" then follows as the fourth row.
    EXPECT_EQ(window.rows, (std::vector<std::string>{"one", "", "three"}));
    base::print_status("four");
    EXPECT_EQ(window.rows.size(), 4u);
    // A clear by someone else ends collecting: the next output starts a fresh window.
    window.clear();
    base::print_status("five\n");
    EXPECT_EQ(window.rows, (std::vector<std::string>{"five"}));
}

TEST_F(StatusOutput, LongTextIsCutTo2047Characters) {
    FakeTextWindow window;
    set_status_text_window(window.calls());
    base::print_status("%s", std::string(3000, 'z'));
    ASSERT_EQ(window.rows.size(), 1u);
    EXPECT_EQ(window.rows[0].size(), status_text_limit);
}

TEST_F(StatusOutput, WhileNobodyAttendsTextAlsoGoesToStandardErrorAndNeverToABox) {
    FakeTextWindow window;
    {
        // Holds until the closing brace, after which attended() is true again.
        const unattended_scope unattended;
        EXPECT_FALSE(attended());
        testing::internal::CaptureStderr();
        // No text window yet (or no longer): standard error alone.
        base::print_status("Error opening settings file for write, plant.set\n");
        say_failure("Error opening display set file for write, plant.dst\n");
        // From here on text goes to the window as well, so its rows hold just the two failures
        // that follow, not the two before.
        set_status_text_window(window.calls());
        // This text has no newline of its own, yet standard error shows one after it; texts that
        // already end in a newline do not get a second.
        say_failure("cannot write plant.pvf: File too large");
        // The window's text is Latin-1; standard error gets its UTF-8 spelling.
        say_failure(base::text_of_host_name("cannot write Gr\xC3\xB6\xC3\x9F"
                                            "e.pvf: File too large"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error opening settings file for write, plant.set\n"
                  "Error opening display set file for write, plant.dst\n"
                  "cannot write plant.pvf: File too large\n"
                  "cannot write Gr\xC3\xB6\xC3\x9F"
                  "e.pvf: File too large\n");
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(window.rows, (std::vector<std::string>{"cannot write plant.pvf: File too large",
                                                         "cannot write Gr\xF6\xDF"
                                                         "e.pvf: File too large"}));
    }
    // Someone at the screen again: a failure waits in its box.
    EXPECT_TRUE(attended());
    say_failure("Error opening settings file for write, plant.set\n");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "NOTE");
}

TEST_F(StatusOutput, OutputDuringAnEditIsHeldUntilTheEditEnds) {
    FakeTextWindow window;
    set_status_text_window(window.calls());
    window.rows = {"tag text being edited"};
    startup_info_begin();
    // Set again so that the edit starts from one known row, whatever startup_info_begin did to the
    // window.
    window.rows = {"tag text being edited"};
    window.editing = true;
    base::print_status("Nothing located\n");
    EXPECT_EQ(window.rows, (std::vector<std::string>{"tag text being edited"}));
    window.editing = false;
    status_edit_ended();
    // The held line is added below the edited row and does not replace it.
    EXPECT_EQ(window.rows, (std::vector<std::string>{"tag text being edited", "Nothing located"}));
}

TEST_F(StatusOutput, TheStartupLogTakesOutputUntilTheFirstForeignClear) {
    test_support::TempDir dir;
    const std::string log = dir.path() + "/start.log";
    FakeTextWindow window;
    // With no window yet, "early" can go to the log; the log also completes it with the newline it
    // lacks.
    window.exists = false;
    set_status_text_window(window.calls());
    ASSERT_TRUE(open_startup_log(log));
    base::print_status("early");
    window.exists = true;
    startup_info_begin();
    base::print_status("in window\n");
    // The fake's clear calls close_startup_log, which is why "after" is not in the file.
    window.clear();
    EXPECT_FALSE(startup_log_open());
    base::print_status("after\n");
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "PNS Startup Info logfile\n\nearly\nin window\n");
}

TEST_F(StatusOutput, AnExistingLogFileIsNeverWritten) {
    test_support::TempDir dir;
    const std::string log = dir.path() + "/start.log";
    std::ofstream(log) << "keep me";
    EXPECT_FALSE(open_startup_log(log));
    // Output after the refused open must not reach the file either.
    base::print_status("x");
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "keep me");
}

} // namespace
