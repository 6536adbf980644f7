// The TIFF driver's records: one per image file directory of the file, and the driver's record on
// the handle, which holds the chain and the strip or tile currently decoded.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// Tag numbers the reader knows.
namespace tiff_tag {
inline constexpr std::uint16_t new_subfile_type = 254;
inline constexpr std::uint16_t image_width = 256;
inline constexpr std::uint16_t image_length = 257;
inline constexpr std::uint16_t bits_per_sample = 258;
inline constexpr std::uint16_t compression = 259;
inline constexpr std::uint16_t photometric = 262;
inline constexpr std::uint16_t fill_order = 266;
inline constexpr std::uint16_t strip_offsets = 273;
inline constexpr std::uint16_t orientation = 274;
inline constexpr std::uint16_t samples_per_pixel = 277;
inline constexpr std::uint16_t rows_per_strip = 278;
inline constexpr std::uint16_t strip_byte_counts = 279;
inline constexpr std::uint16_t min_sample_value = 280;
inline constexpr std::uint16_t max_sample_value = 281;
inline constexpr std::uint16_t x_resolution = 282;
inline constexpr std::uint16_t y_resolution = 283;
inline constexpr std::uint16_t planar_configuration = 284;
inline constexpr std::uint16_t t4_options = 292;
inline constexpr std::uint16_t t6_options = 293;
inline constexpr std::uint16_t resolution_unit = 296;
inline constexpr std::uint16_t predictor = 317;
inline constexpr std::uint16_t colour_map = 320;
inline constexpr std::uint16_t tile_width = 322;
inline constexpr std::uint16_t tile_length = 323;
inline constexpr std::uint16_t tile_offsets = 324;
inline constexpr std::uint16_t tile_byte_counts = 325;
inline constexpr std::uint16_t extra_samples = 338;
inline constexpr std::uint16_t sample_format = 339;
inline constexpr std::uint16_t application_packets = 33918;
inline constexpr std::uint16_t flag_words = 33919;
} // namespace tiff_tag

/// Entry types.
namespace tiff_type {
inline constexpr std::uint16_t byte = 1;
inline constexpr std::uint16_t ascii = 2;
inline constexpr std::uint16_t short_ = 3;
inline constexpr std::uint16_t long_ = 4;
inline constexpr std::uint16_t rational = 5;
} // namespace tiff_type

/// Compression codes read.
namespace tiff_compression {
inline constexpr int none = 1;
inline constexpr int modified_huffman = 2;
inline constexpr int group3 = 3;
inline constexpr int group4 = 4;
inline constexpr int lzw = 5;
inline constexpr int packbits = 32773;
} // namespace tiff_compression

/// Photometric interpretations read.
namespace tiff_photometric {
inline constexpr int white_is_zero = 0;
inline constexpr int black_is_zero = 1;
inline constexpr int rgb = 2;
inline constexpr int palette = 3;
inline constexpr int cmyk = 5;
} // namespace tiff_photometric

inline constexpr int tiff_horizontal_predictor = 2;
inline constexpr std::uint32_t tiff_subfile_reduced = 0x1;
inline constexpr std::uint32_t tiff_subfile_page = 0x2;
inline constexpr std::uint32_t tiff_subfile_mask = 0x4;
inline constexpr std::uint32_t tiff_t4_two_dimensional = 0x1;
inline constexpr std::uint32_t tiff_t4_uncompressed = 0x2;
inline constexpr int tiff_max_samples = 4;

/// Unit texts of the driver's reports.
inline constexpr std::string_view tiff_unit_open = "tifopen";
inline constexpr std::string_view tiff_unit_lines = "tifgetli";
inline constexpr std::string_view tiff_unit_info = "tifinfo";

/// One image file directory as read.
struct TiffImage {
    std::uint32_t ifd_offset = 0;
    std::uint32_t subfile_type = 0;
    std::uint32_t width = 0, height = 0;
    int samples = 1;
    std::array<int, tiff_max_samples> bits{1, 1, 1, 1};
    int compression = tiff_compression::none;
    int photometric = tiff_photometric::white_is_zero;
    int planar = 1;
    int predictor = 1;
    int fill_order = 1;
    int orientation = 1;
    int sample_format = 1;
    std::uint32_t t4_options = 0;
    std::uint32_t rows_per_strip = 0; ///< rows of every strip but the last (tile length when tiled)
    std::uint32_t tile_width = 0, tile_length = 0; ///< 0 untiled
    std::uint32_t tiles_across = 0, tiles_down = 0;
    std::vector<std::uint32_t> offsets; ///< strip or tile offsets, plane after plane
    std::vector<std::uint32_t> byte_counts;
    std::vector<std::uint16_t> colour_map; ///< red, green, blue tables of 2^bits each; empty when none
    std::array<std::uint16_t, tiff_max_samples> min_sample{};
    std::array<std::uint16_t, tiff_max_samples> max_sample{};
    double x_resolution = 72.0, y_resolution = 72.0;
    int resolution_unit = 1;
    std::array<std::uint16_t, 16> flag_words{};
    std::uint32_t packet_words = 0, packet_offset = 0;
    /// Every entry of the directory as stored (header field 509 reads any tag from them).
    struct Entry {
        std::uint16_t tag = 0, type = 0;
        std::uint32_t count = 0;
        std::array<std::uint8_t, 4> value{};
    };
    std::vector<Entry> entries;

    bool tiled() const { return tile_width != 0; }
    /// Strips or tiles of one plane.
    std::uint32_t chunks_per_plane() const {
        return tiled() ? tiles_across * tiles_down : (height + rows_per_strip - 1) / rows_per_strip;
    }
    int planes() const { return planar == 2 ? samples : 1; }
    /// Samples stored together in one plane's pixel.
    int samples_in_plane() const { return planar == 2 ? 1 : samples; }
};

/// The driver's record on the handle.
struct tif_specs : DriverSpecs {
    bool big_endian = false;
    std::int64_t file_size = 0;   ///< relative to the header offset
    std::vector<TiffImage> chain; ///< every directory in file order
    int active = 0;               ///< index in chain of the image or overview being read
    int overview_count = 0;
    /// The decoded chunks held: the chunk index of each plane (-1 none), its rows and the rows the
    /// data really delivered.
    struct Held {
        std::int64_t chunk = -1;
        std::vector<std::uint8_t> bytes;
        std::uint32_t valid_rows = 0;
        std::vector<std::uint16_t> runs; ///< CCITT strips: decoded runs
        std::vector<std::int32_t> line_starts;
    };
    std::vector<Held> held; ///< one per plane (tiled images: per plane and tile column)
    std::vector<std::uint8_t> scratch;
    /// For a file being written and read back: fills held with a chunk (index over all planes) that
    /// is still gathered in memory and answers true, or false when the chunk is to be read from the
    /// file. Null for files only read.
    bool (*chunk_in_memory)(tif_specs& s, std::uint32_t chunk, Held& held) = nullptr;

    const TiffImage& image() const { return chain[static_cast<std::size_t>(active)]; }
};

inline tif_specs& tiff_specs(CFILE& h) {
    return static_cast<tif_specs&>(*h.specs);
}

/// Reads the header and every directory of the chain into s; 0, or 1 with the handle's status set.
int tif_read_ifd(CFILE& h, tif_specs& s);

/// Checks that the directory describes a variant the reader decodes; 0, or 1 with status
/// feature_tiff and a context naming what is refused.
int tif_check_variant(CFILE& h, const TiffImage& im);

/// Makes chain entry `index` the image read: the handle's size, bands, bits, data type, colour table
/// and tiling follow it, and no strip is held. 0, or 1 with the status set.
int tif_select_record(CFILE& h, int index);

/// The data type of the active record (Get_format).
int tif_get_format(CFILE& h);

/// The line slots.
int tif_getline(CFILE& h, int band_count, Bands bands);
int tif_get_line(CFILE& h, int band_count, Bands bands);
int tif_getinlv(CFILE& h, std::uint8_t* line);
int tif_gettile(CFILE& h, int band_count, Bands bands, std::int32_t* info);
/// The Getrleline slot: the next bilevel line as runs into the buffer of run_buffer_size bytes, which
/// becomes the bytes used; when they do not fit, run_buffer_small with the size needed and the line
/// not passed.
int tif_getrleline(CFILE& h, int band_count, std::uint16_t* runs);

/// Forgets the decoded strips (after another record is selected).
void tif_drop_held(tif_specs& s);

} // namespace cfl
