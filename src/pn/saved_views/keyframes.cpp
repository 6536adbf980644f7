// Keyframe animation: the fit of the channels, the frame step and the recall of single frames.
#include "pn/saved_views/keyframes.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/format.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"

namespace {

/// Message fields and their left justification.
constexpr int status_field = 1;
constexpr int legend_field = 3;
constexpr int justify_left = 3;
/// view_overlays_update flag of a changed main view.
constexpr int overlays_main_view = 4;

// One instance for the whole program, built at first use. The spline, the settings and the hooks
// live here between calls, so the functions below must be called in a fitting order rather than be
// handed their data.
keyframe_state& state() {
    static keyframe_state s;
    return s;
}

/// Rounds half away from zero into the 32-bit range.
std::int32_t round_channel(double v) {
    // The range check has to come before the conversion: turning a NaN or an out-of-range double
    // into an int32 is undefined behaviour.
    if (!std::isfinite(v)) return 0;
    // Adding half and truncating sends 2.5 to 3 and -2.5 to -3, so distances on both sides of the
    // origin round alike.
    double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    return std::int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

// A cubic spline can swing beyond its keyframes, so a channel running between 0 and 255 may
// evaluate to -4 or 260. Clamping keeps it within one byte, which the packing in
// keyframe_channels_into depends on.
std::uint32_t colour_channel(double v) {
    if (!std::isfinite(v)) return 0;
    return std::uint32_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

void note(std::string_view text) {
    const auto& hooks = saved_views().hooks;
    if (hooks.note) hooks.note(std::string(text));
}

/// The keyframes of the group between the numbers, in group order.
std::vector<const saved_view*> group_views(const view_group& group) {
    // Null entries are dropped here; the frame range is applied later, in keyframe_fit. The
    // pointers borrow from the group and last no longer than its views.
    std::vector<const saved_view*> views;
    for (const auto& v : group.views)
        if (v) views.push_back(v.get());
    return views;
}

} // namespace

keyframe_state& keyframes() {
    return state();
}

// Clears the hooks and the animation settings as well as the spline, so hooks have to be set again
// afterwards.
void keyframes_reset() {
    state() = keyframe_state{};
}

void keyframe_set_hooks(keyframe_hooks hooks) {
    state().hooks = std::move(hooks);
}

// The position in this array is the channel number. keyframe_channels_into reads the same
// positions back, so an insertion or a swap must be made in both functions, and
// keyframe_channel_count must follow.
std::array<double, keyframe_channel_count> keyframe_channels_of(const saved_view& v) {
    return {double(v.eye_x),
            double(v.eye_y),
            double(v.eye_z),
            double(v.center_x),
            double(v.center_y),
            double(v.center_z),
            double(v.persp_angle),
            double(v.sun_horiz_angle),
            double(v.sun_vert_angle),
            double(v.ambient),
            double(v.brightness),
            double(v.near_clip),
            v.far_clip == 0 ? keyframe_no_far_clip : double(v.far_clip),
            double(colour_word::red(v.backgrnd_color)),
            double(colour_word::green(v.backgrnd_color)),
            double(colour_word::blue(v.backgrnd_color)),
            double(v.stereo_eye_sep),
            double(v.stereo_focal_dist)};
}

// Overwrites the channel fields and leaves the rest of the view alone. The caller therefore passes
// a copy of a real view, from which the name and the other settings remain.
void keyframe_channels_into(const std::array<double, keyframe_channel_count>& c, saved_view& v) {
    v.eye_x = round_channel(c[0]);
    v.eye_y = round_channel(c[1]);
    v.eye_z = round_channel(c[2]);
    v.center_x = round_channel(c[3]);
    v.center_y = round_channel(c[4]);
    v.center_z = round_channel(c[5]);
    v.persp_angle = float(c[6]);
    v.sun_horiz_angle = float(c[7]);
    v.sun_vert_angle = float(c[8]);
    v.ambient = float(c[9]);
    v.brightness = float(c[10]);
    v.near_clip = round_channel(c[11]);
    // Between a keyframe with a far clip and one without, the value heads for the stand-in of "none";
    // from 2^31 on it is "none" rather than a wrapped negative distance.
    v.far_clip = c[12] >= keyframe_far_clip_limit ? 0 : round_channel(c[12]);
    // Each channel fits in 8 bits after colour_channel, so the shifted parts cannot overlap: 255,
    // 128 and 0 give 0xFF8000.
    v.backgrnd_color = colour_channel(c[13]) << 16 | colour_channel(c[14]) << 8 | colour_channel(c[15]);
    v.stereo_eye_sep = round_channel(c[16]);
    v.stereo_focal_dist = round_channel(c[17]);
}

bool keyframe_fit(std::span<const saved_view* const> views, std::int32_t first, std::int32_t last) {
    // Dropping the old spline first means that each early return below leaves valid false, and no
    // step can play a fit of other views.
    keyframe_free();
    auto& sp = state().spline;
    std::vector<const saved_view*> keys;
    for (const saved_view* v : views)
        if (v && v->num >= first && v->num <= last) keys.push_back(v);
    std::vector<double> frames;
    frames.reserve(keys.size());
    for (const saved_view* v : keys)
        frames.push_back(double(v->num));
    if (!bspline_fit_build(sp.fit, frames)) return false;
    std::vector<std::array<double, keyframe_channel_count>> values;
    values.reserve(keys.size());
    for (const saved_view* v : keys)
        values.push_back(keyframe_channels_of(*v));
    // The rows hold one view each, while the solver wants one quantity over all keyframes. This
    // buffer takes column c of the rows and is reused for each channel.
    std::vector<double> channel(keys.size());
    for (int c = 0; c < keyframe_channel_count; ++c) {
        for (std::size_t k = 0; k < keys.size(); ++k)
            channel[k] = values[k][std::size_t(c)];
        // The channels solved so far are useless without the others, so the whole spline is
        // released instead of being left half filled.
        if (!bspline_fit_solve(sp.fit, channel, sp.control[std::size_t(c)])) {
            keyframe_free();
            return false;
        }
    }
    // Set last, when all channels have control values; keyframe_eval and keyframe_step test
    // nothing else before using them.
    sp.valid = true;
    return true;
}

void keyframe_eval(double frame) {
    auto& sp = state().spline;
    if (!sp.valid) return;
    // Past the last keyframe (a stop frame typed beyond it) the view stays at that keyframe instead
    // of collapsing to the origin where every basis function is 0.
    frame = std::clamp(frame, sp.fit.first_frame(), sp.fit.last_frame());
    // The basis depends on the frame alone, so it is worked out once and shared by all channels.
    bspline_span_basis basis = bspline_fit_basis(sp.fit, frame);
    for (int c = 0; c < keyframe_channel_count; ++c)
        sp.result[std::size_t(c)] = bspline_fit_value(basis, sp.control[std::size_t(c)]);
}

void keyframe_free() {
    state().spline = keyframe_spline{};
}

std::pair<std::int32_t, std::int32_t> keyframe_bounds(const view_group& group) {
    std::int32_t first = 0, last = 0;
    for (const auto& v : group.views) {
        if (!v) continue;
        // Takes the first non-zero number, while last is simply overwritten by each view, so the
        // group must be in ascending order. Numbers 0, 0, 10, 20, 30 give {10, 30}; a group of
        // zeros gives {0, 0}.
        if (first == 0 && v->num != 0) first = v->num;
        last = v->num;
    }
    return {first, last};
}

std::pair<std::int32_t, std::int32_t> keyframe_bounds_for_group(const view_group& group) {
    auto& a = state().settings;
    std::tie(a.first_keyframe, a.last_keyframe) = keyframe_bounds(group);
    // Plain comparisons instead of std::clamp, which is undefined when the lower bound exceeds the
    // upper one. With bounds 10 and 30, the default start 0 becomes 10 and the default stop
    // 2147483647 becomes 30.
    auto clamp_frame = [&](std::int32_t f) {
        if (f < a.first_keyframe) return a.first_keyframe;
        if (f > a.last_keyframe) return a.last_keyframe;
        return f;
    };
    a.start_frame = clamp_frame(a.start_frame);
    a.stop_frame = clamp_frame(a.stop_frame);
    return {a.start_frame, a.stop_frame};
}

std::int32_t keyframe_build(bool show_message) {
    auto& s = state();
    keyframe_free();
    const view_group* g = current_group();
    bool ok = false;
    if (g) {
        std::tie(s.settings.first_keyframe, s.settings.last_keyframe) = keyframe_bounds(*g);
        auto views = group_views(*g);
        ok = keyframe_fit(views, s.settings.first_keyframe, s.settings.last_keyframe);
    }
    if (!ok && show_message) note(pn::translate(keyframe_invalid_text));
    // Set even when the fit failed; keyframe_step then refuses to run because the spline is
    // invalid.
    s.settings.animation_frame = s.settings.start_frame;
    return ok ? s.settings.start_frame : 0;
}

bool keyframe_step(bool show_message) {
    auto& s = state();
    auto& a = s.settings;
    // The order of start and stop gives the direction: start 30 and stop 10 play backwards.
    bool upward = a.stop_frame >= a.start_frame;
    if (upward ? a.animation_frame > a.stop_frame : a.animation_frame < a.stop_frame) return false;
    if (!s.spline.valid) return false;
    const view_group* g = current_group();
    if (!g) return false;
    const saved_view* base_view = nullptr;
    // Finds the last view at or before the current frame: with keyframes 10, 20 and 30, frame 25
    // yields the view at 20. The early break relies on ascending frame numbers.
    for (const auto& v : g->views) {
        if (!v) continue;
        if (v->num > a.animation_frame) break;
        base_view = v.get();
    }
    if (!base_view) return false;
    // Worked on as a copy, so that interpolated values never reach the stored view. What the
    // spline does not carry is taken from the preceding keyframe.
    saved_view frame = *base_view;
    // On a keyframe the stored values are shown as they are, without passing through the spline
    // and its rounding.
    bool at_keyframe = base_view->num == a.animation_frame;
    if (!at_keyframe) {
        keyframe_eval(double(a.animation_frame));
        keyframe_channels_into(s.spline.result, frame);
    }
    int mask = a.partial_recall ? saved_views().motion_recall_mask : recall_bit::all;
    vw_recall(frame, view_main, true, mask, false);
    if (show_message) {
        // One line: the field shows a line break as a second line and the number would be cut.
        pn::msg_field_set(status_field, justify_left, base::format("frame number = %d", a.animation_frame));
        s.frame_count_shown = true;
        pn::msg_field_set(legend_field, justify_left,
                          at_keyframe ? std::string_view(base_view->name)
                                      : pn::translate("between keyframes"));
    }
    if (upward) {
        // The frame is advanced after it was shown, so the stop frame itself is displayed. Start
        // 10 and stop 12 show 10, 11, 12 and, when looping, 10 again; without looping the counter
        // rests at 13 and the next call returns false.
        ++a.animation_frame;
        if (a.loop && a.animation_frame > a.stop_frame) a.animation_frame = a.start_frame;
    } else {
        --a.animation_frame;
        if (a.loop && a.animation_frame < a.stop_frame) a.animation_frame = a.start_frame;
    }
    return true;
}

void keyframe_motion_start() {
    auto& s = state();
    // The result is not needed here: after a failed fit the note has been shown and the first step
    // returns false.
    keyframe_build(true);
    int mode = saved_views_motion_mode();
    if (mode == motion_mode_encircle || mode == motion_mode_encircle_pick) saved_views_reset_motion_mode();
    // The motion engine steps the frames through its hooks; the animation puts itself there as it
    // starts, whoever starts the engine, so that nothing else need know of it.
    motion_hooks& engine = motion_hook_table();
    // The engine's hook speaks int, hence the conversions. The lambdas capture nothing and reach
    // the animation through the shared state.
    engine.keyframe_step = [](int show_message) { return keyframe_step(show_message != 0) ? 1 : 0; };
    engine.keyframe_motion_end = [] { keyframe_motion_end(); };
    if (s.hooks.motion_start)
        s.hooks.motion_start(motion_kind_keyframes);
    else
        motion_start(motion_kind_keyframes);
}

void keyframe_motion_end() {
    auto& s = state();
    // The frame count is the animation's own: it goes with it. The legend field is the main
    // loop's again at its next pass.
    if (s.frame_count_shown) pn::msg_field_set(status_field, justify_left, " ");
    s.frame_count_shown = false;
    // Puts back the period remembered in the settings; 0 stands for updates switched off, which is
    // passed on as a separate flag.
    int period = s.settings.saved_update_period;
    if (s.hooks.set_motion_update_period) {
        s.hooks.set_motion_update_period(period, period == 0);
    } else if (motion_input* m = motion_input_ptr()) {
        m->motion_update_period = period;
        m->motion_updates_off = period == 0 ? 1 : 0;
    }
    // keyframe_step needs both the spline and the loaded group, so they are held until the
    // animation ends and released together here.
    keyframe_free();
    vw_data_free();
}

void keyframe_snapshot_all() {
    auto& s = state();
    saved_view kept;
    vw_capture(kept, view_main, true);
    bool loop = s.settings.loop;
    // With looping on, keyframe_step wraps round and does not report the end, so a snapshot run
    // that steps until false would not finish. The user's setting is put back afterwards.
    s.settings.loop = false;
    if (s.hooks.snapshot) s.hooks.snapshot();
    s.settings.loop = loop;
    // Stepping moved the main view, so the view captured at the start is recalled in full.
    vw_recall(kept, view_main, true, recall_bit::all, true);
    keyframe_free();
    vw_data_free();
}

int vw_recall_by_name(std::optional<std::string_view> group, std::optional<std::string_view> view,
                      std::int32_t frame, int mask) {
    auto& s = state();
    vw_load_groups(group);
    const view_group* g = current_group();
    if (!g || g->kind != view_kind_main) {
        vw_data_free();
        return recall_by_name::not_main_group;
    }
    int result = recall_by_name::done;
    // Loading may leave another group selected than the one asked for; the name is compared so
    // that no view of a different group is recalled.
    if (group && g->name != *group) {
        result = recall_by_name::group_differs;
    } else if (view) {
        result = recall_by_name::no_view;
        for (const auto& v : g->views) {
            if (v && v->name == *view) {
                vw_recall(*v, view_main, true, mask, false);
                result = recall_by_name::done;
                break;
            }
        }
    } else {
        auto [first, last] = keyframe_bounds(*g);
        // Frame 0 marks a view that is no keyframe, so it is refused even if the bounds would
        // admit it.
        if (frame == 0 || frame < first || frame > last) {
            result = recall_by_name::frame_outside;
        } else {
            auto& a = s.settings;
            // Equal start and stop make the animation one frame long, so a single step shows just
            // that frame.
            a.start_frame = a.stop_frame = frame;
            a.partial_recall = true;
            int kept_mask = saved_views().motion_recall_mask;
            // keyframe_step takes no mask and reads the shared one, so the caller's mask is lent
            // to it and the old one restored once the step is done.
            saved_views().motion_recall_mask = mask;
            // keyframe_build returns the start frame on success and 0 on failure; 0 was excluded
            // above, so the comparison is unambiguous. A group with a single keyframe at 10
            // accepts frame 10 but ends as frame_failed, since a fit needs two.
            bool shown = keyframe_build(false) == frame && keyframe_step(false);
            result = shown ? recall_by_name::done : recall_by_name::frame_failed;
            saved_views().motion_recall_mask = kept_mask;
            keyframe_free();
        }
    }
    vw_data_free();
    // The display is refreshed only when something was recalled, and after the groups were
    // released, so these hooks cannot count on a current group.
    if (result == recall_by_name::done) {
        const auto& hooks = saved_views().hooks;
        if (hooks.view_overlays_update) hooks.view_overlays_update(overlays_main_view);
        if (hooks.view_update) hooks.view_update(view_main);
    }
    return result;
}
