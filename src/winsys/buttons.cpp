/*
 * Turns raw button messages into transition events by holding one message back and merging later
 * ones into it through two small state tables. note_mouse_button merges or replaces the held
 * message, then resolve_pending_button posts it once it can no longer combine; a wait loop can use
 * pending_button_deadline to know when to call that again. Pointer moves take a separate path that
 * compares the window with the previous one and queues crossing events by each window's mask. All
 * of this shares one static ButtonState, including the per-window settings.
 */
#include "winsys/buttons.hpp"

#include <array>
#include <cstdint>

#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"

namespace winsys {
namespace {

/// Next state by current state and input (release, press); the third column is never selected.
constexpr std::uint8_t transition_table[8][3] = {
    {0, 7, 6}, {2, 0, 3}, {0, 3, 4}, {4, 0, 5}, {0, 5, 0}, {0, 0, 0}, {0, 0, 0}, {6, 0, 0},
};

/// By state and combine mode: 0 while the press may still combine and is held.
constexpr std::uint8_t combine_table[8][4] = {
    {1, 1, 0, 1}, {0, 0, 0, 1}, {0, 1, 2, 2}, {0, 2, 2, 2},
    {1, 2, 2, 2}, {1, 2, 2, 2}, {1, 2, 2, 2}, {0, 2, 2, 2},
};

// The message being held. Merging changes time and state only, so the posted event keeps the
// window and position of the first message.
struct HeldPress {
    std::uint32_t time = 0;
    std::uint16_t x = 0, y = 0;
    int button = 0;
    int window = 0;
    int state = 0;
};

struct WindowInput {
    std::array<std::uint8_t, 3> combine_mode{};
    std::uint16_t crossing_mask = 0;
};

// press_held tells whether held is meaningful; a held release (state 0) sets it too.
struct ButtonState {
    HeldPress held;
    bool press_held = false;
    ButtonMode mode = ButtonMode::two_button;
    int last_crossing_window = -1;
    std::int64_t first_message_time = -1;
    std::array<WindowInput, window_slots> windows{};
};

ButtonState& state() {
    static ButtonState s;
    return s;
}

// Negative numbers are refused before masking, since the mask would turn -1 into slot 63.
bool window_exists(int window) {
    return window >= 0 && host_hooks().window_exists(window & window_mask);
}

int held_combine_mode() {
    const HeldPress& h = state().held;
    return state().windows[h.window & window_mask].combine_mode[h.button];
}

bool may_still_combine() {
    const HeldPress& h = state().held;
    int mode = held_combine_mode() & 3;
    return combine_table[h.state & 7][mode] == 0;
}

// Leaves press_held set; the caller clears it or overwrites the held message.
void post_held() {
    const HeldPress& h = state().held;
    ButtonEvent e;
    e.window = h.window;
    e.x = h.x;
    e.y = h.y;
    e.button = h.button;
    e.transition = h.state;
    e.time = static_cast<std::int32_t>(h.time);
    queue_button_event(e);
}

} // namespace

void note_mouse_button(int window, int button, int down, std::uint32_t key_state, std::uint32_t position,
                       std::uint32_t time) {
    ButtonState& s = state();
    if (window < 0 || button < 0 || button > 2) return;
    // The limit is inclusive, and a negative first_message_time switches the filter off.
    if (s.first_message_time >= 0 && time <= static_cast<std::uint32_t>(s.first_message_time)) return;
    // The remapping comes before the comparison with the held button, so a left press and its
    // release merge only if Ctrl gives both the same number.
    if (s.mode == ButtonMode::two_button && button == 0 && !(key_state & key_state_control)) button = 1;
    int input = down ? 1 : 0;

    HeldPress& h = s.held;
    // In mode 0, a press at 1000 gives state 1, a release at 1080 gives 2, a press at 1200 (before
    // 1080 + 210) gives 3 and a release at 1260 gives 4. State 4 cannot combine further, so it is
    // posted at once as a double click.
    bool combines = s.press_held && time < h.time + combine_interval_ms && button == h.button &&
                    window_exists(h.window) && may_still_combine();
    if (combines) {
        h.time = time;
        h.state = transition_table[h.state & 7][input];
    } else {
        // The older message is posted before it is overwritten, which keeps events in order.
        if (s.press_held && window_exists(h.window)) post_held();
        h.button = button;
        h.state = input;
        h.window = window;
        h.x = static_cast<std::uint16_t>(position & 0xFFFF);
        h.y = static_cast<std::uint16_t>(position >> 16);
        h.time = time;
        s.press_held = true;
    }
    resolve_pending_button();
}

bool resolve_pending_button() {
    ButtonState& s = state();
    bool was_held = s.press_held;
    if (!s.press_held) return false;
    // A held message whose window has gone is dropped without an event.
    if (!window_exists(s.held.window)) {
        s.press_held = false;
        return was_held;
    }
    if (may_still_combine()) {
        std::uint64_t now = tick_count();
        if (now <= std::uint64_t(s.held.time) + combine_interval_ms) return was_held;
        // Merging goes by message time, not by handling time, so a waiting mouse message may still
        // belong to this press even though the interval has run out.
        if (host_hooks().mouse_message_waiting()) return was_held;
    }
    post_held();
    s.press_held = false;
    return was_held;
}

std::uint64_t pending_button_deadline() {
    const ButtonState& s = state();
    if (!s.press_held) return UINT64_MAX;
    // The extra 1 matches the inclusive test in resolve_pending_button: a message of time 1000 is
    // still held at 1210 and can settle at 1211.
    return std::uint64_t(s.held.time) + combine_interval_ms + 1;
}

void set_first_message_time(std::int64_t time) {
    state().first_message_time = time;
}

void Map_left_to_middle() {
    state().mode = ButtonMode::two_button;
}
void Unmap_left_button() {
    state().mode = ButtonMode::three_button;
}
ButtonMode button_mode() {
    return state().mode;
}

void reset_window_input(int window) {
    state().windows[window & window_mask] = WindowInput{};
}

void set_button_combine_mode(int window, int button, int mode) {
    if (button < 0 || button > 2) return;
    state().windows[window & window_mask].combine_mode[button] = static_cast<std::uint8_t>(mode & 3);
}

int button_combine_mode(int window, int button) {
    if (button < 0 || button > 2) return 0;
    return state().windows[window & window_mask].combine_mode[button];
}

int Set_button_masks(int window, int mode) {
    if (!window_exists(window)) return 0;
    for (int b = 0; b < 3; ++b)
        set_button_combine_mode(window, b, mode);
    return 0;
}

void Set_crossing_mask(int window, int mask) {
    state().windows[window & window_mask].crossing_mask = static_cast<std::uint16_t>(mask);
}

int Query_pointer(int window, int& x, int& y, int& inside) {
    std::optional<PointerPlace> place = host_hooks().pointer_in_window(window & window_mask);
    // On failure x, y and inside keep the caller's values.
    if (!place) return -1;
    x = place->x;
    y = place->y;
    // The far edges are outside: with width 100, x = 99 is inside and x = 100 is not.
    inside = place->x >= 0 && place->x < place->width && place->y >= 0 && place->y < place->height;
    return 0;
}

int Query_pointer_window(int& window, int& x, int& y, int& inside) {
    PointerPlace place = host_hooks().pointer_window();
    window = place.window;
    x = place.x;
    y = place.y;
    inside = place.x >= 0 && place.x < place.width && place.y >= 0 && place.y < place.height;
    return 0;
}

void note_pointer_move(int window, std::uint32_t position) {
    ButtonState& s = state();
    // Returning here leaves last_crossing_window alone, so a move with a negative window produces
    // no left event.
    if (window < 0) return;
    int x = static_cast<int>(position & 0xFFFF);
    int y = static_cast<int>(position >> 16);
    if (crossing_reports_on()) {
        int last = s.last_crossing_window;
        // The range test also protects the next lookup, which uses last unmasked. The left event
        // is queued before the entered one.
        if (window != last && last >= 0 && last < window_limit && window_exists(last) &&
            (s.windows[last].crossing_mask & crossing_left)) {
            queue_crossing_event(CrossingEvent{last, x, y, 0, crossing_left});
        }
        if (window_exists(window)) {
            int what = window == last ? crossing_moved : crossing_entered;
            if (s.windows[window & window_mask].crossing_mask & what)
                queue_crossing_event(CrossingEvent{window, x, y, 1, what});
        }
    }
    // Recorded even while reports are off, so that switching them on later compares against the
    // latest window.
    s.last_crossing_window = window;
}

void reset_buttons() {
    state() = ButtonState{};
}

} // namespace winsys
