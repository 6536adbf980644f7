// bench_views PLANT.dgn: the fit and the locate of the view commands on a loaded plant.
//
// Loads the design file (pn-sample DIR --objects 1000000 writes a plant of about a million display
// objects), then times fitting the main view (perspective) and the plan view (parallel) to everything
// displayed, zooming the fitted main view out and in again, and locating the objects under nine pixels of the
// fitted plan and main views. Drawing is left out: a fit's redraw is the renderer's. Prints the object count,
// then the median time of each operation in milliseconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pn/model/display_object.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/view_commands.hpp"
#include "pn/views/view_hooks.hpp"

namespace {

constexpr int runs = 9;
constexpr int width = 1280, height = 960;

/// A view of the design range: the main view from beyond one corner, the plan view from above.
void place_views() {
    base::Vec3 low, high;
    rtree_get_range(low, high);
    const base::Vec3 centre = (low + high) * 0.5, size = high - low;
    view_table_reset();
    for (int n = 0; n < 2; ++n) {
        view_record& v = view_at(n);
        v.width = width;
        v.height = height;
        v.screen_dist = 2 * width;
        v.target = centre;
    }
    view_record& m = view_at(view_main);
    m.perspective = 1;
    m.eye = centre + base::Vec3{-size.x, -size.y, size.z + size.x * 0.3};
    m.up = {0, 0, 1};
    view_record& p = view_at(view_plan);
    p.eye = centre + base::Vec3{0, 0, size.x + size.z};
    p.up = {0, 1, 0};
    p.view_flags = view_display::plan;
    view_tables().count = 2;
    for (int n = 0; n < 2; ++n)
        view_setup_camera(view_at(n));
}

/// Objects the last walk gave their extreme-point operation, and the operations themselves.
long long extreme_calls = 0;
std::array<extreme_points_method, object_table_slots> extreme_methods{};
void counting_extreme_points(display_object& o, const view_record& v, int n, base::Vec3* points,
                             const base::Vec3* directions, int& seen) {
    ++extreme_calls;
    extreme_methods[std::size_t(o.type)](o, v, n, points, directions, seen);
}

template <typename Work> double median_ms(Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work(i);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_views PLANT.dgn\n", stderr);
        return 2;
    }
    if (!model_load_file(argv[1]).ok) {
        std::fprintf(stderr, "bench_views: %s could not be loaded\n", argv[1]);
        return 1;
    }
    long long objects = 0;
    objects_for_each([&](display_object&) { return ++objects, 0; });
    std::printf("objects %lld\n", objects);
    views_hooks_table().view_update = [](int n) { view_setup_camera(view_at(n)); };
    views_hooks_table().view_overlays_update = [](int) {};
    // Count the objects a fit visits: the tree's pruning should leave most of them out.
    extreme_methods = object_methods().extreme_points;
    for (auto& m : object_methods().extreme_points)
        if (m) m = counting_extreme_points;

    // Every fit starts from the same views.
    const double fit_main = median_ms([](int) {
        place_views();
        view_fit(view_main);
    });
    const double fit_plan = median_ms([](int) {
        place_views();
        view_fit(view_plan);
    });
    place_views();
    view_fit(view_main);
    view_fit(view_plan);
    // A zoom out about the fitted main view's centre and back in: the zoom out first looks whether
    // the design stays in sight.
    const double zoom_main = median_ms([](int) {
        view_zoom_at(view_main, width / 2, height / 2, zoom_factor::out);
        view_zoom_at(view_main, width / 2, height / 2, zoom_factor::in);
    });
    // Pixels across the middle of the plan view, where the plant's rows of units lie.
    std::vector<std::pair<int, int>> pixels;
    pixels.reserve(std::size_t(runs));
    for (int i = 0; i < runs; ++i)
        pixels.push_back({width / 2 + (i - runs / 2) * width / 20, height / 2 + (i % 3 - 1) * height / 40});
    int most = 0;
    const double locate_plan = median_ms([&](int i) {
        locate_candidates(view_plan, pixels[std::size_t(i)].first, pixels[std::size_t(i)].second, true);
        most = std::max(most, locate_globals().candidate_count);
    });
    int most_main = 0;
    const double locate_main = median_ms([&](int i) {
        locate_candidates(view_main, pixels[std::size_t(i)].first, pixels[std::size_t(i)].second, true);
        most_main = std::max(most_main, locate_globals().candidate_count);
    });
    extreme_calls = 0;
    place_views();
    view_fit(view_main);
    std::printf("a fit visits %lld objects\n", extreme_calls);
    std::printf("fit main (perspective) %.2f ms\n", fit_main);
    std::printf("fit plan (parallel) %.2f ms\n", fit_plan);
    std::printf("zoom main out and in %.3f ms\n", zoom_main);
    std::printf("locate in the plan view %.2f ms (up to %d candidates)\n", locate_plan, most);
    std::printf("locate in the main view %.2f ms (up to %d candidates)\n", locate_main, most_main);
    return 0;
}
