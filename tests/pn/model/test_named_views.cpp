/*
 * Checks the list of named views and the transforms worked out from their cameras. The tests start
 * from a null list pointer, which the first find-or-add call fills, and then work on references to
 * views held by that list. Camera tests begin with a known good view and change one property at a
 * time, so that a different result can be traced to that property.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pn/model/named_views.hpp"

namespace {

// The camera looks along +y from the origin with z up, so the expected rows and offsets can be
// worked out by hand. The returned reference points into the list, which the caller must keep
// alive.
named_view& camera(std::shared_ptr<zeps_named_view_list>& list, std::string_view name) {
    named_view& v = named_view_find_or_add(list, name);
    v.eye = {0, 0, 0};
    v.target = {0, 10, 0};
    v.up = {0, 0, 1};
    v.width = 640;
    v.height = 480;
    v.eye_screen_distance = 500;
    return v;
}

TEST(NamedViews, NamesCountInTheirFirst31Characters) {
    std::shared_ptr<zeps_named_view_list> list;
    const std::string long_name(40, 'x');
    named_view& a = named_view_find_or_add(list, long_name);
    EXPECT_EQ(a.name.size(), 31u);
    // Both names begin with the same 31 characters, so the lookup returns the existing view and
    // adds none.
    EXPECT_EQ(&named_view_find_or_add(list, long_name.substr(0, 31) + "different tail"), &a);
    named_view& b = named_view_find_or_add(list, "second");
    EXPECT_EQ(b.ambient, 1.0);
    EXPECT_EQ(b.brightness, 1.0);
    ASSERT_EQ(named_view_records(list.get()).size(), 2u);
    EXPECT_EQ(named_view_records(list.get())[1], &b); // appended
    named_view_remove(list, &a);
    EXPECT_EQ(named_view_find(list.get(), long_name), nullptr);
    EXPECT_EQ(named_view_find(list.get(), "second"), &b);
    // This view was never in the list, so removing it must leave the one remaining record alone.
    named_view stranger;
    named_view_remove(list, &stranger);
    EXPECT_EQ(named_view_records(list.get()).size(), 1u);
}

TEST(NamedViews, TransformWithoutTiltLooksAlongTheLineOfSight) {
    std::shared_ptr<zeps_named_view_list> list;
    named_view& v = camera(list, "$viewfinder");
    base::Mat3 rotation;
    base::Vec3 offset;
    ASSERT_TRUE(named_view_transform(v, rotation, offset));
    EXPECT_EQ(offset, (base::Vec3{320, 240, -500}));
    EXPECT_NEAR(rotation.m[2][1], 1, 1e-12); // row 3 is the unit vector from eye to target
    EXPECT_NEAR(rotation.m[2][0], 0, 1e-12);
    // An odd width shows that halving drops the fraction: 641 gives 320, not 320.5.
    v.width = 641;
    ASSERT_TRUE(named_view_transform(v, rotation, offset));
    EXPECT_EQ(offset.x, 320);
}

TEST(NamedViews, TiltTurnsTheLowerRowsAboutTheFirst) {
    std::shared_ptr<zeps_named_view_list> list;
    named_view& v = camera(list, "tilted");
    base::Mat3 plain, tilted;
    base::Vec3 offset;
    ASSERT_TRUE(named_view_transform(v, plain, offset));
    v.tilt = {0.1, 0, 0};
    ASSERT_TRUE(named_view_transform(v, tilted, offset));
    double c = std::cos(0.1), s = std::sin(0.1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(tilted.m[0][k], plain.m[0][k], 1e-12);
        EXPECT_NEAR(tilted.m[1][k], c * plain.m[1][k] + s * plain.m[2][k], 1e-12);
        EXPECT_NEAR(tilted.m[2][k], -s * plain.m[1][k] + c * plain.m[2][k], 1e-12);
    }
}

TEST(NamedViews, DegenerateCamerasGiveNoTransformAndNoWidthNoView) {
    std::shared_ptr<zeps_named_view_list> list;
    named_view& v = camera(list, "v");
    base::Mat3 rotation;
    base::Vec3 offset;
    v.up = {0, 1, 0}; // along the line of sight
    EXPECT_FALSE(named_view_transform(v, rotation, offset));
    // Restoring a usable up vector leaves the zero-length line of sight as the sole cause of the
    // next failure.
    v.up = {0, 0, 1};
    v.target = v.eye;
    EXPECT_FALSE(named_view_transform(v, rotation, offset));
    v.target = {0, 10, 0};
    ASSERT_TRUE(named_view_camera(v));
    v.width = 0; // from a file: the scale would divide by it
    EXPECT_FALSE(named_view_camera(v));

    v.eye = v.target;
    named_view_base_plane(v);
    EXPECT_EQ(v.base_point, v.eye);
    EXPECT_EQ(v.base_x, (base::Vec3{1, 0, 0})); // up x (0, 0, 1) is zero
}

} // namespace
