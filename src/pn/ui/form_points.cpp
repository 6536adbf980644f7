/*
 * Sets pointers over windows and forms, works out centre points, and lets the user drag a form to
 * a new place. The form variants of the pointer calls look up the form's window first and then use
 * the window variants. Dragging works on a temporary bare window, whose final area is copied back
 * to the form; the stored material hooks can replace the library's hide and show around it.
 */
#include "pn/ui/form_points.hpp"

#include <algorithm>

#include "pn/ui/form_helpers.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/windows.hpp"

namespace pn {

int window_busy_cursor(int window) {
    return winsys::Set_busy_pointer(window);
}

int window_normal_cursor(int window) {
    return winsys::Set_arrow_pointer(window);
}

int busy_cursor_over_form(forms::FI_form* form) {
    int window = -1;
    // A form whose window cannot be obtained gives -1, and no pointer is changed.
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

void window_center_point(int window, int& x, int& y) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    winsys::Query_window_area(window, x1, y1, x2, y2);
    x = (x1 + x2) / 2;
    y = (y1 + y2) / 2;
}

void screen_center_point(int& x, int& y) {
    int w = 0, h = 0;
    current_screen_size(w, h);
    x = w / 2;
    y = h / 2;
}

namespace {

/// The window id of the bare window dragged out in place of a form.
constexpr int drag_window_id = -32769;

// Kept for the whole run; each call of set_material_form_hooks replaces both entries together.
material_form_hooks& material_hooks() {
    static material_form_hooks hooks;
    return hooks;
}

} // namespace

void set_material_form_hooks(material_form_hooks hooks) {
    material_hooks() = std::move(hooks);
}

void place_form_interactive(forms::FI_form* form, int& window, bool resize, int min_width, int min_height,
                            bool material_form) {
    const material_form_hooks& hooks = material_hooks();
    // Each hook is tested on its own, so setting just one leaves the library's call in use for the
    // other.
    if (material_form && hooks.erase)
        hooks.erase(form);
    else
        forms::FIf_hide(form);
    int x = 0, y = 0, w = 0, h = 0;
    forms::FIf_get_origin(form, x, y);
    forms::FIf_get_size(form, w, h);
    // Ordered corners, in case a size is negative: x 300 with w -100 gives 200 to 300.
    int x1 = std::min(x, x + w), x2 = std::max(x, x + w);
    int y1 = std::min(y, y + h), y2 = std::max(y, y + h);
    int screen = 0;
    winsys::Query_current_screen(screen);
    int drag = -1;
    // If the bare window cannot be opened, the corners keep the form's own box, and the form comes
    // back where it was.
    if (winsys::Open_window_with_id(screen, drag_window_id, x1, y1, x2, y2, drag) == 0) {
        if (resize)
            winsys::Set_size_limits(drag, min_width, min_height, interactive_max_width,
                                    interactive_max_height - winsys::strip_height());
        else
            winsys::Set_size_limits(drag, 0, 0, 0, 0);
        winsys::Size_window_by_user(drag);
        // The area must be read before the window is closed, since it is the only record of what
        // the user chose.
        winsys::Query_window_area(drag, x1, y1, x2, y2);
        winsys::Close_window(drag);
    }
    // Without resize only the origin is taken over, so the form keeps its size whatever the bare
    // window measured.
    if (resize) forms::FIf_set_size(form, x2 - x1, y2 - y1);
    forms::FIf_set_origin(form, x1, y1);
    if (material_form && hooks.display)
        hooks.display(form);
    else
        forms::FIf_show(form);
    // Looked up again because the form was hidden and shown, so the caller's earlier number may no
    // longer hold.
    window = -1;
    forms::FIf_get_window(form, window);
}

int guarded_set_clip_box(int window, int x1, int y1, int x2, int y2) {
    return winsys::Set_clip_box(window, x1, y1, x2, y2);
}

} // namespace pn
