// The memory that display objects, octree nodes, groups, symbology records and B-spline surfaces
// live in.
//
// Objects are never freed one by one while a model is loaded, so they are carved from large blocks;
// this keeps a million objects compact and their placement fast. model_reset frees everything.
//
// The next block of the standard size is made ready on a thread of its own: allocated and
// every page written once, so that the page faults and the kernel's zeroing of fresh memory are paid
// beside the loading thread rather than on it. Loading makes a block every few milliseconds and a
// block is ready in a fraction of one, so a block is almost always waiting; when none is, the
// loading thread makes its own as before.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

struct GBspSurface;

struct model_arena {
    static constexpr std::size_t block_bytes = std::size_t(1) << 20;
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::byte* cursor = nullptr;
    std::size_t left = 0;
    std::size_t bytes_used = 0;     ///< handed out, rounding to the alignment included
    std::size_t bytes_reserved = 0; ///< the blocks' sizes: used bytes plus the unused ends of blocks

    /// Storage of n bytes aligned for any record here, its contents unspecified (throws
    /// std::bad_alloc).
    void* allocate(std::size_t n);
    /// The bytes a request of n takes.
    static std::size_t rounded(std::size_t n);
};

/// Blocks of model_arena::block_bytes kept ready ahead of the arena; safe to call from any thread.
namespace model_block_supply {
/// How many blocks are kept ready at most: one is enough, since a block is ready in a fraction of a
/// millisecond and loading takes several to fill one, and each more is a megabyte more at the peak.
inline constexpr std::size_t blocks_ahead = 1;
/// A ready block, or null when none is ready yet; asks for the next one either way.
std::unique_ptr<std::byte[]> take();
/// The blocks ready now (for tests and the memory report).
std::size_t ready_count();
} // namespace model_block_supply

/// The arena of the loaded model.
model_arena& model_memory();

/// A new record of type T in the model's arena (T must be trivially destructible).
template <typename T> T* model_new() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (model_memory().allocate(sizeof(T))) T();
}
/// n zeroed values of type T in the arena.
template <typename T> T* model_new_array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    T* p = static_cast<T*>(model_memory().allocate(sizeof(T) * (n ? n : 1)));
    for (std::size_t i = 0; i < n; ++i)
        new (p + i) T();
    return p;
}

/// Storage of `bytes` for a surface record and its arrays, aligned as the arena's records, kept
/// outside the arena until the model is reset; null when memory runs out. Surfaces are carved from
/// blocks of their own as records are, rather than each allocated apart.
void* model_surface_storage(std::size_t bytes);
/// Counts a surface record built in model_surface_storage as one the model keeps.
void model_keep_surface(GBspSurface* surface);
/// The surfaces kept.
std::size_t model_surface_count();

/// Frees every object, node, group, record and surface, and resets the octree, symbology, file
/// table and placement state.
void model_reset();
