/*
 * Shows modal boxes: a message with an optional toggle, a yes/no question, a five-answer question
 * and a "WARNING" question built gadget by gadget. The first three load a form file, fill in its
 * texts, fit up to three lines into its text field, place the form, then run and destroy it. A
 * notify lambda turns gadget presses into an answer held in the calling function's locals, so the
 * call blocks until the form is done. box_rows and fit_box_rows work out line breaks without
 * touching a form. Size changes come before placing, and placing before showing.
 */
#include "pn/ui/boxes.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/words.hpp"
#include "forms/field.hpp"
#include "forms/library.hpp"
#include "pn/ui/form_helpers.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

// Gadgets of the box forms.
constexpr int gadget_title = 11;
constexpr int gadget_lines = 12;
constexpr int gadget_toggle = 13;
// Gadget numbers count within one form file, so the same number recurs: 13 is the toggle in
// msg.frm, the first button in yesno.frm and Yes to All in yestoall.frm. Use a constant only with
// the form it belongs to.
constexpr int gadget_first_button = 13;
constexpr int gadget_second_button = 14;
constexpr int gadget_ok = 15;
// The five-answer box's buttons.
constexpr int gadget_all_yes = 16;
constexpr int gadget_all_yes_to_all = 13;
constexpr int gadget_all_no = 14;
constexpr int gadget_all_no_to_all = 17;
constexpr int gadget_all_cancel = 18;

constexpr std::string_view msg_form_file = "msg.frm";
constexpr std::string_view yes_no_form_file = "yesno.frm";
constexpr std::string_view yes_to_all_form_file = "yestoall.frm";

/// Pixels the toggle pop-up loses when it has no toggle.
constexpr int toggle_row_height = 32;

/// Title colours of errors and warnings; a note keeps the form's own.
constexpr int error_title_colour = forms::FI_RED;
constexpr int warning_title_colour = forms::FI_YELLOW;

// Keys reach the warning box as character codes; these two are the ASCII control characters for
// Ctrl-C and Delete.
constexpr int key_ctrl_c = 3;
constexpr int key_delete = 127;

// The report functions check this first and show nothing for another type. The question boxes take
// the type unchecked; there an unknown one just leaves the title's colour alone.
bool valid_type(int type) {
    return type == box_error || type == box_warning || type == box_note;
}

/// Removes what may stand in the box's way: queued presses and the start-up billboard.
void prepare_for_box() {
    winsys::Flush_button_events();
    winsys::Close_billboard();
}

// Reads the attributes and writes them back with the one bit taken out, so that whatever else the
// form file set is kept.
void clear_save_restore(forms::FI_form* form) {
    std::uint32_t attributes = 0;
    forms::FIf_get_attributes(form, attributes);
    forms::FIf_set_attributes(form, attributes & ~std::uint32_t(forms::FI_FORM_SAVE_RESTORE));
}

void colour_title(forms::FI_form* form, int type) {
    if (type == box_error) forms::FIgad_set_color(form, gadget_title, error_title_colour);
    if (type == box_warning) forms::FIgad_set_color(form, gadget_title, warning_title_colour);
}

// A negative x asks for a centred box, and y is then ignored. With x at 0 or more, y is used as
// given.
void place_box(forms::FI_form* form, int x, int y) {
    if (x < 0)
        center_form(form);
    else
        forms::FIf_set_origin(form, x, y);
}

/// Shows the box, runs it until `done` leaves form_running and destroys it.
void run_box(forms::FI_form* form, int& done) {
    // The form is gone when this returns, so anything wanted from its gadgets must be read by the
    // notify routine while the box still runs. All set-up has to be finished before the call.
    forms::FIf_show(form);
    run_form_modal(form, done);
    forms::FIf_destroy(form);
}

// An unset text leaves what the form file gave the gadget; a set one replaces it.
void put_text(forms::FI_form* form, int gadget, box_text text) {
    if (text) forms::FIgad_set_text(form, gadget, *text);
}

/// What moves when a box widens for its lines: gadgets that stay about the middle, and gadgets
/// that stay at the right edge.
struct box_shape {
    std::vector<int> centred;
    std::vector<int> at_right;
};

// The centred gadgets are also the ones fit_lines lowers when rows are added; those listed at the
// right edge are only moved sideways.
const box_shape toggle_box_shape{{gadget_toggle}, {forms::FI_LABEL_ACCEPT, forms::FI_LABEL_CANCEL}};
const box_shape answer_box_shape{{gadget_first_button, gadget_second_button, gadget_ok}, {}};
const box_shape all_answers_box_shape{
    {gadget_all_yes, gadget_all_yes_to_all, gadget_all_no, gadget_all_no_to_all, gadget_all_cancel}, {}};

// The gadget is moved only when its origin could be read. Otherwise x and y would still be 0 and
// the gadget would land near the form's corner.
void move_gadget(forms::FI_form* form, int gadget, int dx) {
    int x = 0, y = 0;
    if (forms::FIgad_get_origin(form, gadget, x, y) == forms::FI_ST_OK)
        forms::FIgad_set_origin(form, gadget, x + dx, y);
}

void lower_gadget(forms::FI_form* form, int gadget, int dy) {
    int x = 0, y = 0;
    if (forms::FIgad_get_origin(form, gadget, x, y) == forms::FI_ST_OK)
        forms::FIgad_set_origin(form, gadget, x, y + dy);
}

/// Lays the lines out in the box's text field, widening the box (up to the screen) when they do
/// not show whole in its rows, and making it taller (up to the screen) for a word that no row can
/// hold; the gadgets under the field move down with it. Gives the rows.
box_fit fit_lines(forms::FI_form* form, const box_shape& shape,
                  const std::array<box_text, box_rows_shown>& lines) {
    int base = 0, base_rows = 0;
    forms::FIfield_get_visible_chars(form, gadget_lines, 0, base);
    forms::FIfield_get_visible_rows(form, gadget_lines, base_rows);
    int field_width = 0, field_height = 0, form_width = 0, form_height = 0;
    forms::FIgad_get_size(form, gadget_lines, field_width, field_height);
    forms::FIf_get_size(form, form_width, form_height);
    // Pixels per character and per row come from the field's own size, so a field 300 wide showing
    // 30 characters gives 10. A field that reports no characters or rows gives 0, which the limits
    // below take as "do not grow" and which also avoids a division by zero.
    const int char_width = base > 0 ? field_width / base : 0;
    const int row_height = base_rows > 0 ? field_height / base_rows : 0;
    int screen_width = 0, screen_height = 0;
    current_screen_size(screen_width, screen_height);
    // The frame around the field keeps its width, so only the rest of the screen is left for text.
    // With a screen of 1280, a form of 360 and a field of 300 at 10 pixels a character, this is
    // (1280 - 60) / 10 = 122 characters.
    const int most = char_width > 0 ? (screen_width - (form_width - field_width)) / char_width : base;
    // The height left for rows, after the message strip and the parts of the form above and below
    // the field. With a screen of 1024, a strip of 24, a form of 200 and a field of 60 this is
    // 860, or 43 rows of 20 pixels.
    const int room = screen_height - winsys::strip_height() - (form_height - field_height);
    // Never below the rows the field already has, even on a screen too low for the form.
    const int most_rows = row_height > 0 ? std::max(base_rows, room / row_height) : base_rows;
    box_fit fit = fit_box_rows(lines, base, most, most_rows);
    if (fit.width > base) {
        // Going from 30 to 38 characters at 10 pixels each widens the form by 80: centred gadgets
        // move 40 and right-hand ones the full 80, so each keeps its place relative to the middle
        // or the edge.
        const int grow = (fit.width - base) * char_width;
        forms::FIfield_set_visible_chars(form, gadget_lines, 0, fit.width);
        forms::FIf_set_size(form, form_width + grow, form_height);
        // Kept up to date because the height change below sets width and height together; the old
        // width there would undo the widening.
        form_width += grow;
        for (int gadget : shape.centred)
            move_gadget(form, gadget, grow / 2);
        for (int gadget : shape.at_right)
            move_gadget(form, gadget, grow);
    }
    if (int(fit.rows.size()) > base_rows) {
        // Rows past the screen's room are not shown; what they hold is lost only to a text that
        // no screen could show.
        fit.rows.resize(std::size_t(most_rows));
        const int added = int(fit.rows.size()) - base_rows;
        forms::FIfield_set_visible_rows(form, gadget_lines, int(fit.rows.size()));
        forms::FIf_set_size(form, form_width, form_height + added * row_height);
        for (int gadget : shape.centred)
            lower_gadget(form, gadget, added * row_height);
    }
    return fit;
}

// Fits the field first, then writes one row of text per field row. When none of the three lines is
// set there are no rows, and the field keeps the form's own text.
void put_lines(forms::FI_form* form, const box_shape& shape, box_text line1, box_text line2, box_text line3) {
    const std::array<box_text, box_rows_shown> lines{line1, line2, line3};
    const box_fit fit = fit_lines(form, shape, lines);
    for (std::size_t row = 0; row < fit.rows.size(); ++row)
        forms::FIfield_set_text(form, gadget_lines, int(row), 0, fit.rows[row], 0);
}

} // namespace

// Breaks the lines into rows of at most `width` characters while there are spare rows among the
// `shown` ones. No text is dropped except blanks at a break: when the spare rows run out, the
// remainder goes into one row however long it is, and fit_box_rows looks for such overlong rows to
// see that the fit failed.
std::vector<std::string> box_rows(const std::array<box_text, box_rows_shown>& lines, int width, int shown) {
    std::vector<std::string> rows;
    int needed = 0;
    for (const box_text& line : lines)
        if (line) needed = int(&line - lines.data()) + 1;
    for (int i = 0; i < needed; ++i) {
        std::string_view rest = lines[std::size_t(i)].value_or("");
        // Rows still free for this line: those after the lines that follow it are kept for them.
        const int free_after = shown - int(rows.size()) - (needed - i);
        int extra = std::max(0, free_after);
        while (int(rest.size()) > width && extra > 0) {
            // The search starts at index `width` itself, since a blank just past a full row is a
            // good place to break. At width 10, "Delete the old file" breaks at index 10 into
            // "Delete the" and "old file".
            std::size_t cut = rest.rfind(' ', std::size_t(width));
            // With no blank in reach the word is cut at the width. A blank at index 0 does not
            // count, as it would give an empty row and use up a spare one.
            if (cut == std::string_view::npos || cut == 0) cut = std::size_t(width);
            rows.emplace_back(rest.substr(0, cut));
            rest = rest.substr(cut);
            // Blanks at the break are dropped so that the next row starts with a word.
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
            --extra;
        }
        rows.emplace_back(rest);
    }
    return rows;
}

namespace {

/// The words of some texts, in order.
template <typename Texts, typename Get> std::vector<std::string_view> words_of(const Texts& texts, Get get) {
    std::vector<std::string_view> words;
    for (const auto& text : texts) {
        std::string_view rest = get(text);
        for (std::string_view w = base::next_word(rest); !w.empty(); w = base::next_word(rest))
            words.push_back(w);
    }
    return words;
}

} // namespace

// Looks for the smallest change that shows the lines whole: first the given width, then wider one
// character at a time up to `most`, and only then more rows up to `most_rows`. The width never
// drops below the one given, even if `most` is smaller. If both limits are reached, the last
// attempt is returned with a row still too wide.
box_fit fit_box_rows(const std::array<box_text, box_rows_shown>& lines, int width, int most, int most_rows) {
    const std::vector<std::string_view> words =
        words_of(lines, [](const box_text& line) { return line.value_or(""); });
    // Whole when every row fits its field and no word was broken across rows.
    const auto whole = [&](const std::vector<std::string>& rows, int w) {
        // Fitting rows alone are not enough. A word of 50 characters at width 20 breaks into 20,
        // 20 and 10, which all fit, yet the word is in pieces; comparing the words makes the
        // search go on to a wider box.
        return std::ranges::all_of(rows, [w](const std::string& r) { return int(r.size()) <= w; }) &&
               words_of(rows, [](const std::string& row) { return std::string_view(row); }) == words;
    };
    box_fit fit{width, box_rows(lines, width)};
    while (!whole(fit.rows, fit.width) && fit.width < most) {
        ++fit.width;
        fit.rows = box_rows(lines, fit.width);
    }
    // A word wider than the widest row is broken where the rows end, in as many rows as it takes.
    const auto cut = [&] {
        return std::ranges::any_of(fit.rows, [&](const std::string& r) { return int(r.size()) > fit.width; });
    };
    // Runs only while a row is still wider than the box. A word that had to be broken but whose
    // pieces fit in the usual rows needs no further ones.
    for (int shown = box_rows_shown + 1; cut() && shown <= most_rows; ++shown)
        fit.rows = box_rows(lines, fit.width, shown);
    return fit;
}

// The reporting functions check the type before they ask for a title, so the empty result is not
// reached from them.
std::string_view box_title(int type) {
    switch (type) {
    case box_error:
        return "Error";
    case box_warning:
        return "Warning";
    case box_note:
        return "Note";
    default:
        return {};
    }
}

// ---- the toggle pop-up ------------------------------------------------------------------------

int msg_popup(box_text title, int type, box_text line1, box_text line2, box_text line3,
              box_text toggle_off_text, box_text toggle_text, int initial_value, bool show_cancel, int x,
              int y, bool clear) {
    prepare_for_box();
    int done = form_running;
    int answer = initial_value;
    forms::FI_form* form = nullptr;
    // Runs while the box is up and writes to this function's locals through references, which
    // holds because run_box destroys the form before they go out of scope. The toggle's state is
    // copied at each press, as the form can no longer be asked afterwards.
    auto notify = [&](int, int gadget, double, forms::FI_form* f) {
        if (gadget == forms::FI_LABEL_ACCEPT) done = form_accepted;
        if (gadget == forms::FI_LABEL_CANCEL) done = form_cancelled;
        if (gadget == gadget_toggle) forms::FIgad_get_state(f, gadget_toggle, answer);
    };
    const forms::FI_status status = forms::FIf_new(box_form_label, msg_form_file, notify, form);
    if (status != forms::FI_ST_OK) {
        winsys::Note_printf("Error (%d): creating message popup\n", int(status));
        return answer_no_form;
    }
    if (clear) clear_save_restore(form);
    // The text for the off state decides whether there is a toggle at all. The form is shortened
    // here, before put_lines, because fit_lines works out its room from the form's current height.
    if (!toggle_off_text) {
        forms::FIgad_hide(form, gadget_toggle);
        int w = 0, h = 0;
        forms::FIf_get_size(form, w, h);
        forms::FIf_set_size(form, w, h - toggle_row_height);
    }
    colour_title(form, type);
    put_text(form, gadget_title, title);
    if (toggle_off_text) forms::FIgad_set_off_text(form, gadget_toggle, *toggle_off_text);
    put_text(form, gadget_toggle, toggle_text);
    forms::FIgad_set_state(form, gadget_toggle, initial_value);
    put_lines(form, toggle_box_shape, line1, line2, line3);
    // Placed after the lines are in, since fitting them may have changed the form's size.
    place_box(form, x, y);
    if (show_cancel)
        forms::FIgad_show(form, forms::FI_LABEL_CANCEL);
    else
        forms::FIgad_hide(form, forms::FI_LABEL_CANCEL);
    run_box(form, done);
    return done == form_accepted ? answer : answer_cancel;
}

int msg_popup_ask(box_text title, box_text line1, box_text line2, box_text line3, box_text toggle_off_text,
                  box_text toggle_text, int value, bool show_cancel, int x, int y) {
    return msg_popup(title, box_note, line1, line2, line3, toggle_off_text, toggle_text, value, show_cancel,
                     x, y, false);
}

// Differs from msg_popup_ask only in that the form's save-restore attribute is cleared before the
// box is shown.
int msg_popup_ask_flagged(box_text title, box_text line1, box_text line2, box_text line3,
                          box_text toggle_off_text, box_text toggle_text, int value, bool show_cancel, int x,
                          int y) {
    return msg_popup(title, box_note, line1, line2, line3, toggle_off_text, toggle_text, value, show_cancel,
                     x, y, true);
}

// A pop-up without toggle or Cancel button, titled after its type. The answer is dropped, so a
// caller does not learn whether the form could be made.
void msg_popup_report(box_text line1, box_text line2, box_text line3, int type, int x, int y, bool clear) {
    if (!valid_type(type)) return;
    msg_popup(box_title(type), type, line1, line2, line3, std::nullopt, std::nullopt, 0, false, x, y, clear);
}

void msg_popup_report2(box_text line1, box_text line2, box_text line3, int type, int x, int y) {
    msg_popup_report(line1, line2, line3, type, x, y, false);
}

void msg_popup_report3(box_text line1, box_text line2, box_text line3, int type, int x, int y) {
    msg_popup_report(line1, line2, line3, type, x, y, true);
}

// ---- the general box --------------------------------------------------------------------------

int msg_box(box_text title, int type, box_text line1, box_text line2, box_text line3, box_text first_button,
            box_text second_button, int initial_answer, bool cancel_allowed, int x, int y, bool clear) {
    prepare_for_box();
    int done = form_running;
    int answer = initial_answer;
    auto notify = [&](int, int gadget, double, forms::FI_form*) {
        switch (gadget) {
        case forms::FI_LABEL_ACCEPT:
        case gadget_first_button:
        case gadget_ok:
            done = form_accepted, answer = answer_yes;
            break;
        case gadget_second_button:
            done = form_accepted, answer = answer_no;
            break;
        // When cancelling is not allowed, the form's cancel action answers No, so the caller never
        // gets answer_cancel from it.
        case forms::FI_LABEL_CANCEL:
            if (cancel_allowed)
                done = form_cancelled;
            else
                done = form_accepted, answer = answer_no;
            break;
        default:
            break;
        }
    };
    forms::FI_form* form = nullptr;
    if (!create_app_form(box_form_label, yes_no_form_file, notify, form, false)) return answer_no_form;
    if (clear) clear_save_restore(form);
    // Both answer buttons go and OK takes their place. Texts put into the hidden buttons further
    // down do not show.
    if (!first_button) {
        forms::FIgad_hide(form, gadget_first_button);
        forms::FIgad_hide(form, gadget_second_button);
        forms::FIgad_show(form, gadget_ok);
    }
    colour_title(form, type);
    put_text(form, gadget_title, title);
    put_text(form, gadget_first_button, first_button);
    put_text(form, gadget_second_button, second_button);
    put_lines(form, answer_box_shape, line1, line2, line3);
    place_box(form, x, y);
    run_box(form, done);
    return done == form_accepted ? answer : answer_cancel;
}

// An unknown type gives answer_cancel without showing a box. Otherwise OK gives answer_yes, and
// the form's cancel action gives answer_no because cancelling is not allowed here.
int report_box(box_text line1, box_text line2, box_text line3, int type, int x, int y, bool clear) {
    if (!valid_type(type)) return answer_cancel;
    return msg_box(box_title(type), type, line1, line2, line3, std::nullopt, std::nullopt, answer_yes, false,
                   x, y, clear);
}

int error_box(box_text line1, box_text line2, box_text line3, int type, int x, int y) {
    return report_box(line1, line2, line3, type, x, y, false);
}

int error_box_flagged(box_text line1, box_text line2, box_text line3, int type, int x, int y) {
    return report_box(line1, line2, line3, type, x, y, true);
}

int ask_yes_no(box_text title, box_text line1, box_text line2, box_text line3, box_text first_button,
               box_text second_button, int answer, bool cancel_allowed, int x, int y) {
    return msg_box(title, box_note, line1, line2, line3, first_button, second_button, answer, cancel_allowed,
                   x, y, false);
}

int ask_yes_no_flagged(box_text title, box_text line1, box_text line2, box_text line3, box_text first_button,
                       box_text second_button, int answer, bool cancel_allowed, int x, int y) {
    return msg_box(title, box_note, line1, line2, line3, first_button, second_button, answer, cancel_allowed,
                   x, y, true);
}

// ---- the five-answer box ----------------------------------------------------------------------

int ask_yes_to_all(box_text title, int type, box_text line1, box_text line2, box_text line3, int x, int y,
                   bool clear) {
    prepare_for_box();
    int done = form_running;
    int answer = answer_no;
    auto notify = [&](int, int gadget, double, forms::FI_form*) {
        switch (gadget) {
        case forms::FI_LABEL_ACCEPT:
        case gadget_all_yes:
            answer = answer_yes;
            break;
        case gadget_all_yes_to_all:
            answer = answer_yes_to_all;
            break;
        case gadget_all_no_to_all:
            answer = answer_no_to_all;
            break;
        case gadget_all_cancel:
            answer = answer_cancel;
            break;
        // The form's own cancel action means No for this one question; only the Cancel button
        // gives answer_cancel.
        case forms::FI_LABEL_CANCEL:
        case gadget_all_no:
            answer = answer_no;
            break;
        default:
            return;
        }
        // The done flag carries the answer; No, being 0, ends the box as 1.
        done = answer == answer_no ? form_accepted : answer;
    };
    forms::FI_form* form = nullptr;
    if (!create_app_form(box_form_label, yes_to_all_form_file, notify, form, false)) return answer_no_form;
    if (clear) clear_save_restore(form);
    colour_title(form, type);
    put_text(form, gadget_title, title);
    const std::array<box_text, box_rows_shown> lines{line1, line2, line3};
    const box_fit fit = fit_lines(form, all_answers_box_shape, lines);
    // Rows that are empty and belong to no set line are skipped, so the form's own text stays in
    // them. The index is checked first because there can be more rows than the three lines.
    for (std::size_t row = 0; row < fit.rows.size(); ++row)
        if ((row < lines.size() && lines[row]) || !fit.rows[row].empty())
            center_text(form, gadget_lines, int(row), fit.rows[row], fit.width);
    place_box(form, x, y);
    run_box(form, done);
    return answer;
}

// ---- the "WARNING" box ------------------------------------------------------------------------

namespace {

// The size before any line needs more room. The answers end at 150, which leaves 18 pixels under
// them; build_warning_box keeps that gap when the box grows.
constexpr int warning_width = 400, warning_height = 168;
/// Space left of and right of the widest line.
constexpr int warning_margin = 16;
constexpr int warning_background = forms::FI_LT_GREY;
constexpr int warning_heading = 11;
constexpr int warning_line1 = 12, warning_line2 = 13, warning_line3 = 14;
constexpr int warning_yes = 15, warning_no = 16, warning_no_to_all = 17;

// Positions are those in a box of the basic size; warning_layout adds the height of extra rows,
// and build_warning_box the sideways shift. Labels must be unique within the box.
struct warning_gadget {
    int kind, label, x1, y1, x2, y2;
    float body;
    int colour, on_colour;
};

constexpr warning_gadget warning_texts[] = {
    {forms::FI_KIND_TEXT, warning_heading, 200, 15, 200, 37, 18, forms::FI_BLUE, forms::FI_BLUE},
    {forms::FI_KIND_TEXT, warning_line1, 200, 40, 200, 60, 15, forms::FI_BLACK, forms::FI_BLACK},
    {forms::FI_KIND_TEXT, warning_line2, 190, 60, 210, 80, 15, forms::FI_BLACK, forms::FI_BLACK},
    {forms::FI_KIND_TEXT, warning_line3, 200, 90, 200, 110, 15, forms::FI_BLACK, forms::FI_BLACK},
};
constexpr warning_gadget warning_two_answers[] = {
    {forms::FI_KIND_BUTTON, warning_yes, 135, 125, 195, 150, 15, forms::FI_BLACK, forms::FI_YELLOW},
    {forms::FI_KIND_BUTTON, warning_no, 205, 125, 265, 150, 15, forms::FI_BLACK, forms::FI_YELLOW},
};
// Both sets of answers are centred on x = 200, the middle of the basic width: 135 to 265 for two
// and 85 to 315 for three. They share the same top and bottom, which the height calculation in
// build_warning_box relies on.
constexpr warning_gadget warning_three_answers[] = {
    {forms::FI_KIND_BUTTON, warning_yes, 85, 125, 145, 150, 15, forms::FI_BLACK, forms::FI_YELLOW},
    {forms::FI_KIND_BUTTON, warning_no, 155, 125, 215, 150, 15, forms::FI_BLACK, forms::FI_YELLOW},
    {forms::FI_KIND_BUTTON, warning_no_to_all, 225, 125, 315, 150, 15, forms::FI_BLACK, forms::FI_YELLOW},
};

/// Rows a line too wide for the screen goes on in: this far apart, labelled from the first label on.
constexpr int warning_row_height = 20;
constexpr int warning_first_extra_row = 20;
constexpr const char* warning_font = "swiss742b";
constexpr double warning_line_body = 15;

/// A gadget of the box with its text.
struct warning_part {
    warning_gadget gadget;
    std::string text;
};

/// How many bytes of the text's start show within `room` pixels in the font: up to its last blank
/// that leaves them within, else as many characters as fit; at least one.
std::size_t fitting_start(int font, std::string_view text, int room) {
    auto width = [&](std::size_t n) {
        forms::FI_text_size size;
        forms::FIlib_routines().measure_text(font, text.substr(0, n), size, 0);
        return size.width;
    };
    if (width(text.size()) <= room) return text.size();
    // Binary search for the longest start that fits, given that a longer start is not narrower. It
    // begins at 1, not 0, so that warning_rows removes something on each turn and comes to an end
    // even when a single character is too wide.
    std::size_t lo = 1, hi = text.size();
    while (lo < hi) {
        // Rounded up, because with lo and hi one apart a rounded-down middle would equal lo and
        // the loop would never finish.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A blank at index `lo` itself counts, since the row then ends just before it. A leading blank
    // does not, as it would give a row of no length.
    const std::size_t blank = text.rfind(' ', lo);
    return blank != std::string_view::npos && blank > 0 ? blank : lo;
}

/// The line in the rows it takes within `room` pixels: broken at blanks where it can be and where
/// a row ends where it must.
std::vector<std::string> warning_rows(std::string_view line, int room) {
    float actual = 0;
    int font = -1;
    // An empty line, or a font that cannot be found, gives a single unbroken row, so every line
    // has at least one gadget. The font and size must match those the lines are drawn with, or the
    // widths measured here would not apply.
    if (line.empty() || forms::fi_find_font(warning_font, warning_line_body, actual, font) != forms::FI_ST_OK)
        return {std::string(line)};
    std::vector<std::string> rows;
    while (!line.empty()) {
        const std::size_t n = fitting_start(font, line, room);
        rows.emplace_back(line.substr(0, n));
        line.remove_prefix(n);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
    }
    return rows;
}

/// The gadgets of the box with their texts: the heading, each line in as many rows as it needs
/// within `room` pixels (while the screen's `height` holds them), then the answers, moved down by
/// the rows added.
std::vector<warning_part> warning_layout(const std::array<std::string, 3>& lines, bool offer_no_to_all,
                                         int room, int height) {
    std::vector<warning_part> parts{{warning_texts[0], "WARNING"}};
    int added = 0, next_label = warning_first_extra_row;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> rows = warning_rows(lines[i], room);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The first row of each line is placed in any case; only continuation rows are dropped
            // for lack of height. On a screen 200 high one extra row fits (168 + 20 = 188) and a
            // second does not (208).
            if (r > 0 && warning_height + added + warning_row_height > height) break;
            // Entry 0 of the table is the heading, so line i is at i + 1.
            warning_gadget g = warning_texts[i + 1];
            if (r > 0) {
                g.label = next_label++;
                added += warning_row_height;
            }
            g.y1 += added, g.y2 += added;
            parts.push_back({g, rows[r]});
        }
    }
    const auto* answers =
        offer_no_to_all ? std::begin(warning_three_answers) : std::begin(warning_two_answers);
    const auto* end = offer_no_to_all ? std::end(warning_three_answers) : std::end(warning_two_answers);
    const std::array<std::string_view, 3> answer_texts{"Yes", "No", "No to All"};
    for (std::size_t i = 0; answers + i != end; ++i) {
        warning_gadget g = answers[i];
        g.y1 += added, g.y2 += added;
        parts.push_back({g, std::string(answer_texts[i])});
    }
    return parts;
}

/// Builds and shows the box; null when the form cannot be made.
forms::FI_form* build_warning_box(box_text line1, box_text line2, box_text line3, bool offer_no_to_all,
                                  forms::FI_notify_routine notify) {
    int screen_width = 0, screen_height = 0;
    current_screen_size(screen_width, screen_height);
    const std::vector<warning_part> parts = warning_layout(
        {std::string(line1.value_or("")), std::string(line2.value_or("")), std::string(line3.value_or(""))},
        offer_no_to_all, screen_width - 2 * warning_margin, screen_height);
    // The last part is always an answer, so its bottom edge shows how far everything was moved
    // down. With two extra rows it is 190, and the height is 190 - 150 + 168 = 208.
    const int box_height = parts.back().gadget.y2 - warning_two_answers[0].y2 + warning_height;
    forms::FI_form* form = nullptr;
    const forms::FI_status status = forms::FIf_new(warning_form_label, "", std::move(notify), form);
    if (status != forms::FI_ST_OK) {
        std::fprintf(stderr, "error in FIf_new = %d\n", int(status));
        return nullptr;
    }
    forms::FIf_set_attributes(form, forms::FI_FORM_SAVE_RESTORE | forms::FI_FORM_FIXED_GADGETS |
                                        forms::FI_FORM_WINDOW_PAIR);
    forms::FIf_set_screen(form, 1);
    forms::FIf_set_size(form, warning_width, box_height);
    forms::FIf_set_base_size(form, warning_width - 1, box_height - 1);
    forms::FIf_set_origin(form, (screen_width - warning_width) >> 1, (screen_height - box_height) >> 1);
    forms::FIf_set_background_color(form, warning_background);
    forms::FIf_set_collapse_symbol(form, "collapse.icon", 0);
    for (const warning_part& part : parts) {
        const warning_gadget& g = part.gadget;
        forms::FI_gadget_def def;
        def.x1 = std::uint16_t(g.x1), def.y1 = std::uint16_t(g.y1);
        def.x2 = std::uint16_t(g.x2), def.y2 = std::uint16_t(g.y2);
        def.attributes = forms::FI_ATTR_TEXT;
        def.body_size = g.body;
        def.text = part.text.c_str();
        def.font_name = warning_font;
        def.colour = std::uint8_t(g.colour), def.on_colour = std::uint8_t(g.on_colour);
        // Created, then described, then prepared, so that the sizes read further down are those of
        // finished gadgets.
        forms::FIgad_new(form, g.kind, g.label);
        forms::FIgad_define(form, g.label, def);
        forms::FIgad_set_back_color(form, g.label, warning_background);
        forms::FIgad_set_effect(form, g.label, forms::FI_EFFECT_FLAT);
        forms::FIgad_set_justification(form, g.label, forms::FI_CENTER);
        if (g.kind == forms::FI_KIND_BUTTON) forms::FIgad_set_auto_release(form, g.label);
        forms::FIgad_prepare(form, g.label);
    }
    // A line wider than the box widens it, up to the screen, so that no line loses its ends; the
    // gadgets keep their places about the middle.
    int widest = 0;
    for (const warning_part& part : parts) {
        if (part.gadget.kind != forms::FI_KIND_TEXT) continue;
        int width = 0, height = 0;
        forms::FIgad_get_size(form, part.gadget.label, width, height);
        widest = std::max(widest, width);
    }
    // Half the extra width, rounded up so that the margins never come out short. A widest line of
    // 500 needs 532, giving a shift of 66 and a form of 532; one of 501 gives 67 and 534. Up to
    // 368 the shift is 0.
    const int shift = (std::max(warning_width, widest + 2 * warning_margin) - warning_width + 1) / 2;
    const int form_width = warning_width + 2 * shift;
    for (const warning_part& part : parts) {
        const warning_gadget& g = part.gadget;
        if (g.kind == forms::FI_KIND_TEXT) {
            // A text's box fits its text from the left edge; each line is centred on its column.
            int width = 0, height = 0;
            forms::FIgad_get_size(form, g.label, width, height);
            // With the shift of 66, a line of 500 starts at 66 + 200 - 250 = 16, exactly the
            // margin.
            forms::FIgad_set_origin(form, g.label, shift + (g.x1 + g.x2) / 2 - width / 2, g.y1);
        } else {
            forms::FIgad_set_origin(form, g.label, shift + g.x1, g.y1);
        }
    }
    // A wider form needs a new origin too, or it would grow to the right only and no longer be
    // centred.
    if (form_width != warning_width) {
        forms::FIf_set_size(form, form_width, box_height);
        forms::FIf_set_base_size(form, form_width - 1, box_height - 1);
        forms::FIf_set_origin(form, (screen_width - form_width) >> 1, (screen_height - box_height) >> 1);
    }
    forms::FIf_set_start_gadget(form, 0);
    forms::FIf_show(form);
    int window = -1;
    // Asked for after the form is shown, and the pointer is set only if the form reports a window.
    if (forms::FIf_get_window(form, window) == forms::FI_ST_OK) winsys::Set_arrow_pointer(window);
    return form;
}

} // namespace

// Gives Yes, No or No to All, never answer_cancel, which serves here as the mark for "not answered
// yet". If the form cannot be made, the answer is No, so a caller does not go ahead without
// consent.
int ask_warning(box_text line1, box_text line2, box_text line3, bool offer_no_to_all) {
    int result = answer_cancel;
    auto notify = [&](int, int gadget, double, forms::FI_form*) {
        if (gadget == warning_yes) result = answer_yes;
        if (gadget == warning_no) result = answer_no;
        if (gadget == warning_no_to_all) result = answer_no_to_all;
    };
    forms::FI_form* form = build_warning_box(line1, line2, line3, offer_no_to_all, notify);
    if (!form) return answer_no;
    // Ctrl-C cancels the question like Escape: ending the program here would lose unsaved work.
    auto on_key = [&](int key) {
        // Return answers Yes; the three ways of backing out answer No.
        if (key == key_ctrl_c || key == key_delete || key == key_escape) result = answer_no;
        if (key == key_return) result = answer_yes;
    };
    {
        // The inner block ends the guard's life while the form still exists; it must not outlive
        // the FIf_destroy that follows.
        const FormKeptAbove kept(form);
        while (result == answer_cancel) {
            // A step that reports failure ends the question as No instead of leaving the loop
            // waiting for an answer.
            if (!modal_form_step(form, mask_modal_form, on_key)) result = answer_no;
        }
    }
    forms::FIf_destroy(form);
    return result;
}

} // namespace pn
