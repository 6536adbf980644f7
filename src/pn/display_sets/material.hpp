// The material a display set is coloured with: a material record that names its palette rather than
// belonging to one, with the display sets' defaults.
//
// The set keeps its own copy of the values; the palette is named, not held, so a set survives the
// palette cache being emptied.
#pragma once

#include <array>
#include <cstdint>

#include "pn/materials/mat_record.hpp"

using dset_material = mat_record;

/// The bump unit of the display-set file: the file's bump scale is the material's times this.
inline constexpr float dset_bump_unit = mat_bump_unit_48;

/// A material for a set: no name, no palette, the display sets' defaults.
dset_material dset_new_material();

/// 0x00BBGGRR of a colour, each component times 255, truncated.
std::uint32_t dset_material_colour_word(const std::array<float, 3>& rgb);
