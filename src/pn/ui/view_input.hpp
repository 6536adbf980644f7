// Asking the user for one thing in a view: a click, a typed line, or an object under the pointer.
//
// get_view_input is the wait every interactive command uses: it drops what it does not want, lets
// the position form take its own events, gives way to a menu command, and returns the view, the
// window point and the kind of click, or the typed text. locate_object builds on it: it finds the
// objects along the pick ray of a window point, shows them one at a time (highlighted, with a
// marker at the hit point in every view) and lets the user accept or reject each.
//
// Also here, because these waits and picks need them below the view commands: the pick ray of a
// window pixel, the closest points of two lines, the draw lock around drawing into a view window
// outside the renderer, and the switch that sends typed keys to the key-in line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"
#include "pn/shapes/view_record.hpp"
#include "winsys/message_strip.hpp"

namespace pn {

/// What get_view_input reports as the button result.
enum input_button : int {
    input_data = 0,  ///< the data button (middle, or plain left in the default button mode)
    input_reset = 1, ///< the right button
    input_other = 2, ///< the left button reported as itself (Ctrl+left), or a waiting menu command
};

/// What get_view_input reports as the abort result (other values come from the position form).
enum input_abort : int {
    input_no_abort = 0,
    input_gone = 1,       ///< a window was destroyed by the system
    input_broken_off = 8, ///< whoever asked for the input has gone (view_input_break_off)
};

/// The command value that only wakes a wait: every wait drops it, and no command runs for it.
inline constexpr std::int32_t command_wake_wait = 1;

/// Event kinds get_view_input waits for: key, button, repaint, gone, key-in, iconic, timer, notice,
/// command.
inline constexpr std::uint32_t view_input_wait_mask = 0x742F;
/// Candidates a pick collects at most.
inline constexpr int locate_candidate_max = 15;
/// Colour word (0x00BBGGRR) of the marker at a candidate's hit point.
inline constexpr std::uint32_t locate_marker_colour = 0xffffff;

/// The window layer's event values the waits read.
namespace input_event {
/// Button transitions: a press held past the combine interval, a click, a double click.
inline constexpr int transition_held = 1;
inline constexpr int transition_click = 2;
inline constexpr int transition_double = 4;
/// The buttons.
inline constexpr int button_left = 0;
inline constexpr int button_data = 1;
inline constexpr int button_right = 2;
/// Command-event values of menu commands carry this bit.
inline constexpr std::int32_t menu_command_flag = 0x4000000;
} // namespace input_event

/// The result of one wait.
struct view_input {
    int view_number = -1; ///< the view clicked in, -1 for none
    int x = 0, y = 0;     ///< window point
    int double_click = 0; ///< 1 for a double click
    int button = input_data;
    int abort = input_no_abort;
    std::string line;           ///< a typed line (only when the caller asked for text)
    bool typed_command = false; ///< a key-in line ended the wait and waits for the main loop

    bool in_view() const { return view_number >= 0; }
    /// Neither a reset, an abort nor a typed command.
    bool plain() const { return button == input_data && abort == input_no_abort && !typed_command; }
};

/// Calls into higher layers. Unset entries behave as "nothing there".
struct view_input_hooks {
    /// The position form takes its own events; it clears the kinds it consumed from the mask.
    std::function<void(std::uint32_t& pending)> route_posform;
    /// Handles one refresh event (the main loop's routine).
    std::function<void()> refresh_event;
    /// Hides the main loop's key-in prompt.
    std::function<void()> keyin_prompt_hide;
    /// Shows the main loop's key-in prompt "CMD>" (a line typed there is the main loop's).
    std::function<void()> keyin_prompt_show;
    /// Draws a marker cross at a world point in a view (the overlay graphics).
    std::function<void(view_record& view, const base::Vec3f& point, std::uint32_t colour)> marker_draw;
    /// 0 objects only, 1 annotations only, 2 both.
    std::function<int()> annot_locate_mode;
    /// Adds the annotations hit by the ray to the sorted lists.
    std::function<void(const pick_ray& ray, hit_list& hits, const view_record& view)> annot_hit_test;
};

/// The module's state (tests reset it with view_input_reset).
struct view_input_state {
    int input_handles_refresh = 0; ///< 1: refresh events redraw instead of being dropped
    int view_input_interrupt = 0;  ///< raised by the position form; taken by the next wait
    double pick_near_limit = 0, pick_far_limit = 0;
    base::Vec3 last_input_point;
    display_object* last_located_object = nullptr;
    bool keys_to_keyin = false; ///< typed keys go to the key-in line
    view_input_hooks hooks;
};
view_input_state& view_input_globals();
void view_input_reset();
void view_input_set_hooks(view_input_hooks hooks);

/// The last point a 3-D input produced or a locate accepted (design units, relative to the origin).
base::Vec3& last_input_point();

/// Waits for one click in a view, a reset, an abort or (with want_line) a non-empty typed line shown
/// after `prompt` (">" when null) in field 4. Typed keys stop going to the key-in line.
view_input get_view_input(const char* prompt, bool want_line);

/// As get_view_input without a line, for a command that repeats until the user ends it: the main
/// loop's key-in prompt "CMD>" stays open, and a line typed there ends the wait with
/// `typed_command` set and stays queued for the main loop to run. Esc resets.
view_input get_view_input_or_command();

/// Ends the wait for input that runs now, as if the position form had interrupted it with
/// input_broken_off: for a request whose client has gone. The wait is woken by a command event of
/// command_wake_wait.
void view_input_break_off();

/// Takes and drops one queued event of each kind that is in both `pending` and `kinds`, for the
/// kinds no wait has a use for: key-in, timer, key, iconic and notice events. Other kinds in
/// `kinds` are left queued.
void drop_pending_events(std::uint32_t pending, std::uint32_t kinds);

/// The pick ray through a window pixel: from the eye in a perspective view, from the pixel on the
/// view plane along the line of sight in a parallel view. The direction is a unit vector;
/// (0, 0, -1) when it would be zero.
void view_window_to_world(const view_record& view, int x, int y, base::Vec3& point, base::Vec3& direction);

/// The parameters s and t of the closest points p1 + s d1 and p2 + t d2 of two lines: 1, or 0 with
/// s = t = 0 when the lines are parallel.
int line_closest_points(const base::Vec3& p1, const base::Vec3& d1, const base::Vec3& p2,
                        const base::Vec3& d2, double& s, double& t);

/// Shows the objects under a window point of a view one at a time for the user to accept (data
/// button) or reject (right button). Returns the accepted object, or null; `point` receives its hit
/// point when given. `whole_element` counts and highlights each element once.
display_object* locate_object(int view_number, int x, int y, base::Vec3* point, bool whole_element);

/// Nested bracket around drawing into a view's window outside the renderer.
void view_draw_lock(view_record& view);
void view_draw_unlock(view_record& view);

/// The key-in line lent, for the life of the object, to an input that a client asks of the user.
/// What the strip shows of the work in progress (its prompt, legend and key-in fields, with what
/// the user has typed after an open prompt) is put aside, and so are typed lines still waiting for
/// their taker; the key-in box closes, so that the client's input shows a prompt of its own and
/// takes only what is typed after it, and typed keys work as under a command of the user's. On
/// leaving, everything is given back as it was found: the user's command and its prompt resume, or
/// the main loop's "CMD>" with the half-typed line, and the lines put aside wait again in order.
class keyin_line_loan {
  public:
    keyin_line_loan();
    ~keyin_line_loan();
    keyin_line_loan(const keyin_line_loan&) = delete;
    keyin_line_loan& operator=(const keyin_line_loan&) = delete;

  private:
    winsys::StripContents shown_;
    std::vector<std::string> waiting_lines_;
    bool keys_to_keyin_ = false;
    int function_key_mode_ = 0;
};

/// Typed keys to the key-in line on and off (pick loops switch it off while they wait for buttons).
void keyin_keys_on();
void keyin_keys_off();

} // namespace pn
