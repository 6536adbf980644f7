/*
 * Checks the small sphere preview of a material, mainly by comparing pixels with values worked out
 * by hand. A preview is made once for a radius and two image names, and mat_preview_compose() then
 * draws a set of values into its three colour planes; compose may also correct the values it is
 * given. Since a preview is reused from one compose to the next, several tests change the values
 * and check that nothing of the earlier picture remains. The last tests draw into a real window
 * and load the built-in images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "pn/materials/preview.hpp"
#include "window_fixture.hpp"

using namespace pn;

namespace {

namespace fs = std::filesystem;

/// A material that shows only the base colour under diffuse light.
mat_values diffuse_only(float r, float g, float b) {
    mat_values v;
    v.color = {r, g, b};
    v.diffuse = 1;
    v.specular = 0;
    v.ambient = 0;
    v.reflect = 0;
    v.transmit = 0;
    return v;
}

std::array<int, 3> at(const mat_preview& p, int x, int y) {
    // The planes are stored row by row from the top, d pixels to a row. With radius 64, d is 129
    // and the centre is at 64 x 129 + 64 = 8320.
    const std::size_t i = std::size_t(y) * std::size_t(p.d) + std::size_t(x);
    return {p.out[0][i], p.out[1][i], p.out[2][i]};
}

/// Writes a binary PNM picture of w x h pixels whose colour the function gives.
template <typename F> std::string write_ppm(const fs::path& path, int w, int h, F colour) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> c = colour(x, y);
            for (int v : c)
                out.put(char(v));
        }
    return path.string();
}

class PreviewImages : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test programs that run side by side out of each other's images.
        dir = fs::temp_directory_path() / ("pn_preview_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST(Preview, RedDiffuseSphereIsLitFromTheUpperLeft) {
    auto p = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(p);
    mat_values v = diffuse_only(1, 0, 0);
    mat_preview_compose(*p, v);
    const int r = p->r;
    // The exact brightness at the centre, 147 for full colour, is the base of the sums in the
    // pattern tests below. The brightest pixel must lie up and left of it.
    EXPECT_EQ(at(*p, r, r), (std::array<int, 3>{147, 0, 0}));
    int best = -1, bx = 0, by = 0;
    for (int y = 0; y < p->d; ++y)
        for (int x = 0; x < p->d; ++x) {
            const auto c = at(*p, x, y);
            ASSERT_EQ(c[1], 0);
            ASSERT_EQ(c[2], 0);
            if (c[0] > best) best = c[0], bx = x, by = y;
        }
    EXPECT_LT(bx, r);
    EXPECT_LT(by, r);
    EXPECT_GT(best, 147);
    for (const auto& corner :
         {at(*p, 0, 0), at(*p, p->d - 1, 0), at(*p, 0, p->d - 1), at(*p, p->d - 1, p->d - 1)})
        EXPECT_EQ(corner, (std::array<int, 3>{0, 0, 0}));
    // The lower right, facing away from the light, is dark.
    EXPECT_EQ(at(*p, r + 40, r + 40)[0], 0);
}

TEST(Preview, RadiusIsLimitedAndTheSphereFillsItsCircle) {
    struct row {
        int asked, r;
    };
    // Requests are held to 1 through 127, so the diameter 2r + 1 stays at 255 or less.
    for (const row& c : {row{0, 1}, row{1, 1}, row{64, 64}, row{200, 127}}) {
        auto p = mat_preview_new(c.asked, "", "");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->r, c.r);
        EXPECT_EQ(p->d, 2 * c.r + 1);
        std::size_t inside = 0;
        for (const preview_row& row : p->rows) {
            EXPECT_EQ(row.pixels.size(), std::size_t(std::max(row.span, 0)));
            inside += row.pixels.size();
        }
        // Counts the grid points no farther than r from the centre, independently of the rows.
        // Radius 1 gives 5: the centre and its four neighbours.
        std::size_t expected = 0;
        for (int dy = -c.r; dy <= c.r; ++dy)
            for (int dx = -c.r; dx <= c.r; ++dx)
                expected += dx * dx + dy * dy <= c.r * c.r;
        EXPECT_EQ(inside, expected);
    }
}

TEST(Preview, RefractionOfOneBarelyBendsAndZeroBecomesOne) {
    auto p = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(p);
    mat_values v = diffuse_only(0.5f, 0.5f, 0.5f);
    v.refract = 0;
    mat_preview_compose(*p, v);
    EXPECT_EQ(v.refract, 1.0f);
    EXPECT_EQ(p->refraction[0], 0);
    // Entries are indexed by distance from the centre, and 256 stands for light that goes straight
    // on. Rounding may give 255. Entry 0 is left out because it is 0.
    for (int i = 1; i <= p->r; ++i)
        EXPECT_TRUE(p->refraction[std::size_t(i)] == 256 || p->refraction[std::size_t(i)] == 255) << i;
    for (std::uint8_t f : p->fresnel)
        EXPECT_EQ(f, 255) << "fresnel off";
    // Fresnel on weakens the light seen through the rim.
    v.set(mat_flag::fresnel, true);
    v.refract = 1.5f;
    mat_preview_compose(*p, v);
    EXPECT_EQ(p->fresnel[0], 255);
    EXPECT_LT(p->fresnel[std::size_t(p->r)], p->fresnel[std::size_t(p->r / 2)]);
    EXPECT_NE(p->refraction[std::size_t(p->r / 2)], 256);
}

TEST(Preview, NormaliseKeepsDirectionAtLengthNear128) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-2000000, 2000000);
    for (int i = 0; i < 3000; ++i) {
        std::array<int, 3> v{coordinate(random), coordinate(random), coordinate(random)};
        // Makes a third of the vectors lopsided, with x or y at most 2000 while the others reach
        // 2,000,000, as a small component is where precision is lost first.
        if (i % 3 == 0) v[i % 2] /= 1000;
        const auto n = mat_preview_normalise(v);
        const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        ASSERT_NEAR(length, 128, 3) << v[0] << " " << v[1] << " " << v[2];
        // The squares reach 4,000,000,000,000, too much for a 32-bit int, hence the doubles.
        const double vl = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(n[std::size_t(k)] / length, v[std::size_t(k)] / vl, 0.03);
    }
    // A zero vector has no direction; it must come back as it is, without a division by its
    // length.
    EXPECT_EQ(mat_preview_normalise({0, 0, 0}), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(PreviewImages, PatternGammaZeroIsChosenFromTheImageAndWeighsTheColour) {
    const std::string pattern = write_ppm(dir / "stripes.ppm", 8, 8, [](int, int) {
        return std::array<int, 3>{200, 100, 50};
    });
    auto p = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(p);
    // No gamma is negative, so this value remaining shows that the callback did not run.
    float told = -1;
    p->gamma_chosen = [&](float g) { told = g; };
    mat_values v = diffuse_only(0, 0, 1);
    v.pattern = pattern;
    v.pattern_weight = 1;
    v.pattern_gamma = 0;
    mat_preview_compose(*p, v);
    // The chosen gamma is written back into the values as well as told to the callback, so a form
    // can show it and the next compose uses it.
    EXPECT_FLOAT_EQ(v.pattern_gamma, 2.05f);
    EXPECT_FLOAT_EQ(told, 2.05f);
    // Weight 1: the pattern alone, gamma 2.05 against 2.05 leaves its bytes; 147 x (value + 1) >> 8.
    const int r = p->r;
    EXPECT_EQ(at(*p, r, r), (std::array<int, 3>{147 * 201 >> 8, 147 * 101 >> 8, 147 * 51 >> 8}));
    // Half weight: half the base colour and half the pattern.
    v.pattern_weight = 0.5f;
    mat_preview_compose(*p, v);
    // Green is 100 / 2 = 50, plus 1 makes 51, and 147 x 51 >> 8 = 29. Blue adds 128 from the base
    // colour to 25 from the pattern: 147 x 154 >> 8 = 88.
    EXPECT_EQ(at(*p, r, r), (std::array<int, 3>{147 * 101 >> 8, 147 * 51 >> 8, 147 * (26 + 128) >> 8}));
}

TEST_F(PreviewImages, PatternSwitchedBackOnIsDrawnAsAFreshRendererDrawsIt) {
    const std::string pattern = write_ppm(dir / "plain.ppm", 8, 8, [](int, int) {
        return std::array<int, 3>{200, 100, 50};
    });
    mat_values with = diffuse_only(0.6f, 0.3f, 0.2f);
    with.pattern = pattern;
    with.pattern_weight = 1;
    mat_values without = with;
    without.pattern.clear();
    auto p = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(p);
    mat_preview_compose(*p, with);
    // The weight changed while the pattern is off, then the same pattern on again.
    without.pattern_weight = 0.5f;
    // Composing without the pattern must not hide the change of weight from the next call. If the
    // pattern's colours were kept as mixed at weight 1, the reused preview would differ from the
    // fresh one.
    mat_preview_compose(*p, without);
    with.pattern_weight = 0.5f;
    mat_preview_compose(*p, with);
    auto fresh = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(fresh);
    mat_values same = with;
    mat_preview_compose(*fresh, same);
    EXPECT_TRUE(p->out == fresh->out);
    const int r = p->r;
    EXPECT_EQ(at(*p, r, r), at(*fresh, r, r));
}

TEST_F(PreviewImages, KeyColouredPatternShowsTheBackground) {
    const std::string background = write_ppm(dir / "backgrnd", 16, 16, [](int, int) {
        return std::array<int, 3>{0, 0, 255};
    });
    // Left half of the pattern black (the key colour of a picture without one), right half white.
    const std::string pattern = write_ppm(dir / "half.ppm", 16, 16, [](int x, int) {
        return x < 8 ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255};
    });
    auto p = mat_preview_new(preview_radius, "", background);
    ASSERT_TRUE(p);
    mat_values v = diffuse_only(1, 0, 0);
    v.pattern = pattern;
    v.pattern_weight = 1;
    v.set(mat_flag::bgtrans, true);
    mat_preview_compose(*p, v);
    const int r = p->r;
    EXPECT_EQ(at(*p, 0, 0), (std::array<int, 3>{0, 0, 255})) << "the corners show the background";
    EXPECT_EQ(at(*p, r - 30, r), (std::array<int, 3>{0, 0, 255})) << "key colour: transparent";
    const auto lit = at(*p, r + 30, r);
    EXPECT_EQ(lit[0], lit[1]);
    EXPECT_GT(lit[0], 0);
    // Without the switch the key colour is drawn like any other.
    v.set(mat_flag::bgtrans, false);
    mat_preview_compose(*p, v);
    // The black of the pattern is now drawn, so none of the blue background comes through.
    EXPECT_EQ(at(*p, r - 30, r)[2], 0);
}

TEST_F(PreviewImages, FlatBumpMapLightsLikeThePlainSphere) {
    const std::string flat = write_ppm(dir / "flat.ppm", 32, 32, [](int, int) {
        return std::array<int, 3>{128, 128, 128};
    });
    auto plain = mat_preview_new(preview_radius, "", "");
    auto bumped = mat_preview_new(preview_radius, "", "");
    mat_values v = diffuse_only(1, 1, 1);
    mat_preview_compose(*plain, v);
    v.bump_map = flat;
    v.bump_map_scale = 1;
    mat_preview_compose(*bumped, v);
    int worst = 0;
    for (int y = 0; y < plain->d; ++y)
        for (int x = 0; x < plain->d; ++x)
            worst = std::max(worst, std::abs(at(*plain, x, y)[0] - at(*bumped, x, y)[0]));
    // A map without slopes may differ from the plain sphere by a few levels of 255; a map taken
    // away, checked below, must leave no difference at all.
    EXPECT_LE(worst, 8);
    // A map with slopes changes the light; taking it away gives the plain sphere back.
    const std::string ridges = write_ppm(dir / "ridges.ppm", 32, 32, [](int x, int) {
        // A sawtooth: brightness climbs from 0 to 224 over eight pixels and then drops back, which
        // gives strong slopes across x.
        const int v = (x % 8) * 32;
        return std::array<int, 3>{v, v, v};
    });
    v.bump_map = ridges;
    mat_preview_compose(*bumped, v);
    int differing = 0;
    for (int y = 0; y < plain->d; ++y)
        for (int x = 0; x < plain->d; ++x)
            differing += std::abs(at(*plain, x, y)[0] - at(*bumped, x, y)[0]) > 24;
    EXPECT_GT(differing, 200);
    v.bump_map.clear();
    mat_preview_compose(*bumped, v);
    // Exact equality shows that the slopes of the last map are not left behind in the preview.
    EXPECT_EQ(bumped->out, plain->out);
}

class PreviewWindow : public material_test::WindowTest {};

TEST_F(PreviewWindow, RendersCentredInTheBoxOverTheBackground) {
    auto p = mat_preview_new(preview_radius, "", "");
    ASSERT_TRUE(p);
    mat_values v = diffuse_only(1, 0, 0);
    // The four numbers are two corners, not a corner and a size: the middle of 10 and 178 is 94,
    // where the centre's 147 is expected. The background is drawn first, and (11, 11) lies in the
    // box but outside the ball.
    mat_preview_draw_background(p.get(), window, 10, 10, 178, 178);
    mat_preview_render(p.get(), window, 10, 10, 178, 178, v);
    EXPECT_EQ(material_test::pixel(window, 94, 94), (std::array<int, 3>{147, 0, 0}));
    EXPECT_EQ(material_test::pixel(window, 11, 11), (std::array<int, 3>{0, 0, 0}));
    // A null preview must be accepted and simply draw nothing.
    mat_preview_render(nullptr, window, 10, 10, 178, 178, v);
}

TEST_F(PreviewWindow, EmbeddedImagesServeWhenTheResourceDirectoryHasNone) {
    auto p = mat_preview_new(preview_radius, "/no/such/dir/reflect", "/no/such/dir/backgrnd");
    ASSERT_TRUE(p);
    ASSERT_FALSE(p->background[0].empty());
    // The checkerboard's two greys, and the sky mirrored in the upper half of the ball.
    EXPECT_EQ(p->background[0][0], 200);
    EXPECT_EQ(p->background[0][40], 90);
    // The row halfway between the top and the centre, at its middle pixel, where the ball faces
    // the sky and blue must be strong.
    const preview_row& top = p->rows[std::size_t(p->r / 2)];
    EXPECT_GT(top.pixels[top.pixels.size() / 2].reflection[2], 150);
    mat_values v = diffuse_only(0.5f, 0.5f, 0.5f);
    v.reflect = 0.4f;
    mat_preview_compose(*p, v);
    // The background is 256 pixels wide and the ball's centre sits on its pixel (127, 127). With
    // radius 64, the preview's corner falls on (63, 63), index 63 x 256 + 63 = 16191. The largest
    // radius, 127, still starts at 0.
    EXPECT_EQ(at(*p, 0, 0)[0], p->background[0][std::size_t(127 - p->r) * 256 + std::size_t(127 - p->r)]);
}
