/*
 * Runs the modal form that gives a display set a material picked from a palette file. The entry
 * points wrap the caller's objects in a request, and run() shows the form, fills its lists from
 * that request and stays in the modal loop until a notification marks it done. Gadget events
 * arrive in dset_assign_notify, which works on the material editor's shared state; only accept()
 * writes through the request's pointers. The form and its state exist once, are created at the
 * first run and are kept for later ones.
 */
#include "pn/display_sets/assign_form.hpp"

#include <string>
#include <vector>

#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/material.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/form_common.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/palette_lists.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/start_picker.hpp"

namespace {

using namespace forms;
namespace g = dsassign_gadget;

/// Where the form's message boxes appear, from its origin.
constexpr int box_offset_x = 14, box_offset_y = 47;
constexpr int preview_inset = 2;
/// The palette picker appears this far inside the form.
constexpr int picker_offset = 20;
constexpr int window_area_refreshed = 2;
constexpr std::uint32_t palette_picker_flags = pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;

/// The set the form runs for: its name and the three things an accept changes.
struct assign_request {
    // The name is a copy, but the pointers lead to the caller's own objects, so they hold only
    // while run() is active.
    std::string name;
    std::optional<dset_material>* material = nullptr;
    std::uint32_t* colour = nullptr;
    bool* colour_flag = nullptr;
};

struct assign_state {
    dset_assign_hooks hooks;
    FI_form* form = nullptr;
    // Ends the modal loop once true; set by cancel() and by an accept that succeeded.
    bool done = false;
    // True only around the modal loop. Notifications and window events are ignored at other times,
    // so filling the gadgets beforehand does not set off the handlers.
    bool running = false;
    int box_x = 0, box_y = 0;
    assign_request request;
};

assign_state& S() {
    static assign_state s;
    return s;
}

pn::mat_editor_state& shared() {
    return pn::mat_editor();
}

// Null until dset_assign_form_create succeeds, and again after the form is destroyed.
FI_form* F() {
    return S().form;
}

// The notification handler has put up the busy cursor by the time an accept is refused, so the
// normal one is restored before the box waits for the user.
void error(pn::box_text line) {
    pn::normal_cursor_over_form(F());
    pn::error_box(line, std::nullopt, std::nullopt, pn::box_error, S().box_x, S().box_y);
}

// Taken anew at each display(), as the form may have another place by then. An origin of 100, 200
// puts the boxes at 114, 247.
void note_origin() {
    int x = 0, y = 0;
    FIf_get_origin(F(), x, y);
    S().box_x = x + box_offset_x;
    S().box_y = y + box_offset_y;
}

void display() {
    pn::mat_form_display(F());
    shared().active_form = F();
    note_origin();
}

/// "Undefined" while no material of the list is chosen.
void show_state() {
    // A negative window means the form is not on screen. The check matters because this routine is
    // also handed to the preview panel as a callback.
    if (!F() || F()->window < 0) return;
    if (pn::list_next_selected(F(), g::materials, 0) >= 0)
        FIgad_hide(F(), g::undefined);
    else
        FIgad_show(F(), g::undefined);
}

/// The editor's material on the sphere inside gadget 30.
void preview(bool with_background) {
    if (!F() || F()->window < 0) return;
    int x = 0, y = 0;
    FIgad_get_origin(F(), g::preview, x, y);
    pn::mat_panel_set_other_preview(F()->window, x + preview_inset, y + preview_inset, show_state);
    pn::mat_preview_redraw(with_background, true);
}

void window_event(int, int event, FI_form*) {
    if (!S().running || event != window_area_refreshed) return;
    pn::busy_cursor_over_form(F());
    preview(true);
    pn::normal_cursor_over_form(F());
}

void list_materials() {
    mat_list_palette_materials(F(), g::palette, g::materials, shared().palette_dir);
}

/// The palette directory's palettes in the palette gadget's list, the palette named and selected,
/// its materials listed.
void fill_palettes() {
    // The list has to be filled before the palette's name can be selected in it; the materials
    // come last because they depend on the palette gadget.
    pn::list_dir_files(F(), g::palette, shared().palette_dir, shared().palette_filter, true);
    pn::field_set_name(F(), g::palette, shared().palette_name);
    pn::popup_list_select_name(F(), g::palette, shared().palette_name);
    FIgad_show(F(), g::palette);
    list_materials();
}

/// The chosen material's values become the editor's; false when none is chosen or it cannot be had.
bool fetch_chosen() {
    auto chosen = mat_get_selected_material(F(), g::palette, g::materials, shared().palette_dir, false);
    if (!chosen) return false;
    shared().values = chosen->values;
    return true;
}

/// Selects the editor's material in the list and fetches it; false when it is not there.
bool select_current_material() {
    // The result tells only whether the row was found. It stays true when the material's values
    // could not be fetched, and the editor then keeps the values it had.
    const int row = pn::list_select_text(F(), g::materials, shared().material_name);
    if (row < 0) return false;
    FIfield_set_active_row(F(), g::materials, row, 0);
    if (fetch_chosen()) pn::mat_define_set_values(shared().values, false);
    return true;
}

std::string first_selected_material() {
    const int row = pn::list_next_selected(F(), g::materials, 0);
    return row >= 0 ? mat_form_row_text(F(), g::materials, row) : std::string();
}

/// The request's material, palette and directory become the editor's current ones.
void take_request_material() {
    const std::optional<dset_material>& material = *S().request.material;
    // A set without a material starts with no material name, so no row is looked for under an old
    // one; the editor's palette and directory stay as they were.
    if (!material) {
        shared().material_name.clear();
        return;
    }
    shared().values = material->values;
    shared().material_name = material->name;
    if (material->palette_name.empty()) return;
    std::string dir, name;
    // A palette name without a directory part is looked for in the directory the editor already
    // has.
    if (pn::path_split(material->palette_name, &dir, &name)) {
        // A palette whose directory is gone keeps the directory the editor had.
        if (pn::dir_exists(dir)) shared().palette_dir = dir + "/";
    } else {
        name = material->palette_name;
    }
    shared().palette_name = name;
}

void browse_palette() {
    // The filter in use is offered first, then the standard palette filter.
    const std::vector<std::string> filters{shared().palette_filter, pn::mat_palette_filter};
    int x = 0, y = 0;
    FIf_get_origin(F(), x, y);
    const pn::picker_setup_routine place = [x, y](FI_form* picker) {
        FIf_set_origin(picker, x + picker_offset, y + picker_offset);
    };
    std::string dir, filter;
    const std::vector<std::string> names =
        pn::pick_files("Select Palette File", shared().palette_dir + shared().palette_name,
                       palette_picker_flags, filters, &dir, &filter, place);
    bool moved = false;
    if (!dir.empty()) {
        const std::string nearest = pn::nearest_existing_dir(dir);
        // A new filter counts as a move even in the same directory, since it changes which
        // palettes are listed.
        moved = nearest != shared().palette_dir || (!filter.empty() && filter != shared().palette_filter);
        if (moved) {
            shared().palette_dir = nearest;
            if (!filter.empty()) shared().palette_filter = filter;
            pn::list_dir_files(F(), g::palette, shared().palette_dir, shared().palette_filter, true);
        }
    }
    if (!names.empty()) {
        shared().palette_name = names.front();
        pn::field_set_name(F(), g::palette, shared().palette_name);
        pn::popup_list_select_name(F(), g::palette, shared().palette_name);
        list_materials();
    } else if (moved) {
        // The old palette belongs to the list just replaced, so its name and materials are
        // cleared. When nothing was picked and nothing moved, the form stays as it was.
        shared().palette_name.clear();
        FIfield_set_text(F(), g::palette, 0, 0, "", 0);
        pn::list_clear(F(), g::materials);
    }
}

void define() {
    FIf_hide(F());
    // The shared state carries the choice into the define form and back: whatever palette and
    // material names it holds after that run are the ones listed and selected below.
    shared().palette_name = mat_palette_gadget_name(F(), g::palette, shared().palette_dir);
    shared().material_name = first_selected_material();
    pn::mat_define_form_run();
    display();
    fill_palettes();
    if (!select_current_material()) shared().material_name.clear();
    preview(true);
}

void cancel() {
    // The editor remembers what was chosen here although the set itself is left untouched.
    shared().palette_name = mat_palette_gadget_name(F(), g::palette, shared().palette_dir);
    shared().material_name = first_selected_material();
    mat_free_all();
    FIf_hide(F());
    S().done = true;
}

/// Gives the set the chosen material; false (with the reason shown) when none is chosen.
bool accept() {
    const std::string palette = mat_palette_gadget_name(F(), g::palette, shared().palette_dir);
    if (palette.empty()) {
        error("           No palette selected.");
        return false;
    }
    // Directory and name are joined as they are, so palette_dir has to end in a slash.
    const std::string path = shared().palette_dir + palette;
    const int row = pn::list_next_selected(F(), g::materials, 0);
    if (row < 0) {
        error("     No material definition selected.");
        return false;
    }
    const std::string name = mat_form_row_text(F(), g::materials, row);
    if (name.empty()) {
        error(" No material definition selected.");
        return false;
    }
    assign_request& r = S().request;
    if (!r.material || !r.colour_flag) return false;
    // Only a set that had no material gets its colour flag turned on; one that already had a
    // material keeps the flag as the caller passed it.
    if (!*r.material) {
        *r.material = dset_new_material();
        *r.colour_flag = true;
    }
    dset_material& m = **r.material;
    m.palette_name = path;
    m.name = name;
    // The name comes from the selected row, but the values come from the editor, where choosing a
    // row put them. The comment is dropped from the set's copy only.
    m.values = shared().values;
    m.values.comment.clear();
    *r.colour = dset_material_colour_word(m.values.color);
    shared().palette_name = palette;
    shared().material_name = name;
    mat_free_all();
    FIf_hide(F());
    return true;
}

void run(assign_request request) {
    auto& s = S();
    // Without a form the run ends here and the caller's objects stay unchanged.
    if (!dset_assign_form_create()) return;
    s.request = std::move(request);
    pn::center_form(F());
    display();
    FIfield_set_text(F(), g::set_name, 0, 0, s.request.name, 0);
    // Must come before the lists are filled, as fill_palettes and select_current_material look for
    // the names it puts in the shared state.
    take_request_material();
    pn::busy_cursor_over_form(F());
    fill_palettes();
    select_current_material();
    preview(true);
    show_state();
    pn::normal_cursor_over_form(F());
    // Cleared on every run, because the state outlives the form's last use and would still say
    // done.
    s.done = false;
    s.running = true;
    if (s.hooks.run_modal)
        s.hooks.run_modal(F(), s.done);
    else
        mat_form_run_modal(F(), s.done, s.done, g::accept, g::cancel);
    s.running = false;
    // cancel() and accept() hide the form themselves; this covers a modal loop that ended in
    // another way.
    if (F()->window >= 0) FIf_hide(F());
    // Drops the pointers to the caller's objects, which may not exist after the return.
    s.request = {};
}

} // namespace

void dset_assign_set_hooks(dset_assign_hooks hooks) {
    S().hooks = std::move(hooks);
}

FI_form* dset_assign_form() {
    return S().form;
}

int dset_assign_form_create() {
    auto& s = S();
    // A form that already exists is reused, so the editor_open hook runs only ahead of an actual
    // creation.
    if (s.form) return 1;
    if (s.hooks.editor_open) s.hooks.editor_open();
    s.form = mat_form_new(dset_assign_form_label, dset_assign_form_file, dset_assign_notify, shared(),
                          "Error (%d): creating display set assign form\n");
    if (!s.form) return 0;
    FIf_set_window_event_routine(s.form, window_event);
    return 1;
}

void dset_assign_notify(int, int gadget, double, FI_form* form) {
    auto& s = S();
    if (!s.running) return;
    pn::busy_cursor_over_form(form);
    switch (gadget) {
    case g::palette:
        shared().palette_name = mat_palette_gadget_name(form, g::palette, shared().palette_dir);
        list_materials();
        break;
    case g::materials:
        if (fetch_chosen()) preview(false);
        break;
    case g::browse:
        browse_palette();
        break;
    case g::define:
        define();
        break;
    case g::cancel:
        cancel();
        // The form is hidden and finished, so the refresh of its gadgets and cursor after the
        // switch is skipped. A refused accept does go through it and leaves the form open.
        return;
    case g::accept:
        if (accept()) {
            s.done = true;
            return;
        }
        break;
    default:
        break;
    }
    show_state();
    pn::normal_cursor_over_form(form);
}

int dset_assign_material(std::string_view name, std::optional<dset_material>& material, std::uint32_t& colour,
                         bool& colour_flag) {
    run({std::string(name), &material, &colour, &colour_flag});
    // The result is 0 whether the form was accepted, cancelled or could not be created; the
    // outcome shows only in the objects passed by reference.
    return 0;
}

int dset_assign_material(dset_record& request) {
    return dset_assign_material(request.name, request.material, request.colour, request.colour_flag);
}

int dset_assign_material(dset_edit& request, std::string_view name) {
    return dset_assign_material(name, request.material, request.colour, request.colour_flag);
}

void dset_assign_form_destroy() {
    auto& s = S();
    if (s.form) FIf_destroy(s.form);
    // The hooks are set from outside and outlast the form: they are moved aside while the rest of
    // the state is reset. The null form pointer makes the next run create a new form.
    auto hooks = std::move(s.hooks);
    s = assign_state{};
    s.hooks = std::move(hooks);
}
