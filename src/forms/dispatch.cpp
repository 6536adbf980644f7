// The per-type operation table and its dispatchers: scale, fit, draw, erase, show, the inactive and
// dimmed attributes, tracking and hit testing.
#include "forms/draw.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"

namespace forms {
namespace {

std::array<FI_type_ops, gadget_type_count>& table() {
    // Built on the first call, so registration can run at any time without depending on the order
    // of static initialisation.
    static std::array<FI_type_ops, gadget_type_count> ops;
    return ops;
}

/// Passes an attribute change to the internal parts of composite types.
void pass_to_parts(FI_gadget& g, std::uint32_t attr, bool set) {
    if (const auto& pass = fi_type_ops(g.type).pass_attribute) pass(g, attr, set);
}

void redraw_if_displayed(FI_gadget& g) {
    // A negative window means there is nowhere to draw; the new attribute then shows at the next
    // draw.
    const int w = fi_gadget_window(g);
    if (w >= 0 && g.drawn) fi_draw_gadget(g, w);
}

} // namespace

FI_type_ops& fi_type_ops(int type) {
    // An out-of-range type falls back to entry 0. The reference is writable, so a change made
    // through such a type changes entry 0.
    return table()[std::size_t(type < 0 || type >= gadget_type_count ? 0 : type)];
}

void fi_ensure_type_ops() {
    static bool done = false;
    if (done) return;
    // Set before the registrations, so that a call made from within one of them returns at once
    // instead of registering again.
    done = true;
    fi_register_simple_types();
    fi_register_numeric_types();
    fi_register_scroll_bar();
    fi_register_field_types();
}

void fi_scale_gadget(FI_gadget& g, double sx, double sy) {
    // A group hands the factors to its members; its own box is not touched here.
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [&](FI_gadget& m) { fi_scale_gadget(m, sx, sy); });
        return;
    }
    if (const auto& scale = fi_type_ops(g.type).scale)
        scale(g, sx, sy);
    else
        fi_default_scale(g, sx, sy);
}

void fi_fit_gadget(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member_all(g, [](FI_gadget& m) { fi_fit_gadget(m); });
        return;
    }
    if (const auto& fit = fi_type_ops(g.type).fit) fit(g);
}

void fi_draw_gadget(FI_gadget& g, int window) {
    if (g.type != FI_KIND_GROUP) {
        if (g.has(FI_ATTR_HIDDEN)) return;
        // Marked drawn even when there is no window, since the negative window is tested only
        // afterwards. A hidden gadget returns before this and keeps its old mark.
        g.drawn = 1;
    }
    if (window < 0) {
        if (g.type == FI_KIND_GROUP) fi_for_each_member(g, [&](FI_gadget& m) { fi_draw_gadget(m, window); });
        return;
    }
    // The batch lasts until the function returns and so spans all members of a group; each member
    // opens its own inside it.
    FI_update_batch batch(window);
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [&](FI_gadget& m) { fi_draw_gadget(m, window); });
        return;
    }
    if (const auto& draw = fi_type_ops(g.type).draw) draw(g, window);
}

void fi_erase_gadget(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [](FI_gadget& m) { fi_erase_gadget(m); });
        g.attributes |= FI_ATTR_HIDDEN;
        g.drawn = 0;
        return;
    }
    const int window = fi_gadget_window(g);
    // Only a gadget that is on screen is painted over. The hidden attribute has to be set after
    // this block, because fi_default_erase does nothing for a gadget that already has it.
    if (g.drawn && window >= 0 && !g.has(FI_ATTR_HIDDEN)) {
        FI_update_batch batch(window);
        // Selects the background colour before the erase operation; fi_default_erase fills its box
        // without choosing a colour itself.
        fi_set_colour(g, window, fi_back_colour(g));
        if (const auto& erase = fi_type_ops(g.type).erase)
            erase(g, window);
        else
            fi_default_erase(g, window);
        // Only a gadget of the form's own window lies on its frame.
        if (g.form && window == g.form->window)
            fi_restore_form_frame(g.form, int(g.x1), int(g.y1), int(g.x2), int(g.y2));
    } else if (!g.drawn) {
        pass_to_parts(g, FI_ATTR_HIDDEN, true);
    }
    g.attributes |= FI_ATTR_HIDDEN;
    g.drawn = 0;
}

void fi_show_gadget(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        g.attributes &= ~FI_ATTR_HIDDEN;
        fi_for_each_member(g, [](FI_gadget& m) { fi_show_gadget(m); });
        return;
    }
    // Showing only clears the attribute. Nothing is painted until fi_draw_gadget is called, which
    // also sets the drawn mark again.
    g.attributes &= ~FI_ATTR_HIDDEN;
}

void fi_set_dimmed(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [](FI_gadget& m) { fi_set_dimmed(m); });
        return;
    }
    // A repeated call stops here, which saves passing the attribute on and redrawing. Otherwise
    // the attribute changes first, then the parts, then the picture, so that the redraw sees the
    // new state throughout.
    if (g.has(FI_ATTR_DIMMED)) return;
    g.attributes |= FI_ATTR_DIMMED;
    pass_to_parts(g, FI_ATTR_DIMMED, true);
    redraw_if_displayed(g);
}

void fi_clear_dimmed(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [](FI_gadget& m) { fi_clear_dimmed(m); });
        return;
    }
    if (!g.has(FI_ATTR_DIMMED)) return;
    g.attributes &= ~FI_ATTR_DIMMED;
    pass_to_parts(g, FI_ATTR_DIMMED, false);
    redraw_if_displayed(g);
}

void fi_set_inactive(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [](FI_gadget& m) { fi_set_inactive(m); });
        return;
    }
    if (g.has(FI_ATTR_INACTIVE)) return;
    g.attributes |= FI_ATTR_INACTIVE;
    // These types record the attribute but are neither passed on nor redrawn; a scroll bar, below,
    // is passed on but not redrawn from here.
    if (g.type == FI_KIND_LINE || g.type == FI_KIND_RECTANGLE || g.type == FI_KIND_BEVEL) return;
    pass_to_parts(g, FI_ATTR_INACTIVE, true);
    if (g.type == FI_KIND_SCROLLBAR) return;
    redraw_if_displayed(g);
}

void fi_clear_inactive(FI_gadget& g) {
    if (g.type == FI_KIND_GROUP) {
        fi_for_each_member(g, [](FI_gadget& m) { fi_clear_inactive(m); });
        return;
    }
    if (!g.has(FI_ATTR_INACTIVE)) return;
    g.attributes &= ~FI_ATTR_INACTIVE;
    pass_to_parts(g, FI_ATTR_INACTIVE, false);
    redraw_if_displayed(g);
}

bool fi_point_in_gadget(const FI_gadget& g, int x, int y) {
    // Both edges count as inside: a box from 10 to 20 takes x = 10 and x = 20. A gadget that has
    // not been drawn is never hit.
    return !g.has(FI_ATTR_HIDDEN) && g.drawn && !g.has(FI_ATTR_INACTIVE) && g.x1 <= float(x) &&
           float(x) <= g.x2 && g.y1 <= float(y) && float(y) <= g.y2;
}

// Searches depth first in slot order, so where gadgets overlap the earliest slot wins. When
// nothing is found, hit keeps its previous value. A blocked nested group is skipped with
// everything in it, but the block is not tested on the group passed in.
bool fi_gadget_at(FI_gadget& group, int x, int y, FI_gadget*& hit) {
    FI_member_list* list = group.member_list();
    if (!list) return false;
    for (auto& slot : list->slots) {
        if (!slot) continue;
        FI_gadget& m = *slot;
        if (m.type == FI_KIND_GROUP) {
            if (!m.members.input_blocked && fi_gadget_at(m, x, y, hit)) return true;
            continue;
        }
        const auto& test = fi_type_ops(m.type).hit;
        // A type's own hit operation replaces the default test entirely, including its checks for
        // hidden, undrawn and inactive gadgets.
        if (test ? test(m, x, y) : fi_point_in_gadget(m, x, y)) {
            hit = &m;
            return true;
        }
    }
    return false;
}

// Chooses one of four paths: a two-state gadget in a single-select group, a button with a second
// symbol, a type with a track operation, or plain notification. Commands run only when the chosen
// path leaves notify set, and linked gadgets are updated only for two-state types. A status other
// than FI_ST_OK from tracking returns at once, before any of that.
FI_status fi_track_gadget(FI_gadget& g, int window, int x, int y, int transition, FI_track_result& result) {
    fi_lib().stop_entry = false;
    result.value = g.value;
    const auto& track = fi_type_ops(g.type).track;
    const bool single_select = g.group && g.group->member_list() && g.group->member_list()->single_select;
    const bool two_state = g.type == FI_KIND_TOGGLE || g.type == FI_KIND_CHECK || g.type == FI_KIND_BUTTON;
    bool run_linked = two_state;
    if (two_state && single_select) {
        const bool was_on = g.value != 0;
        if (was_on) g.value = 0.0; // the press turns it on again and leaves it on
        if (track) {
            const FI_status st = track(g, window, x, y, transition, result);
            if (st != FI_ST_OK) return st;
        }
        // A gadget that was already on is still the group's selection, so the selection is settled
        // only when this press turned it on.
        if (!was_on) fi_single_select(g);
        result.notify = !(g.type == FI_KIND_BUTTON && g.button.auto_release);
    } else if (g.type == FI_KIND_BUTTON && g.button.second_symbol) {
        result.notify = true;
        // This path calls no track operation, and its linked gadgets are not updated.
        run_linked = false;
    } else if (track) {
        const FI_status st = track(g, window, x, y, transition, result);
        if (st != FI_ST_OK) return st;
    } else {
        result.notify = true;
    }
    if (result.notify) {
        fi_run_gadget_commands(g);
        if (run_linked) fi_update_linked_gadget(g);
    }
    // This matters for such a button in a single-select group: with auto_release, notify was false
    // above, so no commands ran, yet the caller is still notified.
    if (g.type == FI_KIND_BUTTON && g.button.second_symbol) result.notify = true;
    return FI_ST_OK;
}

void fi_default_scale(FI_gadget& g, double sx, double sy) {
    // Scales about the origin, so position changes with size: x from 10 to 20 at 0.5 becomes 5 to
    // 10.
    g.x1 = float(g.x1 * sx);
    g.x2 = float(g.x2 * sx);
    g.y1 = float(g.y1 * sy);
    g.y2 = float(g.y2 * sy);
    // A box that collapses to zero width or height is widened to 1. Lines are exempt, since a
    // horizontal or vertical line has a zero extent by nature.
    if (g.type != FI_KIND_LINE) {
        if (g.x2 - g.x1 == 0) g.x2 = g.x1 + 1;
        if (g.y2 - g.y1 == 0) g.y2 = g.y1 + 1;
    }
}

void fi_default_erase(FI_gadget& g, int window) {
    if (g.has(FI_ATTR_HIDDEN)) return;
    fi_lib().ops.fill_rect(window, int(g.x1), int(g.y1), int(g.x2), int(g.y2));
}

void fi_restore_clip(FI_gadget& g) {
    FI_library& lib = fi_lib();
    const int w = fi_gadget_window(g);
    if (w < 0) return;
    // During a clipped refresh the refresh box is put back, not the whole form, so that later
    // drawing stays within the area being refreshed.
    if (lib.refresh_clip_active)
        lib.ops.set_clip_box(w, lib.refresh_clip[0], lib.refresh_clip[1], lib.refresh_clip[2],
                             lib.refresh_clip[3]);
    else
        lib.ops.set_clip_box(w, 0, 0, g.form->width(), g.form->height());
}

void fi_set_gadget_x(FI_gadget* g, int x) {
    if (!g) return;
    // The width is cut to whole units: a box from 10 to 30.6 moved to 50 ends at 70.
    const int w = int(g->x2 - g->x1);
    g->x1 = float(x);
    g->x2 = float(x + w);
    // Factors of 1 leave the position alone in fi_default_scale but still apply its minimum size,
    // and they run a type's own scale operation after the move.
    fi_scale_gadget(*g, 1.0, 1.0);
}

void fi_set_gadget_y(FI_gadget* g, int y) {
    if (!g) return;
    const int h = int(g->y2 - g->y1);
    g->y1 = float(y);
    g->y2 = float(y + h);
    fi_scale_gadget(*g, 1.0, 1.0);
}

} // namespace forms
