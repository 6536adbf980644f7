// The table that the build's resource compiler makes from tests/base/data/embed.
#include <gtest/gtest.h>
#include <string>

#include "base/bytes.hpp"
#include "base/resources.hpp"
#include "test_embedded/embedded.hpp"

namespace {

std::string data_file(const std::string& name) {
    return std::string(PN_TEST_DATA) + "/embed/" + name;
}

TEST(EmbeddedResources, TableHoldsEveryFileUnderItsUpperCaseName) {
    test_embedded::install_embedded_resources();
    auto all = base::all_resources();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "MAIN.FRM");
    EXPECT_EQ(all[1].name, "GLYPHS.BIN");
    EXPECT_EQ(all[2].name, "EMPTY.DAT");
    // Lookup ignores case, but these names also open the files on disk, so they must keep the
    // spelling used there.
    for (const char* file : {"main.frm", "Glyphs.Bin", "empty.dat"}) {
        auto found = base::find_resource(file);
        ASSERT_TRUE(found) << file;
        auto expected = base::read_file(data_file(file));
        EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), expected) << file;
    }
    // An empty file still has an entry, which is found with size 0 and is not the same as a
    // missing name.
    EXPECT_EQ(base::find_resource("EMPTY.DAT")->size(), 0u);
    EXPECT_EQ(base::find_resource("glyphs.bin")->size(), 768u);
    // The table is shared by the whole process, so it is emptied for the tests that follow.
    base::install_resources({});
}

} // namespace
