#include <gtest/gtest.h>

#include <filesystem>

#include "output_fixture.hpp"
#include "pn/output/snapshot_cmd.hpp"
#include "pn/ui/path_utils.hpp"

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
        EXPECT_EQ(snapshot_check_file(c.typed, false), c.kept);
        EXPECT_EQ(snapshot_cmd_globals().bitmap, c.bitmap) << c.typed;
        EXPECT_TRUE(snapshot_cmd_globals().file_ok);
    }
    EXPECT_EQ(snapshot_check_file("", false), "");
    EXPECT_FALSE(snapshot_cmd_globals().file_ok);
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
