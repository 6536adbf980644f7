#include "pn/display_sets/manip_form.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "base/natural_order.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/assign_form.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/move_form.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/form_points.hpp"
#include "winsys/colours.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"

namespace {

namespace g = dsmanip_gadget;
namespace col = dsmanip_column;

constexpr std::string_view off_text = "   -";
/// Two blanks and the list font's check mark, three cells wide.
constexpr std::string_view on_text = "  \x96\x97\x98";
constexpr int answer_running = 0, answer_cancelled = 1, answer_applied = 2;

struct form_state {
    dset_manip_form_hooks hooks;
    forms::FI_form* form = nullptr;
    std::optional<dset_edit_session> edit;
    int answer = answer_running;
    int done = pn::form_running; ///< the modal loop's word, set by accept and cancel
    int armed = 0;               ///< the column whose "edit" button is on, 0 for none
    /// The press on the list, by the library's number, that a wait made during its handling reports
    /// as done at once; 0 for none.
    std::uint64_t report_press = 0;
    /// A press on the list below its last row, which switches no cell; 0 for none.
    std::uint64_t press_below_rows = 0;
};

form_state& S() {
    static form_state s;
    return s;
}

dset_edit* copy_of(int id) {
    auto& e = S().edit;
    if (!e || id < 0 || id > dset_id_max) return nullptr;
    auto& c = e->sets[std::size_t(id)];
    return c ? &*c : nullptr;
}

/// The flag of a list column, on an edit copy or a live record.
template <typename Set> auto& flag_of(Set& set, int column) {
    switch (column) {
    case col::hide:
        return set.hide;
    case col::wire:
        return set.wire;
    case col::dim:
        return set.dim;
    case col::colour:
        return set.colour_flag;
    default:
        return set.move;
    }
}

std::uint8_t change_bit(int column) {
    static constexpr std::array<std::uint8_t, 5> bits{
        dset_changed::hide, dset_changed::wire, dset_changed::dim, dset_changed::colour, dset_changed::move};
    return bits[std::size_t(column - col::hide)];
}

/// An "on" colour cell carries its set's id after a marker byte; the text-drawing routine below
/// shows it as a swatch of the set's colour after two blanks.
constexpr char swatch_marker = '\xFF';
/// The list font's swatch: fill characters 0x0F, 0x10 (a colour cell's text) and 0x11 after them,
/// drawn over the outline characters 0x12, 0x13, 0x14.
constexpr std::string_view swatch_outline = "  \x12\x13\x14";
constexpr char swatch_fill_end = '\x11';
constexpr std::uint32_t swatch_black = 0x000000;

std::string cell_on_text(int id, int column) {
    if (column != col::colour) return std::string(on_text);
    std::string text{swatch_marker, char((id >> 7) | 0x80), char((id & 0x7F) | 0x80)};
    text += "  \x0F\x10";
    return text;
}

using draw_string_fn = std::function<int(int window, int font, int x, int y, std::string_view text)>;

draw_string_fn& plain_draw_string() {
    static draw_string_fn plain;
    return plain;
}

/// The colour of the set whose id a swatch text carries: its edit copy's while the form runs.
std::uint32_t swatch_colour(std::string_view text) {
    const int id = ((std::uint8_t(text[1]) << 7) & 0x3FFF) | (std::uint8_t(text[2]) & 0x7F);
    if (const dset_edit* c = copy_of(id)) return c->colour;
    const dset_record* r = dset_get(id);
    return r ? r->colour : 0;
}

/// Draws texts as the window layer does, except a swatch text: after its two blanks the outline
/// characters in black, then the fill characters over them in the set's colour. The list font
/// carries both as a box three cells wide.
int draw_string_with_swatch(int window, int font, int x, int y, std::string_view text) {
    auto& plain = plain_draw_string();
    if (!plain) return 0;
    if (text.size() <= 3 || text[0] != swatch_marker) return plain(window, font, x, y, text);
    const std::size_t length = text.size() - 2;
    int mode = winsys::colour_mode_index;
    winsys::Query_colour_mode(window, mode);
    winsys::Set_colour_mode(window, winsys::colour_mode_rgb);
    winsys::Set_fg_colour(window, 0, swatch_black);
    plain(window, font, x, y, std::string(swatch_outline).substr(0, length));
    winsys::Set_fg_colour(window, 0, swatch_colour(text));
    plain(window, font, x, y, (std::string(text.substr(3)) + swatch_fill_end).substr(0, length));
    winsys::Set_colour_mode(window, mode);
    return 0;
}

/// The swatch routine takes the window layer's text drawing for every form, once.
void install_swatch_drawing() {
    if (plain_draw_string()) return;
    auto& draw_string = forms::FIlib_window_ops().draw_string;
    if (!draw_string) return;
    plain_draw_string() = draw_string;
    draw_string = draw_string_with_swatch;
}

using await_fn = std::function<int(std::uint32_t mask, std::uint32_t& kind)>;

await_fn& plain_wait() {
    static await_fn plain;
    return plain;
}

/// The library's wait for events, for every form. A press on the list has started the keyboard
/// entry of the cell it hit, whose loop waits for the next event: told of a button event at once,
/// which is no press in that cell, the entry ends there and the cell acts on the press itself.
/// Only a wait made while that press is handled takes the report; once no press is handled any
/// more, a report still left is dropped.
int wait_reporting_press(std::uint32_t mask, std::uint32_t& kind) {
    auto& s = S();
    if (s.report_press) {
        std::uint64_t press = 0;
        forms::FIlib_get_press(press);
        if (press == 0) {
            s.report_press = 0;
        } else if (press == s.report_press && (mask & winsys::EV_BUTTON)) {
            s.report_press = 0;
            kind = winsys::EV_BUTTON;
            return 0;
        }
    }
    return plain_wait()(mask, kind);
}

/// The wait above takes the library's place for the rest of the run (again after the library was
/// started afresh, as tests do).
void install_press_report() {
    using wait_routine = int (*)(std::uint32_t, std::uint32_t&);
    auto& wait = forms::FIlib_window_ops().await_first_kind;
    if (!wait) return;
    if (const wait_routine* installed = wait.target<wait_routine>();
        installed && *installed == wait_reporting_press)
        return;
    plain_wait() = wait;
    wait = wait_reporting_press;
}

std::string cell_text(int row, int column) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(S().form, g::list, row, column, 64, text, select, position);
    return text;
}

int row_id(int row) {
    const std::string t = cell_text(row, col::id);
    try {
        return std::stoi(t);
    } catch (...) {
        return -1;
    }
}

/// The copy's flag for the column, and its change bit against the live record.
void flag_update(int row, int column, bool value) {
    const int id = row_id(row);
    dset_edit* c = copy_of(id);
    const dset_record* live = dset_get(id);
    if (!c || !live) return;
    flag_of(*c, column) = value;
    std::uint8_t& bits = dset_change_byte(id);
    bits = value != flag_of(*live, column) ? std::uint8_t(bits | change_bit(column))
                                           : std::uint8_t(bits & ~change_bit(column));
}

/// Whether the flag may be on: a colour needs a material, a move needs move values.
bool can_set(const dset_edit& c, int column) {
    if (column == col::colour) return c.material.has_value();
    if (column == col::move) return c.has_move;
    return true;
}

void set_cell(int row, int column, bool on) {
    const int id = row_id(row);
    dset_edit* c = copy_of(id);
    if (!c) return;
    on = on && can_set(*c, column);
    forms::FIfield_set_text(S().form, g::list, row, column,
                            on ? cell_on_text(id, column) : std::string(off_text), 0);
    flag_update(row, column, on);
}

int row_count() {
    int n = 0;
    forms::FIfield_get_row_count(S().form, g::list, n);
    return n;
}

void fill_list() {
    forms::FI_form* f = S().form;
    forms::FIfield_set_row_count(f, g::list, 0);
    std::vector<int> ids;
    for (int id = 0; id < dset_slot_count; ++id)
        if (copy_of(id)) ids.push_back(id);
    int by_id = 0;
    forms::FIgad_get_state(f, g::sort_by_id, by_id);
    if (!by_id)
        std::stable_sort(ids.begin(), ids.end(), [](int a, int b) {
            return base::natural_cmp(dset_get(a)->name, dset_get(b)->name) < 0;
        });
    int row = 0;
    for (int id : ids) {
        const dset_edit& c = *copy_of(id);
        forms::FIfield_set_text(f, g::list, row, col::id, base::format("%4d", id), 0);
        forms::FIfield_set_text(f, g::list, row, col::name, dset_get(id)->name, 0);
        for (int column = col::hide; column <= col::move; ++column)
            forms::FIfield_set_text(f, g::list, row, column,
                                    flag_of(c, column) ? cell_on_text(id, column) : std::string(off_text), 0);
        ++row;
    }
}

void set_gadgets_from_settings() {
    const auto& d = dset_settings();
    forms::FI_form* f = S().form;
    forms::FIgad_set_state(f, g::default_hide, d.default_hide);
    forms::FIgad_set_state(f, g::default_wire, d.default_wire);
    forms::FIgad_set_state(f, g::default_dim, d.default_dim);
    forms::FIgad_set_state(f, g::main_view_only, d.main_view_only);
}

int gadget_state(int label) {
    int v = 0;
    forms::FIgad_get_state(S().form, label, v);
    return v;
}

void accept() {
    auto& s = S();
    const int views = dset_edit_commit(*s.edit);
    pn::erase_form_front(s.form);
    if (s.hooks.view_update)
        for (int v = 0; v < 3; ++v)
            if (views & (1 << v)) s.hooks.view_update(v);
    s.edit.reset();
    s.answer = answer_applied;
    s.done = pn::form_accepted;
}

void cancel() {
    auto& s = S();
    dset_set_default_hide(s.edit->saved_hide);
    dset_set_default_wire(s.edit->saved_wire);
    dset_set_default_dim(s.edit->saved_dim);
    dset_set_main_view_only(s.edit->saved_main_view_only);
    set_gadgets_from_settings();
    pn::erase_form_front(s.form);
    s.edit.reset();
    dset_clear_change_bytes();
    s.answer = answer_cancelled;
    s.done = pn::form_cancelled;
}

/// The move values of the row's set, edited in the position form with this form out of the way.
void edit_move(int row, bool set_flag) {
    auto& s = S();
    const int id = row_id(row);
    dset_edit* c = copy_of(id);
    pn::erase_form_front(s.form);
    const bool had_move = c->has_move;
    const bool edited = s.hooks.edit_move ? s.hooks.edit_move(*c, dset_get(id)->name) : false;
    forms::FIgad_set_off(s.form, g::move_edit);
    if (edited || had_move != c->has_move) dset_change_byte(id) |= dset_changed::move_values;
    if (set_flag) set_cell(row, col::move, c->has_move);
    pn::display_form_front(s.form);
}

/// The material of the row's set, chosen in the assign form with this form out of the way. With
/// set_flag the colour cell follows: on when the set now has a material.
void edit_material(int row, bool set_flag) {
    auto& s = S();
    const int id = row_id(row);
    dset_edit* c = copy_of(id);
    pn::erase_form_front(s.form);
    if (s.hooks.edit_material)
        s.hooks.edit_material(*c, dset_get(id)->name);
    else
        dset_assign_material(*c, dset_get(id)->name);
    forms::FIgad_set_off(s.form, g::colour_edit);
    if (!set_flag) {
        dset_change_byte(id) |= dset_changed::material;
    } else if (c->material) {
        set_cell(row, col::colour, true);
        dset_change_byte(id) |= dset_changed::material;
    } else {
        forms::FIfield_set_text(s.form, g::list, row, col::colour, std::string(off_text), 0);
    }
    pn::display_form_front(s.form);
}

int edit_button(int column) {
    return column == col::colour ? g::colour_edit : g::move_edit;
}

/// Whether a point of the form's window lies below the list's last row (the list's columns reach
/// further down than its rows, and a press there puts the cursor in the last row).
bool below_the_rows(int y) {
    forms::FI_gadget* list = forms::fi_find_gadget(S().form, g::list);
    forms::FI_gadget* first = list ? forms::fi_mcol_column(*list, 0) : nullptr;
    if (!first) return false;
    const forms::FI_field_part& f = forms::fi_field(*first);
    if (f.row_height <= 0) return false;
    const int top = forms::fi_field_text_box(*first).y1;
    return y >= top && f.top_row + (y - top) / f.row_height >= f.row_count;
}

/// Called before the list follows a press, and before an entry that a key or a scheduled start
/// brings to it, which is no press to report.
void list_initial_notify() {
    auto& s = S();
    forms::FIlib_get_press(s.report_press);
    int x = 0, y = 0;
    forms::FIlib_get_press_point(x, y);
    s.press_below_rows = s.report_press && below_the_rows(y) ? s.report_press : 0;
}

void list_pressed() {
    auto& s = S();
    std::uint64_t press = 0;
    forms::FIlib_get_press(press);
    if (press && press == s.press_below_rows) return;
    int row = 0, position = 0, column = 0;
    forms::FIfield_get_active_row(s.form, g::list, row, position);
    forms::FImcol_get_active_col(s.form, g::list, column, position);
    dset_edit* c = copy_of(row_id(row));
    if (column < col::hide || column > col::move || !c) return;
    if (s.armed && s.armed != column) {
        forms::FIgad_set_off(s.form, edit_button(s.armed));
        s.armed = 0;
    }
    if (s.armed == col::move) {
        s.armed = 0;
        edit_move(row, false);
        return;
    }
    if (s.armed == col::colour) {
        s.armed = 0;
        edit_material(row, false);
        return;
    }
    if (column == col::colour && !c->material) {
        edit_material(row, true);
        return;
    }
    if (column == col::move && !c->has_move) {
        edit_move(row, true);
        return;
    }
    set_cell(row, column, cell_text(row, column).substr(0, 7) == off_text);
}

} // namespace

void dset_manip_form_set_hooks(dset_manip_form_hooks hooks) {
    S().hooks = std::move(hooks);
}
forms::FI_form* dset_manip_form() {
    return S().form;
}

void dset_manip_form_notify(int, int gadget, double, forms::FI_form*) {
    auto& s = S();
    if (!s.edit) return;
    switch (gadget) {
    case g::accept:
        accept();
        return;
    case g::cancel:
        cancel();
        return;
    default:
        break;
    }
    pn::busy_cursor_over_form(s.form);
    switch (gadget) {
    case g::hide_all:
    case g::wire_all:
    case g::dim_all:
        for (int r = 0; r < row_count(); ++r)
            set_cell(r, (gadget - g::hide_all) / 2 + col::hide, true);
        break;
    case g::hide_clear:
    case g::wire_clear:
    case g::dim_clear:
    case g::colour_clear:
    case g::move_clear:
        for (int r = 0; r < row_count(); ++r)
            set_cell(r, (gadget - g::hide_clear) / 2 + col::hide, false);
        break;
    case g::main_view_only:
        dset_set_main_view_only(gadget_state(g::main_view_only));
        break;
    case g::default_hide:
        dset_set_default_hide(gadget_state(g::default_hide));
        break;
    case g::default_wire:
        dset_set_default_wire(gadget_state(g::default_wire));
        break;
    case g::default_dim:
        dset_set_default_dim(gadget_state(g::default_dim));
        break;
    case g::move_edit:
        s.armed = col::move;
        break;
    case g::colour_edit:
        s.armed = col::colour;
        break;
    case g::sort_by_id:
        fill_list();
        break;
    case g::list:
        list_pressed();
        break;
    default:
        break;
    }
    pn::normal_cursor_over_form(s.form);
}

int manipulate_display_set() {
    auto& s = S();
    s.answer = answer_running;
    if (!s.form) {
        forms::FI_form* form = nullptr;
        if (!pn::create_app_form(dset_manip_form_label, dset_manip_form_file, dset_manip_form_notify, form,
                                 true))
            return 0;
        s.form = form;
        install_swatch_drawing();
        install_press_report();
        forms::FIf_set_initial_notify_routine(form, [](int, int gadget, double, forms::FI_form*) {
            if (gadget == g::list) list_initial_notify();
        });
    }
    set_gadgets_from_settings();
    dset_assign_form_create();
    pn::mat_define_form_create();
    s.armed = 0;
    s.edit = dset_edit_begin();
    fill_list();
    pn::display_form_front(s.form);
    s.done = pn::form_running;
    if (s.hooks.run_modal)
        s.hooks.run_modal(s.form, s.done);
    else
        pn::run_form_modal(s.form, s.done);
    // The loop ends without an answer only when the frame is gone.
    if (s.answer == answer_running && s.edit) cancel();
    return s.answer == answer_applied ? 1 : 0;
}

void dset_manip_form_reset() {
    auto& s = S();
    if (s.form) forms::FIf_destroy(s.form);
    auto hooks = std::move(s.hooks);
    s = form_state{};
    s.hooks = std::move(hooks);
}
