/*
 * Checks the lookup of built-in files by name and the routing of status messages. Both rest on
 * state shared by the whole process: the installed resource table and the current sink. The tests
 * therefore leave an empty or earlier value behind them, since a table or sink left in place would
 * change what later tests see.
 */
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/resources.hpp"
#include "base/status.hpp"

namespace {

constexpr std::uint8_t seed_bytes[] = {1, 2, 3};
constexpr std::uint8_t form_bytes[] = {'f', 'r', 'm'};
constexpr std::array<base::Resource, 2> table{{
    {"PNSEED.DGN", seed_bytes},
    {"MAIN.FRM", form_bytes},
}};

TEST(Resources, FoundIgnoringCase) {
    base::install_resources(table);
    auto seed = base::find_resource("pnseed.dgn");
    ASSERT_TRUE(seed);
    EXPECT_EQ(std::vector<std::uint8_t>(seed->begin(), seed->end()), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(base::find_resource("Main.Frm"));
    EXPECT_FALSE(base::find_resource("main.frm2"));
    EXPECT_FALSE(base::find_resource(""));
    ASSERT_EQ(base::all_resources().size(), 2u);
    EXPECT_EQ(base::all_resources()[1].name, "MAIN.FRM");
    // Installing replaces the table instead of adding to it, so after an empty one the earlier
    // names are unknown.
    base::install_resources({});
    EXPECT_FALSE(base::find_resource("pnseed.dgn"));
}

TEST(Status, SinkReceivesFormattedText) {
    std::vector<std::string> seen;
    auto previous = base::set_status_sink([&](std::string_view text) { seen.emplace_back(text); });
    base::print_status("%s, %s, %s\n", "Error", "/d/plant.set", "is not a PN settings file");
    // The result is the length of the formatted text: 21 characters up to the bracket, 4 for the
    // number and 19 for the rest make 44.
    EXPECT_EQ(base::print_status("Invalid file number (%d %s) in pvf file", 2500, "x.dgn"), 44u);
    // The sink holds a reference to the local vector, so it must be taken out before the test
    // returns.
    auto mine = base::set_status_sink(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
    EXPECT_EQ(seen, (std::vector<std::string>{"Error, /d/plant.set, is not a PN settings file\n",
                                              "Invalid file number (2500 x.dgn) in pvf file"}));
}

TEST(Status, DefaultsToStandardError) {
    base::set_status_sink({});
    testing::internal::CaptureStderr();
    base::print_status("to stderr %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 7\n");
}

TEST(Status, ASinkMayPrintThroughItself) {
    std::string seen;
    base::set_status_sink([&](std::string_view text) {
        seen += text;
        // The nested text is "!", which fails this comparison, so the recursion stops after one
        // level.
        if (text == "outer") base::print_status_text("!");
    });
    base::print_status_text("outer");
    base::set_status_sink({});
    EXPECT_EQ(seen, "outer!");
}

} // namespace
