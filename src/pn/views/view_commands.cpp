#include "pn/views/view_commands.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"

using base::Vec3;
using namespace pn;

namespace {

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
/// The half cone angle is held within these (1 and 80 degrees).
constexpr double half_angle_min = std::numbers::pi / 180;
constexpr double half_angle_max = 80 * std::numbers::pi / 180;
/// A cone widened to take in the design is widened this much more, so that rounding cuts nothing
/// at its sides.
constexpr double widened_cone_margin = 1.02;

/// Window-layer buttons of the range drag.
constexpr int button_data = 1;
constexpr int button_right = 2;
constexpr int transition_release = 0;

/// Range-drag stages.
enum drag_stage : int { drag_far = 0, drag_near = 1, drag_done_far = 4, drag_done_near = 5, drag_bad = 6 };

void prompt(std::string_view text) {
    msg_field_set(field_prompt, winsys::justify_left, text);
}
void clear_prompt() {
    msg_field_set(field_prompt, winsys::justify_left, " ");
}

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool is_zero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

/// Whether the status field holds a text of these commands saying why one did less than asked, and
/// a text to show there once the view has been drawn (a redraw clears the field).
struct view_command_state {
    bool said = false;
    std::string after_update;
};
view_command_state& state() {
    static view_command_state s;
    return s;
}

/// Why a command did less than it was asked, in the status field.
void say(std::string_view text) {
    msg_field_set(field_status, winsys::justify_left, text);
    state().said = true;
}
/// Keeps a text for say until the view has been drawn.
void say_after_update(std::string text) {
    state().after_update = std::move(text);
}
void say_what_waited() {
    if (state().after_update.empty()) return;
    say(state().after_update);
    state().after_update.clear();
}

/// Clears what say left once a command does what it is asked again.
void unsay() {
    if (!state().said) return;
    msg_field_set(field_status, winsys::justify_left, " ");
    state().said = false;
}

/// Absolute extent of the design space along an axis (design units).
constexpr double design_space_span = design_space_high - design_space_low;

/// How far the view's window reaches across at its target (design units): in perspective at the
/// target's distance, in parallel projection at its scale.
double view_reach(const view_record& v) {
    return double(std::max(v.width, v.height)) * base::length(v.eye - v.target) / v.screen_dist;
}

/// The window position of a world point in a view whose camera is set up; false behind the eye.
bool project(const view_record& v, const Vec3& point, double& x, double& y) {
    const Vec3 r = point - v.eye;
    x = dot(v.axes[0], r);
    y = dot(v.axes[1], r);
    if (!v.perspective) {
        x *= v.proj_scale;
        y *= v.proj_scale;
        return true;
    }
    const double depth = dot(v.axes[2], r);
    if (!(depth > 0)) return false;
    x *= v.screen_dist / depth;
    y *= v.screen_dist / depth;
    return true;
}

/// Whether some of what the view displays lies inside its culling planes, ahead of the eye, and
/// spans at least a pixel; a view whose camera is set up. A view that displays nothing, or whose
/// planes are not known, loses nothing and counts as in sight. The test is a box's against the
/// planes: what it calls out of sight is, what it calls in sight may just miss a corner.
bool displayed_design_in_sight(const view_record& v) {
    if (v.cull_count < 4) return true;
    // For each side the displayed point furthest inside it, and the farthest along the sight.
    fit_vectors inner{}, outward{};
    std::array<Vec3, 4> normals{}, on_plane{};
    for (std::size_t i = 0; i < 4; ++i) {
        const base::Vec3f& n = v.cull_normals[i];
        const base::Vec3f& q = v.cull_points[i];
        normals[i] = {n.x, n.y, n.z};
        on_plane[i] = {q.x, q.y, q.z};
        outward[i] = -normals[i];
    }
    Vec3 sight = v.target - v.eye;
    sight = is_zero(sight) ? v.axes[2] : base::normalized(sight);
    outward[4] = -sight;
    const int count = v.perspective ? 5 : 4;
    int found = 0;
    rtree_extreme_points(v, count, inner.data(), outward.data(), found);
    if (found == 0) return true;
    for (std::size_t i = 0; i < 4; ++i)
        if (dot(inner[i] - on_plane[i], normals[i]) < 0) return false;
    if (v.perspective && !(dot(inner[4] - v.eye, sight) > 0)) return false;
    // Furthest inside the left plane is the rightmost point, and so on round the window.
    double x[4] = {}, y[4] = {};
    for (std::size_t i = 0; i < 4; ++i)
        if (!project(v, inner[i], x[i], y[i])) return true;
    return std::max(std::fabs(x[0] - x[2]), std::fabs(y[1] - y[3])) >= 1;
}

/// Whether a zoom out from the view to `zoomed` keeps in sight what the view showed: a target held
/// at the edge of the space slides the view off the design, and a view far out shrinks it below a
/// pixel. A view that showed nothing of the design loses nothing. Leaves the view's camera set up.
bool zoom_out_keeps_design_in_sight(view_record& v, view_record zoomed) {
    view_setup_camera(zoomed);
    bool kept = displayed_design_in_sight(zoomed);
    view_setup_camera(v);
    if (!kept) kept = !displayed_design_in_sight(v);
    return kept;
}

/// Asks for a view with a prompt; -1 on reset or abort.
int pick_view(std::string_view text) {
    prompt(translate(text));
    const view_input in = get_view_input(nullptr, false);
    clear_prompt();
    if (!in.plain() || !in.in_view()) return -1;
    return in.view_number;
}

/// The common end of a view change.
void finish(int view_number) {
    views_recenter_depth(view_number);
    if (view_number == view_main) views_overlays_update(0);
    views_update(view_number);
}

/// Half the window width in whole pixels, as the cone angle is defined.
double half_width_pixels(const view_record& v) {
    return double(v.width / 2); // NOLINT(bugprone-integer-division)
}

void fit_parallel(view_record& v, const fit_vectors& p, const fit_vectors& d) {
    const Vec3 d0 = base::normalized(d[0]), d1 = base::normalized(d[1]);
    if (is_zero(d0) || is_zero(d1)) return;
    const double w = dot(p[2] - p[0], d0), h = dot(p[3] - p[1], d1);
    const Vec3 c1 = p[0] + d0 * (w / 2);
    Vec3 c = p[1] + d1 * (h / 2);
    c = c + d0 * dot(c1 - c, d0);
    Vec3 e = v.eye - v.target;
    e = !is_zero(e) ? base::normalized(e) : !is_zero(d[4]) ? -d[4] : Vec3{0, -1, 0};
    c = c + e * dot(e, v.target - c);
    const double s = std::max(w / double(std::max(1, v.width)), h / double(std::max(1, v.height)));
    const double distance = s * v.screen_dist;
    // A single point (or a flat extent seen edge-on) would put the eye on the target.
    if (!(distance > 0) || !finite(c) || !std::isfinite(distance)) return;
    if (!view_place_in_design_space(v, c, e * distance)) return;
    views_recenter_depth(v.view_number);
}

/// The point on the planes through p_a and p_b parallel to the side planes with normals d_a, d_b,
/// and their common direction; false when degenerate.
bool side_pair_line(const Vec3& pa, const Vec3& da, const Vec3& pb, const Vec3& db, Vec3& point,
                    Vec3& along) {
    along = base::cross(da, db);
    if (is_zero(along)) return false;
    const Vec3 u = base::cross(along, db);
    if (is_zero(u)) return false;
    if (pa == pb) {
        point = pa;
        return true;
    }
    const double den = dot(da, u);
    if (den == 0) return false;
    point = pb + u * (dot(da, pa - pb) / den);
    return true;
}

/// The cosine of the widest angle from the line of sight `d[4]` at which a point is still inside
/// the side planes with the inward normals `d[0..3]` (0 and 2 across the width, 1 and 3 across the
/// height), their tangents multiplied by `widened`: the angle towards a corner of the window.
double corner_cosine(const fit_vectors& d, double widened) {
    double tan_squared = 0;
    for (std::size_t side = 0; side < 2; ++side) {
        double widest = 0;
        for (const std::size_t i : {side, side + 2}) {
            // A side plane through the eye at half angle a has an inward normal at 90 - a degrees from
            // the line of sight.
            const double sine = std::clamp(dot(base::normalized(d[i]), d[4]), -1.0, 1.0);
            if (sine >= 1) return 0;
            widest = std::max(widest, widened * sine / std::sqrt(1 - sine * sine));
        }
        tan_squared += widest * widest;
    }
    return 1 / std::sqrt(1 + tan_squared);
}

/// Shows a cone that had to widen in the position form; what the status field is to say of it.
std::string cone_widened_text(const view_record& v) {
    const double angle = view_cone_angle(v);
    if (v.view_number == view_main && views_hooks_table().posform_show_cone_angle)
        views_hooks_table().posform_show_cone_angle(angle);
    return base::format(translate("Cone angle widened to %5.1lf: the design space ends behind the eye"),
                        angle);
}

/// An eye the design space cannot hold comes forward along the line of sight to the space's edge,
/// and the cone widens so that everything displayed stays in the window: every displayed point lies
/// inside the fitted cone from the old eye and no nearer than the nearest point `p[4]`, so a cone
/// whose tangents grow by nearest / (nearest - forward) holds them all from the new eye. Where
/// no cone can (the design reaches behind the edge, or the cone would pass its widest), the eye
/// still comes in, the picture is cut at its sides and the strip says why. The view's cone is
/// changed here; `widened` gives the factor of its tangents. False when the eye cannot come in.
bool eye_forward_with_wider_cone(view_record& v, const fit_vectors& p, const fit_vectors& d,
                                 const Vec3& sight, Vec3& eye, double& widened) {
    const std::optional<Vec3> entry = design_space_entry(eye, sight);
    if (!entry) {
        eye = design_space_clamp(eye);
        say_after_update(
            std::string(translate("The design cannot be seen whole from inside the design space")));
        return finite(eye);
    }
    const double forward = dot(*entry - eye, sight), nearest = dot(d[4], p[4] - eye);
    const double before = v.screen_dist;
    eye = *entry;
    if (!view_widen_cone(v, nearest, forward)) {
        say_after_update(
            std::string(translate("The design cannot be seen whole from inside the design space")));
        return true;
    }
    widened = before / v.screen_dist;
    say_after_update(cone_widened_text(v));
    return true;
}

void fit_perspective(view_record& v, const fit_vectors& p, const fit_vectors& d) {
    Vec3 x, a, y, b;
    if (!side_pair_line(p[0], d[0], p[2], d[2], x, a)) return;
    if (!side_pair_line(p[1], d[1], p[3], d[3], y, b)) return;
    double t1 = 0, t2 = 0;
    if (!line_closest_points(x, a, y, b, t1, t2)) return;
    const Vec3 xe = x + a * t1, ye = y + b * t2;
    Vec3 e = v.target - v.eye;
    if (is_zero(e)) e = is_zero(d[4]) ? Vec3{0, 1, 0} : d[4];
    Vec3 eye = dot(e, ye - v.eye) <= dot(e, xe - v.eye) ? ye : xe;
    if (!finite(eye)) return;
    const Vec3 sight = base::normalized(e);
    const double screen_dist = v.screen_dist;
    double widened = 1;
    if (!in_design_space(eye) && !eye_forward_with_wider_cone(v, p, d, sight, eye, widened)) return;
    double near = dot(d[4], p[4] - eye), far = dot(d[4], p[5] - eye);
    if (far < near) std::swap(near, far);
    if (near < 0) near = 0;
    if (far < 0) far = 0;
    // The line of sight keeps its length, unless it has none or ends beyond everything displayed
    // (as after zooming far out): the target then goes to the middle of the displayed depth, so
    // that zooming about it and clicks on its plane stay at the design.
    double sight_length = base::length(v.target - v.eye);
    if (sight_length == 0 || sight_length > far) sight_length = (near + far) / 2;
    if (!(sight_length > 0)) sight_length = std::max(base::length(e), sight_length_min);
    const double kept = std::min(sight_length, design_space_room(eye, sight));
    if (!(kept >= std::min(sight_length, sight_length_min))) {
        // No view after all: the cone stays as it was, and so does the status field.
        v.screen_dist = screen_dist;
        state().after_update.clear();
        return;
    }
    v.eye = eye;
    v.target = design_space_clamp(eye + sight * kept);
    // Every displayed point lies at least `near` from the new eye. Turned or tilted about the eye, a
    // point in sight is no nearer along the new line of sight than that distance times the cosine of
    // the window's corner, so the near plane stands there and cuts nothing the view can show. The
    // target may stand in front of the design: the plane stands no further than the target, where
    // a single click in the view puts its point, so that what is placed by clicks is drawn.
    v.near_clip = std::min(near, kept) * corner_cosine(d, widened);
    if (v.far_clip != 0 && v.far_clip < far) v.far_clip = far;
}

/// The clicked plan or elevation view's world point under a window pixel.
Vec3 ortho_point(const view_record& v, int x, int y) {
    const double scale = v.proj_scale != 0 ? v.proj_scale : 1;
    return v.eye + v.axes[0] * ((x - v.screen_centre.x) / scale) +
           v.axes[1] * ((y - v.screen_centre.y) / scale);
}

} // namespace

double view_window_corner_cosine(const view_record& v) {
    if (!(v.screen_dist > 0)) return 1;
    const double across = v.width / 2.0 / v.screen_dist, down = v.height / 2.0 / v.screen_dist;
    return 1 / std::sqrt(1 + across * across + down * down);
}

void view_keep_clips_in_place(view_record& v, double forward) {
    if (v.near_clip != 0) {
        double near = std::max(0.0, v.near_clip - forward);
        // Moving back, the plane stays in place only as far as the target: beyond it, it would cut
        // the points that single clicks put on the plane through the target. A plane that already
        // stood beyond it keeps its distance.
        const double target_bound = base::length(v.target - v.eye) * view_window_corner_cosine(v);
        if (forward < 0 && std::isfinite(target_bound))
            near = std::min(near, std::max(v.near_clip, target_bound));
        v.near_clip = near;
    }
    // A far plane the eye reaches is dropped: kept at what is left of its distance it would travel
    // on ahead of the eye one step away and hide everything beyond, however far the walk goes.
    if (v.far_clip != 0) v.far_clip = v.far_clip - forward > 0 ? v.far_clip - forward : 0;
}

// ---- Zoom and centre ------------------------------------------------------------------------------

bool view_zoom_at(int view_number, int x, int y, double factor) {
    if (view_number < 0 || view_number >= view_count()) return false;
    view_record& v = view_at(view_number);
    Vec3 p, d;
    view_window_to_world(v, x, y, p, d);
    Vec3 e = v.eye - v.target;
    const double de = dot(d, e);
    if (de == 0) return false;
    const Vec3 target = p + d * (dot(v.target - p, e) / de);
    if (!finite(target) || !(factor > 0)) return false;
    const bool main = view_number == view_main, zooming_out = factor > 1;
    if (zooming_out && view_reach(v) >= design_space_span) {
        say(translate("Zoom out stops: the view covers the design space"));
        return false;
    }
    view_record zoomed = v;
    zoomed.target = design_space_clamp(target);
    const double before = length(e);
    if (main) {
        // Zooming in never closes the line of sight: a view with none is stuck.
        double distance = before * factor;
        if (factor < 1 && distance < sight_length_min) distance = std::min(before, sight_length_min);
        // Zooming out at the edge of the design space holds the distance.
        if (in_design_space(zoomed.target + e * (distance / before))) e = e * (distance / before);
    } else {
        zoomed.screen_dist /= factor;
    }
    // A target carried near the edge may still leave the eye no room: the distance is then cut.
    if (!view_place_in_design_space(zoomed, zoomed.target, e)) return false;
    if (zooming_out && !zoom_out_keeps_design_in_sight(v, zoomed)) {
        say(translate("Zoom out stops: the design would be lost from sight"));
        return false;
    }
    views_leave_encircle(view_number);
    v.eye = zoomed.eye;
    v.target = zoomed.target;
    v.screen_dist = zoomed.screen_dist;
    if (main) view_keep_clips_in_place(v, before - length(v.eye - v.target));
    unsay();
    finish(view_number);
    return true;
}

std::string zoom_prompt(double factor) {
    if (factor < 1)
        return base::format("Select point to zoom in by %g, Right button or a key-in to end", 1 / factor);
    return base::format("Select point to zoom out by %g, Right button or a key-in to end", factor);
}

void view_zoom(double factor) {
    if (!(factor > 0)) return;
    for (;;) {
        // The key-in prompt stays open: a command typed there ends the zoom and runs.
        prompt(zoom_prompt(factor));
        const view_input in = get_view_input_or_command();
        clear_prompt();
        if (!in.plain()) return;
        if (!in.in_view()) continue;
        view_zoom_at(in.view_number, in.x, in.y, factor);
    }
}

int zoom_in(int) {
    view_zoom(zoom_factor::in);
    return 0;
}
int zoom_out(int) {
    view_zoom(zoom_factor::out);
    return 0;
}
int zoom_in_1_5(int) {
    view_zoom(zoom_factor::in_1_5);
    return 0;
}
int zoom_out_1_5(int) {
    view_zoom(zoom_factor::out_1_5);
    return 0;
}

int center(int) {
    prompt(translate("Select new center point"));
    const point_input in = point_input_3d(nullptr, point_flag::describe_in_text);
    clear_prompt();
    if (!in.ok()) return 0;
    const int n = pick_view("Select view to center");
    if (n < 0) return 0;
    views_leave_encircle(n);
    view_record& v = view_at(n);
    if (!view_place_in_design_space(v, in.point, v.eye - v.target)) return 0;
    finish(n);
    return 0;
}

// ---- Fit ------------------------------------------------------------------------------------------

int view_fit_directions(const view_record& v, fit_vectors& points, fit_vectors& directions) {
    if (v.cull_count < 4) return 0;
    points.fill(Vec3{});
    for (int i = 0; i < 4; ++i) {
        const base::Vec3f& n = v.cull_normals[std::size_t(i)];
        directions[std::size_t(i)] = {n.x, n.y, n.z};
    }
    // A view whose eye stands on its target still looks where its camera was last set up.
    Vec3 sight = v.target - v.eye;
    if (is_zero(sight)) sight = v.axes[2];
    sight = is_zero(sight) ? Vec3{0, 1, 0} : base::normalized(sight);
    directions[4] = sight;
    directions[5] = -sight;
    return fit_direction_count;
}

void view_fit_core(int view_number, int count, const fit_vectors& points, const fit_vectors& directions,
                   int no_redraw) {
    if (count == 0 || view_number < 0 || view_number >= view_count()) return;
    views_leave_encircle(view_number);
    view_record& v = view_at(view_number);
    if (!v.perspective)
        fit_parallel(v, points, directions);
    else
        fit_perspective(v, points, directions);
    if (view_number == view_main) views_overlays_update(0);
    if (!no_redraw) views_update(view_number);
    say_what_waited();
}

void view_fit_extents(int view_number, int count, const fit_vectors& points, const fit_vectors& directions) {
    view_fit_core(view_number, count, points, directions, 0);
}

bool view_fit(int view_number) {
    if (view_number < 0 || view_number >= view_count()) return false;
    view_record& v = view_at(view_number);
    view_setup_camera(v);
    fit_vectors points{}, directions{};
    const int count = view_fit_directions(v, points, directions);
    if (count == 0) return false;
    int found = 0;
    rtree_extreme_points(view_at(view_number), count, points.data(), directions.data(), found);
    if (found == 0) return false;
    view_fit_extents(view_number, count, points, directions);
    return true;
}

int view_fit_pick(int view_number) {
    if (view_number < 0) view_number = pick_view("Select view to fit");
    if (view_number < 0) return 0;
    return view_fit(view_number) ? 1 : 0;
}

int fit(int) {
    view_fit_pick(-1);
    return 0;
}

// ---- Area and projection ---------------------------------------------------------------------------

int area(int) {
    prompt(translate("Select first point"));
    const point_input first = point_input_3d(nullptr, point_flag::describe_in_text);
    clear_prompt();
    if (!first.ok()) return 0;
    prompt(translate("Select second point"));
    const point_input second = point_input_3d(nullptr, point_flag::describe_in_text);
    clear_prompt();
    if (!second.ok()) return 0;
    const int n = pick_view("Select view to modify");
    if (n < 0) return 0;
    view_show_area(n, first.point, second.point);
    return 0;
}

namespace {

void set_perspective(int on) {
    const int n = pick_view("Select view");
    if (n < 0 || view_at(n).perspective == on) return;
    view_at(n).perspective = on;
    if (n == view_main) views_overlays_update(0);
    views_update(n);
}

} // namespace

int perspect_on(int) {
    set_perspective(1);
    return 0;
}
int perspect_off(int) {
    set_perspective(0);
    return 0;
}

// ---- Cone angle ----------------------------------------------------------------------------------

double view_cone_angle(const view_record& v) {
    return 2 * std::atan(half_width_pixels(v) / v.screen_dist) * degrees_per_radian;
}

void view_set_cone_angle(view_record& v, double degrees) {
    const double half =
        std::clamp(std::fabs(degrees) * std::numbers::pi / 360.0, half_angle_min, half_angle_max);
    const double distance = half_width_pixels(v) / std::tan(half);
    // A window without width has no cone: its distance stays usable.
    if (distance > 0 && std::isfinite(distance)) v.screen_dist = distance;
}

bool view_widen_cone(view_record& v, double depth, double forward) {
    if (!(forward >= 0) || !(depth > forward) || !(v.screen_dist > 0)) return false;
    const double distance = v.screen_dist * (depth - forward) / depth / widened_cone_margin;
    if (!std::isfinite(distance) || !(distance >= half_width_pixels(v) / std::tan(half_angle_max)))
        return false;
    v.screen_dist = distance;
    return true;
}

bool view_hold_keeping_picture(view_record& v) {
    const view_record wanted = v;
    if (!view_hold_in_design_space(v)) return false;
    if (!v.perspective || v.target != wanted.target || v.eye == wanted.eye) return true;
    const double depth = base::length(wanted.target - wanted.eye);
    if (view_widen_cone(v, depth, depth - base::length(v.target - v.eye)))
        say(cone_widened_text(v));
    else
        say(translate("The design cannot be seen whole from inside the design space"));
    return true;
}

int viewcone(int) {
    if (view_count() == 0) return 0;
    msg_field_set(field_legend, winsys::justify_left, translate("Enter cone angle in degrees (2 - 160)"));
    prompt(base::format("Current cone angle = %5.1lf", view_cone_angle(view_at(view_main))));
    const view_input in = get_view_input("angle>", true);
    std::size_t used = 0;
    const auto value = base::parse_double_prefix(in.line, &used);
    if (value && *value >= cone_angle_min && *value <= cone_angle_max) {
        view_set_cone_angle(view_at(view_main), *value);
        const double angle = view_cone_angle(view_at(view_main));
        if (views_hooks_table().posform_show_cone_angle) views_hooks_table().posform_show_cone_angle(angle);
        prompt(base::format("New cone angle = %5.1lf", angle));
        views_overlays_update(0);
        views_update(view_main);
    }
    msg_field_set(field_legend, winsys::justify_left, " ");
    return 0;
}

void view_horizontal_axes(const view_record& v, Vec3& right, Vec3& up) {
    Vec3 s = v.eye - v.target;
    s = is_zero(s) ? Vec3{0, -1, 0} : base::normalized(s);
    const Vec3 r{-s.y, s.x, 0};
    right = is_zero(r) ? Vec3{1, 0, 0} : base::normalized(r);
    up = {0, 0, 1};
}

// ---- Range drag ----------------------------------------------------------------------------------

int view_cone_drag_to(int view_number, int x, int y, bool near) {
    const view_record& v = view_at(view_number);
    view_record& m = view_at(view_main);
    const Vec3 q = ortho_point(v, x, y);
    const Vec3 sight = m.target - m.eye;
    double t1 = 0, t2 = 0;
    if (!line_closest_points(m.eye, sight, q, v.target - v.eye, t1, t2)) return -1;
    if (!(t1 > 0)) return 0;
    const double d = t1 * base::length(sight);
    if (!std::isfinite(d)) return 0;
    if (!near) {
        m.far_clip = d;
    } else if (d < (m.far_clip != 0 ? m.far_clip : m.far_dist)) {
        m.near_clip = d;
    }
    return 1;
}

void view_cone_drag(int view_number, int x, int y, int window) {
    if (view_number != view_plan && view_number != view_elevation) return;
    if (view_number >= view_count()) return;
    clear_prompt();
    const double saved_near = view_at(view_main).near_clip, saved_far = view_at(view_main).far_clip;
    std::uint32_t enabled = 0;
    winsys::Query_enabled_kinds(enabled);
    winsys::Enable_event_kinds(winsys::EV_CROSSING);
    // The clicked view reports pointer moves for the length of the drag (its windows report none
    // otherwise).
    winsys::Set_crossing_mask(window, winsys::crossing_moved);
    int stage = drag_far;
    int last_x = x, last_y = y;
    bool first = false;
    while (stage == drag_far || stage == drag_near) {
        int px = last_x, py = last_y, inside = 0;
        winsys::Query_pointer(window, px, py, inside);
        if (first || px != last_x || py != last_y) {
            first = false;
            last_x = px;
            last_y = py;
            if (view_cone_drag_to(view_number, px, py, stage == drag_near) < 0) {
                stage = drag_bad;
                break;
            }
            views_overlays_update(1);
        }
        // Block until the pointer moves or a button comes; nothing spins between moves.
        std::uint32_t pending = 0;
        input_wait(winsys::EV_BUTTON | winsys::EV_CROSSING | winsys::EV_GONE | winsys::EV_COMMAND, pending);
        winsys::CrossingEvent crossing;
        while (winsys::Take_crossing_event(crossing) == 0) {
        }
        if (pending & (winsys::EV_GONE | winsys::EV_COMMAND)) {
            // A window gone or a menu command ends the drag with the distances put back.
            view_at(view_main).near_clip = saved_near;
            view_at(view_main).far_clip = saved_far;
            stage = stage == drag_far ? drag_done_far : drag_done_near;
            break;
        }
        if (!(pending & winsys::EV_BUTTON)) continue;
        winsys::ButtonEvent b;
        if (winsys::Take_button_event(b) != 0 || b.transition == transition_release) continue;
        if (b.button == button_data) {
            stage = stage == drag_far ? drag_done_far : drag_done_near;
        } else if (b.button == button_right) {
            view_record& m = view_at(view_main);
            if (stage == drag_far) {
                m.far_clip = saved_far;
                stage = drag_near;
            } else {
                m.near_clip = saved_near;
                stage = drag_done_near;
            }
            views_overlays_update(1);
        }
    }
    winsys::Set_crossing_mask(window, 0);
    if (!(enabled & winsys::EV_CROSSING)) winsys::Disable_event_kinds(winsys::EV_CROSSING);
    const view_record& m = view_at(view_main);
    if (m.near_clip != saved_near || m.far_clip != saved_far) {
        views_overlays_update(0);
        views_update(view_main);
    }
    if (stage == drag_bad) prompt(translate("Viewcone orientation bad, try other view"));
}

// ---- Menu rows ------------------------------------------------------------------------------------

int cmd_fit_view(double) {
    fit(0);
    return 1;
}

int cmd_zoom_view(double factor) {
    view_zoom(factor);
    return 1;
}

int cmd_area_view(double) {
    area(0);
    return 1;
}

int cmd_center_view(double) {
    center(0);
    return 1;
}
