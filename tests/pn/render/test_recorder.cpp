/*
 * Drives a gl_recorder with OpenGL-style calls and checks the gl_batch it fills. State calls
 * change the recorder's own current state; vertices sent between begin and end become indexed
 * triangles or lines, grouped into items that refer to a recorded state by index. Because the
 * state belongs to the recorder and the arrays to the batch, the state outlives a switch of batch,
 * and a cleared batch can be filled again in the same storage. The light and matrix tests read the
 * recorder's state directly and attach no batch.
 */
#include <gtest/gtest.h>

#include "alloc_count.hpp"

#include "platform/gl_recorder.hpp"

namespace {

using namespace platform;

// Sends a zigzag of two rows: five vertices are (0,0), (0,1), (1,0), (1,1), (2,0). From three
// vertices up, n vertices give n - 2 triangles, so 3(n - 2) indices.
void strip(gl_recorder& rec, int vertices, float z = 0) {
    rec.begin(gl_primitive::triangle_strip);
    for (int i = 0; i < vertices; ++i) {
        const int column = i / 2;
        rec.vertex(float(column), float(i % 2), z);
    }
    rec.end();
}

TEST(Recorder, StripsBecomeIndexedTrianglesWithTheStripsWindingAndLastVertex) {
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    strip(rec, 5);
    ASSERT_EQ(batch.items.size(), 1u);
    EXPECT_EQ(batch.items[0].kind, gl_item_kind::triangles);
    // Triangles 0 and 2 keep their order; triangle 1 swaps its first two corners. Each ends on the
    // strip's newest vertex.
    const std::vector<std::uint32_t> expected{0, 1, 2, 2, 1, 3, 2, 3, 4};
    EXPECT_EQ(batch.indices, expected);
}

TEST(Recorder, RunsOfEqualStateMergeAndAChangeStartsANewRun) {
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    strip(rec, 4);
    strip(rec, 4); // same state: one run
    ASSERT_EQ(batch.items.size(), 1u);
    // Each strip of 4 gives 2 triangles, so 2 * 2 * 3 = 12 indices. The strips share an item but
    // no triangle joins them.
    EXPECT_EQ(batch.items[0].count, 12u);
    EXPECT_EQ(batch.indices[6], 4u); // the second strip's own vertices

    rec.material_diffuse({1, 0, 0, 1});
    strip(rec, 3);
    rec.material_diffuse({1, 0, 0, 1}); // no change: merges
    strip(rec, 3);
    // A change of primitive kind starts a new item even under the same state, which is why 3 items
    // refer to only 2 states. Three vertices make two segments, so 4 indices.
    rec.begin(gl_primitive::line_strip);
    rec.vertex(0, 0, 0);
    rec.vertex(1, 0, 0);
    rec.vertex(1, 1, 0);
    rec.end();
    ASSERT_EQ(batch.items.size(), 3u);
    EXPECT_EQ(batch.items[1].count, 6u);
    EXPECT_EQ(batch.items[2].kind, gl_item_kind::lines);
    EXPECT_EQ(batch.items[2].count, 4u);
    EXPECT_EQ(batch.states.size(), 2u);
    EXPECT_NE(batch.items[0].state, batch.items[1].state);
    EXPECT_EQ(batch.items[1].state, batch.items[2].state);
}

TEST(Recorder, StateChangesInsideBeginEndAreIgnoredAndStateSurvivesANewBatch) {
    gl_batch first, second;
    gl_recorder rec;
    rec.record_into(&first);
    rec.enable(gl_cap::lighting, true);
    rec.begin(gl_primitive::triangles);
    rec.enable(gl_cap::depth_test, true); // ignored
    rec.vertex(0, 0, 0);
    rec.vertex(1, 0, 0);
    rec.vertex(0, 1, 0);
    rec.end();
    EXPECT_FALSE(rec.state().on(gl_cap::depth_test));
    rec.record_into(&second);
    strip(rec, 3);
    // The new batch needs its own copy of the state, although no state call was made since the
    // switch.
    ASSERT_EQ(second.states.size(), 1u);
    EXPECT_TRUE(second.states[0].on(gl_cap::lighting));
}

TEST(Recorder, LightPositionIsTakenThroughTheModelViewInForceWhenSet) {
    gl_recorder rec;
    rec.translate(0, 0, -5);
    // A directional light ignores translation; rotate 90 degrees about z: x becomes y.
    rec.load_matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1});
    // With w = 0 the -5 in the translation drops out, and x maps to the matrix's first column, (0,
    // 1, 0).
    rec.light_position(0, {1, 0, 0, 0});
    // Changing the matrix afterwards must not move the light, since its position was transformed
    // when it was set.
    rec.load_identity();
    const auto p = rec.state().lights[0].position;
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(p[1], 1);
    EXPECT_FLOAT_EQ(p[3], 0);
    // With w = 1 the translation does count: set under the identity the light sits at the origin,
    // and setting it again after the translate puts it at (1, 2, 3).
    rec.light_position(1, {0, 0, 0, 1});
    rec.translate(1, 2, 3);
    rec.light_position(1, {0, 0, 0, 1});
    EXPECT_FLOAT_EQ(rec.state().lights[1].position[0], 1);
    EXPECT_FLOAT_EQ(rec.state().lights[1].position[2], 3);
}

TEST(Recorder, MatrixStacksRestoreAndIgnoreUnderflow) {
    gl_recorder rec;
    rec.translate(1, 0, 0);
    rec.push_matrix();
    rec.translate(5, 0, 0);
    EXPECT_FLOAT_EQ(rec.state().model_view[12], 6);
    rec.pop_matrix();
    rec.pop_matrix(); // nothing left: no change
    EXPECT_FLOAT_EQ(rec.state().model_view[12], 1);
    rec.matrix_mode(gl_matrix_mode::projection);
    // Bottom is 50 and top 0, so y grows downwards: the scales are 2 / (100 - 0) = 0.02 and 2 / (0
    // - 50) = -0.04.
    rec.ortho(0, 100, 50, 0, 0, 1);
    EXPECT_FLOAT_EQ(rec.state().projection[0], 0.02f);
    EXPECT_FLOAT_EQ(rec.state().projection[5], -0.04f);
}

TEST(Recorder, ReRecordingAfterClearReusesTheArrays) {
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    auto record_frame = [&] {
        for (int s = 0; s < 200; ++s) {
            // Neighbouring strips always differ in colour, so none merge and the frame yields 200
            // items.
            rec.material_diffuse({float(s % 7) / 7, 0, 0, 1});
            strip(rec, 40);
        }
    };
    record_frame();
    const auto* v = batch.vertices.data();
    const auto* i = batch.indices.data();
    const auto* st = batch.states.data();
    const auto* it = batch.items.data();
    batch.clear();
    record_frame();
    EXPECT_EQ(v, batch.vertices.data());
    EXPECT_EQ(i, batch.indices.data());
    EXPECT_EQ(st, batch.states.data());
    EXPECT_EQ(it, batch.items.data());
    EXPECT_EQ(batch.items.size(), 200u);
}

TEST(Recorder, ASecondFrameRecordedIntoTheClearedBatchAllocatesNothing) {
    // Without a working counter the count would be 0 and the test would pass without proving
    // anything.
    if (!render_test::alloc_counting_available()) GTEST_SKIP() << "the sanitizer's allocator counts nothing";
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    auto record_frame = [&] {
        rec.clear(platform::gl_clear_bits::colour | platform::gl_clear_bits::depth);
        for (int s = 0; s < 300; ++s) {
            rec.push_matrix();
            rec.translate(float(s), 0, 0);
            rec.material_diffuse({float(s % 5) / 5, 0, 0, 1});
            // Lengths vary from 3 to 62 vertices here and from 1 to 9 in the line strips, so a
            // strip with a single vertex and no segment is covered too.
            strip(rec, 3 + s % 60);
            rec.begin(platform::gl_primitive::line_strip);
            for (int v = 0; v < 1 + s % 9; ++v)
                rec.vertex(float(v), 1, 0);
            rec.end();
            rec.pop_matrix();
        }
    };
    record_frame();
    batch.clear();
    // Counting starts after the first frame, which is allowed to grow the arrays, and the count is
    // read before the assertions, which may allocate themselves.
    render_test::alloc_counter counter;
    record_frame();
    const std::uint64_t allocations = counter.count();
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(batch.items.size(), 300u); // the frame did record its runs
}

TEST(Recorder, LitColoursTravelWithTheVerticesWhileAmbientAndDiffuseAgree) {
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    rec.enable(gl_cap::lighting, true);
    const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, white{1, 1, 1, 1};
    rec.material_diffuse(red);
    rec.material_ambient(red);
    strip(rec, 4);
    // Diffuse and ambient disagree for a moment between these two calls, but no vertex is sent
    // then, so no separate state is recorded.
    rec.material_diffuse(green);
    rec.material_ambient(green);
    strip(rec, 4);
    // Two colours, one lit state and one run; each vertex carries its own colour.
    ASSERT_EQ(batch.items.size(), 1u);
    ASSERT_EQ(batch.states.size(), 1u);
    EXPECT_TRUE(batch.states[0].material_per_vertex);
    // The colour is blanked in the recorded state; otherwise the red and green strips would have
    // unequal states and could not share a run.
    EXPECT_EQ(batch.states[0].material.diffuse, (std::array<float, 4>{}));
    // Vertices 0 to 3 belong to the red strip, and 4 is the first of the green one.
    EXPECT_EQ(batch.vertices[3].lit, red);
    EXPECT_EQ(batch.vertices[4].lit, green);

    // An ambient that differs from the diffuse stays in the state, and so does an unlit colour.
    rec.material_ambient(white);
    strip(rec, 3);
    rec.enable(gl_cap::lighting, false);
    // Ambient and diffuse are both green again, so it is the disabled lighting alone that keeps
    // this colour in the state.
    rec.material_ambient(green);
    strip(rec, 3);
    ASSERT_EQ(batch.items.size(), 3u);
    const gl_state& kept = batch.states[batch.items[1].state];
    EXPECT_FALSE(kept.material_per_vertex);
    EXPECT_EQ(kept.material.diffuse, green);
    EXPECT_EQ(kept.material.ambient, white);
    EXPECT_FALSE(batch.states[batch.items[2].state].material_per_vertex);
    EXPECT_EQ(rec.state().material.diffuse, green); // what the drawers see is unchanged
}

TEST(Recorder, ARunIsShadeNeutralUntilItsNormalOrColourChangesAfterItsFirstVertex) {
    struct attribute_case {
        const char* name;
        void (*inside)(gl_recorder&); ///< called after the run's first vertex
        bool neutral;
    };
    // Values are compared, not calls: setting the normal already in force leaves the run neutral.
    const attribute_case cases[] = {
        {"nothing changes", [](gl_recorder&) {}, true},
        {"the same normal again", [](gl_recorder& r) { r.normal(0, 0, 1); }, true},
        {"a texture coordinate", [](gl_recorder& r) { r.tex_coord(0.5f, 0.5f); }, true},
        {"another normal", [](gl_recorder& r) { r.normal(0, 1, 0); }, false},
        {"another colour", [](gl_recorder& r) { r.colour(9, 9, 9); }, false},
    };
    for (const attribute_case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_batch batch;
        gl_recorder rec;
        rec.record_into(&batch);
        rec.normal(0, 0, 1);
        rec.colour(1, 2, 3);
        rec.begin(gl_primitive::triangle_strip);
        rec.vertex(0, 0, 0);
        c.inside(rec);
        rec.vertex(1, 0, 0);
        rec.vertex(0, 1, 0);
        rec.end();
        ASSERT_EQ(batch.items.size(), 1u);
        EXPECT_EQ(batch.items[0].shade_neutral, c.neutral);
    }

    // Changes between runs do not count, but a run that is not neutral spoils the run it joins.
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    strip(rec, 4);
    // The two strips have different normals, yet each is constant within itself, so the merged
    // item stays neutral.
    rec.normal(1, 0, 0);
    strip(rec, 4);
    ASSERT_EQ(batch.items.size(), 1u);
    EXPECT_TRUE(batch.items[0].shade_neutral);
    rec.begin(gl_primitive::triangle_strip);
    rec.vertex(0, 0, 0);
    rec.normal(0, 1, 0);
    rec.vertex(1, 0, 0);
    rec.vertex(0, 1, 0);
    rec.end();
    // The item count is still 1, so the strip did merge, and one changed normal inside it clears
    // the flag for the whole item.
    ASSERT_EQ(batch.items.size(), 1u);
    EXPECT_FALSE(batch.items[0].shade_neutral);
    rec.clear(gl_clear_bits::depth);
    EXPECT_FALSE(batch.items.back().shade_neutral); // not a drawing item
}

} // namespace
