#include "platform/clock.hpp"

#include <chrono>

namespace platform {
namespace {

struct ClockState {
    ClockSource source;
};

ClockState& clock_state() {
    static ClockState state;
    return state;
}

std::uint64_t steady_ms() {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

std::uint64_t now_ms() {
    auto& state = clock_state();
    return state.source ? state.source() : steady_ms();
}

void set_clock(ClockSource source) {
    clock_state().source = std::move(source);
}

void ManualClock::install() {
    set_clock([this] { return ms; });
}

} // namespace platform
