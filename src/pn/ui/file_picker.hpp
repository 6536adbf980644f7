// The file picker: every file or directory the user chooses interactively is chosen in one form.
//
// The form shows the directories along the current path and below it, the current directory's
// files that match the current filter, a name field, a directory field with a pop-up history of
// recently used directories, a filter field with the caller's filters and a root field. A picker
// is opened with a title, a start path, option flags, filter labels such as "Palettes (*.pal)" and
// a completion routine, which is called exactly once, when the user presses OK or Cancel. Several
// pickers may be open at once; the directory history is shared by all of them. pick_files runs a
// picker modally.
//
// Directories are native paths ending in '/'. Typing into the name field resolves the text
// against the current directory: the longest leading part that is a directory is entered, and what
// remains becomes the chosen name, or the filter when it has '*' or '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"

namespace pn {

/// Option flags.
enum picker_flag : std::uint32_t {
    PICK_MULTI = 0x1,        ///< several file rows may be chosen; each is returned
    PICK_CHDIR = 0x2,        ///< every change of directory also changes the process's
    PICK_SAVE_RESTORE = 0x4, ///< shown as a save/restore form
    PICK_NAMES_ONLY = 0x8,   ///< names are returned without their directory
    PICK_DIRECTORY = 0x10,   ///< a directory is chosen: the file side takes no selection
};

/// States of an open picker.
enum picker_state : int { picker_open_state = 0, picker_ok = 1, picker_cancel = 2 };

/// Limits that users can see.
inline constexpr std::size_t picker_history_limit = 14;
inline constexpr std::size_t picker_filter_limit = 16;
inline constexpr std::size_t picker_name_limit = 255;
/// The history file read from the current directory the first time a picker opens.
inline constexpr std::string_view picker_history_file = "dir_hist.txt";

/// What a picker gives its completion routine. After Cancel ok is false and everything is empty.
struct picker_result {
    bool ok = false;
    /// The chosen names (with the directory unless PICK_NAMES_ONLY); empty when nothing was chosen.
    std::vector<std::string> names;
    std::string directory; ///< the current directory after OK
    std::string filter;    ///< the current filter label after OK
};

using picker_done_routine = std::function<void(const picker_result& result)>;
/// Called with the form before it is displayed (to add gadgets or place it).
using picker_setup_routine = std::function<void(forms::FI_form* form)>;

/// Opens a picker; its id (1 for the first of the run, then counting up), or 0 when the form
/// cannot be created (reported in a warning box).
int picker_open(std::string_view title, std::string_view start_path, std::uint32_t flags,
                std::span<const std::string> filters, picker_done_routine done,
                const picker_setup_routine& setup);
/// picker_open placed by picker_place.
int picker_open_cb(std::string_view title, std::string_view start_path, std::uint32_t flags,
                   std::span<const std::string> filters, picker_done_routine done);

/// Ends an open picker as if OK (ok true) or Cancel had been pressed; false when no open picker
/// has that id.
bool picker_done(int id, bool ok);

/// Runs a picker modally; the chosen names, empty when cancelled, when nothing was chosen or when
/// the form cannot be created. directory and filter (either may be null) receive the picker's,
/// each "" after Cancel.
std::vector<std::string> pick_files(std::string_view title, std::string_view start_path, std::uint32_t flags,
                                    std::span<const std::string> filters, std::string* directory,
                                    std::string* filter, const picker_setup_routine& setup);
std::vector<std::string> pick_files_cb(std::string_view title, std::string_view start_path,
                                       std::uint32_t flags, std::span<const std::string> filters,
                                       std::string* directory, std::string* filter);
std::vector<std::string> pick_files_simple(std::string_view title, std::string_view start_path,
                                           std::uint32_t flags, std::span<const std::string> filters);

/// Centres the form on the screen, moved into the first free area that displayed forms leave.
void picker_place(forms::FI_form* form);

/// Shows the text in a "WARNING" message box on the current screen.
void picker_error(std::string_view text);

/// The form of an open picker, or null (for set-up code and tests).
forms::FI_form* picker_form(int id);
/// The open picker's current directory ("" before the first change) and filter label.
std::string picker_directory(int id);
std::string picker_filter(int id);

/// The shared directory history, most recent first, and the start directory.
const std::vector<std::string>& picker_history();
const std::string& picker_start_dir();
/// Reads the history from the file: entry 0 is the start directory, then up to 13 blank-separated
/// directories. A missing file leaves entry 0 only.
void picker_read_history(const std::string& file_name);
/// Moves the directory to the front of the history (dropping the oldest beyond 14) and refills
/// the history list of every open picker.
void picker_history_add(const std::string& directory);

/// Forgets every picker (without calling their routines), the history and the start directory
/// (tests).
void reset_pickers();

} // namespace pn
