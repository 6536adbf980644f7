// Wildcard patterns: '*' matches any run of characters (also an empty one), '?' any one character,
// every other character itself, case included. The match covers the whole text.
#pragma once

#include <string_view>

namespace base {

/// True when text matches pattern. An empty pattern matches only an empty text. Segments between
/// stars are matched from left to right at the leftmost place they fit; the segment after the last
/// star is matched against the end of the text. Linear in practice, never exponential.
bool wildcard_match(std::string_view pattern, std::string_view text);

} // namespace base
