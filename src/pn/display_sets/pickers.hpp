// The choices of the definition line editor: a list that opens at the pointer for one row or
// several, and the small form that takes the value of a data criterion. Both forms are made for each
// use and destroyed after it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace forms {
struct FI_form;
}

/// The list picker's form.
inline constexpr int dset_list_form_label = 111;
inline constexpr const char* dset_list_form_file = "dsdeflst.frm";
namespace dsdeflst_gadget {
inline constexpr int accept = 11;
inline constexpr int list = 12;
inline constexpr int cancel = 13;
} // namespace dsdeflst_gadget
/// How far the list lies inside the list picker's form, right and down from the form's corner.
inline constexpr int dset_list_inset = 6;

/// The data value form.
inline constexpr int dset_data_form_label = 112;
inline constexpr const char* dset_data_form_file = "data.frm";
namespace data_gadget {
inline constexpr int value = 11;
inline constexpr int text_caption = 12;
inline constexpr int accept = 13;
inline constexpr int cancel = 14;
inline constexpr int title = 15;
inline constexpr int number_caption = 16;
} // namespace data_gadget

/// The longest text that the chosen rows of a list may make together (each counted with two more
/// characters for its separator), and the longest data value.
inline constexpr int dset_line_text_limit = 995;

/// Lets one choose among texts in a list whose top left corner lies at (x, y), the pointer. width
/// is the visible width in characters (0: the longest text), rows the most rows shown, colour the
/// forms colour of the texts. With selected null one row is chosen and its index returned; else
/// several may be chosen, selected gets one flag a row and 1 is returned. -1 when cancelled (the
/// cancel button, the right button pressed elsewhere, Escape) or when the form cannot be made.
/// With limit the chosen rows' texts may not exceed dset_line_text_limit together.
int list_pick(const std::vector<std::string>& texts, int x, int y, int width, int rows, int colour,
              std::vector<char>* selected, bool limit);

/// Takes a data criterion's value in a form above (x, y), starting from initial. With number null
/// any non-empty text is taken; else only a text that reads entirely as one decimal number, which
/// goes to *number as well. The text (at most size - 1 characters) goes to text_out. Returns its
/// length, or -1 when cancelled (the right button) or when the form cannot be made.
int data_value_form(int x, int y, std::string_view initial, std::string& text_out, int size, double* number);

/// Whether a data value is taken: not empty and, for a number, one decimal number and nothing else.
bool dset_data_value_acceptable(std::string_view text, bool numeric);

/// What the two forms need around them. Unset: the program's event loop and warning box.
struct dset_picker_hooks {
    /// Runs the shown form until result is not 0 (tests script the user's presses here).
    std::function<void(forms::FI_form* form, int& result)> run_modal;
    /// The warning box at a screen position.
    std::function<void(int x, int y, const std::string&, const std::string&, const std::string&)> warning;
};
void dset_picker_set_hooks(dset_picker_hooks hooks);

/// The notification routines (tests drive the forms through them).
void dset_list_notify(int form_label, int gadget, double value, forms::FI_form* form);
void dset_data_notify(int form_label, int gadget, double value, forms::FI_form* form);
/// Tells the data form that the keyboard entry just ended with Return.
void dset_data_return_typed();
