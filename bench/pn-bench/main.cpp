// pn-bench: measurements of whole frames of a loaded plant (a design file as written by pn-sample),
// drawn shaded into a 1280 x 960 main view seen from above one corner.
//
//   pn-bench frame PLANT.dgn [THREADS]
//     Keeps every triangle that one update executed, then times full updates taking turns with the
//     same triangles replayed from one prebuilt vertex array with one state and a single indexed draw
//     on the same context, and the update's own batches run again as recorded (OpenGL's part of an
//     update). Prints the median times with their spread; the last line is "ratio R", the median of
//     each update's time over the replay's that followed it.
//
//   pn-bench part PLANT.dgn [THREADS]
//     Times full updates of the whole plant in sight, then of the same view narrowed until it sees
//     one per cent of the objects (by their boxes against the view's culling planes). Prints both
//     times and what each view sees; the last line is "share S", the narrow view's time over the
//     whole one's.
//
// THREADS is the number of draw threads (the default is one per processor).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"
#include "platform/screen.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/geometry.hpp"

namespace {

constexpr int width = 1280, height = 960;
constexpr int timed_runs = 5;
constexpr int paired_runs = 15;

/// The range of the loaded objects.
long long model_range(base::Vec3& low, base::Vec3& high) {
    low = {INFINITY, INFINITY, INFINITY};
    high = {-INFINITY, -INFINITY, -INFINITY};
    long long n = 0;
    objects_for_each([&](display_object& o) {
        ++n;
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], double(o.low[k]));
            high[k] = std::max(high[k], double(o.high[k]));
        }
        return 0;
    });
    std::printf("objects %lld\n", n);
    return n;
}

/// Every executed triangle, its vertices in order, and the first lit state that drew triangles.
struct captured {
    platform::gl_batch replay;
    bool have_state = false;
    long long triangles = 0;
};

void capture_into(captured& c, const platform::gl_batch& batch) {
    for (const platform::gl_item& item : batch.items) {
        if (item.kind != platform::gl_item_kind::triangles || item.state >= batch.states.size()) continue;
        if (!c.have_state) {
            // One state for everything, the material in the state as plain OpenGL would set it.
            platform::gl_state state = batch.states[item.state];
            if (state.material_per_vertex && item.count > 0) {
                state.material_per_vertex = false;
                state.material.ambient = state.material.diffuse =
                    batch.vertices[batch.indices[item.first]].lit;
            }
            c.replay.states.push_back(state);
            c.have_state = true;
        }
        for (std::uint32_t i = 0; i < item.count; ++i) {
            const std::uint32_t index = batch.indices[item.first + i];
            c.replay.indices.push_back(std::uint32_t(c.replay.vertices.size()));
            c.replay.vertices.push_back(batch.vertices[index]);
        }
        c.triangles += item.count / 3;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The main view's GL window and camera, the whole plant in sight.
view_record* open_view(const base::Vec3& low, const base::Vec3& high, int threads) {
    platform::set_canvas_size(width, height);
    platform::NewWindow spec;
    spec.tag = 1;
    spec.outer = {0, 0, width - 1, height - 1};
    const int window = platform::create_window(spec);
    platform::show_window(window, true);
    // The view's window is the platform window itself here, not a window-layer window.
    set_screen_window_lookup([](int w) { return w; });
    draw_threads_init();
    tessellation_set_hooks(render_draw_tessellation_hooks());
    if (gl_choose_pixel_format() <= 0) return nullptr;
    view_record& view = view_at(view_main);
    view.window = window;
    view.width = width;
    view.height = height;
    view.screen_dist = 3 * width;
    view.perspective = 1;
    view.view_flags = view_display::shaded;
    view.background = 0x203040;
    // From above and outside one corner.
    const base::Vec3 centre = (low + high) * 0.5, size = high - low;
    const double reach = std::max({size.x, size.y, size.z, 1.0});
    view.target = centre;
    view.eye = centre + base::Vec3{-0.9 * reach, -1.2 * reach, 0.8 * reach};
    view_gl_create(view);
    if (view.gl_contexts[0] == 0) return nullptr;
    draw_threads_set(threads > 0 ? threads : draw_threads_max());
    return &view;
}

/// Mean time of full updates of the view, the GL work finished.
double time_updates(view_record& view, int runs = timed_runs) {
    double total = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        view_update(view);
        gl_make_current(view);
        platform::gl_finish();
        total += seconds_since(start);
    }
    return total / runs;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int frame_ratio(view_record& view) {
    captured c;
    std::vector<platform::gl_batch> batches; // the update's own batches, as recorded
    platform::gl_set_execute_observer([&](const platform::gl_batch& b) {
        capture_into(c, b);
        batches.push_back(b);
    });
    view_update(view);
    platform::gl_set_execute_observer({});
    std::printf("triangles %lld\nthreads %d\n", c.triangles, draw_threads_get());
    if (!c.have_state || c.triangles == 0) {
        std::fputs("nothing was drawn\n", stderr);
        return 1;
    }
    c.replay.items.push_back(
        {platform::gl_item_kind::triangles, 0, 0, std::uint32_t(c.replay.indices.size())});

    // Updates and replays take turns, so that a machine whose speed drifts slows both alike; each
    // pair gives a ratio, and the medians are what is printed.
    const int real = gl_context_real(view.gl_contexts[0]);
    auto replay_once = [&] {
        const auto start = std::chrono::steady_clock::now();
        platform::gl_make_current(real);
        platform::gl_changed_area front;
        platform::gl_execute(real, c.replay, height, front);
        platform::gl_finish();
        return seconds_since(start);
    };
    replay_once();
    std::vector<double> updates, replays, ratios;
    for (int run = 0; run < paired_runs; ++run) {
        updates.push_back(time_updates(view, 1));
        replays.push_back(replay_once());
        ratios.push_back(updates.back() / replays.back());
    }
    // The update's batches run again as they were recorded: the part of an update that is OpenGL's.
    double batches_time = 0;
    std::size_t states = 0, items = 0;
    for (const auto& b : batches) {
        states += b.states.size();
        items += b.items.size();
    }
    for (int run = 0; run < timed_runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        platform::gl_make_current(real);
        platform::gl_changed_area front;
        for (const auto& b : batches)
            platform::gl_execute(real, b, height, front);
        platform::gl_finish();
        batches_time += seconds_since(start);
    }
    batches_time /= timed_runs;

    if (const char* picture = std::getenv("PN_BENCH_PICTURE")) {
        // The last update's picture as a binary PPM, for a look.
        view_update(view);
        const auto px = platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height);
        if (std::FILE* f = std::fopen(picture, "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", width, height);
            for (std::uint32_t p : px) {
                const unsigned char rgb[3] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    std::printf("batches %zu, states %zu, items %zu, run again %.4f s\n", batches.size(), states, items,
                batches_time);
    std::printf("update %.4f s (%.4f-%.4f)\nreplay %.4f s (%.4f-%.4f)\n", median(updates),
                *std::min_element(updates.begin(), updates.end()),
                *std::max_element(updates.begin(), updates.end()), median(replays),
                *std::min_element(replays.begin(), replays.end()),
                *std::max_element(replays.begin(), replays.end()));
    std::printf("ratio %.3f\n", median(ratios));
    return 0;
}

/// Objects whose boxes the view's culling planes let through.
long long visible_objects(const view_record& view) {
    long long n = 0;
    objects_for_each([&](display_object& o) {
        n += box_visible(o.box(), view.cull_count, view.cull_points.data(), view.cull_normals.data()) != 0;
        return 0;
    });
    return n;
}

int part_share(view_record& view, long long objects) {
    // The whole view: the field widened until every object is in sight.
    view_setup_camera(view);
    long long whole_sees = visible_objects(view);
    for (int widen = 0; widen < 16 && whole_sees < objects; ++widen) {
        view.screen_dist *= 0.8f;
        view_setup_camera(view);
        whole_sees = visible_objects(view);
    }
    const double whole_time = time_updates(view);
    std::printf("threads %d\nwhole view sees %lld\nwhole %.4f s\n", draw_threads_get(), whole_sees,
                whole_time);

    // Narrows the field (a longer screen distance) until the view sees one per cent of the objects.
    const double base_dist = view.screen_dist;
    const double wanted = 0.01 * double(objects);
    double narrow = 1, wide = 1;
    auto sees_at = [&](double zoom) {
        view.screen_dist = float(base_dist * zoom);
        view_setup_camera(view);
        return visible_objects(view);
    };
    for (wide = 2; wide < 1e6 && double(sees_at(wide)) > wanted; wide *= 2)
        narrow = wide;
    long long sees = 0;
    for (int step = 0; step < 40; ++step) {
        const double zoom = std::sqrt(narrow * wide);
        sees = sees_at(zoom);
        if (std::abs(double(sees) - wanted) <= 0.05 * wanted) break;
        (double(sees) > wanted ? narrow : wide) = zoom;
    }
    const double part_time = time_updates(view);
    std::printf("part view sees %lld (%.2f %%)\npart %.4f s\n", sees, 100.0 * double(sees) / double(objects),
                part_time);
    std::printf("share %.4f\n", whole_time > 0 ? part_time / whole_time : 0.0);
    return 0;
}

int usage() {
    std::fputs("usage: pn-bench frame PLANT.dgn [THREADS]\n       pn-bench part PLANT.dgn [THREADS]\n",
               stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return usage();
    const std::string command = argv[1];
    if (command != "frame" && command != "part") return usage();
    const int threads = argc == 4 ? int(std::strtol(argv[3], nullptr, 10)) : 0;
    if (!platform::gl_available() || !platform::open_frame({"bench", width, height + 40})) {
        std::fputs("no off-screen OpenGL\n", stderr);
        return 1;
    }
    if (!model_load_file(argv[2], render_draw_routines()).ok) return 1;
    base::Vec3 low, high;
    const long long objects = model_range(low, high);
    view_record* view = open_view(low, high, threads);
    if (!view) return 1;
    return command == "frame" ? frame_ratio(*view) : part_share(*view, objects);
}
