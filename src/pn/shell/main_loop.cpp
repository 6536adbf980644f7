/*
 * Runs the interactive session: app_event_loop repeats loop_pass, which opens the key-in prompt,
 * waits, and serves the pending event kinds in a fixed order until leave_loop is set. Key-in
 * lines, pocket-menu choices and menu commands end in the command tables, while view buttons pass
 * through classify_button to a menu, a drag or the selection state machine. Hooks, loop state and
 * the table pointer are function-local statics shared by all of it. Close and session-end requests
 * just set a flag and wake the wait; the pass then acts on them.
 */
#include "pn/shell/main_loop.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "forms/form.hpp"
#include "forms/library.hpp"
#include "platform/dialogs.hpp"
#include "platform/screen.hpp"
#include "platform/stop_request.hpp"
#include "pn/api/annotations.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_notify.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/motion/eye_tracking.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/view_commands.hpp"
#include "winsys/buttons.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/popups.hpp"
#include "winsys/pump.hpp"
#include "winsys/windows.hpp"

namespace {

using namespace winsys;

/// Button numbers as the window layer reports them.
constexpr int button_ctrl_left = 0;
constexpr int button_data = 1;
constexpr int button_reset = 2;
/// Button transitions.
constexpr int transition_press = 1;
constexpr int transition_click = 2;
constexpr int transition_double = 4;
/// The annotation locate mode while the main loop locates: objects and annotations of any group.
constexpr int locate_objects_and_annotations = 2;
/// Repaint flags that mean the window moved or changed size or screen.
constexpr std::int32_t repaint_screen_changed = 0x40;
constexpr std::int32_t repaint_other_place = 0x100;
/// The pocket menu's buttons stand for the first key-in rows.
constexpr int pocket_rows = 30;

main_loop_hooks& hooks_storage() {
    static main_loop_hooks hooks;
    return hooks;
}

main_loop_state& state_storage() {
    static main_loop_state state;
    return state;
}

// Returns a reference to the pointer itself so that set_loop_tables can assign through it. While
// it is null, key-in and menu commands are taken but run nothing.
const command_tables*& tables_storage() {
    static const command_tables* tables = nullptr;
    return tables;
}

std::string tr(std::string_view text) {
    return std::string(pn::translate(text));
}

void dispatch_keyin(std::string_view line) {
    if (const command_tables* t = tables_storage()) keyin_dispatch(*t, line, 0);
}

void run_pocket_choice(int row) {
    // A negative row, as when handle_button passes on a menu result that names no row, is dropped
    // here before the selection is touched.
    if (row < 0 || row >= pocket_rows) return;
    const auto names = keyin_names();
    if (std::size_t(row) >= names.size()) return;
    select_state_reset();
    dispatch_keyin(names[std::size_t(row)]);
}

bool ask(const std::string& title, const std::string& line1, const std::string& line2,
         const std::string& line3) {
    // The hook, when set, replaces the message box. Otherwise the non-empty lines are joined with
    // line breaks, so the exit question, which fills just its second line, shows as a single line.
    if (auto& h = loop_hooks().ask_yes_no) return h(title, line1, line2, line3);
    std::string text;
    for (const std::string* line : {&line1, &line2, &line3})
        if (!line->empty()) text += (text.empty() ? "" : "\n") + *line;
    return platform::message_box(platform::BoxKind::question, platform::BoxButtons::yes_no, title, text) ==
           platform::Answer::yes;
}

/// The button prompt of the state in field 3; select-under leaves it as it is.
void show_button_prompt() {
    switch (loop_state().state) {
    case interaction::show:
        pn::msg_field_set(pn::field_legend, justify_left,
                          tr("Left button to Show Object, Right to bring up menu"));
        break;
    case interaction::erase:
        pn::msg_field_set(pn::field_legend, justify_left, tr("Left button to Erase, Right to Select Under"));
        break;
    case interaction::select_under:
        break;
    }
}

/// Keyboard, serial and timer events: the shell's own timers first, then motion (or, without
/// motion, the events are dropped so the next wait blocks again).
void handle_motion_kinds(std::uint32_t pending) {
    auto& h = loop_hooks();
    if (pending & EV_TIMER) {
        std::int32_t timer = 0;
        while (Peek_timer_event(timer) == 0) {
            // A timer the shell does not claim stays in the queue and ends the loop, which leaves
            // it and those behind it to motion.
            if (!h.shell_timer || !h.shell_timer(timer)) break;
            Take_timer_event(timer);
        }
        // The timer bit is read afresh because the loop may have emptied the queue. If nothing
        // else is pending the function then returns without disturbing the selection.
        std::uint32_t now = 0;
        Query_pending_kinds(now);
        pending = (pending & ~EV_TIMER) | (now & EV_TIMER);
    }
    if (!(pending & (EV_KEY | EV_SERIAL | EV_TIMER))) return;
    select_state_reset();
    if (h.motion_run) {
        h.motion_run(pending);
        return;
    }
    int count = 0;
    if (pending & EV_KEY)
        while (pn::input_get_keyboard(count) == 0) {
        }
    std::int32_t timer = 0;
    if (pending & EV_TIMER)
        while (Take_timer_event(timer) == 0) {
        }
    SerialEvent serial;
    if (pending & EV_SERIAL)
        while (Take_serial_event(serial) == 0) {
        }
}

void handle_crossings() {
    CrossingEvent c, last;
    bool any = false;
    while (Take_crossing_event(c) == 0) {
        // A run of crossings is reduced to its last position, so the locate below is done once
        // however many have queued up.
        last = c;
        any = true;
        std::uint32_t ignored = 0;
        Query_pending_kinds(ignored);
    }
    if (any && loop_state().state == interaction::select_under)
        select_under_at(view_at(view_main), last.x, last.y);
}

/// A key-in line: cut to 79 characters, then an assignment or a command.
void handle_keyin_line() {
    auto& s = loop_state();
    select_state_reset();
    std::optional<std::string> line = pn::input_take_keyin_line();
    if (!line) return;
    s.keyin_copy = std::move(*line);
    keyin_prompt_show(false);
    // The test for an equals sign comes first, so a line such as "run a=b" is treated as an
    // assignment and does not reach the run handler.
    if (s.keyin_copy.find('=') != std::string::npos)
        keyin_assign(s.keyin_copy);
    else
        dispatch_keyin(s.keyin_copy);
}

// Tells whether the window belongs to any view other than the main one.
bool is_plan_or_elevation_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (n != view_main && view_at(n).window == window) return true;
    return false;
}

/// A double click on an annotation in the main view tells the interface's clients.
void notify_annotation_if_any() {
    const display_object* located = locate_get_element();
    if (located && located->type == obj_annotation) api_notify_annotation(*located);
}

/// The annotation locate mode while the main loop locates; 0 returns to objects only.
void set_annotation_locate_mode(int mode) {
    annotation_globals().locate_mode = mode;
    annotation_globals().filter.reset();
}

/// The window of the oldest event of one kind, or -1.
int oldest_event_window(std::uint32_t kind) {
    // Peeks, so the event stays queued for whoever handles it. A kind that is none of the three
    // tested here is looked up among the notices.
    if (kind == EV_BUTTON) {
        ButtonEvent b;
        return Peek_button_event(b) == 0 ? b.window : -1;
    }
    if (kind == EV_REPAINT) {
        RepaintEvent r;
        return Peek_repaint_event(r) == 0 ? r.window : -1;
    }
    if (kind == EV_ICONIC) {
        IconicEvent i;
        return Peek_iconic_event(i) == 0 ? i.window : -1;
    }
    NoticeEvent n;
    return Peek_notice_event(n) == 0 ? n.window : -1;
}

/// The events of form windows go to the forms library, oldest first, as long as the oldest event
/// of a kind belongs to a form; view windows and the frame keep theirs.
void route_form_events(std::uint32_t& pending) {
    for (std::uint32_t kind : {EV_BUTTON, EV_REPAINT, EV_ICONIC, EV_NOTICE}) {
        while (pending & kind) {
            const int window = oldest_event_window(kind);
            forms::FI_form* form = nullptr;
            // The first event that belongs to no form stops this kind; form events queued behind
            // it wait for a later pass.
            if (window <= 0 || forms::FIlib_get_form_by_window(window, form) != forms::FI_ST_OK || !form)
                break;
            // An event the library does not process is discarded, since it would otherwise stay at
            // the head of the queue and be met again by this loop.
            if (!forms::FIlib_process_event(kind)) forms::FIlib_discard_event(kind);
            std::uint32_t now = 0;
            Query_pending_kinds(now);
            pending = (pending & ~kind) | (now & kind);
        }
    }
}

void unhighlight() {
    if (auto& h = loop_hooks().locate_unhighlight) h();
}

// Without the hook the answer is no, so select-under then falls back to show.
bool has_element() {
    auto& h = loop_hooks().locate_has_element;
    return h && h();
}

// Moves between show, select_under and erase. From show, a data press in the main view starts
// select_under, where the located object follows the pointer; the next button event ends it in
// erase when something is located, else in show. A click goes straight to erase. on_main implies
// that v is not null, which is why *v may be used under it.
void state_machine(int window, int x, int y, int button, int transition) {
    auto& s = loop_state();
    view_record* v = find_view_by_window(window);
    const bool on_main = v && v->view_number == view_main;
    const bool data = button == button_data;
    switch (s.state) {
    case interaction::show:
        if (data && on_main && transition == transition_press) {
            select_under_at(*v, x, y);
            s.state = interaction::select_under;
        } else if (data && on_main && transition == transition_click) {
            select_under_at(*v, x, y);
            s.state = interaction::erase;
        } else if (data && v && transition == transition_double) {
            select_under_at(*v, x, y);
            if (on_main) notify_annotation_if_any();
            s.state = interaction::erase;
        }
        break;
    case interaction::select_under:
        if (data && on_main) select_under_at(*v, x, y);
        if (data && on_main && has_element()) {
            s.state = interaction::erase;
        } else {
            s.state = interaction::show;
            unhighlight();
        }
        // Crossings queued during the drag belong to the state just left, so they are dropped.
        Flush_crossing_events();
        break;
    case interaction::erase:
        if (data && on_main && transition == transition_press) {
            select_under_at(*v, x, y);
            s.state = interaction::select_under;
        } else if (data && on_main && transition == transition_double) {
            notify_annotation_if_any();
            unhighlight();
            // The branch after this one takes the remaining data transitions in any view, so press
            // and double click in the main view have to be tested before it.
            s.state = interaction::show;
        } else if (data && v) {
            unhighlight();
            s.state = interaction::show;
        } else if (button == button_reset) {
            // The reset button steps to the next candidate under the point and stays in erase;
            // when there is none, the highlight goes and the state returns to show.
            auto& next = loop_hooks().locate_select_under;
            if (!next || !next()) {
                unhighlight();
                s.state = interaction::show;
            }
        }
        break;
    }
}

} // namespace

main_loop_hooks& loop_hooks() {
    return hooks_storage();
}

main_loop_state& loop_state() {
    return state_storage();
}

void reset_main_loop() {
    state_storage() = main_loop_state{};
    hooks_storage() = main_loop_hooks{};
    tables_storage() = nullptr;
}

void set_loop_tables(const command_tables* tables) {
    tables_storage() = tables;
}

const command_tables* loop_tables() {
    return tables_storage();
}

// Opens or ends the prompt when the wanted state differs from the current one, so repeated calls
// do no harm. In full-screen mode no prompt is opened, but keyin_prompt_on is still set, and
// function_key_mode follows that flag on each call.
bool keyin_prompt_show(bool on) {
    auto& s = loop_state();
    if (!on && s.keyin_prompt_on) {
        pn::keyin_end_prompt();
        pn::msg_field_set(pn::field_keyin, justify_left, " ");
        s.keyin_prompt_on = false;
    } else if (on && !s.keyin_prompt_on) {
        if (!full_screen_on()) {
            pn::keyin_prompt_open(pn::field_keyin, justify_left, "CMD>");
        }
        s.keyin_prompt_on = true;
    }
    pump_state().function_key_mode = s.keyin_prompt_on ? 1 : 0;
    return s.keyin_prompt_on;
}

int close_request() {
    loop_state().close_requested = true;
    Request_close();
    return 0;
}

// Unlike close_request, this leads to an exit without a question: loop_pass tests session_ending
// before close_requested.
void session_end_request() {
    loop_state().session_ending = true;
    Request_close();
}

int confirm_exit(int) {
    auto& s = loop_state();
    if (s.load_aborted) {
        const bool skip = ask(tr("Exit"), tr("Load in of files was aborted. Therefore,"),
                              tr("Display Set information may not be valid"),
                              tr(" Do you wish to skip write of dst file?"));
        // Answering yes to skipping the write gives false here. The choice is stored even if the
        // user then declines to exit.
        s.write_dst_anyway = !skip;
    }
    if (ask(tr("Exit"), "", tr(" Do you wish to exit Panoscope?"), "")) s.leave_loop = true;
    return 1;
}

// Returns 0 when no pocket menu is installed, and 1 otherwise, even if nothing was chosen.
int menu_keyin(int) {
    auto& h = loop_hooks().pocket_menu;
    if (!h) return 0;
    const int row = h();
    if (row >= 0) run_pocket_choice(row);
    return 1;
}

void keyin_assign(const std::string& line) {
    keyin_prompt_show(false);
    // The line names a value and gives a number; no command takes such assignments, so nothing
    // changes. Reading it only checks that it has the form.
    std::size_t i = line.find_first_not_of(' ');
    std::string name;
    // For "gamma = 1.5" this reads "gamma", at most 16 characters. A line of blanks leaves i at
    // npos, so the loop does not start.
    while (i < line.size() && line[i] != ' ' && line[i] != '=' && name.size() < 16)
        name += line[i++];
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
        char* end = nullptr;
        const std::string number = line.substr(eq + 1);
        (void)std::strtod(number.c_str(), &end);
    }
}

void msg_fields_colour_all(int field, std::uint32_t colour) {
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    if (winsys::Query_screens(screens) != 0) return;
    for (int n = 0; n < winsys::screen_table_size; ++n) {
        const winsys::ScreenRecord& screen = screens[std::size_t(n)];
        // A negative screen number marks the end of the filled part of the table.
        if (screen[screen_word_number] < 0) break;
        if (screen[screen_word_caps] & winsys::screen_cap_index) pn::msg_field_colour(n, field, colour);
    }
}

// The pointer leads into the view table, so changes made through it change the view itself. It is
// null when the window belongs to no view, such as a form or the frame.
view_record* find_view_by_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window) return &view_at(n);
    return nullptr;
}

// Takes one repaint event and brings its view up to date by the cheapest way that fits: a full
// redraw for a new size, a redraw of the damaged area after a move or screen change or with
// update_on_refresh, else a restored image. An event for a window that is no view is consumed
// without effect, so form repaints have to be routed first.
void view_refresh_event() {
    RepaintEvent r;
    if (Take_repaint_event(r) != 0) return;
    view_record* v = find_view_by_window(r.window);
    if (!v) return;
    if (r.flags & repaint_screen_changed) {
        int screen = 0;
        if (Query_window_screen(v->window, screen) == 0) v->screen = screen;
    }
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (Query_window_area(v->window, x1, y1, x2, y2) != 0) return;
    const int width = std::max(1, x2 - x1 + 1), height = std::max(1, y2 - y1 + 1);
    // The comparison and the scaling below need the old size, so both come before the new one is
    // stored. Narrowing a view from 800 to 400 pixels halves screen_dist; a view with no width yet
    // keeps its distance.
    const bool new_size = width != v->width || height != v->height;
    if (v->width > 0) v->screen_dist *= double(width) / double(v->width);
    v->win_x = x1;
    v->win_y = y1;
    v->width = width;
    v->height = height;
    if ((r.flags & repaint_resized) && v->view_number == view_main) camera_globals().ntsc_mode = 0;
    if (new_size) {
        // Whatever part the damage names, the whole picture is of the old size.
        view_window_resized(*v);
        view_overlays_update(overlays_cone_angle);
        view_update(*v);
    } else if (r.flags & (repaint_moved | repaint_resized | repaint_screen_changed | repaint_other_place)) {
        view_overlays_update(overlays_cone_angle);
        view_update_area(*v, r.ex1, r.ey1, r.ex2, r.ey2, 1);
    } else if (loop_state().update_on_refresh) {
        view_update_area(*v, r.ex1, r.ey1, r.ex2, r.ey2, 0);
    } else {
        view_restore_image(*v);
        if (v->view_number != view_main) view_overlays_update(overlays_skip_readouts);
    }
    if (pump_state().frame_sizing) {
        // Cleared before the redraws, so one resize of the frame leads to one full update of each
        // view.
        pump_state().frame_sizing = 0;
        for (int n = 0; n < view_count(); ++n)
            view_update(view_at(n));
    }
}

// Serves a repaint while a menu is up, when the main loop is not doing so; returns 0 outside menu
// mode and leaves the event queued.
int view_refresh_pending() {
    if (!menu_mode_state().menu_mode) return 0;
    view_refresh_event();
    return 1;
}

int cmd_update_on_refresh(double) {
    loop_state().update_on_refresh ^= 1;
    return 1;
}

void view_overlays_update(int flags) {
    if (!(flags & overlays_skip_readouts)) posform_refresh(1);
    if (flags & overlays_cone_angle) posform_show_cone_angle();
    // The readouts above are refreshed even when the table is too short to hold the elevation
    // view; the overlay drawing needs both side views.
    if (view_count() <= view_elevation) return;
    overlay_redraw(view_at(view_plan), view_at(view_main));
    overlay_redraw(view_at(view_elevation), view_at(view_main));
}

void select_state_reset() {
    loop_state().state = interaction::show;
    unhighlight();
}

// Draws the highlight again after something painted over it; in the show state nothing is
// selected, so there is nothing to draw.
void select_highlight_redraw() {
    if (loop_state().state == interaction::show) return;
    if (auto& h = loop_hooks().locate_highlight) h();
}

void select_under_at(view_record& view, int x, int y) {
    auto& h = loop_hooks();
    if (!h.locate_at_point) return;
    const bool main = view.view_number == view_main;
    // Annotations can be located in the main view during this one call. The mode goes back to 0
    // afterwards, so that other locating finds objects alone.
    if (main) set_annotation_locate_mode(locate_objects_and_annotations);
    h.locate_at_point(view, x, y);
    if (main) set_annotation_locate_mode(0);
}

// The order of the tests decides. A right click in the main view opens the menu in show, but in
// erase it goes to the state machine, which steps to the next candidate. A window that is no view
// has view -1, so a right click there opens the menu in any state. A data click outside the main
// view starts a cone drag unless the state is erase, where it ends the selection instead.
button_rule classify_button(int window, int view, int button, int transition, interaction state) {
    const bool click = transition == transition_click;
    if (click && (button == button_ctrl_left ||
                  (button == button_reset && window != 0 && (view < 0 || state == interaction::show))))
        return button_rule::pocket_menu;
    if (click && button == button_data && view != view_main && state != interaction::erase)
        return button_rule::cone_drag;
    if (transition == transition_press && button == button_data && view != view_main)
        return button_rule::pointer_track;
    return button_rule::state_machine;
}

void handle_button(int window, int x, int y, int button, int transition) {
    auto& h = loop_hooks();
    view_record* v = find_view_by_window(window);
    const int view = v ? v->view_number : -1;
    switch (classify_button(window, view, button, transition, loop_state().state)) {
    case button_rule::pocket_menu:
        keyin_prompt_show(false);
        if (h.pocket_menu) run_pocket_choice(h.pocket_menu());
        return;
    case button_rule::cone_drag:
        select_state_reset();
        // Windows that are no view also get this rule, with v null; for them the click just resets
        // the selection.
        if (v && is_plan_or_elevation_window(window)) view_cone_drag(v->view_number, x, y, window);
        return;
    case button_rule::pointer_track:
        select_state_reset();
        if (v && is_plan_or_elevation_window(window)) {
            keyin_prompt_show(false);
            pointer_track_3d();
        }
        return;
    case button_rule::state_machine:
        state_machine(window, x, y, button, transition);
        return;
    }
}

namespace {

/// The desktop session may end only while the loop waits for its next event, never inside the
/// waits of a command; the permission goes however the wait ends.
struct session_end_allowed_while_waiting {
    session_end_allowed_while_waiting() { platform::set_session_end_allowed(true); }
    ~session_end_allowed_while_waiting() { platform::set_session_end_allowed(false); }
    // Not copyable, because the destructor of a copy would withdraw the permission while the wait
    // is still running.
    session_end_allowed_while_waiting(const session_end_allowed_while_waiting&) = delete;
    session_end_allowed_while_waiting& operator=(const session_end_allowed_while_waiting&) = delete;
};

/// One pass of the loop: a wait for anything, then each pending kind in its order.
void loop_pass(main_loop_state& s, main_loop_hooks& h) {
    keyin_prompt_show(true);
    // A polled request whose flag was set while the program was busy is served without a wake-up.
    apiold_poll();
    // A device that sends only when asked starts here, and takes up again after a lost request.
    spaceball_request_data();
    s.loop_idle = true;
    show_button_prompt();
    // Crossing events are wanted just while the located object follows the pointer; they are
    // switched off again after the wait.
    if (s.state == interaction::select_under) Enable_event_kinds(EV_CROSSING);
    std::uint32_t pending = 0;
    api_set_idle();
    {
        const session_end_allowed_while_waiting idle;
        pn::input_wait(pn::mask_all_events, pending);
    }
    api_set_busy();
    if (s.state == interaction::select_under) Disable_event_kinds(EV_CROSSING);
    pn::input_inq(pending);
    s.loop_idle = false;
    // Remembered now because the routing below may change pending, while the clean-up at the end
    // needs to know whether a command was there.
    const bool had_command = (pending & EV_COMMAND) != 0;

    if (s.session_ending) {
        s.session_ending = false;
        keyin_prompt_show(false);
        s.leave_loop = true;
        return;
    }

    if (s.close_requested) {
        keyin_prompt_show(false);
        // Cleared before the question, so that a refusal does not bring it up again on the next
        // pass. After a refusal the pass goes on with the other events.
        s.close_requested = false;
        confirm_exit(0);
        if (s.leave_loop) return;
    }
    if (pending & EV_EXTERNAL) {
        select_state_reset();
        std::int32_t value = 0;
        Take_external_event(value);
        apiold_poll();
        if (s.leave_loop) return;
    }
    if (pending & EV_COMMAND) {
        std::int32_t value = 0;
        // Peeked first: a value without the menu bit stays queued for the last step of the pass.
        if (Peek_command_event(value) == 0 && is_menu_command(value)) {
            select_state_reset();
            Take_command_event(value);
            keyin_prompt_show(false);
            if (const command_tables* t = tables_storage()) menu_dispatch(*t, value);
            if (s.leave_loop) return;
        }
    }
    handle_motion_kinds(pending);
    if (s.leave_loop) return;
    if (pending & EV_CROSSING) handle_crossings();
    // Forms come before the view handling, which takes the oldest repaint or button event whatever
    // window it belongs to.
    if (pending) route_form_events(pending);
    if (pending && h.input_route_posform) {
        // A change in pending means the position form took events and may have painted, so the
        // highlight is drawn again.
        const std::uint32_t before = pending;
        h.input_route_posform(pending);
        if (pending != before) select_highlight_redraw();
    }
    if (pending & EV_GONE) {
        select_state_reset();
        // The window is gone, so the loop ends without asking.
        s.leave_loop = true;
        return;
    }
    if (pending & EV_REPAINT) {
        // One repaint is served per pass; any others are still pending at the next wait.
        view_refresh_event();
        select_highlight_redraw();
    }
    if (pending & EV_ICONIC) {
        IconicEvent ic;
        Take_iconic_event(ic);
    }
    if (pending & EV_KEYIN) {
        handle_keyin_line();
        // The pass ends after a key-in line; button and notice events stay queued for the next
        // one.
        return;
    }
    if (pending & EV_BUTTON) {
        ButtonEvent b;
        if (Take_button_event(b) == 0) handle_button(b.window, b.x, b.y, b.button, b.transition);
        if (s.leave_loop) return;
    }
    if (pending & EV_NOTICE) {
        select_state_reset();
        NoticeEvent notice;
        Take_notice_event(notice);
    }
    // The close request's wake-up value and any other value that is no menu command are dropped
    // here; a second queued menu command stays for the next pass.
    std::int32_t value = 0;
    if (had_command && Peek_command_event(value) == 0 && !is_menu_command(value)) Take_command_event(value);
}

} // namespace

void app_event_loop() {
    auto& s = loop_state();
    auto& h = loop_hooks();
    // The loop starts from a clean prompt and exit state, but close_requested and session_ending
    // are kept, so a request made before the loop began is served in its first pass.
    s.keyin_prompt_on = false;
    s.leave_loop = false;
    s.stop_signal = 0;
    if (view_count() > view_main && view_at(view_main).window > 0) main_view_pointer_events();
    view_overlays_update(0);
    while (!s.leave_loop) {
        // The try block surrounds a whole pass, so a stop raised deep inside a command unwinds to
        // here.
        try {
            loop_pass(s, h);
        } catch (const StopRequested&) {
            // An interrupt or terminate request, met in this loop's wait or in any loop a command
            // opened inside it: the program ends from here.
            s.stop_signal = platform::take_stop();
            s.leave_loop = true;
        }
    }
}
