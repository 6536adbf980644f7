// Program entry, the frame window and the way out.
//
// run_program prepares the window layer, reads the initialisation file and calls the application's
// main through the callbacks it was given. leave_program abandons whatever the application was doing
// and returns to run_program, which shuts the layer down. The hooks the application fills are
// AppCallbacks; every one has a default that does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

inline constexpr int exit_out_of_memory = 1;
inline constexpr int exit_no_display = 1;
/// An interrupt or terminate request ended the program (-1 as the process reports it).
inline constexpr int exit_stopped = 255;

/// What the window layer calls above itself. All default to doing nothing.
struct AppCallbacks {
    /// The application's main; its result is ignored (the process ends with 0 after it returns).
    std::function<int(int argc, char** argv)> app_main;
    /// Messages the layer does not consume: menu commands (id in a), dropped files. Returns whether it
    /// handled the message; unhandled menu commands are posted as command events.
    std::function<bool(int window, int kind, std::int64_t a, std::int64_t b)> app_window_proc;
    /// The frame's canvas is now width by height pixels: the application keeps its windows inside.
    std::function<void(int width, int height)> frame_resized;
    /// The user asked to close the frame; returns non-zero to destroy it at once.
    std::function<int()> close_request;
    /// The desktop session ends while the program agreed to end with it (the main loop was idle).
    std::function<void()> session_end;
    /// Status text for the user.
    std::function<void(std::string_view text)> print_status;
    /// 0 while an off-screen render runs (the screen saver is refused meanwhile).
    std::function<int()> screen_saver_allowed;
    std::function<void(int on)> stereo_display_set;
    std::function<void()> views_clear_overlay_planes;
};

AppCallbacks& app_callbacks();
void reset_app_callbacks();

/// Thrown by leave_program; caught by run_program only.
struct LeaveProgram {};

struct FrameState {
    std::string frame_title = "Plexa V";
    std::string program_directory;
    bool frame_created = false;
    bool frame_destroyed = false;
    bool frame_open = false;
    int screen_width = 0, screen_height = 0; ///< pretend size for headless runs (0: the real one)
};
FrameState& frame_state();

/// Title and directory from the program's path: the base name cut at its first '.', all letters but
/// the first in lower case; the directory with '/' separators and a trailing '/'. Returns the length
/// of the directory plus one, 0 for an empty path.
int find_program_name(std::string_view path);

/// The value of key `key` in section `section` of an ini file's text, or `fallback`.
std::string ini_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view fallback);
/// The largest "raylum.ini" read at the start; a larger one is passed over.
inline constexpr std::uint64_t ini_file_max_bytes = std::uint64_t(1) << 20;
/// Where "raylum.ini" is looked for: the user's configuration directory.
std::string ini_file_path();
/// Reads RAYLUME of section Root and, unless it is "*", puts it into the environment.
void apply_ini_root();

/// Words of the command line the application sees after the program's path; later ones are dropped.
inline constexpr int max_program_arguments = 38;
/// The argument array handed to the application: the program's path and at most
/// max_program_arguments words, followed by a null pointer.
std::vector<char*> program_arguments(int argc, char** argv);

/// The whole program: layer set-up, the application's main, shutdown. Returns the exit code: 1 when
/// there is no display (said on standard error) or memory ran out, else 0.
int run_program(int argc, char** argv);

/// Creates, sizes and shows the frame and sets up the screen; 0 (also when open already), -1 on
/// failure.
int Open_frame_window();
void Exit_window_system();
[[noreturn]] void leave_program();
void shutdown_window_system();

/// Connects the host hooks of the queues, buttons, timers and pen to the screen.
void connect_host_hooks();

} // namespace winsys
