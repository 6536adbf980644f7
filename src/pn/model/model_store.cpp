#include "pn/model/model_store.hpp"

#include <algorithm>
#include <cstring>

#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "vhl/geometry_records.hpp"

namespace {

constexpr std::size_t record_alignment = 16;

struct model_store_state {
    model_arena arena;
    std::vector<GBspSurfacePtr> surfaces;
};

model_store_state& store() {
    static model_store_state s;
    return s;
}

} // namespace

void* model_arena::allocate(std::size_t n) {
    n = (n + record_alignment - 1) & ~(record_alignment - 1);
    if (n > left) {
        std::size_t size = std::max(block_bytes, n + record_alignment);
        blocks.push_back(std::make_unique<std::byte[]>(size)); // value-initialised: zero
        std::byte* start = blocks.back().get();
        std::size_t misalign = reinterpret_cast<std::uintptr_t>(start) % record_alignment;
        std::size_t skip = misalign ? record_alignment - misalign : 0;
        cursor = start + skip;
        left = size - skip;
        bytes_used += skip;
    }
    void* p = cursor;
    cursor += n;
    left -= n;
    bytes_used += n;
    return p;
}

model_arena& model_memory() {
    return store().arena;
}

void model_keep_surface(GBspSurface* surface) {
    store().surfaces.emplace_back(surface);
}

void model_reset() {
    octree_reset();
    symbology_reset();
    file_table_reset();
    guard_reset();
    store().surfaces.clear();
    store().arena = model_arena{};
}
