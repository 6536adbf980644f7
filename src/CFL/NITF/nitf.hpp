// Imagery transmission files of version 2.0: a text file header, then for each image a text
// subheader and its uncompressed data.
//
// The reader parses the file header and every image subheader field by field, and delivers lines
// of the first band of the active image: samples of 2 to 16 bits in one continuous bit stream,
// most significant bit first, or blocks of a blocked image. Any line or block can be reached
// directly. Compressed data, bilevel data and images of more than one band are refused with a
// status.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// A copy of a file's headers as read (header field 700). Texts are keyed by field name and hold
/// the field's characters as stored; lengths are the subheader and data lengths of each segment.
struct nitf_band_header {
    std::map<std::string, std::string> texts;
    int lut_count = 0, lut_entries = 0;
    std::vector<std::uint8_t> luts; ///< lut_count x lut_entries bytes
};
struct nitf_image_header {
    std::map<std::string, std::string> texts;
    std::vector<std::string> comments; ///< at most nine
    std::vector<nitf_band_header> bands;
    std::string user_data, extended_data;
};
struct nitf_header {
    std::map<std::string, std::string> texts; ///< "MessageDowngradingEvent" always present
    std::vector<std::pair<std::int64_t, std::int64_t>> image_lengths;
    /// Symbols, labels, texts, data extensions, reserved extensions.
    std::array<std::vector<std::pair<std::int64_t, std::int64_t>>, 5> segment_lengths;
    std::string user_data, extended_data;
    std::vector<nitf_image_header> images;
};

/// Header field 700: builds a new copy of the handle's headers, which the handle keeps until the
/// next request or its close, and returns it; null with the last status set when the handle is
/// not a NITF file.
const nitf_header* cfl_nitf_header(CFILE* h);

/// The driver's entry for the library's table (standard 12).
const FormatDriver& nitf_driver();

} // namespace cfl
