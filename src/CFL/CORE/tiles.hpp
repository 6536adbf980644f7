// Tiled reading and writing.
//
// Many formats store images in rectangular tiles. A line read from a tiled file is cut out of a
// buffered row of tiles, and lines written to one are collected into a row of tiles that is handed
// to the driver when complete. Tiles are numbered row by row from 0; the tiles of the last column
// and row are cut to the image, but tile buffers always have the full tile size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

struct cfl_tile_desc {
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::int32_t tiles_across = 0;
    std::int32_t tiles_down = 0;
    std::int32_t tile_word1 = 0;
    std::int64_t tile_bytes_written = 0; ///< tile data after the image data start
    std::int64_t tile_coded_size = 0;    ///< coded bytes of the current tile (set by tile readers)
    std::int32_t tile_word2 = 0, tile_word3 = 0;
    std::int32_t row_first_line = 0;
    bool row_loaded = false;
    std::vector<std::uint8_t> row_buffer;
    std::vector<std::vector<std::uint16_t>> col_runs;
    std::vector<std::int64_t> tile_sizes;
    std::vector<std::vector<std::int32_t>> col_run_counts;
    std::vector<std::uint8_t> tile_directory; ///< the driver's tile directory packet
    /// Called by the core's tile-row writer after each tile: its index, start relative to the image
    /// data and stored size. Drivers with a tile directory record it there.
    void (*tile_written)(CFILE& h, int tile, std::int64_t start, std::int64_t size) = nullptr;
};

/// Sets tile sizes (0 height with a width: square); two zeros switch tiling off; 0 / 1.
int cfl_set_tiling(CFILE& h, std::uint32_t tile_width, std::uint32_t tile_height);
/// Recomputes tiles across and down after the image size changed.
void update_tile_counts(CFILE& h);
/// Writes the tile at current_line from up to three band buffers of the full tile size; 0 / 1. The
/// driver's Puttile advances current_line to the next tile.
int cfl_put_tile(CFILE* h, std::span<const std::uint8_t> red, std::span<const std::uint8_t> green = {},
                 std::span<const std::uint8_t> blue = {});
/// Writes the tile from one buffer per band; 0 / 1.
int cfl_put_tile_bands(CFILE* h, std::span<const std::span<const std::uint8_t>> bands);
/// Writes the tile at current_line as one colour 0x00RRGGBB (black allowed); 0 / 1.
int cfl_put_uniform_tile(CFILE* h, std::uint32_t rgb);
/// Reads the run-length tile at current_line; size in bytes in and out; out_word preset to -1.
int cfl_get_rle_tile(CFILE* h, std::uint16_t* runs, std::int32_t& size_bytes, std::int32_t* out_word);

/// Sets past_end, needs_write and the like for a tile write; writes the header first when needed.
void puttile_error_check(CFILE& h);
void gettile_error_check(CFILE& h);

/// The Getlinefromtile body; width, or 0.
int getlinefromtile_default(CFILE& h, int band_count, Bands bands);
/// Writes one line into the buffered tile row; width, or 0.
int cfl_put_line_to_tile(CFILE& h, int band_count, Bands bands);

/// Bytes of one buffered row line of one band (whole tiles across with flag whole_tile_rows).
std::int64_t tile_row_bytes(const CFILE& h);
/// Bytes of one tile line of one band.
std::int64_t tile_line_bytes(const CFILE& h);

} // namespace cfl
