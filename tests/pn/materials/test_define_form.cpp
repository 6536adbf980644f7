#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "base/temp_dir.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/materials/attribute_panel.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/define_gadgets.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/view_over_form.hpp"
#include "window_fixture.hpp"
#include "winsys/fonts.hpp"
#include "winsys/host_hooks.hpp"

using namespace pn;

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Keys typed ahead: each Return answers the form or box that is open when it is taken.
void type_returns(int count) {
    winsys::Enable_event_kinds(winsys::EV_KEY);
    const std::uint8_t key[2] = {13, 0};
    for (int i = 0; i < count; ++i)
        winsys::queue_key_event(1, key);
}

class DefineForm : public material_test::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Other suites of the run reset the forms library: it is started afresh for every test, with
        // event queues that hold no keyboard buffer of an earlier library.
        forms::FIlib_reset();
        winsys::reset_event_queues();
        ASSERT_EQ(forms_register_hooks(dir.path(), {}), forms::FI_ST_OK);
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        set_start_dir(dir.path());
        mat_editor_reset();
        mat_define_reset();
        mat_database_reset();
        const std::string d = dir.path() + "/";
        ASSERT_EQ(mat_editor_init(d, d, d, d, "", winsys::rgb_window_mode(), {}, 0x7), 1);
        ASSERT_TRUE(mat_editor().define_created);
    }
    void TearDown() override {
        winsys::Flush_key_events();
        mat_editor_reset();
        mat_define_reset();
        mat_database_reset();
        std::filesystem::current_path(old_dir);
        reset_path_state();
        WindowTest::TearDown();
    }
    /// The material the user would have coloured red in the colour bar.
    static void red_material(const std::string& palette, const std::string& name) {
        mat_editor_state& e = mat_editor();
        e.palette_name = palette;
        e.material_name = name;
        e.values.color = {1, 0, 0};
        e.values.set(mat_flag::color_not_given, false);
    }

    std::filesystem::path root() const { return dir.path(); }

    test_support::TempDir dir;
    std::filesystem::path old_dir;
};

} // namespace

TEST_F(DefineForm, OkOnANewPaletteAddsTheMaterialAndWritesTheFile) {
    red_material("plant.pal", "steel");
    type_returns(1);
    mat_define_form_run();
    EXPECT_EQ(mat_define().done, 1);
    const std::string text = read_file(root() / "plant.pal");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("RL_PL--", 0), 0u) << text;
    EXPECT_NE(text.find("material steel"), std::string::npos) << text;
    EXPECT_NE(text.find("color 1 0 0"), std::string::npos) << text;
    // The palette can be read back with the material in it.
    mat_database_reset();
    const auto back = mat_fetch((root() / "plant.pal").string(), "steel");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->color, (std::array<float, 3>{1, 0, 0}));
}

// A press on a view's caption while the editor waits in its forms raises the view among the
// ordinary windows only: the hub and the definition form stay on top, where the user reaches them.
TEST_F(DefineForm, TheEditorsFormsStayAboveAViewThatIsClickedWhileTheyWait) {
    red_material("plant.pal", "steel");
    for (const bool hub : {false, true}) {
        std::optional<bool> above;
        winsys::host_hooks().wait_message = [&](std::uint64_t) {
            if (above) return;
            above = test_support::form_stays_above_a_clicked_view(hub ? mat_editor().hub : mat_define().form);
            winsys::Enable_event_kinds(winsys::EV_KEY);
            const std::uint8_t escape[2] = {27, 0};
            winsys::queue_key_event(1, escape);
        };
        if (hub)
            mat_editor_run();
        else
            mat_define_form_run();
        winsys::connect_host_hooks();
        ASSERT_TRUE(above.has_value()) << "the form did not wait, hub " << hub;
        EXPECT_TRUE(*above) << "the view was raised over the form, hub " << hub;
    }
}

TEST_F(DefineForm, TheColourModeStartsWithTheFileGroupsHidden) {
    // Fields of the pattern and bump-map groups lie over the colour bar: one written while the colour
    // mode shows (the gamma the preview chose) must not draw over it.
    red_material("plant.pal", "steel");
    type_returns(1);
    mat_define_form_run();
    ASSERT_EQ(mat_define().mode, define_mode::colour);
    for (int label : {define_gadget::gamma, define_gadget::pattern_file, define_gadget::bump_file,
                      define_gadget::angle, define_gadget::scale_x}) {
        const forms::FI_gadget* field = forms::fi_find_gadget(mat_define().form, label);
        ASSERT_NE(field, nullptr) << label;
        EXPECT_TRUE(field->has(forms::FI_ATTR_HIDDEN)) << label;
    }
}

TEST_F(DefineForm, AFileThatIsNoPaletteIsMovedAsideBeforeTheSave) {
    { std::ofstream(root() / "plant.pal") << "hello, not a palette\n"; }
    red_material("plant.pal", "steel");
    type_returns(2); // OK, then the note about the renaming
    mat_define_form_run();
    EXPECT_NE(read_file(root() / "plant.pal").find("material steel"), std::string::npos);
    bool backup = false;
    for (const auto& entry : std::filesystem::directory_iterator(root()))
        if (read_file(entry.path()) == "hello, not a palette\n") backup = true;
    EXPECT_TRUE(backup) << "the old file keeps its bytes under its backup name";
}

TEST_F(DefineForm, APaletteFileTheReaderRefusesIsMovedAsideLikeAForeignFile) {
    const std::string old = "RL_PL--0\nmaterial a\nend\nbogus\n";
    { std::ofstream(root() / "plant.pal") << old; }
    red_material("plant.pal", "steel");
    forms::FIfield_set_text(mat_define().form, define_gadget::palette, 0, 0, "plant.pal", 0);
    forms::FIfield_set_text(mat_define().form, define_gadget::material, 0, 0, "steel", 0);
    type_returns(1); // the note about the renaming
    ASSERT_TRUE(mat_define_save());
    winsys::Flush_key_events();
    EXPECT_TRUE(mat_save_all().empty());
    EXPECT_NE(read_file(root() / "plant.pal").find("material steel"), std::string::npos);
    EXPECT_EQ(read_file(root() / "plant.p00"), old) << "the refused file keeps its bytes";
}

TEST_F(DefineForm, MaterialNamesThatCannotBeReadBackAreRefused) {
    struct row {
        const char* name;
        bool ok;
    };
    for (const row& r : {row{"steel", true}, row{"7up", true}, row{"_steel", false}, row{" steel", false},
                         row{"steel ", false}, row{"", false}})
        EXPECT_EQ(define_name_acceptable(r.name), r.ok) << '"' << r.name << '"';
    red_material("plant.pal", "_steel");
    forms::FIfield_set_text(mat_define().form, define_gadget::palette, 0, 0, "plant.pal", 0);
    forms::FIfield_set_text(mat_define().form, define_gadget::material, 0, 0, "_steel", 0);
    type_returns(1); // the error box
    EXPECT_FALSE(mat_define_save());
    mat_save_all();
    EXPECT_FALSE(std::filesystem::exists(root() / "plant.pal"));
}

TEST_F(DefineForm, RefractGaugeEndsGiveTheIndexRange) {
    const attribute_panel_state& p = attribute_panel();
    ASSERT_TRUE(p.started);
    ASSERT_GT(p.row_height, 0);
    mat_gauge_set(gauge_row::refract, p.gauge_x);
    EXPECT_FLOAT_EQ(mat_editor().values.refract, 0.1f);
    EXPECT_EQ(mat_gauge_label(gauge_row::refract), "Refract     0.10");
    mat_gauge_set(gauge_row::refract, p.gauge_x + p.gauge_width);
    EXPECT_FLOAT_EQ(mat_editor().values.refract, 2.0f);
    EXPECT_EQ(mat_gauge_label(gauge_row::refract), "Refract     2.00");
    // Without a pattern the weight stays 0 wherever the gauge is set; with one it follows.
    mat_gauge_set(gauge_row::pattern_weight, p.gauge_x + p.gauge_width);
    EXPECT_EQ(mat_editor().values.pattern_weight, 0.0f);
    mat_editor().values.pattern = "wood.rgb";
    mat_gauge_set(gauge_row::pattern_weight, p.gauge_x + p.gauge_width);
    EXPECT_EQ(mat_editor().values.pattern_weight, 1.0f);
    const auto [start, end] = mat_gauge_range();
    mat_gauge_set(gauge_row::diffuse, (start + end) / 2);
    EXPECT_NEAR(mat_editor().values.diffuse, 0.5, 0.01);
}

// Each gauge's name reads the same wherever its mark stands (the mark never runs over it), on a
// plain ground it stands out from, and inside its row.
TEST_F(DefineForm, GaugeNamesKeepTheirRoomWhateverTheValue) {
    attribute_panel_state& p = attribute_panel();
    ASSERT_TRUE(p.started);
    p.window = window;
    p.gauge_x = 10;
    p.gauge_y = 10;
    ASSERT_LT(p.gauge_x + p.gauge_width, material_test::window_width);
    ASSERT_LT(p.gauge_y + gauge_count * p.row_height, material_test::window_height);
    mat_editor().values.pattern = "wood.rgb";
    const std::array<int, 3> white{255, 255, 255};
    for (int i = 0; i < gauge_count; ++i) {
        const auto row = gauge_row(i);
        const std::string label = mat_gauge_label(row);
        const std::string name = label.substr(0, label.size() - 4); // without the value's digits
        int name_width = 0;
        winsys::Query_string_width(p.font, name, name_width);
        const int top = p.gauge_y + i * p.row_height;
        // The name's part of the row: from the frame's inside to the end of the name.
        auto name_pixels = [&] {
            std::vector<std::array<int, 3>> out;
            for (int y = top; y < top + p.row_height; ++y)
                for (int x = p.gauge_x + 2; x < p.gauge_x + 8 + name_width; ++x)
                    out.push_back(material_test::pixel(window, x, y));
            return out;
        };
        std::vector<std::array<int, 3>> first;
        for (int step = 0; step <= 20; ++step) {
            mat_gauge_set(row, p.gauge_x + step * p.gauge_width / 20);
            mat_gauges_draw(true);
            const auto now = name_pixels();
            if (step == 0) {
                first = now;
                continue;
            }
            ASSERT_TRUE(now == first) << name << "at step " << step;
        }
        // The ground is one colour, the text white, and no white falls on the frame's rows.
        std::set<std::array<int, 3>> ground;
        bool text = false;
        const int columns = 6 + name_width;
        for (std::size_t k = 0; k < first.size(); ++k) {
            const int y = top + int(k) / columns;
            if (first[k] == white) {
                text = true;
                EXPECT_TRUE(y >= top + 2 && y <= top + p.row_height - 3) << name << " row " << y - top;
            } else if (y >= top + 2 && y <= top + p.row_height - 3) {
                ground.insert(first[k]);
            }
        }
        EXPECT_TRUE(text) << name;
        ASSERT_EQ(ground.size(), 1u) << name;
        const auto& g = *ground.begin();
        EXPECT_LE(std::max({g[0], g[1], g[2]}), 96) << name << ": white on it keeps a contrast of 4.5:1";
    }
}

TEST_F(DefineForm, GammaIsHeldToItsRangeAndBumpHeightShowsPositive) {
    forms::FI_form* form = mat_define().form;
    struct row {
        double typed, kept;
    };
    for (const row& r : {row{0.05, 0.1}, row{12, 10}, row{2.2, 2.2}}) {
        forms::FIfield_set_value(form, define_gadget::gamma, 0, 0, r.typed, 0);
        mat_define_notify(mat_define_form_label, define_gadget::gamma, 0, form);
        EXPECT_NEAR(mat_editor().values.pattern_gamma, r.kept, 1e-6);
        double shown = 0;
        int select = 0, position = 0;
        forms::FIfield_get_value(form, define_gadget::gamma, 0, 0, shown, select, position);
        EXPECT_NEAR(shown, r.kept, 1e-6);
    }
    mat_values& v = mat_editor().values;
    v.flags |= mat_flag::bump_unit_255 | mat_flag::bump_map_invert;
    v.bump_map_scale = -0.2f;
    EXPECT_NEAR(define_bump_height(v), 51, 1e-4);
    mat_define_notify(mat_define_form_label, define_gadget::bump_invert, 0, form);
    EXPECT_FALSE(v.has(mat_flag::bump_map_invert));
    EXPECT_FLOAT_EQ(v.bump_map_scale, 0.2f);
    // A height typed while inverted is stored negative.
    mat_define_notify(mat_define_form_label, define_gadget::bump_invert, 1, form);
    forms::FIfield_set_value(form, define_gadget::bump_height, 0, 0, 102, 0);
    mat_define_notify(mat_define_form_label, define_gadget::bump_height, 0, form);
    EXPECT_FLOAT_EQ(v.bump_map_scale, -0.4f);
}

TEST(MaterialEditor, CommandsBeforeInitialisationDoNothing) {
    mat_editor_reset();
    EXPECT_EQ(mat_editor_run_assign(), 0);
    EXPECT_EQ(mat_editor_run_vlt(), 0);
    mat_editor_run();
    EXPECT_FALSE(mat_editor().ready);
}

TEST_F(DefineForm, DirectoriesAreTheNearestThatExistOrTheCurrentOne) {
    const std::string d = root().string() + "/";
    std::filesystem::create_directories(root() / "palettes");
    ASSERT_EQ(mat_editor_init("", d + "palettes/", d + "no/such/dir/", d + "palettes/none", "",
                              winsys::rgb_window_mode(), {}, 0x7),
              1);
    const mat_editor_state& e = mat_editor();
    EXPECT_EQ(e.design_dir, get_cur_dir());
    EXPECT_EQ(e.palette_dir, d + "palettes/");
    EXPECT_EQ(e.pattern_dir, d);
    EXPECT_EQ(e.bump_dir, d + "palettes/");
    // A second initialisation keeps the material values and the forms.
    mat_editor().values.diffuse = 0.25f;
    forms::FI_form* form = mat_define().form;
    ASSERT_EQ(mat_editor_init(d, d, d, d, "", winsys::rgb_window_mode(), {}, 0x7), 1);
    EXPECT_EQ(mat_editor().values.diffuse, 0.25f);
    EXPECT_EQ(mat_define().form, form);
    // Without its forms the assign and colour-table commands do nothing.
    EXPECT_EQ(mat_editor_run_assign(), 0);
    EXPECT_EQ(mat_editor_run_vlt(), 0);
}
