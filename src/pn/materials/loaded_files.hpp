// Look-ups of the loaded design files by name, in the loaded-file table's sorted orders (runs of
// digits compare as numbers: file2.dgn before file10.dgn).
#pragma once

#include <string>
#include <string_view>

/// The loaded file's number, or -1 when no loaded file has that base name.
int file_find_by_name(std::string_view name);
/// The same by logical (display) name.
int file_find_by_display_name(std::string_view name);
/// The directory and name of a loaded file, or "" beyond the last one.
std::string loaded_file_path(int file_number);
/// The material file of a loaded file, or "" beyond the last one.
std::string loaded_file_material_file(int file_number);
