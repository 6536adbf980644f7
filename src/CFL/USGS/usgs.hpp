// Text-header mapping rasters: four printable header records, each as long as an image line, then
// the image lines at one byte per pixel. A colour image stores its three bands one after another,
// each with the full height, and is read through two further streams on the same file.
//
// Header field 720 carries the four 400-byte header records as one text of 1,600 characters.
#pragma once

#include <string>
#include <string_view>

#include "CFL/CORE/open.hpp"

namespace cfl {

/// The driver's entry for the library's table (standard 16).
const FormatDriver& usgs_driver();

namespace usgs {
inline constexpr int record_bytes = 400;
inline constexpr int record_count = 4;
/// The angle text as the header stores it: "%25.15f" cut to its first 24 characters, made without
/// regard to the locale.
std::string angle_text(double radians);
/// A decimal number of a header text (blanks around it; an exponent letter 'D' counts as 'E');
/// false when the text holds no number or anything else.
bool parse_decimal(std::string_view text, double& out);
} // namespace usgs

} // namespace cfl
