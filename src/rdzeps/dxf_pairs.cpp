// Group pairs: code lines and value lines over the file's bytes.
#include <algorithm>
#include <charconv>
#include <limits>

#include "base/number_text.hpp"
#include "rdzeps/dxf_stream.hpp"

namespace {

// Code lines are short runs of digits after blanks: read those directly (-1 when the line is not
// one), leave the rest to the general parser.
int plain_code(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    if (digits == 0 || digits == 6 || (i < text.size() && text[i] >= '0' && text[i] <= '9')) return -1;
    return value;
}

} // namespace

dxf_code dxf_input::code() {
    if (stream.pending_code) {
        stream.pending_code = false;
        return {0};
    }
    while (!at_end()) {
        std::string_view text = line();
        int v = plain_code(text);
        if (v < 0) {
            auto general = base::parse_int_prefix(text);
            if (!general) continue;
            v = int(std::clamp<std::int64_t>(*general, std::numeric_limits<int>::min() + 1,
                                             std::numeric_limits<int>::max()));
        }
        if (v != dxf_group::comment) return {v};
        skip_value();
    }
    return {};
}

double dxf_input::real(double fallback) {
    std::string_view text = line();
    // The common case directly: blanks, an optional '+', then what from_chars reads.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc()) return value;
    // Out of range or otherwise unusual: the general reader decides.
    return base::parse_double_prefix(text).value_or(fallback);
}

int dxf_input::integer(int fallback) {
    auto v = base::parse_int_prefix(line());
    if (!v) return fallback;
    return int(
        std::clamp<std::int64_t>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
