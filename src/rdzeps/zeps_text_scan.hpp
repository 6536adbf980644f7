// Reading numbers out of the rendering product's command texts ("$rlwlight", "$rlwrotate" and the
// like) the way those texts were written to be read: white space before a number is skipped, a
// number is the longest one that starts there, and nothing depends on the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

/// A cursor over one text. Each read skips white space (blanks, tabs, line breaks) first; a read
/// that finds no number leaves the cursor behind the white space and gives nullopt.
struct zeps_text_scan {
    std::string_view text;
    std::size_t pos = 0;

    /// A decimal floating-point number.
    std::optional<double> real();
    /// A decimal integer with an optional sign; values beyond 64 bits saturate.
    std::optional<std::int64_t> integer();
    /// Hexadecimal digits with an optional "0x" prefix, as an unsigned 32-bit value; longer runs of
    /// digits keep their last 32 bits.
    std::optional<std::uint32_t> hex();
    /// Consumes `c` after white space; false, leaving the cursor behind the white space, when
    /// another character (or the end) comes first.
    bool literal(char c);
    void skip_space();
};
