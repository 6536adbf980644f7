/*
 * Edits which levels are displayed, for the files and views selected in a modal form. A single
 * static state, reached through S(), holds the open form and two vectors that tie field rows to
 * file-table positions and to level categories. Events arrive in levels_form_notify; the level
 * buttons hold the setting being edited, sync_rows makes the category rows follow them, and apply
 * writes them out as two 32-bit words on Execute or Accept. With a levels_edit the words go into
 * the caller's arrays, otherwise through levels_set, followed by a redraw. The order is
 * levels_form_begin, events, levels_form_end, one form at a time.
 */
#include "pn/views/levels_form.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/host_names.hpp"
#include "base/natural_order.hpp"
#include "base/wildcard.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/model/file_table.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/file_select.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/view_hooks.hpp"

using namespace forms;
namespace g = levels_gadget;

namespace {

constexpr int levels_form_label = 110;
constexpr std::string_view levels_form_file = "levels.frm";
/// Categories on these levels are listed (a category on level 64 is not).
constexpr int listed_level_min = 1, listed_level_max = 63;
constexpr int whole_text = 1 << 20;

struct form_state {
    FI_form* form = nullptr;
    // Borrowed from the caller and used until levels_form_end, so it must outlive the form. Null
    // means a live edit.
    levels_edit* edit = nullptr;
    // Marked by apply where levels_set returns true and cleared once the view is redrawn, so a
    // second Execute without changes updates no view.
    std::array<bool, level_views> view_changed{};
    // Stays 0 while the form runs; levels_form_notify puts a result here, and levels_form_end also
    // accepts a negative value.
    int done = 0;
    std::vector<int> file_rows;   ///< file-table positions in the order of list 82
    std::vector<level_name> rows; ///< rows of the category list
};

form_state& S() {
    static form_state s;
    return s;
}

/// A file's row text: its logical name (text, as the design file stores it), else its host name as
/// the characters it holds.
std::string shown_name(const file_entry& e) {
    return e.logical_is_name ? base::text_of_host_name(e.name) : e.logical_name;
}

// The number a file's masks are stored under. A negative loader index counts as 0, while a
// position without a table entry gives -1, which apply skips.
int reference_of(int position) {
    const file_entry* e = file_table_entry(position);
    return e ? std::max(0, e->loader_index) : -1;
}

bool selected(int label, int row) {
    int sel = 0;
    FIfield_get_select(S().form, label, row, 0, sel);
    return sel != 0;
}

void show_error(int label) {
    FIgad_show(S().form, label);
}

void hide_errors() {
    FIgad_hide(S().form, g::no_view_error);
    FIgad_hide(S().form, g::no_file_error);
}

bool level_button_on(int level) {
    int state = 0;
    FIgad_get_state(S().form, g::first_level + level - 1, state);
    return state != 0;
}

/// Brings the category rows' selection in line with their level buttons.
void sync_rows() {
    // Several rows may carry the same level: with "Walls" and "Doors" both on level 5, switching
    // button 5 off deselects both. Column 0 alone is compared, so the two columns of a row must be
    // set together.
    auto& s = S();
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        const bool on = level_button_on(s.rows[r].level);
        if (on == selected(g::categories, int(r))) continue;
        FIfield_set_select(s.form, g::categories, int(r), 0, on ? 1 : 0);
        FIfield_set_select(s.form, g::categories, int(r), 1, on ? 1 : 0);
    }
}

void build_level_list() {
    auto& s = S();
    // The old rows are dropped first, since a shorter new list would otherwise leave some of them
    // at its end.
    FIfield_set_row_count(s.form, g::categories, 0);
    std::vector<level_name> all;
    const auto& names = levels_globals().names;
    for (std::size_t r = 0; r < s.file_rows.size(); ++r) {
        if (!selected(g::files, int(r))) continue;
        const auto position = std::size_t(s.file_rows[r]);
        // A file beyond the end of the name table adds no categories.
        if (position < names.size()) all.insert(all.end(), names[position].begin(), names[position].end());
    }
    // Sorting by name and then level puts the same category of two files side by side, so the loop
    // below can drop it by looking at the last kept row. Walls 5 from one file with Walls 5 and
    // Walls 7 from another leave two rows.
    std::stable_sort(all.begin(), all.end(), [](const level_name& a, const level_name& b) {
        const int c = base::natural_cmp(a.name, b.name);
        return c != 0 ? c < 0 : a.level < b.level;
    });
    s.rows.clear();
    for (const level_name& n : all) {
        if (n.level < listed_level_min || n.level > listed_level_max) continue;
        if (!s.rows.empty() && s.rows.back().name == n.name && s.rows.back().level == n.level) continue;
        s.rows.push_back(n);
    }
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        FIfield_set_text(s.form, g::categories, int(r), 0, s.rows[r].name, 0);
        FIfield_set_text(s.form, g::categories, int(r), 1, std::to_string(s.rows[r].level), 0);
    }
    sync_rows();
}

void set_all_levels(bool on) {
    for (int level = 1; level <= level_count; ++level)
        FIgad_set_state(S().form, g::first_level + level - 1, on ? 1 : 0);
    sync_rows();
}

void set_all_files(bool on) {
    for (std::size_t r = 0; r < S().file_rows.size(); ++r)
        FIfield_set_select(S().form, g::files, int(r), 0, on ? 1 : 0);
    build_level_list();
}

// Bit i of low is level i + 1 and bit i of high is level i + 33: level 10 is bit 9 of low (0x200),
// level 33 is bit 0 of high. set_buttons uses the same layout, and the two must stay in agreement.
void read_buttons(std::uint32_t& low, std::uint32_t& high) {
    low = high = 0;
    for (int i = 0; i < 32; ++i) {
        if (level_button_on(i + 1)) low |= 1u << i;
        if (level_button_on(i + 33)) high |= 1u << i;
    }
}

void set_buttons(std::uint32_t low, std::uint32_t high) {
    for (int i = 0; i < 32; ++i) {
        FIgad_set_state(S().form, g::first_level + i, int((low >> i) & 1u));
        FIgad_set_state(S().form, g::first_level + 32 + i, int((high >> i) & 1u));
    }
}

/// The words into the selected files' masks; false (with the error shown) when nothing is selected.
bool apply(std::uint32_t low, std::uint32_t high) {
    // Whole words are written, so a selected file takes the state of all the buttons, including
    // those the user has not touched since opening the form.
    auto& s = S();
    std::vector<int> views;
    // A levels_edit stands for a single view, so the Views field matters to a live edit alone.
    if (!s.edit) {
        for (int v = 0; v < level_views; ++v)
            if (selected(g::views, v)) views.push_back(v);
        if (views.empty()) {
            show_error(g::no_view_error);
            return false;
        }
    }
    bool any_file = false;
    for (std::size_t r = 0; r < s.file_rows.size(); ++r) {
        if (!selected(g::files, int(r))) continue;
        // Counted before the number is checked: a selected row whose file has no table entry is
        // passed over without raising the "no file" error.
        any_file = true;
        const int number = reference_of(s.file_rows[r]);
        if (number < 0) continue;
        if (s.edit) {
            if (s.edit->low && s.edit->high) {
                const auto need = std::size_t(number) + 1;
                // Files between the old end and this one get level_word_all, not zero. With 3
                // words and file number 5 the array grows to 6; entries 3 and 4 hold
                // level_word_all and entry 5 is then overwritten.
                if (s.edit->low->size() < need) s.edit->low->resize(need, level_word_all);
                if (s.edit->high->size() < need) s.edit->high->resize(need, level_word_all);
                (*s.edit->low)[std::size_t(number)] = low;
                (*s.edit->high)[std::size_t(number)] = high;
                s.edit->changed = true;
            }
            continue;
        }
        for (int v : views)
            if (levels_set(number, v, low, high)) s.view_changed[std::size_t(v)] = true;
    }
    if (!any_file) {
        show_error(g::no_file_error);
        return false;
    }
    return true;
}

void redraw_changed_views() {
    auto& s = S();
    // The stored masks are applied before the update of the views that depend on them.
    levels_apply_all();
    for (int v = 0; v < level_views; ++v) {
        if (!s.view_changed[std::size_t(v)]) continue;
        views_update(v);
        s.view_changed[std::size_t(v)] = false;
    }
}

void read_current_settings() {
    auto& s = S();
    std::string name;
    int sel = 0, pos = 0;
    // The whole name: a long logical name must not be cut before it is looked up.
    FIfield_get_text(s.form, g::read_file, 0, 0, whole_text, name, sel, pos);
    int found = -1;
    if (!name.empty())
        for (int p : s.file_rows)
            if (const file_entry* e = file_table_entry(p); e && shown_name(*e) == name) found = p;
    if (found < 0) {
        show_error(g::no_file_error);
        return;
    }
    int view = 0;
    FIfield_get_active_row(s.form, g::read_view, view, pos);
    // The row indexes the views, so it is brought into 0 to level_views - 1 whatever the field
    // reports.
    view = std::clamp(view, 0, level_views - 1);
    const int number = reference_of(found);
    std::uint32_t low = level_word_all, high = level_word_all;
    // The edited arrays win for their own view, so words already executed are read back. For
    // another view, or a file number past the end of either array, the live setting is read
    // instead.
    if (s.edit && view == s.edit->view && s.edit->low && s.edit->high &&
        std::size_t(number) < s.edit->low->size() && std::size_t(number) < s.edit->high->size()) {
        low = (*s.edit->low)[std::size_t(number)];
        high = (*s.edit->high)[std::size_t(number)];
    } else {
        levels_get(number, view, low, high);
    }
    // This changes the form alone; nothing is stored until apply runs.
    set_buttons(low, high);
    sync_rows();
}

/// The file to read settings from becomes the file just picked under Files; when the row was let
/// go, the first file still picked. With none picked the field keeps its file.
void read_from_picked_file(int row) {
    auto& s = S();
    int chosen = -1;
    // The event also comes when a row is deselected, so the row's selection is tested and not
    // taken for granted.
    if (row >= 0 && row < int(s.file_rows.size()) && selected(g::files, row)) {
        chosen = row;
    } else {
        for (std::size_t r = 0; r < s.file_rows.size() && chosen < 0; ++r)
            if (selected(g::files, int(r))) chosen = int(r);
    }
    if (chosen < 0) return;
    const file_entry* e = file_table_entry(s.file_rows[std::size_t(chosen)]);
    if (!e) return;
    // The text must come from shown_name, because read_current_settings finds the file again by
    // comparing that same text.
    FIfield_set_text(s.form, g::read_file, 0, 0, shown_name(*e), 0);
    for (std::size_t r = 0; r < s.file_rows.size(); ++r)
        FIfield_set_list_select(s.form, g::read_file, int(r), 0, int(r) == chosen ? 1 : 0);
}

void notify(int, int gadget, double value, FI_form*) {
    levels_form_notify(gadget, value);
}

void fill_file_lists() {
    auto& s = S();
    // This order is shared by the rows of Files and the list of read_file, so a row index in
    // either one leads through file_rows to the table position. Entries that are absent or not
    // registered are left out here, which is why the loops below use the entry without a null
    // test.
    s.file_rows.clear();
    for (std::uint16_t p : file_table_by_logical_name())
        if (file_table_entry(p) && file_table_entry(p)->registered) s.file_rows.push_back(p);
    FIfield_set_row_count(s.form, g::files, 0);
    FIfield_set_list_row_count(s.form, g::read_file, 0, 0);
    for (std::size_t r = 0; r < s.file_rows.size(); ++r) {
        const std::string name = shown_name(*file_table_entry(s.file_rows[r]));
        FIfield_set_text(s.form, g::files, int(r), 0, name, 0);
        FIfield_set_list_text(s.form, g::read_file, int(r), 0, name, r == 0 ? 1 : 0);
    }
    if (!s.file_rows.empty())
        FIfield_set_text(s.form, g::read_file, 0, 0, shown_name(*file_table_entry(s.file_rows[0])), 0);
}

} // namespace

FI_form* levels_form() {
    return S().form;
}

void levels_form_notify(int gadget, double value) {
    auto& s = S();
    // Events that come while the form is being created, before levels_form_begin has stored it,
    // are ignored.
    if (!s.form) return;
    hide_errors();
    std::uint32_t low = 0, high = 0;
    switch (gadget) {
    case g::select_files:
        // The file selection form works through this hook: its pattern and on/off choice end in
        // levels_form_select_files, which changes the rows of this form.
        pn::set_file_select_hooks({[](bool on, const std::string& pattern) {
            return levels_form_select_files(on ? 1 : 0, pattern);
        }});
        pn::select_loaded_file(s.form);
        break;
    case g::read_settings:
        read_current_settings();
        break;
    case g::all_on:
    case g::all_off:
        set_all_levels(gadget == g::all_on);
        break;
    case g::files:
        build_level_list();
        read_from_picked_file(int(value));
        break;
    case g::all_files:
    case g::clear_files:
        set_all_files(gadget == g::all_files);
        break;
    case g::categories: {
        const int row = int(value);
        // The button is set from the clicked row before sync_rows runs; the other way round,
        // sync_rows would put the row back to the button's old state.
        if (row >= 0 && row < int(s.rows.size()))
            FIgad_set_state(s.form, g::first_level + s.rows[std::size_t(row)].level - 1,
                            selected(g::categories, row) ? 1 : 0);
        sync_rows();
        break;
    }
    case g::accept:
        read_buttons(low, high);
        // When apply refuses, done stays 0 and the form remains open with its error shown. The
        // redraw of a live edit waits for levels_form_end.
        s.done = apply(low, high) ? levels_form_accepted : 0;
        break;
    case g::execute:
        read_buttons(low, high);
        // The form is hidden while the views are redrawn and then shown again. On a saved view's
        // arrays there is nothing to redraw. A later Cancel does not take back what was written
        // here.
        if (apply(low, high) && !s.edit) {
            FIf_hide(s.form);
            redraw_changed_views();
            FIf_show(s.form);
        }
        break;
    case g::cancel:
        s.done = levels_form_cancelled;
        break;
    default:
        if (gadget >= g::first_level && gadget < g::first_level + level_count) sync_rows();
        break;
    }
}

int levels_form_select_files(int state, std::string_view pattern) {
    auto& s = S();
    if (!s.form) return 0;
    int matched = 0;
    for (std::size_t r = 0; r < s.file_rows.size(); ++r) {
        const file_entry* e = file_table_entry(s.file_rows[r]);
        // Patterns are matched against the host name, even where the row shows a logical name.
        // Rows that do not match keep their selection, so several patterns add up.
        if (!e || !base::wildcard_match(pattern, base::text_of_host_name(e->name))) continue;
        FIfield_set_select(s.form, g::files, int(r), 0, state);
        ++matched;
    }
    if (matched) build_level_list();
    return matched;
}

bool levels_form_begin(levels_edit* edit) {
    auto& s = S();
    if (s.form) return false;
    // The category names come from levels_globals, so it has to be ready before build_level_list.
    if (!levels_globals().ready) levels_init();
    for (int f : {pn::field_prompt, pn::field_legend, pn::field_keyin})
        pn::msg_field_set(f, winsys::justify_left, " ");
    FIlib_init();
    FI_form* form = nullptr;
    if (!pn::create_app_form(levels_form_label, levels_form_file, notify, form, true) || !form) return false;
    // Stored before the lists are filled, as the helpers reach the form through S().
    s.form = form;
    s.edit = edit;
    s.done = 0;
    s.view_changed = {};
    // Reset here so that the caller learns of writes made during this session alone.
    if (edit) edit->changed = false;
    fill_file_lists();
    build_level_list();
    if (edit) {
        for (int v = 0; v < level_views; ++v)
            FIfield_set_select(form, g::views, v, 0, v == edit->view ? 1 : 0);
        FIgad_highlight(form, g::views);
        FIfield_set_active_row(form, g::read_view, edit->view, 0);
    }
    return true;
}

int levels_form_done() {
    return S().done;
}

int levels_form_end() {
    auto& s = S();
    if (!s.form) return levels_form_failed;
    // A modal loop that could no longer wait ends as a cancel.
    const int result = s.done < 0 ? levels_form_cancelled : s.done;
    for (int f : {pn::field_prompt, pn::field_legend, pn::field_keyin})
        pn::msg_field_set(f, winsys::justify_left, " ");
    FIf_destroy(s.form);
    s.form = nullptr;
    // Read before the edit pointer is cleared. Views marked by Accept are redrawn here, after the
    // form is destroyed; a cancel leaves the marks to be reset by the next levels_form_begin.
    const bool live = !s.edit;
    s.edit = nullptr;
    if (live && result != levels_form_cancelled) redraw_changed_views();
    return result;
}

int levels_form_open(levels_edit* edit) {
    auto& s = S();
    if (!levels_form_begin(edit)) return levels_form_failed;
    FIf_show(s.form);
    pn::run_form_modal(s.form, s.done);
    return levels_form_end();
}

int set_levels(int) {
    return levels_form_open(nullptr);
}

int cmd_level_settings(double) {
    // The outcome is dropped: the command returns 1 even after a cancel or when the form could not
    // be made.
    levels_form_open(nullptr);
    return 1;
}
