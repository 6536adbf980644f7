// The cost of one pump with nothing to do: the window layer pumps every 1000 drawn objects (100 in
// motion), so an empty pump must stay in the microseconds and composite nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/pump.hpp"
#include "winsys/windows.hpp"

namespace {

bool open_frame_once() {
    static const bool ok = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto& f = winsys::frame_state();
        f.screen_width = 1280;
        f.screen_height = 1024;
        winsys::connect_host_hooks();
        if (winsys::Open_frame_window() != 0) return false;
        winsys::Close_billboard();
        int w = 0;
        winsys::Open_caption_window(0, "Main view", 10, 30, 800, 700, w);
        winsys::Reveal_window(w);
        winsys::Enable_event_kinds(0xFFFFFFFFu);
        for (int i = 0; i < 10; ++i)
            winsys::Pump_messages();
        return true;
    }();
    return ok;
}

void BM_EmptyPump(benchmark::State& state) {
    if (!open_frame_once()) {
        state.SkipWithError("no frame");
        return;
    }
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(winsys::Pump_messages());
}
BENCHMARK(BM_EmptyPump);

void BM_QueryPendingKinds(benchmark::State& state) {
    if (!open_frame_once()) {
        state.SkipWithError("no frame");
        return;
    }
    std::uint32_t mask = 0;
    for ([[maybe_unused]] auto _ : state) {
        winsys::Query_pending_kinds(mask);
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_QueryPendingKinds);

} // namespace

BENCHMARK_MAIN();
