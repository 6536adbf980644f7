// JPEG-coded raster data: the handle's JPEG state, quantiser tables from a quality value, the file's
// JPEG packet, and whole-tile and line access.
//
// A tiled JPEG image holds one stream per tile; an untiled one holds a single stream, decoded whole
// at the first line read and coded after the last line written. The coding itself goes through the
// codec operations (jpeg_codec.hpp) over the platform's codec driver.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

struct codec_record;

/// Direction and table bits of jppkt::flags.
namespace jppkt_flag {
inline constexpr std::uint32_t write = 0x80000000;
inline constexpr std::uint32_t read = 0x40000000;
inline constexpr std::uint32_t custom_luminance = 0x1;
inline constexpr std::uint32_t custom_chrominance = 0x2;
} // namespace jppkt_flag

inline constexpr int jpeg_default_quality = 15;
/// The JPEG packet of a file: type 2, subtype 12.
inline constexpr int jpeg_packet_type = 2;
inline constexpr int jpeg_packet_subtype = 12;
inline constexpr std::size_t jpeg_packet_bytes = 72;
inline constexpr std::size_t jpeg_packet_table_offset = 72;

/// The JPEG state of a handle.
struct jppkt : JpegState {
    std::uint32_t flags = 0;
    std::int64_t capacity = 0;
    std::int64_t bytes_used = 0;
    std::int64_t image_size = 0;
    std::int64_t stream_size = 0;
    std::unique_ptr<codec_record> codec; ///< the open codec, or null
    std::int32_t quality_value = jpeg_default_quality;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> image;
    std::array<std::array<std::int32_t, 64>, 2> base_tables{};
    std::array<std::uint16_t, std::size_t{4} * 64> codec_tables{};
    /// The file's JPEG packet (its bytes as stored, from byte 0), empty when the file has none. The
    /// format driver reads it from the file and writes it back.
    std::vector<std::uint8_t> packet;
    std::int64_t last_result = 0;
    /// An untiled image's stream has been read and decoded (reading), or lines are being collected
    /// (writing). Kept apart from the codec's table state, which closing the codec clears.
    bool stream_read = false;
    bool writing = false;

    jppkt();
    ~jppkt() override;
    int codec_ready(CFILE& h, int mode) override;
    int codec_close(CFILE& h) override;
    void print_codec_error(int code) override;
    int quality() const override { return quality_value; }
    int set_quality(CFILE& h, int q) override;
    int put_tile(CFILE& h, Bands bands) override;
};

/// The example tables of T.81 Annex K (K.1 luminance, K.2 chrominance), row by row.
extern const std::array<std::int32_t, 64> jpeg_luminance_base;
extern const std::array<std::int32_t, 64> jpeg_chrominance_base;

/// Creates or refreshes the handle's JPEG state when its data type becomes JPEG; 0 / 1.
int jppkt_setup(CFILE& h, int quality);
/// Standard base tables, default packet, custom tables. Returns true when a default packet was
/// created (the format then grows its packet length by 36 words).
bool jppkt_init_tables(jppkt& state, CFILE* h);
int jppkt_set_quality(jppkt& state, int q, CFILE* h);
/// The quantisation rule: per entry of each base table the reciprocal and the packed value.
void jp_scale_tables(int q, const std::array<std::int32_t, 64>& luminance,
                     const std::array<std::int32_t, 64>& chrominance, std::uint16_t* reciprocal_luminance,
                     std::uint16_t* reciprocal_chrominance, std::uint16_t* packed_luminance,
                     std::uint16_t* packed_chrominance);
/// The quantiser of a base value at quality q.
int jp_quantiser(int base, int q);

/// The JPEG state of a handle, or null.
jppkt* jpeg_state(CFILE& h);

/// Forgets the decoded or collected image of untiled access (a driver calls it when the image
/// changes).
void jp_forget_image(CFILE& h);
int jp_get_tile(CFILE& h, int count, Bands bands);
int jp_put_tile(CFILE& h, int count, Bands bands);
int jp_get_line(CFILE& h, int count, Bands bands);
int jp_put_line(CFILE& h, int count, Bands bands);
int jp_prepare_write(CFILE& h);
int jp_read_data(CFILE& h);
int jp_compress(CFILE& h, int count, Bands bands);
int jp_decompress(CFILE& h, int count, Bands bands);

} // namespace cfl
