// Tile catalogues.
//
// A catalogue is a text ("SUPERT!" first) that presents one large tiled image, and overviews of it,
// as a grid of ordinary raster files, each holding a block of whole tiles. A catalogue handle
// forwards every tile request to the tile file that holds the tile, opening tile files on demand and
// keeping a bounded number open. Creating a file over an existing catalogue creates its tile files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl::catalogue {

/// One section of a catalogue: the full image (number -1) or overview n.
struct sut_catalogue {
    int number = -1;
    std::int64_t image_x = 0, image_y = 0, tiles_x = 0, tiles_y = 0, tile_size = 0;
    std::int32_t format = -1;
    bool tile_size_seen = false;
    // The grid, computed at "FILES".
    std::int32_t tiles_across = 0, tiles_down = 0, files_across = 0, files_down = 0, files = 0;
    std::int32_t file_width = 0, file_height = 0, last_width = 0, last_height = 0;
    std::vector<std::string> names;
};

/// The sections of a parsed catalogue, the full image first and the overviews after it by number;
/// empty with the status in `error` (and `message`) when the text is refused.
struct Parsed {
    std::vector<sut_catalogue> sections;
    std::int32_t error = 0;
    std::string message;
};
Parsed parse_catalogue(std::string_view text);

/// Where tile t of a section lies: the file index and the tile's number within that file; false
/// for a tile beyond the grid.
bool locate_tile(const sut_catalogue& s, std::int64_t t, int& file, int& tile_in_file);

/// The driver's table entry (read by detection, written by creating a file over a catalogue).
const FormatDriver& driver();

} // namespace cfl::catalogue
