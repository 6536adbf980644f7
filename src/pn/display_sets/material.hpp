// The material a display set is coloured with: its palette and material names and the material's
// values, as the display-set file keeps them.
//
// The set keeps its own copy of the values; the palette is named, not held, so a set survives the
// palette cache being emptied. The values start from the display sets' defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/// Switches of a material.
namespace mat_flag {
inline constexpr std::uint32_t pixie_color = 0x0001;
inline constexpr std::uint32_t pixie_pattern = 0x0002;
inline constexpr std::uint32_t bgtrans = 0x0004;
inline constexpr std::uint32_t fresnel = 0x0008;
inline constexpr std::uint32_t pattern_flip = 0x0010;
inline constexpr std::uint32_t bump_map_invert = 0x0020;
inline constexpr std::uint32_t shadows = 0x0040;
inline constexpr std::uint32_t bump_unit_255 = 0x0100;
inline constexpr std::uint32_t radiosity = 0x0200;
inline constexpr std::uint32_t color_not_given = 0x0400;
inline constexpr std::uint32_t specular_not_given = 0x0800;
inline constexpr std::uint32_t elevation_drape = 0x1000;
} // namespace mat_flag

/// The bump unit of the display-set file: the file's bump scale is the material's times this.
inline constexpr float dset_bump_unit = 48.0f;

struct dset_material {
    std::string palette;
    std::string name;
    std::array<float, 3> color{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specular_color{0.5f, 0.5f, 0.5f};
    float transmit = 0;
    float reflect = 0.4f;
    float finish = 0.9f;
    float refract = 1.0f;
    float diffuse = 0.6f;
    float specular = 0.4f;
    float ambient = 0.1f;
    std::optional<std::string> pattern;
    std::array<std::int32_t, 2> pattern_size{0, 0};
    std::optional<std::string> bump_map;
    float bump_map_scale = 1.0f;
    float pattern_angle = 0;
    std::array<float, 2> pattern_scale{1, 1};
    std::array<float, 2> pattern_offset{0, 0};
    float pattern_weight = 0;
    float pattern_gamma = 0;
    std::int32_t pattern_scalemode = 0;
    std::uint32_t flags = mat_flag::shadows | mat_flag::color_not_given | mat_flag::specular_not_given;
    std::optional<std::string> comment;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    void set(std::uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }
};

/// 0x00BBGGRR of a colour, each component times 255, truncated.
std::uint32_t dset_material_colour_word(const std::array<float, 3>& rgb);
