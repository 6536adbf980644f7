/*
 * Checks the arithmetic of vectors and of 3x3 and 4x4 matrices on small cases that can be worked
 * by hand. Results that pass through sines, cosines or division are compared within a tolerance,
 * and whole-number ones exactly. Inversion reports success through a flag and returns the identity
 * on failure, so callers must read the flag: the identity can also be a true inverse.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "base/vec.hpp"

namespace {

using base::Mat3;
using base::Mat4;
using base::Vec3;

void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(Vec, Arithmetic) {
    Vec3 a{1, 2, 3}, b{4, 5, 6};
    EXPECT_EQ(a + b, (Vec3{5, 7, 9}));
    EXPECT_EQ(b - a, (Vec3{3, 3, 3}));
    EXPECT_EQ(dot(a, b), 32.0);
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_DOUBLE_EQ(length(Vec3{3, 4, 12}), 13.0);
    expect_near(normalized(Vec3{0, 3, 4}), Vec3{0, 0.6, 0.8});
    // A zero vector has no direction and comes back unchanged instead of being divided by zero.
    EXPECT_EQ(normalized(Vec3{}), Vec3{});
    EXPECT_EQ(a[2], 3.0);
}

Mat3 rotation_z(double angle) {
    Mat3 r;
    // Stored by rows and applied to column vectors, so a positive angle turns x towards y.
    r.m = {{{std::cos(angle), -std::sin(angle), 0}, {std::sin(angle), std::cos(angle), 0}, {0, 0, 1}}};
    return r;
}

TEST(Mat3, ProductsTransposeInverse) {
    Mat3 r = rotation_z(M_PI / 2);
    expect_near(r * Vec3{1, 0, 0}, Vec3{0, 1, 0});
    expect_near((r * r) * Vec3{1, 0, 0}, Vec3{-1, 0, 0});
    EXPECT_NEAR(r.determinant(), 1.0, 1e-15);
    Mat3 s;
    s.m = {{{2, 1, 0}, {0, 3, 1}, {1, 0, 4}}};
    EXPECT_EQ(s.transposed().row(0), s.column(0));
    // Along the first row: 2 * (3*4 - 1*0) - 1 * (0*4 - 1*1) = 24 + 1.
    EXPECT_DOUBLE_EQ(s.determinant(), 25.0);
    bool ok = false;
    Mat3 inv = s.inverted(&ok);
    EXPECT_TRUE(ok);
    Mat3 product = s * inv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0 : 0.0, 1e-15);
    Mat3 singular;
    // The second row is twice the first, so the determinant is zero.
    singular.m = {{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}};
    EXPECT_EQ(singular.inverted(&ok), Mat3::identity());
    EXPECT_FALSE(ok);
}

TEST(Mat4, TransformsAndInverse) {
    Mat4 t = Mat4::from(rotation_z(M_PI / 2), Vec3{10, 20, 30});
    // Rotation comes first: (1,0,0) turns to (0,1,0), then the offset is added. A vector takes the
    // rotation alone.
    expect_near(t.transform_point(Vec3{1, 0, 0}), Vec3{10, 21, 30});
    expect_near(t.transform_vector(Vec3{1, 0, 0}), Vec3{0, 1, 0});
    bool ok = false;
    Mat4 inv = t.inverted(&ok);
    EXPECT_TRUE(ok);
    expect_near(inv.transform_point(Vec3{10, 21, 30}), Vec3{1, 0, 0});
    expect_near((inv * t).transform_point(Vec3{3, -4, 5}), Vec3{3, -4, 5});

    Mat4 perspective;
    // The point (2,4,2) gets w = 2, and all three coordinates are divided by it.
    perspective.m[3] = {0, 0, 1, 0}; // w = z
    expect_near(perspective.transform_point(Vec3{2, 4, 2}), Vec3{1, 2, 1});

    // A matrix whose first pivot is zero still inverts (row exchange).
    Mat4 swap;
    swap.m = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(swap.inverted(&ok), swap);
    EXPECT_TRUE(ok);
    Mat4 singular;
    singular.m[2] = {0, 0, 0, 0};
    EXPECT_EQ(singular.inverted(&ok), Mat4::identity());
    EXPECT_FALSE(ok);
}

} // namespace
