#include "vhl/leaf_triangulate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;
using Vertex = LeafWorkspace::Vertex;

constexpr double border_epsilon = 1e-12;
constexpr double snap_distance = 1e-5;

// Reference points in the order of TrimmedLeaf::codes, with the bits that point into the square.
constexpr std::array<Vec2, 8> reference_points{
    {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}}};
constexpr std::array<uint8_t, 8> reference_inside_bits{10, 14, 6, 7, 5, 13, 9, 11};
// Index of each reference point in the 3 x 3 table of samples.
constexpr std::array<int, 8> reference_table_index{0, 1, 2, 5, 8, 7, 6, 3};

double cross(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}
Vec2 sub(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}
double dist2(const Vec2& a, const Vec2& b) {
    Vec2 d = sub(a, b);
    return d.x * d.x + d.y * d.y;
}

/// Counterclockwise position on the square's border from (0, 0), or -1 inside.
double perimeter_of(const Vec2& p) {
    if (p.x > border_epsilon && p.x < 1 - border_epsilon && p.y > border_epsilon && p.y < 1 - border_epsilon)
        return -1;
    return p.x < p.y ? 4 - p.x - p.y : p.x + p.y;
}

bool on_border(const Vec2& p) {
    return perimeter_of(p) >= 0;
}

bool outside(const Vec2& p) {
    return p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1;
}

/// The parameter range [t0, t1] of the segment a -> b inside the unit square; false when none.
bool clip_segment(const Vec2& a, const Vec2& b, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double s[2] = {a.x, a.y};
    for (int axis = 0; axis < 2; ++axis) {
        // 0 <= s + t d <= 1
        if (d[axis] == 0) {
            if (s[axis] < 0 || s[axis] > 1) return false;
            continue;
        }
        double ta = (0 - s[axis]) / d[axis], tb = (1 - s[axis]) / d[axis];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t1 > t0;
}

struct Context {
    const TrimmedLeaf& leaf;
    LeafWorkspace& work;
    bool model = false;
    double su = 1, sv = 1;

    int add_vertex(const Vec2& p, const Vec3& model_point, bool border) {
        work.vertices.push_back({p, model_point, border});
        return static_cast<int>(work.vertices.size()) - 1;
    }
    const Vertex& vertex(int i) const { return work.vertices[static_cast<size_t>(i)]; }
};

Vec3 lerp(const Vec3& a, const Vec3& b, double t) {
    return a + (b - a) * t;
}

/// Clips every run to the unit square; each inside stretch becomes a chain of vertex indices.
void clip_runs(Context& c) {
    const TrimmedLeaf& leaf = c.leaf;
    for (const SubdivRun* run = leaf.runs; run; run = run->next) {
        if (run->count < 2 || !run->first) continue;
        std::vector<int>* chain = nullptr;
        Vec2 previous{};
        Vec3 previous_model{};
        for (int32_t i = 0; i < run->count; ++i) {
            const Vec2& q = run->first[i];
            Vec2 p{(q.x - leaf.ua) * c.su, (q.y - leaf.va) * c.sv};
            Vec3 m{};
            if (c.model) m = leaf.model_base[(run->first + i) - leaf.param_base];
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                chain = nullptr;
                continue;
            }
            if (i > 0) {
                bool prev_out = outside(previous), cur_out = outside(p);
                if (prev_out || cur_out) {
                    double t0, t1;
                    if (!clip_segment(previous, p, t0, t1)) {
                        chain = nullptr;
                    } else {
                        if (!prev_out && !chain) {
                            chain = &c.work.chains.add();
                            chain->push_back(c.add_vertex(previous, previous_model, false));
                        }
                        if (prev_out) {
                            chain = &c.work.chains.add();
                            Vec2 e{previous.x + (p.x - previous.x) * t0,
                                   previous.y + (p.y - previous.y) * t0};
                            chain->push_back(c.add_vertex(e, lerp(previous_model, m, t0), true));
                        }
                        if (cur_out) {
                            Vec2 e{previous.x + (p.x - previous.x) * t1,
                                   previous.y + (p.y - previous.y) * t1};
                            if (chain) chain->push_back(c.add_vertex(e, lerp(previous_model, m, t1), true));
                            chain = nullptr;
                        } else if (chain) {
                            chain->push_back(c.add_vertex(p, m, false));
                        }
                    }
                } else {
                    if (!chain) {
                        chain = &c.work.chains.add();
                        chain->push_back(c.add_vertex(previous, previous_model, false));
                    }
                    chain->push_back(c.add_vertex(p, m, false));
                }
            }
            previous = p;
            previous_model = m;
        }
    }
    c.work.chains.erase_if([](const std::vector<int>& chain) { return chain.size() < 2; });
}

/// Snaps a chain end lying just inside the border onto it.
void snap_end(Context& c, int index) {
    Vertex& v = c.work.vertices[static_cast<size_t>(index)];
    if (on_border(v.p)) return;
    Vec2 p = v.p;
    if (p.x < snap_distance) p.x = 0;
    if (p.x > 1 - snap_distance) p.x = 1;
    if (p.y < snap_distance) p.y = 0;
    if (p.y > 1 - snap_distance) p.y = 1;
    if (on_border(p)) {
        v.p = p;
        v.border = true;
    }
}

bool chain_closed(const Context& c, const std::vector<int>& chain) {
    if (chain.size() < 3) return false;
    const Vec2& a = c.vertex(chain.front()).p;
    const Vec2& b = c.vertex(chain.back()).p;
    if (a == b) return true;
    if (on_border(a) && on_border(b)) return false;
    return dist2(a, b) < snap_distance * snap_distance;
}

/// Joins chains whose ends meet inside the square (a loop's closing point inside the leaf), moves
/// closed chains to the contours and drops chains that still end inside.
void join_inside_ends(Context& c) {
    auto& chains = c.work.chains;
    for (auto& chain : chains) {
        snap_end(c, chain.front());
        snap_end(c, chain.back());
    }
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t a = 0; a < chains.size() && !joined; ++a) {
            if (chains[a].empty() || chain_closed(c, chains[a])) continue;
            for (int end_a = 0; end_a < 2 && !joined; ++end_a) {
                int va = end_a ? chains[a].back() : chains[a].front();
                if (on_border(c.vertex(va).p)) continue;
                for (size_t b = 0; b < chains.size() && !joined; ++b) {
                    if (b == a || chains[b].empty()) continue;
                    for (int end_b = 0; end_b < 2 && !joined; ++end_b) {
                        int vb = end_b ? chains[b].back() : chains[b].front();
                        if (on_border(c.vertex(vb).p) ||
                            dist2(c.vertex(va).p, c.vertex(vb).p) >= snap_distance * snap_distance)
                            continue;
                        // Make a end at its back and b start at its front, then splice.
                        if (!end_a) std::reverse(chains[a].begin(), chains[a].end());
                        if (end_b) std::reverse(chains[b].begin(), chains[b].end());
                        chains[a].insert(chains[a].end(), chains[b].begin() + 1, chains[b].end());
                        chains[b].clear();
                        joined = true;
                    }
                }
            }
        }
    }
    for (auto& chain : chains) {
        if (chain.empty()) continue;
        if (chain_closed(c, chain)) {
            if (c.vertex(chain.front()).p == c.vertex(chain.back()).p || chain.size() > 3) chain.pop_back();
            std::swap(c.work.contours.add(), chain);
            chain.clear();
        } else if (!on_border(c.vertex(chain.front()).p) || !on_border(c.vertex(chain.back()).p)) {
            chain.clear();
        }
    }
    chains.erase_if([](const std::vector<int>& chain) { return chain.empty(); });
}

using BorderEvent = LeafWorkspace::Event;

Vertex reference_vertex(const Context& c, int k) {
    Vertex v;
    v.p = reference_points[static_cast<size_t>(k)];
    v.border = true;
    if (c.model) v.model = c.leaf.references[reference_table_index[static_cast<size_t>(k)]]->point;
    return v;
}

/// Reference points strictly between perimeter positions a and b, walking counterclockwise from a
/// (forward) or clockwise (backward), appended to the contour. `wraps` says that the stretch passes
/// position 0 (a whole turn when a equals b).
void append_border_stretch(Context& c, std::vector<int>& contour, double a, double b, bool forward,
                           bool wraps) {
    auto between = [&](double r) {
        if (forward) return wraps ? (r > a || r < b) : (r > a && r < b);
        return wraps ? (r < a || r > b) : (r < a && r > b);
    };
    int k0 = forward ? static_cast<int>(std::floor(a * 2)) + 1 : static_cast<int>(std::ceil(a * 2)) - 1 + 8;
    for (int step = 0; step < 8; ++step) {
        int k = forward ? (k0 + step) % 8 : (k0 - step) % 8;
        if (!between(k * 0.5)) continue;
        c.work.vertices.push_back(reference_vertex(c, k));
        contour.push_back(static_cast<int>(c.work.vertices.size()) - 1);
    }
}

/// Length of the unit square's border, as perimeter_of measures it.
constexpr double border_length = 4;
/// Reference point k lies at perimeter position k times this.
constexpr double reference_spacing = 0.5;

/// Every chain's two ends as border events in counterclockwise order. Ends at one border point (a
/// loop touching the border there) go in the order in which their chains leave the border
/// counterclockwise, so that the loops through that point do not cross.
void sort_border_events(Context& c) {
    auto& chains = c.work.chains;
    auto& events = c.work.events;
    events.clear();
    for (size_t i = 0; i < chains.size(); ++i) {
        events.push_back({perimeter_of(c.vertex(chains[i].front()).p), static_cast<int>(i), false});
        events.push_back({perimeter_of(c.vertex(chains[i].back()).p), static_cast<int>(i), true});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const BorderEvent& a, const BorderEvent& b) { return a.t < b.t; });
    auto leave_angle = [&](const BorderEvent& e) {
        constexpr double same_point2 = 1e-24;
        const auto& chain = chains[static_cast<size_t>(e.chain)];
        const Vec2& at = c.vertex(e.at_end ? chain.back() : chain.front()).p;
        Vec2 d{};
        for (size_t k = 1; k < chain.size(); ++k) {
            const Vec2& q = c.vertex(e.at_end ? chain[chain.size() - 1 - k] : chain[k]).p;
            d = sub(q, at);
            if (d.x * d.x + d.y * d.y > same_point2) break;
        }
        // The border's direction on each side, by the side's perimeter position.
        static constexpr Vec2 forward[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const Vec2 f = forward[std::clamp(static_cast<int>(e.t), 0, 3)];
        const Vec2 inward{-f.y, f.x};
        return std::atan2(d.x * inward.x + d.y * inward.y, d.x * f.x + d.y * f.y);
    };
    for (size_t first = 0; first < events.size();) {
        size_t last = first + 1;
        while (last < events.size() && events[last].t - events[first].t <= border_epsilon)
            ++last;
        if (last - first > 1)
            std::sort(
                events.begin() + static_cast<std::ptrdiff_t>(first),
                events.begin() + static_cast<std::ptrdiff_t>(last),
                [&](const BorderEvent& a, const BorderEvent& b) { return leave_angle(a) > leave_angle(b); });
        first = last;
    }
}

/// Marks which stretches between consecutive events are kept (the stretch after event i runs to
/// event i + 1, cyclically). The measured reference point farthest from any event decides its own
/// stretch; the status alternates at every event.
void mark_kept_stretches(Context& c, const std::array<bool, reference_points.size()>& inside) {
    const auto& events = c.work.events;
    const size_t n = events.size();
    auto stretch_of = [&](double r) {
        size_t i =
            static_cast<size_t>(std::upper_bound(events.begin(), events.end(), r,
                                                 [](double v, const BorderEvent& e) { return v < e.t; }) -
                                events.begin());
        return (i + n - 1) % n;
    };
    auto clearance = [&](double r) {
        double best = border_length;
        for (const BorderEvent& e : events) {
            double d = std::fabs(e.t - r);
            best = std::min(best, std::min(d, border_length - d));
        }
        return best;
    };
    size_t seed = 0;
    double seed_clearance = -1;
    for (size_t k = 0; k < reference_points.size(); ++k) {
        if (!c.leaf.measured[k]) continue;
        double cl = clearance(double(k) * reference_spacing);
        if (cl > seed_clearance) {
            seed_clearance = cl;
            seed = k;
        }
    }
    auto& kept = c.work.kept;
    kept.assign(n, 0);
    size_t seed_stretch = stretch_of(double(seed) * reference_spacing);
    for (size_t step = 0; step < n; ++step) {
        size_t i = (seed_stretch + step) % n;
        kept[i] = (step % 2 == 0) == inside[seed];
    }
}

/// Joins the chains and the kept stretches between their ends into closed contours.
void join_along_kept_stretches(Context& c) {
    const auto& chains = c.work.chains;
    const auto& events = c.work.events;
    const auto& kept = c.work.kept;
    const size_t n = events.size();
    // Where each chain end sits in the event order.
    auto& event_of = c.work.event_of;
    event_of.assign(chains.size() * 2, 0);
    for (size_t i = 0; i < n; ++i)
        event_of[static_cast<size_t>(events[i].chain) * 2 + (events[i].at_end ? 1 : 0)] = i;
    auto& visited = c.work.visited;
    visited.assign(n, 0);
    for (size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        std::vector<int>& contour = c.work.contours.add();
        size_t current = start;
        for (size_t guard = 0; guard <= n && !visited[current]; ++guard) {
            visited[current] = true;
            const BorderEvent& e = events[current];
            const auto& chain = chains[static_cast<size_t>(e.chain)];
            if (e.at_end) {
                contour.insert(contour.end(), chain.rbegin(), chain.rend());
            } else {
                contour.insert(contour.end(), chain.begin(), chain.end());
            }
            size_t other = event_of[static_cast<size_t>(e.chain) * 2 + (e.at_end ? 0 : 1)];
            visited[other] = true;
            // Leave the chain's other end along its kept stretch.
            bool forward = kept[other];
            size_t next = forward ? (other + 1) % n : (other + n - 1) % n;
            bool wraps = forward ? other == n - 1 : other == 0;
            append_border_stretch(c, contour, events[other].t, events[next].t, forward, wraps);
            current = next;
        }
        if (contour.size() < 3) c.work.contours.pop();
    }
}

/// Closes the chains along the kept stretches of the border into contours. Between two consecutive
/// chain ends on the border the border is wholly kept or wholly not. Without chains the reference
/// points vote on whether the whole border is one contour.
void close_along_border(Context& c) {
    sort_border_events(c);
    std::array<bool, reference_points.size()> inside{};
    for (size_t k = 0; k < inside.size(); ++k)
        inside[k] = leaf_reference_inside(static_cast<int>(k), c.leaf.codes[k]);
    if (c.work.events.empty()) {
        int votes = 0;
        for (size_t k = 0; k < inside.size(); ++k)
            if (c.leaf.measured[k]) votes += inside[k] ? 1 : -1;
        // The whole border from the last edge middle round to itself.
        constexpr double whole_border_from = 3.75;
        if (votes > 0 || (votes == 0 && inside[0]))
            append_border_stretch(c, c.work.contours.add(), whole_border_from, whole_border_from, true, true);
        return;
    }
    mark_kept_stretches(c, inside);
    join_along_kept_stretches(c);
}

double contour_area(const Context& c, const std::vector<int>& contour) {
    double area = 0;
    for (size_t i = 0; i < contour.size(); ++i) {
        const Vec2& a = c.vertex(contour[i]).p;
        const Vec2& b = c.vertex(contour[(i + 1) % contour.size()]).p;
        area += cross(a, b);
    }
    return area / 2;
}

/// Removes consecutive vertices closer than a tolerance scaled by the contour's extent; a vertex
/// made on the border is kept in favour of its neighbour.
void drop_near_points(Context& c, std::vector<int>& contour) {
    if (contour.size() < 3) return;
    double lo_x = 2, hi_x = -1, lo_y = 2, hi_y = -1;
    for (int i : contour) {
        const Vec2& p = c.vertex(i).p;
        lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
    }
    const double e = (hi_x - lo_x) * (hi_x - lo_x) * (hi_y - lo_y) * (hi_y - lo_y) * 1.0000000000000002e-10;
    std::vector<int>& kept = c.work.scratch;
    kept.clear();
    for (int i : contour) {
        if (!kept.empty() && dist2(c.vertex(kept.back()).p, c.vertex(i).p) < e) {
            if (c.vertex(i).border) kept.back() = i;
            continue;
        }
        kept.push_back(i);
    }
    while (kept.size() > 1 && dist2(c.vertex(kept.back()).p, c.vertex(kept.front()).p) < e) {
        if (c.vertex(kept.front()).border) {
            kept.pop_back();
        } else {
            kept.erase(kept.begin());
        }
    }
    std::swap(contour, kept);
}

/// A point just inside the contour, beside the middle of its longest edge: contours may share
/// vertices where a loop touches the border, so a vertex would be no test of nesting.
Vec2 inner_point(const Context& c, const std::vector<int>& contour, double signed_area) {
    size_t best = 0;
    double best_length = -1;
    for (size_t i = 0; i < contour.size(); ++i) {
        double len = dist2(c.vertex(contour[i]).p, c.vertex(contour[(i + 1) % contour.size()]).p);
        if (len > best_length) best_length = len, best = i;
    }
    const Vec2& a = c.vertex(contour[best]).p;
    const Vec2& b = c.vertex(contour[(best + 1) % contour.size()]).p;
    const double side = signed_area >= 0 ? 1e-6 : -1e-6; // the inside lies left of a counterclockwise edge
    return {(a.x + b.x) / 2 - (b.y - a.y) * side, (a.y + b.y) / 2 + (b.x - a.x) * side};
}

bool point_in_contour(const Context& c, const Vec2& p, const std::vector<int>& contour) {
    bool in = false;
    for (size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++) {
        const Vec2& a = c.vertex(contour[i]).p;
        const Vec2& b = c.vertex(contour[j]).p;
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

/// Bridges a hole (clockwise) into an outer ring (counterclockwise) from the hole's rightmost vertex
/// to a visible ring vertex. Returns false when no bridge could be found.
bool merge_hole(Context& c, std::vector<int>& outer, const std::vector<int>& hole) {
    size_t m = 0;
    for (size_t i = 1; i < hole.size(); ++i)
        if (c.vertex(hole[i]).p.x > c.vertex(hole[m]).p.x) m = i;
    const Vec2 mp = c.vertex(hole[m]).p;
    // A hole that touches the ring (a loop through a point of the leaf's border) is joined at the
    // point of contact.
    for (size_t i = 0; i < outer.size(); ++i) {
        const Vec2& a = c.vertex(outer[i]).p;
        const Vec2& b = c.vertex(outer[(i + 1) % outer.size()]).p;
        const bool on_edge = std::fabs(cross(sub(b, a), sub(mp, a))) <=
                                 1e-12 * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y)) &&
                             mp.x >= std::min(a.x, b.x) && mp.x <= std::max(a.x, b.x) &&
                             mp.y >= std::min(a.y, b.y) && mp.y <= std::max(a.y, b.y);
        if (!on_edge) continue;
        std::vector<int>& merged = c.work.merged;
        merged.assign(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        for (size_t k = 0; k <= hole.size(); ++k)
            merged.push_back(hole[(m + k) % hole.size()]);
        merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(i) + 1, outer.end());
        std::swap(outer, merged);
        return true;
    }
    // Nearest ring edge hit by the ray from M towards +x.
    double best_x = std::numeric_limits<double>::infinity();
    size_t candidate = outer.size();
    for (size_t i = 0; i < outer.size(); ++i) {
        const Vec2& a = c.vertex(outer[i]).p;
        const Vec2& b = c.vertex(outer[(i + 1) % outer.size()]).p;
        if ((a.y > mp.y) == (b.y > mp.y) && a.y != mp.y) continue;
        if (a.y == b.y) {
            if (a.y != mp.y) continue;
            double x = std::min(a.x, b.x);
            if (x >= mp.x && x < best_x) {
                best_x = x;
                candidate = a.x < b.x ? i : (i + 1) % outer.size();
            }
            continue;
        }
        double x = a.x + (mp.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x < mp.x || x >= best_x) continue;
        best_x = x;
        candidate = a.x > b.x ? i : (i + 1) % outer.size();
        if (x == a.x && a.y == mp.y) candidate = i;
        if (x == b.x && b.y == mp.y) candidate = (i + 1) % outer.size();
    }
    if (candidate == outer.size()) {
        // No edge to the right at M's height: bridge to the nearest ring vertex.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < outer.size(); ++i) {
            double d = dist2(c.vertex(outer[i]).p, mp);
            if (d < best) best = d, candidate = i;
        }
        if (candidate == outer.size()) return false;
        best_x = c.vertex(outer[candidate]).p.x;
    }
    // A reflex ring vertex inside the triangle (M, hit, candidate) would block the bridge: take the
    // one nearest in angle to the ray instead.
    const Vec2 hit{best_x, mp.y};
    const Vec2 cp = c.vertex(outer[candidate]).p;
    if (!(cp == hit)) {
        double best_tan = std::numeric_limits<double>::infinity(), best_d = best_tan;
        for (size_t i = 0; i < outer.size(); ++i) {
            const Vec2& p = c.vertex(outer[i]).p;
            const Vec2& prev = c.vertex(outer[(i + outer.size() - 1) % outer.size()]).p;
            const Vec2& next = c.vertex(outer[(i + 1) % outer.size()]).p;
            if (cross(sub(p, prev), sub(next, p)) > 0) continue; // convex
            double d1 = cross(sub(hit, mp), sub(p, mp)), d2 = cross(sub(cp, hit), sub(p, hit)),
                   d3 = cross(sub(mp, cp), sub(p, cp));
            bool has_neg = d1 < 0 || d2 < 0 || d3<0, has_pos = d1> 0 || d2 > 0 || d3 > 0;
            if (has_neg && has_pos) continue;
            if (p.x < mp.x) continue;
            double tan_angle = std::fabs(p.y - mp.y) / std::max(p.x - mp.x, 1e-300);
            double d = dist2(p, mp);
            if (tan_angle < best_tan || (tan_angle == best_tan && d < best_d)) {
                best_tan = tan_angle;
                best_d = d;
                candidate = i;
            }
        }
    }
    std::vector<int>& merged = c.work.merged;
    merged.clear();
    merged.insert(merged.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(candidate) + 1);
    for (size_t k = 0; k <= hole.size(); ++k)
        merged.push_back(hole[(m + k) % hole.size()]);
    merged.push_back(outer[candidate]);
    merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(candidate) + 1, outer.end());
    std::swap(outer, merged);
    return true;
}

class StripWriter {
  public:
    StripWriter(Context& c, LeafStripSink& sink) : c_(c), sink_(sink) {}

    size_t size() const { return c_.work.strip_points.size(); }
    void add(int v) {
        c_.work.strip_points.push_back(c_.vertex(v).p);
        if (c_.model) c_.work.strip_models.push_back(c_.vertex(v).model);
    }
    void deliver() {
        if (c_.work.strip_points.size() >= 3) sink_.strip(c_.work.strip_points, c_.work.strip_models);
        c_.work.strip_points.clear();
        c_.work.strip_models.clear();
    }

  private:
    Context& c_;
    LeafStripSink& sink_;
};

/// Ear clipping of one counterclockwise ring, written as strips: each ear after the first adds one
/// vertex while it shares the last edge of the strip.
void ear_clip(Context& c, const std::vector<int>& ring, StripWriter& writer) {
    const size_t n0 = ring.size();
    if (n0 < 3) return;
    auto& next = c.work.ring_next;
    auto& prev = c.work.ring_prev;
    auto& convex = c.work.convex;
    next.assign(n0, 0);
    prev.assign(n0, 0);
    convex.assign(n0, 0);
    for (size_t i = 0; i < n0; ++i) {
        next[i] = static_cast<int>((i + 1) % n0);
        prev[i] = static_cast<int>((i + n0 - 1) % n0);
    }
    auto pos = [&](int i) -> const Vec2& { return c.vertex(ring[static_cast<size_t>(i)]).p; };
    auto turn = [&](int i) {
        return cross(sub(pos(i), pos(prev[static_cast<size_t>(i)])),
                     sub(pos(next[static_cast<size_t>(i)]), pos(i)));
    };
    size_t n = n0;
    int v = 0;
    for (size_t i = 1; i < n0; ++i)
        if (pos(static_cast<int>(i)).x < pos(v).x) v = static_cast<int>(i);
    size_t skip = 0;
    writer.deliver();
    auto remove = [&](int i) {
        int p = prev[static_cast<size_t>(i)], nx = next[static_cast<size_t>(i)];
        next[static_cast<size_t>(p)] = nx;
        prev[static_cast<size_t>(nx)] = p;
        convex[static_cast<size_t>(p)] = 0;
        convex[static_cast<size_t>(nx)] = 0;
        --n;
    };
    auto is_ear = [&](int i) {
        int p = prev[static_cast<size_t>(i)], nx = next[static_cast<size_t>(i)];
        const Vec2 &a = pos(p), &b = pos(i), &d = pos(nx);
        double lo_x = std::min({a.x, b.x, d.x}), hi_x = std::max({a.x, b.x, d.x});
        double lo_y = std::min({a.y, b.y, d.y}), hi_y = std::max({a.y, b.y, d.y});
        for (int k = next[static_cast<size_t>(nx)]; k != p; k = next[static_cast<size_t>(k)]) {
            const Vec2& q = pos(k);
            if (q.x < lo_x || q.x > hi_x || q.y < lo_y || q.y > hi_y) continue;
            if (q == a || q == b || q == d) continue;
            if (convex[static_cast<size_t>(k)] == 0) convex[static_cast<size_t>(k)] = turn(k) > 0 ? 1 : -1;
            if (convex[static_cast<size_t>(k)] > 0) continue; // only reflex vertices can lie in an ear
            if (cross(sub(b, a), sub(q, a)) >= 0 && cross(sub(d, b), sub(q, b)) >= 0 &&
                cross(sub(a, d), sub(q, d)) >= 0)
                return false;
        }
        return true;
    };
    while (n >= 3) {
        double t = turn(v);
        int p = prev[static_cast<size_t>(v)], nx = next[static_cast<size_t>(v)];
        if (t == 0) {
            // A vertex on the line of its neighbours holds no area: drop it.
            remove(v);
            writer.deliver();
            v = nx;
            skip = 0;
            continue;
        }
        if (t < 0 || !is_ear(v)) {
            if (++skip > n) break;
            v = nx;
            continue;
        }
        if (writer.size() >= static_cast<size_t>(leaf_strip_limit) || skip != 0) writer.deliver();
        if (writer.size() == 0) {
            writer.add(ring[static_cast<size_t>(v)]);
            writer.add(ring[static_cast<size_t>(nx)]);
            writer.add(ring[static_cast<size_t>(p)]);
        } else {
            writer.add(ring[static_cast<size_t>(writer.size() % 2 ? nx : p)]);
        }
        skip = 0;
        remove(v);
        v = writer.size() % 2 ? nx : p;
    }
    writer.deliver();
}

} // namespace

bool leaf_reference_inside(int index, uint8_t code) {
    uint8_t need = reference_inside_bits[static_cast<size_t>(index)];
    return (code & need) == need;
}

void triangulate_leaf(const TrimmedLeaf& leaf, LeafWorkspace& work, LeafStripSink& sink) {
    work.vertices.clear();
    work.chains.clear();
    work.contours.clear();
    Context c{leaf, work};
    c.model = leaf.references && leaf.model_base && leaf.param_base;
    if (!(leaf.ub > leaf.ua) || !(leaf.vb > leaf.va)) return;
    c.su = 1 / (leaf.ub - leaf.ua);
    c.sv = 1 / (leaf.vb - leaf.va);
    clip_runs(c);
    join_inside_ends(c);
    close_along_border(c);
    for (auto& contour : work.contours)
        drop_near_points(c, contour);
    work.contours.erase_if([](const std::vector<int>& contour) { return contour.size() < 3; });

    // Nesting by containment: an even depth is kept region, an odd one a hole.
    const size_t count = work.contours.size();
    auto& depth = work.depth;
    auto& parent = work.parent;
    auto& area = work.area;
    depth.assign(count, 0);
    parent.assign(count, -1);
    area.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        area[i] = contour_area(c, work.contours[i]);
    for (size_t i = 0; i < count; ++i) {
        const Vec2 probe = inner_point(c, work.contours[i], area[i]);
        for (size_t j = 0; j < count; ++j) {
            if (i == j || !point_in_contour(c, probe, work.contours[j])) continue;
            ++depth[i];
            if (parent[i] < 0 || std::fabs(area[j]) < std::fabs(area[static_cast<size_t>(parent[i])]))
                parent[i] = static_cast<int>(j);
        }
    }
    StripWriter writer(c, sink);
    for (size_t i = 0; i < count; ++i) {
        if (depth[i] % 2) continue;
        std::vector<int>& outer = work.outer;
        outer = work.contours[i];
        if (area[i] < 0) std::reverse(outer.begin(), outer.end());
        auto& holes = work.holes;
        holes.clear();
        for (size_t j = 0; j < count; ++j)
            if (depth[j] % 2 && parent[j] == static_cast<int>(i)) holes.push_back(j);
        auto right_x = [&](size_t j) {
            double x = -1;
            for (int k : work.contours[j])
                x = std::max(x, c.vertex(k).p.x);
            return x;
        };
        std::sort(holes.begin(), holes.end(), [&](size_t a, size_t b) { return right_x(a) > right_x(b); });
        for (size_t j : holes) {
            std::vector<int>& hole = work.hole;
            hole = work.contours[j];
            if (area[j] > 0) std::reverse(hole.begin(), hole.end());
            merge_hole(c, outer, hole);
        }
        ear_clip(c, outer, writer);
    }
}

} // namespace vhl
