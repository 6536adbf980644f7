// Display sets: evaluating definitions over a large model, and moving a large set.
//
// The model is a grid of floor plates (shapes), one element each, spread over 60 levels and 200
// colours. Twenty sets of five criteria each are evaluated over every element; a set of a given
// number of elements then gets a move, which files each of its objects again at its moved range.
// The repaint of a move by hand is measured on a real off-screen GL context (1280 x 960).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "platform/gl_surface.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/interactive_move.hpp"
#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/placement.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/highlight.hpp"
#include "rdzeps/zeps_element.hpp"
// The main view on a bare screen window, as the tests that check pixels open it.
#include "../tests/pn/render/bare_gl_view.hpp"

namespace {

using base::Vec3;

void build_grid(std::int64_t n, const object_draw_routines& draw = {}) {
    model_reset();
    objects_init(draw);
    const double cell = 1000;
    const std::int64_t side = std::int64_t(std::ceil(std::sqrt(double(n))));
    rtree_init({0, 0, -100}, {double(side) * cell, double(side) * cell, 100});
    symbology_begin_master();
    zeps_place_head head{1, 0, 0x808080, 0x0066E5};
    zeps_place_tail tail;
    for (std::int64_t i = 0; i < n; ++i) {
        const Vec3 o{double(i % side) * cell, double(i / side) * cell, 0};
        head.level = int(i % 60) + 1;
        head.colour_index = int((i * 7) % 200);
        zeps_set_element_number(i + 1);
        const std::vector<Vec3> plate{o, o + Vec3{800, 0, 0}, o + Vec3{800, 800, 0}, o + Vec3{0, 800, 0}};
        place_shape(head, plate, tail);
    }
    symbology_end_load();
    dset_init_records();
    dset_membership_alloc(0);
    dset_manip_reset();
}

void define(int id, const std::string& text) {
    dset_record& r = dset_use_slot(id);
    r.name = "set " + std::to_string(id);
    dset_parse_lines(dset_text_lines(text), r.lines, r.name);
}

/// Twenty sets of five criteria: levels, colours, a volume, a block and another set.
void define_twenty(std::int64_t n) {
    const double extent = std::sqrt(double(n)) * 1000;
    for (int id = 1; id <= 20; ++id) {
        std::string t = base::format("FIND Level %d,%d,%d\n", id, id + 20, id + 40);
        t += base::format("ADD Color %d,%d\n", id * 3, id * 5);
        t += base::format("KEEP ONLY Volume Overlap 0 N 0 E -10 El to %d N %d E 10 El\n", int(extent * 0.8),
                          int(extent * 0.9));
        t += base::format("THROW AWAY\n FIND Level %d\n KEEP ONLY Color %d\nEND FIND\n", id + 1, id * 3);
        if (id > 1) t += base::format("ADD Display Set set %d\n", id - 1);
        define(id, t);
    }
    for (int id = 1; id <= 20; ++id)
        dset_resolve_display_lines(dset_get(id)->lines);
}

void BM_EvaluateTwentySets(benchmark::State& state) {
    build_grid(state.range(0));
    define_twenty(state.range(0));
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        // Each pass starts from elements in no set.
        objects_for_each([](display_object& o) {
            o.membership = nullptr;
            return 0;
        });
        for (int i = 0; i < dset_membership_count(); ++i)
            dset_membership_at(i).use_count = 0;
        state.ResumeTiming();
        dset_update(dset_ids_in_use(), false, nullptr);
    }
    state.counters["objects_per_s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["records"] = double(dset_membership_count());
}
BENCHMARK(BM_EvaluateTwentySets)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

/// A set of the first n of 1,000,000 elements (a volume) moved and turned, then moved back.
void BM_MoveSet(benchmark::State& state) {
    constexpr std::int64_t model = 1000000;
    build_grid(model);
    const std::int64_t side = std::int64_t(std::ceil(std::sqrt(double(model))));
    const std::int64_t rows = state.range(0) / side;
    define(1, base::format("FIND Volume Inside -1 N -1 E -10 El to %d N %d E 10 El", int(rows * 1000 - 100),
                           int(side * 1000)));
    dset_evaluate_new(1);
    dset_record& set = *dset_get(1);
    set.has_move = true;
    set.ang_ref_pnt = {500, 500, 0};
    float turn = 0;
    for ([[maybe_unused]] auto _ : state) {
        turn += 10;
        set.dist_delta = {turn, 2 * turn, 0};
        set.ang_delta = {0, 0, turn};
        set.move = true;
        dset_change_byte(1) = 0;
        dset_reapply_manipulations({1}, true);
    }
    std::int64_t members = 0;
    objects_for_each([&](display_object& o) { return members += o.membership != nullptr, 0; });
    state.counters["members"] = double(members);
    state.counters["objects_per_s"] =
        benchmark::Counter(double(members) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoveSet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// A set of the first n of 1,000,000 elements, as the move by hand sees it: choosing the set gathers
/// its objects once (one pass over every object); each step after that gives the set's records the
/// new matrices and files only the gathered objects again at their moved ranges.
void define_first(std::int64_t n, std::int64_t model) {
    build_grid(model);
    const std::int64_t side = std::int64_t(std::ceil(std::sqrt(double(model))));
    const std::int64_t rows = n / side;
    define(1, base::format("FIND Volume Inside -1 N -1 E -10 El to %d N %d E 10 El", int(rows * 1000 - 100),
                           int(side * 1000)));
    dset_evaluate_new(1);
    motion_hook_table().dset_move_end = dset_move_end;
}

void BM_InteractiveMoveStep(benchmark::State& state) {
    define_first(state.range(0), 1000000);
    dset_move_reset();
    dset_move_begin(1, {0, 0, 0}, {500, 500, 0}, true);
    const double members = double(dset_move_objects().size());
    float turn = 0;
    for ([[maybe_unused]] auto _ : state) {
        turn += 10;
        dset_get(1)->ang_delta = {0, 0, turn};
        dset_move_set_position(turn, 2 * turn, 0);
    }
    state.counters["members"] = members;
    state.counters["objects_per_s"] =
        benchmark::Counter(members * double(state.iterations()), benchmark::Counter::kIsRate);
    motion_mode_set(motion_mode_normal);
}
BENCHMARK(BM_InteractiveMoveStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_InteractiveMoveChooseSet(benchmark::State& state) {
    define_first(state.range(0), 1000000);
    double members = 0;
    for ([[maybe_unused]] auto _ : state) {
        dset_move_reset();
        dset_move_begin(1, {0, 0, 0}, {500, 500, 0}, false);
        state.PauseTiming();
        members = double(dset_move_objects().size());
        motion_mode_set(motion_mode_normal);
        state.ResumeTiming();
    }
    state.counters["members"] = members;
}
BENCHMARK(BM_InteractiveMoveChooseSet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// One step of the move by hand as the screen shows it: the kept picture put back where the set was
/// and the set drawn at its new place, the GL work finished. The set is the plates of the first
/// `rows` rows of a grid of n plates seen whole from above one corner, so that the set covers a strip
/// of the view whatever the model's size.
void BM_InteractiveMoveRepaint(benchmark::State& state) {
    constexpr int width = 1280, height = 960;
    if (!platform::gl_available() || render_test::open_bare_window(width, height) <= 0) {
        state.SkipWithError("no off-screen OpenGL");
        return;
    }
    const int window = platform::stacking_order().empty() ? 0 : platform::stacking_order().front();
    if (render_test::reset_renderer() <= 0) {
        state.SkipWithError("no pixel format");
        return;
    }
    const std::int64_t n = state.range(0), rows = state.range(1);
    build_grid(n, render_draw_routines());
    const double side = std::ceil(std::sqrt(double(n))) * 1000;
    define(1, base::format("FIND Volume Inside -1 N -1 E -10 El to %d N %d E 10 El", int(rows * 1000 - 100),
                           int(side)));
    dset_evaluate_new(1);
    view_record& v = render_test::make_main_view(window, width, height, width, 0x203040);
    v.target = {side / 2, side / 2, 0};
    v.eye = v.target + Vec3{-0.3 * side, -0.9 * side, 0.9 * side};
    render_hooks hooks;
    hooks.dset_move_save_screen = [](int) { dset_move_save_screen(); };
    hooks.motion_mode = [] { return motion_mode_globals().motion_mode; };
    render_set_hooks(hooks);
    highlight_hooks_table().moving_display_set = dset_move_active;
    motion_hook_table().dset_move_end = dset_move_end;
    dset_move_reset();
    dset_move_begin(1, {0, 0, 0}, {0, 0, 0}, false);
    float shift = 0;
    for ([[maybe_unused]] auto _ : state) {
        shift = shift > 2000 ? 0 : shift + 50;
        dset_move_set_position(shift, 0, 0);
        gl_make_current(v);
        platform::gl_finish();
    }
    state.counters["members"] = double(dset_move_objects().size());
    motion_mode_set(motion_mode_normal);
    highlight_hooks_table().moving_display_set = nullptr;
    motion_hook_table().dset_move_end = nullptr;
    render_set_hooks({});
    view_gl_delete(v);
}
BENCHMARK(BM_InteractiveMoveRepaint)
    ->Args({10000, 2})
    ->Args({100000, 6})
    ->Args({100000, 60})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
