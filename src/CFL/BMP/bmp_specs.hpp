// The BMP driver's private record and the routines its files share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/cfile.hpp"

namespace cfl::bmp {

inline constexpr std::string_view unit_open = "CFL/BMP/bmpopen";
inline constexpr std::string_view unit_info = "CFL/BMP/bmpinfo";
inline constexpr std::string_view unit_getline = "CFL/BMP/bmpgetli";
inline constexpr std::string_view unit_putline = "CFL/BMP/bmpputli";

inline constexpr std::uint32_t windows_header_size = 40;
inline constexpr std::uint32_t os2_header_size = 12;
inline constexpr std::uint32_t file_header_size = 14;
inline constexpr int max_colours = 256;

/// Compression values of the info header.
inline constexpr std::uint32_t compression_none = 0;
inline constexpr std::uint32_t compression_rle8 = 1;
inline constexpr std::uint32_t compression_rle4 = 2;

/// The orientation code of header field 9 for a file stored bottom row first (top_first is the
/// other).
inline constexpr int bottom_first = 6;

enum class HeaderKind { windows, os2 };

struct bmp_specs : DriverSpecs {
    HeaderKind kind = HeaderKind::windows;
    std::uint32_t data_offset = 54;
    std::uint32_t header_size = windows_header_size;
    std::uint16_t planes = 1;
    std::uint16_t bit_count = 24;
    std::uint32_t compression = compression_none;
    std::int32_t x_pels_per_metre = 0;
    std::int32_t y_pels_per_metre = 0;
    int colours = 0;
    int orientation = bottom_first;
    /// Reading: the line the run-length stream is positioned at, and the reader over it.
    int rle_line = -1;
    std::optional<BufferedReader> reader;
    /// Stream offset of each coded line's start, 0 while not yet known. Kept here rather than in the
    /// handle's line offsets, which record the raw stream position behind the reader's buffer.
    std::vector<std::int64_t> rle_starts;
    std::vector<std::uint8_t> line_buffer;
    std::vector<std::uint16_t> bit_words;
    /// Writing: uncompressed lines in one buffer; coded lines each in their own.
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> coded_lines;
    bool header_written = false;
};

bmp_specs& specs(CFILE& h);
const bmp_specs& specs(const CFILE& h);

/// Bytes of one stored uncompressed line, padded to a multiple of 4.
std::int64_t padded_line_bytes(int bit_count, std::int64_t width);

int bmp_get_format(CFILE& h);
int bmp_set_data_type(CFILE& h, int type);
void install_slots(CFILE& h);

// Slot routines.
int bmp_get_line(CFILE& h, int band_count, Bands bands);
int put_line(CFILE& h, int band_count, Bands bands);
int bmp_get_hdr_data(CFILE& h, int id, HdrValue& v);
int bmp_set_hdr_data(CFILE& h, int id, const HdrValue& v);
int bmp_get_stat(CFILE& h, cfl_stat& s);
int bmp_set_stat(CFILE& h, const cfl_stat& s);
int bmp_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out);
int bmp_write_header(CFILE& h);
void bmp_close(CFILE& h);

/// Run-length coding of one line of one byte per pixel, appended to out with its end-of-line code.
void encode_rle8(const std::uint8_t* line, int width, std::vector<std::uint8_t>& out);
void encode_rle4(const std::uint8_t* line, int width, std::vector<std::uint8_t>& out);

} // namespace cfl::bmp
