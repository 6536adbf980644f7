// Triangulation of a trimmed leaf patch.
//
// A leaf of the patch subdivision that trimming runs pass through cannot be drawn as a quadrilateral.
// The leaf is mapped to its own unit square; the runs are clipped to it and closed along the square's
// border into contours, using the trimming codes of the leaf's corners and edge middles to know which
// stretches of the border lie in the kept region. Contours are nested, holes are bridged to their
// outer contours, and the result is cut into triangles by ear clipping, delivered as triangle strips
// of at most 99 vertices. Strips wind counterclockwise in the leaf's (u, v).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/vec.hpp"
#include "vhl/subdiv_records.hpp"

namespace vhl {

/// Most vertices in one delivered strip.
constexpr int leaf_strip_limit = 99;

/// Receives the strips of a leaf: points of the leaf's unit square and, when the leaf was given its
/// model data, the model point of each (empty otherwise). The spans are valid during the call only.
class LeafStripSink {
  public:
    virtual void strip(std::span<const base::Vec2> unit_points, std::span<const base::Vec3> model_points) = 0;

  protected:
    ~LeafStripSink() = default;
};

/// A leaf to triangulate.
struct TrimmedLeaf {
    double ua = 0, va = 0, ub = 1, vb = 1; ///< the leaf's parameter range
    /// Trimming codes at (0, 0), (0.5, 0), (1, 0), (1, 0.5), (1, 1), (0.5, 1), (0, 1), (0, 0.5) of the
    /// unit square; a missing edge middle has code 0.
    std::array<uint8_t, 8> codes{};
    /// Which of the codes were measured: corners always, an edge middle only where the edge has a
    /// sample there.
    std::array<bool, 8> measured{true, true, true, true, true, true, true, true};
    const SubdivRun* runs = nullptr;
    /// Model variant: the nine reference samples, index i + 3j for (i/2, j/2), and the boundary's
    /// model points parallel to its parameter points (the runs point into `param_base`).
    const SubdivPoint* const* references = nullptr;
    const base::Vec3* model_base = nullptr;
    const base::Vec2* param_base = nullptr;
};

/// Lists of vertex indices whose storage is kept when they are cleared.
class LeafIndexLists {
  public:
    void clear() { count_ = 0; }
    /// A new empty list; references to other lists may be invalidated.
    std::vector<int>& add() {
        if (count_ == lists_.size()) lists_.emplace_back();
        std::vector<int>& list = lists_[count_++];
        list.clear();
        return list;
    }
    void pop() { --count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::vector<int>& operator[](size_t i) { return lists_[i]; }
    const std::vector<int>& operator[](size_t i) const { return lists_[i]; }
    std::vector<int>& back() { return lists_[count_ - 1]; }
    auto begin() { return lists_.begin(); }
    auto end() { return lists_.begin() + static_cast<std::ptrdiff_t>(count_); }
    /// Removes the lists for which drop is true, keeping the order of the others.
    template <typename Drop> void erase_if(Drop drop) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            if (drop(lists_[i])) continue;
            if (kept != i) std::swap(lists_[kept], lists_[i]);
            ++kept;
        }
        count_ = kept;
    }

  private:
    std::vector<std::vector<int>> lists_;
    size_t count_ = 0;
};

/// Scratch storage of the triangulation; it only grows, so a kept workspace allocates nothing once
/// it has seen the largest leaf.
struct LeafWorkspace {
    struct Vertex {
        base::Vec2 p;
        base::Vec3 model;
        bool border = false;
    };
    struct Event {
        double t;
        int chain;
        bool at_end; ///< the chain's last vertex
    };
    std::vector<Vertex> vertices;
    LeafIndexLists chains;
    LeafIndexLists contours;
    std::vector<Event> events;
    std::vector<char> kept, visited;
    std::vector<size_t> event_of, holes;
    std::vector<int> depth, parent, outer, hole, merged, scratch;
    std::vector<double> area;
    std::vector<int> ring_next, ring_prev;
    std::vector<int8_t> convex;
    std::vector<base::Vec2> strip_points;
    std::vector<base::Vec3> strip_models;
};

/// Triangulates the kept part of the leaf and hands every strip to the sink. A leaf whose data
/// cannot be closed into contours delivers what could be closed; nothing is reported.
void triangulate_leaf(const TrimmedLeaf& leaf, LeafWorkspace& work, LeafStripSink& sink);

/// True when a border reference point with this trimming code lies in the kept region: its code has
/// every bit that points from it into the square. `index` follows the order of TrimmedLeaf::codes.
bool leaf_reference_inside(int index, uint8_t code);

} // namespace vhl
