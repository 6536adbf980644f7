// The output protocol: segments, flushes with strip continuation, and the vertex writers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vhl/output_clipping.hpp"
#include "vhl/view_context.hpp"

namespace {

/// Largest header plus three largest vertices: what a flush carries over.
constexpr int max_carry_floats = 6 + 3 * 11;

/// Makes room for s floats; false when even an empty buffer cannot take them (no buffer set).
inline bool make_room(VIEWCONTEXT* ctx, int s) {
    // A vertex that exactly fills the buffer is accepted; the flush waits for the next one, so a
    // segment that just fits is not split.
    if (ctx->nFloats + s <= ctx->maxFloats) return true;
    ViewFlushSegment(ctx);
    // A flush carries at most 39 floats, so with the 100-float minimum an 11-float vertex then
    // fits. On false the writers drop the vertex and leave the counts alone.
    return ctx->nFloats + s <= ctx->maxFloats && ctx->writePosition;
}

inline void put(float*& w, double v) {
    *w++ = static_cast<float>(v);
}
/// Texture coordinates beyond any texture (a tiny repeat size, a sliver of a surface) become 0.
inline void put_texture(float*& w, double u, double v) {
    constexpr double limit = 1e30;
    // A NaN fails these comparisons as well. If either coordinate is out of range both become 0,
    // so a vertex never keeps half a pair.
    const bool ok = std::fabs(u) <= limit && std::fabs(v) <= limit;
    *w++ = ok ? static_cast<float>(u) : 0.0f;
    *w++ = ok ? static_cast<float>(v) : 0.0f;
}
inline void put(float*& w, const base::Vec3& v) {
    w[0] = static_cast<float>(v.x);
    w[1] = static_cast<float>(v.y);
    w[2] = static_cast<float>(v.z);
    w += 3;
}

inline void finish_vertex(VIEWCONTEXT* ctx, float* w) {
    // The float count comes from how far w moved past the stored position, so writePosition must
    // not be updated before this.
    ctx->nFloats += static_cast<std::int32_t>(w - ctx->writePosition);
    ctx->nVerts += 1;
    ctx->writePosition = w;
}

} // namespace

// Anything still in the buffer is discarded, so the previous segment must have been ended. The
// flags must match the header and vertex writers used next, because a flush computes its sizes
// from them.
void ViewBeginSegment(VIEWCONTEXT* ctx, std::int32_t segmentFlags, std::int32_t minVerts) {
    ctx->nFloats = 0;
    ctx->nVerts = 0;
    ctx->writePosition = ctx->bufferStart;
    ctx->segmentFlags = segmentFlags;
    ctx->minVerts = minVerts;
}

void ViewWriteHeader(VIEWCONTEXT* ctx, const base::Vec3& a) {
    if (!ctx->writePosition || ctx->maxFloats < 3) return;
    float* w = ctx->writePosition;
    put(w, a);
    ctx->writePosition = w;
    // Header floats count in nFloats but not in nVerts, so a segment with only a header is not
    // delivered.
    ctx->nFloats += 3;
}

void ViewWriteHeader(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& b) {
    if (!ctx->writePosition || ctx->maxFloats < 6) return;
    float* w = ctx->writePosition;
    put(w, a);
    put(w, b);
    ctx->writePosition = w;
    ctx->nFloats += 6;
}

void ViewEndSegment(VIEWCONTEXT* ctx) {
    if (ctx->clipOn) {
        ViewClipSegment(ctx);
        return;
    }
    // The test for nVerts > 0 keeps an empty segment from being delivered even when minVerts is 0.
    if (ctx->nVerts >= ctx->minVerts && ctx->nVerts > 0 && ctx->eosFunction)
        ctx->eosFunction(ctx, ctx->nFloats, ctx->nVerts, ctx->segmentFlags, ctx->userData);
    ctx->nFloats = 0;
    ctx->nVerts = 0;
    // The end-of-segment function may have given a new buffer: read it again.
    ctx->writePosition = ctx->bufferStart;
}

void ViewFlushSegment(VIEWCONTEXT* ctx) {
    if (ctx->clipOn) {
        ViewClipFlush(ctx);
        return;
    }
    if (!ctx->bufferStart) return;
    const int s = ViewFloatsPerVertex(ctx->segmentFlags);
    const int h = ViewHeaderFloats(ctx->segmentFlags);
    std::int32_t deliverVerts = ctx->nVerts;
    std::int32_t deliverFloats = ctx->nFloats;
    int keep = 1;
    // The context type, not the segment flags, decides between strip and polyline. A polyline
    // needs only its last point again to continue without a gap.
    if (ctx->contextType >= VIEW_CONTEXT_FACETS) {
        keep = 2;
        // With 9 strip vertices, 8 are delivered and the last 3 carried: two repeats and the
        // held-back ninth. With 10, all are delivered and 2 carried. Each next piece thus starts
        // at an even position and keeps the winding.
        if (ctx->nVerts % 2 != 0) {
            deliverVerts -= 1;
            deliverFloats -= s;
            keep = 3;
        }
    }
    // A flush may come with fewer vertices than the continuation wants; a single strip vertex is
    // carried and nothing is delivered.
    keep = std::min<int>(keep, ctx->nVerts);
    float carry[max_carry_floats];
    // The carry goes through a local copy because the end-of-segment function may overwrite or
    // replace the buffer, and because the old and new places can overlap. The header is copied
    // too, so each piece begins with it.
    std::memcpy(carry, ctx->bufferStart, sizeof(float) * h);
    const std::ptrdiff_t kept_floats = std::ptrdiff_t(keep) * s;
    std::memcpy(carry + h, ctx->bufferStart + ctx->nFloats - kept_floats,
                sizeof(float) * std::size_t(kept_floats));
    if (deliverVerts > 0 && ctx->eosFunction)
        ctx->eosFunction(ctx, deliverFloats, deliverVerts, ctx->segmentFlags, ctx->userData);
    // The end-of-segment function may have given a new buffer: read it again.
    float* start = ctx->bufferStart;
    std::memcpy(start, carry, sizeof(float) * (h + keep * s));
    // Carried vertices count toward minVerts. The writer that caused the flush adds one more, so a
    // full carry of 2 becomes a strip of at least 3.
    ctx->nVerts = keep;
    ctx->nFloats = h + keep * s;
    ctx->writePosition = start + ctx->nFloats;
}

void ViewAddPoint(VIEWCONTEXT* ctx, double x, double y, double z) {
    if (!make_room(ctx, 3)) return;
    // Read the position only after make_room, since a flush moves it; the other writers follow the
    // same order.
    float* w = ctx->writePosition;
    put(w, x);
    put(w, y);
    put(w, z);
    finish_vertex(ctx, w);
}

void ViewAddPoint(VIEWCONTEXT* ctx, const base::Vec3& q) {
    ViewAddPoint(ctx, q.x, q.y, q.z);
}

void ViewTexturedVertex(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& q) {
    // The size passed here must equal the floats written below and the vertex size of the
    // segment's flags, or a flush would cut the carried vertices at the wrong place.
    if (!make_room(ctx, 5)) return;
    float* w = ctx->writePosition;
    put_texture(w, u, v);
    put(w, q);
    finish_vertex(ctx, w);
}

// The vector is written as given, without normalizing it.
void ViewAddNormalPoint(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& q) {
    if (!make_room(ctx, 6)) return;
    float* w = ctx->writePosition;
    put(w, a);
    put(w, q);
    finish_vertex(ctx, w);
}

void ViewAddTangentsPoint(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& b, const base::Vec3& q) {
    if (!make_room(ctx, 9)) return;
    float* w = ctx->writePosition;
    put(w, a);
    put(w, b);
    put(w, q);
    finish_vertex(ctx, w);
}

void ViewAddTexNormalPoint(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& a, const base::Vec3& q) {
    if (!make_room(ctx, 8)) return;
    float* w = ctx->writePosition;
    put_texture(w, u, v);
    put(w, a);
    put(w, q);
    finish_vertex(ctx, w);
}

void ViewAddTexTangentsPoint(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& a, const base::Vec3& b,
                             const base::Vec3& q) {
    // With a 6-float header and a 100-float buffer, 8 vertices take 94 floats and the ninth forces
    // a flush: 8 are delivered, 28 floats carried, and this vertex brings the count to 39.
    if (!make_room(ctx, 11)) return;
    float* w = ctx->writePosition;
    put_texture(w, u, v);
    put(w, a);
    put(w, b);
    put(w, q);
    finish_vertex(ctx, w);
}
