// Boxes as six quadrilateral faces, each drawn as a plane with one closed boundary: the scenes of the
// hidden-line tests and of the picture driver.
#pragma once

#include <vector>

#include "vhl/view_drawing.hpp"

namespace vhlbox {

struct Quad {
    base::Vec3 p[4];
};

/// The six faces of a box of half-sizes `half` about the origin; `place` maps each corner into the
/// scene (a turn and a move).
template <class Place> std::vector<Quad> box_faces(const base::Vec3& half, Place place) {
    std::vector<Quad> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            Quad q;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                base::Vec3 c;
                c[axis] = side * half[axis];
                c[u] = su[k] * half[u];
                c[v] = sv[k] * half[v];
                q.p[k] = place(c);
            }
            faces.push_back(q);
        }
    return faces;
}

/// Draws a face as a plane bounded by its closed outline.
inline void draw_face(VIEWCONTEXT* ctx, const Quad& q) {
    const GLineString s{q.p, 4, GCURVE_CLOSED, 0};
    const GCurve c{&s, GCURVE_LINE_STRING};
    const GPlaneLoop loop{&c, 1};
    viewGPlane(ctx, GPlane{q.p[0], {}, q.p[1] - q.p[0], &loop, 1, 0});
}

} // namespace vhlbox
