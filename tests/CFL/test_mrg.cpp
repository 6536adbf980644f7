// MRG image sets: a hand-built header and data file read as a tiled palette image, the data file's
// name, and names refused by detection.
#include <gtest/gtest.h>

#include <filesystem>

#include "CFL/MRG/mrg.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
namespace fs = std::filesystem;

const FormatDriver mrg_only[] = {mrg::driver()};

class Mrg : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(mrg_only);
        set_cfl_debug(0);
        dir = cfl_test::scratch_dir() / "mrg";
        fs::create_directories(dir);
    }
    fs::path dir;
};

void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& t) {
    std::copy(t.begin(), t.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST_F(Mrg, DataFileNames) {
    EXPECT_EQ(mrg::data_file_name("/d/mapp.mrg"), "/d/mapr.mrg");
    EXPECT_EQ(mrg::data_file_name("MAPP.MRG"), "MAPR.MRG");
    EXPECT_EQ(mrg::data_file_name("sheet241.mrg"), "sheet243.mrg");
    EXPECT_EQ(mrg::data_file_name("mapx.mrg"), "");
    EXPECT_EQ(mrg::data_file_name("p.mrg"), "");
}

// A 256 x 320 image of two bit planes: two tile rows, the second 64 lines high.
TEST_F(Mrg, HandBuiltImageReads) {
    std::vector<std::uint8_t> head(459, ' ');
    put_text(head, 442, "     1");
    put_text(head, 448, "     10");
    put_text(head, 455, "2");
    put_text(head, 456, " 2");
    put_text(head, 458, "1");
    const std::string colours = "100050000000100000";
    head.insert(head.end(), colours.begin(), colours.end());
    const auto header = (dir / "mapp.mrg").string();
    cfl_test::write_bytes(header, head);
    const int height = 320;
    // Column 0: plane 1 then plane 2, each height x 32 bytes. Pixel (x, y) is index (x + y) % 4.
    std::vector<std::uint8_t> data(std::size_t{2} * height * 32, 0);
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 256; ++x)
                if ((((x + y) % 4) >> p) & 1)
                    data[std::size_t(p) * height * 32 + std::size_t(y) * 32 + std::size_t(x / 8)] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
    cfl_test::write_bytes(dir / "mapr.mrg", data);

    CFILE* in = cfl_open_r(header);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::int32_t w = 0, h = 0, down = 0;
    cfl_get_int(in, field::width, w);
    cfl_get_int(in, field::height, h);
    cfl_get_int(in, field::tiles_down, down);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, height);
    EXPECT_EQ(down, 2);
    std::vector<std::uint8_t> r(256), g(256), b(256);
    const std::uint8_t palette[4][3] = {{255, 255, 255}, {255, 127, 0}, {0, 255, 0}, {0, 0, 0}};
    for (int y = 0; y < height; ++y) {
        ASSERT_EQ(cfl_get_line(in, r, g, b), 0) << y << std::hex << " " << cfl_last_status();
        for (int x = 0; x < 256; x += 37) {
            const int i = (x + y) % 4;
            ASSERT_EQ(r[static_cast<std::size_t>(x)], palette[i][0]) << x << "," << y;
            ASSERT_EQ(g[static_cast<std::size_t>(x)], palette[i][1]) << x << "," << y;
            ASSERT_EQ(b[static_cast<std::size_t>(x)], palette[i][2]) << x << "," << y;
        }
    }
    cfl_close(in);

    // A data file's own name is refused without a status; a cut header fails.
    EXPECT_EQ(cfl_open_r((dir / "mapr.mrg").string()), nullptr);
    EXPECT_EQ(cfl_last_status(), 0);
    head.resize(300);
    cfl_test::write_bytes(header, head);
    EXPECT_EQ(cfl_open_r(header), nullptr);
    EXPECT_EQ(cfl_last_status(), status::read_failed);
}

} // namespace

namespace {

// The geographic description of a long header: name, codes, four coordinates in degrees (west and
// south negative), the zone from the first and the hemisphere from the sign at 432.
TEST(MrgGeography, LongHeaderDescription) {
    install_driver_table(mrg_only);
    const auto dir = cfl_test::scratch_dir() / "mrg_geo";
    fs::create_directories(dir);
    std::vector<std::uint8_t> head(459, ' ');
    put_text(head, 189, "Sheet one");
    head[311] = 'A', head[312] = 'B', head[313] = 0;
    put_text(head, 255, "CD");
    head[257] = 0;
    put_text(head, 283, "EFG");
    put_text(head, 314, "0123000.00E0450000.00N0013000.00W0300000.00S");
    put_text(head, 432, "-1.0");
    put_text(head, 442, "     1");
    put_text(head, 448, "      8");
    put_text(head, 455, "1");
    put_text(head, 456, " 0");
    put_text(head, 458, "0");
    const auto header = (dir / "geoh.mrg").string();
    cfl_test::write_bytes(header, head);
    cfl_test::write_bytes(dir / "geor.mrg", std::vector<std::uint8_t>(std::size_t{256} * 32, 0));
    CFILE* in = cfl_open_r(header);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    HdrValue v;
    ASSERT_EQ(cfl_get_hdr_data(in, mrg::geographic_field, v), 0);
    const std::string name_and_codes("Sheet one                      \0AB\0CD\0EFG\0", 42);
    EXPECT_EQ(v.text, name_and_codes);
    ASSERT_EQ(v.doubles.size(), 4u);
    EXPECT_DOUBLE_EQ(v.doubles[0], 12.5);
    EXPECT_DOUBLE_EQ(v.doubles[1], 45.0);
    EXPECT_DOUBLE_EQ(v.doubles[2], -1.5);
    EXPECT_DOUBLE_EQ(v.doubles[3], -30.0);
    EXPECT_EQ(v.words, (std::vector<std::int32_t>{32, 's'}));
    cfl_close(in);
}

} // namespace
