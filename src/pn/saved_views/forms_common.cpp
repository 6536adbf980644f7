/*
 * Gives the saved-view forms one way to reach boxes, the modal loop and field contents. The box
 * and loop functions try the matching hook first and fall back to the program's own service when
 * it is empty, so a test can replace them one by one. The field functions turn form-library calls
 * into plain strings, numbers and rows, mostly reporting a failed read as empty, zero or nullopt.
 * All hooks live in a single record that view_forms hands out by reference.
 */
#include "pn/saved_views/forms_common.hpp"

#include <algorithm>
#include <cstdlib>

#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_export.hpp"
#include "pn/saved_views/forms_small.hpp"
#include "pn/saved_views/forms_view.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_helpers.hpp"

namespace {

view_forms_hooks& hooks_store() {
    // Built on the first call, so hooks can be installed from any point of the program's start-up.
    static view_forms_hooks hooks;
    return hooks;
}

// Turns empty text into nullopt, the form in which the boxes take an absent line. The result still
// points into the caller's text.
std::optional<std::string_view> present(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

view_forms_hooks& view_forms() {
    return hooks_store();
}

void view_forms_set_hooks(view_forms_hooks hooks) {
    // Replaces the whole record: an entry left empty in the argument loses its former hook. To
    // change a single hook, assign it through view_forms().
    hooks_store() = std::move(hooks);
}

void view_forms_reset() {
    hooks_store() = {};
    view_form_reset();
    small_forms_reset();
    export_form_reset();
}

void form_run_modal(forms::FI_form* form, int& done) {
    if (view_forms().run_modal) {
        view_forms().run_modal(form, done);
        return;
    }
    pn::run_form_modal(form, done);
}

void form_error(std::string_view line1, std::string_view line2, int type) {
    if (view_forms().error) {
        view_forms().error(line1, line2, type);
        return;
    }
    pn::error_box(present(line1), present(line2), std::nullopt, type, -1, -1);
}

int form_ask_yes_no(std::string_view title, std::string_view line1, std::string_view line2,
                    std::string_view line3) {
    // The hook receives the texts as they are, empty ones included; only the program's box gets
    // them as nullopt.
    if (view_forms().ask_yes_no) return view_forms().ask_yes_no(title, line1, line2, line3);
    const int answer = pn::ask_yes_no(present(title), present(line1), present(line2), present(line3), "Yes",
                                      "No", pn::answer_yes, false, -1, -1);
    // Any answer other than yes counts as No, so a caller goes ahead only on a definite Yes.
    return answer == pn::answer_yes ? 1 : 0;
}

int form_ask_yes_to_all(std::string_view title, std::string_view line1, std::string_view line2) {
    if (view_forms().ask_yes_to_all) return view_forms().ask_yes_to_all(title, line1, line2);
    const int answer = pn::ask_yes_to_all(present(title), box_note_type, present(line1), present(line2),
                                          std::nullopt, -1, -1, false);
    // answer_no_form is folded into answer_cancel, so callers need no separate case for it.
    return answer == pn::answer_no_form ? pn::answer_cancel : answer;
}

forms::FI_form* form_create(int label, std::string_view file_name, forms::FI_notify_routine notify) {
    forms::FI_form* form = nullptr;
    if (!pn::create_app_form(label, file_name, std::move(notify), form, true)) return nullptr;
    return form;
}

std::string field_text(forms::FI_form* form, int label, int row, int column, int limit) {
    std::string text;
    int select = 0, position = 0;
    // The size passed is one more than the limit, and the text is cut to the limit afterwards.
    // limit must not be negative, since the cast would turn it into a huge size. A failed read
    // looks the same as an empty row.
    if (forms::FIfield_get_text(form, label, row, column, limit + 1, text, select, position) !=
        forms::FI_ST_OK)
        return {};
    if (text.size() > std::size_t(limit)) text.resize(std::size_t(limit));
    return text;
}

std::optional<double> field_number(forms::FI_form* form, int label, int row, int column) {
    const std::string text = field_text(form, label, row, column);
    const std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) return std::nullopt;
    // strtod needs a terminated string, which a view into the middle of the text does not give.
    const std::string copy(trimmed);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text has to be a number: "12" is accepted, "12 mm" and "abc" are not. "inf" and
    // "nan" do get through, so callers that need a finite value must test for it.
    if (end == copy.c_str() || *end != '\0') return std::nullopt;
    return value;
}

void set_field_text(forms::FI_form* form, int label, std::string_view text, int row, int column) {
    forms::FIfield_set_text(form, label, row, column, text, 0);
}

void text_to_field_rows(forms::FI_form* form, int label, std::string_view text) {
    forms::FIfield_set_row_count(form, label, 0);
    if (text.empty()) return;
    int row = 0;
    std::size_t start = 0;
    // The test admits start equal to the size, so a final newline yields a last empty row:
    // "a\nb\n" fills three rows.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        forms::FIfield_set_text(form, label, row++, 0, line, 0);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

std::vector<std::string> wrap_text_lines(std::string_view text, int width) {
    std::vector<std::string> rows;
    // A limit of at least 1 guarantees that each cut takes something off the line; with 0 the
    // inner loop would never end.
    const std::size_t limit = std::size_t(std::max(width, 1));
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        while (line.size() > limit) {
            // The search includes the position just past the limit, as a blank there is dropped
            // anyway. At width 5, "hello world" is cut at position 5 into "hello" and "world".
            std::size_t cut = line.find_last_of(' ', limit);
            // A blank at position 0 is no use as a cut, as it would produce an empty row. At width
            // 3, " abcd" becomes " ab" and "cd".
            const bool at_blank = cut != std::string_view::npos && cut > 0;
            if (!at_blank) cut = limit;
            rows.emplace_back(line.substr(0, cut));
            line.remove_prefix(at_blank ? cut + 1 : cut);
        }
        rows.emplace_back(line);
        // For the last line end is the text size, so start moves past it and the loop stops. Empty
        // text therefore gives one empty row.
        start = end + 1;
    }
    return rows;
}

// Meant for showing text only: reading the rows back with field_rows_to_text would turn each wrap
// into a newline.
void text_to_wrapped_field_rows(forms::FI_form* form, int label, std::string_view text) {
    forms::FIfield_set_row_count(form, label, 0);
    if (text.empty()) return;
    int width = 0;
    forms::FIfield_get_visible_chars(form, label, 0, width);
    int row = 0;
    for (const std::string& line : wrap_text_lines(text, width))
        forms::FIfield_set_text(form, label, row++, 0, line, 0);
}

std::string field_rows_to_text(forms::FI_form* form, int label) {
    int rows = 0;
    forms::FIfield_get_row_count(form, label, rows);
    std::string text;
    for (int row = 0; row < rows; ++row) {
        if (row > 0) text += '\n';
        int length = 0;
        forms::FIfield_get_text_length(form, label, row, 0, length);
        // Rows longer than the usual limit are read in full: a row of 300 characters is read with
        // limit 300, a short one with 256.
        text += field_text(form, label, row, 0, std::max(length, form_name_limit));
    }
    // Only the end is trimmed, so empty rows between lines survive while those after the last line
    // vanish. Text of nothing but blanks becomes empty.
    const std::size_t keep = text.find_last_not_of(" \t\r\n");
    text.resize(keep == std::string::npos ? 0 : keep + 1);
    return text;
}

int field_list_row(forms::FI_form* form, int label) {
    const std::string text = field_text(form, label);
    const std::string_view wanted = trim_blanks(text);
    int rows = 0;
    forms::FIfield_get_list_row_count(form, label, 0, rows);
    for (int row = 0; row < rows; ++row) {
        std::string entry;
        int select = 0;
        forms::FIfield_get_list_text(form, label, row, 0, form_name_limit + 1, entry, select);
        // The comparison is case-sensitive and the first of several equal rows wins. An empty
        // field matches a blank row if the list has one.
        if (trim_blanks(entry) == wanted) return row;
    }
    return -1;
}

void set_field_list(forms::FI_form* form, int label, const std::vector<std::string>& rows) {
    forms::FIfield_set_list_row_count(form, label, 0, int(rows.size()));
    for (std::size_t row = 0; row < rows.size(); ++row)
        forms::FIfield_set_list_text(form, label, int(row), 0, rows[row], 0);
}

void engrave_lines(forms::FI_form* form, int first, int last) {
    // Both ends belong to the range, and every label between them is treated as a line gadget.
    for (int label = first; label <= last; ++label)
        forms::FIgad_set_effect(form, label, line_effect_engraved);
}

int gadget_state(forms::FI_form* form, int label) {
    int state = 0;
    if (forms::FIgad_get_state(form, label, state) != forms::FI_ST_OK) return 0;
    return state;
}

// The result is a view into the argument, so the text must outlive it; callers here keep the
// string in a local first. CR and LF are not removed.
std::string_view trim_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}
