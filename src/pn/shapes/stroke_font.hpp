// The element stroke font: the small vector font that design-file text is drawn and measured with.
//
// Characters are designed on a grid of eighths of the character width and height. Every byte has a
// glyph: codes 128 to 255 draw as the code with the top bit cleared, control codes as a blank.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "base/vec.hpp"

/// Strokes longer than this are never produced (the glyphs use at most 18 points).
inline constexpr int stroke_font_max_points = 30;

/// Width of the text: the sum of its characters' advances times char_width / 8.
double stroke_text_width(std::string_view text, double char_width);

/// Receives one stroke of the text as single-precision points (valid during the call only).
using stroke_sink = std::function<void(std::span<const base::Vec3f> points)>;

/// Strokes the text along x_dir (base line) and y_dir (up) from origin, character cells of char_width by
/// char_height, handing each stroke to the sink in drawing order.
void stroke_text_lines(const base::Vec3& origin, const base::Vec3& x_dir, const base::Vec3& y_dir,
                       double char_width, double char_height, std::string_view text, const stroke_sink& sink);
