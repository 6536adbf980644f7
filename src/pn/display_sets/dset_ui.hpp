// What the display-set engine shows the user, reached through hooks so that the engine runs without a
// screen. The shell fills them with the program's boxes and message fields.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct dset_ui_hooks {
    /// A note box of one text; unset: the text window.
    std::function<void(const std::string& text)> note;
    /// An error box of up to three lines (kind 2, flagged: shown once per run where so flagged).
    std::function<void(const std::string&, const std::string&, const std::string&)> error_box;
    /// Message field 2; unset: nothing.
    std::function<void(const std::string& text)> message_field;
    /// The main view's wait cursor on or off.
    std::function<void(bool busy)> busy;
    /// The question at start-up whether the stored manipulations are loaded; unset: they are.
    std::function<bool()> ask_load_manipulations;
};
void dset_ui_set_hooks(dset_ui_hooks hooks);
const dset_ui_hooks& dset_ui();

/// While one lives, nothing waits for someone to answer: the notes and error boxes of the display
/// sets, and the notes and questions of the materials they reach, go to the text window (questions
/// answered no). A request of the programming interface is served inside one. Scopes nest.
class dset_unattended {
  public:
    dset_unattended();
    ~dset_unattended();
    dset_unattended(const dset_unattended&) = delete;
    dset_unattended& operator=(const dset_unattended&) = delete;
};

/// The hooks' actions with their fallbacks.
void dset_note(const std::string& text);
void dset_error_box(const std::string& a, const std::string& b, const std::string& c);
void dset_message(const std::string& text);
void dset_busy(bool on);
