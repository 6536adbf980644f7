// The memory that display objects, octree nodes, groups and symbology records live in.
//
// Objects are never freed one by one while a model is loaded, so they are carved from large blocks;
// this keeps a million objects compact and their placement fast. model_reset frees everything.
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

    /// Zeroed storage of n bytes aligned for any record here.
    void* allocate(std::size_t n);
    /// The bytes a request of n takes.
    static std::size_t rounded(std::size_t n);
};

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

/// Keeps a surface record until the model is reset.
void model_keep_surface(GBspSurface* surface);
/// The surfaces kept.
std::size_t model_surface_count();

/// Frees every object, node, group, record and surface, and resets the octree, symbology, file
/// table and placement state.
void model_reset();
