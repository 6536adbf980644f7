// Selecting loaded design files by a wildcard pattern, and the rows of the loaded-file lists.
//
// The selection form sits over the levels form: the user types a pattern and presses Select or
// Deselect, and every loaded file whose name matches is selected or deselected in the levels
// form's file list. The pattern typed last is kept for the next opening.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "forms/form.hpp"

namespace pn {

/// The longest pattern kept.
inline constexpr std::size_t file_select_pattern_limit = 19;

/// What the selection form asks of the levels form. Unset: nothing matches.
struct file_select_hooks {
    /// Selects (on) or deselects every file of the list whose name matches the pattern; the number
    /// matched.
    std::function<int(bool on, const std::string& pattern)> select_files;
};
void set_file_select_hooks(file_select_hooks hooks);

/// Runs the selection form, centred on the parent form's centre and moved 20 pixels left and 40 up,
/// until its close button is pressed. A form that cannot be made is reported in a note.
void select_loaded_file(forms::FI_form* parent);

/// The pattern the form keeps ("*" at first).
const std::string& file_select_pattern();

/// Row n of the loaded-file lists, in the order of the levels form's file list (the references by
/// name): the file's directory followed directly by its name; empty beyond the last file.
std::string format_file_row(int row);

/// Forgets the kept pattern and the hooks (tests).
void reset_file_select();

} // namespace pn
