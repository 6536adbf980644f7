// bench_frame_ratio PLANT.dgn [THREADS]: the cost of a full update of a loaded plant against the bare
// drawing of its triangles.
//
// Loads the design file (as written by pn-sample), draws it shaded into a 1280 x 960 main view seen
// from above one corner, and keeps every triangle that the update executed. It then times full
// updates, and the same triangles replayed from one prebuilt vertex array with one state and a single
// indexed draw on the same context. Prints both times; the last line is "ratio R", the update's time
// over the replay's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.hpp"
#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"
#include "platform/screen.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

constexpr int width = 1280, height = 960;
constexpr int timed_runs = 5;

void wire_loader() {
    zeps_load_hooks hooks;
    hooks.view_from_header = [](zeps_file&, const zeps_element& header) { zeps_header_view(header); };
    hooks.begin_reference = [](const std::string& path, zeps_file& file, const zeps_element&) {
        file_table_begin_reference(path, &file);
    };
    hooks.end_reference = [] { file_table_end_reference(); };
    zeps_set_hooks(hooks);
    file_table_hooks table;
    table.reference_identity = [](zeps_file& file, std::string& logical_name, int& reference_number) {
        logical_name = zeps_chain_name(file);
        reference_number = file.reference_number;
    };
    file_table_set_hooks(table);
    octree_hooks tree;
    tree.abort_load = [] { zeps_abort_load(); };
    octree_set_hooks(tree);
}

bool load(const std::string& path) {
    objects_init(render_draw_routines());
    dxf_register_reader();
    wire_loader();
    zeps_file* master = zeps_open(path);
    if (!master) return false;
    file_table_set_master(path, master);
    file_table_begin_master(path);
    if (!zeps_pass1(*master).ok) return false;
    base::Vec3 low, high;
    zeps_get_range(*master, low, high);
    rtree_init(low, high);
    zeps_pass2(*master);
    file_table_end_load();
    return true;
}

/// The range of the loaded objects.
void model_range(base::Vec3& low, base::Vec3& high) {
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
            c.replay.states.push_back(batch.states[item.state]);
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: bench_frame_ratio PLANT.dgn [THREADS]\n", stderr);
        return 1;
    }
    const int threads = argc == 3 ? std::atoi(argv[2]) : 0;
    if (!platform::gl_available() || !platform::open_frame({"bench", width, height + 40})) {
        std::fputs("no off-screen OpenGL\n", stderr);
        return 1;
    }
    if (!load(argv[1])) return 1;
    base::Vec3 low, high;
    model_range(low, high);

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
    if (gl_choose_pixel_format() <= 0) return 1;
    view_record& view = view_at(view_main);
    view.window = window;
    view.width = width;
    view.height = height;
    view.screen_dist = 3 * width;
    view.perspective = 1;
    view.view_flags = view_display::shaded;
    view.background = 0x203040;
    // From above and outside one corner, the whole plant in sight.
    const base::Vec3 centre = (low + high) * 0.5, size = high - low;
    const double reach = std::max({size.x, size.y, size.z, 1.0});
    view.target = centre;
    view.eye = centre + base::Vec3{-0.9 * reach, -1.2 * reach, 0.8 * reach};
    view_gl_create(view);
    if (view.gl_contexts[0] == 0) return 1;
    draw_threads_set(threads);

    captured c;
    platform::gl_set_execute_observer([&](const platform::gl_batch& b) { capture_into(c, b); });
    view_update(view);
    platform::gl_set_execute_observer({});
    std::printf("triangles %lld\nthreads %d\n", c.triangles, draw_threads_get());
    if (!c.have_state || c.triangles == 0) {
        std::fputs("nothing was drawn\n", stderr);
        return 1;
    }
    c.replay.items.push_back(
        {platform::gl_item_kind::triangles, 0, 0, std::uint32_t(c.replay.indices.size())});

    double update_time = 0;
    for (int run = 0; run < timed_runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        view_update(view);
        gl_make_current(view);
        platform::gl_finish();
        update_time += seconds_since(start);
    }
    update_time /= timed_runs;

    const int real = gl_context_real(view.gl_contexts[0]);
    double replay_time = 0;
    for (int run = 0; run < timed_runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        platform::gl_make_current(real);
        platform::gl_changed_area front;
        platform::gl_execute(real, c.replay, height, front);
        platform::gl_finish();
        replay_time += seconds_since(start);
    }
    replay_time /= timed_runs;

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
    std::printf("update %.4f s\nreplay %.4f s\n", update_time, replay_time);
    std::printf("ratio %.3f\n", replay_time > 0 ? update_time / replay_time : 0.0);
    return 0;
}
