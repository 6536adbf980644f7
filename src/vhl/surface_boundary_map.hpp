// Parameters of model-space boundary points on a surface whose boundary is also given in parameter
// space piece for piece: each point is placed by walking along the surface images of the piece's
// stroked parameter points and improving the guess by one projection step.
#pragma once

#include <algorithm>

#include "base/vec.hpp"

namespace vhl {

inline base::Vec2 clamp_unit(base::Vec2 p) {
    return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

/// Surface needs point(u, v) -> Vec3 and point_derivs(u, v, P, Pu, Pv). The n model points of a piece
/// get their parameters in out, clamped to just inside the unit square.
template <typename Surface>
void map_boundary_piece(Surface& ev, int n, const base::Vec3* model, const base::Vec2* stroked,
                        base::Vec2* out) {
    int k = 1;
    double previous_t = -1;
    for (int x = 0; x < n; ++x) {
        const base::Vec3& X = model[x];
        base::Vec2 g = stroked[n - 1];
        while (k < n) {
            base::Vec2 q0 = clamp_unit(stroked[k - 1]), q1 = clamp_unit(stroked[k]);
            base::Vec3 s0 = ev.point(q0.x, q0.y), s1 = ev.point(q1.x, q1.y);
            base::Vec3 seg = s1 - s0;
            double len2 = dot(seg, seg);
            if (len2 == 0) {
                ++k;
                previous_t = -1;
                continue;
            }
            base::Vec3 d = X - s0;
            double t = dot(d, seg) / len2;
            if (dot(d, d) > len2 || t < previous_t) {
                ++k;
                previous_t = -1;
                continue;
            }
            g = t <= 0 ? q0
                       : (t >= 1 ? q1 : base::Vec2{(1 - t) * q0.x + t * q1.x, (1 - t) * q0.y + t * q1.y});
            g = clamp_unit(g);
            base::Vec3 Q, Pu, Pv;
            ev.point_derivs(g.x, g.y, Q, Pu, Pv);
            base::Vec3 r = X - Q;
            double su = dot(Pu, Pu), sv = dot(Pv, Pv);
            base::Vec2 candidate =
                clamp_unit({g.x + (su > 0 ? dot(r, Pu) / su : 0), g.y + (sv > 0 ? dot(r, Pv) / sv : 0)});
            base::Vec3 C = ev.point(candidate.x, candidate.y);
            if (dot(X - C, X - C) < dot(r, r)) g = candidate;
            if (t >= 1) {
                ++k;
                previous_t = -1;
            } else {
                previous_t = t;
            }
            break;
        }
        out[x] = {std::clamp(g.x, 1e-11, 0.99999999999), std::clamp(g.y, 1e-11, 0.99999999999)};
    }
}

} // namespace vhl
