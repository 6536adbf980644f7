#include "pn/display_sets/material.hpp"

dset_material dset_new_material() {
    dset_material m;
    m.values = mat_display_set_defaults();
    return m;
}

std::uint32_t dset_material_colour_word(const std::array<float, 3>& rgb) {
    auto byte = [](float v) { return std::uint32_t(std::int32_t(v * 255.0f)) & 0xffu; };
    return byte(rgb[0]) | (byte(rgb[1]) << 8) | (byte(rgb[2]) << 16);
}
