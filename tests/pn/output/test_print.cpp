/*
 * Checks printing at three levels: the arithmetic that fits an image onto pages, the platform
 * calls that write pages into a PDF file, and the dialog and command built on both. A print run
 * begins, takes each page through start document, start page, mapping, images and the two end
 * calls, and then ends. Results are judged by return values and by counting page objects in the
 * file. Options and cancel flags live in globals, so several cases reset them before and after.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "output_fixture.hpp"
#include "platform/dialogs.hpp"
#include "platform/printer.hpp"
#include "platform/strip.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/print.hpp"
#include "pn/ui/message_fields.hpp"

using output_test::OutputTest;

namespace {

// The image of 1000 x 500 pixels is twice as wide as high. Members not set here keep the defaults
// of print_options, so each case switches off the fitting, centring or aspect rule it does not
// want.
print_options page_options(int across, int down) {
    print_options o;
    o.page_width = 8;
    o.page_height = 10;
    o.pages_across = across;
    o.pages_down = down;
    o.pixels_x = 1000;
    o.pixels_y = 500;
    return o;
}

/// Pages of a PDF file: its page objects.
int pdf_pages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    // The page tree node "/Type /Pages" starts with the same text as a page object, so the
    // twelve-character compare leaves it out. One tree node and two pages give three hits and the
    // result 2.
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
         at = bytes.find("/Type /Page", at + 1))
        n += bytes.compare(at, 12, "/Type /Pages") != 0 ? 1 : 0;
    return n;
}

} // namespace

TEST(PrintOptionsFit, FitKeepAspectAndCentre) {
    print_options o = page_options(2, 1);
    o.keep_aspect = false;
    print_options_fit(o, 0);
    EXPECT_FLOAT_EQ(o.image_width, 16) << "two pages across";
    EXPECT_FLOAT_EQ(o.image_height, 10);
    EXPECT_FLOAT_EQ(o.origin_x, 0);

    // A 1000 x 500 screen image in a 4 x 4 box becomes 4 x 2.
    o = page_options(1, 1);
    o.fit_to_page = false;
    o.centre_x = o.centre_y = false;
    o.image_width = 4;
    o.image_height = 4;
    print_options_fit(o, 0);
    EXPECT_FLOAT_EQ(o.image_width, 4);
    EXPECT_FLOAT_EQ(o.image_height, 2);
    // The height typed last decides.
    o.image_height = 3;
    // The second argument tells which side leads: with 0 the width 4 set the height to 4 / 2 = 2,
    // with 1 the height 3 sets the width to 3 x 2 = 6.
    print_options_fit(o, 1);
    EXPECT_FLOAT_EQ(o.image_width, 6);

    // Centred and wider than one page: the origin stays on the page.
    o = page_options(1, 1);
    o.fit_to_page = false;
    o.keep_aspect = false;
    o.image_width = 30;
    o.image_height = 4;
    print_options_fit(o, 0);
    EXPECT_LE(o.origin_x, o.page_width);
    EXPECT_FLOAT_EQ(o.origin_y, 3);

    // Not centred but fitted: the origin is kept inside the pages.
    o = page_options(1, 1);
    o.centre_x = o.centre_y = false;
    o.keep_aspect = false;
    o.origin_x = -2;
    o.origin_y = 50;
    print_options_fit(o, 0);
    // The fitted image is as large as the 8 x 10 page, which leaves no room to shift it, so both
    // -2 and 50 end at 0.
    EXPECT_FLOAT_EQ(o.origin_x, 0);
    EXPECT_FLOAT_EQ(o.origin_y, 0);
}

TEST_F(OutputTest, PrintRunPutsEveryEndedPageIntoOneFileAndLeavesAbortedOnesOut) {
    const std::string path = (std::filesystem::temp_directory_path() / "pn_print_run.pdf").string();
    std::filesystem::remove(path);
    platform::set_print_file(path);
    platform::set_print_file_resolution(100);
    ASSERT_TRUE(platform::printer_use_file());
    const platform::PrinterCaps caps = platform::printer_caps();
    EXPECT_TRUE(caps.is_file);
    EXPECT_EQ(caps.dpi_x, 100);
    EXPECT_GT(caps.width, 0);

    const std::vector<std::uint8_t> red(400 * 300 * 3, 0);
    platform::print_run_begin();
    for (int page = 1; page <= 3; ++page) {
        ASSERT_TRUE(platform::print_start_document(page == 1 ? "Panoscope" : "Panoscope - Page"));
        ASSERT_TRUE(platform::print_start_page());
        platform::print_set_mapping(400, 300, 400, 300, 0, 0);
        // Two halves side by side share their edge.
        EXPECT_TRUE(platform::print_image(red, 200, 300, 400 * 3, 0, 0, 200, 300));
        // The right half starts 200 pixels x 3 bytes = 600 bytes into the row while the row step
        // stays 1200. The last row then ends at 299 x 1200 + 600 = 359400, exactly the length of
        // the shortened span.
        EXPECT_TRUE(
            platform::print_image({red.data() + 600, red.size() - 600}, 200, 300, 400 * 3, 200, 0, 200, 300));
        if (page == 2) {
            // Aborting after the images were drawn drops page 2 without ending the run, so pages 1
            // and 3 remain and the count is 2.
            platform::print_abort_document();
        } else {
            ASSERT_TRUE(platform::print_end_page());
            ASSERT_TRUE(platform::print_end_document());
        }
    }
    platform::print_run_end();
    EXPECT_EQ(pdf_pages(path), 2);
    EXPECT_FALSE(platform::print_image(red, 10, 10, 30, 0, 0, 10, 10)) << "no page open";
    std::filesystem::remove(path);
}

// A PDF file that cannot be written whole (here: larger than the process may write, as on a full
// disk) is reported as a failure, and the file printed earlier under that name is left as it was.
TEST_F(OutputTest, APdfThatCannotBeWrittenWholeFailsAndKeepsTheEarlierFile) {
    const std::string path = this->path("kept.pdf");
    const std::string earlier = "%PDF-1.4 the earlier print\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << earlier;
    platform::set_print_file(path);
    platform::set_print_file_resolution(100);
    ASSERT_TRUE(platform::printer_use_file());

    // Pseudo-random bytes hardly compress, so the 4800 bytes of image push the file past the limit
    // of 1000 set below; a plain colour could shrink under it.
    std::vector<std::uint8_t> noise(40 * 40 * 3);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : noise)
        b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    platform::print_run_begin();
    bool whole = platform::print_start_document("Panoscope") && platform::print_start_page();
    platform::print_set_mapping(40, 40, 400, 400, 0, 0);
    whole = whole && platform::print_image(noise, 40, 40, 40 * 3, 0, 0, 40, 40);
    whole = whole && platform::print_end_page() && platform::print_end_document();
    // The file is written out as the run ends: let it outgrow what the process may write.
    rlimit kept{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    // By default SIGXFSZ ends the process when a write passes the limit; with the signal ignored,
    // the write fails with an error that can be reported.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = kept;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The call stands first so that the run is ended even if an earlier step failed; the other way
    // round, && would skip it.
    whole = platform::print_run_end() && whole;

    // The limit and the signal setting hold for the whole process, so they are put back before the
    // checks and the second print.
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(whole);
    EXPECT_NE(platform::print_last_error(), 0);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) ==
                earlier);
    EXPECT_EQ(file_count(), 1) << "no partial file is left beside it";

    // Without the limit the same page replaces it.
    platform::print_run_begin();
    ASSERT_TRUE(platform::print_start_document("Panoscope") && platform::print_start_page());
    platform::print_set_mapping(40, 40, 400, 400, 0, 0);
    EXPECT_TRUE(platform::print_image(noise, 40, 40, 40 * 3, 0, 0, 40, 40));
    EXPECT_TRUE(platform::print_end_page() && platform::print_end_document());
    EXPECT_TRUE(platform::print_run_end());
    EXPECT_EQ(pdf_pages(path), 1);
    EXPECT_EQ(file_count(), 1);
}

TEST(PrintCancel, APrintPollsItsOwnFlagNotAnEarlierSnapshotsAnswer) {
    hires_reset();
    print_reset();
    hires_globals().snapshot_cancelled = 1;
    hires_globals().printing = true;
    EXPECT_EQ(hires_poll_cancel(), 0);
    print_globals().print_cancelled = 1;
    EXPECT_EQ(hires_poll_cancel(), 1);
    hires_reset();
    print_reset();
}

// "Print" with an image larger than the renderer takes is refused in the dialog, which opens again,
// before any document is started.
TEST_F(OutputTest, TheDialogRefusesAPrintLargerThanTheRendererTakes) {
    print_reset();
    open_main_view(400, 300);
    platform::set_print_file((dir_ / "large.pdf").string());
    platform::set_print_file_resolution(1200);
    ASSERT_TRUE(platform::printer_use_file());
    print_job job;
    platform::script_answers({print_control::print});
    ASSERT_TRUE(print_options_dialog(job)) << "the first run takes the printer";
    EXPECT_TRUE(print_rendered_size(job));
    print_options& o = print_globals().full;
    o.antialias = 4;
    o.pages_across = o.pages_down = 30; // 30 pages of 1200 dots an inch at factor 4: a million pixels
    // Answers are used in order: print is refused, ok closes the message box, and cancel leaves
    // the dialog that opened again, which makes it return false.
    platform::script_answers({print_control::print, int(platform::Answer::ok), print_control::cancel});
    EXPECT_FALSE(print_options_dialog(job))
        << job.image_width << " x " << job.image_height << " at " << job.resolution << " k " << job.factor
        << " pages " << job.pages_across;
    const std::vector<std::string> boxes = platform::take_scripted_box_texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("too large"), std::string::npos) << boxes[0];
    EXPECT_EQ(file_count(), 0);
    print_reset();
}

TEST_F(OutputTest, APrintFileWithoutADirectoryStaysInTheDirectoryCurrentWhenItWasGiven) {
    print_reset();
    const std::filesystem::path was = std::filesystem::current_path();
    // The relative name is given while dir_ is current, and the directory is changed back before
    // the port is read, so a name resolved late would point elsewhere.
    std::filesystem::current_path(dir_);
    platform::set_print_file("tour.pdf");
    ASSERT_TRUE(platform::printer_use_file());
    std::filesystem::current_path(was);
    EXPECT_EQ(platform::printer_caps().port, (dir_ / "tour.pdf").lexically_normal().string());
    print_reset();
}

TEST_F(OutputTest, AQuickPrintSaysWhereItsPagesWent) {
    print_reset();
    open_main_view(40, 30);
    const std::string pdf = (dir_ / "quick.pdf").string();
    platform::set_print_file(pdf);
    ASSERT_TRUE(platform::printer_use_file());
    // Blanks the status line so that the text checked below can only come from this print.
    pn::msg_field_set(pn::field_status, winsys::justify_left, " ");
    platform::script_answers({print_control::print});
    EXPECT_EQ(cmd_print_screen_res(0), 1);
    EXPECT_EQ(pdf_pages(pdf), 1);
    EXPECT_EQ(platform::label_text(pn::field_status - 1), "Printed to " + pdf);
    print_reset();
}
