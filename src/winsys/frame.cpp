#include "winsys/frame.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/bytes.hpp"
#include "platform/clock.hpp"
#include "platform/dialogs.hpp"
#include "platform/gl_surface.hpp"
#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "platform/stop_request.hpp"
#include "winsys/about.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/popups.hpp"
#include "winsys/pump.hpp"
#include "winsys/small_caption.hpp"
#include "winsys/streams.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace winsys {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

/// "WxH" from PN_SCREEN_SIZE: the screen to pretend under headless runs.
void pretend_size_from_environment(FrameState& f) {
    const char* value = std::getenv("PN_SCREEN_SIZE");
    if (!value) return;
    constexpr int smallest_width = 320, smallest_height = 240, largest_side = 16384;
    const std::string_view text(value);
    int w = 0, h = 0;
    const auto [after_w, w_error] = std::from_chars(text.data(), text.data() + text.size(), w);
    if (w_error != std::errc() || after_w == text.data() + text.size() || *after_w != 'x') return;
    const auto [after_h, h_error] = std::from_chars(after_w + 1, text.data() + text.size(), h);
    if (h_error != std::errc() || after_h != text.data() + text.size()) return;
    if (w >= smallest_width && h >= smallest_height && w <= largest_side && h <= largest_side) {
        f.screen_width = w;
        f.screen_height = h;
    }
}

std::optional<SurfaceView> surface_of(int window) {
    const WindowRecord* r = window_record(window);
    if (!r || !r->handle) return std::nullopt;
    platform::sync_for_pen(r->handle);
    SurfaceView v;
    v.pixels = platform::client_pixels(r->handle, v.width, v.height);
    v.displayed = r->displayed != 0;
    v.iconic = r->iconic != 0;
    return v;
}

std::optional<PointerPlace> pointer_in(int window) {
    const WindowRecord* r = window_record(window);
    if (!r) return std::nullopt;
    int px = 0, py = 0;
    platform::pointer_position(px, py);
    const platform::Box c =
        r->handle ? platform::window_client(r->handle)
                  : platform::Box{0, 0, platform::canvas_width() - 1, platform::canvas_height() - 1};
    PointerPlace p;
    p.window = window & window_mask;
    p.x = px - c.x1;
    p.y = py - c.y1;
    p.width = c.width();
    p.height = c.height();
    return p;
}

} // namespace

AppCallbacks& app_callbacks() {
    static AppCallbacks callbacks;
    return callbacks;
}

void reset_app_callbacks() {
    app_callbacks() = AppCallbacks{};
}

FrameState& frame_state() {
    static FrameState state;
    return state;
}

int find_program_name(std::string_view path) {
    auto& f = frame_state();
    if (path.empty()) return 0;
    std::size_t start = 0;
    std::size_t end = path.size();
    // Backwards from the end to the second character: the first separator ends the scan; every
    // '.' on the way cuts the name there.
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
            break;
        }
        if (path[i] == '.') end = i;
    }
    std::string base(path.substr(start, end > start ? end - start : 0));
    for (std::size_t i = 1; i < base.size(); ++i)
        base[i] = char(std::tolower(static_cast<unsigned char>(base[i])));
    f.frame_title = base;
    std::string dir(path.substr(0, start));
    for (char& c : dir)
        if (c == '\\') c = '/';
    f.program_directory = dir;
    return int(dir.size()) + 1;
}

std::string ini_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view fallback) {
    std::istringstream in{std::string(text)};
    std::string line;
    bool in_section = false;
    const std::string want_section = lower(section), want_key = lower(key);
    while (std::getline(in, line)) {
        std::string_view l = trim(line);
        if (l.empty() || l.front() == ';' || l.front() == '#') continue;
        if (l.front() == '[') {
            const auto close = l.find(']');
            in_section =
                close != std::string_view::npos && lower(trim(l.substr(1, close - 1))) == want_section;
            continue;
        }
        const auto eq = l.find('=');
        if (in_section && eq != std::string_view::npos && lower(trim(l.substr(0, eq))) == want_key)
            return std::string(trim(l.substr(eq + 1)));
    }
    return std::string(fallback);
}

std::string ini_file_path() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/raylum.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/raylum.ini";
    return "raylum.ini";
}

void apply_ini_root() {
    std::vector<std::uint8_t> bytes;
    try {
        // Only a regular file is read, and the open never waits: a FIFO here cannot hold up the start.
        bytes = base::read_file(ini_file_path(), ini_file_max_bytes);
    } catch (const std::runtime_error&) {
        return;
    }
    const std::string value = ini_value(std::string(bytes.begin(), bytes.end()), "Root", "RAYLUME", "*");
    if (value != "*") setenv("RAYLUME", value.c_str(), 1);
}

void connect_host_hooks() {
    HostHooks& h = host_hooks();
    h.now_ms = [] { return platform::now_ms(); };
    h.pump_messages = [] { Pump_messages(); };
    h.wait_message = [](std::uint64_t deadline) {
        if (deadline == UINT64_MAX)
            platform::wait_forever();
        else
            platform::wait(deadline);
    };
    h.mouse_message_waiting = [] { return platform::peek_mouse(); };
    h.wake_host = [] { platform::wake(); };
    // A wake alone does not end a wait, which waits for a message: serial data comes as one, and
    // the pump turns it into the serial event.
    h.post_serial_data = [](int port, int buffer, int count) {
        platform::post_user(user_serial_first + port, (std::int64_t(buffer) << 32) | std::uint32_t(count));
    };
    h.frame_exists = [] { return frame_state().frame_open; };
    h.menu_mode_on = [] { return menu_mode_state().menu_mode != 0; };
    h.inside_window0_client = [](int x, int y) {
        const WindowRecord* r = window_record(0);
        if (!r) return false;
        return x >= 0 && y >= 0 && x <= r->clip_width && y <= r->clip_height;
    };
    h.beep = [] { platform::beep(); };
    h.window_exists = [](int window) { return window_exists(window); };
    h.pointer_in_window = pointer_in;
    h.pointer_window = [] {
        int px = 0, py = 0;
        platform::pointer_position(px, py);
        const int handle = platform::window_at(px, py);
        const int n = handle ? window_of_handle(handle) : -1;
        return pointer_in(n > 0 ? n : 0).value_or(PointerPlace{});
    };
    h.surface = surface_of;
    h.read_seen_pixels = [](int window, int x1, int y1, int x2, int y2) {
        const WindowRecord* r = window_record(window);
        if (!r || (window != 0 && !(r->creation_flags & cf_see_through))) return std::vector<std::uint32_t>();
        return read_window_composite(window, x1, y1, x2, y2);
    };
    h.surface_changed = [](int window, int x1, int y1, int x2, int y2) {
        const WindowRecord* r = window_record(window);
        if (!r || !r->handle) return;
        platform::mark_dirty(r->handle, x1, y1, x2, y2);
        platform::mark_pen_newer(r->handle, x1, y1, x2, y2);
    };
    h.message_box = [](MessageBoxKind kind, std::string_view caption, std::string_view text) {
        const auto k = kind == MessageBoxKind::note    ? platform::BoxKind::note
                       : kind == MessageBoxKind::fatal ? platform::BoxKind::fatal
                                                       : platform::BoxKind::warning;
        return int(platform::message_box(k, platform::BoxButtons::ok, caption, text));
    };
}

int Open_frame_window() {
    auto& f = frame_state();
    if (f.frame_open) return 0;
    pretend_size_from_environment(f);
    platform::FrameOptions options;
    options.title = f.frame_title;
    options.screen_width = f.screen_width;
    options.screen_height = f.screen_height;
    if (!platform::open_frame(options)) return -1;
    f.frame_created = true;
    // The usable screen is the maximised canvas; it bounds icons, pop-ups and scrolling.
    int w = 0, h = 0;
    platform::maximised_canvas_size(w, h);
    set_screen_max(w - 1, h - 1);
    reset_virtual_screen();
    install_small_captions();
    init_screen();
    if (init_window_zero() != 0) return -1;
    f.frame_open = true;
    read_version_texts();
    Open_billboard();
    return 0;
}

void Exit_window_system() {}

void leave_program() {
    throw LeaveProgram{};
}

void shutdown_window_system() {
    auto& f = frame_state();
    if (!f.frame_created) return;
    Close_billboard();
    Close_help();
    reset_window_table();
    platform::close_frame();
    f.frame_created = false;
    f.frame_open = false;
}

std::vector<char*> program_arguments(int argc, char** argv) {
    const int seen = std::clamp(argc, 0, max_program_arguments + 1);
    std::vector<char*> args(argv, argv + seen);
    args.push_back(nullptr);
    return args;
}

int run_program(int argc, char** argv) {
    find_program_name(argc > 0 && argv[0] ? argv[0] : "");
    // The ini file may name the root through RAYLUME, so it is read before the root is fixed.
    apply_ini_root();
    find_resource_root(frame_state().program_directory);
    if (!platform::open_display()) return exit_no_display;
    connect_host_hooks();
    int code = 0;
    try {
        std::vector<char*> args = program_arguments(argc, argv);
        if (app_callbacks().app_main) app_callbacks().app_main(int(args.size()) - 1, args.data());
    } catch (const LeaveProgram&) {
    } catch (const StopRequested&) {
        // Met in a wait before the program's main loop ran, which would have taken it.
        platform::take_stop();
        code = exit_stopped;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", frame_state().frame_title.c_str());
        code = exit_out_of_memory;
    }
    shutdown_window_system();
    return code;
}

} // namespace winsys
