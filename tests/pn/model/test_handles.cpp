/*
 * Checks the 32-bit handles that stand for display objects. A handle is given out when an object
 * is first asked for and stays the same until the object is forgotten or the model is reset. After
 * that the number is spent: it finds nothing, and the same address gets a new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pn/model/display_object.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/model_store.hpp"

namespace {

struct Handles : ::testing::Test {
    // Numbering runs on from test to test unless it is restarted, and the first test expects
    // exactly 8 and 16.
    void SetUp() override { handles_reset_for_tests(); }
    void TearDown() override { handles_reset_for_tests(); }
};

TEST_F(Handles, AreEightTimesIndexPlusOneAndStable) {
    display_object a, b;
    EXPECT_EQ(handle_of(&a), 8u);
    EXPECT_EQ(handle_of(&b), 16u);
    EXPECT_EQ(handle_of(&a), 8u);
    EXPECT_EQ(object_of_handle(8), &a);
    EXPECT_EQ(object_of_handle(16), &b);
    EXPECT_EQ(handle_of(nullptr), no_handle);
}

TEST_F(Handles, RefuseValuesNeverGivenOut) {
    display_object a;
    const std::uint32_t h = handle_of(&a);
    // With h = 8, the values 9, 12 and 7 are no multiples of 8, 16 is the next handle not yet
    // given out, and 0xFFFFFFF8 is a multiple far beyond the last one.
    for (std::uint32_t bad : {0u, h + 1, h + 4, h + 8, 0xFFFFFFF8u, 7u})
        EXPECT_EQ(object_of_handle(bad), nullptr) << bad;
}

TEST_F(Handles, ForgottenObjectsNameNothingAndHandlesAreNotReused) {
    display_object a, b;
    const std::uint32_t ha = handle_of(&a);
    handles_forget(&a);
    EXPECT_EQ(object_of_handle(ha), nullptr);
    const std::uint32_t hb = handle_of(&b);
    EXPECT_NE(hb, ha);
    // The same address given out again after being freed gets a new handle.
    const std::uint32_t ha2 = handle_of(&a);
    EXPECT_NE(ha2, ha);
    EXPECT_EQ(object_of_handle(ha2), &a);
    EXPECT_EQ(handles_live_count(), 2u);
}

TEST_F(Handles, ModelResetClearsEveryEntryButKeepsHandlesSpent) {
    std::vector<display_object> objects(100);
    std::vector<std::uint32_t> before;
    for (auto& o : objects)
        before.push_back(handle_of(&o));
    model_reset();
    EXPECT_EQ(handles_live_count(), 0u);
    for (std::uint32_t h : before)
        EXPECT_EQ(object_of_handle(h), nullptr);
    const std::uint32_t after = handle_of(&objects[0]);
    // The reset empties the table but does not restart the numbering.
    EXPECT_GT(after, before.back());
    EXPECT_EQ(object_of_handle(after), &objects[0]);
}

} // namespace
