/*
 * Runs the small dialogs for moving, copying, grouping and renaming views, frame arithmetic, the
 * background colour and the recall masks. Each opener creates a form whose callback sets a local
 * done, fills the gadgets, then blocks until done is nonzero: 1 for accept, -1 for cancel, while
 * -2 is returned at once when no form could be made. Entries are checked inside the callback, and
 * a refused entry leaves done at 0, which keeps the form open. Callbacks hold references to locals
 * of the opener, so the form is destroyed before the opener returns. The frame operator and
 * operand last used are kept between openings.
 */
#include "pn/saved_views/forms_small.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/keyframes.hpp"

namespace {

small_forms_state& state_store() {
    static small_forms_state state;
    return state;
}

// Gadgets of the move and copy forms.
namespace move_gadget {
constexpr int title = 11;
constexpr int source_group = 14;
constexpr int destination = 15;
constexpr int first_line = 17, last_line = 21;
constexpr int source_view = 24;
constexpr int new_name = 25;
constexpr int view_first_line = 27, view_last_line = 31;
} // namespace move_gadget

// Gadgets of the new-group and rename forms.
namespace group_gadget {
constexpr int name = 13;
constexpr int kind = 14;
constexpr int old_name = 15;
constexpr int description = 16;
constexpr int rename_first_line = 19, rename_last_line = 23;
} // namespace group_gadget

// Gadgets of the frame arithmetic form.
namespace frame_gadget {
constexpr int apply = 2;
constexpr int use_range = 12;
constexpr int operand = 14;
constexpr int count = 15;
constexpr int start = 20;
constexpr int stop = 22;
constexpr int first_line = 23, last_line = 27;
constexpr int op = 33;
} // namespace frame_gadget

// The partial-recall form: check first_check + i shows bit i.
namespace recall_gadget {
constexpr int title = 11;
constexpr int first_check = 12;
constexpr int bits = 16;
constexpr int first_line = 31, last_line = 34;
} // namespace recall_gadget

// The colour form's bar, in window pixels.
namespace colour_bar {
constexpr int x = 15, y = 50, width = 450, height = 90;
constexpr int button = 1;
constexpr int transition_held = 1;
constexpr int transition_click = 2;
} // namespace colour_bar

constexpr std::string_view no_destination = "   Must specify a desitination group.";
constexpr std::string_view no_such_destination = "   No view group has that name.";
constexpr std::string_view new_name_missing = "     Must specify a new group name.";
constexpr std::string_view new_name_taken = "     New group name must be unique.";

const std::vector<std::string> operator_rows{" + ", " - ", " * ", " / "};

// Runs a shown form to its end and destroys it.
int run_and_destroy(forms::FI_form* form, int& done) {
    forms::FIf_show(form);
    form_run_modal(form, done);
    forms::FIf_destroy(form);
    return done;
}

// Names of the groups of a kind, in group order.
std::vector<std::string> group_names_of_kind(int kind) {
    std::vector<std::string> names;
    for (const auto& group : vw_data().groups)
        if (group && group->kind == kind) names.push_back(group->name);
    return names;
}

// A destination must be another existing group of the same view kind: a view moved into a group of
// another kind would be written with the wrong keys and misread.
bool destination_refused(std::string_view name) {
    const view_group* source = current_group();
    if (name.empty()) {
        form_error(no_destination);
        return true;
    }
    const int index = vw_group_find(name);
    if (index < 0) {
        form_error(no_such_destination);
        return true;
    }
    if (source && vw_data().groups[std::size_t(index)]->kind != source->kind) {
        form_error("  'To' group must keep views of the", "   same kind as the 'From' group.");
        return true;
    }
    return false;
}

// A new group name must be given and must not be any group's name yet (a group's own name
// included, so renaming a group to itself is refused).
bool new_group_name_refused(const std::string& typed) {
    if (typed.empty()) {
        form_error(new_name_missing);
        return true;
    }
    if (vw_group_exists(typed)) {
        form_error(new_name_taken);
        return true;
    }
    return false;
}

// The list offers only groups of the source's kind, or main-view groups when there is no current
// group. The accept step still checks the name in the field, since it works from text and not from
// a list row.
void fill_move_form(forms::FI_form* form, int count, std::string_view word) {
    const view_group* source = current_group();
    forms::FIgad_set_text(form, move_gadget::title,
                          count == 1 ? base::format("%s Selected View", word)
                                     : base::format("%s %d Selected Views", word, count));
    forms::FIgad_set_text(form, move_gadget::source_group, source ? source->name : std::string());
    set_field_list(form, move_gadget::destination,
                   group_names_of_kind(source ? source->kind : view_kind_main));
    engrave_lines(form, move_gadget::first_line, move_gadget::last_line);
}

} // namespace

small_forms_state& small_forms() {
    return state_store();
}
void small_forms_reset() {
    state_store() = {};
}

int vw_move_form_open(std::string& destination, int count, std::string_view word) {
    int done = 0;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwmove.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
            } else if (label == gadget_accept) {
                const std::string name = field_text(f, move_gadget::destination);
                const view_group* source = current_group();
                // The source group has to be ruled out here, because destination_refused would
                // accept it: it exists and has the right kind. The caller's destination is written
                // only once both checks pass.
                if (source && !name.empty() && name == source->name) {
                    form_error("  'To' group name must be different", "     than the 'From' group name.");
                } else if (!destination_refused(name)) {
                    destination = name;
                    done = 1;
                }
            }
        });
    if (!form) return -2;
    fill_move_form(form, count, word);
    forms::FIgad_start_entry(form, move_gadget::destination);
    return run_and_destroy(form, done);
}

// Both output strings are set only on accept. The fields start with the view's own group and name,
// so at least one has to be changed before accepting.
int vw_copy_form_open(std::string& destination_group, std::string& new_name, const saved_view& view) {
    int done = 0;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwcopy.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
            } else if (label == gadget_accept) {
                const std::string group = field_text(f, move_gadget::destination);
                const std::string name = field_text(f, move_gadget::new_name);
                const view_group* source = current_group();
                if (group.empty()) {
                    form_error(no_destination);
                } else if (name.empty()) {
                    form_error(" Must specify a desitination view name.");
                } else if (source && group == source->name && name == view.name) {
                    form_error(" Cannot have two views with same name", "          in the same group.");
                } else if (!destination_refused(group)) {
                    destination_group = group;
                    new_name = name;
                    done = 1;
                }
            }
        });
    if (!form) return -2;
    fill_move_form(form, 1, "Copy");
    forms::FIgad_set_text(form, move_gadget::source_view, view.name);
    set_field_text(form, move_gadget::new_name, view.name);
    const view_group* source = current_group();
    set_field_text(form, move_gadget::destination, source ? source->name : std::string());
    engrave_lines(form, move_gadget::view_first_line, move_gadget::view_last_line);
    forms::FIgad_start_entry(form, move_gadget::destination);
    return run_and_destroy(form, done);
}

int vw_newgrp_form_open(std::string& name, int& kind, std::string& description) {
    int done = 0;
    int chosen_kind = view_kind_main;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwnewgrp.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
            } else if (label == group_gadget::kind) {
                // The list row is used directly as the kind, so the rows of the form must follow
                // the order of the view_kind values. A row outside that range leaves the earlier
                // choice, which starts as main.
                const int row = field_list_row(f, group_gadget::kind);
                if (row >= view_kind_main && row <= view_kind_elevation) chosen_kind = row;
            } else if (label == gadget_accept) {
                const std::string typed = field_text(f, group_gadget::name);
                if (!new_group_name_refused(typed)) {
                    name = typed;
                    kind = chosen_kind;
                    description = field_rows_to_text(f, group_gadget::description);
                    done = 1;
                }
            }
        });
    if (!form) return -2;
    forms::FIgad_start_entry(form, group_gadget::name);
    return run_and_destroy(form, done);
}

// The new values are held in locals and written to the group only after an accepted run, so a
// cancel leaves the group untouched. They are read in the callback because the fields are gone
// once the form is destroyed.
int vw_rename_form_open(view_group& group) {
    int done = 0;
    std::string new_name, new_description;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwrename.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
            } else if (label == gadget_accept) {
                const std::string typed = field_text(f, group_gadget::name);
                if (!new_group_name_refused(typed)) {
                    new_name = typed;
                    new_description = field_rows_to_text(f, group_gadget::description);
                    forms::FIf_hide(f);
                    done = 1;
                }
            }
        });
    if (!form) return -2;
    forms::FIgad_set_text(form, group_gadget::old_name, group.name);
    set_field_text(form, group_gadget::name, group.name);
    text_to_field_rows(form, group_gadget::description, group.comment);
    engrave_lines(form, group_gadget::rename_first_line, group_gadget::rename_last_line);
    if (run_and_destroy(form, done) == 1) {
        group.name = new_name;
        if (new_description != group.comment) group.comment = new_description;
    }
    return done;
}

// ---- Frame arithmetic ---------------------------------------------------------------------------------

std::int32_t frame_op_result(std::int32_t frame, char op, std::int32_t operand) {
    // The work is done in 64 bits so that a sum or product cannot wrap before it is limited.
    // 2000000000 * 2 gives 4000000000 and is cut to 2147483647, while 10 - 25 gives -15 and
    // becomes 0.
    std::int64_t result = frame;
    switch (op) {
    case '+':
        result = std::int64_t(frame) + operand;
        break;
    case '-':
        result = std::int64_t(frame) - operand;
        break;
    case '*':
        result = std::int64_t(frame) * operand;
        break;
    case '/':
        // A zero divisor leaves the frame as it is. Other divisions drop the fraction: 7 / 2 gives
        // 3, and 3 / 4 gives 0, which frame_ops_run counts as zeroed.
        if (operand == 0) return frame;
        result = frame / operand;
        break;
    // An unknown operator, including the blank that read_frame_operation passes for an empty
    // field, changes nothing.
    default:
        return frame;
    }
    if (result < 0) return 0;
    return std::int32_t(std::min<std::int64_t>(result, std::numeric_limits<std::int32_t>::max()));
}

// With apply false this is a dry run that only counts, which is how the form knows what to ask
// before changing frames. Frames that are already 0 are not counted: for 0, 5 and 20 with - 10 the
// results are 0, 0 and 10, and the count is 1.
int frame_ops_run(const std::vector<saved_view*>& views, char op, std::int32_t operand, bool apply) {
    int zeroed = 0;
    for (saved_view* view : views) {
        if (!view) continue;
        const std::int32_t result = frame_op_result(view->num, op, operand);
        if (result == 0 && view->num != 0) ++zeroed;
        if (apply) view->num = result;
    }
    return zeroed;
}

// Both ends are included and may come in either order, so 50 to 10 selects the same views as 10 to
// 50. The pointers are not owning and are valid only while the group keeps those views.
std::vector<saved_view*> frame_range_views(view_group& group, std::int32_t start, std::int32_t stop) {
    if (start > stop) std::swap(start, stop);
    std::vector<saved_view*> views;
    for (auto& view : group.views)
        if (view && view->num >= start && view->num <= stop) views.push_back(view.get());
    return views;
}

namespace {

// An empty, unreadable or non-finite entry becomes 0, which as an operand is refused later. The
// value is limited before the cast, because converting a double outside the integer range is
// undefined; the cast drops fractions, so 2.9 gives 2.
std::int32_t field_int(forms::FI_form* form, int label) {
    const std::optional<double> value = field_number(form, label);
    if (!value || !std::isfinite(*value)) return 0;
    return std::int32_t(std::clamp(*value, -2147483648.0, 2147483647.0));
}

// The operation the form describes: its views, its operator and operand.
struct frame_operation {
    std::vector<saved_view*> views;
    char op = '+';
    std::int32_t operand = 0;
};

frame_operation read_frame_operation(forms::FI_form* form, view_group& group,
                                     const std::vector<saved_view*>& selected) {
    frame_operation operation;
    operation.operand = field_int(form, frame_gadget::operand);
    const std::string op_text = field_text(form, frame_gadget::op);
    const std::string_view trimmed = trim_blanks(op_text);
    // The rows have blanks around the sign, so " * " is trimmed and its first character, '*', is
    // the operator. The blank used for an empty field also avoids calling front() on an empty
    // view.
    operation.op = trimmed.empty() ? ' ' : trimmed.front();
    const int row = field_list_row(form, frame_gadget::op);
    // A negative row means no list row matches, and the row kept from before then stays.
    if (row >= 0) small_forms().last_operator_row = row;
    if (gadget_state(form, frame_gadget::use_range))
        operation.views = frame_range_views(group, field_int(form, frame_gadget::start),
                                            field_int(form, frame_gadget::stop));
    else
        operation.views = selected;
    return operation;
}

// Checks the entries and asks before frames become 0. True when the operation may run.
bool frame_operation_confirmed(forms::FI_form* form, const frame_operation& operation, bool have_selection) {
    if (operation.operand <= 0) {
        form_error("The operand value must be greater than 0", {}, box_warning_type);
        return false;
    }
    if (!have_selection && !gadget_state(form, frame_gadget::use_range)) {
        form_error("   There were no frames selected and", "          no range specified.", box_warning_type);
        return false;
    }
    const int zeroed = frame_ops_run(operation.views, operation.op, operation.operand, false);
    if (zeroed == 0) return true;
    return form_ask_yes_no("Frame Operations", base::format("     %d frame numbers will be zeroed", zeroed),
                           "     as a result of this operation.",
                           "Do you wish to continue with operation?") == 1;
}

} // namespace

// Apply changes the frames at once and keeps the form open, so repeated presses add up and a later
// cancel does not take them back. Accept only stores the operation, which runs after the form is
// destroyed; on_apply is not called for it.
int vw_frame_ops_form_open(view_group& group, const std::vector<saved_view*>& selected,
                           const std::function<void()>& on_apply) {
    int done = 0;
    frame_operation accepted;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwmathop.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
                return;
            }
            if (label != gadget_accept && label != frame_gadget::apply) return;
            frame_operation operation = read_frame_operation(f, group, selected);
            // Kept before the checks, so even a refused operand is shown again the next time the
            // form opens.
            small_forms().last_operand = operation.operand;
            if (!frame_operation_confirmed(f, operation, !selected.empty())) return;
            if (label == gadget_accept) {
                accepted = std::move(operation);
                done = 1;
                return;
            }
            frame_ops_run(operation.views, operation.op, operation.operand, true);
            // The form is hidden while the caller's on_apply runs and shown again afterwards,
            // ready for the next operation.
            forms::FIf_hide(f);
            if (on_apply) on_apply();
            forms::FIf_show(f);
        });
    if (!form) return -2;
    const small_forms_state& kept = small_forms();
    // The kept row is limited to the rows that exist before it is used as an index.
    const int op_row = std::clamp(kept.last_operator_row, 0, int(operator_rows.size()) - 1);
    set_field_text(form, frame_gadget::op, operator_rows[std::size_t(op_row)]);
    forms::FIfield_set_value(form, frame_gadget::operand, 0, 0, kept.last_operand, 0);
    forms::FIfield_set_value(form, frame_gadget::count, 0, 0, double(selected.size()), 0);
    // With nothing selected, only a range can name the views, so it is switched on in advance.
    // Start and stop are filled with the group's keyframe bounds.
    if (selected.empty()) forms::FIgad_set_state(form, frame_gadget::use_range, 1);
    const auto [start, stop] = keyframe_bounds_for_group(group);
    forms::FIfield_set_value(form, frame_gadget::start, 0, 0, start, 0);
    forms::FIfield_set_value(form, frame_gadget::stop, 0, 0, stop, 0);
    engrave_lines(form, frame_gadget::first_line, frame_gadget::last_line);
    if (run_and_destroy(form, done) == 1) frame_ops_run(accepted.views, accepted.op, accepted.operand, true);
    return done;
}

// ---- Background colour --------------------------------------------------------------------------------

std::uint32_t colour_from_components(double red, double green, double blue) {
    // Each component is limited to 0..1 and scaled with the fraction dropped, so 0.5 gives 127 and
    // not 128. Red 1.0, green 0.5 and blue 0.0 give 0xFF7F00.
    const auto byte = [](double c) { return std::uint32_t(std::clamp(c, 0.0, 1.0) * 255.0) & 0xFFu; };
    return byte(red) << 16 | byte(green) << 8 | byte(blue);
}

namespace {

void draw_colour_bar(forms::FI_form* form, std::uint32_t colour) {
    const view_forms_hooks& hooks = view_forms();
    if (!hooks.colour_bar_draw) return;
    // The earlier bar is released before a new one is drawn, since this runs again on each redraw
    // event. vw_background_form_open releases the last one when the form ends.
    if (hooks.colour_bar_free) hooks.colour_bar_free();
    int window = -1;
    forms::FIf_get_window(form, window);
    hooks.colour_bar_draw(window, colour_bar::x, colour_bar::y, colour_bar::width, colour_bar::height,
                          double(colour_word::red(colour)) / 255.0,
                          double(colour_word::green(colour)) / 255.0,
                          double(colour_word::blue(colour)) / 255.0);
}

// The edges count as inside: x from 15 to 465 and y from 50 to 140.
bool inside_colour_bar(int x, int y) {
    return x >= colour_bar::x && x <= colour_bar::x + colour_bar::width && y >= colour_bar::y &&
           y <= colour_bar::y + colour_bar::height;
}

} // namespace

// chosen is written after a cancel too, with the colour reached by then, so callers must look at
// the return value before using it. When the form cannot be created, chosen is not touched.
int vw_background_form_open(std::uint32_t current, std::uint32_t& chosen) {
    int done = 0;
    // Only the colour bits are kept, so other bits of current do not reach chosen.
    std::uint32_t colour = current & colour_word::rgb_field;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwbgclr.frm", [&](int, int label, double, forms::FI_form*) {
            if (label == gadget_accept) done = 1;
            if (label == gadget_cancel) done = -1;
        });
    if (!form) return -2;
    forms::FIf_set_button_routine(
        form, [&](forms::FI_form* f, int x, int y, int button, int transition, int time) {
            const view_forms_hooks& hooks = view_forms();
            const bool bar_press =
                button == colour_bar::button && inside_colour_bar(x, y) &&
                (transition == colour_bar::transition_held || transition == colour_bar::transition_click);
            // Presses that are not for the bar are passed on to the form's normal handling;
            // without this the accept and cancel gadgets would not respond. A press on the bar
            // returns 1 here instead, even when no hook is set and the colour stays the same.
            if (!bar_press) return int(forms::FIf_handle_button(f, x, y, button, transition, time));
            double red = 0, green = 0, blue = 0;
            if (transition == colour_bar::transition_held && hooks.colour_bar_drag) {
                hooks.colour_bar_drag(x, y, red, green, blue);
                colour = colour_from_components(red, green, blue);
            } else if (transition == colour_bar::transition_click && hooks.colour_bar_set_at) {
                hooks.colour_bar_set_at(x, y, red, green, blue);
                colour = colour_from_components(red, green, blue);
            }
            return 1;
        });
    // The bar is not a gadget of the form, so it has to be painted again whenever the form is
    // drawn or an area is redrawn. The current colour is captured by reference, so the redraw
    // shows the latest choice.
    forms::FIf_set_window_event_routine(form, [&](int, int code, forms::FI_form* f) {
        if (code == forms::FI_EV_AREA_REDRAWN || code == forms::FI_EV_DRAWN) draw_colour_bar(f, colour);
    });
    forms::FIf_show(form);
    draw_colour_bar(form, colour);
    form_run_modal(form, done);
    if (view_forms().colour_bar_free) view_forms().colour_bar_free();
    forms::FIf_destroy(form);
    chosen = colour;
    return done;
}

// ---- Partial-recall mask ------------------------------------------------------------------------------

int vw_recall_mask_form_open(int which, int& mask) {
    int done = 0;
    // Starts as a copy of the mask so that bits above the 16 shown ones survive: 0x10005 with the
    // first check cleared becomes 0x10004. The caller's mask changes only after an accept.
    int edited = mask;
    forms::FI_form* form =
        form_create(view_small_form_label, "vwrecall.frm", [&](int, int label, double, forms::FI_form* f) {
            if (label == gadget_cancel) {
                done = -1;
            } else if (label == gadget_accept) {
                for (int bit = 0; bit < recall_gadget::bits; ++bit) {
                    if (gadget_state(f, recall_gadget::first_check + bit))
                        edited |= 1 << bit;
                    else
                        edited &= ~(1 << bit);
                }
                done = 1;
            }
        });
    if (!form) return -2;
    forms::FIgad_set_text(form, recall_gadget::title,
                          which == recall_mask_motion ? "Motion Partial Recall Setup"
                                                      : "View Partial Recall Setup");
    // The first check's label is replaced for the view mask only; the motion mask keeps the text
    // from the form file.
    if (which != recall_mask_motion)
        forms::FIgad_set_text(form, recall_gadget::first_check, "Eye Point  (or Width)");
    for (int bit = 0; bit < recall_gadget::bits; ++bit)
        forms::FIgad_set_state(form, recall_gadget::first_check + bit, (mask >> bit) & 1);
    engrave_lines(form, recall_gadget::first_line, recall_gadget::last_line);
    if (run_and_destroy(form, done) == 1) mask = edited;
    return done;
}
