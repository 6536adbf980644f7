#include "pn/display_sets/material.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

dset_material dset_new_material() {
    dset_material m;
    m.values = mat_display_set_defaults();
    return m;
}

std::uint32_t dset_material_colour_word(const std::array<float, 3>& rgb) {
    // Truncated and cut to its low byte; a value beyond 32 bits stands at their edge, no number at 0.
    auto byte = [](float v) {
        const float scaled = v * 255.0f;
        const double within =
            std::isnan(scaled) ? 0.0 : std::clamp(double(scaled), double(INT32_MIN), double(INT32_MAX));
        return std::uint32_t(std::int32_t(within)) & 0xffu;
    };
    return byte(rgb[0]) | (byte(rgb[1]) << 8) | (byte(rgb[2]) << 16);
}
