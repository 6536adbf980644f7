// The start-up file dialog: the file picker with three start-up options below its lists.
//
// When no file is named on the command line the user chooses one here, in the current directory,
// among interface files, design files or any file. The dialog changes the process's directory to
// the one the file is in, and also sets three options: built-in settings instead of the settings
// file, no informational pop-ups, and what to do with stored display-set manipulations.
#pragma once

#include <optional>
#include <string>

#include "forms/form.hpp"

namespace pn {

/// The options the dialog shows and changes.
struct start_options {
    int builtin_settings = 0;   ///< toggle "Previous" (0) / "Default" (1)
    int no_info_popups = 0;     ///< toggle "Display" (0) / "Disable" (1)
    int dset_manipulations = 0; ///< 0 prompt for use, 1 use them, 2 clear them
};

/// Pixels the picker grows by to show the option gadgets.
inline constexpr int start_options_height = 90;

/// Runs the dialog. The chosen file's full path, or nullopt when it was cancelled or nothing was
/// chosen. The options are written back unless the dialog was cancelled. OK with an empty name
/// field shows " No File Selected." and keeps the dialog open.
std::optional<std::string> pick_start_file(start_options& options);

/// The set-up routine of the dialog's picker (public for tests): takes over the picker's
/// notifications, enlarges the form, places it and shows the options.
void start_picker_init(forms::FI_form* form);

/// The deepest existing directory on the way up from the path, ending in '/'.
std::string nearest_existing_dir(const std::string& path);

/// Forgets the dialog's remembered place (tests).
void reset_start_picker();

} // namespace pn
