/*
 * Projects a curve's larger radius to pixels, looks up the chords of a full circle of that radius,
 * and scales them down for half circles, arcs and lower display quality. The segment table is
 * built once from the sagitta formula; a second table holds the cosine and sine of each chord
 * angle, so that callers can step round a circle without trigonometry.
 */
#include "pn/shapes/segment_count.hpp"

#include <cmath>
#include <numbers>

namespace {

/// Chords of a full circle of radius r pixels whose sagitta stays within half a pixel.
std::uint8_t chords_for_radius(double r) {
    // Solves r (1 - cos(pi / n)) <= 0.5 for n and rounds up: r = 2 gives pi / acos(0.75) = 4.35,
    // so 5 chords. The last bucket, radius 510, gives 71, which fits the byte.
    return std::uint8_t(std::ceil(std::numbers::pi / std::acos(1.0 - 0.5 / r)));
}

/// Chords of a circle of one pixel: its sagitta formula would give fewer than a square.
constexpr std::uint8_t unit_circle_chords = 4;

std::array<std::uint8_t, segment_table_size> make_segment_table() {
    std::array<std::uint8_t, segment_table_size> t{};
    t[0] = 0;
    t[1] = unit_circle_chords;
    for (int r = 2; r < segment_exact_radii; ++r)
        t[std::size_t(r)] = chords_for_radius(r);
    for (std::size_t k = 0; k < std::size_t(segment_bucket_count); ++k)
        t[segment_exact_radii + k] =
            chords_for_radius(double(segment_exact_radii) + double(segment_bucket_width) * double(k));
    return t;
}

struct step_tables {
    std::array<float, segment_count_max + 1> cos{};
    std::array<float, segment_count_max + 1> sin{};
    step_tables() {
        for (int n = 4; n <= segment_count_max; ++n) {
            cos[std::size_t(n)] = float(std::cos(2.0 * std::numbers::pi / n));
            sin[std::size_t(n)] = float(std::sin(2.0 * std::numbers::pi / n));
        }
    }
};

const step_tables& steps() {
    static const step_tables t;
    return t;
}

/// Projected radii beyond this all count as this.
constexpr int projected_radius_cap = 512;
constexpr int last_bucketed_radius = 510;

} // namespace

const std::array<std::uint8_t, segment_table_size> segment_table = make_segment_table();

float step_cos(int n) {
    return n >= 4 && n <= segment_count_max ? steps().cos[std::size_t(n)] : 0.0f;
}
float step_sin(int n) {
    return n >= 4 && n <= segment_count_max ? steps().sin[std::size_t(n)] : 0.0f;
}

int segment_count(const view_record& view, float size_a, float size_b, const base::Vec3f& point,
                  const dset_move* move, int kind, const float* sweep) {
    const float s = std::max(std::fabs(size_a), std::fabs(size_b));
    float e = 0;
    if (view.perspective) {
        base::Vec3f p = (move && move->moved) ? move_point(move->transform, point) : point;
        float depth = base::dot(p - view.eye_f, view.axis3_f);
        // A point at or behind the eye has no projected size and gets the full count, whatever its
        // kind or the display quality. The negated test also catches a depth that is not a number.
        if (!(depth > 0)) return segment_count_max;
        e = s * view.screen_dist / depth;
    } else {
        e = view.proj_scale * s;
    }
    int r = 0;
    if (!(e <= float(projected_radius_cap)))
        r = projected_radius_cap; // also a non-finite size
    else
        r = int(std::lround(e));
    int count = 0;
    // Radius 200 already reads the first bucket. Radius 204 gives (4 + 5) / 10 = 0 and stays
    // there, 205 moves to the bucket of 210, and 510 reaches the last, index 231.
    if (r <= segment_exact_radii)
        count = segment_table[std::size_t(std::max(r, 0))];
    else if (r <= last_bucketed_radius)
        // A bucket holds the radii within half its width of its own.
        count = segment_table[std::size_t(segment_exact_radii) +
                              std::size_t((r - segment_exact_radii + segment_bucket_width / 2) /
                                          segment_bucket_width)];
    else
        count = segment_count_max;
    if (count == 0) return 0;
    if (kind == segment_kind::half_circle)
        count >>= 1;
    else if (kind != segment_kind::full_circle) {
        float sw = sweep ? std::fabs(*sweep) : 0.0f;
        if (!std::isfinite(sw)) sw = 0;
        // Truncates: 32 chords over a sweep of 1 radian give 5. The cap of 64 radians bounds the
        // result, and mesh_chords_max in the strokers is derived from it, so the two must change
        // together.
        count = int(float(count) * std::min(sw, 64.0f) / (2 * std::numbers::pi_v<float>));
    }
    if (view.display_quality > 1) count >>= 1;
    // Zero is kept for curves too small to see, so a visible curve scaled down to nothing still
    // gets one chord.
    return count == 0 ? 1 : count;
}
