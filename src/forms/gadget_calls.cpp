// The FIgad_ calls: the application's way to read and change any gadget.
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "winsys/events.hpp"

namespace forms {
namespace {

// Looks the label up on each call and keeps no pointer, so a label that was deleted in between
// yields FI_ST_NO_SUCH_GADGET and fn does not run. Callers that fill a reference only inside fn
// therefore leave it untouched on that status. All return paths of fn must have the type
// FI_status.
template <typename Fn> FI_status with(FI_form* form, int label, Fn&& fn) {
    FI_gadget* g = fi_find_gadget(form, label);
    if (!g) return FI_ST_NO_SUCH_GADGET;
    return fn(*g);
}

/// Applies fn to the gadget, or to every member when it is a group.
template <typename Fn> FI_status each(FI_form* form, int label, Fn&& fn) {
    // For a group the status of fn is dropped and FI_ST_OK comes back, even when members refused
    // the change or the group blocks input and none was visited. Members that are groups
    // themselves get fn on their own record; this does not descend further.
    return with(form, label, [&](FI_gadget& g) {
        if (g.type == FI_KIND_GROUP) {
            fi_for_each_member(g, [&](FI_gadget& m) { fn(m); });
            return FI_ST_OK;
        }
        return fn(g);
    });
}

// Guards low_of and high_of, whose default case reads g.scroll without a test. A field keeps its
// limits in its own extension, so callers deal with it before asking here.
bool is_numeric(const FI_gadget& g) {
    return g.type == FI_KIND_SLIDER || g.type == FI_KIND_DIAL || g.type == FI_KIND_GAUGE ||
           g.type == FI_KIND_SCROLLBAR;
}

// Gives a reference so that the same helper serves reading and writing. The default case stands
// for the scroll bar; call it only for a gadget that passed is_numeric, since for other types
// g.scroll may be null.
double& low_of(FI_gadget& g) {
    switch (g.type) {
    case FI_KIND_SLIDER:
        return g.slider.low;
    case FI_KIND_DIAL:
        return g.dial.low;
    case FI_KIND_GAUGE:
        return g.gauge.low;
    default:
        return g.scroll->low;
    }
}

double& high_of(FI_gadget& g) {
    switch (g.type) {
    case FI_KIND_SLIDER:
        return g.slider.high;
    case FI_KIND_DIAL:
        return g.dial.high;
    case FI_KIND_GAUGE:
        return g.gauge.high;
    default:
        return g.scroll->high;
    }
}

// Sends a value to where the type keeps it. Groups and multi-column fields pass it down
// recursively, so unlike each() nested groups are reached too, but fi_for_each_member skips any
// group that blocks input.
void set_value_of(FI_gadget& g, double v) {
    switch (g.type) {
    case FI_KIND_GROUP:
    case FI_KIND_COLUMNS:
        fi_for_each_member(g, [&](FI_gadget& m) { set_value_of(m, v); });
        return;
    case FI_KIND_TOGGLE:
    case FI_KIND_CHECK:
    case FI_KIND_BUTTON:
        // State types take a whole number and the conversion cuts towards zero: 1.9 becomes 1 and
        // 0.5 becomes 0.
        fi_set_state(g, int(v));
        return;
    default:
        // The type's own operation comes first; a type that registers none just has the number
        // stored, with no fitting or drawing here. A field also gets the number in its header,
        // which is what FIgad_get_state reads.
        if (const auto& set = fi_type_ops(g.type).set_value) {
            set(g, v);
            if (g.type == FI_KIND_FIELD) g.value = v;
        } else {
            g.value = v;
        }
    }
}

/// The gadget's covered box: a group's members, a type's own extent, else its rectangle.
void covered_box(FI_gadget& g, double& x1, double& y1, double& x2, double& y2) {
    if (g.type == FI_KIND_GROUP) {
        const FI_box b = fi_group_box(g);
        x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
    } else if (const auto& extent = fi_type_ops(g.type).extent) {
        extent(g, x1, y1, x2, y2);
    } else {
        x1 = g.x1, y1 = g.y1, x2 = g.x2, y2 = g.y2;
    }
}

} // namespace

FI_status FIgad_new(FI_form* form, int type, int label) {
    // The type is checked before the lookup, so a bad type wins over a label in use. Valid types
    // are 0 to 14; the new record stays with the form and the application reaches it by label
    // only.
    if (type < 0 || type >= gadget_type_count) return FI_ST_WRONG_TYPE;
    if (fi_find_gadget(form, label)) return FI_ST_LABEL_IN_USE;
    FI_gadget* g = nullptr;
    return fi_create_gadget(form, type, label, g);
}

FI_status FIgad_delete(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_delete_gadget(&g, true);
        return FI_ST_OK;
    });
}

// With a group, one definition is applied to each member in turn, so everything in it, the
// rectangle included, is offered to all of them alike.
FI_status FIgad_define(FI_form* form, int label, const FI_gadget_def& def) {
    return each(form, label, [&](FI_gadget& g) {
        fi_define_gadget(g, def);
        return FI_ST_OK;
    });
}

FI_status FIgad_prepare(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_show(FI_form* form, int label) {
    return with(form, label, [&](FI_gadget& g) {
        fi_show_gadget(g);
        fi_draw_gadget(g, form->window);
        return FI_ST_OK;
    });
}

FI_status FIgad_hide(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_erase_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_highlight(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_set_inactive(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_unhighlight(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_clear_inactive(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_disable(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_set_dimmed(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_enable(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_clear_dimmed(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_make_passive(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        // The lambda calls itself for nested members, which needs a named std::function captured
        // by reference. It walks with fi_for_each_member_all so that members of a group that
        // blocks input are marked as well; the group's own record is marked too.
        std::function<void(FI_gadget&)> mark = [&](FI_gadget& m) {
            m.attributes |= FI_ATTR_PASSIVE;
            if (m.member_list()) fi_for_each_member_all(m, mark);
        };
        mark(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_reset(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_reset_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_value(FI_form* form, int label, double& value) {
    return with(form, label, [&](FI_gadget& g) {
        // Three sources: a slider computes its value, a field or multi-column field has its text
        // parsed, and other types give the stored number. strtod reads the leading number only, so
        // "12.5 mm" gives 12.5 and text with no leading number gives 0.
        if (g.type == FI_KIND_SLIDER)
            value = fi_slider_get_value(g);
        else if (g.type == FI_KIND_FIELD || g.type == FI_KIND_COLUMNS) {
            std::string text;
            FIgad_get_text(form, label, text);
            value = std::strtod(text.c_str(), nullptr);
        } else
            value = g.value;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_value(FI_form* form, int label, double value) {
    return with(form, label, [&](FI_gadget& g) {
        set_value_of(g, value);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_state(FI_form* form, int label, int& state) {
    return with(form, label, [&](FI_gadget& g) {
        // Reads the header value of whatever type the label names and cuts it to a whole number. A
        // third-state check box can thus give 2, and a group gives the value of its own record,
        // not of its members.
        state = int(g.value);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_on(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_set_state(g, 1);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_off(FI_form* form, int label) {
    return with(form, label, [](FI_gadget& g) {
        fi_set_state(g, 0);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_state(FI_form* form, int label, int flag) {
    return with(form, label, [&](FI_gadget& g) {
        // Any non-zero flag counts as on, so a flag of 2 sets state 1 here. The third state of a
        // check box goes through FIgad_set_state_and_fit.
        fi_set_state(g, flag ? 1 : 0);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_state_and_fit(FI_form* form, int label, int state) {
    return with(form, label, [&](FI_gadget& g) {
        int s = state ? 1 : 0;
        // State 2 is kept only for a check box whose mode byte, held in justification, equals
        // FI_CHECK_THREE_STATE. For a button or toggle a request for 2 has already become 1.
        if (state == 2 && g.type == FI_KIND_CHECK && g.justification == FI_CHECK_THREE_STATE) s = 2;
        fi_set_state_and_fit(g, s);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_text(FI_form* form, int label, std::string& text) {
    return with(form, label, [&](FI_gadget& g) {
        // The type test matters besides the null test: other types may register linked_text to
        // write their value for a linked gadget, but for them this call must give the stored text.
        if (const auto& linked = fi_type_ops(g.type).linked_text;
            linked && (g.type == FI_KIND_FIELD || g.type == FI_KIND_COLUMNS))
            text = linked(g);
        else
            text = g.text;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_text_length(FI_form* form, int label, int& length) {
    std::string text;
    const FI_status st = FIgad_get_text(form, label, text);
    // Counts bytes plus one for a terminator, so "abc" gives 4. It is not text_length, which
    // counts characters of the gadget's character set and can be smaller for multi-byte text.
    if (st == FI_ST_OK) length = int(text.size()) + 1;
    return st;
}

FI_status FIgad_set_text(FI_form* form, int label, std::string_view text) {
    return with(form, label, [&](FI_gadget& g) {
        // Fields and multi-column fields take the text through their own operation, so the
        // comparison, fitting and linked update below do not run for them from here.
        if (g.type == FI_KIND_FIELD || g.type == FI_KIND_COLUMNS) {
            if (const auto& take = fi_type_ops(g.type).take_linked_text) take(g, text);
            return FI_ST_OK;
        }
        // An unchanged text ends the call early, without a new fit and without updating the linked
        // gadget. has_text keeps the first text from being mistaken for an unchanged one.
        if (g.has_text && g.text == text) return FI_ST_OK;
        g.text = std::string(text);
        g.has_text = true;
        // The character count is brought up to date before the layout below, so that the fit works
        // on a record whose text and length agree.
        g.text_length = fi_lib().routines.count_chars(g.text, g.char_set);
        if (g.type == FI_KIND_TEXT)
            fi_scale_gadget(g, 1.0, 1.0);
        else
            fi_fit_gadget(g);
        // value_text is shared by the whole library, while fi_update_linked_gadget is given only
        // the gadget. Keep the assignment directly before the call, so that the text there is this
        // gadget's.
        fi_lib().value_text = g.text;
        fi_update_linked_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_off_text(FI_form* form, int label, std::string& text) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type != FI_KIND_TOGGLE) return FI_ST_WRONG_TYPE;
        text = g.toggle.second_text;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_off_text_length(FI_form* form, int label, int& length) {
    std::string text;
    const FI_status st = FIgad_get_off_text(form, label, text);
    if (st == FI_ST_OK) length = int(text.size()) + 1;
    return st;
}

FI_status FIgad_set_off_text(FI_form* form, int label, std::string_view text) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type != FI_KIND_TOGGLE) return FI_ST_WRONG_TYPE;
        // The second text is replaced and fitted even when it is the same, and no linked gadget is
        // updated: the link carries the main text only.
        g.toggle.second_text = std::string(text);
        fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_font(FI_form* form, int label, std::string& name, float& body_size) {
    return with(form, label, [&](FI_gadget& g) {
        name = g.font_name;
        body_size = g.body_size;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_font(FI_form* form, int label, std::string_view name, float body_size) {
    return each(form, label, [&](FI_gadget& g) {
        g.font_name = std::string(name);
        g.body_size = body_size;
        if (g.type == FI_KIND_FIELD) {
            // The pop-up list shows in the field's font.
            if (FI_gadget* list = fi_field(g).list.get()) {
                list->font_name = g.font_name;
                list->body_size = body_size;
                fi_fit_gadget(*list);
            }
        }
        // Each member has its own font name and size and is fitted by itself, so the font must be
        // copied down. The walk ignores the input-blocked flag, since appearance does not depend
        // on input. The owner is fitted last, after its members.
        if (g.type == FI_KIND_COLUMNS) {
            fi_for_each_member_all(g, [&](FI_gadget& c) {
                c.font_name = g.font_name;
                c.body_size = body_size;
                fi_fit_gadget(c);
            });
        }
        if (g.type == FI_KIND_TEXT)
            fi_scale_gadget(g, 1.0, 1.0);
        else
            fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_next_label(FI_form* form, int label, int next) {
    return with(form, label, [&](FI_gadget& g) {
        // The label is stored without a lookup, so it may name a gadget that is created later.
        g.next_label = next;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_linked_label(FI_form* form, int label, int linked) {
    return with(form, label, [&](FI_gadget& g) {
        g.linked_label = linked;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_color(FI_form* form, int label, int& colour) {
    return with(form, label, [&](FI_gadget& g) {
        colour = g.colour;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_on_color(FI_form* form, int label, int& colour) {
    return with(form, label, [&](FI_gadget& g) {
        colour = g.on_colour;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_color(FI_form* form, int label, int colour) {
    return each(form, label, [&](FI_gadget& g) {
        g.colour = colour;
        // A multi-column field is not a group for each(), so its members are coloured here. Only
        // records change; the new colour shows at the next draw.
        if (g.type == FI_KIND_COLUMNS) fi_for_each_member_all(g, [&](FI_gadget& m) { m.colour = colour; });
        return FI_ST_OK;
    });
}

FI_status FIgad_set_on_color(FI_form* form, int label, int colour) {
    return each(form, label, [&](FI_gadget& g) {
        g.on_colour = colour;
        if (g.type == FI_KIND_COLUMNS) fi_for_each_member_all(g, [&](FI_gadget& m) { m.on_colour = colour; });
        return FI_ST_OK;
    });
}

FI_status FIgad_set_back_color(FI_form* form, int label, int colour) {
    return each(form, label, [&](FI_gadget& g) {
        g.background = colour;
        // A scroll bar's puck and four buttons are gadgets in no group, so no member walk reaches
        // them. They are used without a null test: whoever creates the scroll part must fill all
        // five.
        if (g.scroll) {
            g.scroll->puck->background = colour;
            for (auto& b : g.scroll->buttons)
                b->background = colour;
        }
        if (g.type == FI_KIND_COLUMNS)
            fi_for_each_member_all(g, [&](FI_gadget& m) { m.background = colour; });
        return FI_ST_OK;
    });
}

FI_status FIgad_get_effect(FI_form* form, int label, int& effect) {
    return with(form, label, [&](FI_gadget& g) {
        effect = g.effect;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_effect(FI_form* form, int label, int effect) {
    return each(form, label, [&](FI_gadget& g) {
        // The effect is kept in one byte, so values above 255 wrap. For a group the members change
        // and the group's own effect stays; FIgad_put_effect writes that one.
        g.effect = std::uint8_t(effect);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_justification(FI_form* form, int label, int justification) {
    return each(form, label, [&](FI_gadget& g) {
        // A check box keeps its mode bits in this byte, so the same number means different things
        // by type: 1 is FI_RIGHT for text but FI_CHECK_THREE_STATE for a check box. Mind this when
        // calling it for a mixed group.
        g.justification = std::uint8_t(justification);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_type(FI_form* form, int label, int& type) {
    return with(form, label, [&](FI_gadget& g) {
        type = g.type;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_attributes(FI_form* form, int label, int& attributes) {
    return with(form, label, [&](FI_gadget& g) {
        attributes = int(g.attributes);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_attributes(FI_form* form, int label, int attributes) {
    return each(form, label, [&](FI_gadget& g) {
        // Replaces the whole word instead of adding bits: a gadget with 0x1 that is given 0x4 ends
        // with 0x4 and is no longer hidden. To change one bit, read the attributes first.
        // default_attributes stays as it was.
        g.attributes = std::uint32_t(attributes);
        if (g.type == FI_KIND_COLUMNS)
            fi_for_each_member_all(g, [&](FI_gadget& m) { m.attributes = std::uint32_t(attributes); });
        return FI_ST_OK;
    });
}

FI_status FIgad_get_user_data(FI_form* form, int label, void*& user) {
    return with(form, label, [&](FI_gadget& g) {
        user = g.user;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_user_data(FI_form* form, int label, void* user) {
    return each(form, label, [&](FI_gadget& g) {
        g.user = user;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_symbol(FI_form* form, int label, int& index) {
    return with(form, label, [&](FI_gadget& g) {
        // Slot 0 holds the main symbol and slot 2 a toggle's second one; the setters below use the
        // same two slots.
        index = g.glyphs[0].character;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_off_symbol(FI_form* form, int label, int& index) {
    return with(form, label, [&](FI_gadget& g) {
        index = g.glyphs[2].character;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_symbol(FI_form* form, int label, int index) {
    return with(form, label, [&](FI_gadget& g) {
        // A glyph counts as loaded while its bitmap is not empty, so cached bitmaps go before the
        // new character is stored; otherwise the old picture could stay in use. The fit then works
        // from the new index, which is cut to one byte.
        fi_free_glyphs(g);
        g.glyphs[0].character = std::uint8_t(index);
        fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_off_symbol(FI_form* form, int label, int index) {
    return with(form, label, [&](FI_gadget& g) {
        fi_free_glyphs(g);
        g.glyphs[2].character = std::uint8_t(index);
        fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_line_weight(FI_form* form, int label, int& weight) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type != FI_KIND_LINE && g.type != FI_KIND_RECTANGLE) return FI_ST_NO_SUCH_GADGET;
        weight = g.line.weight;
        return FI_ST_OK;
    });
}

FI_status FIgad_set_line_weight(FI_form* form, int label, int weight) {
    return each(form, label, [&](FI_gadget& g) {
        // Types other than line and rectangle answer with the same status as an unknown label. In
        // a group that status is dropped, so only the lines and rectangles among the members
        // change.
        if (g.type != FI_KIND_LINE && g.type != FI_KIND_RECTANGLE) return FI_ST_NO_SUCH_GADGET;
        g.line.weight = std::uint8_t(weight);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_auto_release(FI_form* form, int label) {
    return each(form, label, [&](FI_gadget& g) {
        // Through a group this picks out the buttons: other members refuse, each() ignores that,
        // and the call gives FI_ST_OK.
        if (g.type != FI_KIND_BUTTON) return FI_ST_WRONG_TYPE;
        g.button.auto_release = 1;
        return FI_ST_OK;
    });
}

FI_status FIgad_clear_auto_release(FI_form* form, int label) {
    return each(form, label, [&](FI_gadget& g) {
        if (g.type != FI_KIND_BUTTON) return FI_ST_WRONG_TYPE;
        g.button.auto_release = 0;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_low_value(FI_form* form, int label, double& value) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type == FI_KIND_FIELD) {
            value = fi_field(g).low;
            return FI_ST_OK;
        }
        if (!is_numeric(g)) return FI_ST_WRONG_TYPE;
        value = low_of(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_high_value(FI_form* form, int label, double& value) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type == FI_KIND_FIELD) {
            value = fi_field(g).high;
            return FI_ST_OK;
        }
        if (!is_numeric(g)) return FI_ST_WRONG_TYPE;
        // A dial's upper value is derived from its scale over a full turn, not read from
        // dial.high. With 0.5 per radian it gives 0.5 * 2 * pi, about 3.14.
        value = g.type == FI_KIND_DIAL ? g.dial.value_per_radian * 2 * std::numbers::pi : high_of(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_low_value(FI_form* form, int label, double value) {
    return with(form, label, [&](FI_gadget& g) {
        // A field's low value is the low limit of what may be entered; no redraw.
        if (g.type == FI_KIND_FIELD) return FIfield_set_range(form, label, 0, value, fi_field(g).high);
        if (!is_numeric(g)) return FI_ST_WRONG_TYPE;
        low_of(g) = value;
        // Pulls the value up to the new limit: with value 3 and a new low of 5 it becomes 5. It is
        // stored directly, so linked gadgets are not told, and the high limit is not compared.
        if (g.value < value) g.value = value;
        if (g.type == FI_KIND_SLIDER) fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_high_value(FI_form* form, int label, double value) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type == FI_KIND_FIELD) return FIfield_set_range(form, label, 0, fi_field(g).low, value);
        if (!is_numeric(g)) return FI_ST_WRONG_TYPE;
        if (g.type == FI_KIND_DIAL) {
            // Inverse of the reading in FIgad_get_high_value: 360 is stored as about 57.296 per
            // radian. The float loses some digits, so the value read back may differ slightly.
            // This path redraws at once and leaves the dial's current value unclamped.
            g.dial.value_per_radian = float(value / (2 * std::numbers::pi));
            return FIgad_show(form, label);
        }
        high_of(g) = value;
        if (g.value > value) g.value = value;
        if (g.type == FI_KIND_SLIDER) fi_fit_gadget(g);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_scroll_view(FI_form* form, int label, double view) {
    return with(form, label, [&](FI_gadget& g) {
        if (g.type != FI_KIND_SCROLLBAR) return FI_ST_WRONG_TYPE;
        g.scroll->view = view;
        const double v = std::trunc(g.value);
        // The stored value is put one off so that the value set next always counts as a change,
        // even though only the view changed. With 7.8, v is 7, the record briefly holds 6, and 7
        // is then set; the fraction is lost.
        g.value = v - 1;
        fi_scroll_set_value(g, v);
        return FI_ST_OK;
    });
}

FI_status FIgad_get_size(FI_form* form, int label, int& width, int& height) {
    double w = 0, h = 0;
    const FI_status st = FIgad_get_real_size(form, label, w, h);
    // Runs on failure too, so an unknown label gives a size of 0 by 0 along with the status.
    // Fractions left by rescaling are cut: 20.7 becomes 20.
    width = int(w), height = int(h);
    return st;
}

FI_status FIgad_get_origin(FI_form* form, int label, int& x, int& y) {
    double rx = 0, ry = 0;
    const FI_status st = FIgad_get_real_origin(form, label, rx, ry);
    x = int(rx), y = int(ry);
    return st;
}

FI_status FIgad_get_real_size(FI_form* form, int label, double& width, double& height) {
    return with(form, label, [&](FI_gadget& g) {
        double x1, y1, x2, y2;
        // Size and origin both come from covered_box, so they describe the same box: for a check
        // box with its label that can be larger than the rectangle in the record.
        covered_box(g, x1, y1, x2, y2);
        width = x2 - x1, height = y2 - y1;
        return FI_ST_OK;
    });
}

FI_status FIgad_get_real_origin(FI_form* form, int label, double& x, double& y) {
    return with(form, label, [&](FI_gadget& g) {
        double x1, y1, x2, y2;
        covered_box(g, x1, y1, x2, y2);
        x = x1, y = y1;
        return FI_ST_OK;
    });
}

FI_status FIgad_put_effect(FI_form* form, int label, int effect) {
    return with(form, label, [&](FI_gadget& g) {
        g.effect = std::uint8_t(effect);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_size(FI_form* form, int label, int width, int height) {
    return each(form, label, [&](FI_gadget& g) {
        // The upper left corner stays and the opposite one moves: x1 10 with width 50 gives x2 60.
        // Nothing is fitted or drawn here, and each member of a group gets the same size.
        g.x2 = g.x1 + float(width);
        g.y2 = g.y1 + float(height);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_origin(FI_form* form, int label, int x, int y) {
    return with(form, label, [&](FI_gadget& g) {
        int ox = int(g.x1), oy = int(g.y1);
        // A group is moved as a whole by one offset, measured from the box around its members, so
        // their spacing is kept; each() would put them all on one spot. A box at 20,30 sent to
        // 5,30 moves by -15,0.
        if (g.type == FI_KIND_GROUP) {
            const FI_box b = fi_group_box(g);
            ox = b.x1, oy = b.y1;
        }
        if (ox != x || oy != y) fi_move_gadget(g, x - ox, y - oy);
        return FI_ST_OK;
    });
}

FI_status FIgad_scale(FI_form* form, int label, double sx, double sy) {
    return with(form, label, [&](FI_gadget& g) {
        fi_scale_gadget(g, sx, sy);
        return FI_ST_OK;
    });
}

FI_status FIgad_add_to_group(FI_form* form, int label, int group_label) {
    return with(form, label, [&](FI_gadget& g) { return fi_move_to_group(&g, group_label, false); });
}

FI_status FIgad_start_entry(FI_form* form, int label) {
    // The window number becomes part of the event number below, so a form without a window is
    // turned away first. This reads form before any lookup, so form must not be null.
    if (form->window < 0) return FI_ST_NOT_DISPLAYED;
    return with(form, label, [&](FI_gadget&) {
        // The label is stored as -label - 10, so label 5 becomes -15, and -value - 10 gives it
        // back. It is set before the event is posted, so that it is in place when the event is
        // handled; entry does not start inside this call.
        form->start_gadget = -label - 10;
        winsys::Post_command_event(winsys::form_command_base + form->window);
        return FI_ST_OK;
    });
}

FI_status FIgad_set_drag_routine(FI_form* form, int label, FI_notify_routine routine) {
    return each(form, label, [&](FI_gadget& g) {
        switch (g.type) {
        case FI_KIND_SLIDER:
            // The routine is copied, not moved, because for a group this runs once per member and
            // each slider, dial and scroll bar needs its own.
            g.slider.drag = routine;
            return FI_ST_OK;
        case FI_KIND_DIAL:
            g.dial.drag = routine;
            return FI_ST_OK;
        case FI_KIND_SCROLLBAR:
            g.scroll->drag = routine;
            return FI_ST_OK;
        default:
            return FI_ST_WRONG_TYPE;
        }
    });
}

FI_status FIgad_set_increment(FI_form* form, int label, double increment) {
    // Normalised once before the walk, so all sliders and dials of a group get the same positive
    // step: -0.25 becomes 0.25. It is then narrowed to float.
    if (increment == 0) increment = 1;
    increment = std::fabs(increment);
    return each(form, label, [&](FI_gadget& g) {
        if (g.type == FI_KIND_SLIDER)
            g.slider.increment = float(increment);
        else if (g.type == FI_KIND_DIAL)
            g.dial.increment = float(increment);
        else
            return FI_ST_WRONG_TYPE;
        return FI_ST_OK;
    });
}

} // namespace forms
