// Moving display sets between the program and display-set files: loading chosen sets of any file,
// saving chosen sets into a file and deleting chosen sets, each in a form that lists the sets by id
// and name. A loaded set replaces a present set of its name or id and keeps that set's manipulation
// flags, and its material and move values where it has none of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {
struct FI_form;
}
struct dset_table;

inline constexpr int dset_load_form_label = 110;
inline constexpr const char* dset_load_form_file = "dsload.frm";
namespace dsload_gadget {
inline constexpr int accept = 1;
inline constexpr int cancel = 4;
inline constexpr int list = 11;
inline constexpr int file_name = 12;
inline constexpr int file_caption = 13;
inline constexpr int lower_part = 14;
inline constexpr int browse = 15;
inline constexpr int select_all = 20;
inline constexpr int select_none = 21;
inline constexpr int title = 33;
inline constexpr int sort_by_id = 40;
} // namespace dsload_gadget

/// The three operations; the views mask (bit v for each view to redraw) where sets change.
int dset_load_sets();
void dset_save_sets();
int dset_delete_sets();

/// A question about a present set: its name and id, the question line; true for Yes.
using dset_clash_question = std::function<bool(const std::string& name, int id, const std::string& question)>;

/// Moves the chosen sets of the loaded table into the live one (the live table must be current),
/// asking before a set of the same name or id is replaced. The views mask.
int dset_merge_loaded(dset_table& loaded, const std::vector<int>& chosen, const dset_clash_question& ask);
/// Deletes the sets and empties their slots; the views mask.
int dset_delete_chosen(const std::vector<int>& ids);

/// What the forms need around them. Unset: the program's event loop, boxes and file picker.
struct dset_file_form_hooks {
    /// Runs the shown form until result is not 0 (tests script the presses here).
    std::function<void(forms::FI_form* form, int& result)> run_modal;
    /// A yes-or-no question of three lines titled title; true for Yes.
    std::function<bool(const std::string& title, const std::string&, const std::string&, const std::string&)>
        ask;
    /// An error or warning box of three lines.
    std::function<void(const std::string&, const std::string&, const std::string&)> report;
    /// The file picker: sets directory and file (either may come back empty).
    std::function<void(std::string& directory, std::string& file)> pick;
    /// The master design file's directory.
    std::function<std::string()> master_directory;
};
void dset_file_form_set_hooks(dset_file_form_hooks hooks);

/// The notification routine (tests drive the forms through it) and the directory path kept
/// between runs.
void dset_file_form_notify(int form_label, int gadget, double value, forms::FI_form* form);
std::string& dset_file_form_directory();
void dset_file_form_reset();
