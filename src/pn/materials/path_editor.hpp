// The search-path editor: a modal form, built in code, that edits the directories of one search
// path and stores them in the per-user configuration file "raylum.ini" (section "Root", the
// variable's name as key) and in the program's environment, so that the next search uses them.
//
// Directories are kept with a trailing '/' ('\' accepted as it stands); the stored value joins
// them with ';'. Return accepts, Escape, Delete and Ctrl-C cancel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Form label of the editor.
inline constexpr int path_edit_form_label = 914;
/// Gadgets of the editor.
namespace path_edit_gadget {
inline constexpr int accept = 1;
inline constexpr int cancel = 4;
inline constexpr int title = 11;
inline constexpr int directory_caption = 12;
inline constexpr int directory = 13;
inline constexpr int browse = 14;
inline constexpr int list = 15;
inline constexpr int add = 16;
inline constexpr int remove = 17;
inline constexpr int move_up = 18;
inline constexpr int move_down = 19;
} // namespace path_edit_gadget

/// Characters of a joined search path the editor stores at most (one less than this).
inline constexpr std::size_t path_edit_joined_limit = 4096;

/// Runs the editor for the variable ("RL_PATTERN_PATH") titled for the kind ("pattern"): 1 when
/// accepted (the path is then stored), 0 when cancelled, -1 when the form could not be made.
int path_edit_run(const std::string& variable, const std::string& kind);

/// The editor's title for a kind: "Edit Pattern Search Path".
std::string path_edit_title(std::string_view kind);
/// The rows the editor starts with: the variable's directories, each ending in a separator.
std::vector<std::string> path_edit_rows(std::string_view value);
/// The rows joined with ';', leaving out any row that would make the text reach the limit.
std::string path_edit_join(const std::vector<std::string>& rows);
/// The ini text with `key` of `section` set to `value` (the section and key added when missing).
std::string mat_ini_with_value(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value);
/// Stores the value in "raylum.ini" and in the environment. Throws base::WriteError when the
/// configuration file cannot be written, or is there but cannot be read, so that its other keys
/// would be lost (the environment is set all the same).
void path_edit_store(const std::string& variable, const std::string& value);

/// Forgets the directory last browsed (tests).
void path_edit_reset();
