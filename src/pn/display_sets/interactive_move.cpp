/*
 * Moves one display set in the main view, from the choice of set and reference points to the
 * drawing of its objects at each new place. dset_move_start or dset_move_begin chooses the set and
 * gathers its objects; motion and typed input then change the set's distance and angle deltas.
 * dset_move_step writes the deltas into the membership records' matrices, puts the kept picture
 * back where the set was and draws it anew. One static state holds the gathered objects, their box
 * and the kept depths; dset_move_end gives these up, while the deltas remain in the set.
 */
#include "pn/display_sets/interactive_move.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "base/format.hpp"
#include "base/natural_order.hpp"
#include "base/number_text.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/eye_tracking.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "rdzeps/zeps_element.hpp"
#include "winsys/message_strip.hpp"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degrees_per_radian = 180 / pi;
// An empty box has its low corner above its high corner, so the first object widened into it sets
// both. `hi.x < lo.x` is the test for empty.
constexpr float box_empty_lo = 2.0e9f, box_empty_hi = -2.0e9f;
constexpr std::uint32_t marker_white = 0xFFFFFF;
constexpr std::uint8_t all_views = 7;
/// Pixels put back around the set's rectangle: lines along the box's edges spread past its projection.
constexpr int repaint_margin = 2;

/// Gadgets of the position form that the move uses beyond those the form names.
namespace G {
using namespace posform_gadget;
inline constexpr int set_list = 143;
inline constexpr int by_name = 144;
inline constexpr int relative = 145;
inline constexpr int select_panel = 152;
inline constexpr int rotation_reference = 153;
inline constexpr int reset = 155;
} // namespace G

/// Results of one point input of the selection phase: a point (0), cancel (1), typed point (2), accept (3).
namespace pick_result {
inline constexpr int point = 0;
inline constexpr int cancel = 1;
inline constexpr int typed = 2;
inline constexpr int accept = 3;
} // namespace pick_result

/// Objects that are never drawn in the main view: level off, bad, filtered, hidden by a display set.
constexpr std::uint16_t skip_bits =
    object_flag::level_off_main | object_flag::bad | object_flag::filtered | object_flag::dset_hidden_main;

// Holds the chosen set by id and not by pointer, so a set deleted meanwhile is noticed at the next
// lookup.
struct move_state {
    // -1 while no set has been chosen.
    int id = -1;
    // The set that was current before the choice began. A cancel goes back to it, and the gathered
    // objects belong to it until the new choice is accepted.
    int previous_id = -1;
    // Not owned. An object carries the moving flag for as long as it is listed here, so the list
    // is emptied through release_objects.
    std::vector<display_object*> objects;
    // The distinct membership records of these objects; several objects may share one, and it is
    // listed once.
    std::vector<dset_membership*> records;
    // The range of the gathered objects where they stand now, which also tells which part of the
    // picture a step must put back.
    base::Vec3f lo{box_empty_lo, box_empty_lo, box_empty_lo};
    base::Vec3f hi{box_empty_hi, box_empty_hi, box_empty_hi};
    std::vector<std::uint32_t> depths; ///< the main view's depths under the moving set
    bool have_depths = false;
    // In order of name, and filled during the selection phase alone, since the pointers would not
    // outlive a change of the sets.
    std::vector<const dset_record*> sorted;
    // Not 0 when positions are shown and typed as the displacement and not as the place of the
    // reference point.
    int relative = 0;
    // 0 turns about z, 1 about y, 2 about x.
    int angle_axis = 0;
    int saved_relative = 0;
    // 1 makes the next accept start again from zero deltas; start_or_continue then clears it.
    int reset = 0;
    // Coordinates as typed so far; they become a candidate once the form reports the entry as
    // complete.
    base::Vec3 entered;
    // The point whose place the position readouts give.
    base::Vec3 dist_candidate;
    // The centre of rotation where it shows now, with the present displacement included; the set
    // stores it without.
    base::Vec3 rot_candidate;
    // The tracking angles and step value from before the move, put back by dset_move_end.
    double saved_bearing = 0, saved_elevation = 0, saved_distance = 0;
    int drawing = 0;
};

move_state& S() {
    static move_state s;
    return s;
}

void box_reset(base::Vec3f& lo, base::Vec3f& hi) {
    lo = {box_empty_lo, box_empty_lo, box_empty_lo};
    hi = {box_empty_hi, box_empty_hi, box_empty_hi};
}

void box_widen(base::Vec3f& lo, base::Vec3f& hi, const display_object& o) {
    lo = {std::min(lo.x, o.low.x), std::min(lo.y, o.low.y), std::min(lo.z, o.low.z)};
    hi = {std::max(hi.x, o.high.x), std::max(hi.y, o.high.y), std::max(hi.z, o.high.z)};
}

base::Vec3 to_double(const base::Vec3f& p) {
    return {p.x, p.y, p.z};
}
base::Vec3f to_float(const base::Vec3& p) {
    return {float(p.x), float(p.y), float(p.z)};
}

forms::FI_form* F() {
    return position_form();
}

// Reads as off when there is no form, as after programmed use without the position form.
bool toggle_on(int gadget) {
    int v = 0;
    if (F()) forms::FIgad_get_state(F(), gadget, v);
    return v != 0;
}

void set_toggle(int gadget, bool on) {
    if (F()) forms::FIgad_set_state(F(), gadget, on ? 1 : 0);
}

void show(int gadget) {
    if (F()) forms::FIgad_show(F(), gadget);
}
void hide(int gadget) {
    if (F()) forms::FIgad_hide(F(), gadget);
}

// Null if nothing is chosen or the chosen set has gone, so callers test the answer.
dset_record* current_set() {
    return S().id >= 0 ? dset_get(S().id) : nullptr;
}

int motion_mode() {
    return motion_mode_globals().motion_mode;
}

void release_objects() {
    auto& s = S();
    // The flags go first, while the objects can still be reached through the list.
    for (display_object* o : s.objects)
        o->flags &= std::uint16_t(~object_flag::moving);
    s.objects.clear();
    s.objects.shrink_to_fit();
}

/// The objects of the set that carry its move: members whose lower sets have no move of their own.
void gather(int id) {
    // Appends to the object list without emptying it, so release_objects must run before.
    auto& s = S();
    box_reset(s.lo, s.hi);
    s.records.clear();
    // Objects share records, so the decision is made at the first object of a record and reused
    // for the others.
    std::unordered_map<const dset_membership*, bool> takes;
    objects_for_each([&](display_object& o) {
        dset_membership* m = o.membership;
        if (!m || o.type == obj_pntag || !dset_ids_has(m->ids, id)) return 0;
        auto [it, fresh] = takes.try_emplace(m, true);
        if (fresh) {
            // The lowest moving set wins. With sets 2 and 5 both moving, an object in both is
            // gathered for 2 and left out for 5.
            for (int lower = 0; lower < id; ++lower) {
                const dset_record* r = dset_ids_has(m->ids, lower) ? dset_get(lower) : nullptr;
                if (r && r->move) {
                    it->second = false;
                    break;
                }
            }
            if (it->second) s.records.push_back(m);
        }
        if (!it->second) return 0;
        s.objects.push_back(&o);
        box_widen(s.lo, s.hi, o);
        o.flags |= object_flag::moving;
        return 0;
    });
}

/// The set's move values into its records' matrices, and every moving object filed at its new range.
void apply_move() {
    auto& s = S();
    const dset_record* set = current_set();
    if (s.records.empty() || !set) return;
    // The matrices depend on the set alone, so they are computed once in the first record and
    // copied to the others.
    dset_membership& first = *s.records.front();
    first.move.moved = 1;
    dset_move_matrices(set->dist_delta, set->ang_delta, set->ang_ref_pnt, first.move.transform,
                       first.move.inverse);
    for (std::size_t i = 1; i < s.records.size(); ++i) {
        s.records[i]->move.transform = first.move.transform;
        s.records[i]->move.inverse = first.move.inverse;
        s.records[i]->move.moved = 1;
    }
    // The old box is worthless after the move; it is rebuilt from the new ranges, and the next
    // step restores the picture under it.
    box_reset(s.lo, s.hi);
    for (display_object* o : s.objects) {
        dset_rerange(*o);
        box_widen(s.lo, s.hi, *o);
    }
}

// Draws the gathered objects, once or for two eyes; false if a poll broke it off.
bool draw_pass(const view_record& view) {
    const bool shaded = (view.view_flags & view_display::shaded) != 0;
    const auto& methods = object_methods();
    const int eyes = camera_globals().stereo_eyes ? 2 : 1;
    bool aborted = false;
    for (int eye = 0; eye < eyes && !aborted; ++eye) {
        if (eye == 1) stereo_switch_eye(view);
        for (display_object* o : S().objects) {
            if (o->flags & skip_bits) continue;
            if (!box_visible(o->box(), view.cull_count, view.cull_points.data(), view.cull_normals.data()))
                continue;
            // The cast turns a negative type into a large positive one, and the remainder keeps
            // the index within the method tables.
            const auto slot = std::size_t(std::uint16_t(o->type)) % object_table_slots;
            // An object is drawn as wire if the view is not shaded or if its record asks for it,
            // even in a shaded view.
            const bool wire = !shaded || (o->membership && o->membership->wireframe);
            if (draw_method m = wire ? methods.draw_wire[slot] : methods.draw_shaded[slot]) m(*o, view);
            if (render_poll_abort(view)) {
                aborted = true;
                break;
            }
        }
    }
    // The loop may stop at either eye after an abort, so the state is asked which eye it stands on
    // before switching back.
    if (eyes == 2 && draw_state().eye != 0) stereo_switch_eye(view);
    return !aborted;
}

// ---- The selection phase --------------------------------------------------------------------------

base::Vec3& chosen_candidate() {
    // Returned by reference and chosen by the toggle at the time of the call, so an assignment
    // lands in the point the user is setting just now.
    return toggle_on(G::rotation_reference) ? S().rot_candidate : S().dist_candidate;
}

void redraw_overlays() {
    for (int v = 0; v < view_count(); ++v)
        overlay_redraw(view_at(v), view_at(view_main));
}

void show_candidate() {
    auto& s = S();
    // Typing starts from the shown point, so an axis the user does not enter keeps its coordinate.
    // North shows y and east shows x.
    s.entered = chosen_candidate();
    posform_set_coord(s.entered.y, G::eye_north, coord_axis::north);
    posform_set_coord(s.entered.x, G::eye_east, coord_axis::east);
    posform_set_coord(s.entered.z, G::eye_elevation, coord_axis::elevation);
    overlay_marker_set(0, all_views, marker_white, s.entered);
    redraw_overlays();
}

void candidates_from_set() {
    auto& s = S();
    const dset_record* set = current_set();
    if (!set) return;
    if (set->has_move) {
        s.rot_candidate = to_double(set->ang_ref_pnt);
        // The stored centre leaves out the displacement: stored x 10 with delta 5 shows at 15, and
        // start_or_continue takes the 5 off again.
        if (set->move) s.rot_candidate = s.rot_candidate + to_double(set->dist_delta);
        s.dist_candidate = to_double(set->dist_ref_pnt);
    } else {
        base::Vec3f lo, hi;
        dset_move_range(s.id, lo, hi);
        // A set without earlier move values starts at the middle of its range, or at the origin if
        // it has no objects.
        const base::Vec3 centre = hi.x < lo.x ? base::Vec3{} : (to_double(lo) + to_double(hi)) * 0.5;
        s.rot_candidate = s.dist_candidate = centre;
    }
    show_candidate();
}

std::string list_row(const dset_record& set) {
    return base::format("%4d %s", int(set.id), set.name);
}

void fill_list() {
    auto& s = S();
    if (!F()) return;
    // `sorted` stays in name order; a copy is put in id order, so switching back needs no new sort
    // by name.
    std::vector<const dset_record*> rows = s.sorted;
    if (!toggle_on(G::by_name))
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->id < b->id; });
    forms::FIfield_set_list_row_count(F(), G::set_list, 0, int(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        forms::FIfield_set_list_text(F(), G::set_list, int(i), 0, list_row(*rows[i]), 0);
}

bool prepare_list() {
    auto& s = S();
    s.sorted.clear();
    const std::vector<int> ids = dset_ids_in_use();
    // Without sets there is nothing to choose, and dset_move_start falls back to normal motion.
    if (ids.empty()) return false;
    for (int id : ids)
        s.sorted.push_back(dset_get(id));
    std::stable_sort(s.sorted.begin(), s.sorted.end(),
                     [](auto* a, auto* b) { return base::natural_cmp(a->name, b->name) < 0; });
    fill_list();
    // The chosen set may have been deleted since. The id must name a set before the next line
    // dereferences current_set().
    if (s.id < 0 || !dset_get(s.id)) s.id = ids.front();
    if (F()) forms::FIfield_set_text(F(), G::set_list, 0, 0, list_row(*current_set()), 0);
    candidates_from_set();
    return true;
}

void choose_from_list() {
    auto& s = S();
    if (!F()) return;
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(F(), G::set_list, 0, 0, 128, text, select, position);
    // A list row begins with the id, so the same reading serves a picked row and a bare typed
    // number.
    const std::optional<std::int64_t> typed = base::parse_int_prefix(text);
    if (!typed) return;
    const std::int64_t id = *typed;
    // Naming the current set again changes nothing, which keeps reference points already entered.
    if (id < 0 || id > dset_id_max || id == s.id || !dset_get(int(id))) return;
    s.id = int(id);
    candidates_from_set();
}

// The code ends the waiting point input and comes back as its `abort` value, which the loop in
// dset_move_start reads.
void end_point_input(int code) {
    pn::view_input_globals().view_input_interrupt = code;
}

void selection_notify(int gadget, double) {
    auto& s = S();
    switch (gadget) {
    case G::eye_north:
        posform_get_coord(gadget, s.entered.y, coord_axis::north);
        break;
    case G::eye_east:
        posform_get_coord(gadget, s.entered.x, coord_axis::east);
        break;
    case G::eye_elevation:
        posform_get_coord(gadget, s.entered.z, coord_axis::elevation);
        break;
    case G::mode_button:
        end_point_input(pick_result::cancel);
        break;
    case G::accept_point:
        end_point_input(pick_result::accept);
        // The gadget is used as a push button, so its toggle is put back at once.
        set_toggle(G::accept_point, false);
        break;
    case G::dset_button:
        end_point_input(pick_result::cancel);
        set_toggle(G::dset_button, false);
        break;
    case G::set_list:
        choose_from_list();
        break;
    case G::by_name:
        fill_list();
        break;
    case G::relative:
        s.relative = toggle_on(G::relative) ? 1 : 0;
        break;
    case G::rotation_reference:
        show_candidate();
        break;
    case G::reset:
        s.reset = toggle_on(G::reset) ? 1 : 0;
        break;
    default:
        break;
    }
    // Runs after each notification that gets past the switch. Once the form accepts the entered
    // axes, the typed point becomes the candidate and the point input ends with the typed code,
    // after which the selection loop goes on.
    const int typed = posform_entered_axes();
    if (typed == 0 || !posform_show_axis_state(typed, G::eye_north)) return;
    posform_clear_entered_axes();
    chosen_candidate() = s.entered;
    end_point_input(pick_result::typed);
}

void keep_form_values() {
    auto& s = S();
    auto& g = motion_globals();
    s.saved_bearing = g.track_bearing;
    s.saved_elevation = g.track_elevation;
    s.saved_distance = g.step_value;
}

void main_view_redraw_without_set() {
    view_record& main = view_at(view_main);
    // The whole view: a box's rectangle misses corners that lie behind the eye.
    if (main.width > 0 && main.height > 0) view_update(main);
}

/// After an accept: the set chosen is gathered (when it changed) and takes its reference points.
void start_or_continue(int previous_id, int from_button) {
    auto& s = S();
    dset_record* set = current_set();
    if (!set) return;
    // With `from_button` 1 the values were kept earlier; keeping them again would replace the
    // user's own with those of the move.
    if (from_button == 0) keep_form_values();
    if (s.id != previous_id || from_button == 0) {
        if (F()) forms::FIfield_set_text(F(), G::dset_field, 0, 0, base::format("%d %s", s.id, set->name), 0);
        // The order matters: gather appends to the list, and the redraw needs the moving flags
        // that gather sets.
        release_objects();
        gather(s.id);
        main_view_redraw_without_set();
    }
    base::Vec3 rot = s.rot_candidate;
    // Turns the shown centre back into the stored one, the reverse of what candidates_from_set
    // does.
    if (set->move && set->has_move) rot = rot - to_double(set->dist_delta);
    set->dist_ref_pnt = to_float(s.dist_candidate);
    // Rounded before the comparison below, because the stored centre has float precision and an
    // unrounded value could differ although nothing changed.
    const base::Vec3f rot_f = to_float(rot);
    const auto zero = [](const base::Vec3f& v) { return v.x == 0 && v.y == 0 && v.z == 0; };
    // Decided before the lines below overwrite the old values. A set already moving needs a step
    // if its centre changed, or on a reset if its deltas are not zero. A set not yet moving starts
    // at zero deltas, so its picture stays as it is.
    const bool step_needed =
        set->move && (s.reset == 0 ? !(set->ang_ref_pnt.x == rot_f.x && set->ang_ref_pnt.y == rot_f.y &&
                                       set->ang_ref_pnt.z == rot_f.z)
                                   : !(zero(set->dist_delta) && zero(set->ang_delta)));
    if (!set->move || !set->has_move || s.reset) set->dist_delta = set->ang_delta = {};
    set->ang_ref_pnt = rot_f;
    set->move = set->has_move = true;
    dset_settings().any_moved = true;
    s.reset = 0;
    dset_move_show_fields();
    posform_refresh(1);
    // Comes last, when the set holds its final values, since the step computes the matrices from
    // them.
    if (step_needed) dset_move_step();
}

void step_and_show() {
    dset_move_step();
    dset_move_show_fields();
    posform_refresh(1);
}

} // namespace

// ---- The rectangle ---------------------------------------------------------------------------------

namespace {

/// box_to_main_view_rect, telling also whether every corner lay in front of the eye: one behind it
/// projects to a place that says nothing of where the box shows.
int project_box(const base::Vec3f& lo, const base::Vec3f& hi, int& x0, int& y0, int& x1, int& y1,
                bool& in_front) {
    // Returns 1 if the rectangle reaches into the window and 0 if not; an empty box gives 0 and a
    // rectangle of zeros.
    x0 = y0 = x1 = y1 = 0;
    in_front = true;
    if (hi.x < lo.x) return 0;
    const view_record& v = view_at(view_main);
    const std::array<base::Vec3, 8> corners{{{lo.x, lo.y, lo.z},
                                             {lo.x, hi.y, lo.z},
                                             {hi.x, hi.y, lo.z},
                                             {hi.x, lo.y, lo.z},
                                             {lo.x, lo.y, hi.z},
                                             {lo.x, hi.y, hi.z},
                                             {hi.x, hi.y, hi.z},
                                             {hi.x, lo.y, hi.z}}};
    // Start values beyond reach, so the first corner sets all four limits.
    double u_min = 1e300, u_max = -1e300, v_min = 1e300, v_max = -1e300;
    const double d = -double(v.screen_centre_f.z);
    const double cx = v.screen_centre_f.x, cy = v.screen_centre_f.y;
    auto project = [&](const base::Vec3& eye, const std::array<base::Vec3, 3>& rows) {
        for (const base::Vec3& c : corners) {
            const base::Vec3 q = c - eye;
            double u = base::dot(rows[0], q), w_ = base::dot(rows[2], q), y = base::dot(rows[1], q);
            if (!v.perspective) {
                u = u * v.proj_scale + cx;
                y = y * v.proj_scale + cy;
            } else if (w_ > 0) {
                // The farther the corner, the smaller its offset: with d 1000, depth 10 and u 2,
                // the scale is 100 and the column is cx + 200.
                const double k = d / w_;
                u = u * k + cx;
                y = y * k + cy;
            } else {
                // A corner level with the eye or behind it has no usable projection; its plain
                // offset enters the limits, and `in_front` warns the caller not to rely on them.
                u += cx;
                y += cy;
                in_front = false;
            }
            u_min = std::min(u_min, u);
            u_max = std::max(u_max, u);
            v_min = std::min(v_min, y);
            v_max = std::max(v_max, y);
        }
    };
    // Both eyes are projected into the same limits, so the rectangle covers the left and the right
    // picture.
    const bool stereo = camera_globals().stereo_mode && (v.view_flags & view_display::shaded);
    if (!stereo) {
        project(to_double(v.eye_f), v.axes);
    } else {
        base::Vec3 D = v.target - v.eye;
        const double len = base::length(D);
        // Places the point both eyes look at in the focal distance; a focal distance of 0 keeps
        // the target itself.
        if (v.stereo_focal != 0 && len > 0) D = D * (v.stereo_focal / len);
        const base::Vec3 focus = v.eye + D;
        base::Vec3 side = base::cross(v.up, D);
        const double side_len = base::length(side);
        // Half the separation to each side, so separation 4 puts the eyes 2 to the left and 2 to
        // the right of the centre.
        if (side_len > 0) side = side * (v.stereo_sep / 2 / side_len);
        for (const base::Vec3& eye : {v.eye - side, v.eye + side}) {
            auto unit = [](const base::Vec3& a) {
                const double l = base::length(a);
                return l > 0 ? a * (1 / l) : a;
            };
            const base::Vec3 z = unit(focus - eye);
            const base::Vec3 x = unit(base::cross(z, v.up));
            // This axis points down, as window rows count downwards: looking along (0,1,0) with up
            // (0,0,1) gives x (1,0,0) and y (0,0,-1).
            const base::Vec3 y = unit(base::cross(z, x));
            project(eye, {x, y, z});
        }
    }
    const int W = v.width, H = v.height;
    int answer = 1;
    // The lower limit rounds down and is held at 0. With size 100, -5 gives 0 and 12.7 gives 12,
    // while 99.5 lies past the last pixel and makes the answer 0.
    auto low_edge = [&](double m, int size) {
        if (m < 0) return 0;
        if (m > size - 1) {
            answer = 0;
            return size;
        }
        return int(std::trunc(m));
    };
    // The upper limit rounds to the nearest pixel and is held at the last one. With size 100, 40.5
    // gives 41 and 120 gives 99, while -3 lies before the window and makes the answer 0.
    auto high_edge = [&](double m, int size) {
        if (m + 0.5 > size - 1) return size - 1;
        if (m < 0) {
            answer = 0;
            return -1;
        }
        return int(std::trunc(m + 0.5));
    };
    x0 = low_edge(u_min, W);
    y0 = low_edge(v_min, H);
    x1 = high_edge(u_max, W);
    y1 = high_edge(v_max, H);
    return answer;
}

/// Puts the kept picture and depths back under the rectangle, a little wider and within the window,
/// or under the whole view when the rectangle is not known.
void restore_under(const dset_move_rectangle& r, const view_record& view) {
    const std::vector<std::uint32_t>& depths = S().depths;
    // Tested before `empty`, because a box with corners behind the eye may be called empty from
    // limits that mean nothing.
    if (r.whole) {
        restore_area_with_depth(0, 0, view.width, view.height, depths);
        return;
    }
    if (r.empty) return;
    // In a window 100 wide, an x0 of 1 becomes 0 and an x1 of 98 becomes 99. Both edges belong to
    // the rectangle, hence the added 1 in its width and height.
    const int x0 = std::max(r.x0 - repaint_margin, 0), y0 = std::max(r.y0 - repaint_margin, 0);
    const int x1 = std::min(r.x1 + repaint_margin, view.width - 1);
    const int y1 = std::min(r.y1 + repaint_margin, view.height - 1);
    if (x1 >= x0 && y1 >= y0) restore_area_with_depth(x0, y0, x1 - x0 + 1, y1 - y0 + 1, depths);
}

} // namespace

int box_to_main_view_rect(const base::Vec3f& lo, const base::Vec3f& hi, int& x0, int& y0, int& x1, int& y1) {
    bool in_front = true;
    return project_box(lo, hi, x0, y0, x1, y1, in_front);
}

int dset_move_rect(dset_move_rectangle& rect) {
    bool in_front = true;
    const int answer = project_box(S().lo, S().hi, rect.x0, rect.y0, rect.x1, rect.y1, in_front);
    // The sense is turned round: box_to_main_view_rect answers 1 for a visible box, this function
    // returns 1 for nothing to show.
    rect.empty = answer ? 0 : 1;
    // Only a perspective view has corners behind its eye; the box may still show anywhere then.
    rect.whole = !in_front && S().hi.x >= S().lo.x;
    return rect.empty;
}

void dset_move_range(int id, base::Vec3f& lo, base::Vec3f& hi) {
    auto& s = S();
    // If no object belongs to the set, the caller gets this empty box back and must test for it.
    box_reset(lo, hi);
    auto take = [&](const display_object& o) {
        if (o.membership && dset_ids_has(o.membership->ids, id)) box_widen(lo, hi, o);
    };
    // During the selection phase the gathered objects still belong to the previous set, which
    // spares the walk over the whole model.
    if (id == s.previous_id && !s.objects.empty()) {
        for (const display_object* o : s.objects)
            take(*o);
    } else {
        objects_for_each([&](display_object& o) {
            take(o);
            return 0;
        });
    }
}

// ---- The phases ------------------------------------------------------------------------------------

void dset_move_start(int from_button) {
    // Stays in this function until the user accepts or cancels; the menu bar is off for that time,
    // and the form's notifications go to selection_notify.
    auto& s = S();
    auto& hooks = motion_hook_table();
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(0);
    if (hooks.keyin_prompt_show) hooks.keyin_prompt_show(0);
    posform_set_temporary_notify(selection_notify);
    posform_lock_gadgets();
    set_toggle(G::reset, false);
    s.reset = 0;
    for (int gadget : {int(G::right_frame2), int(G::select_panel), int(G::eye_group), int(G::mode_button),
                       int(G::accept_point)})
        show(gadget);
    if (from_button == 1) show(G::dset_button);
    // Kept before prepare_list, which may put the first set in use in place of the chosen one.
    s.previous_id = s.id;
    s.saved_relative = s.relative;
    int result = pick_result::cancel;
    if (!prepare_list()) {
        motion_mode_set(motion_mode_normal);
    } else {
        pn::msg_field_set(pn::field_prompt, winsys::justify_left,
                          pn::translate("Select or enter reference point and display set"));
        posform_clear_entered_axes();
        // A picked or typed point updates the candidate and goes round again, so points can be
        // corrected as often as wanted. A cancel or an accept leaves the loop.
        for (;;) {
            const motion_point_result r = motion_point_input(point_flag::describe_in_text);
            // A reset of the input counts as a cancel, whatever code came with it.
            const int code = r.reset ? pick_result::cancel : r.abort;
            // A typed point needs nothing here, since selection_notify has already stored it.
            if (code == pick_result::point && r.ok) chosen_candidate() = r.point;
            show_candidate();
            if (code != pick_result::point && code != pick_result::typed) {
                result = code;
                break;
            }
        }
        overlay_marker_clear(0);
        redraw_overlays();
        pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    }
    for (int gadget : {int(G::select_panel), int(G::right_frame2), int(G::eye_group), int(G::accept_point),
                       int(G::dset_button)})
        hide(gadget);
    // Drops the pointers to sets, which may be replaced or freed once the selection is over.
    s.sorted.clear();
    if (F()) forms::FIfield_set_list_row_count(F(), G::set_list, 0, 0);
    posform_set_temporary_notify(nullptr);
    if (result == pick_result::accept && current_set()) {
        // Set ahead of the start, because dset_move_save_screen does its work in this mode alone.
        motion_mode_set(motion_mode_dset);
        start_or_continue(s.previous_id, from_button);
    } else {
        // Objects gathered for the previous set were not released, so a move under way goes on as
        // before.
        s.id = s.previous_id;
        s.relative = s.saved_relative;
        set_toggle(G::relative, s.relative != 0);
        // Cancelled from the mode button's cycle: on to normal motion.
        if (from_button == 0 && motion_mode() == motion_mode_dset_pick) motion_mode_set(motion_mode_normal);
    }
    if (from_button == 1) {
        posform_update_gadgets();
        posform_refresh(1);
    }
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(1);
}

// The programmed way in, without the selection phase. `rot_ref` is the centre as it shows now,
// with the present displacement included.
void dset_move_begin(int id, const base::Vec3& dist_ref, const base::Vec3& rot_ref, bool reset) {
    auto& s = S();
    if (!dset_get(id)) return;
    const int previous = s.id;
    s.previous_id = previous;
    s.id = id;
    s.dist_candidate = dist_ref;
    s.rot_candidate = rot_ref;
    s.reset = reset ? 1 : 0;
    // Values are kept on entering the mode; if the move is already running, they hold what was
    // there before it.
    if (motion_mode() != motion_mode_dset) {
        keep_form_values();
        motion_mode_set(motion_mode_dset);
    }
    // -1 differs from the id just set and so forces a new gathering. The second argument is 1
    // because the form's values have been dealt with above.
    start_or_continue(previous == id && !s.objects.empty() ? previous : -1, 1);
}

void dset_move_end() {
    auto& s = S();
    release_objects();
    s.records.clear();
    s.records.shrink_to_fit();
    // Assigning a fresh vector gives up the screen-sized buffer.
    s.depths = {};
    s.have_depths = false;
    auto& g = motion_globals();
    g.track_bearing = s.saved_bearing;
    g.track_elevation = s.saved_elevation;
    g.step_value = s.saved_distance;
    auto& mode = motion_mode_globals().motion_mode;
    const int kept = mode;
    // The image is saved with the mode at 0 and the mode put back afterwards, so the value the
    // caller set is unchanged.
    mode = 0;
    view_save_image(view_at(view_main));
    mode = kept;
}

void dset_move_step() {
    auto& s = S();
    // Where the set shows now is all that its drawing at the new place must put back.
    dset_move_rectangle before;
    // Must come before apply_move, which rebuilds the box at the new place.
    dset_move_rect(before);
    apply_move();
    view_record& main = view_at(view_main);
    // The matrices and ranges are already up to date at this point, so a set without objects or a
    // view without size loses just the drawing.
    if (s.objects.empty() || main.width <= 0 || main.height <= 0) return;
    auto& frame = render_frame();
    const int messages = frame.update_messages;
    // Update messages are held back during the redraw and get their old setting at the end.
    frame.update_messages = 0;
    view_render(main, 0, 0, main.width, main.height, render_kind::no_clear);
    // Without kept depths nothing is put back under the old place, and the set is simply drawn at
    // the new one.
    if (s.have_depths) restore_under(before, main);
    dset_move_draw();
    frame.update_messages = messages;
}

void dset_move_draw() {
    auto& s = S();
    const view_record& view = view_at(view_main);
    if (s.objects.empty() || !gl_make_current(view)) return;
    s.drawing = 1;
    auto& gl = *draw_state().gl;
    // Drawn straight into the visible buffer; the back buffer keeps the picture copied by
    // dset_move_save_screen.
    gl.draw_buffer(platform::gl_buffer::front);
    gl.draw_eye(0);
    // The colour last set by the frame says nothing about what these objects need.
    draw_state_reset_colour(view);
    {
        const pick_view_scope tessellate_here(view);
        // `finished` tells whether the guarded call came through, not whether draw_pass was
        // aborted. If it did not, the pass is repeated with the drawing guard installed and the
        // bad objects are reported.
        const bool finished = run_guarded([&] { draw_pass(view); });
        if (!finished) {
            // An abort left from the first attempt would stop the second at its first poll.
            render_clear_abort();
            guard_draw_install();
            draw_pass(view);
            bad_objects_report();
            guard_draw_uninstall();
        }
    }
    draw_state_reset_colour(view);
    gl_flush_view(view);
    s.drawing = 0;
    // An abort that ended this drawing must not carry over into the next one.
    render_clear_abort();
}

void dset_move_save_screen() {
    auto& s = S();
    if (motion_mode() != motion_mode_dset || s.objects.empty()) return;
    // Picture and depths are taken before the moving set is drawn at the end, so that they show
    // what lies behind it.
    copy_front_to_back();
    try {
        read_depth_buffer(s.depths);
        s.have_depths = !s.depths.empty();
    } catch (const std::bad_alloc&) {
        // The flag and the buffer are cleared together, since dset_move_step restores whenever the
        // flag is set.
        s.depths = {};
        s.have_depths = false;
        pn::error_box_flagged(pn::box_text{std::string(pn::translate(
                                  "Out of Memory allocating screen buffer.  Exiting Display set Move."))},
                              pn::box_text{}, pn::box_text{}, pn::box_warning, -1, -1);
        motion_mode_set(motion_mode_normal);
        return;
    }
    dset_move_draw();
}

// ---- Motion and typed input ------------------------------------------------------------------------

namespace {
// `r` is in radians and the deltas are in degrees, with the axes exchanged: an r.y of 0.1 lowers
// the angle about z by about 5.73.
void add_rotation(dset_record& set, const base::Vec3& r) {
    set.ang_delta.z -= float(r.y * degrees_per_radian);
    set.ang_delta.x -= float(r.x * degrees_per_radian);
    set.ang_delta.y += float(r.z * degrees_per_radian);
    dset_move_show_fields();
}
// Adds in double and rounds once, to the float the set stores.
void add_delta(dset_record& set, double dx, double dy, double dz) {
    set.dist_delta = {float(set.dist_delta.x + dx), float(set.dist_delta.y + dy),
                      float(set.dist_delta.z + dz)};
}
} // namespace

// Moves relative to the line of sight: x to the right, y up, negative z forward. Looking along
// (0,1,0), t (2,3,-4) adds (2,4,3). The deltas change but nothing is drawn; that needs
// dset_move_step.
void dset_move_by_view_motion(const base::Vec3& t, const base::Vec3& r) {
    dset_record* set = current_set();
    if (!set) return;
    const view_record& v = view_at(view_main);
    base::Vec3 L = v.target - v.eye;
    const double len = base::length(L);
    // With eye and target in one place the direction stays zero, and just t.y has an effect.
    if (len > 0) L = L * (1 / len);
    add_delta(*set, t.x * L.y - t.z * L.x, -t.x * L.x - t.z * L.y, -t.z * L.z + t.y);
    add_rotation(*set, r);
}

void dset_move_by_axes_motion(const base::Vec3& t, const base::Vec3& r) {
    dset_record* set = current_set();
    if (!set) return;
    // Fixed model axes, wherever the view looks: t (2,3,-4) adds 2 to x, 4 to y and 3 to z.
    add_delta(*set, t.x, -t.z, t.y);
    add_rotation(*set, r);
}

void dset_move_by_track_motion(const base::Vec3& t, const base::Vec3& r) {
    dset_record* set = current_set();
    if (!set) return;
    double b = 0, e = 0;
    posform_dial_angles(b, e);
    const double dz = t.y - std::sin(e) * t.z;
    // Bearings run from north, the y axis, towards east. At bearing 90 degrees and elevation 0, t
    // (2,3,-4) gives x +4, y -2 and z +3: forward is east and right is south.
    double dx = std::sin(b + pi / 2) * t.x, dy = std::cos(b + pi / 2) * t.x;
    const double f = -(std::cos(e) * t.z);
    if (f != 0) {
        dx += std::sin(b) * f;
        dy += std::cos(b) * f;
    }
    add_delta(*set, dx, dy, dz);
    add_rotation(*set, r);
}

void dset_move_show_fields() {
    const dset_record* set = current_set();
    if (!set) return;
    const zeps_origin_t o = zeps_origin();
    base::Vec3 ne;
    if (S().relative) {
        // North comes first, so y is put before x. The origin taken off here is added again by
        // dset_move_set_position: delta 5 with origin 100 is handed over as -95 and comes back as
        // 5.
        ne = {double(set->dist_delta.y) - o.y, double(set->dist_delta.x) - o.x,
              double(set->dist_delta.z) - o.z};
    } else {
        ne = {double(set->dist_ref_pnt.y) + set->dist_delta.y,
              double(set->dist_ref_pnt.x) + set->dist_delta.x,
              double(set->dist_ref_pnt.z) + set->dist_delta.z};
    }
    const int axis = S().angle_axis;
    const double angle = axis == 0 ? set->ang_delta.z : axis == 1 ? set->ang_delta.y : set->ang_delta.x;
    posform_set_move_readouts(ne, angle);
}

void dset_move_set_position(double x, double y, double z) {
    dset_record* set = current_set();
    if (!set) return;
    // Reverses what dset_move_show_fields computes. In the absolute case a reference x of 10 and a
    // typed 15 give a delta of 5, whatever the delta was before.
    if (S().relative) {
        const zeps_origin_t o = zeps_origin();
        set->dist_delta = {float(x + o.x), float(y + o.y), float(z + o.z)};
    } else {
        set->dist_delta = {float(x - set->dist_ref_pnt.x), float(y - set->dist_ref_pnt.y),
                           float(z - set->dist_ref_pnt.z)};
    }
    dset_move_step();
}

void dset_move_select_angle() {
    // Row 0, the angle about z, applies if there is no form to ask; the clamp keeps the axis
    // within the three known ones.
    int row = 0, position = 0;
    if (F()) forms::FIfield_get_active_row(F(), G::dset_plane_list, row, position);
    S().angle_axis = std::clamp(row, 0, 2);
    dset_move_show_fields();
    posform_refresh(1);
}

void dset_move_set_angle() {
    dset_record* set = current_set();
    if (!set) return;
    // The typed angle replaces the delta about the chosen axis, whereas motion adds to it.
    const float value = float(posform_angle_value());
    const int axis = S().angle_axis;
    (axis == 0 ? set->ang_delta.z : axis == 1 ? set->ang_delta.y : set->ang_delta.x) = value;
    dset_move_step();
}

void dset_move_by_distance(double distance, double bearing, double elevation) {
    dset_record* set = current_set();
    if (!set) return;
    // Angles come in degrees. Distance 10 at bearing 90 and elevation 30 adds about 8.66 to x,
    // nothing noticeable to y, and 5 to z.
    const double e = elevation / degrees_per_radian;
    const double h = std::cos(e) * distance;
    double dx = 0, dy = 0;
    if (h != 0) {
        const double b = bearing / degrees_per_radian;
        dx = std::sin(b) * h;
        dy = std::cos(b) * h;
    }
    add_delta(*set, dx, dy, distance * std::sin(e));
    dset_move_show_fields();
    posform_refresh(1);
    dset_move_step();
}

// Shows a point without changing the set; in relative mode the fields give its offset from the
// reference point.
void dset_move_show_point(const base::Vec3& p) {
    const dset_record* set = current_set();
    if (!set) return;
    const base::Vec3 ref = to_double(set->dist_ref_pnt);
    if (S().relative) {
        posform_set_coord(p.y - ref.y, G::eye_north, coord_axis::distance);
        posform_set_coord(p.x - ref.x, G::eye_east, coord_axis::distance);
        posform_set_coord(p.z - ref.z, G::eye_elevation, coord_axis::distance);
    } else {
        posform_set_coord(p.y, G::eye_north, coord_axis::north);
        posform_set_coord(p.x, G::eye_east, coord_axis::east);
        posform_set_coord(p.z, G::eye_elevation, coord_axis::elevation);
    }
}

void dset_move_pick_point() {
    dset_record* set = current_set();
    if (!set) return;
    // The input starts from the reference point where it shows now. An answer of 0 leaves the set
    // as it was; otherwise the delta becomes the way from the stored reference point to the picked
    // one.
    base::Vec3 point = to_double(set->dist_ref_pnt) + to_double(set->dist_delta);
    if (point_input_dset_move(point) == 0) return;
    set->dist_delta = to_float(point - to_double(set->dist_ref_pnt));
    step_and_show();
}

// ---- State -----------------------------------------------------------------------------------------

int dset_move_drawing() {
    // Not 0 while dset_move_draw is at work, for drawing code that must treat the moving objects
    // differently then.
    return S().drawing;
}

bool dset_move_active() {
    // The mode alone is not enough: a chosen set may have no objects, or lower sets may move them
    // all.
    return motion_mode() == motion_mode_dset && !S().objects.empty();
}

int dset_move_current_id() {
    return S().id;
}

const std::vector<display_object*>& dset_move_objects() {
    // A reference to the live list, which a new gathering or the end of the move empties.
    return S().objects;
}

std::size_t dset_move_record_count() {
    return S().records.size();
}

void dset_move_box(base::Vec3f& lo, base::Vec3f& hi) {
    // An empty box, with hi below lo, if nothing is gathered.
    lo = S().lo;
    hi = S().hi;
}

std::size_t dset_move_screen_bytes() {
    return S().depths.size() * sizeof(std::uint32_t);
}

void dset_move_reset() {
    // The flags must be cleared before the fresh state drops the list. Unlike dset_move_end, this
    // does not put the kept tracking values back.
    release_objects();
    S() = move_state{};
}
