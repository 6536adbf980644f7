// Texture images: finding the file and sharing an image between maps.
#include <gtest/gtest.h>

#include <array>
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

namespace {

/// A binary PPM of the pixels, row by row, each {r, g, b}.
std::string write_ppm(const std::string& name, int width, int height,
                      const std::vector<std::array<std::uint8_t, 3>>& pixels) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const auto& p : pixels)
        out.write(reinterpret_cast<const char*>(p.data()), 3);
    return path;
}

/// The store with its uploads recorded; the id handed out is `id` (0: the store is full).
struct recording_store {
    struct upload {
        int width, height;
        bool alpha;
        std::vector<std::uint8_t> rows;
    };
    std::vector<upload> uploads;
    std::vector<std::string> messages;
    explicit recording_store(std::uint32_t id) {
        texture_store() = {};
        texture_store().upload = [this, id](int w, int h, bool alpha, const std::vector<std::uint8_t>& rows) {
            uploads.push_back({w, h, alpha, rows});
            return id;
        };
        texture_store().remove = [](std::uint32_t) {};
        texture_store().loading_message = [this](const std::string& text) { messages.push_back(text); };
    }
    ~recording_store() { texture_store() = {}; }
};

constexpr std::array<std::uint8_t, 3> black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0};

} // namespace

// Black and white keep their values under any gamma, so the blend shows alone: each component is
// corrected x weight + offset.
TEST(draw_textures, APowerOfTwoImageIsBlendedAndHandedToTheStoreWhichThenHoldsItAlone) {
    const std::string path =
        write_ppm("pn_texture_4x2.ppm", 4, 2, {black, white, red, black, white, white, black, red});
    status_capture status;
    recording_store store(9);
    auto image = texture_open(path);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(texture_load(*image, {10, 20, 30, 0.5f}));
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->texture, 9u);
    EXPECT_TRUE(image->rows.empty()) << "the store holds the pixels";
    EXPECT_EQ(texture_store().bytes_used, 4 * 2 * 4);
    ASSERT_EQ(store.uploads.size(), 1u);
    const auto& up = store.uploads[0];
    EXPECT_FALSE(up.alpha);
    ASSERT_EQ(up.rows.size(), 2u * 12u) << "3 bytes a pixel, rows of 12 bytes";
    // Pixel 0 black, pixel 1 white, pixel 2 red; second row pixel 3 red.
    const std::vector<std::uint8_t> first_row = {10, 20, 30, 137, 147, 157, 137, 20, 30, 10, 20, 30};
    EXPECT_EQ(std::vector<std::uint8_t>(up.rows.begin(), up.rows.begin() + 12), first_row);
    EXPECT_EQ(std::vector<std::uint8_t>(up.rows.begin() + 21, up.rows.end()),
              (std::vector<std::uint8_t>{137, 20, 30}));
    ASSERT_EQ(store.messages.size(), 2u);
    EXPECT_EQ(store.messages[0], "Loading Texture " + path + "\n");
    EXPECT_EQ(store.messages[1], " ");
    ASSERT_FALSE(status.lines.empty());
    EXPECT_EQ(status.lines.back().rfind("cached texture " + path + ", id = 9", 0), 0u) << status.lines.back();
    texture_release(image.release());
    std::filesystem::remove(path);
}

// A 3 x 3 image goes to the store as 4 x 4, its pixels repeated, not averaged, when it has a key
// colour; a file of a common format takes its key from its first pixel, and every pixel of that
// colour is transparent.
TEST(draw_textures, AnOddSizeIsScaledAndTheKeyColourOfTheFirstPixelIsTransparent) {
    const std::string path =
        write_ppm("pn_texture_3x3.ppm", 3, 3, {red, white, white, white, red, white, white, white, black});
    recording_store store(3);
    auto image = texture_open(path);
    ASSERT_NE(image, nullptr);
    image->key_colour = 1;
    ASSERT_TRUE(texture_load(*image, {0, 0, 0, 1}));
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 4);
    ASSERT_EQ(store.uploads.size(), 1u);
    const auto& up = store.uploads[0];
    EXPECT_TRUE(up.alpha);
    ASSERT_EQ(up.rows.size(), 4u * 16u);
    int transparent = 0, opaque = 0;
    for (std::size_t i = 0; i < up.rows.size(); i += 4) {
        const bool is_red = up.rows[i] == 255 && up.rows[i + 1] == 0 && up.rows[i + 2] == 0;
        const bool is_white = up.rows[i] == 255 && up.rows[i + 1] == 255 && up.rows[i + 2] == 255;
        const bool is_black = up.rows[i] == 0 && up.rows[i + 1] == 0 && up.rows[i + 2] == 0;
        EXPECT_TRUE(is_red || is_white || is_black) << "pixel " << i / 4 << " is a mix";
        EXPECT_EQ(up.rows[i + 3], is_red ? 0 : 255) << "pixel " << i / 4;
        (is_red ? transparent : opaque)++;
    }
    EXPECT_EQ(up.rows[3], 0) << "the first pixel is the key";
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, transparent);
    texture_release(image.release());
    std::filesystem::remove(path);
}

TEST(draw_textures, AFullStoreKeepsThePixelsAndAReplacedFileLoadsNothing) {
    const std::string path = write_ppm("pn_texture_full.ppm", 2, 2, {white, black, black, white});
    status_capture status;
    {
        recording_store store(0);
        auto image = texture_open(path);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(texture_load(*image, {0, 0, 0, 1}));
        EXPECT_EQ(image->texture, 0u);
        EXPECT_EQ(image->rows.size(), 2u * 8u) << "the pixels stay for the context to load";
        EXPECT_EQ(texture_store().bytes_used, 0);
        ASSERT_FALSE(status.lines.empty());
        EXPECT_EQ(status.lines.back(), "could not cache texture " + path + "\n   size = 16");
        texture_release(image.release());
    }
    {
        recording_store store(4);
        auto image = texture_open(path);
        ASSERT_NE(image, nullptr);
        // The file is replaced by one of no raster format between the finding and the loading.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "not an image at all";
        EXPECT_FALSE(texture_load(*image, {0, 0, 0, 1}));
        EXPECT_TRUE(store.uploads.empty());
        EXPECT_TRUE(image->rows.empty());
        EXPECT_TRUE(store.messages.empty()) << "nothing is said to load";
        texture_release(image.release());
    }
    std::filesystem::remove(path);
}
