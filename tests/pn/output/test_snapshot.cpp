/*
 * Writes views of known pixels as snapshot files, reads them back and compares them with
 * pattern(), the value the view holds at a given place. open_main_view sets the size,
 * snapshot_write makes the file and returns 0 or 1, and the status label reports a written one.
 * The cases share the view tables, the camera globals and the process environment. A failed write
 * must leave the main view, the open windows and an existing file as they were.
 */
#include <fstream>

#include "base/format.hpp"
#include "output_fixture.hpp"
#include "platform/strip.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/ui/message_fields.hpp"
#include "winsys/windows.hpp"

using output_test::OutputTest;
using output_test::pattern;
using output_test::read_picture;

namespace {

struct capture_case {
    const char* standard; ///< CFL_STANDARD, or null for the library's default
    int flags;
    int width, height; ///< not multiples of the band, so the last band is short
};

class SnapshotCases : public OutputTest, public ::testing::WithParamInterface<capture_case> {};

} // namespace

TEST_P(SnapshotCases, FileHoldsTheViewPixelForPixel) {
    const capture_case c = GetParam();
    if (c.standard) setenv("CFL_STANDARD", c.standard, 1);
    open_main_view(c.width, c.height);
    const std::string name = path("shot");
    ASSERT_EQ(snapshot_write(name, c.flags), 0);
    const output_test::picture p = read_picture(name);
    const bool rotated = (c.flags & snapshot_flag::rotate) != 0;
    ASSERT_EQ(p.width, rotated ? c.height : c.width);
    ASSERT_EQ(p.height, rotated ? c.width : c.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Turned clockwise: file line y is view column y read from the bottom up.
            const std::uint32_t want = rotated ? pattern(y, c.height - 1 - x) : pattern(x, y);
            // For a turned 53 x 45 view the file is 45 wide and 53 high: its first pixel is
            // pattern(0, 44), the view's bottom left, and the last pixel of that line is
            // pattern(0, 0).
            ASSERT_EQ(p.at(x, y), want) << "at " << x << ", " << y;
        }
    EXPECT_EQ(file_count(), 1) << "only the finished file is left";
    const std::string said = platform::label_text(pn::field_status - 1);
    EXPECT_NE(said.find(base::format("%d x %d pixels written to %s", p.width, p.height, name)),
              std::string::npos)
        << said;
}

// Odd widths matter for the bitmaps: at three bytes a pixel, 33 pixels take 99 bytes and 21 take
// 63, neither a multiple of the four bytes to which BMP lines are padded.
INSTANTIATE_TEST_SUITE_P(Standards, SnapshotCases,
                         ::testing::Values(capture_case{nullptr, 0, 53, 45},
                                           capture_case{nullptr, 0x4, 53, 45}, capture_case{"1", 0, 61, 41},
                                           capture_case{"1", 0x4, 61, 41},
                                           capture_case{nullptr, snapshot_flag::bitmap, 33, 21},
                                           capture_case{nullptr, snapshot_flag::bitmap | 0x4, 33, 21},
                                           capture_case{"14", 0x1, 40, 20}));

TEST_F(OutputTest, TheWrittenSnapshotIsNamedAsTheCharactersItsHostNameHolds) {
    open_main_view(8, 8);
    // The UTF-8 pairs C3 B6 and C3 9F must come out as the single Latin-1 bytes F6 and DF. The
    // literal is split before the "e" because a hex escape would take that letter as a further
    // digit.
    snapshot_report_written("/tmp/Gr\xC3\xB6\xC3\x9F"
                            "e.rgb",
                            8, 8);
    const std::string said = platform::label_text(pn::field_status - 1);
    EXPECT_NE(said.find("8 x 8 pixels written to /tmp/Gr\xF6\xDF"
                        "e.rgb"),
              std::string::npos)
        << said;
}

TEST_F(OutputTest, BitmapSnapshotIsStoredTopLineFirstAndReadsUpright) {
    open_main_view(30, 22);
    const std::string name = path("shot.bmp");
    ASSERT_EQ(snapshot_write(name, snapshot_flag::bitmap), 0);
    std::ifstream in(name, std::ios::binary);
    char head[2] = {};
    in.read(head, 2);
    EXPECT_EQ(std::string(head, 2), "BM");
    const output_test::picture p = read_picture(name);
    ASSERT_EQ(p.width, 30);
    EXPECT_EQ(p.at(0, 0), pattern(0, 0));
    EXPECT_EQ(p.at(29, 21), pattern(29, 21));
}

TEST_F(OutputTest, LargeVideoFrameGivesHalfSizeAveragesOfTheMainViewOnly) {
    open_main_view(45, 31); // odd: the last row and column are not used
    camera_globals().ntsc_mode = 2;
    for (int flags : {0, int(snapshot_flag::rotate)}) {
        const std::string name = path("half" + std::to_string(flags));
        ASSERT_EQ(snapshot_write(name, flags), 0);
        const output_test::picture p = read_picture(name);
        const bool rotated = flags != 0;
        ASSERT_EQ(p.width, rotated ? 15 : 22);
        ASSERT_EQ(p.height, rotated ? 22 : 15);
        // Averages one colour channel over a 2 x 2 block. Masking each sample to 8 bits keeps the
        // sum at 4 x 255 = 1020 or less, and dividing before the shift back drops the fraction, so
        // nothing spills into the neighbouring channel.
        auto mean = [](int x, int y, int shift) {
            int s = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    s += int(pattern(x + dx, y + dy) >> shift & 0xff);
            return std::uint32_t(s / 4) << shift;
        };
        // Upright, the 15 file lines cover rows 0 to 29 and row 30 is left out. Turned, file
        // column 0 takes rows 29 and 30 and column 14 takes rows 1 and 2, so there it is the top
        // row that is left out.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Turned: file line y is the column pair 2y, from the bottom row pair up.
                const int vx = rotated ? 2 * y : 2 * x, vy = rotated ? 31 - 2 - 2 * x : 2 * y;
                const std::uint32_t want = mean(vx, vy, 16) | mean(vx, vy, 8) | mean(vx, vy, 0);
                ASSERT_EQ(p.at(x, y), want) << "flags " << flags << " at " << x << ", " << y;
            }
    }
    camera_globals().ntsc_mode = 1;
    ASSERT_EQ(snapshot_write(path("full"), 0), 0);
    EXPECT_EQ(read_picture(path("full")).width, 45) << "only the large video frame halves";
}

TEST_F(OutputTest, WholeWindowCoversTheFrameClientAreaAndRestoresTheMainView) {
    open_main_view(40, 30);
    camera_globals().ntsc_mode = 2;
    view_record* main = view_tables().table[view_main];
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(winsys::Query_window_area(0, x1, y1, x2, y2), 0);
    ASSERT_EQ(snapshot_write(path("whole"), snapshot_flag::whole_window), 0);
    const output_test::picture p = read_picture(path("whole"));
    // Query_window_area gives the corners inclusively, so the size is the difference plus 1.
    EXPECT_EQ(p.width, x2 - x1 + 1) << "full size even with the large video frame";
    EXPECT_EQ(p.height, y2 - y1 + 1);
    EXPECT_EQ(view_tables().table[view_main], main);
    EXPECT_EQ(view_at(view_main).window, main_window_);
    // The main view's window shows inside the frame at its place in the client area.
    const winsys::WindowRecord* r = winsys::window_record(main_window_);
    ASSERT_NE(r, nullptr);
    int wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
    ASSERT_EQ(winsys::Query_window_area(main_window_, wx1, wy1, wx2, wy2), 0);
    // Subtracting the frame's corner turns the window's position into one within the picture. The
    // point 39, 29 checked next is the last pixel of the 40 x 30 view, so the view shows up to its
    // far corner.
    EXPECT_EQ(p.at(wx1 - x1 + 5, wy1 - y1 + 7), pattern(5, 7));
    EXPECT_EQ(p.at(wx1 - x1 + 39, wy1 - y1 + 29), pattern(39, 29));
}

TEST_F(OutputTest, FailuresReportOneLeaveNoFileAndRestoreEverything) {
    open_main_view(20, 20);
    view_record* main = view_tables().table[view_main];
    // Counts the open windows among the ids 0 to 39; comparing the number before and after shows a
    // window that a failed write left behind.
    auto windows_open = [] {
        int n = 0;
        for (int w = 0; w < 40; ++w)
            n += winsys::window_exists(w) ? 1 : 0;
        return n;
    };
    const int open_before = windows_open();
    for (int flags : {0, int(snapshot_flag::whole_window)}) {
        EXPECT_EQ(snapshot_write(path("missing/dir/shot"), flags), 1);
        EXPECT_EQ(snapshot_write(dir_.string(), flags), 1) << "a directory is no file name";
        EXPECT_EQ(view_tables().table[view_main], main);
        EXPECT_EQ(windows_open(), open_before) << "no see-through window left open";
    }
    // A writer that cannot hold RGB lines (the X bitmap standard) fails and keeps the old file.
    const std::string name = path("kept");
    std::ofstream(name) << "old";
    setenv("CFL_STANDARD", "13", 1);
    EXPECT_EQ(snapshot_write(name, 0), 1);
    // Left set, the variable would choose this format for later snapshots in the same process too.
    unsetenv("CFL_STANDARD");
    std::ifstream in(name);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    EXPECT_EQ(file_count(), 1) << "no partial file beside it";
    EXPECT_FALSE(output_busy());
    EXPECT_EQ(snapshot_failure_text("a/b.rgb"), "Error: creating snapshot file 'a/b.rgb'.\n");
}

#include <sched.h>
#include <sys/mount.h>

#include "pn/output/staged_file.hpp"

namespace {

// A snapshot whose file does not fit the free space fails, leaves no file and says that the space
// ran out, which a client is told as such; one that fits on the same file system is written. The
// small file system is mounted in a mount namespace of this thread's own (the writer runs on it).
TEST_F(OutputTest, ASnapshotThatDoesNotFitTheFreeSpaceLeavesNoFileAndSaysSo) {
    // The pixels of a 300 x 300 view take 270000 bytes, more than the 131072 of the small file
    // system; the 20 x 20 view set later needs 1200.
    open_main_view(300, 300);
    const std::string small = path("small");
    std::filesystem::create_directories(small);
    // The order matters: the thread first leaves the shared mount namespace, then makes all mounts
    // private so that the new one does not spread to others, and only then mounts. A refusal at
    // any step, as without the needed privileges, skips the case.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    staged_clear_space_note();
    EXPECT_EQ(snapshot_write(small + "/big.rgb", 0), 1);
    EXPECT_TRUE(staged_space_ran_out());
    EXPECT_TRUE(std::filesystem::is_empty(small));
    // Cleared again so that the answer below speaks of the second write alone.
    staged_clear_space_note();
    view_tables().table[view_main]->width = 20;
    view_tables().table[view_main]->height = 20;
    EXPECT_EQ(snapshot_write(small + "/fits.rgb", 0), 0);
    EXPECT_FALSE(staged_space_ran_out());
    EXPECT_TRUE(std::filesystem::exists(small + "/fits.rgb"));
    ::umount(small.c_str());
}

} // namespace
