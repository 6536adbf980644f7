// Small steps the draw methods share: the thread's recording context, the object's symbology, the
// orientation test of stored normals and the step angles of half rings.
#pragma once

#include <cmath>
#include <numbers>

#include "base/vec.hpp"
#include "platform/gl_recorder.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/thread_state_access.hpp"
#include "pn/shapes/segment_count.hpp"

namespace draw_detail {

inline platform::gl_recorder& gl() {
    return *draw_state().gl;
}

/// The object's symbology; objects placed without one draw in the default record.
inline const symbology_record& symbology_of(const display_object& object) {
    static const symbology_record fallback{};
    return object.symbology ? *object.symbology : fallback;
}

/// Negates the normal in place when it faces away from `eye` seen from `point` (double precision).
inline void turn_towards(base::Vec3f& normal, const base::Vec3f& eye, const base::Vec3f& point) {
    const double d = double(normal.x) * (double(eye.x) - point.x) +
                     double(normal.y) * (double(eye.y) - point.y) +
                     double(normal.z) * (double(eye.z) - point.z);
    if (d < 0) normal = -normal;
}

/// cos and sin of pi / h for half rings: the tables up to 36 steps, computed beyond.
inline void half_step(int h, float& c, float& s) {
    if (h <= 36) {
        c = step_cos(2 * h);
        s = step_sin(2 * h);
    } else {
        const double a = std::numbers::pi / h;
        c = float(std::cos(a));
        s = float(std::sin(a));
    }
}

/// Fills `e` with the ellipse of the given centre, axes and radii (in double precision, stored as
/// float), drawn in `sym` and belonging to `membership`; the normal is left as it stands.
inline void set_ellipse_at(ellipse_object& e, const base::Vec3& centre, const base::Vec3& axis_u,
                           const base::Vec3& axis_v, double radius_u, double radius_v, symbology_record& sym,
                           dset_membership* membership) {
    e.g.centre = {float(centre.x), float(centre.y), float(centre.z)};
    e.g.axis_u = {float(axis_u.x), float(axis_u.y), float(axis_u.z)};
    e.g.axis_v = {float(axis_v.x), float(axis_v.y), float(axis_v.z)};
    e.g.radius_u = float(radius_u);
    e.g.radius_v = float(radius_v);
    e.symbology = &sym;
    e.membership = membership;
}

inline void send(platform::gl_recorder& rec, const base::Vec3f& n, const base::Vec3f& v) {
    rec.normal(n.x, n.y, n.z);
    rec.vertex(v.x, v.y, v.z);
}

} // namespace draw_detail
