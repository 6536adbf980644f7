#include "winsys/host_hooks.hpp"

#include "platform/clock.hpp"
#include "winsys/serial.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace winsys {
namespace {

HostHooks default_hooks() {
    HostHooks h;
    h.now_ms = [] { return platform::now_ms(); };
    h.pump_messages = [] {};
    // Without a host there is nothing to wake a wait but time itself; never block for long.
    h.wait_message = [](std::uint64_t deadline) {
        std::uint64_t now = platform::now_ms();
        std::uint64_t until = deadline > now + 10 ? now + 10 : deadline;
        if (until > now) std::this_thread::sleep_for(std::chrono::milliseconds(until - now));
    };
    h.mouse_message_waiting = [] { return false; };
    h.wake_host = [] {};
    h.post_serial_data = keep_serial_data;
    h.frame_exists = [] { return false; };
    h.menu_mode_on = [] { return false; };
    h.inside_window0_client = [](int, int) { return true; };
    h.beep = [] {};
    h.window_exists = [](int) { return false; };
    h.pointer_in_window = [](int) { return std::optional<PointerPlace>(); };
    h.pointer_window = [] { return PointerPlace{}; };
    h.surface = [](int) { return std::optional<SurfaceView>(); };
    h.read_seen_pixels = [](int, int, int, int, int) { return std::vector<std::uint32_t>(); };
    h.surface_changed = [](int, int, int, int, int) {};
    // Without a screen a box would wait for nobody: say it on standard error and answer OK.
    h.message_box = [](MessageBoxKind, std::string_view caption, std::string_view text) {
        std::string line = std::string(caption) + ": " + std::string(text);
        if (line.empty() || line.back() != '\n') line += '\n';
        std::fputs(line.c_str(), stderr);
        return 1;
    };
    return h;
}

HostHooks& hooks_storage() {
    static HostHooks hooks = default_hooks();
    return hooks;
}

} // namespace

HostHooks& host_hooks() {
    return hooks_storage();
}

void reset_host_hooks() {
    hooks_storage() = default_hooks();
}

std::uint64_t tick_count() {
    return hooks_storage().now_ms();
}

} // namespace winsys
