// What the event queues, button combiner, timers, pen and message boxes need of the host side of the
// window layer (the message pump, the frame and the window records).
//
// The frame code fills these at start-up; until then every hook answers as if no frame and no window
// existed, so the modules below can be used and tested on their own. Hooks are called on the GUI
// thread only, except wake_host, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace winsys {

/// One emulated window's client pixels as the pen sees them: width x height words, row by row, each
/// 0x00BBGGRR (red in the low byte, the form of pen colours).
struct SurfaceView {
    std::span<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    bool displayed = false; ///< shown by Reveal_window
    bool iconic = false;    ///< minimised
};

/// Where the pointer is relative to a window's client area.
struct PointerPlace {
    int window = 0; ///< window number (Query_pointer_window)
    int x = 0, y = 0;
    int width = 0, height = 0; ///< the window's client size
};

enum class MessageBoxKind : std::uint8_t { fatal = 1, warning = 2, note = 3 };

struct HostHooks {
    /// Milliseconds of the program's one monotonic clock (platform::now_ms unless replaced).
    std::function<std::uint64_t()> now_ms;
    /// Takes every waiting host message and turns it into events (the message pump).
    std::function<void()> pump_messages;
    /// Blocks until a host message waits or now_ms() reaches the deadline (UINT64_MAX: none).
    std::function<void(std::uint64_t deadline_ms)> wait_message;
    /// Whether a mouse message waits in the host queue, looked at without removing it.
    std::function<bool()> mouse_message_waiting;
    /// Wakes a blocked wait_message from any thread.
    std::function<void()> wake_host;
    /// A serial reader filled a buffer (any thread): the host should post it to the GUI thread as a
    /// message that the pump turns into queue_serial_event(port, buffer, count), waking any wait.
    /// The default keeps it for deliver_serial_data (serial.hpp) and calls wake_host.
    std::function<void(int port, int buffer, int count)> post_serial_data;
    /// Whether the frame window exists.
    std::function<bool()> frame_exists;

    /// Full-screen menu mode: whether it is on, and whether a point lies in window 0's client area
    /// (right and bottom edges count as inside).
    std::function<bool()> menu_mode_on;
    std::function<bool(int x, int y)> inside_window0_client;
    /// The default system beep.
    std::function<void()> beep;

    /// Whether a window number (already masked with 63) names an existing window.
    std::function<bool(int window)> window_exists;
    /// The pointer relative to a window; nullopt when the window does not exist.
    std::function<std::optional<PointerPlace>(int window)> pointer_in_window;
    /// The window under the pointer (0, the frame, when none) and the pointer in its coordinates.
    std::function<PointerPlace()> pointer_window;

    /// A window's client pixels for drawing; nullopt for an empty entry. The host makes pixels
    /// drawn by OpenGL current in the buffer before handing it out.
    std::function<std::optional<SurfaceView>(int window)> surface;
    /// What the user sees of a client box of a window (x2, y2 exclusive), every window over it and
    /// the message strip included, as width x height words; pixels outside the client area are 0.
    /// Empty when the window's own buffer is what a read gives: the host answers only for window 0
    /// and see-through windows. The default answers for none.
    std::function<std::vector<std::uint32_t>(int window, int x1, int y1, int x2, int y2)> read_seen_pixels;
    /// The pen changed pixels of a window: the box x1..x2, y1..y2 (right and bottom exclusive).
    std::function<void(int window, int x1, int y1, int x2, int y2)> surface_changed;

    /// Shows a modal message box owned by the frame with one OK button; returns its result.
    std::function<int(MessageBoxKind kind, std::string_view caption, std::string_view text)> message_box;
};

/// The hooks in force; fill members to connect the host. Members left empty keep their defaults.
HostHooks& host_hooks();
/// Puts every hook back to its default (tests).
void reset_host_hooks();

/// now_ms() of the hooks (the program's clock, platform::now_ms, by default).
std::uint64_t tick_count();

} // namespace winsys
