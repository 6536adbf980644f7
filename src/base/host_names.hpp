// File names between the program's text and the host's file system.
//
// Text that users see and type (forms, the key-in box, message fields) is Latin-1; the host names
// its files in UTF-8, and a path inside the program is always the host's bytes, as the command line,
// the environment, the current directory and directory listings give it. A name changes form only
// where it crosses between the two: a typed path becomes a host path through host_path_of_text, and
// a host name is shown through text_of_host_name.
//
// A host name may hold characters that the forms' Latin-1 fonts cannot draw, or bytes that are no
// UTF-8 at all. Each such character (each such byte) shows as one name_stand_in, so a shown name
// keeps its length in characters; host_path_of_text finds the file again from the text it showed
// as, and lists that show names keep the host names beside the rows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// What a host name shows in place of a character that Latin-1 text cannot hold or the fonts cannot
/// draw: the inverted question mark, which no wildcard or separator means.
inline constexpr char name_stand_in = '\xBF';

/// The bytes of the UTF-8 character that starts at host[i] (i below the size): 1 for a byte that
/// starts no well-formed character.
std::size_t utf8_length_at(std::string_view host, std::size_t i);

/// The UTF-8 spelling of a Latin-1 text (every byte from 0x80 up becomes two).
std::string utf8_from_latin1(std::string_view latin1);

/// How a host name shows as text: each UTF-8 character from U+0020 to U+007E and from U+00A0 to
/// U+00FF as its Latin-1 byte, any other character, and each byte that does not belong to a
/// well-formed UTF-8 character, as name_stand_in.
std::string text_of_host_name(std::string_view host);

/// How each of a list of host names shows as text, in the same order.
std::vector<std::string> texts_of_host_names(std::span<const std::string> hosts);

/// The host path that a typed or shown path names. Separators are kept; each component is its
/// UTF-8 spelling, except that a component holding name_stand_in, when no entry of that spelling
/// exists, is the first entry (in byte order) of its directory that shows as the component. A
/// relative path is looked up under base_dir when one is given, else under the current directory,
/// and stays relative.
std::string host_path_of_text(std::string_view text, std::string_view base_dir = {});

} // namespace base
