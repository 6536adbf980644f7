// Tag fonts: bitmap fonts in the FONT layout whose glyphs are traced into outline polygons, so that
// tag numbers can be filled or outlined in three dimensions.
//
// Each 4-connected region of a glyph's set pixels becomes one closed polygon along its pixel edges; a
// hole is joined to its region's outer boundary by a zero-width cut, so filling the polygon gives
// back the region. Fonts are loaded and traced once, on the GUI thread (the stream layer belongs to
// it), and then shared read-only by every draw thread: drawing never loads and never waits. A font
// that cannot be loaded is reported once and tags are then drawn without numbers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Longest tag font path ("set font" cuts longer ones).
inline constexpr std::size_t tag_font_path_max = 79;
inline constexpr std::string_view tag_font_directory = "/usr/kz32/resrc/rfont/";
inline constexpr std::string_view tag_font_default = "/usr/kz32/resrc/rfont/nonie.r.15";
/// Largest font file read.
inline constexpr std::size_t tag_font_bytes_max = 1u << 20;

/// One outline: its corners in pixel-corner units (x right, y down), relative to the pen.
struct tag_glyph_polygon {
    std::vector<std::array<std::int16_t, 2>> points;
};

struct tag_glyph {
    int advance = 0;
    int height = 0; ///< rows + top offset
    std::vector<tag_glyph_polygon> polygons;
};

struct tag_font {
    std::string name;
    std::array<std::uint8_t, 256> map{}; ///< glyph number by character code, 0 none
    std::vector<tag_glyph> glyphs;       ///< glyph g at g - 1
    std::size_t longest_polygon = 0;
};

/// Parses and traces a font file; nullopt with the reason when it is no font or is damaged.
std::optional<tag_font> tag_font_parse(std::span<const std::uint8_t> bytes, std::string& error);

/// Traces one glyph bitmap ((width + 7) / 8 bytes a row, the least significant bit leftmost) into its
/// polygons, offset by left and top.
std::vector<tag_glyph_polygon> tag_font_trace(std::span<const std::uint8_t> bits, int width, int height,
                                              int left, int top);

/// Twice the signed area of a polygon (positive or negative by its turning).
std::int64_t tag_polygon_area2(const tag_glyph_polygon& polygon);

/// Loads a font into the shared cache when it is not there: GUI thread only. A failure shows a NOTE box
/// the first time for that path. Returns the font, or null.
const tag_font* tag_font_prepare(const std::string& path);
/// The cached font of that exact name, or null (never loads; any thread).
const tag_font* font_get(const std::string& path);
/// Calls routine(points) for each polygon of each character's glyph, the pen advancing by the glyph's
/// advance; false when the font is not loaded.
using tag_polygon_routine = std::function<void(std::span<const std::array<int, 2>>)>;
bool font_draw_string(const std::string& path, std::string_view text, const tag_polygon_routine& routine);
/// Sum of the advances and the tallest glyph of the characters that have glyphs; 0, 0 without the font.
void font_string_extent(const std::string& path, std::string_view text, int& width, int& height);
/// Forgets every loaded font and failure (tests).
void font_cache_release();
/// Installs a font directly under a name (tests).
void font_cache_put(const std::string& path, tag_font font);
