#include "base/status.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace base {

namespace {

/// The installed sink; empty means standard error.
struct StatusState {
    std::mutex lock;
    StatusSink sink;
};

StatusState& state() {
    static StatusState s;
    return s;
}

void write_to_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

StatusSink set_status_sink(StatusSink sink) {
    std::lock_guard guard(state().lock);
    return std::exchange(state().sink, std::move(sink));
}

void print_status_text(std::string_view text) {
    StatusSink sink;
    {
        std::lock_guard guard(state().lock);
        sink = state().sink;
    }
    // Called outside the lock, so that a sink may print or replace the sink itself.
    if (sink)
        sink(text);
    else
        write_to_stderr(text);
}

} // namespace base
