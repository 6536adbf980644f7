#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pn/model/model_store.hpp"

namespace {

class ModelStore : public ::testing::Test {
  protected:
    void SetUp() override { model_reset(); }
    void TearDown() override { model_reset(); }
};

/// A record of a quarter block, so that every fourth request needs a new block.
struct quarter_record {
    std::uint64_t words[model_arena::block_bytes / 4 / sizeof(std::uint64_t) - 2];
};

// Blocks come from the thread that makes them ready, or from the arena itself when none is ready:
// either way each record keeps what was written into it while many blocks follow it (a block handed
// out twice, or freed while the arena holds it, shows as an overwritten record), and the arena counts
// only the blocks it took.
TEST_F(ModelStore, RecordsSurviveManyBlocks) {
    for (int round = 0; round < 2; ++round) {
        std::vector<quarter_record*> records;
        for (std::uint64_t i = 0; i < 64; ++i) {
            auto* r = model_new<quarter_record>();
            for (std::uint64_t& w : r->words)
                w = i;
            records.push_back(r);
            EXPECT_LE(model_block_supply::ready_count(), model_block_supply::blocks_ahead);
        }
        for (std::uint64_t i = 0; i < records.size(); ++i) {
            std::size_t wrong = 0;
            for (std::uint64_t w : records[i]->words)
                wrong += w != i;
            ASSERT_EQ(wrong, 0u) << "record " << i;
        }
        const model_arena& arena = model_memory();
        EXPECT_EQ(arena.blocks.size(), 16u);
        EXPECT_EQ(arena.bytes_reserved, 16 * model_arena::block_bytes);
        model_reset();
        EXPECT_EQ(model_memory().bytes_reserved, 0u);
    }
}

// A request larger than a block gets a block of its own size beside the standard ones.
TEST_F(ModelStore, LargeRequestGetsItsOwnBlock) {
    model_new<std::uint64_t>();
    const std::size_t n = model_arena::block_bytes / sizeof(std::uint64_t) + 1000;
    std::uint64_t* big = model_new_array<std::uint64_t>(n);
    EXPECT_EQ(big[0], 0u);
    EXPECT_EQ(big[n - 1], 0u);
    std::memset(big, 0xFF, n * sizeof(std::uint64_t));
    const model_arena& arena = model_memory();
    ASSERT_EQ(arena.blocks.size(), 2u);
    EXPECT_EQ(arena.bytes_reserved, model_arena::block_bytes + n * sizeof(std::uint64_t) + 8);
}

} // namespace
