// The main interaction loop and what surrounds it: the key-in prompt, the exit question, the
// selection under the pointer in the main view, refreshes of the view windows and the feedback
// after a view change.
//
// The loop waits for any event and handles the kinds in a fixed order: close request, external
// request, menu command, keyboard and motion, crossings, refreshes, key-in lines, then buttons.
// Buttons drive a small state machine that shows the object under the pointer in the main view and
// opens the pocket menu on a right click. The loop calls the overlays, the cone drag and the forms
// directly; locating, motion, the position form's events and the questions go through
// main_loop_hooks, which the wiring fills and the loop's tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pn/shapes/view_record.hpp"
#include "pn/shell/commands.hpp"

/// The selection state of the main loop.
enum class interaction : int {
    show = 0,         ///< nothing selected
    select_under = 1, ///< a button is held on the main view; the selection follows the pointer
    erase = 2,        ///< an element is shown; the next button erases it or steps to the next one
};

/// Flags of view_overlays_update.
inline constexpr int overlays_skip_readouts = 0x1;
inline constexpr int overlays_cone_angle = 0x4;

/// The loop's seams: locating under the pointer, the position form's events, motion, the pocket
/// menu, the exit question and the shell's timers. The loop's tests replace them to drive it; the
/// wiring fills them with the real calls. Unset members do nothing and give "nothing".
struct main_loop_hooks {
    /// Locates at a window point of the view and highlights the nearest candidate (whole elements).
    std::function<void(view_record& view, int x, int y)> locate_at_point;
    /// Whether an element is located now.
    std::function<bool()> locate_has_element;
    /// Clears, or draws again, the located element's highlight.
    std::function<void()> locate_unhighlight;
    std::function<void()> locate_highlight;
    /// Steps to the next element under the last point; false when none is left.
    std::function<bool()> locate_select_under;
    /// Hands pending events to the position form; clears the kinds it consumed from the mask.
    std::function<void(std::uint32_t& pending)> input_route_posform;
    /// Runs motion from keyboard, serial or timer events in the pending mask.
    std::function<void(std::uint32_t pending)> motion_run;
    /// The pocket menu: the chosen key-in row 0..29, or -1.
    std::function<int()> pocket_menu;
    /// Answers yes (true) or no to a question box: title and up to three lines.
    std::function<bool(const std::string& title, const std::string& line1, const std::string& line2,
                       const std::string& line3)>
        ask_yes_no;
    /// Handles a timer of the shell's own (start-up billboard, signal check): true when the timer was
    /// the shell's, which the loop then takes out of the queue.
    std::function<bool(std::int32_t timer)> shell_timer;
};

/// The hooks, filled by the wiring files.
main_loop_hooks& loop_hooks();

/// The loop's state: one record a test can reset.
struct main_loop_state {
    interaction state = interaction::show;
    bool keyin_prompt_on = false;
    bool close_requested = false;
    /// The desktop session ends: the loop is left without the exit question, as at a log-off.
    bool session_ending = false;
    bool leave_loop = false;
    /// A client asked the program to end (function 37 of either protocol): nobody waits at the
    /// screen for the exit, so its writes say their failures without boxes.
    bool exit_asked_by_client = false;
    /// The interrupt, terminate or hang-up signal that ended the loop; 0 when the loop ended otherwise.
    int stop_signal = 0;
    bool loop_idle = false;
    int update_on_refresh = 1;
    /// Set when loading was aborted; the exit question then also asks about the display-set file.
    bool load_aborted = false;
    /// 1 when the display-set file is to be written although loading was aborted.
    bool write_dst_anyway = false;
    /// The key-in line as handed to the dispatcher (at most pn::keyin_line_limit characters).
    std::string keyin_copy;
};

main_loop_state& loop_state();
/// Returns the state to its start and empties the hooks (tests).
void reset_main_loop();

/// The command tables the loop dispatches to (set once by the program before the loop runs).
void set_loop_tables(const command_tables* tables);
/// The tables set last; null before the program sets them.
const command_tables* loop_tables();

/// Runs until the user confirms the exit question, the polled interface asks to leave, a window is
/// destroyed by the system, or an interrupt, terminate or hang-up request arrives (stop_signal tells
/// which).
void app_event_loop();

/// Shows (true) or hides the key-in prompt "CMD>" in field 4; returns the new state.
bool keyin_prompt_show(bool on);

/// The main window was closed: the loop asks the exit question at its next pass. Returns 0.
int close_request();
/// The desktop session ends (agreed to while the loop waited idle): the loop ends at its next pass
/// without the exit question, and the program saves as after a confirmed exit.
void session_end_request();
/// The exit question (key-in "exit", menu row 8); sets leave_loop on "Yes". Returns 1.
int confirm_exit(int);
/// Key-in "menu": the pocket menu, then the chosen key-in row.
int menu_keyin(int);
/// A key-in line with '=': a name and a number are read, and nothing runs.
void keyin_assign(const std::string& line);

/// Handles the oldest refresh event: resizes the view's camera keeping its cone angle and redraws
/// the exposed part, or restores the kept image.
void view_refresh_event();
/// While the full-screen menu mode is on: one refresh event and 1; otherwise 0.
int view_refresh_pending();
/// Menu row 63: flips update_on_refresh. Returns 1.
int cmd_update_on_refresh(double);

/// Feedback after a view change: the position form's readouts (unless overlays_skip_readouts), its
/// cone angle (overlays_cone_angle), then the overlays of the plan and elevation views.
void view_overlays_update(int flags);

/// Words of the window layer's screen records: the screen number (negative for an absent screen)
/// and the capability bits.
inline constexpr int screen_word_number = 0;
inline constexpr int screen_word_caps = 9;

/// Gives one message field the colour index on every screen, from screen 0 up to the first absent
/// one, that has colour indexes.
void msg_fields_colour_all(int field, std::uint32_t colour);

/// The view whose window is `window`, or null (views 0 .. view_count-1 in order).
view_record* find_view_by_window(int window);

/// Selection routines of the state machine.
void select_state_reset();
void select_highlight_redraw();
void select_under_at(view_record& view, int x, int y);

/// What a button event does before the state machine sees it.
enum class button_rule : int { pocket_menu, cone_drag, pointer_track, state_machine };

/// The first button rule that applies to an event of `button` and `transition` on window `window`,
/// where `view` is the view of that window (-1 for none).
button_rule classify_button(int window, int view, int button, int transition, interaction state);

/// Runs one button event through the rules and the state machine.
void handle_button(int window, int x, int y, int button, int transition);
