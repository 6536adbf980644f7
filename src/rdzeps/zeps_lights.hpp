// Lights stored in design files: light cells (cells whose name begins "LUM") and light texts
// ("$rlwlight" commands). The passes keep them in the file's list, newest first; the view files
// write and read them, and two operations hand them on to a renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

/// Bits of zeps_light::type.
namespace zeps_light_type {
inline constexpr int no_shadow = 1;
inline constexpr int ambient = 2;
inline constexpr int point = 4;
inline constexpr int directional = 8;
inline constexpr int spot = 16;
inline constexpr int r1 = 32;
inline constexpr int r2 = 64;
inline constexpr int cell = 128;
inline constexpr int sun = 256;
} // namespace zeps_light_type

inline constexpr std::size_t zeps_light_name_max = 30;

struct zeps_light {
    base::Vec3 location; ///< relative to the global origin
    base::Vec3 direction;
    double radius = 0;
    double angle = 0;                           ///< cone angle of a spot light, radians
    base::Vec3 colour;                          ///< red, green, blue
    std::uint32_t level_map_low = 0xFFFFFFFFu;  ///< bit k: level k + 1 (levels 1-32)
    std::uint32_t level_map_high = 0xFFFFFFFFu; ///< levels 33-64; bit 31 also level 0
    int exponent = 0;
    int level = 0;
    int reference_number = 0;
    int type = 0;
    std::string name;
    double cone_cosine = 0;
    double radius_squared = 0;
    std::array<double, 4> working{};
};

/// Reads a light cell into the head of the file's list.
std::shared_ptr<zeps_light> zeps_read_light_cell(const zeps_element& e, zeps_file& file);
/// Parses a "$rlwlight" text into the head of the file's list.
std::shared_ptr<zeps_light> zeps_parse_light_text(zeps_file& file, int level, const base::Vec3& location,
                                                  const base::Vec3& direction, double radius,
                                                  std::string_view text);
void zeps_free_lights(zeps_file& file);

using zeps_light_callback = std::function<void(int level, const base::Vec3& location, double radius, int red,
                                               int green, int blue, int reference)>;
void light_callback_set(zeps_light_callback callback);
/// Hands the cell lights of the file and every later file of the chain to the callback.
void zeps_hand_on_lights(const zeps_file& file);
/// Copies of the lights of the file and every later file, prepared for rendering, newest first;
/// headed by a sun light along -sun when a sun vector is given.
std::vector<zeps_light> zeps_render_lights(const zeps_file& file, const base::Vec3* sun);
