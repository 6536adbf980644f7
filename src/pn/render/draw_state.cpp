#include "pn/render/draw_state.hpp"

#include <memory>

draw_thread_state& draw_state() {
    // On the heap: the record holds the facet buffer and is too large for some thread stacks' TLS.
    thread_local std::unique_ptr<draw_thread_state> state = std::make_unique<draw_thread_state>();
    return *state; // NOLINT(clang-analyzer-cplusplus.NewDelete): the analyzer loses the thread_local's
                   // lifetime; it is never freed while the thread runs
}
