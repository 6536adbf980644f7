#include "pn/shapes/triangulate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "pn/shapes/sort_few.hpp"

namespace {

/// One boundary edge, oriented upwards along the sweep coordinate a.
struct tri_edge {
    tri_edge* link = nullptr; ///< the next edge of its chain (upwards)
    const base::Vec3f* lower = nullptr;
    const base::Vec3f* upper = nullptr;
    base::Vec3f split; ///< where the lower end moves when the edge is cut
    float a_lo = 0, b_lo = 0, a_hi = 0, b_hi = 0;
};

/// The projection: the normal's largest component is dropped.
struct projection {
    int a_axis = 0, b_axis = 1;
};

projection choose_projection(const base::Vec3f& n) {
    float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    if (x >= y && x >= z) return {1, 2};
    if (y >= x && y >= z) return {2, 0};
    return {0, 1};
}

/// Moves the edge's lower end up to a = c (strictly below its upper end).
void cut_edge(tri_edge& e, float c) {
    float t = (c - e.a_lo) / (e.a_hi - e.a_lo);
    base::Vec3f low = *e.lower;
    base::Vec3f up = *e.upper;
    e.split = low + (up - low) * t;
    e.lower = &e.split;
    e.b_lo = e.b_lo + t * (e.b_hi - e.b_lo);
    e.a_lo = c;
}

/// The points of the strip being built and their places among the polygon's points, kept from
/// call to call with the other working lists.
struct strip_storage {
    std::vector<base::Vec3f> points;
    std::vector<int> sources;
};

class strip_builder {
  public:
    /// Points of the strips that lie in `points` are reported by their place there.
    strip_builder(const base::Vec3f& normal, std::span<const base::Vec3f> points, const strip_callback* out,
                  const indexed_strip_callback* indexed, strip_storage& storage)
        : normal_(normal), points_(points), out_(out), indexed_(indexed) {
        constexpr std::size_t room = std::size_t(triangulate_strip_max) + 2;
        if (storage.points.size() < room) storage.points.resize(room);
        if (storage.sources.size() < room) storage.sources.resize(room);
        buffer_ = storage.points.data();
        sources_ = storage.sources.data();
    }

    void begin(const base::Vec3f& first, const base::Vec3f& second) {
        count_ = 0;
        add(first);
        add(second);
    }
    void add_pair(const base::Vec3f& b, const base::Vec3f& a) {
        if (count_ >= triangulate_strip_max) {
            hand_out();
            const std::size_t last = std::size_t(count_ - 1);
            buffer_[0] = buffer_[last - 1];
            buffer_[1] = buffer_[last];
            sources_[0] = sources_[last - 1];
            sources_[1] = sources_[last];
            count_ = 2;
        }
        add(b);
        add(a);
    }
    void finish() {
        if (count_ > 2) hand_out();
        count_ = 0;
    }

  private:
    void add(const base::Vec3f& p) {
        const bool in_points =
            !points_.empty() && &p >= points_.data() && &p < points_.data() + points_.size();
        sources_[std::size_t(count_)] = in_points ? int(&p - points_.data()) : -1;
        buffer_[std::size_t(count_++)] = p;
    }
    void hand_out() {
        const std::span<const base::Vec3f> strip(buffer_, std::size_t(count_));
        if (indexed_)
            (*indexed_)(strip, std::span<const int>(sources_, std::size_t(count_)), normal_);
        else
            (*out_)(strip, normal_);
    }
    base::Vec3f* buffer_;
    int* sources_;
    int count_ = 0;
    base::Vec3f normal_;
    std::span<const base::Vec3f> points_;
    const strip_callback* out_;
    const indexed_strip_callback* indexed_;
};

/// The working lists of one triangulation, kept from call to call so that a polygon costs no
/// allocation once they have grown to its size.
struct tri_scratch {
    std::vector<tri_edge> edges;
    std::vector<tri_edge*> chains;
    /// For each vertex, the chain whose head starts there, or none: at most one chain a vertex.
    std::vector<std::size_t> chain_by_lower;
    std::vector<bool> joined;
    std::vector<tri_edge*> kept;
    std::vector<tri_edge*> active;
    std::vector<tri_edge*> rest;
    strip_storage strip;
};
constexpr std::size_t no_chain = std::size_t(-1);

/// Cuts the loops into chains of edges rising along a, and joins chains that continue one another.
/// Every edge's ends point into `points`. The chains kept are left in s.kept.
void build_chains(std::span<const int> loop_sizes, const base::Vec3f* points, tri_scratch& s) {
    std::vector<tri_edge>& edges = s.edges;
    std::vector<tri_edge*>& chains = s.chains;
    chains.clear();
    s.kept.clear();
    s.chain_by_lower.assign(edges.size(), no_chain);
    auto chain_at = [&](const base::Vec3f* vertex) -> std::size_t& {
        return s.chain_by_lower[std::size_t(vertex - points)];
    };
    std::size_t first = 0;
    for (int size : loop_sizes) {
        if (size <= 0) continue;
        std::size_t lowest = first;
        for (std::size_t i = first; i < first + std::size_t(size); ++i)
            if (edges[i].a_lo < edges[lowest].a_lo) lowest = i;
        tri_edge* previous = nullptr;
        for (int step = 0; step < size; ++step) {
            tri_edge& e = edges[first + (lowest - first + std::size_t(step)) % std::size_t(size)];
            if (e.a_lo == e.a_hi) continue;
            if (previous && previous->upper == e.lower && previous->link == nullptr) {
                previous->link = &e;
            } else if (previous && chain_at(e.upper) != no_chain) {
                std::size_t c = chain_at(e.upper);
                e.link = chains[c];
                chains[c] = &e;
                chain_at(e.upper) = no_chain;
                if (chain_at(e.lower) == no_chain) chain_at(e.lower) = c;
            } else {
                if (chain_at(e.lower) == no_chain) chain_at(e.lower) = chains.size();
                chains.push_back(&e);
            }
            previous = &e;
        }
        first += std::size_t(size);
    }
    if (chains.size() < 2) {
        s.kept = chains;
        return;
    }

    // Join a chain with the chain that starts where it ends, repeatedly.
    std::vector<bool>& joined = s.joined;
    joined.assign(chains.size(), false);
    for (std::size_t c = 0; c < chains.size(); ++c) {
        if (joined[c]) continue;
        tri_edge* last = chains[c];
        while (last->link)
            last = last->link;
        for (;;) {
            std::size_t& at_end = chain_at(last->upper);
            if (at_end == no_chain || at_end == c || joined[at_end]) break;
            std::size_t other = at_end;
            at_end = no_chain;
            joined[other] = true;
            last->link = chains[other];
            while (last->link)
                last = last->link;
        }
    }
    for (std::size_t c = 0; c < chains.size(); ++c)
        if (!joined[c]) s.kept.push_back(chains[c]);
}

/// Fills between neighbouring chains, pairing them again at every height where a chain begins.
void sweep(std::vector<tri_edge*>& list, strip_builder& strip, tri_scratch& s) {
    std::vector<tri_edge*>& active = s.active;
    std::vector<tri_edge*>& rest = s.rest;
    active.clear();
    for (;;) {
        if (list.empty() || (list.size() == 1 && active.empty())) return;
        float lowest = list.front()->a_lo;
        for (tri_edge* c : list)
            lowest = std::min(lowest, c->a_lo);
        rest.clear();
        for (tri_edge* c : list)
            (c->a_lo <= lowest ? active : rest).push_back(c);
        list.swap(rest);
        if (active.size() == 1) continue;

        std::optional<float> event;
        for (tri_edge* c : list)
            event = event ? std::min(*event, c->a_lo) : c->a_lo;

        // Chains leaving one point are ordered by their slope: their far ends lie at different heights.
        stable_sort_few(active.begin(), active.end(), [](const tri_edge* x, const tri_edge* y) {
            if (x->b_lo != y->b_lo) return x->b_lo < y->b_lo;
            return (x->b_hi - x->b_lo) * (y->a_hi - y->a_lo) < (y->b_hi - y->b_lo) * (x->a_hi - x->a_lo);
        });
        if (active.size() % 2 == 1) {
            list.push_back(active.back());
            active.pop_back();
        }
        for (std::size_t p = 0; p + 1 < active.size(); p += 2) {
            tri_edge* a = active[p];
            tri_edge* b = active[p + 1];
            strip.begin(*b->lower, *a->lower);
            while (a && b) {
                if (event && *event < a->a_hi && *event < b->a_hi) {
                    cut_edge(*b, *event);
                    cut_edge(*a, *event);
                    strip.add_pair(*b->lower, *a->lower);
                    break;
                }
                if (a->a_hi == b->a_hi) {
                    strip.add_pair(*b->upper, *a->upper);
                    a = a->link;
                    b = b->link;
                } else if (a->a_hi < b->a_hi) {
                    cut_edge(*b, a->a_hi);
                    strip.add_pair(*b->lower, *a->upper);
                    a = a->link;
                } else {
                    cut_edge(*a, b->a_hi);
                    strip.add_pair(*b->upper, *a->lower);
                    b = b->link;
                }
            }
            if (a) list.push_back(a);
            if (b) list.push_back(b);
            strip.finish();
        }
        active.clear();
    }
}

void triangulate_loops(std::span<const int> loop_sizes, std::span<const base::Vec3f> points,
                       const base::Vec3f& normal, const strip_callback* out,
                       const indexed_strip_callback* indexed) {
    if (loop_sizes.empty()) return;
    std::size_t total = 0;
    std::size_t loops = 0;
    for (int size : loop_sizes) {
        if (size < 0 || total + std::size_t(size) > points.size()) break; // never read past the points
        total += std::size_t(size);
        ++loops;
    }
    loop_sizes = loop_sizes.first(loops);
    for (std::size_t i = 0; i < total; ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return;

    // A strip handed out may lead its receiver to triangulate again: that call works in lists of
    // its own.
    thread_local tri_scratch shared;
    thread_local bool shared_busy = false;
    tri_scratch own;
    const bool use_shared = !shared_busy;
    tri_scratch& s = use_shared ? shared : own;
    struct busy_mark {
        bool on;
        ~busy_mark() {
            if (on) shared_busy = false;
        }
    } mark{use_shared};
    shared_busy = true;

    const projection proj = choose_projection(normal);
    std::vector<tri_edge>& edges = s.edges;
    edges.assign(total, tri_edge{});
    std::size_t first = 0;
    for (int size : loop_sizes) {
        for (int k = 0; k < size; ++k) {
            tri_edge& e = edges[first + std::size_t(k)];
            const base::Vec3f& p = points[first + std::size_t(k)];
            const base::Vec3f& q = points[first + std::size_t((k + 1) % size)];
            e.lower = &p;
            e.upper = &q;
            e.a_lo = p[proj.a_axis];
            e.b_lo = p[proj.b_axis];
            e.a_hi = q[proj.a_axis];
            e.b_hi = q[proj.b_axis];
            if (e.a_hi < e.a_lo) {
                std::swap(e.lower, e.upper);
                std::swap(e.a_lo, e.a_hi);
                std::swap(e.b_lo, e.b_hi);
            }
        }
        first += std::size_t(size);
    }
    build_chains(loop_sizes, points.data(), s);
    if (s.kept.size() < 2) return;
    strip_builder strip(normal, points.first(total), out, indexed, s.strip);
    sweep(s.kept, strip, s);
}

} // namespace

void triangulate_polygon(std::span<const int> loop_sizes, std::span<const base::Vec3f> points,
                         const base::Vec3f& normal, const strip_callback& out) {
    triangulate_loops(loop_sizes, points, normal, &out, nullptr);
}

void triangulate_polygon(std::span<const int> loop_sizes, std::span<const base::Vec3f> points,
                         const base::Vec3f& normal, const indexed_strip_callback& out) {
    triangulate_loops(loop_sizes, points, normal, nullptr, &out);
}
