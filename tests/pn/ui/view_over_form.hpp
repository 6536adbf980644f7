// A view-like window laid over a form and clicked on its caption, as a user would click a view
// while the program waits in the form; for the tests that the form stays above the views.
#pragma once

#include <gtest/gtest.h>

#include "forms/form.hpp"
#include "platform/screen.hpp"
#include "winsys/windows.hpp"

namespace test_support {

/// Opens a captioned window that covers the form and reaches past it, presses its caption and
/// closes it again. True when the form's window was still the topmost after the press.
inline bool form_stays_above_a_clicked_view(forms::FI_form* form) {
    int window = -1, x = 0, y = 0, w = 0, h = 0;
    if (!form || forms::FIf_get_window(form, window) != forms::FI_ST_OK) return false;
    const winsys::WindowRecord* r = winsys::window_record(window);
    if (!r) return false;
    const int form_handle = r->handle;
    forms::FIf_get_origin(form, x, y);
    forms::FIf_get_size(form, w, h);
    int view = -1;
    if (winsys::Open_caption_window(0, "View", x - 40, y + 10, x + w + 40, y + h + 40, view) != 0)
        return false;
    winsys::Reveal_window(view);
    const platform::Box outer = platform::window_outer(winsys::window_record(view)->handle);
    platform::inject_button(0, true, (outer.x1 + outer.x2) / 2, outer.y1 + 4);
    platform::inject_button(0, false, (outer.x1 + outer.x2) / 2, outer.y1 + 4);
    const std::vector<int> order = platform::stacking_order();
    winsys::Close_window(view);
    return !order.empty() && order.back() == form_handle;
}

} // namespace test_support
