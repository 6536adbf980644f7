/*
 * Moves a cursor through a text and takes one number or character at a time, skipping white space
 * first; decimal numbers are left to the base parsers, which report how much they used.
 */
#include "rdzeps/zeps_text_scan.hpp"

#include "base/number_text.hpp"

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void zeps_text_scan::skip_space() {
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
}

std::optional<double> zeps_text_scan::real() {
    skip_space();
    std::size_t used = 0;
    auto value = base::parse_double_prefix(text.substr(pos), &used);
    pos += used;
    return value;
}

std::optional<std::int64_t> zeps_text_scan::integer() {
    skip_space();
    std::size_t used = 0;
    auto value = base::parse_int_prefix(text.substr(pos), &used);
    pos += used;
    return value;
}

std::optional<std::uint32_t> zeps_text_scan::hex() {
    skip_space();
    std::size_t p = pos;
    // The prefix counts only when a hexadecimal digit follows. In "0xg" the 0 is read as the
    // number and the cursor stops at the x.
    if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        p + 2 < text.size() && base::hex_digit_value(text[p + 2]) >= 0)
        p += 2;
    if (p >= text.size() || base::hex_digit_value(text[p]) < 0) return std::nullopt;
    constexpr int bits_per_digit = 4;
    std::uint32_t value = 0;
    // The shift drops the oldest digits: "123456789" gives 0x23456789.
    for (; p < text.size() && base::hex_digit_value(text[p]) >= 0; ++p)
        value = (value << bits_per_digit) | std::uint32_t(base::hex_digit_value(text[p]));
    pos = p;
    return value;
}

bool zeps_text_scan::literal(char c) {
    skip_space();
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}
