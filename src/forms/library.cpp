#include "forms/library.hpp"
#include "forms/field.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/paths.hpp"
#include "forms/form.hpp"
#include "winsys/buttons.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/popups.hpp"
#include "winsys/streams.hpp"
#include "winsys/timers.hpp"
#include "winsys/windows.hpp"

namespace forms {
namespace {

constexpr std::size_t initial_form_slots = 28;
constexpr int own_key_buffer_size = 100;

FI_library& state() {
    static FI_library lib;
    return lib;
}

} // namespace

FI_library& fi_lib() {
    return state();
}

FI_app_hooks& fi_app_hooks() {
    static FI_app_hooks hooks;
    return hooks;
}

int fi_default_routine() {
    return 1;
}

FI_window_ops default_window_ops() {
    using namespace winsys;
    FI_window_ops o;
    o.flush_timer_events = [] {
        Flush_timer_events();
        return 0;
    };
    o.iconify_window = [](int w, int x, int y) { return Iconify_window(w, x, y); };
    o.open_save_under_popup = [](int w, int x1, int y1, int x2, int y2) {
        return Open_save_under_popup(w, x1, y1, x2, y2);
    };
    o.open_window = [](int screen, int kind, int x1, int y1, int x2, int y2, int& w) {
        return Open_window_with_id(screen, kind, x1, y1, x2, y2, w);
    };
    o.set_window_icon_symbol = [](int w, std::string_view p, int g, int a, int b) {
        return Set_window_icon_symbol(w, p, g, a, b);
    };
    o.close_save_under_popup = [](int w) { return Close_save_under_popup(w); };
    o.close_window = [](int w) { return Close_window(w); };
    o.reveal_window = [](int w) { return Reveal_window(w); };
    o.enter_menu_mode = [](int screen, int planes, int& w) { return Enter_menu_mode(screen, planes, w); };
    o.leave_menu_mode = [](int w) { return Leave_menu_mode(w); };
    o.take_button_event = [](ButtonEvent& e) { return Take_button_event(e); };
    o.take_iconic_event = [](IconicEvent& e) { return Take_iconic_event(e); };
    o.take_gone_event = [](std::int32_t& w) { return Take_gone_event(w); };
    o.take_repaint_event = [](RepaintEvent& e) { return Take_repaint_event(e); };
    o.take_notice = [](int& w, int& c) { return Take_notice_noop(w, c); };
    o.peek_button_event = [](ButtonEvent& e) { return Peek_button_event(e); };
    o.peek_iconic_event = [](IconicEvent& e) { return Peek_iconic_event(e); };
    o.peek_gone_event = [](std::int32_t& w) { return Peek_gone_event(w); };
    o.query_current_screen = [](int& s) { return Query_current_screen(s); };
    o.query_pending_kinds = [](std::uint32_t& m) { return Query_pending_kinds(m); };
    o.peek_repaint_event = [](RepaintEvent& e) { return Peek_repaint_event(e); };
    o.query_screens = [](ScreenTable s) { return Query_screens(s); };
    o.query_iconic = [](int w, int& f) { return Query_iconic(w, f); };
    o.peek_notice = [](int& w, int& c) { return Peek_notice_noop(w, c); };
    o.place_window = [](int w, int x1, int y1, int x2, int y2) { return Place_window(w, x1, y1, x2, y2); };
    o.query_pointer = [](int w, int& x, int& y, int& in) { return Query_pointer(w, x, y, in); };
    o.default_button_action = [](int w, int x, int y) { return Default_button_action(w, x, y); };
    o.set_window_feature = [](int w, int on) { return Set_window_feature(w, on); };
    o.set_size_limits = [](int w, int a, int b, int c, int d) { return Set_size_limits(w, a, b, c, d); };
    o.set_button_masks = [](int w, int m) { return Set_button_masks(w, m); };
    o.set_icon_position = [](int w, int x, int y) { return Set_icon_position(w, x, y); };
    o.set_collapsed_icon_symbol = [](int w, std::string_view p, int g) {
        return Set_collapsed_icon_symbol(w, p, g);
    };
    o.store_window_pair = [](int w, int a, int b) { return Store_window_pair(w, a, b); };
    o.set_window_option = [](int w, int a, int b) { return Set_window_option(w, a, b); };
    o.set_window_option2 = [](int w, int a, int b) { return Set_window_option2(w, a, b); };
    o.set_window_palette_use = [](int w, int on) { return Set_window_palette_use(w, on); };
    o.arm_timer = [](int ticks, int repeat, int& t) { return Arm_timer(ticks, repeat, t); };
    o.disarm_timer = [](int t) { return Disarm_timer(t); };
    o.deiconify_window = [](int w) { return Deiconify_window(w); };
    o.commit_window_options = [](int w) { return Commit_window_options(w); };
    o.await_first_kind = [](std::uint32_t m, std::uint32_t& k) { return Await_first_kind(m, k); };
    o.set_fill_pattern = [](int w, std::span<const std::uint32_t, 32> rows) {
        return Set_wide_fill_pattern(w, rows.data());
    };
    o.set_back_mode = [](int w, int m) { return Set_back_mode(w, m); };
    o.set_clip_box = [](int w, int x1, int y1, int x2, int y2) { return Set_clip_box(w, x1, y1, x2, y2); };
    o.define_cursor = [](int w, const void* b, const void* m, int hx, int hy) {
        return Define_pointer_shape(w, b, m, hx, hy);
    };
    o.draw_line_to = [](int w, int x, int y) { return Draw_line_to(w, x, y); };
    o.draw_bitmap = [](int w, int v, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> bits) {
        return Draw_bitmap(w, v, x1, y1, x2, y2, bits);
    };
    o.draw_string = [](int w, int font, int x, int y, std::string_view text) {
        return Draw_string(w, font, x, y, text);
    };
    o.set_fg_index = [](int w, std::uint32_t i) { return Set_fg_index(w, i); };
    o.flush_output = [](int w) { return Flush_output(w); };
    o.begin_update = [](int w) { return Begin_update(w); };
    o.draw_polyline = [](int w, std::span<const std::uint8_t> p, int n, int t) {
        return Draw_polyline(w, p, n, t);
    };
    o.set_line_style = [](int w, int s) { return Set_line_style(w, s); };
    o.move_pen = [](int w, int x, int y) { return Move_pen(w, x, y); };
    o.draw_point = [](int w, int x, int y) { return Draw_point(w, x, y); };
    o.fill_trapezoid = [](int w, int ya, int yb, int xa1, int xb1, int xa2, int xb2) {
        return Fill_trapezoid(w, ya, yb, xa1, xb1, xa2, xb2);
    };
    o.fill_rect = [](int w, int x1, int y1, int x2, int y2) { return Fill_rect(w, x1, y1, x2, y2); };
    o.end_update = [](int w) { return End_update(w); };
    o.sync_window = [](int w) { return Sync_window(w); };
    o.set_line_weight = [](int w, int weight) { return Set_line_weight(w, weight); };
    o.pop_pen_state = [](int w) { return Pop_pen_state(w); };
    o.push_pen_state = [](int w) { return Push_pen_state(w); };
    o.query_pointer_window = [](int& w, int& x, int& y, int& in) {
        return Query_pointer_window(w, x, y, in);
    };
    o.size_window_by_user = [](int w) { return Size_window_by_user(w); };
    o.query_window_screen = [](int w, int& s) { return Query_window_screen(w, s); };
    o.query_window_area = [](int w, int& x1, int& y1, int& x2, int& y2) {
        return Query_window_area(w, x1, y1, x2, y2);
    };
    o.load_font = [](std::string_view name, int& font) { return Load_font(name, font); };
    o.take_command_event = [](std::int32_t& v) { return Take_command_event(v); };
    o.peek_command_event = [](std::int32_t& v) { return Peek_command_event(v); };
    o.load_window_colours = [](int w, std::span<const ColourCell> cells) {
        return Load_window_colours(w, cells.data(), int(cells.size()));
    };
    return o;
}

void FIlib_reset() {
    FI_library& lib = state();
    lib.form_table.clear(); // forms die with their gadgets; windows are the tests' to reset
    lib = FI_library{};
    option_scanner() = FI_option_scanner{};
    fi_field_state_reset();
}

namespace {

/// Planes below which a screen counts as having few (drags sync their window twice).
constexpr int few_planes_limit = 6;
/// The fonts loaded at start: the fields' and the other gadgets' fall-backs.
constexpr float start_font_body_size = 15;

/// Uses the window layer's keyboard buffer, or gives it one of the library's own.
void take_key_buffer(FI_library& lib) {
    std::uint8_t* buffer = nullptr;
    int size = 0;
    if (winsys::Get_key_buffer(buffer, size) == 0 && buffer != nullptr) {
        lib.key_buffer = buffer;
        lib.key_buffer_size = size;
        return;
    }
    lib.own_key_buffer.assign(own_key_buffer_size, 0);
    lib.key_buffer = lib.own_key_buffer.data();
    lib.key_buffer_size = own_key_buffer_size;
    winsys::Set_key_buffer(lib.key_buffer, lib.key_buffer_size);
}

/// Builds the colour map of every screen with a colour table from its palette.
void map_screen_colours(const FI_library& lib) {
    std::vector<winsys::ColourCell> cells;
    for (int s = 0; s < winsys::screen_table_size; ++s) {
        const winsys::ScreenRecord& r = lib.screens[std::size_t(s)];
        if (r[sr_number] == -1 || !(r[sr_caps] & cap_colour_table)) continue;
        int first = 0, count = r[sr_colours];
        if (r[sr_caps] & cap_kept_from_first_slot) {
            first = r[sr_first_slot];
            count = r[sr_count];
        }
        if (count <= 0) continue;
        cells.assign(std::size_t(count), {});
        winsys::Read_palette(s, cells, first);
        fi_build_color_map(s, cells);
    }
}

/// Without screens the display is off, and the screen and font queries answer as if they worked.
void run_without_screens() {
    FI_library& lib = state();
    FIlib_disable_display();
    lib.ops.query_current_screen = [](int& screen) {
        screen = 0;
        return 0;
    };
    lib.ops.load_font = [](std::string_view, int& font) {
        font = 0;
        return 0;
    };
}

} // namespace

FI_status FIlib_init() {
    FI_library& lib = state();
    if (lib.initialised) return FI_ST_OK;
    lib.initialised = true;
    lib.ops = default_window_ops();
    lib.routines = default_routines();
    lib.form_table.resize(initial_form_slots);
    lib.window_forms.assign(form_window_limit + 1, nullptr);
    lib.save_restore_stack.clear();
    take_key_buffer(lib);
    lib.symbol_path = {std::string(library_symbol_directory)};
    lib.font_path = {std::string(library_font_directory)};
    if (lib.ops.query_screens(lib.screens) != 0)
        run_without_screens();
    else
        map_screen_colours(lib);
    int current = 0;
    lib.ops.query_current_screen(current);
    if (current >= 0 && current < winsys::screen_table_size) {
        const winsys::ScreenRecord& r = lib.screens[std::size_t(current)];
        lib.current_screen_width = r[sr_width];
        lib.current_screen_height = r[sr_height];
        lib.few_planes = r[sr_planes] < few_planes_limit;
    }
    lib.menu_mode = false;
    lib.save_restore_window = -1;
    lib.own_colours = false;
    float actual = 0;
    int font = 0;
    fi_find_font("mono821", start_font_body_size, actual, font);
    fi_find_font("dutch801", start_font_body_size, actual, font);
    return FI_ST_OK;
}

FI_window_ops& FIlib_window_ops() {
    return state().ops;
}

FI_routine_code& FIlib_routines() {
    return state().routines;
}

FI_status FIlib_disable_display() {
    state().display_disabled = true;
    return FI_ST_OK;
}

FI_status FIlib_enable_display() {
    state().display_disabled = false;
    return FI_ST_OK;
}

FI_status FIlib_is_display_disabled(int& flag) {
    flag = state().display_disabled ? 1 : 0;
    return FI_ST_OK;
}

FI_status FIlib_set_notify_hook(FI_notify_routine routine) {
    state().notify_hook = std::move(routine);
    return FI_ST_OK;
}

FI_status FIlib_get_notify_hook(FI_notify_routine& routine) {
    routine = state().notify_hook;
    return FI_ST_OK;
}

FI_status FIlib_get_press(std::uint64_t& press) {
    press = state().press;
    return FI_ST_OK;
}

FI_status FIlib_get_press_point(int& x, int& y) {
    x = state().press_x;
    y = state().press_y;
    return FI_ST_OK;
}

FI_press_scope::FI_press_scope(std::uint64_t press, int x, int y)
    : before_(state().press), before_x_(state().press_x), before_y_(state().press_y) {
    state().press = press;
    state().press_x = x;
    state().press_y = y;
}

FI_press_scope::~FI_press_scope() {
    state().press = before_;
    state().press_x = before_x_;
    state().press_y = before_y_;
}

FI_status FIlib_set_keyboard_buffer(std::uint8_t* buffer, int size) {
    if (size < 0) return FI_ST_KEYBOARD_BUFFER; // the window layer would refuse it; keep ours
    if (winsys::Set_key_buffer(buffer, size) != 0) return FI_ST_KEYBOARD_BUFFER;
    state().key_buffer = buffer;
    state().key_buffer_size = size;
    return FI_ST_OK;
}

FI_status FIlib_get_keyboard_buffer(std::uint8_t*& buffer, int& size) {
    buffer = state().key_buffer;
    size = state().key_buffer_size;
    return FI_ST_OK;
}

int FIlib_count_shown_forms() {
    return state().shown_forms;
}

FI_status FIlib_get_form_by_window(int window, FI_form*& form) {
    FI_library& lib = state();
    form = nullptr;
    if (window < 0 || window > form_window_limit) return FI_ST_NO_SUCH_FORM;
    if (!lib.save_restore_stack.empty())
        form = lib.save_restore_stack.back();
    else if (std::size_t(window) < lib.window_forms.size())
        form = lib.window_forms[std::size_t(window)];
    return form ? FI_ST_OK : FI_ST_NO_SUCH_FORM;
}

FI_status FIlib_find_form_by_name(std::string_view name, FI_form*& form) {
    form = nullptr;
    if (name.empty()) return FI_ST_NO_SUCH_FORM;
    FI_form* last = nullptr;
    for (auto& slot : state().form_table) {
        if (!slot || slot->file_name != name) continue;
        if (slot->window >= 0) {
            form = slot.get();
            return FI_ST_OK;
        }
        last = slot.get();
    }
    form = last;
    return form ? FI_ST_OK : FI_ST_NO_SUCH_FORM;
}

FI_status fi_check_form(const FI_form* form) {
    if (form == nullptr) return FI_ST_NO_SUCH_FORM;
    for (auto& slot : state().form_table)
        if (slot.get() == form) return FI_ST_OK;
    return FI_ST_NO_SUCH_FORM;
}

FI_status fi_check_gadget(const FI_form* form, int label) {
    if (fi_check_form(form) != FI_ST_OK) return FI_ST_NO_SUCH_FORM;
    return fi_find_gadget(const_cast<FI_form*>(form), label) ? FI_ST_OK : FI_ST_NO_SUCH_GADGET;
}

} // namespace forms
