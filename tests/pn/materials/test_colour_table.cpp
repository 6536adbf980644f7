/*
 * Checks how a binary colour table becomes palette materials: display intensities are mapped to
 * linear ones, the palette's name is derived from the table's, and the import adds numbered
 * colours after the materials the palette already holds. The import changes the palette in memory,
 * so the last test saves and frees everything before it reads the results back from disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "mat_fixture.hpp"
#include "pn/materials/colour_table.hpp"
#include "pn/materials/palette_file.hpp"

using ColourTable = MatTest;

TEST_F(ColourTable, IntensityMapInvertsTheDisplayTable) {
    for (auto [display, linear] : std::vector<std::pair<int, int>>{
             {0, 0}, {11, 1}, {12, 2}, {22, 2}, {150, 71}, {255, 255}, {254, 253}})
        EXPECT_EQ(mat_vlt_intensity(display), linear) << display;
}

TEST_F(ColourTable, PaletteNames) {
    // The base name is cut to ten characters before .pal replaces the extension.
    EXPECT_EQ(mat_vlt_palette_path("/t/", "table.tbl"), "/t/table.pal");
    EXPECT_EQ(mat_vlt_palette_path("/t/", "verylongtablename"), "/t/verylongta.pal");
    EXPECT_EQ(mat_vlt_palette_path("", "short"), "short.pal");
}

TEST_F(ColourTable, ImportStoresColoursEvenFromATemplateWithoutOne) {
    {
        std::ofstream t("plant.tbl", std::ios::binary);
        // Two records of three bytes each. 11, 150, 255 map to 1, 71, 255, which pack into
        // 0x0147ff with the first byte highest.
        const unsigned char records[] = {11, 150, 255, 0, 0, 0};
        t.write(reinterpret_cast<const char*>(records), sizeof records);
        t.put(char(40)); // a cut record is not read
    }
    write("plant.pal", "RL_PL--0\nmaterial kept\nend\n");
    const auto made = mat_vlt_read_table("plant.tbl", "plant.pal", mat_display_set_defaults());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->count, 2);
    EXPECT_EQ(made->colours[0], 0x0147ffu);
    ASSERT_TRUE(mat_save_and_free_all().empty());
    EXPECT_EQ(mat_list_materials("plant.pal"),
              (std::vector<std::string>{"kept", "ZEPS_COLOR_0", "ZEPS_COLOR_1"}));
    const auto v = mat_fetch("plant.pal", "ZEPS_COLOR_0");
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->has(mat_flag::color_not_given));
    EXPECT_NEAR(v->color[1], 71 / 255.0f, 1e-6);
    EXPECT_NE(test_support::slurp("plant.pal").find(" color 0.00392157 0.278431 1\r\n"), std::string::npos);
    EXPECT_FALSE(mat_vlt_read_table("none.tbl", "x.pal", mat_values{}));
}
