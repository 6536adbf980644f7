// Display-set and tag functions of the polled protocol on a small model: batches as the client
// sees them, and the same answers as the message protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "pn/api/api_dsets.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/display_sets/dset_fixture.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/render/view_table.hpp"

namespace {

// Each request runs on the test's own thread: call() gives the record to apiold_execute, and the
// callback plays the client at every hand-over. Message requests go through api_dispatch, whose
// answer lands in reply, so both protocols can be compared on one model.
class PolledDsets : public DsetTest {
  protected:
    std::array<std::uint8_t, apiold_record_bytes> record{};
    /// What the client saw at each hand-over: the status and the record.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> handed;
    /// Input batches the client gives on 0xFFFF, each written into the record by the test.
    std::function<void(int batch)> supply;
    std::vector<std::uint8_t> reply;

    void SetUp() override {
        DsetTest::SetUp();
        handles_reset_for_tests();
        view_table_reset();
        apiold_fill_function_table();
        api_set_started_for_tests(true);
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            return 0u;
        });
    }
    void TearDown() override {
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        found_list_clear();
        handles_reset_for_tests();
        DsetTest::TearDown();
    }
    // Low byte first, whatever the host's byte order: 2000 is 0x7D0 and goes in as D0 07 00 00.
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }
    void u16(std::size_t at, std::uint16_t v) {
        record[at] = std::uint8_t(v), record[at + 1] = std::uint8_t(v >> 8);
    }
    void text(std::size_t at, std::string_view t) {
        std::memcpy(record.data() + at, t.data(), t.size());
        record[at + t.size()] = 0;
    }
    static std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    }
    // Only statuses with more to come pass through the callback; the final one is the return
    // value. The last batch therefore stays in record and is not in handed.
    std::uint16_t call(std::uint16_t function) {
        u16(apiold_at::function, function);
        handed.clear();
        int batch = 0;
        return apiold_execute(record, [&](std::uint16_t status) {
            // The input is written before the copy is taken, so a batch_in entry in handed shows
            // the record as the client filled it, not as it was handed over.
            if (status == apiold_status::batch_in && supply) supply(batch++);
            handed.emplace_back(status, std::vector<std::uint8_t>(record.begin(), record.end()));
            return true;
        });
    }
    /// Function 10 with the lines and a description, as a client of the polled protocol gives them.
    std::uint16_t define(int id, std::string_view name, const std::vector<std::string>& lines,
                         const std::string& description) {
        // The first record has room for 14 lines, because the name takes the field at 36 and lines
        // start at 292. The description's size counts its ending zero, and 0 means there is none.
        record.fill(0);
        u32(20, std::uint32_t(lines.size()));
        u32(24, description.empty() ? 0 : std::uint32_t(description.size() + 1));
        u16(32, std::uint16_t(id));
        text(36, name);
        for (std::size_t i = 0; i < lines.size() && i < 14; ++i)
            text(292 + 256 * i, lines[i]);
        // Rounds the lines beyond 14 up to batches of 15: 20 lines leave 6, and (6 + 14) / 15 is
        // 1; 30 lines leave 16, which makes 2.
        const std::size_t line_batches = lines.size() > 14 ? (lines.size() - 14 + 14) / 15 : 0;
        supply = [&, line_batches](int batch) {
            std::memset(record.data() + 36, 0, 4060);
            if (std::size_t(batch) < line_batches) {
                for (std::size_t i = 0; i < 15; ++i) {
                    const std::size_t k = 14 + 15 * std::size_t(batch) + i;
                    if (k < lines.size()) text(36 + 256 * i, lines[k]);
                }
            } else {
                text(36, description);
            }
        };
        const auto status = call(10);
        // The function refers to define()'s own parameters, so it must not outlive this call.
        supply = nullptr;
        return status;
    }
};

TEST_F(PolledDsets, AListOf2000ElementsGoesOverIn949949And102WithTheMessageProtocolsHandles) {
    for (int i = 0; i < 2000; ++i)
        square(3, 1, float(i), 0, 0);
    ASSERT_EQ(define(7, "threes", {"find level 3"}, ""), 0);
    EXPECT_TRUE(handed.empty());

    record.fill(0);
    u16(20, 7);
    ASSERT_EQ(call(12), 0);
    // At 949 handles a record, 2000 make two full hand-overs; the remaining 2000 - 2 * 949 = 102
    // come with the final status and are read from record below.
    ASSERT_EQ(handed.size(), 2u);
    std::vector<std::uint32_t> polled;
    for (const auto& [status, bytes] : handed) {
        EXPECT_EQ(status, apiold_status::batch_out);
        EXPECT_EQ(word(bytes, 16), 2000u);
        for (std::size_t i = 0; i < 949; ++i)
            polled.push_back(word(bytes, 280 + 4 * i));
    }
    for (std::size_t i = 0; i < 102; ++i)
        polled.push_back(word(record, 280 + 4 * i));

    // The message form of function 12 takes the set's id at the start of its block and answers
    // with the count, then the handles from byte 4. Comparing whole vectors checks their order
    // too.
    std::vector<std::uint8_t> block(260, 0);
    block[0] = 7;
    ASSERT_EQ(api_dispatch(12, block), 0u);
    ASSERT_EQ(word(reply, 0), 2000u);
    std::vector<std::uint32_t> message;
    for (std::size_t i = 0; i < 2000; ++i)
        message.push_back(word(reply, 4 + 4 * i));
    EXPECT_EQ(polled, message);
}

TEST_F(PolledDsets, ADefinitionOf20LinesComesBackIn15Then5ThenTheDescription) {
    square(3, 1);
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i)
        lines.push_back("find level " + std::to_string(i + 1));
    const std::string description = "pipes\nand all of their supports";
    ASSERT_EQ(define(9, "many", lines, description), 0);
    ASSERT_EQ(handed.size(), 2u) << "one more batch of lines and the description were asked for";

    record.fill(0);
    u16(32, 9);
    ASSERT_EQ(call(29), 0);
    ASSERT_EQ(handed.size(), 2u);
    auto line_at = [](std::span<const std::uint8_t> b, std::size_t i) {
        return std::string(reinterpret_cast<const char*>(b.data() + 36 + 256 * i));
    };
    EXPECT_EQ(word(handed[0].second, 20), 20u);
    EXPECT_EQ(word(handed[0].second, 24), description.size() + 1);
    EXPECT_EQ(line_at(handed[0].second, 0), " FIND Level 1");
    EXPECT_EQ(line_at(handed[0].second, 14), " FIND Level 15");
    EXPECT_EQ(line_at(handed[1].second, 0), " FIND Level 16");
    EXPECT_EQ(line_at(handed[1].second, 4), " FIND Level 20");
    EXPECT_EQ(line_at(record, 0), description);

    // Without a description the last part-filled batch goes with the final status.
    ASSERT_EQ(define(10, "few", {"find level 3", "find level 4"}, ""), 0);
    record.fill(0);
    u16(32, 10);
    ASSERT_EQ(call(29), 0);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(word(record, 24), 0u);
    EXPECT_EQ(line_at(record, 1), " FIND Level 4");
}

TEST_F(PolledDsets, CountsAndSizesBeyondTheLimitsAndUnendedDescriptionsChangeNothing) {
    square(3, 1);
    record.fill(0);
    u32(20, 0x7FFFFFFF);
    u16(32, 5);
    text(36, "huge");
    EXPECT_EQ(call(10), 47);
    EXPECT_TRUE(handed.empty());
    record.fill(0);
    u32(20, 1), u32(24, 0xFFFFFFF0u), u16(32, 5);
    EXPECT_EQ(call(10), 47);
    record.fill(0);
    u32(20, 0x40000000);
    EXPECT_EQ(call(33), 47);
    EXPECT_FALSE(dset_get(5));

    // A description whose zero lies outside its announced size.
    record.fill(0);
    // Four bytes are announced, yet the supplied batch has 'x' in all of them, so no zero ends the
    // description within its size.
    u32(20, 1), u32(24, 4), u16(32, 5);
    text(36, "desc");
    text(292, "find level 3");
    supply = [&](int) { std::memset(record.data() + 36, 'x', 4040); };
    EXPECT_EQ(call(10), 47);
    EXPECT_FALSE(dset_get(5));
}

TEST_F(PolledDsets, ADefinitionTheClientStopsSupplyingLeavesTheSetsAlone) {
    square(3, 1);
    record.fill(0);
    u32(20, 30);
    u16(32, 5);
    text(36, "half");
    text(292, "find level 3");
    u16(apiold_at::function, 10);
    const auto status = apiold_execute(record, [](std::uint16_t) { return false; });
    EXPECT_EQ(status, apiold_status::abandoned);
    EXPECT_FALSE(dset_get(5));
}

TEST_F(PolledDsets, NamesIdsAttributesAndTheAddressingStatuses) {
    square(3, 1);
    ASSERT_EQ(define(4, "pumps", {"find level 3"}, ""), 0);
    record.fill(0);
    u16(20, 4);
    ASSERT_EQ(call(34), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 23), "pumps");
    record.fill(0);
    text(23, "pumps");
    ASSERT_EQ(call(35), 0);
    // The id fills bytes 20 to 23 and so overwrites the first letter of the name given at 23;
    // another lookup has to write its name again.
    EXPECT_EQ(word(record, 20), 4u);
    text(23, "none");
    EXPECT_EQ(call(35), 10);
    record.fill(0);
    u16(20, 501);
    EXPECT_EQ(call(34), 11);

    // Attributes by name; a set without a move has no reference points in this protocol.
    record.fill(0);
    // A 1 at 630 selects the set by the name at 631; with 0 there, as for function 30 below, the
    // id at 628 counts.
    record[630] = 1;
    text(631, "pumps");
    ASSERT_EQ(call(11), 0);
    EXPECT_EQ(word(record, 552), 0u);
    EXPECT_EQ(word(record, 592), 0u);
    EXPECT_EQ(word(record, 604), 0u);
    text(631, "nothing");
    EXPECT_EQ(call(11), 10);

    // Hiding through function 30; a material that is not there answers 24, no material to keep 25.
    record.fill(0);
    u16(628, 4);
    u32(16, 1);
    ASSERT_EQ(call(30), 0);
    EXPECT_TRUE(dset_get(4)->hide);
    // Each refusal below clears the field that caused the one before: 32 goes back to 0 after
    // status 25, and 28 after status 24, so that only the move is left to refuse.
    u32(28, 1); // colour by material:
    u32(32, 1); // keep one the set does not have
    EXPECT_EQ(call(30), 25);
    u32(32, 0);
    text(36, "nopalette");
    text(292, "nomaterial");
    EXPECT_EQ(call(30), 24);
    u32(28, 0);
    u32(548, 1); // moved, keeping a move the set does not have
    u32(552, 1);
    EXPECT_EQ(call(30), 26);
    EXPECT_TRUE(dset_get(4)->hide) << "the refusals left the set as it was";
    EXPECT_FALSE(dset_get(4)->move);

    record.fill(0);
    u16(20, 4);
    ASSERT_EQ(call(28), 0);
    EXPECT_FALSE(dset_get(4));
    EXPECT_EQ(call(28), 11);
}

TEST_F(PolledDsets, FindElementsTakesItsCriteriaInBatches) {
    for (int i = 0; i < 3; ++i)
        square(3, 1, float(i));
    square(4, 1);
    record.fill(0);
    // Criteria start at 36, where 15 fit, so the sixteenth needs one batch. Three elements lie on
    // level 3, and repeating the criterion 16 times does not count them more than once.
    u32(20, 16);
    for (int i = 0; i < 15; ++i)
        text(36 + 256 * std::size_t(i), "find level 3");
    supply = [&](int) { text(36, "find level 3"); };
    ASSERT_EQ(call(33), 0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, apiold_status::batch_in);
    EXPECT_EQ(word(record, 24), 3u);
    supply = nullptr;
    record.fill(0);
    u32(20, 1);
    text(36, "find nonsense here");
    EXPECT_EQ(call(33), 12);
}

TEST_F(PolledDsets, TagPatternsLongerThan253AreRefused) {
    record.fill(0);
    // The 254 letters fill bytes 28 to 281 with a zero after them; the zero set at 28 + 253 = 281
    // shortens the pattern to 253, the longest accepted.
    std::memset(record.data() + 28, 'a', 254);
    EXPECT_EQ(call(23), 47);
    record[28 + 253] = 0;
    EXPECT_EQ(call(23), 0);
    EXPECT_EQ(word(record, 16), 0u);
    record.fill(0);
    u32(16, 12345);
    EXPECT_EQ(call(20), 16);
    EXPECT_EQ(call(17), 16);
}

} // namespace
