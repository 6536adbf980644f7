// Group pairs: code lines and value lines over the file's bytes.
#include <algorithm>
#include <cstring>
#include <limits>

#include "base/number_text.hpp"
#include "rdzeps/dxf_stream.hpp"

std::string_view dxf_input::line() {
    auto& bytes = file.bytes;
    std::size_t start = std::min(file.position, bytes.size());
    const char* base = reinterpret_cast<const char*>(bytes.data());
    const void* lf = std::memchr(base + start, '\n', bytes.size() - start);
    std::size_t end = lf ? std::size_t(static_cast<const char*>(lf) - base) : bytes.size();
    file.position = lf ? end + 1 : end;
    if (end > start && base[end - 1] == '\r') --end;
    return {base + start, end - start};
}

std::optional<int> dxf_input::code() {
    if (stream.pending_code) {
        stream.pending_code = false;
        return 0;
    }
    while (!at_end()) {
        if (auto v = base::parse_int_prefix(line()))
            return int(std::clamp<std::int64_t>(*v, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
    }
    return std::nullopt;
}

double dxf_input::real(double fallback) {
    return base::parse_double_prefix(line()).value_or(fallback);
}

int dxf_input::integer(int fallback) {
    auto v = base::parse_int_prefix(line());
    if (!v) return fallback;
    return int(
        std::clamp<std::int64_t>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
