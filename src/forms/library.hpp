// The forms library's process-wide state and its two replaceable tables.
//
// Every call the library makes into the window system goes through FI_window_ops, a record of typed
// callables filled at FIlib_init with the window layer's routines; the application replaces a slot
// by assigning its member. A second record, FI_routine_code, holds the higher-level routines (colour
// mapping, file search, fonts, text measuring and drawing, keyboard reading) that the application
// may replace the same way. The library runs on the GUI thread only and reports every
// outcome as an FI_status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/colours.hpp"
#include "winsys/events.hpp"

namespace forms {

/// Results of every public call of the library.
enum FI_status : int {
    FI_ST_OK = 0,
    FI_ST_NO_FORM_FILE = 1,
    FI_ST_FORM_FILE_DAMAGED = 2,
    FI_ST_NOT_DISPLAYED = 3,
    FI_ST_DISPLAYED = 4,
    FI_ST_NO_DISPLAY = 5,
    FI_ST_WINDOW_FAILED = 6,
    FI_ST_NO_SUCH_FORM = 7,
    FI_ST_LABEL_IN_USE = 8,
    FI_ST_NO_SUCH_GADGET = 9,
    FI_ST_NO_MEMORY = 10,
    FI_ST_NO_SUCH_GROUP = 11,
    FI_ST_NO_SCREEN = 13,
    FI_ST_WRONG_TYPE = 14,
    FI_ST_BAD_MAGIC = 15,
    FI_ST_OLD_VERSION = 16,
    FI_ST_BAD_VALUE = 17,
    FI_ST_KEYBOARD_BUFFER = 19,
    FI_ST_NO_FONT = 20,
    FI_ST_BAD_CODE = 21,
    FI_ST_BAD_ROW = 22,
    FI_ST_BAD_COLUMN = 23,
    FI_ST_NEW_VERSION = 27,
};

struct FI_form;
struct FI_gadget;

/// The forms colours: indexes of the window layer's default colour table.
enum FI_colour : int {
    FI_OFF_WHITE = 0,
    FI_MED_GREY = 1,
    FI_BLACK = 2,
    FI_YELLOW = 3,
    FI_LT_GREY = 4,
    FI_DK_GREY = 5,
    FI_WHITE = 6,
    FI_RED = 7,
    FI_GREEN = 8,
    FI_BLUE = 9,
    FI_LT_YELLOW = 10,
    FI_DK_RED = 11,
    FI_DK_GREEN = 12,
    FI_DK_BLUE = 13,
};
inline constexpr int forms_colour_count = 14;

/// A notification: (form label, gadget label, value, form).
using FI_notify_routine = std::function<void(int form_label, int gadget_label, double value, FI_form* form)>;

// ---- window operations --------------------------------------------------------------------------

using ScreenTable = std::span<winsys::ScreenRecord, winsys::screen_table_size>;

/// Words of a screen record the library reads.
enum FI_screen_word : int {
    sr_number = 0, ///< -1: no such screen
    sr_planes = 1,
    sr_count = 5,      ///< colours kept from the first slot on
    sr_first_slot = 6, ///< where they start
    sr_width = 7,
    sr_height = 8,
    sr_caps = 9,
    sr_colours = 10,
};
/// Screen capability bits.
inline constexpr std::int32_t cap_colour_table = 0x2;
inline constexpr std::int32_t cap_kept_from_first_slot = 0x8;
inline constexpr std::int32_t cap_may_load_colours = 0x10;
inline constexpr std::int32_t cap_class_zero = 0x20;
inline constexpr std::int32_t cap_window_kind = 0x800;

/// The window operations, one typed slot each. Every slot is filled by FIlib_init.
struct FI_window_ops {
    std::function<int()> flush_timer_events;
    std::function<int(int window, int x, int y)> iconify_window;
    std::function<int(int window, int x1, int y1, int x2, int y2)> open_save_under_popup;
    std::function<int(int screen, int kind, int x1, int y1, int x2, int y2, int& window)> open_window;
    std::function<int(int window, std::string_view path, int glyph, int a, int b)> set_window_icon_symbol;
    std::function<int(int window)> close_save_under_popup;
    std::function<int(int window)> close_window;
    std::function<int(int window)> reveal_window;
    std::function<int(int screen, int planes, int& window)> enter_menu_mode;
    std::function<int(int window)> leave_menu_mode;
    std::function<int(winsys::ButtonEvent& event)> take_button_event;
    std::function<int(winsys::IconicEvent& event)> take_iconic_event;
    std::function<int(std::int32_t& window)> take_gone_event;
    std::function<int(winsys::RepaintEvent& event)> take_repaint_event;
    std::function<int(int& window, int& code)> take_notice;
    std::function<int(winsys::ButtonEvent& event)> peek_button_event;
    std::function<int(winsys::IconicEvent& event)> peek_iconic_event;
    std::function<int(std::int32_t& window)> peek_gone_event;
    std::function<int(int& screen)> query_current_screen;
    std::function<int(std::uint32_t& kinds)> query_pending_kinds;
    std::function<int(winsys::RepaintEvent& event)> peek_repaint_event;
    std::function<int(ScreenTable screens)> query_screens;
    std::function<int(int window, int& iconic)> query_iconic;
    std::function<int(int& window, int& code)> peek_notice;
    std::function<int(int window, int x1, int y1, int x2, int y2)> place_window;
    std::function<int(int window, int& x, int& y, int& inside)> query_pointer;
    std::function<int(int window, int x, int y)> default_button_action;
    std::function<int(int window, int on)> set_window_feature;
    std::function<int(int window, int min_w, int min_h, int max_w, int max_h)> set_size_limits;
    std::function<int(int window, int mask)> set_button_masks;
    std::function<int(int window, int x, int y)> set_icon_position;
    std::function<int(int window, std::string_view path, int glyph)> set_collapsed_icon_symbol;
    std::function<int(int window, int a, int b)> store_window_pair;
    std::function<int(int window, int option, int on)> set_window_option;
    std::function<int(int window, int option, int on)> set_window_option2;
    std::function<int(int window, int on)> set_window_palette_use;
    std::function<int(int ticks, int repeat, int& timer)> arm_timer;
    std::function<int(int timer)> disarm_timer;
    std::function<int(int window)> deiconify_window;
    std::function<int(int window)> commit_window_options;
    std::function<int(std::uint32_t mask, std::uint32_t& kind)> await_first_kind;
    std::function<int(int window, std::span<const std::uint32_t, 32> rows)> set_fill_pattern;
    std::function<int(int window, int mode)> set_back_mode;
    std::function<int(int window, int x1, int y1, int x2, int y2)> set_clip_box;
    std::function<int(int window, const void* bits, const void* mask, int hot_x, int hot_y)> define_cursor;
    std::function<int(int window, int x, int y)> draw_line_to;
    std::function<int(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> bits)>
        draw_bitmap;
    std::function<int(int window, int font, int x, int y, std::string_view text)> draw_string;
    std::function<int(int window, std::uint32_t index)> set_fg_index;
    std::function<int(int window)> flush_output;
    std::function<int(int window)> begin_update;
    std::function<int(int window, std::span<const std::uint8_t> points, int count, int point_type)>
        draw_polyline;
    std::function<int(int window, int style)> set_line_style;
    std::function<int(int window, int x, int y)> move_pen;
    std::function<int(int window, int x, int y)> draw_point;
    std::function<int(int window, int y_a, int y_b, int xa1, int xb1, int xa2, int xb2)> fill_trapezoid;
    std::function<int(int window, int x1, int y1, int x2, int y2)> fill_rect;
    std::function<int(int window)> end_update;
    std::function<int(int window)> sync_window;
    std::function<int(int window, int weight)> set_line_weight;
    std::function<int(int window)> pop_pen_state;
    std::function<int(int window)> push_pen_state;
    std::function<int(int& window, int& x, int& y, int& inside)> query_pointer_window;
    std::function<int(int window)> size_window_by_user;
    std::function<int(int window, int& screen)> query_window_screen;
    std::function<int(int window, int& x1, int& y1, int& x2, int& y2)> query_window_area;
    std::function<int(std::string_view name, int& font)> load_font;
    std::function<int(std::int32_t& value)> take_command_event;
    std::function<int(std::int32_t& value)> peek_command_event;
    std::function<int(int window, std::span<const winsys::ColourCell> cells)> load_window_colours;
};

/// The window layer's routines in every slot.
FI_window_ops default_window_ops();

// ---- replaceable routines -----------------------------------------------------------------------

/// What measuring a text gives.
struct FI_text_size {
    int height = 0, width = 0, font_height = 0;
};

/// What mapping a font gives.
struct FI_font_choice {
    int font = -1;
    float actual_body_size = 0;
    int char_set = 0;
};

struct FI_routine_code {
    std::function<int(int screen, int forms_colour)> map_color;
    /// 0 and the path when the form file is found.
    std::function<int(std::string& path, std::string_view name)> find_form_file;
    std::function<int(int window)> window_created;
    std::function<int(int font, std::string_view text, FI_text_size& size, int char_set)> measure_text;
    std::function<int(int window, int font, std::string_view text, int x, int y, int line_height,
                      int char_set)>
        draw_text;
    /// Always 0; path empty and font 0 when the symbol file is not found.
    std::function<int(std::string& path, std::string_view name, int& font)> find_symbol_file;
    std::function<int(std::string_view name, double body_size, int gadget_type, FI_font_choice& choice)>
        map_font;
    std::function<int(int code, std::string_view command, FI_form* form)> run_command;
    /// Takes one keyboard event's bytes.
    std::function<int(std::string& text, int char_set)> read_keyboard;
    std::function<int(FI_form* form)> help;
    /// 1 when the character became an editing command.
    std::function<int(std::uint8_t& character)> translate_key;
    std::function<int(std::string_view text, int char_set)> count_chars;
    /// The byte offset n characters on from the character at byte_length (n may be negative); -1
    /// before the start; stops at the end of the text.
    std::function<int(std::string_view text, int byte_length, int n, int char_set)> char_offset;
};

FI_routine_code default_routines();

/// Does nothing and gives 1; the default of the application's routines.
int fi_default_routine();

// ---- search paths, caches and colour maps ---------------------------------------------------------

inline constexpr std::size_t search_directory_limit = 256;
/// The built-in directories the search paths start with; normally absent here.
inline constexpr std::string_view library_symbol_directory = "/usr/lib/forms_s";
inline constexpr std::string_view library_font_directory = "/usr/kz32/resrc/bsfont";

struct FI_font_cache_entry {
    std::string name;
    int pixel_size = 0;
    int font = -1; ///< -1: no file of that name and size exists (a cached miss)
};

struct FI_symbol_cache_entry {
    std::string path, name;
    int font = -1;
};

/// The library state: one record, reset by tests with FIlib_reset.
struct FI_library {
    bool initialised = false;
    bool display_disabled = false;
    std::vector<std::unique_ptr<FI_form>> form_table; ///< empty slots are null
    std::vector<FI_form*> window_forms;               ///< the form of each window 0..40
    std::vector<FI_form*> save_restore_stack;         ///< bottom first
    bool menu_mode = false;
    int save_restore_window = -1;
    bool own_colours = false;
    std::array<winsys::ScreenRecord, winsys::screen_table_size> screens{};
    std::array<std::array<int, forms_colour_count>, winsys::screen_table_size> colour_maps{};
    std::array<int, forms_colour_count> shared_map{};
    int current_screen_width = 0, current_screen_height = 0;
    bool few_planes = false;
    int shown_forms = 0;
    FI_notify_routine notify_hook;
    std::uint8_t* key_buffer = nullptr;
    int key_buffer_size = 0;
    std::vector<std::uint8_t> own_key_buffer;
    std::vector<std::string> symbol_path, form_path, font_path, aux_path;
    std::vector<FI_font_cache_entry> font_cache;
    std::vector<FI_symbol_cache_entry> symbol_cache;
    FI_window_ops ops;
    FI_routine_code routines;
    /// Where keyboard entry stops at once (a press elsewhere during field entry).
    bool stop_entry = false;
    /// The press of the select button being handled (see FIlib_get_press), and the last number given;
    /// the point of that press in its form's window.
    std::uint64_t press = 0, presses = 0;
    int press_x = 0, press_y = 0;
    /// Clip box of FIf_refresh_area while it redraws, in window coordinates.
    bool refresh_clip_active = false;
    int refresh_clip[4] = {0, 0, 0, 0};
    /// Labels visited by the current chain of linked-gadget updates.
    std::vector<int> linked_visited;
    /// The value text passed along linked gadgets.
    std::string value_text;
};

FI_library& fi_lib();
/// Forgets every form and returns the state to before FIlib_init (tests).
void FIlib_reset();

FI_status FIlib_init();

/// The library's window operations and its replaceable routines. A caller replaces one by
/// assigning its member (after FIlib_init, which fills every slot with the defaults) and puts the
/// previous routine back by assigning it again; an empty slot is never called by the library.
FI_window_ops& FIlib_window_ops();
FI_routine_code& FIlib_routines();

FI_status FIlib_disable_display();
FI_status FIlib_enable_display();
FI_status FIlib_is_display_disabled(int& flag);
FI_status FIlib_set_notify_hook(FI_notify_routine routine);
FI_status FIlib_get_notify_hook(FI_notify_routine& routine);
/// 19 when the window layer refuses the buffer (a negative size); the previous buffer stays.
FI_status FIlib_set_keyboard_buffer(std::uint8_t* buffer, int size);
FI_status FIlib_get_keyboard_buffer(std::uint8_t*& buffer, int& size);
/// The press of the select button on a gadget that is being handled, from the gadget's initial
/// notification to the end of its handling: each such press has a number of its own, from 1. It is
/// 0 outside a press, and while an initial notification is made for an entry that a key or a
/// scheduled start, not the press, brings to a gadget.
FI_status FIlib_get_press(std::uint64_t& press);
/// The point of that press in its form's window; (0, 0) while FIlib_get_press gives 0.
FI_status FIlib_get_press_point(int& x, int& y);

/// Sets the press that FIlib_get_press gives, and its point, for a while; gives the one before back.
class FI_press_scope {
  public:
    explicit FI_press_scope(std::uint64_t press, int x = 0, int y = 0);
    ~FI_press_scope();
    FI_press_scope(const FI_press_scope&) = delete;
    FI_press_scope& operator=(const FI_press_scope&) = delete;

  private:
    std::uint64_t before_;
    int before_x_, before_y_;
};
int FIlib_count_shown_forms();
/// The form on top of the save/restore stack while it is not empty, else the window's.
FI_status FIlib_get_form_by_window(int window, FI_form*& form);
FI_status FIlib_find_form_by_name(std::string_view name, FI_form*& form);
FI_status fi_check_form(const FI_form* form);
FI_status fi_check_gadget(const FI_form* form, int label);

/// The largest window number a form may have.
inline constexpr int form_window_limit = 40;

// Search paths: set empties the list first; 17 for a directory longer than 256 characters.
FI_status FIlib_set_symbol_path(std::string_view text);
FI_status FIlib_add_symbol_path(std::string_view text);
FI_status FIlib_set_form_path(std::string_view text);
FI_status FIlib_add_form_path(std::string_view text);
FI_status FIlib_set_font_path(std::string_view text);
FI_status FIlib_add_font_path(std::string_view text);
FI_status FIlib_set_aux_path(std::string_view text);
FI_status FIlib_add_aux_path(std::string_view text);
/// The list joined by ';'.
FI_status FIlib_get_symbol_path(std::string& text);
FI_status FIlib_get_form_path(std::string& text);
FI_status FIlib_get_font_path(std::string& text);
FI_status FIlib_get_aux_path(std::string& text);
/// Sum of the entry lengths plus the entry count, at least 1.
FI_status FIlib_get_form_path_length(int& n);
FI_status FIlib_get_symbol_path_length(int& n);
FI_status FIlib_get_font_path_length(int& n);
FI_status FIlib_get_aux_path_length(int& n);

/// Largest body size looked for: far above every font there is, and small enough that a search
/// down from it stays short.
inline constexpr double font_body_size_max = 400;
/// Pixel size for a body size: round(1.2 s), halves up; sizes above font_body_size_max count as
/// that, and 0 for a size that is not above 0.
int fi_pixel_size(double body_size);
/// Finds the font at the size or the next smaller one on hand; misses are remembered, so each
/// name and size touches the disk once. 20 (and -1 outs) when no size exists.
FI_status fi_find_font(std::string_view name, double body_size, float& actual_body_size, int& font);
FI_status fi_build_color_map(int screen, std::span<const winsys::ColourCell> cells);
int FIlib_map_color(int screen, int forms_colour);
/// Searches the symbol path, ".", and the built-in directories; 1 and the path when one loads.
int fi_search_symbol_file(std::string_view name, std::string& path, int& font);

/// The command-line option scanner.
struct FI_option_scanner {
    int index = 0;
    std::string argument;
    int position = 0;
    bool took_argument = false;
};
FI_option_scanner& option_scanner();
/// The next option letter, '?' for one not in options, -1 after the last option.
int get_next_option(int argc, const char* const* argv, std::string_view options);

/// The application's hook for repaints of windows that belong to no form: none set answers 0.
struct FI_app_hooks {
    std::function<int(const winsys::RepaintEvent& event)> view_refresh_pending;
};
FI_app_hooks& fi_app_hooks();

} // namespace forms
