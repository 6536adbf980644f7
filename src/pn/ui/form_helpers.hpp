// What every modal form of the application shares: creating a form with an error report, running
// a displayed form until its notification routine ends it, Return and Escape as the accept and
// cancel buttons, centring a form on the screen and a text in a field row.
//
// Modal loops wait with mask_modal_form. Events that a displayed form takes go to it, so other
// forms keep working while one is modal; anything no form takes (a press in a view, a timer, a
// menu command) is dropped, and the rest of the program stays inert until the form ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forms/form.hpp"
#include "pn/ui/message_fields.hpp"

namespace pn {

/// Done-flag values of a modal form's loop; 0 while it runs.
inline constexpr int form_running = 0;
inline constexpr int form_accepted = 1;
inline constexpr int form_cancelled = -1;
/// What an opening routine gives when its form cannot be created.
inline constexpr int form_not_created = -2;

/// Keys that stand for the accept and cancel buttons.
inline constexpr int key_return = 13;
inline constexpr int key_escape = 27;

/// Pixels reserved at the right of the screen when a form is centred.
inline constexpr int center_margin_right = 340;
/// The widest centred text of center_text.
inline constexpr int center_text_limit = 255;

/// Creates a form from its resource or form file. On failure shows "Error (%d): creating form %s"
/// in a note and gives 0 with form null; else 1, the form centred when center is set.
int create_app_form(int label, std::string_view file_name, forms::FI_notify_routine notify,
                    forms::FI_form*& form, bool center);

/// Keeps a displayed form over the views and every other ordinary window for as long as it lives,
/// so that a click elsewhere cannot bury a form the program waits in; the form goes back among
/// them at the end. A form not displayed at its start is left alone; the form may be destroyed first.
/// One made while the form is already kept above (by an enclosing wait) changes nothing, so waits
/// may nest; a form shown again meanwhile has a window of its own, which the next one takes up.
class FormKeptAbove {
  public:
    explicit FormKeptAbove(forms::FI_form* form);
    ~FormKeptAbove();
    FormKeptAbove(const FormKeptAbove&) = delete;
    FormKeptAbove& operator=(const FormKeptAbove&) = delete;

  private:
    int window_ = -1;
    int handle_ = 0; ///< the screen's own handle of that window, never given to another
};

/// Sets done to form_running, then handles events of mask_modal_form until done is non-zero:
/// the first byte of a keyboard event goes to key_to_form_button, other kinds to the forms library,
/// and an event no form takes is discarded. The form's notification routine sets done. When the
/// window layer can no longer wait (the frame is gone), done becomes form_cancelled. The form is
/// kept above the other windows meanwhile.
void run_form_modal(forms::FI_form* form, int& done);

/// One pass of the modal loop: waits for one event and handles it as run_form_modal does; false
/// when waiting failed. key_handler (may be empty) receives each keyboard byte instead of
/// key_to_form_button. The form is kept above the other windows for the pass, also when it has
/// been shown again in a new window since the last one.
bool modal_form_step(forms::FI_form* form, std::uint32_t mask,
                     const std::function<void(int key)>& key_handler);

/// Return presses gadget 1 (accept), Escape gadget 4 (cancel); gives any other key unchanged and
/// 0 for the two it used.
int key_to_form_button(int key, forms::FI_form* form);

/// A visible press: the gadget's state goes to 1 and back to 0, then the form's routine is told
/// (form label, gadget, 0.0, form). The gadget need not exist; the notification still comes.
void press_form_button(int gadget, forms::FI_form* form);

/// The current screen's size in pixels.
void current_screen_size(int& width, int& height);
/// The centred origin of a form of this size on the current screen: x = (screen width - 340 -
/// width) / 2, y = (screen height - message strip height - height) / 3, truncating toward zero.
void centered_origin(int width, int height, int& x, int& y);
/// Moves the form to centered_origin. center_form2 is the same placement under its second name.
void center_form(forms::FI_form* form);
void center_form2(forms::FI_form* form);

/// The text centred in width characters: cut to width when longer, else preceded by
/// (width - length) / 2 blanks. width is clamped to 0..center_text_limit.
std::string centered_text(std::string_view text, int width);
/// Puts centered_text into column 0 of the field's row.
void center_text(forms::FI_form* form, int gadget, int row, std::string_view text, int width);

} // namespace pn
