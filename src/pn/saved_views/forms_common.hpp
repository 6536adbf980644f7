// What the saved-view forms share: their form labels, the reading and writing of field texts and
// description rows, and the services they reach outside the saved views (boxes, the modal loop,
// the level settings form, the colour bar, the file picker), gathered in one hook record.
//
// Every hook has a working default or behaves as "none there" while empty, so the forms run in the
// program as wired by the shell and in tests that script the modal loop and capture the boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "pn/saved_views/saved_views.hpp"

/// Form labels of the saved-view forms.
inline constexpr int view_form_label = 200;
inline constexpr int view_edit_form_label = 201;
inline constexpr int animation_form_label = 202;
inline constexpr int view_small_form_label = 204;

/// Gadgets every modal form has.
inline constexpr int gadget_accept = 1;
inline constexpr int gadget_cancel = 4;

/// Longest group or view name read from a field.
inline constexpr int form_name_limit = 256;

/// Feedback flag after the main view changed by a recall (position form and overlays).
inline constexpr int overlays_after_recall = 4;

/// Effect given to the decoration lines of the forms (engraved).
inline constexpr int line_effect_engraved = 2;

/// A file chosen with the picker: the directory shown when it closed and the chosen name (empty
/// when none was chosen).
struct picked_file {
    std::string directory;
    std::string file;
};

/// Box attributes the forms use.
inline constexpr int box_error_type = 1;
inline constexpr int box_warning_type = 2;
inline constexpr int box_note_type = 3;

/// Services of the saved-view forms outside their own module.
struct view_forms_hooks {
    /// Runs a shown form until its routine sets done (default: the program's modal loop).
    std::function<void(forms::FI_form* form, int& done)> run_modal;
    /// A report of up to three lines (default: the program's error box).
    std::function<void(std::string_view line1, std::string_view line2, int type)> error;
    /// A question answered "Yes" (1) or "No" (0) (default: the program's question box).
    std::function<int(std::string_view title, std::string_view line1, std::string_view line2,
                      std::string_view line3)>
        ask_yes_no;
    /// The five-answer question; 1 Yes, 2 Yes to All, 0 No, 3 No to All, -1 Cancel.
    std::function<int(std::string_view title, std::string_view line1, std::string_view line2)> ask_yes_to_all;

    /// The level settings form for a saved view of the kind, on masks per loaded file (-1 not
    /// set). True when the user changed them. Empty: no level settings (the button does nothing).
    std::function<bool(int view_kind, std::vector<std::uint32_t>& low, std::vector<std::uint32_t>& high)>
        levels_form;

    /// The colour bar of the colour form, drawn in a window at (x, y) of size w by h with the
    /// components 0..1; empty: no bar (the colour stays as it was).
    std::function<void(int window, int x, int y, int width, int height, double red, double green,
                       double blue)>
        colour_bar_draw;
    /// Follows the pointer from a press point of the window while the button is held, then gives
    /// the components.
    std::function<void(int x, int y, double& red, double& green, double& blue)> colour_bar_drag;
    /// Sets the value at a press point of the window, then gives the components.
    std::function<void(int x, int y, double& red, double& green, double& blue)> colour_bar_set_at;
    std::function<void()> colour_bar_free;

    /// The file picker: title, start path, a filter text; nullopt when cancelled.
    std::function<std::optional<picked_file>(std::string_view title, std::string_view start_path,
                                             std::string_view filter, forms::FI_form* near_form)>
        pick_file;
    /// The nearest directory that exists of a path (default: the path itself).
    std::function<std::string(std::string_view directory)> nearest_existing_dir;

    /// The motion engine's update period in tenths of a second (empty: the animation's own time).
    std::function<int()> motion_update_period;
};

/// The hooks (empty entries take their defaults); view_forms_reset empties them and the forms'
/// remembered state.
view_forms_hooks& view_forms();
void view_forms_set_hooks(view_forms_hooks hooks);
void view_forms_reset();

// ---- Calls through the hooks ------------------------------------------------------------------------

void form_run_modal(forms::FI_form* form, int& done);
void form_error(std::string_view line1, std::string_view line2 = {}, int type = box_note_type);
int form_ask_yes_no(std::string_view title, std::string_view line1, std::string_view line2 = {},
                    std::string_view line3 = {});
int form_ask_yes_to_all(std::string_view title, std::string_view line1, std::string_view line2);

/// Creates a form from its file (centred); null when it cannot be created (already reported).
forms::FI_form* form_create(int label, std::string_view file_name, forms::FI_notify_routine notify);

// ---- Field texts ------------------------------------------------------------------------------------

/// Text of a field row (column 0 unless given), at most limit characters.
std::string field_text(forms::FI_form* form, int label, int row = 0, int column = 0,
                       int limit = form_name_limit);
/// Value of a numeric field row; nullopt when the row is empty or not a number.
std::optional<double> field_number(forms::FI_form* form, int label, int row = 0, int column = 0);
void set_field_text(forms::FI_form* form, int label, std::string_view text, int row = 0, int column = 0);
/// Clears the field, then puts each line of the text into the next row; nothing for no text.
void text_to_field_rows(forms::FI_form* form, int label, std::string_view text);
/// The lines of a text, each broken to at most `width` characters: at the last blank that lets the
/// piece fit (the blank is dropped), else within a word that is longer than the width.
std::vector<std::string> wrap_text_lines(std::string_view text, int width);
/// As text_to_field_rows, for a display field: lines longer than the field's visible width are
/// wrapped onto further rows.
void text_to_wrapped_field_rows(forms::FI_form* form, int label, std::string_view text);
/// All rows joined by newlines, trailing blanks, tabs, CR and LF removed; empty for no rows.
std::string field_rows_to_text(forms::FI_form* form, int label);
/// Row of the field's pop-up list whose text equals the field's text, ignoring blanks at both ends;
/// -1 when none.
int field_list_row(forms::FI_form* form, int label);
/// Fills a pop-up list with rows.
void set_field_list(forms::FI_form* form, int label, const std::vector<std::string>& rows);
/// Gives each line gadget of the range the engraved effect.
void engrave_lines(forms::FI_form* form, int first, int last);
/// A check or toggle state, 0 when the gadget is missing.
int gadget_state(forms::FI_form* form, int label);

/// The text with blanks and tabs removed at both ends.
std::string_view trim_blanks(std::string_view text);
