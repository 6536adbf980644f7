// The found list: one shared list of entries that searches fill and other commands read.
//
// The object search and the pick form put display objects into it, the tag text search puts tags,
// the display-set engine uses it as scratch space, and the programming interface answers element
// queries from it. Entries are opaque handles: whoever fills the list knows what kind it put there.
//
// The list grows in chunks of found_chunk_capacity entries so that adding never moves an entry. A new
// chunk goes in front of the chain: a walk visits the newest chunk first and each chunk's entries in
// the order they were added. Clients of the programming interface see that order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// Entries one chunk holds.
inline constexpr int found_chunk_capacity = 1022;

struct found_chunk {
    int count = 0;
    std::array<void*, found_chunk_capacity> entries{};
    std::unique_ptr<found_chunk> next; ///< the older chunk, null at the end of the chain
    found_chunk* newer = nullptr;      ///< the chunk whose next this is, null for the first
};

/// A chain of chunks, newest first. The found list is one; the interactive move keeps others.
class found_chain {
  public:
    found_chain() = default;
    found_chain(const found_chain&) = delete;
    found_chain& operator=(const found_chain&) = delete;
    found_chain(found_chain&& other) noexcept;
    found_chain& operator=(found_chain&& other) noexcept;
    ~found_chain();

    /// Appends the entry to the first chunk, starting a new first chunk when that one is full.
    void add(void* entry);
    /// Frees every chunk; the chain becomes empty.
    void clear();

    std::int64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    const found_chunk* first() const { return first_.get(); }
    /// The oldest chunk, or null when empty.
    const found_chunk* last() const { return last_; }

    /// Calls the visitor for every entry in walk order.
    void for_each(const std::function<void(void*)>& visit) const;
    /// The entries in walk order.
    std::vector<void*> entries() const;

  private:
    std::unique_ptr<found_chunk> first_;
    found_chunk* last_ = nullptr;
    std::int64_t count_ = 0;
};

/// A place in a chain for stepping through it: the chunk and the index of the entry in it.
struct found_cursor {
    const found_chunk* chunk = nullptr;
    int index = 0;

    bool valid() const { return chunk && index >= 0 && index < chunk->count; }
    void* entry() const { return valid() ? chunk->entries[std::size_t(index)] : nullptr; }
};

/// The first entry of the walk (an invalid cursor when the chain is empty).
found_cursor found_cursor_first(const found_chain& chain);
/// One step on, wrapping from the last entry of the oldest chunk to the first entry of the newest.
found_cursor found_cursor_next(const found_chain& chain, found_cursor at);
/// One step back, wrapping from the first entry of the newest chunk to the last entry of the oldest.
found_cursor found_cursor_prev(const found_chain& chain, found_cursor at);

/// The program's one shared found list.
found_chain& found_list();
void found_list_add(void* entry);
void found_list_clear();
std::int64_t found_count();
