// Counts the allocations of the whole test program (every thread) while counting is on.
#pragma once

#include <cstdint>

namespace render_test {

/// False in sanitizer builds, whose allocator is their own: then nothing is counted.
bool alloc_counting_available();
void alloc_counting(bool on);
std::uint64_t alloc_count();

/// Counting on for its lifetime; `count()` is the allocations since it began.
class alloc_counter {
  public:
    alloc_counter() : start_(alloc_count()) { alloc_counting(true); }
    ~alloc_counter() { alloc_counting(false); }
    std::uint64_t count() const { return alloc_count() - start_; }

  private:
    std::uint64_t start_;
};

} // namespace render_test
