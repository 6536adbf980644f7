// The programming interface's round trip: a client of the client library sends a request over the
// socket, a thread standing in for the GUI thread is woken and serves it, and the reply and status
// come back. Function 0 measures the transport alone; functions 8 and 13 run on a plant of a
// million display objects (13 looks an element up by its handle). Medians of repeated runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "../tests/rdzeps/dgn_encoder.hpp"
#include "base/status.hpp"
#include "bench_loader_common.hpp"
#include "platform/clock.hpp"
#include "platform/messages.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/client/api_client.hpp"
#include "pn/model/handles.hpp"
#include "rdzeps/zeps_attach.hpp"

namespace {

/// An interface started in a private directory of its own, served by a thread of its own.
struct served_interface {
    std::string dir;
    std::atomic<bool> stop{false};
    std::thread gui;
    std::optional<pn_client::connection> client;

    served_interface() {
        dir = (std::filesystem::temp_directory_path() / ("bench_api_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv("PN_API_DIR", dir.c_str(), 1);
        base::set_status_sink([](std::string_view) {});
        if (!api_start({"bench.dgn", dir + "/"})) return;
        gui = std::thread([this] {
            while (!stop) {
                platform::wait(platform::now_ms() + 100);
                while (platform::take_queued()) {
                }
                api_serve_pending();
            }
        });
        client = pn_client::connection::open(api_record(), nullptr);
    }
    ~served_interface() {
        client.reset();
        stop = true;
        platform::wake();
        if (gui.joinable()) gui.join();
        api_stop();
        std::filesystem::remove_all(dir);
    }
};

served_interface& interface() {
    static served_interface s;
    return s;
}

/// A plant of a million objects: rows of pipes, each an element of its own.
std::int64_t load_million_objects() {
    static std::int64_t made = -1;
    if (made >= 0) return made;
    made = 0;
    using namespace dgnenc;
    File f;
    const auto q = quat({0, 1, 0}, 1.5707963267948966);
    for (int i = 0; i < 1000000; ++i) {
        const double x = (i % 1000) * 2000.0, y = (i / 1000) * 2000.0;
        f.add(cone({x, y, 0}, 50, {x + 1500, y, 0}, 50, q));
    }
    const std::string path = bench_loading::temporary_path("bench_api", 1000000, ".dgn");
    f.write(path);
    objects_init();
    zeps_load_hooks hooks;
    hooks.view_from_header = [](zeps_file&, const zeps_element& h) { zeps_header_view(h); };
    zeps_set_hooks(hooks);
    model_reset();
    zeps_reset_loader();
    if (zeps_file* m = zeps_open(path)) {
        zeps_pass1(*m);
        base::Vec3 lo, hi;
        zeps_get_range(*m, lo, hi);
        rtree_init(lo, hi);
        zeps_pass2(*m);
    }
    std::filesystem::remove(path);
    objects_for_each([](display_object&) { return ++made, 0; });
    return made;
}

void round_trips(benchmark::State& state, std::uint32_t function, const std::vector<std::uint8_t>& block) {
    auto& s = interface();
    if (!s.client) {
        state.SkipWithError("the interface did not start");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        auto r = s.client->call(function, block);
        if (!r) {
            state.SkipWithError("no answer");
            return;
        }
        benchmark::DoNotOptimize(r->status);
    }
}

void BM_PingRoundTrip(benchmark::State& state) {
    round_trips(state, 0, {});
}
BENCHMARK(BM_PingRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_RangeOfAMillionObjects(benchmark::State& state) {
    state.counters["objects"] = double(load_million_objects());
    round_trips(state, 8, {});
}
BENCHMARK(BM_RangeOfAMillionObjects)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_ElementOfAMillionObjects(benchmark::State& state) {
    state.counters["objects"] = double(load_million_objects());
    display_object* last = nullptr;
    objects_for_each([&](display_object& o) { return last = &o, 0; });
    std::vector<std::uint8_t> block(8, 0);
    pn_client::put_u32(block, 0, handle_of(last));
    round_trips(state, 13, block);
}
BENCHMARK(BM_ElementOfAMillionObjects)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
