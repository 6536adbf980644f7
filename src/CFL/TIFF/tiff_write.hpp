// The TIFF writer's records: one per image file directory to be written (the image, its pages and
// its reduced-resolution images), and the writer's record on the handle.
//
// A file is written as: the 8-byte header; the first image's directory (its out-of-line values
// first) as soon as its size is known; then the strips or tiles of each image as they come, each
// later image's directory after its data. The directories are linked in the order written and the
// strip tables of a directory written before its data are patched in place when the data is done.
//
// Lines may come in any order: each strip is gathered in memory until all its rows are given and
// then coded and appended; strips left incomplete are stored at the end of the image with their
// missing rows zero. A line of a strip already stored replaces its row in place when the data is
// uncoded; coded data cannot be changed once stored. A file created for writing and reading back
// also reads its lines, stored or still gathered, through the reader's line and tile slots.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "CFL/CORE/cfile.hpp"
#include "CFL/TIFF/tiff_specs.hpp"

namespace cfl {

/// A tag added through header field 509 (or by the writer itself for its private tags): the value
/// bytes little-endian, count × the type's size of them.
struct tif_user_tag {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;
};

/// One directory as it will be written.
struct TiffOutImage {
    std::uint32_t subfile_type = 0;
    std::uint32_t width = 0, height = 0;
    int compression = 1;
    int photometric = 1;
    int planar = 1;
    int predictor = 1;
    int orientation = 1;
    std::uint32_t asked_rows = 0; ///< header field 505: 0 lets the plan choose, all_rows one strip
    std::uint32_t x_num = 72, x_den = 1, y_num = 72, y_den = 1;
    int resolution_unit = 1;
    int colour_table_type = 0;
    int colour_map_entries = 0;
    bool colour_map_wanted = false; ///< header fields 5 and 6 asked for a colour map
    bool has_matrix = false;
    double pixel_aspect = 0.0;
    std::array<double, 16> matrix{};
    std::vector<std::uint16_t> packets; ///< the caller's application packets, in words
    std::array<std::uint32_t, 16> flag_words{};
    std::vector<tif_user_tag> user_tags;

    // The plan, made when the directory is first needed.
    bool planned = false;
    bool bilevel = false;
    bool tiled = false;
    int samples = 1, bits = 8;
    std::uint32_t tile_width = 0, tile_length = 0, tiles_across = 0, tiles_down = 0;
    std::uint32_t rows = 0;             ///< rows per strip (tile length when tiled)
    std::uint32_t chunks_per_plane = 0; ///< strips or tiles of one plane
    std::vector<std::uint16_t> colour_map;
    std::vector<std::uint32_t> offsets, byte_counts;

    // The directory once written.
    std::int64_t ifd_position = -1;
    std::int64_t next_field = -1;    ///< where its next-directory offset lies
    std::int64_t offsets_at = -1;    ///< where the offset table's values lie
    std::int64_t counts_at = -1;     ///< where the byte-count table's values lie
    std::int64_t flag_words_at = -1; ///< where tag 33919's values lie
    bool tables_dirty = false;

    /// A strip being gathered: its full rows per plane in the file's form (zero until given) and the
    /// rows given so far.
    struct Assembly {
        std::vector<std::vector<std::uint8_t>> planes;
        std::vector<bool> given;
        std::uint32_t given_count = 0;
    };
    std::map<std::uint32_t, Assembly> assembling; ///< by strip index
    std::vector<bool> stored;                     ///< per strip or tile of one plane: in the file
    bool data_written = false;                    ///< lines or tiles were given

    int planes_count() const { return planar == 2 ? samples : 1; }
    int samples_in_plane() const { return planar == 2 ? 1 : samples; }
};

/// The writer's record on the handle. As a reader's record (its base) it describes the record
/// being written as the reader sees it, for handles that read back what they write.
struct TiffWriter : tif_specs {
    std::vector<TiffOutImage> records; ///< image 0, then pages and overviews in the order made
    std::size_t current = 0;
    std::int64_t last_next_field = -1; ///< next-directory field of the directory written last
    bool read_view_stale = true;       ///< the reader's description lags behind the writing
    /// Buffers kept from line to line and strip to strip: a line in the file's form, per plane, and
    /// a strip's coded bytes.
    std::vector<std::vector<std::uint8_t>> line_rows;
    std::vector<std::uint8_t> coded;
    std::vector<std::vector<std::uint8_t>> spare_planes; ///< a stored strip's planes, to gather the next

    TiffOutImage& record() { return records[current]; }
};

/// Copying between a TIFF file read (src) and one written (dst), coded data unchanged. The
/// destination's active record takes the description of the source's active image (its size,
/// samples, coding, layout, resolution and colour map; not its orientation, matrix, packets or
/// tags); 0, or 1 with the status set on dst when it is not a TIFF file being written or the
/// image is one the writer cannot describe (RGB with alpha, bits stored least significant first).
int tif_init_std_hdr(CFILE& src, CFILE& dst);
/// The destination gets as many overviews as the source's image has, each described like the
/// source's; 0 or 1.
int tif_init_ov(CFILE& src, CFILE& dst);
/// Copies the strips or tiles of each source record (from the first, while both chains have
/// records) into the destination's record of the same place, byte for byte, recording their new
/// offsets; the destination records must be described alike (see tif_init_std_hdr). 0 or 1.
int tif_copydata(CFILE& src, CFILE& dst);

} // namespace cfl
