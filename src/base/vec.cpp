/*
 * Multiplies, transposes and inverts the 3 x 3 and 4 x 4 matrices and carries points and
 * directions through them. Results are built in a fresh matrix, so an operand is never overwritten
 * while it is still being read. A default-constructed matrix is the identity, and the code relies
 * on this where it fills only part of one. Both inversions report a singular matrix through an
 * optional flag and return the identity, so a caller that passes no flag cannot tell the two
 * apart.
 */
#include "base/vec.hpp"

#include <cstddef>
#include <utility>

namespace base {

Mat3 Mat3::operator*(const Mat3& o) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
}

Mat3 Mat3::transposed() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

double Mat3::determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 Mat3::inverted(bool* ok) const {
    double det = determinant();
    // Only an exact zero, an infinity or a NaN is refused; a tiny determinant still divides and
    // can give huge entries.
    if (det == 0.0 || !std::isfinite(det)) {
        if (ok) *ok = false;
        return identity();
    }
    Mat3 r;
    // Each entry is a cofactor, already transposed, over the determinant: for diag(2, 4, 5) this
    // is 20 / 40 = 0.5.
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    if (ok) *ok = true;
    return r;
}

Mat4 Mat4::from(const Mat3& r, const Vec3& translation) {
    Mat4 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r.m[i][j];
    // The bottom row keeps its initial 0 0 0 1, so w stays 1 for points.
    out.m[0][3] = translation.x;
    out.m[1][3] = translation.y;
    out.m[2][3] = translation.z;
    return out;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
    return r;
}

Vec3 Mat4::transform_point(const Vec3& p) const {
    double x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3];
    double y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3];
    double z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
    double w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
    // A w of 2 turns (4, 6, 2) into (2, 3, 1).
    if (w != 1.0 && w != 0.0) return {x / w, y / w, z / w};
    return {x, y, z};
}

Vec3 Mat4::transform_vector(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Mat4 Mat4::inverted(bool* ok) const {
    // Gauss-Jordan elimination with partial pivoting on [A | I].
    std::array<std::array<double, 8>, 4> a{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            a[i][j] = m[i][j];
        a[i][4 + i] = 1.0;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        // The pivot has the largest magnitude left in its column, so zero here means that no
        // remaining row can supply one.
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col])) {
            if (ok) *ok = false;
            return identity();
        }
        std::swap(a[col], a[pivot]);
        // Copied first, because the loop overwrites a[col][col] itself; f below is copied for the
        // same reason.
        double scale = a[col][col];
        for (double& v : a[col])
            v /= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == col || a[row][col] == 0.0) continue;
            double f = a[row][col];
            for (std::size_t j = 0; j < 8; ++j)
                a[row][j] -= f * a[col][j];
        }
    }
    // The left half is now the identity and the right half holds the inverse.
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a[i][4 + j];
    if (ok) *ok = true;
    return r;
}

} // namespace base
