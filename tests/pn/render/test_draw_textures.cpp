// Texture images: finding the file and sharing an image between maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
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

// A FIFO given as a texture is refused without waiting for a writer, and the message says why rather
// than that the file cannot be found, whether the name reaches it whole or by its last part.
TEST(draw_textures, AFifoIsRefusedWithTheReason) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("texture_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "wood.tga").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    status_capture status;
    EXPECT_EQ(texture_open(fifo), nullptr);
    const std::filesystem::path old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(texture_open("c:\\maps\\wood.tga"), nullptr);
    std::filesystem::current_path(old_dir);
    ASSERT_EQ(status.lines.size(), 2u);
    EXPECT_EQ(status.lines[0], "Could not open texture " + fifo + ": not a regular file");
    EXPECT_EQ(status.lines[1], "Could not open texture c:\\maps\\wood.tga: not a regular file");
    std::filesystem::remove_all(dir);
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
