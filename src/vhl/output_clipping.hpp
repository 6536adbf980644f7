// Output clipping against the view volume.
//
// With clipping on (ViewOutputClipEnable) a context collects each segment in its own clip buffer and
// writes only what lies inside the six clip planes of the view into the caller's buffer, still through
// the output protocol. Polylines are clipped segment by segment; strips keep streaming while whole
// triangles are inside, and each triangle that crosses a plane is cut and delivered as a segment of its
// own. Only the output protocol calls these.
#pragma once

#include "base/vec.hpp"
#include "vhl/view_context.hpp"

/// End of a segment collected with clipping on.
void ViewClipSegment(VIEWCONTEXT* ctx);
/// The clip buffer is full in the middle of a segment.
void ViewClipFlush(VIEWCONTEXT* ctx);
/// Clips the first vertexCount vertices of the clip buffer into the caller's buffer.
void ViewClipBuffer(VIEWCONTEXT* ctx, int vertexCount);
/// Clips one line segment and delivers the visible part as a two-point polyline.
void ViewClipLine(VIEWCONTEXT* ctx, const base::Vec3& p0, const base::Vec3& p1);

/// Outside code of a point: 0 inside every plane, else 1 + the first plane it is outside of.
int ViewOutsideCode(const VIEWCONTEXT& ctx, const base::Vec3& p);
