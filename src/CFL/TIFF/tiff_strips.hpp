// One strip or tile of the active image, read and decoded whole and kept until another is needed.
#pragma once

#include <cstdint>
#include <span>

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

/// Makes `held` hold an LZW or PackBits chunk decoded from its coded bytes (first pixel in the most
/// significant bit), the predictor undone, as load_chunk does with the bytes it reads: the rows up
/// to a fault in valid_rows.
void decode_chunk(const tif_specs& s, std::uint32_t chunk, std::span<const std::uint8_t> coded,
                  tif_specs::Held& held);

} // namespace cfl
