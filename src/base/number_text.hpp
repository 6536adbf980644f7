// Numbers to and from text, never depending on the process locale.
//
// Every number written to or read from a file goes through here (or through base::format, which is
// built on it), so a Qt- or environment-set locale cannot change a decimal point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Parses the longest valid leading decimal floating-point number of text, after leading blanks
/// and tabs (like strtod in the C locale, without its hexadecimal form). Returns the value and sets
/// *used to the characters consumed (blanks included); nullopt, with *used 0, when no number starts
/// there. Values beyond the range give a signed infinity, values too small zero or a subnormal.
std::optional<double> parse_double_prefix(std::string_view text, std::size_t* used = nullptr);

/// Parses the whole of text (blanks allowed at both ends) as a decimal floating-point number.
std::optional<double> parse_double(std::string_view text);

/// Parses the longest leading integer (optional sign, decimal digits) after leading blanks and tabs,
/// like atol; values outside the 64-bit range saturate. nullopt, with *used 0, when no digit
/// follows.
std::optional<std::int64_t> parse_int_prefix(std::string_view text, std::size_t* used = nullptr);

/// Parses the whole of text (blanks allowed at both ends) as a decimal integer.
std::optional<std::int64_t> parse_int(std::string_view text);

/// atoi/atof behaviour: the leading number, or 0 when there is none.
std::int64_t leading_int(std::string_view text);
double leading_double(std::string_view text);

/// The shortest text that reads back as exactly v ("0.1", "1e+30", "inf", "nan").
std::string double_to_text(double v);

/// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other character.
constexpr int hex_digit_value(char c) {
    constexpr int ten = 10;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + ten;
    if (c >= 'A' && c <= 'F') return c - 'A' + ten;
    return -1;
}

} // namespace base
