#include "base/wildcard.hpp"

namespace base {

namespace {

/// True when the star-free segment matches text at offset pos ('?' matches any one character).
bool segment_matches_at(std::string_view segment, std::string_view text, std::size_t pos) {
    if (pos > text.size() || segment.size() > text.size() - pos) return false;
    for (std::size_t k = 0; k < segment.size(); ++k)
        if (segment[k] != '?' && segment[k] != text[pos + k]) return false;
    return true;
}

} // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t first_star = pattern.find('*');
    if (first_star == std::string_view::npos)
        return pattern.size() == text.size() && segment_matches_at(pattern, text, 0);

    // The part before the first star is anchored at the start, the part after the last at the end.
    std::size_t last_star = pattern.rfind('*');
    std::string_view head = pattern.substr(0, first_star);
    std::string_view tail = pattern.substr(last_star + 1);
    if (head.size() + tail.size() > text.size()) return false;
    if (!segment_matches_at(head, text, 0)) return false;
    if (!segment_matches_at(tail, text, text.size() - tail.size())) return false;

    // Segments between stars, each at the leftmost place where it fits, within what the tail leaves.
    std::size_t pos = head.size();
    std::size_t limit = text.size() - tail.size();
    std::size_t i = first_star + 1;
    while (i <= last_star) {
        std::size_t next_star = pattern.find('*', i);
        std::string_view segment = pattern.substr(i, next_star - i);
        i = next_star + 1;
        if (segment.empty()) continue;
        bool found = false;
        for (; pos + segment.size() <= limit; ++pos) {
            if (segment_matches_at(segment, text, pos)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        pos += segment.size();
    }
    return true;
}

} // namespace base
