// Clipping of collected segments against the six planes of the view.
#include "vhl/output_clipping.hpp"

#include <algorithm>
#include <cstring>

namespace {

using base::Vec3;

// Bounds the arrays below; s, the floats per vertex, must not exceed it, since the loops over s do
// not check.
constexpr int max_vertex_floats = 11;

/// One vertex in the segment's layout, as doubles; the position is the last three values.
struct ClipVertex {
    double v[max_vertex_floats];
};

Vec3 position_of(const float* vertex, int s) {
    return {vertex[s - 3], vertex[s - 2], vertex[s - 1]};
}
Vec3 position_of(const ClipVertex& c, int s) {
    return {c.v[s - 3], c.v[s - 2], c.v[s - 1]};
}

// Zero or more means inside, so a point on the plane itself is kept. The value is a true distance
// only for a unit normal, but the cuts use ratios of it, where the scale cancels.
double plane_distance(const VIEWCONTEXT& ctx, int plane, const Vec3& p) {
    return base::dot(p - ctx.clipPlanePoints[plane], ctx.clipPlaneNormals[plane]);
}

/// Appends s floats as one vertex of the caller's segment (clipping is off while this runs).
void append_vertex(VIEWCONTEXT* ctx, const float* vertex, int s) {
    // A full buffer is flushed once to make room. If there is still no room, or no buffer at all,
    // the vertex is dropped with the counters unchanged, so nFloats does not pass maxFloats.
    if (ctx->nFloats + s > ctx->maxFloats) ViewFlushSegment(ctx);
    if (ctx->nFloats + s > ctx->maxFloats || !ctx->writePosition) return;
    std::memcpy(ctx->writePosition, vertex, sizeof(float) * s);
    ctx->writePosition += s;
    ctx->nFloats += s;
    ctx->nVerts += 1;
}

void append_vertex(VIEWCONTEXT* ctx, const ClipVertex& c, int s) {
    float f[max_vertex_floats];
    for (int i = 0; i < s; ++i)
        f[i] = static_cast<float>(c.v[i]);
    append_vertex(ctx, f, s);
}

/// Starts the caller's segment with the header collected in the clip buffer.
void copy_header(VIEWCONTEXT* ctx) {
    const int h = ViewHeaderFloats(ctx->segmentFlags);
    if (!ctx->bufferStart) return;
    std::memcpy(ctx->bufferStart, ctx->clipBuffer, sizeof(float) * h);
    // The counts fall back to a bare header, so vertices still pending in the caller's segment
    // would be overwritten; the segment has to be ended or empty before this runs.
    ctx->nFloats = h;
    ctx->nVerts = 0;
    ctx->writePosition = ctx->bufferStart + h;
}

// Resumes the caller's segment where ViewClipFlush left it: the saved counts place the write
// position behind what is already there. These lines overwrite nVerts, so the number of collected
// vertices must be read first.
void to_caller_buffer(VIEWCONTEXT* ctx) {
    ctx->bufferStart = ctx->callerBuffer;
    ctx->maxFloats = ctx->callerMaxFloats;
    ctx->nFloats = ctx->savedFloats;
    ctx->nVerts = ctx->savedVerts;
    ctx->writePosition = ctx->bufferStart ? ctx->bufferStart + ctx->nFloats : nullptr;
    ctx->clipOn = 0;
}

void to_clip_buffer(VIEWCONTEXT* ctx) {
    ctx->bufferStart = ctx->writePosition = ctx->clipBuffer;
    ctx->maxFloats = VIEW_CLIP_BUFFER_FLOATS;
    ctx->nFloats = ctx->nVerts = 0;
    ctx->clipOn = 1;
}

ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, double t, int s) {
    ClipVertex r;
    for (int i = 0; i < s; ++i)
        r.v[i] = a.v[i] + t * (b.v[i] - a.v[i]);
    return r;
}

/// Cuts the triangle against planes plane … 0 and delivers each visible piece as its own segment.
void clip_triangle(VIEWCONTEXT* ctx, int plane, ClipVertex a, ClipVertex b, ClipVertex c, int s) {
    // Falling plane numbers let a cut-off piece go on with the planes still to be tested, as those
    // above it are already done.
    for (; plane >= 0; --plane) {
        ClipVertex t[3] = {a, b, c};
        double d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = plane_distance(*ctx, plane, position_of(t[k], s));
        const int negatives = (d[0] < 0) + (d[1] < 0) + (d[2] < 0);
        if (negatives == 0) continue;
        if (negatives == 3) return;
        // A is the vertex alone on its side; B and C follow it in cyclic order.
        int ia = 0;
        for (int k = 0; k < 3; ++k) {
            const bool kNeg = d[k] < 0;
            const bool n1 = d[(k + 1) % 3] < 0, n2 = d[(k + 2) % 3] < 0;
            if (kNeg != n1 && kNeg != n2) ia = k;
        }
        const int ib = (ia + 1) % 3, ic = (ia + 2) % 3;
        // Fractions run from A: distances 1 at A and -3 at B give 1 / 4, a quarter of the way to
        // B. A lies on the other side from B and C, so the divisor is not zero.
        const ClipVertex pab = lerp(t[ia], t[ib], d[ia] / (d[ia] - d[ib]), s);
        const ClipVertex pac = lerp(t[ia], t[ic], d[ia] / (d[ia] - d[ic]), s);
        if (d[ia] >= 0) {
            a = t[ia];
            b = pab;
            c = pac;
        } else {
            // With A outside, the rest is the quadrilateral pab, B, C, pac. One half is finished
            // by recursion and the other stays in this loop; both keep the winding of A, B, C.
            clip_triangle(ctx, plane - 1, pab, t[ic], pac, s);
            a = pab;
            b = t[ib];
            c = t[ic];
        }
    }
    copy_header(ctx);
    append_vertex(ctx, a, s);
    append_vertex(ctx, b, s);
    append_vertex(ctx, c, s);
    ViewEndSegment(ctx);
}

ClipVertex unpack(const float* vertex, int s) {
    ClipVertex c{};
    for (int i = 0; i < s; ++i)
        c.v[i] = vertex[i];
    return c;
}

/// Vertex i of a run of vertices of s floats each.
const float* vertex_at(const float* verts, int i, int s) {
    return verts + std::ptrdiff_t(i) * s;
}

void clip_polyline(VIEWCONTEXT* ctx, int vertexCount) {
    const int s = ViewFloatsPerVertex(ctx->segmentFlags);
    const float* verts = ctx->clipBuffer + ViewHeaderFloats(ctx->segmentFlags);
    bool emitting = true;
    // Starting as if an outside point came before keeps the first vertex from being joined to one
    // that does not exist.
    int previousCode = 1;
    for (int i = 0; i < vertexCount; ++i) {
        const float* v = vertex_at(verts, i, s);
        const int code = ViewOutsideCode(*ctx, position_of(v, s));
        if (emitting && code == 0) {
            append_vertex(ctx, v, s);
        } else if (previousCode != 0 || code != 0) {
            emitting = false;
            if (ctx->nVerts > 0) ViewEndSegment(ctx);
            // Equal codes here mean that both ends are outside the same plane, so the line cannot
            // be visible. Otherwise it is cut and delivered alone, even when only one end is
            // outside.
            if (i > 0 && previousCode != code)
                ViewClipLine(ctx, position_of(vertex_at(verts, i - 1, s), s), position_of(v, s));
        } else {
            // Both ends are inside but the polyline was interrupted, so a new one starts with the
            // previous point, which has not been written as a vertex of an uncut run.
            ViewBeginSegment(ctx, ctx->segmentFlags, ctx->minVerts);
            append_vertex(ctx, vertex_at(verts, i - 1, s), s);
            append_vertex(ctx, v, s);
            emitting = true;
        }
        previousCode = code;
    }
}

void clip_strip(VIEWCONTEXT* ctx, int vertexCount) {
    const int s = ViewFloatsPerVertex(ctx->segmentFlags);
    const float* verts = ctx->clipBuffer + ViewHeaderFloats(ctx->segmentFlags);
    // After a flush the caller's segment may already hold vertices; the header is written only
    // when it is empty, so that they survive.
    if (ctx->nVerts == 0) copy_header(ctx);
    bool emitting = true;
    int code2 = 1, code1 = 1; // codes of the two vertices before this one
    for (int i = 0; i < vertexCount; ++i) {
        const float* v = vertex_at(verts, i, s);
        const int code = ViewOutsideCode(*ctx, position_of(v, s));
        if (emitting && code == 0) {
            // While the strip is unbroken, its vertices pass straight through and keep their index
            // parity, and with it the winding.
            append_vertex(ctx, v, s);
        } else if (code2 != 0 || code1 != 0 || code != 0 || i % 2 != 0) {
            if (emitting) {
                emitting = false;
                ViewEndSegment(ctx);
            }
            // Three equal nonzero codes put the whole triangle outside one plane. Different codes
            // still need the cut, as a triangle can cross the view with all its corners outside.
            if (i >= 2 && !(code2 == code1 && code1 == code && code != 0)) {
                const float* v2 = vertex_at(verts, i - 2, s);
                const float* v1 = vertex_at(verts, i - 1, s);
                // An odd triangle of a strip winds the other way round.
                if (i % 2 != 0)
                    clip_triangle(ctx, ctx->clipPlaneCount - 1, unpack(v1, s), unpack(v2, s), unpack(v, s),
                                  s);
                else
                    clip_triangle(ctx, ctx->clipPlaneCount - 1, unpack(v2, s), unpack(v1, s), unpack(v, s),
                                  s);
            }
        } else {
            // A strip restarts only at an even i, where its first triangle has the normal winding.
            // If vertex 2 was outside, triangle 3, 4, 5 goes out alone and the strip resumes with
            // 4, 5, 6.
            copy_header(ctx);
            append_vertex(ctx, vertex_at(verts, i - 2, s), s);
            append_vertex(ctx, vertex_at(verts, i - 1, s), s);
            append_vertex(ctx, v, s);
            emitting = true;
        }
        code2 = code1;
        code1 = code;
    }
}

} // namespace

int ViewOutsideCode(const VIEWCONTEXT& ctx, const Vec3& p) {
    // The negated test makes a NaN distance count as outside.
    for (int i = 0; i < ctx.clipPlaneCount; ++i)
        if (!(plane_distance(ctx, i, p) >= 0)) return i + 1;
    return 0;
}

void ViewClipLine(VIEWCONTEXT* ctx, const Vec3& p0, const Vec3& p1) {
    // The visible part is the range tIn to tOut along p0 to p1, narrowed by each plane. Distances
    // -1 and 3 raise tIn to 0.25; 3 and -1 lower tOut to 0.75.
    double tIn = 0, tOut = 1;
    for (int i = 0; i < ctx->clipPlaneCount; ++i) {
        const double d0 = plane_distance(*ctx, i, p0), d1 = plane_distance(*ctx, i, p1);
        if (d0 < 0 && d1 < 0) return;
        if (d0 < 0)
            tIn = std::max(tIn, d0 / (d0 - d1));
        else if (d1 < 0)
            tOut = std::min(tOut, d0 / (d0 - d1));
    }
    // An empty range, or one shrunk to a single point, writes nothing.
    if (!(tOut > tIn)) return;
    ViewBeginSegment(ctx, ctx->segmentFlags, 2);
    const Vec3 a = p0 + (p1 - p0) * tIn, b = p0 + (p1 - p0) * tOut;
    ViewAddPoint(ctx, a);
    ViewAddPoint(ctx, b);
    ViewEndSegment(ctx);
}

void ViewClipBuffer(VIEWCONTEXT* ctx, int vertexCount) {
    if (ctx->clipPlaneCount <= 0 || vertexCount <= 0) return;
    if (ctx->minVerts <= 2)
        clip_polyline(ctx, vertexCount);
    else
        clip_strip(ctx, vertexCount);
}

void ViewClipSegment(VIEWCONTEXT* ctx) {
    const int collected = ctx->nVerts;
    to_caller_buffer(ctx);
    ViewClipBuffer(ctx, collected);
    ViewEndSegment(ctx);
    to_clip_buffer(ctx);
    // The next segment must not resume from the counts of this one.
    ctx->savedFloats = ctx->savedVerts = 0;
}

void ViewClipFlush(VIEWCONTEXT* ctx) {
    const int collected = ctx->nVerts;
    const int s = ViewFloatsPerVertex(ctx->segmentFlags);
    const int h = ViewHeaderFloats(ctx->segmentFlags);
    const bool strip = ctx->contextType >= VIEW_CONTEXT_FACETS;
    // A strip is clipped up to an even count, so that the first vertex carried over keeps an even
    // index and the winding holds. From 7 vertices 6 are clipped and 4, 5, 6 carried; from 8 all
    // are clipped and 6, 7 carried.
    const int clipped = strip && collected % 2 != 0 ? collected - 1 : collected;
    to_caller_buffer(ctx);
    ViewClipBuffer(ctx, clipped);
    ctx->savedFloats = ctx->nFloats;
    ctx->savedVerts = ctx->nVerts;
    // Carry the continuation over: the header and the last two (or three) vertices of a strip, the
    // last point of a polyline.
    const int keep = std::min(collected, strip ? (clipped == collected ? 2 : 3) : 1);
    const int headerKept = strip ? h : 0;
    // Source and target may overlap, hence memmove.
    std::memmove(ctx->clipBuffer + headerKept, vertex_at(ctx->clipBuffer + h, collected - keep, s),
                 sizeof(float) * std::size_t(keep) * std::size_t(s));
    ctx->bufferStart = ctx->clipBuffer;
    ctx->maxFloats = VIEW_CLIP_BUFFER_FLOATS;
    ctx->clipOn = 1;
    ctx->nVerts = keep;
    ctx->nFloats = headerKept + keep * s;
    ctx->writePosition = ctx->clipBuffer + ctx->nFloats;
}
