// The TIFF format driver: baseline TIFF files of either byte order, in strips or tiles, with their
// samples interleaved or in planes, uncoded or coded with LZW (with or without the horizontal
// predictor), PackBits or the CCITT fax codings; bilevel, grey, palette, RGB, RGB with alpha and
// CMYK images; several images in one file and reduced-resolution images taken as overviews.
//
// Files are written little-endian, in the same forms (planar tiles uncoded or PackBits only), with
// the application packets and overview flag words in two private tags and any further tags the
// caller adds; the first image's directory goes out before its data, every other after it.
//
// Variants the reader does not decode (other codings, YCbCr, floating-point samples, grey with
// alpha, sample sizes other than 1, 2, 4, 8 and 16 bits) are refused at the open with status
// feature_tiff rather than read as a wrong picture.
#pragma once

#include <string_view>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// Prepares a new file for writing TIFF (the header, a first image and the writer's slots); 0, or 1
/// with the status set.
int cfl_open_tif_w(CFILE& h);

/// Gives the TIFF file being written (dst) the active image of the TIFF file read (src) with its
/// strips decoded: described as the source (size, samples, planes, strips, resolution, colour
/// map), uncoded, each strip its decoded rows, 16-bit samples turned little-endian. For untiled images
/// of 8- or 16-bit samples in the codings that are not fax codings; both handles are held for the call. 0, or
/// 1 with the status on dst: feature_tiff, before anything is written, for an image this does not copy;
/// read_failed for a strip that decodes short.
int cfl_copy_tif_decoded(CFILE* src, CFILE* dst);

/// The driver's entry for the library's table (standard 1).
const FormatDriver& tiff_driver();

/// Opens the TIFF file on the handle (at its header offset) for reading; true, or false with the
/// status set. Also the open that the encapsulated-PostScript preview hands its preview to.
bool cfl_open_tif(CFILE& h, std::string_view name, bool modify);

} // namespace cfl
