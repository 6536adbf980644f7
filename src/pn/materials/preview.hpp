// The preview sphere: a ball lit by one fixed light from the upper left front, covered with a
// material, as the material forms show it.
//
// The picture carries the base colour under ambient and diffuse light, a specular highlight, a
// reflected environment image, a background image seen through the sphere with refraction and a
// Fresnel weight, a pattern image wrapped round it, a bump map that tilts its normals, and colour-key
// transparency of the pattern. All the work per pixel is integer table look-ups: the sphere's
// geometry is computed once, each image is sampled onto the sphere once when it changes, and the
// lighting tables once per drawing, so an unchanged material redraws from what is cached. The
// finished square goes to the window in one call. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pn/materials/mat_record.hpp"

namespace pn {

/// The radius the material forms use, and the limits of any radius.
inline constexpr int preview_radius = 64;
inline constexpr int preview_radius_min = 1, preview_radius_max = 127;
/// The background image is sampled onto a square of this many pixels a side, and repeats.
inline constexpr int preview_background_size = 256;
/// The images of the resource directory the editor's preview shows.
inline constexpr const char* preview_reflection_image = "reflect";
inline constexpr const char* preview_background_image = "backgrnd";

/// What the renderer keeps of one pixel inside the sphere.
struct preview_pixel {
    std::uint8_t u = 0;        ///< longitude 0 .. 255
    std::uint8_t distance = 0; ///< from the centre, 0 .. r
    std::uint8_t z = 0;        ///< height of the surface
    std::array<std::uint8_t, 3> pattern{};
    std::array<std::uint8_t, 3> reflection{};
    std::uint8_t diffuse = 0, specular = 0; ///< lighting indexes
};

/// One row of the square: the columns inside the sphere.
struct preview_row {
    int first = 0;
    int span = 0;
    std::uint8_t latitude = 0;
    std::vector<preview_pixel> pixels;
};

struct mat_preview {
    std::array<int, 3> light{-147, -147, 147}; ///< x right, y down, z towards the viewer
    int r = 0, d = 0;
    std::vector<preview_row> rows;
    std::vector<int> refraction; ///< by distance
    std::vector<std::uint8_t> fresnel;
    std::array<std::uint8_t, 3> key{};
    /// The material values last drawn with.
    std::array<float, 3> color{}, specular_color{};
    float transmit = 0, reflect = 0, finish = 0, refract = 1, diffuse = 0, specular = 0, ambient = 0;
    // Image caches.
    std::string pattern_path, bump_path;
    bool pattern_in_use = false, bump_in_use = false;
    /// The weight the drawing uses, and the one the pattern colours were sampled with (they differ
    /// while the pattern is off).
    float bump_scale = 0, pattern_weight = 0, mapped_pattern_weight = 0, pattern_gamma = 0;
    std::uint32_t cached_flags = 0; ///< bgtrans, fresnel and bump_map_invert as last used
    bool ready = false;
    /// 256 x 256 bytes a band; empty without a background image.
    std::array<std::vector<std::uint8_t>, 3> background;
    std::array<std::vector<std::uint8_t>, 3> out;
    /// Told the gamma the renderer chose for a pattern whose material gave none.
    std::function<void(float gamma)> gamma_chosen;
};

/// A renderer of the radius (limited to 1 .. 127) with the reflection and background images of the
/// paths (empty: none); null when memory runs out. An image that cannot be opened, by its path or
/// by its file name alone, is left out.
std::unique_ptr<mat_preview> mat_preview_new(int radius, std::string_view reflection_path,
                                             std::string_view background_path);
void mat_preview_free(std::unique_ptr<mat_preview>& preview);

/// Draws the sphere of the material centred in the window's rectangle; nothing for a null or
/// unready renderer. A `refract` of 0 becomes 1, and a `pattern_gamma` of 0 becomes the gamma the
/// renderer chose for the pattern.
void mat_preview_render(mat_preview* preview, int window, int x1, int y1, int x2, int y2, mat_values& values);
/// Fills the rectangle with the background image, repeated, its centre pixel at the rectangle's
/// centre; black without one.
void mat_preview_draw_background(const mat_preview* preview, int window, int x1, int y1, int x2, int y2);

/// Makes the picture of the material without a window: the d x d planes of `out` (tests, tools).
void mat_preview_compose(mat_preview& preview, mat_values& values);

/// Scales an integer vector to a length close to 128, keeping its direction.
std::array<int, 3> mat_preview_normalise(std::array<int, 3> v);

} // namespace pn
