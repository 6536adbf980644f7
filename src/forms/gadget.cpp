// Gadget records: creation, definition, deletion, two-state values, linked gadgets, reset and
// moving.
#include <algorithm>
#include <cstdlib>

#include "base/format.hpp"
#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"

namespace forms {
namespace {

/// Members of a new group's list.
constexpr std::size_t initial_group_slots = 32;
/// Longest field text a linked gadget receives.
constexpr std::size_t linked_field_text_limit = 200;

// Counts the nested calls of fi_update_linked_gadget, so that the outermost one knows when to
// clear the list of visited labels.
int& linked_depth() {
    static int depth = 0;
    return depth;
}

// A group hands the text on to its members, through nested groups too; a type without a hook
// ignores it.
void take_linked(FI_gadget& target, std::string_view text) {
    if (target.type == FI_KIND_GROUP) {
        fi_for_each_member(target, [&](FI_gadget& m) { take_linked(m, text); });
        return;
    }
    if (const auto& take = fi_type_ops(target.type).take_linked_text) take(target, text);
}

} // namespace

// The format gives six decimals, so 1.5 becomes "1.500000".
std::string fi_lf(double value) {
    return base::format("%lf", value);
}

// Gives -1 for a gadget without a form, the same value a form holds while it has no window.
int fi_gadget_window(const FI_gadget& gadget) {
    return gadget.form ? gadget.form->window : -1;
}

// The form owns the new gadget, and the pointer handed back is just for use. A label of 0 or more
// goes into a slot of the root; a negative label, or a form still without a root, goes to the
// loose parts. Without a form the gadget is freed again and the call fails with a null pointer.
FI_status fi_create_gadget(FI_form* form, int type, int label, FI_gadget*& gadget) {
    gadget = nullptr;
    if (type < 0 || type >= gadget_type_count) return FI_ST_WRONG_TYPE;
    fi_ensure_type_ops();
    auto g = std::make_unique<FI_gadget>();
    g->type = FI_gadget_type(type);
    switch (g->type) {
    case FI_KIND_GROUP:
        g->members.slots.resize(initial_group_slots);
        break;
    case FI_KIND_TOGGLE:
    case FI_KIND_BUTTON:
        g->justification = FI_CENTER;
        break;
    case FI_KIND_CHECK:
        g->check.box = 20;
        break;
    case FI_KIND_DIAL:
        g->dial.increment = 1.0f;
        g->dial.direction = -1;
        break;
    case FI_KIND_LINE:
    case FI_KIND_RECTANGLE:
        g->line.style = -1;
        break;
    default:
        break;
    }
    g->label = label;
    g->form = form;
    g->background = -1;
    g->linked_label = -1;
    if (g->type == FI_KIND_SCROLLBAR) fi_make_scroll_parts(*g);
    // Taken before the moves below, which leave g empty.
    FI_gadget* raw = g.get();
    if (label >= 0 && form && form->root) {
        FI_member_list& root = form->root->members;
        const std::size_t slot = fi_group_free_slot(root);
        g->group = form->root.get();
        root.slots[slot] = std::move(g);
    } else if (form) {
        form->loose_parts.push_back(std::move(g)); // until its owner takes it (fi_take_part)
    } else {
        return FI_ST_BAD_VALUE;
    }
    gadget = raw;
    return FI_ST_OK;
}

// Makes a gadget that the caller owns, entered neither in the root nor among the loose parts. The
// type is not checked, and apart from a button's centring no defaults for the type are set, so the
// caller must fill them in.
std::unique_ptr<FI_gadget> fi_new_part(FI_form* form, int type, int label) {
    auto g = std::make_unique<FI_gadget>();
    g->type = FI_gadget_type(type);
    g->label = label;
    g->form = form;
    g->background = -1;
    g->linked_label = -1;
    if (g->type == FI_KIND_BUTTON) g->justification = FI_CENTER;
    return g;
}

// Finds the part by its address and gives its ownership to the caller, or null when the form does
// not hold it.
std::unique_ptr<FI_gadget> fi_take_part(FI_form* form, FI_gadget* part) {
    for (auto& p : form->loose_parts)
        if (p.get() == part) {
            std::unique_ptr<FI_gadget> out = std::move(p);
            // Removes the slot just emptied by the move. Erasing invalidates the loop's iterators,
            // so the function must return straight after it.
            std::erase(form->loose_parts, nullptr);
            return out;
        }
    return nullptr;
}

// With release set, labels go back to the form's counters, and a group loses its members but stays
// itself. Without it, a group goes together with its members and the counters are untouched.
void fi_delete_gadget(FI_gadget* gadget, bool release) {
    if (gadget->type == FI_KIND_GROUP) {
        if (release) {
            fi_for_each_member_all(*gadget, [](FI_gadget& m) { fi_delete_gadget(&m, true); });
            return;
        }
        fi_for_each_member_all(*gadget, [](FI_gadget& m) { fi_delete_gadget(&m, false); });
        std::unique_ptr<FI_gadget> self = fi_detach(gadget);
        return;
    }
    FI_form* form = gadget->form;
    // Erasing comes first, while the gadget still has its glyphs and its place in the form.
    if (form && form->window >= 0) fi_erase_gadget(*gadget);
    if (const auto& rel = fi_type_ops(gadget->type).release) rel(*gadget);
    fi_free_glyphs(*gadget);
    const int label = gadget->label;
    // Holds the gadget until the function returns and frees it then, so the caller's pointer is
    // dead afterwards. A part found neither in a group nor among the loose parts is not freed
    // here.
    std::unique_ptr<FI_gadget> owned =
        gadget->group ? fi_detach(gadget) : (form ? fi_take_part(form, gadget) : nullptr);
    if (release && form) {
        // Moves the counter back to the freed label: with 310 next, freeing 300 makes 300 next,
        // unless first_free_label is higher. Negative labels count downwards, so with -5 next,
        // freeing -2 makes -2 next.
        if (label > 0 && label < form->next_free_label)
            form->next_free_label = std::max(label, first_free_label);
        if (label < 0 && label > form->next_free_negative_label) form->next_free_negative_label = label;
    }
}

// Copies a definition into a gadget that already exists. Null strings leave the present ones
// alone, while numbers and colours are overwritten. A slider's range and display bits must be set
// before the call, as the definition does not carry them.
void fi_define_gadget(FI_gadget& g, const FI_gadget_def& def) {
    g.x1 = def.x1;
    g.y1 = def.y1;
    g.x2 = def.x2;
    g.y2 = def.y2;
    g.base_width = float(def.x2 - def.x1);
    g.base_height = float(def.y2 - def.y1);
    g.attributes = g.default_attributes = def.attributes;
    g.value = g.default_value = def.value;
    if (def.text) {
        g.text = def.text;
        g.has_text = true;
        g.text_length = int(g.text.size());
    }
    if (def.command) g.command = def.command;
    if (def.second_command) g.second_command = def.second_command;
    if (def.font_name) g.font_name = def.font_name;
    g.body_size = def.body_size;
    g.user = def.user;
    g.colour = def.colour;
    g.on_colour = def.on_colour;
    g.second_off_colour = def.second_off_colour;
    g.second_on_colour = def.second_on_colour;
    g.glyphs[0].character = def.symbol;
    g.glyphs[2].character = def.off_symbol;
    g.next_label = def.next_label;
    g.symbol_scale_x = g.symbol_scale_y = 1.0f;
    g.previous_label = 0;
    // A reversed slider keeps its value mirrored within its range: with low 0 and high 100, a
    // given 30 is stored as 70.
    if (g.type == FI_KIND_SLIDER && (g.slider.display & FI_REVERSED))
        g.value = g.default_value = g.slider.high + g.slider.low - g.value;
    // The height of a text follows from its font and lines, not from the definition: a font height
    // of 14 and three lines put y2 at y1 plus 42. The font must be mapped before the text can be
    // measured.
    if (g.type == FI_KIND_TEXT) {
        FI_font_choice choice;
        fi_lib().routines.map_font(g.font_name, g.body_size, g.type, choice);
        g.font = choice.font;
        g.char_set = choice.char_set;
        FI_text_size size;
        fi_lib().routines.measure_text(g.font, g.text, size, g.char_set);
        g.content_height = size.font_height;
        fi_count_text_lines(g);
        g.y2 = g.y1 + float(g.content_height * g.line_count);
    }
}

namespace {

/// Gives a two-state gadget its new state, fitted again first when `refit` is set, and redraws it.
/// The members of a group take the state without a refit.
void set_state(FI_gadget& g, int state, bool refit) {
    if (g.type == FI_KIND_GROUP || g.type == FI_KIND_COLUMNS) {
        fi_for_each_member(g, [&](FI_gadget& m) { set_state(m, state, false); });
        return;
    }
    // A gadget already in this state is neither redrawn nor passed on, which also ends any call
    // that comes back here for it with the same state.
    if (state == int(g.value)) return;
    g.value = state;
    // Fitting may change the box, so it has to come before the drawing.
    if (refit) fi_fit_gadget(g);
    if (g.drawn) fi_draw_gadget(g, fi_gadget_window(g));
    // Runs only when the gadget is turned on; turning one off leaves the others alone.
    if (state != 0) fi_single_select(g);
    fi_update_linked_gadget(g);
}

} // namespace

void fi_set_state(FI_gadget& g, int state) {
    set_state(g, state, false);
}

void fi_set_state_and_fit(FI_gadget& g, int state) {
    set_state(g, state, true);
}

// Sends the gadget's value as text to the gadget or group its link names. The visited list stops
// cycles: if 5 links to 7 and 7 back to 5, then 7 takes the text, 5 takes it from 7, and the next
// step finds 7 already listed and returns.
void fi_update_linked_gadget(FI_gadget& g) {
    if (g.linked_label < 0 || !g.form) return;
    FI_library& lib = fi_lib();
    // A type's own hook decides the text first; failing that, a text gadget gives its text and
    // other types give their value as a number.
    if (const auto& text_of = fi_type_ops(g.type).linked_text)
        lib.value_text = text_of(g);
    else if (g.type == FI_KIND_TEXT)
        lib.value_text = g.text;
    else
        lib.value_text = fi_lf(g.value);
    if (g.type == FI_KIND_FIELD || g.type == FI_KIND_COLUMNS)
        if (lib.value_text.size() > linked_field_text_limit) lib.value_text.resize(linked_field_text_limit);
    const int target_label = g.linked_label;
    if (std::find(lib.linked_visited.begin(), lib.linked_visited.end(), target_label) !=
        lib.linked_visited.end())
        return;
    lib.linked_visited.push_back(target_label);
    FI_gadget* target = fi_find_gadget(g.form, target_label);
    ++linked_depth();
    if (target) {
        // Copied because a nested update through the target overwrites the shared value_text while
        // the hooks still read a view of it.
        const std::string text = lib.value_text;
        take_linked(*target, text);
    }
    // Reached even when the label names no gadget, so the count stays balanced and the next change
    // starts with an empty list.
    if (--linked_depth() == 0) lib.linked_visited.clear();
}

// The three bits are independent: with both second bits set, the second command runs twice, first
// with 0 and then with 1.
void fi_run_gadget_commands(FI_gadget& g) {
    FI_library& lib = fi_lib();
    if (g.has(FI_ATTR_RUN_COMMAND) && !g.command.empty()) lib.routines.run_command(2, g.command, g.form);
    if (g.has(FI_ATTR_RUN_SECOND_AS_0) && !g.second_command.empty())
        lib.routines.run_command(0, g.second_command, g.form);
    if (g.has(FI_ATTR_RUN_SECOND_AS_1) && !g.second_command.empty())
        lib.routines.run_command(1, g.second_command, g.form);
}

namespace {

// Restores value and attributes, and does nothing, not even a redraw, when both already match
// their defaults. The reshow gadget is left alone unless its form is of the save/restore kind.
void reset_plain(FI_gadget& g) {
    if (g.label == FI_LABEL_RESHOW && g.form && !(g.form->attributes & FI_FORM_SAVE_RESTORE)) return;
    if (g.value == g.default_value && g.attributes == g.default_attributes) return;
    // A gadget whose default is hidden must be erased while its old value and attributes still
    // describe what is on the screen.
    if (g.drawn && (g.default_attributes & FI_ATTR_HIDDEN)) fi_erase_gadget(g);
    g.value = g.default_value;
    g.attributes = g.default_attributes;
    if (g.drawn) fi_draw_gadget(g, fi_gadget_window(g));
}

} // namespace

void fi_reset_gadget(FI_gadget& g) {
    switch (g.type) {
    case FI_KIND_GROUP:
        fi_for_each_member(g, [](FI_gadget& m) { fi_reset_gadget(m); });
        return;
    case FI_KIND_FIELD:
    case FI_KIND_COLUMNS:
        if (g.drawn && (g.default_attributes & FI_ATTR_HIDDEN)) fi_erase_gadget(g);
        g.attributes = g.default_attributes;
        if (g.drawn) fi_draw_gadget(g, fi_gadget_window(g));
        fi_field_reset(g); // back to the default rows
        return;
    case FI_KIND_SCROLLBAR:
        if (g.scroll) {
            // The puck and the buttons are gadgets of their own and are reset before the scrollbar
            // joins the slider's path.
            if (g.scroll->puck) fi_reset_gadget(*g.scroll->puck);
            for (auto& b : g.scroll->buttons)
                if (b) fi_reset_gadget(*b);
        }
        [[fallthrough]];
    case FI_KIND_SLIDER:
    case FI_KIND_DIAL: {
        // Stays null for a scrollbar without its scroll part, and the call below is then skipped.
        const FI_notify_routine* drag = g.type == FI_KIND_SLIDER ? &g.slider.drag
                                        : g.type == FI_KIND_DIAL ? &g.dial.drag
                                                                 : (g.scroll ? &g.scroll->drag : nullptr);
        if (drag && *drag && g.form) (*drag)(g.form->label, g.label, g.value, g.form);
        fi_update_linked_gadget(g);
        reset_plain(g);
        return;
    }
    default:
        reset_plain(g);
        return;
    }
}

// Shifts a gadget by whole units without changing its size. For a group the members move, and the
// group's own box is not touched.
void fi_move_gadget(FI_gadget& g, int dx, int dy) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member_all(g, [&](FI_gadget& m) { fi_move_gadget(m, dx, dy); });
        return;
    }
    g.x1 += float(dx);
    g.x2 += float(dx);
    g.y1 += float(dy);
    g.y2 += float(dy);
    // The columns of a multi-column field keep boxes of their own, which move with it.
    if (g.type == FI_KIND_COLUMNS)
        fi_mcol_each_column(g, [dx, dy](FI_gadget& c) {
            c.x1 += float(dx);
            c.x2 += float(dx);
            c.y1 += float(dy);
            c.y2 += float(dy);
        });
    // These types have inner parts placed from the gadget's box, so this step must follow the
    // shift; the factors of 1.0 keep the size.
    if (g.type == FI_KIND_DIAL || g.type == FI_KIND_SCROLLBAR || g.type == FI_KIND_FIELD ||
        g.type == FI_KIND_COLUMNS)
        fi_scale_gadget(g, 1.0, 1.0); // lays its parts out again
}

} // namespace forms
