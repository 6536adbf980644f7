#include "base/resources.hpp"

#include <mutex>

#include "base/words.hpp"

namespace base {

namespace {

/// The installed table. Installed once at start-up and then only read; the lock keeps a test's
/// re-installation from racing a reader.
struct ResourceState {
    std::mutex lock;
    std::span<const Resource> table;
};

ResourceState& state() {
    static ResourceState s;
    return s;
}

} // namespace

void install_resources(std::span<const Resource> table) {
    std::lock_guard guard(state().lock);
    state().table = table;
}

std::optional<std::span<const std::uint8_t>> find_resource(std::string_view name) {
    for (const Resource& r : all_resources())
        if (equal_ignoring_case(r.name, name)) return r.data;
    return std::nullopt;
}

std::span<const Resource> all_resources() {
    std::lock_guard guard(state().lock);
    return state().table;
}

} // namespace base
