#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"

namespace {

TEST(SharedRef, EveryRecordReadsBackAcrossTableBlocksAndThreads) {
    // More records than one block of the table holds, referenced from two threads at once.
    std::vector<symbology_record> records(2 * shared_ref_table<symbology_record>::block_size + 7);
    std::vector<display_object> objects(records.size());
    auto assign = [&](std::size_t first, std::size_t step) {
        for (std::size_t i = first; i < records.size(); i += step)
            objects[i].symbology = &records[i];
    };
    std::thread other(assign, 1, 2);
    assign(0, 2);
    other.join();
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(objects[i].symbology.get(), &records[i]) << i;

    // A copy names the same record; a record named again keeps its place; null stays null.
    display_object copy = objects[5];
    EXPECT_EQ(copy.symbology.get(), &records[5]);
    copy.symbology = &records[9];
    EXPECT_EQ(copy.symbology.get(), objects[9].symbology.get());
    copy.symbology = nullptr;
    EXPECT_EQ(copy.symbology.get(), nullptr);
    EXPECT_EQ(display_object{}.membership.get(), nullptr);
    static_assert(sizeof(shared_ref<dset_membership>) == 4);
}

} // namespace
