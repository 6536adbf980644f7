// The TARGA driver's private record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CFL/COMMON/driver_common.hpp"

namespace cfl::targa {

inline constexpr std::string_view unit_open = "CFL/TARGA/tgaopen";
inline constexpr std::string_view unit_info = "CFL/TARGA/tgainfo";
inline constexpr std::string_view unit_get = "CFL/TARGA/tgagetli";
inline constexpr std::string_view unit_put = "CFL/TARGA/tgaputli";

inline constexpr int header_bytes = 18;
inline constexpr int footer_bytes = 26;
inline constexpr int largest_side = 10000;
inline constexpr int largest_map = 4096;

/// Image types.
inline constexpr int type_mapped = 1;
inline constexpr int type_true_colour = 2;
inline constexpr int type_grey = 3;
// Each run-length type is its uncompressed counterpart plus 8: 1 becomes 9, 2 becomes 10 and 3
// becomes 11.
inline constexpr int type_mapped_rle = 9;
inline constexpr int type_true_colour_rle = 10;
inline constexpr int type_grey_rle = 11;

/// Compression choice of header field 501.
inline constexpr int choice_unset = 255;
inline constexpr int choice_raw = 0;
inline constexpr int choice_rle = 1;

// Masks the two descriptor bits that give the pixel order. The default descriptor 0x20 sets the
// upper one alone, which in TARGA means rows stored from the top down.
inline constexpr std::uint8_t orientation_bits = 0x30;

// The defaults describe an uncompressed 24-bit true-colour image without a colour map: image_type
// 2, depth 24, map_type 0 and map_length 0.
struct tga_specs : DriverSpecs {
    std::uint8_t id_length = 0;
    std::uint8_t map_type = 0;
    std::uint8_t image_type = type_true_colour;
    // An int starting at 255, outside the two real choices, so that a choice not yet made can be
    // told from an explicit choice_raw, which is 0.
    int choice = choice_unset;
    std::uint16_t map_first = 0;
    std::uint16_t map_length = 0;
    std::uint8_t map_entry_size = 0;
    std::uint16_t x_origin = 0, y_origin = 0;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0x20;
    std::uint32_t map_offset = 0, data_offset = 0;
    std::string id;
    // Reading.
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> decoded; ///< a run-length image: one byte, or red, green, blue, a pixel
    bool is_decoded = false;
};

tga_specs& specs(CFILE& h);
int tga_get_format(CFILE& h);
int colour_width(const tga_specs& s);
void install_slots(CFILE& h);
int tga_get_line(CFILE& h, int band_count, Bands bands);
int put_line(CFILE& h, int band_count, Bands bands);

} // namespace cfl::targa
