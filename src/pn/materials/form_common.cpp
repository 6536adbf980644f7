/*
 * Helpers for forms that are made from a file, run in a modal loop and read row by row through
 * their list fields. The list readers build on each other: levels come from selected rows, and a
 * design file's path comes from its row's name. The design directory and filter live in the editor
 * state passed in; browsing changes them there first and then refills the list from them, before
 * it selects the chosen files. Pickers are centred on the editor's active form when there is one.
 */
#include "pn/materials/form_common.hpp"

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/loaded_files.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/start_picker.hpp"
#include "winsys/streams.hpp"

namespace {

constexpr int key_return = 13, key_escape = 27;
constexpr int row_text_max = 4095;

} // namespace

forms::FI_form* mat_form_new(int label, std::string_view file_name, forms::FI_notify_routine notify,
                             const pn::mat_editor_state& shared, std::string_view failure_note) {
    forms::FI_form* form = nullptr;
    const forms::FI_status status = forms::FIf_new(label, file_name, std::move(notify), form);
    if (status != forms::FI_ST_OK) {
        winsys::Note_printf(failure_note, int(status));
        return nullptr;
    }
    if (shared.options & pn::mat_option::save_restore_forms) {
        // The attributes are read first and written back with one bit added, so those the form
        // already has are kept.
        std::uint32_t attributes = 0;
        forms::FIf_get_attributes(form, attributes);
        forms::FIf_set_attributes(form, attributes | forms::FI_FORM_SAVE_RESTORE);
    }
    return form;
}

// The loop reads `done` through its reference on each pass, so a notify routine ends it by setting
// the caller's variable. `set_done` must refer to that same variable, or the loop would go on
// after a failed step.
void mat_form_run_modal(forms::FI_form* form, const bool& done, bool& set_done, int ok, int cancel) {
    auto on_key = [&](int key) {
        if (key == key_return) pn::press_form_button(ok, form);
        if (key == key_escape) pn::press_form_button(cancel, form);
    };
    while (!done)
        if (!pn::modal_form_step(form, pn::mask_modal_form, on_key)) {
            // This frees without saving: unsaved changes are dropped, and pointers to tables,
            // palettes or materials are dead once the loop returns.
            mat_free_all();
            forms::FIf_hide(form);
            set_done = true;
        }
}

std::string mat_form_row_text(forms::FI_form* form, int label, int row) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, label, row, 0, row_text_max, text, select, position);
    return text;
}

std::vector<int> mat_form_selected_rows(forms::FI_form* form, int label) {
    std::vector<int> rows;
    // Each search resumes one row after the last hit, so the rows come out ascending and without
    // repeats. A negative row ends the loop, and an empty selection gives an empty vector.
    for (int row = pn::list_next_selected(form, label, 0); row >= 0;
         row = pn::list_next_selected(form, label, row + 1))
        rows.push_back(row);
    return rows;
}

std::vector<int> mat_form_selected_levels(forms::FI_form* form, int label) {
    std::vector<int> levels = mat_form_selected_rows(form, label);
    // Rows count from 0 and levels from 1: selected rows 0 and 4 become levels 1 and 5.
    for (int& l : levels)
        l += 1;
    return levels;
}

void mat_form_select_files(forms::FI_form* form, int label) {
    int n = 0;
    forms::FIfield_get_row_count(form, label, n);
    for (int row = 0; row < n; ++row) {
        const std::string text = mat_form_row_text(form, label, row);
        // Only the last character is tested: "parts/" is a directory and "a.dgn" a file. Directory
        // rows are set to 0 rather than skipped, which clears a selection they had before.
        const bool directory = !text.empty() && (text.back() == '/' || text.back() == '\\');
        forms::FIfield_set_select(form, label, row, 0, directory ? 0 : 1);
    }
}

std::string mat_form_design_file(const pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                 int row) {
    // A name that is not among the loaded files, or whose path comes back empty, falls through to
    // the design directory below.
    if (shared.design_files_given) {
        const int file = file_find_by_name(pn::list_row_name(form, label, row, {}));
        if (file >= 0) {
            std::string path = loaded_file_path(file);
            if (!path.empty()) return path;
        }
    }
    return shared.design_dir + pn::list_row_name(form, label, row, shared.design_dir);
}

void mat_form_fill_design_files(const pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                const std::vector<std::string>& names) {
    // `names` is used only in this branch; otherwise the list comes from the directory and the
    // filter.
    if (shared.design_files_given) {
        pn::list_clear(form, label);
        pn::list_fill_names(form, label, names, false, {});
    } else {
        pn::list_dir_files(form, label, shared.design_dir, shared.design_filter, false);
    }
}

bool mat_form_list_button(forms::FI_form* form, int gadget) {
    // Each list's buttons are numbered from the list itself: list + 1 selects all, list + 2
    // clears. The file list has its own select routine so that directories stay unselected. For
    // other gadgets false tells the caller that nothing was done here.
    constexpr int colours = 16, levels = 20, files = 24;
    switch (gadget) {
    case colours + 1:
        pn::list_select_all(form, colours);
        return true;
    case levels + 1:
        pn::list_select_all(form, levels);
        return true;
    case files + 1:
        mat_form_select_files(form, files);
        return true;
    case colours + 2:
        pn::list_deselect_all(form, colours);
        return true;
    case levels + 2:
        pn::list_deselect_all(form, levels);
        return true;
    case files + 2:
        pn::list_deselect_all(form, files);
        return true;
    default:
        return false;
    }
}

void mat_form_browse_design_files(pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                  const std::vector<std::string>& names) {
    constexpr std::uint32_t flags = pn::PICK_MULTI | pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;
    std::string dir, filter;
    const std::vector<std::string> chosen =
        pn::pick_files("Select Design Files", shared.design_dir, flags,
                       mat_design_file_filters(shared.design_filter), &dir, &filter, mat_picker_place);
    // Without a directory from the picker, the editor's directory, its filter and the list's
    // selection all stay as they are.
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    // The list is refilled only when the directory or the filter differs. An empty filter counts
    // as no change and does not overwrite the current one.
    if (nearest != shared.design_dir || (!filter.empty() && filter != shared.design_filter)) {
        shared.design_dir = nearest;
        if (!filter.empty()) shared.design_filter = filter;
        mat_form_fill_design_files(shared, form, label, names);
    }
    // This must follow the refill, because the names are selected among the rows the list holds
    // now. It also runs when nothing was refilled.
    pn::list_select_names(form, label, chosen, 1);
}

void mat_picker_place(forms::FI_form* picker) {
    forms::FI_form* active = pn::mat_editor().active_form;
    if (!active) {
        pn::picker_place(picker);
        return;
    }
    int x = 0, y = 0;
    pn::get_form_center(active, x, y);
    pn::center_form_at(picker, x, y);
}

std::vector<std::string> mat_design_file_filters(const std::string& current) {
    // The current filter comes first, so it is listed twice when it equals one of the fixed
    // entries.
    return {current,        "All Design Files    (*.dgn,*.dxf,*.dwg,*.dtm,*.pn,*.PN)",
            "(*.dgn)",      "(*.dxf)",
            "(*.dwg)",      "(*.dtm)",
            "(*.pn)",       "(*.PN)",
            "All Files (*)"};
}
