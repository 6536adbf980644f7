// The programming interface's round trip: a client of the client library sends a request over the
// socket, a thread standing in for the GUI thread is woken and serves it, and the reply and status
// come back. Function 0 measures the transport alone; functions 8 and 13 run on a plant of a
// million display objects (13 looks an element up by its handle). Functions 12 (the elements of a
// display set holding every element) and 33 (the elements the same criterion finds) run on plants
// of 250,000 to a million objects in both protocols: the message protocol's one reply block, and the
// polled protocol's batches of 949 and 1010 handles through the shared record. Medians of repeated
// runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "../tests/rdzeps/dgn_encoder.hpp"
#include "base/status.hpp"
#include "bench_loader_common.hpp"
#include "platform/clock.hpp"
#include "platform/messages.hpp"
#include "pn/api/api_dsets.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/api/client/api_client.hpp"
#include "pn/api/client/api_polled_client.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/found_list.hpp"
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

/// A plant of n objects: rows of pipes, each an element of its own. The plant stays loaded until
/// another size is asked for.
std::int64_t load_objects(int n) {
    static int loaded = -1;
    static std::int64_t made = 0;
    if (loaded == n) return made;
    loaded = n;
    made = 0;
    using namespace dgnenc;
    File f;
    const auto q = quat({0, 1, 0}, 1.5707963267948966);
    for (int i = 0; i < n; ++i) {
        const double x = (i % 1000) * 2000.0, y = (i / 1000) * 2000.0;
        f.add(cone({x, y, 0}, 50, {x + 1500, y, 0}, 50, q));
    }
    const std::string path = bench_loading::temporary_path("bench_api", n, ".dgn");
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

std::int64_t load_million_objects() {
    return load_objects(1000000);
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

/// The criterion that finds every element of the plant, and the display set it defines.
const std::string every_level = [] {
    std::string line = " FIND Level 1";
    for (int level = 2; level <= 63; ++level)
        line += "," + std::to_string(level);
    return line;
}();
constexpr int every_element_set = 1;

/// The plant of the benchmark's size with a display set of every element; the handle count.
std::int64_t plant_with_set(int n) {
    static int defined_for = -1;
    const std::int64_t objects = load_objects(n);
    if (defined_for != n) {
        defined_for = n;
        found_list_clear();
        dset_init_records();
        dset_membership_alloc(0);
        dset_manip_reset();
        int views = 0;
        api_dset_define({every_element_set, 0, "every element", {every_level}, std::nullopt}, views);
    }
    return objects;
}

/// The polled protocol started in the interface's directory, served by a thread of its own that the
/// client's wake-up rouses.
struct served_polled {
    std::mutex m;
    std::condition_variable woken;
    bool wake = false, stop = false;
    std::thread gui;
    std::optional<pn_client::polled_connection> client;

    served_polled() {
        interface(); // the directory and the status sink
        if (!apiold_start([this] {
                std::lock_guard lock(m);
                wake = true;
                woken.notify_one();
            }))
            return;
        gui = std::thread([this] {
            std::unique_lock lock(m);
            while (!stop) {
                woken.wait_for(lock, std::chrono::milliseconds(100), [this] { return wake || stop; });
                wake = false;
                lock.unlock();
                apiold_poll();
                lock.lock();
            }
        });
        client = pn_client::polled_connection::open(nullptr);
    }
    ~served_polled() {
        {
            std::lock_guard lock(m);
            stop = true;
            woken.notify_one();
        }
        if (gui.joinable()) gui.join();
        apiold_stop();
    }
};

served_polled& polled() {
    static served_polled s;
    return s;
}

/// A polled request whose handles come in batches; the counter says how many arrived.
void polled_lists(benchmark::State& state, std::uint16_t function, const std::vector<std::uint8_t>& data) {
    auto& s = polled();
    if (!s.client) {
        state.SkipWithError("the polled protocol did not start");
        return;
    }
    std::int64_t batches = 0;
    for ([[maybe_unused]] auto _ : state) {
        batches = 0;
        auto r = s.client->call(function, data, 3, 60000,
                                [&](std::span<const std::uint8_t>) { return ++batches, true; });
        if (!r || r->status != 0) {
            state.SkipWithError("no answer");
            return;
        }
        benchmark::DoNotOptimize(r->data.data());
    }
    state.counters["batches"] = double(batches);
}

/// Function 12 of the set, and function 33 of its criterion, in the message protocol's blocks and
/// the polled protocol's record (data parts from +16).
std::vector<std::uint8_t> message_set_elements() {
    std::vector<std::uint8_t> block(260, 0);
    block[0] = every_element_set;
    return block;
}
std::vector<std::uint8_t> message_find_elements() {
    std::vector<std::uint8_t> block(8 + 256, 0);
    pn_client::put_u32(block, 4, 1);
    pn_client::put_name(block, 8, every_level);
    return block;
}
std::vector<std::uint8_t> polled_set_elements() {
    std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
    data[20 - 16] = every_element_set;
    return data;
}
std::vector<std::uint8_t> polled_find_elements() {
    std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
    pn_client::put_u32(data, 20 - 16, 1);
    pn_client::put_name(data, 36 - 16, every_level);
    return data;
}

void BM_MessageSetElements(benchmark::State& state) {
    state.counters["objects"] = double(plant_with_set(int(state.range(0))));
    round_trips(state, 12, message_set_elements());
}
void BM_PolledSetElements(benchmark::State& state) {
    state.counters["objects"] = double(plant_with_set(int(state.range(0))));
    polled_lists(state, 12, polled_set_elements());
}
void BM_MessageFindElements(benchmark::State& state) {
    state.counters["objects"] = double(plant_with_set(int(state.range(0))));
    round_trips(state, 33, message_find_elements());
}
void BM_PolledFindElements(benchmark::State& state) {
    state.counters["objects"] = double(plant_with_set(int(state.range(0))));
    polled_lists(state, 33, polled_find_elements());
}
// Each size in turn for all four, so that each plant is loaded once.
void list_sizes(benchmark::internal::Benchmark* b) {
    b->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_MessageSetElements)->Arg(250000)->Apply(list_sizes);
BENCHMARK(BM_PolledSetElements)->Arg(250000)->Apply(list_sizes);
BENCHMARK(BM_MessageFindElements)->Arg(250000)->Apply(list_sizes);
BENCHMARK(BM_PolledFindElements)->Arg(250000)->Apply(list_sizes);
BENCHMARK(BM_MessageSetElements)->Arg(500000)->Apply(list_sizes);
BENCHMARK(BM_PolledSetElements)->Arg(500000)->Apply(list_sizes);
BENCHMARK(BM_MessageFindElements)->Arg(500000)->Apply(list_sizes);
BENCHMARK(BM_PolledFindElements)->Arg(500000)->Apply(list_sizes);
BENCHMARK(BM_MessageSetElements)->Arg(1000000)->Apply(list_sizes);
BENCHMARK(BM_PolledSetElements)->Arg(1000000)->Apply(list_sizes);
BENCHMARK(BM_MessageFindElements)->Arg(1000000)->Apply(list_sizes);
BENCHMARK(BM_PolledFindElements)->Arg(1000000)->Apply(list_sizes);

} // namespace

BENCHMARK_MAIN();
