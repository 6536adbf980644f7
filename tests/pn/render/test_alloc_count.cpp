// The program's operator new, counting while asked to (see alloc_count.hpp). Sanitizer builds keep
// the sanitizer's own allocator, which sees through ours no better than through none: nothing counts.
#include <atomic>
#include <cstdlib>
#include <new>

#include "alloc_count.hpp"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define PN_COUNT_ALLOCATIONS 0
#else
#define PN_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};

#if PN_COUNT_ALLOCATIONS
/// Each counted allocation passes here: a place for a debugger's breakpoint.
[[gnu::noinline]] void counted() {
    allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) counted();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#endif

} // namespace

namespace render_test {

bool alloc_counting_available() {
    return PN_COUNT_ALLOCATIONS != 0;
}

void alloc_counting(bool on) {
    counting = on;
}

std::uint64_t alloc_count() {
    return allocations.load();
}

} // namespace render_test

#if PN_COUNT_ALLOCATIONS
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
