// Message boxes, table-built dialogs and the help viewer.
//
// A dialog is built from rows of items, each with an id; the program reads and writes the items by
// id. Modal dialogs process the screen's events until they end; modeless ones live until closed.
// For runs without a user, answers can be scripted: the next boxes and dialogs end at once with
// the scripted results, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class BoxKind : std::uint8_t { note, question, warning, fatal };
enum class BoxButtons : std::uint8_t { ok, ok_cancel, yes_no, yes_no_cancel };
enum class Answer : std::int32_t { ok = 1, cancel = 2, yes = 6, no = 7 };

/// Shows a message box; returns the button pressed (or the scripted answer).
Answer message_box(BoxKind kind, BoxButtons buttons, std::string_view caption, std::string_view text);

/// Scripted answers for the next boxes and modal dialogs (FIFO). A dialog takes the answer's value as
/// the id of the button pressed.
void script_answers(const std::vector<std::int32_t>& answers);
/// The next scripted answer, taken from the queue; nullopt when none waits (for the layer's other
/// dialogs, such as the printer's).
std::optional<std::int32_t> take_scripted_answer();
/// Texts of boxes shown while answers were scripted (tests); emptied by the call.
std::vector<std::string> take_scripted_box_texts();
/// Kinds of the same boxes, in the same order; emptied by the call.
std::vector<BoxKind> take_scripted_box_kinds();

enum class ItemKind : std::uint8_t { label, edit, button, default_button, check, combo, icon, group };

struct DialogItem {
    ItemKind kind = ItemKind::label;
    int id = 0;
    std::string text; ///< Latin-1; for a combo the choices separated by '\n'
    int row = 0;      ///< grid row and column; items may span columns
    int column = 0;
    int column_span = 1;
};

struct DialogLayout {
    std::string title;
    std::vector<DialogItem> items;
    bool frameless = false; ///< no caption (billboards)
    int min_width = 0;
};

struct DialogCallbacks {
    std::function<void(int dialog, int item)> command; ///< button pressed, check toggled, combo changed
    std::function<void(int dialog, int item, bool gained)> focus; ///< an edit gained or lost the focus
    std::function<void(int dialog)> moved;
    std::function<void(int dialog, bool active)> activated;
    std::function<void(int dialog, int item)> edited = nullptr; ///< the user changed an edit's text
    std::function<void(int dialog)> closed = nullptr; ///< a modeless dialog closed by Escape or its title bar
};

/// Creates a dialog (hidden); returns its handle (> 0). Centred over the frame when shown.
int create_dialog(const DialogLayout& plan, DialogCallbacks callbacks = {});
/// Shows it modelessly.
void show_dialog(int dialog);
/// Runs it modally: returns the id of the button that ended it (2 for Esc), or a scripted answer.
/// A button ends a modal dialog unless the command callback calls keep_open().
int run_dialog(int dialog);
void destroy_dialog(int dialog);
bool dialog_exists(int dialog);
/// Inside a command callback: the button does not end the dialog.
void keep_open();

void set_item_text(int dialog, int item, std::string_view latin1);
std::string item_text(int dialog, int item);
void set_item_checked(int dialog, int item, bool checked);
bool item_checked(int dialog, int item);
void enable_item(int dialog, int item, bool enabled);
bool item_enabled(int dialog, int item);
void set_combo_selection(int dialog, int item, int index);
int combo_selection(int dialog, int item);
void select_all_text(int dialog, int item);
/// Gives an item the keyboard focus.
void focus_item(int dialog, int item);
/// Item font size in pixels (0 keeps the default); bold for headings.
void set_item_font(int dialog, int item, int pixel_height, bool bold);
/// Canvas-independent geometry of the dialog on the screen (tests).
void dialog_geometry(int dialog, int& x, int& y, int& width, int& height);
void move_dialog(int dialog, int x, int y);
/// Presses a button as the user would (tests).
void press_dialog_button(int dialog, int item);

/// The largest help file the viewer reads.
inline constexpr std::uint64_t help_file_max = std::uint64_t(64) << 20;
/// Help viewer: shows a text file with a contents list of its headings and a search field.
/// Headings are lines that start with "# ". Returns false when the file cannot be read: none there,
/// larger than help_file_max, or no regular file (a FIFO is refused without waiting for a writer).
bool show_help(std::string_view path, bool open_search);
/// The same viewer over a text already at hand (Latin-1), e.g. an embedded help file. False without
/// a screen.
bool show_help_text(std::string_view text, bool open_search);
bool help_shown();
void close_help_viewer();

} // namespace platform
