// Run-length raster files: the stored records and trailer, round trips of both kinds, positioning,
// and a file opened for modification keeping its lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "CFL/RLE/rle.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;

// With one driver in the table, a refused file in these tests was refused by the run-length driver
// and not picked up by another.
const FormatDriver rle_only[] = {rle::driver()};

class RunLength : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(rle_only);
        set_cfl_debug(0);
        // Set before each test because the tests open files for writing; TearDown removes it
        // again, also after a failed ASSERT.
        setenv("CFL_STANDARD", "20", 1);
    }
    void TearDown() override { unsetenv("CFL_STANDARD"); }
    std::string path(const std::string& n) const { return (cfl_test::scratch_dir() / n).string(); }
};

// The words of the records are stored high byte first, unlike the 16-bit trailer value checked
// further down.
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// The run of 9s is 40 + y pixels long, so records differ in length from line to line. After it the
// values wrap at 256: for y = 0, x = 40 gives 280, stored as 24.
std::vector<std::uint8_t> grey_line(int w, int y) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x < 40 + y ? 9 : x * 7 + y);
    return line;
}

TEST_F(RunLength, GreyRecordsAndTrailer) {
    const auto name = path("grey.ir");
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::grey_compressed);
    cfl_set_int(f, field::width, 305);
    cfl_set_int(f, field::height, 2);
    // The first 300 pixels are 4 and the last five are 300 to 304 cut to a byte, that is 44 to 48:
    // one long run, then pixels with no repeats.
    std::vector<std::uint8_t> line(305, 4);
    for (int x = 300; x < 305; ++x)
        line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x);
    ASSERT_EQ(cfl_put_line(f, line), 0);
    std::vector<std::uint8_t> seven(305, 1);
    ASSERT_EQ(cfl_put_line(f, seven), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto b = cfl_test::read_bytes(name);
    // The file opens with the height and the width, one word each, and the first line's record
    // follows at byte 4.
    EXPECT_EQ(be16(b, 0), 2);
    EXPECT_EQ(be16(b, 2), 305);
    // 300 equal pixels: one run packet of two words (255 and 45), then 5 literal bytes and two zero
    // counts.
    EXPECT_EQ(be16(b, 4), 4);
    // A run word has the count in its high byte and the value in its low byte. A count can't
    // exceed 255, so 300 pixels are split into 255 + 45.
    EXPECT_EQ(be16(b, 6), 255 << 8 | 4);
    EXPECT_EQ(be16(b, 8), 45 << 8 | 4);
    EXPECT_EQ(be16(b, 10), 5);
    EXPECT_EQ(b[12], 300 & 0xFF);
    // The five literals fill bytes 12 to 16 and byte 17 pads them to a whole word, so the next
    // count is at 18.
    EXPECT_EQ(be16(b, 18), 0);
    EXPECT_EQ(be16(b, 20), 0);
    ASSERT_GE(b.size(), rle::trailer_bytes);
    // The trailer is located from the end of the file, since the length of the records before it
    // depends on the pixels.
    const std::size_t t = b.size() - rle::trailer_bytes;
    EXPECT_TRUE(rle::is_run_length_trailer(std::span<const std::uint8_t>(b).subspan(t)));
    EXPECT_EQ(b[t + 22], 4); // directory entries of an 8-bit image
    EXPECT_EQ(b[t + 24], 1);
    EXPECT_EQ(b[t + 26] | b[t + 27] << 8, 262);

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::vector<std::uint8_t> got(305);
    ASSERT_EQ(cfl_get_line(in, got), 0);
    EXPECT_EQ(got, line);
    ASSERT_EQ(cfl_get_line(in, got), 0);
    EXPECT_EQ(got, seven);
    cfl_close(in);
}

TEST_F(RunLength, BothKindsRoundTripAndSeek) {
    for (int type : {data_type::bilevel_runs, data_type::grey_compressed}) {
        SCOPED_TRACE(type);
        const auto name = path("round.ir");
        // A width of 133 is no multiple of 8 or 16, so bilevel lines end in a partly used word:
        // (133 + 15) / 16 * 2 = 18 bytes.
        const int w = 133, h = 30;
        const auto line_of = [&](int y) {
            if (type == data_type::grey_compressed) return grey_line(w, y);
            std::vector<std::uint8_t> bits(static_cast<std::size_t>((w + 15) / 16 * 2), 0);
            for (int x = 0; x < w; ++x)
                if ((x / (y % 5 + 1)) % 2 == 0 || y == 3)
                    bits[2 * static_cast<std::size_t>(x >> 4) + ((x & 15) < 8 ? 1 : 0)] |=
                        static_cast<std::uint8_t>(0x80 >> (x & 7));
            if (y == 4) std::fill(bits.begin(), bits.end(), 0);
            return bits;
        };
        CFILE* f = cfl_open_w(name);
        ASSERT_NE(f, nullptr);
        cfl_set_int(f, field::data_type, type);
        cfl_set_int(f, field::width, w);
        cfl_set_int(f, field::height, h);
        cfl_set_int(f, field::header_value_a, -300);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(cfl_put_line(f, line_of(y)), 0);
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::int32_t res = 0;
        cfl_get_int(in, field::header_value_a, res);
        EXPECT_EQ(res, -300);
        std::vector<std::uint8_t> got(line_of(0).size());
        ASSERT_EQ(cfl_seek(in, 20), 0);
        ASSERT_EQ(cfl_get_line(in, got), 0);
        EXPECT_EQ(got, line_of(20));
        // Covers the full and the blank line, a step to the next line, both ends of the image and
        // jumps backwards.
        for (int y : {3, 4, 29, 0, 17}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            ASSERT_EQ(cfl_get_line(in, got), 0);
            EXPECT_EQ(got, line_of(y)) << y;
        }
        cfl_close(in);
    }
}

// Bilevel records as pairs of set pixels, read back as runs; an 8-bit line of seven equal pixels
// as an empty run packet, a literal packet and two empty packets; the status record.
TEST_F(RunLength, RecordsRunsAndStatusRecord) {
    const auto name = path("runs.ir");
    const int w = 20;
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::bilevel_runs);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, 3);
    cfl_set_int(f, field::header_value_a, -300);
    std::vector<std::uint8_t> white(4, 0), black(4, 0xFF), some(4, 0);
    some[1] = 0x3C; // pixels 2 to 5 set
    some[3] = 0x80; // pixel 16 set
    for (const auto* line : {&white, &black, &some})
        ASSERT_EQ(cfl_put_line(f, *line), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto b = cfl_test::read_bytes(name);
    // Height 3 and width 20, then a pair count and the pairs for each line. The white line is 0,
    // the black one is 1 pair (0, 20), and the last is 2 pairs, (2, 6) and (16, 17). The end of a
    // pair is one past the last set pixel.
    const std::vector<std::uint16_t> records = {3, 20, 0, 1, 0, 20, 2, 2, 6, 16, 17};
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(be16(b, 2 * i), records[i]) << i;

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::vector<std::uint16_t> runs(32, 0xEEEE);
    // In bytes, not words: on the way in the room in the buffer, on the way out the bytes used.
    // The white line needs one word, so 4 bytes are enough.
    std::int32_t size = 4;
    EXPECT_EQ(cfl_get_rle_line(in, runs, size), 0);
    EXPECT_EQ(std::vector<std::uint16_t>(runs.begin(), runs.begin() + size / 2),
              std::vector<std::uint16_t>{20});
    size = 4; // (0, 20, 0) needs six bytes: refused, the same line comes again
    EXPECT_EQ(cfl_get_rle_line(in, runs, size), 1);
    EXPECT_EQ(cfl_last_status(), status::run_buffer_small);
    // The refused call reports the size it needs, so a caller can make room and ask again.
    EXPECT_EQ(size, 6);
    // Lengths alternate between clear and set pixels, beginning and ending with clear ones, so a
    // black line has a zero on either side. They add up to the width: 2 + 4 + 10 + 1 + 3 = 20.
    const std::vector<std::vector<std::uint16_t>> want = {{0, 20, 0}, {2, 4, 10, 1, 3}};
    for (const auto& w_runs : want) {
        // Set again for each call because the call before has overwritten it; 64 bytes are the
        // whole buffer of 32 words.
        size = 64;
        ASSERT_EQ(cfl_get_rle_line(in, runs, size), 0) << std::hex << cfl_last_status();
        EXPECT_EQ(std::vector<std::uint16_t>(runs.begin(), runs.begin() + size / 2), w_runs);
    }
    {
        // Needed because the slot is called without going through a public function; the block
        // releases it before the close.
        std::lock_guard guard(in->lock);
        cfl_stat st;
        ASSERT_EQ(in->slots.Get_stat(*in, st), 0);
        EXPECT_EQ(st.stat_data_type, data_type::bilevel_runs);
        EXPECT_EQ(st.stat_bits, 1);
        EXPECT_EQ(st.header_value_a, -300);
        EXPECT_EQ(st.header_value_b, 4);
        EXPECT_EQ(st.stat_header_version, 2);
    }
    cfl_close(in);

    // Grey: seven equal pixels are too few for a run.
    const auto grey_name = path("seven.ir");
    CFILE* g = cfl_open_w(grey_name);
    ASSERT_NE(g, nullptr);
    {
        std::lock_guard guard(g->lock);
        cfl_stat st;
        st.stat_width = 7;
        st.stat_height = 1;
        st.stat_data_type = data_type::grey_compressed;
        st.header_value_a = 76200; // stored as 76200 / 25400 + 0.5
        ASSERT_EQ(g->slots.Set_stat(*g, st), 0);
        // A width is stored in 16 bits, so 70000 can't be represented. After the refusal the
        // status is cleared by hand, and the line is written with the 7 x 1 size set before.
        st.stat_width = 70000;
        EXPECT_EQ(g->slots.Set_stat(*g, st), 1);
        g->status = 0;
    }
    ASSERT_EQ(cfl_put_line(g, std::vector<std::uint8_t>(7, 9)), 0);
    cfl_close(g);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto gb = cfl_test::read_bytes(grey_name);
    EXPECT_EQ(be16(gb, 0), 1);
    EXPECT_EQ(be16(gb, 2), 7);
    // No run bytes at 4, then 7 literals counted at 6 and stored in bytes 8 to 14. Byte 15 is
    // padding, which puts the two closing zero counts at 16 and 18.
    EXPECT_EQ(be16(gb, 4), 0);
    EXPECT_EQ(be16(gb, 6), 7);
    EXPECT_EQ(std::vector<std::uint8_t>(gb.begin() + 8, gb.begin() + 15), std::vector<std::uint8_t>(7, 9));
    EXPECT_EQ(be16(gb, 16), 0);
    EXPECT_EQ(be16(gb, 18), 0);
    CFILE* gin = cfl_open_r(grey_name);
    ASSERT_NE(gin, nullptr);
    std::int32_t res = 0;
    cfl_get_int(gin, field::header_value_a, res);
    // 76200 / 25400 + 0.5 is 3.5, kept as the whole number 3, and it comes back with a negative
    // sign.
    EXPECT_EQ(res, -3);
    std::int32_t rsize = 64;
    EXPECT_EQ(cfl_get_rle_line(gin, runs, rsize), 1); // runs of 8-bit files are not offered
    cfl_close(gin);
}

// A file opened for modification is not given a second trailer over its lines.
TEST_F(RunLength, ModifiedFileKeepsItsLines) {
    const auto name = path("keep.ir");
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::grey_compressed);
    cfl_set_int(f, field::width, 50);
    cfl_set_int(f, field::height, 3);
    for (int y = 0; y < 3; ++y)
        ASSERT_EQ(cfl_put_line(f, grey_line(50, y)), 0);
    cfl_close(f);
    // The complete file is kept for comparison, so a changed byte or an added trailer would both
    // be noticed, not just a changed pixel.
    const auto before = cfl_test::read_bytes(name);
    CFILE* m = cfl_open_rw(name);
    ASSERT_NE(m, nullptr);
    std::vector<std::uint8_t> got(50);
    // Reading a line first makes the close happen with the file in use and its position inside the
    // records.
    ASSERT_EQ(cfl_get_line(m, got), 0);
    cfl_close(m);
    EXPECT_EQ(cfl_test::read_bytes(name), before);
}

TEST_F(RunLength, ShortAndDamagedFiles) {
    const auto name = path("short.ir");
    // One byte less than the 344 that the trailer takes up below, so a trailer can't fit.
    cfl_test::write_bytes(name, std::vector<std::uint8_t>(343, 0));
    EXPECT_EQ(cfl_open_r(name), nullptr);
    // A trailer whose image entry has an unknown kind is refused.
    std::vector<std::uint8_t> b(400, 0);
    const std::uint8_t sig[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    // The signature goes to the start of the trailer, 344 bytes before the end, so that the file
    // gets past recognition and its directory is looked at.
    std::copy(sig, sig + 16, b.end() - 344);
    const std::size_t t = b.size() - 344;
    b[t + 22] = 2;
    b[t + 24] = 1;
    b[t + 26] = 4;
    b[t + 40] = 2;
    cfl_test::write_bytes(name, b);
    EXPECT_EQ(cfl_open_r(name), nullptr);
    // The status shows that the file was turned down for what its header says.
    EXPECT_EQ(cfl_last_status(), status::bad_header);
}

} // namespace
