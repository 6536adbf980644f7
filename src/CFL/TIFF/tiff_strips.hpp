// One strip or tile of the active image, read and decoded whole and kept until another is needed.
#pragma once

#include <cstdint>

#include "CFL/TIFF/tiff_specs.hpp"

namespace cfl {

/// The size of a strip or tile: pixels and rows (tiles always have the full tile size), and the
/// bytes of one of its rows in one plane.
struct ChunkShape {
    std::uint32_t pixels = 0;
    std::uint32_t rows = 0;
    std::uint64_t row_bytes = 0;
};
ChunkShape chunk_shape(const TiffImage& im, std::uint32_t chunk_in_plane);

/// Makes `held` hold the chunk (index over all planes) decoded: bytes of its rows, or for the CCITT
/// codings the runs of each row. A damaged or cut chunk keeps the rows decoded before the fault in
/// valid_rows. false with the status set only when the file cannot be read.
bool load_chunk(CFILE& h, tif_specs& s, std::uint32_t chunk, tif_specs::Held& held);

} // namespace cfl
