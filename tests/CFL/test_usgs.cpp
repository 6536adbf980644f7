/*
 * Checks how the CFL library detects, reads and writes USGS pictures through its public calls.
 * Most input comes from Fixture, which lays out a valid file byte by byte, so the reader is held
 * to offsets worked out here and not to the library's own writer. A file is four header records,
 * each as long as one picture line, and then the lines. Image bytes depend on their file offset,
 * so expected pixels are computed and no copy is kept. The writing tests go the other way: the
 * library writes, and the raw bytes or the reopened file are compared.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "CFL/USGS/usgs.hpp"
#include "CFL/test_pnm_oracle.hpp"
#include "base/locale_fixture.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

// The tests share this folder, so each file needs a name of its own unless overwriting is meant.
// Repeated calls work, since create_directories accepts a folder that already exists.
fs::path dir() {
    auto d = scratch_dir() / "usgs";
    fs::create_directories(d);
    return d;
}

class UsgsFiles : public ::testing::Test {
  protected:
    // Runs before each test body, so every test opens its files with the same two drivers. The
    // array is static and so outlives this call.
    void SetUp() override {
        static const cfl::FormatDriver table[] = {cfl::pnm_driver(), cfl::usgs_driver()};
        cfl::install_driver_table(table);
    }
};

/// A file laid out by hand: header records of W bytes, then the lines. Each image byte is derived
/// from its offset, so any line read from a wrong place shows.
struct Fixture {
    // band is the code put in the header, not a count of planes: 5 makes build() lay out three
    // planes, any other value one.
    int width = 400, height = 6, band = 1;
    // This is 25 characters, one more than the header field. build() keeps the first 24, which
    // drops the last zero and still reads as 0.5.
    std::string angle = "        0.500000000000000";
    std::vector<std::uint8_t> bytes;

    // The second term grows by one every 400 bytes, so the value also depends on the row at the
    // default width. The first image byte, at offset 1600, is 11200 + 4 = 11204, which leaves 196
    // in a byte.
    static std::uint8_t pixel_at(std::int64_t offset) {
        return std::uint8_t((offset * 7 + offset / 400) & 0xFF);
    }

    // Overwrites in place and never grows the buffer, so build() must have run and the text must
    // fit inside bytes. With width 400, record 3 and column 276 mean byte 1476.
    void put(int record, int at, std::string_view text) {
        std::memcpy(bytes.data() + std::size_t(record) * std::size_t(width) + std::size_t(at), text.data(),
                    text.size());
    }
    // Right-aligns v in n columns: right(400, 6) gives three blanks and then 400. v must fit in n
    // characters, because the unsigned subtraction would otherwise wrap to a huge count.
    static std::string right(int v, int n) {
        std::string t = std::to_string(v);
        return std::string(std::size_t(n) - t.size(), ' ') + t;
    }
    // Starts afresh on each call, so changes to bytes must come after it. write() calls it again
    // and would lose them, which is why the tests that spoil a file use build() and then
    // write_bytes().
    std::vector<std::uint8_t>& build() {
        const int planes = band == 5 ? 3 : 1;
        // By default 400 * (4 + 6) = 4000 bytes; the colour test gets 1000 * (4 + 60) = 64000.
        const std::size_t total = std::size_t(width) * std::size_t(4 + planes * height);
        bytes.assign(total, ' ');
        for (std::size_t i = std::size_t(width) * 4; i < total; ++i)
            bytes[i] = pixel_at(std::int64_t(i));
        put(0, 0, "SAMPLE QUADRANGLE");
        put(0, 38, "NW");
        // One string fills columns 141 to 170: the first code at 141, height at 144, width at 150,
        // band code at 156 and further codes from 159. The angle follows directly at 171, so a
        // changed field width here would push the later fields out of place.
        put(0, 141, "  1" + right(height, 6) + right(width, 6) + right(band, 3) + "  0  1 0 1 1");
        put(0, 171, angle.substr(0, 24));
        put(0, 195, "  0");
        put(0, 204, "  2");
        // Two 24-character decimals, one with the exponent letter D and one with E, so that both
        // spellings are read.
        put(2, 288, "      5.125000000000D+05");
        put(2, 312, "     -4.250000000000E+03");
        // Two 12-character numbers in one go; the grey test expects them at matrix elements 0 and
        // 5.
        put(3, 59, "      30.000     -30.000");
        put(3, 276, " 27.90");
        return bytes;
    }
    fs::path write(const std::string& name) {
        fs::path p = dir() / name;
        build();
        write_bytes(p, bytes);
        return p;
    }
};

TEST_F(UsgsFiles, GreyFileReadsWithItsHeaderFields) {
    Fixture f;
    const fs::path p = f.write("grey.usgs");
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    EXPECT_EQ(h->width, 400);
    EXPECT_EQ(h->height, 6);
    std::int32_t type = 0;
    ASSERT_EQ(cfl::cfl_get_int(h, cfl::field::data_type, type), 0);
    EXPECT_EQ(type, cfl::data_type::bytes);

    std::vector<std::uint8_t> line(416);
    for (int y = 0; y < 6; ++y) {
        ASSERT_EQ(cfl::cfl_get_line(h, line), 0) << y;
        for (int x = 0; x < 400; x += 37)
            ASSERT_EQ(line[std::size_t(x)], Fixture::pixel_at((y + 4) * 400 + x)) << y << "," << x;
    }
    // The six lines are used up, so a seventh read must fail as past the end, a different status
    // from the read_failed of a cut file.
    EXPECT_NE(cfl::cfl_get_line(h, line), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::past_end);

    cfl::HdrValue v;
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, cfl::field::matrix, v), 0);
    ASSERT_EQ(v.doubles.size(), 16u);
    EXPECT_DOUBLE_EQ(v.doubles[0], 30.0);
    EXPECT_DOUBLE_EQ(v.doubles[3], 512500.0);
    EXPECT_DOUBLE_EQ(v.doubles[5], -30.0);
    EXPECT_DOUBLE_EQ(v.doubles[7], -4250.0);
    EXPECT_DOUBLE_EQ(v.doubles[10], 1.0);
    std::int32_t n = 0;
    ASSERT_EQ(cfl::cfl_get_int(h, cfl::field::header_value_a, n), 0);
    // The header text is 27.90; the integer field drops the fraction and does not round up to 28.
    EXPECT_EQ(n, 27);
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, 29, v), 0);
    ASSERT_EQ(v.doubles.size(), 1u);
    EXPECT_DOUBLE_EQ(v.doubles[0], 0.5);
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, cfl::field::usgs_blocks, v), 0);
    // The four records come back as one string, so column c of record r is at r * 400 + c.
    ASSERT_EQ(v.text.size(), 1600u);
    EXPECT_EQ(v.text.substr(0, 17), "SAMPLE QUADRANGLE");
    EXPECT_EQ(v.text.substr(1200 + 276, 6), " 27.90");
    EXPECT_NE(cfl::cfl_get_hdr_data(h, 777, v), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_field);
    cfl::cfl_close(h);

    expect_shuffled_lines_equal(p.string());
    expect_run_lines_sized(p.string(), 3);
}

// A colour file keeps its bands one after another: line y of band k lies at (y + 4 + k H) W.
TEST_F(UsgsFiles, ColourBandsComeFromTheirOwnPlanes) {
    Fixture f;
    f.width = 1000, f.height = 20, f.band = 5;
    const fs::path p = f.write("colour.usgs");
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    EXPECT_EQ(h->bands, 3);
    std::int32_t type = 0;
    cfl::cfl_get_int(h, cfl::field::data_type, type);
    EXPECT_EQ(type, cfl::data_type::rgb);
    ASSERT_EQ(cfl::cfl_seek(h, 10), 0);
    EXPECT_EQ(h->io_handle->io_tell(), 14000);
    std::vector<std::uint8_t> r(1016), g(1016), b(1016);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
    for (int x = 0; x < 1000; x += 13) {
        EXPECT_EQ(r[std::size_t(x)], Fixture::pixel_at(14000 + x));
        EXPECT_EQ(g[std::size_t(x)], Fixture::pixel_at(34000 + x));
        EXPECT_EQ(b[std::size_t(x)], Fixture::pixel_at(54000 + x));
    }
    cfl::cfl_close(h);
    expect_shuffled_lines_equal(p.string());
}

TEST_F(UsgsFiles, DetectionRefusesWhatTheHeaderTestsRuleOut) {
    struct Case {
        const char* what;
        int record, at;
        std::string text;
    } cases[] = {
        {"line feed in record 0", 0, 20, "\n"},
        {"tab in record 2", 2, 10, "\t"},
        {"control byte in record 3", 3, 399, "\x01"},
        {"angle above two pi", 0, 171, "        7.00000000000000"},
        {"angle not a number", 0, 171, "        1.5 degrees     "},
        {"hemisphere letter", 0, 38, "X"},
        {"no lines", 0, 144, "     0"},
        {"band code 0", 0, 156, "  0"},
        {"first code 3", 0, 141, "  3"},
        {"code at 204 above 4", 0, 204, "  5"},
    };
    // Each case spoils one place in a fresh valid file, so a refusal has just that cause. Numbers
    // are replaced at full field width, or old digits would stay behind the new ones.
    for (const Case& c : cases) {
        Fixture f;
        f.build();
        f.put(c.record, c.at, c.text);
        const fs::path p = dir() / "refused.usgs";
        write_bytes(p, f.bytes);
        cfl::CFILE* h = cfl::cfl_open_r(p.string());
        EXPECT_EQ(h, nullptr) << c.what;
        if (h) cfl::cfl_close(h);
    }
    // A file shorter than the four records is no such file either.
    Fixture f;
    f.build();
    // 1000 bytes end inside the third record, while four records need 1600.
    f.bytes.resize(1000);
    write_bytes(dir() / "short.usgs", f.bytes);
    EXPECT_EQ(cfl::cfl_open_r((dir() / "short.usgs").string()), nullptr);
}

TEST_F(UsgsFiles, CutFilesFailTheLinesTheyLack) {
    Fixture f;
    f.build();
    f.bytes.resize(f.bytes.size() - 200); // half of the last line is gone
    write_bytes(dir() / "cut.usgs", f.bytes);
    cfl::CFILE* h = cfl::cfl_open_r((dir() / "cut.usgs").string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> line(416);
    ASSERT_EQ(cfl::cfl_seek(h, 4), 0);
    EXPECT_EQ(cfl::cfl_get_line(h, line), 0);
    EXPECT_NE(cfl::cfl_get_line(h, line), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::read_failed);
    cfl::cfl_close(h);

    Fixture c;
    c.band = 5;
    expect_damage_survived(f.write("damage_grey.usgs"));
    expect_damage_survived(c.write("damage_colour.usgs"));
}

TEST_F(UsgsFiles, WrittenFilesAreRecognisedAndReadBack) {
    const Picture pic = grey_of(colour_picture(420, 9));
    const std::string name = (dir() / "written.usgs").string();
    ASSERT_EQ(write_with_library(name, cfl::standard::usgs, pic, cfl::data_type::bytes), 0);
    // Header records are as long as the lines, also above 400: (4 + 9) * 420 = 5460 bytes.
    EXPECT_EQ(read_bytes(name).size(), 420u * 13u);
    const Picture back = read_with_library(name);
    EXPECT_EQ(picture_diff(back, pic), "");

    // The angle, and records given whole, go out as set.
    cfl::CFILE* h = open_writer(name, cfl::standard::usgs);
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::width, 400);
    cfl::cfl_set_int(h, cfl::field::height, 2);
    cfl::HdrValue angle;
    angle.doubles = {1.25};
    ASSERT_EQ(cfl::cfl_set_hdr_data(h, 29, angle), 0);
    std::vector<std::uint8_t> line(400, 9);
    ASSERT_EQ(cfl::cfl_put_line(h, line), 0);
    ASSERT_EQ(cfl::cfl_put_line(h, line), 0);
    cfl::cfl_close(h);
    // Asked after the close, so an error met while finishing the file would show as well.
    EXPECT_EQ(cfl::cfl_last_status(), 0);
    const std::vector<std::uint8_t> bytes = read_bytes(name);
    ASSERT_EQ(bytes.size(), 2400u);
    EXPECT_EQ(std::string(bytes.begin() + 171, bytes.begin() + 195), "        1.25000000000000");
    h = cfl::cfl_open_r(name);
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    cfl::HdrValue records;
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, cfl::field::usgs_blocks, records), 0);
    cfl::cfl_close(h);

    // The new text is as long as the old, so the records stay 1600 bytes and later fields keep
    // their columns.
    records.text.replace(400 + 5, 6, "COPIED");
    h = open_writer(name, cfl::standard::usgs);
    ASSERT_NE(h, nullptr);
    // The same size as in the copied records, so header and lines agree.
    cfl::cfl_set_int(h, cfl::field::width, 400);
    cfl::cfl_set_int(h, cfl::field::height, 2);
    ASSERT_EQ(cfl::cfl_set_hdr_data(h, cfl::field::usgs_blocks, records), 0);
    ASSERT_EQ(cfl::cfl_put_line(h, line), 0);
    ASSERT_EQ(cfl::cfl_put_line(h, line), 0);
    cfl::cfl_close(h);
    h = cfl::cfl_open_r(name);
    ASSERT_NE(h, nullptr);
    cfl::HdrValue again;
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, cfl::field::usgs_blocks, again), 0);
    EXPECT_EQ(again.text, records.text);
    cfl::cfl_close(h);
}

TEST_F(UsgsFiles, WriterRefusals) {
    const std::string name = (dir() / "refused_w.usgs").string();
    // Lines shorter than a header record cannot carry the header.
    cfl::CFILE* h = open_writer(name, cfl::standard::usgs);
    ASSERT_NE(h, nullptr);
    // One byte short of the 400 a record needs. The refusal is expected from the first
    // cfl_put_line.
    cfl::cfl_set_int(h, cfl::field::width, 399);
    cfl::cfl_set_int(h, cfl::field::height, 2);
    std::vector<std::uint8_t> line(400, 1);
    EXPECT_NE(cfl::cfl_put_line(h, line), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::header_full);
    cfl::cfl_close(h);
    // Colour is read but not written.
    h = open_writer(name, cfl::standard::usgs);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_data);
    cfl::cfl_close(h);
}

TEST_F(UsgsFiles, DecimalsIgnoreTheLocale) {
    // Declared first so that the comma locale covers the whole test; its destructor puts the old
    // locale back.
    test_support::GermanNumbers german;
    if (!german.active()) GTEST_SKIP() << "no German locale could be made";
    // A conversion that followed LC_NUMERIC would write a comma here and accept 1,5 below.
    EXPECT_EQ(cfl::usgs::angle_text(1.25), "        1.25000000000000");
    double v = 0;
    EXPECT_TRUE(cfl::usgs::parse_decimal("  -4.25D+03 ", v));
    EXPECT_DOUBLE_EQ(v, -4250.0);
    EXPECT_FALSE(cfl::usgs::parse_decimal("1,5", v));
    Fixture f;
    const fs::path p = f.write("german.usgs");
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr);
    cfl::HdrValue m;
    ASSERT_EQ(cfl::cfl_get_hdr_data(h, cfl::field::matrix, m), 0);
    EXPECT_DOUBLE_EQ(m.doubles[3], 512500.0);
    cfl::cfl_close(h);
}

} // namespace
