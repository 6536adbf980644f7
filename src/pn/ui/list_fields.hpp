// List fields: forms-library fields whose rows are the items of a list, and the pop-up lists
// attached to fields. Rows and columns are numbered from 0; calls pass the library's status through.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "forms/field.hpp"

namespace pn {

/// The longest row text the copying and searching calls read.
inline constexpr int list_text_limit = 255;

/// Sets a row's text and selection flag.
forms::FI_status list_set_text(forms::FI_form* form, int label, int row, int column, std::string_view text,
                               int select);
/// Makes the field first + texts.size() rows long and sets those rows, unselected.
void list_fill(forms::FI_form* form, int label, int first, std::span<const std::string> texts);
/// The same for the field's pop-up list.
void popup_list_fill(forms::FI_form* form, int label, int first, std::span<const std::string> texts);
/// Deletes every row, and empties the pop-up list when it has rows.
void list_clear(forms::FI_form* form, int label);
/// Clears the target, then copies the texts and selection flags of the source's first column.
void list_copy(forms::FI_form* form, int label, forms::FI_form* target, int target_label);
/// Fills the field (or with popup its pop-up list) with the directory's files that match the
/// filter label's patterns, as list_fill_names does.
void list_dir_files(forms::FI_form* form, int label, const std::string& directory,
                    std::string_view filter_label, bool popup);

// Lists of file names. The rows show host names as text (base::text_of_host_name) and the names
// are kept beside the rows, so that a row that shows a stand-in still names its own file. Names
// are kept for the field until it is filled or cleared again.

/// Fills the field (or with popup its pop-up list) with the names of files of the directory.
void list_fill_names(forms::FI_form* form, int label, std::span<const std::string> host_names, bool popup,
                     std::string_view directory);
/// The host name that a text shown or typed in the field names: the kept name of a row that shows
/// as the text (a selected row first), else the text's own host path under the directory. Kept
/// names count only when they were listed from the same directory. "" for "".
std::string list_name_of_text(forms::FI_form* form, int label, std::string_view text,
                              std::string_view directory);
/// The host name of a row of the field itself.
std::string list_row_name(forms::FI_form* form, int label, int row, std::string_view directory);
/// Shows the host name as the text of the field's first row.
void field_set_name(forms::FI_form* form, int label, std::string_view host_name);
/// Selects the first pop-up list row kept for the host name (else the first that shows as it);
/// its row, or -1.
int popup_list_select_name(forms::FI_form* form, int label, std::string_view host_name);
/// Sets the flag of every row kept for one of the host names (rows without kept names: whose text
/// shows as one).
void list_select_names(forms::FI_form* form, int label, std::span<const std::string> host_names, int on);

/// Sets the selection of every row of every column, touching only rows that differ.
void list_set_all_selected(forms::FI_form* form, int label, int on);
void list_select_all(forms::FI_form* form, int label);
void list_deselect_all(forms::FI_form* form, int label);
/// The first selected row at or after start, or -1.
int list_next_selected(forms::FI_form* form, int label, int start);
int popup_list_next_selected(forms::FI_form* form, int label, int start);
/// The first row (column by column) whose text equals text gets the flag; its row, or -1 when none
/// matches or the text is empty.
int list_set_text_selected(forms::FI_form* form, int label, std::string_view text, int on);
int list_select_text(forms::FI_form* form, int label, std::string_view text);
int list_unselect_text(forms::FI_form* form, int label, std::string_view text);
/// Selects the first pop-up list row whose text equals text; its row, or -1.
int popup_list_select_text(forms::FI_form* form, int label, std::string_view text);
/// Sets the flag of every row whose text is one of texts.
void list_select_texts(forms::FI_form* form, int label, std::span<const std::string> texts, int on);

/// Where list_find_text found a text.
struct list_place {
    int row = -1, column = -1, select = 0, position = 0;
};
/// The first row (column by column) whose text equals text; false when none does.
bool list_find_text(forms::FI_form* form, int label, std::string_view text, list_place& place);

} // namespace pn
