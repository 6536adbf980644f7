// A small view for the draw-method tests: a parallel camera looking down the z axis at one pixel per
// design unit, a recording context, and a plain rasteriser of the recorded batch (coverage, depth,
// checkerboard stipple, lines) so that pixels can be checked without a window.
#pragma once

#include "pn/render/thread_state_access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gl_recorder.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_object_state.hpp"

namespace draw_test {

// One number serves as picture side, viewport side and width of the parallel projection, which is
// what makes a design unit one pixel. Being even, it puts the design origin on the corner of pixel
// (32, 32).
inline constexpr int size = 64;
inline constexpr std::uint32_t background = 0;
inline constexpr std::uint32_t fill = 0xffffff;

// What the rasteriser draws into: colours as 0xRRGGBB with a depth for each pixel, both stored row
// by row from the bottom.
struct picture {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(std::size_t(size * size), background);
    // Window depths inside the view volume run from 0 to 1, so a start of 2 lets the first
    // fragment on a pixel pass the depth test.
    std::vector<float> depth = std::vector<float>(std::size_t(size * size), 2.0f);

    /// Pixel at window x, y with y up from the bottom row.
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y * size + x)]; }
    /// Pixel under the design point (x, y): the view's centre is the origin.
    std::uint32_t at_design(float x, float y) const {
        // Rounds down, not towards zero, so that the pixels left of and below the centre stay
        // distinct: -0.5 gives 31 and 0.5 gives 32. Nothing checks the range; x and y must lie in
        // -32 up to, but not including, 32.
        return at(int(std::floor(x + size / 2.0f)), int(std::floor(y + size / 2.0f)));
    }
    // Compares colours, not depths, so a line drawn in colour 0 does not count as covered.
    int covered() const {
        return int(
            std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != background; }));
    }
};

struct window_point {
    float x, y, z;
};

// Takes a vertex through the recorded model-view and projection matrices, the division by w and
// the viewport, giving pixels in x and y and 0..1 in depth. With the fixture's projection an eye z
// of -100 becomes a depth of 99 / 999, about 0.099.
inline window_point project(const platform::gl_state& s, const platform::gl_vertex& v) {
    auto mul = [](const platform::gl_matrix& m, const std::array<float, 4>& p) {
        std::array<float, 4> r{};
        // Matrices are stored by columns, as OpenGL has them: the element at row, column c is m[c
        // * 4 + row].
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
                r[std::size_t(row)] += m[std::size_t(c * 4 + row)] * p[std::size_t(c)];
        return r;
    };
    const auto eye = mul(s.model_view, {v.x, v.y, v.z, 1});
    const auto clip = mul(s.projection, eye);
    // A w of 0 is replaced to keep the division finite; triangles and lines are not clipped before
    // this.
    const float w = clip[3] != 0 ? clip[3] : 1;
    return {float(s.viewport.x) + (clip[0] / w + 1) * 0.5f * float(s.viewport.width),
            float(s.viewport.y) + (clip[1] / w + 1) * 0.5f * float(s.viewport.height),
            (clip[2] / w + 1) * 0.5f};
}

// The single place where pixels are written. A fragment dropped by the stipple leaves the depth
// alone too, so an object behind shows through the holes whichever of the two is drawn first.
inline void plot(picture& pic, const platform::gl_state& s, int x, int y, float z, std::uint32_t colour,
                 bool polygon) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    // The checkerboard is fixed, and the recorded stipple pattern is not read: (32, 32) is kept
    // and (33, 32) dropped. Lines pass false for polygon and stay whole.
    if (polygon && s.on(platform::gl_cap::polygon_stipple) && ((x + y) & 1)) return;
    float& d = pic.depth[std::size_t(y * size + x)];
    // Equal depths pass, in agreement with the less_equal function that SetUp chooses; the
    // recorded depth function itself is not consulted.
    if (s.on(platform::gl_cap::depth_test) && z > d) return;
    d = z;
    pic.pixels[std::size_t(y * size + x)] = colour;
}

// Paints every triangle in the one fill colour, whatever its material or lighting, since only
// coverage and depth are of interest. Both windings are filled, because dividing by the signed
// area makes the weights of an inside point positive either way.
inline void fill_triangle(picture& pic, const platform::gl_state& s, window_point a, window_point b,
                          window_point c) {
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // A triangle without area covers nothing and would make the weights below divide by zero.
    if (area == 0) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(size - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(size - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Samples at the pixel's centre. A centre lying exactly on an edge has a weight of 0
            // and counts as inside.
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
            const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            plot(pic, s, x, y, w0 * a.z + w1 * b.z + w2 * c.z, fill, true);
        }
}

inline void draw_line(picture& pic, const platform::gl_state& s, window_point a, window_point b,
                      std::uint32_t colour) {
    // One step for each pixel along the longer direction: from (0.5, 0.5) to (4.5, 2.5) there are
    // 4 steps and 5 plotted points. The minimum of 1 keeps a line of no length from dividing by
    // zero and still plots its pixel.
    const int steps = std::max(1, int(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)))));
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        plot(pic, s, int(std::floor(a.x + t * (b.x - a.x))), int(std::floor(a.y + t * (b.y - a.y))),
             a.z + t * (b.z - a.z), colour, false);
    }
}

// Replays the items in the order recorded, each under its own saved state. Kinds other than
// triangles and lines leave no mark.
inline picture rasterise(const platform::gl_batch& batch) {
    picture pic;
    for (const auto& item : batch.items) {
        const auto& s = batch.states[item.state];
        auto vtx = [&](std::uint32_t k) { return batch.vertices[batch.indices[item.first + k]]; };
        if (item.kind == platform::gl_item_kind::triangles) {
            // Adding to k instead of subtracting from the unsigned count keeps an empty item from
            // wrapping round; an incomplete last triangle is ignored.
            for (std::uint32_t k = 0; k + 2 < item.count; k += 3)
                fill_triangle(pic, s, project(s, vtx(k)), project(s, vtx(k + 1)), project(s, vtx(k + 2)));
        } else if (item.kind == platform::gl_item_kind::lines) {
            for (std::uint32_t k = 0; k + 1 < item.count; k += 2) {
                const auto v = vtx(k);
                // The first vertex colours the whole line; nothing is blended along it.
                const std::uint32_t colour = std::uint32_t(v.r) << 16 | std::uint32_t(v.g) << 8 | v.b;
                draw_line(pic, s, project(s, v), project(s, vtx(k + 1)), colour);
            }
        }
    }
    return pic;
}

/// Writes the picture as a binary PPM into $PN_DRAW_PICTURES, when that is set.
inline void keep_picture(const picture& pic, const std::string& name) {
    const char* dir = std::getenv("PN_DRAW_PICTURES");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", size, size);
    // The file wants its top row first, while the picture counts rows from the bottom.
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = pic.at(x, y);
            const unsigned char rgb[3] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

/// A parallel view down -z at one pixel per unit, with a recorder made current for the thread.
struct draw_fixture : ::testing::Test {
    view_record view;
    platform::gl_recorder recorder;
    platform::gl_batch batch;
    symbology_record sym;

    void SetUp() override {
        view.view_number = view_main;
        view.perspective = 0;
        view.eye_f = {0, 0, 100};
        view.target_f = {0, 0, 0};
        view.sight_f = {0, 0, 1};
        view.axis3_f = {0, 0, -1};
        view.proj_scale = 1;
        view.width = view.height = size;
        // Stored by columns, so the -100 is the z translation: it brings the eye at z = 100 to the
        // origin and leaves x and y as they are.
        view.model_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1};
        view.model_view_right = view.model_matrix;
        sym.colour_word = 0x2080c0;
        sym.material_word = default_material_word;
        sym.diffuse = {0.2f, 0.5f, 0.8f, 1};
        sym.ambient = {0.1f, 0.2f, 0.3f, 1};

        // The whole thread state is replaced first; doing so after setting the recorder would lose
        // the pointer.
        draw_state() = draw_thread_state{};
        draw_state().gl = &recorder;
        recorder.record_into(&batch);
        recorder.viewport(0, 0, size, size);
        recorder.matrix_mode(platform::gl_matrix_mode::projection);
        // 64 units across a 64 pixel viewport give the one-to-one scale. With the eye at z = 100,
        // design points from z = 99 down to -900 are within depth.
        recorder.ortho(-size / 2.0, size / 2.0, -size / 2.0, size / 2.0, 1, 1000);
        recorder.matrix_mode(platform::gl_matrix_mode::model_view);
        recorder.load_matrix(view_matrix_for_eye(view, 0));
        recorder.enable(platform::gl_cap::depth_test, true);
        recorder.depth_func(platform::gl_depth_func::less_equal);
    }
    // The recorder dies with the fixture, so the thread must not keep its address, and a hook set
    // by one test must not reach the next.
    void TearDown() override {
        draw_state().gl = nullptr;
        render_draw_hooks_table() = {};
    }
};

} // namespace draw_test
