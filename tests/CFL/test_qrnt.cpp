// The library's own raster format: exact bytes of headers and coded lines, round trips of every
// lossless data type by line and tile, positioning, tiles, and damaged or short files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "CFL/CORE/convert.hpp"
#include "CFL/QRNT/qrnt.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
namespace fs = std::filesystem;

// The fixtures and most free tests install this one-entry table, so the files they open are
// offered to this format's driver. The text-header test installs a two-entry table instead, which
// is why every test installs its own table first and does not count on the one left by the test
// before it.
const FormatDriver qrnt_only[] = {qrnt::driver()};

// The installed driver table, the debug level and the environment belong to the whole process, so
// SetUp puts all three in a known state before each test. Without it a CFL_STANDARD inherited from
// the shell, or a table left by another suite, could change what a test writes.
class Qrnt : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(qrnt_only);
        set_cfl_debug(0);
        unsetenv("CFL_STANDARD");
    }
    // Names are shared between tests, for example palette.qrnt and tall.qrnt. That works because
    // each test writes its file before it reads it; tests that share a scratch directory and run
    // at the same time would disturb each other.
    fs::path path(const std::string& name) const { return cfl_test::scratch_dir() / name; }
};

// An aggregate filled by position throughout: {9, 0, true} is type 9, the type's own bits, line
// headers on, no tiles. A new field must go at the end, or the existing initialisers change
// meaning without a compile error.
struct Layout {
    int type;
    int bits = 0; // 0: the type's own
    bool line_headers = false;
    // Side of the square tiles in pixels. 0 leaves the image untiled, because create() then does
    // not set the tile width at all.
    int tile = 0;
};

// Can return 4, but write_image and expect_line cap the result at 3, since cfl_put_line and
// cfl_get_line are given three band buffers in these tests.
int planes_of(int type) {
    return is_three_band_type(type) ? 3 : is_four_band_type(type) ? 4 : 1;
}

// True for the two types whose lines are packed bits. The Group 3 and Group 4 types answer false,
// so their tests build the pixel lines with a separate Layout{1} and use the coded type just for
// the file.
bool bilevel(int type) {
    return type == data_type::bilevel || type == data_type::bilevel_runs;
}

// Bytes of one band of one line as the caller passes it, not as it is stored. Bilevel lines are
// whole 16-bit words: 77 pixels need (77 + 15) / 16 = 5 words, so 10 bytes. Type 26 takes one byte
// a sample up to 8 bits and two above that, so l.bits must be set for it.
std::size_t band_bytes(const Layout& l, int w) {
    if (bilevel(l.type)) return static_cast<std::size_t>((w + 15) / 16) * 2;
    switch (l.type) {
    case 3:
        return 2 * static_cast<std::size_t>(w);
    case 4:
    case 5:
        return 4 * static_cast<std::size_t>(w);
    case 6:
    case 7:
        return 8 * static_cast<std::size_t>(w);
    case 8:
        return 16 * static_cast<std::size_t>(w);
    case 26:
        return l.bits > 8 ? 2 * static_cast<std::size_t>(w) : static_cast<std::size_t>(w);
    default:
        return static_cast<std::size_t>(w);
    }
}

// The leftmost pixel is the top bit of a 16-bit word, and words are stored low byte first, so the
// first eight pixels of a word sit in its second byte. Pixel 0 sets 0x80 in byte 1, pixel 9 sets
// 0x40 in byte 0, and pixel 20 (word 1, bit 4) sets 0x08 in byte 3.
void set_bit(std::vector<std::uint8_t>& line, int x) {
    line[2 * static_cast<std::size_t>(x >> 4) + ((x & 15) < 8 ? 1 : 0)] |=
        static_cast<std::uint8_t>(0x80 >> (x & 7));
}

// Band b of line y: stretches of equal samples mixed with changes, so every coder path is taken.
std::vector<std::uint8_t> band_line(const Layout& l, int w, int y, int b) {
    // The line must start as zeros: set_bit only ORs bits in, and the padding bits past the width
    // are left as they are here.
    std::vector<std::uint8_t> line(band_bytes(l, w), 0);
    if (bilevel(l.type)) {
        for (int x = 0; x < w; ++x)
            if ((x / (1 + (y % 7)) + y) % 3 == 0) set_bit(line, x);
        return line;
    }
    if (l.type == 26) {
        // Samples are reduced to what l.bits can hold; for 8 bits the limit is 256. With bits left
        // at 0 the limit would be 1 and every sample 0, which would make the comparison empty, so
        // type 26 layouts always name their bits.
        const int limit = 1 << l.bits;
        for (int x = 0; x < w; ++x) {
            // The left half holds stretches of nine equal samples for the run path, the right half
            // changes at every sample. For w = 33, y = 13, sample 20 is in the right half: 20 * 13
            // + 13 * 5 = 325, and 325 % 256 = 69.
            const int v = (x < w / 2 ? (x / 9 + y) : (x * 13 + y * 5)) % limit;
            if (l.bits > 8) {
                // Two-byte samples go low byte first, the byte order used for the words of bilevel
                // lines too.
                line[2 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
                line[2 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
            }
        }
        return line;
    }
    // The pattern runs over bytes, not samples, so a type with 4, 8 or 16 bytes a sample gets
    // arbitrary bit patterns. That is fine because the tests compare bytes and never interpret the
    // values.
    for (std::size_t k = 0; k < line.size(); ++k) {
        const int x = static_cast<int>(k);
        line[k] = static_cast<std::uint8_t>(x % 11 < 6 ? (y * 3 + b * 50) : (x * 31 + y * 7 + b * 13));
    }
    return line;
}

// Opens a new file and describes it, but writes no line; the caller owns the handle and must close
// it. EXPECT is used here because gtest's ASSERT macros need a function that returns void, so a
// refused field is reported and the handle is still returned. A null result has to be checked by
// the caller.
CFILE* create(const std::string& name, const Layout& l, int w, int h) {
    CFILE* f = cfl_open_w(name);
    if (!f) return nullptr;
    EXPECT_EQ(cfl_set_int(f, field::data_type, l.type), 0);
    if (l.bits) {
        EXPECT_EQ(cfl_set_int(f, field::bits, l.bits), 0);
    }
    EXPECT_EQ(cfl_set_int(f, field::width, w), 0);
    EXPECT_EQ(cfl_set_int(f, field::height, h), 0);
    if (l.line_headers) {
        EXPECT_EQ(cfl_set_int(f, field::line_header_flag, 1), 0);
    }
    if (l.tile) {
        EXPECT_EQ(cfl_set_int(f, field::tile_width, l.tile), 0);
    }
    return f;
}

// The ASSERTs in here return from this helper alone. A caller that must not go on with a
// half-written file checks HasFatalFailure() after the call.
void write_image(const std::string& name, const Layout& l, int w, int h) {
    CFILE* f = create(name, l, w, h);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < h; ++y) {
        std::vector<std::vector<std::uint8_t>> b;
        for (int p = 0; p < std::min(3, planes_of(l.type)); ++p)
            b.push_back(band_line(l, w, y, p));
        // Gives an empty span for a band the type does not have. The spans point into b, which
        // therefore has to outlive the cfl_put_line call of this line.
        const auto s = [&](int p) {
            return p < static_cast<int>(b.size()) ? std::span<const std::uint8_t>(b[p])
                                                  : std::span<const std::uint8_t>();
        };
        ASSERT_EQ(cfl_put_line(f, s(0), s(1), s(2)), 0)
            << "line " << y << " status " << std::hex << cfl_last_status();
    }
    // A failure at the close would not show in the line results, so the status is read once more
    // after it.
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
}

// Reads line y (the next line) and compares it with what was written.
void expect_line(CFILE* f, const Layout& l, int w, int y) {
    const int planes = std::min(3, planes_of(l.type));
    std::vector<std::vector<std::uint8_t>> b(3);
    // Buffers are filled with 0xEE before the read, so bytes the reader leaves untouched show up
    // as differences and are not mistaken for zeros.
    for (int p = 0; p < planes; ++p)
        b[static_cast<std::size_t>(p)].assign(band_bytes(l, w), 0xEE);
    ASSERT_EQ(cfl_get_line(f, b[0], b[1], b[2]), 0)
        << "line " << y << " status " << std::hex << cfl_last_status();
    for (int p = 0; p < planes; ++p) {
        auto want = band_line(l, w, y, p);
        // The mask step is skipped for widths that are a multiple of 16. There are no padding bits
        // then, and keep would be 0, which gives a mask of 0 and would drop the whole last word
        // from the comparison.
        if (bilevel(l.type) && (w & 15)) { // bits past the width are not compared
            const std::size_t last = want.size() - 2;
            const int keep = w & 15;
            // Keeps the leftmost pixels of the last word. For w = 77 keep is 13, so the mask is
            // 0xFFFF << 3 = 0xFFF8 and the three bits after the last pixel are cleared in both the
            // expected and the read line.
            const std::uint16_t mask = static_cast<std::uint16_t>(0xFFFF << (16 - keep));
            for (auto* v : {&want, &b[static_cast<std::size_t>(p)]}) {
                std::uint16_t word = static_cast<std::uint16_t>((*v)[last] | (*v)[last + 1] << 8);
                word &= mask;
                (*v)[last] = static_cast<std::uint8_t>(word);
                (*v)[last + 1] = static_cast<std::uint8_t>(word >> 8);
            }
        }
        ASSERT_EQ(b[static_cast<std::size_t>(p)], want) << "line " << y << " band " << p;
    }
}

// Text for SCOPED_TRACE and failure messages, needed because one loop runs many layouts. {2, 0,
// true, 32} gives "type 2 bits 0 headers tile 32".
std::string describe(const Layout& l) {
    return "type " + std::to_string(l.type) + " bits " + std::to_string(l.bits) +
           (l.line_headers ? " headers" : "") + (l.tile ? " tile " + std::to_string(l.tile) : "");
}

TEST_F(Qrnt, DefaultSnapshotHeaderBytes) {
    const auto name = path("snapshot.qrnt").string();
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::rgb_compressed);
    cfl_set_int(f, field::width, 5);
    cfl_set_int(f, field::height, 2);
    cfl_set_int(f, field::application_type, 9);
    ASSERT_EQ(cfl_set_text(f, field::creator, "Panoscope snapshot"), 0);
    const std::vector<std::uint8_t> r(5, 10), g(5, 20), b(5, 30);
    for (int y = 0; y < 2; ++y)
        ASSERT_EQ(cfl_put_line(f, r, g, b), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto bytes = cfl_test::read_bytes(name);
    // Checked with ASSERT before the fixed offsets below are read, so a short file ends the test
    // here and does not index past the vector.
    ASSERT_GE(bytes.size(), 1024u + 12);
    // The first four 16-bit words, low byte first: 0x0908, then 0x01FE = 510, the data type 27 and
    // the application type 9. The second word gives the header length: 2 * 510 + 4 = 1024 bytes,
    // where the coded lines begin.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x08, 0x09, 0xFE, 0x01, 0x1B, 0x00, 0x09, 0x00}));
    // The text is read as a C string from byte 412, so the check also relies on a zero byte after
    // the creator name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 412), "Panoscope snapshot");
    EXPECT_EQ(bytes[511], 3);
    // Each band of 5 equal bytes is one repeat code.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1024, bytes.begin() + 1030),
              (std::vector<std::uint8_t>{0xFB, 10, 0xFB, 20, 0xFB, 30}));
    // Two lines of three bands at two bytes a band make 12. The count byte 0xFB is -5 as a signed
    // byte: a negative count repeats the one byte that follows it.
    EXPECT_EQ(bytes.size(), 1024u + 12);

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> rr(5), gg(5), bb(5);
    ASSERT_EQ(cfl_read_rgb_line(in, rr, gg, bb), 0);
    EXPECT_EQ(rr, r);
    EXPECT_EQ(gg, g);
    EXPECT_EQ(bb, b);
    HdrValue v;
    ASSERT_EQ(cfl_get_hdr_data(in, field::creator, v), 0);
    EXPECT_EQ(v.text, "Panoscope snapshot");
    cfl_close(in);
}

// The coded bytes of one line of each layout, after the 1024-byte header.
TEST_F(Qrnt, CodedLineBytes) {
    struct Case {
        Layout l;
        int w;
        std::vector<std::uint8_t> line;
        std::vector<std::uint8_t> want;
    };
    // 70000 is 4375 * 16, so the line is 8750 bytes without padding bits. The width is chosen to
    // be more than twice 32767, the longest run one word holds in the expected output.
    std::vector<std::uint8_t> all_on(std::size_t{(70000 + 15) / 16} * 2, 0xFF);
    // Builds expected bytes from 16-bit words, low byte first, so that the cases can be written in
    // the units the coder uses.
    const auto words = [](std::initializer_list<int> ws) {
        std::vector<std::uint8_t> v;
        for (int x : ws) {
            v.push_back(static_cast<std::uint8_t>(x));
            v.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        return v;
    };
    // A line header of four words, then the data. The second word counts the data words plus 2:
    // seven bytes padded to eight are four words, so it is 6. The third word is the line number,
    // counted from 1.
    std::vector<std::uint8_t> seven_want = words({0x5900, 6, 1, 0});
    for (int i = 1; i <= 7; ++i)
        seven_want.push_back(static_cast<std::uint8_t>(i));
    // The padding byte that brings the seven samples up to whole words.
    seven_want.push_back(0);
    // Bilevel runs begin with an off run, so the all-on line starts with 0. Its 70000 pixels split
    // into 32767 + 32767 + 4466 with off runs of 0 between the pieces and a closing 0. Type 26
    // packs a sample in the low byte and its run length in the high byte: two 7s give 7 | 2 << 8.
    // Type 10 stores value and count pairs, and puts the line header in front even though its
    // layout does not ask for one.
    const Case cases[] = {
        {{29}, 6, {5, 5, 5, 1, 2, 3}, {0xFD, 5, 3, 1, 2, 3}},
        {{9}, 70000, all_on, words({0, 32767, 0, 32767, 0, 4466, 0})},
        {{9}, 20, std::vector<std::uint8_t>(4, 0), words({20})},
        {{2, 0, true}, 7, {1, 2, 3, 4, 5, 6, 7}, seven_want},
        {{26, 8}, 4, {7, 7, 9, 9}, words({7 | 2 << 8, 9 | 2 << 8})},
        {{10}, 5, {4, 4, 4, 8, 8}, words({0x5900, 6, 1, 0, 4, 3, 8, 2})},
    };
    for (const Case& c : cases) {
        const auto name = path("coded.qrnt").string();
        CFILE* f = create(name, c.l, c.w, 1);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(cfl_put_line(f, c.line), 0) << describe(c.l);
        cfl_close(f);
        const auto bytes = cfl_test::read_bytes(name);
        // The exact size is checked first, so trailing padding or an extra word fails as well as
        // wrong codes. Each image has a single line, which makes everything after byte 1024 that
        // line's code.
        ASSERT_EQ(bytes.size(), 1024 + c.want.size()) << describe(c.l);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1024, bytes.end()), c.want) << describe(c.l);
    }
}

// Gives 49 layouts: 24 untiled and 25 with tiles of 32.
std::vector<Layout> lossless_layouts() {
    std::vector<Layout> out;
    for (int tile : {0, 32})
        for (bool headers : {false, true}) {
            // Type 10 without headers or tiles is left out: CodedLineBytes shows that its lines
            // get line headers even when the flag is not set, so it would repeat the layout that
            // sets the flag.
            for (int t : {1, 2, 3, 4, 6, 8, 9, 10, 25})
                if (!(t == 10 && !headers && tile == 0)) out.push_back({t, 0, headers, tile});
            out.push_back({26, 8, headers, tile});
            // These types are listed without line headers only. For type 29 the combination is
            // refused, as RefusedHeadersAndLayouts checks.
            if (!headers)
                for (int t : {27, 28, 29, 67, 69})
                    out.push_back({t, 0, false, tile});
        }
    return out;
}

TEST_F(Qrnt, EveryLosslessLayoutRoundTripsAndSeeks) {
    // Neither size is a multiple of 16 or 32. With tiles of 32 the image is 3 by 2 tiles, the last
    // column 13 pixels wide and the last row 9 lines high, so cut tiles and padding bits are
    // exercised in every layout.
    const int w = 77, h = 41;
    for (const Layout& l : lossless_layouts()) {
        SCOPED_TRACE(describe(l));
        const auto name = path("round.qrnt").string();
        write_image(name, l, w, h);
        // A fatal failure inside write_image has only left that function; without this test the
        // loop would go on to read a file that was not written properly.
        if (HasFatalFailure()) return;
        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        std::int32_t type = 0;
        cfl_get_int(f, field::data_type, type);
        EXPECT_EQ(type, l.type);
        for (int y = 0; y < h; ++y) {
            expect_line(f, l, w, y);
            if (HasFatalFailure()) return;
        }
        // One read past the last line has to fail. The seeks that follow show that the failed read
        // leaves the handle usable.
        std::vector<std::uint8_t> extra(band_bytes(l, w) * 4);
        EXPECT_NE(cfl_get_line(f, extra, extra, extra), 0);
        // Lines in any order read as in sequence.
        std::mt19937 rng(static_cast<unsigned>(l.type * 7 + l.tile + l.line_headers));
        // The generator is seeded from the layout, so a failing layout fails with the same lines
        // on every run.
        for (int k = 0; k < 25; ++k) {
            const int y = static_cast<int>(rng() % h);
            ASSERT_EQ(cfl_seek(f, y), 0) << y;
            expect_line(f, l, w, y);
            if (HasFatalFailure()) return;
        }
        for (int y = h - 1; y >= 0; y -= 5) {
            ASSERT_EQ(cfl_seek(f, y), 0);
            expect_line(f, l, w, y);
            if (HasFatalFailure()) return;
        }
        cfl_close(f);
    }
}

// A fresh handle seeking straight to late lines (no offsets known yet) reads what was written.
TEST_F(Qrnt, FirstSeekForwardSkipsByDecoding) {
    const int w = 33, h = 20;
    for (const Layout l : {Layout{25}, Layout{26, 8}, Layout{28}, Layout{27}, Layout{9, 0, true}, Layout{29},
                           Layout{10, 0, true}}) {
        SCOPED_TRACE(describe(l));
        const auto name = path("skip.qrnt").string();
        write_image(name, l, w, h);
        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr);
        // This is the first access after the open, so no line has been read that could have left
        // its offset behind.
        ASSERT_EQ(cfl_seek(f, 13), 0);
        expect_line(f, l, w, 13);
        ASSERT_EQ(cfl_skip_lines(f, 3), 0);
        expect_line(f, l, w, 17);
        // Valid lines are 0 to h - 1, so h itself is the smallest refused line number.
        EXPECT_NE(cfl_seek(f, h), 0);
        EXPECT_EQ(cfl_last_status(), status::past_end);
        cfl_close(f);
    }
}

TEST_F(Qrnt, PaddedOddRgbLines) {
    // Five pixels of three bands are 15 bytes, an odd length, which is the case where padded and
    // unpadded lines differ.
    const int w = 5, h = 4;
    const Layout l{28};
    const auto name = path("padded.qrnt").string();
    write_image(name, l, w, h);
    auto bytes = cfl_test::read_bytes(name);
    // Rebuild the data with a zero byte after each 15-byte line, as other writers store it.
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.begin() + 1024);
    for (int y = 0; y < h; ++y) {
        padded.insert(padded.end(), bytes.begin() + 1024 + 15L * y, bytes.begin() + 1024 + 15L * (y + 1));
        padded.push_back(0);
    }
    // The header is left as it was, so the reader can tell the padded form only from the data: 64
    // bytes where four lines need 60.
    cfl_test::write_bytes(name, padded);
    CFILE* f = cfl_open_r(name);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < h; ++y)
        expect_line(f, l, w, y);
    ASSERT_EQ(cfl_seek(f, 3), 0);
    expect_line(f, l, w, 3);
    ASSERT_EQ(cfl_seek(f, 1), 0);
    expect_line(f, l, w, 1);
    cfl_close(f);
}

// Reads a signed 32-bit value stored low byte first. The top byte is widened to an unsigned type
// before the shift, since a byte of 0x80 or more would otherwise be shifted into the sign bit of
// an int. The caller must make sure that at + 3 lies inside the vector.
std::int32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     std::uint32_t(b[at + 3]) << 24);
}

TEST_F(Qrnt, TilesCutUniformAndSizes) {
    const auto name = path("tiles.qrnt").string();
    CFILE* f = create(name, Layout{28}, 100, 70);
    ASSERT_NE(f, nullptr);
    std::int32_t across = 0, down = 0;
    // A side of 48 is refused and 64 is taken on the same handle straight after, so a refused
    // value must not leave the handle unusable. Width and height were set by create(), and the
    // tile counts can therefore be read back before anything is written.
    ASSERT_EQ(cfl_set_int(f, field::tile_width, 48), 1);
    EXPECT_EQ(cfl_last_status(), status::tile_size_needed);
    ASSERT_EQ(cfl_set_int(f, field::tile_width, 64), 0);
    cfl_get_int(f, field::tiles_across, across);
    cfl_get_int(f, field::tiles_down, down);
    EXPECT_EQ(across, 2);
    EXPECT_EQ(down, 2);
    // A tile is handed over as a full 64 by 64 block even at the edges of the image; the part
    // outside the 100 by 70 image is cut off on writing, which the byte counts below confirm.
    std::vector<std::uint8_t> r(std::size_t{64} * 64), g(std::size_t{64} * 64), b(std::size_t{64} * 64);
    for (int t = 0; t < 4; ++t) {
        if (t == 1) {
            // The fill value packs the bands as 0x00RRGGBB: red reads back as 0x11, green as 0x22
            // and blue as 0x33.
            ASSERT_EQ(cfl_put_uniform_tile(f, 0x00112233), 0);
            continue;
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i] = static_cast<std::uint8_t>(i + t);
            g[i] = static_cast<std::uint8_t>(i * 3);
            b[i] = static_cast<std::uint8_t>(t * 40);
        }
        ASSERT_EQ(cfl_put_tile(f, r, g, b), 0) << t << std::hex << " " << cfl_last_status();
    }
    // The image has 2 by 2 tiles, so a fifth one has no place and must be refused.
    EXPECT_NE(cfl_put_tile(f, r, g, b), 0);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    const auto bytes = cfl_test::read_bytes(name);
    EXPECT_EQ(bytes[4], qrnt::tiled_code);
    // Directory of 4 tiles: 12 entry words, 176 bytes.
    EXPECT_EQ(le32(bytes, 1024 + 4), 2 * 12 + 60);
    // Directory entries start 128 bytes into the directory and take 12 bytes each: offset, byte
    // count, then a third value. Tile 1, the uniform one, has offset 0 and count 0 and keeps its
    // fill value in the third.
    EXPECT_EQ(le32(bytes, 1024 + 120), 64);
    EXPECT_EQ(le32(bytes, 1024 + 128 + 12), 0);
    EXPECT_EQ(le32(bytes, 1024 + 128 + 16), 0);
    EXPECT_EQ(le32(bytes, 1024 + 128 + 20), 0x00112233);
    // Offsets count from the end of the 1024-byte header, not from the start of the file. Tile 0
    // follows the directory directly: 128 + 4 * 12 = 176.
    EXPECT_EQ(le32(bytes, 1024 + 128), 176);
    EXPECT_EQ(le32(bytes, 1024 + 128 + 4), 64 * 64 * 3);
    EXPECT_EQ(le32(bytes, 1024 + 128 + 28), 64 * 6 * 3); // tile 2: 6 lines
    EXPECT_EQ(le32(bytes, 1024 + 128 + 40), 36 * 6 * 3); // tile 3: 36 x 6

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::vector<std::uint8_t> lr(100), lg(100), lb(100);
    for (int y = 0; y < 70; ++y) {
        ASSERT_EQ(cfl_get_line(in, lr, lg, lb), 0) << y;
        const int ty = y / 64, row = y % 64;
        for (int x = 0; x < 100; ++x) {
            const int t = ty * 2 + x / 64;
            // The index into the block that was written, whose rows are 64 apart even for the
            // narrow tiles. At x = 70, y = 65 the tile is 1 * 2 + 1 = 3 and i = 1 * 64 + 6 = 70,
            // so red is 73, green 210 and blue 120.
            const std::size_t i = static_cast<std::size_t>(row) * 64 + static_cast<std::size_t>(x % 64);
            if (t == 1) {
                ASSERT_EQ(lr[x], 0x11);
                ASSERT_EQ(lg[x], 0x22);
                ASSERT_EQ(lb[x], 0x33);
            } else {
                ASSERT_EQ(lr[x], static_cast<std::uint8_t>(i + t)) << x << "," << y;
                ASSERT_EQ(lg[x], static_cast<std::uint8_t>(i * 3));
                ASSERT_EQ(lb[x], static_cast<std::uint8_t>(t * 40));
            }
        }
    }
    cfl_close(in);
}

// Tile writing keeps a running end of the tile data: many tiles written in order are placed one
// after the other, and the directory's last entry ends the file.
TEST_F(Qrnt, ManyTilesPlacedInOrder) {
    const auto name = path("many.qrnt").string();
    // 1280 by 960 pixels in tiles of 32 make 40 * 30 = 1200 tiles, the count used in both loops
    // below.
    CFILE* f = create(name, Layout{29, 0, false, 32}, 32 * 40, 32 * 30);
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> t(std::size_t{32} * 32);
    for (int i = 0; i < 1200; ++i) {
        std::fill(t.begin(), t.end(), static_cast<std::uint8_t>(i));
        ASSERT_EQ(cfl_put_tile(f, t), 0);
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto bytes = cfl_test::read_bytes(name);
    std::int64_t end = 0;
    for (int i = 0; i < 1200; ++i) {
        const std::size_t e = 1024 + 128 + 12 * static_cast<std::size_t>(i);
        // The first entry has no predecessor to compare with; its own offset, which lies behind
        // the directory, sets the starting point. From then on each tile must begin exactly where
        // the one before it ended, without gaps.
        if (i > 0) {
            EXPECT_EQ(le32(bytes, e), end);
        }
        end = le32(bytes, e) + le32(bytes, e + 4);
    }
    // The running end counts from the end of the header, so 1024 is added to compare it with the
    // file size.
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), 1024 + end);
}

TEST_F(Qrnt, ColourTableTypeOneWithZeroEntriesWritesAll) {
    const auto name = path("palette.qrnt").string();
    CFILE* f = create(name, Layout{2}, 4, 1);
    ASSERT_NE(f, nullptr);
    // Only the table's bytes and, below, its type are set, no number of entries; the header must
    // still report 256 entries at byte 536. All this has to happen before the first line, which
    // writes the header.
    f->colour_table.assign(768, 0);
    for (int i = 0; i < 256; ++i) {
        f->colour_table[3 * std::size_t(i)] = static_cast<std::uint8_t>(i);
        f->colour_table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        f->colour_table[3 * i + 2] = 7;
    }
    cfl_set_int(f, field::colour_table_type, 1);
    const std::vector<std::uint8_t> line = {0, 1, 200, 255};
    ASSERT_EQ(cfl_put_line(f, line), 0);
    cfl_close(f);
    const auto bytes = cfl_test::read_bytes(name);
    // The table takes the 768 bytes from 768 to 1535, so the header grows to 1536 bytes and the
    // four indices follow it. Entry i lies at 768 + 3 * i: the red of entry 200 is 200, and the
    // green of entry 255 is 0.
    ASSERT_EQ(bytes.size(), 1536u + 4);
    EXPECT_EQ(bytes[768 + 3 * 200], 200);
    EXPECT_EQ(bytes[768 + 3 * 255 + 1], 0);
    EXPECT_EQ(le32(bytes, 536), 256);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> r(4), g(4), b(4);
    ASSERT_EQ(cfl_get_line(in, r, g, b), 0);
    // The lines come back through the table: index 200 gives red 200 and green 255 - 200 = 55.
    EXPECT_EQ(r, (std::vector<std::uint8_t>{0, 1, 200, 255}));
    EXPECT_EQ(g, (std::vector<std::uint8_t>{255, 254, 55, 0}));
    cfl_close(in);
}

// A colour table given by the caller is stored with the image and colours its index lines.
TEST_F(Qrnt, ColourTableGivenByTheCaller) {
    const auto name = path("palette.qrnt").string();
    CFILE* f = create(name, Layout{data_type::bytes}, 4, 2);
    ASSERT_NE(f, nullptr);
    const std::vector<std::uint8_t> table = {255, 0, 0, 0, 128, 0, 10, 20, 30};
    // Two tables that must be refused: 769 bytes is more than 256 entries of three, and 4 bytes is
    // not a whole number of entries. The handle still accepts a good table afterwards.
    EXPECT_EQ(cfl_set_colour_table(f, std::vector<std::uint8_t>(769, 0)), 1);
    EXPECT_EQ(cfl_last_status(), status::bad_field_value);
    EXPECT_EQ(cfl_set_colour_table(f, std::vector<std::uint8_t>(4, 0)), 1);
    ASSERT_EQ(cfl_set_colour_table(f, table), 0);
    for (int y = 0; y < 2; ++y)
        ASSERT_EQ(cfl_put_line(f, std::vector<std::uint8_t>{0, 1, 2, 3}), 0);
    EXPECT_EQ(cfl_set_colour_table(f, table), 1); // the header is written
    EXPECT_EQ(cfl_last_status(), status::bad_field);
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    // On a handle opened for reading the refusal has another status, needs_write, than after the
    // header has been written.
    EXPECT_EQ(cfl_set_colour_table(in, table), 1);
    EXPECT_EQ(cfl_last_status(), status::needs_write);
    std::vector<std::uint8_t> r(4), g(4), b(4);
    ASSERT_EQ(cfl_read_rgb_line(in, r, g, b), 0);
    // The table holds three entries, so index 3 lies beyond it and reads as black in all three
    // bands.
    EXPECT_EQ(r, (std::vector<std::uint8_t>{255, 0, 10, 0}));
    EXPECT_EQ(g, (std::vector<std::uint8_t>{0, 128, 20, 0}));
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0, 0, 30, 0}));
    cfl_close(in);
}

// VAX doubles of an application type 1 header become IEEE when tiles or packets make the header
// version 3, so they read back as set.
TEST_F(Qrnt, VaxDoublesBecomeIeeeWithVersionThree) {
    const auto name = path("vax.qrnt").string();
    // Two ways to reach header version 3: tiles in one round, an overview count in the other.
    for (int tile : {0, 32}) {
        CFILE* f = create(name, Layout{data_type::bytes, 0, false, tile}, 40, 8);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(cfl_set_int(f, field::application_type, 1), 0);
        HdrValue origin;
        // The values have short binary fractions and are exact in both number formats, so the
        // results can be compared with == although they were converted on the way. They are set
        // while the application type is already 1 and before the first line is written.
        origin.doubles = {1.5, -2.25, 1e6};
        ASSERT_EQ(cfl_set_hdr_data(f, 27, origin), 0);
        HdrValue c;
        c.doubles = {0.125};
        ASSERT_EQ(cfl_set_hdr_data(f, 29, c), 0);
        if (!tile) {
            ASSERT_EQ(cfl_set_int(f, field::overview_count, 1), 0); // a packet
        }
        for (int y = 0; y < 8; ++y)
            ASSERT_EQ(cfl_put_line(f, std::vector<std::uint8_t>(40, 9)), 0);
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::int32_t version = 0;
        cfl_get_int(in, field::header_version, version);
        EXPECT_EQ(version, 3);
        HdrValue got;
        ASSERT_EQ(cfl_get_hdr_data(in, 27, got), 0);
        EXPECT_EQ(got.doubles, origin.doubles) << tile;
        ASSERT_EQ(cfl_get_hdr_data(in, 29, got), 0);
        EXPECT_EQ(got.doubles, c.doubles) << tile;
        cfl_close(in);
    }
}

TEST_F(Qrnt, RefusedHeadersAndLayouts) {
    const auto name = path("bad.qrnt").string();
    write_image(name, Layout{2}, 8, 2);
    auto bytes = cfl_test::read_bytes(name);
    bytes[4] = 11; // not a data type of the format
    cfl_test::write_bytes(name, bytes);
    EXPECT_EQ(cfl_open_r(name), nullptr);
    EXPECT_EQ(cfl_last_status(), status::read_failed);

    // Legacy header: type word 0, data type 3, application type 2.
    write_image(name, Layout{3}, 8, 2);
    bytes = cfl_test::read_bytes(name);
    // Clears the type word at the start of the header. The file has to open all the same, because
    // the data type and application type that follow identify it.
    bytes[0] = bytes[1] = 0;
    bytes[6] = 2;
    cfl_test::write_bytes(name, bytes);
    CFILE* f = cfl_open_r(name);
    ASSERT_NE(f, nullptr);
    cfl_close(f);

    // Modified run length cannot carry line headers.
    f = create(name, Layout{29, 0, true}, 8, 2);
    ASSERT_NE(f, nullptr);
    const std::vector<std::uint8_t> line(8, 1);
    // The layout is accepted field by field in create() and refused at the first line, so a caller
    // learns of the bad combination from the write and not from cfl_set_int.
    EXPECT_NE(cfl_put_line(f, line), 0);
    EXPECT_EQ(cfl_last_status(), status::bad_data);
    cfl_close(f);
}

// Short and damaged files give a status; nothing crashes, hangs or allocates without bound.
TEST_F(Qrnt, CutAndMutatedFilesFailCleanly) {
    const int w = 45, h = 12;
    std::mt19937 rng(5);
    for (const Layout& l :
         {Layout{9, 0, true}, Layout{25, 0, true}, Layout{27}, Layout{10, 0, true}, Layout{28, 0, false, 32},
          Layout{29, 0, false, 32}, Layout{26, 8, true}, Layout{2, 0, true, 32}}) {
        SCOPED_TRACE(describe(l));
        const auto name = path("damaged.qrnt").string();
        write_image(name, l, w, h);
        const auto good = cfl_test::read_bytes(name);
        for (int k = 0; k < 60; ++k) {
            auto bytes = good;
            // Even rounds cut the file at a random length, which may be 0; odd rounds overwrite
            // four random bytes. The fixed seed makes every round repeatable.
            if (k % 2 == 0) {
                bytes.resize(rng() % bytes.size());
            } else {
                for (int m = 0; m < 4; ++m)
                    bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            }
            cfl_test::write_bytes(name, bytes);
            CFILE* f = cfl_open_r(name);
            // A refused open is a good outcome as long as it leaves a status behind.
            if (!f) {
                EXPECT_NE(cfl_last_status(), 0);
                continue;
            }
            std::vector<std::uint8_t> r(1 << 16), g(1 << 16), b(1 << 16);
            std::int32_t width = 0;
            cfl_get_int(f, field::width, width);
            // A damaged header may claim any width, so lines are read only up to 16384 samples,
            // which leaves four bytes a sample in the 65536-byte buffers.
            if (width > 0 && width <= (1 << 14))
                for (int y = 0; y < h + 2; ++y)
                    if (cfl_get_line(f, r, g, b) != 0) {
                        // Changed pixels are not checked, as a damaged data byte may still decode.
                        // The rule tested is that a failing read has a nonzero status.
                        EXPECT_NE(cfl_last_status(), 0);
                    }
            cfl_close(f);
        }
    }
}

// A header that claims far more lines than the data can hold is refused at the open, for every
// stored layout, while the true height opens. Line-header files
// may leave lines out, so they are bounded while reading instead (below).
TEST_F(Qrnt, HeightsBeyondTheDataAreRefusedAtOpen) {
    const Layout layouts[] = {Layout{1},     Layout{2},  Layout{3},  Layout{9},  Layout{25},
                              Layout{26, 4}, Layout{27}, Layout{28}, Layout{29}, Layout{67},
                              Layout{69},    Layout{23}, Layout{24}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(describe(l));
        const auto name = path("tall.qrnt").string();
        write_image(name, l, 9, 40);
        auto bytes = cfl_test::read_bytes(name);
        // The height is a 32-bit value, low byte first, at bytes 188 to 191 of the header.
        const auto set_height = [&](std::uint32_t lines) {
            for (int i = 0; i < 4; ++i)
                bytes[188 + std::size_t(i)] = static_cast<std::uint8_t>(lines >> (8 * i));
            cfl_test::write_bytes(name, bytes);
        };
        // Writes the true height through the same lambda first. If the offset were wrong, this
        // control would fail or the tall header below would still open.
        set_height(40);
        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        cfl_close(f);
        set_height(1u << 24);
        EXPECT_EQ(cfl_open_r(name), nullptr);
        EXPECT_EQ(cfl_last_status(), status::bad_header);
    }
}

// A line-header file whose header claims far more lines than it stores: a seek near the end fails
// at the end of the data, without passing over (or recording) the lines that are not there. The
// file is in memory, whose stream stops seeks at its end.
TEST_F(Qrnt, SeeksBeyondTheDataFailQuickly) {
    for (const Layout& l : {Layout{2, 0, true}, Layout{9, 0, true}}) {
        SCOPED_TRACE(describe(l));
        const auto name = path("tall.qrnt").string();
        write_image(name, l, 9, 40);
        auto bytes = cfl_test::read_bytes(name);
        const std::int32_t tall = 1 << 24;
        for (int i = 0; i < 4; ++i)
            bytes[188 + std::size_t(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(tall) >> (8 * i));
        // The record points into bytes, which the test owns. The vector must therefore keep its
        // storage until unregister_memfile, and the handle is closed before that.
        cfl_memfile record;
        record.data = bytes.data();
        record.size = static_cast<std::int64_t>(bytes.size());
        const int key = register_memfile(record);
        CFILE* f = cfl_open_r(memfile_name(key));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(cfl_seek(f, tall - 1), 1);
        EXPECT_EQ(cfl_last_status(), status::past_end);
        // The 40 stored lines plus the position after them make 41 offsets at most. A larger
        // number would mean that offsets were recorded for lines the data does not hold.
        EXPECT_LE(f->line_offsets.size(), 41u);
        // The failed seek must not spoil the handle: the last stored line is still found and read.
        ASSERT_EQ(cfl_seek(f, 39), 0);
        std::vector<std::uint8_t> line(band_line(l, 9, 39, 0).size());
        EXPECT_EQ(cfl_get_line(f, line), 0);
        EXPECT_EQ(line, band_line(l, 9, 39, 0));
        cfl_close(f);
        unregister_memfile(key);
    }
}

// A line-header file whose next stored segment lies beyond the end of the file: the lines before
// it are not handed out as zeros (the first such file claimed two thousand million lines), the
// first of them fails with the data-end status, by reading and by seeking alike.
TEST_F(Qrnt, LinesBeforeASegmentBeyondTheFileFailAtOnce) {
    for (const Layout& l : {Layout{2, 0, true}, Layout{9, 0, true}}) {
        SCOPED_TRACE(describe(l));
        const auto name = path("gone.qrnt").string();
        write_image(name, l, 9, 40);
        auto bytes = cfl_test::read_bytes(name);
        const std::uint32_t tall = 1u << 24;
        for (int i = 0; i < 4; ++i)
            bytes[188 + std::size_t(i)] = static_cast<std::uint8_t>(tall >> (8 * i));
        // A segment header of line 60,000 whose 30,000 data words are not there.
        const std::uint16_t lost[] = {qrnt::line_header_id, 30002, 60000, 0};
        const std::size_t header_at = bytes.size();
        // Eight bytes are the four words of a segment header. Its count of 30002 stands for 30000
        // data words, and the file ends right behind it.
        bytes.resize(header_at + 8);
        for (int i = 0; i < 4; ++i) {
            bytes[header_at + 2 * std::size_t(i)] = static_cast<std::uint8_t>(lost[i]);
            bytes[header_at + 2 * std::size_t(i) + 1] = static_cast<std::uint8_t>(lost[i] >> 8);
        }
        cfl_test::write_bytes(name, bytes);

        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        std::vector<std::uint8_t> line(band_line(l, 9, 0, 0).size());
        ASSERT_EQ(cfl_seek(f, 39), 0);
        EXPECT_EQ(cfl_get_line(f, line), 0);
        EXPECT_EQ(line, band_line(l, 9, 39, 0));
        EXPECT_NE(cfl_get_line(f, line), 0);
        EXPECT_EQ(cfl_last_status(), status::past_end);
        cfl_close(f);

        // A fresh handle has learned no offsets from reading, so the seek into the gap has to find
        // the end of the data on its own.
        f = cfl_open_r(name);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(cfl_seek(f, 50000), 0);
        EXPECT_EQ(cfl_last_status(), status::past_end);
        cfl_close(f);
    }
}

// A packed line (type 26) with a line header holds its words in one segment: a line whose words
// do not fit it is refused, where its count used to be written wrapped and reported as written.
TEST_F(Qrnt, PackedLinesBeyondOneSegmentAreRefused) {
    const Layout l{26, 8, true};
    // The count in the segment header is the data words plus 2. 32765 words give 32767, the
    // largest signed 16-bit value; 32766 is the first width that goes beyond it, and 70000 would
    // not fit 16 unsigned bits either.
    for (int w : {32765, 32766, 70000}) {
        SCOPED_TRACE(w);
        const auto name = path("packed.qrnt").string();
        CFILE* f = create(name, l, w, 1);
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            line[std::size_t(x)] = std::uint8_t(x & 1); // every sample its own word
        const int put = cfl_put_line(f, line);
        // The status is taken before cfl_close, which may set a status of its own.
        const cfl_status why = cfl_last_status();
        cfl_close(f);
        if (w <= 32765) {
            ASSERT_EQ(put, 0);
            CFILE* r = cfl_open_r(name);
            ASSERT_NE(r, nullptr);
            std::vector<std::uint8_t> back(static_cast<std::size_t>(w), 0xEE);
            EXPECT_EQ(cfl_get_line(r, back), 0);
            EXPECT_EQ(back, line);
            cfl_close(r);
        } else {
            EXPECT_NE(put, 0);
            EXPECT_EQ(why, status::run_buffer_small);
        }
    }
}

// In line-header mode a line whose segment decodes no samples at all is a failed line with a
// status, not a full line of zeros; the lines after it are read as stored.
TEST_F(Qrnt, LineHeaderSegmentWithoutSamplesFails) {
    const int w = 9, h = 3;
    for (const Layout& l : {Layout{data_type::bilevel_runs, 0, true}, Layout{data_type::grey_runs, 0, true},
                            Layout{data_type::rgb_runs, 0, true}}) {
        SCOPED_TRACE(describe(l));
        const auto name = path("hollow.qrnt").string();
        write_image(name, l, w, h);
        const auto bytes = cfl_test::read_bytes(name);
        const auto word = [&](std::size_t at) { return std::size_t(bytes[at] | bytes[at + 1] << 8); };
        // The header, then the segments: the second line's keeps its header and loses its data.
        const std::size_t data = 2 * word(2) + 4;
        std::vector<std::uint8_t> hollow(bytes.begin(), bytes.begin() + std::ptrdiff_t(data));
        std::size_t at = data;
        // Walks the segments by their own counts: eight header bytes, then two bytes for each of
        // the count minus 2 data words. The bound on at keeps the header reads inside the file.
        while (at + 8 <= bytes.size() && word(at) == qrnt::line_header_id) {
            const std::size_t end = at + 8 + 2 * (word(at + 2) - 2);
            ASSERT_LE(end, bytes.size());
            // Line numbers in the segments start at 1, so 2 is the line that the reader calls 1.
            if (word(at + 4) == 2) {
                hollow.insert(hollow.end(), bytes.begin() + std::ptrdiff_t(at),
                              bytes.begin() + std::ptrdiff_t(at + 8));
                // The eight header bytes were just appended, so size - 6 and size - 5 are the
                // second word, low byte first. A count of 2 covers the header's own remaining
                // words and leaves no data.
                hollow[hollow.size() - 6] = 2, hollow[hollow.size() - 5] = 0; // no words follow
            } else {
                hollow.insert(hollow.end(), bytes.begin() + std::ptrdiff_t(at),
                              bytes.begin() + std::ptrdiff_t(end));
            }
            at = end;
        }
        hollow.insert(hollow.end(), bytes.begin() + std::ptrdiff_t(at), bytes.end());
        // Proves that data was really removed; otherwise the checks below would run on an
        // unchanged file.
        ASSERT_LT(hollow.size(), bytes.size());
        cfl_test::write_bytes(name, hollow);

        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
        expect_line(f, l, w, 0);
        std::vector<std::uint8_t> r(band_bytes(l, w)), g(r), b(r);
        EXPECT_NE(planes_of(l.type) == 3 ? cfl_get_line(f, r, g, b) : cfl_get_line(f, r), 0);
        EXPECT_EQ(cfl_last_status(), status::read_failed);
        expect_line(f, l, w, 2);
        cfl_close(f);
    }
}

TEST_F(Qrnt, FullDeviceIsReported) {
    // Room for the 1024-byte header and 476 bytes more, while ten lines of 100 pixels in three
    // bands have 3000 samples. The header fits, so the failures must come from the lines.
    std::vector<std::uint8_t> store(1500);
    cfl_memfile record;
    record.data = store.data();
    record.size = static_cast<std::int64_t>(store.size());
    const int key = register_memfile(record);
    CFILE* f = cfl_open_w(memfile_name(key));
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::data_type, data_type::rgb);
    cfl_set_int(f, field::width, 100);
    cfl_set_int(f, field::height, 10);
    const std::vector<std::uint8_t> r(100, 1);
    int failures = 0;
    for (int y = 0; y < 10; ++y)
        if (cfl_put_line(f, r, r, r) != 0) {
            ++failures;
            EXPECT_EQ(cfl_last_status(), status::write_failed);
        }
    // No fixed number is expected, because which line first meets the end depends on how output is
    // grouped. What matters is that at least one write reports it.
    EXPECT_GT(failures, 0);
    cfl_close(f);
    unregister_memfile(key);
}

} // namespace

namespace {

using namespace cfl;

// Like the Qrnt fixture, it installs the driver table and sets the debug level anew for each test.
class QrntImages : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(qrnt_only);
        set_cfl_debug(0);
    }
};

// Three images appended one after another count as three, and each reads back its own lines.
TEST_F(QrntImages, AppendedImagesCountAndReadBack) {
    const auto name = (cfl_test::scratch_dir() / "three.qrnt").string();
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    // Sizes differ in both directions and the middle image has another data type, so a value left
    // over from the image selected before shows up as a wrong size or line.
    const int sizes[3][2] = {{9, 4}, {17, 3}, {5, 6}};
    for (int k = 0; k < 3; ++k) {
        // The first image is open from the start. Selecting the next number on a handle being
        // written begins a new image, which then has to be given its own type, width and height.
        if (k > 0) {
            ASSERT_EQ(cfl_set_image(f, k), 0) << std::hex << cfl_last_status();
        }
        cfl_set_int(f, field::data_type, k == 1 ? data_type::rgb_compressed : data_type::bytes);
        cfl_set_int(f, field::width, sizes[k][0]);
        cfl_set_int(f, field::height, sizes[k][1]);
        for (int y = 0; y < sizes[k][1]; ++y) {
            // The values of the three images do not overlap: 0 to 3, 10 to 12 and 20 to 25. A line
            // read from the wrong image is therefore recognised by its value.
            const std::vector<std::uint8_t> line(static_cast<std::size_t>(sizes[k][0]),
                                                 static_cast<std::uint8_t>(10 * k + y));
            ASSERT_EQ(cfl_put_line(f, line, line, line), 0) << k << " " << y;
        }
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::int32_t count = 0;
    ASSERT_EQ(cfl_get_int(in, field::image_count, count), 0);
    EXPECT_EQ(count, 3);
    // The order goes to the last image first and then back, and ends on image 1, which the check
    // after the refused selection depends on.
    for (int k : {2, 0, 1}) {
        ASSERT_EQ(cfl_set_image(in, k), 0) << k;
        std::int32_t w = 0, h = 0;
        cfl_get_int(in, field::width, w);
        cfl_get_int(in, field::height, h);
        EXPECT_EQ(w, sizes[k][0]);
        EXPECT_EQ(h, sizes[k][1]);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(w)), g(r), b(r);
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(cfl_get_line(in, r, g, b), 0) << k << " " << y;
            EXPECT_EQ(r, std::vector<std::uint8_t>(static_cast<std::size_t>(w),
                                                   static_cast<std::uint8_t>(10 * k + y)));
        }
    }
    // A refused selection fails and leaves the handle on its image.
    EXPECT_EQ(cfl_set_image(in, 5), 1);
    EXPECT_EQ(cfl_last_status(), status::no_such_image);
    ASSERT_EQ(cfl_seek(in, 0), 0);
    // 17 pixels is the width of image 1, and 10 is the value of its first line, so this read shows
    // which image the handle is still on.
    std::vector<std::uint8_t> r(17), g(17), b(17);
    ASSERT_EQ(cfl_get_line(in, r, g, b), 0);
    EXPECT_EQ(r[0], 10);
    cfl_close(in);
}

// A chain of next-image pointers that leads back is refused instead of walked for ever.
TEST_F(QrntImages, ChainThatPointsBackFails) {
    const auto name = (cfl_test::scratch_dir() / "cycle.qrnt").string();
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    cfl_set_int(f, field::width, 4);
    cfl_set_int(f, field::height, 1);
    const std::vector<std::uint8_t> line(4, 1);
    ASSERT_EQ(cfl_put_line(f, line), 0);
    ASSERT_EQ(cfl_set_image(f, 1), 0);
    cfl_set_int(f, field::width, 4);
    cfl_set_int(f, field::height, 1);
    ASSERT_EQ(cfl_put_line(f, line), 0);
    cfl_close(f);
    auto bytes = cfl_test::read_bytes(name);
    const std::size_t second = 1028; // the first image is 1024 + 4 bytes
    // Confirms that the two bytes at 528 of the first header hold the position of the second image
    // before the same field is changed in the second header.
    ASSERT_EQ(bytes[528] | bytes[529] << 8, static_cast<int>(second));
    bytes[second + 528] = 0; // the second image points back at the first
    bytes[second + 529] = 0;
    bytes[second + 528] = 4;
    cfl_test::write_bytes(name, bytes);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::int32_t count = 0;
    cfl_get_int(in, field::image_count, count);
    // A chain that cannot be followed gives a count of 0 and the read_failed status, not the
    // number of images passed so far.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
    EXPECT_EQ(cfl_set_image(in, 3), 1);
    cfl_close(in);
}

} // namespace

namespace {

using namespace cfl;

// Lines read as runs give the runs of the pixels written, after a line header in that mode, and a
// buffer too small reports the size needed and leaves the line to be read again.
TEST(QrntRuns, LinesAsRuns) {
    install_driver_table(qrnt_only);
    const auto name = (cfl_test::scratch_dir() / "runs.qrnt").string();
    struct Case {
        Layout l;
        std::vector<std::uint8_t> line;
        std::vector<std::uint16_t> want;
    };
    const Case cases[] = {
        {{29}, {5, 5, 5, 1, 2, 2}, {5, 3, 1, 1, 2, 2}},
        {{10, 0, true}, {4, 4, 7}, {0x5900, 6, 1, 0, 4, 2, 7, 1}},
        {{9}, {0x00, 0x0F}, {4, 4, 8}}, // 16 pixels: 4 off, 4 on, 8 off
        {{9}, {0xFF, 0xFF}, {0, 16, 0}},
    };
    for (const Case& c : cases) {
        // For type 9 the two line bytes hold 16 packed pixels; the other cases have one byte a
        // pixel. The bytes 0x00, 0x0F form the word 0x0F00, which is 4 off, 4 on and 8 off.
        const int w = c.l.type == 9 ? 16 : static_cast<int>(c.line.size());
        CFILE* f = create(name, c.l, w, 2);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < 2; ++y)
            ASSERT_EQ(cfl_put_line(f, c.line), 0);
        cfl_close(f);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint16_t> runs(64, 0xEEEE);
        // The size is in bytes, going in as the room available and coming out as the size needed
        // or used. Two bytes are too few for any case, so the first call must fail and report
        // twice the number of words.
        std::int32_t size = 2;
        EXPECT_EQ(cfl_get_rle_line(in, runs, size), 1);
        EXPECT_EQ(cfl_last_status(), status::run_buffer_small);
        EXPECT_EQ(size, static_cast<std::int32_t>(2 * c.want.size()));
        for (int y = 0; y < 2; ++y) {
            size = 128;
            ASSERT_EQ(cfl_get_rle_line(in, runs, size), 0)
                << describe(c.l) << " " << std::hex << cfl_last_status();
            auto want = c.want;
            if (c.l.line_headers) want[2] = static_cast<std::uint16_t>(y + 1); // line numbers from 1
            EXPECT_EQ(std::vector<std::uint16_t>(runs.begin(), runs.begin() + size / 2), want)
                << describe(c.l) << " line " << y;
        }
        cfl_close(in);
    }
}

// Splits a run list into lines of w pixels: bilevel lines hold an odd count (a closing run of 0
// after an even count), pair lines their pairs.
std::vector<std::vector<std::uint16_t>> split_runs(const std::vector<std::uint16_t>& runs, int w,
                                                   bool bilevel) {
    std::vector<std::vector<std::uint16_t>> lines;
    std::size_t k = 0;
    while (k < runs.size()) {
        std::vector<std::uint16_t> line;
        int x = 0;
        // A line ends when its runs add up to w pixels; the list itself has no marks between
        // lines.
        while (x < w && k < runs.size()) {
            if (bilevel) {
                x += runs[k];
                line.push_back(runs[k++]);
            } else if (k + 1 < runs.size()) {
                x += runs[k + 1];
                line.push_back(runs[k]);
                line.push_back(runs[k + 1]);
                k += 2;
            } else {
                break;
            }
        }
        // A bilevel line starts with an off run and ends with one, so its count is odd. If an on
        // run reaches the width, a 0 follows that belongs to this line and not to the next. With w
        // = 16, the list 0, 16, 0, 4, 4, 8 splits into 0, 16, 0 and 4, 4, 8.
        if (bilevel && (line.size() & 1) == 0 && k < runs.size() && runs[k] == 0) line.push_back(runs[k++]);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::uint8_t> expand_runs(const std::vector<std::uint16_t>& runs, int w, bool bilevel) {
    if (bilevel) {
        std::vector<std::uint16_t> words(static_cast<std::size_t>(w + 15) / 16, 0);
        // The call returns the number of pixels set, so runs that do not add up to the width are
        // caught here. The words are then split low byte first to match the bytes of band_line.
        EXPECT_EQ(cfl_runs_to_bits(w, runs, words.data()), w);
        std::vector<std::uint8_t> out(2 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            out[2 * i] = static_cast<std::uint8_t>(words[i]);
            out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        return out;
    }
    // Pairs are a value and its count, each value repeated count times.
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k + 1 < runs.size(); k += 2)
        out.insert(out.end(), runs[k + 1], static_cast<std::uint8_t>(runs[k]));
    return out;
}

// Tiled files give their lines as runs from the buffered tile row (any multiple of 32 as the tile
// size), whole tiles as runs, and take tiles written as runs; a Group 4 image gives a strip's runs.
TEST(QrntRuns, TilesAndStripsAsRuns) {
    install_driver_table(qrnt_only);
    // Both tile sizes give two tiles across: 96 leaves a column 4 wide and a single tile row, 64
    // gives 2 by 2 tiles. The tile loop below depends on this when it uses t % 2 and t / 2 as
    // column and row.
    const int w = 100, h = 70;
    for (const Layout l : {Layout{2, 0, false, 96}, Layout{9, 0, false, 64}}) {
        SCOPED_TRACE(describe(l));
        const bool bits = l.type == 9;
        const auto name = (cfl_test::scratch_dir() / "tiled_runs.qrnt").string();
        write_image(name, l, w, h);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint16_t> runs(4 * w + 16);
        for (int y : {0, 1, 69, 64, 5}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            // Four bytes are too few. The next call gets the full buffer without a seek in between
            // and must return the same line.
            std::int32_t size = 4;
            EXPECT_EQ(cfl_get_rle_line(in, runs, size), 1);
            EXPECT_EQ(cfl_last_status(), status::run_buffer_small);
            size = static_cast<std::int32_t>(2 * runs.size());
            ASSERT_EQ(cfl_get_rle_line(in, runs, size), 0) << y << std::hex << " " << cfl_last_status();
            const std::vector<std::uint16_t> line(runs.begin(), runs.begin() + size / 2);
            EXPECT_EQ(expand_runs(line, w, bits), band_line(l, w, y, 0)) << y;
        }

        // Tile by tile as runs; the same runs written as tiles give the same image.
        const auto copy = (cfl_test::scratch_dir() / "tiled_runs_copy.qrnt").string();
        CFILE* out = create(copy, l, w, h);
        ASSERT_NE(out, nullptr);
        std::int32_t tiles = 0;
        cfl_get_int(in, field::tiles_across, tiles);
        std::int32_t down = 0;
        cfl_get_int(in, field::tiles_down, down);
        tiles *= down;
        ASSERT_EQ(cfl_seek(in, 0), 0);
        ASSERT_EQ(cfl_seek(out, 0), 0);
        const int size = l.tile;
        for (int t = 0; t < tiles; ++t) {
            // The part of the tile inside the image. With tiles of 64, tile 3 is min(64, 100 - 64)
            // = 36 wide and min(64, 70 - 64) = 6 high.
            const int tw = std::min(size, w - t % 2 * size), th = std::min(size, h - t / 2 * size);
            std::vector<std::uint16_t> tile_runs(std::size_t{8} * size * size);
            // Sixteen bytes are too few, so the first call fails and sets bytes to the need. The
            // same variable is then the room for the second call, which tests that the reported
            // size is really enough.
            std::int32_t bytes = 16;
            EXPECT_EQ(cfl_get_rle_tile(in, tile_runs.data(), bytes, nullptr), 1);
            EXPECT_EQ(cfl_last_status(), status::run_buffer_small);
            ASSERT_LE(bytes, static_cast<std::int32_t>(2 * tile_runs.size()));
            ASSERT_EQ(cfl_get_rle_tile(in, tile_runs.data(), bytes, nullptr), 0) << t;
            tile_runs.resize(static_cast<std::size_t>(bytes) / 2);
            const auto lines = split_runs(tile_runs, tw, bits);
            // As many lines as the tile is high, which shows that runs stop at the end of each
            // tile line and do not go on into the next.
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(th)) << t;
            for (int y = 0; y < th; ++y) {
                auto want = band_line(l, w, t / 2 * size + y, 0);
                const auto got = expand_runs(lines[std::size_t(y)], tw, bits);
                if (bits) {
                    // Compare the tile's pixels: shift the image line to the tile's first column.
                    for (int x = 0; x < tw; ++x) {
                        // The image line and the tile line start at different pixels, and the
                        // tile's first column need not line up with the byte comparison, so bits
                        // are compared one by one. Both sides use the bit order of set_bit.
                        const int ix = t % 2 * size + x;
                        const bool a =
                            (want[2 * std::size_t(ix >> 4) + ((ix & 15) < 8)] >> (7 - (ix & 7))) & 1;
                        const bool b = (got[2 * std::size_t(x >> 4) + ((x & 15) < 8)] >> (7 - (x & 7))) & 1;
                        ASSERT_EQ(a, b) << t << " " << x << " " << y;
                    }
                } else {
                    EXPECT_EQ(got,
                              std::vector<std::uint8_t>(want.begin() + std::ptrdiff_t(t % 2) * size,
                                                        want.begin() + std::ptrdiff_t(t % 2) * size + tw))
                        << t << " " << y;
                }
            }
            // The slot is called directly on the handle, so the test takes the handle's lock
            // itself. The guard ends with the loop body, before cfl_close(out) is called.
            std::scoped_lock guard(out->lock);
            const std::int32_t count[1] = {bytes};
            // The writing slot returns the number of pixels stored; for a cut tile that is its
            // part inside the image, not the full tile.
            ASSERT_EQ(out->slots.Putrletile(*out, tile_runs.data(), std::span<const std::int32_t>(count)),
                      tw * th)
                << t;
        }
        cfl_close(out);
        ASSERT_EQ(cfl_last_status(), 0);
        cfl_close(in);
        in = cfl_open_r(copy);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint8_t> line(band_bytes(l, w));
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(cfl_get_line(in, line), 0);
            ASSERT_EQ(line, band_line(l, w, y, 0)) << y;
        }
        cfl_close(in);
    }

    // A uniform tile gives its fill value, or a run of it for each of its lines.
    const auto name = (cfl_test::scratch_dir() / "uniform_runs.qrnt").string();
    // 40 by 40 pixels in tiles of 32 give 2 by 2 tiles, the second one 8 wide and 32 high.
    CFILE* f = create(name, Layout{2, 0, false, 32}, 40, 40);
    ASSERT_NE(f, nullptr);
    for (int t = 0; t < 4; ++t)
        ASSERT_EQ(cfl_put_uniform_tile(f, 0x33), 0);
    cfl_close(f);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::vector<std::uint16_t> runs(64);
    std::int32_t bytes = 128, fill = 0;
    // With a place for the fill value, a uniform tile is reported as that value. Without one, as
    // in the next call, it is spelled out in runs: 32 lines of one pair, two words each, make 128
    // bytes and fill the buffer exactly.
    ASSERT_EQ(cfl_get_rle_tile(in, runs.data(), bytes, &fill), 0);
    EXPECT_EQ(fill, 0x33);
    bytes = 128;
    ASSERT_EQ(cfl_get_rle_tile(in, runs.data(), bytes, nullptr), 0); // tile 1: 8 wide, 32 high
    EXPECT_EQ(bytes, 32 * 4);
    EXPECT_EQ(runs[0], 0x33);
    EXPECT_EQ(runs[1], 8);
    cfl_close(in);
}

TEST(QrntRuns, StripsOfAGroup4Image) {
    install_driver_table(qrnt_only);
    const int w = 300, h = 260;
    const cfl_test::Bilevel image = cfl_test::noise_image(w, h, 4);
    const auto name = (cfl_test::scratch_dir() / "strips.qrnt").string();
    CFILE* f = create(name, Layout{data_type::ccitt_g4}, w, h);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < h; ++y) {
        const auto words = cfl_test::line_words(image, y);
        std::vector<std::uint8_t> b(2 * words.size());
        std::memcpy(b.data(), words.data(), b.size());
        ASSERT_EQ(cfl_put_line(f, b), 0);
    }
    cfl_close(f);
    // With 64 lines a strip the image has five strips, the last of them 260 - 256 = 4 lines high.
    // With 0 the strip length is not set and the whole image is one strip.
    for (int strip_lines : {64, 0}) {
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        if (strip_lines) {
            ASSERT_EQ(cfl_set_int(in, field::strip_lines, strip_lines), 0);
        }
        const int lines = strip_lines ? strip_lines : h;
        for (int strip : strip_lines ? std::vector<int>{2, 0, 4} : std::vector<int>{0}) {
            ASSERT_EQ(cfl_seek(in, strip), 0);
            std::vector<std::uint16_t> runs(std::size_t(w) * lines);
            std::scoped_lock guard(in->lock);
            SCOPED_TRACE(testing::Message() << strip_lines << " " << strip);
            // The handle carries the room for runs in bytes, and the slot replaces it with the
            // size needed or used. Eight bytes are too few for a strip, so the call returns 0
            // strips and reports the need.
            in->run_buffer_size = 8;
            EXPECT_EQ(in->slots.Getrlestrip(*in, 1, runs.data()), 0);
            EXPECT_EQ(in->status, status::run_buffer_small);
            ASSERT_LE(in->run_buffer_size, static_cast<std::int32_t>(2 * runs.size()));
            // The position and the room are both inputs of the slot. The position is put back by
            // hand, so the second call reads this strip wherever the refused call left it; the
            // room already holds the reported need.
            in->current_line = strip;
            ASSERT_EQ(in->slots.Getrlestrip(*in, 1, runs.data()), 1)
                << strip << std::hex << " " << in->status;
            EXPECT_EQ(in->current_line, strip + 1);
            runs.resize(static_cast<std::size_t>(in->run_buffer_size) / 2);
            const auto split = split_runs(runs, w, true);
            // The last strip is short: for strip 4 of 64 lines, min(64, 260 - 256) = 4.
            const int count = std::min(lines, h - strip * lines);
            ASSERT_EQ(split.size(), static_cast<std::size_t>(count)) << strip;
            for (int y = 0; y < count; ++y) {
                const auto words = cfl_test::line_words(image, strip * lines + y);
                std::vector<std::uint8_t> want(2 * words.size());
                std::memcpy(want.data(), words.data(), want.size());
                EXPECT_EQ(expand_runs(split[std::size_t(y)], w, true), want) << strip << " " << y;
            }
        }
        cfl_close(in);
    }
    // Lines of the coded image come as runs too.
    CFILE* lines = cfl_open_r(name);
    ASSERT_NE(lines, nullptr);
    for (int y : {0, 1, 2}) {
        // Enough for the worst line: one run for every pixel, a leading off run of 0 and a closing
        // one.
        std::vector<std::uint16_t> runs(std::size_t(w) + 2);
        std::int32_t size = static_cast<std::int32_t>(2 * runs.size());
        ASSERT_EQ(cfl_get_rle_line(lines, runs, size), 0) << y << std::hex << " " << cfl_last_status();
        runs.resize(static_cast<std::size_t>(size) / 2);
        const auto words = cfl_test::line_words(image, y);
        std::vector<std::uint8_t> want(2 * words.size());
        std::memcpy(want.data(), words.data(), want.size());
        EXPECT_EQ(expand_runs(runs, w, true), want) << y;
    }
    cfl_close(lines);
    CFILE* g3 = create(name, Layout{data_type::ccitt_g3}, 16, 1);
    std::vector<std::uint8_t> blank(2, 0);
    ASSERT_EQ(cfl_put_line(g3, blank), 0);
    cfl_close(g3);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::vector<std::uint16_t> runs(16);
    {
        std::scoped_lock guard(in->lock);
        in->run_buffer_size = 32;
        // A Group 3 image does not give strips as runs, even with enough room; the slot returns 0
        // and the status says unsupported.
        EXPECT_EQ(in->slots.Getrlestrip(*in, 1, runs.data()), 0);
        EXPECT_EQ(in->status, status::unsupported);
    }
    cfl_close(in);
}

} // namespace

namespace {

// Runs written and read back give the same runs and the same pixels.
TEST(QrntRuns, RunsWrittenReadBack) {
    install_driver_table(qrnt_only);
    const auto name = (cfl_test::scratch_dir() / "putruns.qrnt").string();
    struct Case {
        Layout l;
        int w;
        std::vector<std::uint16_t> runs;
    };
    // The counts of each case add up to its width: 3 + 5 + 12 = 20 for the first. Type 25 uses
    // four words a run, three band values and a count, so its counts 2 and 3 make 5 pixels.
    const Case cases[] = {
        {{9}, 20, {3, 5, 12}},
        {{9, 0, true}, 20, {0, 20, 0}},
        {{29}, 9, {7, 4, 1, 1, 9, 4}},
        {{10, 0, true}, 6, {300 & 0xFF, 2, 8, 4}},
        {{25}, 5, {1, 2, 3, 2, 9, 8, 7, 3}},
    };
    for (const Case& c : cases) {
        CFILE* f = create(name, c.l, c.w, 2);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < 2; ++y)
            ASSERT_EQ(cfl_put_rle_line(f, c.runs), 0)
                << describe(c.l) << std::hex << " " << cfl_last_status();
        // Refused on two grounds: both lines of the image are already written, and one word does
        // not describe a line of any of these widths.
        const std::vector<std::uint16_t> short_runs = {1};
        EXPECT_EQ(cfl_put_rle_line(f, short_runs), 1);
        cfl_close(f);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint16_t> runs(64);
        for (int y = 0; y < 2; ++y) {
            std::int32_t size = 128;
            ASSERT_EQ(cfl_get_rle_line(in, runs, size), 0) << describe(c.l);
            // In line-header mode the four header words come back in front of the runs, although
            // they were not part of what was passed in for writing.
            const std::size_t skip = c.l.line_headers ? 4 : 0;
            EXPECT_EQ(std::vector<std::uint16_t>(runs.begin() + static_cast<std::ptrdiff_t>(skip),
                                                 runs.begin() + size / 2),
                      c.runs)
                << describe(c.l);
        }
        cfl_close(in);
    }
}

} // namespace

namespace {

// The text-header files need a second driver. The table is installed by the test that uses it and
// replaced by the next test's own.
const FormatDriver text_and_qrnt[] = {cfl::qrnt::driver(), cfl::qrnt::text_header_driver()};

// The text-header form: its description read, its lines read as three bands, writing refused.
TEST(QrntTextHeader, ReadAndRefuseWrites) {
    install_driver_table(text_and_qrnt);
    // One value a line: 1, the type name, width 6, height 2, four zeros, then the title and a
    // comment. It starts at byte 8, after the seven-byte mark and a zero, within the 1024-byte
    // header.
    const std::string text = "1\nrgb\n6\n2\n0\n0\n0\n0\nTitle of the image\nA comment\n";
    std::vector<std::uint8_t> b(1024, 0);
    std::copy_n("Raster!", 7, b.begin());
    std::copy(text.begin(), text.end(), b.begin() + 8);
    for (int y = 0; y < 2; ++y) {
        // The bands of a line are coded one after another into the same buffer. Each is coded on
        // its own, so a run does not cross from one band to the next.
        std::vector<std::uint8_t> codes;
        const std::uint8_t bands[3][6] = {{1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, {9, 9, 9, 8, 8, 8}};
        for (const auto& band : bands)
            cfl::qrnt::code_modified_run_length(band, 6, codes);
        b.insert(b.end(), codes.begin(), codes.end());
    }
    const auto name = (cfl_test::scratch_dir() / "text.raster").string();
    cfl_test::write_bytes(name, b);
    // Opened for reading and writing, so the refused write further down comes from the format and
    // not from a read-only handle.
    CFILE* in = cfl_open_rw(name);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::int32_t w = 0, h = 0, type = 0;
    cfl_get_int(in, field::width, w);
    cfl_get_int(in, field::height, h);
    cfl_get_int(in, field::data_type, type);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(type, data_type::rgb_compressed);
    HdrValue v;
    ASSERT_EQ(cfl_get_hdr_data(in, field::creator, v), 0);
    EXPECT_EQ(v.text, "Title of the image");
    // The comment line of the text is not offered as a description: the field is reported as
    // absent, while the title is found as the creator.
    EXPECT_EQ(cfl_get_hdr_data(in, field::description, v), 1);
    EXPECT_EQ(cfl_last_status(), status::field_absent);
    std::vector<std::uint8_t> r(6), g(6), bl(6);
    ASSERT_EQ(cfl_get_line(in, r, g, bl), 0);
    EXPECT_EQ(g, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bl, (std::vector<std::uint8_t>{9, 9, 9, 8, 8, 8}));
    EXPECT_NE(cfl_put_line(in, r, g, bl), 0);
    cfl_close(in);
    // Neither the refused write nor the close may have changed the file.
    EXPECT_EQ(cfl_test::read_bytes(name), b);

    // Byte 8 is the first character of the text. Any file that starts it with 2 instead of 1 here
    // must be refused as a bad header.
    b[8] = '2';
    cfl_test::write_bytes(name, b);
    EXPECT_EQ(cfl_open_r(name), nullptr);
    EXPECT_EQ(cfl_last_status(), status::bad_header);
}

} // namespace

namespace {

// A file rebuilt from another one's header and data reads as the original; a refused copy fails.
TEST(QrntCopy, HeaderAndDataCopied) {
    install_driver_table(qrnt_only);
    const auto from = (cfl_test::scratch_dir() / "copy_from.qrnt").string();
    const auto to = (cfl_test::scratch_dir() / "copy_to.qrnt").string();
    write_image(from, Layout{27}, 19, 6);
    CFILE* src = cfl_open_r(from);
    ASSERT_NE(src, nullptr);
    CFILE* dst = cfl_open_w(to);
    ASSERT_NE(dst, nullptr);
    {
        // Both handles are used by the slot, so both locks are taken, in one step that cannot
        // deadlock. The block ends before cfl_write_header, which is called without the locks
        // held.
        std::scoped_lock guard(src->lock, dst->lock);
        ASSERT_EQ(dst->slots.init_std_hdr(*src, *dst), 0);
    }
    ASSERT_EQ(cfl_write_header(dst), 0);
    {
        std::scoped_lock guard(src->lock, dst->lock);
        // The data can follow only after the header: init_std_hdr takes over the description,
        // cfl_write_header puts it in the file, and copydata then adds the coded data unchanged.
        ASSERT_EQ(dst->slots.copydata(*src, *dst), 0);
        // The flag marks the source as one that must not be copied. The slot then fails and leaves
        // its status on the source handle, not on the destination.
        src->flags |= flag::no_copy;
        EXPECT_EQ(src->slots.copydata(*src, *dst), 1);
        EXPECT_EQ(src->status, status::feature_qrnt_header);
    }
    cfl_close(dst);
    cfl_close(src);
    // Byte for byte equal, which holds for header and data together and is stricter than comparing
    // pixels.
    EXPECT_EQ(cfl_test::read_bytes(to), cfl_test::read_bytes(from));
}

} // namespace

namespace {

// An image with two overviews: a 40-word directory, overview data from multiples of 8 bytes, and
// each overview read back by selecting it.
TEST(QrntOverviews, WrittenPlacedAndReadBack) {
    install_driver_table(qrnt_only);
    const auto name = (cfl_test::scratch_dir() / "overviews.qrnt").string();
    const int sizes[3][2] = {{9, 6}, {5, 3}, {3, 2}};
    CFILE* f = create(name, Layout{29}, 9, 6);
    ASSERT_NE(f, nullptr);
    // The number of overviews is set before the first line, because the header written then must
    // already have room for their entries.
    ASSERT_EQ(cfl_set_int(f, field::overview_count, 2), 0);
    // -1 stands for the full image and 0 and 1 for its overviews, so sizes and pixel values are
    // looked up with k + 1.
    for (int k = -1; k < 2; ++k) {
        if (k >= 0) {
            ASSERT_EQ(cfl_set_overview(f, k), 0) << std::hex << cfl_last_status();
            ASSERT_EQ(cfl_set_int(f, field::width, sizes[k + 1][0]), 0);
            ASSERT_EQ(cfl_set_int(f, field::height, sizes[k + 1][1]), 0);
        }
        for (int y = 0; y < sizes[k + 1][1]; ++y) {
            const std::vector<std::uint8_t> line(static_cast<std::size_t>(sizes[k + 1][0]),
                                                 static_cast<std::uint8_t>(40 * (k + 1) + y));
            ASSERT_EQ(cfl_put_line(f, line), 0) << k << " " << y;
        }
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    const auto bytes = cfl_test::read_bytes(name);
    // Byte 540 of the header holds the position of the packets, counted from the start of the
    // file.
    const std::size_t packets = static_cast<std::size_t>(le32(bytes, 540));
    ASSERT_EQ(packets, 1024u);
    EXPECT_EQ(le32(bytes, packets + 4), 36); // 40 words in all
    EXPECT_EQ(le32(bytes, packets + 16), 2);
    // The packets make this header longer than 1024 bytes, so the start of the data is worked out
    // from the length word.
    const std::int64_t data = 2 * (bytes[2] | bytes[3] << 8) + 4;
    for (int k = 0; k < 2; ++k) {
        // After 20 bytes come two 16-byte entries, one per overview, and then 12-byte entries that
        // begin with the data offset. For overview 1 that is packets + 20 + 32 + 12.
        const std::int64_t offset = le32(bytes, packets + 20 + 32 + 12 * static_cast<std::size_t>(k));
        EXPECT_GT(offset, 0);
        // The file position has to be a multiple of 8, not the stored offset, which counts from
        // the start of the data.
        EXPECT_EQ((data + offset) % 8, 0) << k;
        EXPECT_EQ(le32(bytes, packets + 20 + 16 * static_cast<std::size_t>(k)), sizes[k + 1][1]);
    }

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    std::int32_t count = 0;
    cfl_get_int(in, field::overview_count, count);
    EXPECT_EQ(count, 2);
    // Goes to the smallest overview, back to the full image and then to the first overview, so the
    // size fields must follow every selection.
    for (int k : {1, -1, 0}) {
        ASSERT_EQ(cfl_set_overview(in, k), 0) << k;
        std::int32_t w = 0, h = 0;
        cfl_get_int(in, field::width, w);
        cfl_get_int(in, field::height, h);
        EXPECT_EQ(w, sizes[k + 1][0]);
        EXPECT_EQ(h, sizes[k + 1][1]);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
        for (int y = h - 1; y >= 0; --y) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            ASSERT_EQ(cfl_get_line(in, line), 0) << k << " " << y;
            EXPECT_EQ(line, std::vector<std::uint8_t>(static_cast<std::size_t>(w),
                                                      static_cast<std::uint8_t>(40 * (k + 1) + y)));
        }
    }
    EXPECT_EQ(cfl_set_overview(in, 2), 1);
    EXPECT_EQ(cfl_last_status(), status::no_such_overview);

    // A copy made of the header, the data and the overview entries reads its overviews back.
    const auto copy = (cfl_test::scratch_dir() / "overviews_copy.qrnt").string();
    // The copy is given room for 0, 1 and 2 overviews. The source has two, so the first two rounds
    // must be refused and only the third goes on to copy.
    for (int room : {0, 1, 2}) {
        CFILE* out = cfl_open_w(copy);
        ASSERT_NE(out, nullptr);
        // unique_lock is used so that the lock on the new file can be given up in the middle of
        // the block, before cfl_close is called on it. The source stays locked for the whole
        // round.
        std::unique_lock guard_in(in->lock), guard_out(out->lock);
        ASSERT_EQ(out->slots.init_std_hdr(*in, *out), 0);
        if (room) {
            ASSERT_EQ(out->slots.Set_hdr_data(*out, field::overview_count, HdrValue{room, {}, {}, {}}), 0);
        }
        const int refused = out->slots.init_ov(*in, *out);
        EXPECT_EQ(refused, room < 2 ? 1 : 0) << room;
        if (refused) {
            EXPECT_EQ(out->status, status::no_overviews);
            guard_out.unlock();
            cfl_close(out);
            continue;
        }
        ASSERT_EQ(out->slots.Wrt_hdr(*out), 0);
        ASSERT_EQ(out->slots.copydata(*in, *out), 0);
        guard_out.unlock();
        cfl_close(out);
    }
    cfl_close(in);
    in = cfl_open_r(copy);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cfl_set_overview(in, 1), 0);
    std::vector<std::uint8_t> line(3);
    ASSERT_EQ(cfl_seek(in, 1), 0);
    ASSERT_EQ(cfl_get_line(in, line), 0);
    EXPECT_EQ(line, std::vector<std::uint8_t>(3, 81));
    cfl_close(in);
}

// A tiled image with a tiled and an untiled overview: each keeps its own tiling, the tiled overview
// begins with its own tile directory, and all three read back in any order.
TEST(QrntOverviews, TiledOverviewsKeepTheirOwnDirectory) {
    install_driver_table(qrnt_only);
    const auto name = (cfl_test::scratch_dir() / "tiled_overviews.qrnt").string();
    struct Level {
        int w, h, tile;
    };
    // Three levels with three tilings: 64, 32 and none. The last one shows that an overview does
    // not take over the tiling of the full image.
    const Level levels[3] = {{100, 70, 64}, {50, 35, 32}, {25, 18, 0}};
    const auto pixel = [](int k, int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 3 + 60 * k); };
    CFILE* f = create(name, Layout{data_type::bytes, 0, false, 64}, 100, 70);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cfl_set_int(f, field::overview_count, 2), 0);
    for (int k = 0; k < 3; ++k) {
        const Level& l = levels[k];
        if (k > 0) {
            ASSERT_EQ(cfl_set_overview(f, k - 1), 0) << std::hex << cfl_last_status();
            // The untiled level sets nothing, so its tile width has to come out as 0 by itself;
            // the read loop checks that.
            if (l.tile) {
                ASSERT_EQ(cfl_set_int(f, field::tile_width, l.tile), 0);
            }
            ASSERT_EQ(cfl_set_int(f, field::width, l.w), 0);
            ASSERT_EQ(cfl_set_int(f, field::height, l.h), 0);
        }
        for (int y = 0; y < l.h; ++y) {
            std::vector<std::uint8_t> line(static_cast<std::size_t>(l.w));
            for (int x = 0; x < l.w; ++x)
                line[std::size_t(x)] = pixel(k, x, y);
            ASSERT_EQ(cfl_put_line(f, line), 0) << k << " " << y << std::hex << " " << cfl_last_status();
        }
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    const auto file = cfl_test::read_bytes(name);
    const std::size_t packets = static_cast<std::size_t>(le32(file, 540));
    const std::size_t data = 2 * std::size_t(file[2] | file[3] << 8) + 4;
    EXPECT_EQ(le32(file, packets + 20 + 8) >> 16, 1);      // overview 0 is tiled
    EXPECT_EQ(le32(file, packets + 20 + 16 + 8) >> 16, 0); // overview 1 is not
    // The stored offset leads to the overview's own tile directory, not straight to its pixels.
    const std::size_t ov0 = data + static_cast<std::size_t>(le32(file, packets + 20 + 32));
    EXPECT_EQ(ov0 % 8, 0u);
    EXPECT_EQ(file[ov0] | file[ov0 + 2] << 8, 1 | 7 << 8); // a tile directory packet
    EXPECT_EQ(le32(file, ov0 + 120), 32);
    // Its bytes written count the directory and its four tiles.
    const std::int32_t written = le32(file, packets + 20 + 32 + 4);
    std::int32_t tiles = 0;
    // 50 by 35 pixels in tiles of 32 give 2 by 2 tiles. Their byte counts are the second values of
    // the 12-byte entries, which start 128 bytes into the directory.
    for (std::size_t t = 0; t < 4; ++t)
        tiles += le32(file, ov0 + 128 + 12 * t + 4);
    EXPECT_EQ(written, tiles + 128 + 4 * 12);

    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    // k indexes the levels and k - 1 is the overview number, so 0 selects the full image. Overview
    // 0 comes first and last, which shows that another level's directory does not stay in use.
    for (int k : {1, 2, 0, 1}) {
        const Level& l = levels[k];
        ASSERT_EQ(cfl_set_overview(in, k - 1), 0) << k << std::hex << " " << cfl_last_status();
        std::int32_t w = 0, h = 0, tile = -1;
        cfl_get_int(in, field::width, w);
        cfl_get_int(in, field::height, h);
        cfl_get_int(in, field::tile_width, tile);
        EXPECT_EQ(w, l.w);
        EXPECT_EQ(h, l.h);
        EXPECT_EQ(tile, l.tile);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
        for (int y : {l.h - 1, 0, l.h / 2, 33 % l.h}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            ASSERT_EQ(cfl_get_line(in, line), 0) << k << " " << y << std::hex << " " << cfl_last_status();
            for (int x = 0; x < l.w; ++x)
                ASSERT_EQ(line[std::size_t(x)], pixel(k, x, y)) << k << " " << x << " " << y;
        }
    }
    cfl_close(in);
}

} // namespace

namespace {

// Group 3 and Group 4 coded images: lines in order and by seeks read what was written, and data
// cut short fails with a status.
TEST(QrntCcitt, CodedImagesRoundTrip) {
    install_driver_table(qrnt_only);
    const int w = 77, h = 41;
    for (int type : {data_type::ccitt_g3, data_type::ccitt_g4}) {
        SCOPED_TRACE(type);
        const auto name = (cfl_test::scratch_dir() / "ccitt.qrnt").string();
        // The lines are built and sized as plain bilevel ones; the coded type is used for the file
        // alone.
        const Layout bits{1};
        CFILE* f = create(name, Layout{type}, w, h);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(cfl_put_line(f, band_line(bits, w, y, 0)), 0)
                << y << std::hex << " " << cfl_last_status();
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        // Goes on line by line, jumps to the end and then back twice. Group 4 codes each line
        // against the one above it, so a backward seek cannot simply start decoding at the wanted
        // line.
        for (int y : {0, 1, 2, 40, 13, 7, 39}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            std::vector<std::uint8_t> line(band_bytes(bits, w));
            ASSERT_EQ(cfl_get_line(in, line), 0) << y << std::hex << " " << cfl_last_status();
            auto want = band_line(bits, w, y, 0);
            const std::uint16_t mask = static_cast<std::uint16_t>(0xFFFF << (16 - (w & 15)));
            for (auto* v : {&want, &line}) {
                const std::size_t last = v->size() - 2;
                const std::uint16_t word =
                    static_cast<std::uint16_t>(((*v)[last] | (*v)[last + 1] << 8) & mask);
                (*v)[last] = static_cast<std::uint8_t>(word);
                (*v)[last + 1] = static_cast<std::uint8_t>(word >> 8);
            }
            EXPECT_EQ(line, want) << y;
        }
        cfl_close(in);
        auto bytes = cfl_test::read_bytes(name);
        // Keeps the header and a third of the coded data. The open has to succeed, and some of the
        // 41 reads must then fail.
        bytes.resize(1024 + (bytes.size() - 1024) / 3);
        cfl_test::write_bytes(name, bytes);
        in = cfl_open_r(name);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint8_t> line(band_bytes(bits, w));
        int failed = 0;
        for (int y = 0; y < h; ++y)
            if (cfl_get_line(in, line) != 0) ++failed;
        EXPECT_GT(failed, 0);
        cfl_close(in);
    }
}

// A coded image whose header claims far more lines than its data holds: the lines present read,
// the others fail, and nothing is sized by the claimed height.
TEST(QrntCcitt, ClaimedHeightBeyondTheData) {
    install_driver_table(qrnt_only);
    // 64 is a multiple of 16, so lines have no padding bits and can be compared directly.
    const int w = 64, h = 20;
    const auto name = (cfl_test::scratch_dir() / "ccitt_tall.qrnt").string();
    CFILE* f = create(name, Layout{data_type::ccitt_g4}, w, h);
    ASSERT_NE(f, nullptr);
    const Layout bits{1};
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(cfl_put_line(f, band_line(bits, w, y, 0)), 0);
    cfl_close(f);
    auto bytes = cfl_test::read_bytes(name);
    const std::uint32_t tall = 1u << 30;
    for (int i = 0; i < 4; ++i)
        bytes[188 + std::size_t(i)] = static_cast<std::uint8_t>(tall >> (8 * i));
    cfl_test::write_bytes(name, bytes);
    EXPECT_EQ(cfl_open_r(name), nullptr);
    EXPECT_EQ(cfl_last_status(), status::bad_header);
    // A claim within what the coded data could hold opens; the lines past the stream then fail.
    const std::uint32_t more = 8 * static_cast<std::uint32_t>(bytes.size() - 1024);
    // The claimed height is now one line for each bit of coded data. The shortest Group 4 line
    // takes one bit, so the open cannot rule this height out.
    for (int i = 0; i < 4; ++i)
        bytes[188 + std::size_t(i)] = static_cast<std::uint8_t>(more >> (8 * i));
    cfl_test::write_bytes(name, bytes);
    for (int strip_lines : {0, 16}) {
        CFILE* in = cfl_open_r(name);
        ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
        if (strip_lines) {
            ASSERT_EQ(cfl_set_int(in, field::strip_lines, strip_lines), 0);
        }
        std::vector<std::uint8_t> line(band_bytes(bits, w));
        ASSERT_EQ(cfl_get_line(in, line), 0) << std::hex << cfl_last_status();
        EXPECT_EQ(line, band_line(bits, w, 0, 0));
        // The seek to the last claimed line is accepted, and the failure comes from the read that
        // finds the coded stream at its end.
        ASSERT_EQ(cfl_seek(in, static_cast<int>(more - 1)), 0);
        EXPECT_EQ(cfl_get_line(in, line), 1);
        EXPECT_EQ(cfl_last_status(), status::read_failed);
        cfl_close(in);
    }
}

// Tiled CCITT images hold one coded stream per tile, cut at the image's edges. Lines written through
// the tile rows and tiles written whole give the same file, and both read back line by line.
TEST(QrntCcitt, TiledImagesRoundTripByLineAndByTile) {
    install_driver_table(qrnt_only);
    // Two by two tiles, with the right column 188 pixels wide and the bottom row 18 lines high.
    const int w = 700, h = 530, tile = 512;
    const cfl_test::Bilevel image = cfl_test::noise_image(w, h, 5);
    const auto line_bytes = [&](int y) {
        const auto words = cfl_test::line_words(image, y);
        std::vector<std::uint8_t> b(2 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            b[2 * i] = static_cast<std::uint8_t>(words[i]);
            b[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        return b;
    };
    for (int type : {data_type::ccitt_g3, data_type::ccitt_g4}) {
        SCOPED_TRACE(type);
        const auto by_line = (cfl_test::scratch_dir() / "ccitt_lines.qrnt").string();
        const auto by_tile = (cfl_test::scratch_dir() / "ccitt_tiles.qrnt").string();
        CFILE* f = create(by_line, Layout{type, 0, false, tile}, w, h);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(cfl_put_line(f, line_bytes(y)), 0) << y << std::hex << " " << cfl_last_status();
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);

        f = create(by_tile, Layout{type, 0, false, tile}, w, h);
        ASSERT_NE(f, nullptr);
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx) {
                std::vector<std::uint8_t> t(std::size_t(tile / 8) * tile, 0);
                // The loop stops at the image's edges and leaves the rest of the tile 0. In the
                // byte index, x / 8 is the plain position and the + 1 or - 1 swaps the two bytes
                // of a word: pixel 0 goes to byte 1 and pixel 8 to byte 0.
                for (int y = 0; y < tile && ty * tile + y < h; ++y)
                    for (int x = 0; x < tile && tx * tile + x < w; ++x)
                        if (image.at(tx * tile + x, ty * tile + y))
                            t[std::size_t(y) * (tile / 8) + std::size_t(x / 8) + ((x & 15) < 8 ? 1 : -1)] |=
                                static_cast<std::uint8_t>(0x80 >> (x & 7));
                ASSERT_EQ(cfl_put_tile(f, t), 0) << tx << " " << ty << std::hex << " " << cfl_last_status();
            }
        cfl_close(f);
        ASSERT_EQ(cfl_last_status(), 0);
        EXPECT_EQ(cfl_test::read_bytes(by_line), cfl_test::read_bytes(by_tile));

        CFILE* in = cfl_open_r(by_tile);
        ASSERT_NE(in, nullptr);
        std::vector<std::uint8_t> line(std::size_t((w + 15) / 16) * 2);
        // 511 and 512 are the last line of the upper tile row and the first of the lower one. The
        // order changes rows several times.
        for (int y : {529, 0, 511, 512, 300, 17}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            ASSERT_EQ(cfl_get_line(in, line), 0) << y << std::hex << " " << cfl_last_status();
            auto want = line_bytes(y);
            // Bits past the width (pixels 700 to 703, in the low byte of the last word) are not kept.
            want[want.size() - 2] &= 0xF0;
            line[line.size() - 2] &= 0xF0;
            EXPECT_EQ(line, want) << y;
        }
        cfl_close(in);

        // A tile whose coded data is cut short fails with a status.
        auto bytes = cfl_test::read_bytes(by_tile);
        // The end of the file belongs to the last tile written, the lower right one, so the lines
        // from 512 on are affected.
        bytes.resize(bytes.size() - 40);
        cfl_test::write_bytes(by_tile, bytes);
        in = cfl_open_r(by_tile);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(cfl_seek(in, 520), 0);
        const int r = cfl_get_line(in, line);
        EXPECT_TRUE(r == 1 && cfl_last_status() != 0) << r;
        cfl_close(in);
    }
}

} // namespace

namespace {

// Fixed-size lines get their whole offset table at once; line-header files learn theirs while
// reading. Either way seeks read the lines written.
TEST(QrntRandomAccess, RandomizeFillsFixedLineOffsets) {
    install_driver_table(qrnt_only);
    unsetenv("CFL_STANDARD");
    const auto name = (cfl_test::scratch_dir() / "random.qrnt").string();
    for (bool headers : {false, true}) {
        SCOPED_TRACE(headers);
        const Layout l{2, 0, headers};
        write_image(name, l, 100, 9);
        if (::testing::Test::HasFatalFailure()) return;
        CFILE* f = cfl_open_r(name);
        ASSERT_NE(f, nullptr);
        {
            std::lock_guard guard(f->lock);
            ASSERT_EQ(f->slots.Randomize(*f), 0);
            // With line headers only the start of the data is known beforehand, because the length
            // of each stored segment is learned by reading it. Plain lines of 100 bytes all follow
            // from the header: line k starts at 1024 + 100 * k.
            if (headers) {
                EXPECT_EQ(f->line_offsets.size(), 1u);
                EXPECT_EQ(f->line_offsets[0], 1024);
            } else {
                ASSERT_EQ(f->line_offsets.size(), 9u);
                for (std::size_t k = 0; k < 9; ++k)
                    EXPECT_EQ(f->line_offsets[k], 1024 + 100 * static_cast<std::int64_t>(k));
            }
        }
        for (int y : {8, 2, 5, 0, 7}) {
            ASSERT_EQ(cfl_seek(f, y), 0);
            expect_line(f, l, 100, y);
            if (::testing::Test::HasFatalFailure()) return;
        }
        cfl_close(f);
    }
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    {
        std::lock_guard guard(f->lock);
        // Announcing more than one image sets the flag, and going back to one clears it again.
        EXPECT_EQ(f->slots.Set_number_of_images(*f, 3), 0);
        EXPECT_NE(f->flags & flag::multi_image, 0u);
        EXPECT_EQ(f->slots.Set_number_of_images(*f, 1), 0);
        EXPECT_EQ(f->flags & flag::multi_image, 0u);
    }
    cfl_close(f);
}

} // namespace

namespace {

// A new file described by a whole status record reads back with that description.
TEST(QrntStatusRecord, SetStatDescribesANewFile) {
    install_driver_table(qrnt_only);
    unsetenv("CFL_STANDARD");
    const auto name = (cfl_test::scratch_dir() / "stat.qrnt").string();
    CFILE* f = cfl_open_w(name);
    ASSERT_NE(f, nullptr);
    {
        std::lock_guard guard(f->lock);
        // Filled before the first line is written, since the record takes the place of setting the
        // fields one by one. Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
        cfl_stat st;
        st.stat_width = 33;
        st.stat_height = 5;
        st.stat_data_type = data_type::bytes;
        st.header_value_a = -300;
        st.header_value_b = 4;
        st.application_type = 7;
        st.stat_matrix[0] = st.stat_matrix[5] = st.stat_matrix[10] = st.stat_matrix[15] = 2.0;
        ASSERT_EQ(f->slots.Set_stat(*f, st), 0) << std::hex << f->status;
    }
    const Layout l{2};
    for (int y = 0; y < 5; ++y)
        ASSERT_EQ(cfl_put_line(f, band_line(l, 33, y, 0)), 0) << std::hex << cfl_last_status();
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);
    CFILE* in = cfl_open_r(name);
    ASSERT_NE(in, nullptr);
    const std::pair<int, std::int32_t> want[] = {{field::width, 33},         {field::height, 5},
                                                 {field::data_type, 2},      {field::header_value_a, -300},
                                                 {field::header_value_b, 4}, {field::application_type, 7}};
    // Reads the description back field by field, so the record and the single fields must agree.
    // The value -300 also tests that the sign is kept.
    for (auto [id, value] : want) {
        std::int32_t got = 0;
        EXPECT_EQ(cfl_get_int(in, id, got), 0) << id;
        EXPECT_EQ(got, value) << id;
    }
    HdrValue m;
    ASSERT_EQ(cfl_get_hdr_data(in, field::matrix, m), 0);
    ASSERT_EQ(m.doubles.size(), 16u);
    EXPECT_EQ(m.doubles[0], 2.0);
    EXPECT_EQ(m.doubles[1], 0.0);
    for (int y = 0; y < 5; ++y)
        expect_line(in, l, 33, y);
    {
        // Asks the reading handle for a whole record too, the way back from Set_stat.
        std::lock_guard guard(in->lock);
        cfl_stat st;
        ASSERT_EQ(in->slots.Get_stat(*in, st), 0);
        EXPECT_EQ(st.header_value_a, -300);
        EXPECT_EQ(st.application_type, 7);
    }
    cfl_close(in);
}

} // namespace

namespace {

// A line segment whose header gives no data words, reached by seeks into a file whose height is
// far beyond its data: each line reads or fails with a status, never copying from an empty segment.
TEST_F(Qrnt, EmptyLineSegmentAfterSeeks) {
    // The file's own first bytes serve as a fixed list of seek targets, so the file carries both
    // the damage and the order in which lines are visited.
    const std::vector<std::uint8_t> bytes =
        cfl_test::read_bytes(std::string(PN_TEST_DATA) + "/empty_segment.qrnt");
    CFILE* f = cfl_open_r(std::string(PN_TEST_DATA) + "/empty_segment.qrnt");
    ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
    std::int32_t w = 0, h = 0;
    cfl_get_int(f, field::width, w);
    cfl_get_int(f, field::height, h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    std::vector<std::uint8_t> r(std::size_t(w) + 16, 0xAA), g(r), b(r);
    std::string outcome;
    for (std::size_t i = 0; i < 16; ++i) {
        // The result of the seek is ignored on purpose: whether it works or not, the read that
        // follows must give a line or fail with a status.
        cfl_seek(f, int(bytes[i] % unsigned(h)));
        const int got = cfl_get_line(f, r, g, b);
        // One character a read: a dot for a line, x for a failure with a status, and a question
        // mark for a failure without one, which the check below does not allow.
        outcome += got == 0 ? '.' : cfl_last_status() != 0 ? 'x' : '?';
    }
    EXPECT_EQ(outcome.find('?'), std::string::npos) << outcome; // no failure without a status
    EXPECT_NE(outcome.find('.'), std::string::npos) << outcome; // some seeks land on stored lines
    cfl_close(f);
}

} // namespace
