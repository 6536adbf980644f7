#include "pn/shell/app.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "forms/form.hpp"
#include "forms/library.hpp"
#include "platform/dialogs.hpp"
#include "platform/menus.hpp"
#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "platform/stop_request.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/view_data_hooks.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/shell/commands.hpp"
#include "pn/shell/debug_keyins.hpp"
#include "pn/shell/empty_drawing.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/options.hpp"
#include "pn/shell/start_file.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/pocket_menu.hpp"
#include "pn/ui/programs.hpp"
#include "pn/ui/settings.hpp"
#include "pn/ui/start_picker.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/view_commands.hpp"
#include "pn/views/window_title.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_load.hpp"
#include "rdzeps/zeps_motion.hpp"
#include "winsys/about.hpp"
#include "winsys/buttons.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/pump.hpp"
#include "winsys/rgb.hpp"
#include "winsys/timers.hpp"
#include "winsys/windows.hpp"

namespace {

using namespace winsys;

/// Event kinds the program takes.
constexpr std::uint32_t app_event_kinds = 0x800762F;
constexpr int billboard_ticks = 90;
/// Colour indexes of the message fields: while the start file is read, field 1 stands out in
/// colour 9 and field 2 in colour 4; afterwards every field is in colour 7.
constexpr std::uint32_t field_colour_plain = 7, field_colour_status = 9, field_colour_prompt = 4;
/// How often the loop looks for an interrupt or termination request (ticks of 1/60 s).
constexpr int signal_check_ticks = 15;

struct shell_state {
    command_options options;
    std::string program_dir;
    std::string start_file_name;
    std::string design_file_path;
    zeps_file* master = nullptr;
    pn::settings_record settings;
    command_tables tables;
    int exit_code = exit_ok;
    bool views_made = false;
    /// Whether the design file had its view file when start-up began: what decides whether the
    /// saved views are built from the design file's named views, whatever is written meanwhile.
    bool view_file_existed = false;
    shell_timer_ids timers;
    std::uint8_t keyboard_buffer[80] = {};
};

shell_state& shell() {
    static shell_state state;
    return state;
}

// ---- Faults and signals ---------------------------------------------------------------------------

void write_stderr(const char* text) {
    const std::size_t n = std::strlen(text);
    if (::write(2, text, n) < 0) return;
}

/// Whether the program is still starting. Until its main loop runs, an interrupt or terminate ends
/// it from the handler itself: start-up may be held in a read of a slow file or in a long load that
/// looks at no request, and nothing of the user's is half written then (files are replaced whole).
volatile std::sig_atomic_t still_starting = 0;

/// The line that says why a stop request ended the program.
const char* stop_reason(int signal) {
    if (signal == SIGINT) return "PN_F_ABORT, Program Execution Aborted\n";
    if (signal == SIGHUP) return "PN_F_FATAL, hang-up signal\n";
    return "PN_F_FATAL, software termination signal\n";
}

/// Ends a program that is still starting, on an interrupt, terminate or hang-up: the programming
/// interface lets go of its names, the reason goes to standard error and the code is the stop's.
[[noreturn]] void end_while_starting(int signal) {
    apiold_shell_stop_from_signal();
    api_shell_stop_from_signal();
    write_stderr(stop_reason(signal));
    ::_exit(winsys::exit_stopped);
}

/// A fault inside the process: its text on standard error and the same code, without touching any
/// file (the process may be damaged).
extern "C" void fatal_fault(int signal) {
    apiold_shell_stop_from_signal();
    api_shell_stop_from_signal();
    write_stderr("PN_F_FATAL, internal error ");
    char digits[12];
    int k = 0;
    int v = signal;
    char reversed[12];
    do {
        reversed[k++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && k < 11);
    for (int i = 0; i < k; ++i)
        digits[i] = reversed[k - 1 - i];
    digits[k] = '\n';
    if (::write(2, digits, std::size_t(k) + 1) < 0) {
    }
    ::_exit(255);
}

/// Interrupt, terminate and hang-up (a desktop session's end) are handed to the main loop, which
/// ends the program as its exit command does; while the program is still starting they end it at
/// once.
extern "C" void stop_request(int signal) {
    if (platform::pass_stop_to_its_thread(signal)) return;
    if (still_starting) end_while_starting(signal);
    platform::request_stop(signal);
}

void install_signal_handlers() {
    platform::handle_stops_on_this_thread();
    for (int s : {SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGABRT})
        std::signal(s, fatal_fault);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, stop_request);
}

// ---- Message fields and prompt --------------------------------------------------------------------

std::string tr(std::string_view text) {
    return std::string(pn::translate(text));
}

// ---- Views ----------------------------------------------------------------------------------------

const char* const view_names[view_table_size] = {"$viewfinder", "$plan", "$elevation"};

/// The window options a view window gets, in the order they are set.
struct view_window_option {
    int option;
    bool on;
};
constexpr view_window_option view_window_options[] = {{1, false}, {2, true}, {3, false},
                                                      {4, true},  {5, true}, {6, true}};
/// The symbol file in the program directory and its glyphs: the window's symbol, and the first of
/// the collapsed symbols (one per view, by view number).
constexpr const char* view_symbol_file = "pn.sym";
constexpr int view_window_symbol = 82;
constexpr int view_collapsed_symbol = 137;

/// The hook each window of the program passes once; nothing needs it on this window layer.
void window_noop(int) {}

std::string view_title(std::string_view name) {
    if (name == "$plan") return tr("Plan View");
    if (name == "$elevation") return tr("Elevation View");
    return tr("Main View");
}

/// Places the view's eye on the model's range, or where the view was last left, in its kind of view:
/// plan, elevation or the main view's perspective.
void view_look_at_model(view_record& v, const char* name) {
    base::Vec3 low, high;
    if (!rtree_get_range(low, high)) low = high = base::Vec3{0, 0, 0};
    v.view_flags &= ~(view_display::shaded | view_display::plan | view_display::elevation);
    if (std::strcmp(name, "$plan") == 0) v.view_flags |= view_display::plan;
    if (std::strcmp(name, "$elevation") == 0) v.view_flags |= view_display::elevation;
    v.tilt = base::Vec3{0, 0, 0};
    v.perspective = (v.view_flags & (view_display::plan | view_display::elevation)) ? 0 : 1;
    v.ambient = 0.25;
    v.brightness = 1.0;
    v.fog = 0;
    v.view_flags &= ~view_display::sun_north;
    view_place_eye(v, low, high);
    v.fix_target = 0;
    view_start_camera(v, vw_recall_start_view);
}

void view_window_create(view_record& v, const char* name, const pn::window_settings& ws) {
    v.kept_image = view_kept::none;
    v.screen = ws.virtual_screen;
    v.draw_lock = 0;
    v.stereo_focal = v.stereo_sep = 0;
    v.near_clip = v.far_clip = 0;
    v.width = std::max(1, int(ws.width));
    v.height = std::max(1, int(ws.height));
    v.screen_dist = 3.0 * v.width;
    v.win_x = ws.x;
    v.win_y = ws.y;
    int window = 0;
    if (Open_caption_window(0, view_title(name), ws.x, ws.y, ws.x + v.width - 1, ws.y + v.height - 1,
                            window) != 0) {
        base::print_status("The window of the %s could not be opened\n", view_title(name).c_str());
        return;
    }
    v.window = window;
    window_noop(window);
    // The client area is what the caption leaves of the box; the camera works from it.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (Query_window_area(window, x1, y1, x2, y2) == 0 && x2 >= x1 && y2 >= y1) {
        v.width = x2 - x1 + 1;
        v.height = y2 - y1 + 1;
        v.win_x = x1;
        v.win_y = y1;
        v.screen_dist = 3.0 * v.width;
    }
    // Both kinds of view draw in the window layer's RGB mode.
    Set_colour_mode(window, rgb_window_mode());
    Set_icon_position(window, ws.collapse_x, ws.collapse_y);
    if (ws.collapsed) Iconify_window(window, ws.collapse_x, ws.collapse_y);
    for (const view_window_option& option : view_window_options)
        Set_window_option(window, option.option, option.on ? 1 : 0);
    const std::string symbols = shell().program_dir + view_symbol_file;
    Set_window_icon_symbol(window, symbols, view_window_symbol, 1, 1);
    Set_collapsed_icon_symbol(window, symbols, view_collapsed_symbol + v.view_number);
    Set_window_palette_use(window, 1);
    Set_button_masks(window, 0);
    Reveal_window(window);
    Set_plane_mask(window, 0, 0xffffff);
    Set_plane_mask(window, 1, 0);
    Set_plane_mask(window, 2, 0);
    Flush_output(window);
    if (!shell().master) return;
    view_gl_create(v);
    view_look_at_model(v, name);
}

// ---- Commands -------------------------------------------------------------------------------------

int toggle_shade(int) {
    view_record& m = view_at(view_main);
    m.view_flags ^= view_display::shaded;
    platform::check_menu_item(menu_id_base + int(menu_row::wireframe),
                              (m.view_flags & view_display::shaded) == 0);
    view_update(m);
    return 1;
}

/// The rows the shell serves itself.
void wire_shell_commands(command_tables& t) {
    set_keyin_handler(t, keyin_row::exit, confirm_exit);
    set_menu_handler(t, menu_row::exit, keyin_as_menu(confirm_exit));
    set_menu_handler(t, menu_row::about, [](double) {
        // Stereo output would flicker under the modal box.
        stereo_display_set(0);
        Show_about_box();
        stereo_display_set(1);
        return 1;
    });
    for (menu_row row : {menu_row::show_main_view, menu_row::show_plan_view, menu_row::show_elevation_view,
                         menu_row::show_position_form, menu_row::show_text_window})
        set_menu_handler(t, row, cmd_show_window);
    set_keyin_handler(t, keyin_row::tile, tile_windows);
    set_keyin_handler(t, keyin_row::kvqt_on, kvqt_on);
    set_keyin_handler(t, keyin_row::kvqt_off, kvqt_off);
    for (keyin_row row : {keyin_row::time_on, keyin_row::timing_on})
        set_keyin_handler(t, row, timing_on);
    for (keyin_row row : {keyin_row::time_off, keyin_row::timing_off})
        set_keyin_handler(t, row, timing_off);
    for (keyin_row row : {keyin_row::time, keyin_row::display})
        set_keyin_handler(t, row, time_update);
    for (keyin_row row : {keyin_row::range_debug, keyin_row::range})
        set_keyin_handler(t, row, range_debug);
    set_menu_handler(t, menu_row::arrange_windows, cmd_arrange_windows);
    set_menu_handler(t, menu_row::copy_main_view, cmd_copy_to_clipboard);
    set_menu_handler(t, menu_row::copy_full_window, cmd_copy_to_clipboard);
    for (menu_row row : {menu_row::copy_text, menu_row::cut_text, menu_row::paste_text})
        set_menu_handler(t, row, [](double which) { return pn::cmd_text_clipboard(int(which)); });
    set_menu_handler(t, menu_row::help_contents, [](double) { return Show_help_contents() == 0 ? 1 : 0; });
    set_menu_handler(t, menu_row::help_search, [](double) { return Show_help_search() == 0 ? 1 : 0; });
    set_menu_handler(t, menu_row::help_index, [](double) { return Show_help_index() == 0 ? 1 : 0; });
    set_menu_handler(t, menu_row::update_on_refresh, cmd_update_on_refresh);
    set_keyin_handler(t, keyin_row::menu, menu_keyin);
}

/// Greys every menu item whose row has no command.
void menu_grey_missing() {
    const auto& t = shell().tables;
    for (const auto& row : menu_bar_rows()) {
        if (row.row != platform::MenuRow::item) continue;
        const int n = row.id - menu_id_base;
        const bool has = n > 0 && n < menu_row_count && t.menu[std::size_t(n)].handler;
        platform::enable_menu_item(row.id, has);
    }
}

// ---- Start-up -------------------------------------------------------------------------------------

/// A question on the yes/no box, "Yes" preselected; true for "Yes".
bool ask_question(const std::string& title, const std::string& line1, const std::string& line2,
                  const std::string& line3) {
    const auto text = [](const std::string& t) { return t.empty() ? pn::box_text{} : pn::box_text{t}; };
    return pn::ask_yes_no(text(title), text(line1), text(line2), text(line3), "Yes", "No", pn::answer_yes,
                          false, -1, -1) == pn::answer_yes;
}

/// The loading poll: a click, a closed window or a menu command asks whether to stop loading. A
/// declined menu command is dropped, so it does not run half-way through loading.
bool loading_abort_asked() {
    std::uint32_t mask = 0;
    pn::input_inq(mask);
    std::int32_t command = 0;
    if (mask & EV_COMMAND) Peek_command_event(command);
    if (!(mask & (EV_BUTTON | EV_GONE)) && !is_menu_command(command)) return false;
    ButtonEvent button;
    if (mask & EV_BUTTON) Take_button_event(button);
    const auto answer =
        platform::message_box(platform::BoxKind::question, platform::BoxButtons::yes_no, tr("Loading Files"),
                              tr(" Do you wish to abort loading files?"));
    if (answer == platform::Answer::yes) return true;
    if (is_menu_command(command)) Take_command_event(command);
    return false;
}

/// The billboard stays up for its time and goes before the views are made, so nothing of the second
/// pass's drawing or questions comes under it. When it went already (the start-up picker takes it
/// away) its timer is stopped and what the timers queued meanwhile is dropped.
void billboard_has_had_its_time() {
    auto& timers = shell().timers;
    if (Query_billboard()) {
        while (timers.billboard >= 0) {
            std::uint32_t pending = 0;
            Await_event_kinds(EV_TIMER, pending);
            std::int32_t timer = -1;
            if (Take_timer_event(timer) == 0 && timer == timers.billboard) timers.billboard = -1;
        }
        Close_billboard();
        return;
    }
    if (timers.billboard >= 0) Disarm_timer(timers.billboard);
    timers.billboard = -1;
    Flush_timer_events();
}

/// Reading a label file shows in message field 2; its directory is told against the start's.
void wire_labels() {
    label_hooks labels;
    labels.message_field2 = [](const std::string& text) {
        pn::msg_field_set(pn::field_prompt, justify_left, text);
    };
    labels.start_directory = [] { return pn::start_dir(); };
    label_set_hooks(std::move(labels));
}

void wire_loader() {
    // Entries the command wiring filled (the level masks) stay; the entries every loading program
    // shares, the file table's and the saved views' are added here.
    zeps_load_hooks hooks = zeps_hooks();
    file_table_hooks table;
    octree_hooks tree;
    symbology_hooks symbology;
    model_fill_load_hooks(hooks, table, tree);
    model_fill_label_hooks(table, symbology);
    wire_object_descriptions(symbology);
    wire_annotation_descriptions(symbology);
    saved_views_install_named_view_ops();
    saved_views_fill_loader_hooks(hooks);
    tree.poll_abort = [] {
        if (shell().views_made) render_loading_flush(view_at(view_main));
        return loading_abort_asked();
    };
    // Objects are drawn into the main view as they are read, once the views exist.
    tree.main_view = []() -> const view_record* {
        return shell().views_made ? &view_at(view_main) : nullptr;
    };
    wire_file_table_note(table);
    wire_labels();
    // Level masks: references get theirs as they attach, objects their level bits as they load.
    wire_view_loader_hooks(hooks, table, tree);
    wire_material_loader_hooks(table, symbology);
    wire_display_set_loader_hooks(table, tree, symbology);
    zeps_set_hooks(hooks);
    file_table_set_hooks(table);
    symbology_set_hooks(std::move(symbology));
    octree_set_hooks(tree);
    range_debug_hooks_table().highlight_end_all = [] {
        for (int n = 0; n < view_count(); ++n)
            highlight_end(view_at(n));
    };
    range_debug_hooks_table().locate_object = [](view_record& view, int x, int y) {
        return pn::locate_object(view.view_number, x, y, nullptr, false);
    };
}

void wire_renderer() {
    render_hooks r;
    r.msg_field_set = [](int field, const std::string& text) {
        pn::msg_field_set(field, justify_left, text);
    };
    r.translate = [](const std::string& text) { return tr(text); };
    r.poll_input = shell_render_poll_input;
    r.save_image = view_save_image;
    r.restore_image = view_restore_image;
    r.view_overlays_update = view_overlays_update;
    r.update_timer_start = update_timer_start;
    r.update_timer_report = update_timer_report;
    wire_motion_render_hooks(r);
    wire_output_render_hooks(r);
    wire_annotation_render_hooks(r);
    wire_dset_move_render_hooks(r);
    render_set_hooks(r);
    tessellation_set_hooks(render_draw_tessellation_hooks());
    gl_start_hooks g;
    g.note_box = [](const std::string& text, const std::string& caption) {
        platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, caption, text);
    };
    g.exit = [](int code) {
        shell().exit_code = code;
        leave_program();
    };
    gl_set_start_hooks(g);
}

/// The forms the program keeps from start-up to exit.
pn::app_form_hooks app_forms() {
    pn::app_form_hooks forms;
    forms.create_pocket_menu = pn::pocket_create;
    forms.delete_pocket_menu = pn::reset_pocket_menu;
    motion_app_forms(forms);
    display_set_app_forms(forms);
    return forms;
}

/// The frame takes the state and, when the file recorded one, the normal box of the settings.
void apply_frame_placement(const pn::screen_state& state) {
    if (state.state == pn::frame_maximised) return;
    platform::FramePlacement p;
    p.show =
        state.state == pn::frame_minimised ? platform::FrameShow::minimised : platform::FrameShow::normal;
    if (state.position_valid) {
        p.x = state.x;
        p.y = state.y;
        p.width = state.width;
        p.height = state.height;
    }
    platform::set_frame_placement(p);
}

/// The text window serves the window commands, the Edit menu and the settings capture.
void wire_text_window() {
    pn::settings_hooks settings;
    settings.capture = [](pn::settings_record& record) {
        const int posform = position_form_window();
        const int windows[pn::settings_window_count] = {view_at(view_main).window, view_at(view_plan).window,
                                                        view_at(view_elevation).window, pn::textwin_window(),
                                                        posform};
        pn::settings_capture_windows(record, windows);
        keep_fitted_layout(record);
        pn::settings_switches().update_on_refresh = loop_state().update_on_refresh;
        const platform::FramePlacement frame = platform::frame_placement();
        record.frame_placement.state = frame.show == platform::FrameShow::minimised   ? pn::frame_minimised
                                       : frame.show == platform::FrameShow::maximised ? pn::frame_maximised
                                                                                      : pn::frame_normal;
        record.frame_placement.x = frame.x;
        record.frame_placement.y = frame.y;
        record.frame_placement.width = frame.width;
        record.frame_placement.height = frame.height;
        record.frame_placement.position_valid = 1;
        pn::settings_keep_on_screen(record);
    };
    settings.metrics = [] {
        pn::frame_metrics m;
        int f[7] = {};
        if (Query_frame_metrics(f) == 0) {
            m.sizing_y = f[1];
            m.sizing_x = f[2];
            m.border_y = f[4];
            m.border_x = f[5];
            m.icon_width = f[6];
        }
        // The default layout leaves the message strip at the bottom of the frame free.
        m.strip_height = strip_height();
        return m;
    };
    pn::set_settings_hooks(std::move(settings));
}

/// Ends start-up with a failure: nothing is written, the process ends with code 1.
[[noreturn]] void start_failed() {
    pn::delete_app_forms();
    shell().exit_code = exit_start_failed;
    leave_program();
}

/// Shows a start-up failure where the user sees it: standard error and a note box.
void start_failure_note(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "NOTE", text);
}

void set_window_titles() {
    auto& s = shell();
    const std::string base(pn::path_base(s.start_file_name));
    main_window_title(
        base::text_of_host_name(base::format("Panoscope - %s%s", pn::start_dir().c_str(), base.c_str())));
    base::print_status("File - %s\n\nReading files (Design, Label - Other Path)\n",
                       base::text_of_host_name(pn::start_dir() + base));
}

/// The steps of the shut-down, each run to its end. A stop request that comes while one of them
/// waits for the user (a box saying a file could not be written) ends that wait only: the steps
/// after it still run, with nobody asked any more.
class shut_down_steps {
  public:
    explicit shut_down_steps(bool unattended) {
        if (unattended) unattended_.emplace();
    }
    template <typename Step> void run(Step&& step) {
        stop_if_asked(platform::pending_stop());
        try {
            step();
        } catch (const StopRequested& stop) {
            stop_if_asked(stop.signal);
        }
        // A box of the screen's ends at once when a request comes, without a wait that meets it.
        stop_if_asked(platform::pending_stop());
    }
    /// The signal that ended a wait of the steps; 0 when none did.
    int stopped_by() const { return stopped_by_; }

  private:
    void stop_if_asked(int signal) {
        if (signal == 0 || stopped_by_ != 0) return;
        stopped_by_ = signal;
        if (!unattended_) unattended_.emplace();
        platform::hold_stop_requests();
    }
    std::optional<pn::unattended_scope> unattended_;
    int stopped_by_ = 0;
};

void save_and_exit() {
    auto& s = shell();
    // A run ended by interrupt, terminate or hang-up saves as after the exit command, without
    // asking: nobody may be at the screen (the desktop session is ending), and a client that asked
    // the program to end is answered already. A file that cannot be written is then said in the
    // text window and on standard error, and the program still ends.
    const int signal = loop_state().stop_signal;
    if (signal != 0) {
        platform::hold_stop_requests();
        write_stderr(stop_reason(signal));
    }
    shut_down_steps steps(signal != 0 || loop_state().exit_asked_by_client);
    // Saving and closing may take a while (and a box may ask about a file): the windows say so.
    steps.run([] { busy_pointer_over_program_windows(); });
    steps.run([&] {
        motion_capture_settings(s.settings);
        output_capture_settings(s.settings);
        motion_shut_down();
    });
    if (!s.design_file_path.empty()) steps.run([&] { pn::settings_write(s.design_file_path, s.settings); });
    steps.run([] {
        apiold_shell_stop();
        api_shell_stop();
    });
    steps.run([] { pn::delete_app_forms(); });
    // The view file takes the last views, level settings and design data as the master closes.
    steps.run([&] { display_sets_at_exit(s.design_file_path); });
    steps.run([&] {
        if (!s.master) return;
        levels_store_to_files();
        zeps_close(*s.master);
    });
    steps.run([] { materials_shut_down(); });
    steps.run([] {
        for (int n = view_count() - 1; n >= 0; --n) {
            view_gl_delete(view_at(n));
            if (view_at(n).window) Close_window(view_at(n).window);
        }
    });
    if (signal != 0 || steps.stopped_by() != 0) s.exit_code = winsys::exit_stopped;
}

/// The menu bar's help texts in the status field, its check marks as a menu opens, and the stereo
/// display paused while a menu is open.
void install_menu_callbacks() {
    platform::MenuCallbacks mc;
    mc.hovered = [](int id) {
        const int n = id - menu_id_base;
        const auto& t = shell().tables;
        if (n > 0 && n < menu_row_count && !t.menu[std::size_t(n)].help.empty())
            pn::msg_field_set(pn::field_status, justify_left, t.menu[std::size_t(n)].help);
        else
            pn::msg_field_set(pn::field_status, justify_left, " ");
    };
    mc.opening = [](int index) {
        const auto help = menu_top_help();
        if (index >= 0 && std::size_t(index) < help.size())
            pn::msg_field_set(pn::field_status, justify_left, tr(help[std::size_t(index)]));
        menu_update_checks(index);
        stereo_display_set(0);
    };
    mc.closed = [] {
        pn::msg_field_set(pn::field_status, justify_left, " ");
        stereo_display_set(1);
    };
    platform::set_menu_callbacks(mc);
}

/// The frame window, the status output, the text window's wiring and the menu bar, greyed until
/// the first files are read.
void open_frame_and_menus() {
    auto& s = shell();
    if (Open_frame_window() != 0) {
        std::fputs("Panoscope: the frame window could not be opened\n", stderr);
        start_failed();
    }
    pn::install_status_output();
    if (!s.options.startup_log.empty()) pn::open_startup_log(s.options.startup_log);
    wire_text_window();
    platform::build_menu_bar(menu_bar_rows());
    install_menu_callbacks();
    view_window_settings().textures_disabled = s.options.textures_off != 0;
    platform::enable_menu_bar(false);
}

/// The draw threads, the object types' draw routines, the readers and the loader's and
/// renderer's hooks.
void start_drawing() {
    draw_threads_init();
    objects_init(wire_annotation_draw_routines(wire_tag_draw_routines(render_draw_routines())));
    dxf_register_reader();
    wire_loader();
    wire_renderer();
    wire_report_hooks();
}

/// The event kinds, the billboard's timer, the message fields and the message catalogue; the
/// status field names the file given on the command line.
void start_input_and_fields(const std::optional<std::string>& file) {
    auto& s = shell();
    Set_key_buffer(s.keyboard_buffer, sizeof s.keyboard_buffer);
    Enable_event_kinds(app_event_kinds);
    Arm_timer(billboard_ticks, 0, s.timers.billboard);

    pn::msg_fields_set_count(4);
    msg_fields_colour_all(pn::field_legend, field_colour_plain);
    msg_fields_colour_all(pn::field_keyin, field_colour_plain);
    msg_fields_colour_all(pn::field_status, field_colour_status);
    msg_fields_colour_all(pn::field_prompt, field_colour_prompt);
    pn::msg_field_set(pn::field_status, justify_centre, file ? base::text_of_host_name(*file) : " ");
    view_table_reset();
    pn::load_message_catalogue(s.program_dir);
}

/// The pixel format, the colour tables and the forms library; the program cannot start without
/// them.
void start_graphics_and_forms() {
    auto& s = shell();
    if (gl_choose_pixel_format() == 0) start_failed();
    // Without the maker's palette calls the display gamma cannot be set: colours go out as they are.
    if (gl_caps().palette_extension == 0) pn::set_display_gamma(1.0);
    RGB_init(0, display_planes);

    // The forms library serves the pocket menu, the text window and every dialog.
    if (const forms::FI_status st = pn::forms_register_hooks(s.program_dir, app_forms());
        st != forms::FI_ST_OK) {
        start_failure_note(base::format("Panoscope could not start the forms library (%d).", int(st)));
        start_failed();
    }
    // The frame is titled before the first file is settled; the file's own title follows with the
    // settings.
    main_window_title("Panoscope");
}

/// Chooses the first file (asking when none was given), makes its directory the working
/// directory and gives the file's name there.
std::string enter_start_directory(const std::optional<std::string>& file) {
    auto& s = shell();
    // The first file: the program works in its directory from here on. Without one on the command
    // line the user chooses it in the start-up file dialog, which may also change three options.
    std::optional<std::string> chosen = file;
    if (!chosen) {
        pn::start_options picked{s.options.builtin_settings, s.options.no_info_popups,
                                 s.options.dset_manipulations};
        chosen = pn::pick_start_file(picked);
        if (!chosen) start_failed();
        s.options.builtin_settings = picked.builtin_settings;
        s.options.no_info_popups = picked.no_info_popups;
        s.options.dset_manipulations = picked.dset_manipulations;
        // The frame is drawn again where the dialog was before the start file is read.
        std::uint32_t pending = 0;
        Query_pending_kinds(pending);
    }
    s.start_file_name = *chosen;
    std::string path = *chosen;
    std::replace(path.begin(), path.end(), '\\', '/');
    path = pn::path_make_abs(path, pn::get_cur_dir());
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        std::error_code ec;
        std::filesystem::current_path(path.substr(0, slash + 1), ec);
    }
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    pn::set_start_dir(pn::get_cur_dir());
    return name;
}

/// What saves and snapshots of a run killed midway left beside the files the viewer keeps: their
/// temporaries, by the exact names those writes make, and nothing else.
void remove_stale_staged_files_beside(const std::string& design_path) {
    for (const char* extension : {"set", "pvf", "dst", "tag"})
        base::remove_stale_temporaries(base::companion_file_name(design_path, extension));
    remove_stale_staged_files(std::string(base::path_directory(design_path)));
}

/// Opens the start file under its name in the working directory: the design file and its clip.
start_file_result open_start(const std::string& name) {
    auto& s = shell();
    set_start_file_progress(
        [](const std::string& line) { pn::msg_field_set(pn::field_status, justify_left, line); });
    start_file_result start = open_start_file(name, s.options.use_file_as_is != 0, s.options.area_clip,
                                              s.program_dir + "pnseed.dgn");
    if (!start.ok) {
        start_failure_note(!start.message.empty()
                               ? start.message
                               : base::format("Panoscope could not start on %s.", s.start_file_name.c_str()));
        start_failed();
    }
    s.design_file_path = pn::path_make_abs(start.design_file, pn::get_cur_dir());
    remove_stale_staged_files_beside(s.design_file_path);
    dst_file_rename_old(s.design_file_path, [](const std::string& text) { base::print_status("%s", text); });
    return start;
}

/// The settings of the design file, the frame and window placements, the text window and the
/// start-up information.
void read_settings() {
    auto& s = shell();
    pn::settings_switches().update_on_refresh = loop_state().update_on_refresh;
    const auto read = pn::settings_read(s.design_file_path, s.options.builtin_settings != 0, s.settings);
    loop_state().update_on_refresh = pn::settings_switches().update_on_refresh;
    apply_frame_placement(s.settings.frame_placement);
    Center_billboard();
    // The kept layout is fitted to the canvas the frame starts with, and follows its changes.
    int width = platform::canvas_width(), height = platform::canvas_height();
    layout_area(width, height);
    const pn::settings_record kept = s.settings;
    if (read == pn::settings_defaulted)
        pn::settings_default_windows(s.settings, width, height);
    else
        pn::settings_fit_windows(s.settings, width, height);
    set_layout_canvas(width, height, kept, s.settings);
    pn::textwin_create(s.settings.windows[pn::settings_textwin]);
    pn::textwin_hooks().hide_keyin_prompt = [] { keyin_prompt_show(false); };
    pn::startup_info_begin();
    base::print_status("Panoscope version %s\n\n", program_version);
    set_window_titles();
    if (read == pn::settings_layout_reset)
        base::print_status("%s\n", tr("Bad window settings - using defaults").c_str());
}

/// Ends a start-up whose master could not be read, saying why.
[[noreturn]] void master_unreadable(const std::string& why) {
    start_failure_note(
        base::format("Panoscope could not read %s.\n%s", shell().start_file_name.c_str(), why.c_str()));
    start_failed();
}

/// Ends a start-up whose master, read once at least, ends inside an element or changed at every
/// reading: the main view shows nothing of what was read, and the note says why.
[[noreturn]] void master_not_whole(const std::string& why) {
    view_record& m = view_at(view_main);
    view_render(m, 0, 0, m.width, m.height, render_kind::ordinary);
    view_render_finish(m, 0);
    master_unreadable(why);
}

/// Ends a start-up whose master could not be opened or scanned: at the first reading for what the
/// loader found against it, at a reading begun again because it changed into that meanwhile.
[[noreturn]] void master_not_scanned(bool reading_again) {
    if (!reading_again) master_unreadable(zeps_master_problem());
    const std::string why = zeps_changed_text(shell().design_file_path);
    base::print_status("%s\n", why);
    // The loader has said in the text window what it met; the note says it too.
    const std::string& met = zeps_master_problem();
    master_not_whole(met.empty() ? why : why + "\n" + met);
}

/// A reading of the master up to its second pass: the master opened and scanned by pass 1, the
/// background, the range the octree is rooted in, the levels and the master's entry in the
/// loaded-file table. A master that cannot be opened or scanned ends the start-up; at a reading
/// begun again, because the file changed while it was read, it has changed into what cannot be read.
void scan_master(const start_file_result& start, bool reading_again) {
    auto& s = shell();
    s.master = zeps_open(s.design_file_path);
    if (!s.master) master_not_scanned(reading_again);
    pn::msg_field_set(pn::field_status, justify_left, tr("Scanning design files..."));
    const zeps_pass1_result first = zeps_pass1(*s.master);
    if (!first.ok) master_not_scanned(reading_again);
    view_at(view_main).background = first.background;
    base::Vec3 low, high;
    zeps_get_range(*s.master, low, high);
    rtree_init(low, high);
    levels_init();
    // The second pass reads the parametric-motion parameters again.
    zeps_free_parameters();
    pn::msg_field_set(pn::field_status, justify_centre, base::text_of_host_name(s.start_file_name));
    file_table_set_master(s.design_file_path, s.master, !start.use_as_is);
}

/// Opens the master design file and scans it, then takes down the billboard, registers the viewer
/// for clients and reads the materials.
void open_and_scan_master(const start_file_result& start) {
    auto& s = shell();
    s.view_file_existed = pvf_file_exists(s.design_file_path);
    apiold_shell_start();
    scan_master(start, false);
    billboard_has_had_its_time();
    // Clients find the viewer from here on, while it still asks the user or reads the model; until
    // the main loop runs it answers them busy.
    api_shell_start(s.design_file_path, s.options.textures_off != 0);
    materials_start_up(view_at(view_main).background);
}

/// Creates the three views; gives whether the main view was last seen shaded (it loads in
/// wireframe).
bool create_views() {
    auto& s = shell();
    view_window_create(view_at(view_main), view_names[view_main], s.settings.windows[pn::settings_main]);
    view_window_create(view_at(view_elevation), view_names[view_elevation],
                       s.settings.windows[pn::settings_elev]);
    view_window_create(view_at(view_plan), view_names[view_plan], s.settings.windows[pn::settings_plan]);
    view_tables().count = view_table_size;
    // A main view last seen shaded loads in wireframe and is shaded once everything is read.
    const bool start_shaded = (view_at(view_main).view_flags & view_display::shaded) != 0;
    view_at(view_main).view_flags &= ~view_display::shaded;
    s.views_made = true;
    return start_shaded;
}

/// Display sets, the master's entry in the loaded-file table, gamma and stereo, and the tags,
/// before the first drawing.
void start_view_parts() {
    auto& s = shell();
    display_sets_start_up(s.options.dset_manipulations);
    file_table_begin_master(s.design_file_path);
    gamma_ramp_load();
    stereo_display_off();
    Raise_window(view_at(view_main).window);
    // The first relative point typed is taken from where the main view looks, not from the
    // design's zero point, which may lie far outside the model; nothing is located yet.
    pn::last_input_point() = view_at(view_main).target;
    pn::view_input_globals().last_located_object = nullptr;

    tags_start_up(s.design_file_path);
}

/// The main view's drawing on a thread of its own for the life of the object, when one can be had.
class drawing_beside_reading {
  public:
    explicit drawing_beside_reading(const view_record& view) : view_(view), on_(gl_draw_aside_begin(view)) {}
    ~drawing_beside_reading() {
        if (on_) gl_draw_aside_end(view_);
    }
    drawing_beside_reading(const drawing_beside_reading&) = delete;
    drawing_beside_reading& operator=(const drawing_beside_reading&) = delete;

  private:
    const view_record& view_;
    bool on_;
};

/// One second pass over the master and its references, drawn into the main view as it reads.
void read_and_draw_master(const start_file_result& start) {
    auto& s = shell();
    view_record& m = view_at(view_main);
    view_render(m, 0, 0, m.width, m.height, render_kind::ordinary);
    if (start.clip_count > 0)
        zeps_set_clip_planes(*s.master, std::span(start.clip_points.data(), std::size_t(start.clip_count)),
                             std::span(start.clip_normals.data(), std::size_t(start.clip_count)));
    guard_draw_install();
    {
        // The picture is drawn on OpenGL beside the reading rather than in turn with it.
        const drawing_beside_reading beside(m);
        zeps_pass2(*s.master);
    }
    guard_draw_uninstall();
    view_render_finish(m, 0);
}

/// The master found changed while it was read is read again from the start, as the first reading
/// read it: what that reading placed and read is forgotten, and once the file has held still the
/// master is scanned again, the views look at its range, and the display sets and tags are read
/// for the new model.
void prepare_reading_again(const start_file_result& start) {
    auto& s = shell();
    file_table_end_load();
    display_sets_before_reading_again();
    tags_before_reading_again();
    model_forget_load();
    // The labels went with the model, their hooks and the project's label files with them.
    wire_labels();
    label_set_interface(start_project());
    model_wait_for_stillness(s.design_file_path);
    scan_master(start, true);
    materials_start_up(view_at(view_main).background);
    // The new version may have another background, which the next clear takes.
    render_frame().clear_colour_set = 0;
    for (int n = 0; n < view_count(); ++n)
        view_look_at_model(view_at(n), view_names[n]);
    view_at(view_main).view_flags &= ~view_display::shaded;
    file_table_begin_master(s.design_file_path);
    tags_start_up(s.design_file_path);
}

/// Reads the design files while the main view is drawn, then draws the other views and ends
/// the load. A master written, cut or touched while it is read is read again from the start, at
/// most model_load_attempts times; a load the user stops keeps what it read.
void load_and_draw(const start_file_result& start) {
    auto& s = shell();
    view_record& m = view_at(view_main);
    render_frame().update_messages = 0;
    pn::msg_field_set(pn::field_legend, justify_left, tr("Reading file(s)...  (button click to abort)"));
    for (int reading = 1;; ++reading) {
        read_and_draw_master(start);
        if (load_aborted()) {
            // What was placed is all the user asked for, though perhaps not of one version.
            if (const std::string why = zeps_reading_text(*s.master); !why.empty())
                base::print_status("%s\n", why);
            break;
        }
        const model_reading_verdict verdict = model_judge_reading(*s.master, reading);
        if (!verdict.text.empty()) base::print_status("%s\n", verdict.text);
        if (verdict.next == model_reading_next::whole) break;
        if (verdict.next == model_reading_next::failed) master_not_whole(verdict.text);
        prepare_reading_again(start);
    }
    std::vector<view_record*> others;
    for (int n = 1; n < view_count(); ++n)
        others.push_back(&view_at(n));
    view_update_in_turn(others);
    render_frame().update_messages = 1;
    pn::msg_field_set(pn::field_legend, justify_left, tr("Right button brings up menu"));
    file_table_end_load();
    tags_after_first_drawing();
    // The picture drawn while the files were read is kept as every later update keeps its own, so
    // that a redraw of a few elements over it leaves the rest as it was read.
    view_save_image(m);
    saved_views_first_start(view_at(view_main).background, s.view_file_existed);
    display_sets_after_load();
}

/// The message fields laid out for work, the main view shaded again if it was, the menu bar
/// enabled and the programs started that start with the viewer.
void finish_start_up(bool start_shaded) {
    auto& s = shell();
    Layout_message_fields();
    for (int field = pn::field_status; field <= pn::field_keyin; ++field)
        msg_fields_colour_all(field, field_colour_plain);
    pn::msg_field_set(pn::field_status, justify_left, " ");
    pn::msg_field_set(pn::field_prompt, justify_left, base::text_of_host_name(s.start_file_name));
    report_empty_drawing(base::text_of_host_name(s.start_file_name), s.master);
    if (start_shaded) toggle_shade(0);

    Arm_timer(signal_check_ticks, 1, s.timers.signal);
    platform::enable_menu_bar(true);
    menu_grey_missing();
    // The gamma ramp follows the display gamma chosen before the first window.
    if (gl_caps().palette_extension == 0) gamma_set(1.0);
    pn::accessories_autostart(s.program_dir);
}

/// Runs the main loop with its hooks, motion and the programming interface, then saves and exits.
void run_until_exit() {
    auto& s = shell();
    loop_state().load_aborted = load_aborted();
    pn::pocket_set_command_names(keyin_names());
    pn::pocket_set_refresh_handler(view_refresh_event);
    loop_hooks().pocket_menu = pn::pocket_menu;
    loop_hooks().ask_yes_no = ask_question;
    set_loop_tables(&s.tables);
    loop_hooks().shell_timer = [](std::int32_t timer) { return shell_timer_event(shell().timers, timer); };
    motion_start_up(s.settings);
    output_apply_settings(s.settings);
    api_shell_started();
    // From here on a stop is the main loop's: it ends the run as its own waits meet it.
    still_starting = 0;
    app_event_loop();
    save_and_exit();
}

int app_start(const std::optional<std::string>& file) {
    open_frame_and_menus();
    start_drawing();
    start_input_and_fields(file);
    start_graphics_and_forms();
    const start_file_result start = open_start(enter_start_directory(file));
    read_settings();
    open_and_scan_master(start);
    const bool start_shaded = create_views();
    start_view_parts();
    load_and_draw(start);
    finish_start_up(start_shaded);
    run_until_exit();
    return 0;
}

} // namespace

bool shell_timer_event(shell_timer_ids& timers, std::int32_t timer) {
    if (timer < 0) return false;
    if (timer == timers.billboard) {
        // The billboard's timer fires once and its slot goes to the next timer armed, which is
        // often the motion's: keeping the number would take that timer's events for the billboard.
        timers.billboard = -1;
        Close_billboard();
        return true;
    }
    if (timer != timers.signal) return false;
    // A request that came while this pass ran a command ends the run as a stopped one, exactly as
    // the next wait would have: with the stop's exit code and the settings file left as it was.
    if (const int signal = platform::take_stop()) {
        loop_state().stop_signal = signal;
        loop_state().leave_loop = true;
    }
    return true;
}

namespace {

/// A main view's line of sight exactly along z leaves the camera's up vector undefined.
void nudge_off_the_vertical(view_record& view) {
    if (view.view_number != view_main) return;
    const base::Vec3 sight = view.target - view.eye;
    if (sight.x == 0 && sight.y == 0) view.eye.y -= main_view_vertical_nudge * std::sqrt(dot(sight, sight));
}

} // namespace

void view_start_camera(view_record& view, const std::function<bool(int)>& recall_start_view) {
    const view_record placed = view;
    if (recall_start_view) recall_start_view(view.view_number);
    nudge_off_the_vertical(view);
    // A stored view no file could hold, or a range too wide to see whole from inside the space,
    // is brought into it, its cone widened to show what it would have; a stored view that has no
    // line of sight inside gives way to the range's.
    if (!view_hold_keeping_picture(view)) {
        view = placed;
        nudge_off_the_vertical(view);
        view_hold_keeping_picture(view);
    }
    view_setup_camera(view);
}

void view_place_eye(view_record& view, const base::Vec3& low, const base::Vec3& high) {
    const base::Vec3 half = (high - low) * 0.5;
    view.range_tenth = 0.1 * std::sqrt(dot(half, half));
    view.target = low + half;
    base::Vec3 d;
    if (view.view_flags & view_display::plan) {
        d = base::Vec3{0, 0, 1};
        view.up = base::Vec3{0, 1, 0};
    } else {
        d = base::Vec3{0, -1, 0};
        view.up = base::Vec3{0, 0, 1};
    }
    // A model flat in x would put the eye on the target: take the largest extent, else 1.
    double extent = high.x - low.x;
    if (!(extent > 0)) extent = std::max({high.y - low.y, high.z - low.z});
    if (!(extent > 0)) extent = 1;
    const double m = extent * double(view.screen_dist) / double(std::max(1, view.width));
    view.eye = view.target + d * m;
}

bool drop_after_pass(std::int32_t value) {
    return !is_menu_command(value);
}

command_tables wired_command_tables() {
    command_tables tables = build_command_tables();
    wire_shell_commands(tables);
    wire_ui_commands(tables);
    wire_view_commands(tables);
    wire_motion_commands(tables);
    wire_saved_view_commands(tables);
    wire_material_commands(tables);
    wire_material_editor_commands(tables);
    wire_render_commands(tables);
    wire_tag_commands(tables);
    wire_output_commands(tables);
    wire_display_set_commands(tables);
    wire_annotation_commands(tables);
    wire_notifications();
    wire_dset_move_commands(tables);
    return tables;
}

int app_exit_code() {
    return shell().exit_code;
}

int app_main(int argc, char** argv) {
    // The window system has started by now and may have taken the user's locale for numbers; the
    // program reads and writes them in the C locale throughout.
    std::setlocale(LC_NUMERIC, "C");
    install_signal_handlers();
    auto& s = shell();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    s.options = parse_command_line(words);
    const std::string program = argc > 0 && argv[0] ? argv[0] : "panoscope";
    if (s.options.errors > 0 || s.options.help_asked) {
        const std::string usage = usage_text(program);
        std::fputs(usage.c_str(), stderr);
        platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "NOTE", usage);
        s.exit_code = s.options.help_asked ? exit_ok : exit_start_failed;
        return s.exit_code;
    }
    pn::set_start_dir(pn::get_cur_dir());
    s.program_dir = frame_state().program_directory;
    Set_help_file(1, s.program_dir, "pns.hlp");
    s.tables = wired_command_tables();
    // A request that came before the handler could end the program is acted on here.
    still_starting = 1;
    if (const int signal = platform::pending_stop()) end_while_starting(signal);
    app_start(s.options.file);
    return s.exit_code;
}

void app_install_callbacks() {
    AppCallbacks& cb = app_callbacks();
    cb.app_main = app_main;
    cb.app_window_proc = [](int, int kind, std::int64_t a, std::int64_t) {
        if (kind != int(platform::MessageKind::command)) return false;
        // While a tag text is edited the text commands run at once: the edit loop takes no menu
        // commands.
        const int row = int(a) - menu_id_base;
        if (pn::textwin().edit_mode && row >= 11 && row <= 13) {
            pn::cmd_text_clipboard(row - 10);
            return true;
        }
        const std::int32_t value = menu_command_value(int(a));
        if (value != 0) queue_command_event(value);
        return true;
    };
    cb.frame_resized = [](int width, int height) { frame_canvas_resized(shell().settings, width, height); };
    cb.close_request = [] { return close_request(); };
    cb.session_end = [] { session_end_request(); };
    cb.print_status = [](std::string_view text) { base::print_status_text(text); };
}
