// DXF loading speed: a drawing of plant-like entities through both passes, with placement slots
// that only keep what they are given (the reader and placers alone), and into real display
// objects. Reported as bytes of the file a second (each pass reads the whole file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/number_text.hpp"
#include "base/status.hpp"
#include "bench_loader_common.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

// Writes a drawing as DXF text, saves one file per group count and times loading it along two
// paths. The first path sends each placement to small callbacks that only touch the two totals
// below, so it shows the cost of reading and placing alone; the second builds display objects from
// the same file. Both benchmarks set up the slots, reader and hooks before their timed loop,
// because they run in one process and share that state.
std::int64_t calls = 0;
double checksum = 0;

// Each callback reads one coordinate of what it was given, and the sum goes to DoNotOptimize after
// the loop, so the compiler can't drop the reads. The callbacks for outlines and facets take
// element 0 and so need at least one point.
void install_slots() {
    rdzeps_shape([](auto&, auto v, auto&) { ++calls, checksum += v[0].x; });
    rdzeps_cshape([](auto&, auto v, auto, auto&) { ++calls, checksum += v[0].x; });
    rdzeps_proj_arc([](auto&, auto& a, auto&, auto&) { ++calls, checksum += a.origin.x; });
    rdzeps_facet([](auto&, auto& f, auto&) { ++calls, checksum += f.vertices[0].x; });
    rdzeps_text([](auto&, auto& t, auto&) { ++calls, checksum += t.origin.x; });
}

struct pairs {
    std::string s;
    pairs& g(int code, std::string_view v) {
        // Pads the group code to three columns: 8 becomes "  8", 62 becomes " 62", and 100 or more
        // stays as it is.
        s += code < 10 ? "  " : code < 100 ? " " : "";
        s += std::to_string(code);
        s += "\r\n";
        s += v;
        s += "\r\n";
        return *this;
    }
    pairs& g(int code, double v) { return g(code, base::double_to_text(v)); }
    // A DXF point spreads over three codes ten apart, so p(11, x, y, z) writes groups 11, 21 and
    // 31.
    pairs& p(int code, double x, double y, double z) { return g(code, x).g(code + 10, y).g(code + 20, z); }
};

// Per group: a valve block insert, a pipe as a circle with thickness, a closed polyline with
// bulges, a square face, a polyface of two quads, an extruded line and a tag text.
std::string make_drawing(int groups) {
    pairs d;
    d.g(0, "SECTION").g(2, "TABLES").g(0, "TABLE").g(2, "LAYER").g(70, 2.0);
    d.g(0, "LAYER").g(2, "PIPES").g(70, 0.0).g(62, 5.0).g(6, "CONTINUOUS");
    d.g(0, "LAYER").g(2, "STEEL").g(70, 0.0).g(62, 3.0).g(6, "CONTINUOUS");
    d.g(0, "ENDTAB").g(0, "ENDSEC");
    d.g(0, "SECTION").g(2, "BLOCKS").g(0, "BLOCK").g(8, "0").g(2, "VALVE").g(70, 0.0).p(10, 0, 0, 0);
    // By the DXF rule, block entities on layer 0 take the layer of their insert, here PIPES.
    d.g(0, "3DFACE").g(8, "0").p(10, 0, 0, 0).p(11, 0.5, 0, 0).p(12, 0.5, 0.5, 0).p(13, 0, 0.5, 0);
    d.g(0, "CIRCLE").g(8, "0").p(10, 0.25, 0.25, 0).g(40, 0.2).g(39, 0.3);
    d.g(0, "ENDBLK").g(0, "ENDSEC");
    d.g(0, "SECTION").g(2, "ENTITIES");
    for (int i = 0; i < groups; ++i) {
        // Lays the groups on a grid 1000 wide at a pitch of 10: group 2345 gets column 345 and row
        // 2, so x = 3450 and y = 20.
        const int column = i % 1000, row = i / 1000;
        const double x = column * 10.0, y = row * 10.0;
        d.g(0, "INSERT").g(8, "PIPES").g(2, "VALVE").p(10, x, y, 3).g(50, 30.0);
        d.g(0, "CIRCLE").g(8, "PIPES").p(10, x, y, 0).g(40, 0.15).g(39, 6.5);
        d.g(0, "POLYLINE").g(8, "STEEL").g(66, "1").p(10, 0, 0, 0).g(70, 1.0);
        // A bulge is the tangent of a quarter of the arc's angle. 0.4142 is tan 22.5°, so the side
        // from this vertex to the next is a 90° arc; the other two sides are straight.
        d.g(0, "VERTEX").g(8, "STEEL").p(10, x, y + 1, 0).g(42, 0.4142135623730951);
        d.g(0, "VERTEX").g(8, "STEEL").p(10, x + 1, y + 1, 0);
        d.g(0, "VERTEX").g(8, "STEEL").p(10, x + 1, y + 2, 0);
        d.g(0, "SEQEND").g(8, "STEEL");
        d.g(0, "3DFACE")
            .g(8, "STEEL")
            .p(10, x, y, 1)
            .p(11, x + 1, y, 1)
            .p(12, x + 1, y + 1, 1)
            .p(13, x, y + 1, 1);
        // Flag 64 marks a polyface mesh, with 71 and 72 announcing its 6 vertices and 2 faces. The
        // records below must match these counts, points first and then faces.
        d.g(0, "POLYLINE").g(8, "STEEL").g(66, "1").p(10, 0, 0, 0).g(70, 64.0).g(71, 6.0).g(72, 2.0);
        for (int k = 0; k < 6; ++k) {
            // Three points to a row: k = 4 gives column 1, row 1.
            const int vertex_column = k % 3, vertex_row = k / 3;
            d.g(0, "VERTEX").g(8, "STEEL").p(10, x + vertex_column, y + vertex_row, 2).g(70, 192.0);
        }
        // A face record holds one-based vertex numbers in 71 to 74. 1, 2, 5, 4 walks round the
        // left square, and 2, 3, 6, 5 below walks round the right one, sharing the edge 2-5.
        d.g(0, "VERTEX")
            .g(8, "STEEL")
            .p(10, 0, 0, 0)
            .g(70, 128.0)
            .g(71, 1.0)
            .g(72, 2.0)
            .g(73, 5.0)
            .g(74, 4.0);
        d.g(0, "VERTEX")
            .g(8, "STEEL")
            .p(10, 0, 0, 0)
            .g(70, 128.0)
            .g(71, 2.0)
            .g(72, 3.0)
            .g(73, 6.0)
            .g(74, 5.0);
        d.g(0, "SEQEND").g(8, "STEEL");
        d.g(0, "LINE").g(8, "STEEL").p(10, x, y, 0).p(11, x, y + 5, 0).g(39, 0.2);
        // The remainder keeps the tag number between 1000 and 9999, so the text is the same length
        // in every group.
        d.g(0, "TEXT").g(8, "PIPES").p(10, x, y, 7).g(40, 0.25).g(1, "P-" + std::to_string(1000 + i % 9000));
    }
    d.g(0, "ENDSEC").g(0, "EOF");
    return d.s;
}

// The drawing of `groups` repeats, written once for the run.
std::string make_file(int groups) {
    // Static, so both benchmarks and repeated calls of each find the file already written for a
    // group count.
    static bench_loading::made_files files;
    if (auto it = files.paths.find(groups); it != files.paths.end()) return it->second;
    std::string path = bench_loading::temporary_path("bench_dxf", groups, ".dxf");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // size is taken or it is loaded.
    std::ofstream(path, std::ios::binary) << make_drawing(groups);
    files.paths[groups] = path;
    return path;
}

void BM_LoadDxf(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    rdzeps_reset_slots();
    install_slots();
    dxf_register_reader();
    zeps_set_hooks({});
    std::string path = make_file(int(state.range(0)));
    auto size = std::int64_t(std::filesystem::file_size(path));
    for ([[maybe_unused]] auto _ : state) {
        // Zeroed on each pass, so the placements counter tells of one load and not of the sum over
        // all iterations.
        calls = 0;
        if (!bench_loading::load_both_passes(state, path)) return;
    }
    benchmark::DoNotOptimize(checksum);
    // The file's size counts once per iteration, although both passes read it.
    state.SetBytesProcessed(size * std::int64_t(state.iterations()));
    state.counters["placements"] = double(calls);
    state.counters["MB"] = double(size) / 1e6;
}

void BM_LoadDxfIntoModel(benchmark::State& state) {
    base::set_status_sink([](std::string_view) {});
    rdzeps_reset_slots();
    objects_init();
    dxf_register_reader();
    zeps_set_hooks({});
    std::string path = make_file(int(state.range(0)));
    auto size = std::int64_t(std::filesystem::file_size(path));
    std::int64_t last = 0;
    for ([[maybe_unused]] auto _ : state) {
        auto made = bench_loading::load_into_model(state, path);
        if (!made) return;
        // Overwritten each time, so the counter reports the objects of the last load.
        last = *made;
    }
    state.SetBytesProcessed(size * std::int64_t(state.iterations()));
    state.counters["objects"] = double(last);
}

} // namespace

BENCHMARK(BM_LoadDxf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDxfIntoModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
