// Screens, the shared palette and colour cells.
//
// The window model has screens with a number of bit planes, colour cells addressed by index and
// windows that draw either in colour indices or in direct RGB. The one display is screen 0 (screens
// 1 to 7 are always absent). One palette of up to 256 entries serves every window: colour indices
// are resolved through it when the pen draws. The display reports 24 planes; smaller plane counts
// exist for the table-driven paths (init_screen's argument).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/colour_word.hpp"

namespace winsys {

inline constexpr int screen_table_size = 8;
inline constexpr int screen_record_words = 25;
inline constexpr int palette_capacity = 256;
inline constexpr int display_planes = 24;

/// A 32-bit colour value: either an RGB value (red in the low byte, green next, blue third) or a
/// palette index marked by palette_index_flag in the high byte.
using ColourValue = std::uint32_t;
inline constexpr ColourValue palette_index_flag = 0x01000000;
constexpr ColourValue palette_index(std::uint32_t index) {
    return palette_index_flag | (index & 0xFFFF);
}
constexpr ColourValue rgb_value(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return base::pack_rgb(r, g, b);
}
constexpr bool is_palette_index(ColourValue c) {
    return (c & 0xFF000000) == palette_index_flag;
}

/// Screen capability bits (word 9 of a screen record).
inline constexpr std::int32_t screen_cap_index = 0x2;
inline constexpr std::int32_t screen_cap_direct_rgb = 0x100;

/// Colour kinds of Query_colour_caps and colour modes.
inline constexpr int colour_kind_index = 3;
inline constexpr int colour_kind_rgb = 5;
inline constexpr int colour_mode_index = 0;
inline constexpr int colour_mode_rgb = 2;

using ScreenRecord = std::array<std::int32_t, screen_record_words>;

/// One palette entry as the window model passes it; only the high 8 bits of each component count.
struct ColourCell {
    std::uint16_t slot = 0;
    std::uint16_t red = 0, green = 0, blue = 0;
};

struct ColourCaps {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    std::uint8_t supported = 0;
    std::uint16_t depth = 0;
    std::uint16_t pixel_bytes = 0; ///< per pixel of Read_window_image: 1 index, 4 direct RGB
    std::uint16_t reserved = 0;
};

/// Sets up the screen state and the palette for a display of `planes` bits per pixel (capped at 24)
/// and loads the default colours; it cannot fail (the palette is our own memory). Window 0 is made
/// by the frame code.
void init_screen(int planes = display_planes);

int screen_planes();
/// 2^planes - 1, capped at 255.
unsigned largest_index();
/// Entries of the palette: largest_index() + 1, or 32 below 16 colours.
int palette_size();

/// The 8-bit components of palette entry `index` as 0x00BBGGRR (black beyond the palette).
std::uint32_t palette_rgb(unsigned index);
/// The nearest palette entry to an RGB value (exact matches first; ties: the lowest index).
unsigned nearest_palette_index(std::uint32_t rgb);
/// The 0x00BBGGRR pixel a colour value shows.
std::uint32_t resolve_colour(ColourValue colour);

/// Fills screen 0 (its size is one more than screen_max_x and screen_max_y) and marks screens 1 to 7
/// absent; 0.
int Query_screens(std::span<ScreenRecord, screen_table_size> screens);
/// -1 for a screen other than 0, else 0 with the caps of kind 3 or 5 (all 0 for other kinds).
int Query_colour_caps(int screen, int kind, ColourCaps& caps);
/// Stores each cell; -1 when any slot is above largest_index (that cell is skipped).
int write_palette(int screen, std::span<const ColourCell> cells);
/// Reads cells from the first slot on (components as v x 257); -1 when a slot is out of range.
int Read_palette(int screen, std::span<ColourCell> cells, int first_slot);
/// Plane group 0 only (else -1); 0 whatever the palette call gave.
int Write_colour_cells(int screen, int plane_group, std::span<const ColourCell> cells);
int Read_colour_cells(int screen, int plane_group, std::span<ColourCell> cells, int first_slot);
/// The default cells of slots 1 to 14 for this screen.
void Query_default_colours(const ColourCell*& cells, int& count);
/// Claims the direct-RGB mode (kind 2 on 15 planes or more, once); writes 2.
int Claim_colour_mode(int kind, int& mode);
int Release_colour_mode(int kind);
/// Whether the direct-RGB mode is claimed.
bool colour_mode_claimed();
int Colour_mode_value(int kind, int& mode);

/// The 16 standard colours of palette entries 16 to 31 on 16-colour screens, as 0x00BBGGRR.
extern const std::array<std::uint32_t, 16> standard_colours;

} // namespace winsys
