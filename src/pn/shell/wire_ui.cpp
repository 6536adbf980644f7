/*
 * Gives the user-interface part of the program its handlers and hooks. The helpers at the top turn
 * prompts, button presses and the draw-first list into the plain answers that the display-settings
 * and stereo or gamma code asks for through its hook structs. Each struct is filled locally and
 * then moved into place, and the key-in and menu rows follow. The application's window procedure
 * is extended rather than replaced, so messages not handled here still reach the earlier one.
 */
#include <optional>
#include <string>

#include "platform/messages.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/programs.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/stereo_gamma.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"

namespace {

// Menu rows served here.

/// The line typed after a prompt; nullopt when the wait ended otherwise (a reset, a window gone).
std::optional<std::string> typed_answer(const std::string& prompt) {
    const pn::view_input answer = pn::get_view_input(prompt.c_str(), true);
    // An empty line typed at the prompt is still an answer and comes back as an empty string.
    // Callers must keep it apart from nullopt, which means that no line was given.
    if (!answer.plain() || answer.in_view()) return std::nullopt;
    return answer.line;
}

/// Shows the draw-first list highlighted in every view, or takes the highlight away.
void highlight_display_first(bool shown) {
    for (int n = 0; n < view_count(); ++n) {
        view_record& view = view_at(n);
        if (!shown) {
            // Ending the highlight needs no walk of the list, so the rest of the loop is for
            // showing only.
            highlight_end(view);
            continue;
        }
        view_record& drawn = view_at(n);
        // The view's display quality is set to 1 only while the highlights are drawn. The old
        // value is kept here and put back after the walk, and a return added in between would
        // leave the view changed.
        const int quality = drawn.display_quality;
        drawn.display_quality = 1;
        highlight_begin(drawn);
        for (display_first_node* node = display_first_head(); node; node = node->next)
            if (node->object) highlight_object(*node->object, drawn);
        drawn.display_quality = quality;
    }
}

/// Nodes of the draw-first list that begin an element of their own, or belong to none.
int display_first_elements() {
    int count = 0;
    const element_group* previous = nullptr;
    bool first = true;
    for (display_first_node* node = display_first_head(); node; node = node->next) {
        // A node without an object is treated like one whose object has no group: both give null
        // here and count one each.
        const element_group* group = node->object ? node->object->group : nullptr;
        // Only neighbouring nodes are compared. For the groups A, A, B, none, none, A the count is
        // 5: the second A is skipped, each node without a group counts, and the last A counts
        // again because its predecessor was not A.
        if (first || !group || group != previous) ++count;
        previous = group, first = false;
    }
    return count;
}

/// Locates the object under a press and appends it, or every object of its element.
int display_first_pick(const winsys::ButtonEvent& press) {
    // The press names a window, and locating needs a view number. A press in a window that belongs
    // to no view ends here with 0, as does one that hits no object; a located object gives 1 or 2.
    view_record* view = find_view_by_window(press.window);
    if (!view) return 0;
    display_object* object = pn::locate_object(view->view_number, press.x, press.y, nullptr, true);
    if (!object) return 0;
    object_describe(*object, 1);
    // The highlight is ended in every view, not just in the one that was pressed.
    for (int n = 0; n < view_count(); ++n)
        highlight_end(view_at(n));
    int added = 0;
    if (object->group) {
        for (display_object* part = object; part; part = part->next_of_element)
            added = display_first_add(part);
    } else {
        added = display_first_add(object);
    }
    return added ? 2 : 1;
}

// The point on the object under a press, or nullopt when the window is no view or nothing is
// located there. The object is described as in the draw-first pick, but nothing is added to a
// list.
std::optional<base::Vec3> located_point(const winsys::ButtonEvent& press) {
    view_record* view = find_view_by_window(press.window);
    if (!view) return std::nullopt;
    base::Vec3 point;
    // The point is filled by this call, so it is returned only after an object was found.
    display_object* object = pn::locate_object(view->view_number, press.x, press.y, &point, false);
    if (!object) return std::nullopt;
    object_describe(*object, 1);
    for (int n = 0; n < view_count(); ++n)
        highlight_end(view_at(n));
    return point;
}

/// A window number from a window hook; -1 when the hook is empty or the window does not exist.
int window_or_none(int number) {
    // For example, 0 becomes -1 and 7 stays 7.
    return number > 0 ? number : -1;
}

/// The key-in line being run.
std::string current_keyin_line() {
    // Returned by value, so the program being started has its own string even if the loop's copy
    // changes meanwhile.
    return loop_state().keyin_copy;
}

} // namespace

void wire_ui_commands(command_tables& t) {
    display_settings_hooks hooks;
    hooks.get_text = typed_answer;
    hooks.overlays_update = [] { view_overlays_update(0); };
    hooks.update_on_refresh = [] { return loop_state().update_on_refresh != 0; };
    // Windows that are no views: 0 when absent from their own modules, -1 here.
    hooks.position_form_window = [] { return window_or_none(position_form_window()); };
    hooks.invalidate_window = view_invalidate;
    hooks.display_first_exists = [] { return display_first_head() != nullptr; };
    hooks.display_first_highlight = highlight_display_first;
    hooks.display_first_clear = [] { display_first_clear(); };
    hooks.display_first_elements = display_first_elements;
    hooks.display_first_pick = display_first_pick;
    set_display_settings_hooks(std::move(hooks));

    stereo_gamma_hooks dialogs;
    dialogs.point_input_3d = []() -> std::optional<base::Vec3> {
        const point_input input =
            point_input_3d(nullptr, point_flag::describe_in_text | point_flag::no_typing);
        // A point entry that did not end well gives nullopt, so its point is not passed on.
        if (!input.ok()) return std::nullopt;
        return input.point;
    };
    dialogs.locate_point = located_point;
    dialogs.position_form_repaint = [] {
        // Routing takes the event word by reference and clears what it has dealt with. The word
        // starts with the repaint bit alone, so finding the bit gone afterwards means that the
        // form took the repaint.
        std::uint32_t pending = winsys::EV_REPAINT;
        input_route_posform(pending);
        return !(pending & winsys::EV_REPAINT);
    };
    dialogs.view_refresh_event = [] { view_refresh_event(); };
    set_stereo_gamma_hooks(std::move(dialogs));

    // Accessory items carry ids beyond the command table: they are run as soon as they are chosen.
    winsys::AppCallbacks& callbacks = winsys::app_callbacks();
    // The earlier procedure is copied into the lambda before the member is overwritten. Captured
    // by reference, it would name the new procedure and call itself without end. A second run of
    // this wiring would put another layer on top.
    callbacks.app_window_proc = [previous = callbacks.app_window_proc](int window, int kind, std::int64_t a,
                                                                       std::int64_t b) {
        // Only command messages are offered to the accessories. One they accept ends the chain
        // with true; anything else goes to the earlier procedure, or gives false when there was
        // none.
        if (kind == int(platform::MessageKind::command) &&
            pn::accessories_handle_command(int(a), pn::get_cur_dir()))
            return true;
        return previous ? previous(window, kind, a, b) : false;
    };

    // The int argument is not used: the program line is read from the loop state at the time of
    // the call.
    t.run_line = [](int) { return pn::run_program_keyin(current_keyin_line()); };
    set_menu_handler(t, menu_row::run_program, [](double) { return pn::cmd_run_program(); });

    set_keyin_handler(t, keyin_row::toggle_shade, toggle_shade);
    set_keyin_handler(t, keyin_row::ugly, ugly);
    set_keyin_handler(t, keyin_row::ugly_off, ugly_off);
    set_keyin_handler(t, keyin_row::ambient, ambient);
    set_keyin_handler(t, keyin_row::bright, bright);
    set_keyin_handler(t, keyin_row::lightdir, lightdir);
    set_keyin_handler(t, keyin_row::gamma, gamma_keyin);
    set_keyin_handler(t, keyin_row::dbupdate, dbupdate);
    set_keyin_handler(t, keyin_row::set_display_first, set_display_first);
    // This row and the next are two spellings of one key-in and share a handler.
    set_keyin_handler(t, keyin_row::stereo_distances, stereo_distances);
    set_keyin_handler(t, keyin_row::stereo_dist, stereo_distances);

    set_menu_handler(t, menu_row::wireframe, cmd_wireframe);
    set_menu_handler(t, menu_row::double_buffered, cmd_double_buffered);
    set_menu_handler(t, menu_row::display_first, cmd_display_first);
    set_menu_handler(t, menu_row::stereo_settings, cmd_stereo_settings);
    set_menu_handler(t, menu_row::stereo_mode, cmd_stereo_mode);
    set_menu_handler(t, menu_row::refresh_window, cmd_refresh_window);
    set_menu_handler(t, menu_row::full_screen, cmd_full_screen);
    set_menu_handler(t, menu_row::textures, cmd_textures);
    set_menu_handler(t, menu_row::gamma, cmd_gamma);
    set_menu_handler(t, menu_row::refresh_all, cmd_refresh_all);
}
