// In-between named views by the keyframe splines.
#include "pn/saved_views/named_view_tween.hpp"

#include <algorithm>
#include <optional>

namespace {

tween_state& state() {
    static tween_state s;
    return s;
}

// Lays a view out as one row of channels. named_view_tween_next reads them back by position, 0 to
// 2 for the eye up to 18 for brightness, with the parameters following, so both orders must change
// together.
std::vector<double> channels_of(const named_view& v, double no_fog, int params) {
    std::vector<double> c = {v.eye.x,     v.eye.y,
                             v.eye.z,     v.target.x,
                             v.target.y,  v.target.z,
                             v.up.x,      v.up.y,
                             v.up.z,      v.sun.x,
                             v.sun.y,     v.sun.z,
                             v.tilt.x,    v.tilt.y,
                             v.tilt.z,    v.eye_screen_distance,
                             v.ambient,   v.fog == 0 ? no_fog : v.fog,
                             v.brightness};
    for (int i = 0; i < params; ++i) {
        // A view without values of its own holds the parameters where they are.
        bool has = v.params && std::size_t(i) < v.params->values.size();
        // A missing value enters as 0.0, which keeps all rows equally long; the build takes its
        // channel count from the first row.
        c.push_back(has ? v.params->values[std::size_t(i)] : 0.0);
    }
    return c;
}

} // namespace

tween_state& tween() {
    return state();
}

// tween_view and the frame numbers are left as they are. The parameter storage in tween_view is
// picked up again by the next build.
void named_view_tween_free() {
    auto& s = state();
    s.valid = false;
    s.views.clear();
    s.fit = bspline_fit{};
    s.control.clear();
}

void named_view_tween_build(const zeps_named_view_list* list, std::int32_t first, std::int32_t last) {
    auto& s = state();
    named_view_tween_free();
    std::vector<const named_view*> views;
    for (const named_view* v : named_view_records(list))
        if (v->frame >= first && v->frame <= last) views.push_back(v);
    if (views.size() < 2) return;
    // The list need not be in frame order, but the fit and the first and last frames taken below
    // rely on it. Sorting moves the pointers, not the list.
    std::stable_sort(views.begin(), views.end(),
                     [](const named_view* a, const named_view* b) { return a->frame < b->frame; });
    std::vector<double> frames;
    double largest_fog = 0;
    for (const named_view* v : views) {
        frames.push_back(double(v->frame));
        // The largest fog is needed before any row can be made. A view with fog 0 enters as
        // tween_no_fog_factor times this value, so a fade to "no fog" heads for a large number
        // instead of passing through ever smaller ones. If no view has fog, the channel stays 0.
        largest_fog = std::max(largest_fog, v->fog);
    }
    if (!bspline_fit_build(s.fit, frames)) return;
    int params = named_view_param_count();
    std::vector<std::vector<double>> rows;
    rows.reserve(views.size());
    for (const named_view* v : views)
        rows.push_back(channels_of(*v, tween_no_fog_factor * largest_fog, params));
    std::size_t channels = rows.front().size();
    s.control.assign(channels, {});
    std::vector<double> values(views.size());
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t k = 0; k < views.size(); ++k)
            values[k] = rows[k][c];
        // One unsolved channel discards the whole build, so valid is not set over incomplete
        // control values.
        if (!bspline_fit_solve(s.fit, values, s.control[c])) {
            named_view_tween_free();
            return;
        }
    }
    // The tween view's own parameter storage is set aside and handed back below. The other fields
    // are copied one by one from the first view, and next is cleared so that the tween view is
    // never linked into a list.
    std::optional<named_view_params> own = std::move(s.tween_view.params);
    const named_view& head = *views.front();
    named_view& t = s.tween_view;
    t.next.reset();
    t.name = head.name;
    t.eye = head.eye;
    t.target = head.target;
    t.up = head.up;
    t.tilt = head.tilt;
    t.width = head.width;
    t.height = head.height;
    t.aspect = head.aspect;
    t.eye_screen_distance = head.eye_screen_distance;
    t.sun = head.sun;
    t.ambient = head.ambient;
    t.brightness = head.brightness;
    t.fog = head.fog;
    t.flags = head.flags;
    t.frame = head.frame;
    t.base_point = head.base_point;
    t.base_x = head.base_x;
    t.base_y = head.base_y;
    t.params = std::move(own);
    // These are borrowed pointers into the caller's list, read again while stepping, so the list
    // must outlive the tween or the tween be freed first. The local vector is emptied by the move,
    // hence s.views below.
    s.views = std::move(views);
    s.first_frame = s.current_frame = s.views.front()->frame;
    s.last_frame = s.views.back()->frame;
    s.valid = true;
}

// Returns the shared tween view, which the next call overwrites; a caller that wants to keep a
// frame must copy it. Frames 10 to 12 give three views and then null.
const named_view* named_view_tween_next() {
    auto& s = state();
    if (!s.valid || s.current_frame > s.last_frame) return nullptr;
    named_view& t = s.tween_view;
    t.frame = s.current_frame;
    t.name = "tween";
    ++s.current_frame;
    bspline_span_basis basis = bspline_fit_basis(s.fit, double(t.frame));
    auto value = [&](int c) { return bspline_fit_value(basis, s.control[std::size_t(c)]); };
    t.eye = {value(0), value(1), value(2)};
    t.target = {value(3), value(4), value(5)};
    t.up = {value(6), value(7), value(8)};
    t.sun = {value(9), value(10), value(11)};
    t.tilt = {value(12), value(13), value(14)};
    t.eye_screen_distance = value(15);
    // Splines can dip below zero between views with small values, and negative ambient, fog or
    // brightness makes no sense, so these three are held at 0.
    t.ambient = std::max(0.0, value(16));
    t.fog = std::max(0.0, value(17));
    t.brightness = std::max(0.0, value(18));
    int params = int(s.control.size()) - tween_fixed_channels;
    if (params > 0) {
        if (!t.params) t.params.emplace();
        t.params->values.resize(std::size_t(params));
        for (int i = 0; i < params; ++i)
            t.params->values[std::size_t(i)] = value(tween_fixed_channels + i);
        // Names cannot be interpolated; they are taken from the first view, the same one whose
        // other fields were copied.
        const named_view& head = *s.views.front();
        if (head.params) t.params->names = head.params->names;
    }
    t.base_point = t.eye;
    base::Vec3 d = t.target - t.eye;
    // With eye and target in one place there is no direction to cross with. Looking along +y is
    // assumed, which for an up of +z gives a base_x of (1, 0, 0).
    if (base::length(d) == 0) d = {0, 1, 0};
    t.base_x = base::cross(d, t.up);
    t.base_y = t.up;
    return &t;
}

// Jumps to the opposite end and does not carry the excess over: with frames 10 to 50, both 51 and
// 60 become 10, and 9 becomes 50. The result is the frame named_view_tween_next shows next.
std::int32_t tween_frame_wrap(std::int32_t frame) {
    auto& s = state();
    if (frame < s.first_frame)
        frame = s.last_frame;
    else if (frame > s.last_frame)
        frame = s.first_frame;
    s.current_frame = frame;
    return frame;
}

std::int32_t tween_frame_clamp(std::int32_t frame) {
    auto& s = state();
    // std::clamp requires its lower bound not to exceed the upper one; the min ensures that even
    // if the first frame were above the last.
    s.current_frame = std::clamp(frame, std::min(s.first_frame, s.last_frame), s.last_frame);
    return s.current_frame;
}

std::int32_t tween_frame_reset() {
    auto& s = state();
    s.current_frame = s.first_frame;
    return s.current_frame;
}

// Starts from the ordinary table and replaces the tween entry alone. The lambda adapts the list
// pointer and int frames to named_view_tween_build.
zeps_named_view_ops named_view_ops_with_tween() {
    zeps_named_view_ops ops = named_view_ops();
    ops.tween_build = [](zeps_named_view_list* list, int first, int last) {
        named_view_tween_build(list, first, last);
    };
    return ops;
}
