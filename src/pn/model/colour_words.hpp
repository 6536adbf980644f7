// The packed words of the symbology records: the colour word and the material word, read by their
// named fields instead of by shifts and masks wherever the program takes them apart.
#pragma once

#include <cstdint>

/// A colour word, 0x00RRGGBB: each component 0..255.
namespace colour_word {
inline constexpr std::uint32_t component_mask = 0xff;
inline constexpr int red_shift = 16;
inline constexpr int green_shift = 8;
inline constexpr int blue_shift = 0;

inline constexpr std::uint32_t red(std::uint32_t word) {
    return (word >> red_shift) & component_mask;
}
inline constexpr std::uint32_t green(std::uint32_t word) {
    return (word >> green_shift) & component_mask;
}
inline constexpr std::uint32_t blue(std::uint32_t word) {
    return (word >> blue_shift) & component_mask;
}
/// The diffuse intensity some records keep in the top byte (bits 24..31).
inline constexpr int intensity_shift = 24;
/// The red, green and blue of a word, and its top byte.
inline constexpr std::uint32_t rgb_field = 0x00ffffff;
inline constexpr std::uint32_t intensity_field = component_mask << intensity_shift;
inline constexpr std::uint32_t intensity(std::uint32_t word) {
    return (word >> intensity_shift) & component_mask;
}
/// The word of three components 0..255 (larger values are cut to their low byte).
inline constexpr std::uint32_t of(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (red & component_mask) << red_shift | (green & component_mask) << green_shift |
           (blue & component_mask) << blue_shift;
}
/// The same colour as the window layer's 0x00BBGGRR word.
inline constexpr std::uint32_t to_window_colour(std::uint32_t word) {
    return blue(word) << red_shift | green(word) << green_shift | red(word) << blue_shift;
}
} // namespace colour_word

/// A material word: the shininess byte (bits 0..7, its exponent in bits 3..7), the specular
/// intensity (8..15), the transparency (16..23) and the light intensity (24..31), each 0..255.
namespace material_word {
inline constexpr std::uint32_t byte_mask = 0xff;
inline constexpr int shininess_shift = 0;
inline constexpr int specular_shift = 8;
inline constexpr int transparency_shift = 16;
inline constexpr int intensity_shift = 24;
inline constexpr std::uint32_t shininess_field = byte_mask << shininess_shift;
inline constexpr std::uint32_t specular_field = byte_mask << specular_shift;
inline constexpr std::uint32_t transparency_field = byte_mask << transparency_shift;

inline constexpr std::uint32_t shininess_byte(std::uint32_t word) {
    return (word >> shininess_shift) & byte_mask;
}
/// The OpenGL shininess exponent of the word, 1..32.
inline constexpr int shininess_exponent(std::uint32_t word) {
    return int(shininess_byte(word) >> 3 & 31) + 1;
}
inline constexpr std::uint32_t specular(std::uint32_t word) {
    return (word >> specular_shift) & byte_mask;
}
inline constexpr std::uint32_t transparency(std::uint32_t word) {
    return (word >> transparency_shift) & byte_mask;
}
inline constexpr std::uint32_t intensity(std::uint32_t word) {
    return (word >> intensity_shift) & byte_mask;
}
} // namespace material_word
