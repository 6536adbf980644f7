// The block pool and the one-block copy of a B-spline surface.
#include "vhl/geometry_records.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

using base::Vec2;
using base::Vec3;

// Copies a B-spline surface with its arrays, loops and curves into one block, and hands out
// temporary storage from a chain of blocks. The size functions walk the surface first to find the
// block's length; the copy functions walk it again while a bump cursor places each record ahead of
// what it points to. The two walks must agree kind by kind, because the cursor is not checked
// against the block's end. The pool functions are independent of the copy and keep their state in
// the GPool chain.
constexpr std::size_t align8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// Sizes of a curve's data and of a loop list, as laid out by the copy.

std::size_t curve_list_size(const GCurve* curves, std::int32_t count);

// Has to cover at least what copy_curve_data writes for the same kind, so a new kind needs a case
// in both. Null data and unknown kinds take no room, as the copy stores only a pointer for them.
std::size_t curve_data_size(const GCurve& curve) {
    if (!curve.data) return 0;
    switch (curve.kind) {
    case GCURVE_LINE:
        return align8(sizeof(GLine));
    case GCURVE_LINE_2D:
        return align8(sizeof(GLine2d));
    case GCURVE_ELLIPSE:
        return align8(sizeof(GEllipse));
    case GCURVE_ELLIPSE_2D:
        return align8(sizeof(GEllipse2d));
    case GCURVE_ARC:
        return align8(sizeof(GArc));
    case GCURVE_ARC_2D:
        return align8(sizeof(GArc2d));
    case GCURVE_LINE_STRING: {
        const auto& s = *static_cast<const GLineString*>(curve.data);
        // A negative count is sized as an empty array, and the copy clamps it the same way. The
        // array is counted even if the pointer is null, so the size may exceed what the copy uses
        // but does not fall short.
        return align8(sizeof(GLineString)) + sizeof(Vec3) * std::max(0, s.count);
    }
    case GCURVE_LINE_STRING_2D: {
        const auto& s = *static_cast<const GLineString2d*>(curve.data);
        return align8(sizeof(GLineString2d)) + sizeof(Vec2) * std::max(0, s.count);
    }
    case GCURVE_BSPLINE: {
        const auto& b = *static_cast<const GBspCurve*>(curve.data);
        const std::size_t n = std::max(0, b.poleCount);
        return align8(sizeof(GBspCurve)) + sizeof(Vec3) * n + (b.weights ? sizeof(double) * n : 0) +
               sizeof(double) * std::max(0, b.knotCount);
    }
    case GCURVE_BSPLINE_2D: {
        const auto& b = *static_cast<const GBspCurve2d*>(curve.data);
        const std::size_t n = std::max(0, b.poleCount);
        return align8(sizeof(GBspCurve2d)) + sizeof(Vec2) * n + (b.weights ? sizeof(double) * n : 0) +
               sizeof(double) * std::max(0, b.knotCount);
    }
    case GCURVE_COMPLEX:
    // Both complex kinds share one record type, and the recursion sizes their pieces like any
    // other curve list.
    case GCURVE_COMPLEX_2D: {
        const auto& c = *static_cast<const GComplex*>(curve.data);
        return align8(sizeof(GComplex)) + curve_list_size(c.curves, c.count);
    }
    default:
        return 0;
    }
}

std::size_t curve_list_size(const GCurve* curves, std::int32_t count) {
    if (!curves || count <= 0) return 0;
    std::size_t size = align8(sizeof(GCurve) * count);
    for (std::int32_t i = 0; i < count; ++i)
        size += curve_data_size(curves[i]);
    return size;
}

std::size_t loops_size(const GPlaneLoop* loops, std::int32_t count) {
    if (!loops || count <= 0) return 0;
    std::size_t size = align8(sizeof(GPlaneLoop) * count);
    for (std::int32_t i = 0; i < count; ++i)
        size += curve_list_size(loops[i].curves, loops[i].curveCount);
    return size;
}

/// Bump allocator over the copy's block.
struct Layout {
    std::byte* cursor;

    // Advances without a bounds check, so the block must hold at least GBspSurfaceSize bytes for
    // the surface being copied.
    template <typename T> T* take(std::size_t count) {
        T* p = reinterpret_cast<T*>(cursor);
        cursor += sizeof(T) * count;
        return p;
    }
    // A null source or a zero count gives null and uses no space, so an empty array ends up as a
    // null pointer in the copy.
    template <typename T> std::remove_const_t<T>* copy(T* from, std::size_t count) {
        using U = std::remove_const_t<T>;
        if (!from || count == 0) return nullptr;
        U* p = take<U>(count);
        std::memcpy(static_cast<void*>(p), from, sizeof(U) * count);
        return p;
    }
    // The new record still holds the source's pointers; the caller must replace each one with the
    // address of its copied array.
    template <typename T> T* record(const T& from) {
        T* p = new (cursor) T(from);
        cursor += align8(sizeof(T));
        return p;
    }
    // Rounds the cursor itself up to a multiple of 8, so an address ending in 4 moves on by 4. The
    // block starts aligned, which makes this match the align8 applied to the list sizes.
    void pad() {
        const auto address = reinterpret_cast<std::uintptr_t>(cursor);
        cursor += align8(address) - address;
    }
};

const GCurve* copy_curve_list(Layout& out, const GCurve* curves, std::int32_t count);

const void* copy_curve_data(Layout& out, const GCurve& curve) {
    if (!curve.data) return nullptr;
    switch (curve.kind) {
    case GCURVE_LINE:
        return out.record(*static_cast<const GLine*>(curve.data));
    case GCURVE_LINE_2D:
        return out.record(*static_cast<const GLine2d*>(curve.data));
    case GCURVE_ELLIPSE:
        return out.record(*static_cast<const GEllipse*>(curve.data));
    case GCURVE_ELLIPSE_2D:
        return out.record(*static_cast<const GEllipse2d*>(curve.data));
    case GCURVE_ARC:
        return out.record(*static_cast<const GArc*>(curve.data));
    case GCURVE_ARC_2D:
        return out.record(*static_cast<const GArc2d*>(curve.data));
    case GCURVE_LINE_STRING: {
        auto* s = out.record(*static_cast<const GLineString*>(curve.data));
        // The right-hand pointer is still the source's here, because the record was copied whole;
        // it is read before the assignment replaces it. The B-spline and complex cases rely on the
        // same order.
        s->points = out.copy(s->points, std::max(0, s->count));
        return s;
    }
    case GCURVE_LINE_STRING_2D: {
        auto* s = out.record(*static_cast<const GLineString2d*>(curve.data));
        s->points = out.copy(s->points, std::max(0, s->count));
        return s;
    }
    case GCURVE_BSPLINE: {
        auto* b = out.record(*static_cast<const GBspCurve*>(curve.data));
        const std::size_t n = std::max(0, b->poleCount);
        b->poles = out.copy(b->poles, n);
        b->weights = out.copy(b->weights, n);
        b->knots = out.copy(b->knots, std::max(0, b->knotCount));
        return b;
    }
    case GCURVE_BSPLINE_2D: {
        auto* b = out.record(*static_cast<const GBspCurve2d*>(curve.data));
        const std::size_t n = std::max(0, b->poleCount);
        b->poles = out.copy(b->poles, n);
        b->weights = out.copy(b->weights, n);
        b->knots = out.copy(b->knots, std::max(0, b->knotCount));
        return b;
    }
    case GCURVE_COMPLEX:
    case GCURVE_COMPLEX_2D: {
        auto* c = out.record(*static_cast<const GComplex*>(curve.data));
        c->curves = copy_curve_list(out, c->curves, c->count);
        return c;
    }
    default:
        // The source data stays shared with the copy and has to outlive it.
        return curve.data;
    }
}

const GCurve* copy_curve_list(Layout& out, const GCurve* curves, std::int32_t count) {
    if (!curves || count <= 0) return nullptr;
    // The entries go down first as one contiguous array, then the data of each curve follows; the
    // entries' data pointers refer to the source until the loop replaces them.
    GCurve* list = out.copy(curves, count);
    out.pad();
    for (std::int32_t i = 0; i < count; ++i) {
        const GCurve original = curves[i];
        const void* data = copy_curve_data(out, original);
        // A curve of an unknown kind is copied as a bare reference.
        list[i].data = data;
    }
    return list;
}

const GPlaneLoop* copy_loops(Layout& out, const GPlaneLoop* loops, std::int32_t count) {
    if (!loops || count <= 0) return nullptr;
    GPlaneLoop* list = out.copy(loops, count);
    out.pad();
    for (std::int32_t i = 0; i < count; ++i)
        list[i].curves = copy_curve_list(out, loops[i].curves, loops[i].curveCount);
    return list;
}

} // namespace

std::size_t GBspSurfaceSize(const GBspSurface& s) {
    // Widening before the multiplication avoids 32-bit overflow: 70000 by 70000 poles is 4.9
    // billion, more than an int32 holds. A non-positive dimension counts as no poles.
    const std::size_t poles = s.nu > 0 && s.nv > 0 ? std::size_t(s.nu) * std::size_t(s.nv) : 0;
    std::size_t size = align8(sizeof(GBspSurface));
    if (s.poles) size += sizeof(Vec3) * poles;
    if (s.weights) size += sizeof(double) * poles;
    if (s.uKnots) size += sizeof(double) * std::max(0, s.nku);
    if (s.vKnots) size += sizeof(double) * std::max(0, s.nkv);
    size += loops_size(s.loops3d, s.loops3dCount);
    size += loops_size(s.loops2d, s.loops2dCount);
    return size;
}

// The alignment must match the one given to operator new in GBspSurfaceAllocate. Nothing the
// surface points to is freed separately, since the arrays lie in the same block.
void GBspSurfaceFree::operator()(GBspSurface* surface) const {
    if (surface) ::operator delete (static_cast<void*>(surface), std::align_val_t{alignof(std::max_align_t)});
}

void* GBspSurfaceAllocate(std::size_t bytes) {
    return ::operator new (bytes, std::align_val_t{alignof(std::max_align_t)}, std::nothrow);
}

GBspSurface* GBspSurfaceCopyInto(const GBspSurface& s, void* block) {
    Layout out{static_cast<std::byte*>(block)};
    // The record sits at the very start of the block, so the surface pointer is also the pointer
    // that GBspSurfaceFree hands back.
    GBspSurface* copy = out.record(s);
    const std::size_t poles = s.nu > 0 && s.nv > 0 ? std::size_t(s.nu) * std::size_t(s.nv) : 0;
    copy->poles = out.copy(s.poles, poles);
    copy->weights = out.copy(s.weights, poles);
    copy->uKnots = out.copy(s.uKnots, std::max(0, s.nku));
    copy->vKnots = out.copy(s.vKnots, std::max(0, s.nkv));
    copy->loops3d = copy_loops(out, s.loops3d, s.loops3dCount);
    copy->loops2d = copy_loops(out, s.loops2d, s.loops2dCount);
    copy->cacheWord = 0;
    return copy;
}

GBspSurfacePtr GBspSurfaceCopy(const GBspSurface& s) {
    void* block = GBspSurfaceAllocate(GBspSurfaceSize(s));
    if (!block) return nullptr;
    return GBspSurfacePtr(GBspSurfaceCopyInto(s, block));
}

void* GPoolAlloc(GPool* pool, std::size_t bytes) {
    if (!pool) return nullptr;
    constexpr std::size_t max_words = std::size_t{1} << 28;
    // 13 bytes become 4 words; 20 bytes become 5 words and then 6. The limit of 2^28 words keeps
    // the count within an int32.
    std::size_t words = (bytes + 3) / 4;
    words += words & 1; // whole 8-byte units keep every result aligned for doubles and pointers
    if (words > max_words) return nullptr;
    const auto w = static_cast<std::int32_t>(words);
    for (GPool* record = pool;; record = record->next.get()) {
        // A record gets its storage on first use. A request above GPOOL_BLOCK_WORDS gets a block
        // of its own size, so a fresh block has room for the request that caused it.
        if (!record->base) {
            const std::int32_t capacity = std::max(GPOOL_BLOCK_WORDS, w);
            record->base.reset(new (std::nothrow) std::uint64_t[(capacity + 1) / 2]);
            if (!record->base) return nullptr;
            record->capacity = capacity;
            record->free = capacity;
            record->cursor = reinterpret_cast<std::uint32_t*>(record->base.get());
        }
        // The search starts at the head each time, so a small request can still fill space left in
        // an earlier block. A request of zero bytes returns the cursor without moving it, and the
        // next result may have the same address.
        if (record->free >= w) {
            void* result = record->cursor;
            record->cursor += w;
            record->free -= w;
            return result;
        }
        if (!record->next) {
            // The new record has no storage yet; the next turn of the loop allocates it.
            record->next.reset(new (std::nothrow) GPool);
            if (!record->next) return nullptr;
        }
    }
}

// Pointers handed out earlier must no longer be used, as later requests reuse the same words. A
// record without storage gets zero free words.
void GPoolReset(GPool* pool) {
    for (GPool* record = pool; record; record = record->next.get()) {
        record->cursor = reinterpret_cast<std::uint32_t*>(record->base.get());
        record->free = record->base ? record->capacity : 0;
    }
}

void GPoolRelease(GPool* pool) {
    if (!pool) return;
    // Unlink iteratively so a long chain is not freed by deep recursion.
    std::unique_ptr<GPool> chain = std::move(pool->next);
    // Move assignment detaches the next record before the old one is destroyed, so each destructor
    // finds an empty link.
    while (chain)
        chain = std::move(chain->next);
    // With base null the record is back in its initial state and can serve GPoolAlloc again.
    pool->base.reset();
    pool->cursor = nullptr;
    pool->capacity = 0;
    pool->free = 0;
}
