/*
 * Runs a modal walk through the found list inside the position form, swapping in its own
 * notification routine and giving the form back at the end. Button presses reach
 * found_browse_notify, which records an answer or makes a step, and the loop in found_list_browse
 * tests that answer after each event. Cursor, callback, hooks and answer sit in the one state
 * behind S(), so a second browse started inside a running one would overwrite the first.
 */
#include "pn/display_sets/browse.hpp"

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/model/found_list.hpp"
#include "pn/ui/form_helpers.hpp"

namespace {

namespace g = browse_gadget;

struct browse_state {
    found_browse_hooks hooks;
    found_cursor at;
    // Held only for the length of a browse and emptied at its end, so nothing the caller captured
    // is kept afterwards.
    std::function<void(void*)> show;
    bool show_numbers = false;
    bool running = false;
    int answer = 0; ///< 0 running, 1 accepted, -1 cancelled
    forms::FI_form* form = nullptr;
};

browse_state& S() {
    static browse_state s;
    return s;
}

void show_tag_number() {
    auto& s = S();
    if (!s.show_numbers || !s.form) return;
    const int n = s.hooks.tag_number ? s.hooks.tag_number(s.at.entry()) : 0;
    forms::FIfield_set_text(s.form, g::tag_number, 0, 0, base::format("%d", n), 0);
}

/// The motion gadgets locked away and the panel drawn over their place.
void show_panel() {
    auto& s = S();
    if (s.hooks.lock_gadgets) s.hooks.lock_gadgets();
    // The mode button stands where the accept button goes.
    forms::FIgad_hide(s.form, browse_gadget::mode_button);
    // The buttons' group holds the panel's frame, which paints the whole panel: it goes first, or it
    // covers the steps drawn before it.
    forms::FIgad_show(s.form, g::buttons);
    forms::FIgad_show(s.form, g::steps);
    if (s.show_numbers) {
        show_tag_number();
    } else {
        forms::FIgad_hide(s.form, g::tag_number);
        forms::FIgad_hide(s.form, g::tag_caption);
    }
}

// The cursor moves first, so the tag number and the callback both see the new entry. An invalid
// cursor skips the callback.
void step(bool forward) {
    auto& s = S();
    s.at = forward ? found_cursor_next(found_list(), s.at) : found_cursor_prev(found_list(), s.at);
    show_tag_number();
    if (s.show && s.at.valid()) s.show(s.at.entry());
    // Showing an entry may move the main view, and the position form then shows its readouts again
    // over the panel.
    if (s.running && s.form) show_panel();
}

/// The number in field 111 moved by one, wrapping between 1 and the count.
void step_number(int by) {
    // The field's own text is the counter, and unreadable text counts as 1. With 5 entries, next
    // on 5 gives 6 and wraps to 1; previous on 1 gives 0 and wraps to 5.
    auto& s = S();
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(s.form, g::number, 0, 0, 32, text, select, position);
    const std::int64_t count = found_count();
    std::int64_t n = base::parse_int(text).value_or(1) + by;
    if (n < 1) n = count;
    if (n > count) n = 1;
    forms::FIfield_set_text(s.form, g::number, 0, 0, base::format("%6d", n), 0);
}

} // namespace

void found_browse_set_hooks(found_browse_hooks hooks) {
    S().hooks = std::move(hooks);
}

bool found_list_browsing() {
    return S().running;
}

void found_list_next() {
    step(true);
}
void found_list_prev() {
    step(false);
}

// The entry number and the cursor move separately: found_list_next and found_list_prev called
// directly leave field 111 as it was.
void found_browse_notify(int, int gadget, double, forms::FI_form*) {
    auto& s = S();
    switch (gadget) {
    case g::cancel:
        s.answer = -1;
        break;
    case g::accept:
        s.answer = 1;
        break;
    case g::previous:
        step_number(-1);
        found_list_prev();
        break;
    case g::next:
        step_number(1);
        found_list_next();
        break;
    default:
        break;
    }
}

int found_list_browse(const std::function<void(void*)>& show, bool show_numbers) {
    auto& s = S();
    s.show_numbers = show_numbers;
    s.answer = 0;
    s.at = found_cursor_first(found_list());
    s.show = show;
    s.form = s.hooks.position_form ? s.hooks.position_form() : nullptr;
    // Leaves before the form is touched, so there is nothing to restore; the caller sees the same
    // 0 as for an accept.
    if (!s.form || found_count() == 0) return 0;

    forms::FI_notify_routine saved;
    forms::FIf_get_notify_routine(s.form, saved);
    forms::FIf_set_notify_routine(s.form, found_browse_notify);
    forms::FIfield_set_text(s.form, g::count, 0, 0, base::format(" %5d ", int(found_count())), 0);
    forms::FIfield_set_text(s.form, g::number, 0, 0, "     1", 0);
    show_panel();
    s.running = true;
    const pn::FormKeptAbove kept(s.form);
    while (s.answer == 0) {
        std::uint32_t kind = 0;
        // A missing wait hook or a failed wait counts as cancel, since the loop would otherwise
        // spin without ever getting an answer.
        if (!s.hooks.wait || !s.hooks.wait(browse_event_mask, kind)) {
            s.answer = -1;
            break;
        }
        if (forms::FIlib_process_event(kind) != 0) continue;
        if (kind == browse_refresh_event && s.hooks.view_refresh)
            s.hooks.view_refresh();
        else
            forms::FIlib_discard_event(kind);
    }
    // Cleared before the panel is hidden, so that a step made from here on does not draw it again.
    s.running = false;
    forms::FIgad_hide(s.form, g::steps);
    forms::FIgad_hide(s.form, g::buttons);
    forms::FIgad_show(s.form, g::mode_button);
    forms::FIf_set_notify_routine(s.form, saved);
    if (s.hooks.restore_gadgets) s.hooks.restore_gadgets();
    s.show = {};
    return s.answer == -1 ? 1 : 0;
}
