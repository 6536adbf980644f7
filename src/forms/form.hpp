// Forms: window-sized panels of gadgets, their lifecycle, attributes and geometry, and the road
// from a window event to a gadget notification.
//
// FIf_new makes a form (empty, for gadgets built in code); FIf_show gives it a window, either an
// ordinary form window or a save/restore pop-up of the full-screen menu mode, and draws it;
// FIf_hide takes the window away and keeps the form; FIf_destroy frees it. FIlib_process_event
// hands one queued event to the form of its window; a press becomes a tracked gadget and a
// notification (form label, gadget label, value, form).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/gadget.hpp"

namespace forms {

/// Form attribute bits.
enum FI_form_attr : std::uint32_t {
    FI_FORM_SAVE_RESTORE = 0x1,
    FI_FORM_PLAIN = 0x2,
    FI_FORM_COLLAPSED = 0x4,
    FI_FORM_FIXED_GADGETS = 0x8,
    FI_FORM_WINDOW_PAIR = 0x10,
    FI_FORM_FILLED_WHITE_BORDER = 0x20,
};

/// Codes given to a form's window event routine.
enum FI_window_event : int {
    FI_EV_COLLAPSED = 0,
    FI_EV_RESTORED = 1,
    FI_EV_AREA_REDRAWN = 2,
    FI_EV_DRAWN = 3,
    FI_EV_RESIZED = 4,
    FI_EV_DESTROYED = 5,
    FI_EV_MOVED = 6,
};

/// Notice code that asks for the geometry check.
inline constexpr int notice_geometry_check = 100;
/// Start-gadget values at or above this carry no pending entry.
inline constexpr int pending_start_limit = -10;

using FI_button_routine =
    std::function<int(FI_form* form, int x, int y, int button, int transition, int time)>;
using FI_outside_routine =
    std::function<int(int form_label, int x, int y, int button, int transition, int time, FI_form* form)>;
using FI_window_event_routine = std::function<void(int form_label, int code, FI_form* form)>;

struct FI_form {
    FI_notify_routine initial_notify;
    FI_button_routine button_routine;
    FI_notify_routine notify;
    FI_window_event_routine window_event;
    FI_outside_routine outside_button;
    std::uint32_t attributes = 0;
    int largest_colour = 0;
    int label = 0;
    int window_kind = 0;
    int time_stamp = 0;
    std::int16_t base_x = 0, base_y = 0, base_width = 0, base_height = 0;
    std::int16_t min_width = 10, min_height = 10, max_width = 0, max_height = 0;
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int16_t design_width = 0, design_height = 0;
    std::int16_t collapse_x = 0, collapse_y = 0;
    std::uint8_t background = FI_LT_GREY;
    std::uint8_t collapse_symbol = 0;
    bool collapse_pending = false;
    bool loaded = false;
    std::int8_t screen_class = 1;
    bool built_in_code = false;
    std::string collapse_symbol_file, file_name, creator;
    std::unique_ptr<FI_gadget> root;
    /// Gadgets with negative labels not yet taken by their owner.
    std::vector<std::unique_ptr<FI_gadget>> loose_parts;
    std::vector<std::string> description;
    int window = -1;
    int screen = -1;
    int start_gadget = 0;
    int next_free_label = first_free_label;
    int next_free_negative_label = -1;

    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
};

/// Makes a form. An empty file name makes an empty form for gadgets built in code; any other name
/// is read as a form file (form_file.hpp): 0, 1, 2, 10, 15, 16 or 27, and no form on failure.
FI_status FIf_new(int label, std::string_view file_name, FI_notify_routine notify, FI_form*& form);
FI_status FIf_show(FI_form* form);
FI_status FIf_hide(FI_form* form);
FI_status FIf_reshow(FI_form* form);
FI_status FIf_destroy(FI_form* form);
/// Redraws what lies in the box (window coordinates); 3 when not displayed.
FI_status FIf_refresh_area(FI_form* form, int x1, int y1, int x2, int y2);

FI_status FIf_set_attributes(FI_form* form, std::uint32_t attributes);
FI_status FIf_get_attributes(FI_form* form, std::uint32_t& attributes);
FI_status FIf_set_background_color(FI_form* form, int colour);
FI_status FIf_get_background_color(FI_form* form, int& colour);
FI_status FIf_set_screen(FI_form* form, int screen_class);
FI_status FIf_get_screen(FI_form* form, int& screen_class);
FI_status FIf_set_window_kind(FI_form* form, int kind);
FI_status FIf_set_notify_routine(FI_form* form, FI_notify_routine routine);
FI_status FIf_get_notify_routine(FI_form* form, FI_notify_routine& routine);
FI_status FIf_set_initial_notify_routine(FI_form* form, FI_notify_routine routine);
FI_status FIf_set_button_routine(FI_form* form, FI_button_routine routine);
FI_status FIf_set_outside_button_routine(FI_form* form, FI_outside_routine routine);
FI_status FIf_set_window_event_routine(FI_form* form, FI_window_event_routine routine);
FI_status FIf_get_label(FI_form* form, int& label);
FI_status FIf_is_displayed(FI_form* form, int& flag);
FI_status FIf_get_window(FI_form* form, int& window);
FI_status FIf_set_start_gadget(FI_form* form, int label);

FI_status FIf_get_origin(FI_form* form, int& x, int& y);
FI_status FIf_get_size(FI_form* form, int& width, int& height);
FI_status FIf_set_origin(FI_form* form, int x, int y);
FI_status FIf_set_size(FI_form* form, int width, int height);
FI_status FIf_set_base_size(FI_form* form, int width, int height);
FI_status FIf_set_min_size(FI_form* form, int width, int height);
FI_status FIf_set_max_size(FI_form* form, int width, int height);
FI_status FIf_set_collapse_origin(FI_form* form, int x, int y);
FI_status FIf_reset_window_pair(FI_form* form);
FI_status FIf_collapse(FI_form* form);
FI_status FIf_uncollapse(FI_form* form);
FI_status FIf_is_collapsed(FI_form* form, int& flag);
FI_status FIf_set_collapse_symbol(FI_form* form, std::string_view symbol_file, int index);
FI_status FIf_find_gadget_at(FI_form* form, int group_label, int x, int y, int& label);
FI_status FIf_get_free_label(FI_form* form, int& label);
FI_status FIf_get_free_neg_label(FI_form* form, int& label);

// Internal.
void fi_draw_form(FI_form* form, bool area, int x1, int y1, int x2, int y2);
/// Draws the form's frame again where the box reaches into it, as an erase that filled the box
/// over the frame leaves it; nothing for a form without a frame or a box inside it.
void fi_restore_form_frame(FI_form* form, int x1, int y1, int x2, int y2);
int fi_place_form_window(FI_form* form);
void fi_keep_on_screen(FI_form* form);
int fi_pick_screen(int screen_class);
/// Adds a form the reader or FIf_new made to the form table and gives its record.
FI_form* fi_register_form(std::unique_ptr<FI_form> form);
/// Makes the root group of a new form.
void fi_make_root(FI_form* form);

// ---- events and notification ----------------------------------------------------------------------

/// 1 when a form took an event of the first kind of the mask it examines, else 0.
int FIlib_process_event(std::uint32_t mask);
/// Takes and drops the oldest event of the lowest kind of the mask that has one, whatever kind.
FI_status FIlib_discard_event(std::uint32_t mask);
/// Runs the forms until none is displayed.
FI_status FIlib_run_forms();
/// Mask FIlib_run_forms waits for.
inline constexpr std::uint32_t run_forms_mask = 0x740f;
FI_status FIf_handle_button(FI_form* form, int x, int y, int button, int transition, int time);
/// Starts keyboard entry; direction 1 forward (Tab, Return), 0 back. Moving along the chain of
/// next and previous gadgets is a loop, so a cyclic chain never deepens the stack.
FI_status fi_start_entry(FI_gadget& gadget, int direction, int from_label);
FI_status fi_apply_typed_value(FI_gadget& gadget, std::string& text);
FI_status fi_step_value(FI_gadget& gadget, bool up);
/// Calls the hook and the form's routine unless the gadget is passive; then the check status.
FI_status fi_notify(FI_gadget& gadget, double value);

/// Key bytes of keyboard entry.
inline constexpr std::uint8_t key_previous = 8;
inline constexpr std::uint8_t key_tab = 9;
inline constexpr std::uint8_t key_return = 13;
inline constexpr std::uint8_t key_delete = 127;
inline constexpr std::uint8_t key_keypad_enter = 0x8d;
/// Longest text typed into a slider or dial.
inline constexpr std::size_t typed_value_limit = 19;

} // namespace forms
