// Texture images: finding the file and sharing an image between maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/status.hpp"
#include "pn/render/textures.hpp"

namespace {

struct status_capture {
    std::vector<std::string> lines;
    base::StatusSink previous;
    status_capture() {
        previous = base::set_status_sink([this](std::string_view text) { lines.emplace_back(text); });
    }
    ~status_capture() { base::set_status_sink(previous); }
};

} // namespace

TEST(draw_textures, AMissingFileIsReportedAndGivesNoImage) {
    status_capture status;
    EXPECT_EQ(texture_open("no\\such\\dir\\wood.tga"), nullptr);
    ASSERT_EQ(status.lines.size(), 1u);
    EXPECT_EQ(status.lines[0], "Could not open texture no\\such\\dir\\wood.tga on path or current directory");
}

TEST(draw_textures, AnImageIsFreedWithItsLastMap) {
    std::vector<std::uint32_t> removed;
    texture_store().remove = [&](std::uint32_t id) { removed.push_back(id); };
    auto image = std::make_unique<texture_image>();
    image->texture = 7;
    image->width = image->height = 4;
    image->reference_count = 2;
    texture_image* shared = image.release();
    texture_store().bytes_used = 64;
    texture_release(shared);
    EXPECT_TRUE(removed.empty()) << "the other map still uses it";
    texture_release(shared);
    EXPECT_EQ(removed, std::vector<std::uint32_t>{7});
    EXPECT_EQ(texture_store().bytes_used, 0);
    texture_store() = {};
}
