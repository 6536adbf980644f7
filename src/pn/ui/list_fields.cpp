/*
 * Fills, searches and selects the rows of form fields and of their pop-up lists, and maps shown
 * texts back to the host file names behind them. A row shows a converted text, which may not lead
 * back to its name, so list_fill_names also keeps the original names per form and label. Row
 * numbers index that record directly, so the fill and clear functions drop it before they change
 * the rows. Lookups use the record when its directory matches and otherwise convert the text.
 */
#include "pn/ui/list_fields.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "base/host_names.hpp"
#include "pn/ui/dir_read.hpp"
#include "pn/ui/name_patterns.hpp"

namespace pn {
namespace {

using forms::FI_form;

// A failed query counts as an empty field, so the loops built on this simply do not run.
int row_count(FI_form* form, int label) {
    int n = 0;
    if (forms::FIfield_get_row_count(form, label, n) != forms::FI_ST_OK) return 0;
    return n;
}

int popup_row_count(FI_form* form, int label) {
    int n = 0;
    if (forms::FIfield_get_list_row_count(form, label, 0, n) != forms::FI_ST_OK) return 0;
    return n;
}

/// A multi-column field's column count; 1 for a plain field.
int column_count(FI_form* form, int label) {
    int n = 0;
    if (forms::FImcol_get_column_count(form, label, n) != forms::FI_ST_OK || n < 1) return 1;
    return n;
}

// Reads one cell with its selection flag. The flag is cleared first, so a read that sets nothing
// counts as unselected.
std::string row_text(FI_form* form, int label, int row, int column, int& select) {
    std::string text;
    int position = 0;
    select = 0;
    forms::FIfield_get_text(form, label, row, column, list_text_limit + 1, text, select, position);
    return text;
}

std::string popup_text(FI_form* form, int label, int row, int& select) {
    std::string text;
    select = 0;
    forms::FIfield_get_list_text(form, label, row, 0, list_text_limit + 1, text, select);
    return text;
}

/// The host names of a field's rows (or its pop-up list's), and the directory they were listed from.
struct kept_names {
    std::string directory;
    bool popup = false;
    std::vector<std::string> names;
};

// One entry per form and label, so a field has names for its rows or for its pop-up list, not for
// both; the latest fill wins.
std::map<std::pair<const FI_form*, int>, kept_names>& kept() {
    static std::map<std::pair<const FI_form*, int>, kept_names> table;
    return table;
}

void forget_names(FI_form* form, int label) {
    kept().erase({form, label});
}

// The pointer is valid only until the entry is forgotten or replaced, so it must not be held
// across a fill or a clear.
const kept_names* names_of(FI_form* form, int label) {
    const auto found = kept().find({form, label});
    return found == kept().end() ? nullptr : &found->second;
}

int row_selected(FI_form* form, int label, int row, bool popup) {
    int select = 0;
    if (popup)
        forms::FIfield_get_list_select(form, label, row, 0, select);
    else
        forms::FIfield_get_select(form, label, row, 0, select);
    return select;
}

} // namespace

// Does not touch the kept names. That is why list_row_name compares the text again before it
// trusts a row number.
forms::FI_status list_set_text(FI_form* form, int label, int row, int column, std::string_view text,
                               int select) {
    return forms::FIfield_set_text(form, label, row, column, text, select);
}

// Rows below first keep their content: first 2 with three texts gives 5 rows and writes rows 2 to
// 4. The kept names go even then, since they would no longer match the rows.
void list_fill(FI_form* form, int label, int first, std::span<const std::string> texts) {
    forget_names(form, label);
    forms::FIfield_set_row_count(form, label, first + static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        forms::FIfield_set_text(form, label, first + static_cast<int>(i), 0, texts[i], 0);
}

void popup_list_fill(FI_form* form, int label, int first, std::span<const std::string> texts) {
    forget_names(form, label);
    forms::FIfield_set_list_row_count(form, label, 0, first + static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        forms::FIfield_set_list_text(form, label, first + static_cast<int>(i), 0, texts[i], 0);
}

// Empties both the rows and the pop-up list, so a field that is switched from one to the other
// keeps nothing old.
void list_clear(FI_form* form, int label) {
    forget_names(form, label);
    forms::FIfield_set_row_count(form, label, 0);
    if (popup_row_count(form, label) > 0) forms::FIfield_set_list_row_count(form, label, 0, 0);
}

// Copies column 0 with its selection. The names kept for the source are not carried over, so name
// lookups on the target go through the text.
void list_copy(FI_form* form, int label, FI_form* target, int target_label) {
    list_clear(target, target_label);
    const int rows = row_count(form, label);
    forms::FIfield_set_row_count(target, target_label, rows);
    for (int row = 0; row < rows; ++row) {
        int select = 0;
        std::string text = row_text(form, label, row, 0, select);
        forms::FIfield_set_text(target, target_label, row, 0, text, select);
    }
}

void list_dir_files(FI_form* form, int label, const std::string& directory, std::string_view filter_label,
                    bool popup) {
    list_clear(form, label);
    const std::vector<std::string> names = list_files_matching(directory, filter_patterns(filter_label));
    list_fill_names(form, label, names, popup, directory);
}

void list_fill_names(FI_form* form, int label, std::span<const std::string> host_names, bool popup,
                     std::string_view directory) {
    const std::vector<std::string> texts = base::texts_of_host_names(host_names);
    if (popup)
        popup_list_fill(form, label, 0, texts);
    else
        list_fill(form, label, 0, texts);
    // Must follow the fill, which forgets the field's entry. Both fills start at row 0, so
    // names[i] belongs to row i.
    kept()[{form, label}] = {std::string(directory), popup, {host_names.begin(), host_names.end()}};
}

// Several host names may show the same text. If rows 0 and 3 both match and row 3 is selected, the
// name of row 3 is returned; with neither selected it is that of row 0. A text with no kept match
// is converted to a path, and an empty text gives an empty name.
std::string list_name_of_text(FI_form* form, int label, std::string_view text, std::string_view directory) {
    if (text.empty()) return {};
    if (const kept_names* k = names_of(form, label); k && k->directory == directory) {
        const std::string* first = nullptr;
        for (std::size_t row = 0; row < k->names.size(); ++row) {
            if (base::text_of_host_name(k->names[row]) != text) continue;
            if (row_selected(form, label, int(row), k->popup)) return k->names[row];
            if (!first) first = &k->names[row];
        }
        if (first) return *first;
    }
    return base::host_path_of_text(text, directory);
}

std::string list_row_name(FI_form* form, int label, int row, std::string_view directory) {
    int select = 0;
    const std::string text = row_text(form, label, row, 0, select);
    // The row number picks the exact name even among rows with equal texts, but only while the row
    // still shows the text of that name. The test for row >= 0 has to come before the cast, which
    // would turn -1 into a huge index.
    if (const kept_names* k = names_of(form, label);
        k && !k->popup && k->directory == directory && row >= 0 && std::size_t(row) < k->names.size() &&
        base::text_of_host_name(k->names[std::size_t(row)]) == text)
        return k->names[std::size_t(row)];
    return list_name_of_text(form, label, text, directory);
}

void field_set_name(FI_form* form, int label, std::string_view host_name) {
    forms::FIfield_set_text(form, label, 0, 0, base::text_of_host_name(host_name), 0);
}

// Returns the selected row, or -1 for an empty name or no match. The kept names are compared first
// because they are exact; the text comparison is the fallback and takes the first row that looks
// the same. Other rows keep their selection.
int popup_list_select_name(FI_form* form, int label, std::string_view host_name) {
    if (host_name.empty()) return -1;
    if (const kept_names* k = names_of(form, label); k && k->popup) {
        const auto found = std::find(k->names.begin(), k->names.end(), host_name);
        if (found != k->names.end()) {
            const int row = int(found - k->names.begin());
            forms::FIfield_set_list_select(form, label, row, 0, 1);
            return row;
        }
    }
    return popup_list_select_text(form, label, base::text_of_host_name(host_name));
}

void list_select_names(FI_form* form, int label, std::span<const std::string> host_names, int on) {
    // Without names for the rows themselves only the texts can be compared, and then each row
    // showing a wanted text changes. With them, of two rows that look alike only the wanted one
    // does.
    const kept_names* k = names_of(form, label);
    if (!k || k->popup) {
        list_select_texts(form, label, base::texts_of_host_names(host_names), on);
        return;
    }
    const std::unordered_set<std::string> wanted(host_names.begin(), host_names.end());
    for (std::size_t row = 0; row < k->names.size(); ++row)
        if (wanted.contains(k->names[row])) forms::FIfield_set_select(form, label, int(row), 0, on);
}

// Writes only the cells whose state differs. Both sides are reduced to true or false first, so any
// nonzero flag counts as selected.
void list_set_all_selected(FI_form* form, int label, int on) {
    const int rows = row_count(form, label), columns = column_count(form, label);
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < rows; ++row) {
            int select = 0;
            forms::FIfield_get_select(form, label, row, column, select);
            if ((select != 0) != (on != 0)) forms::FIfield_set_select(form, label, row, column, on);
        }
}

void list_select_all(FI_form* form, int label) {
    list_set_all_selected(form, label, 1);
}

void list_deselect_all(FI_form* form, int label) {
    list_set_all_selected(form, label, 0);
}

// The search includes start itself, so a caller walking the selection passes the last result plus
// 1 and stops at -1. A negative start counts as 0. Only column 0 is looked at.
int list_next_selected(FI_form* form, int label, int start) {
    const int rows = row_count(form, label);
    for (int row = std::max(start, 0); row < rows; ++row) {
        int select = 0;
        forms::FIfield_get_select(form, label, row, 0, select);
        if (select) return row;
    }
    return -1;
}

int popup_list_next_selected(FI_form* form, int label, int start) {
    const int rows = popup_row_count(form, label);
    for (int row = std::max(start, 0); row < rows; ++row) {
        int select = 0;
        forms::FIfield_get_list_select(form, label, row, 0, select);
        if (select) return row;
    }
    return -1;
}

// Goes down a whole column before the next one, so a match in column 0 wins over a higher row in
// column 1. place is left untouched when nothing matches.
bool list_find_text(FI_form* form, int label, std::string_view text, list_place& place) {
    const int rows = row_count(form, label), columns = column_count(form, label);
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < rows; ++row) {
            int select = 0;
            if (row_text(form, label, row, column, select) != text) continue;
            int top = 0;
            forms::FIfield_get_top_row(form, label, top);
            // The last value is the row's distance from the top visible row: row 7 with top row 5
            // gives 2, and row 3 gives -2, above the visible part.
            place = {row, column, select, row - top};
            return true;
        }
    return false;
}

// Changes only the first match and returns its row, or -1 for an empty or absent text. The text is
// cut to list_text_limit because rows are read with a limit too, and a longer one could fail to
// match.
int list_set_text_selected(FI_form* form, int label, std::string_view text, int on) {
    if (text.empty()) return -1;
    list_place place;
    if (!list_find_text(form, label, text.substr(0, list_text_limit), place)) return -1;
    forms::FIfield_set_select(form, label, place.row, place.column, on);
    return place.row;
}

int list_select_text(FI_form* form, int label, std::string_view text) {
    return list_set_text_selected(form, label, text, 1);
}

int list_unselect_text(FI_form* form, int label, std::string_view text) {
    return list_set_text_selected(form, label, text, 0);
}

int popup_list_select_text(FI_form* form, int label, std::string_view text) {
    if (text.empty()) return -1;
    const int rows = popup_row_count(form, label);
    for (int row = 0; row < rows; ++row) {
        int select = 0;
        if (popup_text(form, label, row, select) != text) continue;
        forms::FIfield_set_list_select(form, label, row, 0, 1);
        return row;
    }
    return -1;
}

// Unlike list_set_text_selected this changes every matching cell in all columns, so duplicates are
// switched together. Cells that do not match keep their state.
void list_select_texts(FI_form* form, int label, std::span<const std::string> texts, int on) {
    // One pass over the rows with a set of the texts: rows plus texts, not rows times texts.
    const std::unordered_set<std::string> wanted(texts.begin(), texts.end());
    const int rows = row_count(form, label), columns = column_count(form, label);
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < rows; ++row) {
            int select = 0;
            if (wanted.contains(row_text(form, label, row, column, select)))
                forms::FIfield_set_select(form, label, row, column, on);
        }
}

} // namespace pn
