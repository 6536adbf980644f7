// The definition form's gadgets: what each does when the user sets it.
#include <cctype>
#include <cmath>

#include "base/host_names.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/colour_bar.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/define_gadgets.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/form_common.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/search_paths.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/file_tests.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/events.hpp"
#include "winsys/pen.hpp"

namespace pn {

namespace {

// Shown on a mode button while no file is set. map_entered compares the button's text with this
// string to learn whether a map is set, so the wording works as a state as well as a label.
constexpr const char* no_file = "(None)";
constexpr const char* all_files_filter = "All Files (*)";
/// Button 2 of the window layer: a press of it on the material list is a scroll, not a choice.
constexpr int scroll_button = 2;
constexpr char palette_backup_letter = 'p';

// The editor's live values, not a copy: whatever a handler writes through this reference is at
// once the current material.
mat_values& values() {
    return mat_editor().values;
}

forms::FI_form* form() {
    return mat_define().form;
}

void modified() {
    mat_define_update_buttons(true);
}

void redraw() {
    mat_preview_redraw(false, false);
}

// Reads row 0, column 0 of the field. The result starts at 0, so a read that fills nothing in
// counts as 0.
double field_value(int label) {
    double value = 0;
    int select = 0, position = 0;
    forms::FIfield_get_value(form(), label, 0, 0, value, select, position);
    return value;
}

// The factor between the stored bump_map_scale and the height shown in the field.
// define_bump_height multiplies by it and bump_height_entered divides by it, so both must take it
// from here or a shown height would change when it is read back.
float bump_unit(const mat_values& v) {
    return v.has(mat_flag::bump_unit_255) ? mat_bump_unit_255 : mat_bump_unit_48;
}

/// A switch the toggle's value sets; true when it changed.
bool take_switch(std::uint32_t flag, double value) {
    // Any non-zero toggle value counts as on. Setting a switch to the state it already has returns
    // false, which lets switch_gadget leave the material unmodified.
    const bool on = value != 0;
    if (values().has(flag) == on) return false;
    values().set(flag, on);
    return true;
}

// An empty path passes because there is no map to miss. Otherwise the full path is tried, then the
// bare file name: "/maps/wood.rgb" still counts as reachable if "wood.rgb" is found on its own. A
// path without a slash has no second form to try and fails at once.
bool file_reachable(const std::string& path) {
    if (path.empty()) return true;
    if (is_plain_file(path)) return true;
    const std::size_t slash = path.find_last_of("/\\");
    return slash != std::string::npos && is_plain_file(path.substr(slash + 1));
}

// Only reports. The paths stay in the material, so a map that cannot be found now is not lost from
// the values.
void warn_missing_maps(const mat_values& v) {
    if (!file_reachable(v.pattern))
        define_report("     Load of pattern file failed.", v.pattern, box_warning);
    if (!file_reachable(v.bump_map))
        define_report("    Load of bump map file failed.", v.bump_map, box_warning);
}

// Loads the material named in the field into the editor's values. When the fetch gives nothing,
// the name is still remembered, the former values stay in place and just the buttons are
// recomputed.
void material_chosen() {
    winsys::ButtonEvent pending;
    if (winsys::Peek_button_event(pending) == 0 && pending.button == scroll_button) return;
    mat_editor().material_name = define_field_text(define_gadget::material);
    if (auto fetched = define_fetch_selected()) {
        values() = std::move(*fetched);
        warn_missing_maps(values());
        mat_define_set_values(values(), false);
        // While the forms library runs a pop-up list of the form, the preview and gauges are left
        // undrawn.
        if (!mat_define().list_popup) {
            redraw();
            mat_gauges_draw(true);
        }
    }
    mat_define_update_buttons(false);
}

void palette_entered() {
    mat_free_all();
    // The name has to be stored before the refill, which takes no argument and so cannot be told
    // about the new palette in any other way.
    mat_editor().palette_name = define_palette_field_name();
    define_refill_materials();
    mat_define_update_buttons(false);
}

void save_and_refresh() {
    define_form_state& d = mat_define();
    // Copied before the save, so the test further down sees the state the save started from,
    // whatever the save does to the flag.
    const bool new_file = d.new_palette_file;
    if (!mat_define_save()) return;
    const std::vector<std::string> failures = mat_save_all();
    for (const std::string& failure : failures)
        define_report(failure, std::nullopt, box_error);
    // A palette file that did not exist before is missing from the pop-up list, so the list is
    // rebuilt and the new name selected in it.
    if (new_file) {
        define_refill_palettes();
        popup_list_select_name(form(), define_gadget::palette, mat_editor().palette_name);
    }
    // With any failed write the form still counts as modified; after a full success it does not.
    mat_define_update_buttons(!failures.empty());
}

// Saves when there is something to save, then closes. Both ways a save can fail return before
// anything is freed and before done is set, so the form stays open with the edits in place.
void leave() {
    define_form_state& d = mat_define();
    if (d.save_possible) {
        if (!mat_define_save()) return;
        const std::vector<std::string> failures = mat_save_all();
        if (!failures.empty()) {
            for (const std::string& failure : failures)
                define_report(failure, std::nullopt, box_error);
            mat_define_update_buttons(true);
            return;
        }
    }
    mat_free_all();
    mat_bar_free();
    d.done = 1;
    mat_define_update_buttons(false);
    forms::FIgad_hide(form(), define_gadget::pixie_marker);
}

// The same ending as leave, but without the save. The edited values are not put back to what they
// were; they simply stay unwritten.
void cancel() {
    mat_free_all();
    mat_bar_free();
    mat_define().done = 1;
    mat_define_update_buttons(false);
    forms::FIgad_hide(form(), define_gadget::pixie_marker);
}

void delete_material() {
    mat_editor_state& e = mat_editor();
    const std::string name = define_field_text(define_gadget::material);
    // A deletion needs a material name, a palette name and a directory; with any of them empty the
    // request is dropped without asking.
    if (name.empty() || e.palette_name.empty() || e.palette_dir.empty()) return;
    const define_form_state& d = mat_define();
    const std::string question = name + "?";
    if (ask_yes_no("Delete Material", "Do you want to delete", question, std::nullopt, "Yes", "No",
                   answer_yes, false, d.message_x, d.message_y) != answer_yes)
        return;
    for (const std::string& failure : mat_delete_material(name, define_palette_path()))
        define_report(failure, std::nullopt, box_error);
    define_refill_materials();
    // The name goes from both the editor and the field, but the editor's values are left alone, so
    // the deleted material's numbers are still there to be added again under a name.
    e.material_name.clear();
    forms::FIfield_set_text(form(), define_gadget::material, 0, 0, "", 0);
    mat_define_update_buttons(false);
}

// The picker returns names and, separately, the directory and filter it ended with. A directory
// change is therefore handled first and may happen without a name being chosen; a chosen name is
// then taken relative to the directory just stored.
void browse_palette() {
    mat_editor_state& e = mat_editor();
    // The filter now in use leads the list, followed by the standard palette filter and the
    // catch-all.
    const std::vector<std::string> filters{e.palette_filter, mat_palette_filter, all_files_filter};
    std::string directory, filter;
    const std::vector<std::string> names =
        pick_files("Select Palette File", e.palette_dir + e.palette_name, PICK_NAMES_ONLY, filters,
                   &directory, &filter, mat_picker_place);
    bool directory_changed = false;
    if (!directory.empty()) {
        const std::string dir = mat_existing_dir(directory);
        // An empty filter differs from the stored one and so causes a refill, but it never
        // replaces the stored filter.
        if (dir != e.palette_dir || filter != e.palette_filter) {
            e.palette_dir = dir;
            if (!filter.empty()) e.palette_filter = filter;
            define_refill_palettes();
            directory_changed = true;
        }
    }
    if (!names.empty()) {
        e.palette_name = names.front();
        mat_free_all();
        field_set_name(form(), define_gadget::palette, e.palette_name);
        popup_list_select_name(form(), define_gadget::palette, e.palette_name);
        define_refill_materials();
        mat_define_update_buttons(false);
    } else if (directory_changed) {
        // The old palette name belonged to the former directory. Keeping it would pair it with the
        // new one and point at a different file, so the palette and material names are both
        // cleared.
        e.palette_name.clear();
        forms::FIfield_set_text(form(), define_gadget::palette, 0, 0, "", 0);
        e.material_name.clear();
        define_refill_materials();
        mat_define_update_buttons(false);
    }
}

/// Loads a pattern or bump map picked by name from its directory; false when it is no raster.
bool load_map(const std::string& name, bool bump) {
    mat_editor_state& e = mat_editor();
    // Directory and name are joined as they stand, so the stored directories must end with a
    // separator; define_show_lower keeps the slash when it cuts a directory out of a path.
    const std::string path = (bump ? e.bump_dir : e.pattern_dir) + name;
    // The test comes before any value is changed: a file that is no raster leaves the previous map
    // in use.
    if (!is_raster_file(path)) {
        mat_define_pattern_error(path);
        return false;
    }
    if (bump) {
        e.values.bump_map = path;
    } else {
        e.values.pattern = path;
        // A typed gamma is clamped to 0.1 to 10, so 0 cannot come from the field. A new pattern
        // starts with it instead of inheriting the gamma of the pattern before.
        e.values.pattern_gamma = 0;
        // A weight of 0 is raised to 1 along with the new pattern; a weight already set, such as
        // 0.4, is kept.
        if (e.values.pattern_weight == 0) {
            e.values.pattern_weight = 1;
            mat_gauges_draw(false);
        }
    }
    redraw();
    mat_pixie_marker(e.values.has(mat_flag::pixie_color) || e.values.has(mat_flag::pixie_pattern));
    define_set_file_text(bump ? define_gadget::bump_mode : define_gadget::pattern_mode, path);
    return true;
}

void browse_map(bool bump) {
    mat_editor_state& e = mat_editor();
    // References into the editor's state, so the assignments below store the directory and filter
    // for this kind of map and leave the other kind's alone.
    std::string& current_filter = bump ? e.bump_filter : e.raster_filter;
    std::string& directory_of_kind = bump ? e.bump_dir : e.pattern_dir;
    const std::string& path = bump ? e.values.bump_map : e.values.pattern;
    const std::vector<std::string> filters{current_filter, mat_raster_filter, "(*.rgb)", "(*.tif)",
                                           "(*.gif)",      "(*.jpg)",         "(*.tga)", "(*.bmp)",
                                           "(*.pcx)",      all_files_filter};
    std::string directory, filter;
    // The picker opens at the present map's path, or at the remembered directory when the material
    // has none.
    const std::vector<std::string> names =
        pick_files(bump ? "Select Bump Map" : "Select Pattern File", path.empty() ? directory_of_kind : path,
                   PICK_NAMES_ONLY, filters, &directory, &filter, mat_picker_place);
    if (!directory.empty()) {
        const std::string dir = mat_existing_dir(directory);
        if (dir != directory_of_kind || filter != current_filter) {
            directory_of_kind = dir;
            if (!filter.empty()) current_filter = filter;
            // The pop-up list must follow the directory, because map_entered accepts a name just
            // when it is in that list.
            mat_file_list_fill(directory_of_kind, current_filter, bump);
        }
    }
    // Only the first name is used. load_map does not mark the material itself, so a rejected file
    // leaves it unmodified.
    if (!names.empty() && load_map(names.front(), bump)) modified();
}

// Takes a typed or chosen name only if the field's pop-up list holds it. Otherwise the field goes
// back to the text of the mode button, which serves as the record of the last accepted file: with
// "wood.rgb" on the button, typing "wod.rgb" restores "wood.rgb" and the material's path stays as
// it was.
void map_entered(bool bump) {
    mat_editor_state& e = mat_editor();
    const int field = bump ? define_gadget::bump_file : define_gadget::pattern_file;
    const int button = bump ? define_gadget::bump_mode : define_gadget::pattern_mode;
    const std::string& directory = bump ? e.bump_dir : e.pattern_dir;
    const std::string text = define_field_text(field);
    const std::string name = list_name_of_text(form(), field, text, directory);
    if (text.empty() || popup_list_select_name(form(), field, name) < 0) {
        std::string shown;
        forms::FIgad_get_text(form(), button, shown);
        if (shown == no_file) {
            // The button says there is no file, so the field is emptied rather than filled with
            // the placeholder text, and a missing pattern gets weight 0.
            forms::FIfield_set_text(form(), field, 0, 0, "", 0);
            if (!bump) {
                e.values.pattern_weight = 0;
                mat_gauges_draw(false);
            }
        } else {
            forms::FIfield_set_text(form(), field, 0, 0, shown, 0);
        }
        return;
    }
    const std::string path = directory + name;
    if (bump) {
        e.values.bump_map = path;
    } else {
        e.values.pattern = path;
        if (e.values.pattern_weight == 0) {
            e.values.pattern_weight = 1;
            if (!mat_define().list_popup) mat_gauges_draw(false);
        }
        e.values.pattern_gamma = 0;
    }
    define_set_file_text(button, path);
    redraw();
    modified();
}

void colour_not_given(bool specular) {
    mat_values& v = values();
    const std::uint32_t flag = specular ? mat_flag::specular_not_given : mat_flag::color_not_given;
    // A colour already marked as not given is showing its default, so there is nothing to change
    // or to mark as modified.
    if (v.has(flag)) return;
    v.set(flag, true);
    const mat_values defaults = mat_display_set_defaults();
    std::array<float, 3>& colour = specular ? v.specular_color : v.color;
    // The default is written into the colour itself, since the bar and the swatch below are drawn
    // from these three numbers; the flag alone records that they were not given.
    colour = specular ? defaults.specular_color : defaults.color;
    const int mode = specular ? define_mode::specular : define_mode::colour;
    // The bar shows the colour of the current mode, so clearing the other colour must not touch
    // it.
    if (mat_define().mode == mode) mat_bar_set_colour(colour[0], colour[1], colour[2]);
    forms::FIgad_show(form(), specular ? define_gadget::specular_default : define_gadget::colour_default);
    mat_swatch_draw(mode, colour[0], colour[1], colour[2]);
    redraw();
    modified();
}

// Switches the lower area to a colour. There are three cases: the mode is already on and just its
// swatch is redrawn; the other colour mode was on and its bar is reused; or a file mode, or no
// mode yet, was on and a bar has to be made.
void show_colour_mode(bool specular) {
    define_form_state& d = mat_define();
    const int mode = specular ? define_mode::specular : define_mode::colour;
    const mat_values& v = values();
    const std::array<float, 3>& colour = specular ? v.specular_color : v.color;
    if (d.mode == mode) {
        mat_swatch_draw(mode, colour[0], colour[1], colour[2]);
        return;
    }
    const bool from_colour_mode = d.mode == define_mode::colour || d.mode == define_mode::specular;
    forms::FI_form* f = form();
    if (from_colour_mode) {
        // The old mode is a colour mode and differs from the new one, so it must be the other
        // colour: on the way to specular the old swatch is drawn from v.color.
        const std::array<float, 3>& old = specular ? v.color : v.specular_color;
        mat_swatch_draw(d.mode, old[0], old[1], old[2]);
        mat_panel_fill_lower_area();
    }
    for (const int group :
         {define_gadget::pattern_group, define_gadget::bump_group, define_gadget::placement_group})
        forms::FIgad_hide(f, group);
    forms::FIgad_hide(f, specular ? define_gadget::colour_caption : define_gadget::specular_caption);
    forms::FIgad_show(f, specular ? define_gadget::specular_caption : define_gadget::colour_caption);
    d.mode = mode;
    mat_swatch_draw(mode, colour[0], colour[1], colour[2]);
    if (from_colour_mode) {
        // Coming from the other colour, the bar still exists and needs the new colour alone.
        // show_file_mode frees the bar when it takes over, hence the new one in the other branch.
        mat_bar_set_colour(colour[0], colour[1], colour[2]);
    } else {
        mat_bar_new(colour);
    }
}

// Switches the lower area to the pattern or bump-map fields. It is the counterpart of
// show_colour_mode: it gives up the colour bar and shows the groups which that function hides.
void show_file_mode(bool bump) {
    define_form_state& d = mat_define();
    const int mode = bump ? define_mode::bump_map : define_mode::pattern;
    if (d.mode == mode) return;
    forms::FI_form* f = form();
    const mat_values& v = values();
    if (d.mode == define_mode::colour || d.mode == define_mode::specular) {
        const std::array<float, 3>& colour = d.mode == define_mode::colour ? v.color : v.specular_color;
        mat_swatch_draw(d.mode, colour[0], colour[1], colour[2]);
        // The bar goes before the lower area is filled, and only when leaving a colour mode.
        mat_bar_free();
        mat_panel_fill_lower_area();
    }
    const bool from_other_file_mode = d.mode == define_mode::pattern || d.mode == define_mode::bump_map;
    forms::FIgad_hide(f, define_gadget::colour_caption);
    forms::FIgad_hide(f, define_gadget::specular_caption);
    forms::FIgad_hide(f, bump ? define_gadget::pattern_group : define_gadget::bump_group);
    forms::FIgad_show(f, bump ? define_gadget::bump_group : define_gadget::pattern_group);
    // Both file modes share the placement group, so it is already visible when coming from the
    // other one; only a colour mode, or the start, leaves it hidden.
    if (!from_other_file_mode) forms::FIgad_show(f, define_gadget::placement_group);
    // The mode must be set before define_show_lower runs, since that function chooses between bar
    // and file list by it.
    d.mode = mode;
    define_set_file_text(bump ? define_gadget::bump_mode : define_gadget::pattern_mode,
                         bump ? v.bump_map : v.pattern);
    define_show_lower();
}

/// The row chosen in the scale-mode field; the notification's value when no row is selected.
int selected_scale_mode(int value) {
    // Asks the three rows in turn and takes the first selected one, in preference to the value
    // that came with the notification.
    for (int row = 0; row < 3; ++row) {
        int select = 0;
        if (forms::FIfield_get_select(form(), define_gadget::scale_mode, row, 0, select) == forms::FI_ST_OK &&
            select)
            return row;
    }
    // The caller casts the result to mat_scale_mode, so it is held to 0 to 2: a value of 7 becomes
    // 2 and -1 becomes 0.
    return std::clamp(value, 0, 2);
}

void pattern_number(int label, float& stored) {
    const double value = field_value(label);
    // Compared as float because that is how it is stored. The double 0.1 is not equal to the float
    // 0.1, so comparing as double would mark the material modified on every visit to the field.
    if (float(value) == stored) return;
    stored = float(value);
    modified();
}

void gamma_entered() {
    const float gamma =
        std::clamp(float(field_value(define_gadget::gamma)), pattern_gamma_low, pattern_gamma_high);
    // The clamped gamma is written back even if nothing changes, so the field shows what is in
    // use: an entry of 25 turns into 10 and an entry of 0 into 0.1.
    forms::FIfield_set_value(form(), define_gadget::gamma, 0, 0, gamma, 0);
    if (gamma == values().pattern_gamma) return;
    values().pattern_gamma = gamma;
    modified();
    redraw();
}

void bump_height_entered() {
    mat_values& v = values();
    const float sign = v.has(mat_flag::bump_map_invert) ? -1.0f : 1.0f;
    // The inverse of define_bump_height. The user sees a height without the inversion's sign,
    // while the stored scale carries it: with invert on, a shown height of twice the unit is
    // stored as -2.
    const float scale = float(field_value(define_gadget::bump_height)) / (sign * bump_unit(v));
    if (scale == v.bump_map_scale) return;
    v.bump_map_scale = scale;
    redraw();
    modified();
}

void bump_invert(double value) {
    mat_values& v = values();
    take_switch(mat_flag::bump_map_invert, value);
    // Keeps the scale's sign in step with the flag: negative when inverted, positive when not.
    // Turning invert on makes 0.5 into -0.5, and the shown height stays the same because
    // define_bump_height applies the sign a second time. A scale that already has the right sign
    // is left alone, so a repeated notification does not flip it back.
    if ((v.bump_map_scale < 0) != v.has(mat_flag::bump_map_invert)) v.bump_map_scale = -v.bump_map_scale;
    redraw();
    modified();
}

// Takes the form off the screen, lets the user pick, and brings the form back. The bar is freed
// for that time, and the panel and swatches are redrawn after the form is displayed again.
void pick_element() {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    mat_form_erase(d.form);
    mat_bar_free();
    // The pick function is optional, and it may return nothing; in both cases the values stay as
    // they are and the form is simply shown again.
    if (const mat_editor_subforms& sub = mat_editor_subform_table(); sub.pick_material) {
        if (auto picked = sub.pick_material()) {
            e.values = std::move(*picked);
            warn_missing_maps(e.values);
            mat_define_set_values(e.values, true);
        }
    }
    mat_form_display(d.form);
    e.active_form = d.form;
    int window = -1;
    // The window is asked for again once the form is back and handed to the panel before the
    // redraws, so that they do not work with the number from before the form was erased.
    forms::FIf_get_window(d.form, window);
    attribute_panel().window = window;
    mat_panel_redraw_all();
    mat_swatches_draw();
    modified();
}

void move_form() {
    define_form_state& d = mat_define();
    int window = -1;
    place_form_interactive(d.form, window, false, 0, 0, true);
    attribute_panel().window = window;
    int fx = 0, fy = 0, gx = 0, gy = 0;
    forms::FIf_get_origin(d.form, fx, fy);
    forms::FIgad_get_origin(d.form, define_gadget::drawing_area, gx, gy);
    // Messages are placed at the drawing area's origin: with the form at (200, 100) and the area
    // at (10, 20) inside it, they go to (210, 120). Both parts must be read after the move.
    d.message_x = fx + gx;
    d.message_y = fy + gy;
    mat_swatches_draw();
}

} // namespace

namespace {

/// The form's own buttons: the material and palette, moving, leaving, saving and deleting.
bool form_button(int gadget) {
    namespace g = define_gadget;
    // The result says whether the gadget belongs to this group, not whether its action succeeded:
    // a declined deletion or a failed save also returns true, which ends the search in
    // mat_define_notify.
    switch (gadget) {
    case g::material:
        material_chosen();
        return true;
    case g::move:
        move_form();
        return true;
    case g::palette:
        palette_entered();
        return true;
    case g::ok:
        leave();
        return true;
    case g::close:
        cancel();
        return true;
    case g::browse_palette:
        browse_palette();
        return true;
    case g::add:
        save_and_refresh();
        return true;
    case g::remove:
        delete_material();
        return true;
    default:
        return false;
    }
}

/// The pattern's and bump map's numbers, files and modes.
bool pattern_gadget(int gadget, double value) {
    namespace g = define_gadget;
    mat_values& v = values();
    switch (gadget) {
    case g::scale_y:
        pattern_number(g::scale_y, v.pattern_scale[1]);
        return true;
    case g::offset_x:
        pattern_number(g::offset_x, v.pattern_offset[0]);
        return true;
    case g::offset_y:
        pattern_number(g::offset_y, v.pattern_offset[1]);
        return true;
    case g::scale_x:
        pattern_number(g::scale_x, v.pattern_scale[0]);
        return true;
    case g::angle:
        pattern_number(g::angle, v.pattern_angle);
        return true;
    case g::scale_mode:
        v.pattern_scalemode = mat_scale_mode(selected_scale_mode(static_cast<int>(value)));
        modified();
        return true;
    case g::gamma:
        gamma_entered();
        return true;
    case g::bump_height:
        bump_height_entered();
        return true;
    case g::bump_invert:
        bump_invert(value);
        return true;
    case g::clear_pattern:
        v.pattern.clear();
        v.pattern_weight = 0;
        v.pattern_gamma = 0;
        define_set_file_text(g::pattern_mode, "");
        // Set directly to 0, below the range gamma_entered clamps to, so that the field agrees
        // with the cleared value.
        forms::FIfield_set_value(form(), g::gamma, 0, 0, 0, 0);
        redraw();
        mat_gauges_draw(false);
        modified();
        return true;
    case g::clear_bump:
        // Only the path is cleared. The scale and the invert switch stay, so the next bump map
        // starts with the same height.
        v.bump_map.clear();
        define_set_file_text(g::bump_mode, "");
        redraw();
        modified();
        return true;
    case g::pattern_mode:
        show_file_mode(false);
        return true;
    case g::bump_mode:
        show_file_mode(true);
        return true;
    case g::pattern_file:
        map_entered(false);
        return true;
    case g::bump_file:
        map_entered(true);
        return true;
    case g::browse_pattern:
        browse_map(false);
        return true;
    case g::browse_bump:
        browse_map(true);
        return true;
    default:
        return false;
    }
}

/// The material's switches; a change marks the material modified.
bool switch_gadget(int gadget, double value) {
    namespace g = define_gadget;
    mat_values& v = values();
    switch (gadget) {
    case g::flip:
        // The switches in this group go through take_switch, so a toggle that reports its present
        // state changes nothing and does not mark the material.
        if (take_switch(mat_flag::pattern_flip, value)) modified();
        return true;
    case g::fresnel:
        if (take_switch(mat_flag::fresnel, value)) modified();
        return true;
    case g::radiosity:
        if (take_switch(mat_flag::radiosity, value)) modified();
        return true;
    case g::shadows:
        if (take_switch(mat_flag::shadows, value)) modified();
        return true;
    case g::bgtrans:
        if (take_switch(mat_flag::bgtrans, value)) modified(), redraw();
        return true;
    case g::drape:
        if (take_switch(mat_flag::elevation_drape, value)) modified(), redraw();
        return true;
    case g::pixie:
        // One toggle drives two flags. It acts when either differs from the toggle, so a material
        // with just the colour flag set ends with both on or both off, and never keeps a mixed
        // state after a change.
        if (v.has(mat_flag::pixie_color) != (value != 0) || v.has(mat_flag::pixie_pattern) != (value != 0)) {
            v.set(mat_flag::pixie_color, value != 0);
            v.set(mat_flag::pixie_pattern, value != 0);
            modified();
            redraw();
        }
        return true;
    default:
        return false;
    }
}

/// The colour and specular colour modes, clearing either colour, and picking an element.
bool colour_gadget(int gadget) {
    namespace g = define_gadget;
    switch (gadget) {
    case g::clear_colour:
        colour_not_given(false);
        return true;
    case g::clear_specular:
        colour_not_given(true);
        return true;
    case g::colour_mode:
        show_colour_mode(false);
        return true;
    case g::specular_mode:
        show_colour_mode(true);
        return true;
    case g::pick:
        // Without the option the button does nothing, yet it still counts as handled.
        if (mat_editor().options & mat_option::pick_elements) pick_element();
        return true;
    default:
        return false;
    }
}

} // namespace

// Offers the gadget to each group in turn and stops at the first that knows it. The groups share
// no labels, so their order does not affect the result, and a label that none of them knows is
// ignored.
void mat_define_notify(int, int gadget_label, double value, forms::FI_form*) {
    if (!form_button(gadget_label) && !pattern_gadget(gadget_label, value) &&
        !switch_gadget(gadget_label, value))
        colour_gadget(gadget_label);
}

// Shows the bare file name on the mode button and in the file field: "/maps/wood.rgb" gives
// "wood.rgb". A backslash is looked for only when the path has no forward slash. With no name
// left, the button gets the placeholder and the field stays empty, the pairing map_entered relies
// on.
void define_set_file_text(int button, std::string_view path) {
    std::string_view name = path;
    if (const std::size_t slash = path.find_last_of('/'); slash != std::string_view::npos)
        name = path.substr(slash + 1);
    else if (const std::size_t back = path.find_last_of('\\'); back != std::string_view::npos)
        name = path.substr(back + 1);
    const bool none = name.empty();
    const std::string shown = base::text_of_host_name(name);
    forms::FIgad_set_text(form(), button, none ? no_file : shown);
    const int field =
        button == define_gadget::bump_mode ? define_gadget::bump_file : define_gadget::pattern_file;
    forms::FIfield_set_text(form(), field, 0, 0, none ? std::string_view() : shown, 0);
    forms::FIgad_show(form(), button);
}

// Fills the lower area for the current mode: the bar's colour in a colour mode, the file list in a
// file mode. It does nothing until the form is on the screen.
void define_show_lower() {
    define_form_state& d = mat_define();
    mat_editor_state& e = mat_editor();
    int displayed = 0;
    if (!d.form || forms::FIf_is_displayed(d.form, displayed) != forms::FI_ST_OK || !displayed) return;
    if (d.mode == define_mode::colour || d.mode == define_mode::specular) {
        const std::array<float, 3>& c =
            d.mode == define_mode::colour ? e.values.color : e.values.specular_color;
        mat_bar_set_colour(c[0], c[1], c[2]);
        return;
    }
    const bool bump = d.mode == define_mode::bump_map;
    mat_bar_free();
    // Directory and path are references into the editor's state, so the assignments further down
    // change the remembered directory and even the material's own path.
    std::string& directory = bump ? e.bump_dir : e.pattern_dir;
    std::string& path = bump ? e.values.bump_map : e.values.pattern;
    const std::string& filter = bump ? e.bump_filter : e.raster_filter;
    mat_file_list_fill(directory, filter, bump);
    if (path.empty()) return;
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        // The cut keeps the slash, so that a name can be appended directly: "/maps/wood.rgb"
        // leaves "/maps/".
        directory = path.substr(0, slash + 1);
    } else {
        // A path without a directory is taken to lie in the current directory and is rewritten in
        // full: with "/work/" as that directory, "wood.rgb" becomes "/work/wood.rgb".
        directory = e.current_dir;
        path = directory + path;
    }
    // The directory may have changed just above, so the list is filled again to offer the files
    // that lie beside the material's map.
    mat_file_list_fill(directory, filter, bump);
}

// The height to show for a stored scale. With invert on, a scale of -2 gives plus twice the unit,
// because the two signs cancel.
double define_bump_height(const mat_values& v) {
    const double sign = v.has(mat_flag::bump_map_invert) ? -1 : 1;
    return double(v.bump_map_scale) * sign * bump_unit(v);
}

// Moves a file of unknown format out of the palette's way and tells the user its new name. False
// means that no backup name was obtained; the palette then keeps its foreign_file mark.
bool define_move_foreign_file(const std::string& path) {
    const std::string name = mat_editor().palette_name;
    const std::string backup = mat_backup_name(path, palette_backup_letter);
    if (backup.empty()) {
        define_report(" " + base::text_of_host_name(name) + " could not be backed up.", std::nullopt,
                      box_warning);
        return false;
    }
    const define_form_state& d = mat_define();
    error_box("          Existing file " + name, "          is an unknown format.",
              "          Renaming to " + backup, box_note, d.message_x, d.message_y);
    // The file that kept the palette from being written is gone now.
    if (mat_palette* palette = mat_palette_find_loaded(path)) palette->foreign_file = false;
    return true;
}

// A name must begin with a letter or digit and must not end in white space: "Oak 2" passes, "_oak"
// and "oak " do not. The characters between are not looked at.
bool define_name_acceptable(std::string_view name) {
    if (name.empty()) return false;
    // The character tests are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes, hence the cast here and on the last character.
    const auto first = static_cast<unsigned char>(name.front());
    if (!std::isalnum(first)) return false;
    return !std::isspace(static_cast<unsigned char>(name.back()));
}

} // namespace pn
