/*
 * Builds NITF 2.0 files in memory, field by field, and checks what the library reads from them;
 * later tests check files that the library writes. An ImageSpec gives the subheader and the packed
 * data of one image, nitf_file joins them behind a file header with matching lengths, and save
 * puts the result on disk to be opened by path. The samples in the ImageSpec are the expected
 * values, so no second reader is needed. Fields have no separators: a wrong width in a builder
 * shifts every later field.
 */
#include <gtest/gtest.h>

#include "CFL/CORE/tiles.hpp"
#include "CFL/NITF/nitf.hpp"
#include "CFL/test_pnm_oracle.hpp"
#include "base/locale_fixture.hpp"

namespace {

using namespace cfl_test;
namespace fs = std::filesystem;

fs::path dir() {
    // Creating the directory on each call lets the tests use the path at once; an existing
    // directory is left as it is.
    auto d = scratch_dir() / "nitf";
    fs::create_directories(d);
    return d;
}

class NitfFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The table is static so that it is still there when the tests open files, after SetUp has
        // returned. With two drivers in it, opening has to tell the formats apart.
        static const cfl::FormatDriver table[] = {cfl::pnm_driver(), cfl::nitf_driver()};
        cfl::install_driver_table(table);
    }
};

std::string left(std::string s, std::size_t w) {
    // Pads with blanks on the right, and also cuts: a text longer than the field loses its end, so
    // the field width holds either way.
    s.resize(w, ' ');
    return s;
}
std::string zeros(long long v, std::size_t w) {
    std::string t = std::to_string(v);
    // v must not be negative and must fit in w digits, as the pad count is an unsigned difference.
    // zeros(21, 8) gives 00000021.
    return std::string(w - t.size(), '0') + t;
}

/// One image as the fixture lays it out; samples are given one per pixel, row by row.
struct ImageSpec {
    // p is the number of bits that data() writes for each sample; a goes into the header alone and
    // must be matched by how the caller places the bits.
    int width = 37, height = 21, p = 8, a = 8;
    std::string justification = "R", coordinates = "N", compression = "NC", downgrade = "      ", mode = "S";
    // A block width of 0 means an image without blocks. The number of bands changes the subheader
    // but not data(), which writes the samples once.
    int bands = 1, block_width = 0, block_height = 0, comments = 0;
    int lut_count = 0, lut_entries = 0;
    // The tables follow one another, lut_entries bytes each. They are written as they stand, so
    // the size must be lut_count * lut_entries.
    std::vector<std::uint8_t> luts;
    std::vector<std::uint32_t> samples;

    // Rounds up so that a partly used block counts: a width of 300 in blocks of 256 gives (300 +
    // 255) / 256 = 2.
    int blocks_across() const { return block_width ? (width + block_width - 1) / block_width : 1; }
    int blocks_down() const { return block_height ? (height + block_height - 1) / block_height : 1; }

    std::string subheader() const {
        std::string s = "IM" + left("IMAGE1", 10) + left("", 14) + left("", 17) + left("A TEST IMAGE", 80) +
                        "U" + left("", 120) + left("", 40) + downgrade;
        // This downgrade code is what makes the 40-character event field exist. The location and
        // the rate behind the compression code depend on earlier fields in the same way, so a
        // reader that misses one reads all that follows out of place.
        if (downgrade == "999998") s += left("EVENT", 40);
        s += "0" + left("", 42) + zeros(height, 8) + zeros(width, 8) + "INT" + left("MONO", 8) +
             left("VIS", 8) + zeros(a, 2) + justification + coordinates;
        if (coordinates != "N") s += left("LOCATION", 60);
        // The count field is one digit wide, so at most 9 comments can be described; the same
        // holds for the bands below.
        s += std::to_string(comments);
        for (int c = 0; c < comments; ++c)
            s += left("COMMENT " + std::to_string(c), 80);
        s += compression;
        if (compression != "NC") s += "1.00";
        s += std::to_string(bands);
        // Each band takes 13 bytes, the last being its number of tables. The first band alone can
        // have tables, and then the entry count and the table bytes follow.
        for (int b = 0; b < bands; ++b) {
            s += left("", 2) + left("", 6) + "N" + left("", 3) + std::to_string(b == 0 ? lut_count : 0);
            if (b == 0 && lut_count) s += zeros(lut_entries, 5) + std::string(luts.begin(), luts.end());
        }
        // An image without blocks is described as one block of the image's own size, not as zero
        // blocks.
        const bool blocked = block_width != 0;
        s += "0" + mode + zeros(blocks_across(), 4) + zeros(blocks_down(), 4) +
             zeros(blocked ? block_width : width, 4) + zeros(blocked ? block_height : height, 4) +
             zeros(p, 2) + "000000" + left("", 10) + left("", 4) + "00000" + "00000";
        return s;
    }

    // The bit stream of the samples (blocks full-size, each row of a block on a byte boundary).
    std::string data() const {
        std::vector<std::uint8_t> out;
        std::uint64_t bit = 0;
        // Writes the low p bits of v, highest bit first, adding zero bytes as they are reached.
        // With p = 4, the samples 0xA and 0x3 make the one byte 0xA3.
        auto put = [&](std::uint32_t v) {
            for (int k = p - 1; k >= 0; --k, ++bit) {
                if (bit / 8 >= out.size()) out.push_back(0);
                if ((v >> k) & 1) out[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
            }
        };
        // Moves up to the next byte border and stays put when already on one: bit 20 becomes 24,
        // bit 24 stays 24.
        auto align = [&] { bit = (bit + 7) / 8 * 8; };
        // Here no line is aligned. With 5 samples of 4 bits the second line begins at bit 20, in
        // the middle of the third byte.
        if (!block_width) {
            for (std::uint32_t v : samples)
                put(v);
        } else {
            // Blocks go from left to right, then down, and each is written completely before the
            // next one begins.
            for (int by = 0; by < blocks_down(); ++by)
                for (int bx = 0; bx < blocks_across(); ++bx)
                    for (int y = 0; y < block_height; ++y) {
                        for (int x = 0; x < block_width; ++x) {
                            // Positions outside the image are filled with zero so that every block
                            // has its full size. For a width of 300, columns 44 to 255 of the
                            // second block are fill, since 256 + 44 = 300.
                            const int gx = bx * block_width + x, gy = by * block_height + y;
                            put(gx < width && gy < height
                                    ? samples[std::size_t(gy) * std::size_t(width) + std::size_t(gx)]
                                    : 0);
                        }
                        align();
                    }
        }
        return std::string(out.begin(), out.end());
    }
};

std::vector<std::uint8_t> nitf_file(const std::vector<ImageSpec>& images,
                                    const std::string& downgrade = "      ") {
    std::string head = "NITF02.00" + std::string("00") + left("", 4) + left("", 10) + left("", 14) +
                       left("A TEST FILE", 80) + "U" + left("", 120) + left("", 40) + downgrade;
    if (downgrade == "999998") head += left("FILE EVENT", 40);
    head += "00000" + std::string("00000") + "0" + left("", 27) + left("", 18);
    std::vector<std::string> subs, datas;
    // Subheaders and data are made first because the file header, which precedes them, states
    // their lengths.
    for (const ImageSpec& im : images)
        subs.push_back(im.subheader()), datas.push_back(im.data());
    // Counts the fields still to be appended: total length 12, header length 6, image count 3, 16
    // for each image, and the closing 15 + 10 zeros. One image without a downgrade event gives 342
    // + 12 + 6 + 3 + 16 + 25 = 404. A change to the fields below must be made here too.
    const std::size_t header_length = head.size() + 12 + 6 + 3 + images.size() * 16 + 15 + 10;
    std::size_t total = header_length;
    for (std::size_t i = 0; i < images.size(); ++i)
        total += subs[i].size() + datas[i].size();
    head +=
        zeros((long long)total, 12) + zeros((long long)header_length, 6) + zeros((long long)images.size(), 3);
    // The pair for each image is 6 digits of subheader length and 10 of data length. A reader adds
    // these up to find the next image, as no offsets are stored.
    for (std::size_t i = 0; i < images.size(); ++i)
        head += zeros((long long)subs[i].size(), 6) + zeros((long long)datas[i].size(), 10);
    head += "000000000000000" + std::string("0000000000");
    for (std::size_t i = 0; i < images.size(); ++i)
        head += subs[i] + datas[i];
    return {head.begin(), head.end()};
}

std::vector<std::uint32_t> pattern(int w, int h, int bits, unsigned seed) {
    std::vector<std::uint32_t> v(std::size_t(w) * std::size_t(h));
    // The fixed seed gives the same samples on every run. bits must be less than 32 for the shift
    // below to be defined.
    std::mt19937 rng(seed);
    for (auto& s : v)
        s = rng() & ((1u << bits) - 1);
    return v;
}

fs::path save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir() / name;
    write_bytes(p, bytes);
    return p;
}

// An 8-bit image with three look-up tables, a downgrade event, comments and a geographic
// location: every conditional field is met and the colours come through the tables.
TEST_F(NitfFiles, PaletteImageWithEveryOptionalField) {
    ImageSpec im;
    im.downgrade = "999998", im.coordinates = "G", im.comments = 2;
    im.lut_count = 3, im.lut_entries = 300;
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < 300; ++j)
            im.luts.push_back(std::uint8_t(j * (t + 1) + 7 * t));
    // The samples have 8 bits, so table entries 256 to 299 are present in the file but cannot be
    // reached.
    im.samples = pattern(37, 21, 8, 4);
    const fs::path p = save("palette.ntf", nitf_file({im}, "999998"));
    const Picture pic = read_with_library(p.string());
    ASSERT_EQ(pic.width, 37);
    ASSERT_EQ(pic.height, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
            // The expected colour repeats the formula that filled the tables, wrapped to a byte.
            // For s = 200 in the third table it is 200 * 3 + 14 = 614, stored as 614 - 512 = 102.
            const std::uint32_t s = im.samples[std::size_t(y) * 37 + std::size_t(x)];
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(pic.px(x, y)[c], std::uint8_t(s * std::uint32_t(c + 1) + 7u * std::uint32_t(c)))
                    << x << "," << y;
        }
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr);
    std::int32_t v = 0;
    cfl::cfl_get_int(h, cfl::field::colour_table_type, v);
    EXPECT_EQ(v, 2);
    // The field gives the entry count stated in the file, although the table kept in the handle is
    // shorter.
    cfl::cfl_get_int(h, cfl::field::colour_table_entries, v);
    EXPECT_EQ(v, 300);
    EXPECT_EQ(h->colour_table.size(), 768u); // 256 of the 300 entries
    // Field 501 is 0 for the code NC; an image marked C1 gives 2 in a later test.
    cfl::cfl_get_int(h, 501, v);
    EXPECT_EQ(v, 0);
    cfl::cfl_close(h);
    expect_shuffled_lines_equal(p.string());
}

// Samples narrower than a byte run on across lines: a 4-bit line of 5 pixels takes 20 bits.
TEST_F(NitfFiles, PackedSamplesCrossByteBorders) {
    ImageSpec im;
    im.width = 5, im.height = 7, im.p = 4, im.a = 4;
    im.samples = pattern(5, 7, 4, 9);
    const fs::path p = save("four_bit.ntf", nitf_file({im}));
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    EXPECT_EQ(h->bits, 4);
    std::vector<std::uint8_t> r(32), g(32), b(32), one(32);
    ASSERT_EQ(cfl::cfl_seek(h, 1), 0);
    ASSERT_EQ(cfl::cfl_get_line(h, one), 0);
    // A narrow sample comes back in the high bits of its byte: 0x9 reads as 0x90.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(one[std::size_t(x)], im.samples[5 + std::size_t(x)] << 4) << x;
    // Three buffers: grey, each sample moved to the top of its byte once.
    ASSERT_EQ(cfl::cfl_seek(h, 1), 0);
    ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(r[std::size_t(x)], im.samples[5 + std::size_t(x)] << 4) << x;
        EXPECT_EQ(b[std::size_t(x)], r[std::size_t(x)]);
    }
    cfl::cfl_close(h);
    expect_shuffled_lines_equal(p.string());

    // Left-justified 12 significant bits in 16-bit fields, and 12-bit fields.
    struct Case {
        int p, a;
        std::string justification;
        // How far the 12 significant bits are moved up in the stored field: by 4 for
        // left-justified samples in 16 bits, by 0 when the field is just 12 bits wide.
        std::uint32_t stored_shift;
    } cases[] = {{16, 12, "L", 4}, {12, 12, "R", 0}};
    for (const Case& c : cases) {
        test_support::GermanNumbers german; // numbers in the header are read whatever the locale
        ImageSpec deep;
        deep.width = 9, deep.height = 4, deep.p = c.p, deep.a = c.a, deep.justification = c.justification;
        const std::vector<std::uint32_t> values = pattern(9, 4, 12, 3);
        for (std::uint32_t v : values)
            deep.samples.push_back(v << c.stored_shift);
        const fs::path dp = save("deep.ntf", nitf_file({deep}));
        h = cfl::cfl_open_r(dp.string());
        ASSERT_NE(h, nullptr) << c.p;
        std::int32_t type = 0;
        cfl::cfl_get_int(h, cfl::field::data_type, type);
        EXPECT_EQ(type, cfl::data_type::samples16);
        std::vector<std::uint16_t> words(16);
        ASSERT_EQ(cfl::cfl_seek(h, 2), 0);
        // The buffer is 32 bytes seen as 16 words, so the samples are expected in the byte order
        // of the machine, whatever their order in the file.
        ASSERT_EQ(cfl::cfl_get_line_buf(
                      h, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(words.data()), 32)),
                  0);
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(words[std::size_t(x)], values[18 + std::size_t(x)] << 4) << c.p << " " << x;
        // Three buffers take the top byte of each sample.
        std::vector<std::uint8_t> r(32), g(32), b(32);
        ASSERT_EQ(cfl::cfl_seek(h, 2), 0);
        ASSERT_EQ(cfl::cfl_get_line(h, r, g, b), 0);
        for (int x = 0; x < 9; ++x) {
            // The top 8 of the 12 bits: 0xABC gives 0xAB.
            EXPECT_EQ(r[std::size_t(x)], values[18 + std::size_t(x)] >> 4) << c.p << " " << x;
            EXPECT_EQ(b[std::size_t(x)], r[std::size_t(x)]);
        }
        cfl::cfl_close(h);
    }
}

// 300 x 300 in blocks of 256: the edge blocks are cut to the image, lines come out whole.
TEST_F(NitfFiles, BlockedImageReadsByLine) {
    ImageSpec im;
    im.width = 300, im.height = 300, im.block_width = 256, im.block_height = 256;
    im.samples = pattern(300, 300, 8, 12);
    const std::vector<std::uint8_t> bytes = nitf_file({im});
    const fs::path p = save("blocked.ntf", bytes);
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr) << std::hex << cfl::cfl_last_status();
    EXPECT_TRUE(h->flags & cfl::flag::tiled);
    std::int32_t v = 0;
    cfl::cfl_get_int(h, cfl::field::tiles_across, v);
    EXPECT_EQ(v, 2);
    std::vector<std::uint8_t> line(320);
    // Takes both sides of the border between block rows (255 and 256), the first and last lines,
    // and then goes back up to 10, so blocks already passed are needed again.
    for (int y : {0, 255, 256, 299, 10}) {
        ASSERT_EQ(cfl::cfl_seek(h, y), 0);
        ASSERT_EQ(cfl::cfl_get_line(h, line), 0) << y;
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(line[std::size_t(x)], im.samples[std::size_t(y) * 300 + std::size_t(x)])
                << x << "," << y;
    }
    cfl::cfl_close(h);
    expect_shuffled_lines_equal(p.string());
}

TEST_F(NitfFiles, SecondImageIsPositionedWhenChosen) {
    ImageSpec a, b;
    // The two images differ in size, so a width or an offset kept from the first would show in the
    // second.
    a.samples = pattern(37, 21, 8, 1);
    b.width = 12, b.height = 5, b.samples = pattern(12, 5, 8, 2);
    const fs::path p = save("two.ntf", nitf_file({a, b}));
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr);
    std::int32_t count = 0;
    cfl::cfl_get_int(h, cfl::field::image_count, count);
    EXPECT_EQ(count, 2);
    // Images are numbered from 0: 1 is the second image, and 2 is refused below.
    ASSERT_EQ(cfl::cfl_set_image(h, 1), 0);
    EXPECT_EQ(h->width, 12);
    std::vector<std::uint8_t> line(32);
    for (int y = 0; y < 5; ++y) {
        // There is no seek after the change of image, so choosing an image must also set the
        // handle to its first line.
        ASSERT_EQ(cfl::cfl_get_line(h, line), 0);
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(line[std::size_t(x)], b.samples[std::size_t(y) * 12 + std::size_t(x)]);
    }
    EXPECT_NE(cfl::cfl_set_image(h, 2), 0);
    cfl::cfl_close(h);
}

TEST_F(NitfFiles, UnsupportedVariantsGiveAStatus) {
    { // Coded data opens, names its compression and refuses its lines.
        ImageSpec im;
        // Only the subheader says that the data is coded; the bytes are still plain samples. The
        // refusal must therefore come from the code and not from trying to decode them.
        im.compression = "C1";
        im.samples = pattern(37, 21, 8, 5);
        cfl::CFILE* h = cfl::cfl_open_r(save("coded.ntf", nitf_file({im})).string());
        ASSERT_NE(h, nullptr);
        std::int32_t v = 0;
        cfl::cfl_get_int(h, 501, v);
        EXPECT_EQ(v, 2);
        std::vector<std::uint8_t> line(64);
        EXPECT_NE(cfl::cfl_get_line(h, line), 0);
        EXPECT_EQ(cfl::cfl_last_status(), cfl::status::read_failed);
        // The line counter moves on even though the read failed.
        EXPECT_EQ(h->current_line, 1);
        cfl::cfl_close(h);
    }
    struct Case {
        const char* what;
        ImageSpec im;
    } cases[] = {{"three bands", {}}, {"unequal blocks", {}}};
    // Both cases are refused when the file is opened, unlike coded data, which is refused at the
    // first line.
    cases[0].im.bands = 3;
    cases[1].im.width = 300, cases[1].im.height = 300, cases[1].im.block_width = 256,
    cases[1].im.block_height = 128;
    for (Case& c : cases) {
        c.im.samples = pattern(c.im.width, c.im.height, 8, 6);
        const std::vector<std::uint8_t> bytes = nitf_file({c.im});
        EXPECT_EQ(cfl::cfl_open_r(save("refused.ntf", bytes).string()), nullptr) << c.what;
        EXPECT_EQ(cfl::cfl_last_status(), cfl::status::feature_nitf) << c.what;
    }
    // A later version shares the signature, not the header layout.
    ImageSpec plain;
    plain.samples = pattern(37, 21, 8, 7);
    std::vector<std::uint8_t> later = nitf_file({plain});
    // The file starts with NITF02.00, so index 7 is the first digit after the point and the
    // version becomes 02.10.
    later[7] = '1';
    EXPECT_EQ(cfl::cfl_open_r(save("later.ntf", later).string()), nullptr);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::feature_nitf);
    // No image at all.
    std::vector<std::uint8_t> none = nitf_file({});
    EXPECT_EQ(cfl::cfl_open_r(save("none.ntf", none).string()), nullptr);
}

TEST_F(NitfFiles, DamagedFilesGiveAStatus) {
    // Between them the images have packed 4-bit lines and partly used blocks: 40 in blocks of 32
    // leaves 8. The first file puts one image of each kind behind the other.
    ImageSpec plain, blocked;
    plain.p = 4, plain.a = 4, plain.samples = pattern(37, 21, 4, 8);
    blocked.width = 40, blocked.height = 40, blocked.block_width = 32, blocked.block_height = 32;
    blocked.samples = pattern(40, 40, 8, 9);
    expect_damage_survived(save("damage_plain.ntf", nitf_file({plain, blocked})));
    expect_damage_survived(save("damage_blocked.ntf", nitf_file({blocked})));
}

} // namespace

namespace {

std::string text_at(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    // A field that runs past the end gives an empty text, so a file that is too short fails the
    // comparison and is not read beyond its end.
    return at + n <= b.size() ? std::string(b.begin() + long(at), b.begin() + long(at + n)) : std::string();
}

// Where the fixed-width fields of a written file lie (no downgrade event, one image).
constexpr std::size_t message_length_at = 342, image_length_at = 369;

TEST_F(NitfFiles, WrittenBlocksAndLinesReadBack) {
    struct Case {
        int width, height, block;
        std::string blocks_across, blocks_down;
        // Blocks are stored at full size, so the length is more than the pixel count: 300 x 300
        // takes 2 * 2 blocks of 65536 bytes, 262144 for 90000 pixels. Without blocks, 37 * 21 =
        // 777 is exact.
        long long data_length;
    } cases[] = {
        {300, 300, 256, "0002", "0002", 4LL * 65536},
        {1000, 500, 256, "0004", "0002", 8LL * 65536},
        {37, 21, 0, "0001", "0001", 37LL * 21},
    };
    for (const Case& c : cases) {
        const Picture pic = grey_of(colour_picture(c.width, c.height, unsigned(c.width)));
        const std::string name = (dir() / "written.ntf").string();
        std::vector<std::pair<int, int>> fields;
        // Only the tile width is set, and the header is expected to show the same number as the
        // height. With block 0 nothing is set and the image is written as one block.
        if (c.block) fields.push_back({cfl::field::tile_width, c.block});
        ASSERT_EQ(write_with_library(name, cfl::standard::nitf, pic, cfl::data_type::bytes, 8, fields), 0)
            << c.width;
        const std::vector<std::uint8_t> bytes = read_bytes(name);
        // The total stands near the start of the file but has to agree with its final size.
        EXPECT_EQ(text_at(bytes, message_length_at, 12), zeros((long long)bytes.size(), 12)) << c.width;
        // The offset is 342 plus the message length 12, the header length 6, the image count 3 and
        // the subheader length 6, which makes 369.
        EXPECT_EQ(text_at(bytes, image_length_at, 10), zeros(c.data_length, 10)) << c.width;
        // Block counts and sizes as the subheader gives them, then 8 bits a sample.
        const std::string blocks = c.blocks_across + c.blocks_down + zeros(c.block ? c.block : c.width, 4) +
                                   zeros(c.block ? c.block : c.height, 4) + "08";
        // The fields are adjacent, so one search checks them all; the first case looks for
        // 000200020256025608.
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(blocks), std::string::npos) << c.width;
        // The samples are stored without loss, so the picture must come back exactly.
        EXPECT_EQ(picture_diff(read_with_library(name), pic), "") << c.width;
    }
}

// A handle that reads has the slots of every NITF handle: it takes no status record and no image
// count, and refuses to write a header with the status of a handle not opened for writing.
TEST_F(NitfFiles, ReadHandlesHaveTheWritersSlots) {
    ImageSpec a;
    a.samples = pattern(37, 21, 8, 1);
    const fs::path p = save("slots.ntf", nitf_file({a}));
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr);
    cfl::cfl_stat st;
    st.stat_width = 5, st.stat_height = 5, st.stat_data_type = cfl::data_type::bytes;
    // Cleared so that the checks below see only what the slots themselves set.
    h->status = 0;
    // The call reports success but changes nothing: the width is still 37 afterwards, not the 5 of
    // the record.
    EXPECT_EQ(h->slots.Set_stat(*h, st), 0);
    EXPECT_EQ(h->status, 0);
    EXPECT_EQ(h->width, 37);
    EXPECT_EQ(h->slots.Set_number_of_images(*h, 3), 0);
    EXPECT_EQ(h->status, 0);
    EXPECT_EQ(h->slots.Wrt_hdr(*h), 1);
    EXPECT_EQ(h->status, cfl::status::needs_write);
    std::vector<std::uint8_t> line(37);
    // The refused header leaves the handle usable: lines can still be read, closing ends with
    // status 0 and the file has not changed.
    ASSERT_EQ(cfl::cfl_get_line(h, line), 0);
    cfl::cfl_close(h);
    EXPECT_EQ(cfl::cfl_last_status(), 0);
    EXPECT_EQ(read_bytes(p.string()), nitf_file({a}));
}

TEST_F(NitfFiles, WriterRefusalsAndEarlyClose) {
    const std::string name = (dir() / "early.ntf").string();
    cfl::CFILE* h = open_writer(name, cfl::standard::nitf);
    ASSERT_NE(h, nullptr);
    // The two refused types are told apart: rgb gives bad_data, while bilevel is reported as a
    // feature that is not supported.
    EXPECT_NE(cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::bad_data);
    EXPECT_NE(cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::bilevel), 0);
    EXPECT_EQ(cfl::cfl_last_status(), cfl::status::feature_nitf);
    cfl::cfl_close(h); // before any header: nothing to patch
    EXPECT_EQ(cfl::cfl_last_status(), 0);
    // The file exists once it is opened for writing, but it stays empty because no header was
    // reached.
    EXPECT_TRUE(read_bytes(name).empty());
}

} // namespace

namespace {

// Header field 700: a copy of every text, comment, table and length read; each request a new copy.
TEST_F(NitfFiles, HeaderRecordCopiesWhatWasRead) {
    ImageSpec im;
    im.downgrade = "999998", im.comments = 2;
    im.lut_count = 3, im.lut_entries = 4;
    // Three tables of four entries; the largest value, 11 * 20 = 220, still fits a byte.
    for (int j = 0; j < 12; ++j)
        im.luts.push_back(std::uint8_t(j * 20));
    im.samples = pattern(37, 21, 8, 4);
    const fs::path p = save("record.ntf", nitf_file({im, im}, "999998"));
    cfl::CFILE* h = cfl::cfl_open_r(p.string());
    ASSERT_NE(h, nullptr);
    const cfl::nitf_header* r = cfl::cfl_nitf_header(h);
    ASSERT_NE(r, nullptr);
    // Texts are kept at full field width with their trailing blanks, so the expected values are
    // padded in the same way.
    EXPECT_EQ(r->texts.at("MessageTitle"), left("A TEST FILE", 80));
    EXPECT_EQ(r->texts.at("MessageDowngradingEvent"), left("FILE EVENT", 40));
    ASSERT_EQ(r->images.size(), 2u);
    ASSERT_EQ(r->image_lengths.size(), 2u);
    // The second member is the data length of the image, here 37 * 21 = 777 bytes.
    EXPECT_EQ(r->image_lengths[1].second, std::int64_t(im.data().size()));
    EXPECT_EQ(r->images[0].comments,
              (std::vector<std::string>{left("COMMENT 0", 80), left("COMMENT 1", 80)}));
    ASSERT_EQ(r->images[0].bands.size(), 1u);
    EXPECT_EQ(r->images[0].bands[0].luts, im.luts);
    EXPECT_EQ(r->images[0].texts.at("ImageCompression"), "NC");
    // Held as a separate string, so the comparison after the second request does not go through
    // the first record.
    const std::string title = r->texts.at("MessageTitle");
    const cfl::nitf_header* again = cfl::cfl_nitf_header(h);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->texts.at("MessageTitle"), title);
    cfl::cfl_close(h);

    const fs::path plain = save("plain_record.ntf", nitf_file({im}));
    h = cfl::cfl_open_r(plain.string());
    ASSERT_NE(h, nullptr);
    r = cfl::cfl_nitf_header(h);
    ASSERT_NE(r, nullptr);
    // The file has no event field here, as its downgrade code is blank. The key is there all the
    // same, holding 40 blanks, so a caller can use at() without testing for it first.
    EXPECT_EQ(r->texts.at("MessageDowngradingEvent"), std::string(40, ' ')) << "present even when unused";
    cfl::cfl_close(h);
}

} // namespace
