// Keyframe animation: a group of saved views of the main view played as a movie.
//
// The saved views of the selected group whose frame number is not 0 are the keyframes. Eighteen
// quantities of a saved view (eye, centre, cone angle, sun, ambient, brightness, clipping,
// background colour, stereo) are interpolated over the frame number by natural cubic splines, and
// one interpolated view per frame is recalled into the main view. The motion engine steps the
// frames; the snapshot command writes one picture per frame; the programming interface recalls
// single frames by number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pn/saved_views/bspline.hpp"
#include "pn/saved_views/saved_views.hpp"

inline constexpr int keyframe_channel_count = 18;
/// Channel 12 enters a far clip of 0 (none) as this distance; 2^31 or more comes back as none.
inline constexpr double keyframe_no_far_clip = 4294967296.0;
inline constexpr double keyframe_far_clip_limit = 2147483648.0;
/// The motion kind that plays an animation.
inline constexpr int motion_kind_keyframes = 2;
/// The note shown when the keyframes cannot be fitted.
inline constexpr std::string_view keyframe_invalid_text = " Invalid or duplicate frames";

/// The interpolation state.
struct keyframe_spline {
    bool valid = false;
    bspline_fit fit;
    std::array<std::vector<double>, keyframe_channel_count> control;
    std::array<double, keyframe_channel_count> result{}; ///< the last evaluation
};

/// Stand-ins for the motion engine (which serves when they are empty) and the snapshot command
/// (nothing without it).
struct keyframe_hooks {
    std::function<void(int kind)> motion_start;
    /// The motion update period in tenths of a second, and whether updates are off.
    std::function<void(int period, bool updates_off)> set_motion_update_period;
    /// Writes one picture per frame while stepping the animation.
    std::function<void()> snapshot;
};

/// Animation settings, kept for the whole run.
struct animation_settings {
    std::int32_t start_frame = 0;
    std::int32_t stop_frame = 2147483647;
    bool loop = true;
    int update_time = 10;             ///< tenths of a second
    bool partial_recall = false;      ///< recall frames with motion_recall_mask
    std::int32_t animation_frame = 0; ///< the current frame
    std::int32_t first_keyframe = 0, last_keyframe = 0;
    std::string group_name;      ///< last left in the animation form
    int saved_update_period = 0; ///< the motion period when the form was filled
};

struct keyframe_state {
    keyframe_spline spline;
    animation_settings settings;
    keyframe_hooks hooks;
    bool frame_count_shown = false; ///< the message strip shows a frame number of this animation
};
keyframe_state& keyframes();
void keyframes_reset();
void keyframe_set_hooks(keyframe_hooks hooks);

/// Fits the keyframes among the views whose frame lies in [first, last] (contiguous in a sorted
/// group). False (state invalid) with fewer than two of them or two on one frame.
bool keyframe_fit(std::span<const saved_view* const> views, std::int32_t first, std::int32_t last);
/// The 18 channel values at a frame into the spline's result.
void keyframe_eval(double frame);
/// The channels of a saved view, as they enter the fit.
std::array<double, keyframe_channel_count> keyframe_channels_of(const saved_view& view);
/// Writes evaluated channel values into the view's fields.
void keyframe_channels_into(const std::array<double, keyframe_channel_count>& values, saved_view& view);
void keyframe_free();

/// The first keyframe number (first non-zero frame, 0 when none) and the last view's frame number.
std::pair<std::int32_t, std::int32_t> keyframe_bounds(const view_group& group);
/// Sets the first and last keyframe numbers and clamps the start and stop frames into them.
/// Returns the start and stop frames for the form to show.
std::pair<std::int32_t, std::int32_t> keyframe_bounds_for_group(const view_group& group);
/// Fits the selected group between its first and last keyframes and sets the current frame to the
/// start frame. Returns the start frame when the spline is valid, else 0 (with a note when asked).
std::int32_t keyframe_build(bool show_message);
/// Shows the current frame and advances; false when the animation is over or cannot run.
bool keyframe_step(bool show_message);
void keyframe_motion_start();
void keyframe_motion_end();
void keyframe_snapshot_all();

/// Results of vw_recall_by_name.
namespace recall_by_name {
inline constexpr int done = 0;
inline constexpr int group_differs = -1;
inline constexpr int no_view = -2;
inline constexpr int frame_failed = -3;
inline constexpr int frame_outside = -4;
inline constexpr int not_main_group = -5;
} // namespace recall_by_name
/// Recalls a named view, or without a name an interpolated frame, of a main-view group into the
/// main view.
int vw_recall_by_name(std::optional<std::string_view> group, std::optional<std::string_view> view,
                      std::int32_t frame, int mask);
