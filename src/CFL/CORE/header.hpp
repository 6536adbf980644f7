// Header data by field id.
//
// The description of a raster file is read and written field by field. The core answers the fields
// it holds itself (size, data type, bands, bits, tiling switches, options) and passes the others to
// the format's slots. The same calls select the writer standard of a new file. This module also
// holds the conversions between VAX D-floats and IEEE doubles used by the library's own format.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// Header field ids (cfl_hdr_field).
namespace field {
inline constexpr int width = 1;
inline constexpr int height = 2;
inline constexpr int data_type = 3;
inline constexpr int matrix = 4;
inline constexpr int colour_table_type = 5;
inline constexpr int colour_table_entries = 6;
inline constexpr int packet_length = 7;
inline constexpr int header_value_a = 8;
inline constexpr int header_value_b = 9;
inline constexpr int application_type = 10;
inline constexpr int background_red = 11;
inline constexpr int background_green = 12;
inline constexpr int background_blue = 13;
inline constexpr int creator = 14;
inline constexpr int description = 15;
inline constexpr int text_1 = 16;
inline constexpr int text_2 = 17;
inline constexpr int text_3 = 18;
inline constexpr int line_header_flag = 19;
inline constexpr int words_to_follow = 20;
inline constexpr int header_version = 21;
inline constexpr int value_pair_1_first = 22;
inline constexpr int value_pair_2_first = 23;
inline constexpr int value_pair_1 = 24;
inline constexpr int value_pair_2 = 25;
inline constexpr int ratio = 26;
inline constexpr int origin = 27;
inline constexpr int extent = 28;
inline constexpr int header_double_c = 29;
inline constexpr int header_double_d = 30;
inline constexpr int colour_table_bits = 31;
inline constexpr int strip_lines = 32;
inline constexpr int format_33 = 33;
inline constexpr int memory_mapping = 34;
inline constexpr int four_byte_pixels = 35;
inline constexpr int no_copy = 36;
inline constexpr int tile_width = 100;
inline constexpr int tiles_across = 101;
inline constexpr int tiles_down = 102;
inline constexpr int tile_byte_counts = 103;
inline constexpr int tile_height = 104;
inline constexpr int overview_count = 200;
inline constexpr int overview_reduction = 201;
inline constexpr int spare_after_colour_table = 400;
inline constexpr int spare_after_packets = 401;
inline constexpr int image_count = 402;
inline constexpr int pixel_class = 403;
inline constexpr int smoothing = 404;
inline constexpr int jpeg_keep_open = 405;
inline constexpr int jpeg_keep_tables = 406;
inline constexpr int jpeg_row_keep = 407;
inline constexpr int standard = 500;
/// Format particulars: compression and organisation codes, each format its own.
inline constexpr int particular_1 = 501;
inline constexpr int particular_2 = 502;
inline constexpr int particular_3 = 503;
inline constexpr int particular_4 = 504;
inline constexpr int particular_5 = 505;
inline constexpr int bands = 506;
inline constexpr int bits = 507;
inline constexpr int jpeg_quality = 508;
inline constexpr int tiff_tag = 509;
inline constexpr int nitf_record = 700;
inline constexpr int raw_lines = 701;
inline constexpr int last_status = 702;
inline constexpr int usgs_blocks = 720;
inline constexpr int mrg_field = 730;
} // namespace field
using cfl_hdr_field = int;

/// Reads a field; 0 / 1. Core fields put their value in value.integer (the matrix in doubles).
int cfl_get_hdr_data(CFILE* h, int field_id, HdrValue& value);
/// Writes a field; 0 / 1.
int cfl_set_hdr_data(CFILE* h, int field_id, const HdrValue& value);
/// Typed shorthands.
int cfl_get_int(CFILE* h, int field_id, std::int32_t& out);
int cfl_set_int(CFILE* h, int field_id, std::int32_t value);
int cfl_set_text(CFILE* h, int field_id, const std::string& text);

/// Gives the image being written a colour table: up to 256 entries of (red, green, blue) bytes, the
/// rest black; its one-band lines then hold indexes into it. Only before the header is written, on
/// a handle open for writing; 0 / 1 (needs_write, bad_field once the header exists, bad_field_value
/// for a table that is empty, too long or not whole entries).
int cfl_set_colour_table(CFILE* h, std::span<const std::uint8_t> rgb);
/// Makes the driver write the header; 0 / 1.
int cfl_write_header(CFILE* h);
/// Selects the writer standard (-1: CFL_STANDARD, 0 when unset); 0 on success, else the writer's
/// failure result. An unknown id writes the library's own format.
int cfl_select_standard(CFILE* h, int standard_id);

/// Pixel class of header field 403 for a handle.
int pixel_class(const CFILE& h);

/// VAX D-float (four 16-bit little-endian words, most significant first) to IEEE.
double vax_to_ieee_double(std::span<const std::uint8_t, 8> vax);
/// IEEE to VAX D-float. A value too large for the VAX range saturates to the largest one of its
/// sign; one too small (and zero, infinities aside) becomes zero; a NaN becomes zero.
std::array<std::uint8_t, 8> ieee_to_vax_double(double value);

} // namespace cfl
