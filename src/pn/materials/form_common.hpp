// What the assign, colour-table and rendering-parameters forms do alike: making the form, their
// modal loop, reading their lists, and the design-file list with its picker filters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/library.hpp"

namespace pn {
struct mat_editor_state;
}
namespace forms {
struct FI_form;
}

/// Makes the form from its file, a save/restore form when the editor's option asks for it. On
/// failure shows the note (a format with one %d for the status) and returns null.
forms::FI_form* mat_form_new(int label, std::string_view file_name, forms::FI_notify_routine notify,
                             const pn::mat_editor_state& shared, std::string_view failure_note);

/// Handles the form's events until `done`: Return presses `ok`, Escape `cancel`. When events can no
/// longer be waited for, all material data are freed and the form is hidden.
void mat_form_run_modal(forms::FI_form* form, const bool& done, bool& set_done, int ok, int cancel);

/// A row's text (never cut), and the selected rows of a list in order.
std::string mat_form_row_text(forms::FI_form* form, int label, int row);
std::vector<int> mat_form_selected_rows(forms::FI_form* form, int label);
/// The selected rows of a level list as levels (row n is level n + 1).
std::vector<int> mat_form_selected_levels(forms::FI_form* form, int label);
/// Selects every row of a file list that does not end with a separator (directories).
void mat_form_select_files(forms::FI_form* form, int label);

/// The design file of a row of a design-file list: the loaded file of that name when the editor was
/// given the loaded files, else the file of the design directory.
std::string mat_form_design_file(const pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                 int row);
/// Fills a design-file list: the given names, or the design directory's files of the design filter.
void mat_form_fill_design_files(const pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                const std::vector<std::string>& names);
/// The "all" and "clr" buttons of the colour, level and file lists that the assign and colour-table
/// forms share (lists 16, 20, 24; buttons 17/18, 21/22, 25/26); true when the gadget was one.
bool mat_form_list_button(forms::FI_form* form, int gadget);
/// The design-file picker "Select Design Files": a new directory or filter becomes the editor's and
/// refills the list; the chosen files are selected in it.
void mat_form_browse_design_files(pn::mat_editor_state& shared, forms::FI_form* form, int label,
                                  const std::vector<std::string>& names);
/// The placement of the material forms' file pickers: the picker's centre on the centre of the
/// material form displayed last (the editor's active form); without one, the pickers' own placement.
void mat_picker_place(forms::FI_form* picker);
/// The design-file picker's filters after the current one.
std::vector<std::string> mat_design_file_filters(const std::string& current);
