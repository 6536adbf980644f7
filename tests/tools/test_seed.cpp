// The embedded seed design file that generated masters start from.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "base/bytes.hpp"
#include "base/resources.hpp"
#include "rdzeps/wzeps.hpp"
#include "resources/embedded.hpp"

namespace {

TEST(Seed, ElementListAndLengths) {
    resources::install_embedded_resources();
    auto seed = base::find_resource("pnseed.dgn");
    ASSERT_TRUE(seed);
    ASSERT_EQ(seed->size(), 5120u);
    struct expected {
        int type, level;
        bool complex, deleted;
        int words_to_follow;
    };
    // A level of -1 means that the level is not checked, as for the deleted element.
    const expected list[] = {{9, 8, true, false, 766},  {8, 0, false, false, 176},
                             {10, 0, false, false, 76}, {9, 1, false, false, 766},
                             {6, -1, false, true, 47},  {66, 9, false, false, 598}};
    base::ByteReader r(*seed);
    for (const expected& e : list) {
        std::uint16_t header = r.u16le();
        std::uint16_t follow = r.u16le();
        // The type is in the high byte below the deleted flag, and the level in the low six bits.
        // The first header, 2504 or 0x09C8, gives type 9, level 8 and the complex bit 0x80.
        EXPECT_EQ((header >> 8) & 0x7F, e.type);
        if (e.level >= 0) {
            EXPECT_EQ(header & 0x3F, e.level);
        }
        EXPECT_EQ((header & 0x80) != 0, e.complex);
        EXPECT_EQ((header & 0x8000) != 0, e.deleted);
        EXPECT_EQ(follow, e.words_to_follow);
        // The count is in 16-bit words after the two just read: 766 words are 1532 bytes, which
        // with the 4 header bytes make an element of 1536.
        r.skip(std::size_t(2) * follow);
    }
    // The six elements take 1536 + 356 + 156 + 1536 + 98 + 1200 = 4882 bytes, and the end mark
    // follows directly.
    EXPECT_EQ(r.position(), 4882u);
    EXPECT_EQ(r.u16le(), 0xFFFF);
    // The header marks a design file for start-up and has working units.
    EXPECT_EQ((*seed)[0] | ((*seed)[1] << 8), 2504);
    EXPECT_NE((*seed)[1112] | (*seed)[1113] | (*seed)[1114] | (*seed)[1115], 0);
}

TEST(Seed, WriterFallsBackToTheResource) {
    resources::install_embedded_resources();
    auto path = std::filesystem::temp_directory_path() / ("seeded_" + std::to_string(::getpid()) + ".dgn");
    std::filesystem::remove(path);
    // No seed exists at the given path, so the writer has to take the embedded one, which must be
    // installed first.
    auto f = wzeps_open(path.string(), std::string("/nonexistent/program/pnseed.dgn"));
    ASSERT_TRUE(f);
    ASSERT_TRUE(wzeps_close(std::move(f)));
    auto bytes = base::read_file(path.string());
    auto seed = *base::find_resource("PNSEED.DGN");
    // The written file is the 4882 bytes of elements and the 2-byte end mark, without the rest of
    // the 5120-byte seed. The comparison below therefore covers only the seed's beginning.
    ASSERT_EQ(bytes.size(), 4884u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), seed.begin()));
    std::filesystem::remove(path);
}

} // namespace
