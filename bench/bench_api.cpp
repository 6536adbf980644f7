// The programming interface's round trip: a client of the client library sends a request over the
// socket, a thread standing in for the GUI thread is woken and serves it, and the reply and status
// come back. Function 0 measures the transport alone; functions 8 and 13 run on a plant of a
// million display objects (13 looks an element up by its handle), and functions 12 and 33 list a
// quarter, a half and all of them, a display set's elements and the elements that criteria find,
// in both protocols: the message protocol's one reply block, and the polled protocol's batches of
// 949 and 1010 handles through the shared record. Medians of repeated runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "../tests/rdzeps/dgn_encoder.hpp"
#include "base/status.hpp"
#include "bench_loader_common.hpp"
#include "platform/clock.hpp"
#include "platform/messages.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/api/client/api_client.hpp"
#include "pn/api/client/api_polled_client.hpp"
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

/// Counts the plants loaded: the sets are defined again for each.
std::int64_t& plant_generation() {
    static std::int64_t generation = 0;
    return generation;
}

/// A plant of rows of pipes, each an element of its own (a cone and its two caps: three objects);
/// loaded again only when another size is asked for. The number of display objects.
std::int64_t load_plant(int elements) {
    static int loaded = -1;
    static std::int64_t made = 0;
    if (loaded == elements) return made;
    loaded = elements;
    ++plant_generation();
    made = 0;
    using namespace dgnenc;
    File f;
    const auto q = quat({0, 1, 0}, std::numbers::pi / 2);
    for (int i = 0; i < elements; ++i) {
        const double x = (i % 1000) * 2000.0, y = (i / 1000) * 2000.0;
        // Four levels in turn, so that criteria can pick a quarter, a half or all of the plant.
        f.add(cone({x, y, 0}, 50, {x + 1500, y, 0}, 50, q, false, 1 + i % 4));
    }
    const std::string path = bench_loading::temporary_path("bench_api", elements, ".dgn");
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
    return load_plant(1000000);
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

/// The criteria that pick a quarter, a half and all of the plant (its levels 1 to 4).
const char* plant_part(std::int64_t quarters) {
    return quarters == 1 ? " FIND Level 1" : quarters == 2 ? " FIND Level 1,2" : " FIND Level 1,2,3,4";
}

std::vector<std::uint8_t> name_field(std::string_view text) {
    std::vector<std::uint8_t> b(256, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

/// Sets 1 to 3 hold a quarter, a half and all of the plant; defined by function 10 after each load.
bool define_plant_sets() {
    static std::int64_t defined_for = -1;
    auto& s = interface();
    if (!s.client) return false;
    if (defined_for == plant_generation()) return true;
    for (std::int64_t q : {1, 2, 4}) {
        const int id = q == 4 ? 3 : int(q);
        std::vector<std::uint8_t> block(4, 0);
        // Flags: redefine or replace what the id held before.
        pn_client::put_u32(block, 0, std::uint32_t(id) | 3u << 16);
        const auto name = name_field("part " + std::to_string(q));
        block.insert(block.end(), name.begin(), name.end());
        block.resize(268, 0);
        pn_client::put_u32(block, 264, 1);
        const auto line = name_field(plant_part(q));
        block.insert(block.end(), line.begin(), line.end());
        block.resize(std::max<std::size_t>(block.size(), 524), 0);
        auto r = s.client->call(10, block);
        if (!r || r->status != 0) return false;
    }
    defined_for = plant_generation();
    return true;
}

/// The number of handles a reply of function 12 or 33 carries.
double handles_sent(std::uint32_t function, const std::vector<std::uint8_t>& block) {
    auto& s = interface();
    auto r = s.client ? s.client->call(function, block) : std::nullopt;
    if (!r || r->reply.size() < 4) return 0;
    return double(std::uint32_t(r->reply[0]) | std::uint32_t(r->reply[1]) << 8 |
                  std::uint32_t(r->reply[2]) << 16 | std::uint32_t(r->reply[3]) << 24);
}

/// Arguments: the plant's elements in thousands, and the quarters of it that the list holds.
void BM_DisplaySetElements(benchmark::State& state) {
    state.counters["objects"] = double(load_plant(int(state.range(0)) * 1000));
    if (!define_plant_sets()) {
        state.SkipWithError("the sets could not be defined");
        return;
    }
    std::vector<std::uint8_t> block(260, 0);
    pn_client::put_u32(block, 0, state.range(1) == 4 ? 3u : std::uint32_t(state.range(1)));
    state.counters["handles"] = handles_sent(12, block);
    round_trips(state, 12, block);
}

void BM_FindElements(benchmark::State& state) {
    state.counters["objects"] = double(load_plant(int(state.range(0)) * 1000));
    std::vector<std::uint8_t> block(8, 0);
    pn_client::put_u32(block, 4, 1);
    const auto line = name_field(plant_part(state.range(1)));
    block.insert(block.end(), line.begin(), line.end());
    state.counters["handles"] = handles_sent(33, block);
    round_trips(state, 33, block);
}

/// The whole of plants of 250,000 and 1,000,000 elements, then a quarter and a half of the larger.
void plant_parts(benchmark::internal::Benchmark* b) {
    b->Args({250, 4})->Args({1000, 4})->Args({1000, 1})->Args({1000, 2});
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DisplaySetElements)->Apply(plant_parts);
BENCHMARK(BM_FindElements)->Apply(plant_parts);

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

/// A polled request whose handles come in batches; the counters give the handles and batches.
void polled_lists(benchmark::State& state, std::uint16_t function, const std::vector<std::uint8_t>& data,
                  std::size_t count_at) {
    auto& s = polled();
    if (!s.client) {
        state.SkipWithError("the polled protocol did not start");
        return;
    }
    std::int64_t batches = 0;
    std::uint32_t handles = 0;
    for ([[maybe_unused]] auto _ : state) {
        batches = 0;
        auto r = s.client->call(function, data, 3, 60000,
                                [&](std::span<const std::uint8_t>) { return ++batches, true; });
        if (!r || r->status != 0) {
            state.SkipWithError("no answer");
            return;
        }
        handles = pn_client::get_u32(r->data, count_at - pn_client::polled_data_offset);
    }
    state.counters["handles"] = double(handles);
    state.counters["batches"] = double(batches);
}

void BM_PolledDisplaySetElements(benchmark::State& state) {
    state.counters["objects"] = double(load_plant(int(state.range(0)) * 1000));
    if (!define_plant_sets()) {
        state.SkipWithError("the sets could not be defined");
        return;
    }
    std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
    data[20 - pn_client::polled_data_offset] = std::uint8_t(state.range(1) == 4 ? 3 : state.range(1));
    polled_lists(state, 12, data, 16);
}

void BM_PolledFindElements(benchmark::State& state) {
    state.counters["objects"] = double(load_plant(int(state.range(0)) * 1000));
    std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
    pn_client::put_u32(data, 20 - pn_client::polled_data_offset, 1);
    pn_client::put_name(data, 36 - pn_client::polled_data_offset, plant_part(state.range(1)));
    polled_lists(state, 33, data, 24);
}
BENCHMARK(BM_PolledDisplaySetElements)->Apply(plant_parts);
BENCHMARK(BM_PolledFindElements)->Apply(plant_parts);

} // namespace

BENCHMARK_MAIN();
