// Small fixed-size vectors and matrices for geometry: values, not objects.
//
// Matrices are row-major; Mat3 * Vec3 treats the vector as a column. Nothing here allocates.
#pragma once

#include <array>
#include <cmath>

namespace base {

template <typename T> struct Vec3T {
    T x{}, y{}, z{};

    constexpr Vec3T operator+(const Vec3T& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3T operator-(const Vec3T& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3T operator-() const { return {-x, -y, -z}; }
    constexpr Vec3T operator*(T s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3T operator/(T s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3T& operator+=(const Vec3T& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3T& operator-=(const Vec3T& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3T& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vec3T&) const = default;
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

using Vec3 = Vec3T<double>;
using Vec3f = Vec3T<float>;

template <typename T> constexpr T dot(const Vec3T<T>& a, const Vec3T<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T> constexpr Vec3T<T> cross(const Vec3T<T>& a, const Vec3T<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T> T length(const Vec3T<T>& a) {
    return std::sqrt(dot(a, a));
}
/// The unit vector along a; the zero vector stays zero.
template <typename T> Vec3T<T> normalized(const Vec3T<T>& a) {
    T len = length(a);
    return len > T(0) ? a / len : a;
}

struct Vec2 {
    double x{}, y{};
    constexpr bool operator==(const Vec2&) const = default;
};

/// 3 x 3 matrix, m[row][column].
struct Mat3 {
    std::array<std::array<double, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

    static constexpr Mat3 identity() { return {}; }
    constexpr Vec3 operator*(const Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Mat3 operator*(const Mat3& o) const;
    Mat3 transposed() const;
    double determinant() const;
    /// The inverse; a singular matrix gives the identity and sets *ok false when ok is given.
    Mat3 inverted(bool* ok = nullptr) const;
    Vec3 row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    Vec3 column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    bool operator==(const Mat3&) const = default;
};

/// 4 x 4 homogeneous matrix, m[row][column], acting on column vectors (x, y, z, 1).
struct Mat4 {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static constexpr Mat4 identity() { return {}; }
    static Mat4 from(const Mat3& r, const Vec3& translation);
    Mat4 operator*(const Mat4& o) const;
    /// Transforms a point (w = 1), dividing by the resulting w when it is neither 1 nor 0 (a point
    /// at infinity keeps its undivided coordinates).
    Vec3 transform_point(const Vec3& p) const;
    /// Transforms a direction (w = 0).
    Vec3 transform_vector(const Vec3& v) const;
    /// General inverse; a singular matrix gives the identity and sets *ok false when ok is given.
    Mat4 inverted(bool* ok = nullptr) const;
    bool operator==(const Mat4&) const = default;
};

} // namespace base
