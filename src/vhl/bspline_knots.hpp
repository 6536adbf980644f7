// Knot vectors and closed-direction unwrapping for B-spline surfaces.
//
// Design-file surfaces store only their interior knots (or none), and a closed direction stores its
// poles once round. The surface builder completes every knot vector and unwraps closed directions into
// open form with repeated poles and a periodic knot vector, so that the evaluators only ever see open
// clamped or periodic-unwrapped data. Everything here is pure arithmetic on caller arrays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/vec.hpp"

namespace vhl {

/// One direction of a surface as given by the file: order k, pole count n, closed flag, and the stored
/// knots (n - k of them for an open direction, n - 1 for a closed one; empty when none were stored).
struct KnotDirection {
    int order = 0;
    int poles = 0;
    bool closed = false;
    std::span<const double> stored;
};

/// The completed knot vector of one direction and the pole indices of its unwrapped form: pole j of
/// the unwrapped direction is given pole `pole_index[j]`.
struct UnwrappedDirection {
    std::vector<double> knots;
    std::vector<int> pole_index;
};

/// Stored knots that can be used for a direction whose distinct pole count is `distinct`: the knots
/// that remain after dropping a closed direction's leading values <= 0 and trailing values >= 1, or
/// an empty span when the stored values are unusable (a non-finite value, a decreasing pair, a value
/// outside the parameter range, or a count that does not fit the direction). Unusable knots are
/// treated as not stored, which gives the uniform vector.
std::span<const double> usable_stored_knots(const KnotDirection& dir, int distinct);

/// The length of the completed knot vector of an open direction of the given order and pole count.
std::size_t open_knot_count(int order, int poles);

/// Writes the completed knot vector of an open direction with `poles` poles into `out`, which holds
/// open_knot_count(dir.order, poles) values: the order's zeros, the usable stored knots or else the
/// uniform ones, the order's ones.
void write_open_knots(const KnotDirection& dir, int poles, std::span<double> out);

/// Completes the knot vector of a direction with `distinct` distinct poles and walks its unwrapped
/// pole order. `repeats_first` says that the last given pole repeats the first (closed directions
/// only; the walk then starts at pole 0, else at the last pole). Requires 2 <= order <= poles; a
/// direction without distinct poles gives an empty result.
UnwrappedDirection unwrap_direction(const KnotDirection& dir, int distinct, bool repeats_first);

} // namespace vhl
