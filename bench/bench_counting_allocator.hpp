// A counting replacement of the global allocation functions, for benchmarks that show how often
// steady work goes to the heap. Include it in exactly one source of a benchmark program: it defines
// the program's operator new and delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_heap {

/// Heap allocations made by the program so far.
inline std::atomic<std::int64_t> allocations{0};

} // namespace bench_heap

// The replaced functions pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// NOLINTBEGIN(cppcoreguidelines-no-malloc): the replaced global allocator takes its memory from the C heap
void* operator new(std::size_t n) {
    bench_heap::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// NOLINTEND(cppcoreguidelines-no-malloc)
