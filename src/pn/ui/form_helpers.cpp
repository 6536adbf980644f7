/*
 * Creates and centres forms and runs the loop that holds the program in one form until its routine
 * sets a done flag. run_form_modal repeats modal_form_step, which waits for one event and sends a
 * keyboard byte to a handler or to the accept and cancel buttons, and other events to the forms
 * library. FormKeptAbove raises the form's window around these waits. Nothing is remembered here
 * between calls; the done flag belongs to the caller.
 */
#include "pn/ui/form_helpers.hpp"

#include <algorithm>
#include <array>

#include "forms/field.hpp"
#include "forms/library.hpp"
#include "pn/ui/idle_marking.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"
#include "winsys/windows.hpp"

namespace pn {

int create_app_form(int label, std::string_view file_name, forms::FI_notify_routine notify,
                    forms::FI_form*& form, bool center) {
    form = nullptr;
    const forms::FI_status status = forms::FIf_new(label, file_name, std::move(notify), form);
    if (status != forms::FI_ST_OK) {
        form = nullptr;
        winsys::Note_printf("Error (%d): creating form %s\n", int(status), file_name);
        return 0;
    }
    if (center) center_form(form);
    return 1;
}

namespace {

/// The first byte of the keyboard event just taken, or -1 when there is none.
int take_key_byte() {
    std::uint8_t* buffer = nullptr;
    int size = 0;
    // The buffer's address is fetched first, and its first byte is read once the event has been
    // taken; further bytes of the event are ignored.
    winsys::Get_key_buffer(buffer, size);
    int count = 0;
    if (input_get_keyboard(count) != 0 || buffer == nullptr || count < 1) return -1;
    return buffer[0];
}

bool have_key_buffer() {
    std::uint8_t* buffer = nullptr;
    int size = 0;
    winsys::Get_key_buffer(buffer, size);
    return buffer != nullptr && size > 0;
}

} // namespace

bool modal_form_step(forms::FI_form* form, std::uint32_t mask,
                     const std::function<void(int key)>& key_handler) {
    const FormKeptAbove kept(form);
    std::uint32_t kind = 0;
    if (input_wait_for_user(mask, kind) != 0 || kind == 0) return false;
    // Without a key buffer there is nowhere to read the byte from, so the key event goes to the
    // forms library like other kinds.
    if (kind == winsys::EV_KEY && have_key_buffer()) {
        const int key = take_key_byte();
        // An event without a byte still counts as a handled pass, since false would make
        // run_form_modal cancel the form.
        if (key < 0) return true;
        // The result of key_to_form_button is not used, so without a handler keys other than
        // Return and Escape have no effect.
        if (key_handler)
            key_handler(key);
        else
            key_to_form_button(key, form);
        return true;
    }
    if (forms::FIlib_process_event(kind) == 0) forms::FIlib_discard_event(kind);
    return true;
}

FormKeptAbove::FormKeptAbove(forms::FI_form* form) {
    if (!form || forms::FIf_get_window(form, window_) != forms::FI_ST_OK) return;
    const winsys::WindowRecord* r = winsys::window_record(window_);
    if (!r || winsys::Window_kept_above(window_)) return;
    // A non-zero handle marks this object as the one that raised the window. The early returns
    // leave it 0, and the destructor then does nothing: the object of a single step must not lower
    // a window that run_form_modal still keeps raised.
    handle_ = r->handle;
    winsys::Keep_window_above(window_, true);
}

FormKeptAbove::~FormKeptAbove() {
    // A form erased or destroyed meanwhile has left its window, whose number another may have taken.
    const winsys::WindowRecord* r = handle_ ? winsys::window_record(window_) : nullptr;
    if (r && r->handle == handle_) winsys::Keep_window_above(window_, false);
}

void run_form_modal(forms::FI_form* form, int& done) {
    const FormKeptAbove kept(form);
    // Overwrites whatever an earlier run left in done, which would otherwise end the loop at once.
    done = form_running;
    while (done == form_running) {
        if (!modal_form_step(form, mask_modal_form, {})) done = form_cancelled;
    }
}

int key_to_form_button(int key, forms::FI_form* form) {
    if (key == key_return) {
        press_form_button(forms::FI_LABEL_ACCEPT, form);
        return 0;
    }
    if (key == key_escape) {
        press_form_button(forms::FI_LABEL_CANCEL, form);
        return 0;
    }
    return key;
}

void press_form_button(int gadget, forms::FI_form* form) {
    if (forms::fi_check_form(form) != forms::FI_ST_OK) return;
    forms::FIgad_set_state(form, gadget, 1);
    forms::FIgad_set_state(form, gadget, 0);
    // The routine is held in a local and the form is not touched after the call, so the routine
    // may destroy the form.
    forms::FI_notify_routine notify;
    forms::FIf_get_notify_routine(form, notify);
    int label = 0;
    forms::FIf_get_label(form, label);
    if (notify) notify(label, gadget, 0.0, form);
}

void current_screen_size(int& width, int& height) {
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    winsys::Query_screens(screens);
    int current = 0;
    // Falls back to screen 0 when the current one is unknown or outside the table.
    if (winsys::Query_current_screen(current) != 0 || current < 0 || current >= winsys::screen_table_size)
        current = 0;
    width = screens[std::size_t(current)][forms::sr_width];
    height = screens[std::size_t(current)][forms::sr_height];
}

void centered_origin(int width, int height, int& x, int& y) {
    int screen_width = 0, screen_height = 0;
    current_screen_size(screen_width, screen_height);
    // On a 1920 x 1080 screen with a strip of 80, a 580 x 400 form goes to x = (1920 - 340 - 580)
    // / 2 = 500 and y = (1080 - 80 - 400) / 3 = 200. A form wider than the remaining room gets a
    // negative x.
    x = (screen_width - center_margin_right - width) / 2;
    y = (screen_height - winsys::strip_height() - height) / 3;
}

void center_form(forms::FI_form* form) {
    int width = 0, height = 0;
    if (forms::FIf_get_size(form, width, height) != forms::FI_ST_OK) return;
    int x = 0, y = 0;
    centered_origin(width, height, x, y);
    forms::FIf_set_origin(form, x, y);
}

void center_form2(forms::FI_form* form) {
    center_form(form);
}

std::string centered_text(std::string_view text, int width) {
    // Clamped before the conversion to size_t, where a negative width would become huge. "abc" in
    // width 10 gets (10 - 3) / 2 = 3 blanks in front and none behind.
    width = std::clamp(width, 0, center_text_limit);
    const std::size_t w = std::size_t(width);
    if (text.size() > w) return std::string(text.substr(0, w));
    std::string out((w - text.size()) / 2, ' ');
    out += text;
    return out;
}

void center_text(forms::FI_form* form, int gadget, int row, std::string_view text, int width) {
    forms::FIfield_set_text(form, gadget, row, 0, centered_text(text, width), 0);
}

} // namespace pn
