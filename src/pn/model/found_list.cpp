/*
 * Builds a chain of fixed-size chunks, each owning the next older one, with plain pointers running
 * the other way. Adding touches the front of the chain, while the cursors cross chunk borders in
 * both directions and wrap around. The free functions at the end serve one process-wide chain.
 */
#include "pn/model/found_list.hpp"

#include <utility>

// The chunks themselves stay where they are, so cursors into them remain good, and the other chain
// is left empty and usable.
found_chain::found_chain(found_chain&& other) noexcept
    : first_(std::move(other.first_)), last_(std::exchange(other.last_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

found_chain& found_chain::operator=(found_chain&& other) noexcept {
    if (this != &other) {
        clear();
        first_ = std::move(other.first_);
        last_ = std::exchange(other.last_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

found_chain::~found_chain() {
    clear();
}

void found_chain::add(void* entry) {
    // With 1022 entries to a chunk, the 1023rd opens a new front chunk and so comes first in a
    // walk, before entries 1 to 1022.
    if (!first_ || first_->count == found_chunk_capacity) {
        auto chunk = std::make_unique<found_chunk>();
        if (first_)
            first_->newer = chunk.get();
        else
            last_ = chunk.get();
        // The old front chunk got its newer link above, while first_ still pointed to it; from
        // here on the new chunk owns it.
        chunk->next = std::move(first_);
        first_ = std::move(chunk);
    }
    first_->entries[std::size_t(first_->count++)] = entry;
    ++count_;
}

void found_chain::clear() {
    // Unlinked one by one: a long chain freed through its owners would recurse once per chunk.
    while (first_)
        first_ = std::move(first_->next);
    last_ = nullptr;
    count_ = 0;
}

void found_chain::for_each(const std::function<void(void*)>& visit) const {
    for (const found_chunk* c = first_.get(); c; c = c->next.get())
        for (int i = 0; i < c->count; ++i)
            visit(c->entries[std::size_t(i)]);
}

std::vector<void*> found_chain::entries() const {
    std::vector<void*> out;
    out.reserve(std::size_t(count_));
    for_each([&](void* e) { out.push_back(e); });
    return out;
}

found_cursor found_cursor_first(const found_chain& chain) {
    return {chain.first(), 0};
}

found_cursor found_cursor_next(const found_chain& chain, found_cursor at) {
    if (chain.empty() || !at.chunk) return found_cursor_first(chain);
    if (++at.index >= at.chunk->count) {
        at.chunk = at.chunk->next ? at.chunk->next.get() : chain.first();
        at.index = 0;
    }
    return at;
}

found_cursor found_cursor_prev(const found_chain& chain, found_cursor at) {
    if (chain.empty() || !at.chunk) return found_cursor_first(chain);
    // From index 0 the step goes to the newer chunk's last filled entry, which count gives, as a
    // front chunk may be partly full.
    if (--at.index < 0) {
        at.chunk = at.chunk->newer ? at.chunk->newer : chain.last();
        at.index = at.chunk->count - 1;
    }
    return at;
}

namespace {
found_chain& shared_list() {
    static found_chain list;
    return list;
}
} // namespace

found_chain& found_list() {
    return shared_list();
}
void found_list_add(void* entry) {
    shared_list().add(entry);
}
void found_list_clear() {
    shared_list().clear();
}
std::int64_t found_count() {
    return shared_list().count();
}
