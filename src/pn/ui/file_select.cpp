/*
 * Runs the form that selects or deselects loaded files by a wildcard pattern, and formats the rows
 * of the loaded-file lists. Text from the pattern field is stored in one shared state; Select and
 * Deselect hand that stored pattern to the hook and show the number it reports. The hook has to be
 * set beforehand, or a press reports 0 matches. The pattern outlives the form and fills the field
 * again at the next opening.
 */
#include "pn/ui/file_select.hpp"

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/library.hpp"
#include "pn/model/file_table.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/idle_marking.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

constexpr std::string_view select_form_file = "fselect.frm";
constexpr int gadget_pattern = 11;
constexpr int gadget_select = 12;
constexpr int gadget_deselect = 13;
constexpr int gadget_count = 15;
/// How far the form sits left of and above the parent's centre.
constexpr int offset_left = 20, offset_up = 40;

struct file_select_state {
    std::string pattern = "*";
    file_select_hooks hooks;
};

file_select_state& state() {
    static file_select_state s;
    return s;
}

void start_pattern_entry(forms::FI_form* form) {
    const int end = int(state().pattern.size());
    forms::FIfield_edit_at(form, gadget_pattern, 0, 0, 0, 0, end, end);
}

void read_pattern(forms::FI_form* form) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, gadget_pattern, 0, 0, int(file_select_pattern_limit) + 1, text, select,
                            position);
    // Holds the kept pattern to 19 characters however much the library hands back.
    if (text.size() > file_select_pattern_limit) text.resize(file_select_pattern_limit);
    state().pattern = text;
}

// The form is off the screen while the hook runs and comes back with the new count. Entry in the
// pattern field is then started again, at the end of the text.
void select_matching(forms::FI_form* form, bool on) {
    forms::FIf_hide(form);
    const auto& hooks = state().hooks;
    const int matched = hooks.select_files ? hooks.select_files(on, state().pattern) : 0;
    forms::FIgad_set_text(form, gadget_count, base::format("%d File(s) Matched", matched));
    forms::FIgad_show(form, gadget_count);
    forms::FIf_show(form);
    start_pattern_entry(form);
}

} // namespace

void set_file_select_hooks(file_select_hooks hooks) {
    state().hooks = std::move(hooks);
}

const std::string& file_select_pattern() {
    return state().pattern;
}

void reset_file_select() {
    state() = file_select_state{};
}

void select_loaded_file(forms::FI_form* parent) {
    int done = form_running;
    // Ends the loop below by writing the local done; the form is destroyed before this function
    // returns, so the captured reference stays valid.
    auto notify = [&done](int, int gadget, double, forms::FI_form* f) {
        if (gadget == forms::FI_LABEL_ACCEPT) done = form_accepted;
        if (gadget == gadget_pattern) {
            // The count on show belongs to the previous pattern.
            forms::FIgad_hide(f, gadget_count);
            read_pattern(f);
        }
        if (gadget == gadget_select || gadget == gadget_deselect) select_matching(f, gadget == gadget_select);
    };
    forms::FI_form* form = nullptr;
    const forms::FI_status status = forms::FIf_new(file_select_form_label, select_form_file, notify, form);
    if (status != forms::FI_ST_OK) {
        winsys::Note_printf("Error (%d): creating file select form\n", int(status));
        return;
    }
    int px = 0, py = 0, pw = 0, ph = 0, w = 0, h = 0;
    if (parent) {
        forms::FIf_get_origin(parent, px, py);
        forms::FIf_get_size(parent, pw, ph);
    }
    forms::FIf_get_size(form, w, h);
    // A 200 x 100 form over a 400 x 300 parent at (100, 100) goes to x = 100 + 200 - 100 - 20 =
    // 180 and y = 100 + 150 - 50 - 40 = 160.
    forms::FIf_set_origin(form, px + pw / 2 - w / 2 - offset_left, py + ph / 2 - h / 2 - offset_up);
    forms::FIgad_hide(form, gadget_count);
    forms::FIfield_set_text(form, gadget_pattern, 0, 0, state().pattern, 0);
    forms::FIf_show(form);
    start_pattern_entry(form);
    // Keys belong to the pattern field here: every kind goes to the forms, none becomes a button.
    {
        const FormKeptAbove kept(form);
        while (done == form_running) {
            std::uint32_t kind = 0;
            // A failed wait ends the form just as the close button does.
            if (input_wait_for_user(mask_modal_form, kind) != 0 || kind == 0) break;
            if (forms::FIlib_process_event(kind) == 0) forms::FIlib_discard_event(kind);
        }
    }
    forms::FIf_destroy(form);
}

std::string format_file_row(int row) {
    const auto& order = file_table_by_name();
    // Entry 0 of the order is never a row: row 0 is order[1], so an order of 3 entries has rows 0
    // and 1.
    if (row < 0 || std::size_t(row) + 1 >= order.size()) return {};
    const file_entry* entry = file_table_entry(order[std::size_t(row) + 1]);
    if (!entry) return {};
    return base::format("%s%s", entry->directory ? *entry->directory : std::string(), entry->name);
}

} // namespace pn
