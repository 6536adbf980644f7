// The virtual screen behind the frame: windows keep screen-sized coordinates while the frame, when
// made smaller than the screen, shows a scrolled part of it with its scroll bars.
//
// Virtual coordinate = canvas coordinate + scroll offset. Areas uncovered while scrolling are
// painted black and, once the scroll ends, reported to each window as one repaint event.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen.hpp"

namespace winsys {

inline constexpr int scroll_line = 16;

struct VirtualScreen {
    int scroll_x = 0, scroll_y = 0;
    int scroll_max_x = 0, scroll_max_y = 0;
    int client_width = 0, client_height = 0;
    bool scroll_in_progress = false;
    bool resetting = false;
    /// The frame was maximised at its last size change: it shows the whole screen and never scrolls.
    bool frame_maximised = true;
    /// During a scroll: per window number the union of its areas painted black (x2, y2 exclusive).
    std::vector<platform::Box> damage;
};

VirtualScreen& virtual_screen();
/// Largest x and y of the frame's virtual screen.
int screen_max_x();
int screen_max_y();
/// Sets them from the maximised canvas (the frame set-up, and tests).
void set_screen_max(int max_x, int max_y);

/// Back to an unscrolled frame without bars.
void reset_virtual_screen();
/// The frame's client area changed (maximised or restored). A restored frame scrolls as far as its
/// shown windows reach past it, and no further than the screen.
void frame_size_changed(bool maximised, int client_width, int client_height);
/// A restored frame's scroll range follows its windows as they open, close, move and change size:
/// it reaches as far as they do (never short of where the frame is scrolled to, so that nothing
/// moves under the user), and the bars are set again when it changed. The pump calls it.
void refresh_scroll_range();
/// A scroll-bar action: code as platform::ScrollCode, the thumb position for `thumb`.
void scroll_vertical(platform::ScrollCode code, int position);
void scroll_horizontal(platform::ScrollCode code, int position);
/// A window's area uncovered during a scroll: painted black and remembered.
void scroll_paint(int window, int x1, int y1, int x2, int y2);
void begin_scroll_damage();
void end_scroll_damage();
/// Fills the rectangle (x2, y2 exclusive) of a window with black.
void clear_box_black(int window, int x1, int y1, int x2, int y2);

} // namespace winsys
