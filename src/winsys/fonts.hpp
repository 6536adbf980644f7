// Bitmap fonts and the FONT file format.
//
// Text in forms, the text window and the material editor is drawn with bitmap fonts. A FONT file
// (little-endian throughout, offsets from the file's start):
//   0    "FONT"
//   4    u32  end of the bitmap area, counted from offset 8 (as a rule the file length - 8)
//   8    u32  start of the bitmap area, counted from offset 8: 260 + 8 x glyph count
//   12   256  character map: glyph number (1..255) of each character code, 0 for none
//   268  8 x glyph count  glyph records; glyph g at offset 260 + 8 g
//   8 + start ... 8 + end  bitmap area
// Glyph record: u16 offset of its bits in the bitmap area, then bytes width, height, left (columns
// from the pen to the first column), top (rows from the cell's top to the first row), advance and
// cell height. Bits: height rows of ceil(width / 8) bytes, top row first, bit 0 leftmost, set bits
// ink; each glyph starts at an even offset (a pad byte follows an odd byte count). The baseline is
// the bottom of "A". Up to 256 fonts are loaded at once, addressed by font number. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

inline constexpr int font_table_size = 256;
inline constexpr std::size_t font_name_limit = 79;
inline constexpr std::uint32_t font_header_bytes = 260; ///< map and counts before glyph 1's record
inline constexpr std::uint32_t font_glyph_record_bytes = 8;
inline constexpr int font_max_glyphs = 255;
/// Directory of Load_font_family names (found as embedded resources of the base name).
inline constexpr std::string_view font_family_directory = "/usr/kz32/resrc/bsfont";

struct FontGlyph {
    std::uint16_t bits_offset = 0;
    std::uint8_t width = 0, height = 0, left = 0, top = 0, advance = 0, cell_height = 0;
};

struct BitmapFont {
    std::string name;
    int ref_count = 1;
    std::array<std::uint8_t, 256> char_map{};
    std::vector<FontGlyph> glyphs;  ///< glyph g (1..255) is glyphs[g - 1]
    std::vector<std::uint8_t> bits; ///< the bitmap area
};

/// Parses a FONT file. Refuses (returns false) a bad magic, size words that disagree with each
/// other or the data, a map naming glyphs beyond the records, or glyph bits outside the area.
bool parse_font(std::span<const std::uint8_t> data, BitmapFont& font);

/// Loads by file or resource name through Open_stream; a font already loaded under exactly this
/// name gives its number. 0 and the number, or -1 (not found, damaged, name too long, table full).
int load_font_file(std::string_view name, int& font);
int Load_font(std::string_view name, int& font);
/// The size snapped to the sizes on hand (14, 18, 22, 24, 30, 36).
int font_size_on_hand(int size);
/// Loads "<font_family_directory>/<family>.<size on hand>".
int Load_font_family(std::string_view family, int size, int& font);
void release_font(int font);
/// Releases the first font loaded under the name, or (name empty) the font of that number.
int Unload_font(std::string_view name, int font);

/// Height: the largest cell height or glyph height; width: the largest advance or glyph width;
/// baseline: top + height of "A", -1 without one. -1 for a free number.
int Query_font_metrics(int font, int& height, int& width, int& baseline);
/// Sum over the characters with a glyph of max(advance, width).
int Query_string_width(int font, std::string_view text, int& width);
int Query_glyph_metrics(int font, int character, int& advance, int& cell_height, int& left, int& top,
                        int& width, int& height);
/// Draws the text with its cell's top-left at (x, y) in the window's foreground colour, background
/// untouched. Nothing to draw gives 0.
int Draw_string(int window, int font, int x, int y, std::string_view text);

/// The composed one-bit image Draw_string would blit (rows padded to 16 bits, clear bits ink).
struct StringImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits;
};
StringImage compose_string(const BitmapFont& font, std::string_view text);
/// The loaded font of a number, or null.
const BitmapFont* loaded_font(int font);

/// Frees every font (tests).
void reset_fonts();

} // namespace winsys
