// The raster core: handles and default slots, opening, header fields, lines, streams, statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/file_view.hpp"
#include "test_format.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
using cfl_test::MemFile;

// Installs the test format's driver table before every test that opens rasters, so cfl_open_new
// and cfl_open_existing work with that format. The CoreViews and CoreConvert tests open no raster
// and do without it.
class Core : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(cfl_test::test_table);
        set_cfl_debug(0);
    }
};

// Creates a test-format image in memory with the given type and size; the pixel at (x, y) of band b
// is value(x, y, b) for byte types.
CFILE* create(MemFile& m, int type, int w, int h, int bands = 1, int tile = 0) {
    // The new image starts at the beginning of the memory file, whatever was written there before.
    // Only header fields are set here; the caller writes the lines and closes the handle.
    m.rewind();
    CFILE* f = cfl_open_new(m.name(), false);
    if (!f) return nullptr;
    cfl_set_int(f, field::data_type, type);
    cfl_set_int(f, field::width, w);
    cfl_set_int(f, field::height, h);
    cfl_set_int(f, field::bands, bands);
    // Setting a tile width turns tiling on, so the field is left untouched for an untiled image.
    if (tile) cfl_set_int(f, field::tile_width, tile);
    return f;
}

// The sum wraps at 256, and the three factors make neighbouring pixels, lines and bands differ, so
// a misplaced byte shows up. For x = 299, y = 8, b = 0 it is 2093 + 104 = 2197, which is stored as
// 149.
std::uint8_t value(int x, int y, int b) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + b * 71);
}

TEST_F(Core, InvalidHandlesOnlySetTheLastStatus) {
    std::vector<std::uint8_t> line(8);
    set_last_status(0);
    // The public calls return 0 on success and 1 on failure. The slots and line drivers below them
    // return the number of pixels instead, with 0 for failure.
    EXPECT_EQ(cfl_get_line(nullptr, line), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_handle);
    CFILE fake;
    // This handle is a real object with a wrong magic number. The call has to notice that before
    // it stores anything, hence the check that the width is still 3.
    fake.magic = 0x1234;
    fake.width = 3;
    EXPECT_EQ(cfl_set_int(&fake, field::width, 9), 1);
    EXPECT_EQ(fake.width, 3);
    EXPECT_EQ(cfl_last_status(), status::bad_handle);
    cfl_close(nullptr);
    EXPECT_EQ(cfl_last_status(), status::bad_handle);
}

TEST_F(Core, TheLastStatusBelongsToTheCallingThread) {
    // Clearing the status of this thread first makes the final 0 meaningful. The join puts the
    // other thread's failure before that check, so a status shared between threads would show as
    // bad_handle.
    set_last_status(0);
    std::thread other([] {
        std::vector<std::uint8_t> line(4);
        cfl_get_line(nullptr, line);
        EXPECT_EQ(cfl_last_status(), status::bad_handle);
    });
    other.join();
    EXPECT_EQ(cfl_last_status(), 0);
}

TEST_F(Core, DefaultSlotsReportUnsupportedAndDeliverNothing) {
    // A default-constructed handle carries the default slots, and no stream is attached, so
    // whatever comes back is the work of the defaults alone.
    CFILE h;
    h.open_mode = open_mode::read;
    h.width = 4;
    h.height = 2;
    EXPECT_EQ(h.slots.Get_format(h), data_type::bytes);
    EXPECT_EQ(h.status, status::unsupported);
    // Cleared so that the next check can tell a slot which answers without complaint from one
    // which reports unsupported.
    h.status = 0;
    EXPECT_EQ(h.slots.Get_number_of_images(h), 1);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.slots.Seek(h, 1), 1);
    EXPECT_EQ(h.slots.setactiveov(h, -1), 0);
    EXPECT_EQ(h.slots.Set_active_image(h, 0), 0);
    // The nines are a marker: if a default slot wrote into the buffer, buf[0] would no longer be
    // 9.
    std::uint8_t buf[4] = {9, 9, 9, 9};
    std::uint8_t* b[1] = {buf};
    // An unsupported line must not count as delivered.
    EXPECT_EQ(h.slots.Getline(h, 1, bands_of(b)), 0);
    EXPECT_EQ(h.slots.Putline(h, 1, bands_of(b)), 0);
    EXPECT_EQ(h.slots.Gettile(h, 1, bands_of(b), nullptr), 0);
    EXPECT_EQ(buf[0], 9);
    HdrValue v;
    EXPECT_EQ(h.slots.Get_hdr_data(h, 8, v), 0);
    EXPECT_EQ(h.status, status::unsupported);
    cfl_set_tiling(h, 64, 0);
    h.status = 0;
    EXPECT_EQ(h.slots.Seek(h, 3), 0);
    EXPECT_EQ(h.current_line, 3);
}

// Plays the part of a driver for palette images: band 0 receives the colour index, which here
// equals x. When three bands are asked for, the indices are expanded in place through the handle's
// colour table, so b[1] and b[2] must then be valid too. The return value is the number of pixels
// delivered.
int palette_getline(CFILE& h, int count, Bands b) {
    for (int x = 0; x < h.width; ++x)
        b[0][x] = static_cast<std::uint8_t>(x);
    if (count == 3) cfl_expand_line(h, b[0], b[1], b[2], h.width);
    return h.width;
}

TEST_F(Core, InterleavedReadOfPaletteGivesThreeBytesAPixel) {
    CFILE h;
    h.width = 3;
    h.colour_table.assign(768, 0);
    for (int i = 0; i < 256; ++i) {
        // The table holds three bytes an entry, red, green and blue in that order, 768 in all. The
        // offsets 10, 20 and 30 tell the bands apart in the output.
        h.colour_table[std::size_t(i) * 3] = static_cast<std::uint8_t>(i + 10);
        h.colour_table[std::size_t(i) * 3 + 1] = static_cast<std::uint8_t>(i + 20);
        h.colour_table[std::size_t(i) * 3 + 2] = static_cast<std::uint8_t>(i + 30);
    }
    h.colour_table_bits = 8;
    h.slots.Getline = palette_getline;
    std::vector<std::uint8_t> out(12, 0xEE);
    // Getinlv is still the default slot, so its pixels have to come through the Getline set above.
    // Pixel 1 has index 1, which the table turns into 11, 21, 31.
    EXPECT_EQ(h.slots.Getinlv(h, out.data()), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 9),
              (std::vector<std::uint8_t>{10, 20, 30, 11, 21, 31, 12, 22, 32}));
    // Pixels are now four bytes apart, so pixel 1 starts at out[4] instead of out[3]. The buffer
    // of 12 bytes was sized for this case, 3 x 4.
    h.flags |= flag::four_byte_pixels;
    std::fill(out.begin(), out.end(), 0xEE);
    h.slots.Getinlv(h, out.data());
    EXPECT_EQ(out[3], 0xEE); // the fourth byte of each pixel is left alone
    EXPECT_EQ(out[4], 11);
}

TEST_F(Core, OpenFailuresAndRefusals) {
    // An in-memory name with no memory file behind its number ends in no_memory, unlike a missing
    // file on disk, which gives cannot_open.
    EXPECT_EQ(cfl_open_existing("/INMEM/1234", false), nullptr);
    EXPECT_EQ(cfl_last_status(), status::no_memory);
    EXPECT_EQ(cfl_open_existing("/INMEM/12x", false), nullptr);
    EXPECT_EQ(cfl_open_new("/INMEM/99999999", false), nullptr);
    EXPECT_EQ(cfl_open_existing("/nonexistent/raster", false), nullptr);
    EXPECT_EQ(cfl_last_status(), status::cannot_open);
    const auto dir = cfl_test::scratch_dir();
    // Directories and FIFOs are refused at once: probing a FIFO must not wait for a writer.
    EXPECT_EQ(cfl_open_existing(dir.string(), false), nullptr);
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(cfl_open_existing(fifo, false), nullptr);
    EXPECT_EQ(cfl_last_status(), status::cannot_open);
    cfl_test::write_bytes(dir / "refuse.me", std::vector<std::uint8_t>(10, 'x'));
    // Plants an old error. The 0 expected after the refused open shows that a refusal isn't an
    // error and that the open doesn't let the earlier status through, so a caller must test the
    // pointer as well as the status.
    set_last_status(status::read_failed);
    EXPECT_EQ(cfl_open_existing((dir / "refuse.me").string(), false), nullptr);
    EXPECT_EQ(cfl_last_status(), 0);
    // Three bytes are too few even for the four-byte TRAS mark, so this open fails for want of
    // data and not by refusal.
    cfl_test::write_bytes(dir / "other", std::vector<std::uint8_t>(3, 'x'));
    EXPECT_EQ(cfl_open_existing((dir / "other").string(), false), nullptr);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
    std::filesystem::remove_all(dir);
}

TEST_F(Core, TilesThatCannotFitTheirBoundAreRefusedAtOpen) {
    const auto dir = cfl_test::scratch_dir();
    for (std::uint32_t tile : {64u, 16384u, 16385u, 65536u}) {
        SCOPED_TRACE(tile);
        // The mark takes 4 bytes and the six words 24, which leaves 4 zero bytes in the 32-byte
        // header. The 64 bytes after it stand for image data.
        std::vector<std::uint8_t> head(32 + 64, 0);
        const std::uint32_t words[] = {64, 64, std::uint32_t(data_type::bytes), 1, tile, tile};
        std::memcpy(head.data(), "TRAS", 4);
        // Writes each word with its low byte first, whatever the byte order of the machine. A tile
        // size of 16385, 0x4001, becomes the bytes 01 40 00 00.
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t k = 0; k < 4; ++k)
                head[4 + 4 * i + k] = std::uint8_t(words[i] >> (8 * k));
        cfl_test::write_bytes(dir / "tiles.tras", head);
        CFILE* f = cfl_open_existing((dir / "tiles.tras").string(), false);
        // 16,384 squared at four bytes a pixel is the bound itself.
        EXPECT_EQ(f != nullptr, tile <= 16384u);
        if (!f) {
            EXPECT_EQ(cfl_last_status(), status::bad_image_size);
        }
        if (f) cfl_close(f);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Core, ReportTextsFollowTheirArgumentOrder) {
    // The arguments are passed in the same order each time, but every status places them
    // differently: line, file, context for past_end; context, line, file for cannot_open; context,
    // file, line for catalogue_names. An unknown code falls back to a generic text that still
    // carries all three.
    EXPECT_EQ(report_text(status::past_end, "u", 7, "ctx"),
              "An attempt was made to seek, read or write past the \nend of the file. This happened on line "
              "7 of source "
              "code \nfile u: ctx\n");
    EXPECT_EQ(report_text(status::cannot_open, "u", 7, "f.rst"),
              "The raster file f.rst could not be opened. \nCheck permissions and filename. \nFailure "
              "occured at line 7 "
              "of source code file u:\n");
    EXPECT_EQ(
        report_text(status::catalogue_names, "u", 1, "Too many file names in catalog."),
        "There are Too many file names in catalog. file.\n- error found at source code file u, line 1\n");
    EXPECT_EQ(report_text(0x12345, "u", 2, "c"), "Generic error at line 2 of file u: c\n");
}

TEST_F(Core, HeaderFieldsOfTheCore) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bytes, 10, 4);
    ASSERT_NE(f, nullptr);
    // Starts from a value no field would give, so the 0 read next must have been written by the
    // call.
    std::int32_t v = -5;
    EXPECT_EQ(cfl_get_int(f, field::tile_width, v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(cfl_get_int(f, 9999, v), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_field);
    EXPECT_EQ(cfl_get_int(f, field::last_status, v), 0);
    EXPECT_EQ(v, status::bad_field); // 702 reads the previous call's status
    EXPECT_EQ(cfl_get_int(f, field::last_status, v), 0);
    EXPECT_EQ(cfl_get_int(f, field::width, v), 0);
    // The status read here is that of the width call just before it. Any other call put between
    // the two would change what this one reports.
    EXPECT_EQ(cfl_get_int(f, field::last_status, v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(cfl_get_int(f, field::pixel_class, v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(cfl_set_int(f, field::smoothing, 0), 0);
    EXPECT_EQ(cfl_get_int(f, field::smoothing, v), 0);
    EXPECT_EQ(v, 0);
    // The image lives in memory, and such a stream can't be mapped, so the request is refused.
    EXPECT_EQ(cfl_set_int(f, field::memory_mapping, 1), 1);
    EXPECT_EQ(cfl_last_status(), status::unsupported);
    HdrValue matrix;
    cfl_get_hdr_data(f, field::matrix, matrix);
    // The default matrix is a 4 x 4 identity held as 16 doubles: elements 0 and 5 lie on the
    // diagonal, element 1 beside it.
    ASSERT_EQ(matrix.doubles.size(), 16u);
    EXPECT_EQ(matrix.doubles[0], 1.0);
    EXPECT_EQ(matrix.doubles[5], 1.0);
    EXPECT_EQ(matrix.doubles[1], 0.0);
    // Setting the width alone gives square tiles: the height follows it to 256.
    EXPECT_EQ(cfl_set_int(f, field::tile_width, 256), 0);
    EXPECT_TRUE(f->flags & flag::tiled);
    EXPECT_EQ(f->tile_desc->tile_height, 256u);
    cfl_close(f);
}

TEST_F(Core, UnknownStandardsWriteTheLibrarysOwnFormat) {
    MemFile m(1 << 12);
    for (const char* value : {"7", "999", "-3"}) {
        ::setenv("CFL_STANDARD", value, 1);
        // The variable has to be set before this call, because the standard is settled when the
        // file is created. It is removed after the loop, or later tests in the same process would
        // inherit it.
        CFILE* f = cfl_open_new(m.name(), false);
        ASSERT_NE(f, nullptr) << value;
        std::int32_t standard = -1;
        cfl_get_int(f, field::standard, standard);
        EXPECT_EQ(standard, standard::qrnt);
        cfl_close(f);
    }
    ::unsetenv("CFL_STANDARD");
}

TEST_F(Core, ReadOnlyHandlesRefuseFieldsAndModifiedOnesIgnoreTheSize) {
    MemFile m(1 << 16);
    CFILE* w = create(m, data_type::bytes, 5, 2);
    std::vector<std::uint8_t> line(5, 1);
    cfl_put_line(w, line);
    cfl_put_line(w, line);
    cfl_close(w);
    // Writing left the record's position behind the data, so it goes back to the start before each
    // reopening.
    m.rewind();
    CFILE* r = cfl_open_existing(m.name(), false);
    ASSERT_NE(r, nullptr);
    std::int32_t mapping = 0;
    // This must be the first call after the open, since the field gives the status of the call
    // before it. The open succeeded and still left a status, so a status other than 0 alone
    // doesn't mean failure.
    cfl_get_int(r, field::last_status, mapping);
    EXPECT_EQ(mapping, status::unsupported); // in-memory files are not mapped
    EXPECT_EQ(cfl_set_int(r, field::height, 9), 1);
    EXPECT_EQ(cfl_last_status(), status::needs_write);
    // Unlike the height, this setting changes how lines are handed over and not what the file
    // says, so a read-only handle accepts it.
    EXPECT_EQ(cfl_set_int(r, field::raw_lines, 1), 0);
    cfl_close(r);
    m.rewind();
    CFILE* rw = cfl_open_existing(m.name(), true);
    ASSERT_NE(rw, nullptr);
    // On a handle opened for modifying, the size fields are accepted with 0 but have no effect:
    // the width stays 5, as the file has it. A caller can't tell this from the return value.
    EXPECT_EQ(cfl_set_int(rw, field::width, 99), 0);
    EXPECT_EQ(rw->width, 5);
    cfl_close(rw);
}

TEST_F(Core, VaxDoubles) {
    // In the VAX D format the first 16-bit word, low byte first, is 0x4080. Its exponent field is
    // 0x81 = 129, with a bias of 128, and the fraction starts at 0.5, so the value is 0.5 x 2 =
    // 1.0.
    const std::array<std::uint8_t, 8> one = {0x80, 0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vax_to_ieee_double(one), 1.0);
    EXPECT_EQ(ieee_to_vax_double(1.0), one);
    EXPECT_EQ(ieee_to_vax_double(0.0), (std::array<std::uint8_t, 8>{}));
    std::mt19937_64 rng(1);
    for (int i = 0; i < 1000; ++i) {
        // Magnitudes run from about 2^-103 to 2^117, inside the VAX range. The D format has more
        // fraction bits than an IEEE double, so the round trip has to be exact and not merely
        // close.
        const double d =
            std::ldexp(double(rng() % 1000000 + 1) / 7.0, int(rng() % 200) - 100) * ((rng() & 1) ? 1 : -1);
        EXPECT_EQ(vax_to_ieee_double(ieee_to_vax_double(d)), d);
    }
    // Outside the VAX range: saturated, or zero when too small.
    const double big = vax_to_ieee_double(ieee_to_vax_double(1e300));
    EXPECT_GT(big, 1e38);
    EXPECT_LT(vax_to_ieee_double(ieee_to_vax_double(-1e300)), -1e38);
    EXPECT_EQ(vax_to_ieee_double(ieee_to_vax_double(1e-300)), 0.0);
}

TEST_F(Core, Converters) {
    std::uint16_t runs[40];
    const std::uint16_t on[1] = {0xFFFF}, off[1] = {0};
    // Runs alternate between clear and set pixels and start with a clear one. A line of 16 set
    // pixels therefore needs an empty first run, {0, 16}, while a clear line is the single run
    // {16}.
    EXPECT_EQ(cfl_bits_to_runs(16, on, runs), 2);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[1], 16);
    EXPECT_EQ(cfl_bits_to_runs(16, off, runs), 1);
    std::int32_t size = 8;
    // This variant takes the room in bytes through size and hands back the bytes used, while its
    // result counts pixels, not runs. It keeps the number of runs odd, so {0, 16} gains a closing
    // 0 and takes 6 bytes.
    EXPECT_EQ(cfl_bits_to_runs_n(size, 16, on, runs), 16);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(runs[2], 0);
    // Two bytes hold one run, but this line needs three, so no pixels are converted.
    size = 2;
    EXPECT_EQ(cfl_bits_to_runs_n(size, 16, on, runs), 0);
    std::uint16_t line[1];
    const std::uint16_t r332[] = {3, 2, 3};
    // Three clear, two set and three clear pixels give the bits 00011000. The leftmost pixel is
    // the top bit of the word, hence 0x1800.
    EXPECT_EQ(cfl_runs_to_bits(8, r332, line), 8);
    EXPECT_EQ(line[0], 0x1800);
    const std::uint8_t bytes[] = {5, 5, 7};
    size = 40;
    // Each run is a pair of 16-bit words, value then count: 5, 5, 7 becomes (5, 2) and (7, 1),
    // which is 8 bytes.
    EXPECT_EQ(cfl_bytes_to_runs(size, 3, bytes, runs), 3);
    EXPECT_EQ(size, 8);
    EXPECT_EQ((std::vector<std::uint16_t>(runs, runs + 4)), (std::vector<std::uint16_t>{5, 2, 7, 1}));
    std::vector<std::uint8_t> red(600, 1), green(600, 2), blue(600, 3), entries(64);
    size = 64;
    // An entry is four bytes: blue, green, red, count. A count can't exceed 255, so 600 equal
    // pixels split into 255 + 255 + 90, three entries or 12 bytes.
    EXPECT_EQ(cfl_rgb_to_runs(size, 600, red.data(), green.data(), blue.data(), entries.data()), 600);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(entries[0], 3);
    EXPECT_EQ(entries[2], 1);
    EXPECT_EQ(entries[3], 255);
    EXPECT_EQ(entries[11], 90);
    // The bytes of 1.0 are 3F F0 and six zeros when the high byte comes first. Read as a
    // low-byte-first word, the first half is 0x0000F03F, and swapping restores it.
    EXPECT_EQ(cfl_swap_double(0x0000F03F, 0), 1.0);
    EXPECT_EQ(cfl_swap16(0x1234), 0x3412);
    EXPECT_EQ(cfl_swap32(0x12345678u), 0x78563412u);
    const std::uint8_t grey[] = {127, 128};
    // The threshold itself counts as set: 127 stays clear and 128 sets the second pixel, which is
    // bit 14 of the word.
    cfl_bytes_to_bits(line, grey, 2, 128);
    EXPECT_EQ(line[0], 0x4000);
    cit_run_sink sink;
    sink.width = 10;
    // The two runs fill the line of 10 pixels exactly. The sink still stores a third, so that the
    // next line starts with a clear run again.
    const std::uint16_t even[] = {4, 6};
    ASSERT_EQ(cfl_run_buffer_append(sink, even, 1), coder_status::ok);
    EXPECT_EQ(sink.runs_stored, 3); // made odd
    // This sink starts without room and may not grow, so the append must report that instead of
    // storing a part.
    cit_run_sink fixed;
    fixed.may_grow = false;
    EXPECT_EQ(cfl_run_buffer_append(fixed, even, 1), coder_status::no_memory_or_full);
}

TEST_F(Core, RunConversionsRoundTripAtOddSizes) {
    std::mt19937 rng(5);
    // The widths sit on and beside the edges of a 16-bit word and of 256 pixels, where remainders
    // and counts are easiest to get wrong.
    for (int w : {1, 15, 16, 17, 255, 256, 601}) {
        std::vector<std::uint16_t> bits(static_cast<std::size_t>((w + 15) / 16));
        for (auto& word : bits)
            word = static_cast<std::uint16_t>(rng());
        // Clears the bits beyond the width. Runs cover just w pixels, so stray bits would be lost
        // on the way and the comparison would fail. At w = 17 the shift is 15, and only the top
        // bit of the last word is kept.
        if (w % 16) bits.back() &= static_cast<std::uint16_t>(0xFFFF << (16 - w % 16));
        // The worst case is a line that starts set and changes at each pixel: an empty first run
        // plus w runs, and one more when the count has to be made odd. That gives w + 2.
        std::vector<std::uint16_t> runs(static_cast<std::size_t>(w) + 2), back(bits.size());
        const int n = cfl_bits_to_runs(w, bits.data(), runs.data());
        EXPECT_EQ(
            cfl_runs_to_bits(w, std::span<const std::uint16_t>(runs.data(), std::size_t(n)), back.data()), w);
        EXPECT_EQ(back, bits) << w;
        std::int32_t size = static_cast<std::int32_t>(runs.size() * 2);
        EXPECT_EQ(cfl_bits_to_runs_n(size, w, bits.data(), runs.data()), w);
        // A run takes two bytes, so an odd number of runs leaves a remainder of 2 when the size is
        // divided by 4.
        EXPECT_EQ(size % 4, 2) << "an odd number of runs";

        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w)), red(bytes.size()), green(bytes.size());
        // Three different values are few enough for neighbours to be equal often, so runs longer
        // than one pixel do occur.
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng() % 3);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            red[i] = static_cast<std::uint8_t>(bytes[i] * 2);
            // Green changes independently of the other two bands. Since red follows blue, this is
            // what makes runs end on a change in green alone.
            green[i] = static_cast<std::uint8_t>(rng() % 2);
        }
        // Room for the worst case, one pair of words for each pixel.
        std::vector<std::uint16_t> pairs(2 * bytes.size());
        size = static_cast<std::int32_t>(pairs.size() * 2);
        EXPECT_EQ(cfl_bytes_to_runs(size, w, bytes.data(), pairs.data()), w);
        std::vector<std::uint8_t> expanded;
        // The size is in bytes and a word takes two, so size / 2 counts words; each step takes one
        // pair.
        for (int i = 0; i < size / 2; i += 2)
            expanded.insert(expanded.end(), pairs[std::size_t(i) + 1], std::uint8_t(pairs[std::size_t(i)]));
        EXPECT_EQ(expanded, bytes) << w;

        std::vector<std::uint8_t> entries(4 * bytes.size());
        size = static_cast<std::int32_t>(entries.size());
        EXPECT_EQ(cfl_rgb_to_runs(size, w, red.data(), green.data(), bytes.data(), entries.data()), w);
        std::vector<std::uint8_t> r2, g2, b2;
        for (int i = 0; i < size; i += 4) {
            b2.insert(b2.end(), entries[std::size_t(i) + 3], entries[std::size_t(i)]);
            g2.insert(g2.end(), entries[std::size_t(i) + 3], entries[std::size_t(i) + 1]);
            r2.insert(r2.end(), entries[std::size_t(i) + 3], entries[std::size_t(i) + 2]);
        }
        EXPECT_EQ(r2, red);
        EXPECT_EQ(g2, green);
        EXPECT_EQ(b2, bytes);
        // A buffer too small converts fewer pixels.
        size = 4;
        // Four bytes hold one entry, that is, the first run alone. The bound is not strict,
        // because at width 1 a single entry is the whole line.
        EXPECT_LE(cfl_rgb_to_runs(size, w, red.data(), green.data(), bytes.data(), entries.data()), w);
    }
}

TEST_F(Core, ExpandAndShift) {
    CFILE h;
    h.bits = 4;
    std::uint8_t l[2] = {0x7, 0x1}, g[2], b[2];
    // Four-bit samples arrive in the low half of the byte and are moved to the top, 0x07 to 0x70.
    // With raw_lines set the line is left as it came.
    cfl_shift_line(h, l, 2);
    EXPECT_EQ(l[0], 0x70);
    h.flags |= flag::raw_lines;
    l[0] = 7;
    cfl_shift_line(h, l, 1);
    EXPECT_EQ(l[0], 7);
    h.flags = 0;
    h.bits = 8;
    h.colour_table.assign(768, 0);
    // Entry 1 of the table starts at byte 3. The array l carries the index in and the red value
    // out, so the indices are gone after the call.
    h.colour_table[3] = 200;
    h.colour_table[4] = 100;
    h.colour_table[5] = 50;
    h.colour_table_bits = 8;
    l[0] = 1;
    cfl_expand_line(h, l, g, b, 1);
    EXPECT_EQ(l[0], 200);
    EXPECT_EQ(g[0], 100);
    EXPECT_EQ(b[0], 50);
}

struct TypeCase {
    int type, bands;
};

// Fills a line of any type with a pattern that depends on the line and band.
std::vector<std::uint8_t> pattern_line(std::int64_t bytes, int y, int b) {
    std::vector<std::uint8_t> l(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = value(int(i), y, b);
    return l;
}

TEST_F(Core, EveryDataTypeRoundTripsByLineAndSeeksInAnyOrder) {
    const TypeCase cases[] = {{data_type::bilevel, 1},    {data_type::bytes, 1}, {data_type::samples16, 1},
                              {data_type::samples64a, 1}, {data_type::rgb, 3},   {data_type::rgba, 4}};
    for (const TypeCase& c : cases) {
        for (int w : {1, 17, 33}) {
            const int h = 7;
            MemFile m(1 << 18);
            CFILE* f = create(m, c.type, w, h, c.bands);
            ASSERT_NE(f, nullptr);
            // The length of a line in bytes depends on the type, so buffers are sized by the
            // handle's own data and not by the width.
            const std::int64_t n = line_bytes(*f, w);
            for (int y = 0; y < h; ++y) {
                auto r = pattern_line(n, y, 0), g = pattern_line(n, y, 1), b = pattern_line(n, y, 2);
                // Types with three or more bands take separate red, green and blue spans; for the
                // others, an empty span means that the band isn't there.
                ASSERT_EQ(cfl_put_line(f, r,
                                       c.bands >= 3 ? std::span<const std::uint8_t>(g)
                                                    : std::span<const std::uint8_t>{},
                                       c.bands >= 3 ? std::span<const std::uint8_t>(b)
                                                    : std::span<const std::uint8_t>{}),
                          0);
            }
            // All seven lines have been written, so one more must be refused and not make the
            // image grow.
            std::vector<std::uint8_t> extra(static_cast<std::size_t>(n));
            EXPECT_EQ(cfl_put_line(f, extra), 1);
            EXPECT_EQ(cfl_last_status(), status::past_end);
            cfl_close(f);
            m.rewind();
            CFILE* r = cfl_open_existing(m.name(), false);
            ASSERT_NE(r, nullptr);
            std::vector<int> order(h);
            for (int i = 0; i < h; ++i)
                order[std::size_t(i)] = i;
            // The seed depends on width and type, so each case has its own order and a failure can
            // be repeated.
            std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(w + c.type)));
            for (int y : order) {
                ASSERT_EQ(cfl_seek(r, y), 0);
                std::vector<std::uint8_t> a(static_cast<std::size_t>(n)), g(a.size()), b(a.size());
                ASSERT_EQ(cfl_get_line(r, a,
                                       c.bands >= 3 ? std::span<std::uint8_t>(g) : std::span<std::uint8_t>{},
                                       c.bands >= 3 ? std::span<std::uint8_t>(b) : std::span<std::uint8_t>{}),
                          0);
                EXPECT_EQ(a, pattern_line(n, y, 0)) << c.type << " w=" << w << " y=" << y;
                if (c.bands >= 3) {
                    EXPECT_EQ(b, pattern_line(n, y, 2));
                }
            }
            std::vector<std::uint8_t> a(static_cast<std::size_t>(n));
            // Moves to the line after the last one. The result of the seek isn't checked; what
            // counts is that the read from there fails.
            cfl_seek(r, h);
            EXPECT_EQ(cfl_get_line(r, a), 1);
            EXPECT_EQ(cfl_last_status(), status::past_end);
            // One byte short of a line. The added term keeps the unsigned subtraction from
            // wrapping to a huge size if n were 0.
            std::vector<std::uint8_t> small(static_cast<std::size_t>(n) - 1 + (n == 0));
            cfl_seek(r, 0);
            // For a line of one byte the short buffer would be empty, and an empty span stands for
            // an absent band, so that case is left out.
            if (n > 1) {
                EXPECT_EQ(cfl_get_line(r, small), 1);
                EXPECT_EQ(cfl_last_status(), status::no_buffer);
            }

            cfl_close(r);
        }
    }
}

TEST_F(Core, RgbLinesComeFromAnyType) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::bilevel, 20, 1);
    std::vector<std::uint8_t> words(4);
    const std::uint16_t w0 = 0x8001, w1 = 0x8000; // pixels 0, 15 and 16 black
    // Bilevel lines are 16-bit words in the machine's own byte order, so they are copied as words
    // and not spelled out as bytes. A set bit is black and comes out as 0 in all three bands, a
    // clear one as 255.
    std::memcpy(words.data(), &w0, 2);
    std::memcpy(words.data() + 2, &w1, 2);
    cfl_put_line(f, words);
    cfl_close(f);
    m.rewind();
    CFILE* r = cfl_open_existing(m.name(), false);
    std::vector<std::uint8_t> red(20), green(20), blue(20);
    ASSERT_EQ(cfl_read_rgb_line(r, red, green, blue), 0);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 255);
    EXPECT_EQ(red[15], 0);
    EXPECT_EQ(blue[16], 0);
    EXPECT_EQ(green[17], 255);
    cfl_close(r);
}

TEST_F(Core, MemoryStreamsClipAndSeek) {
    std::vector<std::uint8_t> buf(100);
    cfl_memfile rec;
    rec.data = buf.data();
    rec.size = 100;
    auto s = cfl_use_memory_io(rec);
    std::vector<std::uint8_t> data(120, 7);
    // Only the 100 bytes that fit are written, and the count says so. At the end of the record a
    // single byte is refused with -1; the buffer isn't enlarged.
    EXPECT_EQ(s->io_write(data.data(), 1, 120), 100u);
    EXPECT_EQ(s->io_putc(1), -1);
    std::vector<std::uint8_t> big(10000);
    cfl_memfile rec2;
    rec2.data = big.data();
    rec2.size = 10000;
    auto t = cfl_use_memory_io(rec2);
    // Offsets from the end are negative and count from the record's size: 10000 - 769 = 9231.
    t->io_seek(-769, SeekFrom::end);
    EXPECT_EQ(t->io_tell(), 9231);
}

TEST_F(Core, MappedFilesClampSeeksAndReadAcrossWindows) {
    const auto dir = cfl_test::scratch_dir();
    std::vector<std::uint8_t> bytes(300000);
    // The first term repeats every 256 bytes. The second changes every 512, so data taken from the
    // wrong window doesn't look right by chance.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    cfl_test::write_bytes(dir / "f", bytes);
    auto s = cfl_use_stdio_io((dir / "f").string(), FileMode::read);
    ASSERT_TRUE(s->set_mapped(true));
    // The read starts 100 bytes before offset 131072 and ends 200 bytes after it, so it has to be
    // put together from both sides of that border.
    s->io_seek(131072 - 100, SeekFrom::start);
    std::vector<std::uint8_t> got(300);
    EXPECT_EQ(s->io_read(got.data(), 1, 300), 300u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 131072 - 100));
    s->io_seek(-769, SeekFrom::end);
    EXPECT_EQ(s->io_tell(), 300000 - 769);
    // A seek beyond the end stops at the end, 300000, and a read that fails there leaves the
    // position where it was.
    s->io_seek(50, SeekFrom::end);
    EXPECT_EQ(s->io_tell(), 300000);
    EXPECT_EQ(s->io_getc(), -1);
    EXPECT_EQ(s->io_tell(), 300000);
    std::filesystem::remove_all(dir);
}

TEST_F(Core, FilesOnDiskWriteReadAndModify) {
    const auto dir = cfl_test::scratch_dir();
    const std::string name = (dir / "image.tras").string();
    CFILE* f = cfl_open_new(name, false);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::bytes);
    cfl_set_int(f, field::width, 300);
    cfl_set_int(f, field::height, 500);
    for (int y = 0; y < 500; ++y) {
        std::vector<std::uint8_t> l(300);
        for (int x = 0; x < 300; ++x)
            l[std::size_t(x)] = value(x, y, 0);
        ASSERT_EQ(cfl_put_line(f, l), 0);
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    CFILE* rw = cfl_open_existing(name, true);
    ASSERT_NE(rw, nullptr);
    cfl_seek(rw, 7);
    std::vector<std::uint8_t> ones(300, 1);
    EXPECT_EQ(cfl_put_line(rw, ones), 0); // uncompressed lines may be rewritten in place
    cfl_close(rw);
    CFILE* r = cfl_open_existing(name, false);
    ASSERT_NE(r, nullptr);
    std::vector<std::uint8_t> l(300);
    for (int y = 0; y < 500; ++y) {
        // There is no seek in this loop: each successful read moves the handle on to the next
        // line.
        ASSERT_EQ(cfl_get_line(r, l), 0);
        EXPECT_EQ(l[299], y == 7 ? 1 : value(299, y, 0)) << y;
    }
    cfl_close(r);
    std::filesystem::remove_all(dir);
}

// A staged file takes its name only when its handle closes whole: until then, and after it is given
// up, the file of that name is as it was; a file put in place keeps the replaced one's mode, a link
// stays a link to it, and kinds of file a rename cannot replace are refused.
TEST_F(Core, AStagedFileTakesItsNameOnlyWhenClosedWhole) {
    const auto dir = cfl_test::scratch_dir() / "staged";
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "image.tras", link = dir / "link.tras";
    const auto text_of = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const auto write_image = [](CFILE* f) {
        cfl_set_int(f, field::data_type, data_type::bytes);
        cfl_set_int(f, field::width, 40);
        cfl_set_int(f, field::height, 3);
        std::vector<std::uint8_t> l(40, 9);
        for (int y = 0; y < 3; ++y)
            cfl_put_line(f, l);
    };
    // The temporary stream is closed at the end of the statement, so the old text is on disk
    // before anything is staged.
    std::ofstream(target) << "old";
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("image.tras", link);
    // Giving up has to be tried first: closing replaces the old text, after which nothing could
    // show that the target was left alone.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        CFILE* f = cfl_open_new_staged(link.string());
        ASSERT_NE(f, nullptr);
        // The name is copied into a string because the handle is gone once it is closed or
        // discarded, and the name is needed afterwards.
        const std::string staged = cfl_staged_name(f);
        // The staged file lies beside the target and not beside some other path, since a rename
        // can't cross file systems.
        EXPECT_EQ(std::filesystem::path(staged).parent_path(), dir);
        write_image(f);
        EXPECT_EQ(text_of(target), "old");
        keep ? cfl_close(f) : cfl_discard(f);
        EXPECT_EQ(cfl_last_status(), 0);
        EXPECT_FALSE(std::filesystem::exists(staged));
        EXPECT_EQ(text_of(target) == "old", !keep);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    CFILE* r = cfl_open_existing(target.string(), false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 40);
    cfl_close(r);
    // Nothing of the name to replace by a rename: a directory, a FIFO.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The empty name appended to dir still names the directory itself, which covers the first of
    // the two kinds.
    for (const char* name : {"", "fifo"}) {
        EXPECT_EQ(cfl_open_new_staged((dir / name).string()), nullptr) << name;
        EXPECT_EQ(cfl_last_status(), status::cannot_open);
    }
    // A device is written as it stands, and never removed.
    if (access("/dev/null", W_OK) == 0) {
        CFILE* d = cfl_open_new_staged("/dev/null");
        ASSERT_NE(d, nullptr);
        // An empty staged name says that the handle writes straight to the target, so a discard
        // has no file to remove.
        EXPECT_EQ(cfl_staged_name(d), "");
        write_image(d);
        cfl_discard(d);
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    }
    std::filesystem::remove_all(dir);
}

// Bytes copied from file to file in the system land where the stream stands, after what it held
// unwritten, and the count says how far the copy came: all of it, or what a cut source still had.
// Files on other file systems (memory's, when the scratch directory is on a disk) take the other way
// of copying; memory streams copy nothing and leave it to the caller.
TEST_F(Core, FilesCopyBetweenEachOtherInTheSystemAndSayHowFarTheyCame) {
    const auto dir = cfl_test::scratch_dir();
    std::vector<std::uint8_t> bytes(3000000);
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    const auto source = dir / "source";
    cfl_test::write_bytes(source, bytes);
    std::vector<std::filesystem::path> targets = {dir / "copy"};
    struct stat here {
    }, memory{};
    // The second target is added just where it lies on another device, so that both ways of
    // copying are exercised. The process number in its name keeps test runs at the same time
    // apart.
    if (::stat(dir.c_str(), &here) == 0 && ::stat("/dev/shm", &memory) == 0 && here.st_dev != memory.st_dev)
        targets.push_back(std::filesystem::path("/dev/shm") / ("cfl_copy_" + std::to_string(::getpid())));
    const std::string head = "head", tail = "tail";
    struct Case {
        const char* name;
        std::uint64_t cut_to; ///< 0: the source stays whole
        std::size_t copied;
    } cases[] = {{"whole", 0, 2000000}, {"cut", 500000, 500000 - 1000}};
    for (const auto& target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(target.string() + " " + c.name);
            // The cut case shortens the source, so it is written anew for each case.
            cfl_test::write_bytes(source, bytes);
            auto in = cfl_use_stdio_io(source.string(), FileMode::read);
            auto out = cfl_use_stdio_io(target.string(), FileMode::create);
            ASSERT_TRUE(in && out);
            // The cut comes after the stream was opened, so a size noted at opening would be wrong
            // by now. From offset 1000, a source of 500000 bytes can still give 499000.
            if (c.cut_to) std::filesystem::resize_file(source, c.cut_to);
            // The head may still be held in the stream when the copy starts; it has to reach the
            // file first or the copied bytes would land in its place.
            ASSERT_EQ(out->io_write(head.data(), 1, head.size()), head.size());
            EXPECT_EQ(out->io_copy_from(*in, 1000, 2000000), c.copied);
            EXPECT_EQ(out->io_tell(), std::int64_t(head.size() + c.copied));
            // The tail shows that the stream and the file agree on the position after the copy. In
            // the cut case it must land at 4 + 499000 = 499004.
            ASSERT_EQ(out->io_write(tail.data(), 1, tail.size()), tail.size());
            ASSERT_EQ(out->io_close(), 0);
            std::vector<std::uint8_t> expected(head.begin(), head.end());
            expected.insert(expected.end(), bytes.begin() + 1000,
                            bytes.begin() + 1000 + std::ptrdiff_t(c.copied));
            expected.insert(expected.end(), tail.begin(), tail.end());
            EXPECT_TRUE(cfl_test::read_bytes(target) == expected);
        }
        std::filesystem::remove(target);
    }
    std::vector<std::uint8_t> room(100);
    cfl_memfile record{.data = room.data(), .size = std::int64_t(room.size())};
    auto in = cfl_use_stdio_io(source.string(), FileMode::read);
    auto memory_out = cfl_use_memory_io(record);
    EXPECT_EQ(memory_out->io_copy_from(*in, 0, 50), 0u);
    auto file_out = cfl_use_stdio_io((dir / "from_memory").string(), FileMode::create);
    EXPECT_EQ(file_out->io_copy_from(*memory_out, 0, 50), 0u);
    std::filesystem::remove_all(dir);
}

// A view of a file that another program cuts while it is mapped reads zeros where the file ended
// and says it no longer holds what was read; the process lives.
TEST_F(Core, AViewOfAFileCutWhileMappedReadsZerosAndSaysSo) {
    const auto dir = cfl_test::scratch_dir();
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<std::uint8_t> bytes(std::size_t(page) * 40, 0x5A);
    const auto path = dir / "viewed";
    cfl_test::write_bytes(path, bytes);
    // Returns three results as text: whether the view was whole before the cut, the sum of the
    // bytes read, and whether it is whole after. The file is written again at the end for the next
    // call.
    const auto cut_while_viewed = [&](std::uint64_t keep) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        auto view = FileView::map(fd, bytes.size());
        if (!view) return std::string("no view");
        const bool whole_before = view->holds(bytes.size());
        std::filesystem::resize_file(path, keep);
        // Each byte that was kept adds 0x5A and each lost one 0. With pages of 4096 bytes, a cut
        // at page 13 leaves 53248 bytes and a sum of 4,792,320.
        std::uint64_t sum = 0;
        for (std::uint8_t b : view->bytes())
            sum += b;
        // Asks with the file's present length, and the answer must still be no: the view was made
        // for more than that.
        const bool whole_after = view->holds(keep);
        view.reset();
        ::close(fd);
        cfl_test::write_bytes(path, bytes);
        return std::to_string(whole_before) + " " + std::to_string(sum) + " " + std::to_string(whole_after);
    };
    // Cut at a page's edge, a fault finds the file gone; cut inside a page, the rest of that page reads
    // as zeros without a fault and the file's size tells.
    const std::uint64_t at_edge = std::uint64_t(page) * 13, inside = std::uint64_t(page) * 13 + 100;
    EXPECT_EQ(cut_while_viewed(at_edge), "1 " + std::to_string(at_edge * 0x5A) + " 0");
    EXPECT_EQ(cut_while_viewed(inside), "1 " + std::to_string(inside * 0x5A) + " 0");

    std::filesystem::remove_all(dir);
}

// Threads whose views come and go at once, some of them cut while they are read: each fault marks the
// view it fell in, and only that one.
TEST_F(Core, ViewsOfManyThreadsAreEachMarkedForTheirOwnCut) {
    const auto dir = cfl_test::scratch_dir();
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE)), pages = 16;
    // The threads count what goes wrong here, and the one check is made after all of them have
    // been joined.
    std::atomic<int> wrong{0};
    const auto reader = [&](int n) {
        const auto path = dir / ("threaded_" + std::to_string(n));
        for (int round = 0; round < 150; ++round) {
            cfl_test::write_bytes(path, std::vector<std::uint8_t>(page * pages, 0x5A));
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            auto view = FileView::map(fd, page * pages);
            if (!view) {
                ++wrong;
                ::close(fd);
                continue;
            }
            // Neighbouring threads take turns at cutting, so faulting views and untouched ones are
            // in use side by side.
            const bool cut = (round + n) % 2 == 0;
            if (cut && ::ftruncate(fd, off_t(page * pages / 2)) != 0) ++wrong;
            std::uint64_t sum = 0;
            for (std::uint8_t b : view->bytes())
                sum += b;
            const std::uint64_t kept = cut ? page * pages / 2 : page * pages;
            // An uncut view that says it was cut counts as wrong too. This catches a fault being
            // marked on another thread's view.
            if (sum != kept * 0x5A || view->holds(kept) == cut) ++wrong;
            view.reset();
            ::close(fd);
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n)
        threads.emplace_back(reader, n);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove_all(dir);
}

// A bus error outside every view goes on to the handler there was before the first view, or ends the
// process as it would have without views. Each case runs in a process of its own, started afresh,
// so that the views' handler comes after the one the case sets.
TEST(CoreViews, ABusErrorOutsideEveryViewGoesOnAsBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t length = std::size_t(::sysconf(_SC_PAGESIZE)) * 8;
    // Makes a view, then reads a cut mapping that is no view's, of a file that leaves no name behind.
    const auto touch_foreign_mapping = [length](void (*handler)(int)) {
        // Set before the view is made, because the views' handler has to find it there and pass
        // foreign faults on to it.
        struct sigaction earlier {};
        earlier.sa_handler = handler;
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGBUS, &earlier, nullptr);
        const auto path = std::filesystem::temp_directory_path() / ("cfl_view_" + std::to_string(::getpid()));
        cfl_test::write_bytes(path, std::vector<std::uint8_t>(length, 1));
        const int fd = ::open(path.c_str(), O_RDWR);
        // The descriptor keeps the file usable without its name, so nothing is left on disk when
        // the process ends by a signal.
        std::filesystem::remove(path);
        auto view = FileView::map(fd, length);
        auto* foreign =
            static_cast<volatile std::uint8_t*>(::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0));
        // The order matters: the file is cut to nothing only after both mappings exist. Exit code
        // 3 means the setup failed, 4 or 5 that the read went through; all of them differ from the
        // 42 expected of the handler.
        if (!view || foreign == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(3);
        ::_exit(foreign[length / 2] == 0 ? 4 : 5);
    };
    EXPECT_EXIT(touch_foreign_mapping([](int) { ::_exit(42); }), ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT(touch_foreign_mapping(SIG_DFL), ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(Core, StandardInputThatCannotSeekIsSpooled) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "TRAS and more bytes";
    // The text is short enough for the pipe to hold, so this write can't block although nobody
    // reads yet.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    // Keeps the real standard input, which is put back as soon as the stream is open. What is read
    // later must therefore not depend on descriptor 0.
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    auto in = open_standard_input();
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_NE(in, nullptr);
    std::string got(text.size(), ' ');
    // Byte 5 of the text is the a of "and". Seeking to it and then back to the start is what a
    // bare pipe couldn't do.
    in->io_seek(5, SeekFrom::start);
    EXPECT_EQ(in->io_getc(), 'a');
    in->io_rewind();
    EXPECT_EQ(in->io_read(got.data(), 1, got.size()), text.size());
    EXPECT_EQ(got, text);
    EXPECT_TRUE(in->is_standard());
}

TEST_F(Core, AFullDiskIsReportedAtClose) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CFILE* f = cfl_open_new("/dev/full", false);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::bytes);
    cfl_set_int(f, field::width, 64);
    cfl_set_int(f, field::height, 4);
    std::vector<std::uint8_t> line(64, 3);
    // Results are ignored here, because small writes may be held back and look successful. The
    // error has to be reported by the close at the latest, and it is read from the thread's last
    // status, since the handle is gone.
    for (int y = 0; y < 4; ++y)
        cfl_put_line(f, line);
    cfl_close(f);
    EXPECT_EQ(cfl_last_status(), status::write_failed);
}

std::int64_t preview_offset_seen = -1;
bool fake_tiff_open(CFILE& h, std::string_view, bool) {
    // The opener is a plain function without room for a result, so it leaves the offset it was
    // given in a variable that the test reads.
    preview_offset_seen = h.header_offset;
    return true;
}

TEST_F(Core, PostScriptPreviewHeaderLeadsToTheEmbeddedImage) {
    std::vector<std::uint8_t> eps(64, 0);
    const std::uint8_t magic[] = {0xC5, 0xD0, 0xD3, 0xC6};
    std::copy(magic, magic + 4, eps.begin());
    // Offset and length are four-byte fields with the low byte first, so setting the first byte of
    // each is enough. The preview covers bytes 40 to 49 and lies inside the 64-byte record.
    eps[20] = 40; // preview offset
    eps[24] = 10; // preview length
    // A checksum of 0xFFFF means that there is none to compare.
    eps[28] = eps[29] = 0xFF;
    cfl_memfile rec;
    rec.data = eps.data();
    rec.size = 64;
    CFILE h;
    h.io_handle = cfl_use_memory_io(rec);
    EXPECT_TRUE(cfl_open_eps_preview(h, "", false, fake_tiff_open));
    EXPECT_EQ(preview_offset_seen, 40);
    // A wrong checksum, or a preview of length 0, is not opened.
    eps[28] = 1;
    eps[29] = 0;
    EXPECT_FALSE(cfl_open_eps_preview(h, "", false, fake_tiff_open));
    // The checksum is made good again, so the refusal that follows can only come from the length
    // of 0.
    eps[28] = eps[29] = 0xFF;
    eps[24] = 0;
    EXPECT_FALSE(cfl_open_eps_preview(h, "", false, fake_tiff_open));
}

TEST_F(Core, CutTestFilesFailWithAStatus) {
    MemFile m(1 << 16);
    CFILE* f = create(m, data_type::rgb, 9, 5, 3);
    std::vector<std::uint8_t> l(9, 4);
    for (int y = 0; y < 5; ++y)
        cfl_put_line(f, l, l, l);
    cfl_close(f);
    for (std::int64_t cut : {4, 20, 40, 60, 32 + 27 * 5 - 1}) {
        m.record.size = cut;
        m.rewind();
        CFILE* r = cfl_open_existing(m.name(), false);
        if (!r) {
            EXPECT_NE(cfl_last_status(), 0) << cut;
            continue;
        }
        std::vector<std::uint8_t> a(9), b(9), c(9);
        int failures = 0;
        // Each call returns 1 on failure, so the sum counts the lines that couldn't be read. The
        // last line is missing at least one byte at every cut, so the status checked afterwards
        // comes from a failed read.
        for (int y = 0; y < 5; ++y)
            failures += cfl_get_line(r, a, b, c);
        EXPECT_GT(failures, 0) << cut;
        EXPECT_EQ(cfl_last_status(), status::read_failed);
        cfl_close(r);
    }
}

TEST_F(Core, RewritingScanDataBeforeTheEndIsRefused) {
    MemFile m(64);
    CFILE h;
    h.open_mode = open_mode::modify;
    h.flags |= flag::header_exists | flag::line_headers;
    h.io_handle = cfl_use_memory_io(m.record);
    h.width = 4;
    h.height = 4;
    h.slots.Put_line = cfl_test::tras_put_line;
    std::uint8_t line[4] = {1, 2, 3, 4};
    std::uint8_t* b[1] = {line};
    // Position 10 of 64 is before the end, where coded lines already stand. A new coded line could
    // differ in length from the old one, so the write is refused and the position must not move.
    h.io_handle->io_seek(10, SeekFrom::start);
    EXPECT_EQ(cfl_putline(h, 1, bands_of(b)), 0);
    EXPECT_EQ(h.status, status::modify_compressed);
    EXPECT_EQ(h.io_handle->io_tell(), 10);
}

} // namespace

TEST(CoreConvert, InterleavedPixelsSplitIntoTheirBandsAndBackAtAnyLengthAndOffset) {
    std::mt19937 rng(9);
    // Room for 80 pixels and one byte more, so that the reads starting at offset 1 stay inside the
    // buffer.
    std::vector<std::uint8_t> pixels(3 * 80 + 1);
    for (auto& b : pixels)
        b = static_cast<std::uint8_t>(rng());
    for (std::size_t start : {0u, 1u})
        for (std::size_t count = 0; count <= 80; ++count) {
            // The extra byte in each band is a marker behind the last pixel. At count 0 it is the
            // whole buffer and must stay as it is.
            std::vector<std::uint8_t> red(count + 1, 0xAA), green(count + 1, 0xAA), blue(count + 1, 0xAA);
            cfl_split_rgb(pixels.data() + start, red.data(), green.data(), blue.data(), count);
            for (std::size_t x = 0; x < count; ++x) {
                ASSERT_EQ(red[x], pixels[start + 3 * x]) << count << " " << x;
                ASSERT_EQ(green[x], pixels[start + 3 * x + 1]) << count << " " << x;
                ASSERT_EQ(blue[x], pixels[start + 3 * x + 2]) << count << " " << x;
            }
            // Nothing is written past the last pixel.
            EXPECT_EQ(red[count], 0xAA);
            EXPECT_EQ(green[count], 0xAA);
            EXPECT_EQ(blue[count], 0xAA);
            // Merged again, the bands give the pixels back, and nothing past them.
            std::vector<std::uint8_t> merged(3 * count + 1, 0x55);
            cfl_merge_rgb(red.data(), green.data(), blue.data(), merged.data(), count);
            // Compares without the last byte of merged, which is the marker checked next.
            EXPECT_TRUE(std::equal(merged.begin(), merged.end() - 1, pixels.begin() + std::ptrdiff_t(start)))
                << count;
            EXPECT_EQ(merged.back(), 0x55);
        }
}
