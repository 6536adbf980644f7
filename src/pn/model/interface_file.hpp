// Plant-design interface files (".pvi"): the binary form of a project description.
//
// The file lists the project's design files, the label file of each and the names of the levels
// used in each, after a header of a transform, two origins, unit and axis names and an area box. It
// fills the same record as a control file, so master generation and the label loader treat both
// alike.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "pn/model/control_file.hpp"

/// Bytes of the header: nine and two times three D-float reals, the texts, two integer corners.
inline constexpr std::size_t pvi_header_bytes = 178;
/// Width of the blank-padded name fields of an entry.
inline constexpr std::size_t pvi_name_field = 80;
/// The level number given to a level name that the end of the file cuts short.
inline constexpr std::uint8_t pvi_cut_level = 0xFF;

/// Reads the interface file named like path with its extension replaced by "pvi". Null when the name
/// has no extension, the file cannot be read, or its header is cut short. The entries are newest
/// first, as in a control file; their names are cleaned (cut at a blank or ';', device and
/// directory prefixes dropped, lower case) and their label names cut at a blank.
std::unique_ptr<ctl_record> pvi_read(const std::string& path);
/// The same from the bytes of a file.
std::unique_ptr<ctl_record> pvi_read_bytes(std::span<const std::uint8_t> bytes);
