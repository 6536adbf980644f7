// The level settings form ("Levels To Display"): the levels of the selected files shown in the
// selected views, edited live (the key-in "set levels" and the menu) or, for a saved view, in two
// arrays of mask words by file number.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace forms {
struct FI_form;
}

/// Results of levels_form_open.
inline constexpr int levels_form_failed = 0;
inline constexpr int levels_form_accepted = 1;
inline constexpr int levels_form_cancelled = 2;

/// Gadget labels of the form.
namespace levels_gadget {
inline constexpr int accept = 1, execute = 2, cancel = 4;
inline constexpr int all_files = 14, clear_files = 15, select_files = 23;
inline constexpr int categories = 19, no_view_error = 20, no_file_error = 21, read_file = 22;
inline constexpr int views = 16, read_view = 65, read_settings = 66;
inline constexpr int all_on = 77, all_off = 78, files = 82;
inline constexpr int level_group = 100, first_level = 101; ///< level n is first_level + n - 1
} // namespace levels_gadget

/// The arrays a saved view's levels are edited in: by file number, low and high words.
struct levels_edit {
    int view = 0;
    std::vector<std::uint32_t>* low = nullptr;
    std::vector<std::uint32_t>* high = nullptr;
    bool changed = false;
};

/// Runs the form modally: live (edit null) or on a saved view's arrays. levels_form_accepted,
/// levels_form_cancelled, or levels_form_failed when the form cannot be made.
int levels_form_open(levels_edit* edit);
/// Key-in "set levels" and menu row "Change Display Level Settings".
int set_levels(int);
int cmd_level_settings(double);
/// Selects (1) or clears (0) the file rows whose names match the pattern; the number matched.
int levels_form_select_files(int state, std::string_view pattern);

/// The steps of levels_form_open: make and fill the form (false when it cannot be made or one is
/// open already), the done value so far (0 while it runs), and destroy it, applying a live edit
/// unless it was cancelled.
bool levels_form_begin(levels_edit* edit);
int levels_form_done();
int levels_form_end();

/// The open form, for tests and the file-select form; null when none is open.
forms::FI_form* levels_form();
/// Handles one gadget of the open form as a user's operation would.
void levels_form_notify(int gadget, double value);
