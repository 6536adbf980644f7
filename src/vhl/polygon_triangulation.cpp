// Slab sweep over monotone pieces of the loops.
#include "vhl/polygon_triangulation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using base::Vec3;

// u is the coordinate along the sweep and v the one across it, both already projected and swapped;
// p keeps the original point, so the output is not flattened onto the projection plane.
struct Node {
    double u, v;
    Vec3 p;
};

/// A piece of a loop along which u strictly increases: nodes[first … first + count − 1].
struct Chain {
    int first, count;
};

// One end of a chain. The list is sorted by u and then v, which lets line_points find the ends on
// a slab line by binary search and take them from bottom to top.
struct EndPoint {
    double u, v;
    Vec3 p;
};

/// Work arrays kept per thread so that steady drawing allocates nothing.
struct Scratch {
    std::vector<Node> loop;
    std::vector<Node> nodes;
    std::vector<Chain> chains;
    std::vector<int> byStart;
    std::vector<double> events;
    std::vector<EndPoint> endPoints;
    std::vector<int> active;
    std::vector<std::pair<double, int>> order;
    std::vector<double> sections;
    std::vector<Vec3> strip;
    std::vector<Node> lineS, lineE;
};

// The arrays keep their capacity between calls, while their contents belong to the ViewTriangulate
// call that is running on this thread.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

/// Position on a chain at u (clamped to its ends): v and the 3-D point.
Node at(const Scratch& s, const Chain& c, double u) {
    const Node* begin = s.nodes.data() + c.first;
    const Node* end = begin + c.count;
    if (u <= begin->u) return *begin;
    if (u >= (end - 1)->u) return *(end - 1);
    const Node* hi = std::upper_bound(begin, end, u, [](double x, const Node& n) { return x < n.u; });
    const Node* lo = hi - 1;
    // Handing back the stored node avoids rounding, so slabs on both sides of a line receive
    // bit-identical vertices.
    if (lo->u == u) return *lo;
    // For example, between (u 0, v 0) and (u 4, v 8), u = 1 gives t = 0.25 and v = 2. The divisor
    // cannot be zero, since u strictly increases along a chain.
    const double t = (u - lo->u) / (hi->u - lo->u);
    return {u, lo->v + t * (hi->v - lo->v), lo->p + (hi->p - lo->p) * t};
}

struct Emitter {
    ViewStripCallback callback;
    void* user;
    std::vector<Vec3>& strip;

    // Points enter in pairs, lower then upper, so a full strip holds an even number of them. The
    // last pair is copied out before the clear and opens the next strip in the same order, which
    // keeps the alternation of the winding.
    void add(const Vec3& a, const Vec3& b) {
        strip.push_back(a);
        strip.push_back(b);
        if (strip.size() >= VIEW_TRIANGULATOR_STRIP_VERTICES) {
            callback(static_cast<std::int32_t>(strip.size()), strip.data(), user);
            const Vec3 x = strip[strip.size() - 2], y = strip.back();
            strip.clear();
            strip.push_back(x);
            strip.push_back(y);
        }
    }
    // A strip of two points here is either a lone pair or the pair carried over after a full
    // strip, so dropping it loses no area.
    void finish() {
        if (strip.size() >= 3) callback(static_cast<std::int32_t>(strip.size()), strip.data(), user);
        strip.clear();
    }
    void triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
        const Vec3 t[3] = {a, b, c};
        callback(3, t, user);
    }
};

/// The points of line u = b from the lower chain's point lo to the upper chain's point hi, with the
/// end points of other pieces that lie strictly between them.
void line_points(const Scratch& s, double b, const Node& lo, const Node& hi, std::vector<Node>& out) {
    out.clear();
    out.push_back(lo);
    auto first = std::lower_bound(s.endPoints.begin(), s.endPoints.end(), b,
                                  [](const EndPoint& e, double x) { return e.u < x; });
    // Exact comparison works because b and the u of the end points are copies of the same node
    // values. The test against the last v drops repeats: where two chains meet, that point is in
    // the list twice.
    for (auto it = first; it != s.endPoints.end() && it->u == b; ++it) {
        if (it->v > lo.v && it->v < hi.v && (out.back().v != it->v)) out.push_back({it->u, it->v, it->p});
    }
    out.push_back(hi);
}

/// Fills the band between two slab-crossing lines, each given from its lower to its upper point.
void fill_band(Emitter& emit, const Node* S, std::size_t nS, const Node* E, std::size_t nE) {
    auto position = [](const Node* line, std::size_t n, std::size_t i) {
        const double span = line[n - 1].v - line[0].v;
        // A line shrunk to a point, as where two chains meet, has no span; 1.0 avoids dividing by
        // zero.
        return span > 0 ? (line[i].v - line[0].v) / span : 1.0;
    };
    std::size_t i = 0, j = 0;
    while (i + 1 < nS || j + 1 < nE) {
        const bool advanceS = j + 1 >= nE || (i + 1 < nS && position(S, nS, i + 1) <= position(E, nE, j + 1));
        if (advanceS) {
            emit.triangle(S[i].p, E[j].p, S[i + 1].p);
            ++i;
        } else {
            emit.triangle(S[i].p, E[j].p, E[j + 1].p);
            ++j;
        }
    }
}

/// Fills the part of slab [b0, b1] between the lower chain L and the upper chain R.
void fill_pair(Scratch& s, Emitter& emit, const Chain& L, const Chain& R, double b0, double b1) {
    std::vector<double>& sections = s.sections;
    sections.clear();
    sections.push_back(b0);
    for (const Chain* c : {&L, &R}) {
        const Node* begin = s.nodes.data() + c->first;
        const Node* end = begin + c->count;
        const Node* from = std::upper_bound(begin, end, b0, [](double x, const Node& n) { return x < n.u; });
        for (const Node* n = from; n != end && n->u < b1; ++n)
            sections.push_back(n->u);
    }
    sections.push_back(b1);
    std::sort(sections.begin(), sections.end());
    sections.erase(std::unique(sections.begin(), sections.end()), sections.end());

    line_points(s, b0, at(s, L, b0), at(s, R, b0), s.lineS);
    line_points(s, b1, at(s, L, b1), at(s, R, b1), s.lineE);
    const bool fillStart = s.lineS.size() > 2;
    const bool fillEnd = s.lineE.size() > 2;
    const std::size_t last = sections.size() - 1;

    // With no vertex inside the slab, both lines bound the same band, so one call takes the extra
    // points of both.
    if (last == 1 && (fillStart || fillEnd)) {
        fill_band(emit, s.lineS.data(), s.lineS.size(), s.lineE.data(), s.lineE.size());
        return;
    }
    // from and to limit the sections left for the strip. With three sections and extra points on
    // both lines they are both 1, so no strip is made and the two bands fill the slab.
    std::size_t from = 0, to = last;
    if (fillStart) {
        const Node next[2] = {at(s, L, sections[1]), at(s, R, sections[1])};
        fill_band(emit, s.lineS.data(), s.lineS.size(), next, 2);
        from = 1;
    }
    if (fillEnd) to = last - 1;
    if (to > from) {
        for (std::size_t k = from; k <= to; ++k) {
            const Node a = at(s, L, sections[k]), b = at(s, R, sections[k]);
            emit.add(a.p, b.p);
        }
        emit.finish();
    }
    if (fillEnd) {
        const Node previous[2] = {at(s, L, sections[last - 1]), at(s, R, sections[last - 1])};
        fill_band(emit, previous, 2, s.lineE.data(), s.lineE.size());
    }
}

/// Appends the monotone pieces of one loop (already merged and projected) to the chains.
void build_chains(Scratch& s) {
    const std::vector<Node>& loop = s.loop;
    const int n = static_cast<int>(loop.size());
    if (n < 2) return;
    // Start the walk just after a vertical edge or a change of direction, so no piece wraps round.
    auto dir = [&](int k) {
        const double du = loop[(k + 1) % n].u - loop[k].u;
        return du > 0 ? 1 : (du < 0 ? -1 : 0);
    };
    int start = -1;
    for (int k = 0; k < n; ++k) {
        const int before = dir((k + n - 1) % n), here = dir(k);
        if (here != 0 && before != here) {
            start = k;
            break;
        }
    }
    if (start < 0) return; // every edge across the sweep: no area
    int k = 0;
    while (k < n) {
        const int e = (start + k) % n;
        const int d = dir(e);
        // Edges at constant u join no chain; they lie on a slab line, where the fill of the slab
        // closes the gap.
        if (d == 0) {
            ++k;
            continue;
        }
        const int first = static_cast<int>(s.nodes.size());
        s.nodes.push_back(loop[e]);
        while (k < n && dir((start + k) % n) == d) {
            s.nodes.push_back(loop[(start + k + 1) % n]);
            ++k;
        }
        const int count = static_cast<int>(s.nodes.size()) - first;
        // Chains must run towards larger u, as the binary searches in at() and fill_pair rely on
        // it.
        if (d < 0) std::reverse(s.nodes.begin() + first, s.nodes.end());
        s.chains.push_back({first, count});
    }
}

} // namespace

void ViewTriangulate(std::int32_t loopCount, const std::int32_t* loopCounts, const Vec3* points,
                     const Vec3& normal, ViewStripCallback callback, void* userData) {
    if (loopCount < 1 || !loopCounts || !points || !callback) return;
    Scratch& s = scratch();
    s.nodes.clear();
    s.chains.clear();

    // Projection onto the coordinate plane most nearly parallel to the region.
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // Drops the axis with the largest normal component, so the projection cannot collapse a region
    // that really has area. The default pair x, y serves a normal that is mostly along z.
    int iu = 0, iv = 1;
    if (ax >= ay && ax >= az) {
        iu = 1;
        iv = 2;
    } else if (ay >= ax && ay >= az) {
        iu = 2;
        iv = 0;
    }
    double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    std::int64_t total = 0;
    for (std::int32_t l = 0; l < loopCount; ++l) {
        for (std::int32_t i = 0; i < std::max(0, loopCounts[l]); ++i) {
            const Vec3& p = points[total + i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
            umin = std::min(umin, p[iu]);
            umax = std::max(umax, p[iu]);
            vmin = std::min(vmin, p[iv]);
            vmax = std::max(vmax, p[iv]);
        }
        total += std::max(0, loopCounts[l]);
    }
    if (total < 3) return;
    // Sweeping along the longer side. The swap mirrors the projection, so the winding of the
    // triangles in space depends on it, and the callback has to find the orientation for itself.
    const bool swap = vmax - vmin > umax - umin;
    const double diag2 = (umax - umin) * (umax - umin) + (vmax - vmin) * (vmax - vmin);
    const double tolerance2 = 1e-12 * diag2;

    std::int64_t at_point = 0;
    for (std::int32_t l = 0; l < loopCount; ++l) {
        const std::int32_t n = std::max(0, loopCounts[l]);
        s.loop.clear();
        for (std::int32_t i = 0; i < n; ++i) {
            const Vec3& p = points[at_point + i];
            Node node{p[iu], p[iv], p};
            if (swap) std::swap(node.u, node.v);
            if (!s.loop.empty()) {
                const double du = node.u - s.loop.back().u, dv = node.v - s.loop.back().v;
                // Compares with the last point kept, not the last one read, so a run of tiny steps
                // still yields a point once it has moved far enough.
                if (du * du + dv * dv < tolerance2) continue;
            }
            s.loop.push_back(node);
        }
        // The loop closes implicitly, so trailing points that fall on the first one are removed as
        // well.
        while (s.loop.size() > 1) {
            const double du = s.loop.front().u - s.loop.back().u, dv = s.loop.front().v - s.loop.back().v;
            if (du * du + dv * dv >= tolerance2) break;
            s.loop.pop_back();
        }
        if (s.loop.size() >= 3) build_chains(s);
        at_point += n;
    }
    if (s.chains.size() < 2) return;

    // Slab lines: where any piece begins or ends.
    s.events.clear();
    s.endPoints.clear();
    for (const Chain& c : s.chains) {
        const Node& a = s.nodes[c.first];
        const Node& b = s.nodes[c.first + c.count - 1];
        s.events.push_back(a.u);
        s.events.push_back(b.u);
        s.endPoints.push_back({a.u, a.v, a.p});
        s.endPoints.push_back({b.u, b.v, b.p});
    }
    std::sort(s.events.begin(), s.events.end());
    // Exact duplicates go, so every slab has a width above zero.
    s.events.erase(std::unique(s.events.begin(), s.events.end()), s.events.end());
    std::sort(s.endPoints.begin(), s.endPoints.end(),
              [](const EndPoint& x, const EndPoint& y) { return x.u < y.u || (x.u == y.u && x.v < y.v); });
    s.byStart.resize(s.chains.size());
    for (std::size_t i = 0; i < s.chains.size(); ++i)
        s.byStart[i] = static_cast<int>(i);
    std::sort(s.byStart.begin(), s.byStart.end(),
              [&](int x, int y) { return s.nodes[s.chains[x].first].u < s.nodes[s.chains[y].first].u; });

    Emitter emit{callback, userData, s.strip};
    s.strip.clear();
    s.active.clear();
    std::size_t nextStart = 0;
    for (std::size_t e = 0; e + 1 < s.events.size(); ++e) {
        const double b0 = s.events[e], b1 = s.events[e + 1];
        // Since every chain end is an event, a chain that has begun by b0 and does not end there
        // spans the whole slab. Both steps must run before the chains are counted or ordered.
        while (nextStart < s.byStart.size() && s.nodes[s.chains[s.byStart[nextStart]].first].u <= b0)
            s.active.push_back(s.byStart[nextStart++]);
        std::erase_if(s.active, [&](int c) {
            const Chain& ch = s.chains[c];
            return s.nodes[ch.first + ch.count - 1].u <= b0;
        });
        if (s.active.size() < 2) continue;
        // Pieces do not cross inside a slab: their order at its middle is their order throughout,
        // which also orders pieces that leave one point at different slopes.
        const double mid = 0.5 * (b0 + b1);
        s.order.clear();
        for (int c : s.active)
            s.order.emplace_back(at(s, s.chains[c], mid).v, c);
        std::sort(s.order.begin(), s.order.end());
        // Even-odd fill: the space between chains 0 and 1 is inside, between 1 and 2 outside,
        // between 2 and 3 inside. In a square with a hole the middle gap is the hole.
        for (std::size_t k = 0; k + 1 < s.order.size(); k += 2)
            fill_pair(s, emit, s.chains[s.order[k].second], s.chains[s.order[k + 1].second], b0, b1);
    }
}
