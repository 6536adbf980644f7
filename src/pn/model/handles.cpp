/*
 * Pairs a vector of object pointers with a reverse map: arithmetic turns a handle into a slot, and
 * a hash lookup turns an object into its handle. The two must change together, and an object has
 * to be forgotten before its memory is reused, or a new object at that address would inherit the
 * old handle.
 */
#include "pn/model/handles.hpp"

#include <unordered_map>
#include <vector>

namespace {

struct handle_table {
    /// Entry i names the object of index first_index + i; cleared entries hold null.
    std::vector<display_object*> entries;
    /// The index of entries[0]: every index below it was spent before the last clear.
    std::uint64_t first_index = 0;
    std::unordered_map<const display_object*, std::uint32_t> by_object;
};

handle_table& table() {
    static handle_table t;
    return t;
}

} // namespace

std::uint32_t handle_of(const display_object* object) {
    if (object == nullptr) return no_handle;
    handle_table& t = table();
    if (auto found = t.by_object.find(object); found != t.by_object.end()) return found->second;
    const std::uint64_t index = t.first_index + t.entries.size();
    if (index >= handle_capacity) return no_handle;
    // Index 0 gives 8 and index 4 gives 40; the capacity test above keeps the product within 32
    // bits.
    const auto handle = std::uint32_t(8 * (index + 1));
    t.entries.push_back(const_cast<display_object*>(object));
    t.by_object.emplace(object, handle);
    return handle;
}

display_object* object_of_handle(std::uint32_t handle) {
    if (handle == no_handle || handle % 8 != 0) return nullptr;
    const handle_table& t = table();
    const std::uint64_t index = handle / 8 - 1;
    if (index < t.first_index) return nullptr;
    const std::uint64_t slot = index - t.first_index;
    if (slot >= t.entries.size()) return nullptr;
    return t.entries[slot];
}

void handles_forget(const display_object* object) {
    handle_table& t = table();
    auto found = t.by_object.find(object);
    if (found == t.by_object.end()) return;
    // The slot is emptied but stays, because later handles are found by position; with first_index
    // 3, handle 40 is slot 1.
    t.entries[found->second / 8 - 1 - t.first_index] = nullptr;
    t.by_object.erase(found);
}

void handles_clear() {
    handle_table& t = table();
    // Has to come before the clear, which loses the count.
    t.first_index += t.entries.size();
    t.entries.clear();
    t.entries.shrink_to_fit();
    t.by_object.clear();
}

std::uint64_t handles_live_count() {
    return table().by_object.size();
}

void handles_reset_for_tests() {
    table() = handle_table{};
}
