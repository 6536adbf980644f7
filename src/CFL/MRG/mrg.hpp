// MRG image sets.
//
// A text header file (the name the user gives) and an image data file beside it holding bit-planed
// palette images in columns of 256 x 256 tiles. Read only: the image is a tiled 8-bit palette image
// with a colour table and a transformation matrix. Recognised by the header's name alone.
#pragma once

#include <string>
#include <string_view>

#include "CFL/CORE/open.hpp"

namespace cfl::mrg {

/// Header field 730, the geographic description, as a HdrValue: `text` holds the image's name,
/// code A, code B and code C, each ended by a NUL character; `doubles` the four values (degrees,
/// or for the alternative layout a real number second); `words` the zone (0 when the header gives
/// none) and the hemisphere letter ('s' or 'n').
inline constexpr int geographic_field = 730;

/// The data file's name for a header name, or "" when the name is not a header's.
std::string data_file_name(std::string_view header_name);

/// The driver's table entry (standard 17, reading only).
const FormatDriver& driver();

} // namespace cfl::mrg
