// The JPEG codec driver.
//
// The raster library's JPEG-coded data goes through a codec driver reached by messages, as a coding
// board would be. This driver does the work in software: it codes complete baseline JPEG streams
// with their own tables and decodes them, keeping the quantiser tables it was last sent. Several
// instances may be open at once. Pointers travel in pointer-sized message parameters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

/// Four-character codes, stored as the little-endian value of their letters.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t jpeg_driver_type = fourcc('z', 'v', 'k', 'c');
inline constexpr std::uint32_t jpeg_driver_handler = fourcc('J', 'P', 'E', 'G');
inline constexpr std::string_view jpeg_driver_name = "msvideo";

/// The factors of the scaled quantiser tables, shared by the driver and the raster library's
/// packets: for entry 8u + v, a = 2048 s(u) s(v) c(u) c(v) and b = 64 s(u) s(v), with s(0) = 1,
/// s(k) = sqrt(2) cos(k pi / 16) and c = 1, 4, 2, 4, 1, 4, 2, 4; computed in single precision and
/// rounded to six decimals, as the coding side keeps them.
struct JpegTableFactors {
    std::array<double, 64> a{}, b{};
};
const JpegTableFactors& jpeg_table_factors();

/// Driver modes.
inline constexpr std::uint32_t jpeg_mode_compress = 1;
inline constexpr std::uint32_t jpeg_mode_decompress = 2;

/// The open parameters (all 32-bit).
struct JpegDriverOpen {
    std::uint32_t size = 24;
    std::uint32_t type = jpeg_driver_type;
    std::uint32_t handler = jpeg_driver_handler;
    std::uint32_t version = 0;
    std::uint32_t mode = jpeg_mode_decompress;
    std::uint32_t error = 0;
};

/// Messages.
inline constexpr std::uint32_t jpeg_msg_compress = 0x6001;
inline constexpr std::uint32_t jpeg_msg_decompress = 0x6002;
inline constexpr std::uint32_t jpeg_msg_reset_a = 0x6003;
inline constexpr std::uint32_t jpeg_msg_reset_b = 0x6004;
inline constexpr std::uint32_t jpeg_msg_tables = 0x6008;

/// The parameter block of the compress and decompress messages (parameter 1); parameter 2 is the
/// address of a 64-bit result: stream bytes produced, or pixel bytes decoded.
struct JpegCodeBlock {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits_per_pixel = 8; ///< 8 grey, 24 red-green-blue pixels of three bytes
    std::uint8_t* pixels = nullptr;  ///< width * height * bits / 8 bytes
    std::uint8_t* compressed = nullptr;
    std::int64_t size = 0; ///< compress: capacity; decompress: stream bytes
};

/// The table message carries 4 x 64 16-bit values: in decompress mode the packed luminance and
/// chrominance tables come first, in compress mode second.
inline constexpr int jpeg_table_values = 4 * 64;

class JpegDriver;
struct JpegDriverDeleter {
    void operator()(JpegDriver* d) const;
};
/// An open driver instance.
using JpegDriverHandle = std::unique_ptr<JpegDriver, JpegDriverDeleter>;

/// Opens an instance; null unless the name is jpeg_driver_name, the type and handler match and the
/// mode is compress or decompress.
JpegDriverHandle open_jpeg_driver(std::string_view name, const JpegDriverOpen& params);
/// Sends a message; 0 on success, anything else is failure. A stream the driver cannot decode, one
/// whose size or components differ from the block, or a capacity too small fail; the driver never
/// writes past the capacity given.
std::int64_t send_jpeg_message(JpegDriver& driver, std::uint32_t message, std::uintptr_t param1,
                               std::uintptr_t param2);
/// Closes an instance; true on success.
bool close_jpeg_driver(JpegDriverHandle driver);

/// The largest stream that coding width x height pixels of the given components can produce.
std::int64_t jpeg_stream_bound(std::int32_t width, std::int32_t height, int components);

} // namespace platform
