// Tag requests of the programming interface: clients make a tag current, read its text or its whole
// record, find tags by text, delete, change or place tags, ask for the next tag number and read the
// text window's edit field.
//
// Each request is one function here that takes plain values and answers a status of the interface
// (api_status), so that both protocols serve it alike; the block handlers in api_tags.cpp only unpack
// the client's block and pack the reply. Tags are found through the tag layer's index by number.
// Coordinates are design coordinates with the global origin included. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Statuses of the tag requests beside those of api_protocol.hpp.
namespace api_status {
inline constexpr std::uint32_t tag_not_found = 16;
inline constexpr std::uint32_t tag_needs_location = 37;
inline constexpr std::uint32_t tag_number_in_use = 44;
} // namespace api_status

/// Makes the tag current and shows it, with tag display switched on for the showing when `show`.
std::uint32_t api_tag_set_current(int number, bool show);
/// The tag's text; tag_not_found for no such tag or a tag without text.
std::uint32_t api_tag_text(int number, std::string& text);

/// A tag as clients read and write it.
struct api_tag_record {
    int number = 0;
    int flags = 0; ///< read: 1 display point apart from the location, 2 a label key; write: tag_flag bits
    std::array<std::int32_t, 3> location{}, display{};
    std::array<std::uint16_t, 4> key{};
    std::int32_t size = 0;
    std::string text;
};
std::uint32_t api_tag_get(int number, api_tag_record& out);
/// Changes the tag of that number or places the next one (tag_not_found, tag_needs_location,
/// tag_number_in_use as the tag layer answers). An empty text becomes " ".
std::uint32_t api_tag_place(const api_tag_record& tag);
/// Deletes the tag without asking; its handle names nothing afterwards. A tag among the found tags
/// that the user is stepping through answers tag_not_found and stays; one whose deletion the tag file
/// cannot keep answers file_not_writable and stays.
std::uint32_t api_tag_delete(int number);
/// The number the next new tag gets.
int api_tag_next_number();
/// The handles of the tags whose text holds the pattern ('*' and '?' wildcards), from the one after
/// the current tag round to it, in the found list's order. The found list itself is left as it is.
std::vector<std::uint32_t> api_tags_find(std::string_view pattern);

/// The text window's edit field: its title and its rows.
struct api_text_edit {
    std::string title;
    std::vector<std::string> rows;
};
api_text_edit api_text_edit_field();
