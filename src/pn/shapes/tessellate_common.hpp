// Steps shared by the tessellation methods.
#pragma once

#include <array>
#include <cmath>
#include <new>
#include <numbers>

#include "pn/shapes/library_calls.hpp"
#include "pn/shapes/tessellate.hpp"

namespace tessellate_detail {

using base::Vec3;

constexpr double full_arc_limit = 2.0 * std::numbers::pi - 0.0001;

inline Vec3 to_double(const base::Vec3f& v) {
    return {v.x, v.y, v.z};
}

/// The prologue every method shares: the context, hidden-line naming or texture set-up.
VIEWCONTEXT* begin(const tessellate_options& opt);

template <typename T> T* pool_new(GPool& pool, std::size_t n = 1) {
    void* p = GPoolAlloc(&pool, sizeof(T) * (n ? n : 1));
    if (!p) return nullptr;
    T* t = static_cast<T*>(p);
    for (std::size_t i = 0; i < n; ++i)
        new (t + i) T();
    return t;
}

/// The five items of an arc block from an arc section.
inline void arc_items(const arc_section& s, std::array<Vec3, 5>& items, std::array<char, 5>& codes) {
    items = {to_double(s.centre), to_double(s.axis_u), to_double(s.axis_v), Vec3{s.radius_u, s.radius_v, 0},
             Vec3{s.start, s.sweep, 0}};
    codes = {'o', 'u', 'u', 's', 'a'};
}

/// The curve loop of an arc section, built in `pool`; false (and `curve` left empty) when it fails.
inline bool arc_curve(const arc_section& s, GPool& pool, std::span<GCurve>& curve) {
    std::array<Vec3, 5> items{};
    std::array<char, 5> codes{};
    bool failed = false;
    arc_items(s, items, codes);
    build_curve_loop(items, codes, pool, curve, failed);
    return !failed && !curve.empty();
}

/// Rewinds the pool whatever way the method leaves.
struct pool_rewind {
    GPool& pool;
    ~pool_rewind() { GPoolReset(&pool); }
};

} // namespace tessellate_detail
