// Chord counts: into how many straight pieces a curve is cut, from its size on the screen.
//
// The count keeps every chord within half a pixel of the true circle: a table gives the count of a
// full circle by its projected radius in pixels, and the kind of curve scales it.
#pragma once

#include <array>
#include <cstdint>

#include "base/vec.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/shapes/view_record.hpp"

/// Kinds of curve for segment_count.
namespace segment_kind {
inline constexpr int half_circle = 1;
inline constexpr int full_circle = 2;
inline constexpr int arc = 0; ///< any other value: an arc scaled by its sweep
} // namespace segment_kind

/// Radii below this have an entry each in the segment table; larger ones share buckets.
inline constexpr int segment_exact_radii = 200;
/// Pixels of radius a bucket covers, and the buckets after the exact radii.
inline constexpr int segment_bucket_width = 10;
inline constexpr int segment_bucket_count = 32;
inline constexpr std::size_t segment_table_size = segment_exact_radii + segment_bucket_count;

/// Chord count of a full circle per projected radius: entries 0 to 199 by radius in pixels, entries
/// 200 to 231 in buckets of 10 pixels from 200.
extern const std::array<std::uint8_t, segment_table_size> segment_table;

/// Chords of a full circle beyond every table entry (radius at least 511 pixels or behind the eye).
inline constexpr int segment_count_max = 72;

/// cos(2 pi / n) and sin(2 pi / n) in single precision for n = 4 to 72 (other entries 0).
float step_cos(int n);
float step_sin(int n);

/// Number of chords (at least 1, or 0 when the curve is smaller than half a pixel) for a curve of
/// radii size_a, size_b (signs ignored) at `point` (object coordinates; moved by the display set's move
/// when it is moved) seen in `view`. kind: segment_kind::half_circle, full_circle, or any other value for
/// an arc whose sweep (radians) is read through `sweep` (only for that kind).
int segment_count(const view_record& view, float size_a, float size_b, const base::Vec3f& point,
                  const dset_move* move, int kind, const float* sweep);
