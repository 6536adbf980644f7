// JPEG-coded data: quantiser tables, whole-image and tile coding through the codec driver, and
// streams that plain libjpeg decodes.
#include <gtest/gtest.h>

#include "CFL/JPEG/jpeg_codec.hpp"
#include "CFL/JPEG/jpeg_packet.hpp"
#include "test_format.hpp"
#include "test_plain_jpeg.hpp"

namespace {

using namespace cfl;
using cfl_test::Decoded;
using cfl_test::MemFile;
using cfl_test::plain_decode;

// Fills the Rewind slot of the handles built below, which no format driver has set up.
void rewind_to_start(CFILE& h) {
    h.io_handle->io_seek(0, SeekFrom::start);
}

// A handle over a memory record, as a format driver would prepare it.
std::unique_ptr<CFILE> handle(MemFile& m, int type, int w, int h, std::uint32_t mode) {
    auto f = std::make_unique<CFILE>();
    // One MemFile serves the writer and then the reader, so each new handle starts at its
    // beginning. The handle works on the record of m itself, so m must outlive it.
    m.rewind();
    f->io_handle = cfl_use_memory_io(m.record);
    f->open_mode = mode;
    f->data_type = type;
    f->width = w;
    f->height = h;
    f->bands = type == data_type::jpeg_grey ? 1 : 3;
    f->slots.Rewind = rewind_to_start;
    return f;
}

// A gentle gradient that stays below 256 up to 100 x 64.
std::uint8_t smooth(int x, int y, int b) {
    // The largest value is at (99, 63) in band 2: 30 + 99 + 31 + 60 = 220. The bands differ by a
    // constant 30, so bands returned in the wrong order would exceed the error limits.
    return static_cast<std::uint8_t>(30 + x + y / 2 + 30 * b);
}

TEST(Jpeg, QuantiserRule) {
    // 99 * 15 / 50 is 29.7, cut to 29; at quality 50 the factor is 1 and the base value comes
    // back.
    EXPECT_EQ(jp_quantiser(99, 15), 29);
    EXPECT_EQ(jp_quantiser(16, 50), 16);
    // Quality 0 still gives a quantiser above zero, which a divisor has to be.
    EXPECT_EQ(jp_quantiser(16, 0), 2);
    std::uint16_t rl[64], rc[64], pl[64], pc[64];
    std::array<std::int32_t, 64> sixteen;
    // A flat table given as the luminance base makes the first entries easy to work out by hand.
    sixteen.fill(16 * 50 / 50);
    jp_scale_tables(50, sixteen, jpeg_chrominance_base, rl, rc, pl, pc);
    EXPECT_EQ(pl[0] >> 13, 4); // q = 16: three leading zeros in its low byte
    EXPECT_EQ(rl[0], 128);     // 2048 / 16
}

TEST(Jpeg, UntiledImagesRoundTripAndDecodeWithPlainLibjpeg) {
    for (int type : {data_type::jpeg_grey, data_type::jpeg_rgb}) {
        // The sizes are multiples of 4 but not all of 8: 4 x 4 is less than one 8 x 8 block, and
        // 100 = 12 * 8 + 4 leaves a partly filled block at the edge.
        for (auto [w, h] : {std::pair{4, 4}, std::pair{100, 64}, std::pair{36, 20}}) {
            MemFile m(1 << 20);
            auto f = handle(m, type, w, h, open_mode::write);
            ASSERT_EQ(jppkt_setup(*f, 50), 0);
            const int bands = type == data_type::jpeg_rgb ? 3 : 1;
            for (int y = 0; y < h; ++y) {
                // All three bands are filled even for grey, but the Bands span built from p has
                // just the first one then.
                std::vector<std::uint8_t> b[3];
                for (int k = 0; k < 3; ++k)
                    for (int x = 0; x < w; ++x)
                        b[k].push_back(smooth(x, y, k));
                std::uint8_t* p[3] = {b[0].data(), b[1].data(), b[2].data()};
                // The test calls the codec layer directly, so it has to tell the handle which line
                // is meant.
                f->current_line = y;
                ASSERT_EQ(jp_put_line(*f, bands, Bands(p, std::size_t(bands))), w) << y;
            }
            // Writing began at position 0, so the position after the last line is the length of
            // the coded stream.
            const std::size_t stream = static_cast<std::size_t>(m.record.position);
            Decoded d;
            ASSERT_TRUE(plain_decode(m.bytes.data(), stream, d));
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_EQ(d.components, bands);
            // Quality 50 embeds the example tables.
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(d.luminance[std::size_t(i)], unsigned(jpeg_luminance_base[std::size_t(i)])) << i;
                if (bands == 3) {
                    EXPECT_EQ(d.chrominance[std::size_t(i)], unsigned(jpeg_chrominance_base[std::size_t(i)]))
                        << i;
                }
            }

            // Ends the record where the stream ends; the buffer behind it is 1 MiB and mostly
            // unused.
            m.record.size = static_cast<std::int64_t>(stream);
            auto r = handle(m, type, w, h, open_mode::read);
            ASSERT_EQ(jppkt_setup(*r, 50), 0);
            int worst = 0;
            // The last line is asked for first, then the top, then the middle (63, 0, 32 for a
            // height of 64), so reading must not depend on lines being taken in order.
            for (int y : {h - 1, 0, h / 2}) {
                std::vector<std::uint8_t> b[3] = {std::vector<std::uint8_t>(std::size_t(w)),
                                                  std::vector<std::uint8_t>(std::size_t(w)),
                                                  std::vector<std::uint8_t>(std::size_t(w))};
                std::uint8_t* p[3] = {b[0].data(), b[1].data(), b[2].data()};
                r->current_line = y;
                ASSERT_EQ(jp_get_line(*r, bands, Bands(p, std::size_t(bands))), w);
                for (int k = 0; k < bands; ++k)
                    for (int x = 0; x < w; ++x)
                        worst = std::max(worst, std::abs(int(b[k][std::size_t(x)]) - smooth(x, y, k)));
            }
            EXPECT_LE(worst, 12) << type << " " << w << "x" << h;
        }
    }
}

TEST(Jpeg, SizesAndTypesThatAreRefused) {
    MemFile m(1 << 16);
    // 98 leaves 2 when divided by 4, and so does the height 62 below. With 100 x 64, type and
    // quality unchanged, the setup succeeds, so the size is what is refused.
    auto f = handle(m, data_type::jpeg_rgb, 98, 64, open_mode::write);
    EXPECT_EQ(jppkt_setup(*f, 0), 1);
    EXPECT_EQ(f->status, status::bad_field);
    auto g = handle(m, data_type::jpeg_rgb, 100, 62, open_mode::write);
    EXPECT_EQ(jppkt_setup(*g, 0), 1);
    EXPECT_EQ(g->status, status::bad_field);
    auto ok = handle(m, data_type::jpeg_rgb, 100, 64, open_mode::write);
    EXPECT_EQ(jppkt_setup(*ok, 0), 0);
    auto four = handle(m, data_type::jpeg_rgba, 8, 8, open_mode::write);
    ASSERT_EQ(jppkt_setup(*four, 0), 0);
    // Four samples for each of 8 pixels, in a single buffer.
    std::vector<std::uint8_t> line(32, 1);
    std::uint8_t* p[1] = {line.data()};
    // The setup accepts this type, and the first seven lines are taken and return the width. The
    // eighth completes the image, and only then does coding it fail and return 0, so a caller has
    // to check the last line as well.
    for (int y = 0; y < 8; ++y) {
        four->current_line = y;
        const int r = jp_put_line(*four, 1, bands_of(p));
        if (y < 7)
            EXPECT_EQ(r, 8);
        else
            EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(four->status, status::write_failed);      // a line image that cannot be coded is not written
    EXPECT_FALSE(four->jpeg_flags & jpeg_flag::opened); // refused before the codec was readied
}

TEST(Jpeg, TilesCodeEachTileAsOneStream) {
    MemFile m(1 << 20);
    auto f = handle(m, data_type::jpeg_rgb, 64, 64, open_mode::write);
    // One tile covers the whole image. The tiling is set before the setup, on the writer and the
    // reader alike.
    cfl_set_tiling(*f, 64, 64);
    ASSERT_EQ(jppkt_setup(*f, 15), 0);
    std::vector<std::uint8_t> b[3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 64 * 64; ++i)
            b[k].push_back(smooth(i % 64, i / 64, k));
    std::uint8_t* p[3] = {b[0].data(), b[1].data(), b[2].data()};
    // The result counts pixels, not samples: 4096 for three bands of 4096 each.
    ASSERT_EQ(jp_put_tile(*f, 3, bands_of(p)), 64 * 64);
    const std::int64_t size = m.record.position;
    Decoded d;
    ASSERT_TRUE(plain_decode(m.bytes.data(), static_cast<std::size_t>(size), d));
    EXPECT_EQ(d.components, 3);
    auto r = handle(m, data_type::jpeg_rgb, 64, 64, open_mode::read);
    cfl_set_tiling(*r, 64, 64);
    // The handle was not opened from a tiled file, so the coded length of the tile is supplied by
    // hand. Here the record still spans the whole buffer and does not mark the end of the stream.
    r->tile_desc->tile_coded_size = size;
    ASSERT_EQ(jppkt_setup(*r, 15), 0);
    std::vector<std::uint8_t> o[3] = {std::vector<std::uint8_t>(4096), std::vector<std::uint8_t>(4096),
                                      std::vector<std::uint8_t>(4096)};
    std::uint8_t* q[3] = {o[0].data(), o[1].data(), o[2].data()};
    ASSERT_EQ(jp_get_tile(*r, 3, bands_of(q)), 64 * 64);
    int worst = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4096; ++i)
            worst = std::max(worst, std::abs(int(o[k][std::size_t(i)]) - int(b[k][std::size_t(i)])));
    // The limit is lower than the 12 allowed at quality 50, since quality 15 gives smaller
    // quantisers (99 becomes 29) and so less loss.
    EXPECT_LE(worst, 8);
    // A corrupted stream fails with a status.
    m.bytes[200] ^= 0xFF;
    // Byte 2 is the 0xFF that opens the first marker after the start of the image. Clearing it
    // breaks the marker sequence, where a changed byte in a table or in the coded data might still
    // decode to something.
    m.bytes[2] = 0;
    // The good read moved the position on, so the damaged stream has to be started again.
    r->io_handle->io_seek(0, SeekFrom::start);
    EXPECT_EQ(jp_get_tile(*r, 3, bands_of(q)), 0);
    EXPECT_NE(r->status, 0);
}

// Removes the quantiser tables (DQT segments) from a stream.
std::vector<std::uint8_t> without_tables(const std::uint8_t* data, std::size_t size) {
    // The start marker has no length field, so its two bytes are copied before the walk over the
    // segments. The stream must have at least these two bytes.
    std::vector<std::uint8_t> out(data, data + 2);
    std::size_t i = 2;
    // The walk stops at the start of scan, 0xDA: the coded data behind it is not made of segments
    // with lengths. The bound keeps the two length bytes inside the stream.
    while (i + 4 <= size && data[i] == 0xFF && data[i + 1] != 0xDA) {
        // The length is high byte first and counts itself but not the marker. A table of 64 byte
        // entries has length 67 and takes 69 bytes in all.
        const std::size_t len = std::size_t(data[i + 2]) << 8 | data[i + 3];
        if (data[i + 1] != 0xDB) out.insert(out.end(), data + i, data + i + 2 + len);
        i += 2 + len;
    }
    out.insert(out.end(), data + i, data + size);
    return out;
}

TEST(Jpeg, StreamsWithoutTablesDecodeWithTheTablesSent) {
    MemFile m(1 << 16);
    auto f = handle(m, data_type::jpeg_grey, 16, 16, open_mode::write);
    ASSERT_EQ(jppkt_setup(*f, 50), 0);
    for (int y = 0; y < 16; ++y) {
        std::vector<std::uint8_t> line(16);
        for (int x = 0; x < 16; ++x)
            line[std::size_t(x)] = smooth(x, y, 0);
        std::uint8_t* p[1] = {line.data()};
        f->current_line = y;
        ASSERT_EQ(jp_put_line(*f, 1, bands_of(p)), 16);
    }
    auto bare = without_tables(m.bytes.data(), static_cast<std::size_t>(m.record.position));
    // Shows that a table segment was really taken out, without which the failure expected below
    // would prove nothing.
    ASSERT_LT(bare.size(), static_cast<std::size_t>(m.record.position));
    std::unique_ptr<codec_record> slot;
    ASSERT_EQ(codec_open(slot), 0);
    std::vector<std::uint8_t> px(256);
    std::uint8_t* p[3] = {px.data(), nullptr, nullptr};
    codec_result res;
    // Without tables sent the stream cannot be decoded; with them it can.
    EXPECT_NE(codec_decompress(slot, codec_mode_grey, codec_layout_one_buffer, 16, 16, p, bare.data(),
                               static_cast<std::int64_t>(bare.size()), res),
              0);
    // The quality must be the one used for coding, 50: the tables sent take the place of those
    // removed, and others would scale the coefficients wrongly.
    jppkt tables;
    tables.flags = jppkt_flag::read;
    jppkt_set_quality(tables, 50, nullptr);
    // The same codec is used again after its failed attempt: first reset for decoding, then given
    // the tables, then given the stream.
    ASSERT_EQ(codec_reset(slot, platform::jpeg_mode_decompress), 0);
    ASSERT_EQ(codec_load_tables(slot, tables.codec_tables.data()), 0);
    ASSERT_EQ(codec_decompress(slot, codec_mode_grey, codec_layout_one_buffer, 16, 16, p, bare.data(),
                               static_cast<std::int64_t>(bare.size()), res),
              0);
    // Index 17 is pixel (1, 1) in rows of 16, where the gradient is 30 + 1 + 0 = 31.
    EXPECT_NEAR(px[17], smooth(1, 1, 0), 6);
    codec_close(slot);
}

TEST(Jpeg, DriverRefusesOtherNamesAndMismatchedStreams) {
    platform::JpegDriverOpen params;
    EXPECT_EQ(platform::open_jpeg_driver("other", params), nullptr);
    // The name is right this time, so it is the mode that gets the driver refused.
    params.mode = 3;
    EXPECT_EQ(platform::open_jpeg_driver(platform::jpeg_driver_name, params), nullptr);
    std::unique_ptr<codec_record> slot;
    ASSERT_EQ(codec_open(slot), 0);
    std::vector<std::uint8_t> px(std::size_t{16} * 16, 128), out(std::size_t{64} * 1024);
    std::uint8_t* p[3] = {px.data(), nullptr, nullptr};
    codec_result res;
    ASSERT_EQ(codec_compress(slot, codec_mode_grey, codec_layout_one_buffer, 16, 16, p, out.data(),
                             static_cast<std::int64_t>(out.size()), res),
              0);
    // Too small a capacity fails instead of writing past it.
    EXPECT_EQ(codec_compress(slot, codec_mode_grey, codec_layout_one_buffer, 16, 16, p, out.data(), 10, res),
              codec_code::message_failed);
    EXPECT_EQ(codec_decompress(slot, codec_mode_grey, codec_layout_one_buffer, 8, 16, p, out.data(),
                               res.bytes, res),
              codec_code::message_failed);
    // A mode that the codec does not handle has a code of its own, apart from that of a failed
    // operation.
    EXPECT_EQ(
        codec_compress(slot, codec_mode_four_band, codec_layout_one_buffer, 16, 16, p, out.data(), 100, res),
        codec_code::unsupported);
    // Closing succeeds even after the failed calls above.
    EXPECT_EQ(codec_close(slot), 0);
}

} // namespace
