#include "pn/materials/vlt_form.hpp"

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/assign_operations.hpp"
#include "pn/materials/colour_table.hpp"
#include "pn/materials/editor_shared.hpp"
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
constexpr int key_return = 13, key_escape = 27;
constexpr int row_text_max = 4095;
constexpr std::uint32_t table_picker_flags = pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;
constexpr std::uint32_t design_picker_flags = pn::PICK_MULTI | pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;

struct vlt_state {
    mat_editor_shared* shared = nullptr;
    FI_form* form = nullptr;
    mat_values template_values;
    std::string table_dir, filter;
    bool first_run = true, done = false;
    int box_x = 0, box_y = 0;
    std::vector<std::string> files;
};

vlt_state& state() {
    static vlt_state s;
    return s;
}

mat_editor_shared& shared() {
    return *state().shared;
}

void box(int type, pn::box_text a, pn::box_text b = std::nullopt) {
    pn::error_box(a, b, std::nullopt, type, state().box_x, state().box_y);
}

std::string row_text(int label, int row) {
    std::string text;
    int select = 0, position = 0;
    FIfield_get_text(state().form, label, row, 0, row_text_max, text, select, position);
    return text;
}

std::vector<int> selected_rows(int label) {
    std::vector<int> rows;
    for (int row = pn::list_next_selected(state().form, label, 0); row >= 0;
         row = pn::list_next_selected(state().form, label, row + 1))
        rows.push_back(row);
    return rows;
}

std::string design_file_of_row(int row) {
    const std::string text = row_text(g::files, row);
    if (shared().design_files_given) {
        const int file = file_find_by_name(text);
        if (file >= 0) return loaded_file_path(file);
    }
    return shared().design_dir + text;
}

void fill_files() {
    if (shared().design_files_given) {
        pn::list_clear(state().form, g::files);
        pn::list_fill(state().form, g::files, 0, state().files);
    } else {
        pn::list_dir_files(state().form, g::files, shared().design_dir, shared().design_filter, false);
    }
}

void fill_tables() {
    pn::list_dir_files(state().form, g::tables, state().table_dir, state().filter, false);
}

bool may_write_palette(const std::string& palette_path) {
    if (!pn::is_plain_file(palette_path)) return true;
    const std::string name(pn::path_base(palette_path));
    return pn::ask_yes_no("Create Material File", base::format(" Palette file, %s, exists.", name),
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
    const std::string table = row_text(g::tables, table_row);
    const std::string palette = mat_vlt_palette_path(s.table_dir, table);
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
    std::vector<int> levels = selected_rows(g::levels);
    for (int& l : levels)
        l += 1;
    const std::vector<int> colours = selected_rows(g::colours);
    std::vector<std::string> files;
    std::vector<std::string> failures;
    for (int row : selected_rows(g::files)) {
        const std::string file = design_file_of_row(row);
        files.push_back(file);
        const std::string table_name = mat_make_file_name(file, "mat");
        for (int c : colours)
            mat_assign_list(table_name, levels, std::vector<int>{c}, palette, mat_vlt_material_name(c));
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
    mat_free_all();
    if (!failures.empty()) {
        box(pn::box_error, "Material file not saved:", failures.front());
        return false;
    }
    FIf_hide(s.form);
    if (shared().restore_screen_hooks) shared().restore_screen_hooks();
    mat_apply_assignment(mat_marks_for_files(files, levels, colours), nullptr, &made->colours, "");
    if (shared().install_screen_hooks) shared().install_screen_hooks();
    return true;
}

void show() {
    auto& s = state();
    FIf_show(s.form);
    shared().active_form = s.form;
    FIf_get_origin(s.form, s.box_x, s.box_y);
}

void browse_tables() {
    auto& s = state();
    const std::vector<std::string> filters{s.filter, table_filter, "All Files (*)"};
    std::string dir, filter;
    const std::vector<std::string> names = pn::pick_files(
        "Select Color Table", s.table_dir, table_picker_flags, filters, &dir, &filter, nullptr);
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    if (nearest != s.table_dir || (!filter.empty() && filter != s.filter)) {
        s.table_dir = nearest;
        if (!filter.empty()) s.filter = filter;
        fill_tables();
    }
    if (!names.empty()) pn::list_select_text(s.form, g::tables, names.front());
}

void browse_files() {
    std::vector<std::string> filters{shared().design_filter,
                                     "All Design Files    (*.dgn,*.dxf,*.dwg,*.dtm,*.pn,*.PN)",
                                     "(*.dgn)",
                                     "(*.dxf)",
                                     "(*.dwg)",
                                     "(*.dtm)",
                                     "(*.pn)",
                                     "(*.PN)",
                                     "All Files (*)"};
    std::string dir, filter;
    const std::vector<std::string> names = pn::pick_files(
        "Select Design Files", shared().design_dir, design_picker_flags, filters, &dir, &filter, nullptr);
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    if (nearest != shared().design_dir || (!filter.empty() && filter != shared().design_filter)) {
        shared().design_dir = nearest;
        if (!filter.empty()) shared().design_filter = filter;
        fill_files();
    }
    pn::list_select_texts(state().form, g::files, names, 1);
}

void notify(int, int gadget, double, FI_form* form) {
    auto& s = state();
    switch (gadget) {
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
    case g::cancel:
        mat_free_all();
        FIf_hide(form);
        s.done = true;
        break;
    case g::colours_all:
        pn::list_select_all(form, g::colours);
        break;
    case g::levels_all:
        pn::list_select_all(form, g::levels);
        break;
    case g::files_all: {
        int n = 0;
        FIfield_get_row_count(form, g::files, n);
        for (int row = 0; row < n; ++row) {
            const std::string text = row_text(g::files, row);
            const bool directory = !text.empty() && (text.back() == '/' || text.back() == '\\');
            FIfield_set_select(form, g::files, row, 0, directory ? 0 : 1);
        }
        break;
    }
    case g::colours_clear:
        pn::list_deselect_all(form, g::colours);
        break;
    case g::levels_clear:
        pn::list_deselect_all(form, g::levels);
        break;
    case g::files_clear:
        pn::list_deselect_all(form, g::files);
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

void on_key(int key) {
    if (key == key_return) pn::press_form_button(g::ok, state().form);
    if (key == key_escape) pn::press_form_button(g::cancel, state().form);
}

} // namespace

bool mat_vlt_form_create(mat_editor_shared& editor) {
    auto& s = state();
    s.shared = &editor;
    FI_form* form = nullptr;
    const FI_status status = FIf_new(mat_vlt_form_label, "mtvlt.frm", notify, form);
    if (status != FI_ST_OK) {
        winsys::Note_printf("Error (%d): creating zeps vlt form\n", int(status));
        return false;
    }
    if (editor.options & mat_editor_option::save_restore_forms) {
        std::uint32_t attributes = 0;
        FIf_get_attributes(form, attributes);
        FIf_set_attributes(form, attributes | FI_FORM_SAVE_RESTORE);
    }
    s.template_values = editor.values;
    s.form = form;
    return true;
}

void mat_vlt_form_set_files(const std::vector<std::string>& names) {
    state().files = names;
}

void mat_vlt_form_destroy() {
    auto& s = state();
    if (s.form) FIf_destroy(s.form);
    s.form = nullptr;
}

int mat_vlt_form_run() {
    auto& s = state();
    if (!s.form || !s.shared) return 0;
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
    fill_files();
    pn::normal_cursor_over_form(s.form);
    s.done = false;
    while (!s.done)
        if (!pn::modal_form_step(s.form, pn::mask_modal_form, on_key)) {
            mat_free_all();
            FIf_hide(s.form);
            s.done = true;
        }
    return 0;
}
