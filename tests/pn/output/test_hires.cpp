/*
 * Tests the high-resolution snapshot from its pixel arithmetic up to the written files. The first
 * tests call the conversion, size and cancel functions directly and compare them with values
 * worked out in the test. The form tests run on the offscreen window of OutputTest: they open the
 * snapshot form on a copy of the main view, fill in a hires_job and call a writer, or feed tiles
 * to the library and read the file back. The form and the cancel flag live in hires_globals, which
 * is reset around these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <thread>
#include <vector>

#include "base/status.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "output_fixture.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/hires_writers.hpp"
#include "resources/embedded.hpp"
#include "winsys/events.hpp"
#include "winsys/windows.hpp"

namespace {

// Maps each sample to itself, so that a test using it sees the averaging alone.
std::vector<std::uint8_t> identity() {
    std::vector<std::uint8_t> t(256);
    std::iota(t.begin(), t.end(), std::uint8_t{0});
    return t;
}

/// A source rectangle whose red is x * 10 + y, green 200 - x, blue a fixed 7 (4 bytes a pixel).
std::vector<std::uint8_t> source(int w, int h) {
    // The fourth byte of a pixel stays 0 and plays no part in the expected values.
    std::vector<std::uint8_t> s(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &s[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // Wraps past 255 in the large case: x = 255, y = 255 gives 2805, stored as 245. The
            // expected sums below use the same cast for that reason.
            p[0] = std::uint8_t(x * 10 + y);
            p[1] = std::uint8_t(200 - x);
            p[2] = 7;
        }
    return s;
}

// Each k x k block becomes one output pixel, so w and h have to be multiples of k.
struct convert_case {
    int k, w, h; ///< rendered rectangle; a cut tile when smaller than k x 128
};

} // namespace

TEST(HiresTileConvert, BoxMeansAreTruncatedAndFillTheTopLeftOfTheTile) {
    const std::vector<std::uint8_t> t = identity();
    for (const convert_case c : {convert_case{1, 6, 4}, convert_case{2, 6, 4}, convert_case{3, 9, 6},
                                 convert_case{4, 8, 8}, convert_case{2, 2 * 128, 2 * 128}}) {
        const std::vector<std::uint8_t> src = source(c.w, c.h);
        // 0xEE marks bytes the conversion has not touched; the checks at the end of the loop rely
        // on it.
        std::vector<std::uint8_t> r(128 * 128, 0xEE), g(128 * 128, 0xEE), b(128 * 128, 0xEE);
        hires_tile_job job;
        // True just for the last case, 256 x 256 at factor 2, which fills the tile completely.
        job.contiguous = c.w == c.k * 128 && c.h == c.k * 128;
        // Output rows stay 128 apart even when a cut tile fills fewer columns.
        job.line_stride = 128;
        job.source_width = c.w;
        job.source_height = c.h;
        job.factor = c.k;
        job.table = t.data();
        job.source = src.data();
        job.red = r.data();
        job.green = g.data();
        job.blue = b.data();
        hires_tile_convert(job);
        for (int j = 0; j < c.h / c.k; ++j)
            for (int i = 0; i < c.w / c.k; ++i) {
                // The expected mean is summed over the block again from the formulas of source().
                // For k = 2 the first block has red 0, 10, 1 and 11: 22 / 4 is 5, not the rounded
                // 6. Its green is 798 / 4 = 199.
                int sr = 0, sg = 0;
                for (int dy = 0; dy < c.k; ++dy)
                    for (int dx = 0; dx < c.k; ++dx) {
                        const int x = i * c.k + dx, y = j * c.k + dy;
                        sr += std::uint8_t(x * 10 + y);
                        sg += std::uint8_t(200 - x);
                    }
                const std::size_t at = std::size_t(j) * 128 + std::size_t(i);
                ASSERT_EQ(r[at], sr / (c.k * c.k)) << "k " << c.k << " at " << i << ", " << j;
                ASSERT_EQ(g[at], sg / (c.k * c.k));
                ASSERT_EQ(b[at], 7);
            }
        // With k = 2 and w = 6 three columns are written, so index 3 must still hold the mark.
        if (c.w / c.k < 128) {
            EXPECT_EQ(r[std::size_t(c.w / c.k)], 0xEE) << "a cut tile leaves the rest";
        }
        // The same for the first row below the written ones.
        if (c.h / c.k < 128) {
            EXPECT_EQ(r[std::size_t(c.h / c.k) * 128], 0xEE);
        }
    }
}

TEST(HiresTileConvert, SamplesPassThroughTheTable) {
    std::vector<std::uint8_t> t(256);
    // An inverting table: a sample that skipped it would show at once.
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = std::uint8_t(255 - i);
    const std::vector<std::uint8_t> src = source(2, 2);
    std::uint8_t r[4] = {}, g[4] = {}, b[4] = {};
    // The values follow the member order of hires_tile_job: not contiguous, stride 2, a 2 x 2
    // source, factor 1, then the table and the buffers.
    hires_tile_job job{false, 2, 2, 2, 1, t.data(), src.data(), r, g, b};
    hires_tile_convert(job);
    // Index 3 is the pixel at (1, 1), whose red is 1 * 10 + 1 = 11 and comes out as 244.
    EXPECT_EQ(r[3], 255 - 11);
    EXPECT_EQ(b[0], 255 - 7);
}

TEST(HiresBitmap, RowsAreRoundedMeansInBlueGreenRedOrder) {
    const std::vector<std::uint8_t> t = identity();
    // Two rows of four pixels: red 0, 1, 2, 3 on the first row and 1, 1, 1, 1 on the second.
    std::vector<std::uint8_t> src(2 * 4 * 4, 0);
    for (int x = 0; x < 4; ++x) {
        src[std::size_t(x) * 4] = std::uint8_t(x);
        src[16 + std::size_t(x) * 4] = 1;
        src[std::size_t(x) * 4 + 2] = 100;
        src[16 + std::size_t(x) * 4 + 2] = 100;
    }
    std::uint8_t out[6] = {};
    // 16 is the byte distance between source rows, four pixels of four bytes. The two 2s are the
    // box side and the number of output pixels.
    hires_bitmap_row(src.data(), 16, 2, 2, t.data(), out);
    // The sum is 3, so rounding gives 5 / 4 = 1 where the truncation of the tile conversion would
    // give 0.
    EXPECT_EQ(out[2], (0 + 1 + 1 + 1 + 2) / 4) << "red last, (sum + 2) / 4";
    // Here 7 + 2 = 9 gives 2, against 1 when truncated.
    EXPECT_EQ(out[5], (2 + 3 + 1 + 1 + 2) / 4);
    EXPECT_EQ(out[0], 100) << "blue first";
    std::uint8_t one[3] = {};
    hires_bitmap_row(src.data(), 16, 1, 1, t.data(), one);
    EXPECT_EQ(one[0], 100);
    EXPECT_EQ(one[2], 0);
}

TEST(HiresBitmap, RowStrideAndFileSize) {
    // Three bytes a pixel, rounded up to a multiple of four: 1 pixel takes 3 and is padded to 4, 3
    // pixels take 9 and are padded to 12, and 4 pixels need exactly 12.
    EXPECT_EQ(hires_bitmap_stride(1), 4);
    EXPECT_EQ(hires_bitmap_stride(3), 12);
    EXPECT_EQ(hires_bitmap_stride(4), 12);
    // A row of 1001 pixels is 3003 bytes, padded to 3004. 701 such rows make 2105804, and the file
    // is 60 bytes larger than its rows.
    EXPECT_EQ(hires_bitmap_file_size(1001, 701), 2105864);
}

TEST(HiresLimits, SizesThatOverflowTheRendererOrTheFileAreRefused) {
    EXPECT_TRUE(hires_size_fits(6000, 4000, 4));
    EXPECT_FALSE(hires_size_fits(0, 10, 1));
    EXPECT_FALSE(hires_size_fits(10, -1, 1));
    // The side alone would be within the limit; doubled by the factor it is not.
    EXPECT_FALSE(hires_size_fits(hires_rendered_side_max, 10, 2)) << "factor times side";
    // 40000 rows of 120000 bytes are 4.8e9 bytes, more than the 4294967296 that 32 bits can count.
    EXPECT_FALSE(hires_size_fits(40000, 40000, 1)) << "a file past 4 GiB";
    // The cast comes before the shift, as 1 << 40 does not fit in an int.
    EXPECT_FALSE(hires_size_fits(std::int64_t(1) << 40, 1, 1));
}

TEST(HiresState, ScreenSaverAndTileViewport) {
    hires_reset();
    EXPECT_EQ(screen_saver_allowed(), 1);
    // Left, top, right and bottom, rows counted from the top, followed by the height of the window
    // they lie in.
    hires_globals().capture_rect = {6, 6, 1273, 923, 967};
    const std::array<int, 4> v = hires_tile_viewport();
    // The viewport wants left, right, bottom, top with rows counted from the bottom, so y turns
    // into height - y - 1: 923 becomes 43 and 6 becomes 960.
    EXPECT_EQ(v, (std::array<int, 4>{6, 1273, 967 - 923 - 1, 967 - 6 - 1}));
    EXPECT_EQ(hires_poll_cancel(), 0) << "nothing pending, nothing cancelled";
    // Once the flag is set the poll reports it without a new event.
    hires_globals().snapshot_cancelled = 1;
    EXPECT_EQ(hires_poll_cancel(), 1);
    hires_reset();
}

// Another process's wake is no input of the snapshot's: the poll takes what it can and returns,
// and the wake stays queued for the main loop.
TEST(HiresState, AWakeFromAnotherProcessDoesNotHoldThePoll) {
    hires_reset();
    winsys::reset_event_queues();
    // Queues one kind the poll handles, the timer, and one it must leave alone.
    winsys::Enable_event_kinds(winsys::EV_EXTERNAL | winsys::EV_TIMER);
    ASSERT_EQ(winsys::queue_external_event(0), 0);
    ASSERT_EQ(winsys::queue_timer_event(3), 0);
    std::atomic<bool> returned{false};
    // A poll that loops would block this thread for good, so a second thread ends the whole
    // process after about five seconds. Only _Exit can do that here, since the stuck call cannot
    // be interrupted.
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop also ends when its time is up, so the flag decides between the two cases.
        if (returned) return;
        std::fputs("hires_poll_cancel loops on the pending wake\n", stderr);
        std::_Exit(1);
    });
    const int cancelled = hires_poll_cancel();
    // Has to be set before the join, or the join would wait for the watchdog to kill the process.
    returned = true;
    watchdog.join();
    EXPECT_EQ(cancelled, 0);
    std::int32_t value = 0;
    // A peek gives 0 when it finds an event and nonzero when there is none.
    EXPECT_NE(winsys::Peek_timer_event(value), 0) << "the poll's own kinds are taken";
    EXPECT_EQ(winsys::Peek_external_event(value), 0) << "the wake is kept";
    winsys::reset_event_queues();
}

namespace {

class HiresForm : public output_test::OutputTest {
  protected:
    // The frame is opened by the base class first. The forms library is initialised once per
    // process, hence the check.
    void SetUp() override {
        OutputTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        hires_reset();
    }
    // The form is closed while hires_globals still refers to it, and before the base class closes
    // the main window and deletes the scratch directory.
    void TearDown() override {
        hires_form_close();
        hires_reset();
        OutputTest::TearDown();
    }
};

TEST_F(HiresForm, TheAreaLeavesFewRowsToTheFormSoThatAShortScreenTakesTheLargestTiles) {
    // The form changes the record it is given, window and size included, so it gets a copy and the
    // main view keeps its own.
    view_record copy = view_at(view_main);
    ASSERT_EQ(hires_form_open(copy, path("big.rgb"), 4000, 3000, 4000, 3000, 4, 0), 0);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(winsys::Query_window_area(copy.window, x1, y1, x2, y2), 0);
    // The queried corners are inclusive, so the row count needs the + 1.
    const int form_rows = y2 - y1 + 1;
    // A 580-row screen gives the form 541 rows below the menus and above the message strip; the
    // tiles of factor 4 need 512 of them.
    constexpr int short_screen_rows = 541, largest_tile_rows = 4 * hires_tile_size;
    // 541 - 512 leaves at most 29 rows for everything in the form that is not picture area.
    EXPECT_LE(form_rows - copy.height, short_screen_rows - largest_tile_rows)
        << form_rows << " " << copy.height;
    // The status gadgets stay outside the area that is read back.
    const auto& r = hires_globals().capture_rect;
    for (int label : {hires_gadget::cancel, hires_gadget::percent, hires_gadget::disk_space}) {
        int gx = 0, gy = 0, gw = 0, gh = 0;
        forms::FIgad_get_origin(hires_globals().hires_form, label, gx, gy);
        forms::FIgad_get_size(hires_globals().hires_form, label, gw, gh);
        // Two rectangles are apart when one lies entirely left of, right of, above or below the
        // other. The area's edges in r are inclusive.
        const bool apart = gx > r[2] || gx + gw < r[0] || gy > r[3] || gy + gh < r[1];
        EXPECT_TRUE(apart) << "gadget " << label;
        int attributes = 0;
        forms::FIgad_get_attributes(hires_globals().hires_form, label, attributes);
        // A hidden gadget would pass the position check and still show the user nothing.
        EXPECT_FALSE(attributes & forms::FI_ATTR_HIDDEN) << "gadget " << label;
    }
}

// The bitmap writer reports each finished block of the screen in the form's width field and its
// share of the work in the percentage field.
TEST_F(HiresForm, TheTiledWriterRefusesAnAreaTooSmallForItsTiles) {
    // An area narrower than one tile would never advance over a wider picture.
    view_record copy = view_at(view_main);
    // One column short of a tile, while the height has room for four, so the width is the one
    // reason to refuse.
    copy.width = hires_tile_size - 1;
    copy.height = 4 * hires_tile_size;
    hires_job job;
    job.name = path("narrow.rgb");
    job.width = job.full_width = 1000;
    job.height = job.full_height = 300;
    job.copy = &copy;
    job.scaled_view_width = copy.width;
    EXPECT_EQ(hires_write_tiled(job), 1);
    // The refusal must come before the file is created, so that no empty one is left behind.
    EXPECT_FALSE(std::filesystem::exists(job.name));
}

// Every standard either takes the tiled writer, its tiles read back as written (a cut last tile
// column and row among them), or says why not.
TEST_F(HiresForm, EveryStandardTakesTiledRgbDataOrSaysWhyNot) {
    // With tiles of 128, 300 columns need two whole tiles and a cut one of 44; 200 rows need one
    // whole tile and a cut one of 72.
    constexpr int width = 300, height = 200, across = 3, down = 2;
    std::vector<std::string> said;
    const base::StatusSink kept =
        base::set_status_sink([&said](std::string_view t) { said.emplace_back(t); });
    std::vector<int> taken;
    for (int standard = cfl::standard::qrnt; standard <= cfl::standard::usrp; ++standard) {
        setenv("CFL_STANDARD", std::to_string(standard).c_str(), 1);
        said.clear();
        const std::string name = path("tiled-" + std::to_string(standard));
        cfl::CFILE* h = hires_rgb_open(name, width, height, hires_tile_size);
        if (!h) {
            ASSERT_EQ(said.size(), 1u) << standard;
            // rfind with position 0 tests for a prefix; the reason after it depends on the
            // standard.
            EXPECT_EQ(said[0].rfind("Error: Open rgbfile " + name + " for snapshot failed: ", 0), 0u)
                << said[0];
            continue;
        }
        taken.push_back(standard);
        // Tiles go in row by row from the top left. Tile 4 is column 1 of row 1, so its pattern
        // starts at (128, 128). Cut tiles are handed over at full size too; their surplus lies
        // outside the picture and is not compared.
        for (int t = 0; t < across * down; ++t) {
            std::vector<std::uint8_t> r(hires_tile_size * hires_tile_size), g(r.size()), b(r.size());
            for (int y = 0; y < hires_tile_size; ++y)
                for (int x = 0; x < hires_tile_size; ++x) {
                    const std::uint32_t c = output_test::pattern((t % across) * hires_tile_size + x,
                                                                 (t / across) * hires_tile_size + y);
                    const std::size_t at = std::size_t(y) * hires_tile_size + std::size_t(x);
                    r[at] = std::uint8_t(c >> 16), g[at] = std::uint8_t(c >> 8), b[at] = std::uint8_t(c);
                }
            ASSERT_EQ(cfl::cfl_put_tile(h, r, g, b), 0) << standard << " tile " << t;
        }
        cfl::cfl_close(h);
        // The close can still write data, and its failure shows in the status asked for here.
        ASSERT_EQ(cfl::cfl_last_status(), 0) << standard;
        // The read back runs without the variable that chose the standard for writing.
        unsetenv("CFL_STANDARD");
        const output_test::picture p = output_test::read_picture(name);
        ASSERT_EQ(p.width, width) << standard;
        ASSERT_EQ(p.height, height) << standard;
        for (int y = 0; y < height; y += 7)
            for (int x = 0; x < width; x += 3)
                ASSERT_EQ(p.at(x, y), output_test::pattern(x, y)) << standard << " at " << x << ", " << y;
    }
    // The sink refers to the local vector and must be replaced before this test returns.
    base::set_status_sink(kept);
    // Without this check a library that refused all standards with a proper message would pass.
    for (int standard : {cfl::standard::qrnt, cfl::standard::tiff})
        EXPECT_TRUE(std::find(taken.begin(), taken.end(), standard) != taken.end())
            << "standard " << standard;
}

TEST_F(HiresForm, TheBitmapWriterShowsEachFinishedScreen) {
    view_record copy = view_at(view_main);
    // The form has to be open before the writer runs, as the writer reports its progress in the
    // form's fields.
    ASSERT_EQ(hires_form_open(copy, path("small.bmp"), 8, 8, 8, 8, 1, 0), 0);
    hires_job job;
    job.name = path("small.bmp");
    job.width = job.height = job.full_width = job.full_height = 8;
    job.copy = &copy;
    job.scaled_view_width = copy.width;
    ASSERT_EQ(hires_write_bitmap(job), 0);
    // Reads up to 100 characters of a field from its start; the selection and position that come
    // with it are not used.
    auto text = [](int label) {
        std::string t;
        int select = 0, position = 0;
        forms::FIfield_get_text(hires_globals().hires_form, label, 0, 0, 100, t, select, position);
        return t;
    };
    // The fields keep the last report after the writer returns, which for a finished picture is
    // the completed screen at 100 percent.
    EXPECT_EQ(text(hires_gadget::width), "Done scrn");
    EXPECT_EQ(text(hires_gadget::percent), "100");
}

} // namespace
