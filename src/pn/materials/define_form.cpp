// The definition form's life: creating and running it, showing a material, the state of its
// buttons, saving and leaving, and the presses and window events it takes before the forms
// library. The gadgets' own handlers are in define_gadgets.cpp.
#include "pn/materials/define_form.hpp"

#include <algorithm>
#include <memory>

#include "base/host_names.hpp"
#include "base/natural_order.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/define_gadgets.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_tests.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/name_patterns.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/status_output.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

// Attribute bit added to the form when the editor's save_restore_forms option is set.
constexpr std::uint32_t form_save_restore = 0x1;
/// File names are read whole from their fields, however long.
constexpr std::size_t define_path_text_limit = 4096;
/// Rows of the scale-mode field: relative, sub units, master units.
constexpr int scale_mode_rows = 3;
// The one button define_button treats specially; presses of other buttons go straight to the forms
// library.
constexpr int select_button = 1;
/// Pixels at a field's right edge that open its pop-up list.
constexpr int list_button_width = 15;

// Holds the state through a pointer so that mat_define_reset can swap in a fresh object. A
// reference obtained before the swap is dangling afterwards.
std::unique_ptr<define_form_state>& define_slot() {
    static std::unique_ptr<define_form_state> state = std::make_unique<define_form_state>();
    return state;
}

// The gadget's rectangle, used both to place the panel's own drawing and to test whether a press
// falls on it.
panel_box gadget_box(forms::FI_form* form, int label) {
    panel_box box;
    forms::FIgad_get_origin(form, label, box.x, box.y);
    forms::FIgad_get_size(form, label, box.width, box.height);
    return box;
}

// Gives the attribute panel the window to draw in and works out where message boxes go: form
// origin plus drawing area origin, so 100 and 20 give 120. Run after the form is displayed and
// before anything draws into the panel.
void take_window(define_form_state& d) {
    int window = -1;
    forms::FIf_get_window(d.form, window);
    attribute_panel().window = window;
    int fx = 0, fy = 0, gx = 0, gy = 0;
    forms::FIf_get_origin(d.form, fx, fy);
    forms::FIgad_get_origin(d.form, define_gadget::drawing_area, gx, gy);
    d.message_x = fx + gx;
    d.message_y = fy + gy;
}

/// The form's message boxes stand at the drawing area's corner.
void report(box_text line1, box_text line2, int type) {
    const define_form_state& d = mat_define();
    // Puts the arrow back before the box opens, as the window may still carry the busy pointer
    // that set_all shows. Without a form the box uses the last position stored.
    if (d.form) {
        int window = -1;
        forms::FIf_get_window(d.form, window);
        winsys::Set_arrow_pointer(window);
    }
    error_box(line1, line2, std::nullopt, type, d.message_x, d.message_y);
}

// The right and lower edges are exclusive. For a field at x 200 that is 100 wide, columns 285 to
// 299 count as the list button.
bool on_list_button(forms::FI_form* form, int label, int x, int y) {
    const panel_box box = gadget_box(form, label);
    return y >= box.y && y < box.y + box.height && x >= box.x + box.width - list_button_width &&
           x < box.x + box.width;
}

// Takes each press before the forms library. Presses on the panel's gauges and colour bar are
// handled here; the two pop-up lists are passed on with extra redrawing around them; everything
// else is passed on unchanged. Since this routine stands in front of the library, a press it
// neither handles nor forwards would be lost.
int define_button(forms::FI_form* form, int x, int y, int button, int transition, int time) {
    define_form_state& d = mat_define();
    attribute_panel_state& p = attribute_panel();
    const panel_box area = gadget_box(form, define_gadget::drawing_area);
    // The colour bar counts as a target only in these two modes; in the others a press on its
    // rectangle must reach the gadgets that stand there.
    const bool colour_mode = d.mode == define_mode::colour || d.mode == define_mode::specular;
    if (button == select_button && area.contains(x, y)) {
        if (p.gauges.contains(x, y) || (colour_mode && p.colour_bar.contains(x, y))) {
            if (colour_mode && p.colour_bar.contains(x, y)) {
                // Picking a colour makes it a given one. If the flag stayed set, the next
                // mat_define_set_values would put the default colour back over the choice. Only
                // the colour being edited is affected, and a press on the gauges clears neither
                // flag.
                mat_values& v = mat_editor().values;
                if (d.mode == define_mode::colour) {
                    v.set(mat_flag::color_not_given, false);
                    forms::FIgad_hide(form, define_gadget::colour_default);
                } else {
                    v.set(mat_flag::specular_not_given, false);
                    forms::FIgad_hide(form, define_gadget::specular_default);
                }
            }
            // Marks the material as modified before the press is handled, so the buttons already
            // offer Cancel and, where possible, saving.
            mat_define_update_buttons(true);
            mat_panel_press(x, y, button, transition, time);
            return 1;
        }
        if (on_list_button(form, define_gadget::pattern_file, x, y)) {
            // The flag is up only while the library handles the press, so handlers called from
            // within can tell that a list is open. The gauges are redrawn afterwards because the
            // list may have covered them.
            d.list_popup = true;
            forms::FIf_handle_button(form, x, y, button, transition, time);
            d.list_popup = false;
            mat_gauges_draw(true);
            return 1;
        }
    }
    if (button == select_button && on_list_button(form, define_gadget::material, x, y)) {
        d.list_popup = true;
        // While the material list is open, drawn events must not repaint the panel over it. One
        // full redraw follows once the list is gone, and only then do events count again.
        d.redraw_on_events = false;
        forms::FIf_handle_button(form, x, y, button, transition, time);
        d.list_popup = false;
        mat_panel_redraw_all();
        d.redraw_on_events = true;
        return 1;
    }
    forms::FIf_handle_button(form, x, y, button, transition, time);
    return 1;
}

// Repaints the panel's own drawing after the library has drawn the form, unless a caller has
// switched this off for a step that redraws by itself.
void define_window_event(int, int event, forms::FI_form*) {
    if (event == forms::FI_EV_DRAWN && mat_define().redraw_on_events) mat_panel_redraw_all();
}

// Return and Escape both press the ok gadget; other keys are ignored here.
void define_key(int key) {
    if (key != key_return && key != key_escape) return;
    press_form_button(define_gadget::ok, mat_define().form);
}

// Brings the whole form in line with the editor state at the start of a run. The lists are filled
// first, then the selected material is fetched, and its values are shown last.
void set_all() {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    int window = -1;
    forms::FIf_get_window(d.form, window);
    winsys::Set_busy_pointer(window);
    // Done once for each state object. Later runs keep the mode and the hidden groups as the user
    // left them; a state made by mat_define_reset starts over.
    if (d.first_run) {
        d.first_run = false;
        d.mode = define_mode::colour;
        forms::FIgad_set_state(d.form, define_gadget::colour_mode, 1);
        forms::FIgad_set_state(d.form, define_gadget::fresnel, e.values.has(mat_flag::fresnel));
        forms::FIgad_set_state(d.form, define_gadget::pixie,
                               e.values.has(mat_flag::pixie_color) || e.values.has(mat_flag::pixie_pattern));
        forms::FIgad_set_state(d.form, define_gadget::radiosity, e.values.has(mat_flag::radiosity));
        forms::FIgad_set_state(d.form, define_gadget::shadows, e.values.has(mat_flag::shadows));
        forms::FIgad_show(d.form, define_gadget::colour_caption);
        // The form file hides these groups, not their members: hidden through the groups, the
        // members are hidden too, and nothing written into them draws over the colour bar.
        for (int group : {define_gadget::pattern_group, define_gadget::bump_group,
                          define_gadget::placement_group, define_gadget::specular_caption})
            forms::FIgad_hide(d.form, group);
    }
    define_refill_palettes();
    define_refill_materials();
    // Reads the name from the material field, so it must follow define_refill_materials, which
    // writes that field. When there is no such material the editor keeps the values it had.
    if (auto fetched = define_fetch_selected()) e.values = std::move(*fetched);
    mat_define_set_values(e.values, false);
    // Comes last because it judges the names now in the fields; false since nothing has been
    // edited yet in this run.
    mat_define_update_buttons(false);
    winsys::Set_arrow_pointer(window);
}

/// The name in a field's first row.
std::string field_text(forms::FI_form* form, int label, std::size_t limit) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(form, label, 0, 0, int(limit) + 1, text, select, position);
    return text;
}

} // namespace

// The reference holds until mat_define_reset replaces the state, so fetch it again after a reset
// instead of keeping it.
define_form_state& mat_define() {
    return *define_slot();
}

// Joins the two parts without a separator, so palette_dir has to end in a slash. With an empty
// palette name the result is the bare directory, hence the tests for an empty name before it is
// used.
std::string define_palette_path() {
    const mat_editor_state& e = mat_editor();
    return e.palette_dir + e.palette_name;
}

// Opens the local report to the gadget handlers, so their messages appear at the same place.
void define_report(box_text line1, box_text line2, int type) {
    report(line1, line2, type);
}

// Works from the text now in the field and not from the stored palette_name. Saving and the button
// update store the result back, so a name the user has typed takes effect there.
std::string define_palette_field_name() {
    return list_name_of_text(mat_define().form, define_gadget::palette,
                             define_field_text(define_gadget::palette), mat_editor().palette_dir);
}

// Only the palette field is read with the long path limit; every other label gets the limit of a
// material name.
std::string define_field_text(int label) {
    return field_text(mat_define().form, label,
                      label == define_gadget::palette ? define_path_text_limit : define_material_name_limit);
}

// The stored name is written after the list is filled, so the field ends up showing palette_name
// and not what was typed into it before.
void define_refill_palettes() {
    define_form_state& d = mat_define();
    const mat_editor_state& e = mat_editor();
    list_dir_files(d.form, define_gadget::palette, e.palette_dir, e.palette_filter, true);
    field_set_name(d.form, define_gadget::palette, e.palette_name);
}

// The list is cleared first, so with no palette, or one that does not load, it stays empty instead
// of showing the previous palette's materials. The stored material name goes into the first row in
// either case, even when the palette has no such material.
void define_refill_materials() {
    define_form_state& d = mat_define();
    const mat_editor_state& e = mat_editor();
    list_clear(d.form, define_gadget::material);
    if (!e.palette_name.empty() && mat_palette_load(define_palette_path())) {
        std::vector<std::string> names = mat_list_materials(define_palette_path());
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return base::natural_cmp(a, b) < 0; });
        popup_list_fill(d.form, define_gadget::material, 0, names);
    }
    forms::FIfield_set_text(d.form, define_gadget::material, 0, 0, e.material_name, 0);
}

// Combines the stored palette name with the material name typed in the field. Either one being
// empty gives nullopt, which callers take as a reason to keep their current values.
std::optional<mat_values> define_fetch_selected() {
    const mat_editor_state& e = mat_editor();
    if (e.palette_name.empty()) return std::nullopt;
    const std::string name = define_field_text(define_gadget::material);
    if (name.empty()) return std::nullopt;
    return mat_fetch(define_palette_path(), name);
}

// Returns 1 when the form exists afterwards, at once if it was made earlier, and 0 after a note
// when creation fails. The handle is stored only on success, so a failed attempt can be repeated.
int mat_define_form_create() {
    define_form_state& d = mat_define();
    if (d.form) return 1;
    forms::FI_form* form = nullptr;
    const forms::FI_status st =
        forms::FIf_new(mat_define_form_label, "mtdefine.frm", mat_define_notify, form);
    if (st != forms::FI_ST_OK || !form) {
        winsys::Note_printf("Error (%d): creating material definition form\n", int(st));
        return 0;
    }
    d.form = form;
    if (mat_editor().options & mat_option::save_restore_forms) {
        // Reads the attributes before writing them, so that the bits the form already has survive.
        std::uint32_t attributes = 0;
        forms::FIf_get_attributes(form, attributes);
        forms::FIf_set_attributes(form, attributes | form_save_restore);
    }
    // The rectangles are recorded here once. That lets the run hide the colour_bar gadget later,
    // since hit tests and drawing work from the stored box.
    attribute_panel_state& p = attribute_panel();
    p.preview = gadget_box(form, define_gadget::preview);
    p.colour_bar = gadget_box(form, define_gadget::colour_bar);
    p.gauges = gadget_box(form, define_gadget::gauges);
    forms::FIf_set_button_routine(form, define_button);
    forms::FIf_set_window_event_routine(form, define_window_event);
    return 1;
}

// One complete showing of the form, from display to erase. It does nothing unless
// mat_define_form_create has succeeded.
void mat_define_form_run() {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    if (!d.form) return;
    // Displaying the form can raise drawn events, and the panel must not repaint on them before
    // take_window has given it this run's window and set_all its values.
    d.redraw_on_events = false;
    // Highlighting marks a button as not available, as it does for Add and Delete in
    // mat_define_update_buttons.
    if (!(e.options & mat_option::pick_elements)) forms::FIgad_highlight(d.form, define_gadget::pick);
    center_form2(d.form);
    mat_form_display(d.form);
    e.active_form = d.form;
    take_window(d);
    set_all();
    // This gadget only reserves the place; the bar itself is drawn straight into the window.
    // Hiding the gadget comes before the full redraw so that the bar is painted last.
    forms::FIgad_hide(d.form, define_gadget::colour_bar);
    mat_panel_redraw_all();
    // Cleared just before the loop, since the value left by the previous run would end this one at
    // once.
    d.done = 0;
    d.redraw_on_events = true;
    mat_run_modal(d.form, d.done, define_key);
    // Events are switched off before the erase, and the window number is dropped after it, so that
    // the panel does not go on drawing into a window that has gone.
    d.redraw_on_events = false;
    mat_form_erase(d.form);
    attribute_panel().window = -1;
    // Set when mat_define_save replaced an existing material. The save has already reapplied it
    // once with false; this second pass, with true, waits until the form is erased. The flag is
    // cleared so that a later run without a save skips it.
    if (d.assignments_changed) {
        d.assignments_changed = false;
        mat_reapply_by_name(e.values, e.material_name, true);
    }
}

// Frees the bar while its window still exists, because the bar holds saved screen areas. May be
// called without a form.
void mat_define_form_destroy() {
    define_form_state& d = mat_define();
    mat_bar_free();
    if (d.form) forms::FIf_destroy(d.form);
    d.form = nullptr;
}

// Shows a set of values in every gadget. It can also change them: a colour marked as not given is
// replaced by the display set's default, both in the argument and in the editor's values. The "not
// given" flag itself stays set.
void mat_define_set_values(mat_values& values, bool redraw) {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    forms::FI_form* f = d.form;
    const mat_values defaults = mat_display_set_defaults();
    if (values.has(mat_flag::color_not_given)) {
        values.color = e.values.color = defaults.color;
        forms::FIgad_show(f, define_gadget::colour_default);
    } else {
        forms::FIgad_hide(f, define_gadget::colour_default);
    }
    if (values.has(mat_flag::specular_not_given)) {
        values.specular_color = e.values.specular_color = defaults.specular_color;
        forms::FIgad_show(f, define_gadget::specular_default);
    } else {
        forms::FIgad_hide(f, define_gadget::specular_default);
    }
    const bool pixie = values.has(mat_flag::pixie_color) || values.has(mat_flag::pixie_pattern);
    // The marker is put on after the preview, which would otherwise paint over it. set_all passes
    // false because the run redraws the whole panel straight afterwards.
    if (redraw) {
        mat_preview_redraw(false, false);
        mat_pixie_marker(pixie);
    }
    mat_swatch_draw(define_mode::colour, values.color[0], values.color[1], values.color[2]);
    // There is one bar for two colours, so only the colour of the current mode is sent to it,
    // while both swatches are always refreshed.
    if (d.mode == define_mode::colour) mat_bar_set_colour(values.color[0], values.color[1], values.color[2]);
    mat_swatch_draw(define_mode::specular, values.specular_color[0], values.specular_color[1],
                    values.specular_color[2]);
    if (d.mode == define_mode::specular)
        mat_bar_set_colour(values.specular_color[0], values.specular_color[1], values.specular_color[2]);
    forms::FIgad_set_state(f, define_gadget::flip, values.has(mat_flag::pattern_flip));
    forms::FIgad_set_state(f, define_gadget::bgtrans, values.has(mat_flag::bgtrans));
    forms::FIgad_set_state(f, define_gadget::drape, values.has(mat_flag::elevation_drape));
    forms::FIgad_set_state(f, define_gadget::fresnel, values.has(mat_flag::fresnel));
    forms::FIgad_set_state(f, define_gadget::pixie, pixie);
    forms::FIgad_set_state(f, define_gadget::radiosity, values.has(mat_flag::radiosity));
    forms::FIgad_set_state(f, define_gadget::shadows, values.has(mat_flag::shadows));
    forms::FIgad_set_state(f, define_gadget::bump_invert, values.has(mat_flag::bump_map_invert));
    forms::FIfield_set_value(f, define_gadget::angle, 0, 0, values.pattern_angle, 0);
    forms::FIfield_set_value(f, define_gadget::gamma, 0, 0, values.pattern_gamma, 0);
    forms::FIfield_set_value(f, define_gadget::scale_x, 0, 0, values.pattern_scale[0], 0);
    forms::FIfield_set_value(f, define_gadget::scale_y, 0, 0, values.pattern_scale[1], 0);
    forms::FIfield_set_value(f, define_gadget::offset_x, 0, 0, values.pattern_offset[0], 0);
    forms::FIfield_set_value(f, define_gadget::offset_y, 0, 0, values.pattern_offset[1], 0);
    // Unlike the fields above, this number is not stored as shown but worked out from the values.
    forms::FIfield_set_value(f, define_gadget::bump_height, 0, 0, define_bump_height(values), 0);
    // The scale mode's row is shown selected, the other rows not.
    for (int row = 0; row < scale_mode_rows; ++row)
        forms::FIfield_set_select(f, define_gadget::scale_mode, row, 0, row == int(values.pattern_scalemode));
    define_set_file_text(define_gadget::pattern_mode, values.pattern);
    define_set_file_text(define_gadget::bump_mode, values.bump_map);
    // The lower part is refreshed only in the modes that use it; in the colour modes the bar
    // occupies the area.
    if (d.mode == define_mode::pattern || d.mode == define_mode::bump_map) define_show_lower();
}

// Derives the state of the Close, Add and Delete buttons from the names in the fields, what is on
// disk and whether there are edits. It also stores the palette name read from the field and leaves
// its findings in the form state, where mat_define_save relies on adding. Call it after any change
// to the fields or values.
void mat_define_update_buttons(bool modified) {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    forms::FI_form* f = d.form;
    d.modified = modified;
    forms::FIgad_set_text(f, define_gadget::close, modified ? "Cancel" : "Close");
    forms::FIgad_show(f, define_gadget::close);
    // Start from "add, but nothing can be saved or deleted"; the cases below only lift these
    // limits. An empty palette or material name therefore leaves both buttons unavailable.
    d.adding = true;
    d.save_possible = d.delete_possible = d.new_palette_file = false;
    e.palette_name = define_palette_field_name();
    if (!e.palette_name.empty()) {
        const std::string path = define_palette_path();
        const std::string material = define_field_text(define_gadget::material);
        // Nothing exists at this path, so saving would start a new palette file.
        if (!is_plain_file(path) && !is_dir(path)) {
            if (!material.empty()) d.new_palette_file = d.save_possible = true;
        } else if (!is_palette_file(path)) {
            // Saving moves the file that is no palette aside first, so saving stays possible.
            if (!material.empty() && !is_dir(path)) d.save_possible = true;
        } else if (!material.empty()) {
            // With "oak" already in the palette and no edits, the button reads Replace and is
            // unavailable, while Delete is available; after an edit Replace becomes available too.
            // A name the palette lacks can be added even without edits.
            if (mat_fetch(path, material)) {
                d.adding = false;
                d.delete_possible = true;
            }
            d.save_possible = d.adding || modified;
        }
    }
    forms::FIgad_set_text(f, define_gadget::add, d.adding ? "Add" : "Replace");
    if (d.save_possible)
        forms::FIgad_unhighlight(f, define_gadget::add);
    else
        forms::FIgad_highlight(f, define_gadget::add);
    if (d.delete_possible)
        forms::FIgad_unhighlight(f, define_gadget::remove);
    else
        forms::FIgad_highlight(f, define_gadget::remove);
    forms::FIgad_show(f, define_gadget::add);
    forms::FIgad_show(f, define_gadget::remove);
}

// Checks everything that could stop the save before writing, in the order palette, permissions,
// material name. Each refusal ends in false with the palette's materials unwritten.
bool mat_define_save() {
    mat_editor_state& e = mat_editor();
    define_form_state& d = mat_define();
    e.palette_name = define_palette_field_name();
    if (e.palette_name.empty()) {
        report("           No palette selected.", std::nullopt, box_error);
        return false;
    }
    const std::string path = define_palette_path();
    // An existing path needs write permission itself; a new palette needs it on the directory in
    // which it will be created.
    if (is_plain_file(path) || is_dir(path)) {
        if (access_under(path, access_write) != 0) {
            report("   No write permission on Palette File.", std::nullopt, box_error);
            return false;
        }
        // A palette file the reader refuses would be lost to the next write, as a foreign file would.
        const bool foreign = !is_palette_file(path) || mat_palette_get(path).foreign_file;
        // The foreign file must be out of the way before mat_put writes to the same path; if it
        // cannot be moved, the save stops here.
        if (foreign && !define_move_foreign_file(path)) return false;
    } else if (access_under(e.palette_dir, access_write) != 0) {
        report("    No write permission on Directory.", std::nullopt, box_error);
        return false;
    }
    const std::string name = define_field_text(define_gadget::material);
    if (name.empty()) {
        report("     No material definition selected.", std::nullopt, box_error);
        return false;
    }
    if (!define_name_acceptable(name)) {
        report("     Material definition not saved. ",
               " Material name must begin with a letter               or a digit.", box_error);
        return false;
    }
    mat_put(path, name, e.values);
    // Stored before the list is refilled, because define_refill_materials writes this name back
    // into the field.
    e.material_name = name;
    // Uses the answer from the last mat_define_update_buttons. A new material only has to appear
    // in the list. A replaced one may already be assigned, so its new values are reapplied by name
    // now and once more when the form closes.
    if (d.adding) {
        define_refill_materials();
    } else {
        d.assignments_changed = true;
        mat_reapply_by_name(e.values, name, false);
    }
    return true;
}

void mat_define_show_gamma() {
    define_form_state& d = mat_define();
    int displayed = 0;
    // The tests run in this order because the library can be asked about the form only when there
    // is one. A form that cannot be queried counts as not displayed.
    if (!d.form || forms::FIf_is_displayed(d.form, displayed) != forms::FI_ST_OK || !displayed) return;
    forms::FIfield_set_value(d.form, define_gadget::gamma, 0, 0, mat_editor().values.pattern_gamma, 0);
}

// Only tells the user, as a warning; the material's values and the file field stay as they are.
void mat_define_pattern_error(std::string_view path) {
    report("   Load of pattern file failed.", base::text_of_host_name(path), box_warning);
}

// Lists the matching files of the directory, or of its nearest existing parent. If only "/a/"
// exists, "/a/b/c/" becomes "/a/b/" and then "/a/". When no parent exists the list is empty.
void mat_file_list_fill(const std::string& directory, std::string_view filter, bool bump) {
    define_form_state& d = mat_define();
    std::string dir = directory;
    while (!dir.empty() && !dir_exists(dir)) {
        // Trailing slashes go first; otherwise cutting after the last slash would return the same
        // text and the outer loop would never end.
        while (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        const std::size_t slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    }
    d.file_list =
        dir.empty() ? std::vector<std::string>() : list_files_matching(dir, filter_patterns(filter));
    const int field = bump ? define_gadget::bump_file : define_gadget::pattern_file;
    // Resets the row count so that no rows of the previous directory remain behind a shorter list.
    forms::FIfield_set_list_row_count(d.form, field, 0, 0);
    list_fill_names(d.form, field, d.file_list, true, dir);
}

// Chooses a palette, a material or both from outside; an empty argument leaves that part alone.
// While the form is not displayed its lists are not touched, and the next run fills them from the
// names stored here.
void mat_define_select(std::string_view palette_path, std::string_view material_name) {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    int displayed = 0;
    const bool shown = d.form && forms::FIf_is_displayed(d.form, displayed) == forms::FI_ST_OK && displayed;
    // The palette is settled first because the material below is looked up in it.
    if (!palette_path.empty()) {
        std::string path(palette_path);
        path_fwd_slashes(path);
        std::string directory, name;
        path_split(path, &directory, &name);
        e.palette_dir = mat_existing_dir(directory);
        e.palette_name = name;
        if (shown) define_refill_palettes();
    }
    if (!material_name.empty()) {
        e.material_name = std::string(material_name);
        if (shown) define_refill_materials();
        // If the palette has no such material, the name is kept but the values stay those of the
        // previous one.
        if (auto fetched = mat_fetch(define_palette_path(), e.material_name)) {
            e.values = std::move(*fetched);
            mat_define_set_values(e.values, true);
            if (shown) mat_gauges_draw(true);
        }
    }
}

// The form has to be destroyed before the state is replaced, since the state holds the only handle
// this code keeps to it.
void mat_define_reset() {
    mat_define_form_destroy();
    define_slot() = std::make_unique<define_form_state>();
}

} // namespace pn
