// Message boxes: short questions and reports in small modal forms.
//
// "msg.frm" is a pop-up with an answer toggle, "yesno.frm" the general box with one or two answer
// buttons (or a single OK), "yestoall.frm" the five-answer box for operations on many items, and
// the "WARNING" box is built in code. Each call creates its form, shows it, waits for the answer
// (other displayed forms keep working meanwhile) and deletes it; none leaves a form behind.
//
// Every text argument may be absent (std::nullopt or {}): nothing is written for it. A negative x
// centres the box; otherwise its origin is (x, y). The clear flag gives the box an ordinary window
// of its own instead of the shared save-under pop-up.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"

namespace pn {

using box_text = std::optional<std::string_view>;

/// Kinds of box, which also give the title and its colour.
enum box_type : int { box_error = 1, box_warning = 2, box_note = 3 };

/// Form label of every box form, and of the loaded-file selection form.
inline constexpr int box_form_label = 105;
inline constexpr int file_select_form_label = 117;
inline constexpr int warning_form_label = 912;

/// Answers.
inline constexpr int answer_no = 0;
inline constexpr int answer_yes = 1;
inline constexpr int answer_yes_to_all = 2;
inline constexpr int answer_no_to_all = 3;
inline constexpr int answer_cancel = -1;
inline constexpr int answer_no_form = -2;

/// The title a type gives ("Error", "Warning", "Note"), empty for another type.
std::string_view box_title(int type);

/// The toggle pop-up. Gives the toggle's state (0 or 1) when accepted, answer_cancel when
/// cancelled, answer_no_form when the form cannot be created. Without toggle_off_text the toggle is
/// hidden, the form 32 pixels shorter, and accepting gives the initial value.
int msg_popup(box_text title, int type, box_text line1, box_text line2, box_text line3,
              box_text toggle_off_text, box_text toggle_text, int initial_value, bool show_cancel, int x,
              int y, bool clear_save_restore);
/// msg_popup as a note, with and without the save-under window.
int msg_popup_ask(box_text title, box_text line1, box_text line2, box_text line3, box_text toggle_off_text,
                  box_text toggle_text, int value, bool show_cancel, int x, int y);
int msg_popup_ask_flagged(box_text title, box_text line1, box_text line2, box_text line3,
                          box_text toggle_off_text, box_text toggle_text, int value, bool show_cancel, int x,
                          int y);
/// A report titled by its type, without toggle or cancel; a type other than 1..3 shows nothing.
void msg_popup_report(box_text line1, box_text line2, box_text line3, int type, int x, int y, bool clear);
void msg_popup_report2(box_text line1, box_text line2, box_text line3, int type, int x, int y);
void msg_popup_report3(box_text line1, box_text line2, box_text line3, int type, int x, int y);

/// The rows of a box's text field of `width` characters and `shown` rows (three, box_line_width
/// characters, as the boxes open). A line too long for a row goes on in the rows no later line
/// needs, broken at a blank where one is and else where the row ends; an absent line keeps its row
/// empty when a later line is given. The end of a line that finds no more rows stays in its last
/// row, longer than the width.
inline constexpr int box_rows_shown = 3;
inline constexpr int box_line_width = 40;
std::vector<std::string> box_rows(const std::array<box_text, box_rows_shown>& lines, int width,
                                  int shown = box_rows_shown);
/// The rows of the lines at the narrowest width from `width` up to `most` characters at which every
/// row shows whole, and that width. When even `most` cuts a line (a word wider than that), the
/// rows at `most` characters, as many as the lines need up to `most_rows`.
struct box_fit {
    int width = 0;
    std::vector<std::string> rows;
};
box_fit fit_box_rows(const std::array<box_text, box_rows_shown>& lines, int width, int most,
                     int most_rows = box_rows_shown);

/// The general box. Without first_button the two answers are replaced by a single "OK". Gives
/// answer_yes for the first button or OK (and for Return), answer_no for the second, answer_cancel
/// for Escape when cancelling is allowed (else Escape answers No), answer_no_form when the form
/// cannot be created.
int msg_box(box_text title, int type, box_text line1, box_text line2, box_text line3, box_text first_button,
            box_text second_button, int initial_answer, bool cancel_allowed, int x, int y,
            bool clear_save_restore);
/// A single-OK report titled by its type; answer_cancel without a box for a type other than 1..3.
int report_box(box_text line1, box_text line2, box_text line3, int type, int x, int y, bool clear);
int error_box(box_text line1, box_text line2, box_text line3, int type, int x, int y);
int error_box_flagged(box_text line1, box_text line2, box_text line3, int type, int x, int y);
/// A question as a note.
int ask_yes_no(box_text title, box_text line1, box_text line2, box_text line3, box_text first_button,
               box_text second_button, int answer, bool cancel_allowed, int x, int y);
int ask_yes_no_flagged(box_text title, box_text line1, box_text line2, box_text line3, box_text first_button,
                       box_text second_button, int answer, bool cancel_allowed, int x, int y);

/// The five-answer box: answer_yes, answer_yes_to_all, answer_no, answer_no_to_all, answer_cancel,
/// or answer_no_form. The lines are centred in the box's rows, which widen for a line that does not
/// show whole.
int ask_yes_to_all(box_text title, int type, box_text line1, box_text line2, box_text line3, int x, int y,
                   bool clear);

/// The "WARNING" box built in code: 1 Yes (or Return), 0 No (or Escape, Delete, Ctrl-C), 0 when the
/// form cannot be built. With offer_no_to_all a third button answers answer_no_to_all.
int ask_warning(box_text line1, box_text line2, box_text line3, bool offer_no_to_all = false);

} // namespace pn
