// Setting and validating the view of a context, and the camera mapping.
#include "vhl/view_definition.hpp"

#include <cmath>
#include <limits>

namespace {

using base::Vec3;

// An exact test: a very short vector still passes as non-zero, and a NaN component makes the
// result false.
bool is_zero(const Vec3& v) {
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

void store_view(VIEWCONTEXT* ctx, const Vec3& eyePoint, const Vec3& viewDirection, const Vec3& upVector,
                double nearClip, double farClip, const Vec3& eyePointPixels, std::int16_t xPixels,
                std::int16_t yPixels, double pixelAspectRatio) {
    // Both bits go first, so a view refused later leaves the context without one.
    // scaleWorldToPixels is not stored here; each setter must write it before calling
    // ViewValidate.
    ctx->options &= static_cast<std::uint16_t>(~(VIEW_DEFINED | VIEW_PERSPECTIVE));
    ctx->eyePoint = eyePoint;
    ctx->viewDirection = viewDirection;
    ctx->upVector = upVector;
    ctx->nearClipDistance = nearClip;
    ctx->farClipDistance = farClip;
    ctx->eyePointPixels = eyePointPixels;
    ctx->xPixels = xPixels;
    ctx->yPixels = yPixels;
    ctx->pixelAspectRatio = pixelAspectRatio;
}

/// The first failed check's message, or null when the stored view is acceptable.
const char* view_fault(const VIEWCONTEXT& c) {
    // The tests read !(a > b) rather than a <= b because a comparison with NaN is false, so a NaN
    // in these numbers is refused too.
    if (!(c.nearClipDistance > 0)) return "view nearClipDistance must be positive";
    if (!(c.farClipDistance > 0)) return "view farClipDistance must be positive";
    if (!(c.farClipDistance > c.nearClipDistance)) return "view farClip must be greater than nearClip";
    if (!(c.scaleWorldToPixels > 0)) return "view scaleWorldToPixels must be positive";
    if (!(c.pixelAspectRatio > 0)) return "view pixelAspectRatio must be positive";
    if (!(c.eyePointPixels.z < 0)) return "view eyePointPixels.z must be negative";
    if (!(c.xPixels >= 1 && c.yPixels >= 1)) return "view xPixels and yPixels must be positive";
    if (is_zero(c.viewDirection)) return "view has zero view direction";
    if (is_zero(c.upVector)) return "view has zero up vector";
    // The zero tests above must come first, since this divides by the length. The cross product is
    // the right axis that ViewValidate normalizes; it vanishes when up and direction are parallel.
    const Vec3 d = c.viewDirection / base::length(c.viewDirection);
    if (is_zero(base::cross(-c.upVector, d))) return "view direction and up not independent";
    return nullptr;
}

/// Non-finite positions or directions would make every later test meaningless.
bool view_finite(const VIEWCONTEXT& c) {
    const Vec3 vs[] = {c.eyePoint, c.viewDirection, c.upVector, c.eyePointPixels};
    for (const Vec3& v : vs)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    // nearClipDistance needs no test of its own: view_fault has run before and left 0 < near <
    // far, so a finite far distance bounds it.
    return std::isfinite(c.farClipDistance) && std::isfinite(c.scaleWorldToPixels) &&
           std::isfinite(c.pixelAspectRatio);
}

} // namespace

std::int32_t ViewValidate(VIEWCONTEXT* ctx) {
    VIEWCONTEXT& c = *ctx;
    if (const char* fault = view_fault(c)) {
        ViewWarning(fault);
        return 0;
    }
    if (!view_finite(c)) {
        ViewWarning("view has non-finite values");
        return 0;
    }
    // Both checks return before anything derived is written, so a refused view leaves the rotation
    // and clip planes of an earlier one in place. Only VIEW_DEFINED, set by the callers on
    // success, tells that they match the stored view.
    const Vec3 d = c.viewDirection / base::length(c.viewDirection);
    // Up need not be perpendicular to the direction, because y is rebuilt from d and x. With up
    // (0, 1, 0) and direction (0, 0, -1), x is (1, 0, 0) and y is (0, -1, 0), which points down.
    const Vec3 x = base::normalized(base::cross(-c.upVector, d));
    const Vec3 y = base::normalized(base::cross(d, x));
    for (int r = 0; r < 3; ++r) {
        c.rotation.m[r][0] = x[r];
        c.rotation.m[r][1] = y[r];
        c.rotation.m[r][2] = d[r];
    }

    const double w = c.xPixels, h = c.yPixels;
    // The corners run top left, bottom left, bottom right, top right. This order fixes both the
    // plane numbering and the inward side of the normals; reversing it would turn the four side
    // normals outward.
    const double corners[4][2] = {{-1, -1}, {-1, h + 1}, {w + 1, h + 1}, {w + 1, -1}};
    const Vec3& e = c.eyePointPixels;
    Vec3 rays[5];
    for (int i = 0; i < 4; ++i) {
        // The aspect ratio shrinks or widens the window about its centre. With w = 800 and a ratio
        // of 2, the corners at -1 and 801 move to 199.5 and 600.5.
        const double cx = (corners[i][0] - w / 2) / c.pixelAspectRatio + w / 2;
        // The ray from the eye to the corner, in pixels. e.z is negative, so -e.z steps forward
        // along d to the window.
        rays[i] = x * (cx - e.x) + y * (corners[i][1] - e.y) + d * (-e.z);
    }
    // Repeating the first ray lets side 3 join the last corner to the first.
    rays[4] = rays[0];
    const bool perspective = c.options & VIEW_PERSPECTIVE;
    for (int i = 0; i < 4; ++i) {
        if (perspective) {
            // In perspective the four sides meet in the eye, so it serves as the point of each
            // plane.
            c.clipPlanePoints[i] = c.eyePoint;
            c.clipPlaneNormals[i] = base::normalized(base::cross(rays[i + 1] - rays[i], rays[i]));
        } else {
            // Dividing by the scale turns pixels into model units. The sides run parallel to d, so
            // the depth part of the rays does not affect them.
            const Vec3 q0 = c.eyePoint + rays[i] / c.scaleWorldToPixels;
            const Vec3 q1 = c.eyePoint + rays[i + 1] / c.scaleWorldToPixels;
            c.clipPlanePoints[i] = q0;
            c.clipPlaneNormals[i] = base::normalized(base::cross(q1 - q0, d));
        }
    }
    // The opposite normals keep the depths between near and far: with 1 and 100, a point at depth
    // 50 lies 49 inside one plane and 50 inside the other.
    c.clipPlanePoints[4] = c.eyePoint + d * c.nearClipDistance;
    c.clipPlaneNormals[4] = d;
    c.clipPlanePoints[5] = c.eyePoint + d * c.farClipDistance;
    c.clipPlaneNormals[5] = -d;
    c.clipPlaneCount = 6;
    return 1;
}

std::int32_t ViewSetPerspective(VIEWCONTEXT* ctx, const Vec3& eyePoint, const Vec3& viewDirection,
                                const Vec3& upVector, double nearClipDistance, double farClipDistance,
                                const Vec3& eyePointPixels, std::int16_t xPixels, std::int16_t yPixels,
                                double pixelAspectRatio) {
    if (!ViewContextValid(ctx)) {
        ViewWarning("ViewSetPerspective, invalid VIEWCONTEXT");
        return 0;
    }
    store_view(ctx, eyePoint, viewDirection, upVector, nearClipDistance, farClipDistance, eyePointPixels,
               xPixels, yPixels, pixelAspectRatio);
    // This must come after store_view, which clears the bit, and before ViewValidate, which
    // chooses the side planes by it.
    ctx->options |= VIEW_PERSPECTIVE;
    // A positive placeholder that passes the scale check; in perspective the scale is derived from
    // depth instead.
    ctx->scaleWorldToPixels = 1.0;
    if (!ViewValidate(ctx)) return 0;
    ctx->options |= VIEW_DEFINED;
    return 1;
}

std::int32_t ViewSetOrthographic(VIEWCONTEXT* ctx, const Vec3& eyePoint, const Vec3& viewDirection,
                                 const Vec3& upVector, double nearClipDistance, double farClipDistance,
                                 const Vec3& eyePointPixels, std::int16_t xPixels, std::int16_t yPixels,
                                 double scaleWorldToPixels, double pixelAspectRatio) {
    if (!ViewContextValid(ctx)) {
        ViewWarning("ViewSetOrthographic, invalid VIEWCONTEXT");
        return 0;
    }
    store_view(ctx, eyePoint, viewDirection, upVector, nearClipDistance, farClipDistance, eyePointPixels,
               xPixels, yPixels, pixelAspectRatio);
    // Set before validation, which checks the scale and divides the corner rays by it.
    ctx->scaleWorldToPixels = scaleWorldToPixels;
    if (!ViewValidate(ctx)) return 0;
    ctx->options |= VIEW_DEFINED;
    return 1;
}

Vec3 ViewCameraPoint(const VIEWCONTEXT& ctx, const Vec3& p) {
    const Vec3 v = p - ctx.eyePoint;
    return {base::dot(ctx.rotation.column(0), v), base::dot(ctx.rotation.column(1), v),
            base::dot(ctx.rotation.column(2), v)};
}

double ViewPixelsPerUnit(const VIEWCONTEXT& ctx, const Vec3& p) {
    if (!(ctx.options & VIEW_PERSPECTIVE)) return ctx.scaleWorldToPixels;
    const double depth = base::dot(p - ctx.eyePoint, ctx.rotation.column(2));
    // With eyePointPixels.z = -1000 and depth 50 this gives 20 pixels per unit. Callers that
    // divide by the result must allow for 0.
    return depth > 0 ? -ctx.eyePointPixels.z / depth : 0.0;
}

Vec3 ViewProjectPoint(const VIEWCONTEXT& ctx, const Vec3& p) {
    const Vec3 c = ViewCameraPoint(ctx, p);
    double s = ctx.scaleWorldToPixels;
    if (ctx.options & VIEW_PERSPECTIVE) {
        // The negated test also catches a NaN depth, and it prevents a division by zero below.
        if (!(c.z > 0)) {
            const double inf = std::numeric_limits<double>::infinity();
            return {inf, inf, c.z};
        }
        s = -ctx.eyePointPixels.z / c.z;
    }
    // With eyePointPixels (400, 300, -1000), the camera point (2, -1, 50) has s = 20 and lands on
    // pixel (440, 280), with its depth kept at 50.
    return {ctx.eyePointPixels.x + c.x * s, ctx.eyePointPixels.y + c.y * s, c.z};
}
