// Costs of the recording contexts: recording strips with state changes between them, and executing
// the recorded batches on a real off-screen context, against the same triangles in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"
#include "platform/screen.hpp"

namespace {

using namespace platform;

// Builds a scene of small tube-like strips in a gl_batch and times either the recording or the
// execution of it. record_scene feeds both, with or without a material change every few strips, so
// the two execution benchmarks draw the same geometry and differ in state changes. Execution and
// presenting share one window and context, made on first use; if that fails, they report an error
// and skip.
constexpr int strip_vertices = 40;
constexpr int strips_per_material = 8;
constexpr int window_width = 1280, window_height = 960;

/// A lit tube-like strip at a place that depends on its number, across the window.
void record_strip(gl_recorder& rec, int n) {
    // The strips fill a grid of 97 columns and 89 rows, starting again at the first place after
    // 8633 strips. Strip 100 is column 3, row 1, at about (-0.94, -0.98).
    const float x0 = float(n % 97) / 97 * 2 - 1, y0 = float((n / 97) % 89) / 89 * 2 - 1;
    rec.begin(gl_primitive::triangle_strip);
    // Vertices come in pairs, one on each edge of the strip, at the same angle.
    constexpr int angle_steps = strip_vertices / 2;
    // The last pair has step 19 and an angle of 342 degrees, so the tube stays open by 18 degrees.
    // The normal goes before its vertex because a vertex takes the normal current at that moment.
    for (int i = 0; i < strip_vertices; ++i) {
        const int step = i / 2;
        const float a = float(step) / float(angle_steps) * (2 * std::numbers::pi_v<float>);
        rec.normal(std::cos(a), std::sin(a), 0);
        rec.vertex(x0 + 0.02f * std::cos(a), y0 + 0.02f * std::sin(a), float(i % 2) * 0.05f - 0.5f);
    }
    rec.end();
}

void record_scene(gl_recorder& rec, int strips, bool one_state) {
    for (int s = 0; s < strips; ++s) {
        // Each change moves s by 8, which is 3 modulo 5, so the red value always differs from the
        // previous one (0, 0.6, 0.2, ...) and no change is redundant.
        if (!one_state && s % strips_per_material == 0)
            rec.material_diffuse({float(s % 5) / 5, float(s % 7) / 7, 0.5f, 1});
        record_strip(rec, s);
    }
}

void set_up_lit_state(gl_recorder& rec) {
    rec.viewport(0, 0, window_width, window_height);
    rec.enable(gl_cap::depth_test, true);
    rec.enable(gl_cap::lighting, true);
    rec.enable(gl_cap::light0, true);
    // The batch is executed again and again and holds no depth clear; less_equal lets a fragment
    // pass at the depth it already wrote, so repeated runs still write pixels.
    rec.depth_func(gl_depth_func::less_equal);
    rec.light_diffuse(0, {1, 1, 1, 1});
    // A fourth component of 0 makes this a direction towards the light, not a position.
    rec.light_position(0, {0.3f, 0.4f, 1, 0});
}

void BM_RecordStrips(benchmark::State& state) {
    const int strips = int(state.range(0));
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    set_up_lit_state(rec);
    for ([[maybe_unused]] auto _ : state) {
        // Clearing at the start of a pass keeps the batch from growing and leaves the last scene
        // in it for the runs counter below.
        batch.clear();
        record_scene(rec, strips, false);
        benchmark::DoNotOptimize(batch.indices.data());
    }
    state.SetItemsProcessed(state.iterations() * strips);
    state.counters["runs"] = double(batch.items.size());
}
BENCHMARK(BM_RecordStrips)->Arg(1000)->Arg(100000);

struct gl_window {
    int window = 0, context = 0;
    bool ok = false;
    // Each step needs the one before it: frame, canvas size, window, context. An early return
    // leaves both handles at 0 and ok false, which callers must check before using them.
    gl_window() {
        if (!gl_available()) return;
        if (!open_frame({"bench", window_width, window_height + 40})) return;
        set_canvas_size(window_width, window_height);
        NewWindow plan;
        plan.tag = 1;
        plan.outer = {0, 0, window_width - 1, window_height - 1};
        window = create_window(plan);
        context = window ? gl_create_context(window) : 0;
        ok = context != 0 && gl_make_current(context);
    }
};

gl_window& shared_window() {
    // The constructor runs once, even if it fails, so the platform variable has to be set before
    // the first call.
    static gl_window w;
    return w;
}

void execute(benchmark::State& state, bool one_state) {
    // The final 0 keeps a value that the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto& w = shared_window();
    if (!w.ok) {
        state.SkipWithError("no off-screen OpenGL");
        return;
    }
    const int strips = int(state.range(0));
    gl_batch batch;
    gl_recorder rec;
    rec.record_into(&batch);
    set_up_lit_state(rec);
    record_scene(rec, strips, one_state);
    gl_changed_area changed;
    for ([[maybe_unused]] auto _ : state) {
        gl_execute(w.context, batch, window_height, changed);
        // Drawing commands may still be queued when gl_execute returns; waiting here puts their
        // completion inside the timed pass.
        gl_finish();
    }
    state.SetItemsProcessed(state.iterations() * strips);
    // A strip of 40 vertices makes 38 triangles, so 5000 strips give 190,000. This is the count
    // for one pass, not a rate.
    state.counters["triangles"] = double(strips) * (strip_vertices - 2);
    state.counters["runs"] = double(batch.items.size());
}

void BM_ExecuteStripsWithStateChanges(benchmark::State& state) {
    execute(state, false);
}
void BM_ExecuteStripsOneRun(benchmark::State& state) {
    execute(state, true);
}
BENCHMARK(BM_ExecuteStripsWithStateChanges)->Arg(5000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteStripsOneRun)->Arg(5000)->Arg(30000)->Unit(benchmark::kMillisecond);

/// What ends every frame: the window's whole GL picture is newer than its pixels, and the present
/// reads it back and composes it onto the canvas.
void BM_PresentGlWindow(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto& w = shared_window();
    if (!w.ok) {
        state.SkipWithError("no off-screen OpenGL");
        return;
    }
    show_window(w.window, true);
    for ([[maybe_unused]] auto _ : state) {
        // Marking the picture as newer on each pass gives every present the full window to read
        // back, 1,228,800 pixels.
        mark_gl_newer(w.window, 0, 0, window_width, window_height);
        present();
    }
    state.SetItemsProcessed(state.iterations() * window_width * window_height);
}
BENCHMARK(BM_PresentGlWindow)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
