/*
 * Applies a move to points and directions, and tests a box against planes through the one corner
 * that decides each plane.
 */
#include "pn/shapes/geometry.hpp"

base::Vec3f move_point(const move_matrix& m, const base::Vec3f& p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Leaves out the fourth column, so a translation does not change a direction; the result is not
// normalised.
base::Vec3f move_direction(const move_matrix& m, const base::Vec3f& d) {
    return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
            m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}

int box_visible(const box3f& box, int plane_count, const base::Vec3f* points, const base::Vec3f* normals) {
    for (int i = 0; i < plane_count; ++i) {
        const base::Vec3f& n = normals[i];
        // For n = (1, -1, 0) and a box from (0, 0, 0) to (2, 2, 2) this corner is (2, 0, 0); a
        // zero component adds nothing to the product, so either side serves.
        base::Vec3f far{n.x > 0 ? box.high.x : box.low.x, n.y > 0 ? box.high.y : box.low.y,
                        n.z > 0 ? box.high.z : box.low.z};
        // A corner exactly on the plane gives 0 and passes.
        if (base::dot(far - points[i], n) < 0) return 0;
    }
    return 1;
}

int node_box_visible(const box3f& box, int plane_count, const base::Vec3f* points,
                     const base::Vec3f* normals) {
    for (int i = 0; i < plane_count; ++i) {
        const base::Vec3f& n = normals[i];
        base::Vec3f near{n.x > 0 ? box.low.x : box.high.x, n.y > 0 ? box.low.y : box.high.y,
                         n.z > 0 ? box.low.z : box.high.z};
        if (base::dot(near - points[i], n) < 0) return 0;
    }
    return 1;
}
