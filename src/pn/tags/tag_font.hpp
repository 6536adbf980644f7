// Tag fonts: bitmap fonts in the FONT layout whose glyphs are traced into outline polygons, so that
// tag numbers can be filled or outlined in three dimensions.
//
// Each 4-connected region of a glyph's set pixels becomes one closed polygon along its pixel edges; a
// hole is joined to its region's outer boundary by a zero-width cut, so filling the polygon gives
// back the region. Glyph records that name the same bitmap share one traced outline, and a font whose
// bitmaps claim more bytes than its glyph bits hold is refused, so tracing costs time and memory in
// proportion to the file. Fonts are loaded and traced on the GUI thread (the stream layer belongs to
// it), at start-up and at each "set font", and then shared read-only by every draw thread: drawing
// never loads and never waits. A font that cannot be loaded is reported at each such attempt, and
// tags are drawn without numbers until one can.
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
/// Largest font file read (the program's own fonts take a few kilobytes).
inline constexpr std::size_t tag_font_bytes_max = 256 * 1024;

using tag_corner = std::array<std::int16_t, 2>;

/// The polygons traced from one glyph bitmap, one after another: corners in pixel-corner units of the
/// bitmap (x right, y down, from its top-left corner).
struct tag_outline {
    std::vector<tag_corner> points;
    std::vector<std::uint32_t> ends; ///< where each polygon's corners end in points
    std::size_t size() const { return ends.size(); }
    std::span<const tag_corner> polygon(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return std::span<const tag_corner>(points).subspan(from, ends[i] - from);
    }
};

struct tag_glyph {
    int advance = 0;
    int height = 0;        ///< rows + top offset
    int left = 0, top = 0; ///< where the bitmap's top-left corner lies from the pen
    int outline = -1;      ///< in the font's outlines; -1 for a glyph without pixels
};

struct tag_font {
    std::string name;
    std::array<std::uint8_t, 256> map{}; ///< glyph number by character code, 0 none
    std::vector<tag_glyph> glyphs;       ///< glyph g at g - 1
    std::vector<tag_outline> outlines;   ///< one for each distinct bitmap
    std::size_t longest_polygon = 0;
};

/// Parses and traces a font file; nullopt with the reason when it is no font or is damaged.
std::optional<tag_font> tag_font_parse(std::span<const std::uint8_t> bytes, std::string& error);

/// Traces one glyph bitmap ((width + 7) / 8 bytes a row, the least significant bit leftmost) into its
/// polygons.
tag_outline tag_font_trace(std::span<const std::uint8_t> bits, int width, int height);

/// Twice the signed area of a polygon (positive or negative by its turning).
std::int64_t tag_polygon_area2(std::span<const tag_corner> polygon);

/// The font of that name, loaded into the shared cache when it is not there: GUI thread only. A
/// failure is shown in a NOTE box; the next call tries again. Returns the font, or null.
const tag_font* tag_font_prepare(const std::string& path);
/// Loads the font from its file again even when it is cached ("set font": the file may have been put
/// right or changed); GUI thread only, never while a view is drawn. A failure is shown in a NOTE box
/// and leaves a font cached before in place. Returns the font, or null.
const tag_font* tag_font_reload(const std::string& path);
/// The cached font of that exact name, or null (never loads; any thread).
const tag_font* font_get(const std::string& path);
/// Calls routine(points) for each polygon of each character's glyph, the pen advancing by the glyph's
/// advance; false when the font is not loaded.
using tag_polygon_routine = std::function<void(std::span<const std::array<int, 2>>)>;
bool font_draw_string(const std::string& path, std::string_view text, const tag_polygon_routine& routine);
/// Sum of the advances and the tallest glyph of the characters that have glyphs; 0, 0 without the font.
void font_string_extent(const std::string& path, std::string_view text, int& width, int& height);
/// Forgets every loaded font (tests).
void font_cache_release();
/// Installs a font directly under a name (tests).
void font_cache_put(const std::string& path, tag_font font);
