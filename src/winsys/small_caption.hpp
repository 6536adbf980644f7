// The narrow caption of emulated windows opened with a small caption: its geometry, its look
// (bar, title, system-menu box, minimise and maximise buttons) and its hit-test.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

/// Commands of the system menu.
enum SystemCommand : int {
    sc_restore = 1,
    sc_move,
    sc_size,
    sc_minimise,
    sc_maximise,
    sc_close,
};
struct SystemMenuEntry {
    SystemCommand command;
    bool enabled;
};
/// Which commands a window's system menu offers now: Move when it is neither maximised nor
/// minimised, Size also needs a sizing frame, Minimize a minimise box, Maximize a maximise box or
/// a minimised window, Restore a maximised one; Close is always greyed.
std::vector<SystemMenuEntry> update_small_system_menu(int window);
/// Shows the system menu of a window at its caption's start and carries out the choice; nothing is
/// shown for a window without one. A second request while the first one's menu was just open
/// (the box pressed again to close it) shows nothing.
void show_small_system_menu(int window);
/// Whether a request for the system menu at `time` is the press that closed the menu just shown.
bool system_menu_request_swallowed(int handle, std::uint64_t time);

} // namespace winsys
