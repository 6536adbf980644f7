#include "pn/model/model_store.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "vhl/geometry_records.hpp"

namespace {

// Every record here holds floats, 32-bit words, doubles and pointers: 8 bytes is all they need, and
// rounding to more would cost a few bytes on most of them.
constexpr std::size_t record_alignment = 8;

struct model_store_state {
    model_arena arena;
    std::vector<GBspSurfacePtr> surfaces;
};

model_store_state& store() {
    static model_store_state s;
    return s;
}

} // namespace

std::size_t model_arena::rounded(std::size_t n) {
    return (n + record_alignment - 1) & ~(record_alignment - 1);
}

void* model_arena::allocate(std::size_t n) {
    n = rounded(n);
    if (n > left) {
        std::size_t size = std::max(block_bytes, n + record_alignment);
        // Left unfilled: every record is value-initialised where it is made, so clearing the block
        // first would only write each byte twice.
        blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        bytes_reserved += size;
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

std::size_t model_surface_count() {
    return store().surfaces.size();
}

model_arena& model_memory() {
    return store().arena;
}

void model_keep_surface(GBspSurface* surface) {
    store().surfaces.emplace_back(surface);
}

void model_reset() {
    handles_clear();
    octree_reset();
    symbology_reset();
    file_table_reset();
    guard_reset();
    store().surfaces.clear();
    store().arena = model_arena{};
}
