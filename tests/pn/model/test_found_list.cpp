/*
 * Checks a list of opaque pointers that is stored as a chain of fixed-size chunks. A new chunk
 * goes to the front of the chain while entries inside a chunk keep the order they were added, so a
 * walk does not follow plain adding order. The tests work out that walk order separately and
 * compare it with iteration and with cursor steps in both directions. One test uses the list
 * shared by the whole program; the others build their own chains.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pn/model/found_list.hpp"

namespace {

// The pointers are only numbers in disguise and must not be dereferenced.
void* handle(std::intptr_t n) {
    return reinterpret_cast<void*>(n);
}
std::intptr_t number(void* e) {
    return reinterpret_cast<std::intptr_t>(e);
}

/// Entries 1..n added in order.
found_chain filled(int n) {
    found_chain chain;
    for (int i = 1; i <= n; ++i)
        chain.add(handle(i));
    return chain;
}

/// The walk order of a chain of n entries added as 1..n: newest chunk first, in adding order inside.
std::vector<std::intptr_t> expected_walk(int n) {
    std::vector<std::intptr_t> out;
    // Dividing n - 1 instead of n keeps a full chunk from being followed by an empty one. With a
    // capacity of 1022, n = 1022 starts at 0 and gives 1 to 1022, while n = 1023 starts at 1022
    // and gives 1023 first, then 1 to 1022.
    for (int start = ((n - 1) / found_chunk_capacity) * found_chunk_capacity; start >= 0;
         start -= found_chunk_capacity)
        for (int i = start + 1; i <= n && i <= start + found_chunk_capacity; ++i)
            out.push_back(i);
    return out;
}

TEST(FoundList, WalkVisitsNewestChunkFirst) {
    // The sizes cover a single entry, an exactly full chunk, the first entry of a second chunk,
    // and a fourth chunk holding 7 entries.
    for (int n : {1, found_chunk_capacity, found_chunk_capacity + 1, 3 * found_chunk_capacity + 7}) {
        found_chain chain = filled(n);
        EXPECT_EQ(chain.count(), n);
        std::vector<std::intptr_t> walked;
        for (void* e : chain.entries())
            walked.push_back(number(e));
        EXPECT_EQ(walked, expected_walk(n)) << n << " entries";
    }
    // The 1023rd entry opens the chain.
    found_chain chain = filled(found_chunk_capacity + 1);
    EXPECT_EQ(number(chain.first()->entries[0]), found_chunk_capacity + 1);
    EXPECT_EQ(chain.first()->count, 1);
}

TEST(FoundList, StepsVisitEachEntryOnceAndWrap) {
    for (int n : {1, 5, found_chunk_capacity, 2 * found_chunk_capacity + 3}) {
        found_chain chain = filled(n);
        const std::vector<std::intptr_t> order = expected_walk(n);
        found_cursor at = found_cursor_first(chain);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(at.valid());
            EXPECT_EQ(number(at.entry()), order[std::size_t(i)]) << "next, step " << i;
            at = found_cursor_next(chain, at);
        }
        EXPECT_EQ(number(at.entry()), order.front()) << "next wraps to the first entry";

        // One step back from the first entry already wraps to the last, so the loop below checks
        // the order from its end.
        at = found_cursor_prev(chain, found_cursor_first(chain));
        for (int i = n - 1; i >= 0; --i) {
            EXPECT_EQ(number(at.entry()), order[std::size_t(i)]) << "prev, step " << i;
            at = found_cursor_prev(chain, at);
        }
        EXPECT_EQ(number(at.entry()), order.back()) << "prev wraps to the last entry";
    }
}

TEST(FoundList, ClearEmptiesAndTheListCanBeRefilled) {
    found_list_clear();
    EXPECT_EQ(found_count(), 0);
    // Clearing a list that is already empty is allowed and changes nothing.
    found_list_clear();
    EXPECT_EQ(found_count(), 0);
    EXPECT_FALSE(found_cursor_first(found_list()).valid());
    for (int i = 0; i < 2 * found_chunk_capacity; ++i)
        found_list_add(handle(i + 1));
    EXPECT_EQ(found_count(), 2 * found_chunk_capacity);
    found_list_clear();
    EXPECT_EQ(found_count(), 0);
    EXPECT_EQ(found_list().first(), nullptr);
    EXPECT_EQ(found_list().last(), nullptr);
    found_list_add(handle(9));
    EXPECT_EQ(number(found_cursor_first(found_list()).entry()), 9);
    found_list_clear();
}

TEST(FoundList, MovedChainLeavesTheSourceEmpty) {
    found_chain a = filled(found_chunk_capacity + 2);
    found_chain b = std::move(a);
    EXPECT_EQ(b.count(), found_chunk_capacity + 2);
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): moved-from state is defined
    a.add(handle(1));
    EXPECT_EQ(a.count(), 1);
}

} // namespace
