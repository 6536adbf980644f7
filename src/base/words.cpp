#include "base/words.hpp"

namespace base {

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string_view next_word(std::string_view& cursor) {
    std::size_t start = 0;
    while (start < cursor.size() && is_separator(cursor[start]))
        ++start;
    std::size_t end = start;
    while (end < cursor.size() && !is_separator(cursor[end]))
        ++end;
    std::string_view word = cursor.substr(start, end - start);
    // Past the one separator that ends the word; at the end of the text nothing is left.
    cursor.remove_prefix(end < cursor.size() ? end + 1 : cursor.size());
    return word;
}

void text_list_append(TextList& list, std::string_view text) {
    list.emplace_back(text);
}

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

} // namespace base
