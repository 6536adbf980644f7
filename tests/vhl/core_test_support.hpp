// Shared fixtures of the tessellation library tests: a context with a view, a segment recorder that
// turns strips into triangles, and a warning catcher.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "vhl/view_context.hpp"
#include "vhl/view_definition.hpp"

namespace vhltest {

using base::Vec3;

/// One delivered segment, as given to the end-of-segment function.
struct Segment {
    std::int32_t flags = 0;
    std::vector<float> header;
    std::vector<std::vector<float>> vertices; ///< each in the segment's layout
    Vec3 position(int i) const {
        const auto& v = vertices[i];
        const std::size_t n = v.size();
        return {v[n - 3], v[n - 2], v[n - 1]};
    }
};

struct Triangle {
    std::array<Vec3, 3> p;
};

/// Records every segment delivered; strips are joined across flushes into triangles.
struct Recorder {
    std::vector<Segment> segments;
    std::vector<float> buffer;
    bool strips = true;

    explicit Recorder(int floats = 6000) : buffer(floats) {}

    static void eos(VIEWCONTEXT*, std::int32_t nFloats, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<Recorder*>(user);
        Segment seg;
        seg.flags = flags;
        const int h = ViewHeaderFloats(flags), s = ViewFloatsPerVertex(flags);
        EXPECT_EQ(nFloats, h + nVerts * s);
        const float* f = self->buffer.data();
        seg.header.assign(f, f + h);
        for (int i = 0; i < nVerts; ++i)
            seg.vertices.emplace_back(f + h + i * s, f + h + (i + 1) * s);
        self->segments.push_back(std::move(seg));
    }

    void attach(VIEWCONTEXT* ctx) {
        ViewSetOutputBuffer(ctx, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        ViewSetEOSFunction(ctx, &Recorder::eos, this);
    }

    /// Triangles of all strip segments, each with the winding of its place in the strip; a segment of
    /// an even vertex count whose successor repeats its last two vertices is joined with it.
    std::vector<Triangle> triangles(bool dropDegenerate = true) const {
        std::vector<Triangle> out;
        for (const Segment& seg : segments) {
            for (std::size_t i = 2; i < seg.vertices.size(); ++i) {
                Triangle t{{seg.position(i - 2), seg.position(i - 1), seg.position(i)}};
                if (i % 2 != 0) std::swap(t.p[0], t.p[1]);
                if (dropDegenerate && area(t) == 0.0) continue;
                out.push_back(t);
            }
        }
        return out;
    }

    static Vec3 cross_of(const Triangle& t) { return base::cross(t.p[1] - t.p[0], t.p[2] - t.p[0]); }
    static double area(const Triangle& t) { return 0.5 * base::length(cross_of(t)); }
};

/// True when every header value and vertex number the recorder received is finite.
inline bool all_finite(const Recorder& rec) {
    for (const Segment& s : rec.segments) {
        for (float f : s.header)
            if (!std::isfinite(f)) return false;
        for (const auto& v : s.vertices)
            for (float f : v)
                if (!std::isfinite(f)) return false;
    }
    return true;
}

/// Joins flushed pieces of strips: a piece that starts with the last two vertices of the previous one
/// continues it. Used to compare strips independent of the buffer size.
inline std::vector<Segment> join_pieces(const std::vector<Segment>& in, int keep) {
    std::vector<Segment> out;
    for (const Segment& seg : in) {
        if (!out.empty() && seg.vertices.size() >= static_cast<std::size_t>(keep) &&
            out.back().vertices.size() >= static_cast<std::size_t>(keep)) {
            const auto& prev = out.back().vertices;
            bool continues = true;
            for (int k = 0; k < keep; ++k)
                if (prev[prev.size() - keep + k] != seg.vertices[k]) continues = false;
            if (continues) {
                out.back().vertices.insert(out.back().vertices.end(), seg.vertices.begin() + keep,
                                           seg.vertices.end());
                continue;
            }
        }
        out.push_back(seg);
    }
    return out;
}

/// Captures library warnings for the life of the object.
struct WarningCatcher {
    std::vector<std::string> texts;
    WarningCatcher() {
        ViewSetWarningSink({[this](std::string_view t) { texts.emplace_back(t); }, {}});
    }
    ~WarningCatcher() { ViewSetWarningSink({}); }
    /// Drained texts since the last call.
    std::vector<std::string> take() {
        ViewWarningDrain();
        auto out = std::move(texts);
        texts.clear();
        return out;
    }
};

/// A parallel view looking down −z at the origin: scale pixels per unit, window w × h centred.
inline bool parallel_view(VIEWCONTEXT* ctx, double scale, std::int16_t w = 640, std::int16_t h = 480) {
    return ViewSetOrthographic(ctx, {0, 0, 100}, {0, 0, -1}, {0, 1, 0}, 1, 1000, {w / 2.0, h / 2.0, -1000}, w,
                               h, scale, 1.0) == 1;
}

/// A perspective view from eye looking at the origin, d pixels from eye to window.
inline bool perspective_view(VIEWCONTEXT* ctx, const Vec3& eye, double d, std::int16_t w = 640,
                             std::int16_t h = 480) {
    const Vec3 dir = -eye;
    Vec3 up{0, 0, 1};
    if (base::length(base::cross(up, dir)) < 1e-9 * base::length(dir)) up = {0, 1, 0};
    return ViewSetPerspective(ctx, eye, dir, up, 0.01, 1e6, {w / 2.0, h / 2.0, -d}, w, h, 1.0) == 1;
}

/// RAII context.
struct Context {
    VIEWCONTEXT* ctx;
    explicit Context(std::int16_t type) : ctx(ViewAllocateFacetContext(type)) {}
    ~Context() { ViewFreeContext(ctx); }
    VIEWCONTEXT* operator->() const { return ctx; }
    operator VIEWCONTEXT*() const { return ctx; }
};

} // namespace vhltest
