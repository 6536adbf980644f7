// The program's main window title, and the switch of input to the program's windows that the
// programming interface throws around the requests it runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Characters of the title that the motion record keeps.
inline constexpr std::size_t motion_title_chars = 11;

struct window_title_hooks {
    /// Keeps the first characters of the title in the motion record; unset: none kept.
    std::function<void(const std::string& title)> motion_title;
    /// The windows besides the three views whose input is switched (position form, text window).
    std::function<std::vector<int>()> other_windows;
};
void window_title_set_hooks(window_title_hooks hooks);

/// Sets the main window's title (the frame keeps at most 76 characters) and hands its first 11
/// characters to the motion record.
void main_window_title(std::string_view text);
/// Input on (1) or off (0) for each view window, the position form's and the text window's.
void view_windows_apply(int on);
