// Status output: where print_status text goes.
//
// Once installed, every base::print_status call lands here. The text is written to the start-up log
// when one is open; before the text window exists it is shown in a "NOTE" box; afterwards it is
// appended to the text window, one row per line. While the user edits a text in the text window
// (a tag's text), output is held and appended when the edit ends, so it never mixes into the edit.
// While the program works unattended (it ends because a client asked it to), the text goes to
// standard error as well, and never into a box that would wait for someone to press OK.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pn {

/// The longest text one print_status call shows; the rest is dropped.
inline constexpr std::size_t status_text_limit = 2047;

/// What status output needs of the text window. Until filled, the text window counts as absent.
struct status_text_window {
    std::function<bool()> exists;
    /// True while the user edits text in the window; output is then held.
    std::function<bool()> editing;
    std::function<void(std::string_view)> set_title;
    /// Clears the rows; the window calls close_startup_log from its own clear routine.
    std::function<void()> clear;
    std::function<void()> set_append_mode;
    std::function<int()> row_count;
    std::function<void(int row, std::string_view text)> set_row;
    /// Scrolls to the last row and shows the window.
    std::function<void()> scroll_to_end_and_show;
};

/// Installs the text-window calls (replacing earlier ones).
void set_status_text_window(status_text_window calls);

/// Makes this module the sink of base::print_status.
void install_status_output();

/// Shows one status text (the sink): log, note box or text window.
void status_output(std::string_view text);

/// Appends the output held during an edit; the text window calls it when the edit ends.
void status_edit_ended();

/// Titles the text window "PNS Startup Info", clears it and starts collecting.
void startup_info_begin();

/// Creates the start-up log, only when no file of that name exists, and writes its heading.
/// Returns false when the log was not opened (an existing file is never written).
bool open_startup_log(const std::string& path);

/// Called by the text window whenever it is cleared: closes the log once collecting has ended.
void close_startup_log();

bool startup_log_open();

/// While one lives, nobody at the screen waits for what the program does: it ends because a client
/// asked it to. Status text then goes to standard error as well, and where a box would show it
/// (no text window) only there; failures are said as status text instead of in boxes (attended).
class unattended_scope {
  public:
    unattended_scope();
    ~unattended_scope();
    unattended_scope(const unattended_scope&) = delete;
    unattended_scope& operator=(const unattended_scope&) = delete;
};

/// False while an unattended_scope lives: nobody would press a box's OK.
bool attended();

/// Says a failure to whoever is there: in a "NOTE" box that waits for OK while someone attends,
/// otherwise as status text (the text window and standard error), without waiting.
void say_failure(std::string_view text);

/// A "NOTE" box showing text, then second, then a blank line.
void note_box(std::string_view text);
void note_box2(std::string_view text, std::string_view second);

/// Closes the log, forgets the hooks and held output (tests).
void reset_status_output();

} // namespace pn
