// Recognising a few file kinds by their contents, for the file lists of the forms.
#pragma once

#include <string>

namespace pn {

/// True when the file's first word begins with the palette magic "RL_PL--" (any version digit
/// after it) or the older "DW_PL-".
bool is_palette_file(const std::string& path);
/// True when the file's first word begins with the material-assignment magic "RL_AS--0".
bool is_assign_file(const std::string& path);
/// True when the file's first 16-bit little-endian word is that of a design file.
bool is_design_file_word(const std::string& path);
/// True when the raster library can open the file for reading in one of its formats. An empty
/// name (which the library takes as standard input) is no raster file.
bool is_raster_file(const std::string& path);
/// True when the file holds exactly 768 bytes (a 256-colour table).
bool is_768_byte_file(const std::string& path);

} // namespace pn
