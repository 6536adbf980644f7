// The narrow caption of emulated windows opened with a small caption: its geometry, its look
// (bar, title, system-menu box, minimise and maximise buttons) and its hit-test.
#pragma once

#include <cstdint>
#include <span>

#include "platform/screen.hpp"

namespace winsys {

inline constexpr int small_caption_size = 11;

/// Kinds of caption glyphs.
enum CaptionGlyph : int { glyph_up = 0, glyph_down = 1, glyph_both = 2 };

/// Geometry of a window's caption in outer-window coordinates (inclusive boxes; empty when absent).
struct CaptionLayout {
    platform::Box caption, sysmenu, minimise, maximise;
    int size = small_caption_size;
};
CaptionLayout caption_layout(int outer_width, const platform::Decoration& decoration);

/// Paints the triangle glyph into a pixel buffer (inclusive rectangle).
void draw_caption_glyph(std::span<std::uint32_t> pixels, int width, platform::Box box, int kind,
                        std::uint32_t colour);
/// Paints a window's whole decoration (borders and caption) into its decoration buffer.
void paint_window_decoration(int handle, bool active);
/// Hit-test of the decoration at an outer-window point.
platform::Hit caption_hit_test(int handle, int x, int y);
/// Installs both into the screen.
void install_small_captions();

} // namespace winsys
