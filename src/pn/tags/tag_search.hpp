// Finding tags by their text: the wildcard match, the search over every tag, and the "Tag Search" form
// whose found tags the user then steps through in the position form.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pn/model/display_object.hpp"

struct pntag_record;

/// Form label and file of the search form, and its gadgets.
inline constexpr int tag_search_form_label = 108;
inline constexpr std::string_view tag_search_form_file = "mtdir.frm";
namespace tag_search_gadget {
inline constexpr int accept = 1;
inline constexpr int cancel = 4;
inline constexpr int pattern = 12;
inline constexpr int no_match = 14;
inline constexpr int title = 15;
inline constexpr int prompt = 16;
inline constexpr int hint = 20;
} // namespace tag_search_gadget
/// Event kinds the search form waits for.
inline constexpr std::uint32_t tag_search_event_mask = 0x740F;
/// Longest pattern a search takes, as a display-set criterion: the field reads no more, and a request
/// with a longer one is refused.
inline constexpr int tag_search_pattern_max = 256;

/// '*' any run of characters, '?' any one, anything else itself (case counts); a line feed in the text
/// matches a blank in the pattern. An empty pattern matches only an empty text.
bool pntag_text_match(std::string_view pattern, std::string_view text);

/// Appends to found every tag whose text contains the pattern, from the one after the current tag
/// round to the current tag. Nothing without a current tag.
void pntag_search_text(std::string_view pattern, std::vector<display_object*>& found);

/// The "find tag" command.
int find_tag();
/// The Tags menu's Find row: the same, answering 1.
int cmd_find_tags(double);
/// The browser's routine: the tag becomes current and is shown.
void find_tag_show_found(display_object& tag);
