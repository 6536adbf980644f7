// The CCITT line drivers of a raster handle: coded images written line by line, and read back whole
// or strip by strip.
#include <gtest/gtest.h>

#include "CFL/CCITT/ccitt.hpp"
#include "test_format.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
using cfl_test::Bilevel;
using cfl_test::MemFile;

// Builds a handle without an open call: the fields set here are what the line drivers are given to
// work on. Rewinding first makes a reader start at the first coded byte rather than where the
// writer stopped. The stream works on the record inside m, so m has to outlive the handle.
std::unique_ptr<CFILE> handle(MemFile& m, int type, int w, int h, std::uint32_t mode) {
    auto f = std::make_unique<CFILE>();
    m.rewind();
    f->io_handle = cfl_use_memory_io(m.record);
    f->open_mode = mode;
    f->data_type = type;
    f->width = w;
    f->height = h;
    return f;
}

// Writes the image with the line driver; returns the coded size.
std::int64_t write_image(MemFile& m, const Bilevel& img, bool group4) {
    auto f = handle(m, group4 ? data_type::ccitt_g4 : data_type::ccitt_g3, img.width, img.height,
                    open_mode::write);
    for (int y = 0; y < img.height; ++y) {
        // The drivers are called directly here, below cfl_put_line, so the line number has to be
        // set by hand before each call.
        f->current_line = y;
        auto words = cfl_test::line_words(img, y);
        EXPECT_EQ(group4 ? citg4_put_line(*f, words.data()) : citg3_put_line(*f, words.data()), img.width)
            << y;
    }
    // The value is taken while f is still alive, so the put of the last line must already have
    // written out all coded data. Since handle() rewound the record to 0, the position is also the
    // size.
    return m.record.position;
}

std::vector<std::uint16_t> read_line(CFILE& f, int y, bool group4) {
    // A line is packed 16 pixels to a word and rounded up: 300 pixels take (300 + 15) / 16 = 19
    // words.
    std::vector<std::uint16_t> line(static_cast<std::size_t>((f.width + 15) / 16));
    f.current_line = y;
    const int r = group4 ? citg4_get_line(f, line.data()) : citg3_get_line(f, line.data());
    // The drivers return the width on success. An empty vector marks failure; it can't equal an
    // expected line, because those hold at least one word.
    if (r != f.width) return {};
    return line;
}

TEST(CcittLines, ImagesRoundTripThroughTheLineDrivers) {
    const Bilevel img = cfl_test::noise_image(1000, 40, 21);
    for (bool g4 : {true, false}) {
        MemFile m(1 << 20);
        const std::int64_t size = write_image(m, img, g4);
        ASSERT_GT(size, 0);
        // Ends the stream at the last coded byte, so that the reader doesn't run on into the
        // unused rest of the 1 MiB buffer.
        m.record.size = size;
        auto r =
            handle(m, g4 ? data_type::ccitt_g4 : data_type::ccitt_g3, img.width, img.height, open_mode::read);
        for (int y : {0, 39, 17})
            EXPECT_EQ(read_line(*r, y, g4), cfl_test::line_words(img, y)) << y << " g4=" << g4;
    }
}

TEST(CcittLines, FirstBufferEstimateGrowsAsLinesAreAdded) {
    MemFile m(1 << 22);
    const Bilevel img = cfl_test::noise_image(100, 100, 2);
    auto f = handle(m, data_type::ccitt_g4, 100, 100, open_mode::write);
    auto words = cfl_test::line_words(img, 0);
    citg4_put_line(*f, words.data());
    EXPECT_EQ(f->line_state->coded_size, 86); // 100 x 100 / 115
    auto small = handle(m, data_type::ccitt_g4, 80, 80, open_mode::write);
    // This image is small enough for the estimate to be the plain pixel count, 80 x 80 = 6400,
    // without the division.
    citg4_put_line(*small, cfl_test::line_words(cfl_test::noise_image(80, 1, 1), 0).data());
    EXPECT_EQ(small->line_state->coded_size, 6400);
    // Pixel noise codes to far more than the estimate; every line still goes in.
    Bilevel noise{1000, 1000, std::vector<std::uint8_t>(std::size_t{1000} * 1000)};
    std::mt19937 rng(9);
    for (auto& p : noise.px)
        p = rng() & 1;
    MemFile big(1 << 22);
    const std::int64_t size = write_image(big, noise, true);
    // The estimate for this image would be 1000 x 1000 / 115 = 8695 bytes, so a larger result
    // shows that the buffer grew.
    EXPECT_GT(size, 8695);
}

TEST(CcittLines, StripsDecodeOnlyWhatIsNeededAndEqualTheWholeImage) {
    const Bilevel img = cfl_test::noise_image(300, 260, 4);
    MemFile m(1 << 21);
    m.record.size = write_image(m, img, true);
    auto whole = handle(m, data_type::ccitt_g4, 300, 260, open_mode::read);
    auto strips = handle(m, data_type::ccitt_g4, 300, 260, open_mode::read);
    ASSERT_EQ(cit_set_strip_lines(*strips, 64), 0);
    for (int y : {130, 200, 10, 259, 64, 63}) {
        const auto expected = cfl_test::line_words(img, y);
        EXPECT_EQ(read_line(*strips, y, true), expected) << y;
        EXPECT_EQ(strips->line_state->strip_first_line, y / 64 * 64);
        // Both handles stream over the same record, so the strip read just made may have moved the
        // position. The whole-image reader needs it at the start of the coded data.
        whole->io_handle->io_seek(0, SeekFrom::start);
        EXPECT_EQ(read_line(*whole, y, true), expected) << y;
    }
}

TEST(CcittLines, CutOrCorruptDataGivesAStatus) {
    const Bilevel img = cfl_test::noise_image(300, 50, 8);
    MemFile m(1 << 20);
    const std::int64_t size = write_image(m, img, true);
    for (std::int64_t cut : {std::int64_t(0), size / 3, size / 2}) {
        m.record.size = cut;
        auto r = handle(m, data_type::ccitt_g4, 300, 50, open_mode::read);
        EXPECT_TRUE(read_line(*r, 49, true).empty());
        EXPECT_EQ(r->status, status::read_failed) << cut;
    }
    // Lines decoded before the data ends stay readable.
    m.record.size = size - 3;
    auto r = handle(m, data_type::ccitt_g4, 300, 50, open_mode::read);
    EXPECT_EQ(read_line(*r, 49, true), cfl_test::line_words(img, 49));
    m.record.size = size;
    std::mt19937 rng(3);
    for (int trial = 0; trial < 50; ++trial) {
        // Each trial damages a fresh copy, so the flipped bits of one trial don't add up in the
        // next.
        auto copy = m.bytes;
        for (int k = 0; k < 4; ++k)
            copy[rng() % static_cast<std::size_t>(size)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        cfl_memfile rec;
        rec.data = copy.data();
        rec.size = size;
        CFILE f;
        f.io_handle = cfl_use_memory_io(rec);
        f.open_mode = open_mode::read;
        f.data_type = data_type::ccitt_g4;
        f.width = 300;
        f.height = 50;
        // The result is ignored on purpose: damaged data may still decode to some line. Asking for
        // all 50 lines also exercises calls made after an earlier one has failed.
        for (int y = 0; y < 50; ++y)
            read_line(f, y, true); // must neither crash nor hang
    }
}

TEST(CcittLines, ShortWriteOfCodedDataFails) {
    MemFile m(8);
    const Bilevel img = cfl_test::noise_image(300, 4, 1);
    auto f = handle(m, data_type::ccitt_g4, 300, 4, open_mode::write);
    int last = -1;
    for (int y = 0; y < 4; ++y) {
        f->current_line = y;
        last = citg4_put_line(*f, cfl_test::line_words(img, y).data());
    }
    // The eight bytes of m can't hold the coded image. Results of earlier lines are overwritten,
    // so the test demands that the failure is known by the last line, not at which line it first
    // shows.
    EXPECT_EQ(last, 0);
    EXPECT_EQ(f->status, status::write_failed);
}

} // namespace
