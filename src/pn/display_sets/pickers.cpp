/*
 * Runs two modal forms, one at a time each, and hands back the user's answer as an int. A form
 * function makes its form, resets a static state block, fills the gadgets and enters run_loop,
 * which spins until a word in that block is no longer 0. The notification routines write the block
 * from inside event processing, so the block is the only link between them and the waiting
 * function. Results must be read from the fields after the loop and before the form is destroyed.
 * A hook can stand in for the whole loop, in which case the same notification routines still
 * supply the answer.
 */
#include "pn/display_sets/pickers.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/idle_marking.hpp"
#include "pn/ui/message_fields.hpp"
#include "winsys/events.hpp"
#include "winsys/streams.hpp"
#include "winsys/windows.hpp"

namespace {

/// The right button of the window layer's button numbering.
constexpr int right_button = 2;
constexpr int key_escape = 27;

dset_picker_hooks& hooks() {
    static dset_picker_hooks h;
    return h;
}

// The list picker's answer, kept apart from the loop's word because row 0 is a valid choice and
// would look like "still waiting". One block serves every call and is reset by list_pick, so a
// second list must not be opened while one is running.
struct list_state {
    // The row index for a single choice, 1 for an accepted multiple choice, -1 for a cancel;
    // meaningful once done is set.
    int result = 0;
    int done = 0; ///< the loop's word: 1 once the routine has an answer
    bool multi = false;
    bool limit = false;
    int total = 0; ///< the chosen rows' lengths, each with its separator
};

// The data form's answer and how its current entry ended. Here result doubles as the loop's word:
// an accepted text is never empty, so its length cannot be 0.
struct data_state {
    int result = 0;
    bool numeric = false;
    // Set by the keyboard reader just before the value gadget reports, and cleared by that report,
    // so one Return never counts for a later entry.
    bool return_typed = false;
    bool re_editing = false;
};

list_state& L() {
    static list_state s;
    return s;
}
data_state& D() {
    static data_state s;
    return s;
}

std::string field_text(forms::FI_form* form, int gadget, int row, int size) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, gadget, row, 0, size, text, select, position);
    return text;
}

void warn(int x, int y, const std::string& a, const std::string& b, const std::string& c) {
    if (hooks().warning) {
        hooks().warning(x, y, a, b, c);
        return;
    }
    pn::error_box(a, b, c, pn::box_warning, x, y);
}

/// The key byte of the pending keyboard event, -1 when there is none.
int pending_key() {
    std::uint8_t* buffer = nullptr;
    int size = 0;
    winsys::Get_key_buffer(buffer, size);
    int count = 0;
    // Only peeks, so the event stays queued for run_loop to discard. A key byte lies in 0 to 255
    // and cannot be confused with -1.
    if (!buffer || size < 1 || winsys::Peek_key_event(count) != 0 || count < 1) return -1;
    return buffer[0];
}

/// Waits for events until result is not 0. What no form takes is dropped; a right-button press
/// cancels, and Escape too where escape_cancels. on_cancel runs before a cancelling event is dropped.
void run_loop(forms::FI_form* form, int& result, bool escape_cancels,
              const std::function<void()>& on_cancel) {
    // With the hook set, nothing below runs, on_cancel included; the hook must leave the answer in
    // result or in the state block itself.
    if (hooks().run_modal) {
        hooks().run_modal(form, result);
        return;
    }
    const pn::FormKeptAbove kept(form);
    while (result == 0) {
        std::uint32_t kind = 0;
        // A failed wait or an empty event kind ends the form as a cancel, since looping on it
        // could spin without end.
        if (pn::input_wait_for_user(pn::mask_modal_form, kind) != 0 || kind == 0) {
            result = -1;
            if (on_cancel) on_cancel();
            break;
        }
        // The notification routines run in here and may set result; the loop condition then sees
        // it.
        if (forms::FIlib_process_event(kind)) continue;
        bool cancel = false;
        if (kind == winsys::EV_BUTTON) {
            winsys::ButtonEvent b;
            cancel = winsys::Peek_button_event(b) == 0 && b.button == right_button;
        } else if (kind == winsys::EV_KEY && escape_cancels) {
            cancel = pending_key() == key_escape;
        }
        // The event was only peeked at above, so it has to be dropped here whether it cancels or
        // not, or the next wait would meet it again. By the time on_cancel runs it is already gone
        // from the queue.
        forms::FIlib_discard_event(kind);
        if (cancel) {
            result = -1;
            if (on_cancel) on_cancel();
        }
    }
}

} // namespace

void dset_picker_set_hooks(dset_picker_hooks h) {
    hooks() = std::move(h);
}

// ---- the list picker ----------------------------------------------------------------------------

void dset_list_notify(int, int gadget, double, forms::FI_form* form) {
    list_state& s = L();
    namespace g = dsdeflst_gadget;
    if (s.done) return; // answered: the form is on its way out
    if (gadget == g::list) {
        int row = 0, position = 0;
        forms::FIfield_get_active_row(form, g::list, row, position);
        if (!s.multi) {
            s.result = row;
            s.done = 1;
            return;
        }
        // Without a limit no running total is needed: the flags are read from the list at the end.
        if (!s.limit) return;
        int select = 0;
        forms::FIfield_get_select(form, g::list, row, 0, select);
        int length = 0;
        forms::FIfield_get_text_length(form, g::list, row, 0, length);
        // A row that was already counted is not counted twice: the flag changes with each press.
        const int share = length + 2;
        if (select) {
            // The refused row is switched off again and not added, so total still matches the
            // chosen rows. With total at 990, a row of 4 characters has a share of 6 and would
            // make 996, over 995; a row of 3 makes exactly 995 and is taken.
            if (s.total + share > dset_line_text_limit) {
                forms::FIfield_set_select(form, g::list, row, 0, 0);
                int x = 0, y = 0;
                forms::FIf_get_origin(form, x, y);
                warn(x, y, "File not selected. Line length limit of",
                     "995 chars reached. Please use multiple", "lines. (See README for more information)");
                return;
            }
            s.total += share;
        } else {
            s.total = std::max(0, s.total - share);
        }
    } else if (gadget == g::accept) {
        // Accept with no row chosen gives no answer, so the form stays open. The 1 says only that
        // something is chosen; list_pick collects which rows.
        int count = 0;
        forms::FIfield_get_row_count(form, g::list, count);
        for (int row = 0; row < count; ++row) {
            int select = 0;
            forms::FIfield_get_select(form, g::list, row, 0, select);
            if (select) {
                s.result = 1;
                s.done = 1;
                return;
            }
        }
    } else if (gadget == g::cancel) {
        s.result = -1;
        s.done = 1;
    }
}

/// Room kept beside a list as wide as the screen: the form's frame, its scroll bar and buttons.
constexpr int list_screen_margin = 60;

/// The most characters the list can show across the screen, measured on the list's own font.
int chars_across_screen(forms::FI_form* form) {
    namespace g = dsdeflst_gadget;
    int one = 0, two = 0, h = 0;
    forms::FIfield_set_visible_chars(form, g::list, 0, 1);
    forms::FIgad_get_size(form, g::list, one, h);
    forms::FIfield_set_visible_chars(form, g::list, 0, 2);
    forms::FIgad_get_size(form, g::list, two, h);
    // The difference between the two widths is one character, and what is left of the first is the
    // list's own frame. With widths 14 and 22, a character takes 8 and the frame 6; a screen of
    // 1280 then holds (1280 - 60 - 6) / 8 = 151 characters. The lower bound of 1 also keeps the
    // division from meeting zero.
    const int per_char = std::max(1, two - one);
    return std::max(1, (winsys::Query_screen_width() - list_screen_margin - (one - per_char)) / per_char);
}

int list_pick(const std::vector<std::string>& texts, int x, int y, int width, int rows, int colour,
              std::vector<char>* selected, bool limit) {
    namespace g = dsdeflst_gadget;
    forms::FI_form* form = nullptr;
    const forms::FI_status status =
        forms::FIf_new(dset_list_form_label, dset_list_form_file, dset_list_notify, form);
    if (status != forms::FI_ST_OK || !form) {
        winsys::Note_printf("Error (%d): creating dsdeflst.frm\n", int(status));
        return -1;
    }
    list_state& s = L();
    // Clears the last call's answer; a leftover done would end the loop at once and make the
    // notification routine ignore presses.
    s = list_state{};
    s.multi = selected != nullptr;
    s.limit = limit;
    const int count = int(texts.size());
    const int shown = std::max(1, std::min(rows, count));
    int longest = 1;
    for (const std::string& t : texts)
        longest = std::max(longest, int(t.size()));
    // As wide as its longest entry, up to what the screen shows.
    width = std::min(std::max(width, longest), chars_across_screen(form));

    std::uint32_t mode = 0;
    forms::FIfield_get_mode(form, g::list, 0, mode);
    // Happens only when the screen's width has cut the list below its longest entry.
    if (width < longest) mode |= forms::FP_HORIZONTAL;
    if (shown < count) mode |= forms::FP_VERTICAL | forms::FP_SHOW_BAR;
    forms::FIfield_set_mode(form, g::list, 0, mode);
    int fx = 0, fy = 0;
    forms::FIgad_get_origin(form, g::list, fx, fy);
    if (s.multi) {
        forms::FIfield_set_select_mode(form, g::list, 0, forms::FI_MULTI_SELECT);
        fy += 27;
        forms::FIgad_set_origin(form, g::list, fx, fy);
    }
    forms::FIgad_set_color(form, g::list, colour);
    forms::FIfield_set_visible_chars(form, g::list, 0, width);
    forms::FIfield_set_max_rows(form, g::list, std::max(count, 1));
    forms::FIfield_set_row_count(form, g::list, count);
    forms::FIfield_set_visible_rows(form, g::list, shown);
    for (int row = 0; row < count; ++row)
        forms::FIfield_set_text(form, g::list, row, 0, texts[std::size_t(row)], 0);
    // Resizing takes a field off the screen; it comes back with the form.
    forms::FIgad_show(form, g::list);

    int fw = 0, fh = 0;
    // Measured after the visible characters and rows are set, since the form's size is built from
    // the list's final size.
    forms::FIgad_get_size(form, g::list, fw, fh);
    int form_width = fx + fw + 2, form_height = fy + fh + 2;
    if (shown < count) form_width += 27;
    if (width < longest) form_height += 13;
    if (s.multi) {
        int bw = 0, bh = 0;
        forms::FIgad_get_size(form, g::accept, bw, bh);
        forms::FIgad_set_origin(form, g::accept, form_width - bw - 1, 7);
        forms::FIgad_set_origin(form, g::cancel, form_width - 2 * bw - 1, 7);
        forms::FIgad_show(form, g::accept);
        forms::FIgad_show(form, g::cancel);
    }
    form_width += 6;
    form_height += 6;
    forms::FIf_set_base_size(form, form_width, form_height);
    forms::FIf_set_size(form, form_width, form_height);
    forms::FIf_set_origin(form, x - dset_list_inset, y - dset_list_inset);
    forms::FIf_show(form);

    // The loop watches done, and on a cancel sets only that word to -1, so the callback has to put
    // -1 into result as well.
    run_loop(form, s.done, true, [&s] { s.result = -1; });
    const int result = s.done ? s.result : -1;
    // On a cancel the caller's vector is left untouched.
    if (s.multi && result != -1) {
        selected->assign(std::size_t(count), 0);
        for (int row = 0; row < count; ++row) {
            int select = 0;
            forms::FIfield_get_select(form, g::list, row, 0, select);
            (*selected)[std::size_t(row)] = select ? 1 : 0;
        }
    }
    forms::FIf_hide(form);
    forms::FIf_destroy(form);
    return result;
}

// ---- the data value form ------------------------------------------------------------------------

bool dset_data_value_acceptable(std::string_view text, bool numeric) {
    if (text.empty()) return false;
    if (!numeric) return true;
    // Only the characters of a decimal number: no hexadecimal, infinity or not-a-number.
    if (text.find_first_not_of(" \t+-.0123456789eE") != std::string_view::npos) return false;
    // strtod needs a terminated string, which a string_view does not promise. It skips leading
    // blanks but not trailing ones, so " 12" and "1e5" pass, while "12 " and "1e" stop short of
    // the end and are refused.
    const std::string copy(text);
    char* end = nullptr;
    std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

void dset_data_return_typed() {
    D().return_typed = true;
}

namespace {

void data_start_entry(forms::FI_form* form) {
    int length = 0;
    forms::FIfield_get_text_length(form, data_gadget::value, 0, 0, length);
    forms::FIfield_edit_at(form, data_gadget::value, 0, 0, 0, 0, std::max(0, length), 0);
}

} // namespace

void dset_data_notify(int, int gadget, double, forms::FI_form* form) {
    data_state& s = D();
    const std::string text = field_text(form, data_gadget::value, 0, forms::field_char_limit);
    const bool ok = dset_data_value_acceptable(text, s.numeric);
    if (gadget == data_gadget::value) {
        // A refused value reopens the entry with the whole text selected and leaves result at 0.
        // An acceptable one closes the form only after Return; after a click elsewhere the form
        // waits for accept or cancel.
        if (!ok) {
            s.return_typed = false;
            s.re_editing = true;
            data_start_entry(form);
        } else if (s.return_typed) {
            s.result = int(text.size());
        }
        s.return_typed = false;
    } else if (gadget == data_gadget::accept) {
        if (ok) s.result = int(text.size());
    } else if (gadget == data_gadget::cancel) {
        s.result = -1;
    }
}

int data_value_form(int x, int y, std::string_view initial, std::string& text_out, int size, double* number) {
    namespace g = data_gadget;
    forms::FI_form* form = nullptr;
    const forms::FI_status status =
        forms::FIf_new(dset_data_form_label, dset_data_form_file, dset_data_notify, form);
    if (status != forms::FI_ST_OK || !form) {
        winsys::Note_printf("Error (%d): creating data.frm\n", int(status));
        return -1;
    }
    data_state& s = D();
    s = data_state{};
    s.numeric = number != nullptr;

    // Return ends the entry like a click elsewhere does; the keyboard reader notes which it was.
    auto& read_keyboard = forms::FIlib_routines().read_keyboard;
    // The former reader is copied because the wrapper calls it first and then looks for a carriage
    // return in what it read. It must be put back after the loop, as the routine table is shared
    // by the whole forms library.
    const auto before = read_keyboard;
    read_keyboard = [before](std::string& text, int char_set) {
        const int r = before ? before(text, char_set) : 0;
        if (text.find('\r') != std::string::npos) dset_data_return_typed();
        return r;
    };

    if (size > 1) forms::FIfield_set_max_chars(form, g::value, 0, size - 1);
    forms::FIfield_set_text(form, g::value, 0, 0, initial, 0);
    forms::FIgad_hide(form, s.numeric ? g::text_caption : g::number_caption);
    forms::FIgad_show(form, s.numeric ? g::number_caption : g::text_caption);
    forms::FIf_set_origin(form, x, y - 45);
    forms::FIf_show(form);
    // Under a hook no entry is opened, as no event loop would serve it.
    if (!hooks().run_modal) data_start_entry(form);

    run_loop(form, s.result, false, [] {
        // A cancel while a refused value was being edited again leaves a command event behind.
        if (D().re_editing) {
            std::int32_t command = 0;
            if (winsys::Peek_command_event(command) == 0) winsys::Take_command_event(command);
        }
    });
    forms::FIlib_routines().read_keyboard = before;

    const int result = s.result;
    if (result > 0) {
        std::string text = field_text(form, g::value, 0, forms::field_char_limit);
        if (size > 0 && int(text.size()) > size - 1) text.resize(std::size_t(std::max(0, size - 1)));
        text_out = text;
        // Converted from the text after it was cut to size, so the number agrees with text_out. On
        // a cancel neither is written.
        if (number) *number = std::strtod(text.c_str(), nullptr);
    }
    forms::FIf_hide(form);
    forms::FIf_destroy(form);
    return result;
}
