#include "base/natural_order.hpp"

#include <algorithm>
#include <string>

namespace base {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The character at i, or the end-of-text 0.
char at(std::string_view s, std::size_t i) {
    return i < s.size() ? s[i] : '\0';
}

} // namespace

int natural_cmp(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size()) return 0;
    std::size_t first = i;
    while (is_digit(at(a, i)) && is_digit(at(b, i)))
        ++i;
    if (is_digit(at(a, i))) return 1;
    if (is_digit(at(b, i))) return -1;
    return static_cast<signed char>(at(a, first)) - static_cast<signed char>(at(b, first));
}

int natural_casecmp(std::string_view a, std::string_view b) {
    std::string la(a), lb(b);
    std::transform(la.begin(), la.end(), la.begin(), lower);
    std::transform(lb.begin(), lb.end(), lb.begin(), lower);
    return natural_cmp(la, lb);
}

} // namespace base
