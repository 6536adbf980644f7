/*
 * Turns clicks or typed text into one world point and applies such points to views. point_input_3d
 * loops until it has a point, a reset or an abort: typed lines go to point_from_text, single
 * clicks to point_on_view_plane, and double clicks first to the element search and then to
 * two_view_input. A successful point becomes the last input point, which is the base for the next
 * typed offset. Rays appear in the other views as overlay bands, and the key-ins at the end hand
 * the point to the main view.
 */
#include "pn/views/point_input.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "pn/model/symbology.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/view_hooks.hpp"
#include "rdzeps/zeps_units.hpp"

using base::Vec3;
using namespace pn;

namespace {

/// The side planes of a view: the first four culling planes.
constexpr int side_planes = 4;

void show_legend(std::string_view text) {
    msg_field_set(field_legend, winsys::justify_left, text);
}

/// A coordinate as the echo shows it: truncated toward zero into the 32-bit range.
std::int32_t to_int32(double v) {
    if (!(v == v)) return 0;
    constexpr double lo = double(std::numeric_limits<std::int32_t>::min());
    constexpr double hi = double(std::numeric_limits<std::int32_t>::max());
    // Clamped before the conversion, because turning an out-of-range double into an integer is
    // undefined: 3e9 becomes 2147483647, and -12.9 becomes -12.
    return std::int32_t(std::trunc(std::fmin(std::fmax(v, lo), hi)));
}

void echo_point(const Vec3& p) {
    const zeps_file& f = views_units_file();
    // Shown north first, so y comes before x, unlike the x,y,z order of typed input.
    show_legend(coord_to_text(f, to_int32(p.y), coord_axis::north) + " N, " +
                coord_to_text(f, to_int32(p.x), coord_axis::east) + " E, " +
                coord_to_text(f, to_int32(p.z), coord_axis::elevation) + " El.");
}

// With done the caller's loop ends, with a point or an abort; with again it starts over at the
// location prompt.
enum class step_result { done, again };

/// The location click was a double click: a depth click in another view fixes the point on the
/// location ray.
step_result two_view_input(const view_input& first, const Vec3& p1, const Vec3& d1, point_input& out) {
    ray_band_show(first.view_number, p1, d1);
    show_legend(translate("3D input, enter depth point"));
    const view_input second = get_view_input(nullptr, false);
    // Removed as soon as the input returns, ahead of every exit below, so no path leaves the band
    // on screen.
    ray_band_clear();
    if (second.abort) {
        out.abort = second.abort;
        return step_result::done;
    }
    if (second.button != input_data) return step_result::again;
    double t1 = 0, t2 = 0;
    Vec3 p2, d2;
    // Rays of one view are parallel or meet only at its eye, so a second click there cannot give a
    // depth.
    if (second.view_number == first.view_number || !second.in_view()) {
        msg_field_set(field_keyin, winsys::justify_left, translate("Use orthogonal views"));
        return step_result::again;
    }
    view_window_to_world(view_at(second.view_number), second.x, second.y, p2, d2);
    if (!line_closest_points(p1, d1, p2, d2, t1, t2)) {
        msg_field_set(field_keyin, winsys::justify_left, translate("Use orthogonal views"));
        return step_result::again;
    }
    // The result lies on the location ray; the depth click only chooses how far along. A location
    // ray down from (10, 20, 100) and a depth ray along y through (12, 0, 30) give t1 = 70 and the
    // point (10, 20, 30).
    out.point = p1 + d1 * t1;
    return step_result::done;
}

} // namespace

bool point_on_view_plane(const view_record& view, const Vec3& p, const Vec3& d, const Vec3* reference,
                         Vec3& point) {
    const Vec3 n = view.eye - view.target;
    const Vec3 r = reference ? *reference : (view.perspective ? view.target : view_at(view_main).eye);
    // Solves dot(n, p + d * t - r) = 0 as t = h / w. For n = (0, 0, 10), r.z = 5, p.z = 100 and d
    // = (0, 0, -1), h is -950 and w is -10, so t = 95 and z = 5. The length of n cancels out. If
    // eye and target coincide, n and w are zero and the call fails, leaving point unchanged.
    const double h = dot(n, r - p), w = dot(n, d);
    if (w == 0) return false;
    point = p + d * (h / w);
    return true;
}

Vec3 point_from_text(std::string_view text, const Vec3& last) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool relative = false;
    if (i < text.size() && text[i] == '+') {
        relative = true;
        ++i;
    }
    const std::string_view rest = text.substr(i);
    if (rest.find_first_not_of(" \t") == std::string_view::npos) return last;
    const zeps_file& f = views_units_file();
    if (!relative) return zeps_parse_point(f, rest);
    // An offset is a distance on each axis: no origin is taken away from it.
    Vec3 offset;
    std::size_t start = 0;
    // Fields beyond the third are ignored, and axes without a field keep offset 0: "+5,2" leaves z
    // as it was.
    for (int k = 0; k < 3 && start <= rest.size(); ++k) {
        const std::size_t comma = rest.find(',', start);
        const std::string_view field =
            rest.substr(start, comma == std::string_view::npos ? rest.npos : comma - start);
        std::int32_t value = 0;
        zeps_parse_distance(f, field, value);
        offset[k] = double(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return last + offset;
}

point_input point_input_3d(const Vec3* reference, unsigned flags) {
    const bool typing = !(flags & point_flag::no_typing);
    point_input out;
    for (;;) {
        // Started afresh each round, so nothing from a rejected attempt reaches the caller.
        out = point_input{};
        out.point = last_input_point();
        show_legend(translate("3D input, enter location point"));
        const view_input in = get_view_input(typing ? "location>" : nullptr, typing);
        if (in.abort) {
            out.abort = in.abort;
            break;
        }
        if (in.button != input_data && !in.double_click) {
            out.reset = in.button;
            break;
        }
        // Handled before the view test, since a typed line needs no pointer position.
        if (!in.line.empty()) {
            out.point = point_from_text(in.line, last_input_point());
            break;
        }
        if (!in.in_view()) continue;
        // Only a data double click looks for an element. If none is found, or another button was
        // double-clicked, the click serves as the location half of a two-view input.
        if (in.double_click && in.button == input_data) {
            Vec3 hit;
            display_object* found =
                locate_object(in.view_number, in.x, in.y, &hit, (flags & point_flag::one_per_element) != 0);
            if (found) {
                out.point = hit;
                object_describe(*found, (flags & point_flag::describe_in_text) ? 1 : 0);
                for (int n = 0; n < view_count(); ++n)
                    highlight_end(view_at(n));
                out.element = found;
                break;
            }
        }
        Vec3 p, d;
        view_window_to_world(view_at(in.view_number), in.x, in.y, p, d);
        if (!in.double_click) {
            if (point_on_view_plane(view_at(in.view_number), p, d, reference, out.point)) break;
            continue;
        }
        if (two_view_input(in, p, d, out) == step_result::done) break;
    }
    msg_field_set(field_keyin, winsys::justify_left, " ");
    // A reset or abort leaves the last input point as it was.
    if (!out.ok()) {
        show_legend(" ");
        return out;
    }
    last_input_point() = out.point;
    echo_point(out.point);
    return out;
}

void view_show_area(int view_number, const Vec3& first, const Vec3& second) {
    if (view_number < 0 || view_number >= view_count()) return;
    // The negated test also catches a NaN length, which a plain comparison with zero would let
    // through.
    const double span = base::length(second - first);
    // Two equal corners would put the eye on the target: nothing to show.
    if (!(span > 0) || !std::isfinite(span)) return;
    views_leave_encircle(view_number);
    view_record& v = view_at(view_number);
    Vec3 u = v.eye - v.target;
    // With the eye on the target there is no direction to keep, so the view is set to look along
    // +y.
    u = (u.x == 0 && u.y == 0 && u.z == 0) ? Vec3{0, -1, 0} : base::normalized(u);
    // At this distance the window width covers the span: screen distance 500, span 200 and width
    // 1000 give 100.
    if (!view_place_in_design_space(v, (first + second) * 0.5,
                                    u * (v.screen_dist * span / double(std::max(1, v.width)))))
        return;
    views_recenter_depth(view_number);
    // Only a move of the main view changes the cone shown in the others.
    if (view_number == view_main) views_overlays_update(0);
    views_update(view_number);
}

// Cuts the ray to each view's side planes. A point p + d * t is inside a plane when w * t >= a, so
// a positive w gives a lower bound and a negative w an upper one: a = 30, w = 0.5 means t >= 60,
// and a = -40, w = -0.5 means t <= 80, leaving a band from 60 to 80.
void ray_band_show(int source_view, const Vec3& p, const Vec3& d) {
    for (int n = 0; n < view_count(); ++n) {
        if (n == source_view) continue;
        view_record& v = view_at(n);
        if (v.cull_count < side_planes) continue;
        bool has_low = false, has_high = false, outside = false;
        double low = 0, high = 0;
        for (int k = 0; k < side_planes; ++k) {
            const base::Vec3f& qf = v.cull_points[std::size_t(k)];
            const base::Vec3f& nf = v.cull_normals[std::size_t(k)];
            const Vec3 q{qf.x, qf.y, qf.z}, nk{nf.x, nf.y, nf.z};
            const double a = dot(nk, q - p), w = dot(nk, d);
            // A ray parallel to the plane gives no bound; it is wholly inside or wholly outside.
            if (w == 0) {
                if (a > 0) outside = true;
            } else if (w > 0) {
                if (!has_low || a / w > low) low = a / w;
                has_low = true;
            } else {
                if (!has_high || a / w < high) high = a / w;
                has_high = true;
            }
        }
        // The band needs both ends and some part ahead of the ray's start; the next line trims off
        // what lies behind it.
        if (outside || !has_low || !has_high || high < low || !(high > 0)) continue;
        if (low < 0) low = 0;
        overlay_band_set(n, p + d * low, p + d * high);
        overlay_redraw(v, view_at(view_main));
    }
}

void ray_band_clear() {
    overlay_bands_clear();
}

namespace {

/// Puts the main view's target (or eye) at an entered point when the new line of sight is usable.
void place_main_view_point(bool target) {
    view_record& m = view_at(view_main);
    if (target) m.fix_target = 0;
    const point_input in = point_input_3d(nullptr, point_flag::describe_in_text);
    if (!in.ok()) {
        if (!target) views_overlays_update(0);
        return;
    }
    view_record& v = view_at(view_main);
    const Vec3 sight = target ? in.point - v.eye : in.point - v.target;
    const Vec3 side = base::cross(sight, v.up);
    // A point on the other end of the line of sight, or a sight along the up vector, would leave
    // the view without a sideways direction, so eye and target stay put.
    if (sight == Vec3{} || side == Vec3{}) return;
    if (target) {
        v.target = in.point;
        v.fix_target = 0;
    } else {
        v.eye = in.point;
    }
    views_overlays_update(0);
    views_update(view_main);
}

} // namespace

int pl_target(int) {
    if (view_count() == 0) return 0;
    place_main_view_point(true);
    return 0;
}

int place_head(int) {
    if (view_count() == 0) return 0;
    place_main_view_point(false);
    return 0;
}
