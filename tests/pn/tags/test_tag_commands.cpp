// What the tag commands make of typed names (the tag font path and the seed text's file), and what
// they show in the text window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "forms/library.hpp"
#include "pn/model/octree.hpp"
#include "pn/tags/tag_commands.hpp"
#include "pn/tags/tag_font.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/box_capture.hpp"
#include "pn/ui/text_window.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TagFontPath, ARelativeNameGoesUnderTheFontDirectoryAndLongPathsAreCut) {
    EXPECT_EQ(tag_font_path_for("mono.12"), "/usr/kz32/resrc/rfont/mono.12");
    EXPECT_EQ(tag_font_path_for("/fonts/x.9"), "/fonts/x.9");
    EXPECT_EQ(tag_font_path_for("/" + std::string(100, 'a')).size(), tag_font_path_max);
}

TEST(TagFilePaths, TypedNamesReachTheFileSystemInUtf8) {
    EXPECT_EQ(tag_font_path_for("Gr\xf6\xdf"
                                "e.12"),
              "/usr/kz32/resrc/rfont/Gr\xc3\xb6\xc3\x9f"
              "e.12");
    EXPECT_EQ(tag_file_path_for("/data/Anlage/Gr\xf6\xdf"
                                "e.tag"),
              "/data/Anlage/Gr\xc3\xb6\xc3\x9f"
              "e.tag");
    EXPECT_EQ(tag_file_path_for("plant.tag"), "plant.tag");
}

/// Sets an environment variable for the test's lifetime.
struct scoped_env {
    std::string name;
    std::optional<std::string> old;
    scoped_env(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~scoped_env() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(TagSeed, TheSeedDirectoryComesFirstThenTheHomeDirectory) {
    const fs::path root = fs::temp_directory_path() / ("tagseed_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "seed");
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "tagseed.txt") << "Line 1\n";
    scoped_env drive("HOMEDRIVE", std::nullopt), path("HOMEPATH", std::nullopt);
    scoped_env home("HOME", (root / "home").string());
    {
        // A seed directory without the file: the home directory's is used.
        scoped_env seed("PN_TAGSEED_DIR", (root / "seed").string());
        EXPECT_EQ(pntag_seed_path(), (root / "home" / "tagseed.txt").string());
        std::ofstream(root / "seed" / "tagseed.txt") << "Seed\n";
        EXPECT_EQ(pntag_seed_path(), (root / "seed" / "tagseed.txt").string());
    }
    {
        scoped_env seed("PN_TAGSEED_DIR", "");
        scoped_env nowhere("HOME", (root / "nowhere").string());
        EXPECT_EQ(pntag_seed_path(), "");
    }
    fs::remove_all(root);
}

class TagCommandText : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        resources::install_embedded_resources();
        boxes = std::make_unique<ui_test::BoxCapture>();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        pn::reset_text_window();
        pn::textwin_create(pn::window_settings{});
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        tags_reset();
        pntag_init_symbology();
    }
    void TearDown() override {
        tags_reset();
        octree_reset();
        pn::reset_text_window();
        boxes.reset();
    }
    static pntag_record* add(int number, std::optional<std::string> action) {
        tag_new_fields f;
        f.number = number;
        f.size = 10;
        f.text = "tag";
        f.action = std::move(action);
        return pntag_new_record(std::move(f));
    }
    std::unique_ptr<ui_test::BoxCapture> boxes;
};

// Where the seed file belongs, a FIFO or a device is passed over without waiting for a writer, and
// the next place's file is read.
TEST_F(TagCommandText, ASeedThatIsNoRegularFileIsPassedOver) {
    const fs::path root = fs::temp_directory_path() / ("tagseed_fifo_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "seed");
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "tagseed.txt") << "From home\n";
    scoped_env drive("HOMEDRIVE", std::nullopt), path("HOMEPATH", std::nullopt);
    scoped_env home("HOME", (root / "home").string());
    scoped_env seed("PN_TAGSEED_DIR", (root / "seed").string());
    ASSERT_EQ(::mkfifo((root / "seed" / "tagseed.txt").c_str(), 0600), 0);
    pntag_load_seed_text();
    ASSERT_EQ(pn::textwin_num_rows(), 1);
    EXPECT_EQ(pn::textwin_get_row_text(0), "From home");
    fs::remove(root / "seed" / "tagseed.txt");
    fs::create_symlink("/dev/zero", root / "seed" / "tagseed.txt");
    pn::textwin_clear();
    pntag_load_seed_text();
    EXPECT_EQ(pn::textwin_get_row_text(0), "From home");
    fs::remove_all(root);
}

// A seed file larger than a tag's text may be is read only to one byte past that bound: the tag is
// then refused when it is placed, and a huge file holds nothing up.
TEST_F(TagCommandText, ASeedIsReadOnlyToTheBoundOfATagsText) {
    const fs::path root = fs::temp_directory_path() / ("tagseed_long_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    {
        std::ofstream out(root / "tagseed.txt", std::ios::binary);
        const std::string line = std::string(std::size_t(1) << 20, 'a') + "\n"; // a MiB and one byte
        for (int i = 0; i < 20; ++i)
            out << line;
    }
    scoped_env drive("HOMEDRIVE", std::nullopt), path("HOMEPATH", std::nullopt);
    scoped_env home("HOME", std::nullopt);
    scoped_env seed("PN_TAGSEED_DIR", root.string());
    pntag_load_seed_text();
    // 16 MiB and one byte hold 15 whole lines and most of the sixteenth.
    EXPECT_EQ(pn::textwin_num_rows(), 16);
    EXPECT_EQ(pn::textwin_get_row_text(0).size(), tag_seed_line_max);
    fs::remove_all(root);
}

TEST_F(TagCommandText, ShowActionSaysWhenTheCurrentTagHasNone) {
    add(1, "Open the bypass first");
    add(2, std::nullopt);
    tags_globals().current = pntag_find(1);
    show_action(0);
    EXPECT_EQ(pn::textwin_get_title(), "Comment on tag 1");
    EXPECT_EQ(pn::textwin_get_row_text(0), "Open the bypass first");
    tags_globals().current = pntag_find(2);
    show_action(0);
    EXPECT_EQ(pn::textwin_get_title(), "Comment on tag 2");
    ASSERT_EQ(pn::textwin_num_rows(), 1);
    EXPECT_EQ(pn::textwin_get_row_text(0), "Tag 2 has no action comment.");
    EXPECT_TRUE(boxes->boxes.empty());
}

} // namespace
