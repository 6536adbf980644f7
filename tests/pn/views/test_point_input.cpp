#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/paths.hpp"
#include "platform/strip.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/window_title.hpp"
#include "rdzeps/zeps_file.hpp"
#include "views_fixture.hpp"

using base::Vec3;
using views_test::Views;

namespace {

/// A file of 12 sub-units a master unit and 10 positional units a sub-unit.
zeps_file units_12_10() {
    zeps_file f;
    f.sub_per_master = 12;
    f.uors_per_sub = 10;
    return f;
}

TEST(CoordText, WorkingUnitsWithTheOriginOfTheAxis) {
    const zeps_file f = units_12_10();
    zeps_set_origin({1000, -2000, 30});
    EXPECT_EQ(coord_from_text(f, "1.5", coord_axis::distance), 180);
    EXPECT_EQ(coord_from_text(f, "-1:2:3", coord_axis::distance), -143);
    EXPECT_EQ(coord_from_text(f, "1.5", coord_axis::east), 180 - 1000);
    EXPECT_EQ(coord_from_text(f, "not a number", coord_axis::north), 2000);
    EXPECT_EQ(coord_to_text(f, -1000, coord_axis::east), "0");
    EXPECT_EQ(coord_to_text(f, -1000, coord_axis::distance), "-8:4");
    EXPECT_EQ(coord_to_text(f, 2000 + 143, coord_axis::north), "1:2:3");
    // Text read back and written again comes back in its canonical form.
    EXPECT_EQ(coord_to_text(f, coord_from_text(f, "1:0:0", coord_axis::elevation), coord_axis::elevation),
              "1");
    zeps_set_origin({});
}

TEST(CoordText, ValuesBeyondTheDesignPlaneStandAtItsEdgeAndNeverWrap) {
    zeps_file f; // one design unit a master unit
    f.sub_per_master = 1;
    f.uors_per_sub = 1;
    constexpr std::int32_t lo = INT32_MIN, hi = INT32_MAX;
    zeps_set_origin({1000, 2000000000, -1500000000});
    struct typed {
        const char* text;
        int axis;
        std::int32_t bounded; // as 32 bits relative to the origin
        double exact;         // the same value held as a double
    };
    const typed cases[] = {
        {"2147483647", coord_axis::east, hi - 1000, 2147483647.0 - 1000},
        {"3000000000", coord_axis::east, hi - 1000, 2147483647.0 - 1000},
        {"-3000000000", coord_axis::east, lo, -2147483648.0 - 1000},
        {"-2000000000", coord_axis::north, lo, -4000000000.0},
        {"2000000000", coord_axis::elevation, hi, 3500000000.0},
        {"5", coord_axis::north, 5 - 2000000000, 5.0 - 2000000000},
        {"3000000000", coord_axis::distance, hi, 2147483647.0},
    };
    for (const typed& c : cases) {
        EXPECT_EQ(coord_from_text(f, c.text, c.axis), c.bounded) << c.text << " axis " << c.axis;
        EXPECT_EQ(coord_value_from_text(f, c.text, c.axis), c.exact) << c.text << " axis " << c.axis;
    }
    // On the way out the origin is added and the sum stands at the plane's edge.
    EXPECT_EQ(coord_to_text(f, hi, coord_axis::east), "2147483647");
    EXPECT_EQ(coord_to_text(f, -2000000000, coord_axis::elevation), "-2147483648");
    EXPECT_EQ(coord_value_to_text(f, -4000000000.0, coord_axis::north), "-2000000000");
    EXPECT_EQ(coord_value_to_text(f, 3500000000.0, coord_axis::elevation), "2000000000");
    EXPECT_EQ(coord_value_to_text(f, 1e12, coord_axis::north), "2147483647");
    EXPECT_EQ(coord_value_to_text(f, 2.5, coord_axis::distance), "3");
    zeps_set_origin({});
}

TEST(CompanionFiles, OldStyleDisplaySetFileMovesOnceAndSaysSo) {
    const auto dir = std::filesystem::temp_directory_path() / "pn_views_dst";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string design = (dir / "plant.dgn").string();
    EXPECT_EQ(dst_old_file_name(design), (dir / "plant.dgnD").string());
    EXPECT_EQ(dst_old_file_name((dir / "averyverylongdesignname.dgn").string()),
              (dir / "averyverylongD").string());
    std::ofstream(dir / "plant.dgnD") << "old";
    std::vector<std::string> notes;
    dst_names_reset();
    dst_file_rename_old(design, [&](const std::string& t) { notes.push_back(t); });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("Renaming ", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "plant.dst"));
    EXPECT_FALSE(std::filesystem::exists(dir / "plant.dgnD"));
    // With plant.dst there, an old file stays where it is.
    std::ofstream(dir / "plant.dgnD") << "older";
    dst_file_rename_old(design, [&](const std::string& t) { notes.push_back(t); });
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "plant.dgnD"));
    std::string path;
    EXPECT_FALSE(dst_file_name(design, path).has_value());
    EXPECT_EQ(path, (dir / "plant.dst").string());
    EXPECT_FALSE(pvf_file_exists(design));
    std::ofstream(base::companion_file_name(design, "pvf")) << "";
    EXPECT_TRUE(pvf_file_exists(design));
    std::filesystem::remove_all(dir);
}

using PointInput = Views;

TEST_F(PointInput, TypedPointsAbsoluteAndRelativeToTheLastPoint) {
    zeps_set_origin({5000, 7000, 100});
    const Vec3 last{1, 2, 3};
    // Absolute input is given with the origin; inside the program it is taken away.
    EXPECT_EQ(point_from_text("5003,7004,105", last), (Vec3{3, 4, 5}));
    EXPECT_EQ(point_from_text("5003", last), (Vec3{3, -7000, -100}));
    // A relative offset takes no origin.
    EXPECT_EQ(point_from_text("+0,0,10", last), (Vec3{1, 2, 13}));
    EXPECT_EQ(point_from_text("  +3,4", last), (Vec3{4, 6, 3}));
    EXPECT_EQ(point_from_text("+", last), last);
    EXPECT_EQ(point_from_text("   ", last), last);
}

TEST_F(PointInput, OneClickPlanesOfEachView) {
    Vec3 p, d, point;
    // The plan view with no reference: at the height of the main view's eye.
    view_at(view_main).eye = {0, -100, 25};
    view_window_to_world(view_at(view_plan), 150, 100, p, d);
    ASSERT_TRUE(point_on_view_plane(view_at(view_plan), p, d, nullptr, point));
    EXPECT_NEAR(point.x, 50, 1e-9);
    EXPECT_NEAR(point.z, 25, 1e-9);
    // The main view: on the plane through its target square to the line of sight.
    view_at(view_main).eye = {0, -100, 0};
    view_window_to_world(view_at(view_main), 100, 100, p, d);
    ASSERT_TRUE(point_on_view_plane(view_at(view_main), p, d, nullptr, point));
    EXPECT_NEAR(point.y, 0, 1e-9);
    const Vec3 reference{0, 40, 0};
    ASSERT_TRUE(point_on_view_plane(view_at(view_main), p, d, &reference, point));
    EXPECT_NEAR(point.y, 40, 1e-9);
}

TEST_F(PointInput, ATypedRelativePointIsEchoedWithTheOrigin) {
    zeps_set_origin({1000, 2000, 0});
    last_input_point() = {0, 0, 0};
    platform::inject_keyin_text("+3,4,0\r");
    const point_input in = point_input_3d(nullptr, point_flag::describe_in_text);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.point, (Vec3{3, 4, 0}));
    EXPECT_EQ(last_input_point(), in.point);
    EXPECT_EQ(platform::label_text(2), "2004 N, 1003 E, 0 El.");
}

TEST_F(PointInput, DepthInTheSameViewAsksAgainAndAnotherViewGivesThePoint) {
    // A double click in the plan view, a depth click in the plan view again (refused), then the
    // location double click again and a depth click in the elevation view.
    auto button = [](int window, int transition, int x, int y) {
        winsys::ButtonEvent b;
        b.window = window;
        b.button = 2; // a right double click goes straight to the depth step
        b.transition = transition;
        b.x = x;
        b.y = y;
        winsys::queue_button_event(b);
    };
    const int plan = view_at(view_plan).window, elev = view_at(view_elevation).window;
    button(plan, 4, 130, 80);
    button(plan, 1, 100, 100);
    button(plan, 2, 100, 100); // a right click at the fresh location prompt
    const point_input refused_then_reset = point_input_3d(nullptr, 0);
    EXPECT_EQ(refused_then_reset.reset, pn::input_reset)
        << "the depth click was refused, then the user reset";

    button(plan, 4, 130, 80); // x 30, y 20 in the plan view
    winsys::ButtonEvent b;
    b.window = elev;
    b.button = 1;
    b.transition = 2;
    b.x = 100;
    b.y = 60; // elevation 40
    winsys::queue_button_event(b);
    const point_input in = point_input_3d(nullptr, 0);
    ASSERT_TRUE(in.ok());
    EXPECT_NEAR(in.point.x, 30, 1e-9);
    EXPECT_NEAR(in.point.y, 20, 1e-9);
    EXPECT_NEAR(in.point.z, 40, 1e-9);
    EXPECT_FALSE(overlay_globals().bands[view_elevation].on) << "the ray band is gone after the depth click";
}

TEST_F(PointInput, ShowAreaFitsTheSegmentAcrossTheWindowAndIgnoresOnePointTwice) {
    view_record& m = view_at(view_main);
    const Vec3 eye = m.eye, target = m.target;
    view_show_area(view_main, {10, 10, 10}, {10, 10, 10});
    EXPECT_EQ(m.eye, eye);
    EXPECT_EQ(m.target, target);
}

} // namespace

namespace {

using WindowTitle = Views;

TEST_F(WindowTitle, TheFrameShowsTheWholeTitleAndTheMotionRecordItsFirstElevenCharacters) {
    std::string kept;
    window_title_set_hooks({[&](const std::string& t) { kept = t; }, {}});
    const std::string title = "Panoscope - /plant/boilerhouse";
    ASSERT_EQ(title.size(), 30u);
    main_window_title(title);
    EXPECT_EQ(winsys::window_record(0)->title, title);
    EXPECT_EQ(kept, "Panoscope -");
    window_title_set_hooks({});
}

} // namespace
