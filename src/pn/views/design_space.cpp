#include "pn/views/design_space.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rdzeps/zeps_element.hpp"

using base::Vec3;

namespace {

/// The design space's bounds relative to the global origin, on one axis.
struct axis_bounds {
    double low, high;
};
axis_bounds bounds(int axis) {
    const double o = zeps_origin().vec()[axis];
    return {design_space_low - o, design_space_high - o};
}

} // namespace

bool in_design_space(const Vec3& p) {
    for (int i = 0; i < 3; ++i) {
        const auto [low, high] = bounds(i);
        if (!(p[i] >= low && p[i] <= high)) return false;
    }
    return true;
}

Vec3 design_space_clamp(const Vec3& p) {
    Vec3 r = p;
    for (int i = 0; i < 3; ++i) {
        const auto [low, high] = bounds(i);
        r[i] = std::isnan(p[i]) ? 0.0 : std::clamp(p[i], low, high);
    }
    return r;
}

double design_space_room(const Vec3& from, const Vec3& d) {
    double room = std::numeric_limits<double>::infinity();
    bool moves = false;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) continue;
        moves = true;
        const auto [low, high] = bounds(i);
        room = std::min(room, ((d[i] > 0 ? high : low) - from[i]) / d[i]);
    }
    return moves ? std::max(0.0, room) : 0.0;
}

std::optional<Vec3> design_space_entry(const Vec3& from, const Vec3& d) {
    if (in_design_space(from)) return from;
    // The slab test of the ray against the box.
    double enter = 0, leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const auto [low, high] = bounds(i);
        if (d[i] == 0) {
            if (!(from[i] >= low && from[i] <= high)) return std::nullopt;
            continue;
        }
        double a = (low - from[i]) / d[i], b = (high - from[i]) / d[i];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (!(enter <= leave) || !std::isfinite(enter)) return std::nullopt;
    // Rounding may leave the point a hair outside.
    return design_space_clamp(from + d * enter);
}

bool view_place_in_design_space(view_record& v, const Vec3& target, const Vec3& sight_back) {
    const Vec3 t = design_space_clamp(target);
    const double length = base::length(sight_back);
    if (!std::isfinite(length)) return false;
    if (length == 0) {
        v.target = v.eye = t;
        return true;
    }
    const Vec3 d = sight_back / length;
    const double room = design_space_room(t, d);
    const double kept = std::min(length, room);
    // A target on the edge of the space with its eye beyond it has no line of sight left.
    if (kept < std::min(length, sight_length_min)) return false;
    if (!v.perspective) v.screen_dist *= kept / length;
    v.target = t;
    v.eye = design_space_clamp(t + d * kept);
    return true;
}

bool view_hold_in_design_space(view_record& v) {
    const bool eye_in = in_design_space(v.eye), target_in = in_design_space(v.target);
    if (eye_in && target_in) return true;
    if (target_in) return view_place_in_design_space(v, v.target, v.eye - v.target);
    const Vec3 sight = v.target - v.eye;
    const double length = base::length(sight);
    if (!std::isfinite(length) || length == 0) return false;
    const Vec3 d = sight / length;
    const std::optional<Vec3> eye = design_space_entry(v.eye, d);
    if (!eye) return false;
    // What is left of the line of sight in front of the eye, kept as far as the space allows.
    const double ahead = length - base::length(*eye - v.eye);
    if (!(ahead > 0)) return false;
    const double kept = std::min(ahead, design_space_room(*eye, d));
    if (kept < std::min(ahead, sight_length_min)) return false;
    if (!v.perspective) v.screen_dist *= kept / length;
    v.eye = *eye;
    v.target = design_space_clamp(*eye + d * kept);
    return true;
}
