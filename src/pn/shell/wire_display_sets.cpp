// Display sets in the program: the loader's calls around each file, the renderer's view-wide states,
// the boxes the engine shows, the evaluation after loading and the file written at exit.

#include <string>

#include "pn/display_sets/assign_form.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/display_sets/define_form.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/manip_form.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/move_form.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/labels_search.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/idle_marking.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/view_commands.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/streams.hpp"

namespace {

// The mask holds bit v for the view at index v: 5 (binary 101) redraws views 0 and 2. Bits for
// indexes at or past view_count() have no effect, because the loop stops there.
void redraw_views(int views) {
    for (int v = 0; v < view_count(); ++v)
        if (views & (1 << v)) view_update(view_at(v));
}

/// Highlights the object in every view.
void highlight_in_views(display_object& object) {
    for (int n = 0; n < view_count(); ++n) {
        view_record& view = view_at(n);
        // The view's own display quality is set aside and put back after the drawing, so the
        // highlight is drawn at quality 1 without changing how the view is drawn later.
        const int quality = view.display_quality;
        view.display_quality = 1;
        // A view that is already highlighting keeps its running highlight; highlight_begin is
        // called just for a view that has none. The matching highlight_end calls come from the
        // search's own hook below.
        if (view.highlighting == view_highlight::none) highlight_begin(view);
        highlight_object(object, view);
        view.display_quality = quality;
    }
}

/// A copy of the main view; the function returned puts it back, keeping the window's own place, size
/// and eye-to-screen distance, when the view was changed meanwhile.
std::function<void()> keep_main_view() {
    // The record is copied by value, here and again into the returned function, so that function
    // can run after this one has returned and does not follow later changes to the view.
    const view_record kept = view_at(view_main);
    return [kept] {
        view_record& v = view_at(view_main);
        // These fields decide whether the view counts as changed. A difference in another field,
        // such as the window size alone, brings no restore and no redraw.
        if (v.eye == kept.eye && v.target == kept.target && v.up == kept.up &&
            v.screen_dist == kept.screen_dist && v.near_clip == kept.near_clip &&
            v.far_clip == kept.far_clip && v.perspective == kept.perspective)
            return;
        // Starts from the kept record and takes over what belongs to the window as it is now: a
        // window widened from 800 to 1000 meanwhile stays at 1000, while eye, target and clipping
        // go back. Fields not named here return to their kept values, so a new field that must
        // follow the window has to be added to this list.
        view_record restored = kept;
        restored.window = v.window;
        restored.screen_dist = v.screen_dist;
        restored.win_x = v.win_x;
        restored.win_y = v.win_y;
        restored.width = v.width;
        restored.height = v.height;
        restored.gl_contexts = v.gl_contexts;
        // v refers to the record in the view table, so the assignment has to come before the two
        // updates for them to work on the restored view.
        v = restored;
        views_overlays_update(0);
        view_update(v);
    };
}

/// "find object": the search form fills the found list, which is browsed in the position form.
void wire_object_search() {
    object_search_hooks h;
    h.menu_bar = [](bool on) { menu_bar_enable(on); };
    h.search_form = [](std::vector<display_object*>& found) {
        // A result other than 1 ends the search: the found list is emptied, so that no matches are
        // left in it, and the caller's vector stays as it was.
        if (object_search_form() != 1) {
            found_list_clear();
            return false;
        }
        // Pointers are copied, not objects. The found list keeps its entries as well, since the
        // browse hook below walks that list and not the vector.
        found_list().for_each(
            [&found](void* entry) { found.push_back(static_cast<display_object*>(entry)); });
        return true;
    };
    h.textwin_clear = pn::textwin_clear;
    h.highlight_end = [] {
        for (int n = 0; n < view_count(); ++n)
            highlight_end(view_at(n));
    };
    h.highlight_object = highlight_in_views;
    h.main_view = []() -> const view_record* { return &view_at(view_main); };
    h.fit_directions = [](base::Vec3* directions) {
        // The caller's array must have room for a whole fit_vectors, as all of dirs is copied even
        // when n is smaller. The points worked out along with the directions are dropped.
        fit_vectors points{}, dirs{};
        const int n = view_fit_directions(view_at(view_main), points, dirs);
        std::copy(dirs.begin(), dirs.end(), directions);
        return n;
    };
    h.fit_extents = [](int n, const base::Vec3* points, const base::Vec3* directions) {
        // Both arrays are read for fit_direction_count entries whatever n is, so the caller has to
        // supply them in full.
        fit_vectors p{}, d{};
        std::copy(points, points + fit_direction_count, p.begin());
        std::copy(directions, directions + fit_direction_count, d.begin());
        view_fit_extents(view_main, n, p, d);
    };
    h.describe = [](display_object& o) { object_describe(o, 1); };
    h.browse = [](std::vector<display_object*>&, const std::function<void(display_object&)>& pick) {
        // The vector argument is ignored in favour of the shared found list, whose untyped entries
        // are cast back to the type that search_form gave them. The list is emptied however the
        // browsing ended, and true means that it was not cancelled.
        const int cancelled =
            found_list_browse([&pick](void* entry) { pick(*static_cast<display_object*>(entry)); }, false);
        found_list_clear();
        return cancelled == 0;
    };
    h.keep_main_view = keep_main_view;
    object_search_set_hooks(h);
}

} // namespace

void display_set_app_forms(pn::app_form_hooks& forms) {
    forms.create_display_set_forms = dset_create_define_forms;
}

void wire_display_set_loader_hooks(file_table_hooks& table, octree_hooks& tree, symbology_hooks& symbology) {
    // Records, manipulations and file state are reset together, so that a new reading of the files
    // does not mix with state left from the one before.
    table.dset_init_records = [] {
        dset_init_records();
        dset_manip_reset();
        dset_file_reset();
    };
    table.dset_file_read = [](const std::string& path) { dset_file_read(path); };
    table.dset_membership_alloc = [](int n) { dset_membership_alloc(n); };
    table.dset_manip_init = dset_manip_init;
    table.dset_read_file_association = dset_read_file_association;
    table.dset_resolve_names = [](bool final_pass, const std::string& base_name) {
        for (int id : dset_ids_in_use())
            dset_resolve_lines(dset_get(id)->lines, final_pass, base_name);
    };
    table.dset_file_read_end = dset_file_read_end;
    table.dset_association_restore = dset_association_restore;
    tree.apply_display_sets = dset_element_apply_hide;
    // Hands out the address of the element records themselves, not of a copy, so the symbology
    // code sees later changes to them.
    symbology.element_table = []() -> const dset_element_table* { return &dset_element_records(); };
}

void display_sets_start_up(int manipulations_option) {
    // An option of 1 loads existing manipulations and 2 clears them; another value, such as 0,
    // leaves the question to the user.
    dset_set_manip_choice(manipulations_option == 1   ? dset_manip_choice::load
                          : manipulations_option == 2 ? dset_manip_choice::clear
                                                      : dset_manip_choice::ask);
    dset_ui_hooks ui;
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    ui.note = [](const std::string& text) { winsys::Note_printf("%s", text); };
    ui.error_box = [](const std::string& a, const std::string& b, const std::string& c) {
        // An empty string becomes a default box_text, which is also what the yes/no question below
        // passes for its unused line.
        auto line = [](const std::string& t) { return t.empty() ? pn::box_text{} : pn::box_text{t}; };
        pn::error_box_flagged(line(a), line(b), line(c), pn::box_warning, -1, -1);
    };
    ui.message_field = [](const std::string& text) {
        pn::msg_field_set(pn::field_prompt, winsys::justify_left, text);
    };
    ui.ask_load_manipulations = [] {
        return pn::ask_yes_no_flagged("Display Sets", "   Display Set manipulation(s) exist.",
                                      "Load settings of existing manipulations?", pn::box_text{}, "Yes", "No",
                                      pn::answer_yes, false, -1, -1) == pn::answer_yes;
    };
    dset_ui_set_hooks(ui);

    dset_manip_hooks manip;
    // An index at or past view_count() is dropped, so a manipulation may name a view that the
    // program does not have.
    manip.view_update = [](int v) {
        if (v < view_count()) view_update(view_at(v));
    };
    manip.view_update_restore = [](int v) {
        if (v < view_count()) view_update_restore(view_at(v));
    };
    manip.moving = [] { return motion_mode_globals().motion_mode == motion_mode_dset; };
    manip.end_moving = [] { motion_mode_reset(); };
    dset_manip_set_hooks(manip);

    found_browse_hooks browse;
    browse.position_form = position_form;
    browse.lock_gadgets = posform_lock_gadgets;
    browse.restore_gadgets = [] {
        posform_update_gadgets();
        posform_refresh(1);
    };
    browse.view_refresh = view_refresh_event;
    // Found entries are untyped, and this cast holds for tags alone; it must not be asked about an
    // entry that is a display object.
    browse.tag_number = [](void* entry) {
        return pntag_get_number(*static_cast<const pntag_record*>(entry));
    };
    browse.wait = [](std::uint32_t mask, std::uint32_t& kind) {
        return pn::input_wait_for_user(mask, kind) >= 0;
    };
    found_browse_set_hooks(browse);

    // Starts from the hooks in force and changes one of them, because a whole table is set at
    // once: a fresh one would lose display_first, which wire_motion_commands sets.
    traversal_hooks traversal = traversal_current_hooks();
    traversal.dset_wire_state = [] { return dset_settings().wire_state; };
    traversal_set_hooks(traversal);
}

void wire_display_set_commands(command_tables& tables) {
    dset_manip_form_hooks form;
    form.view_update = [](int v) {
        if (v < view_count()) view_update(view_at(v));
    };
    form.edit_move = dset_move_edit;
    dset_manip_form_set_hooks(form);
    dset_assign_hooks assign;
    // The editor is initialised on the first call and later calls return at once, so the assign
    // form need not know whether it is open.
    assign.editor_open = material_editor_open;
    dset_assign_set_hooks(assign);
    // One handler serves the key-in and, through keyin_as_menu, the menu row, so both ways in run
    // the same code.
    const keyin_handler manipulate = [](int) { return manipulate_display_set(); };
    set_keyin_handler(tables, keyin_row::manipulate_display_set, manipulate);
    set_menu_handler(tables, menu_row::manipulate_display_sets, keyin_as_menu(manipulate));

    dset_define_hooks define;
    define.redraw_views = redraw_views;
    dset_define_set_hooks(define);
    const keyin_handler define_sets = [](int) { return define_display_set(); };
    set_keyin_handler(tables, keyin_row::define_display_set, define_sets);
    set_menu_handler(tables, menu_row::define_display_sets, keyin_as_menu(define_sets));

    wire_object_search();
    const keyin_handler find = [](int) {
        find_object();
        return 0;
    };
    set_keyin_handler(tables, keyin_row::find_object, find);
    set_menu_handler(tables, menu_row::find_object, keyin_as_menu(find));
}

void display_sets_after_load() {
    // The result of the evaluation is used as a view mask; a result of 0 redraws nothing.
    redraw_views(dset_update_all());
}

void display_sets_before_reading_again() {
    // The outcome of the first reading is carried over as clear or load and not as ask, so the
    // second reading does not put the question again.
    dset_set_manip_choice(dset_manipulations_cleared() ? dset_manip_choice::clear : dset_manip_choice::load);
}

void display_sets_at_exit(const std::string& design_path) {
    // After an aborted load the exit question asked whether the file is written at all.
    const main_loop_state& loop = loop_state();
    if (loop.load_aborted && !loop.write_dst_anyway) return;
    // Without a design path nothing is written, even when the test above lets the call through.
    if (!design_path.empty()) dset_file_write(design_path);
}
