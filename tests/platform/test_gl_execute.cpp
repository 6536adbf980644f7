// Batches run on a real context: what the executor saves (colours that travel with the vertices,
// shade models kept in force, state kept from one batch to the next) must not change a pixel.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace platform;
using Screen = screen_test::Screen;

constexpr std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1};
constexpr std::array<float, 4> white{1, 1, 1, 1};

/// A quad from (x, -1) to (x + 1.6, 1) facing the viewer, as one strip of one normal, or bent about
/// its middle (a normal per column) so that smooth shading shows.
void quad(gl_recorder& rec, float x, bool bent) {
    rec.begin(gl_primitive::triangle_strip);
    for (int i = 0; i < 3; ++i) {
        if (bent) rec.normal(float(i - 1) * 0.6f, 0, 1);
        rec.vertex(x + 0.8f * float(i), -1, 0);
        rec.vertex(x + 0.8f * float(i), 1, 0);
    }
    rec.end();
}

/// Lit quads in six colours, flat ones of one normal and smooth bent ones, with and without
/// specular, one whose ambient differs from its diffuse, a stippled one and an unlit line. The second
/// half goes into `second` when it is given.
void record_scene(gl_recorder& rec, gl_batch& first, gl_batch* second, int width, int height,
                  bool positional_light) {
    rec.record_into(&first);
    rec.viewport(0, 0, width, height);
    rec.matrix_mode(gl_matrix_mode::projection);
    rec.load_identity();
    rec.ortho(-6, 6, -3, 3, -10, 10);
    rec.matrix_mode(gl_matrix_mode::model_view);
    rec.load_identity();
    rec.clear_colour(0.1f, 0.2f, 0.3f, 0);
    rec.clear(gl_clear_bits::colour | gl_clear_bits::depth);
    rec.enable(gl_cap::depth_test, true);
    rec.depth_func(gl_depth_func::less_equal);
    rec.light_ambient(0, {0.2f, 0.2f, 0.2f, 1});
    rec.light_diffuse(0, {0.8f, 0.7f, 0.6f, 1});
    rec.light_specular(0, {1, 1, 1, 1});
    rec.light_position(0, positional_light ? std::array<float, 4>{-3, 1, 2, 1}
                                           : std::array<float, 4>{0.3f, 0.5f, 1, 0});
    rec.enable(gl_cap::light0, true);
    rec.enable(gl_cap::lighting, true);
    const std::array<std::array<float, 4>, 6> colours{{{0.9f, 0.1f, 0.1f, 1},
                                                       {0.1f, 0.8f, 0.2f, 1},
                                                       {0.2f, 0.3f, 0.9f, 1},
                                                       {0.8f, 0.8f, 0.1f, 1},
                                                       {0.6f, 0.2f, 0.7f, 1},
                                                       {0.1f, 0.7f, 0.7f, 1}}};
    for (int i = 0; i < 6; ++i) {
        if (i == 3 && second) rec.record_into(second);
        // The first two differ only in colour; the other flat ones follow smooth ones.
        const bool flat = i != 2 && i != 4;
        rec.shade_model(flat ? gl_shade::flat : gl_shade::smooth);
        rec.material_specular(flat ? std::array<float, 4>{0, 0, 0, 1} : grey);
        rec.material_shininess(flat ? 1.0f : 20.0f);
        rec.material_diffuse(colours[std::size_t(i)]);
        rec.material_ambient(i == 4 ? white : colours[std::size_t(i)]);
        rec.enable(gl_cap::polygon_stipple, i == 5);
        rec.normal(0, 0, 1);
        quad(rec, -5.8f + 1.9f * float(i), !flat);
    }
    rec.enable(gl_cap::polygon_stipple, false);
    rec.enable(gl_cap::lighting, false);
    rec.colour(255, 255, 0);
    rec.begin(gl_primitive::line_strip);
    rec.vertex(-6, -2, 1);
    rec.vertex(6, -1.5f, 1);
    rec.end();
    rec.enable(gl_cap::lighting, true);
    rec.material_diffuse(colours[0]);
    rec.material_ambient(colours[0]);
    quad(rec, -0.8f, false);
    rec.record_into(nullptr);
}

/// The same batch as plain OpenGL would draw it: the material in each state, a state for every
/// change of colour, and every item drawn with its own shade model.
gl_batch with_materials_in_states(const gl_batch& a) {
    gl_batch b;
    b.vertices = a.vertices;
    b.indices = a.indices;
    for (const gl_item& item : a.items) {
        const gl_state& s = a.states[item.state];
        const bool drawing = item.kind == gl_item_kind::triangles || item.kind == gl_item_kind::lines;
        if (!drawing || !s.material_per_vertex) {
            b.states.push_back(s);
            b.items.push_back({item.kind, std::uint32_t(b.states.size() - 1), item.first, item.count});
            continue;
        }
        const std::uint32_t corners = item.kind == gl_item_kind::triangles ? 3 : 2;
        for (std::uint32_t p = 0; p < item.count; p += corners) {
            const auto& lit = a.vertices[a.indices[item.first + p]].lit;
            if (p == 0 || b.states.back().material.diffuse != lit) {
                gl_state own = s;
                own.material_per_vertex = false;
                own.material.ambient = own.material.diffuse = lit;
                b.states.push_back(own);
                b.items.push_back({item.kind, std::uint32_t(b.states.size() - 1), item.first + p, 0});
            }
            b.items.back().count += corners;
        }
    }
    return b;
}

std::vector<std::uint32_t> run(int context, std::initializer_list<const gl_batch*> batches, int width,
                               int height) {
    gl_changed_area front;
    for (const gl_batch* b : batches)
        gl_execute(context, *b, height, front);
    return gl_read_colour(context, gl_buffer::front, 0, 0, width, height);
}

TEST_F(Screen, BatchesDrawWhatPlainStatesDrawUnderDirectionalAndPositionalLights) {
    if (!gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
    const int h = make_window(1, {10, 10, 249, 129}, 0);
    int width = 0, height = 0;
    client_pixels(h, width, height);
    const int ctx = gl_create_context(h);
    ASSERT_GT(ctx, 0);
    ASSERT_TRUE(gl_make_current(ctx));
    for (bool positional : {false, true}) {
        SCOPED_TRACE(positional ? "positional light" : "directional light");
        gl_recorder rec;
        gl_batch whole, first, second;
        record_scene(rec, whole, nullptr, width, height, positional);
        rec.reset();
        record_scene(rec, first, &second, width, height, positional);
        const gl_batch plain = with_materials_in_states(whole);
        // The first two colours did share a state and a run: plain OpenGL needs more of both.
        EXPECT_LT(whole.states.size(), plain.states.size());
        EXPECT_LT(whole.items.size(), plain.items.size());

        gl_execute_forget(ctx);
        const auto expected = run(ctx, {&plain}, width, height);
        gl_execute_forget(ctx);
        EXPECT_EQ(run(ctx, {&whole}, width, height), expected);
        // The second batch starts from the state the first one left.
        EXPECT_EQ(run(ctx, {&first, &second}, width, height), expected);

        // State changed behind the executor is set again once it is told.
        glDisable(GL_LIGHTING);
        glShadeModel(GL_FLAT);
        gl_execute_forget(ctx);
        EXPECT_EQ(run(ctx, {&first, &second}, width, height), expected);

        // Something was drawn: each quad's middle is neither the background nor its neighbour.
        // (The stippled one leaves every other pixel.)
        auto at = [&](float x, int step = 0) {
            const int px = int((x + 6) / 12 * float(width)) + step;
            return expected[std::size_t(height / 2) * std::size_t(width) + std::size_t(px)];
        };
        const std::uint32_t background = at(5.95f);
        for (int i = 0; i < 6; ++i) {
            const float middle = -5.8f + 1.9f * float(i) + 0.4f;
            EXPECT_TRUE(at(middle) != background || at(middle, 1) != background) << "quad " << i;
            if (i > 0) {
                EXPECT_NE(at(middle), at(middle - 1.9f)) << "quad " << i;
            }
        }
    }
    gl_make_current(0);
    gl_destroy_context(ctx);
}

} // namespace
