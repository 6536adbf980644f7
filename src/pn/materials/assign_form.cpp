/*
 * Drives the modal dialog that puts a palette's material on levels and colours of design files,
 * takes it off again or looks it up. Gadget events arrive in notify, which calls one handler for
 * each action; the handlers read the form's lists into a request, pass it to the assign operations
 * and hand the resulting marks to the main view. The chosen palette, material and values live in
 * the shared editor state, so the define form and the preview work on the same choice. The form
 * must be created before it runs, and shown before its preview is drawn.
 */
#include "pn/materials/assign_form.hpp"

#include <algorithm>

#include "base/host_names.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/assign_operations.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/form_common.hpp"
#include "pn/materials/loaded_files.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/materials/palette_lists.hpp"
#include "pn/materials/picked_element.hpp"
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
namespace g = mat_assign_gadget;

// Offsets from the form's corner to its message boxes: a form at (100, 200) puts them at (114,
// 247).
constexpr int box_offset_x = 14, box_offset_y = 47;
constexpr int preview_inset = 2;
// Same idea for the yes/no questions, which sit further in: a form at (100, 200) asks at (447,
// 336).
constexpr int question_offset_x = 347, question_offset_y = 136;
constexpr std::uint32_t palette_picker_flags = pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;

struct assign_state {

    // Null until creation succeeds and again after destruction; the run and the preview test it
    // before use.
    FI_form* form = nullptr;
    // The modal loop ends when a handler sets this: a successful OK, or Cancel.
    bool done = false;
    // Copy of the box position taken when the form was last shown or moved, so a box needs no live
    // query of the form.
    int box_x = 0, box_y = 0;
    std::vector<std::string> files;
};

// A single static instance: there is one assign form at a time, and its state outlasts each run.
assign_state& state() {
    static assign_state s;
    return s;
}

pn::mat_editor_state& shared() {
    return pn::mat_editor();
}

void box(int type, pn::box_text a, pn::box_text b = std::nullopt, pn::box_text c = std::nullopt) {
    pn::error_box(a, b, c, type, state().box_x, state().box_y);
}

std::string row_text(int label, int row) {
    return mat_form_row_text(state().form, label, row);
}

std::vector<int> selected_rows(int label) {
    return mat_form_selected_rows(state().form, label);
}

std::vector<int> selected_levels() {
    return mat_form_selected_levels(state().form, g::levels);
}

// A list row is only a position; the editor state is needed to turn it into the design file's
// name.
std::string design_file_of_row(int row) {
    return mat_form_design_file(shared(), state().form, g::files, row);
}

std::vector<std::string> selected_files() {
    std::vector<std::string> files;
    for (int row : selected_rows(g::files))
        files.push_back(design_file_of_row(row));
    return files;
}

// Must run after the form is shown or moved, otherwise later boxes open at the old place.
void note_origin() {
    int x = 0, y = 0;
    FIf_get_origin(state().form, x, y);
    state().box_x = x + box_offset_x;
    state().box_y = y + box_offset_y;
}

// Showing, becoming the editor's active form and noting the origin belong together; handlers that
// hid the form come back through here rather than calling FIf_show alone.
void display() {
    FIf_show(state().form);
    shared().active_form = state().form;
    note_origin();
}

/// The editor's preview of its material, drawn in this form's square.
void preview(bool with_background, bool) {
    FI_form* f = state().form;
    // Without a form or an open window there is nothing to draw into, so the call does nothing.
    if (!f || f->window < 0) return;
    int x = 0, y = 0;
    FIgad_get_origin(f, g::preview, x, y);
    // The preview is drawn in window coordinates, so its target is set again before each redraw;
    // the inset moves the picture 2 units in from the gadget's corner. The state function goes
    // along as the callback.
    pn::mat_panel_set_other_preview(f->window, x + preview_inset, y + preview_inset, mat_assign_show_state);
    pn::mat_preview_redraw(with_background, true);
}

void fill_files() {
    mat_form_fill_design_files(shared(), state().form, g::files, state().files);
}

// The order matters: the palette field gets its name and selection first, because the material
// list is then filled from what that field holds.
void fill_palettes() {
    FI_form* f = state().form;
    pn::list_dir_files(f, g::palette, shared().palette_dir, shared().palette_filter, true);
    pn::field_set_name(f, g::palette, shared().palette_name);
    pn::popup_list_select_name(f, g::palette, shared().palette_name);
    mat_list_palette_materials(f, g::palette, g::materials, shared().palette_dir);
}

/// Fetches the chosen material into the editor; false when none is chosen or it cannot be had.
bool fetch_chosen() {
    auto chosen =
        mat_get_selected_material(state().form, g::palette, g::materials, shared().palette_dir, false);
    // Nothing is written before this test, so a failed fetch leaves the editor's previous name and
    // values together.
    if (!chosen) return false;
    shared().material_name = chosen->name;
    shared().values = chosen->values;
    return true;
}

/// Selects the editor's material in the list and fetches it; empties the name when it is not there.
void select_current_material() {
    const int row = pn::list_select_text(state().form, g::materials, shared().material_name);
    // A name that is not in the current palette is forgotten, so the editor does not go on naming
    // a material the list cannot show.
    if (row < 0) {
        shared().material_name.clear();
        return;
    }
    FIfield_set_active_row(state().form, g::materials, row, 0);
    // Only a successful fetch is passed on to the define form's values.
    if (fetch_chosen()) pn::mat_define_set_values(shared().values, false);
}

// The material can be selected only once the palette's materials are listed, hence palettes first.
void setup() {
    FI_form* f = state().form;
    pn::busy_cursor_over_form(f);
    fill_palettes();
    select_current_material();
    fill_files();
    pn::normal_cursor_over_form(f);
}

/// The palette and material the user chose, or an error box.
bool read_material_choice(mat_assign_request& r) {
    const std::string palette = mat_palette_gadget_name(state().form, g::palette, shared().palette_dir);
    if (palette.empty()) {
        box(pn::box_error, "           No palette selected.");
        return false;
    }
    const int row = pn::list_next_selected(state().form, g::materials, 0);
    if (row < 0) {
        box(pn::box_error, "     No material definition selected.");
        return false;
    }
    r.material = row_text(g::materials, row);
    if (r.material.empty()) {
        box(pn::box_error, " No material definition selected.");
        return false;
    }
    // The shared palette name changes only after all checks have passed; a refused choice leaves
    // it as it was. The path is a plain join, so the directory has to end in a slash: "/pal/" and
    // "stone.pal" give "/pal/stone.pal".
    shared().palette_name = palette;
    r.palette_path = shared().palette_dir + palette;
    return true;
}

// Reads the form's origin afresh instead of using the noted box position. Any answer other than
// Yes counts as a refusal.
bool ask_overwrite(const char* line) {
    int x = 0, y = 0;
    FIf_get_origin(state().form, x, y);
    return pn::ask_yes_no("Warning", line, "      Overwrite existing file(s)?", std::nullopt, "Yes", "No",
                          pn::answer_yes, false, x + question_offset_x,
                          y + question_offset_y) == pn::answer_yes;
}

/// Reports a failed save and keeps the form open.
bool report(const mat_assign_outcome& out, const char* nothing_made) {
    switch (out.status) {
    case mat_assign_status::done:
        return true;
    case mat_assign_status::no_file:
        box(pn::box_warning, nothing_made, "  Must specify file, level and color.");
        return false;
    case mat_assign_status::unstorable_name:
        box(pn::box_error, "The material name cannot be kept", "in a material file: it must begin",
            "with a letter or digit.");
        return false;
    // The user has just answered No, so no further box is needed.
    case mat_assign_status::declined:
        return false;
    case mat_assign_status::write_failed:
        // Shows the first failure only. Taking the front is valid because write_failed is set only
        // when the failure list is not empty.
        box(pn::box_error, "Material file not saved:", out.failures.front());
        return false;
    }
    return false;
}

// The form is hidden before the views are redrawn and stays hidden; a caller that continues must
// call display(). Null values make the marked records return to their colour-table colours.
void apply_to_views(const mat_assign_outcome& out, const mat_values* values, const std::string& name) {
    FIf_hide(state().form);
    mat_apply_assignment(out.marks, values, nullptr, name);
}

/// OK and Apply: true when the assignment was made and shown.
bool assign() {
    mat_assign_request r;
    if (!read_material_choice(r)) return false;
    r.levels = selected_levels();
    r.colours = selected_rows(g::colours);
    r.design_files = selected_files();
    const std::optional<mat_values> values = mat_fetch(r.palette_path, r.material);
    // When the fetch gives nothing, the values already in the editor are the ones applied to the
    // views below.
    if (values) shared().values = *values;
    shared().material_name = r.material;
    const mat_assign_outcome out =
        mat_assign_to_files(r, [] { return ask_overwrite("Material file(s) exist in unknown format"); });
    // Views change only after a successful save, so the screen does not show an assignment that
    // the material files lack.
    if (!report(out, "          No assignment made.")) return false;
    apply_to_views(out, &shared().values, r.material);
    return true;
}

// Asks first, then follows the same path as an assignment, but with null values and an empty name.
// The selections are cleared only at the end, so a refusal or a failed save keeps them for another
// try.
void delete_assignments() {
    int x = 0, y = 0;
    FIf_get_origin(state().form, x, y);
    if (pn::ask_yes_no("Delete Assignment", "Delete assignments for the levels, colors,",
                       "          and files selected?", std::nullopt, "Yes", "No", pn::answer_yes, false,
                       x + question_offset_x, y + question_offset_y) != pn::answer_yes)
        return;
    mat_assign_request r;
    r.levels = selected_levels();
    r.colours = selected_rows(g::colours);
    r.design_files = selected_files();
    const mat_assign_outcome out =
        mat_unassign_from_files(r, [] { return ask_overwrite("Material file(s) exist in another format"); });
    if (!report(out, "           No deletion made.")) return;
    apply_to_views(out, nullptr, "");
    // The form was hidden for the redraw; it has to be back before the preview, which needs its
    // window.
    display();
    preview(true, true);
    for (int label : {g::files, g::colours, g::levels})
        pn::list_deselect_all(state().form, label);
}

/// Exactly one selected row, or the box for none or several.
bool one_selected(int label, const char* none, const char* several, int& row) {
    const std::vector<int> rows = selected_rows(label);
    if (rows.empty()) {
        box(pn::box_note, none);
        return false;
    }
    if (rows.size() > 1) {
        box(pn::box_error, several, "      Show Material requires one   ",
            "        file, level, and color.    ");
        return false;
    }
    row = rows.front();
    return true;
}

// The three checks stop at the first that fails, so the user gets one box at a time, in the order
// file, colour, level.
void show_material() {
    int file = 0, colour = 0, level = 0;
    if (!one_selected(g::files, "        No design file selected.", "    Multiple design files selected.",
                      file) ||
        !one_selected(g::colours, "             No color selected.", "   Multiple color numbers selected.",
                      colour) ||
        !one_selected(g::levels, "            No level selected.", "       Multiple levels selected.", level))
        return;
    const std::string table = mat_make_file_name(design_file_of_row(file), "mat");
    // Level rows count from 0 and levels from 1, so row 4 asks for level 5; a colour row is the
    // colour index itself.
    const mat_assignment a = mat_lookup_assignment(table, level + 1, colour);
    if (!a.found) {
        box(pn::box_note, "            No assignment exists.");
        return;
    }
    std::string dir, name;
    // Three cases. "/pal/stone.pal" with an existing "/pal" switches to that directory; a palette
    // stored without a directory keeps the current palette directory; one whose directory is gone
    // is looked for by its bare name in the editor's current directory.
    if (pn::path_split(a.palette, &dir, &name) && pn::dir_exists(dir))
        shared().palette_dir = dir + "/";
    else if (!pn::path_split(a.palette, &dir, &name))
        name = a.palette;
    else
        shared().palette_dir = shared().current_dir;
    shared().palette_name = name;
    shared().material_name = a.material;
    fill_palettes();
    select_current_material();
    preview(false, true);
}

void browse_design_files() {
    mat_form_browse_design_files(shared(), state().form, g::files, state().files);
}

void browse_palette() {
    const std::vector<std::string> filters{shared().palette_filter, "Palettes (*.pal)", "All Files (*)"};
    std::string dir, filter;
    const std::vector<std::string> names =
        pn::pick_files("Select Palette File", shared().palette_dir + shared().palette_name,
                       palette_picker_flags, filters, &dir, &filter, mat_picker_place);
    // An empty directory means nothing was picked, and palette, directory and filter stay
    // untouched.
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    const bool moved =
        nearest != shared().palette_dir || (!filter.empty() && filter != shared().palette_filter);
    if (moved) {
        shared().palette_dir = nearest;
        if (!filter.empty()) shared().palette_filter = filter;
    }
    // A picked file becomes the palette. With a new directory or filter but no file, the old
    // palette and material names are cleared, since they belonged to the earlier listing.
    if (!names.empty()) {
        shared().palette_name = names.front();
    } else if (moved) {
        shared().palette_name.clear();
        shared().material_name.clear();
    }
    fill_palettes();
}

// A missing pattern or bump map file only brings a warning; the material is still taken into the
// editor and previewed.
void choose_material() {
    if (!fetch_chosen()) return;
    const mat_values& v = shared().values;
    if (!v.pattern.empty() && !pn::is_plain_file(v.pattern))
        box(pn::box_warning, "     Load of pattern file failed.", base::text_of_host_name(v.pattern));
    if (!v.bump_map.empty() && !pn::is_plain_file(v.bump_map))
        box(pn::box_warning, "    Load of bump map file failed.", base::text_of_host_name(v.bump_map));
    pn::mat_define_set_values(shared().values, false);
    preview(false, true);
}

// The form is hidden while the user picks in the view and shown again whether or not something was
// picked, in which case the lists keep their selections.
void pick_element() {
    FI_form* f = state().form;
    FIf_hide(f);
    const std::optional<mat_picked_element> picked = mat_show_picked();
    if (picked) {
        pn::list_deselect_all(f, g::files);
        std::string dir, name;
        if (pn::path_split(picked->file, &dir, &name)) {
            shared().design_dir = dir + "/";
            // The file list follows the picked element's directory, unless the design files were
            // given beforehand and the list is fixed.
            if (!shared().design_files_given) fill_files();
        }
        const std::string row = name.empty() ? picked->file : name;
        auto select_active = [&](int label, int r) {
            // A file that is not in the list gives a negative row and leaves the file list without
            // a selection.
            if (r < 0) return;
            FIfield_set_select(f, label, r, 0, 1);
            FIfield_set_active_row(f, label, r, 0);
        };
        select_active(g::files, pn::list_select_text(f, g::files, base::text_of_host_name(row)));
        pn::list_deselect_all(f, g::colours);
        pn::list_deselect_all(f, g::levels);
        select_active(g::colours, picked->colour);
        // Back from level to row: level 5 selects row 4.
        select_active(g::levels, picked->level - 1);
    }
    display();
    preview(true, true);
}

// Palette and material are stored in the editor before the define form starts, so it opens on this
// form's choice. Afterwards the lists are filled again, because palettes may have changed and the
// editor may name another material.
void define() {
    FIf_hide(state().form);
    shared().palette_name = mat_palette_gadget_name(state().form, g::palette, shared().palette_dir);
    const int row = pn::list_next_selected(state().form, g::materials, 0);
    shared().material_name = row >= 0 ? row_text(g::materials, row) : std::string();
    pn::mat_define_form_run();
    display();
    fill_palettes();
    select_current_material();
    preview(true, true);
}

void notify(int, int gadget, double, FI_form* form) {
    auto& s = state();
    // The lists' own buttons are finished here, without the busy cursor or the state refresh at
    // the end.
    if (mat_form_list_button(form, gadget)) return;
    pn::busy_cursor_over_form(form);
    switch (gadget) {
    // After a failed assignment the form is shown again and the loop goes on; success leaves it
    // hidden.
    case g::ok:
        if (assign())
            s.done = true;
        else
            display();
        break;
    case g::apply:
        assign();
        display();
        preview(true, true);
        break;
    case g::cancel:
        shared().palette_name = mat_palette_gadget_name(form, g::palette, shared().palette_dir);
        // Drops the loaded material tables without a save.
        mat_free_all();
        FIf_hide(form);
        s.done = true;
        break;
    case g::select_element:
        pick_element();
        break;
    case g::show_material:
        show_material();
        break;
    case g::delete_assignment:
        delete_assignments();
        break;
    case g::define:
        define();
        break;
    case g::browse_files:
        browse_design_files();
        break;
    case g::palette:
        shared().palette_name = mat_palette_gadget_name(form, g::palette, shared().palette_dir);
        mat_list_palette_materials(form, g::palette, g::materials, shared().palette_dir);
        break;
    case g::move: {
        int window = -1;
        pn::place_form_interactive(form, window, false, 0, 0, true);
        // Boxes and preview both depend on the form's position, so both are renewed after a move.
        note_origin();
        preview(true, true);
        break;
    }
    case g::materials:
        choose_material();
        break;
    case g::browse_palette:
        browse_palette();
        break;
    default:
        break;
    }
    // Runs after OK and Cancel as well; the function returns at once when the form has no window.
    mat_assign_show_state();
    pn::normal_cursor_over_form(form);
}

} // namespace

bool mat_assign_form_create() {
    pn::mat_editor_state& editor = pn::mat_editor();
    auto& s = state();
    FI_form* form = mat_form_new(mat_assign_form_label, "mtassign.frm", notify, editor,
                                 "Error (%d): creating assign material form\n");
    if (!form) return false;
    int sw = 0, sh = 0, fw = 0, fh = 0;
    pn::current_screen_size(sw, sh);
    FIf_get_size(form, fw, fh);
    // A screen width of 0 counts as unknown and keeps the first form. A form 1000 wide is replaced
    // on a screen of 800, but kept on one of 1000.
    if (sw > 0 && sw < fw) {
        FIf_destroy(form);
        form = mat_form_new(mat_assign_form_label, "mtasvga.frm", notify, editor,
                            "Error (%d): creating vga assign material form\n");
        if (!form) return false;
    }
    // Stored only at the end, so a failed creation leaves no half-made form behind in the state.
    s.form = form;
    return true;
}

// Only stores the names; the list shows them when it is next filled.
void mat_assign_form_set_files(const std::vector<std::string>& names) {
    state().files = names;
}

void mat_assign_form_destroy() {
    auto& s = state();
    if (s.form) FIf_destroy(s.form);
    // Clearing the pointer makes a second destroy harmless and a later run return at once.
    s.form = nullptr;
}

int mat_assign_form_run() {
    auto& s = state();
    if (!s.form) return 0;
    if (shared().design_files_given)
        FIgad_hide(s.form, g::browse_files);
    else
        FIgad_show(s.form, g::browse_files);
    if (shared().options & pn::mat_option::pick_elements) FIgad_show(s.form, g::select_element);
    pn::center_form(s.form);
    // Shown before setup, so the lists fill in a visible form and the preview has a window.
    display();
    setup();
    preview(true, true);
    mat_assign_show_state();
    // Reset on each run; the flag still holds true from the previous one.
    s.done = false;
    mat_form_run_modal(s.form, s.done, s.done, g::ok, g::cancel);
    return 0;
}

void mat_assign_show_state() {
    auto& s = state();
    if (!s.form || s.form->window < 0) return;
    const bool chosen = pn::list_next_selected(s.form, g::materials, 0) >= 0;
    if (chosen)
        FIgad_hide(s.form, g::undefined);
    else
        FIgad_show(s.form, g::undefined);
    // The flags describe the editor's values, which belong to a list choice only while a material
    // is selected, hence the test of chosen.
    const bool pixie = chosen && (shared().values.flags & (mat_flag::pixie_color | mat_flag::pixie_pattern));
    if (pixie)
        FIgad_show(s.form, g::pixie);
    else
        FIgad_hide(s.form, g::pixie);
}
