// The office document around the raster page of a CALS Type II file: its descriptors (document
// profile, layout root, then page, frame and block, and the header of the content portion) in
// their interchange form, coded with the basic encoding rules.
//
// The writer produces the one document shape this driver uses; the reader reads that shape and
// the variations of it named with each element, and refuses anything else with an error number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cfl {

/// What the writer needs of the page.
struct OdaPageOut {
    int width = 0, height = 0; ///< pels
    int density = 300;         ///< pels per inch
    int pel_path = 0, line_progression = 270;
    int data_type = 24; ///< 1 uncoded bits, 24 Group 4
    int spacing_x = 1, spacing_y = 1;
    int offset_x = 0, offset_y = 0;
    int version = 33; ///< 32 or 33
    int page_count = 1;
    std::string document_reference, user_visible_name, user_readable_comments, notes;
    /// A page of 512 x 512 tiles (`tiles` of them, row by row).
    bool tiled = false;
    int tiles = 0;
};

/// The tile size of tiled pages.
inline constexpr int oda_tile_size = 512;

/// The descriptors of a document of one page, up to the first byte of the raster content (for a
/// tiled page, after the header of the sequence that holds the tiles, whose four length bytes are
/// its last). `tile_types_at` receives the position of the first tile's type byte in the bytes
/// (each next one 3 bytes on), or 0 when the page has no tile-type list.
std::vector<std::uint8_t> oda_write_descriptors(const OdaPageOut& page, std::size_t& tile_types_at);

/// What the reader takes from the first page.
struct OdaPageIn {
    int width = 0, height = 0;
    int orientation = 4; ///< index of the header's orientation table
    int density = 300;
    double spacing_ratio = 1.0;
    int data_type = 24;
    bool tiled = false;
    bool lines_given = false; ///< false: the height is the page's, and the lines are to be counted
    std::vector<std::uint8_t> tile_types; ///< one per tile, row by row; empty when the page has none
    int page_count = 1;
    std::string document_reference, user_visible_name, user_readable_comments;
    std::size_t consumed = 0; ///< bytes of the descriptors: the raster content follows
};

/// Reads the descriptors at the start of bytes; 0, or the number of the error met.
int oda_read_descriptors(std::span<const std::uint8_t> bytes, OdaPageIn& page);

/// The header of a raster content element at bytes (a sequence header in front skipped): the
/// bytes it takes and the content length; false when it is not one.
bool oda_content_header(std::span<const std::uint8_t> bytes, std::size_t& header_bytes,
                        std::uint64_t& length);

} // namespace cfl
