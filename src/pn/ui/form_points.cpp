#include "pn/ui/form_points.hpp"

#include "winsys/pointers.hpp"

namespace pn {

int window_busy_cursor(int window) {
    return winsys::Set_busy_pointer(window);
}

int window_normal_cursor(int window) {
    return winsys::Set_arrow_pointer(window);
}

int busy_cursor_over_form(forms::FI_form* form) {
    int window = -1;
    if (forms::FIf_get_window(form, window) != forms::FI_ST_OK) return -1;
    return window_busy_cursor(window);
}

int normal_cursor_over_form(forms::FI_form* form) {
    int window = -1;
    if (forms::FIf_get_window(form, window) != forms::FI_ST_OK) return -1;
    return window_normal_cursor(window);
}

void get_form_center(forms::FI_form* form, int& x, int& y) {
    int ox = 0, oy = 0, w = 0, h = 0;
    forms::FIf_get_origin(form, ox, oy);
    forms::FIf_get_size(form, w, h);
    x = ox + (w >> 1);
    y = oy + (h >> 1);
}

void center_form_at(forms::FI_form* form, int x, int y) {
    int w = 0, h = 0;
    forms::FIf_get_size(form, w, h);
    forms::FIf_set_origin(form, x - w / 2, y - h / 2);
}

} // namespace pn
