// Status codes of the raster library and the error report.
//
// Every operation of the library stores its outcome in the handle's status and, before a public call
// returns, in the calling thread's last status. With the environment variable CFL_DEBUG set to a
// non-zero number each failure is also printed on standard error as one explanatory text. The library
// never ends the process and never shows anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cfl {

/// A raster status: 0 for success, else 0x0C2A800E + 8 * n.
using cfl_status = std::int32_t;

namespace status {
inline constexpr cfl_status ok = 0;
inline constexpr cfl_status field_absent = 0x0C2A800E;
inline constexpr cfl_status run_buffer_small = 0x0C2A8016;
inline constexpr cfl_status modify_compressed = 0x0C2A801E;
inline constexpr cfl_status jpeg_tile = 0x0C2A8026;
inline constexpr cfl_status cannot_open = 0x0C2A802E;
inline constexpr cfl_status read_failed = 0x0C2A8036;
inline constexpr cfl_status write_failed = 0x0C2A803E;
inline constexpr cfl_status header_full = 0x0C2A8046;
inline constexpr cfl_status bad_handle = 0x0C2A804E;
inline constexpr cfl_status lines_out_of_order = 0x0C2A8056;
inline constexpr cfl_status bad_image_size = 0x0C2A805E;
inline constexpr cfl_status bad_field = 0x0C2A8066;
inline constexpr cfl_status bad_field_value = 0x0C2A806E;
inline constexpr cfl_status bad_data = 0x0C2A8076;
inline constexpr cfl_status bad_header = 0x0C2A807E;
inline constexpr cfl_status no_such_image = 0x0C2A8086;
inline constexpr cfl_status no_such_overview = 0x0C2A808E;
inline constexpr cfl_status tile_size_needed = 0x0C2A8096;
inline constexpr cfl_status jpeg_codec = 0x0C2A809E;
inline constexpr cfl_status no_memory = 0x0C2A80A6;
inline constexpr cfl_status jpeg_tables = 0x0C2A80B6;
inline constexpr cfl_status no_buffer = 0x0C2A80BE;
inline constexpr cfl_status no_overviews = 0x0C2A80C6;
inline constexpr cfl_status no_packets = 0x0C2A80CE;
inline constexpr cfl_status needs_read = 0x0C2A80D6;
inline constexpr cfl_status no_such_tag = 0x0C2A80DE;
inline constexpr cfl_status no_colour_table = 0x0C2A80E6;
inline constexpr cfl_status needs_write = 0x0C2A80EE;
inline constexpr cfl_status no_buffer2 = 0x0C2A80F6;
inline constexpr cfl_status catalogue_names = 0x0C2A80FE;
inline constexpr cfl_status past_end = 0x0C2A8106;
inline constexpr cfl_status tiled_file = 0x0C2A810E;
inline constexpr cfl_status feature_runlength = 0x0C2A811E;
inline constexpr cfl_status feature_bmp = 0x0C2A8126;
inline constexpr cfl_status feature_cals = 0x0C2A812E;
inline constexpr cfl_status unsupported = 0x0C2A8136;
inline constexpr cfl_status feature_ico = 0x0C2A813E;
inline constexpr cfl_status feature_qrnt = 0x0C2A8146;
inline constexpr cfl_status feature_jfif = 0x0C2A814E;
inline constexpr cfl_status feature_nitf = 0x0C2A8156;
inline constexpr cfl_status feature_pcx = 0x0C2A815E;
inline constexpr cfl_status feature_qrnt_header = 0x0C2A8166;
inline constexpr cfl_status feature_reserved = 0x0C2A816E;
inline constexpr cfl_status feature_tga = 0x0C2A8176;
inline constexpr cfl_status feature_tiff = 0x0C2A817E;
inline constexpr cfl_status untiled_file = 0x0C2A8186;
} // namespace status

/// Result codes of the JPEG codec board (0 = success); the board's own failures can become a
/// handle status and are then reported with the board's text.
namespace codec_code {
inline constexpr int ok = 0;
inline constexpr int not_owner = 215;
inline constexpr int invalid = 216;
inline constexpr int message_failed = 217;
inline constexpr int in_use = 218;
inline constexpr int mode_failed = 223;
inline constexpr int timed_out = 224;
inline constexpr int busy = 226;
inline constexpr int unsupported = 227;
inline constexpr int no_memory = 231;
} // namespace codec_code

/// The board's own text for one of its failure codes, empty for any other code.
std::string_view codec_board_text(int code);

/// The report text of a status with its three placeholders filled: the context text, the unit (source
/// file text) and the line number, each in the order the code's text wants them.
std::string report_text(cfl_status code, std::string_view unit, int line, std::string_view context);

/// Prints report_text on standard error (cut to 2,047 characters) and returns the characters printed.
/// Callers call it only when cfl_debug() is non-zero, after storing the code.
int cfl_report_error(cfl_status code, std::string_view unit, int line, std::string_view context);

/// The last status of the calling thread (what the last public call on any handle left).
cfl_status cfl_last_status();
void set_last_status(cfl_status code);

/// The value of CFL_DEBUG as last read (0 when unset); reread at each open for reading and each
/// selection of a writer standard. Shared by all threads.
int cfl_debug();
void set_cfl_debug(int value);
/// Reads CFL_DEBUG from the environment into the debug word; an unset variable leaves it unchanged.
void read_debug_environment();
/// The decimal integer value of an environment variable; 0 when it is unset or not a number.
int environment_integer(const char* name);

/// The allocation check of drivers: 0 when ok is true; otherwise the last status becomes no_memory,
/// the text is printed when the debug word has bit 0x10, and the result is 1.
int cfl_check_alloc(bool ok, std::string_view text);

/// Unit texts that name where a report was raised.
namespace unit {
inline constexpr std::string_view close = "CFL/CORE/close";
inline constexpr std::string_view open = "CFL/CORE/open";
inline constexpr std::string_view getline = "CFL/CORE/getline";
inline constexpr std::string_view squetch = "CFL/CORE/squetch";
inline constexpr std::string_view info = "CFL/CORE/info";
inline constexpr std::string_view putline = "CFL/CORE/putline";
inline constexpr std::string_view puttile = "CFL/CORE/puttile";
inline constexpr std::string_view position = "CFL/CORE/position";
inline constexpr std::string_view fakefile = "CFL/CORE/fakefile";
inline constexpr std::string_view init = "CFL/CORE/init";
inline constexpr std::string_view standard = "CFL/CORE/standard";
inline constexpr std::string_view gettile = "CFL/CORE/gettile";
inline constexpr std::string_view dummy = "CFL/CORE/dummy";
} // namespace unit

} // namespace cfl
