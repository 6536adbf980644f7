/*
 * Switches the main view between normal motion, encircling a point and moving a display set, and
 * keeps the list of objects to draw first. motion_mode_set does the switching and undoes the old
 * mode's effects before it stores the new mode. encircle_pick lets the user choose a point and
 * encircle_start is given one; both go on to encircle_begin, which sets the eye, radius, clips and
 * list, while encircle_leave restores the clips and empties the list. For a linear track the list
 * is marked, extended along the line of sight and trimmed, in that order. The functions share the
 * state behind motion_mode_globals.
 */
#include "pn/motion/motion_modes.hpp"

#include <cmath>

#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"

namespace {

using base::Vec3;

/// Hits each ray of the draw-first search may add, and along the line of sight.
constexpr int encircle_ray_hits = 40;
constexpr int linear_track_hits = 10;
/// The object type whose hits never stand for their element's members.
constexpr int member_free_type = obj_facet;
/// Colour of the encircle point's marker (0x00BBGGRR) and the views it shows in.
constexpr unsigned encircle_marker_colour = 0xff00;
constexpr int all_views_mask = 7;
constexpr int encircle_marker = 0;
constexpr int justify_left_code = 3;
/// Abort codes of the point input that the pick's buttons give.
constexpr int interrupt_leave = 1;
constexpr int abort_typed_point = 2;

motion_mode_state& M() {
    return motion_mode_globals();
}

bool finite_point(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void prompt(const char* text) {
    pn::msg_field_set(pn::field_prompt, justify_left_code, pn::translate(text));
}

// The vector owns the nodes and plain next pointers join them, so after a removal the chain is
// rebuilt in the vector's order, ending in null.
void relink_display_first() {
    auto& list = M().display_first;
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i]->next = i + 1 < list.size() ? list[i + 1].get() : nullptr;
}

/// Adds a hit: its element's member objects, unless it stands for itself.
void add_hit_object(display_object* object) {
    if (!object) return;
    if (object->group && object->group->objects && object->type != member_free_type) {
        for (display_object* o = object->group->objects; o; o = o->next_of_element)
            display_first_add(o);
    } else {
        // An object without a group, or whose group lists no objects, is added alone as well.
        display_first_add(object);
    }
}

void show_encircle_marker(const Vec3& point, int show) {
    auto& hooks = motion_hook_table();
    if (show)
        overlay_marker_set(encircle_marker, std::uint8_t(all_views_mask), encircle_marker_colour, point);
    else
        overlay_marker_clear(encircle_marker);
    // Runs after setting and after clearing alike, so that the overlays follow the marker both
    // ways.
    if (hooks.view_overlays_update) hooks.view_overlays_update(3);
}

/// The common start of encircle motion at M().encircle_point.
void encircle_begin() {
    auto& m = M();
    auto& g = motion_globals();
    view_record& v0 = view_at(view_main);
    // A point or eye that gives no finite sphere cannot be encircled.
    Vec3 eye0 = v0.eye;
    // With the eye at (0,0,10), the target at the origin and the point on the eye, eye0 becomes
    // (0,0,20) and r0 is 10 instead of 0.
    if (eye0 == m.encircle_point) eye0 = m.encircle_point + (v0.eye - v0.target);
    // Tested before the clips and the reference are touched, so a refused point leaves nothing of
    // the new encircling to undo. Twice r0 must be finite too, because it becomes the far clip.
    const double r0 = length(eye0 - m.encircle_point);
    if (!finite_point(m.encircle_point) || !std::isfinite(r0) || !(r0 > encircle_degenerate) ||
        !std::isfinite(2 * r0)) {
        motion_mode_set(motion_mode_normal);
        return;
    }
    // Has to come before the swap and the saving of the clips: if encircling is already on,
    // encircle_leave runs inside this call and puts back the values that are to be saved.
    motion_mode_set(motion_mode_encircle);
    m.encircle_track = track_free;
    // Parks the normal reference and brings in the encircle one. encircle_leave swaps again, so a
    // reference changed while encircling is kept for the next time.
    std::swap(g.direction_reference, m.encircle_direction_reference);
    posform_show_encircle_start();
    view_record& view = view_at(view_main);
    // An eye on the point steps back along the previous line of sight, as far as the old target was.
    view.eye = eye0;
    view.target = m.encircle_point;
    // Must be set before the draw-first list is built, which takes its reach from the radius.
    m.encircle_radius = m.encircle_radius_base = length(view.eye - view.target);
    m.saved_near_clip = view.near_clip;
    m.saved_far_clip = view.far_clip;
    // The eye is one radius from the point, so this range reaches as far behind the point as the
    // eye is in front of it: radius 10 gives a far clip of 20.
    view.near_clip = 0;
    view.far_clip = 2 * m.encircle_radius;
    posform_set_radius_slider(1.0);
    encircle_track_setup();
    encircle_build_display_first();
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(3);
    motion_view_update();
}

// Receives the position form's events while encircle_pick waits for a point. The code put into
// view_input_interrupt ends the current input and comes back as its abort code, on which the pick
// loop then acts.
void encircle_pick_notify(int gadget, double) {
    auto& m = M();
    namespace G = posform_gadget;
    if (gadget == G::mode_button) {
        m.mode_cycle_cancel = 1;
        pn::view_input_globals().view_input_interrupt = interrupt_leave;
    } else if (gadget == G::accept_point) {
        pn::view_input_globals().view_input_interrupt = interrupt_leave;
    } else if (gadget == G::point_north || gadget == G::point_east || gadget == G::point_elevation) {
        // Survives between calls and gathers one bit for each coordinate typed: north and then
        // elevation gives 1 | 4 = 5. Once posform_show_axis_state returns true, the gathering
        // starts again at 0.
        static int entered = 0;
        const int axis = gadget == G::point_north ? 1 : gadget == G::point_east ? 2 : 4;
        double& v = gadget == G::point_north  ? m.encircle_point.y
                    : gadget == G::point_east ? m.encircle_point.x
                                              : m.encircle_point.z;
        posform_get_coord(gadget, v, axis);
        entered |= axis;
        if (posform_show_axis_state(entered, G::point_north)) {
            entered = 0;
            pn::view_input_globals().view_input_interrupt = abort_typed_point;
        }
    }
}

} // namespace

motion_mode_state& motion_mode_globals() {
    static motion_mode_state state;
    return state;
}

// Replaces the state only; unlike a change to normal mode, it does not restore the view's clips or
// call a hook.
void motion_mode_reset_state() {
    motion_mode_globals() = motion_mode_state{};
}

// Gives back mode even when there is no record to store it in; motion_mode_set passes this on as
// its own result.
int motion_set_axis_lock_mode(int mode) {
    if (motion_input* in = motion_input_ptr()) in->axis_lock_mode = std::uint8_t(mode);
    return mode;
}

void motion_set_direction_reference(int reference) {
    motion_globals().direction_reference = reference;
    if (motion_input* in = motion_input_ptr()) in->axis_lock_axis = std::uint8_t(reference);
}

// The old mode is left while motion_mode still holds it, and dset_move_end runs only when the new
// mode lacks the display-set bit. An unknown mode becomes normal. The result is the axis lock
// mode, not the motion mode.
int motion_mode_set(int mode) {
    auto& m = M();
    auto& hooks = motion_hook_table();
    const int old = m.motion_mode;
    if (old & motion_mode_encircle) encircle_leave();
    if ((old & motion_mode_dset) && !(mode & motion_mode_dset) && hooks.dset_move_end) hooks.dset_move_end();
    switch (mode) {
    case motion_mode_encircle:
    case motion_mode_encircle_pick:
    case motion_mode_normal:
    case motion_mode_dset:
    case motion_mode_dset_pick:
    case motion_mode_spare32:
    case motion_mode_spare64:
        m.motion_mode = mode;
        break;
    default:
        m.motion_mode = motion_mode_normal;
    }
    posform_show_mode(m.motion_mode);
    // Encircle motion locks the device to its track; the track number is added by the track button.
    return motion_set_axis_lock_mode(
        (m.motion_mode & motion_mode_dset) ? axis_lock_dset : (m.motion_mode & motion_mode_encircle));
}

// Normal motion goes on to the encircle pick, and that to the display-set pick; encircling and the
// remaining modes go back to normal.
void motion_mode_cycle() {
    auto& m = M();
    auto& hooks = motion_hook_table();
    switch (m.motion_mode) {
    case motion_mode_encircle:
        motion_mode_set(motion_mode_normal);
        if (hooks.view_overlays_update) hooks.view_overlays_update(1);
        break;
    case motion_mode_encircle_pick:
        motion_mode_set(motion_mode_dset_pick);
        if (hooks.dset_move_start)
            hooks.dset_move_start(0);
        else {
            // No display sets to move: on to normal motion, without the encircle point's marks.
            motion_mode_set(motion_mode_normal);
            if (hooks.view_overlays_update) hooks.view_overlays_update(1);
        }
        break;
    case motion_mode_normal:
        motion_mode_set(motion_mode_encircle_pick);
        // The whole pick runs inside this call, so afterwards the mode may be encircle, normal or,
        // when the mode button broke the pick off, still the pick.
        encircle_pick();
        break;
    default:
        motion_mode_set(motion_mode_normal);
    }
    if (!m.mode_cycle_cancel) {
        posform_update_gadgets();
        posform_refresh(1);
    }
}

int motion_mode_reset() {
    const int r = motion_mode_set(motion_mode_normal);
    posform_update_gadgets();
    posform_refresh(1);
    return r;
}

void motion_mode_reset2() {
    motion_mode_reset();
}

// Runs its own input loop until the user accepts, resets or presses the mode button. The menu bar,
// pick panel and temporary notify function set up here are put back on each of these ways out.
void encircle_pick() {
    auto& m = M();
    auto& hooks = motion_hook_table();
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(0);
    m.encircle_show_radius = 1;
    posform_set_temporary_notify(encircle_pick_notify);
    posform_lock_gadgets();
    posform_show_pick_panel(1);
    // The first pick starts from the main view's target, later ones from the last encircle point.
    if (m.encircle_first_pick) {
        m.encircle_point = view_at(view_main).target;
        m.encircle_first_pick = 0;
    }
    posform_show_encircle_point(m.encircle_point);
    if (hooks.keyin_prompt_show) hooks.keyin_prompt_show(0);
    prompt("Select or enter encircle point");
    show_encircle_marker(m.encircle_point, 1);
    int reset = 0;
    for (;;) {
        const motion_point_result r = motion_point_input(point_flag::describe_in_text);
        reset = r.reset;
        if (r.reset || r.abort == interrupt_leave) break;
        // For typed coordinates the notify function has already written encircle_point, so the
        // result's point must not replace it. An input that is not ok also keeps the old point.
        if (r.abort != abort_typed_point && r.ok) m.encircle_point = r.point;
        posform_show_encircle_point(m.encircle_point);
        show_encircle_marker(m.encircle_point, 1);
    }
    show_encircle_marker(m.encircle_point, 0);
    pn::msg_field_set(pn::field_prompt, justify_left_code, " ");
    if (reset) motion_mode_set(motion_mode_normal);
    posform_show_pick_panel(0);
    posform_set_temporary_notify(nullptr);
    // Encircling starts only if the pick is still the current mode: a reset has just set normal
    // mode, and the mode button has set mode_cycle_cancel.
    if (!m.mode_cycle_cancel && (m.motion_mode & motion_mode_encircle_pick)) encircle_begin();
    if (hooks.menu_bar_enable) hooks.menu_bar_enable(1);
}

void encircle_start(const Vec3& point) {
    auto& m = M();
    if (m.motion_mode & motion_mode_encircle) motion_mode_set(motion_mode_normal);
    m.encircle_show_radius = 1;
    m.encircle_point = point;
    // A later pick then starts from this point instead of the view's target.
    m.encircle_first_pick = 0;
    encircle_begin();
    posform_update_gadgets();
    posform_refresh(1);
}

// Leaves motion_mode itself to motion_mode_set, its caller. It relies on encircle_begin having
// swapped the reference and saved the clips; the eye and target stay where encircling left them.
void encircle_leave() {
    auto& m = M();
    auto& g = motion_globals();
    std::swap(g.direction_reference, m.encircle_direction_reference);
    view_record& view = view_at(view_main);
    view.near_clip = m.saved_near_clip;
    view.far_clip = m.saved_far_clip;
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(1);
    motion_view_update();
    display_first_clear();
}

// Sets only the flag and the prompt; display_first_extend_along_sight reads the flag when it is
// next called. The argument is not used.
int linear_on(int) {
    M().linear_track = 1;
    prompt("Linear track on");
    return 1;
}

int linear_off(int) {
    M().linear_track = 0;
    prompt("Linear track off");
    return 1;
}

// ---- The draw-first list -------------------------------------------------------------------------

int display_first_add(display_object* object) {
    auto& m = M();
    if (!object) return 0;
    // The set keeps an object from being listed twice. A result of 1 means it was there already; a
    // new object and a null one both give 0.
    if (!m.display_first_members.insert(object).second) return 1;
    auto node = std::make_unique<display_first_node>();
    node->object = object;
    if (!m.display_first.empty()) m.display_first.back()->next = node.get();
    // The vector may move its unique_ptrs as it grows, but the nodes stay in place, so the next
    // pointers remain valid.
    m.display_first.push_back(std::move(node));
    return 0;
}

// List and set are emptied together, since an object left in the set could not be added again. A
// mark of -1 means that none is set.
void display_first_clear() {
    auto& m = M();
    m.display_first.clear();
    m.display_first_members.clear();
    m.linear_track_mark = -1;
}

display_first_node* display_first_head() {
    auto& list = M().display_first;
    return list.empty() ? nullptr : list.front().get();
}

// Sends 14 rays from the encircle point, six along the axes and eight along the diagonals, to find
// the objects around it. Without an r-tree the list is left empty.
void encircle_build_display_first() {
    auto& m = M();
    display_first_clear();
    if (!rtree_root()) return;
    static const Vec3 directions[] = {{1, 0, 0},   {0, 2, 0},   {0, 0, 4},   {-8, 0, 0},  {0, -16, 0},
                                      {0, 0, -32}, {1, 1, 1},   {1, 1, -1},  {1, -1, 1},  {1, -1, -1},
                                      {-1, 1, 1},  {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};
    std::vector<display_object*> objects;
    std::vector<double> distances;
    const view_record& view = view_at(view_main);
    for (const Vec3& d : directions) {
        std::vector<display_object*> o(encircle_ray_hits);
        std::vector<double> dist(encircle_ray_hits);
        hit_list hits{o, dist, 0};
        rtree_locate_range(pick_ray{m.encircle_point, d}, hits, view, false);
        for (int i = 0; i < hits.count; ++i) {
            objects.push_back(o[std::size_t(i)]);
            distances.push_back(dist[std::size_t(i)]);
        }
    }
    // Hits farther away than this are not added: a radius of 30 gives a reach of 10.
    const double reach = m.encircle_radius / 3;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (distances[i] > reach) break;
        add_hit_object(objects[i]);
    }
}

// Remembers the length of the list so that display_first_trim can return to it: with 5 entries
// marked and 3 added, trimming takes the 8 back to 5.
void display_first_mark() {
    auto& m = M();
    m.linear_track_mark = m.display_first.empty() ? -1 : long(m.display_first.size());
}

// Adds the hits themselves without their elements' other members, unlike the encircle list. Works
// only in normal mode with the linear track on.
void display_first_extend_along_sight() {
    auto& m = M();
    if (!m.linear_track || m.motion_mode != motion_mode_normal || !rtree_root()) return;
    const view_record& view = view_at(view_main);
    const Vec3 dir = normalized(view.target - view.eye);
    // With the eye on the target there is no line of sight to search.
    if (length(dir) == 0) return;
    std::vector<display_object*> o(linear_track_hits);
    std::vector<double> dist(linear_track_hits);
    hit_list hits{o, dist, 0};
    rtree_locate_range(pick_ray{view.eye, dir}, hits, view, false);
    // An empty list was marked as -1, which trimming would skip; 0 makes it remove everything
    // added here.
    if (m.linear_track_mark < 0) m.linear_track_mark = 0;
    for (int i = 0; i < hits.count; ++i)
        display_first_add(o[std::size_t(i)]);
}

void display_first_trim() {
    auto& m = M();
    if (m.linear_track_mark < 0) return;
    const auto keep = std::size_t(m.linear_track_mark);
    while (m.display_first.size() > keep) {
        // The object leaves the set before its node is destroyed, as the node supplies the key;
        // left in the set, it could not be added again.
        m.display_first_members.erase(m.display_first.back()->object);
        m.display_first.pop_back();
    }
    if (keep == 0) m.linear_track_mark = -1;
    // The last node kept may still point to a destroyed one, so the chain is rebuilt before
    // anything walks it.
    relink_display_first();
}
