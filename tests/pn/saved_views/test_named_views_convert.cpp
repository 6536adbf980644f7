/*
 * Checks how camera positions pass between the named views of a master file, the saved views in
 * its view file and the text animation file beside it. One direction adds named views, turns them
 * into saved views with views_import_named and reads those with vw_load_groups; the other exports
 * or saves, drops the named views and loads them again. The fixture sets the origin to {1000,
 * 2000, 300}, so an absolute value is a relative one plus that origin. Origin, loader hooks and
 * saved-view state are global, so set-up order matters.
 */
#include <limits>

#include "base/paths.hpp"
#include "pn/saved_views/afile.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/named_view_tween.hpp"
#include "pn/saved_views/view_data_hooks.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_views.hpp"
#include "test_views_fixture.hpp"

namespace {

// Works on a copy of the drawing in the test's own directory, because the view file and the
// animation file take their names from the master and are written beside it.
class NamedViewConvert : public SavedViewsTest {
  protected:
    // The base set-up comes first because dir is used right after it, and the DXF reader has to be
    // registered before zeps_open meets such a file. The origin is set after opening, so it
    // replaces whatever the load left there.
    void SetUp() override {
        SavedViewsTest::SetUp();
        dxf_register_reader();
        std::filesystem::copy_file(std::string(PN_TEST_DATA) + "/line.dxf", dir / "site.dxf");
        master = zeps_open((dir / "site.dxf").string());
        ASSERT_NE(master, nullptr);
        zeps_set_origin({1000, 2000, 300});
        saved_views().view_file_path = view_file_name(master->file_name);
    }
    // Eye and target share one east value, so the view looks north and slightly down, from 50
    // south and 5 up. A name already in the list has its record filled anew. The returned
    // reference lets a test change single fields afterwards.
    named_view& add(std::string_view name, int frame, double east) {
        named_view& v = named_view_find_or_add(master->named_views, name);
        v.frame = frame;
        v.eye = {east, -50, 5};
        v.target = {east, 0, 0};
        v.up = {0, 0, 1};
        v.width = 640;
        v.height = 480;
        v.eye_screen_distance = 400;
        v.ambient = 2.5;
        v.flags = named_view_flag::perspective;
        return v;
    }
    zeps_file* master = nullptr;
};

// The "$viewfinder" record gives no saved view, hence two views from three records. B is added
// after A but has the lower frame, 2 against 5, so it must come first.
TEST_F(NamedViewConvert, FirstStartBuildsSavedViewsFromNamedViewsInFrameOrder) {
    add("$viewfinder", 0, 0);
    add("A", 5, 100);
    add("B", 2, 200);
    ASSERT_TRUE(views_import_named(0x102030));
    vw_load_groups(std::nullopt);
    view_group* g = current_group();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->count(), 2);
    EXPECT_EQ(g->views[0]->name, "B");
    EXPECT_EQ(g->views[0]->num, 2);
    EXPECT_EQ(g->views[1]->name, "A");
    // Saved views hold absolute coordinates: east 100 plus the origin's 1000.
    EXPECT_EQ(g->views[1]->eye_x, 1100);
    EXPECT_EQ(g->views[1]->backgrnd_color, 0x102030u);
    EXPECT_EQ(g->views[1]->view_shaded, 1);
    EXPECT_NEAR(g->views[1]->ambient, 25, 1e-4); // a named view keeps ten times the view's value
}

// The second argument of saved_views_first_start says whether a view file existed when loading
// began. It is false here, and that decides, not the empty file now on disk.
TEST_F(NamedViewConvert, TheFirstStartIsTheOneWhoseViewFileWasMissingAsLoadingBegan) {
    add("A", 1, 100);
    // A view file that appears while the files load (another viewer of the design ending) does not
    // make this start a later one: the named views still become saved views.
    write(path(), "");
    saved_views_first_start(0, false);
    vw_load_groups(std::nullopt);
    ASSERT_NE(current_group(), nullptr);
    ASSERT_EQ(current_group()->count(), 1);
    EXPECT_EQ(current_group()->views[0]->name, "A");
}

// The reverse case: the flag is true while no file is on disk, so the import must neither run nor
// create one.
TEST_F(NamedViewConvert, AStartWithAViewFileBuildsNoSavedViewsEvenWhenTheFileWentMeanwhile) {
    add("A", 1, 100);
    saved_views_first_start(0, true);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

// Names beginning with "$" survive the export, ordinary ones such as "old" give way to the group's
// views, and the three window views are appended at the end.
TEST_F(NamedViewConvert, ExportReplacesTheNamedViewsAndWritesTheFile) {
    add("$keep", 0, 0);
    add("old", 1, 0);
    view_group g;
    g.name = "Tour";
    for (int i = 1; i <= 3; ++i) {
        saved_view& v = vw_view_new(g);
        v.name = "stop " + std::to_string(i);
        v.num = i * 10;
        v.eye_x = 1000 + i;
        v.eye_y = 1900;
        v.eye_z = 310;
        v.center_x = 1000 + i;
        v.center_y = 2000;
        v.center_z = 300;
        v.persp_angle = 60;
        v.ambient = 30;
        v.brightness = 1;
    }
    // An eye that none of the exported views has, so that the check further down notices if the
    // export leaves the main view changed.
    view_at(view_main).eye = {3, -7, 9};
    std::string file = (dir / "tour.vfa").string();
    ASSERT_TRUE(named_views_from_group(file, nullptr, &g, false));
    std::vector<std::string> names;
    for (const named_view* v : named_view_records(master->named_views.get()))
        names.push_back(v->name);
    EXPECT_EQ(names, (std::vector<std::string>{"$keep", "stop 1", "stop 2", "stop 3", "$viewfinder", "$plan",
                                               "$elev"}));
    const named_view* second = named_view_find(master->named_views.get(), "stop 2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->frame, 20);
    // Absolute 1002 less the origin's 1000. The ambient value goes the other way from the import:
    // 30 in the saved view becomes 3 here.
    EXPECT_EQ(second->eye.x, 2);
    EXPECT_NEAR(second->ambient, 3, 1e-6);
    // The main view is back where it was.
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{3, -7, 9}));
    std::string text = read(file);
    EXPECT_NE(text.find("Name = stop 3\nFrame = 30\n"), std::string::npos);
    EXPECT_NE(text.find("Name = $elev\n"), std::string::npos);

    // Without a view file, the next start reads the exported views back in frame order.
    master->named_views.reset();
    // afile_load gets the master's name and reads the animation file of the same base name, so the
    // export has to be moved to site.vfa first.
    std::filesystem::rename(file, dir / "site.vfa");
    afile_load(*master, master->file_name);
    ASSERT_TRUE(views_import_named(0));
    vw_load_groups(std::nullopt);
    // Only the three stops come back as saved views, although the list read from the file also
    // holds the "$" views.
    ASSERT_EQ(current_group()->count(), 3);
    EXPECT_EQ(current_group()->views[2]->name, "stop 3");
}

TEST_F(NamedViewConvert, LastMainViewBecomesTheViewfinderOfTheNextStart) {
    view_at(view_main).eye = {1, -90, 4};
    view_at(view_main).target = {1, 0, 0};
    master->has_colour_table = true;
    ASSERT_TRUE(afile_save(*master, master->file_name));
    // The next start begins with another origin; the design data's reference point replaces it, and
    // the stored absolute view lands on the same place.
    zeps_set_origin({0, 0, 0});
    // With the list dropped, a viewfinder found below can only have come from the file.
    master->named_views.reset();
    afile_load(*master, master->file_name);
    EXPECT_EQ(zeps_origin().x, 1000);
    EXPECT_EQ(zeps_origin().y, 2000);
    const named_view* v = named_view_find(master->named_views.get(), named_viewfinder);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->eye.y, -90, 1e-9);
    EXPECT_NEAR(v->eye.x, 1, 1e-9);
    EXPECT_EQ(v->width, viewfinder_width);
    ASSERT_TRUE(named_view_first_view(*master));
}

// The first pair has eye and target in one point; the second has the eye 63 above its target.
// Neither may become a viewfinder, and each must leave a note in the status lines.
TEST_F(NamedViewConvert, ALastMainViewWithoutALineOfSightIsPassedOverWithANote) {
    // Its centre on its eye, and one looking straight down, which the up vector cannot turn about.
    const std::vector<std::pair<base::Vec3, base::Vec3>> bad{{{5, 6, 7}, {5, 6, 7}}, {{5, 6, 70}, {5, 6, 7}}};
    for (const auto& [eye, target] : bad) {
        view_at(view_main).eye = eye;
        view_at(view_main).target = target;
        master->has_colour_table = true;
        ASSERT_TRUE(afile_save(*master, master->file_name));
        // Cleared after the save, so the note looked for below must come from the load.
        status.clear();
        master->named_views.reset();
        afile_load(*master, master->file_name);
        EXPECT_EQ(named_view_find(master->named_views.get(), named_viewfinder), nullptr);
        EXPECT_FALSE(named_view_first_view(*master));
        bool noted = false;
        for (const auto& line : status)
            noted = noted ||
                    (line.find("Last Main") != std::string::npos &&
                     line.find(base::path_base_name(view_file_name(master->file_name))) != std::string::npos);
        EXPECT_TRUE(noted) << "the note names the view and its file";
        // The start applies no last main view without a line of sight: the view stays where it is.
        view_at(view_main).eye = {1, -90, 4};
        view_at(view_main).target = {1, 0, 0};
        // Recalling from the view file is less strict than building the viewfinder: it fails for
        // the pair with no distance between eye and target, but succeeds for the view straight
        // down.
        EXPECT_EQ(vw_recall_last_view(view_main), eye != target);
    }
}

// The records are added out of frame order, so the builder has to sort them. Both end frames
// count: 10 to 20 gives 11 views, and east runs evenly from 0 to 100 in steps of 10.
TEST_F(NamedViewConvert, InBetweenViewsRunOverTheFramesInOrder) {
    add("c", 30, 300);
    add("a", 10, 0);
    add("b", 20, 100);
    named_view_tween_build(master->named_views.get(), 10, 20);
    std::vector<double> east;
    while (const named_view* v = named_view_tween_next())
        east.push_back(v->eye.x);
    ASSERT_EQ(east.size(), 11u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_NEAR(east[std::size_t(i)], 10.0 * i, 1e-9);

    // A range wider than the views is cut to their frames, 10 to 30. Frame 5 lies before the
    // first, so wrapping leads to the last frame, 30, and clamping to the first, 10.
    named_view_tween_build(master->named_views.get(), 0, 100);
    EXPECT_EQ(tween().views[0]->name, "a");
    EXPECT_EQ(tween().views[2]->name, "c");
    EXPECT_EQ(tween_frame_wrap(5), 30);
    EXPECT_EQ(tween_frame_clamp(5), 10);
    EXPECT_EQ(tween_frame_reset(), 10);

    // Only "b" is given fog. The in-between view at frame 10 then starts from 400, a hundred times
    // b's value, and the fog closes in to 4 at frame 20.
    named_view_find(master->named_views.get(), "b")->fog = 4;
    named_view_tween_build(master->named_views.get(), 10, 20);
    const named_view* first = named_view_tween_next();
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->fog, 400, 1e-9);
    // Ten further steps lead from frame 10 to frame 20, the last view of the run. Even there the
    // result carries the name "tween" and not that of the record it coincides with.
    for (int i = 0; i < 10; ++i)
        first = named_view_tween_next();
    EXPECT_NEAR(first->fog, 4, 1e-9);
    EXPECT_EQ(first->name, "tween");
}

} // namespace

namespace {

// One master unit is 1000 x 10 = 10000 design units, and the part after the colon counts
// sub-units: 4:250 is 40000 + 2500 = 42500. The file gives north before east, so "22 N 38 E" fills
// eye_y with 220000 and eye_x with 380000. Writing must give back the same text, without a ":0" on
// whole numbers.
TEST_F(NamedViewConvert, ViewFileCoordinatesAreInTheMastersWorkingUnits) {
    master->sub_per_master = 1000;
    master->uors_per_sub = 10;
    write(path(), "Panoscope View File Version 1.0\n[GROUP]\n0 Plant views\n\n<View>\nPumps\n"
                  "eye 22 N 38 E 4:250 El.\ncenter 30 N 50:500 E 1 El.\n");
    vw_load_groups(std::nullopt);
    ASSERT_EQ(current_group()->count(), 1);
    const saved_view& v = *current_group()->views[0];
    EXPECT_EQ(v.eye_x, 380000);
    EXPECT_EQ(v.eye_y, 220000);
    EXPECT_EQ(v.eye_z, 42500);
    EXPECT_EQ(v.center_x, 505000);
    ASSERT_TRUE(pvf_write(path()));
    EXPECT_NE(read(path()).find("eye 22 N 38 E 4:250 El.\ncenter 30 N 50:500 E 1 El.\n"), std::string::npos);
}

} // namespace

namespace {

// Uses the plain fixture, since the hooks and named-view operations must be installed before the
// master is opened. The file holds absolute points: eye {500, 500, 80} less the reference point
// {500, 600, 70} gives {0, -100, 10}. X_max is the last pixel, so 639 means a width of 640.
TEST_F(SavedViewsTest, OpeningTheMasterReadsItsViewAnimationFileThroughTheLoaderHooks) {
    dxf_register_reader();
    std::filesystem::copy_file(std::string(PN_TEST_DATA) + "/line.dxf", dir / "site.dxf");
    write((dir / "site.vfa").string(), "Name = $viewfinder\nRefPoint = 500 600 70\nEyePoint = 500 500 80\n"
                                       "TargetPoint = 500 600 70\nUpVector = 0 0 1\nEPtoScreenDis = 400\n"
                                       "SunVector = 0 0 1\nX_max = 639\nY_max = 479\nEndViewData\n");
    zeps_load_hooks hooks;
    saved_views_fill_loader_hooks(hooks);
    zeps_set_hooks(hooks);
    saved_views_install_named_view_ops();
    zeps_file* master = zeps_open((dir / "site.dxf").string());
    ASSERT_NE(master, nullptr);
    const named_view* v = named_view_find(master->named_views.get(), "$viewfinder");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->eye, (base::Vec3{0, -100, 10}));
    EXPECT_EQ(zeps_origin().x, 500);
    auto first = zeps_hooks().first_view(*master);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 640);
    EXPECT_TRUE(zeps_get_viewfinder(*master));
    // Hooks and operations are global and would otherwise stay in place for the tests that follow.
    zeps_set_hooks({});
    zeps_set_named_view_ops({});
}

} // namespace

namespace {

// The named view serves as long as no view file holds a last view. The eye is moved away before
// each recall, so a match shows that the recall really set it.
TEST_F(NamedViewConvert, AViewWindowStartsFromItsLastViewElseFromItsNamedView) {
    add("$viewfinder", 0, 70);
    view_at(view_main).eye = {0, 0, 0};
    ASSERT_TRUE(vw_recall_start_view(view_main));
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{70, -50, 5}));
    EXPECT_FALSE(vw_recall_start_view(view_plan)); // no "$plan" and no view file

    // Once the view file holds a last main view, that one wins.
    view_at(view_main).eye = {1, -90, 4};
    view_at(view_main).target = {1, 0, 0};
    ASSERT_TRUE(afile_save(*master, master->file_name));
    view_at(view_main).eye = {0, 0, 0};
    ASSERT_TRUE(vw_recall_start_view(view_main));
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{1, -90, 4}));
}

// Absolute coordinates must fit 32 signed bits. The lowest north is -2147483648, which is 2000
// less when taken relative to the origin. The first line of sight runs level and due north, so
// shortening it changes nothing but the eye's north.
TEST_F(NamedViewConvert, ANamedViewBeyondTheDesignSpaceIsHeldInsideIt) {
    // Seen from beyond the space, the view's eye comes to its edge along the line of sight.
    named_view& start = add("$viewfinder", 0, 0);
    start.eye = {0, -6e9, 5};
    start.target = {0, 0, 5};
    ASSERT_TRUE(vw_recall_start_view(view_main));
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{0, -2147483648.0 - 2000, 5}));
    EXPECT_EQ(view_at(view_main).target, (base::Vec3{0, 0, 5}));

    // A target beyond the space shortens the line of sight of the saved view built from it, which
    // keeps its direction: east twice as far as north.
    named_view& far = add("Far", 1, 0);
    far.eye = {0, 0, 0};
    far.target = {6e9, 3e9, 0};
    ASSERT_TRUE(views_import_named(0));
    vw_load_groups(std::nullopt);
    view_group* g = current_group();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->count(), 1);
    EXPECT_EQ(g->views[0]->eye_x, 1000);
    EXPECT_EQ(g->views[0]->eye_y, 2000);
    EXPECT_EQ(g->views[0]->center_x, std::numeric_limits<std::int32_t>::max());
    // East is cut to the largest 32-bit value. North must then have gone half as far from the eye
    // as east has; the tolerance of 1 allows for rounding to whole units.
    EXPECT_NEAR(g->views[0]->center_y - 2000, (g->views[0]->center_x - 1000) / 2.0, 1);
}

} // namespace
