// Placing a new form where it covers nothing already on the screen.
//
// The screen's free area is searched around every obstacle (each displayed, uncollapsed form and
// each registered window): for each one the free rectangle may lie above, below, left or right of
// it. The new form then goes into the free rectangle found: centred there, pushed to one of its
// edges, or as near the screen's centre as the rectangle allows. When nothing fits, the whole
// screen counts as free.
#pragma once

#include <cstdint>

#include "forms/form.hpp"

namespace pn {

/// Placement flags.
enum place_flag : std::uint32_t {
    place_top = 0x1,       ///< push to the free rectangle's top edge
    place_bottom = 0x2,    ///< push to its bottom edge
    place_left = 0x4,      ///< push to its left edge
    place_right = 0x8,     ///< push to its right edge
    place_centred = 0x10,  ///< stay centred in the free rectangle
    place_screen = 0x20,   ///< centre on the screen, moved just inside the free rectangle
    place_smallest = 0x40, ///< prefer the smallest free rectangle
};

/// A box in screen pixels, x2 and y2 exclusive.
struct place_box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// Finds room for a width x height box; pushing by top wins over bottom and left over right.
place_box place_compute(std::uint32_t flags, int width, int height);

/// Moves the form into free room (with a 1-pixel margin); the forms library's status.
forms::FI_status place_form_free(forms::FI_form* form, std::uint32_t flags);

/// Moves the window (with its frame) into free room and keeps it as an obstacle from then on; the
/// window layer's status.
int place_window_free(int window, std::uint32_t flags);

/// Obstacle entries. A form entry is dropped again by the next search, which collects the
/// displayed forms afresh; a window entry stays until removed.
void place_add_form(forms::FI_form* form);
void place_remove_form(forms::FI_form* form);
void place_add_window(int window);
void place_remove_window(int window);

/// Forgets every entry (tests).
void place_reset();

} // namespace pn
