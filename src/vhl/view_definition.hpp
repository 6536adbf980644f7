// The view for which a tessellation context measures chord tolerances and clips its output.
//
// Camera model: for a model point p, c = (x·(p − eye), y·(p − eye), d·(p − eye)) with x, y, d the
// columns of VIEWCONTEXT::rotation (x to the right, y downwards, d the unit view direction). With
// eyePointPixels (ex, ey, ez) the point maps to pixel (ex + c.x·s, ey + c.y·s), where s = −ez / c.z in
// perspective (points with c.z ≤ 0 are behind the eye) and s = scaleWorldToPixels in a parallel view.
// s is also the number of pixels per model unit at that depth.
//
// Clip planes 0..3 are the sides through the window grown by one pixel on every side (left, bottom,
// right, top), 4 the near and 5 the far plane; normals point into the view volume.
#pragma once

#include <cstdint>

#include "base/vec.hpp"
#include "vhl/view_context.hpp"

/// Sets a perspective view. Returns 1 when accepted, 0 when refused (with a warning); a refused view
/// leaves the context without a view. eyePointPixels.z is minus the eye-to-window distance in pixels.
std::int32_t ViewSetPerspective(VIEWCONTEXT* ctx, const base::Vec3& eyePoint, const base::Vec3& viewDirection,
                                const base::Vec3& upVector, double nearClipDistance, double farClipDistance,
                                const base::Vec3& eyePointPixels, std::int16_t xPixels, std::int16_t yPixels,
                                double pixelAspectRatio);

/// Sets a parallel view with scaleWorldToPixels pixels per model unit; otherwise as ViewSetPerspective.
std::int32_t ViewSetOrthographic(VIEWCONTEXT* ctx, const base::Vec3& eyePoint,
                                 const base::Vec3& viewDirection, const base::Vec3& upVector,
                                 double nearClipDistance, double farClipDistance,
                                 const base::Vec3& eyePointPixels, std::int16_t xPixels, std::int16_t yPixels,
                                 double scaleWorldToPixels, double pixelAspectRatio);

/// Checks the stored view and builds the derived axes and clip planes. 1 when valid.
std::int32_t ViewValidate(VIEWCONTEXT* ctx);

/// Camera coordinates (x right, y down, z depth along the view direction) of a model point.
base::Vec3 ViewCameraPoint(const VIEWCONTEXT& ctx, const base::Vec3& p);

/// Pixels per model unit at model point p: scaleWorldToPixels in a parallel view; in perspective
/// −eyePointPixels.z / depth, or 0 when p is on or behind the eye plane.
double ViewPixelsPerUnit(const VIEWCONTEXT& ctx, const base::Vec3& p);

/// Pixel position (x, y) and depth (z, model units along the view direction) of a model point. In
/// perspective a point on or behind the eye plane gives a non-finite position.
base::Vec3 ViewProjectPoint(const VIEWCONTEXT& ctx, const base::Vec3& p);
