/*
 * Checks the text form of named views and of design blocks, partly through files in the fixture's
 * directory and partly by parsing lines directly. The fixture's add fills a record with fixed
 * values, afile_save_views writes the records beside the design, and afile_read brings them back
 * into a zeps_file. Reading also sets the shared origin, and problems arrive as strings in status,
 * which the tests search.
 */
#include "pn/saved_views/afile.hpp"
#include "test_views_fixture.hpp"

namespace {

class ViewAnimationFile : public SavedViewsTest {
  protected:
    named_view& add(zeps_file& f, std::string_view name, int frame) {
        named_view& v = named_view_find_or_add(f.named_views, name);
        v.frame = frame;
        // Values such as 10.5, 0.25 and 512.5 are exact in binary, so a difference after a round
        // trip comes from the text or the origin shift, not from these literals.
        v.eye = {10.5, 0.25, 0.75};
        v.target = {20, 30, 0};
        v.up = {0, 0, 1};
        v.sun = {1, 2, 3};
        v.width = 640;
        v.height = 480;
        v.eye_screen_distance = 512.5;
        v.ambient = 2.5;
        v.flags = named_view_flag::perspective;
        named_view_base_plane(v);
        return v;
    }
    std::string design() const { return (dir / "model.dgn").string(); }
};

TEST_F(ViewAnimationFile, NamedViewsRoundTripWithoutDesignData) {
    zeps_file master;
    add(master, "$viewfinder", 0);
    add(master, "Walk", 12);
    ASSERT_TRUE(afile_save_views(master, design(), false));
    std::string text = read((dir / "model.vfa").string());
    // The file holds inclusive pixel limits, not sizes: a width of 640 is written as X_max 639,
    // and reading adds the 1 back.
    EXPECT_NE(text.find("X_min = 0\nY_min = 0\nX_max = 639\nY_max = 479\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("EndViewData\n"));
    EXPECT_EQ(text.find("DGN"), std::string::npos);

    zeps_file back;
    afile_read(back, design(), false);
    auto views = named_view_records(back.named_views.get());
    // ASSERT rather than EXPECT, because views[1] below would index past the end of a shorter
    // list.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1]->name, "Walk");
    EXPECT_EQ(views[1]->frame, 12);
    EXPECT_EQ(views[1]->width, 640);
    EXPECT_EQ(views[1]->height, 480);
    EXPECT_NEAR(views[1]->eye.x, 10.5, 1e-6);
    EXPECT_NEAR(views[1]->eye_screen_distance, 512.5, 1e-6);
    EXPECT_NEAR(views[1]->ambient, 2.5, 1e-6);
}

TEST_F(ViewAnimationFile, FirstPointSetsTheOriginAndMissingLinesEndTheSection) {
    // RefPoint is the first point met, so its whole part becomes the origin. The second view has
    // no SunVector, which ends the reading before that view is stored and before the third name is
    // reached.
    write((dir / "model.vfa").string(),
          "Name = first\nRefPoint = 1000.7 2000.2 300.9\n"
          "EyePoint = 1010.7 2000.2 300.9\nTargetPoint = 1000 2000 300\n"
          "UpVector = 0 0 1\nEPtoScreenDis = 100\nSunVector = 0 0 1\n"
          "X_max = 99\nY_max = 49\n"
          "Name = no sun\nEyePoint = 0 0 0\nTargetPoint = 1 0 0\nUpVector = 0 0 1\n"
          "EPtoScreenDis = 1\nX_max = 9\nY_max = 9\n"
          "Name = never read\n");
    zeps_file f;
    afile_read(f, design(), false);
    EXPECT_EQ(zeps_origin().x, 1000);
    EXPECT_EQ(zeps_origin().y, 2000);
    EXPECT_EQ(zeps_origin().z, 300);
    auto views = named_view_records(f.named_views.get());
    ASSERT_EQ(views.size(), 1u);
    // 1010.7 less the origin's 1000 gives 10.7: the fraction cut from the origin stays in the
    // points.
    EXPECT_NEAR(views[0]->eye.x, 10.7, 1e-9);
    EXPECT_NEAR(views[0]->eye.y, 0.2, 1e-9);
    EXPECT_NEAR(views[0]->eye.z, 0.9, 1e-9);
    EXPECT_EQ(views[0]->width, 100);
    bool said = false;
    for (const auto& s : status)
        said = said || s == "Afile view spec error - sun \n";
    EXPECT_TRUE(said);
}

TEST_F(ViewAnimationFile, NamesTriedOnReadingAndTheOldFileKept) {
    auto names = afile_read_names("/d/longdesignname.dgn");
    ASSERT_GE(names.size(), 3u);
    // The first candidate cuts the base name to ten characters; the full name follows, then the
    // .dga extension.
    EXPECT_EQ(names[0], "/d/longdesign.vfa");
    EXPECT_EQ(names[1], "/d/longdesignname.vfa");
    EXPECT_EQ(names[2], "/d/longdesignname.dga");

    // With only the .dga present, the view is found only if the missing .vfa does not end the
    // search.
    write((dir / "model.dga").string(),
          "Name = a\nEyePoint = 0 0 0\nTargetPoint = 0 1 0\nUpVector = 0 0 1\n"
          "EPtoScreenDis = 1\nSunVector = 0 0 1\nX_max = 9\nY_max = 9\nEndViewData\n");
    zeps_file f;
    afile_read(f, design(), false);
    ASSERT_NE(named_view_find(f.named_views.get(), "a"), nullptr);

    add(f, "b", 3);
    ASSERT_TRUE(afile_save_views(f, design(), false));
    // There was no model.vfa before this save, so the .vfb receives what model.dga held.
    EXPECT_NE(read((dir / "model.vfb").string()).find("Name = a\n"), std::string::npos);
    EXPECT_NE(read((dir / "model.vfa").string()).find("Name = b\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "model.dga")); // copied, never removed
    // This time model.vfa exists, and its contents, view b included, become the new .vfb.
    ASSERT_TRUE(afile_save_views(f, design(), false));
    EXPECT_NE(read((dir / "model.vfb").string()).find("Name = b\n"), std::string::npos);
}

TEST_F(ViewAnimationFile, DesignBlocksRoundTripTheirColourTableAndReportOrder) {
    std::string text = "DGN = /p/model.dgn\nLogicalName = c:\\dir\\Model\nLevelV1 = ffff0000 1\n"
                       "AllMin = 1000 2000 300\nAllMax = 1010 2010 310\n";
    for (int row = 0; row < 32; ++row) {
        // Row 5 is labelled VLT07 but holds 40 to 47. Rows are placed by position, so the table
        // still comes out complete; placing them by label would leave those entries unfilled.
        text += base::format("VLT%02d =", row == 5 ? 7 : row);
        for (int c = 0; c < 8; ++c)
            text += base::format(" %lx", std::uint32_t(row * 8 + c));
        text += "\n";
    }
    text += "LightLocation = 1001 2002 303\nLightRadius = 3\nLightAngle = 1\nLightName = lamp\n"
            "Light = 1000 2000 300 4 ff0000 2\n"
            "ParName = r valve\nParValue = 1 2 3 4\nTimeLoc = 1 2 3 4 5 6\nEndDgnData\n";
    auto lines = pvf_lines_from_text(text);
    auto blocks = afile_read_design_blocks(lines, false);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& b = blocks[0];
    EXPECT_EQ(b.logical_name, "Model"); // the last component of either kind of path
    EXPECT_EQ(b.levels[1][0], 0xFFFF0000u);
    ASSERT_TRUE(b.full_range);
    // Relative to the origin 1000 2000 300, AllMax 1010 2010 310 becomes 10 10 10.
    EXPECT_EQ((*b.full_range)[1], (base::Vec3{10, 10, 10}));
    ASSERT_TRUE(b.colour_table);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ((*b.colour_table)[std::size_t(i)], std::uint32_t(i)) << i;
    ASSERT_EQ(b.lights.size(), 2u);
    EXPECT_EQ(b.lights[0].location, (base::Vec3{1, 2, 3}));
    EXPECT_EQ(b.lights[0].radius_squared, 9);
    // The one-line Light form carries no name and gets this fixed one; its ff0000 splits into 255
    // 0 0.
    EXPECT_EQ(b.lights[1].name, "oldlight");
    EXPECT_EQ(b.lights[1].colour, (base::Vec3{255, 0, 0}));
    ASSERT_EQ(b.parameters.size(), 1u);
    EXPECT_EQ(b.parameters[0].name, "valve");
    EXPECT_EQ(b.parameters[0].maximum, 4);
    EXPECT_EQ(b.time_location[5], 6);
    int out_of_sequence = 0;
    for (const auto& s : status)
        out_of_sequence += s == "afile_read error: VLT out of sequence\n";
    // The wrong label is reported once, and the correct rows after it add no further reports.
    EXPECT_EQ(out_of_sequence, 1);
}

} // namespace
