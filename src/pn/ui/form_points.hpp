// Pointers over windows and forms, and the centre points of forms.
#pragma once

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

} // namespace pn
