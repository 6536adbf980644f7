/*
 * Checks how material values become the packed words, names and textures of symbology records.
 * Values come from a palette through an assignment, or are passed in directly;
 * symbology_assign_material looks them up by level and colour, and symbology_apply_material writes
 * them to a record. Records, assignment tables and the texture store are shared state, so the
 * fixture resets them around each test. Redraws and texture uploads go to counting hooks, so no
 * graphics context is needed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "mat_fixture.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/model_store.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/textures.hpp"

namespace {

class Apply : public MatTest {
  protected:
    void SetUp() override {
        MatTest::SetUp();
        symbology_reset();
        // Only colour 7 has a value of its own; the other indices are white.
        hooks.colour_table_rgb = [](int, int index) { return index == 7 ? 0x102030u : 0xffffffu; };
        hooks.redraw_full = [this] { ++full; };
        hooks.redraw_over_kept = [this] { ++partial; };
        hooks.textures_off = [this] { return textures_off; };
        hooks.textures_shown = [] { return false; };
        mat_set_apply_hooks(hooks);
        texture_store().upload = [this](int, int, bool, const std::vector<std::uint8_t>&) {
            // Texture names count up from 1, so an uploaded texture never gets the name 0, which a
            // test takes to mean none.
            return ++uploads;
        };
        texture_store().remove = [](std::uint32_t) {};
    }
    void TearDown() override {
        mat_apply_reset();
        // The hooks and the store's upload function capture this, so both are replaced before the
        // fixture goes away.
        mat_set_apply_hooks({});
        texture_store() = {};
        symbology_reset();
        MatTest::TearDown();
    }
    /// A 2 x 2 binary PPM.
    void write_pattern(const std::string& name) {
        std::ofstream out(name, std::ios::binary);
        out << "P6\n2 2\n255\n";
        for (int i = 0; i < 4; ++i)
            out << char(200) << char(100) << char(50);
    }
    symbology_record record(int level, int colour) {
        symbology_record r;
        r.level = std::uint8_t(level);
        r.colour_index = std::uint8_t(colour);
        return r;
    }

    mat_apply_hooks hooks;
    int full = 0, partial = 0;
    std::uint32_t uploads = 0;
    bool textures_off = false;
};

} // namespace

// With no assignment the element keeps the table colour 0x102030, and the intensity 0.8 x 255 =
// 204 = 0xcc fills the top byte. Ambient is the diffuse colour scaled by the same 0xcc / 255.
TEST_F(Apply, UnassignedElementsKeepTheirColourAtIntensity08) {
    mat_set_design_file("plant.dgn");
    symbology_record r = record(1, 7);
    symbology_assign_material(1, 7, 0x102030, r);
    EXPECT_EQ(r.colour_word, 0xcc102030u);
    EXPECT_EQ(r.material_word, 0x00ccccu);
    EXPECT_FLOAT_EQ(r.diffuse[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(r.ambient[0], 0x10 / 255.0f * (0xcc / 255.0f));
    EXPECT_EQ(r.material_name, nullptr);
}

TEST_F(Apply, AssignedMaterialGivesWordsAndName) {
    write("lib.pal", "RL_PL--0\nmaterial steel\n color 1 0 0\n diffuse 1\n transmit 0.2\n specular 0.5\n"
                     " finish 0.25\nend\nmaterial tinted\n diffuse 0.5\nend\n");
    mat_set_design_file("plant.dgn");
    mat_assign_list(mat_current_file(), std::vector<int>{1}, std::vector<int>{7}, "lib.pal", "steel");
    mat_assign_list(mat_current_file(), std::vector<int>{2}, std::vector<int>{7}, "lib.pal", "tinted");
    symbology_record r = record(1, 7);
    symbology_assign_material(1, 7, 0x102030, r);
    EXPECT_EQ(r.colour_word, 0xffff0000u);
    // One byte each for transmit, specular and finish, cut and not rounded: 0.2 x 255 = 51 = 0x33,
    // 0.5 x 255 = 127.5 gives 0x7f, 0.25 x 255 = 63.75 gives 0x3f. Diffuse sits in the top byte of
    // the colour word instead.
    EXPECT_EQ(r.material_word, 0x337f3fu);
    ASSERT_TRUE(r.material_name);
    EXPECT_STREQ(r.material_name, "steel");
    symbology_record t = record(2, 7);
    symbology_assign_material(2, 7, 0x102030, t);
    EXPECT_EQ(t.colour_word, 0x7f102030u) << "no colour given: the colour table's";
}

TEST_F(Apply, BytesAreClampedAndScaleZeroIsOne) {
    mat_values v;
    v.diffuse = 1.5f;
    v.transmit = -0.5f;
    v.specular = 2.0f;
    v.finish = 0.5f;
    // From the top byte down: diffuse 1.5 clamps to 0xff, transmit -0.5 to 0x00, specular 2 to
    // 0xff, and finish 0.5 gives 0x7f.
    EXPECT_EQ(mat_material_word(v), 0xff00ff7fu);
    EXPECT_EQ(mat_colour_word({1.2f, -1.0f, 0.5f}), 0xff007fu);

    write_pattern("wood.ppm");
    v = mat_values{};
    v.pattern = "wood.ppm";
    v.pattern_scale = {0.0f, 2.0f};
    v.pattern_offset = {1.0f, 1.0f};
    v.pattern_scalemode = mat_scale_mode::sub;
    // The changed hooks are handed over again so that the sub scale mode sees 10 units per
    // sub-unit.
    hooks.units_per_sub = [] { return 10.0; };
    mat_set_apply_hooks(hooks);
    symbology_record r = record(1, 1);
    symbology_set_texture(v, r);
    ASSERT_TRUE(r.texture);
    // The scale 0 counts as 1, so the repeats are 1 x 10 and 2 x 10. The offsets are held in
    // repeats: 1 / 1 = 1 and 1 / 2 = 0.5.
    EXPECT_EQ(r.texture->repeat, (std::array<std::int32_t, 2>{10, 20}));
    EXPECT_FLOAT_EQ(r.texture->matrix[12], 1.0f);
    EXPECT_FLOAT_EQ(r.texture->matrix[13], 0.5f);
}

TEST_F(Apply, TexturesAreSharedByFileKeyWeightGammaAndColour) {
    write_pattern("wood.ppm");
    mat_values v;
    v.pattern = "wood.ppm";
    v.pattern_weight = 0.5f;
    v.pattern_gamma = 1.2f;
    symbology_record a = record(1, 1), b = record(1, 2), c = record(1, 3);
    symbology_set_color(0xff808080u, default_material_word, a);
    symbology_set_color(0xff808080u, default_material_word, b);
    // Same file, weight and gamma as a and b, but another colour, which shows through a
    // half-weight pattern and so needs an image of its own.
    symbology_set_color(0xff404040u, default_material_word, c);
    symbology_set_texture(v, a);
    symbology_set_texture(v, b);
    symbology_set_texture(v, c);
    ASSERT_TRUE(a.texture && b.texture && c.texture);
    EXPECT_EQ(a.texture->image, b.texture->image);
    EXPECT_NE(a.texture->image, c.texture->image) << "another colour under a half-weight pattern";
    EXPECT_EQ(a.texture->image->reference_count, 2);
    // Gamma is kept in hundredths, 1.2 as 120, and the weight as a byte, 0.5 x 255 cut to 127.
    EXPECT_EQ(a.texture->image->gamma, 120);
    EXPECT_EQ(a.texture->image->blend, 127);

    v.pattern_weight = 1.0f;
    symbology_set_texture(v, a);
    symbology_set_texture(v, c);
    EXPECT_EQ(a.texture->image, c.texture->image) << "a full-weight pattern hides the colour";
    // Giving a its new texture let go of the image it shared with b, so the count falls from 2 to
    // 1.
    EXPECT_EQ(b.texture->image->reference_count, 1);

    texture_use use;
    ASSERT_TRUE(mat_texture_use(*a.texture, use));
    EXPECT_EQ(use.image, a.texture->image);
    EXPECT_NE(use.texture, 0u);
    // Setting a colour also drops the record's texture, so a texture has to be set after the
    // colour.
    symbology_set_color(0, 0, a);
    EXPECT_EQ(a.texture, nullptr);
}

TEST_F(Apply, ReflectiveTexturesBlendAndTexturesCanBeSwitchedOff) {
    write_pattern("wood.ppm");
    mat_values v;
    v.pattern = "wood.ppm";
    v.diffuse = 0.5f;
    v.color = {1.0f, 0.0f, 0.0f};
    // The two values lie on either side of the limit above which a material counts as reflective.
    for (auto [reflect, reflective] : std::vector<std::pair<float, bool>>{{0.04f, false}, {0.06f, true}}) {
        v.reflect = reflect;
        symbology_record r = record(1, 1);
        symbology_apply_material(v, r);
        ASSERT_TRUE(r.texture);
        EXPECT_EQ((r.material_word & mat_reflective_bit) != 0, reflective);
        // Green is checked although the material is pure red: under the pattern it comes from
        // diffuse, 0.5, or from 0.06 x 0.5 = 0.03 when reflective.
        const float expected_green = reflective ? reflect * 0.5f : 0.5f;
        EXPECT_FLOAT_EQ(r.texture->colour[1], expected_green);
        symbology_set_color(0, 0, r);
    }
    textures_off = true;
    symbology_record r = record(1, 1);
    symbology_apply_material(v, r);
    EXPECT_EQ(r.texture, nullptr);
    // Without the texture the material's own red comes back.
    EXPECT_EQ(r.colour_word & 0xffffffu, 0xff0000u);
}

TEST_F(Apply, AssignmentsReachEveryFileAndRedrawByTransparency) {
    constexpr int far_file = 2400;
    // The count must exceed the highest index used, hence one more than far_file.
    set_file_count(far_file + 1);
    set_file_current(far_file);
    symbology_record* far = symbology_get(1, 7, 0x102030, 0);
    symbology_record* other = symbology_get(2, 7, 0x102030, 0);
    set_file_current(0);
    mat_marks marks;
    marks.files[far_file] = true;
    marks.levels[1] = true;
    marks.colours[7] = true;
    mat_values v;
    // 0.196 x 255 = 49.98 is cut to 49 and asks only for the partial redraw; 0.2 gives 51 and asks
    // for the full one.
    v.transmit = 0.196f;
    mat_apply_assignment(marks, &v, nullptr, "glass");
    EXPECT_STREQ(far->material_name, "glass");
    EXPECT_EQ(other->material_name, nullptr);
    EXPECT_EQ(far->material_word >> 16, 49u);
    EXPECT_EQ(partial, 1);
    v.transmit = 0.2f;
    mat_apply_assignment(marks, &v, nullptr, "glass");
    EXPECT_EQ(full, 1);
    // Null values take the assignment away: the record returns to the table colour at 0xcc and
    // loses its name.
    mat_apply_assignment(marks, nullptr, nullptr, "");
    EXPECT_EQ(far->colour_word, 0xcc102030u);
    EXPECT_EQ(far->material_name, nullptr);

    v.diffuse = 1.0f;
    // Only the name is set here, with no assignment behind it, which shows that
    // mat_reapply_by_name finds records by their material name.
    symbology_set_material_name("glass", *other);
    // The same values are applied first with false and then with true; the full count stands at 2
    // after both, and a further call with true adds nothing.
    mat_reapply_by_name(v, "glass", false);
    mat_reapply_by_name(v, "glass", true);
    EXPECT_EQ(other->colour_word >> 24, 0xffu);
    EXPECT_EQ(full, 2);
    mat_reapply_by_name(v, "glass", true);
    EXPECT_EQ(full, 2) << "nothing changed since the last redraw";
}

TEST_F(Apply, DesignParametersOverrideTheBackground) {
    write("background.pal", "RL_PL--0\nmaterial background\n color 0 1 0\nend\n");
    write("plant.mat", "RL_AS--0\nrendering_parameters\n override_background on\n background 1 0.5 0\nend\n");
    file_table_reset();
    file_table_set_master(dir.path() + "/plant.dgn", nullptr);
    std::uint32_t colour = 0x123456;
    mat_load_design_params(colour);
    // The override from plant.mat, found beside the master file under its stem, replaces the
    // starting colour: 1, 0.5, 0 becomes ff, 7f, 00. The background material from the palette goes
    // to a record of its own and does not touch this value.
    EXPECT_EQ(colour, 0xff7f00u);
    ASSERT_TRUE(mat_background_symbology());
    EXPECT_EQ(mat_background_symbology()->colour_word & 0xffffffu, 0x00ff00u);
    // Reading the design parameters leaves no assignment table loaded.
    EXPECT_TRUE(mat_loaded_tables().empty());
    file_table_reset();
}
