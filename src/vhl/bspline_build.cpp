/*
 * Turns a GBspSurfaceSource into a single GBspSurface block obtained from a storage callback. Both
 * entry points end in build, which checks the sizes and picks a route: build_open writes a surface
 * that is open both ways and has no boundaries directly into the block, while the general route
 * assembles a temporary record and copies it with GBspSurfaceCopyInto. That temporary record only
 * borrows its arrays, from the source or from local vectors, so all of them must stay alive and
 * unmoved until the copy is made.
 */
#include "vhl/bspline_build.hpp"

#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "vhl/bspline_boundary.hpp"
#include "vhl/bspline_knots.hpp"

namespace {

using base::Vec2;
using base::Vec3;

// 2^26 is 67,108,864 poles.
constexpr std::int64_t max_poles = std::int64_t{1} << 26;

/// The stored knots the direction's pole count calls for, or none when fewer were stored.
std::span<const double> stored_knots(std::span<const double> knots, int order, int poles, bool closed) {
    // With 6 poles and order 4 an open direction needs 2 interior knots, a closed one 5. Surplus
    // values are cut off; a list that is too short counts as none.
    const std::int64_t count = closed ? std::int64_t{poles} - 1 : std::int64_t{poles} - order;
    if (count <= 0 || std::int64_t(knots.size()) < count) return {};
    return knots.first(static_cast<size_t>(count));
}

/// True when the last pole row along the given direction repeats the first exactly.
bool repeats_first(const GBspSurfaceSource& s, bool along_u) {
    const std::int64_t nu = s.nu, nv = s.nv;
    if (along_u) {
        // One pair per row: j·nu is the row's first pole and j·nu + nu − 1 its last. A seam that
        // differs only by rounding counts as not repeated.
        for (std::int64_t j = 0; j < nv; ++j)
            if (!(s.poles[j * nu] == s.poles[j * nu + nu - 1])) return false;
    } else {
        for (std::int64_t i = 0; i < nu; ++i)
            if (!(s.poles[i] == s.poles[(nv - 1) * nu + i])) return false;
    }
    return true;
}

vhl::UnwrappedDirection direction(const GBspSurfaceSource& s, bool along_u) {
    const int order = along_u ? s.uOrder : s.vOrder;
    const int n = along_u ? s.nu : s.nv;
    const bool closed = along_u ? s.uClosed : s.vClosed;
    // The knots are cut by the stored pole count n; a repeated pole is accounted for later, when
    // usable_stored_knots trims the period's end values.
    vhl::KnotDirection dir{order, n, closed, stored_knots(along_u ? s.uKnots : s.vKnots, order, n, closed)};
    // Without n > 1 a single pole would be compared with itself and leave no distinct pole at all.
    bool repeats = closed && n > 1 && repeats_first(s, along_u);
    int distinct = repeats ? n - 1 : n;
    return vhl::unwrap_direction(dir, distinct, repeats);
}

/// Loops of closed 2-D line strings over the given point lists.
struct LoopRecords {
    std::vector<vhl::ParamLoop> points;
    std::vector<GLineString2d> strings;
    std::vector<GCurve> curves;
    std::vector<GPlaneLoop> loops;

    void build() {
        // All three vectors get their final size before any address is taken, because a later
        // resize could move the elements the records point to.
        strings.resize(points.size());
        curves.resize(points.size());
        loops.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // The string borrows the loop's points, so points must not change once build() has
            // run.
            strings[i] = {points[i].data(), static_cast<std::int32_t>(points[i].size()), GCURVE_CLOSED, 0};
            curves[i] = {&strings[i], GCURVE_LINE_STRING_2D};
            loops[i] = {&curves[i], 1, 0, 0};
        }
    }
};

/// The record's fields that do not depend on its arrays.
void set_head(GBspSurface& record, const GBspSurfaceSource& s) {
    record.sweepValue = -1.0;
    record.rational = s.weights ? 1 : 0;
    // Clamping comes before the narrowing cast: an order of 260 is stored as 255 instead of
    // wrapping to 4.
    record.uOrder = static_cast<std::uint8_t>(std::max(0, std::min(s.uOrder, 255)));
    record.vOrder = static_cast<std::uint8_t>(std::max(0, std::min(s.vOrder, 255)));
    // The closed flags are kept even where the arrays are stored in unwrapped, open form.
    record.uClosed = s.uClosed ? GCURVE_CLOSED : 0;
    record.vClosed = s.vClosed ? GCURVE_CLOSED : 0;
    record.sweptType = 0;
}

/// Takes `count` values of type T from the front of a block's arrays.
template <typename T> T* take(std::byte*& arrays, std::size_t count) {
    // No padding is inserted between runs, and nothing checks the end of the block, so the counts
    // taken must add up to the size requested.
    T* p = reinterpret_cast<T*>(arrays);
    arrays += sizeof(T) * count;
    return p;
}

/// A surface open in both directions and without boundaries, built straight into its one piece of
/// storage: the poles and weights as given and, with orders of 2 and more, each direction's completed
/// knots. The storage holds what GBspSurfaceCopyInto would make of the general route's record.
GBspSurface* build_open(const GBspSurfaceSource& s, GBspSurfaceStorage storage) {
    // An order below 2 in either direction leaves out the knots of both, and the weights as well.
    const bool knotted = s.uOrder >= 2 && s.vOrder >= 2;
    if (knotted && (s.uOrder > s.nu || s.vOrder > s.nv)) return nullptr;
    const std::size_t poles = std::size_t(s.nu) * std::size_t(s.nv);
    const bool weighted = knotted && s.weights;
    const vhl::KnotDirection u{s.uOrder, s.nu, false, stored_knots(s.uKnots, s.uOrder, s.nu, false)};
    const vhl::KnotDirection v{s.vOrder, s.nv, false, stored_knots(s.vKnots, s.vOrder, s.nv, false)};
    const std::size_t nku = knotted ? vhl::open_knot_count(s.uOrder, s.nu) : 0;
    const std::size_t nkv = knotted ? vhl::open_knot_count(s.vOrder, s.nv) : 0;
    // Rounds the record size up to a multiple of 8 so that the arrays behind it are aligned for
    // doubles.
    const std::size_t head = (sizeof(GBspSurface) + 7) & ~std::size_t{7};
    void* block = storage(head + sizeof(Vec3) * poles + (weighted ? sizeof(double) * poles : 0) +
                          sizeof(double) * (nku + nkv));
    if (!block) return nullptr;
    // The parentheses value-initialise the record in the raw block, so fields not assigned below,
    // such as the loops, do not hold leftover bytes.
    auto* record = new (block) GBspSurface();
    std::byte* arrays = static_cast<std::byte*>(block) + head;
    set_head(*record, s);
    record->nu = s.nu;
    record->nv = s.nv;
    Vec3* pole_copy = take<Vec3>(arrays, poles);
    std::copy(s.poles, s.poles + poles, pole_copy);
    record->poles = pole_copy;
    if (weighted) {
        double* weight_copy = take<double>(arrays, poles);
        std::copy(s.weights, s.weights + poles, weight_copy);
        record->weights = weight_copy;
    }
    if (knotted) {
        double* u_knots = take<double>(arrays, nku);
        double* v_knots = take<double>(arrays, nkv);
        vhl::write_open_knots(u, s.nu, {u_knots, nku});
        vhl::write_open_knots(v, s.nv, {v_knots, nkv});
        record->uKnots = u_knots;
        record->vKnots = v_knots;
        record->nku = static_cast<std::int32_t>(nku);
        record->nkv = static_cast<std::int32_t>(nkv);
    }
    return record;
}

GBspSurface* build(const GBspSurfaceSource& s, GBspSurfaceStorage storage) {
    if (s.nu <= 0 || s.nv <= 0 || !s.poles) return nullptr;
    // The product is taken in 64 bits: 70,000 × 70,000 poles would overflow 32 bits before the
    // limit could reject them.
    const std::int64_t pole_count = std::int64_t{s.nu} * s.nv;
    if (pole_count > max_poles) return nullptr;
    const bool bounded = s.boundaryPoints && s.boundaryCount > 0;
    if (!s.uClosed && !s.vClosed && !bounded) return build_open(s, storage);

    GBspSurface record;
    set_head(record, s);

    std::vector<Vec3> poles;
    std::vector<double> weights;
    // Declared outside the branch because record.uKnots and record.vKnots point into these objects
    // until the final copy.
    vhl::UnwrappedDirection u, v;
    if (s.uOrder < 2 || s.vOrder < 2) {
        record.poles = s.poles;
        record.nu = s.nu;
        record.nv = s.nv;
    } else {
        if (s.uOrder > s.nu || s.vOrder > s.nv) return nullptr;
        u = direction(s, true);
        v = direction(s, false);
        const std::int64_t nu = static_cast<std::int64_t>(u.pole_index.size());
        const std::int64_t nv = static_cast<std::int64_t>(v.pole_index.size());
        // Each closed direction gains up to order − 1 poles over its distinct ones, so the limit
        // is tested again.
        if (nu * nv > max_poles) return nullptr;
        // One closed direction is enough to need rearranged poles; an open direction then
        // contributes the plain indices 0, 1, 2 and so on.
        if (s.uClosed || s.vClosed) {
            poles.resize(static_cast<size_t>(nu * nv));
            if (s.weights) weights.resize(static_cast<size_t>(nu * nv));
            for (std::int64_t j = 0; j < nv; ++j) {
                for (std::int64_t i = 0; i < nu; ++i) {
                    // Rows are found with the source's nu, not the unwrapped one: with s.nu = 4, u
                    // index 1 and v index 2 read pole 9.
                    std::int64_t from = u.pole_index[static_cast<size_t>(i)] +
                                        std::int64_t{v.pole_index[static_cast<size_t>(j)]} * s.nu;
                    poles[static_cast<size_t>(i + j * nu)] = s.poles[from];
                    if (s.weights) weights[static_cast<size_t>(i + j * nu)] = s.weights[from];
                }
            }
            record.poles = poles.data();
            record.weights = s.weights ? weights.data() : nullptr;
        } else {
            // Only the boundaries brought this surface here, so the source arrays can be used as
            // they are.
            record.poles = s.poles;
            record.weights = s.weights;
        }
        record.nu = static_cast<std::int32_t>(nu);
        record.nv = static_cast<std::int32_t>(nv);
        record.uKnots = u.knots.data();
        record.vKnots = v.knots.data();
        record.nku = static_cast<std::int32_t>(u.knots.size());
        record.nkv = static_cast<std::int32_t>(v.knots.size());
    }

    LoopRecords loops;
    if (bounded) {
        loops.points =
            vhl::boundary_loops({s.boundaryPoints, static_cast<size_t>(s.boundaryCount)}, s.holeFlag);
        loops.build();
        record.loops2d = loops.loops.data();
        record.loops2dCount = static_cast<std::int32_t>(loops.loops.size());
    }
    void* block = storage(GBspSurfaceSize(record));
    return block ? GBspSurfaceCopyInto(record, block) : nullptr;
}

} // namespace

GBspSurfacePtr ViewCreateGBspSurface(const GBspSurfaceSource& source) {
    return GBspSurfacePtr(ViewBuildGBspSurface(source, GBspSurfaceAllocate));
}

GBspSurface* ViewBuildGBspSurface(const GBspSurfaceSource& source, GBspSurfaceStorage storage) {
    try {
        return build(source, storage);
    } catch (const std::bad_alloc&) {
        // The working vectors are allocated before storage is requested, so when one of them
        // throws there is no block to give back.
        return nullptr;
    }
}
