/*
 * Connects the forms library to the window layer, so that forms can open in plain, captioned or
 * RGB windows and in nested pop-ups. forms_register_hooks comes first: it installs the hooks,
 * fills the base colours and creates the application's forms. display_form_front raises a request
 * that the window or pop-up hook uses up while the library shows the form, marking the window as
 * RGB; the text colour and colour table hooks then go by that mark. Pop-ups are a stack, and
 * closing one gives the window back the mode and mark it had before. The module also holds the
 * display gamma and its conversions.
 */
#include "pn/ui/form_hooks.hpp"

#include <cmath>
#include <vector>

#include "forms/library.hpp"
#include "winsys/events.hpp"
#include "winsys/pen.hpp"
#include "winsys/popups.hpp"
#include "winsys/rgb.hpp"
#include "winsys/windows.hpp"

namespace pn {

namespace {

/// The base colours as (red, green, blue).
constexpr std::uint8_t base_colour_table[16][3] = {
    {0, 0, 0},    {238, 238, 221}, {136, 136, 136}, {0, 0, 0},   {255, 255, 0}, {187, 187, 187},
    {85, 85, 85}, {255, 255, 255}, {255, 0, 0},     {0, 255, 0}, {0, 0, 255},   {255, 255, 187},
    {221, 0, 0},  {0, 187, 0},     {0, 0, 204},     {0, 0, 0},
};

/// One level of nested save-under pop-ups.
struct popup_level {
    // Non-zero when the pop-up was opened for an RGB form: the area it covers, owned by this level
    // until closing or reset frees it.
    winsys::AreaHandle saved = 0;
    bool was_rgb = false;
    int colour_mode = 0;
    // The pop-up's corner as passed to the open hook; the next level's save area is measured from
    // it.
    int x1 = 0, y1 = 0;
};

// One instance serves the whole program. rgb_form_request, next_kind and next_title are one-shot
// settings for a window still to be opened, while rgb_form_window is indexed by window number and
// lasts until that number is marked again.
struct form_hooks_state {
    std::array<std::uint32_t, 16> base_colors{};
    bool rgb_form_request = false;
    std::array<bool, form_window_slots> rgb_form_window{};
    int rgb_form_colour_mode = 0;
    int next_kind = form_window_plain;
    std::string next_title;
    std::array<popup_level, popup_stack_limit> popups{};
    // Index of the innermost open pop-up, -1 when there is none. It may pass popup_stack_limit;
    // such levels are counted but not recorded.
    int popup_depth = -1;
    int popup_base_colour_mode = 0;
    double display_gamma = default_display_gamma;
    // Used when the window layer has no key buffer. The library is given its address, so it has to
    // live in this static state.
    std::array<std::uint8_t, keyboard_buffer_size> keyboard{};
    app_form_hooks forms;
};

form_hooks_state& state() {
    static form_hooks_state s;
    return s;
}

bool valid_window(int window) {
    return window >= 0 && window < form_window_slots;
}

void mark_rgb(int window, bool on) {
    if (valid_window(window)) state().rgb_form_window[std::size_t(window)] = on;
}

void call(const std::function<void()>& f) {
    if (f) f();
}

} // namespace

int forms_create_window_hook(int screen, int window_id, int x1, int y1, int x2, int y2, int& window) {
    form_hooks_state& s = state();
    int status = 0;
    switch (s.next_kind) {
    case form_window_caption:
        status = winsys::Open_caption_window(screen, s.next_title, x1, y1, x2, y2, window);
        break;
    case form_window_thin:
        status = winsys::Open_thin_caption_window(screen, s.next_title, x1, y1, x2, y2, window);
        break;
    default:
        status = winsys::Open_window_with_id(screen, window_id, x1, y1, x2, y2, window);
        break;
    }
    // Reset before the status is looked at, so a failed opening does not pass its caption on to
    // the next window.
    s.next_kind = form_window_plain;
    if (status != 0) {
        s.rgb_form_request = false;
        return status;
    }
    if (s.rgb_form_request) {
        s.rgb_form_request = false;
        mark_rgb(window, true);
        winsys::Set_colour_mode(window, s.rgb_form_colour_mode);
    } else {
        // A window number can be used again, so a mark left by an earlier RGB form has to be
        // cleared.
        mark_rgb(window, false);
    }
    return 0;
}

int forms_open_popup_hook(int window, int x1, int y1, int x2, int y2) {
    form_hooks_state& s = state();
    int origin_x = 0, origin_y = 0;
    if (s.popup_depth < 0) {
        // The mode before the first pop-up is kept for the whole stack; the save-under pop-ups are
        // opened and closed in it.
        winsys::Query_colour_mode(window, s.popup_base_colour_mode);
    } else if (s.popup_depth < popup_stack_limit) {
        origin_x = s.popups[std::size_t(s.popup_depth)].x1;
        origin_y = s.popups[std::size_t(s.popup_depth)].y1;
    }
    // Counted even beyond the limit, so that each close still steps back to the right level.
    ++s.popup_depth;
    const bool recorded = s.popup_depth < popup_stack_limit;
    if (recorded) {
        popup_level& level = s.popups[std::size_t(s.popup_depth)];
        level = popup_level{};
        level.was_rgb = is_rgb_form_window(window);
        winsys::Query_colour_mode(window, level.colour_mode);
        // Coordinates inside an open pop-up start at its corner: with one at (100, 50), a pop-up
        // asked for at (130, 90) saves from (30, 40).
        if (s.rgb_form_request)
            winsys::Save_window_area(window, x1 - origin_x, y1 - origin_y, x2 - origin_x, y2 - origin_y,
                                     level.saved);
    }
    winsys::Set_colour_mode(window, s.popup_base_colour_mode);
    const int status = winsys::Open_save_under_popup(window, x1, y1, x2, y2);
    if (recorded) {
        s.popups[std::size_t(s.popup_depth)].x1 = x1;
        s.popups[std::size_t(s.popup_depth)].y1 = y1;
    }
    if (status == 0 && s.rgb_form_request) {
        // Used up here, so a pop-up opened later from this form is not taken for an RGB form.
        s.rgb_form_request = false;
        mark_rgb(window, true);
        winsys::Set_colour_mode(window, s.rgb_form_colour_mode);
    } else if (status == 0) {
        mark_rgb(window, false);
    } else {
        s.rgb_form_request = false;
    }
    return status;
}

int forms_close_popup_hook(int window) {
    form_hooks_state& s = state();
    const bool recorded = s.popup_depth >= 0 && s.popup_depth < popup_stack_limit;
    if (recorded && is_rgb_form_window(window)) {
        popup_level& level = s.popups[std::size_t(s.popup_depth)];
        if (level.saved) {
            // Put back at (0, 0) while the pop-up is still open, because its own corner is the
            // origin now. The handle is then zeroed so that reset_form_hooks cannot free it twice.
            winsys::Restore_window_area(window, 0, 0, level.saved);
            winsys::Free_window_area(level.saved);
            level.saved = 0;
        }
    }
    winsys::Set_colour_mode(window, s.popup_base_colour_mode);
    const int status = winsys::Close_save_under_popup(window);
    if (recorded) {
        const popup_level& level = s.popups[std::size_t(s.popup_depth)];
        // Done after closing, since the close itself needs the base mode. The window is again what
        // it was under this pop-up, which may itself be an RGB pop-up.
        winsys::Set_colour_mode(window, level.colour_mode);
        mark_rgb(window, level.was_rgb);
    }
    if (s.popup_depth >= 0) --s.popup_depth;
    return status;
}

int forms_text_color_hook(int window, std::uint32_t colour) {
    if (!is_rgb_form_window(window)) return winsys::Set_fg_index(window, colour);
    // In an RGB window, values 0 to 15 pick a base colour and larger ones are colour words
    // already: 8 becomes 255, full red, while 0x00FF00 passes unchanged.
    const std::uint32_t word = colour < 16 ? state().base_colors[colour] : colour;
    return winsys::Set_fg_colour(window, 0, word);
}

forms::FI_status forms_register_hooks(std::string_view program_dir, app_form_hooks hooks) {
    form_hooks_state& s = state();
    if (const forms::FI_status st = forms::FIlib_init(); st != forms::FI_ST_OK) return st;
    forms::FIlib_set_symbol_path(program_dir);
    forms::FIlib_set_form_path(program_dir);
    forms::FIlib_add_font_path(program_dir);
    forms::FI_window_ops& ops = forms::FIlib_window_ops();
    ops.set_fg_index = forms_text_color_hook;
    ops.open_window = forms_create_window_hook;
    ops.open_save_under_popup = forms_open_popup_hook;
    ops.close_save_under_popup = forms_close_popup_hook;
    // Colour tables of RGB form windows are never loaded; other windows keep the library's call.
    ops.load_window_colours =
        [load_colours = ops.load_window_colours](int window, std::span<const winsys::ColourCell> cells) {
            // Reports success without loading anything.
            if (is_rgb_form_window(window)) return 0;
            return load_colours ? load_colours(window, cells) : 0;
        };
    // The plane-mask and palette-use calls the original hooks made have no effect on this window
    // layer, so the window-created routine and the palette-use operation stay the library's.
    s.rgb_form_colour_mode = winsys::rgb_window_mode();
    init_base_colors();
    // The library reads typed keys where the window layer puts them: the buffer start-up gave it, or
    // this module's own when there is none yet.
    std::uint8_t* buffer = nullptr;
    int size = 0;
    if (winsys::Get_key_buffer(buffer, size) == 0 && buffer)
        forms::FIlib_set_keyboard_buffer(buffer, size);
    else
        forms::FIlib_set_keyboard_buffer(s.keyboard.data(), keyboard_buffer_size);
    // Stored because delete_app_forms needs the deletion routines later. The creation routines run
    // last, when window hooks, colours and keyboard buffer are all in place; call skips those left
    // empty.
    s.forms = std::move(hooks);
    call(s.forms.create_pocket_menu);
    call(s.forms.create_motion_form);
    call(s.forms.create_display_set_forms);
    return forms::FI_ST_OK;
}

void delete_app_forms() {
    const app_form_hooks& f = state().forms;
    call(f.delete_position_form);
    call(f.delete_pocket_menu);
    call(f.delete_motion_form);
}

forms::FI_status display_form_front(forms::FI_form* form) {
    state().rgb_form_request = true;
    const forms::FI_status status = forms::FIf_show(form);
    // A form already shown makes no window: the request must not fall to the next form.
    state().rgb_form_request = false;
    return status;
}

forms::FI_status erase_form_front(forms::FI_form* form) {
    return forms::FIf_hide(form);
}

// Holds for one window made by forms_create_window_hook. Pop-ups do not use it up, and a plain
// window ignores the title.
void set_next_form_window(int kind, std::string_view title) {
    state().next_kind = kind;
    state().next_title = std::string(title);
}

const std::array<std::uint32_t, 16>& base_colors() {
    return state().base_colors;
}

void init_base_colors() {
    auto& colours = state().base_colors;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto& c = base_colour_table[i];
        // Red goes into the low byte, then green, then blue: (238, 238, 221) becomes 0xDDEEEE.
        colours[i] = std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16;
    }
}

double display_gamma() {
    return state().display_gamma;
}

void set_display_gamma(double gamma) {
    state().display_gamma = gamma;
    // The window layer has its own copy, which must change together with the one used by the
    // conversions below.
    winsys::RGB_gamma = gamma;
}

int gamma_correct(int v) {
    // Expects v in 0..255 and a positive gamma; 0 and 255 then map to themselves. With gamma 2, 64
    // becomes 255 * sqrt(64 / 255), rounded to 128.
    return int(std::lround(255.0 * std::pow(v / 255.0, 1.0 / state().display_gamma)));
}

int gamma_uncorrect(int v) {
    // The inverse up to rounding: with gamma 2, 128 goes back to 64, but 10 becomes 0 and cannot
    // be recovered.
    return int(std::lround(255.0 * std::pow(v / 255.0, state().display_gamma)));
}

bool is_rgb_form_window(int window) {
    return valid_window(window) && state().rgb_form_window[std::size_t(window)];
}

bool rgb_form_request_pending() {
    return state().rgb_form_request;
}

void reset_form_hooks() {
    form_hooks_state& s = state();
    // Frees the saved areas before the assignment below drops their handles; levels beyond the
    // limit have no record to free.
    for (int d = 0; d <= s.popup_depth && d < popup_stack_limit; ++d)
        if (s.popups[std::size_t(d)].saved) winsys::Free_window_area(s.popups[std::size_t(d)].saved);
    // Base colours are all 0 afterwards, until init_base_colors runs again.
    s = form_hooks_state{};
}

} // namespace pn
