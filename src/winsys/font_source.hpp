// The readable source of the program's bitmap fonts, and writing fonts in the FONT layout.
//
// A glyph source is text: outside glyph rows, '#' starts a comment line; "font NAME" and "cell HEIGHT" come
// first; then for each character "glyph CODE advance A left L top T width W height H" followed by H rows of W
// characters, '#' for ink and '.' for paper. Glyphs are numbered 1, 2, ... in the order given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/fonts.hpp"

namespace winsys {

/// Most bytes of glyph bits a font may hold (glyph offsets are 16-bit).
inline constexpr std::size_t font_bits_limit = 65536;

/// Parses a glyph source into a font (name, map, glyph records and bits laid out as in a FONT
/// file). nullopt with a message naming the line when the text is malformed, a character comes
/// twice, the metrics do not fit their bytes, or there are more than 255 glyphs or 64 KB of bits.
std::optional<BitmapFont> parse_glyph_source(std::string_view text, std::string& error);

/// The FONT file of a font.
std::vector<std::uint8_t> font_file_bytes(const BitmapFont& font);

} // namespace winsys
