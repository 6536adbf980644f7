/*
 * Drives one modal form from a single static state object: creating it stores the form and the
 * template values, a run shows it and waits until the notify callback sets the done flag, and
 * destroying it resets the whole state. OK and Apply share one import path, which turns the
 * selected colour table into a palette, writes assignments for each selected design file and then
 * shows the result. Message boxes use the form's last known origin, which is refreshed whenever
 * the form is shown. The file names must be set before a run, because the run copies them into the
 * list.
 */
#include "pn/materials/vlt_form.hpp"

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/assign_operations.hpp"
#include "pn/materials/colour_table.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/form_common.hpp"
#include "pn/materials/loaded_files.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/start_picker.hpp"
#include "winsys/streams.hpp"

namespace {

using namespace forms;
namespace g = mat_vlt_gadget;

constexpr const char* table_filter = "ZEPS Color Table (*.tbl)";
constexpr std::uint32_t table_picker_flags = pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;

struct vlt_state {

    // Null until creation succeeds and again after destruction; running then returns at once.
    FI_form* form = nullptr;
    mat_values template_values;
    std::string table_dir, filter;
    // first_run makes the table list start in the current directory once; later runs keep the
    // directory and filter the user left.
    bool first_run = true, done = false;
    int box_x = 0, box_y = 0;
    std::vector<std::string> files;
};

vlt_state& state() {
    static vlt_state s;
    return s;
}

pn::mat_editor_state& shared() {
    return pn::mat_editor();
}

void box(int type, pn::box_text a, pn::box_text b = std::nullopt) {
    pn::error_box(a, b, std::nullopt, type, state().box_x, state().box_y);
}

std::vector<int> selected_rows(int label) {
    return mat_form_selected_rows(state().form, label);
}

std::string design_file_of_row(int row) {
    return mat_form_design_file(shared(), state().form, g::files, row);
}

void fill_files() {
    mat_form_fill_design_files(shared(), state().form, g::files, state().files);
}

void fill_tables() {
    pn::list_dir_files(state().form, g::tables, state().table_dir, state().filter, false);
}

// No question is put when no plain file has the palette's path.
bool may_write_palette(const std::string& palette_path) {
    if (!pn::is_plain_file(palette_path)) return true;
    const std::string name(pn::path_base(palette_path));
    return pn::ask_yes_no("Create Material File",
                          base::format(" Palette file, %s, exists.", base::text_of_host_name(name)),
                          "   Overwrite existing definition?", std::nullopt, "Yes", "No", pn::answer_yes,
                          false, state().box_x, state().box_y) == pn::answer_yes;
}

/// OK and Apply: true when the materials were made, assigned and shown.
bool import_table() {
    auto& s = state();
    const int table_row = pn::list_next_selected(s.form, g::tables, 0);
    if (table_row < 0) {
        box(pn::box_error, "      No ZEPS VLT selected.");
        return false;
    }
    const std::string table = pn::list_row_name(s.form, g::tables, table_row, s.table_dir);
    const std::string palette = mat_vlt_palette_path(s.table_dir, table);
    // Checked before the overwrite question, so the user is not asked about a palette for a table
    // that is not there.
    if (!pn::is_plain_file(s.table_dir + table)) {
        box(pn::box_error, "      Cannot open vlt file.");
        return false;
    }
    if (!may_write_palette(palette)) return false;
    const std::optional<mat_vlt_import> made =
        mat_vlt_read_table(s.table_dir + table, palette, s.template_values);
    if (!made) {
        box(pn::box_error, "      Cannot open vlt file.");
        return false;
    }
    // The user agreed to overwrite the file, also one the palette reader refused.
    if (mat_palette* written = mat_palette_find_loaded(palette)) written->foreign_file = false;
    const std::vector<int> levels = mat_form_selected_levels(s.form, g::levels);
    const std::vector<int> colours = selected_rows(g::colours);
    std::vector<std::string> files;
    std::vector<std::string> failures;
    // Each design file gets its own material table, named after it with "mat". Colours are
    // assigned one at a time because each has its own material: with colours 3 and 5 selected, the
    // list {3} goes to the material named for 3 and {5} to the one named for 5, both on all the
    // selected levels.
    for (int row : selected_rows(g::files)) {
        const std::string file = design_file_of_row(row);
        files.push_back(file);
        const std::string table_name = mat_make_file_name(file, "mat");
        for (int c : colours)
            mat_assign_list(table_name, levels, std::vector<int>{c}, palette, mat_vlt_material_name(c));
        // Saving happens once per design file, and a failure does not stop the loop: the remaining
        // files are still tried and the failures are gathered for the check below.
        if (!colours.empty()) {
            std::vector<std::string> failed = mat_save_and_free_all();
            failures.insert(failures.end(), failed.begin(), failed.end());
        }
    }
    if (files.empty() || colours.empty()) {
        mat_free_all();
        box(pn::box_warning, "          No assignment made.", "  Must specify file, level and color.");
        return false;
    }
    if (!failures.empty()) {
        // What could not be written stays for another try; Cancel discards it.
        box(pn::box_error, "Material file not saved:", failures.front());
        return false;
    }
    mat_free_all();
    // Hidden only once everything was saved, so on each failing path above the form is still up
    // with its selections. After Apply, notify shows it again.
    FIf_hide(s.form);
    mat_apply_assignment(mat_marks_for_files(files, levels, colours), nullptr, &made->colours, "");
    return true;
}

// The origin is read after the form is shown, so later boxes and questions follow a form that the
// user has moved.
void show() {
    auto& s = state();
    FIf_show(s.form);
    shared().active_form = s.form;
    FIf_get_origin(s.form, s.box_x, s.box_y);
}

// An empty directory from the picker leaves the form as it was. The list is refilled only when
// directory or filter changed, and before the selection, since the chosen name must be among the
// rows to be selected. Just the first name is used, as an import takes one table.
void browse_tables() {
    auto& s = state();
    const std::vector<std::string> filters{s.filter, table_filter, "All Files (*)"};
    std::string dir, filter;
    const std::vector<std::string> names = pn::pick_files(
        "Select Color Table", s.table_dir, table_picker_flags, filters, &dir, &filter, mat_picker_place);
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    if (nearest != s.table_dir || (!filter.empty() && filter != s.filter)) {
        s.table_dir = nearest;
        if (!filter.empty()) s.filter = filter;
        fill_tables();
    }
    if (!names.empty()) pn::list_select_names(s.form, g::tables, std::span(names).first(1), 1);
}

void browse_files() {
    mat_form_browse_design_files(shared(), state().form, g::files, state().files);
}

// The lists' own buttons are dealt with first; what remains are the form's buttons. Setting done
// is what ends the modal loop.
void notify(int, int gadget, double, FI_form* form) {
    auto& s = state();
    if (mat_form_list_button(form, gadget)) return;
    switch (gadget) {
    // A failed import keeps the loop running, so the user can correct the selection and press OK
    // again.
    case g::ok:
        if (import_table())
            s.done = true;
        else
            show();
        break;
    case g::apply:
        import_table();
        show();
        break;
    // Also drops material files that an earlier OK or Apply could not save and left loaded.
    case g::cancel:
        mat_free_all();
        FIf_hide(form);
        s.done = true;
        break;
    case g::browse_tables:
        browse_tables();
        break;
    case g::browse_files:
        browse_files();
        break;
    default:
        break;
    }
}

} // namespace

bool mat_vlt_form_create() {
    pn::mat_editor_state& editor = pn::mat_editor();
    auto& s = state();
    FI_form* form =
        mat_form_new(mat_vlt_form_label, "mtvlt.frm", notify, editor, "Error (%d): creating zeps vlt form\n");
    if (!form) return false;
    // Stored only when the form exists, so a failed creation leaves the state unchanged. Later
    // edits in the material editor do not reach this copy.
    s.template_values = editor.values;
    s.form = form;
    return true;
}

void mat_vlt_form_set_files(const std::vector<std::string>& names) {
    state().files = names;
}

// The reset clears the design file names too, so they have to be set again for a new form.
void mat_vlt_form_destroy() {
    auto& s = state();
    if (s.form) FIf_destroy(s.form);
    // The colour-table directory and list belong to the form: a new one fills them at its first run.
    s = vlt_state{};
}

int mat_vlt_form_run() {
    auto& s = state();
    if (!s.form) return 0;
    // With design files given from outside, the user has no button to browse for others.
    if (shared().design_files_given)
        FIgad_hide(s.form, g::browse_files);
    else
        FIgad_show(s.form, g::browse_files);
    pn::center_form(s.form);
    show();
    pn::busy_cursor_over_form(s.form);
    if (s.first_run) {
        s.first_run = false;
        s.filter = table_filter;
        s.table_dir = pn::get_cur_dir();
        fill_tables();
    }
    // Refilled on each run, unlike the tables, because the names may have been replaced since the
    // last one.
    fill_files();
    pn::normal_cursor_over_form(s.form);
    // Cleared before the loop, since the previous run ended by setting it.
    s.done = false;
    mat_form_run_modal(s.form, s.done, s.done, g::ok, g::cancel);
    return 0;
}
