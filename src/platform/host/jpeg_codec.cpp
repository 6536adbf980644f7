/*
 * Codes and decodes JPEG pictures with libjpeg behind an interface of numbered messages.
 * open_jpeg_driver makes an instance holding a mode and two quantiser tables, and
 * send_jpeg_message is the entry for all work on it. A table message rebuilds plain quantisers
 * from scaled values; a later compress message puts them into its stream, and a later decompress
 * message loads them ahead of the picture's own header. The two coding functions return 0 or 1,
 * and libjpeg's fatal errors reach them by a long jump.
 */
#include "platform/host/jpeg_codec.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <jpeglib.h>

namespace platform {

class JpegDriver {
  public:
    // Read only by load_tables, to tell the order of the tables; compress and decompress messages
    // are accepted in either mode.
    std::uint32_t mode = jpeg_mode_decompress;
    // Set by the first table message and not cleared by the reset messages. Until then compression
    // uses libjpeg's default tables.
    bool have_tables = false;
    std::array<std::array<unsigned int, 64>, 2> quantisers{}; // luminance, chrominance; row by row
};

namespace {

JpegTableFactors make_table_factors() {
    JpegTableFactors f;
    float s[8];
    // Entry 0 has s = c = 1 in both directions, so a[0] is 2048 and b[0] is 64.
    for (int k = 0; k < 8; ++k)
        s[k] = k == 0 ? 1.0f : static_cast<float>(std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16));
    const float c[8] = {1, 4, 2, 4, 1, 4, 2, 4};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            const float av = 2048.0f * s[u] * s[v] * c[u] * c[v];
            const float bv = 64.0f * s[u] * s[v];
            const std::size_t at = std::size_t(u) * 8 + std::size_t(v);
            f.a[at] = std::round(double(av) * 1e6) / 1e6;
            f.b[at] = std::round(double(bv) * 1e6) / 1e6;
        }
    return f;
}

// A packed value holds 2^e * B * q / 2 in a 13-bit mantissa (two low bits dropped) with exponent 7 - e;
// a reciprocal holds A / q. Large quantisers no longer fit the packed form; the reciprocal tells them.
unsigned int recover_quantiser(std::uint16_t packed, std::uint16_t reciprocal, int i) {
    // Worked example for i = 0, where b is 64: packed 0xE07F has exponent 7 and low bits 127, so
    // the mantissa is 8 * 127 + 3 = 1019 and q = 1019 / (1 * 64) = 15.92, which rounds to 16.
    const JpegTableFactors& f = jpeg_table_factors();
    const int exponent = packed >> 13;
    // Neighbouring packed values are 8 apart here; adding 3 puts the estimate near the middle of
    // that step.
    const double mantissa = 8.0 * (packed & 8191) + 3.0;
    double q = mantissa / (std::ldexp(1.0, 7 - exponent) * f.b[static_cast<std::size_t>(i)]);
    // At i = 0 a reciprocal of 8 gives 2048 / 8 = 256, so q becomes 255. The test for zero comes
    // first because it guards the division.
    if (reciprocal > 0 && f.a[static_cast<std::size_t>(i)] / reciprocal > 255.5) q = 255;
    const long r = std::lround(q);
    // The range 1 to 255 matters later: tables_stream stores each quantiser in one byte, and a
    // quantiser of 0 is not valid in JPEG.
    return static_cast<unsigned int>(r < 1 ? 1 : r > 255 ? 255 : r);
}

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and trap_error casts
// that pointer to the whole trap.
struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp of the running
// compress or decompress call, whose frame must still be active.
void trap_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}
void quiet(j_common_ptr, int) {}
void quiet_output(j_common_ptr) {}

void install_trap(ErrorTrap& trap) {
    // This fills in every handler, so the three replacements have to come after it.
    jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = trap_error;
    trap.mgr.emit_message = quiet;
    trap.mgr.output_message = quiet_output;
}

// Compresses into a stream of the library's own allocation, copied out when it fits. Nothing with a
// destructor lives here, as libjpeg's errors return by longjmp.
std::int64_t compress(JpegDriver& d, JpegCodeBlock& b, std::int64_t& produced) {
    const int components = b.bits_per_pixel == 24 ? 3 : 1;
    // Bad blocks are turned away before any libjpeg object exists. 65500 is libjpeg's own limit on
    // either dimension.
    if ((b.bits_per_pixel != 8 && b.bits_per_pixel != 24) || b.width <= 0 || b.height <= 0 || !b.pixels ||
        !b.compressed || b.width > 65500 || b.height > 65500)
        return 1;
    ErrorTrap trap;
    jpeg_compress_struct c;
    unsigned char* stream = nullptr;
    unsigned long stream_size = 0;
    c.err = nullptr;
    install_trap(trap);
    c.err = &trap.mgr;
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&c);
        std::free(stream); // NOLINT(cppcoreguidelines-no-malloc): the codec's memory destination mallocs
        return 1;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &stream, &stream_size);
    c.image_width = static_cast<JDIMENSION>(b.width);
    c.image_height = static_cast<JDIMENSION>(b.height);
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also install standard
    // quantiser tables, which is why the driver's own tables are added afterwards.
    jpeg_set_defaults(&c);
    if (d.have_tables) {
        // A scale of 100 percent keeps the values as they are, and TRUE holds them to the baseline
        // limit of 255. Slot 0 serves luminance and slot 1 chrominance.
        jpeg_add_quant_table(&c, 0, d.quantisers[0].data(), 100, TRUE);
        jpeg_add_quant_table(&c, 1, d.quantisers[1].data(), 100, TRUE);
    }
    jpeg_start_compress(&c, TRUE);
    // Rows follow each other without padding: 100 pixels at 24 bits take exactly 300 bytes.
    const std::size_t row = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW line = b.pixels + row * c.next_scanline;
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The size is known only once the stream is finished, so a capacity that is too small leaves
    // the caller's buffer untouched.
    const bool fits = static_cast<std::int64_t>(stream_size) <= b.size;
    if (fits) std::memcpy(b.compressed, stream, stream_size);
    std::free(stream); // NOLINT(cppcoreguidelines-no-malloc): the codec's memory destination mallocs
    if (!fits) return 1;
    produced = static_cast<std::int64_t>(stream_size);
    return 0;
}

// The position in an 8 x 8 block of each coefficient in stream (zig-zag) order.
constexpr std::uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A stream holding only the tables last sent, read before a stream that may lack its own.
std::array<std::uint8_t, 138> tables_stream(const JpegDriver& d) {
    // Start-of-image marker, then a table segment whose length of 132 counts its own 2 bytes and
    // two tables of 1 + 64. With the markers and the end-of-image pair that makes 2 + 2 + 132 + 2
    // = 138 bytes.
    std::array<std::uint8_t, 138> t{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 132};
    std::size_t at = 6;
    for (int table = 0; table < 2; ++table) {
        // The high half of this byte is 0, meaning 8-bit entries; the low half is the slot the
        // table goes to.
        t[at++] = static_cast<std::uint8_t>(table);
        for (int k = 0; k < 64; ++k)
            t[at++] = static_cast<std::uint8_t>(d.quantisers[std::size_t(table)][zigzag[k]]);
    }
    t[at++] = 0xFF;
    t[at++] = 0xD9;
    return t;
}

std::int64_t decompress(const JpegDriver& d, JpegCodeBlock& b, std::int64_t& decoded) {
    const int components = b.bits_per_pixel == 24 ? 3 : 1;
    if ((b.bits_per_pixel != 8 && b.bits_per_pixel != 24) || b.width <= 0 || b.height <= 0 || !b.pixels ||
        !b.compressed || b.size <= 0)
        return 1;
    ErrorTrap trap;
    jpeg_decompress_struct c;
    install_trap(trap);
    c.err = &trap.mgr;
    // The direct call gives 0 and skips this block. A libjpeg error in any later call comes back
    // here with 1, so the object is destroyed on that path too.
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&c);
        return 1;
    }
    jpeg_create_decompress(&c);
    // The stream's own tables, where it has them, replace these.
    const std::array<std::uint8_t, 138> tables = tables_stream(d);
    if (d.have_tables) {
        // FALSE lets libjpeg accept a stream without an image. It stops at the end marker but
        // keeps the tables in c, where the next header read finds them.
        jpeg_mem_src(&c, tables.data(), static_cast<unsigned long>(tables.size()));
        jpeg_read_header(&c, FALSE);
    }
    jpeg_mem_src(&c, b.compressed, static_cast<unsigned long>(b.size));
    // The pixel buffer is sized from the block, not from the stream, so a stream of other
    // dimensions or components must be refused before any row is written.
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK || c.image_width != static_cast<JDIMENSION>(b.width) ||
        c.image_height != static_cast<JDIMENSION>(b.height) || c.num_components != components) {
        jpeg_destroy_decompress(&c);
        return 1;
    }
    // Reading the header picks a default output colour space, so this choice has to fall between
    // that call and the start of decompression.
    c.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&c);
    const std::size_t row = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(components);
    while (c.output_scanline < c.output_height) {
        JSAMPROW line = b.pixels + row * c.output_scanline;
        jpeg_read_scanlines(&c, &line, 1);
    }
    // Bytes after the end of the image are not looked at.
    jpeg_abort_decompress(&c);
    jpeg_destroy_decompress(&c);
    decoded = static_cast<std::int64_t>(row) * b.height;
    return 0;
}

void load_tables(JpegDriver& d, const std::uint16_t* values) {
    // In decompress mode the packed pair comes first, in compress mode second.
    const int packed = d.mode == jpeg_mode_decompress ? 0 : 2;
    const int reciprocal = d.mode == jpeg_mode_decompress ? 2 : 0;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i)
            d.quantisers[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] =
                recover_quantiser(values[(packed + t) * 64 + i], values[(reciprocal + t) * 64 + i], i);
    d.have_tables = true;
}

} // namespace

const JpegTableFactors& jpeg_table_factors() {
    // Computed on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads.
    static const JpegTableFactors f = make_table_factors();
    return f;
}

JpegDriverHandle open_jpeg_driver(std::string_view name, const JpegDriverOpen& params) {
    // The size, version and error fields are not looked at.
    if (name != jpeg_driver_name || params.type != jpeg_driver_type || params.handler != jpeg_driver_handler)
        return nullptr;
    if (params.mode != jpeg_mode_compress && params.mode != jpeg_mode_decompress) return nullptr;
    JpegDriverHandle d(new JpegDriver);
    d->mode = params.mode;
    return d;
}

std::int64_t send_jpeg_message(JpegDriver& d, std::uint32_t message, std::uintptr_t param1,
                               std::uintptr_t param2) {
    switch (message) {
    // Resets succeed without changing anything, so tables sent earlier stay in force.
    case jpeg_msg_reset_a:
    case jpeg_msg_reset_b:
        return 0;
    case jpeg_msg_tables:
        // The address must lead to 256 readable 16-bit values; only null is detected here.
        if (!param1) return 1;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): driver messages carry addresses as numbers
        load_tables(d, reinterpret_cast<const std::uint16_t*>(param1));
        return 0;
    case jpeg_msg_compress:
    case jpeg_msg_decompress: {
        if (!param1 || !param2) return 1;
        // NOLINTBEGIN(performance-no-int-to-ptr): driver messages carry addresses as numbers
        auto& block = *reinterpret_cast<JpegCodeBlock*>(param1);
        auto& result = *reinterpret_cast<std::int64_t*>(param2);
        // NOLINTEND(performance-no-int-to-ptr)
        std::int64_t n = 0;
        const std::int64_t r = message == jpeg_msg_compress ? compress(d, block, n) : decompress(d, block, n);
        // On failure the caller's result keeps its former value.
        if (r == 0) result = n;
        return r;
    }
    default:
        return 1;
    }
}

bool close_jpeg_driver(JpegDriverHandle driver) {
    // The handle is taken by value, so the instance is deleted when the parameter goes away; an
    // empty handle gives false.
    return driver != nullptr;
}

void JpegDriverDeleter::operator()(JpegDriver* d) const {
    // The header only declares JpegDriver, so the delete has to be here, where the type is
    // complete.
    delete d;
}

std::int64_t jpeg_stream_bound(std::int32_t width, std::int32_t height, int components) {
    // Sides are rounded up to whole blocks of 16, and sides below 1 count as 1. For 100 x 50
    // pixels of 3 components: 112 * 64 * 3 * 2 + 4096 = 47104. The 64-bit arithmetic keeps large
    // sides from overflowing.
    const std::int64_t w = (std::int64_t(std::max(width, 1)) + 15) / 16 * 16;
    const std::int64_t h = (std::int64_t(std::max(height, 1)) + 15) / 16 * 16;
    // Coefficients of noise at the finest quantisers can take more than the pixels themselves.
    return 4096 + w * h * std::max(components, 1) * 2;
}

} // namespace platform
