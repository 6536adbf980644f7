// RGB conversion, dithering and gamma.
//
// Code that draws true-colour pictures (colour bars, preview sphere, snapshots) works in 8-bit red,
// green and blue whatever the display offers. RGB_init picks a path by plane count and builds its
// tables: 4 to 7 planes an ordered dither of mixtures of the 16 standard colours, 8 to 14 planes an
// ordered dither onto a 6 x 6 x 6 colour cube in palette slots 20 to 235, 15 to 23 planes an ordered
// dither to 5 bits a component, 24 planes direct. Every path applies the display gamma RGB_gamma.
// GUI thread only.
#pragma once

#include <cstdint>

namespace winsys {

/// The display gamma; callers set it before RGB_init or before building their own tables.
extern double RGB_gamma;
inline constexpr double default_rgb_gamma = 2.05;
/// The gamma RGB_init puts in force on 4 to 7 planes.
inline constexpr double sixteen_colour_gamma = 2.37;

/// 0 (none yet), 4, 8, 15 or 24: the path of the last RGB_init.
int rgb_depth();
/// The colour mode for windows that show RGB pictures: 2 once the direct-RGB mode was claimed.
int rgb_window_mode();

/// Chooses the path for min(screen planes, planes) and builds its tables. Returns 0 (too few
/// planes, with the note "RGB_init: too few planes\n"; or a failed set-up), 4, 8 or 24.
int RGB_init(int screen, int planes);

/// Nearest pixel value of a colour (palette index on 4 and 8 planes, 0x00BBGGRR above).
std::uint32_t RGB_pixel(int r, int g, int b);
/// The pixel value at window position (x, y), ordered-dithered.
std::uint32_t RGB_pixel_dither(int x, int y, int r, int g, int b);
/// The 8-bit components a pixel value of this path shows.
void RGB_of_pixel(std::uint32_t pixel, int& r, int& g, int& b);

/// 255 x (value / 255) ^ (1 / RGB_gamma), rounded.
int Gamma_byte(int value);
/// 255 x (value / 255) ^ RGB_gamma, rounded.
int Gamma_inverse_byte(int value);
/// Gives a window the RGB colour mode once it was claimed.
void Use_rgb_mode(int window);

/// The palette index of the 4-to-7-plane dither for a 15-bit colour cell (x, y) — exposed so the
/// row writers share it: -1 when the map is missing.
int dither16_colour(int x, int y, int r, int g, int b);
/// Passes the last hole-filling of the 16-colour dither map needed (tests).
int dither16_fill_passes();
/// The 8-plane cube slot and the 15-plane value at threshold position (x, y).
std::uint32_t cube_pixel_dither(int x, int y, int r, int g, int b);
std::uint32_t rgb15_pixel_dither(int x, int y, int r, int g, int b);
/// 5-bit dithering of a raw component (no gamma), as the single-pixel image writers use.
int dither5_raw(int x, int y, int v);

/// The RGB a base colour (0..15) of the 16-colour path shows.
std::uint32_t sixteen_colour_rgb(int colour);

/// Back to the state before any RGB_init (tests).
void reset_rgb();

} // namespace winsys
