/*
 * Drives encircle motion and eye tracking by direct calls and held keys, then reads the main view
 * to see where eye and target went. In encircle motion the target is the circled point and the eye
 * keeps its distance from it; starting the mode replaces the clip distances and the direction
 * reference, and going back to normal motion restores them. A move that would carry the eye out of
 * the design space is refused with a message in label 0, which the next accepted move clears. One
 * test covers the list of objects to draw first.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/strip.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/views/design_space.hpp"

using namespace motion_test;

namespace {

using Encircle = MotionTest;
using base::Vec3;

// Measures the radius from the view itself, so a drifting eye shows even while the stored
// encircle_radius stays the same.
double radius_now() {
    const view_record& v = view_at(view_main);
    return length(v.eye - v.target);
}

// Every key, on every track and direction reference, keeps the eye on the sphere, also when the eye
// starts level with the point (where the across track has no circle at all).
TEST_F(Encircle, TheRadiusStaysThroughAnyKeysOnAllTracks) {
    const int keys[] = {42, 75, 65, 53, 31, 43, 63, 76, 32, 54, 9, 20, 10, 21};
    for (double eye_height : {0.0, 4.0}) {
        for (int track = 0; track < 3; ++track) {
            for (int reference = 0; reference < 3; ++reference) {
                // From the point (3, 5, 0) the eye is 10 away at height 0 and sqrt(116) = 10.77 at
                // height 4. The clips are set before encircle_start, because these are the values
                // that leaving the mode must bring back.
                view_at(view_main).eye = {3, -5, eye_height};
                view_at(view_main).target = {0, 10, 0};
                view_at(view_main).near_clip = 1;
                view_at(view_main).far_clip = 500;
                motion_mode_set(motion_mode_normal);
                motion_globals().direction_reference = 0;
                motion_mode_globals().encircle_direction_reference = reference;
                encircle_start({3, 5, 0});
                ASSERT_EQ(motion_mode_globals().motion_mode, motion_mode_encircle);
                EXPECT_EQ(motion_globals().direction_reference, reference);
                motion_mode_globals().encircle_track = track;
                const double r = radius_now();
                EXPECT_DOUBLE_EQ(view_at(view_main).far_clip, 2 * r);
                EXPECT_EQ(view_at(view_main).near_clip, 0);
                // The view is not reset between keys, so each key starts where the one before left
                // the eye, and errors in the radius would add up.
                for (int k : keys) {
                    hold(k, 20, 7);
                    ASSERT_TRUE(view_is_finite(view_at(view_main)));
                    EXPECT_NEAR(radius_now(), r, 1e-9 * r)
                        << "key " << k << " track " << track << " reference " << reference << " height "
                        << eye_height;
                    EXPECT_EQ(view_at(view_main).target, (Vec3{3, 5, 0}));
                }
                motion_mode_set(motion_mode_normal);
                EXPECT_EQ(view_at(view_main).near_clip, 1) << "leaving restores the clips";
                EXPECT_EQ(view_at(view_main).far_clip, 500);
                EXPECT_EQ(motion_globals().direction_reference, 0) << "normal motion has its own reference";
            }
        }
    }
}

TEST_F(Encircle, OrbitingOverTheTopStopsShortOfTheVertical) {
    view_at(view_main).eye = {0, 0, 0};
    encircle_start({0, 10, 0});
    motion_mode_globals().encircle_track = track_through;
    encircle_track_setup();
    EXPECT_NEAR(motion_globals().track_bearing, 90, 1e-9) << "level";
    // The eye starts level, so a full 90 degrees would bring it exactly over the point, where the
    // horizontal offset is zero and gives no heading.
    encircle_orbit(90, 0); // towards the top
    EXPECT_NEAR(motion_globals().track_bearing, 0, 1e-9);
    const Vec3 off = view_at(view_main).eye - view_at(view_main).target;
    // atan2 of the horizontal offset and the height gives the angle from straight up: 0.05 near
    // the top, 179.95 near the bottom.
    EXPECT_NEAR(std::atan2(std::hypot(off.x, off.y), off.z) * 180 / std::numbers::pi, 0.05, 1e-6)
        << "0.05 degrees short";
    EXPECT_NEAR(radius_now(), 10, 1e-9);
    encircle_orbit(180, 0); // through the point's other side to the bottom
    EXPECT_NEAR(motion_globals().track_bearing, 180, 1e-9);
    const Vec3 low = view_at(view_main).eye - view_at(view_main).target;
    EXPECT_NEAR(std::atan2(std::hypot(low.x, low.y), low.z) * 180 / std::numbers::pi, 180 - 0.05, 1e-6);
}

TEST_F(Encircle, AnOrbitThatWouldCarryTheEyeOutOfTheDesignSpaceStops) {
    // The point stands 5 below the top of the space, the eye 10 from it: over the top it would
    // leave the space, so it stays where it was.
    const double top = design_space_high;
    view_at(view_main).eye = {0, 0, top - 5};
    encircle_start({0, 10, top - 5});
    motion_mode_globals().encircle_track = track_through;
    encircle_track_setup();
    const Vec3 before = view_at(view_main).eye;
    // A quarter turn would lift the eye to about top - 5 + 10, which is 5 above the space.
    encircle_orbit(90, 0);
    EXPECT_EQ(view_at(view_main).eye, before);
    EXPECT_EQ(view_at(view_main).target, (Vec3{0, 10, top - 5}));
    EXPECT_EQ(platform::label_text(0), "The edge of the design space stops the view");
    // On to the bottom, below the point, the orbit goes on.
    encircle_orbit(-180, 0);
    EXPECT_LT(view_at(view_main).eye.z, top - 14);
    EXPECT_NEAR(radius_now(), 10, 1e-6);
    EXPECT_EQ(platform::label_text(0), " ");
}

TEST_F(Encircle, AnEyeOnThePointStepsBackAlongTheOldLineOfSight) {
    // With eye and point equal, there is no direction to keep and the radius would be 0. The old
    // line of sight runs north, so stepping back along it puts the eye at y = -10.
    encircle_start({0, 0, 0}); // the eye's own position
    EXPECT_EQ(view_at(view_main).target, (Vec3{0, 0, 0}));
    EXPECT_NEAR(view_at(view_main).eye.y, -10, 1e-9);
    EXPECT_NEAR(motion_mode_globals().encircle_radius, 10, 1e-9);
}

TEST_F(Encircle, ConstantMotionOrbitsByTheStep) {
    encircle_start({0, 10, 0});
    motion_globals().encircle_step = 90;
    motion_start(motion_constant);
    ASSERT_EQ(motion_input_ptr()->motion_kind, motion_constant);
    int flag = 1;
    // The tick is raised by hand in place of the timer, so that the step below has one to act on.
    motion_input_ptr()->pending |= motion_pending::tick;
    motion_step(flag);
    // Backwards by default: a quarter turn clockwise seen from above, from south to west of the point.
    EXPECT_NEAR(view_at(view_main).eye.x, -10, 1e-9);
    EXPECT_NEAR(view_at(view_main).eye.y, 10, 1e-9);
}

TEST_F(Encircle, RadiusScalingAndTypedRadii) {
    encircle_start({0, 10, 0});
    encircle_scale_radius(0.5);
    EXPECT_NEAR(radius_now(), 5, 1e-9);
    EXPECT_NEAR(view_at(view_main).far_clip, 10, 1e-9);
    for (const char* refused : {"", "0", "abc"}) {
        encircle_radius_entry(refused);
        EXPECT_NEAR(radius_now(), 5, 1e-9) << "'" << refused << "'";
    }
    // The return value decides whether the entry counts, since atof gives 0 for text it can't
    // read. The test for empty text comes first, so text[0] is a real character.
    motion_hook_table().coord_from_text = [](const std::string& text, int, double& v) {
        v = std::atof(text.c_str());
        return !text.empty() && (std::isdigit(text[0]) || text[0] == '-');
    };
    encircle_radius_entry("20");
    EXPECT_NEAR(radius_now(), 20, 1e-9);
    EXPECT_NEAR(motion_mode_globals().encircle_radius_base, 20, 1e-9);
    EXPECT_NEAR(view_at(view_main).far_clip, 40, 1e-9);
}

TEST_F(Encircle, ModeChangesSetTheDeviceAxisLock) {
    EXPECT_EQ(motion_mode_set(motion_mode_dset), axis_lock_dset);
    // An unknown mode falls back to normal motion, in the stored mode as well as in the returned
    // lock.
    EXPECT_EQ(motion_mode_set(99), axis_lock_normal);
    EXPECT_EQ(motion_mode_globals().motion_mode, motion_mode_normal);
    encircle_start({0, 10, 0});
    EXPECT_EQ(motion_input_ptr()->axis_lock_mode, 1);
}

TEST_F(Encircle, TheDrawFirstListHoldsNoObjectTwice) {
    display_object a, b;
    EXPECT_EQ(display_first_add(&a), 0);
    EXPECT_EQ(display_first_add(&b), 0);
    // A result of 1 reports that the object is already on the list; it keeps its first place and
    // no entry is added.
    EXPECT_EQ(display_first_add(&a), 1);
    ASSERT_NE(display_first_head(), nullptr);
    EXPECT_EQ(display_first_head()->object, &a);
    EXPECT_EQ(display_first_head()->next->object, &b);
    EXPECT_EQ(display_first_head()->next->next, nullptr);
    // A frame's additions go again after the frame; the persistent part stays.
    display_first_mark();
    display_object c;
    display_first_add(&c);
    display_first_trim();
    EXPECT_EQ(display_first_head()->next->next, nullptr);
    // Trimming drops the entries added after the mark and also forgets that they were listed, or
    // this add would return 1.
    EXPECT_EQ(display_first_add(&c), 0) << "a trimmed object may come again";
    display_first_clear();
    EXPECT_EQ(display_first_head(), nullptr);
}

} // namespace

#include "pn/motion/eye_tracking.hpp"
#include "pn/ui/view_input.hpp"

namespace {

using EyeTracking = MotionTest;

TEST_F(EyeTracking, APreviewPutsEverythingBackAndAnAcceptMovesEyeAndTarget) {
    const view_record before = view_at(view_main);
    eye_track_apply({5, 5, 5}, track_preview);
    EXPECT_EQ(view_at(view_main).eye, before.eye);
    EXPECT_EQ(view_at(view_main).target, before.target);
    EXPECT_EQ(updates_, 0) << "a preview never redraws the main view";
    // Accepting shifts eye and target by the same (5, 5, 5), so the target goes from (0, 10, 0) to
    // (5, 15, 5).
    eye_track_apply({5, 5, 5}, track_accept);
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{5, 5, 5}));
    EXPECT_EQ(view_at(view_main).target, (base::Vec3{5, 15, 5})) << "the line of sight is kept";
    EXPECT_EQ(updates_, 1);
    EXPECT_EQ(pn::last_input_point(), (base::Vec3{5, 5, 5}));
}

TEST_F(EyeTracking, AnEyeTrackedToTheEdgeOfTheDesignSpaceStaysInside) {
    // Beyond the space the eye is refused; just inside it, the line of sight ends at the edge.
    const double high = design_space_high;
    const view_record before = view_at(view_main);
    eye_track_apply({0, 3e9, 0}, track_accept);
    EXPECT_EQ(view_at(view_main).eye, before.eye);
    EXPECT_EQ(view_at(view_main).target, before.target);
    EXPECT_EQ(platform::label_text(0), "The edge of the design space stops the view");
    // The target would follow to high + 6 but is cut back to high, so the line of sight keeps its
    // direction and shrinks from 10 to 4.
    eye_track_apply({0, high - 4, 0}, track_accept);
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{0, high - 4, 0}));
    EXPECT_EQ(view_at(view_main).target, (base::Vec3{0, high, 0}));
    EXPECT_EQ(platform::label_text(0), " ");
}

TEST_F(EyeTracking, InEncircleMotionTheTrackedEyeStaysOnTheSphere) {
    encircle_start({0, 10, 0});
    base::Vec3 p{30, 40, 0};
    // Changes p in place: it starts sqrt(1800) = 42.4 from the point and ends 10 from it.
    track_point_to_radius(p);
    EXPECT_NEAR(length(p - base::Vec3{0, 10, 0}), 10, 1e-9);
    eye_track_apply(p, track_accept);
    EXPECT_EQ(view_at(view_main).target, (base::Vec3{0, 10, 0})) << "the target stays on the point";
    EXPECT_NEAR(length(view_at(view_main).eye - view_at(view_main).target), 10, 1e-9);
}

TEST_F(EyeTracking, ATypedOffsetMovesFromTheLastPointAndAnEmptyLineDoesNothing) {
    pn::last_input_point() = {1, 2, 3};
    eye_track_typed("");
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{0, 0, 0}));
    // The leading plus makes the values an offset from the last input point, not from the eye at
    // the origin: (1, 2, 3) plus (0, 0, 10). The result becomes the new last point, from which a
    // further offset would count.
    eye_track_typed("+0,0,10");
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{1, 2, 13}));
    EXPECT_EQ(pn::last_input_point(), (base::Vec3{1, 2, 13}));
}

} // namespace
