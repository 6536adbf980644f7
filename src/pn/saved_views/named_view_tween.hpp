// In-between named views: the named views of a file whose frames lie in a range are keyframes, and
// every frame of the range yields one interpolated named view, by the natural cubic splines of the
// keyframe animation. No command starts this; the loader's named-view operations offer it.
#pragma once

#include <cstdint>
#include <vector>

#include "pn/model/named_views.hpp"
#include "pn/saved_views/bspline.hpp"

/// Channels before the motion parameters: eye, target, up, sun, tilt (three each), then
/// eye_screen_distance, ambient, fog, brightness.
inline constexpr int tween_fixed_channels = 19;
/// A fogless view enters the fog channel as this many times the range's largest fog.
inline constexpr double tween_no_fog_factor = 100;

struct tween_state {
    bool valid = false;
    std::vector<const named_view*> views; ///< the range's views by frame
    bspline_fit fit;
    std::vector<std::vector<double>> control; ///< per channel
    std::int32_t first_frame = 0, last_frame = 0, current_frame = 0;
    named_view tween_view; ///< receives each in-between view
};
tween_state& tween();

/// Fits the named views of the list whose frames lie in [first, last]; valid with at least two on
/// distinct frames.
void named_view_tween_build(const zeps_named_view_list* list, std::int32_t first, std::int32_t last);
/// The next in-between view (tween().tween_view, reused by the next call), or null when the state
/// is invalid or the range is done.
const named_view* named_view_tween_next();
std::int32_t tween_frame_wrap(std::int32_t frame);
std::int32_t tween_frame_clamp(std::int32_t frame);
std::int32_t tween_frame_reset();
void named_view_tween_free();

/// The loader's named-view operations with the in-between views filled in.
zeps_named_view_ops named_view_ops_with_tween();
