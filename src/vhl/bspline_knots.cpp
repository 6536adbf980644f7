/*
 * Completes the knots of one surface direction and, for closed directions, lists which poles the
 * opened-up form uses. Both routes first ask usable_stored_knots, and an empty answer selects
 * uniform knots. Open directions get a clamped vector, closed ones a periodic one reaching beyond
 * both ends; either way the domain between knot order − 1 and knot count − order is [0, 1].
 */
#include "vhl/bspline_knots.hpp"

#include <algorithm>
#include <cmath>

namespace vhl {

namespace {

bool finite_and_ordered(std::span<const double> knots, double low, double high) {
    // Starting from low lets one comparison check both the lower bound and the order.
    double previous = low;
    for (double t : knots) {
        if (!std::isfinite(t) || t < previous || t > high) return false;
        previous = t;
    }
    return true;
}

} // namespace

std::span<const double> usable_stored_knots(const KnotDirection& dir, int distinct) {
    std::span<const double> knots = dir.stored;
    if (knots.empty()) return {};
    if (!dir.closed) {
        // The count must fit exactly: 6 poles of order 4 take 2 interior knots.
        if (static_cast<int>(knots.size()) != distinct - dir.order) return {};
        return finite_and_ordered(knots, 0.0, 1.0) ? knots : std::span<const double>{};
    }
    // A closed direction's periodic sequence starts at 0 and ends at 1 by itself: stored end values
    // there are repeats of the period's ends.
    while (!knots.empty() && knots.front() <= 0.0)
        knots = knots.subspan(1);
    // With 4 distinct poles, stored values 0, 0.25, 0.5, 0.75, 1 are trimmed at both ends to the 3
    // that are needed.
    while (!knots.empty() && knots.back() >= 1.0)
        knots = knots.first(knots.size() - 1);
    // The period holds one span per distinct pole; any other count would not close the surface.
    if (static_cast<int>(knots.size()) != distinct - 1) return {};
    // A NaN passes both trimming loops untouched and is rejected here.
    if (!finite_and_ordered(knots, 0.0, 1.0)) return {};
    for (double t : knots)
        if (t <= 0.0 || t >= 1.0) return {};
    return knots;
}

std::size_t open_knot_count(int order, int poles) {
    const int k = std::max(0, order);
    return 2 * static_cast<size_t>(k) + static_cast<size_t>(std::max(0, poles - k));
}

void write_open_knots(const KnotDirection& dir, int poles, std::span<double> out) {
    const int k = dir.order;
    const int m = poles;
    // out must hold open_knot_count values; an accepted stored list has exactly m − k of them, so
    // the three runs fill it.
    std::span<const double> stored = usable_stored_knots(dir, m);
    auto at = out.begin();
    at = std::fill_n(at, k, 0.0);
    if (!stored.empty()) {
        at = std::copy(stored.begin(), stored.end(), at);
    } else {
        // For m = 6 and k = 4 this writes 1/3 and 2/3.
        for (int j = 1; j <= m - k; ++j)
            *at++ = static_cast<double>(j) / (m - k + 1);
    }
    std::fill_n(at, k, 1.0);
}

UnwrappedDirection unwrap_direction(const KnotDirection& dir, int distinct, bool repeats_first) {
    UnwrappedDirection out;
    const int k = dir.order;
    const int m = distinct;
    if (m < 1) return out;
    if (!dir.closed) {
        out.knots.resize(open_knot_count(k, m));
        write_open_knots(dir, m, out.knots);
        out.pole_index.resize(static_cast<size_t>(m));
        for (int j = 0; j < m; ++j)
            out.pole_index[static_cast<size_t>(j)] = j;
        return out;
    }
    std::span<const double> stored = usable_stored_knots(dir, m);
    int unwrapped = 0;
    if (stored.empty()) {
        out.knots.resize(static_cast<size_t>(m + 2 * k - 1));
        // For 5 distinct poles and order 4 this gives 12 knots from −0.6 to 1.6, with 0 at index 3
        // and 1 at index 8, for 8 unwrapped poles.
        for (int j = 0; j < m + 2 * k - 1; ++j)
            out.knots[static_cast<size_t>(j)] = static_cast<double>(j - k + 1) / m;
        unwrapped = m + k - 1;
    } else {
        // The periodic extension with period 1 of 0, t0 ... t(s-1), placed so that knot k - 1 is 0.
        const int s = static_cast<int>(stored.size());
        const int count = 2 * k + s;
        out.knots.resize(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            int index = j - (k - 1); // position in the periodic sequence; 0 is the knot 0
            // Floor, not truncation, is needed below 0: with s = 3, index −1 falls in period −1 at
            // place 3, giving stored[2] − 1.
            int period = static_cast<int>(std::floor(static_cast<double>(index) / (s + 1)));
            int within = index - period * (s + 1);
            double base = within == 0 ? 0.0 : stored[static_cast<size_t>(within - 1)];
            out.knots[static_cast<size_t>(j)] = base + period;
        }
        unwrapped = k + s;
    }
    // At order 2 the outermost knots lie outside the domain and do not affect the surface within
    // it, so they can be moved to its ends.
    if (k == 2) {
        out.knots.front() = 0.0;
        out.knots.back() = 1.0;
    }
    out.pole_index.resize(static_cast<size_t>(unwrapped));
    // Five poles without a repeat at order 4 give 4, 0, 1, 2, 3, 4, 0, 1; with a sixth repeating
    // the first, the list starts at 0.
    int start = repeats_first ? 0 : dir.poles - 1;
    for (int j = 0; j < unwrapped; ++j)
        out.pole_index[static_cast<size_t>(j)] = (start + j) % m;
    return out;
}

} // namespace vhl
