// Pointers over windows and forms, and the centre points of forms.
#pragma once

#include <functional>

#include "forms/form.hpp"

namespace pn {

/// The wait pointer, or the arrow, over a window or a form's window; the window layer's status.
int window_busy_cursor(int window);
int window_normal_cursor(int window);
int busy_cursor_over_form(forms::FI_form* form);
int normal_cursor_over_form(forms::FI_form* form);

/// A form's origin plus half its size (halved by an arithmetic right shift).
void get_form_center(forms::FI_form* form, int& x, int& y);
/// Moves the form so that its centre is at (x, y).
void center_form_at(forms::FI_form* form, int x, int y);

/// The centre of a window's area, and half the current screen's size.
void window_center_point(int window, int& x, int& y);
void screen_center_point(int& x, int& y);

/// How the material editor erases and displays its own forms; unset, the forms library's calls.
struct material_form_hooks {
    std::function<void(forms::FI_form*)> erase;
    std::function<void(forms::FI_form*)> display;
};
void set_material_form_hooks(material_form_hooks hooks);

/// The largest box the user may drag a form out to; the height also loses the message strip.
inline constexpr int interactive_max_width = 1184;
inline constexpr int interactive_max_height = 884;

/// Lets the user move (and, with resize, size within the minimums and the largest box) a form:
/// the form is erased, a bare window of its box is dragged out and closed, and the form is shown
/// again at the window's place. window gets the form's window number (-1 when it is not shown).
void place_form_interactive(forms::FI_form* form, int& window, bool resize, int min_width, int min_height,
                            bool material_form);

/// The material editor's clip-box operation: the window layer's clip box.
int guarded_set_clip_box(int window, int x1, int y1, int x2, int y2);

} // namespace pn
