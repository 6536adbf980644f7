/*
 * Turns trimming boundaries in the unit (u, v) square into closed loops that may run along the
 * square's edges. boundary_loops cuts a flat point array into runs, and close_boundaries has
 * walk_boundary enter them into one shared Perimeter: parts along an edge raise the coverage of
 * perimeter stretches, parts through the inside become chains between nodes. Once all are entered,
 * untangle exchanges crossing chain ends, and assemble joins chains and oddly covered stretches
 * into loops, using both up as it goes. Boundaries that do not run along an edge bypass this and
 * are only closed.
 */
#include "vhl/bspline_boundary.hpp"

#include <cmath>
#include <map>

namespace vhl {

namespace {

using base::Vec2;

constexpr double edge_epsilon = 1e-12;
constexpr double same_node_distance = 1e-5;
constexpr double tangle_distance = 0.002;

enum EdgeBit : unsigned { low_u = 1, high_u = 2, low_v = 4, high_v = 8 };

// A point beyond an edge counts as on it, and a corner carries two bits.
unsigned edge_code(const Vec2& p) {
    unsigned code = 0;
    if (p.x < edge_epsilon) code |= low_u;
    if (p.x > 1 - edge_epsilon) code |= high_u;
    if (p.y < edge_epsilon) code |= low_v;
    if (p.y > 1 - edge_epsilon) code |= high_v;
    return code;
}

/// Position on the perimeter, counterclockwise from (0, 0); the v edges win at the corners except
/// the corner (0, 0) itself, which is 0.
double perimeter_position(const Vec2& p, unsigned code) {
    // Inside points have no position. On the edges, (0.25, 0) gives 0.25, (1, 0.5) gives 1.5,
    // (0.25, 1) gives 2.75 and (0, 0.5) gives 3.5.
    if (code == 0) return -1;
    if (code == (low_u | low_v)) return 0;
    if (code & high_v) return 3 - p.x;
    if (code & low_v) return p.x;
    if (code & high_u) return 1 + p.y;
    return 4 - p.y;
}

// Inverse of perimeter_position, so 2.75 gives (0.25, 1); 4 and above give the corner (0, 0).
Vec2 perimeter_point(double s) {
    if (s < 1) return {s, 0};
    if (s < 2) return {1, s - 1};
    if (s < 3) return {3 - s, 1};
    if (s < 4) return {0, 4 - s};
    return {0, 0};
}

struct Chain {
    std::vector<Vec2> points;
    int from = -1, to = -1; // nodes where the chain leaves and arrives
    bool used = false;
};

// A place on the perimeter where a stretch or chain ends. It holds at most one chain in each
// direction, with -1 for none.
struct Node {
    double position = 0;
    int coverage = 0; // times the stretch from this node to the next is covered
    int out_chain = -1;
    int in_chain = -1;
};

/// The perimeter as a list of nodes sorted by position, with the chains between them.
struct Perimeter {
    // Chains and order refer to nodes by index, so nodes are not removed or reordered. The key in
    // order must equal the node's position, or find_position misses it.
    std::vector<Node> nodes;
    std::multimap<double, int> order;
    std::vector<Chain> chains;

    int insert(double s) {
        Node node;
        node.position = s;
        if (!order.empty()) {
            // A new node splits the stretch it falls in and inherits its coverage.
            auto after = order.upper_bound(s);
            // The perimeter is a ring, so a node placed before the first one takes the coverage of
            // the last. Splitting a stretch of coverage 1 from 0 to 2 at 1 leaves two stretches of
            // coverage 1.
            auto before = after == order.begin() ? std::prev(order.end()) : std::prev(after);
            node.coverage = nodes[static_cast<size_t>(before->second)].coverage;
        }
        nodes.push_back(node);
        int index = static_cast<int>(nodes.size()) - 1;
        order.emplace(s, index);
        return index;
    }

    /// A node at s, within the same-node distance; `need_out`/`need_in` ask for one that has no
    /// chain in that direction yet (a duplicate at the same position is made otherwise).
    int find_or_insert(double s, bool need_out, bool need_in) {
        for (auto it = order.lower_bound(s - same_node_distance);
             it != order.end() && it->first <= s + same_node_distance; ++it) {
            const Node& node = nodes[static_cast<size_t>(it->second)];
            if ((need_out && node.out_chain >= 0) || (need_in && node.in_chain >= 0)) continue;
            return it->second;
        }
        return insert(s);
    }

    // The node at last is left out, because its coverage belongs to the stretch after it.
    void cover_range(std::multimap<double, int>::iterator first, std::multimap<double, int>::iterator last) {
        for (auto it = first; it != last; ++it)
            nodes[static_cast<size_t>(it->second)].coverage += 1;
    }

    void add_stretch(double a, double b) {
        double lo = std::min(a, b), hi = std::max(a, b);
        // The corner (0, 0) has position 0, not 4. A stretch from (0, 0.5) to it arrives as 0 and
        // 3.5 and has to cover 3.5 upwards, not 0 to 3.5; along the edge v = 0, hi is at most 1.
        if (lo == 0 && hi > 1) {
            // Along the edge u = 0 to the corner (0, 0): the stretch runs up to position 4.
            find_or_insert(0, false, false);
            int start = find_or_insert(hi, false, false);
            cover_range(find_position(start), order.end());
            return;
        }
        int start = find_or_insert(lo, false, false);
        int end = find_or_insert(hi, false, false);
        if (start == end) return;
        cover_range(find_position(start), find_position(end));
    }

    std::multimap<double, int>::iterator find_position(int index) {
        auto range = order.equal_range(nodes[static_cast<size_t>(index)].position);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == index) return it;
        return order.end();
    }

    void add_chain(std::vector<Vec2> points, double from, double to) {
        Chain chain;
        chain.points = std::move(points);
        int c = static_cast<int>(chains.size());
        chain.from = find_or_insert(from, true, false);
        // Set through the index, since the next find_or_insert can reallocate nodes.
        nodes[static_cast<size_t>(chain.from)].out_chain = c;
        chain.to = find_or_insert(to, false, true);
        nodes[static_cast<size_t>(chain.to)].in_chain = c;
        chains.push_back(std::move(chain));
    }
};

/// Cuts one closed boundary into stretches along the perimeter and chains through the inside.
/// Returns false when the boundary never runs along the perimeter.
bool walk_boundary(const ParamLoop& boundary, Perimeter& perimeter) {
    size_t count = boundary.size();
    if (count >= 2 && boundary.front() == boundary.back()) --count; // distinct points of the ring
    if (count < 2) return false;
    std::vector<unsigned> codes(count);
    std::vector<bool> on(count);
    for (size_t i = 0; i < count; ++i)
        codes[i] = edge_code(boundary[i]);
    size_t start = count;
    for (size_t i = 0; i < count; ++i) {
        unsigned neighbours = codes[(i + count - 1) % count] | codes[(i + 1) % count];
        // A point counts as on the perimeter only if a neighbour shares one of its edges; a lone
        // touch is treated as inside.
        on[i] = (codes[i] & neighbours) != 0;
        if (on[i] && start == count) start = i;
    }
    if (start == count) return false;
    auto position = [&](size_t i) { return perimeter_position(boundary[i], codes[i]); };
    std::vector<Vec2> chain;
    size_t chain_first = 0;
    // The walk begins at a perimeter point and its last step returns there, so a chain still open
    // is closed by then.
    for (size_t step = 0; step < count; ++step) {
        size_t a = (start + step) % count, b = (a + 1) % count;
        // Two perimeter points without a common edge are joined through the inside, as a chain of
        // two points.
        bool along_edge = on[a] && on[b] && (codes[a] & codes[b]) != 0;
        if (along_edge) {
            perimeter.add_stretch(position(a), position(b));
            continue;
        }
        if (chain.empty()) {
            chain.push_back(boundary[a]);
            chain_first = a;
        }
        chain.push_back(boundary[b]);
        if (on[b]) {
            perimeter.add_chain(std::move(chain), position(chain_first), position(b));
            // An empty chain means that none is open, so the moved-from vector is cleared
            // explicitly.
            chain.clear();
        }
    }
    return true;
}

// Direction from the perimeter into the square, read from the first segment of the outgoing chain
// or the reversed last segment of the incoming one. The node must have a chain.
Vec2 entry_direction(const Perimeter& perimeter, const Node& node) {
    if (node.out_chain >= 0) {
        const auto& p = perimeter.chains[static_cast<size_t>(node.out_chain)].points;
        return {p[1].x - p[0].x, p[1].y - p[0].y};
    }
    const auto& p = perimeter.chains[static_cast<size_t>(node.in_chain)].points;
    size_t n = p.size();
    return {p[n - 2].x - p[n - 1].x, p[n - 2].y - p[n - 1].y};
}

void move_chain_ends(Perimeter& perimeter, int index, const Vec2& point) {
    const Node& node = perimeter.nodes[static_cast<size_t>(index)];
    if (node.out_chain >= 0) perimeter.chains[static_cast<size_t>(node.out_chain)].points.front() = point;
    if (node.in_chain >= 0) perimeter.chains[static_cast<size_t>(node.in_chain)].points.back() = point;
}

/// Neighbouring chain ends so close on the perimeter that their chains cross right at the edge are
/// brought together and exchanged, so that the loops do not cross there.
void untangle(Perimeter& perimeter) {
    std::vector<int> sequence;
    sequence.reserve(perimeter.order.size());
    for (const auto& entry : perimeter.order)
        sequence.push_back(entry.second);
    bool changed = false;
    for (size_t r = 0; r + 1 < sequence.size(); ++r) {
        Node& c = perimeter.nodes[static_cast<size_t>(sequence[r])];
        Node& d = perimeter.nodes[static_cast<size_t>(sequence[r + 1])];
        bool c_chain = c.out_chain >= 0 || c.in_chain >= 0, d_chain = d.out_chain >= 0 || d.in_chain >= 0;
        if (!c_chain || !d_chain || d.position - c.position >= tangle_distance) continue;
        Vec2 dc = entry_direction(perimeter, c), dd = entry_direction(perimeter, d);
        // With c before d counterclockwise, a positive cross product means that the chains lean
        // towards each other. On the edge v = 0, directions (0.5, 1) and (-0.5, 1) give 1 and are
        // exchanged; parallel or parting chains are left alone.
        if (dc.x * dd.y - dc.y * dd.x <= 0) continue;
        double middle = (c.position + d.position) / 2;
        Vec2 point = perimeter_point(middle);
        move_chain_ends(perimeter, sequence[r], point);
        move_chain_ends(perimeter, sequence[r + 1], point);
        c.position = middle;
        d.position = middle;
        std::swap(sequence[r], sequence[r + 1]);
        changed = true;
        // Skips the exchanged pair, so a node takes part in one exchange at most.
        ++r;
    }
    if (!changed) return;
    // Equal positions keep their insertion order, so re-inserting in sequence order keeps the exchange.
    perimeter.order.clear();
    for (int index : sequence)
        perimeter.order.emplace(perimeter.nodes[static_cast<size_t>(index)].position, index);
}

// Takes every node as a possible start; one whose stretch and chains are used up yields an empty
// loop. For the boundary (0.2, 0), (0.6, 0), (0.6, 0.5), (0.2, 0.5), the start 0.2 adds its point,
// follows the covered stretch to 0.6, and the chain from there brings the loop back to (0.2, 0).
std::vector<ParamLoop> assemble(Perimeter& perimeter) {
    std::vector<ParamLoop> loops;
    std::vector<int> sorted;
    sorted.reserve(perimeter.order.size());
    for (const auto& entry : perimeter.order)
        sorted.push_back(entry.second);
    std::vector<size_t> rank(perimeter.nodes.size());
    for (size_t r = 0; r < sorted.size(); ++r)
        rank[static_cast<size_t>(sorted[r])] = r;
    // Bounds the walk should it not come to an evenly covered node.
    const size_t step_limit = 4 * (sorted.size() + perimeter.chains.size()) + 8;
    for (int start : sorted) {
        ParamLoop loop;
        int current = start;
        for (size_t steps = 0; steps < step_limit; ++steps) {
            bool followed = false;
            // Chains are followed only once the loop has a point, so a loop begins with an oddly
            // covered stretch. A chain may be walked backwards, hence the reversed copy for
            // in_chain.
            while (!loop.empty()) {
                Node& node = perimeter.nodes[static_cast<size_t>(current)];
                if (node.out_chain >= 0 && !perimeter.chains[static_cast<size_t>(node.out_chain)].used) {
                    Chain& chain = perimeter.chains[static_cast<size_t>(node.out_chain)];
                    chain.used = true;
                    loop.insert(loop.end(), chain.points.begin(), chain.points.end());
                    current = chain.to;
                } else if (node.in_chain >= 0 && !perimeter.chains[static_cast<size_t>(node.in_chain)].used) {
                    Chain& chain = perimeter.chains[static_cast<size_t>(node.in_chain)];
                    chain.used = true;
                    loop.insert(loop.end(), chain.points.rbegin(), chain.points.rend());
                    current = chain.from;
                } else {
                    break;
                }
                followed = true;
                if (loop.size() > 1 && current == start) break;
            }
            Node& node = perimeter.nodes[static_cast<size_t>(current)];
            bool odd = (node.coverage & 1) != 0;
            // A chain has already added its end point, so the node's own point is added only when
            // none was followed. On an even node this adds the loop's closing point.
            if (!followed && (odd || !loop.empty())) loop.push_back(perimeter_point(node.position));
            // Stretches covered an even number of times cancel out, so the loop ends here instead
            // of running on along the edge.
            if (!odd) break;
            // Marks the stretch as used, so that later starts do not walk it again.
            node.coverage = 0;
            current = sorted[(rank[static_cast<size_t>(current)] + 1) % sorted.size()];
        }
        if (!loop.empty()) loops.push_back(std::move(loop));
    }
    return loops;
}

} // namespace

std::optional<std::vector<ParamLoop>> close_boundaries(std::span<const ParamLoop> boundaries, bool hole_flag,
                                                       size_t max_loops, size_t max_points) {
    Perimeter perimeter;
    // Covering the whole perimeter once flips the parity of every stretch. With no boundaries,
    // this alone yields the square (0, 0), (1, 0), (1, 1), (0, 1), (0, 0).
    if (hole_flag) {
        for (int edge = 0; edge < 4; ++edge)
            perimeter.add_stretch(edge, edge + 1);
    }
    std::vector<bool> used(boundaries.size(), false);
    for (size_t b = 0; b < boundaries.size(); ++b)
        if (boundaries[b].size() >= 3) used[b] = walk_boundary(boundaries[b], perimeter);
    untangle(perimeter);
    std::vector<ParamLoop> loops = assemble(perimeter);
    for (size_t b = 0; b < boundaries.size(); ++b) {
        // Boundaries that were not walked are added whole, with the last point set to the first.
        // Empty ones are skipped, as they have no front or back.
        if (used[b] || boundaries[b].empty()) continue;
        ParamLoop loop = boundaries[b];
        loop.back() = loop.front();
        loops.push_back(std::move(loop));
    }
    size_t points = 0;
    for (const ParamLoop& loop : loops)
        points += loop.size();
    if (loops.size() > max_loops || points > max_points) return std::nullopt;
    return loops;
}

std::vector<ParamLoop> boundary_loops(std::span<const base::Vec2> points, bool hole_flag) {
    std::vector<ParamLoop> runs;
    ParamLoop run;
    for (const Vec2& p : points) {
        // A non-finite coordinate or a negative u ends the current run. Several separators in a
        // row produce no empty runs.
        bool separator = !std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0;
        if (!separator) {
            run.push_back(p);
        } else if (!run.empty()) {
            runs.push_back(std::move(run));
            run.clear();
        }
    }
    if (!run.empty()) runs.push_back(std::move(run));
    const size_t max_loops = 2 * runs.size() + 20, max_points = 2 * points.size() + 20;
    std::vector<ParamLoop> loops;
    // close_boundaries only reads runs, so they are still intact for the fallback when a limit is
    // exceeded.
    if (auto closed = close_boundaries(runs, hole_flag, max_loops, max_points)) {
        loops = std::move(*closed);
    } else {
        loops = std::move(runs);
    }
    // Two points or fewer enclose no area.
    std::erase_if(loops, [](const ParamLoop& loop) { return loop.size() <= 2; });
    return loops;
}

} // namespace vhl
