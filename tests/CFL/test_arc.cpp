// The ARC product drivers against small product sets built from the record layouts they read:
// ADRG and ADRI images with their general-information file, an ASRP image with its general-
// information and quality files, lower-case names, absent tiles and damaged descriptions.
#include <gtest/gtest.h>

#include <cstring>

#include "CFL/ADRG/adrg.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace {

using namespace cfl;
using namespace cfl_test;
namespace fs = std::filesystem;

constexpr char ft = 0x1E; // field terminator

std::string digits(std::int64_t v, int n) {
    std::string s = std::to_string(v);
    return std::string(std::size_t(std::max<int>(0, n - int(s.size()))), '0') + s;
}

// One interchange record: a 24-byte leader, a directory area of blanks up to the base, the fields.
std::string record(const std::string& level, const std::string& fields, const std::string& map = "4403",
                   int base = 40) {
    std::string leader =
        digits(base + std::int64_t(fields.size()), 5) + level + "06" + digits(base, 5) + "   " + map;
    leader.resize(std::size_t(base), ' ');
    return leader + fields;
}

std::string pad(std::string s, std::size_t n) {
    s.resize(n, '.');
    return s;
}

void write_text(const fs::path& p, const std::string& text) {
    write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The tile grid part that the description gives: rows, columns, the index flag and the entries.
std::string grid(int rows, int cols, const std::vector<int>& index, int skip) {
    std::string s = digits(rows, 3) + digits(cols, 3) + std::string(29, '.') + (index.empty() ? "N" : "Y");
    if (!index.empty()) {
        s += std::string(std::size_t(skip), '.');
        for (int e : index)
            s += digits(e, 5);
    }
    return s + ft;
}

class Arc : public ::testing::Test {
  protected:
    void SetUp() override {
        static const FormatDriver table[] = {arc_driver()};
        install_driver_table(table);
        dir = scratch_dir() / "arc";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
};

// The byte of plane p at (x, y) of stored tile number e.
std::uint8_t sample(int e, int p, int x, int y) {
    return std::uint8_t(e * 40 + p * 9 + x * 3 + y * 5);
}

// An ADRG (three planes) or ADRI (one) product: general information with a record for another
// image first, and the image of stored tiles 1..count.
void make_adrg(const fs::path& dir, const std::string& stem, bool colour, int rows, int cols,
               const std::vector<int>& index, bool lower_names = false) {
    const std::string type = colour ? "ADRG" : "ADRI";
    std::string gen = record("2L   ", "description" + std::string(1, ft), "4403", 24);
    gen += record(" D   ", pad("0001", 14) + ft); // field area of 15 bytes
    gen += record(" D   ", std::string("0002") + ft + "." + type + ft);
    const auto image_record = [&](const std::string& name) {
        return record(" D   ", std::string("0003") + ft + "." + "...." + pad(name, 9) +
                                   std::string(243, '.') + grid(rows, cols, index, colour ? 47 : 17));
    };
    gen += image_record("OTHERS01");
    gen += image_record(stem + "01");
    const std::string upper_gen = stem + "01.GEN";
    write_text(dir / (lower_names ? std::string("abcdef01.gen") : upper_gen), gen);
    // The image: a descriptive record and a data record whose first field is "IMG01", then tiles.
    std::string img = record("2L   ", "d" + std::string(1, ft), "4403", 24);
    img += record(" D   ", std::string("IMG01") + ft);
    std::vector<std::uint8_t> bytes(img.begin(), img.end());
    const std::size_t base = colour ? 2048 : 512;
    const int planes = colour ? 3 : 1;
    int stored = 0;
    for (int e : index.empty() ? std::vector<int>(std::size_t(rows * cols), 1) : index)
        stored = std::max(stored, e);
    if (index.empty()) stored = rows * cols;
    bytes.resize(base + std::size_t(stored) * planes * 16384, 0);
    for (int e = 1; e <= stored; ++e)
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    bytes[base + (std::size_t(e - 1) * planes + p) * 16384 + std::size_t(y) * 128 + x] =
                        sample(e, p, x, y);
    write_bytes(dir / (lower_names ? std::string("abcdef01.img") : stem + "01.IMG"), bytes);
}

TEST_F(Arc, AdrgTilesPlanesAndAbsentTiles) {
    const std::vector<int> index = {1, 0, 2, 3, 5, 4};
    make_adrg(dir, "ABCDEF", true, 2, 3, index);
    CFILE* h = cfl_open_r((dir / "ABCDEF01.IMG").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->width, 3 * 128);
    EXPECT_EQ(h->height, 2 * 128);
    EXPECT_EQ(h->standard, standard::adrg);
    std::vector<std::uint8_t> r(384), g(384), b(384);
    for (int y : {0, 77, 128, 255, 3}) {
        ASSERT_EQ(cfl_seek(h, y), 0);
        ASSERT_EQ(cfl_get_line(h, r, g, b), 0) << y;
        for (int x = 0; x < 384; x += 37) {
            const int e = index[std::size_t(y / 128) * 3 + std::size_t(x / 128)];
            const std::uint8_t* planes[3] = {r.data(), g.data(), b.data()};
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(planes[p][std::size_t(x)], e ? sample(e, p, x % 128, y % 128) : 0)
                    << "x " << x << " y " << y << " plane " << p;
        }
    }
    EXPECT_NE(cfl_seek(h, 256), 0) << "past the last line";
    cfl_close(h);
}

TEST_F(Arc, AdriAndLowerCaseNamesAndOrderedTiles) {
    make_adrg(dir, "ABCDEF", false, 2, 2, {}, true);
    CFILE* h = cfl_open_r((dir / "abcdef01.img").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->data_type, data_type::bytes);
    std::vector<std::uint8_t> line(256);
    ASSERT_EQ(cfl_seek(h, 200), 0);
    ASSERT_EQ(cfl_get_line(h, line), 0);
    EXPECT_EQ(line[5], sample(3, 0, 5, 72)); // tiles numbered in order without an index
    EXPECT_EQ(line[130], sample(4, 0, 2, 72));
    cfl_close(h);
}

TEST_F(Arc, DamagedDescriptionsGiveAStatus) {
    make_adrg(dir, "ABCDEF", true, 1, 2, {1, 2});
    const auto gen = read_bytes(dir / "ABCDEF01.GEN");
    // A record length of 0 or a base past the record must not loop; a cut file must not be read past.
    for (std::size_t cut : {std::size_t(30), gen.size() / 2, gen.size() - 40}) {
        std::vector<std::uint8_t> f(gen.begin(), gen.begin() + std::ptrdiff_t(cut));
        write_bytes(dir / "ABCDEF01.GEN", f);
        CFILE* h = cfl_open_r((dir / "ABCDEF01.IMG").string());
        EXPECT_EQ(h, nullptr) << cut;
        if (h) cfl_close(h);
    }
    auto zero = gen;
    const std::string len = "00000";
    // The fourth record's length (after the descriptive record and two data records).
    const std::size_t l0 = std::stoul(std::string(gen.begin(), gen.begin() + 5));
    const std::size_t l1 =
        std::stoul(std::string(gen.begin() + std::ptrdiff_t(l0), gen.begin() + std::ptrdiff_t(l0 + 5)));
    const std::size_t l2 = std::stoul(
        std::string(gen.begin() + std::ptrdiff_t(l0 + l1), gen.begin() + std::ptrdiff_t(l0 + l1 + 5)));
    std::copy(len.begin(), len.end(), zero.begin() + std::ptrdiff_t(l0 + l1 + l2));
    write_bytes(dir / "ABCDEF01.GEN", zero);
    CFILE* h = cfl_open_r((dir / "ABCDEF01.IMG").string());
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
    if (h) cfl_close(h);
}

// An ASRP product: general information (variant with entry map 5, 4, 3), quality file with two
// colours, and an image whose tiles are run-length coded with 8-bit counts.
// Each row of the coded tile: 100 pixels of colour 1, then 28 of colour 2; with 4-bit counts the
// row's ninth run starts a group and ends the row, so the group's second count is dropped.
std::vector<std::uint8_t> coded_rows(bool four_bit) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < 128; ++y) {
        if (!four_bit) {
            out.insert(out.end(), {100, 1, 28, 2});
            continue;
        }
        const std::pair<int, int> runs[] = {{15, 1}, {15, 1}, {15, 1}, {15, 1}, {15, 1},
                                            {15, 1}, {10, 1}, {15, 2}, {13, 2}};
        for (std::size_t i = 0; i < 9; i += 2) {
            const auto [c1, v1] = runs[i];
            const bool pair = i + 1 < 9;
            const int c2 = pair ? runs[i + 1].first : 7; // 7: a count the row's end makes void
            out.push_back(std::uint8_t(c1 << 4 | v1 >> 4));
            out.push_back(std::uint8_t((v1 & 15) << 4 | c2));
            if (pair) out.push_back(std::uint8_t(runs[i + 1].second));
        }
    }
    return out;
}

TEST_F(Arc, AsrpRunLengthTilesThroughTheColourTable) {
    for (const bool four_bit : {false, true}) {
        SCOPED_TRACE(four_bit ? "4-bit counts" : "8-bit counts");
        const std::string stem = four_bit ? "ASDFGH" : "QWERTY";
        std::string q = digits(0, 24) + digits(1, 3) + digits(2, 3) + "128128" + "000" +
                        (four_bit ? "48" : "88") + pad(stem + "01", 12) + "Y";
        std::string fields = std::string("0001") + ft + "ASRP" + ft + "GEN12345" + ft +
                             std::string(120, '0') + ft + q + ft + "ABCDE" + std::string(10, '0') + ft;
        // Tile entries: file offsets of the coded tiles (read at entry + 4095); 0 is absent.
        fields += digits(100, 11) + digits(0, 11) + ft;
        std::string gen = record("2L   ", "d" + std::string(1, ft), "4403", 24);
        gen += record(" D   ", fields, "5403");
        write_text(dir / (stem + "01.GEN"), gen);
        std::string colours = std::string("0000") + ft + "a" + ft + "b" + ft + "c" + ft + "d" + ft + "e" +
                              ft + "001" + ft + "200010020" + ft + "002" + ft + "030040050" + ft;
        std::string qal = record("2L   ", "d" + std::string(1, ft), "4403", 24);
        qal += record(" D   ", colours, "4403");
        write_text(dir / (stem + "01.QAL"), qal);
        std::string img = record("2L   ", "d" + std::string(1, ft), "4403", 24);
        img += record(" D   ", std::string("IMG") + ft);
        std::vector<std::uint8_t> bytes(img.begin(), img.end());
        bytes.resize(4095 + 100, 0);
        const auto rows = coded_rows(four_bit);
        bytes.insert(bytes.end(), rows.begin(), rows.end());
        write_bytes(dir / (stem + "01.IMG"), bytes);

        CFILE* h = cfl_open_r((dir / (stem + "01.IMG")).string());
        ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
        EXPECT_EQ(h->standard, standard::asrp);
        EXPECT_EQ(h->width, 256);
        EXPECT_EQ(h->height, 128);
        std::int32_t entries = 0;
        cfl_get_int(h, field::colour_table_entries, entries);
        EXPECT_EQ(entries, 3) << "the count is the last colour index + 1";
        std::vector<std::uint8_t> r(256), g(256), b(256);
        ASSERT_EQ(cfl_seek(h, 50), 0);
        ASSERT_EQ(cfl_get_line(h, r, g, b), 0);
        EXPECT_EQ(r[0], 200);
        EXPECT_EQ(g[99], 10);
        EXPECT_EQ(b[100], 50);
        EXPECT_EQ(r[127], 30);
        EXPECT_EQ(r[200], 0) << "an absent tile is colour 0";
        std::vector<cfl_vlt_entry> vlt;
        ASSERT_EQ(h->slots.Get_vlt(*h, vlt), 0);
        EXPECT_EQ(vlt[2].green, 40 << 8);
        cfl_close(h);
    }
}

// The image file of an ADRG overview, legend or colour patch: its first data field names it, then
// three planes of each stored tile.
void write_colour_image(const fs::path& p, const std::string& first_field, int stored) {
    std::string img = record("2L   ", "d" + std::string(1, ft), "4403", 24);
    img += record(" D   ", first_field + ft);
    std::vector<std::uint8_t> bytes(img.begin(), img.end());
    bytes.resize(2048 + std::size_t(stored) * 3 * 16384, 0);
    for (int e = 1; e <= stored; ++e)
        for (int q = 0; q < 3; ++q)
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    bytes[2048 + (std::size_t(e - 1) * 3 + q) * 16384 + std::size_t(y) * 128 + x] =
                        sample(e, q, x, y);
    write_bytes(p, bytes);
}

TEST_F(Arc, OverviewsLegendsAndColourPatches) {
    // Overview: its general information is the name with "GEN" for the extension.
    std::string gen = record("2L   ", "description" + std::string(1, ft), "4403", 24);
    gen += record(" D   ", pad("0001", 14) + ft);
    // The third record gives the product type 6 bytes into its fields and the grid 76 bytes later.
    gen += record(" D   ", std::string("0002") + ft + "." + pad("ADRG", 76) + grid(1, 2, {2, 1}, 47));
    write_text(dir / "OVERVW01.GEN", gen);
    write_colour_image(dir / "OVERVW01.OVR", "IMG01", 2);
    CFILE* h = cfl_open_r((dir / "OVERVW01.OVR").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    std::vector<std::uint8_t> r(256), g(256), b(256);
    ASSERT_EQ(cfl_get_line(h, r, g, b), 0);
    EXPECT_EQ(r[3], sample(2, 0, 3, 0));
    EXPECT_EQ(b[130], sample(1, 2, 2, 0));
    cfl_close(h);

    // Legend ABCDEF01.L02: its source file ABCDEF02.SOU, records named by image, the grid 26 bytes
    // after the name.
    std::string sou = record("2L   ", "d" + std::string(1, ft), "4403", 24);
    sou += record(" D   ", pad("0001", 14) + ft);
    sou += record(" D   ",
                  std::string("0002") + ft + "." + "OTHERLEG" + std::string(26, '.') + grid(1, 1, {1}, 47));
    sou += record(" D   ",
                  std::string("0003") + ft + "." + "ABCDEF01" + std::string(26, '.') + grid(1, 1, {1}, 47));
    write_text(dir / "ABCDEF02.SOU", sou);
    write_colour_image(dir / "ABCDEF01.L02", "LEG01", 1);
    h = cfl_open_r((dir / "ABCDEF01.L02").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->width, 128);
    std::vector<std::uint8_t> r1(128), g1(128), b1(128);
    ASSERT_EQ(cfl_seek(h, 9), 0);
    ASSERT_EQ(cfl_get_line(h, r1, g1, b1), 0);
    EXPECT_EQ(g1[7], sample(1, 1, 7, 9));
    cfl_close(h);

    // A colour patch: 16 tiles numbered in order, no description.
    write_colour_image(dir / "PATCH.CPH", "IMG01", 16);
    h = cfl_open_r((dir / "PATCH.CPH").string());
    ASSERT_NE(h, nullptr) << std::hex << cfl_last_status();
    EXPECT_EQ(h->width, 512);
    EXPECT_EQ(h->height, 512);
    std::vector<std::uint8_t> r2(512), g2(512), b2(512);
    ASSERT_EQ(cfl_seek(h, 300), 0);
    ASSERT_EQ(cfl_get_line(h, r2, g2, b2), 0);
    EXPECT_EQ(r2[400], sample(2 * 4 + 3 + 1, 0, 400 - 384, 300 - 256));
    cfl_close(h);
}

TEST(ArcDetection, OnlyInterchangeFilesNamingAnImage) {
    std::string ddr = record("2L   ", "d" + std::string(1, ft), "4403", 24);
    const auto kind = [&](const std::string& first_field) {
        const std::string f = ddr + record(" D   ", first_field + ft);
        return cfl_is_arc("X.IMG", std::span(reinterpret_cast<const std::uint8_t*>(f.data()), f.size()));
    };
    EXPECT_EQ(kind("IMG01"), 1);
    EXPECT_EQ(kind("LEG01"), 2);
    EXPECT_EQ(kind("IMG"), 3);
    EXPECT_EQ(kind("GEN"), 0);
    const std::string f = ddr + record(" D   ", std::string("IMG01") + ft);
    EXPECT_EQ(cfl_is_arc("", std::span(reinterpret_cast<const std::uint8_t*>(f.data()), f.size())), 0);
}

} // namespace
