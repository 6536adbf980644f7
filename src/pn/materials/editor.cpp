/*
 * Keeps the material editor's single state object and drives its hub form, from which the
 * definition, assign, parameters and colour-table forms are run. mat_editor_init fills the state
 * and, on its first call, creates the forms; the run functions check the ready flag or the form
 * pointer and the per-form created flags before they start anything. mat_editor_run shows the hub
 * and loops in mat_run_modal until mat_editor_notify sets hub_done. Three of the forms are reached
 * only through the operations table, so its entries must be filled before the first
 * initialisation.
 */
#include "pn/materials/editor.hpp"

#include "base/format.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/preview.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/start_picker.hpp"
#include "winsys/colours.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

/// Screen capabilities: present, and direct colour with at least 15 planes.
constexpr std::int32_t screen_present = 0x2;
constexpr std::int32_t screen_direct_colour = 0x100;
/// Form attribute of save/restore forms.
constexpr std::uint32_t form_save_restore = 0x1;
constexpr int box_note = 3;

// Hands out the owning pointer itself so that mat_editor_reset can replace the object. A reference
// obtained from mat_editor() before a reset dangles afterwards.
std::unique_ptr<mat_editor_state>& editor_slot() {
    static std::unique_ptr<mat_editor_state> state = std::make_unique<mat_editor_state>();
    return state;
}

// An absent screen never counts as low colour: capabilities 0x2 give true, 0x102 false, and 0x100
// false because the present bit is missing.
bool screen_low_colour(const winsys::ScreenRecord& screen) {
    const std::int32_t caps = screen[forms::sr_caps];
    return (caps & screen_present) != 0 && (caps & screen_direct_colour) == 0;
}

// One low-colour screen is enough to set the flag. The flag is cleared first because each
// initialisation queries again, and a negative screen number ends the filled part of the table.
void read_screens(mat_editor_state& e) {
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    winsys::Query_screens(screens);
    e.low_colour_screen = false;
    for (const winsys::ScreenRecord& screen : screens) {
        if (screen[forms::sr_number] < 0) break;
        if (screen_low_colour(screen)) e.low_colour_screen = true;
    }
}

bool create_subform(const mat_subform_ops& ops) {
    return ops.create && ops.create();
}

// Only a missing hub makes this fail. The other forms' results go into their created flags, so an
// editor with some of them missing still starts and those hub buttons merely switch off again.
bool create_forms(mat_editor_state& e) {
    forms::FI_form* hub = nullptr;
    const forms::FI_status st = forms::FIf_new(mat_hub_form_label, "mteditor.frm", mat_editor_notify, hub);
    if (st != forms::FI_ST_OK || !hub) {
        winsys::Note_printf("Error (%d): creating material editor form\n", int(st));
        return false;
    }
    e.hub = hub;
    if (e.options & mat_option::save_restore_forms) {
        std::uint32_t attributes = 0;
        // The current attributes are read first so that adding the save/restore bit keeps the
        // others.
        forms::FIf_get_attributes(hub, attributes);
        forms::FIf_set_attributes(hub, attributes | form_save_restore);
    }
    forms::FIgad_set_text(hub, hub_gadget::version, base::format("Version %s", mat_editor_version));
    mat_editor_subforms& sub = mat_editor_subform_table();
    e.assign_created = create_subform(sub.assign);
    e.define_created = mat_define_form_create();
    e.parameters_created = create_subform(sub.parameters);
    e.colour_table_created = create_subform(sub.colour_table);
    return true;
}

// Goes by the table entry alone, not by the created flags, so a form whose creation failed is
// handed the names too.
void hand_design_files(std::span<const std::string> names) {
    const mat_editor_subforms& sub = mat_editor_subform_table();
    for (const mat_subform_ops* ops : {&sub.parameters, &sub.assign, &sub.colour_table})
        if (ops->set_design_files) ops->set_design_files(names);
}

/// Runs one of the hub's forms in its place.
void run_from_hub(forms::FI_form* hub, bool created, const std::function<void()>& run) {
    // A form that was not created leaves the hub on screen. Otherwise the hub stays hidden until
    // run() returns, and active_form is set back to it because file pickers centre on that form.
    if (!created || !run) return;
    forms::FIf_hide(hub);
    run();
    forms::FIf_show(hub);
    mat_editor().active_form = hub;
}

// Return and Escape both act as the close button; other keys are dropped.
void hub_key(int key) {
    if (key != key_return && key != key_escape) return;
    press_form_button(hub_gadget::close, mat_editor().hub);
}

} // namespace

// Constructor and destructor are defined here because the header only declares mat_preview, and
// destroying the unique_ptr to it needs the complete type.
mat_editor_state::mat_editor_state() = default;
mat_editor_state::~mat_editor_state() = default;

mat_editor_state& mat_editor() {
    return *editor_slot();
}

mat_editor_subforms& mat_editor_subform_table() {
    static mat_editor_subforms table;
    return table;
}

std::string mat_existing_dir(std::string_view path) {
    if (path.empty()) return get_cur_dir();
    return nearest_existing_dir(std::string(path));
}

int mat_editor_init(std::string_view design_dir, std::string_view palette_dir, std::string_view pattern_dir,
                    std::string_view bump_dir, std::string_view resource_dir, int view_colour_mode,
                    std::span<const std::string> design_files, int options) {
    // Repeated calls renew filters, options and directories and clear both names, but keep the
    // edited values and the existing forms.
    mat_editor_state& e = mat_editor();
    e.palette_filter = mat_palette_filter;
    e.design_filter = mat_design_filter;
    e.raster_filter = mat_raster_filter;
    e.bump_filter = mat_bump_filter;
    e.options = options;
    e.view_colour_mode = view_colour_mode;
    read_screens(e);
    // An empty resource directory keeps the earlier one and adds no search path. The paths must be
    // added before create_forms, which names the hub's form file without a directory.
    if (!resource_dir.empty()) {
        e.resource_dir = mat_existing_dir(resource_dir);
        forms::FIlib_add_symbol_path(e.resource_dir);
        forms::FIlib_add_form_path(e.resource_dir);
    }
    e.current_dir = get_cur_dir();
    e.design_dir = mat_existing_dir(design_dir);
    e.palette_dir = mat_existing_dir(palette_dir);
    e.pattern_dir = mat_existing_dir(pattern_dir);
    e.bump_dir = mat_existing_dir(bump_dir);
    e.palette_name.clear();
    e.material_name.clear();
    if (e.first) {
        e.first = false;
        e.values = mat_display_set_defaults();
        if (!create_forms(e)) return 0;
        e.ready = true;
        mat_panel_start();
    }
    // An empty list changes nothing: names handed over by an earlier call stay in force.
    if (!design_files.empty()) {
        e.design_files_given = true;
        hand_design_files(design_files);
    }
    return 1;
}

int mat_editor_run_assign() {
    const mat_editor_state& e = mat_editor();
    const mat_subform_ops& ops = mat_editor_subform_table().assign;
    if (!e.ready || !e.assign_created || !ops.run) return 0;
    ops.run();
    return 1;
}

int mat_editor_run_vlt() {
    const mat_editor_state& e = mat_editor();
    const mat_subform_ops& ops = mat_editor_subform_table().colour_table;
    if (!e.ready || !e.colour_table_created || !ops.run) return 0;
    ops.run();
    return 1;
}

void mat_editor_run() {
    mat_editor_state& e = mat_editor();
    if (!e.ready || !e.hub) return;
    center_form2(e.hub);
    forms::FIf_show(e.hub);
    e.active_form = e.hub;
    // Closing the hub leaves hub_done at 1, so without this a second run would end before handling
    // any event.
    e.hub_done = 0;
    mat_run_modal(e.hub, e.hub_done, hub_key);
    forms::FIf_hide(e.hub);
}

// Clearing the hub pointer and the flags makes a second call harmless and lets the run functions
// refuse to start.
void mat_editor_destroy() {
    mat_editor_state& e = mat_editor();
    const mat_editor_subforms& sub = mat_editor_subform_table();
    if (e.hub) forms::FIf_destroy(e.hub);
    e.hub = nullptr;
    if (e.assign_created && sub.assign.destroy) sub.assign.destroy();
    if (e.define_created) mat_define_form_destroy();
    if (e.parameters_created && sub.parameters.destroy) sub.parameters.destroy();
    if (e.colour_table_created && sub.colour_table.destroy) sub.colour_table.destroy();
    e.assign_created = e.define_created = e.parameters_created = e.colour_table_created = false;
    e.active_form = nullptr;
}

void mat_editor_notify(int, int gadget_label, double, forms::FI_form* form) {
    mat_editor_state& e = mat_editor();
    const mat_editor_subforms& sub = mat_editor_subform_table();
    switch (gadget_label) {
    case hub_gadget::close:
        e.hub_done = 1;
        // Closing returns at once, while the form buttons fall through to the end, where the
        // button is switched off after its form has finished.
        return;
    case hub_gadget::define:
        run_from_hub(form, e.define_created, mat_define_form_run);
        break;
    case hub_gadget::assign:
        run_from_hub(form, e.assign_created, sub.assign.run);
        break;
    case hub_gadget::parameters:
        run_from_hub(form, e.parameters_created, sub.parameters.run);
        break;
    case hub_gadget::colour_table:
        run_from_hub(form, e.colour_table_created, sub.colour_table.run);
        break;
    default:
        return;
    }
    forms::FIgad_set_off(form, gadget_label);
}

void mat_form_display(forms::FI_form* form) {
    const mat_editor_state& e = mat_editor();
    if (!(e.options & mat_option::rgb_windows)) {
        forms::FIf_show(form);
        return;
    }
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    winsys::Query_screens(screens);
    int current = 0;
    winsys::Query_current_screen(current);
    // The modulo keeps the index inside the table whatever number the query gives.
    const std::int32_t caps = screens[std::size_t(current) % screens.size()][forms::sr_caps];
    // Both bits are needed: capabilities 0x2 masked with 0x102 give 0x2, which is not 0x102, so
    // the message appears and the front screen is raised before the form is shown.
    if ((caps & (screen_present | screen_direct_colour)) != (screen_present | screen_direct_colour)) {
        winsys::Show_message_box(0, "Switching to front screen for this form", box_note);
        winsys::Raise_front_screen();
    }
    display_form_front(form);
}

void mat_form_erase(forms::FI_form* form) {
    forms::FIf_hide(form);
}

// done is a reference because handlers change it during a step. A step that returns false also
// ends the loop, with done still 0.
void mat_run_modal(forms::FI_form* form, const int& done, const std::function<void(int key)>& key_handler) {
    while (done == 0) {
        if (!modal_form_step(form, mat_event_mask, key_handler)) return;
    }
}

int mat_event_filter(std::uint32_t) {
    return 0;
}

// The forms must go first, while the state still holds the hub pointer and the created flags. The
// operations table is left filled, so the next initialisation can create the forms again.
void mat_editor_reset() {
    mat_editor_destroy();
    mat_panel_reset();
    editor_slot() = std::make_unique<mat_editor_state>();
}

} // namespace pn
