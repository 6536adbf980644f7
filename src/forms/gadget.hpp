// Gadgets: the elements of a form, their records and the common interface through which the
// application reads and changes any of them.
//
// A gadget is a common header and a part that depends on its type. Groups hold gadgets in member
// slots; each form has a root group of label 0. Behaviour that differs by type (scale, fit, draw,
// erase, tracking, hit testing) is reached through the per-type operation table, which other
// modules (fields, multi-column fields) fill for their own types. Coordinates are window pixels
// held as floats so that forms rescale without drift.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/library.hpp"

namespace forms {

enum FI_gadget_type : std::uint8_t {
    FI_KIND_GROUP = 0,
    FI_KIND_SLIDER = 1,
    FI_KIND_TOGGLE = 2,
    FI_KIND_FIELD = 3,
    FI_KIND_CHECK = 4,
    FI_KIND_DIAL = 5,
    FI_KIND_TEXT = 6,
    FI_KIND_BUTTON = 7,
    FI_KIND_LINE = 8,
    FI_KIND_GAUGE = 9,
    FI_KIND_RECTANGLE = 10,
    FI_KIND_SYMBOL = 11,
    FI_KIND_SCROLLBAR = 12,
    FI_KIND_COLUMNS = 13,
    FI_KIND_BEVEL = 14,
};
inline constexpr int gadget_type_count = 15;

/// Gadget attribute bits.
enum FI_gadget_attr : std::uint32_t {
    FI_ATTR_HIDDEN = 0x1,
    FI_ATTR_INACTIVE = 0x2,
    FI_ATTR_DIMMED = 0x4,
    FI_ATTR_INITIAL_NOTIFY = 0x8,
    FI_ATTR_PASSIVE = 0x10,
    FI_ATTR_RUN_COMMAND = 0x20,
    FI_ATTR_RUN_SECOND_AS_1 = 0x40,
    FI_ATTR_RUN_SECOND_AS_0 = 0x80,
    FI_ATTR_TEXT = 0x100,
    FI_ATTR_NO_STIPPLE = 0x200,
    FI_ATTR_NOTIFY_ON_SCROLL = 0x400,
};

/// Labels of the standard buttons.
inline constexpr int FI_LABEL_ACCEPT = 1;
inline constexpr int FI_LABEL_RESET = 3;
inline constexpr int FI_LABEL_CANCEL = 4;
inline constexpr int FI_LABEL_RESHOW = 5;
inline constexpr int FI_LABEL_HELP = 6;
inline constexpr int FI_LABEL_RESIZE_ANCHOR = 7;
inline constexpr int first_free_label = 11;
/// Labels of a field's two scroll buttons.
inline constexpr int FI_LABEL_SCROLL_UP = -1;
inline constexpr int FI_LABEL_SCROLL_DOWN = -2;

/// Text effects.
enum FI_effect : std::uint8_t {
    FI_EFFECT_FLAT = 0,
    FI_EFFECT_RAISED = 1,
    FI_EFFECT_SUNKEN = 2,
    FI_EFFECT_OWN = 3
};
/// Line and rectangle effects.
inline constexpr std::uint8_t FI_LINE_DOUBLE = 1;
inline constexpr std::uint8_t FI_LINE_FILLED = 2;
/// Justification.
enum FI_justification : std::uint8_t { FI_LEFT = 0, FI_RIGHT = 1, FI_CENTER = 2 };
/// Check box mode bits (held in the justification byte).
inline constexpr std::uint8_t FI_CHECK_THREE_STATE = 0x1;
inline constexpr std::uint8_t FI_CHECK_SET_ONLY = 0x2;

/// Symbols of the library's own symbol file.
inline constexpr std::string_view library_symbol_file = "FIsym";
inline constexpr int sym_check_mark = 16;
inline constexpr int sym_third_state = 36;

/// One cached glyph of a symbol file.
struct FI_glyph {
    std::uint8_t advance = 0, cell_height = 0, left = 0, top = 0, height = 0, width = 0;
    std::uint8_t box_height = 0, box_width = 0;
    std::vector<std::uint8_t> bitmap; ///< empty: not read
    std::uint8_t character = 0;
    bool loaded() const { return !bitmap.empty(); }
};

/// The member slots of a group (also of a multi-column field).
struct FI_member_list {
    std::vector<std::unique_ptr<FI_gadget>> slots;
    std::uint8_t input_blocked = 0;
    std::uint8_t single_select = 0;
    std::size_t first_free = 0;
};

struct FI_slider_part {
    float increment = 1e-7f;
    float track_length = 0;
    double low = 0, high = 0;
    FI_notify_routine drag;
    std::uint8_t display = 0, value_width = 0, decimals = 0;
    std::int16_t low_margin = 0, high_margin = 0;
    int low_text_width = 0, high_text_width = 0;
    std::int16_t puck_left = 0, puck_top = 0, puck_length = 0, bar_offset = 0;
    std::uint8_t orientation = 1;
    std::string low_text, high_text;
    int line_height = 0;
};
/// Slider and dial display flags.
inline constexpr std::uint8_t FI_SHOW_LOW = 0x1;
inline constexpr std::uint8_t FI_SHOW_VALUE = 0x2;
inline constexpr std::uint8_t FI_SHOW_HIGH = 0x4;
inline constexpr std::uint8_t FI_REVERSED = 0x8;
inline constexpr std::uint8_t FI_HORIZONTAL = 1;

struct FI_dial_part {
    float increment = 1.0f;
    double low = 0, high = 0;
    FI_notify_routine drag;
    std::uint8_t display = 0, value_width = 0, decimals = 0;
    float start_angle = 0, value_per_radian = 0, current_angle = 0;
    std::int16_t cx = 0, cy = 0, radius = 0, tick_length = 0, ticks = 0, unused = 0;
    std::int8_t direction = -1;
    std::uint8_t borderless = 0;
};

struct FI_gauge_part {
    double low = 0, high = 0;
    float segments = 0;
    std::int16_t gap = 0, segment_length = 0, lit = 0;
    std::uint8_t orientation = 1;
};

struct FI_toggle_part {
    std::string second_text;
    int second_lines = 0;
};

struct FI_check_part {
    int box = 20, gap = 0;
    int mark_font = 0, mark_width = 0, mark_height = 0;
};

struct FI_text_part {
    std::int16_t file_a = 0, file_b = 0;
};

struct FI_button_part {
    std::uint8_t auto_release = 0, second_symbol = 0;
    std::string extra;
};

struct FI_line_part {
    std::uint8_t weight = 0;
    std::int16_t style = -1;
    std::uint8_t extra = 0;
};

struct FI_scroll_part {
    float pixels_per_unit = 0;
    double low = 0, high = 0;
    FI_notify_routine drag;
    int track_x1 = 0, track_y1 = 0, track_x2 = 0, track_y2 = 0;
    int arrow_x1 = 0, arrow_y1 = 0, arrow_x2 = 0, arrow_y2 = 0;
    double view = 0;
    std::uint8_t orientation = 0; ///< 0 vertical, else horizontal
    std::unique_ptr<FI_gadget> puck;
    std::array<std::unique_ptr<FI_gadget>, 4> buttons;
};

/// The part of a type built by another module (fields, multi-column fields). Its owner reaches its
/// own data by downcasting.
struct FI_extension_part {
    virtual ~FI_extension_part() = default;
    /// The members of a type searched like a group, or null.
    virtual FI_member_list* members() { return nullptr; }
};

struct FI_gadget {
    FI_gadget_type type = FI_KIND_GROUP;
    std::uint8_t drawn = 0;
    int label = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float base_width = 0, base_height = 0;
    int font = 0;
    int content_width = 0, content_height = 0;
    int second_width = 0, second_height = 0;
    int text_length = 0;
    std::uint32_t attributes = 0, default_attributes = 0;
    double value = 0, default_value = 0;
    float body_size = 0;
    float symbol_scale_x = 1, symbol_scale_y = 1;
    int next_label = 0, previous_label = 0;
    std::string text, command, second_command, font_name;
    bool has_text = false; ///< false until a text was set: any new text then differs
    void* user = nullptr;
    FI_gadget* owner = nullptr; ///< the field or scroll bar an internal part belongs to
    int background = -1, colour = 0, on_colour = 0, second_off_colour = 0, second_on_colour = 0;
    std::uint8_t effect = 0, justification = 0;
    int linked_label = -1;
    int line_count = 0, widest_line = 0;
    FI_gadget* group = nullptr;
    FI_form* form = nullptr;
    std::array<FI_glyph, 4> glyphs;
    int char_set = 0;

    // Type parts; only the one of the gadget's type is used.
    FI_member_list members;
    FI_slider_part slider;
    FI_dial_part dial;
    FI_gauge_part gauge;
    FI_toggle_part toggle;
    FI_check_part check;
    FI_text_part text_part;
    FI_button_part button;
    FI_line_part line;
    std::unique_ptr<FI_scroll_part> scroll;
    std::unique_ptr<FI_extension_part> extension;

    bool has(std::uint32_t attr) const { return (attributes & attr) != 0; }
    /// The members of a group, or of a type that keeps members like one; null otherwise.
    FI_member_list* member_list();
    int width() const { return int(x2 - x1); }
    int height() const { return int(y2 - y1); }
};

/// What application code fills to build a gadget without a form file.
struct FI_gadget_def {
    std::uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint32_t attributes = 0;
    double value = 0;
    float body_size = 0;
    const char* text = nullptr;
    const char* command = nullptr;
    const char* second_command = nullptr;
    const char* font_name = nullptr;
    void* user = nullptr;
    std::uint8_t colour = 0, on_colour = 0, second_off_colour = 0, second_on_colour = 0;
    std::uint8_t symbol = 0, off_symbol = 0;
    std::uint16_t next_label = 0;
};

// ---- per-type operations ----------------------------------------------------------------------

/// What a tracking reports.
struct FI_track_result {
    bool notify = false;
    double value = 0;
};

/// Where keyboard entry goes after a gadget's entry ended.
struct FI_entry_next {
    FI_gadget* gadget = nullptr;
    int direction = 1;
    int from_label = 0;
};

struct FI_type_ops {
    std::function<void(FI_gadget&, double sx, double sy)> scale;
    std::function<void(FI_gadget&)> fit;
    std::function<void(FI_gadget&, int window)> draw;
    std::function<void(FI_gadget&, int window)> erase;
    /// The type's pointer tracking after a press; a non-zero status ends the road.
    std::function<FI_status(FI_gadget&, int window, int x, int y, int transition, FI_track_result&)> track;
    /// The box a gadget covers when it differs from its rectangle (a check box and its label).
    std::function<void(FI_gadget&, double& x1, double& y1, double& x2, double& y2)> extent;
    /// Whether the point hits the gadget (types without one use the plain box test).
    std::function<bool(FI_gadget&, int x, int y)> hit;
    /// Sets a value (FIgad_set_value and linked gadgets).
    std::function<void(FI_gadget&, double value)> set_value;
    /// Takes the text of a linked gadget.
    std::function<void(FI_gadget&, std::string_view text)> take_linked_text;
    /// Writes the value text a linked gadget receives.
    std::function<std::string(FI_gadget&)> linked_text;
    /// Keyboard entry in the gadget; null: the library's loop for simple gadgets. Instead of starting
    /// entry in the next gadget itself, it names that gadget in `next` (null: entry ends).
    std::function<FI_status(FI_gadget&, int direction, int from_label, FI_entry_next& next)> keyboard_entry;
    /// Frees type parts before deletion (parts owned by unique_ptr go by themselves).
    std::function<void(FI_gadget&)> release;
    /// A press on an internal part of this gadget (a field's scroll buttons) that the owner handles.
    std::function<FI_status(FI_gadget& owner, FI_gadget& part)> part_pressed;
    /// Applies an attribute change to internal parts.
    std::function<void(FI_gadget&, std::uint32_t attr, bool set)> pass_attribute;
};

/// The table of one type; fields and multi-column fields register theirs here.
FI_type_ops& fi_type_ops(int type);

// ---- internal operations ----------------------------------------------------------------------

FI_status fi_create_gadget(FI_form* form, int type, int label, FI_gadget*& gadget);
/// A record for an internal part (a scroll bar's puck and buttons), in no group.
std::unique_ptr<FI_gadget> fi_new_part(FI_form* form, int type, int label);
/// Takes a gadget with a negative label that fi_create_gadget left with its form.
std::unique_ptr<FI_gadget> fi_take_part(FI_form* form, FI_gadget* part);
/// Erases, unlinks and frees a gadget; with release the label becomes free again.
void fi_delete_gadget(FI_gadget* gadget, bool release);
void fi_define_gadget(FI_gadget& gadget, const FI_gadget_def& def);
void fi_set_state(FI_gadget& gadget, int state);
void fi_set_state_and_fit(FI_gadget& gadget, int state);
void fi_move_gadget(FI_gadget& gadget, int dx, int dy);
void fi_update_linked_gadget(FI_gadget& gadget);
void fi_run_gadget_commands(FI_gadget& gadget);
void fi_reset_gadget(FI_gadget& gadget);
/// The window of the gadget's form, -1 when it is not displayed.
int fi_gadget_window(const FI_gadget& gadget);
/// Text of a value written with "%lf".
std::string fi_lf(double value);

// Groups and lookup.
FI_gadget* fi_find_gadget(FI_form* form, int label);
FI_gadget* fi_find_in_group(FI_gadget& group, int label);
bool fi_label_in_use(FI_gadget& group, int label);
std::size_t fi_group_free_slot(FI_member_list& list);
int fi_group_member_count(const FI_member_list& list);
FI_status fi_move_to_group(FI_gadget* gadget, int group_label, bool as_unit);
void fi_delete_group(FI_gadget* group);
void fi_single_select(FI_gadget& gadget);
struct FI_box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
FI_box fi_group_box(FI_gadget& group);
/// Calls fn for every member unless the group blocks input; gives whether it did.
bool fi_for_each_member(FI_gadget& group, const std::function<void(FI_gadget&)>& fn);
/// Calls fn for every member whatever the input-blocked flag.
void fi_for_each_member_all(FI_gadget& group, const std::function<void(FI_gadget&)>& fn);
/// Takes the gadget out of its group's slot; the caller owns it afterwards.
std::unique_ptr<FI_gadget> fi_detach(FI_gadget* gadget);

// Dispatchers.
void fi_scale_gadget(FI_gadget& gadget, double sx, double sy);
void fi_fit_gadget(FI_gadget& gadget);
void fi_draw_gadget(FI_gadget& gadget, int window);
void fi_erase_gadget(FI_gadget& gadget);
void fi_show_gadget(FI_gadget& gadget);
void fi_set_inactive(FI_gadget& gadget);
void fi_clear_inactive(FI_gadget& gadget);
void fi_set_dimmed(FI_gadget& gadget);
void fi_clear_dimmed(FI_gadget& gadget);
FI_status fi_track_gadget(FI_gadget& gadget, int window, int x, int y, int transition,
                          FI_track_result& result);
bool fi_gadget_at(FI_gadget& group, int x, int y, FI_gadget*& hit);
bool fi_point_in_gadget(const FI_gadget& gadget, int x, int y);
void fi_default_scale(FI_gadget& gadget, double sx, double sy);
void fi_default_erase(FI_gadget& gadget, int window);
void fi_restore_clip(FI_gadget& gadget);
void fi_set_gadget_x(FI_gadget* gadget, int x);
void fi_set_gadget_y(FI_gadget* gadget, int y);

// ---- public calls -----------------------------------------------------------------------------

FI_status FIgad_new(FI_form* form, int type, int label);
FI_status FIgad_delete(FI_form* form, int label);
FI_status FIgad_define(FI_form* form, int label, const FI_gadget_def& def);
FI_status FIgad_prepare(FI_form* form, int label);
FI_status FIgad_show(FI_form* form, int label);
FI_status FIgad_hide(FI_form* form, int label);
/// Makes the gadget inactive (no pointer, no entry) and redraws it.
FI_status FIgad_highlight(FI_form* form, int label);
FI_status FIgad_unhighlight(FI_form* form, int label);
/// Dims the gadget; it still takes input.
FI_status FIgad_disable(FI_form* form, int label);
FI_status FIgad_enable(FI_form* form, int label);
FI_status FIgad_make_passive(FI_form* form, int label);
FI_status FIgad_reset(FI_form* form, int label);
FI_status FIgad_get_value(FI_form* form, int label, double& value);
FI_status FIgad_set_value(FI_form* form, int label, double value);
FI_status FIgad_get_state(FI_form* form, int label, int& state);
FI_status FIgad_set_on(FI_form* form, int label);
FI_status FIgad_set_off(FI_form* form, int label);
FI_status FIgad_set_state(FI_form* form, int label, int flag);
FI_status FIgad_set_state_and_fit(FI_form* form, int label, int state);
FI_status FIgad_get_text(FI_form* form, int label, std::string& text);
FI_status FIgad_get_text_length(FI_form* form, int label, int& length);
FI_status FIgad_set_text(FI_form* form, int label, std::string_view text);
FI_status FIgad_get_off_text(FI_form* form, int label, std::string& text);
/// A toggle's second text's length in bytes plus one, as a caller's buffer would need.
FI_status FIgad_get_off_text_length(FI_form* form, int label, int& length);
/// The toggle's text shown while its value is 1.
FI_status FIgad_set_off_text(FI_form* form, int label, std::string_view text);
FI_status FIgad_get_font(FI_form* form, int label, std::string& name, float& body_size);
FI_status FIgad_set_font(FI_form* form, int label, std::string_view name, float body_size);
FI_status FIgad_set_next_label(FI_form* form, int label, int next);
FI_status FIgad_set_linked_label(FI_form* form, int label, int linked);
FI_status FIgad_get_color(FI_form* form, int label, int& colour);
FI_status FIgad_get_on_color(FI_form* form, int label, int& colour);
FI_status FIgad_set_color(FI_form* form, int label, int colour);
FI_status FIgad_set_on_color(FI_form* form, int label, int colour);
FI_status FIgad_set_back_color(FI_form* form, int label, int colour);
FI_status FIgad_get_effect(FI_form* form, int label, int& effect);
FI_status FIgad_set_effect(FI_form* form, int label, int effect);
FI_status FIgad_set_justification(FI_form* form, int label, int justification);
FI_status FIgad_get_type(FI_form* form, int label, int& type);
FI_status FIgad_get_attributes(FI_form* form, int label, int& attributes);
FI_status FIgad_set_attributes(FI_form* form, int label, int attributes);
FI_status FIgad_get_user_data(FI_form* form, int label, void*& user);
FI_status FIgad_set_user_data(FI_form* form, int label, void* user);
FI_status FIgad_get_symbol(FI_form* form, int label, int& index);
FI_status FIgad_get_off_symbol(FI_form* form, int label, int& index);
FI_status FIgad_set_symbol(FI_form* form, int label, int index);
/// The toggle's symbol shown while its value is 1.
FI_status FIgad_set_off_symbol(FI_form* form, int label, int index);
FI_status FIgad_get_line_weight(FI_form* form, int label, int& weight);
FI_status FIgad_set_line_weight(FI_form* form, int label, int weight);
FI_status FIgad_set_auto_release(FI_form* form, int label);
FI_status FIgad_clear_auto_release(FI_form* form, int label);
FI_status FIgad_get_low_value(FI_form* form, int label, double& value);
FI_status FIgad_get_high_value(FI_form* form, int label, double& value);
FI_status FIgad_set_low_value(FI_form* form, int label, double value);
FI_status FIgad_set_high_value(FI_form* form, int label, double value);
FI_status FIgad_set_scroll_view(FI_form* form, int label, double view);
FI_status FIgad_get_size(FI_form* form, int label, int& width, int& height);
FI_status FIgad_get_origin(FI_form* form, int label, int& x, int& y);
FI_status FIgad_get_real_size(FI_form* form, int label, double& width, double& height);
FI_status FIgad_get_real_origin(FI_form* form, int label, double& x, double& y);
FI_status FIgad_set_size(FI_form* form, int label, int width, int height);
FI_status FIgad_set_origin(FI_form* form, int label, int x, int y);
FI_status FIgad_scale(FI_form* form, int label, double sx, double sy);
FI_status FIgad_add_to_group(FI_form* form, int label, int group_label);
FI_status FIgad_start_entry(FI_form* form, int label);
FI_status FIgad_set_drag_routine(FI_form* form, int label, FI_notify_routine routine);
/// 0 becomes 1 and a negative increment its magnitude.
FI_status FIgad_set_increment(FI_form* form, int label, double increment);

// Older names of the same calls.
inline FI_status FIgad_read_text(FI_form* f, int l, std::string& t) {
    return FIgad_get_text(f, l, t);
}
inline FI_status FIgad_read_text_length(FI_form* f, int l, int& n) {
    return FIgad_get_text_length(f, l, n);
}
inline FI_status FIgad_put_text(FI_form* f, int l, std::string_view t) {
    return FIgad_set_text(f, l, t);
}
inline FI_status FIgad_read_color(FI_form* f, int l, int& c) {
    return FIgad_get_color(f, l, c);
}
inline FI_status FIgad_put_color(FI_form* f, int l, int c) {
    return FIgad_set_color(f, l, c);
}
inline FI_status FIgad_read_symbol(FI_form* f, int l, int& i) {
    return FIgad_get_symbol(f, l, i);
}
inline FI_status FIgad_put_symbol(FI_form* f, int l, int i) {
    return FIgad_set_symbol(f, l, i);
}
/// Sets the effect byte of the gadget itself, also of a group record.
FI_status FIgad_put_effect(FI_form* form, int label, int effect);

FI_status FIgroup_get_single_select(FI_form* form, int label, int& flag);
FI_status FIgroup_set_single_select(FI_form* form, int label);
FI_status FIgroup_clear_single_select(FI_form* form, int label);
FI_status FIgroup_takes_input(FI_form* form, int label, int& flag);
FI_status FIgroup_allow_input(FI_form* form, int label);
FI_status FIgroup_block_input(FI_form* form, int label);
FI_status FIgroup_add_to_group(FI_form* form, int label, int group_label);
FI_status FIgroup_delete(FI_form* form, int label);
FI_status FIgroup_for_each(FI_form* form, int label,
                           const std::function<void(FI_form*, int, std::int64_t)>& routine,
                           std::int64_t user);

} // namespace forms
