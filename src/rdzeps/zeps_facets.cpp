// Terrain models: the three-vertex shapes of a ".dtm" file are collected as triangles sharing
// vertices, each vertex gathering a weighted normal; at the end of the file every triangle is placed
// as a facet with smooth normals and texture coordinates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Depth 1: a terrain model read directly; depth 2: one read as a reference of a terrain master.
constexpr int max_facet_depth = 2;

// Holds the bit patterns that key_bits makes rather than the doubles, so that equality and hash
// agree: +0 and -0 compare equal as doubles but would hash apart.
struct vertex_key {
    std::uint64_t x, y, z;
    bool operator==(const vertex_key&) const = default;
};
struct vertex_hash {
    std::size_t operator()(const vertex_key& k) const {
        std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
        h ^= (k.y + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2));
        h ^= (k.z + 0x94D049BB133111EBull + (h << 6) + (h >> 2));
        return std::size_t(h ^ (h >> 31));
    }
};

// During collection `normal` is a running weighted sum, not a unit vector; zeps_facets_build
// normalises it in place before any facet is placed.
struct shared_vertex {
    base::Vec3 position;
    base::Vec3 normal;
};

// What a facet needs for placement besides its geometry. Each distinct combination is stored once
// and triangles refer to it by index.
struct symbology_key {
    int level, colour_index;
    std::uint32_t colour, second_colour;
    int reference_number;
    std::uint16_t symbology;
    bool operator==(const symbology_key&) const = default;
};
struct symbology_hash {
    std::size_t operator()(const symbology_key& k) const {
        std::uint64_t h = std::uint64_t(k.level) * 31 + std::uint64_t(k.colour_index);
        h = h * 1000003 + k.colour;
        h = h * 1000003 + k.second_colour;
        h = h * 1000003 + std::uint64_t(k.reference_number);
        h = h * 1000003 + k.symbology;
        return std::size_t(h ^ (h >> 29));
    }
};

// Both fields are positions in the vectors of facet_tables, not pointers, since those vectors
// reallocate as they grow.
struct triangle {
    std::array<std::size_t, 3> vertices;
    std::size_t symbology;
};

struct facet_tables {
    std::unordered_map<vertex_key, std::size_t, vertex_hash> vertex_index;
    std::vector<shared_vertex> vertices;
    std::unordered_map<symbology_key, std::size_t, symbology_hash> symbology_index;
    std::vector<symbology_key> symbologies;
    std::vector<triangle> triangles;

    // Maps and vectors must be emptied together: a map entry left behind would give an index into
    // a vector that no longer holds it.
    void clear() { *this = facet_tables{}; }
};

std::array<facet_tables, max_facet_depth>& the_tables() {
    static std::array<facet_tables, max_facet_depth> t;
    return t;
}

// Depth 1 uses table 0 and depth 2 table 1. Any other depth gives null, on which prepare, collect
// and build do nothing.
facet_tables* current_tables() {
    int d = zeps_state().facet_depth;
    if (d < 1 || d > max_facet_depth) return nullptr;
    return &the_tables()[std::size_t(d - 1)];
}

// Coordinates are the same vertex only when exactly equal; +0 and -0 are one.
std::uint64_t key_bits(double v) {
    return v == 0 ? 0 : std::bit_cast<std::uint64_t>(v);
}

std::size_t find_or_add_vertex(facet_tables& t, const base::Vec3& p) {
    vertex_key k{key_bits(p.x), key_bits(p.y), key_bits(p.z)};
    // The current size is offered as the index and the vertex appended only when the key was new,
    // so an index always equals its position: with 5 vertices held, a new point becomes number 5.
    auto [it, added] = t.vertex_index.try_emplace(k, t.vertices.size());
    if (added) t.vertices.push_back({p, {}});
    return it->second;
}

} // namespace

int zeps_facet_depth() {
    return zeps_state().facet_depth;
}

// Empties the tables of the current depth only, so triangles gathered for a terrain master survive
// while its reference is read.
void zeps_facets_prepare() {
    if (facet_tables* t = current_tables()) t->clear();
}

void zeps_facets_collect(const zeps_place_head& head, std::span<const base::Vec3, 3> v,
                         const zeps_place_tail& tail) {
    facet_tables* t = current_tables();
    if (!t) return;
    base::Vec3 centroid = (v[0] + v[1] + v[2]) / 3.0;
    base::Vec3 n = base::cross(v[1] - v[0], v[2] - v[1]);
    // The cross product is zero when the vertices coincide or lie on one line. Leaving here,
    // before any vertex is added, keeps such a shape from widening the extent and avoids
    // normalising a zero vector.
    if (n == base::Vec3{}) return;
    n = base::normalized(n);
    // Turns the normal upwards whatever the winding, so neighbours drawn in opposite directions do
    // not cancel at a shared vertex.
    if (n.z < 0) n = -n;
    triangle tri{};
    for (int i = 0; i < 3; ++i) {
        std::size_t idx = find_or_add_vertex(*t, v[std::size_t(i)]);
        base::Vec3 d = v[std::size_t(i)] - centroid;
        // The weight falls with the squared distance from the centroid and is capped at 1. For
        // (0,0,0), (6,0,0), (0,6,0) the centroid is (2,2,0): the first vertex gets 1/8, the second
        // 1/20.
        double s = std::max(1.0, base::dot(d, d));
        t->vertices[idx].normal += n / s;
        tri.vertices[std::size_t(i)] = idx;
    }
    symbology_key k{head.level,         head.colour_index,     head.colour,
                    head.second_colour, tail.reference_number, tail.symbology};
    auto [it, added] = t->symbology_index.try_emplace(k, t->symbologies.size());
    if (added) t->symbologies.push_back(k);
    tri.symbology = it->second;
    t->triangles.push_back(tri);
}

void zeps_facets_build() {
    facet_tables* t = current_tables();
    if (!t) return;
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (auto& sv : t->vertices) {
        // Collected normals never point down, so a sum can cancel to zero between vertical faces;
        // straight up stands in for it.
        sv.normal = sv.normal == base::Vec3{} ? base::Vec3{0, 0, 1} : base::normalized(sv.normal);
        min_x = std::min(min_x, sv.position.x);
        max_x = std::max(max_x, sv.position.x);
        min_y = std::min(min_y, sv.position.y);
        max_y = std::max(max_y, sv.position.y);
    }
    double ex = max_x - min_x, ey = max_y - min_y;
    // A mesh without extent on an axis gets 0 on that axis rather than a division by zero.
    auto s_of = [&](double x) { return ex > 0 ? (x - min_x) / ex : 0.0; };
    // Runs opposite to s, from 0 at the largest y: with y from 0 to 100, y = 25 gives 0.75.
    auto t_of = [&](double y) { return ey > 0 ? (max_y - y) / ey : 0.0; };
    // Newest first, as the triangles were collected at the head of their list.
    for (auto it = t->triangles.rbegin(); it != t->triangles.rend(); ++it) {
        std::array<base::Vec3, 3> p, n;
        zeps_facet_args a{p, n, {}, {}, {}};
        for (std::size_t i = 0; i < 3; ++i) {
            const shared_vertex& sv = t->vertices[it->vertices[i]];
            p[i] = sv.position;
            n[i] = sv.normal;
            a.s[i] = s_of(sv.position.x);
            a.t[i] = t_of(sv.position.y);
        }
        a.extent = {ex, ey};
        const symbology_key& k = t->symbologies[it->symbology];
        zeps_place_head head{k.level, k.colour_index, k.colour, k.second_colour};
        zeps_place_tail tail;
        // The linkage is not part of symbology_key, so facets are placed without one.
        tail.linkage = nullptr;
        tail.reference_number = k.reference_number;
        tail.symbology = k.symbology;
        zeps_place::facet(head, a, tail);
    }
    // The triangles are used up: a second build at this depth places nothing until more are
    // collected.
    t->clear();
}
