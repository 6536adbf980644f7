// Working-unit text.
#include "rdzeps/zeps_units.hpp"

#include <cmath>
#include <cstdlib>

#include "base/format.hpp"
#include "rdzeps/zeps_element.hpp"

namespace {

// Unit counts below 1 are raised to 1, because the callers divide by them.
std::int64_t units(std::int32_t v) {
    return v < 1 ? 1 : v;
}

std::int32_t saturate(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Converting a double outside the range of the integer type is undefined, so such values are
// clamped first. NaN fails every comparison and gives 0.
std::int32_t truncated(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    return static_cast<std::int32_t>(v);
}

} // namespace

std::string zeps_format_distance(const zeps_file& f, std::int32_t distance) {
    std::uint64_t u = std::uint64_t(units(f.uors_per_sub)), s = std::uint64_t(units(f.sub_per_master));
    // Negating in 64 bits keeps INT32_MIN correct. The sign is written separately, so the
    // divisions work on magnitudes.
    std::uint64_t d = distance < 0 ? std::uint64_t(-std::int64_t(distance)) : std::uint64_t(distance);
    // With 100 positional units a sub-unit and 10 sub-units a master unit, 12345 gives sub 123 and
    // pu 45, then mu 12 and su 3: "12:3:45". Trailing zero parts are left out, so 12300 gives
    // "12:3" and 12000 gives "12".
    std::uint64_t sub = d / u, pu = d % u, mu = sub / s, su = sub % s;
    const char* sign = distance < 0 ? "-" : "";
    if (pu != 0) return base::format("%s%d:%d:%d", sign, mu, su, pu);
    if (su != 0) return base::format("%s%d:%d", sign, mu, su);
    return base::format("%s%d", sign, mu);
}

std::size_t zeps_parse_distance(const zeps_file& f, std::string_view t, std::int32_t& distance) {
    std::int64_t u = units(f.uors_per_sub), s = units(f.sub_per_master);
    distance = 0;
    std::size_t p = 0;
    auto blanks = [&] {
        while (p < t.size() && t[p] == ' ')
            ++p;
    };
    auto at_stop = [&] { return p >= t.size() || t[p] == ','; };
    blanks();
    if (at_stop()) return p;
    bool negative = false;
    if (t[p] == '-') {
        negative = true;
        ++p;
        blanks();
    }
    // The sign applies to the whole sum: with the units above, "-1:2" is -(1000 + 200) = -1200.
    auto store = [&](std::int64_t v) { distance = saturate(negative ? -v : v); };
    // Digit counts are capped so that no product overflows; longer numbers saturate.
    constexpr std::int64_t digits_cap = INT64_C(1) << 40;
    std::int64_t n = 0, divisor = 1;
    bool point = false;
    while (p < t.size() && (is_digit(t[p]) || t[p] == '.')) {
        if (t[p] == '.') {
            point = true;
            divisor = 1;
        } else {
            if (n < digits_cap) n = n * 10 + (t[p] - '0');
            if (point && divisor < digits_cap) divisor *= 10;
        }
        ++p;
    }
    // The fraction is kept as an integer over a power of ten: "1.5" gives n = 15 and divisor 10,
    // so with 10 * 100 units a master unit the value is 15000 / 10 = 1500. Any remainder is cut
    // off.
    std::int64_t value = (s * u * n) / divisor;
    store(value);
    // Then sub-units and positional units, each behind a ':'.
    for (const std::int64_t scale : {u, std::int64_t{1}}) {
        blanks();
        if (p >= t.size() || t[p] != ':') return p;
        ++p;
        blanks();
        if (at_stop()) return p;
        std::int64_t count = 0;
        while (p < t.size() && is_digit(t[p])) {
            if (count < digits_cap) count = count * 10 + (t[p] - '0');
            ++p;
        }
        value += scale * count;
        store(value);
    }
    return p;
}

std::string zeps_format_point(const zeps_file& f, const base::Vec3& p) {
    // The origin is added here and subtracted again in zeps_parse_point, so the two must change
    // together. Fractions of a design unit are cut off.
    zeps_origin_t o = zeps_origin();
    return base::format("%s,%s,%s", zeps_format_distance(f, truncated(p.x + o.x)),
                        zeps_format_distance(f, truncated(p.y + o.y)),
                        zeps_format_distance(f, truncated(p.z + o.z)));
}

base::Vec3 zeps_parse_point(const zeps_file& f, std::string_view text) {
    std::string_view fields[3];
    std::size_t c1 = text.find(',');
    // Fields not found stay empty and read as 0 before the origin is taken off. The third field
    // runs to the end of the text, but zeps_parse_distance stops at a further comma.
    fields[0] = text.substr(0, c1);
    if (c1 != std::string_view::npos) {
        std::size_t c2 = text.find(',', c1 + 1);
        fields[1] = text.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
        if (c2 != std::string_view::npos) fields[2] = text.substr(c2 + 1);
    }
    zeps_origin_t o = zeps_origin();
    double v[3];
    for (int i = 0; i < 3; ++i) {
        std::int32_t d = 0;
        if (!fields[i].empty()) zeps_parse_distance(f, fields[i], d);
        v[i] = double(d);
    }
    return {v[0] - o.x, v[1] - o.y, v[2] - o.z};
}
