// Locating elements: the one located element of the program, found along the pick ray of a window
// point, nearest first, with select-under stepping to what lies behind it.
//
// The main loop uses the single operations for its show and select-under states; the modal loop
// lets a command have the user locate, step under and accept one element. With the element flag a
// candidate stands for its whole element: its group's first object is located, each element is hit
// once, and highlighting draws all its objects.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"
#include "pn/ui/view_input.hpp"

/// Event kinds the modal loop waits for: key, button, repaint, key-in, iconic, timer, command,
/// crossing.
inline constexpr std::uint32_t locate_loop_wait_mask = 0x15427;
/// The crossing mask of the main view's window: left, moved inside, and reports outside.
inline constexpr int main_view_crossing_mask = 0x8006;

struct locate_state {
    display_object* located_element = nullptr;
    base::Vec3 located_point;
    int candidate_count = 0;
    int depth = 0; ///< index of the candidate shown now
    pick_ray ray;
    std::array<display_object*, pn::locate_candidate_max> candidates{};
    std::array<double, pn::locate_candidate_max> distances{};
    bool nothing_shown = false; ///< field 1 shows "Nothing located"
};
locate_state& locate_globals();
void locate_reset();

void main_view_pointer_events();
/// Fills the candidate lists along the pick ray of a window pixel of a view.
void locate_candidates(int view_number, int x, int y, bool whole_element);
/// Locates the nearest candidate at a window point; 1 when an element is located.
int locate_at_point(int view_number, int x, int y, bool whole_element);
/// Steps to the next candidate behind; 1 when one is located, 0 when none is left.
int locate_select_under(bool whole_element);
/// Makes the object (or null) the located element, highlighting it in the main view; 1 when one is
/// located.
int locate_set(display_object* object, bool whole_element);
void locate_highlight(bool whole_element);
/// Removes the highlight, forgets the element and goes back to the nearest candidate.
void locate_unhighlight(bool whole_element);
int locate_has_element();
display_object* locate_get_element();

/// What the modal loop ended with.
struct locate_result {
    int result = 1; ///< 1 accepted or left, else the abort value
    display_object* element = nullptr;
    base::Vec3 point;
};
/// Lets the user locate (data button), step under (right button) and accept (data button again) one
/// element; `main_only` limits clicks to the main view.
locate_result locate_accept_loop(std::string_view prompt, bool main_only, bool whole_element);
/// Handles the loop's events other than buttons and crossings; non-zero when the highlight must be
/// drawn again. A menu command or the position form's interrupt sets `abort`.
int locate_loop_events(std::uint32_t& pending, int& abort);
