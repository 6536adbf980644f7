// Light texts and light cells.
#include <numbers>

#include "load_fixture.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_views.hpp"

using namespace dgnenc;

namespace {

// Parses a text as if it came from reference 3, a number the light must carry on. The result is
// dereferenced unchecked, so this is for texts that do give a light.
zeps_light parse(std::string_view text) {
    zeps_file f;
    f.reference_number = 3;
    return *zeps_parse_light_text(f, 20, {1, 2, 3}, {0, 0, -1}, 5, text);
}

// A light cell: a type-2 header whose name words read "LUM" and then the colour codes.
Element light_cell(std::uint16_t colour_word, int level_bit) {
    Element e(2, 7, 62);
    // "LUM" packed by the rule of rad50 below: (12 * 40 + 21) * 40 + 13 = 20053 = 0x4E55.
    e.w[19] = 0x4E55;
    e.w[20] = colour_word;
    // With 0 the mask stays blank and the light falls back on the header's level 7. Level 40 sets
    // bit 7 of word 24.
    if (level_bit > 0)
        e.w[22 + std::size_t((level_bit - 1) / 16)] |= std::uint16_t(1u << ((level_bit - 1) % 16));
    e.ipoint(56, {100, 200, 300});
    // The radius is half the diagonal of this box: sqrt(30 * 30 + 40 * 40) / 2 = 25.
    e.range({0, 0, 0}, {30, 40, 0});
    return e;
}

// Three characters to a word in base 40: 0 is a blank, 1 to 26 are the letters and 30 to 39 the
// digits. The largest, 39 three times, gives 63999 and still fits 16 bits.
std::uint16_t rad50(int a, int b, int c) {
    return std::uint16_t((a * 40 + b) * 40 + c);
}

} // namespace

TEST(LightText, KeywordsAndLimits) {
    struct expectation {
        std::string_view text;
        base::Vec3 colour;
        double angle_deg;
        int type;
        int exponent;
        std::uint32_t low, high;
    };
    // Numbers out of range are clamped: the angle to 0 and 170 degrees, the exponent to 0 and 127,
    // a colour component to 0 and 1. One that cannot be read leaves the default. Levels 0 and 64
    // both give the top bit of the high mask.
    const expectation cases[] = {
        {"$rlwlight a spot(200 300)", {1, 1, 1}, 170, 16, 127, ~0u, ~0u},
        {"$rlwlight a spot(-5)", {1, 1, 1}, 0, 16, 0, ~0u, ~0u},
        {"$rlwlight a color(2 -1 0.5)", {1, 0, 0.5}, 0, 4, 0, ~0u, ~0u},
        {"$rlwlight a color(0.5 x)", {0.5, 1, 1}, 0, 4, 0, ~0u, ~0u},
        {"$rlwlight a spot(45\n3)", {1, 1, 1}, 45, 16, 3, ~0u, ~0u},
        {"$rlwlight a intensity(3)", {3, 3, 3}, 0, 4, 0, ~0u, ~0u},
        {"$rlwlight a ambient", {1, 1, 1}, 0, 3, 0, ~0u, ~0u},
        {"$rlwlight a levels(0)", {1, 1, 1}, 0, 4, 0, 0, 0x80000000u},
        {"$rlwlight a levels(64)", {1, 1, 1}, 0, 4, 0, 0, 0x80000000u},
        {"$rlwlight a levels(33 )", {1, 1, 1}, 0, 4, 0, 0, 1},
        {"$rlwlight a r10", {1, 1, 1}, 0, 4 | 32, 0, ~0u, ~0u},
        {"$rlwlight a vectornoshadow", {1, 1, 1}, 0, 8 | 1, 0, ~0u, ~0u},
    };
    for (const auto& c : cases) {
        zeps_light l = parse(c.text);
        EXPECT_EQ(l.type, c.type) << c.text;
        EXPECT_EQ(l.colour, c.colour) << c.text;
        EXPECT_NEAR(l.angle, c.angle_deg * std::numbers::pi / 180, 1e-12) << c.text;
        EXPECT_EQ(l.exponent, c.exponent) << c.text;
        EXPECT_EQ(l.level_map_low, c.low) << c.text;
        EXPECT_EQ(l.level_map_high, c.high) << c.text;
        EXPECT_EQ(l.reference_number, 3);
    }
    // A name of 40 characters is cut to 30.
    EXPECT_EQ(parse("$rlwlight " + std::string(40, 'n')).name.size(), 30u);
}

TEST_F(LoaderTest, LightCellsAndTheRenderList) {
    File f;
    f.add(light_cell(rad50(39, 39, 39), 5)); // LUM999
    f.add(light_cell(rad50(0, 0, 0), 0));    // LUM and blanks, on the header's level
    f.add(light_cell(rad50(6, 38, 30), 40)); // LUMF80
    f.add(light_cell(rad50(26, 26, 26), 0)); // LUMZZZ
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->lights.size(), 4u);
    // Newest first.
    EXPECT_EQ(m->lights[3]->colour, (base::Vec3{81, 81, 81}));
    EXPECT_EQ(m->lights[3]->level, 5);
    EXPECT_EQ(m->lights[2]->colour, (base::Vec3{81, 81, 81}));
    EXPECT_EQ(m->lights[2]->level, 7);
    // A colour character counts as its hexadecimal digit squared: F gives 15 * 15 = 225, 8 gives
    // 64 and 0 gives 0. Z counts like F, and blanks like 9.
    EXPECT_EQ(m->lights[1]->colour, (base::Vec3{225, 64, 0}));
    EXPECT_EQ(m->lights[1]->level, 40);
    EXPECT_EQ(m->lights[0]->colour, (base::Vec3{225, 225, 225}));
    EXPECT_EQ(m->lights[3]->radius, 25);
    EXPECT_EQ(m->lights[3]->type, 196);
    expect_near(m->lights[3]->location, {100, 200, 300});

    std::vector<int> levels;
    light_callback_set(
        [&](int level, const base::Vec3&, double, int, int, int, int) { levels.push_back(level); });
    zeps_set_view_levels(*m, ~0u & ~(1u << 4), ~0u, 0); // hide level 5
    zeps_hand_on_lights(*m);
    EXPECT_EQ(levels, (std::vector<int>{7, 40, 7})); // list order; the light on level 5 is hidden
    // The callback writes to the local vector, so it is taken out before the test ends.
    light_callback_set({});
    base::Vec3 sun{0, 0, -2};
    auto list = zeps_render_lights(*m, &sun);
    ASSERT_EQ(list.size(), 4u); // the sun and three shown lights
    EXPECT_EQ(list[0].type, 264);
    // The direction is the sun vector reversed and brought to length 1.
    EXPECT_EQ(list[0].direction, (base::Vec3{0, 0, 1}));
}

TEST(NamedViews, ViewfinderOperationsGoThroughTheSavedViewModule) {
    struct fake_view {
        std::string name;
        base::Vec3 sun;
    };
    std::vector<fake_view> views{{"other", {1, 0, 0}}, {"$viewfinder", {0, 0, -2}}};
    zeps_named_view_ops ops;
    // Returns a pointer into the local vector, which is not resized while the operations are
    // installed. The list argument is not used.
    ops.find = [&](zeps_named_view_list*, std::string_view name) -> zeps_named_view* {
        for (auto& v : views)
            if (v.name == name) return reinterpret_cast<zeps_named_view*>(&v);
        return nullptr;
    };
    ops.sun = [](const zeps_named_view* v) { return reinterpret_cast<const fake_view*>(v)->sun; };
    ops.set_sun = [](zeps_named_view* v, const base::Vec3& s) { reinterpret_cast<fake_view*>(v)->sun = s; };
    zeps_set_named_view_ops(ops);
    zeps_file f;
    // The installed search would find this name, so the null comes from the file having no list.
    EXPECT_EQ(zeps_find_view(f, "$viewfinder"), nullptr); // a file without views
    f.named_views = std::shared_ptr<zeps_named_view_list>(reinterpret_cast<zeps_named_view_list*>(&views),
                                                          [](zeps_named_view_list*) {});
    auto lights = zeps_viewfinder_light(f);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].direction, (base::Vec3{0, 0, 1}));
    zeps_set_viewfinder_sun(f, {0, 3, 0});
    // The sun is stored as given, not normalised, and the other view keeps its own.
    EXPECT_EQ(views[1].sun, (base::Vec3{0, 3, 0}));
    EXPECT_EQ(views[0].sun, (base::Vec3{1, 0, 0}));
    zeps_set_named_view_ops({});
}
