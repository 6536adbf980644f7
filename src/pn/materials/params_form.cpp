/*
 * Runs the modal form that edits the rendering parameters kept in a design file's material file.
 * The form library's callbacks and the helpers share one static state, which holds the form, the
 * colour bar, the directories and a working copy of the parameters. Choosing a design file can
 * load its parameters into the working copy and from there onto the form; OK reads the form back
 * into the copy and saves it. The form must be created before it is run, and its window must be
 * shown before the colour bar can be made.
 */
#include "pn/materials/params_form.hpp"

#include <array>
#include <memory>

#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/colour_bar.hpp"
#include "pn/materials/colour_model.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/form_common.hpp"
#include "pn/materials/loaded_files.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/file_tests.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_points.hpp"
#include "pn/ui/list_fields.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/start_picker.hpp"
#include "winsys/streams.hpp"

namespace {

using namespace forms;
namespace g = mat_params_gadget;

constexpr int face_count = render_face_count;
constexpr int all_faces = face_count; ///< the seventh directory and filter, for Browse All
constexpr int row_text_max = 4095;
/// The button the forms library reports for a plain left press, and its transitions.
constexpr int select_button = 1, press_and_hold = 1, single_press = 2;
constexpr int bar_flags_plain = 1, bar_flags_rgb_window = 17;
constexpr int window_redrawn = 3;
constexpr std::uint32_t picker_flags = pn::PICK_SAVE_RESTORE | pn::PICK_NAMES_ONLY;
/// The faces in the order of the form's fields.
constexpr std::array<render_face, face_count> field_faces = {render_face::front, render_face::back,
                                                             render_face::left,  render_face::right,
                                                             render_face::top,   render_face::bottom};

// Everything the form keeps between callbacks. The directories, filters and bar position last from
// one run to the next, while the working parameters start afresh with each run. The form pointer
// stays null until creation succeeds, which is what mat_params_form_run tests.
struct params_state {

    FI_form* form = nullptr;
    // running is true only while the modal loop runs, so that window events are ignored before and
    // after it; done ends that loop.
    bool first_run = true, running = false, done = false;
    // Entries 0 to 5 follow the order of field_faces. A directory is joined directly to a file
    // name, so it carries its trailing slash.
    std::array<std::string, face_count + 1> dirs, filters;
    std::unique_ptr<pn::color_bar> bar;
    int bar_x = 0, bar_y = 0, bar_w = 0, bar_h = 0;
    // The background colour's current value. The bar changes it in place, and it outlives the bar,
    // which is remade on every redraw.
    double red = 0, green = 0, blue = 0;
    render_params working;
    std::vector<std::string> files;
};

// The callbacks receive no pointer to data of their own, so they reach the state through this one
// instance.
params_state& state() {
    static params_state s;
    return s;
}

pn::mat_editor_state& shared() {
    return pn::mat_editor();
}

// Places the message at the form's own origin.
void box(int type, pn::box_text a) {
    int x = 0, y = 0;
    FIf_get_origin(state().form, x, y);
    pn::error_box(a, std::nullopt, std::nullopt, type, x, y);
}

// Returns true only for the yes answer; any other outcome counts as no.
bool ask(const char* title, const char* a, const char* b) {
    int x = 0, y = 0;
    FIf_get_origin(state().form, x, y);
    return pn::ask_yes_no(title, a, b, std::nullopt, "Yes", "No", pn::answer_yes, false, x, y) ==
           pn::answer_yes;
}

std::string field_text(int label) {
    std::string text;
    int select = 0, position = 0;
    FIfield_get_text(state().form, label, 0, 0, row_text_max, text, select, position);
    return text;
}

double field_value(int label) {
    double v = 0;
    int select = 0, position = 0;
    FIfield_get_value(state().form, label, 0, 0, v, select, position);
    return v;
}

int toggle(int label) {
    int on = 0;
    FIgad_get_state(state().form, label, on);
    return on;
}

// Replaces the colour bar, freeing the old one first. The new one starts from the stored red,
// green and blue, so a redraw keeps the chosen colour. Without an open window no bar is made, and
// users of the bar have to test for that.
void new_bar() {
    auto& s = state();
    pn::color_bar_free(s.bar);
    const int flags =
        (shared().options & pn::mat_option::rgb_windows) ? bar_flags_rgb_window : bar_flags_plain;
    if (s.form->window >= 0)
        s.bar = pn::color_bar_new(s.form->window, 0, s.bar_x, s.bar_y, s.bar_w, s.bar_h, s.red, s.green,
                                  s.blue, flags);
}

std::string design_file_of_row(int row) {
    return mat_form_design_file(shared(), state().form, g::files, row);
}

/// The material file as it exists: its base name in the current directory wins.
std::string existing_material_file(const std::string& name) {
    // The same preference that mat_table_read has, so the test in choose_file looks at the file
    // that would be read.
    const std::string base(pn::path_base(name));
    return pn::is_plain_file(base) ? base : name;
}

void fill_files() {
    mat_form_fill_design_files(shared(), state().form, g::files, state().files);
}

void fill_face_list(int face) {
    auto& s = state();
    pn::list_dir_files(s.form, g::faces[face], s.dirs[std::size_t(face)], s.filters[std::size_t(face)], true);
}

/// The host name of the raster file that a face's field shows.
std::string face_name(int face) {
    auto& s = state();
    return pn::list_name_of_text(s.form, g::faces[face], field_text(g::faces[face]),
                                 s.dirs[std::size_t(face)]);
}

// Collects the form's contents into the working copy. The background comes from the stored colour,
// because the bar is no field of the form.
void from_form() {
    auto& s = state();
    render_params& p = s.working;
    p.background = {float(s.red), float(s.green), float(s.blue)};
    p.reflect_thresh = float(field_value(g::reflect_thresh));
    p.transmit_thresh = float(field_value(g::transmit_thresh));
    // The conversion drops any fraction, so 2.7 bounces become 2.
    p.reflect_bounce = int(field_value(g::reflect_bounce));
    p.transmit_bounce = int(field_value(g::transmit_bounce));
    // The flag word is built anew from the two toggles and not merged with its former value.
    p.flags = (toggle(g::override_background) ? render_flag::override_background : 0) |
              (toggle(g::environment) ? render_flag::environment : 0);
    for (int face = 0; face < face_count; ++face) {
        const std::string name = face_name(face);
        // An empty field means no image. Otherwise "/img/" and "sky.rgb" are stored as
        // "/img/sky.rgb".
        p.face(field_faces[std::size_t(face)]) =
            name.empty() ? std::string() : s.dirs[std::size_t(face)] + name;
    }
}

// Shows the working copy on the form, the reverse of from_form. The stored colour is set first, so
// a bar made later shows it even if there is none now.
void to_form() {
    auto& s = state();
    const render_params& p = s.working;
    s.red = p.background[0], s.green = p.background[1], s.blue = p.background[2];
    if (s.bar) {
        const pn::hwv_colour hwv = pn::color_rgb_to_hwv(s.red, s.green, s.blue);
        pn::color_bar_update(*s.bar, s.red, s.green, s.blue, hwv.hue, hwv.whiteness, hwv.value);
    }
    FIfield_set_value(s.form, g::reflect_thresh, 0, 0, p.reflect_thresh, 0);
    FIfield_set_value(s.form, g::transmit_thresh, 0, 0, p.transmit_thresh, 0);
    FIfield_set_value(s.form, g::reflect_bounce, 0, 0, p.reflect_bounce, 0);
    FIfield_set_value(s.form, g::transmit_bounce, 0, 0, p.transmit_bounce, 0);
    FIgad_set_state(s.form, g::override_background, (p.flags & render_flag::override_background) ? 1 : 0);
    FIgad_set_state(s.form, g::environment, (p.flags & render_flag::environment) ? 1 : 0);
    for (int face = 0; face < face_count; ++face) {
        const std::string& name = p.face(field_faces[std::size_t(face)]);
        std::string dir, file = name;
        // A path with a directory moves the face to that directory, and the list is refilled
        // before the name is selected in it. "/img/sky.rgb" gives "/img/" and "sky.rgb", the slash
        // being put back for from_form.
        if (pn::path_split(name, &dir, &file)) {
            s.dirs[std::size_t(face)] = dir + "/";
            fill_face_list(face);
        }
        pn::field_set_name(s.form, g::faces[face], file);
        pn::popup_list_select_name(s.form, g::faces[face], file);
    }
}

// Stores the form in the selected design file's material file. The form closes only after a save
// without failures; with no row selected, a refused overwrite or a failure it stays open with
// s.done unset.
void save() {
    auto& s = state();
    const int row = pn::list_next_selected(s.form, g::files, 0);
    if (row < 0) {
        box(pn::box_error, "         No design file selected.");
        return;
    }
    const std::string design = design_file_of_row(row);
    const int file = file_find_by_name(std::string(pn::path_base(design)));
    const std::string table = mat_make_file_name(design, "mat");
    from_form();
    // The parameters go into the table in memory first; the lookup after it then shows whether
    // that table is marked as standing for a foreign file.
    mat_set_render_params(table, s.working);
    if (mat_table* t = mat_table_find_loaded(table); t && t->foreign_file) {
        if (!ask("Warning", "Material file exists in unknown format.", "        Overwrite existing file?")) {
            // Nothing is saved and nothing changes on the screen; the form stays.
            mat_free_all();
            return;
        }
        // mat_table_write refuses a table with this mark, so it is cleared only after the user has
        // agreed to overwrite.
        t->foreign_file = false;
    }
    const std::vector<std::string> failures = mat_save_and_free_all();
    if (!failures.empty()) {
        // Only the first failure is shown, even when several tables could not be written.
        box(pn::box_error, failures.front());
        return;
    }
    s.done = true;
    FIf_hide(s.form);
    // The background colour is applied at once only when the design file is found as file 0.
    if (file == 0) {
        mat_apply_background_colour(s.working);
    }
}

// Selects the row and offers to load the parameters already stored for that design file. Without a
// material file, or when the answer is no, the values on the form stay as they are.
void choose_file(int row) {
    auto& s = state();
    FIfield_set_select(s.form, g::files, row, 0, 1);
    const std::string table = mat_make_file_name(design_file_of_row(row), "mat");
    if (!pn::is_assign_file(existing_material_file(table))) return;
    if (!ask("Render Parameters", "       Rendering parameters exist.", "        Load existing parameters?"))
        return;
    // The working copy owns its values, so the loaded tables can be released before the form is
    // filled.
    s.working = mat_get_render_params(table);
    mat_free_all();
    to_form();
}

// The filter in use goes first, ahead of the fixed choices, and may therefore appear twice.
std::vector<std::string> raster_filters(const std::string& current) {
    return {current,   "All Raster Files    (*.rgb,*.tif,*.gif,*.jpg,*.tga,*.bmp,*.pcx,*.bum)",
            "(*.rgb)", "(*.tif)",
            "(*.gif)", "(*.jpg)",
            "(*.tga)", "(*.bmp)",
            "(*.pcx)", "All Files (*)"};
}

// Lets the user pick one face's raster file. The picker may return a directory without a name: the
// face's list then follows the new directory or filter while its field keeps its text.
void browse_face(int face) {
    auto& s = state();
    const std::size_t k = std::size_t(face);
    std::string dir, filter;
    const std::vector<std::string> names =
        pn::pick_files("Select Raster File", s.dirs[k] + face_name(face), picker_flags,
                       raster_filters(s.filters[k]), &dir, &filter, mat_picker_place);
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    // The list is read again only when something changed. An empty filter means no new choice and
    // keeps the old one.
    if (nearest != s.dirs[k] || (!filter.empty() && filter != s.filters[k])) {
        s.dirs[k] = nearest;
        if (!filter.empty()) s.filters[k] = filter;
        fill_face_list(face);
    }
    if (names.empty()) return;
    pn::field_set_name(s.form, g::faces[face], names.front());
    pn::popup_list_select_name(s.form, g::faces[face], names.front());
}

// Picks one raster file for all six faces, starting from the seventh directory and filter.
void browse_all() {
    auto& s = state();
    std::string dir, filter;
    const std::vector<std::string> names =
        pn::pick_files("Select Raster File", s.dirs[all_faces], picker_flags,
                       raster_filters(s.filters[all_faces]), &dir, &filter, mat_picker_place);
    if (dir.empty()) return;
    const std::string nearest = pn::nearest_existing_dir(dir);
    if (nearest != s.dirs[all_faces] || (!filter.empty() && filter != s.filters[all_faces])) {
        // Fills all seven entries, so the faces' own directories are replaced as well and their
        // six lists have to be read again.
        s.dirs.fill(nearest);
        if (!filter.empty()) s.filters.fill(filter);
        for (int face = 0; face < face_count; ++face)
            fill_face_list(face);
    }
    if (names.empty()) return;
    for (int face = 0; face < face_count; ++face)
        pn::field_set_name(s.form, g::faces[face], names.front());
}

// Picks a design file through the editor's shared directory and filter, so a change made here
// stays in the editor's state after this form closes.
void browse_design_file() {
    const std::vector<std::string> filters = mat_design_file_filters(shared().design_filter);
    std::string dir, filter;
    const std::vector<std::string> names = pn::pick_files(
        "Select Design File", shared().design_dir, picker_flags, filters, &dir, &filter, mat_picker_place);
    if (dir.empty()) return;
    if (dir != shared().design_dir || filter != shared().design_filter) {
        shared().design_dir = pn::nearest_existing_dir(dir);
        if (!filter.empty()) shared().design_filter = filter;
        fill_files();
    }
    if (names.empty()) return;
    // A name that is not in the list gives a negative row and is passed over. A row that is found
    // goes through choose_file, just like a click in the list.
    const int row = pn::list_select_text(state().form, g::files, names.front());
    if (row >= 0) choose_file(row);
}

// Sends each gadget's event to its action. For the design file list the value is the row.
void notify(int, int gadget, double value, FI_form* form) {
    auto& s = state();
    if (gadget == g::ok) {
        save();
    } else if (gadget == g::cancel) {
        // Cancel drops the loaded tables without saving; setting done then lets the modal loop
        // end.
        mat_free_all();
        s.done = true;
        FIf_hide(form);
    } else if (gadget == g::files) {
        choose_file(int(value));
    } else if (gadget == g::browse_file) {
        browse_design_file();
    } else if (gadget == g::browse_all) {
        browse_all();
    } else {
        // The browse button of a face has the gadget number right after its field, so a field
        // numbered 20 has its button at 21.
        for (int face = 0; face < face_count; ++face)
            if (gadget == g::faces[face] + 1) browse_face(face);
    }
}

// Takes left presses inside the colour bar and leaves everything else to the form library, also
// while there is no bar. A held press drags and a single press sets the colour; both write
// straight into the stored red, green and blue.
int button(FI_form* form, int x, int y, int button, int transition, int time) {
    auto& s = state();
    // The right and lower edges are excluded: a bar at x 11 with width 99 takes 11 to 109.
    const bool in_bar = x >= s.bar_x && x < s.bar_x + s.bar_w && y >= s.bar_y && y < s.bar_y + s.bar_h;
    if (button != select_button || !in_bar || !s.bar)
        return FIf_handle_button(form, x, y, button, transition, time);
    if (transition == press_and_hold)
        pn::color_bar_drag(*s.bar, x, y, s.red, s.green, s.blue);
    else if (transition == single_press)
        pn::color_bar_set_at(*s.bar, x, y, s.red, s.green, s.blue);
    return 0;
}

void window_event(int, int code, FI_form*) {
    // A redraw that arrives while the form is first being shown is ignored, because setup has not
    // yet measured the bar's place and makes the first bar itself.
    if (state().running && code == window_redrawn) new_bar();
}

// Prepares the form for a run, after its window is shown. The design file list, the bar and the
// working parameters are renewed on every run.
void setup() {
    auto& s = state();
    pn::busy_cursor_over_form(s.form);
    // Done once per created form, so later runs keep the directories and filters the user chose.
    if (s.first_run) {
        s.first_run = false;
        const std::string images = pn::nearest_existing_dir(shared().pattern_dir);
        s.dirs.fill(images);
        s.filters.fill(shared().raster_filter);
        for (int face = 0; face < face_count; ++face)
            fill_face_list(face);
        int x = 0, y = 0, w = 0, h = 0;
        FIgad_get_origin(s.form, g::colour_bar, x, y);
        FIgad_get_size(s.form, g::colour_bar, w, h);
        // A gadget at x 10 with width 100 gives a bar at 11 with width 99, so the right edge stays
        // at 110; the height grows by one.
        s.bar_x = x + 1, s.bar_y = y, s.bar_w = w - 1, s.bar_h = h + 1;
    }
    fill_files();
    new_bar();
    s.working = render_params{};
    for (std::string& face : s.working.faces)
        face.clear();
    pn::normal_cursor_over_form(s.form);
}

} // namespace

// Creates the form and attaches its callbacks. When creation fails the state is left alone, so a
// later run returns at once.
bool mat_params_form_create() {
    pn::mat_editor_state& editor = pn::mat_editor();
    auto& s = state();
    FI_form* form = mat_form_new(mat_params_form_label, "mtparam.frm", notify, editor,
                                 "Error (%d): creating runtime parameters form\n");
    if (!form) return false;
    FIf_set_button_routine(form, button);
    FIf_set_window_event_routine(form, window_event);
    s.form = form;
    return true;
}

// The names reach the screen at the next fill_files, so they must be set before the run that
// should show them.
void mat_params_form_set_files(const std::vector<std::string>& names) {
    state().files = names;
}

void mat_params_form_destroy() {
    auto& s = state();
    // The bar was made in the form's window, so it goes before the form is destroyed.
    pn::color_bar_free(s.bar);
    if (s.form) FIf_destroy(s.form);
    // The directories and filters belong to the form: a new one starts from the editor's again.
    s = params_state{};
}

// Shows the form and blocks until save or cancel sets done. It returns 0 in every case, so the
// result does not tell a save from a cancel.
int mat_params_form_run() {
    auto& s = state();
    if (!s.form) return 0;
    // When the design files were given from outside, the button for browsing to another one is
    // hidden.
    if (shared().design_files_given)
        FIgad_hide(s.form, g::browse_file);
    else
        FIgad_show(s.form, g::browse_file);
    // Turned on only after setup, so redraw events caused by showing the form cannot make a bar
    // too early.
    s.running = false;
    pn::center_form(s.form);
    FIf_show(s.form);
    shared().active_form = s.form;
    setup();
    s.done = false;
    s.running = true;
    mat_form_run_modal(s.form, s.done, s.done, g::ok, g::cancel);
    s.running = false;
    // The form is kept for the next run but the bar is not; setup makes a new one.
    pn::color_bar_free(s.bar);
    return 0;
}
