/*
 * Tests the search path editor, from its text helpers to whole runs of the form. The path comes
 * from the RL_PATTERN_PATH variable, is split into rows, changed by scripted steps while
 * path_edit_run() has the form up, and on accept is joined again and stored both in the variable
 * and in raylum.ini. The fixture points XDG_CONFIG_HOME at a temporary directory, so the user's
 * own settings are not touched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/temp_dir.hpp"
#include "forms/draw.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/path_editor.hpp"
#include "pn/ui/box_fixture.hpp"

namespace {

namespace g = path_edit_gadget;

class PathEditor : public box_test::BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        path_edit_reset();
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("RL_PATTERN_PATH", "c:\\maps\\;/srv/tex,/opt/x", 1);
    }
    void TearDown() override {
        ::unsetenv("RL_PATTERN_PATH");
        ::unsetenv("XDG_CONFIG_HOME");
        BoxTest::TearDown();
    }
    // The helpers call the form's notify handler directly, as no mouse event is sent. directory()
    // gives no notice at all; its text is taken up when add is pressed.
    static std::function<void()> select_row(int row) {
        return [row] {
            forms::FI_form* f = shown_form(path_edit_form_label);
            ASSERT_NE(f, nullptr);
            forms::FIfield_set_select(f, g::list, row, 0, 1);
            f->notify(path_edit_form_label, g::list, 0, f);
        };
    }
    static std::function<void()> press(int gadget) {
        return [gadget] {
            forms::FI_form* f = shown_form(path_edit_form_label);
            ASSERT_NE(f, nullptr);
            f->notify(path_edit_form_label, gadget, 0, f);
        };
    }
    static std::function<void()> directory(const std::string& text) {
        return [text] {
            forms::FI_form* f = shown_form(path_edit_form_label);
            ASSERT_NE(f, nullptr);
            forms::FIfield_set_text(f, g::directory, 0, 0, text, 0);
        };
    }
    test_support::TempDir config;
};

} // namespace

TEST_F(PathEditor, RowsJoinAndIniValues) {
    // Both ; and , separate entries, and the empty one between the two commas is dropped. A row
    // gets a closing / unless it already ends in a separator, so the backslash of the second row
    // stays.
    EXPECT_EQ(path_edit_rows("c:\\maps;d:\\tex\\,,/srv"),
              (std::vector<std::string>{"c:\\maps/", "d:\\tex\\", "/srv/"}));
    EXPECT_EQ(path_edit_join({"c:\\maps\\", "d:\\tex\\"}), "c:\\maps\\;d:\\tex\\");
    // The joined path has a length limit. Adding the b entry would make 4090 + 1 + 6 = 4097
    // characters, so it is left out, but joining goes on and the shorter c still fits.
    EXPECT_EQ(path_edit_join({std::string(4090, 'a'), "bbbbbb", "c"}), std::string(4090, 'a') + ";c");
    EXPECT_EQ(path_edit_title("pattern"), "Edit Pattern Search Path");
    EXPECT_EQ(mat_ini_with_value("", "Root", "RL_PATTERN_PATH", "a;b"), "[Root]\nRL_PATTERN_PATH=a;b\n");
    // Section and key are matched without regard to case. The section line keeps its spelling, the
    // key takes the caller's, and a last line without a newline gains one.
    EXPECT_EQ(mat_ini_with_value("[Other]\nx=1\n[root]\nRAYLUME=*\nrl_pattern_path=old\n[Last]\ny=2", "Root",
                                 "RL_PATTERN_PATH", "new"),
              "[Other]\nx=1\n[root]\nRAYLUME=*\nRL_PATTERN_PATH=new\n[Last]\ny=2\n");
    // A new key goes at the end of its section, before the next header, and an empty value is
    // still written.
    EXPECT_EQ(mat_ini_with_value("[Root]\nRAYLUME=*\n[Next]\n", "Root", "RL_BUMP_PATH", ""),
              "[Root]\nRAYLUME=*\nRL_BUMP_PATH=\n[Next]\n");
}

TEST_F(PathEditor, EditsAreStoredOnAccept) {
    // Moving the top row up does nothing; moving it down puts /srv/tex/ first. The added directory
    // goes to the end as the fourth row, so row 2 is /opt/x/, and that is the one removed.
    script({select_row(0), press(g::move_up), press(g::move_down), directory("/new/dir"), press(g::add),
            select_row(2), press(g::remove), press(g::accept)});
    EXPECT_EQ(path_edit_run("RL_PATTERN_PATH", "pattern"), 1);
    const std::string stored = "/srv/tex/;c:\\maps\\;/new/dir/";
    EXPECT_EQ(std::getenv("RL_PATTERN_PATH"), stored);
    EXPECT_EQ(test_support::slurp(config.path() + "/raylum.ini"), "[Root]\nRL_PATTERN_PATH=" + stored + "\n");
    EXPECT_EQ(forms_left(), 0);
}

TEST_F(PathEditor, AnIniFileThatCannotBeReadIsNotWrittenOver) {
    const std::string ini = config.path() + "/raylum.ini";
    // A FIFO exists but is no ordinary file: the store must give up on it rather than wait for a
    // writer or replace it.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    EXPECT_THROW(path_edit_store("RL_PATTERN_PATH", "/a/"), base::WriteError);
    // The variable is set even though saving failed, so the new path holds for the running
    // program.
    EXPECT_STREQ(std::getenv("RL_PATTERN_PATH"), "/a/");
    std::filesystem::remove(ini);
    config.write("raylum.ini", "[Root]\nRAYLUME=*\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0), 0);
    // A superuser can read the file whatever its mode, so this half runs where the mode really
    // denies access.
    if (::access(ini.c_str(), R_OK) != 0) {
        EXPECT_THROW(path_edit_store("RL_PATTERN_PATH", "/b/"), base::WriteError);
        ::chmod(ini.c_str(), 0600);
        EXPECT_EQ(test_support::slurp(ini), "[Root]\nRAYLUME=*\n");
    }
}

TEST_F(PathEditor, EscapeAndCtrlCCancel) {
    for (const char* key : {"\x1b", "\x03"}) {
        script({press(g::remove), type(key)});
        EXPECT_EQ(path_edit_run("RL_PATTERN_PATH", "pattern"), 0);
        // The text must match what SetUp gave, comma and missing final slash included: a cancelled
        // run does not store even the tidied form of the path.
        EXPECT_STREQ(std::getenv("RL_PATTERN_PATH"), "c:\\maps\\;/srv/tex,/opt/x");
    }
    EXPECT_FALSE(std::filesystem::exists(config.path() + "/raylum.ini"));
}

TEST_F(PathEditor, ButtonCaptionsFitInsideTheirBevels) {
    std::vector<std::string> clipped;
    const auto measure = [&] {
        forms::FI_form* f = shown_form(path_edit_form_label);
        ASSERT_NE(f, nullptr);
        for (int label : {g::browse, g::add, g::remove, g::move_up, g::move_down}) {
            const forms::FI_gadget* gadget = forms::fi_find_gadget(f, label);
            ASSERT_NE(gadget, nullptr);
            // The bevel of a button takes three pixels each side; the caption keeps one more clear.
            const int inside = int(gadget->x2 - gadget->x1) - 2 * (3 + 1);
            // If x2 - x1 is 80, the inside is 72: a caption 72 pixels wide passes and one of 73 is
            // listed.
            if (forms::fi_text_width(gadget->font, gadget->text) > inside) clipped.push_back(gadget->text);
        }
    };
    script({measure, press(g::cancel)});
    EXPECT_EQ(path_edit_run("RL_PATTERN_PATH", "pattern"), 0);
    EXPECT_TRUE(clipped.empty()) << clipped.front();
}

// Directories named in UTF-8, or in bytes that are no UTF-8, show as their characters (a stand-in
// for what Latin-1 cannot hold) and are kept as the host names them; a typed one is kept in UTF-8.
TEST_F(PathEditor, DirectoriesShowAsTheirCharactersAndAreKeptAsTheHostNamesThem) {
    ::setenv("RL_PATTERN_PATH",
             "/srv/Gr\xC3\xB6\xC3\x9F"
             "e/;/srv/b\xF6se/",
             1);
    std::vector<std::string> shown;
    std::string field;
    const auto read = [&] {
        forms::FI_form* f = shown_form(path_edit_form_label);
        ASSERT_NE(f, nullptr);
        int select = 0, position = 0;
        for (int row = 0; row < 2; ++row) {
            std::string text;
            forms::FIfield_get_text(f, g::list, row, 0, 200, text, select, position);
            shown.push_back(text);
        }
        forms::FIfield_get_text(f, g::directory, 0, 0, 200, field, select, position);
    };
    script({select_row(1), read, press(g::move_up), directory("/new/\xE9t\xE9"), press(g::add),
            press(g::accept)});
    EXPECT_EQ(path_edit_run("RL_PATTERN_PATH", "pattern"), 1);
    // The two-byte UTF-8 sequences show as single Latin-1 characters, while the lone F6 byte,
    // which is not valid UTF-8, shows as BF. That is for display: the stored path below must have
    // F6 again, or it would name another directory.
    EXPECT_EQ(shown, (std::vector<std::string>{"/srv/Gr\xF6\xDF"
                                               "e/",
                                               "/srv/b\xBFse/"}));
    EXPECT_EQ(field, "/srv/b\xBFse/");
    EXPECT_STREQ(std::getenv("RL_PATTERN_PATH"), "/srv/b\xF6se/;/srv/Gr\xC3\xB6\xC3\x9F"
                                                 "e/;/new/\xC3\xA9t\xC3\xA9/");
}
