// The program's side of the JPEG codec driver: opening and closing it, switching between
// compressing and decompressing, sending quantiser tables, the coding messages and the result codes
// with their texts, and the handle's codec state bits that decide when the codec is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CFL/CORE/cfile.hpp"
#include "platform/host/jpeg_codec.hpp"

namespace cfl {

struct jppkt;

/// Coding modes and layouts of the coding calls.
inline constexpr int codec_mode_grey = 0;
inline constexpr int codec_mode_four_band = 1;
inline constexpr int codec_mode_colour = 2;
inline constexpr int codec_layout_one_buffer = 1;
inline constexpr int codec_layout_planes = 2;

struct codec_record {
    platform::JpegDriverHandle driver;
    platform::JpegDriverOpen params;
};

/// The size reported by the last coding call.
struct codec_result {
    std::int64_t bytes = 0;
};

int codec_open(std::unique_ptr<codec_record>& slot);
int codec_close(std::unique_ptr<codec_record>& slot);
int codec_set_mode(std::unique_ptr<codec_record>& slot, std::uint32_t mode);
int codec_reset(std::unique_ptr<codec_record>& slot, std::uint32_t mode);
int codec_load_tables(std::unique_ptr<codec_record>& slot, const std::uint16_t* tables);
int codec_compress(std::unique_ptr<codec_record>& slot, int mode, int layout, int width, int height,
                   std::uint8_t* const buffers[3], std::uint8_t* compressed, std::int64_t capacity,
                   codec_result& result);
int codec_decompress(std::unique_ptr<codec_record>& slot, int mode, int layout, int width, int height,
                     std::uint8_t* const buffers[3], std::uint8_t* compressed, std::int64_t stream_size,
                     codec_result& result);
/// The code's text (empty unless the debug word is set).
std::string codec_error_text(int code);
void codec_print_error(int code);
/// Opens the codec when needed and sends the tables in the mode (1 compress, 2 decompress); 0 / 1.
int codec_ready(CFILE& h, jppkt& state, int mode);

} // namespace cfl
