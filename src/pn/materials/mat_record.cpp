/*
 * Builds a display set's starting values and narrows pattern sizes to 32 bits.
 */
#include "pn/materials/mat_record.hpp"

#include <algorithm>
#include <limits>

mat_values mat_display_set_defaults() {
    mat_values v;
    v.specular_color = {0.5f, 0.5f, 0.5f};
    v.reflect = 0.4f;
    v.flags = mat_flag::shadows | mat_flag::color_not_given | mat_flag::specular_not_given;
    return v;
}

std::int32_t mat_pattern_size_of(std::int64_t n) {
    using limits = std::numeric_limits<std::int32_t>;
    // Clamping before the cast turns 3000000000 into 2147483647, not a wrapped value.
    return std::int32_t(std::clamp<std::int64_t>(n, limits::min(), limits::max()));
}
