/*
 * Writes one real image and one text file under the same extension and checks that is_raster_file
 * goes by content.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/temp_dir.hpp"
#include "pn/ui/file_tests.hpp"

namespace {

TEST(RasterFiles, TheRasterLibraryDecidesWhatIsARasterFile) {
    test_support::TempDir dir;
    const std::string image = dir.path() + "/dot.ppm", text = dir.path() + "/notes.ppm";
    {
        std::ofstream out(image, std::ios::binary);
        out << "P6\n2 1\n255\n";
        // The explicit length keeps the zero bytes: 2 pixels of 3 bytes make 6.
        out.write("\xff\x00\x00\x00\xff\x00", 6);
    }
    std::ofstream(text) << "plain words, no picture\n";
    EXPECT_TRUE(pn::is_raster_file(image));
    EXPECT_FALSE(pn::is_raster_file(text));
    EXPECT_FALSE(pn::is_raster_file(dir.path() + "/absent.ppm"));
    EXPECT_FALSE(pn::is_raster_file(""));
}

} // namespace
