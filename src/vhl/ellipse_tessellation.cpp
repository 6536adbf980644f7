// Full ellipses as outlines or filled discs.
#include <cmath>
#include <string>

#include "vhl/curve_stroking.hpp"
#include "vhl/view_drawing.hpp"

// Strokes a full ellipse into the context's work points and sends it as one segment: an outline
// for contexts up to wire mesh, a filled strip for the rest. A readiness check that warns under
// the caller's name comes first; the later checks return without a warning of their own. Outline
// and strip read the same stroked points, so they share one boundary.
bool ViewDrawingReady(const VIEWCONTEXT* ctx, const char* name) {
    if (!ViewContextValid(ctx)) {
        ViewWarning(std::string(name) + ", VIEWCONTEXT invalid");
        return false;
    }
    if (!(ctx->options & VIEW_DEFINED)) {
        ViewWarning(std::string(name) + ", view not defined");
        return false;
    }
    return true;
}

void viewGEllipse(VIEWCONTEXT* ctx, const GEllipse& e) {
    using base::Vec3;
    if (!ViewDrawingReady(ctx, "viewGEllipse")) return;
    if (!ViewPointsDrawable(&e.normal, 1)) return; // it becomes the facet normal
    std::int32_t n = ViewEllipseCount(ctx, e);
    // The stroke count is cut to what the grown array reports; below three points nothing is
    // drawn.
    n = std::min(n, ViewGrowVertexArray(ctx, n));
    if (n < 3) return;
    Vec3* P = ctx->workPoints;
    ViewStrokeEllipse(e, n, P, nullptr);
    if (!ViewPointsDrawable(P, n)) return;

    if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
        ViewBeginSegment(ctx, 0, 2);
        for (std::int32_t i = 0; i < n; ++i)
            ViewAddPoint(ctx, P[i]);
        ViewEndSegment(ctx);
        return;
    }

    const bool textured = ctx->options & VIEW_TEXTURE;
    const double a = base::length(e.majorAxis);
    const double b = a * e.ratio;
    const Vec3 M = base::normalized(e.majorAxis);
    const Vec3 A = base::normalized(base::cross(e.normal, M));
    double F = 0;
    if (ctx->options & VIEW_TEXTURE_SIZE)
        F = 1.0 / ctx->textureSize.y;
    else if (b != 0)
        F = 1.0 / (2 * b);

    std::int32_t flags = textured ? EOS_TEXTURE : 0;
    if (ctx->contextType == VIEW_CONTEXT_SHADED) flags |= EOS_FACET_NORMAL;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED) flags |= EOS_FACET_FRAME;
    ViewBeginSegment(ctx, flags, 3);
    if (ctx->contextType == VIEW_CONTEXT_SHADED) ViewWriteHeader(ctx, -e.normal);
    // For a major axis perpendicular to the normal these two axes cross to −normal, which agrees
    // with the shaded header.
    if (ctx->contextType == VIEW_CONTEXT_MAPPED)
        ViewWriteHeader(ctx, M, base::normalized(base::cross(M, e.normal)));

    // Zig-zag from both ends of the stroked outline towards its middle.
    std::int32_t front = 0, back = n - 1;
    // With n = 5 the order is P0, P4, P1, P3, P2.
    for (std::int32_t k = 0; k < n; ++k) {
        const Vec3& p = (k % 2 == 0) ? P[front++] : P[back--];
        if (textured) {
            const Vec3 d = p - e.centre;
            // One factor serves both axes: with a = 2, b = 1 and no texture size, F is 0.5, u runs
            // from 0 to 2 and v from 0 to 1.
            double u = (base::dot(d, M) + a) * F, v = (base::dot(d, A) + b) * F;
            // A sliver of an ellipse has no texture scale.
            if (!(std::fabs(u) <= VIEW_MAX_COORDINATE && std::fabs(v) <= VIEW_MAX_COORDINATE)) u = v = 0;
            ViewTexturedVertex(ctx, u, v, p);
        } else {
            ViewAddPoint(ctx, p);
        }
    }
    ViewEndSegment(ctx);
}
