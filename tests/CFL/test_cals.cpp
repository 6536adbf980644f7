// The CALS driver: Type I files both ways with ImageMagick, the text header's records, header
// data, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "CFL/CALS/cals.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace {

using namespace cfl;
using namespace cfl_test;
namespace fs = std::filesystem;

const std::string im_convert = "/usr/bin/convert";

// Each test runs with a driver table that holds CALS alone. The directory is created but not
// emptied, so files of an earlier run may still be there and a test has to write what it reads.
class Cals : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so that the table is still alive after SetUp returns.
        static const FormatDriver table[] = {cals_driver()};
        install_driver_table(table);
        ::setenv("CFL_STANDARD", "11", 1);
        dir = scratch_dir() / "cals";
        fs::create_directories(dir);
    }
    // The variable belongs to the whole process; left set, it would reach whatever tests run after
    // this one.
    void TearDown() override { ::unsetenv("CFL_STANDARD"); }
    fs::path dir;
};

// Every line through the library (one buffer of bilevel words), in the given order.
Bilevel read_with_library(const fs::path& p, const std::vector<int>& order = {}) {
    // A failed open gives an empty Bilevel, which then differs from the expected pixels, so
    // callers need no separate check.
    CFILE* h = cfl_open_r(p.string());
    if (!h) return {};
    Bilevel out{h->width, h->height, std::vector<std::uint8_t>(std::size_t(h->width) * h->height)};
    std::vector<int> lines(std::size_t(h->height));
    std::iota(lines.begin(), lines.end(), 0);
    if (!order.empty()) lines = order;
    // Lines arrive as 16-bit words: 203 pixels need 13 words, and one spare word is added.
    std::vector<std::uint16_t> words(std::size_t(h->width + 15) / 16 + 1);
    for (int y : lines) {
        // Without an order the lines are read one after another and the seek is not exercised. A
        // refused seek ends the loop and leaves the remaining pixels 0, whereas a refused line
        // below discards the whole picture.
        if (!order.empty() && cfl_seek(h, y) != 0) break;
        if (cfl_get_line(h, std::span(reinterpret_cast<std::uint8_t*>(words.data()), words.size() * 2)) !=
            0) {
            cfl_close(h);
            return {};
        }
        // The leftmost pixel is the highest bit of its word: pixel 17 is bit 14 of word 1. The
        // words are read as native integers, not as a byte stream.
        for (int x = 0; x < out.width; ++x)
            out.px[std::size_t(y) * out.width + x] = (words[std::size_t(x) / 16] >> (15 - x % 16)) & 1;
    }
    cfl_close(h);
    return out;
}

// Writes a whole picture and returns the resulting status, 0 for success. Raster type,
// orientation, variant and resolution are passed on only when they differ from the defaults here,
// so a plain call also tests the library's own defaults. The fields are set before the first line
// is put.
cfl_status write_with_library(const fs::path& p, const Bilevel& b, char variant = 'B', int resolution = 0,
                              int raster_type = 1, int type = data_type::ccitt_g4, int orientation = 4) {
    CFILE* h = cfl_open_w(p.string());
    if (!h) return cfl_last_status();
    if (raster_type != 1) cfl_set_int(h, 670, raster_type);
    if (orientation != 4) cfl_set_int(h, field::header_value_b, orientation);
    if (variant != 'B') {
        HdrValue v;
        v.text = std::string(1, variant);
        cfl_set_hdr_data(h, 644, v);
    }
    cfl_set_int(h, field::data_type, type);
    cfl_set_int(h, field::width, b.width);
    cfl_set_int(h, field::height, b.height);
    if (resolution) cfl_set_int(h, field::header_value_a, resolution);
    for (int y = 0; y < b.height; ++y) {
        const auto w = line_words(b, y);
        if (cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(w.data()), w.size() * 2))) {
            // The status is saved before the close, since cfl_close sets a status of its own and
            // could hide the reason for the refusal.
            const cfl_status s = cfl_last_status();
            cfl_close(h);
            return s;
        }
    }
    // The status is taken after the close because some failures, such as missing lines, are not
    // reported earlier; see AnImageLeftShortIsReportedAtClose.
    cfl_close(h);
    return cfl_last_status();
}

TEST_F(Cals, TypeOneBothWaysWithImageMagick) {
    if (!fs::exists(im_convert)) GTEST_SKIP() << "ImageMagick absent";
    // 203 is not a multiple of 16 or 8, so the last word and byte of each line are partly filled.
    const Bilevel picture = noise_image(203, 77, 4);
    write_pbm(dir / "source.pbm", picture);
    ASSERT_TRUE(
        run(im_convert + " " + (dir / "source.pbm").string() + " CALS:" + (dir / "theirs.cal").string()));
    EXPECT_EQ(read_with_library(dir / "theirs.cal").px, picture.px);

    // Both header variants have to be understood by ImageMagick and by the library's own reader.
    for (char variant : {'A', 'B'}) {
        SCOPED_TRACE(variant);
        const fs::path ours = dir / (std::string("ours_") + variant + ".cal");
        ASSERT_EQ(write_with_library(ours, picture, variant), 0u);
        ASSERT_TRUE(run(im_convert + " CALS:" + ours.string() + " " + (dir / "back.pbm").string()));
        EXPECT_EQ(read_pbm(dir / "back.pbm").px, picture.px);
        EXPECT_EQ(read_with_library(ours).px, picture.px);
    }
}

TEST_F(Cals, LinesInShuffledOrderAndAsColours) {
    const Bilevel picture = noise_image(150, 60, 9);
    const fs::path file = dir / "shuffle.cal";
    ASSERT_EQ(write_with_library(file, picture), 0u);
    // The order needs one entry for each of the 60 lines: read_with_library visits just the lines
    // listed, and a line left out would stay 0. The generator has a fixed seed, so a failure can
    // be repeated.
    std::vector<int> order(60);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    EXPECT_EQ(read_with_library(file, order).px, picture.px);

    CFILE* h = cfl_open_r(file.string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> r(150), g(150), b(150);
    // The bilevel line is expanded to colour: a set bit becomes 0 (black) and a clear bit 255
    // (white).
    ASSERT_EQ(cfl_read_rgb_line(h, r, g, b), 0);
    for (int x = 0; x < 150; ++x)
        EXPECT_EQ(r[std::size_t(x)], picture.at(x, 0) ? 0 : 255) << x;
    EXPECT_EQ(g, r);
    std::vector<std::uint16_t> runs(4);
    // The size goes both ways and counts bytes, not runs: it enters as the room available, here
    // four 16-bit runs, and after run_buffer_small it holds the room needed. Hence the halving
    // when the buffer is resized.
    std::int32_t size = 8;
    EXPECT_NE(cfl_get_rle_line(h, runs, size), 0) << "a line of many runs in 8 bytes";
    EXPECT_EQ(cfl_last_status(), status::run_buffer_small);
    ASSERT_GT(size, 8);
    runs.resize(std::size_t(size) / 2);
    ASSERT_EQ(cfl_get_rle_line(h, runs, size), 0);
    // The runs alternate in colour but together must cover the line exactly, so their lengths add
    // up to the width.
    int sum = 0;
    for (int i = 0; i < size / 2; ++i)
        sum += runs[std::size_t(i)];
    EXPECT_EQ(sum, 150);
    cfl_close(h);
}

TEST_F(Cals, WrittenHeaderRecords) {
    const Bilevel picture = noise_image(40, 3, 1);
    const fs::path file = dir / "header.cal";
    ASSERT_EQ(write_with_library(file, picture), 0u);
    const auto bytes = read_bytes(file);
    ASSERT_GE(bytes.size(), 2048u);
    // The 2,048-byte header is sixteen records of 128 bytes without line ends; record 7, for
    // example, is bytes 896 to 1023.
    const auto record = [&](int r) {
        return std::string(bytes.begin() + 128L * r, bytes.begin() + 128L * (r + 1));
    };
    EXPECT_EQ(record(0).substr(0, 38), "specversion: MIL-R-28002B, 1, 19930930");
    EXPECT_EQ(record(5).substr(0, 11), "dtype: 1   ");
    // No orientation was set for this file, so this is the text for the default orientation 4, the
    // same pair that HeaderRecordsAreCheckedAtTheOpen reads back as 4.
    EXPECT_EQ(record(6).substr(0, 16), "rorient:   0,270");
    EXPECT_EQ(record(7).substr(0, 22), "rpelcnt:     40,     3");
    EXPECT_EQ(record(8).substr(0, 13), "rdensty:  300") << "an unset density is written as 300";
    EXPECT_EQ(record(15), std::string(128, ' '));

    // This handle is for setting and reading back fields; no line is put, so the close has no
    // image to complete.
    CFILE* h = cfl_open_w((dir / "fields.cal").string());
    ASSERT_NE(h, nullptr);
    HdrValue v;
    ASSERT_EQ(cfl_get_hdr_data(h, 671, v), 0);
    EXPECT_DOUBLE_EQ(v.doubles.at(0), 3.3);
    // A positive resolution is converted to the negative form, which counts pels per inch: 254
    // reads back as -100. A value that is already negative, such as -200, is kept as it is.
    cfl_set_int(h, field::header_value_a, 254);
    std::int32_t res = 0;
    cfl_get_int(h, field::header_value_a, res);
    EXPECT_EQ(res, -100);
    cfl_set_int(h, field::header_value_a, -200);
    cfl_get_int(h, field::header_value_a, res);
    EXPECT_EQ(res, -200);
    // Tiles are refused while the raster type is still the default 1; TiledPages selects type 2
    // and gives the page size before it sets the same field.
    EXPECT_NE(cfl_set_int(h, field::tile_width, 256), 0);
    EXPECT_EQ(cfl_last_status(), status::tile_size_needed);
    EXPECT_NE(cfl_set_int(h, field::data_type, data_type::rgb), 0) << "CALS holds bilevel images only";
    EXPECT_NE(cfl_set_int(h, field::header_value_b, 9), 0);
    HdrValue other;
    EXPECT_NE(cfl_get_hdr_data(h, 645, other), 0) << "txtfilid belongs to the older layout";
    cfl_close(h);
}

// A header of the given records (each padded to 128 bytes) and a Group 4 image of one white line.
std::vector<std::uint8_t> header_file(const std::vector<std::string>& records) {
    // Starting from blanks pads each record and leaves the unused ones empty. Nothing is
    // bounds-checked: at most sixteen records fit, and one longer than 128 characters would run
    // into the next. The raster is not added here; the caller appends it.
    std::vector<std::uint8_t> f(2048, ' ');
    for (std::size_t r = 0; r < records.size(); ++r)
        std::copy(records[r].begin(), records[r].end(), f.begin() + std::ptrdiff_t(128 * r));
    return f;
}

TEST_F(Cals, HeaderRecordsAreCheckedAtTheOpen) {
    const Bilevel picture = noise_image(16, 2, 2);
    const fs::path good = dir / "good.cal";
    ASSERT_EQ(write_with_library(good, picture, 'A', -200), 0u);
    const auto data = read_bytes(good);
    // The coded lines are borrowed from a file the library wrote, so each handmade header is
    // followed by a real 16 x 2 image and a refusal comes from the header alone.
    const std::vector<std::uint8_t> raster(data.begin() + 2048, data.end());
    struct Case {
        const char* name;
        std::vector<std::string> records;
        cfl_status status; // 0: opens
        int orientation = 4;
    };
    // The statuses tell three kinds of fault apart: bad_field_value for a record that is present
    // with an unusable value, bad_header for a missing record or a raster type that does not hold,
    // and bad_field for an unknown key. The accepted headers also show that density and dtype
    // records may be absent, and that values need not be aligned in columns as the writer does.
    const std::vector<Case> cases = {
        {"blank records and empty notes",
         {"srcdocid: x", "rtype: 1", "rorient: 0,270", "rpelcnt: 16,2", "notes:"},
         0},
        {"90,90 is index 3", {"srcdocid: x", "rtype: 1", "rorient: 90,90", "rpelcnt: 16,2"}, 0, 3},
        {"45,90", {"srcdocid: x", "rtype: 1", "rorient: 45,90", "rpelcnt: 16,2"}, status::bad_field_value},
        {"no height", {"srcdocid: x", "rtype: 1", "rorient: 0,270", "rpelcnt: 16"}, status::bad_field_value},
        {"no rorient", {"srcdocid: x", "rtype: 1", "rpelcnt: 16,2"}, status::bad_header},
        {"rtype 0", {"srcdocid: x", "rtype: 0", "rorient: 0,270", "rpelcnt: 16,2"}, status::bad_header},
        {"unknown key",
         {"srcdocid: x", "colour: red", "rtype: 1", "rorient: 0,270", "rpelcnt: 16,2"},
         status::bad_field},
        {"Type II without its document",
         {"srcdocid: x", "rtype: 2", "rorient: 0,270", "rpelcnt: 16,2"},
         status::bad_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = header_file(c.records);
        f.insert(f.end(), raster.begin(), raster.end());
        const fs::path p = dir / "case.cal";
        write_bytes(p, f);
        CFILE* h = cfl_open_r(p.string());
        // The orientation and size checks below apply to headers that open; for the others the
        // exact status matters, not just the null handle.
        if (c.status != 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(cfl_last_status(), c.status);
            if (h) cfl_close(h);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->width, 16);
        EXPECT_EQ(h->height, 2);
        std::int32_t o = 0;
        cfl_get_int(h, field::header_value_b, o);
        EXPECT_EQ(o, c.orientation);
        cfl_close(h);
    }
}

TEST_F(Cals, CutAndDamagedFilesGiveAStatus) {
    const Bilevel picture = noise_image(300, 120, 5);
    const fs::path file = dir / "whole.cal";
    ASSERT_EQ(write_with_library(file, picture), 0u);
    const auto whole = read_bytes(file);
    // Even trials cut the file at a random length, which may fall inside the header; odd ones
    // overwrite six bytes behind the header. The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(8);
    for (int trial = 0; trial < 40; ++trial) {
        auto f = whole;
        if (trial % 2 == 0)
            f.resize(std::size_t(rng() % f.size()));
        else
            for (int k = 0; k < 6; ++k)
                f[2048 + rng() % (f.size() - 2048)] = std::uint8_t(rng());
        const fs::path p = dir / "damaged.cal";
        write_bytes(p, f);
        CFILE* h = cfl_open_r(p.string());
        // A refused open is a valid outcome here, provided that it leaves a status.
        if (!h) {
            EXPECT_NE(cfl_last_status(), 0u);
            continue;
        }
        // 300 pixels fill 19 words; 20 words give the 40 bytes passed for each line.
        std::vector<std::uint16_t> words(20);
        int failures = 0;
        for (int y = 0; y < h->height; ++y)
            failures += cfl_get_line(h, std::span(reinterpret_cast<std::uint8_t*>(words.data()), 40)) != 0;
        // Group 4 data ends with a 24-bit end code, so losing a few bytes need not cost a line; a
        // cut of more than four bytes must make at least one line fail. Overwritten bytes carry no
        // such demand, since they may still decode to some other line.
        if (trial % 2 == 0 && f.size() < whole.size() - 4) {
            EXPECT_GT(failures, 0) << f.size();
        }
        cfl_close(h);
    }
}

// Turns pairs of hex digits into bytes, skipping blanks between them. The digits of a pair must
// stand together: a lone last digit is dropped, and text that is no number makes std::stoul throw.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(std::uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A Type II page of 2,550 x 3,300 pels at 300 pels per inch: the document's descriptors byte for
// byte, the raster content at 2,447, and the page read back.
TEST_F(Cals, TypeTwoDocumentBytes) {
    Bilevel picture{2550, 3300, std::vector<std::uint8_t>(std::size_t{2550} * 3300, 0)};
    // Marks on every seventh line only, 97 pixels apart and shifted with the line number, so that
    // most lines are blank and the others differ from one another.
    for (int y = 0; y < 3300; y += 7)
        for (int x = y % 50; x < 2550; x += 97)
            picture.px[std::size_t(y) * 2550 + x] = 1;
    const fs::path file = dir / "type2.cal";
    ASSERT_EQ(write_with_library(file, picture, 'B', -300, 2), 0u);
    const auto f = read_bytes(file);
    ASSERT_GT(f.size(), 2447u + 4);
    std::vector<std::uint8_t> profile =
        hex("A0 81 C1 81 01 31 A2 81 AF 81 01 00 A2 1D A2 0A 30 08 80 02 27 D8 80 02 33 90 "
            "A8 0F 30 0D 30 08 80 02 27 D8 80 02 33 90 02 01 00 84 05 2B 0E 0B 01 01 A5 "
            "06 06 04 58 02 07 02 86 01 00 A8 4E 43 40");
    const std::string standard_text = "ITU-T Rec. T.410 series (1993) | ISO/IEC 8613:1994; version 2.00";
    profile.insert(profile.end(), standard_text.begin(), standard_text.end());
    const auto date = hex("44 0A");
    profile.insert(profile.end(), date.begin(), date.end());
    const std::string when = "1992-05-01";
    profile.insert(profile.end(), when.begin(), when.end());
    const auto rest =
        hex("AA 29 A0 27 80 04 58 02 07 02 A2 08 80 02 27 D8 80 02 33 90 A6 0D 30 08 80 02 27 D8 80 "
            "02 33 90 02 01 00 AA 06 86 04 58 03 07 06 A3 0A A7 08 A5 06 43 04 4E 4F 4E 45");
    profile.insert(profile.end(), rest.begin(), rest.end());
    // Checks the expected bytes themselves, so a slip in the literals above is not taken for a
    // writer's fault. The offsets below rest on this length: 2048 + 196 = 2244 for the next
    // descriptor, whose 22 bytes end at 2266.
    ASSERT_EQ(profile.size(), 196u);
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 2048, f.begin() + 2048 + 196), profile);
    const auto root = hex("A2 14 02 01 00 31 0F 41 01 31 A0 03 12 01 30 99 05 30 03 80 01 30");
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 2244, f.begin() + 2244 + 22), root);
    const auto frame =
        hex("A2 19 02 01 03 31 14 41 05 31 20 30 20 30 A0 03 12 01 30 99 06 30 03 80 02 32 38");
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 2266 + 49, f.begin() + 2266 + 49 + 27), frame);
    const auto content =
        hex("A3 80 31 1B 40 09 31 20 30 20 30 20 30 20 30 86 04 58 03 07 06 A2 08 80 02 09 F6 81 02 0C E4");
    // The 31 bytes compared here are those directly before the raster, from 2416 up to 2447, so an
    // earlier descriptor of another length would shift them and fail the test.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 2447 - 31, f.begin() + 2447), content);
    EXPECT_EQ(f[2447], 0x04);
    EXPECT_EQ(std::vector<std::uint8_t>(f.end() - 2, f.end()), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(std::string(f.begin() + 5L * 128, f.begin() + 5L * 128 + 11), "dtype: 2   ");

    CFILE* h = cfl_open_r(file.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->width, 2550);
    EXPECT_EQ(h->height, 3300);
    std::int32_t v = 0;
    cfl_get_int(h, field::header_value_a, v);
    EXPECT_EQ(v, -300);
    cfl_close(h);
    EXPECT_EQ(read_with_library(file).px, picture.px);
}

// Type II pages both ways: Group 4 and uncoded bits, other orientations and densities, inside the
// text header and as a bare document stream.
TEST_F(Cals, TypeTwoPagesReadBack) {
    const Bilevel picture = noise_image(333, 50, 6);
    // The resolution is what the writer is given, with 0 leaving it unset; the density is what
    // must be read back, as a negative number. The unset case therefore expects 300, the default.
    struct Case {
        const char* name;
        int type, orientation, resolution, density;
    };
    const Case cases[] = {
        {"group 4", data_type::ccitt_g4, 4, 0, 300},
        {"bits", data_type::bilevel, 4, -300, 300},
        {"bits, 400 per inch, orientation 3", data_type::bilevel, 3, -400, 400},
        {"group 4, orientation 0", data_type::ccitt_g4, 0, -200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "page2.cal";
        ASSERT_EQ(write_with_library(file, picture, 'B', c.resolution, 2, c.type, c.orientation), 0u);
        // The second pass drops the 2,048-byte text header. Orientation and density must still
        // come back the same, so the reader has to find them in the document stream itself.
        for (bool bare : {false, true}) {
            fs::path p = file;
            if (bare) {
                const auto f = read_bytes(file);
                p = dir / "bare.oda";
                write_bytes(p, std::vector<std::uint8_t>(f.begin() + 2048, f.end()));
            }
            EXPECT_EQ(read_with_library(p).px, picture.px) << bare;
            CFILE* h = cfl_open_r(p.string());
            ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
            std::int32_t v = 0;
            cfl_get_int(h, field::header_value_b, v);
            EXPECT_EQ(v, c.orientation);
            cfl_get_int(h, field::header_value_a, v);
            EXPECT_EQ(v, -c.density);
            EXPECT_EQ(h->data_type, c.type);
            cfl_close(h);
        }
    }
    // A damaged document gives a status, never a picture.
    auto f = read_bytes(dir / "page2.cal");
    for (std::size_t at : {std::size_t(2049), std::size_t(2250), std::size_t(2300)}) {
        auto g = f;
        g[at] ^= 0x5A;
        write_bytes(dir / "bad.cal", g);
        CFILE* h = cfl_open_r((dir / "bad.cal").string());
        if (h) {
            cfl_close(h);
        } else {
            EXPECT_NE(cfl_last_status(), 0u) << at;
        }
    }
}

// A page that does not give its number of lines is counted by decoding it.
TEST_F(Cals, LinesOfAPageWithoutACountAreCounted) {
    const Bilevel picture = noise_image(333, 50, 6);
    const fs::path file = dir / "uncounted.cal";
    ASSERT_EQ(write_with_library(file, picture, 'B', 0, 2), 0u);
    auto f = read_bytes(file);
    // The content's coding attributes A2 07 {80 02 01 4D, 81 01 32}: the line count goes.
    const std::vector<std::uint8_t> coding = {0xA2, 0x07, 0x80, 0x02, 0x01, 0x4D, 0x81, 0x01, 0x32};
    // The pattern depends on the picture: 0x014D is the width 333 and 0x32 the 50 lines. Another
    // size needs other bytes here, or the search finds nothing.
    const auto at = std::search(f.begin(), f.end(), coding.begin(), coding.end());
    ASSERT_NE(at, f.end());
    const std::vector<std::uint8_t> open_content = {0xA3, 0x80, 0x31};
    const auto set = std::search(f.begin(), f.end(), open_content.begin(), open_content.end());
    ASSERT_NE(set, f.end());
    // Taking out the three bytes 81 01 32 shortens two enclosing lengths by 3: that of the set
    // which starts the content, and that of the coding attributes, from 7 to 4. Both are patched
    // before the erase, which invalidates iterators from its position onward.
    set[3] = std::uint8_t(set[3] - 3);
    at[1] = 0x04;
    f.erase(at + 6, at + 9);
    write_bytes(dir / "uncounted2.cal", f);
    CFILE* h = cfl_open_r((dir / "uncounted2.cal").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    // The height is no longer stored, so 50 can come only from decoding the lines to their end.
    EXPECT_EQ(h->height, 50);
    cfl_close(h);
    EXPECT_EQ(read_with_library(dir / "uncounted2.cal").px, picture.px);
}

// Tiled Type II pages of 512 x 512 tiles: Group 4 tiles (with and without the tile-type list),
// noisy tiles stored as bits under the list, bits pages, and tiles as run lines.
TEST_F(Cals, TiledPages) {
    // 1,100 pixels need three tiles of 512 each way, nine in all. Noise up to column 519 fills the
    // first tile column and the first eight columns of the second; the third is quiet throughout.
    // That is why the type checks below look at tiles 0 and 2 and leave the mixed tile 1 alone.
    Bilevel noise{1100, 1100, std::vector<std::uint8_t>(std::size_t{1100} * 1100)};
    std::mt19937 rng(12);
    for (int y = 0; y < 1100; ++y)
        for (int x = 0; x < 1100; ++x) // noisy on the left, quiet lines on the right
            noise.px[std::size_t(y) * 1100 + x] =
                x < 520 ? std::uint8_t(rng() & 1) : std::uint8_t(y % 9 == 0);
    struct Case {
        const char* name;
        int type;
        double version;
    };
    const Case cases[] = {{"group 4, version 3.3", data_type::ccitt_g4, 3.3},
                          {"group 4, version 3.2", data_type::ccitt_g4, 3.2},
                          {"bits", data_type::bilevel, 3.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "tiled.cal";
        CFILE* h = cfl_open_w(file.string());
        ASSERT_NE(h, nullptr);
        cfl_set_int(h, 670, 2);
        HdrValue version;
        version.doubles = {c.version};
        cfl_set_hdr_data(h, 671, version);
        cfl_set_int(h, field::data_type, c.type);
        cfl_set_int(h, field::width, noise.width);
        cfl_set_int(h, field::height, noise.height);
        ASSERT_EQ(cfl_set_int(h, field::tile_width, 512), 0);
        // A single run covering the full width is valid as a line, so the refusal is due to the
        // tiles. The lines put afterwards show that the refused call does no harm to the handle.
        const std::uint16_t one_run[1] = {1100};
        EXPECT_NE(cfl_put_rle_line(h, one_run), 0) << "runs are not written into tiles";
        EXPECT_EQ(cfl_last_status(), status::feature_cals);
        for (int y = 0; y < noise.height; ++y) {
            const auto w = line_words(noise, y);
            ASSERT_EQ(
                cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(w.data()), w.size() * 2)), 0)
                << y << " " << std::hex << cfl_last_status();
        }
        cfl_close(h);
        ASSERT_EQ(cfl_last_status(), 0u);
        const auto f = read_bytes(file);
        // The tile-type list: nine entries 02 01 t after A9 1B, with version 3.2 only.
        const std::vector<std::uint8_t> list_head = {0xA9, 0x1B, 0x02, 0x01};
        const auto at = std::search(f.begin(), f.end(), list_head.begin(), list_head.end());
        // The limit lies between 3.2 and 3.3, which avoids comparing doubles for equality.
        if (c.version < 3.25) {
            ASSERT_NE(at, f.end());
            std::vector<int> types;
            types.reserve(9);
            // Each entry is three bytes behind a two-byte head, with the type last: tile 0 is
            // at[4] and tile 2 is at[10].
            for (int t = 0; t < 9; ++t)
                types.push_back(at[2 + 3 * t + 2]);
            if (c.type == data_type::bilevel) {
                EXPECT_EQ(types, std::vector<int>(9, 5));
            } else {
                EXPECT_EQ(types[0], 5) << "a noisy tile is stored as bits";
                EXPECT_EQ(types[2], 6) << "a quiet tile stays Group 4";
            }
        } else {
            EXPECT_EQ(at, f.end());
        }
        EXPECT_EQ(read_with_library(file).px, noise.px);
        h = cfl_open_r(file.string());
        ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
        std::int32_t v = 0;
        cfl_get_int(h, field::tile_width, v);
        EXPECT_EQ(v, 512);
        // The tile directory packet: its head, and the nine tiles' contents one after another
        // behind the sequence header, each behind its own element header.
        ASSERT_TRUE(h->tile_desc);
        const std::vector<std::uint8_t>& d = h->tile_desc->tile_directory;
        // The packet is read byte by byte, lowest first, whatever the byte order of the machine.
        const auto u16 = [&](std::size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
        const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
        // A 128-byte head is followed by 12 bytes for each tile, so the nine entries end at 236,
        // inside the 240 bytes expected.
        ASSERT_EQ(d.size(), 128u + 4 * 28);
        EXPECT_EQ(u16(0), 1u);
        EXPECT_EQ(u16(2), 7u);
        EXPECT_EQ(u32(4), 2u * 28 + 60);
        EXPECT_EQ(u16(18), unsigned(c.type));
        EXPECT_EQ(u32(120), 512u);
        const auto element_header = [](unsigned length) { // the writer always takes the long form
            return length < 256 ? 3u : length < 65536 ? 4u : 5u;
        };
        // Each start is the previous start plus that tile's length plus the next element's header.
        // An uncoded tile of 512 x 512 bits is 32,768 bytes and has a 4-byte header, so in the
        // bits case the first tile starts at 6 + 4 = 10 and the second at 10 + 32768 + 4 = 32782.
        unsigned expected_start = 6;
        for (std::size_t t = 0; t < 9; ++t) {
            const std::size_t e = 128 + 12 * t;
            ASSERT_GT(u32(e + 4), 0u) << t;
            EXPECT_EQ(u32(e + 8), u32(e + 4)) << t;
            expected_start += element_header(u32(e + 4));
            EXPECT_EQ(u32(e), expected_start) << t;
            expected_start += u32(e + 4);
        }
        // Room for 600 runs on each of the 512 lines, more than the 512 single-pixel runs a line
        // could need. The size is again in bytes, so it is halved for the sum.
        std::vector<std::uint16_t> runs(std::size_t{600} * 512);
        std::int32_t size = std::int32_t(runs.size() * 2);
        ASSERT_EQ(cfl_seek(h, 2), 0);
        ASSERT_EQ(cfl_get_rle_tile(h, runs.data(), size, nullptr), 0);
        int sum = 0;
        for (int i = 0; i < size / 2; ++i)
            sum += runs[std::size_t(i)];
        EXPECT_EQ(sum, 512 * 512);
        cfl_close(h);
    }
}

TEST_F(Cals, AnImageLeftShortIsReportedAtClose) {
    CFILE* h = cfl_open_w((dir / "short.cal").string());
    ASSERT_NE(h, nullptr);
    cfl_set_int(h, field::data_type, data_type::ccitt_g4);
    cfl_set_int(h, field::width, 32);
    cfl_set_int(h, field::height, 4);
    std::vector<std::uint16_t> words(2, 0xF0F0);
    // One line of the four announced is accepted without complaint; that the others are missing
    // can be known only when the handle is closed.
    ASSERT_EQ(cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(words.data()), 4)), 0);
    cfl_close(h);
    EXPECT_EQ(cfl_last_status(), status::write_failed);

    // No field is set and no line put, so there is nothing to finish. The write_failed of the
    // handle before must not show through either.
    h = cfl_open_w((dir / "nothing.cal").string());
    ASSERT_NE(h, nullptr);
    cfl_close(h);
    EXPECT_EQ(cfl_last_status(), 0u) << "closing before the header is harmless";
}

} // namespace
