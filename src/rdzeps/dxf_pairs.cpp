// Group pairs: code lines and value lines over the file's bytes.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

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

/// Powers of ten that doubles hold exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
/// Digits whose integer a double holds exactly (below 2^53); fewer than the powers above.
constexpr int exact_digits_max = 15;

/// Where the line that continues at `p` ends right there: past its LF (or CR LF), or at the end
/// of the bytes, where a CR alone may stand too. Null when anything else follows.
const char* line_end_at(const char* p, const char* end) {
    if (p == end) return p;
    if (*p == '\n') return p + 1;
    if (*p == '\r' && (p + 1 == end || p[1] == '\n')) return p + 1 == end ? end : p + 2;
    return nullptr;
}

constexpr std::uint64_t bytes_of(unsigned char c) {
    return 0x0101010101010101ull * c;
}

// The digit runs below are read eight bytes to a word, the first byte lowest.
static_assert(std::endian::native == std::endian::little);

/// Eight digits less '0' each, the first in the lowest byte, as their number.
inline std::uint64_t eight_digits(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    constexpr std::uint64_t pair_mask = 0x000000FF000000FFull;
    constexpr std::uint64_t high_pairs = 100 + (1000000ull << 32), low_pairs = 1 + (10000ull << 32);
    return ((v & pair_mask) * high_pairs + ((v >> 16) & pair_mask) * low_pairs) >> 32;
}

/// Takes the run of digits from p on into `digits` (each digit appended in decimal), eight bytes
/// at a time while eight are there; gives where the run ends. Beyond nineteen digits `digits`
/// wraps, which the callers' digit limits rule out.
inline const char* take_digit_run(const char* p, const char* end, std::uint64_t& digits) {
    static constexpr std::uint64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (end - p >= 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, p, 8);
        // A byte that is no digit has a high nibble other than 3, or passes 0x39 when 6 is added;
        // a carry out of such a byte only touches the bytes after it.
        const std::uint64_t high = bytes_of(0xF0);
        const std::uint64_t not_digit =
            ((chunk & high) ^ bytes_of(0x30)) | (((chunk + bytes_of(0x06)) & high) ^ bytes_of(0x30));
        const int run = not_digit ? std::countr_zero(not_digit) / 8 : 8;
        if (run > 0) {
            const std::uint64_t values = chunk - bytes_of(0x30);
            digits = digits * powers[run] + eight_digits(values << (8 * (8 - run)));
        }
        p += run;
        if (run < 8) return p;
    }
    while (p < end && unsigned(*p - '0') < 10)
        digits = digits * 10 + unsigned(*p++ - '0');
    return p;
}

/// A value line of plain decimal form, read straight from the bytes: blanks, an optional sign,
/// digits with an optional fraction, then the line's end. With fifteen digits or fewer, at most 22
/// of them after the point, the digits' integer and the power of ten are exact, so the one division
/// rounds the value exactly as from_chars does. Null when the line has another form; `next` then
/// stays as it was.
std::optional<double> plain_real(const char* p, const char* end, const char*& next) {
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* first = p;
    std::uint64_t digits = 0;
    p = take_digit_run(p, end, digits);
    const auto whole = p - first;
    if (whole == 0) return std::nullopt;
    std::ptrdiff_t after_point = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        p = take_digit_run(p, end, digits);
        after_point = p - fraction;
    }
    if (whole + after_point > exact_digits_max) return std::nullopt;
    const char* after = line_end_at(p, end);
    if (!after) return std::nullopt;
    next = after;
    const double value = double(digits) / exact_powers_of_ten[after_point];
    return negative ? -value : value;
}

/// A code line of blanks and up to five digits, read straight from the bytes; -1 for any other
/// form, `next` then staying as it was.
int plain_code_line(const char* p, const char* end, const char*& next) {
    while (p < end && *p == ' ')
        ++p;
    int value = 0, digits = 0;
    for (; p < end && digits < 6 && *p >= '0' && *p <= '9'; ++p, ++digits)
        value = value * 10 + (*p - '0');
    if (digits == 0 || digits == 6) return -1;
    const char* after = line_end_at(p, end);
    if (!after) return -1;
    next = after;
    return value;
}

/// A value line of blanks, an optional sign, up to nine digits and the line's end, read straight
/// from the bytes; null for any other form, `next` then staying as it was.
std::optional<int> plain_integer(const char* p, const char* end, const char*& next) {
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // Counted in 64 bits: a tenth digit, read only to refuse the line, would overflow an int.
    std::int64_t value = 0;
    int digits = 0;
    for (; p < end && digits < 10 && *p >= '0' && *p <= '9'; ++p, ++digits)
        value = value * 10 + (*p - '0');
    if (digits == 0 || digits == 10) return std::nullopt;
    const char* after = line_end_at(p, end);
    if (!after) return std::nullopt;
    next = after;
    return int(negative ? -value : value);
}

} // namespace

std::string_view dxf_input::fill_lines() {
    const std::size_t p = file.position;
    stream.lines_start = stream.lines_stop = 0;
    std::size_t wanted = 1;
    for (;;) {
        const std::size_t size = file.source.size();
        if (p >= size) return {};
        const std::size_t count = std::min(wanted, size - p);
        const dxf_frame* top = stream.frames.empty() ? nullptr : &stream.frames.back();
        const auto got =
            top && top->aside ? file.source.from_aside(p, count, top->read_end) : file.source.from(p, count);
        // Empty when the file turned out shorter than it was (its size has come down since), or
        // was found written while it was read (it ends where that read began).
        if (got.empty()) continue;
        const char* bytes = reinterpret_cast<const char*>(got.data());
        std::size_t stop = got.size();
        if (p + got.size() < size) {
            const void* last = memrchr(bytes, '\n', got.size());
            if (!last) {
                // A line longer than the window: ask for more, which makes the window grow.
                wanted = got.size() * 2;
                continue;
            }
            stop = std::size_t(static_cast<const char*>(last) - bytes) + 1;
        }
        stream.lines = bytes;
        stream.lines_start = p;
        stream.lines_stop = p + stop;
        return {bytes, stop};
    }
}

void dxf_input::move_to(const char* next) {
    file.position = stream.lines_start + std::size_t(next - stream.lines);
}

dxf_code dxf_input::code() {
    if (stream.pending_code) {
        stream.pending_code = false;
        return {0};
    }
    while (!at_end()) {
        const std::string_view rest = lines();
        const char* next = nullptr;
        if (const int v = plain_code_line(rest.data(), rest.data() + rest.size(), next); v >= 0) {
            move_to(next);
            if (v != dxf_group::comment) return {v};
            skip_value();
            continue;
        }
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
    const std::string_view rest = lines();
    const char* next = nullptr;
    if (const auto plain = plain_real(rest.data(), rest.data() + rest.size(), next)) {
        move_to(next);
        return *plain;
    }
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
    const std::string_view rest = lines();
    const char* next = nullptr;
    if (const auto plain = plain_integer(rest.data(), rest.data() + rest.size(), next)) {
        move_to(next);
        return *plain;
    }
    auto v = base::parse_int_prefix(line());
    if (!v) return fallback;
    return int(
        std::clamp<std::int64_t>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
