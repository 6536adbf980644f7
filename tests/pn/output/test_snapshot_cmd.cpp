/*
 * Checks the snapshot form: how a typed file name chooses the writer, how directories and sizes
 * are accepted or refused, and under which names the files appear. The check functions return the
 * text to keep and leave their verdict in snapshot_cmd_globals(), which also holds the size and
 * names used at accept. Form cases write a field, call snapshot_notify for it, and then look at
 * the globals, the fields, the status label and the files made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/host_names.hpp"
#include "forms/library.hpp"
#include "output_fixture.hpp"
#include "platform/strip.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/output/snapshot_cmd.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "resources/embedded.hpp"

using output_test::OutputTest;

TEST(SnapshotNames, FileNamesChooseTheWriter) {
    snapshot_cmd_reset();
    struct {
        const char* typed;
        const char* kept;
        bool bitmap;
    } cases[] = {{"shot", "shot.bmp", true},
                 {"shot.BMP", "shot.BMP", true},
                 {"shot.rgb", "shot.rgb", false},
                 {"shot.tif", "shot.tif", false},
                 {"my shot", "my shot.bmp", true}};
    for (const auto& c : cases) {
        // A name without an extension gets .bmp and the bitmap writer; the bitmap extension is
        // matched without regard to case but kept as typed.
        EXPECT_EQ(snapshot_check_file(c.typed, false), c.kept);
        EXPECT_EQ(snapshot_cmd_globals().bitmap, c.bitmap) << c.typed;
        EXPECT_TRUE(snapshot_cmd_globals().file_ok);
    }
    EXPECT_EQ(snapshot_check_file("", false), "");
    EXPECT_FALSE(snapshot_cmd_globals().file_ok);
}

TEST(SnapshotNames, AFailureNamesTheFileAsItsCharactersShow) {
    // The three UTF-8 bytes E6 97 A5 are one character outside Latin-1 and become the single byte
    // BF, the inverted question mark.
    EXPECT_EQ(snapshot_failure_text("/data/Gr\xc3\xb6\xc3\x9f"
                                    "e \xe6\x97\xa5.rgb"),
              "Error: creating snapshot file '/data/Gr\xf6\xdf"
              "e \xbf.rgb'.\n");
}

TEST(SnapshotNames, BlanksAreTrimmedAtTheEndsOnly) {
    EXPECT_EQ(trim_path_blanks("  /data/my plant/shot 1.rgb \t"), "/data/my plant/shot 1.rgb");
    EXPECT_EQ(trim_path_blanks(" "), "");
}

TEST(SnapshotNames, DirectoriesMustExistAndBeWritable) {
    snapshot_cmd_reset();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pn_snapshot_dir check";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(snapshot_check_dir(dir.string() + "/", false), dir.string()) << "one trailing separator goes";
    EXPECT_TRUE(snapshot_cmd_globals().dir_ok);
    snapshot_check_dir((dir / "missing").string(), false);
    EXPECT_FALSE(snapshot_cmd_globals().dir_ok);
    // start_dir() ends in a separator while the checked directory has none; a lone "/" must stay,
    // hence the length test.
    std::string start = pn::start_dir();
    if (start.size() > 1) start.pop_back();
    EXPECT_EQ(snapshot_check_dir(".", false), start);
    EXPECT_EQ(snapshot_check_dir("", false), start);
    std::filesystem::remove_all(dir);
}

TEST_F(OutputTest, VideoFrameSizesComeAndGo) {
    snapshot_cmd_reset();
    open_main_view(300, 200);
    EXPECT_EQ(ntsc_off(), 0) << "nothing remembered: nothing happens";
    EXPECT_EQ(view_at(view_main).width, 300);
    // The 300 x 200 size has to be remembered here before 512 x 482 replaces it, since ntsc_off
    // below is expected to bring it back.
    ntsc_on();
    // The 1024 x 768 test screen is below the large video frame.
    EXPECT_EQ(camera_globals().ntsc_mode, 1);
    EXPECT_EQ(view_at(view_main).width, 512);
    EXPECT_EQ(view_at(view_main).height, 482);
    ntsc_off();
    EXPECT_EQ(camera_globals().ntsc_mode, 0);
    EXPECT_EQ(view_at(view_main).width, 300);
    EXPECT_EQ(view_at(view_main).height, 200);
}

namespace {

// Opens the form over a 400 x 300 view with a directory and file already accepted, so a case can
// go straight to typing or accepting. The base set-up runs first and the base tear-down last,
// because the form is used within what they provide.
class SnapshotForm : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        resources::install_embedded_resources();
        // The forms library is set up once for the process and not shut down in TearDown, so later
        // cases find it initialised.
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        snapshot_cmd_reset();
        open_main_view(400, 300);
        auto& s = snapshot_cmd_globals();
        s.form = form_create(snapshot_form_label, snapshot_form_file, snapshot_notify);
        ASSERT_NE(s.form, nullptr);
        auto& c = s.cmd;
        c.view_width = c.width = 400;
        c.view_height = c.height = 300;
        c.scale = 1;
        c.factor = 1;
        // The flags are set by hand because the two fields below are filled without the notify
        // call that would check them.
        s.dir_ok = s.file_ok = true;
        set_field_text(s.form, snapshot_gadget::directory, dir_.string());
        set_field_text(s.form, snapshot_gadget::file, "large.bmp");
        s.bitmap = true;
    }
    void TearDown() override {
        forms::FIf_destroy(snapshot_cmd_globals().form);
        snapshot_cmd_reset();
        OutputTest::TearDown();
    }
    // Stands for a user's entry: setting the text alone is not enough, it is the notify call that
    // makes the form check the text and take it over.
    void type(int gadget, const std::string& text) {
        set_field_text(snapshot_cmd_globals().form, gadget, text);
        snapshot_notify(snapshot_form_label, gadget, 0, snapshot_cmd_globals().form);
    }
    std::string shown(int gadget) {
        return trim_path_blanks(field_text(snapshot_cmd_globals().form, gadget, 0, 0, 255));
    }
    static std::string status() { return platform::label_text(pn::field_status - 1); }
};

} // namespace

// A size whose file would pass 4 GiB, or whose rendered side passes the renderer's, is refused
// where it is typed and again at accept, before anything is written.
TEST_F(SnapshotForm, ASizeTheWritersCannotTakeIsRefusedInTheForm) {
    auto& c = snapshot_cmd_globals().cmd;
    type(snapshot_gadget::scale, "100"); // 40000 x 30000 pixels: 3.6 GB
    EXPECT_EQ(c.width, 40000);
    type(snapshot_gadget::scale, "110"); // 44000 x 33000: 4.4 GB
    EXPECT_EQ(c.width, 40000) << "the size before stays";
    EXPECT_EQ(shown(snapshot_gadget::width), "40000");
    EXPECT_EQ(shown(snapshot_gadget::scale), "100");
    EXPECT_NE(status().find("44000 x 33000"), std::string::npos) << status();
    // Even with the other side unchanged both sizes are too large: 50000 x 30000 x 3 is 4500000000
    // bytes and 40000 x 36000 x 3 is 4320000000, against the 4294967296 of 4 GiB.
    type(snapshot_gadget::width, "50000");
    EXPECT_EQ(c.width, 40000);
    EXPECT_EQ(c.height, 30000);
    type(snapshot_gadget::height, "36000");
    EXPECT_EQ(c.height, 30000);
    // A factor that the renderer cannot take at this size stops the accept before the file is made.
    std::vector<std::string> boxes;
    auto& box = view_forms().error;
    const auto kept = box;
    // The replacement collects the texts in a local vector, so the earlier box is put back before
    // the assertions, which may leave the function.
    box = [&boxes](std::string_view line1, std::string_view, int) { boxes.emplace_back(line1); };
    c.factor = 4; // 160000 rendered pixels a side
    type(snapshot_gadget::width, "300000");
    EXPECT_EQ(c.width, 40000);
    // Set past the fields so that the check at accept is the one reached. The file would take only
    // 270000 x 10 x 3 = 8100000 bytes, so it is the rendered side, 270000 x 4 = 1080000, that is
    // refused.
    c.width = 270000;
    c.height = 10;
    EXPECT_EQ(snapshot_accept(), 1) << "the form stays";
    box = kept;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("270000 x 10 pixels at factor 4"), std::string::npos) << boxes[0];
    EXPECT_EQ(file_count(), 0);
}

// Names typed in the form are Latin-1 text; the files they make are named in UTF-8, and directories
// the form shows, even ones whose names Latin-1 cannot hold, are written into.
TEST_F(SnapshotForm, TypedNamesReachTheFileSystemInUtf8) {
    namespace fs = std::filesystem;
    auto& s = snapshot_cmd_globals();
    type(snapshot_gadget::file, "Gr\xf6\xdf"
                                "e.rgb");
    EXPECT_EQ(shown(snapshot_gadget::file), "Gr\xf6\xdf"
                                            "e.rgb");
    s.bitmap = false;
    ASSERT_EQ(snapshot_accept(), 0);
    EXPECT_TRUE(fs::is_regular_file(path("Gr\xc3\xb6\xc3\x9f"
                                         "e.rgb")));
    EXPECT_EQ(file_count(), 1);

    fs::create_directory(path("Ma\xc3\x9f"));
    type(snapshot_gadget::directory, path("Ma\xdf"));
    EXPECT_TRUE(s.dir_ok) << "a typed path into an existing directory with an accent is found";
    ASSERT_EQ(snapshot_accept(), 0);
    EXPECT_TRUE(fs::is_regular_file(path("Ma\xc3\x9f/Gr\xc3\xb6\xc3\x9f"
                                         "e.rgb")));

    const std::string japanese = path("\xe6\x97\xa5\xe6\x9c\xac");
    fs::create_directory(japanese);
    // The field can only show BF BF for the two characters, from which the name cannot be
    // regained. The real name therefore stays in cmd.directory, and notifying with the unchanged
    // text must keep it.
    s.cmd.directory = japanese;
    s.cmd.file_name = "view.rgb";
    set_field_text(s.form, snapshot_gadget::directory, base::text_of_host_name(japanese));
    type(snapshot_gadget::directory, shown(snapshot_gadget::directory));
    EXPECT_EQ(shown(snapshot_gadget::directory), path("\xbf\xbf"));
    EXPECT_TRUE(s.dir_ok);
    type(snapshot_gadget::file, "view.rgb");
    ASSERT_EQ(snapshot_accept(), 0);
    EXPECT_TRUE(fs::is_regular_file(japanese + "/view.rgb"));
}
