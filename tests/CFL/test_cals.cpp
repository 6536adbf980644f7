// The CALS driver: Type I files both ways with ImageMagick, the text header's records, header
// data, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

#include "CFL/CALS/cals.hpp"
#include "CFL/cfl.hpp"
#include "CFL/test_support.hpp"

namespace {

using namespace cfl;
using namespace cfl_test;
namespace fs = std::filesystem;

const std::string im_convert = "/usr/bin/convert";

class Cals : public ::testing::Test {
  protected:
    void SetUp() override {
        static const FormatDriver table[] = {cals_driver()};
        install_driver_table(table);
        ::setenv("CFL_STANDARD", "11", 1);
        dir = scratch_dir() / "cals";
        fs::create_directories(dir);
    }
    void TearDown() override { ::unsetenv("CFL_STANDARD"); }
    fs::path dir;
};

// Every line through the library (one buffer of bilevel words), in the given order.
Bilevel read_with_library(const fs::path& p, const std::vector<int>& order = {}) {
    CFILE* h = cfl_open_r(p.string());
    if (!h) return {};
    Bilevel out{h->width, h->height, std::vector<std::uint8_t>(std::size_t(h->width) * h->height)};
    std::vector<int> lines(std::size_t(h->height));
    std::iota(lines.begin(), lines.end(), 0);
    if (!order.empty()) lines = order;
    std::vector<std::uint16_t> words(std::size_t(h->width + 15) / 16 + 1);
    for (int y : lines) {
        if (!order.empty() && cfl_seek(h, y) != 0) break;
        if (cfl_get_line(h, std::span(reinterpret_cast<std::uint8_t*>(words.data()), words.size() * 2)) !=
            0) {
            cfl_close(h);
            return {};
        }
        for (int x = 0; x < out.width; ++x)
            out.px[std::size_t(y) * out.width + x] = (words[std::size_t(x) / 16] >> (15 - x % 16)) & 1;
    }
    cfl_close(h);
    return out;
}

cfl_status write_with_library(const fs::path& p, const Bilevel& b, char variant = 'B', int resolution = 0) {
    CFILE* h = cfl_open_w(p.string());
    if (!h) return last_status();
    if (variant != 'B') {
        HdrValue v;
        v.text = std::string(1, variant);
        cfl_set_hdr_data(h, 644, v);
    }
    cfl_set_int(h, field::data_type, data_type::ccitt_g4);
    cfl_set_int(h, field::width, b.width);
    cfl_set_int(h, field::height, b.height);
    if (resolution) cfl_set_int(h, field::header_value_a, resolution);
    for (int y = 0; y < b.height; ++y) {
        const auto w = line_words(b, y);
        if (cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(w.data()), w.size() * 2))) {
            const cfl_status s = last_status();
            cfl_close(h);
            return s;
        }
    }
    cfl_close(h);
    return last_status();
}

TEST_F(Cals, TypeOneBothWaysWithImageMagick) {
    if (!fs::exists(im_convert)) GTEST_SKIP() << "ImageMagick absent";
    const Bilevel picture = noise_image(203, 77, 4);
    write_pbm(dir / "source.pbm", picture);
    ASSERT_TRUE(
        run(im_convert + " " + (dir / "source.pbm").string() + " CALS:" + (dir / "theirs.cal").string()));
    EXPECT_EQ(read_with_library(dir / "theirs.cal").px, picture.px);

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
    std::vector<int> order(60);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    EXPECT_EQ(read_with_library(file, order).px, picture.px);

    CFILE* h = cfl_open_r(file.string());
    ASSERT_NE(h, nullptr);
    std::vector<std::uint8_t> r(150), g(150), b(150);
    ASSERT_EQ(cfl_read_rgb_line(h, r, g, b), 0);
    for (int x = 0; x < 150; ++x)
        EXPECT_EQ(r[std::size_t(x)], picture.at(x, 0) ? 0 : 255) << x;
    EXPECT_EQ(g, r);
    std::vector<std::uint16_t> runs(4);
    std::int32_t size = 8;
    EXPECT_NE(cfl_get_rle_line(h, runs, size), 0) << "a line of many runs in 8 bytes";
    EXPECT_EQ(last_status(), status::run_buffer_small);
    ASSERT_GT(size, 8);
    runs.resize(std::size_t(size) / 2);
    ASSERT_EQ(cfl_get_rle_line(h, runs, size), 0);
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
    const auto record = [&](int r) {
        return std::string(bytes.begin() + 128 * r, bytes.begin() + 128 * (r + 1));
    };
    EXPECT_EQ(record(0).substr(0, 38), "specversion: MIL-R-28002B, 1, 19930930");
    EXPECT_EQ(record(5).substr(0, 11), "dtype: 1   ");
    EXPECT_EQ(record(6).substr(0, 16), "rorient:   0,270");
    EXPECT_EQ(record(7).substr(0, 22), "rpelcnt:     40,     3");
    EXPECT_EQ(record(8).substr(0, 13), "rdensty:  300") << "an unset density is written as 300";
    EXPECT_EQ(record(15), std::string(128, ' '));

    CFILE* h = cfl_open_w((dir / "fields.cal").string());
    ASSERT_NE(h, nullptr);
    HdrValue v;
    ASSERT_EQ(cfl_get_hdr_data(h, 671, v), 0);
    EXPECT_DOUBLE_EQ(v.doubles.at(0), 3.3);
    cfl_set_int(h, field::header_value_a, 254);
    std::int32_t res = 0;
    cfl_get_int(h, field::header_value_a, res);
    EXPECT_EQ(res, -100);
    cfl_set_int(h, field::header_value_a, -200);
    cfl_get_int(h, field::header_value_a, res);
    EXPECT_EQ(res, -200);
    EXPECT_NE(cfl_set_int(h, field::tile_width, 256), 0);
    EXPECT_EQ(last_status(), status::tile_size_needed);
    EXPECT_NE(cfl_set_int(h, field::data_type, data_type::rgb), 0) << "CALS holds bilevel images only";
    EXPECT_NE(cfl_set_int(h, field::header_value_b, 9), 0);
    HdrValue other;
    EXPECT_NE(cfl_get_hdr_data(h, 645, other), 0) << "txtfilid belongs to the older layout";
    cfl_close(h);
}

// A header of the given records (each padded to 128 bytes) and a Group 4 image of one white line.
std::vector<std::uint8_t> header_file(const std::vector<std::string>& records) {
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
    const std::vector<std::uint8_t> raster(data.begin() + 2048, data.end());
    struct Case {
        const char* name;
        std::vector<std::string> records;
        cfl_status status; // 0: opens
        int orientation = 4;
    };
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
        {"Type II", {"srcdocid: x", "rtype: 2", "rorient: 0,270", "rpelcnt: 16,2"}, status::feature_cals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = header_file(c.records);
        f.insert(f.end(), raster.begin(), raster.end());
        const fs::path p = dir / "case.cal";
        write_bytes(p, f);
        CFILE* h = cfl_open_r(p.string());
        if (c.status != 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(last_status(), c.status);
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
        if (!h) {
            EXPECT_NE(last_status(), 0u);
            continue;
        }
        std::vector<std::uint16_t> words(20);
        int failures = 0;
        for (int y = 0; y < h->height; ++y)
            failures += cfl_get_line(h, std::span(reinterpret_cast<std::uint8_t*>(words.data()), 40)) != 0;
        if (trial % 2 == 0 && f.size() < whole.size() - 4) {
            EXPECT_GT(failures, 0) << f.size();
        }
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
    ASSERT_EQ(cfl_put_line(h, std::span(reinterpret_cast<const std::uint8_t*>(words.data()), 4)), 0);
    cfl_close(h);
    EXPECT_EQ(last_status(), status::write_failed);

    h = cfl_open_w((dir / "nothing.cal").string());
    ASSERT_NE(h, nullptr);
    cfl_close(h);
    EXPECT_EQ(last_status(), 0u) << "closing before the header is harmless";
}

} // namespace
