#include "base/number_text.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <system_error>

namespace base {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i]))
        ++i;
    return i;
}

/// The "C" locale, made once, for the rare conversions that need the C library.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

/// A decimal number too large or too small for a double: what strtod gives (a signed infinity,
/// or the nearest subnormal or zero).
double out_of_range_value(std::string_view number) {
    std::string copy(number);
    return strtod_l(copy.c_str(), nullptr, c_locale());
}

} // namespace

std::optional<double> parse_double_prefix(std::string_view text, std::size_t* used) {
    if (used) *used = 0;
    std::size_t start = skip_blanks(text, 0);
    std::size_t i = start;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own; a second sign after ours is no number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return std::nullopt;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double value = 0.0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = out_of_range_value(std::string_view(first, end - first));
    if (used) *used = static_cast<std::size_t>(end - text.data());
    return negative ? -value : value;
}

std::optional<double> parse_double(std::string_view text) {
    std::size_t used = 0;
    auto value = parse_double_prefix(text, &used);
    if (!value || skip_blanks(text, used) != text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_int_prefix(std::string_view text, std::size_t* used) {
    if (used) *used = 0;
    std::size_t i = skip_blanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the most negative value fits.
    constexpr std::uint64_t limit_pos = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t limit_neg = limit_pos + 1;
    const std::uint64_t limit = negative ? limit_neg : limit_pos;
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (used) *used = i;
    if (saturated) magnitude = limit;
    if (negative)
        return magnitude == limit_neg ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    std::size_t used = 0;
    auto value = parse_int_prefix(text, &used);
    if (!value || skip_blanks(text, used) != text.size()) return std::nullopt;
    return value;
}

std::int64_t leading_int(std::string_view text) {
    return parse_int_prefix(text).value_or(0);
}

double leading_double(std::string_view text) {
    return parse_double_prefix(text).value_or(0.0);
}

std::string double_to_text(double v) {
    if (std::isnan(v)) return "nan";
    std::string text(32, '\0'); // the shortest form of any double is at most 24 characters
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v);
    text.resize(ec == std::errc() ? static_cast<std::size_t>(end - text.data()) : 0);
    return text;
}

} // namespace base
