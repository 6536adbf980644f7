// File-name filters: "Palettes (*.pal)" and typed filters such as "*.[ch]".
//
// The text between a label's parentheses is a comma-separated list of wildcards. Each wildcard
// becomes an anchored basic regular expression (the classic editor's syntax: '.', '[set]', '*',
// "\{m,n\}", "\(" "\)" groups and back references "\1".."\9", '^' and '$'), which is compiled and
// matched against each name; a name stays when any expression matches. Matching ignores ASCII
// case, since the program's own filters are written "*.PN" and "*.*D" while names on disk are of any
// case. Expressions without back references are matched with memoisation, so many stars cost
// polynomial, never exponential, time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pn {

/// Limits of one pattern list.
inline constexpr std::size_t pattern_list_limit = 127; ///< characters between the parentheses
inline constexpr std::size_t pattern_code_area = 2048; ///< code bytes shared by a list's expressions
inline constexpr std::size_t pattern_max_expressions = 32;
inline constexpr int pattern_max_groups = 9;
inline constexpr int pattern_max_count = 255;

/// Error numbers of the expression compiler.
enum pattern_error_code : int {
    pattern_bound_too_large = 11,
    pattern_bad_interval_char = 16,
    pattern_group_not_closed = 25,
    pattern_bad_newline = 36,
    pattern_no_previous = 41,
    pattern_unbalanced_groups = 42,
    pattern_too_many_groups = 43,
    pattern_too_many_numbers = 44,
    pattern_no_brace = 45,
    pattern_bounds_reversed = 46,
    pattern_open_bracket = 49,
    pattern_area_full = 50,
};

/// Raised by pattern_compile.
class pattern_error : public std::runtime_error {
  public:
    explicit pattern_error(int code) : std::runtime_error("regexp error"), code(code) {}
    int code;
};

/// One compiled expression.
struct compiled_pattern {
    enum class op : std::uint8_t { character, any, set, group_open, group_close, back_reference, end_anchor };
    struct element {
        op kind = op::character;
        unsigned char c = 0;       ///< character (lower case) or group number
        std::vector<bool> members; ///< 256 flags for a set
        int min = 1, max = 1;      ///< repetition; max -1 for no limit
    };
    bool anchored = false;
    bool has_back_references = false;
    std::vector<element> elements;
};

/// The pattern list of a filter label: the text between its first '(' and the next ')', or ""
/// when there is none or it is longer than pattern_list_limit.
std::string filter_patterns(std::string_view label);

/// The anchored expression of one wildcard (up to ',' or the end): "*.dgn" gives "^.*\.dgn$".
std::string wildcard_to_pattern(std::string_view wildcard);

/// Compiles one expression (ended by its end or a newline), charging its code to area_used, which
/// must stay within pattern_code_area. Throws pattern_error.
compiled_pattern pattern_compile(std::string_view expression, std::size_t& area_used);

/// True when the expression matches somewhere in name (only at its start when anchored), ASCII case
/// ignored.
bool pattern_match(std::string_view name, const compiled_pattern& pattern);

/// Removes every name that no expression of the list matches, keeping the order; returns how many
/// remain. On an expression error reports "regexp error code = N", keeps every name and returns -1.
int filter_names(std::string_view pattern_list, std::vector<std::string>& names);

/// The directory's file names (host names, sorted as the picker sorts) whose text, as it shows,
/// matches the pattern list; empty when it cannot be read or holds none.
std::vector<std::string> list_files_matching(const std::string& directory, std::string_view pattern_list);

/// Where expression errors are reported; by default a "WARNING" box.
void set_pattern_error_reporter(std::function<void(int code)> reporter);

} // namespace pn
