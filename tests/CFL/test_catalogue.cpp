// Tile catalogues: the grid of a catalogue, tile files created and written through the catalogue and
// read back as one image, and catalogues refused before anything is touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "CFL/CATALOGUE/catalogue.hpp"
#include "CFL/QRNT/qrnt.hpp"
#include "CFL/cfl.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
namespace fs = std::filesystem;
using catalogue::locate_tile;
using catalogue::parse_catalogue;
using catalogue::Parsed;
using catalogue::sut_catalogue;

// Both formats are installed because the catalogues below name .qrnt files as their tiles, so one
// catalogue needs both drivers to be written and read.
const FormatDriver catalogue_and_qrnt[] = {qrnt::driver(), catalogue::driver()};

// Gives each test the same two-driver table and a new, empty directory, so a file found there was
// made by the test itself.
class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        install_driver_table(catalogue_and_qrnt);
        set_cfl_debug(0);
        // A value inherited from the shell must not reach the tests.
        unsetenv("CFL_STANDARD");
        dir = cfl_test::scratch_dir() / "cat";
        // Leftovers from an earlier test would make the checks for missing files fail and the
        // checks for created files pass without cause.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
    // Writes the text byte for byte and returns its path as a string; tests compare the file with
    // the same bytes later.
    std::string write_text(const std::string& name, const std::string& text) {
        auto p = (dir / name).string();
        cfl_test::write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
        return p;
    }
};

// The grid works out as 1000/128 rounded up to 8 tiles across and 800/128 rounded up to 7 down. A
// file holds 4x2 tiles, which gives 2 files across and 4 down, the 8 names listed. The word FILES
// in the comment must be skipped, or the names would start before the sizes are known.
const std::string grid_text = "SUPERT! VERSION 1 # a comment with FILES inside\n"
                              "IMAGEX 1000 IMAGEY 800 TILESIZE 128 TILESX 4 TILESY 2 FORMAT 2\n"
                              "FILES a0 0 a1 1 a2 2 a3 3 a4 4 a5 5 a6 6 a7 7\n";

TEST_F(Catalogue, GridOfTheCatalogue) {
    const Parsed p = parse_catalogue(grid_text);
    ASSERT_EQ(p.error, 0) << p.message;
    ASSERT_EQ(p.sections.size(), 1u);
    const sut_catalogue& s = p.sections[0];
    EXPECT_EQ(s.tiles_across, 8);
    EXPECT_EQ(s.tiles_down, 7);
    EXPECT_EQ(s.files, 8);
    EXPECT_EQ(s.files_across, 2);
    EXPECT_EQ(s.file_width, 512);
    EXPECT_EQ(s.file_height, 256);
    // The last file column starts at pixel 512, leaving 1000 - 512 = 488; the fourth file row
    // starts at 3 * 256 = 768, leaving 800 - 768 = 32.
    EXPECT_EQ(s.last_width, 488);
    EXPECT_EQ(s.last_height, 32);
    int file = -1, tile = -1;
    // Tile 13 is row 1, column 5 of the 8-wide grid. Column 5 lies in the second file column and
    // row 1 in the first file row, so it is file 1; inside that file it is row 1, column 1, thus 1
    // * 4 + 1 = 5. Tile 56 = 8 * 7 is the first one past the grid.
    ASSERT_TRUE(locate_tile(s, 13, file, tile));
    EXPECT_EQ(file, 1);
    EXPECT_EQ(tile, 5);
    EXPECT_FALSE(locate_tile(s, 56, file, tile));

    // A 100x100 image with 64-pixel tiles has a 2x2 grid, and one tile per file asks for four
    // names with indices 0 to 3. Five names, three names, a second 1 and a 9 each break that. The
    // huge grid would have 4 * 10^18 tiles, far beyond 32 bits.
    struct Bad {
        std::string text, why;
    } bad[] = {
        {"IMAGEX 100 IMAGEY 100 TILESX 1 TILESY 1 FILES a 0", "FILES before TILESIZE"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE 0 TILESX 1 TILESY 1 FILES a 0", "tile size 0"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE -32 TILESX 1 TILESY 1 FILES a 0", "negative tile size"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE 64 TILESX 1 TILESY 1 FILES a 0 b 1 c 2 d 3 e 4", "too many names"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE 64 TILESX 1 TILESY 1 FILES a 0 b 1 c 2", "too few names"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE 64 TILESX 1 TILESY 1 FILES a 0 b 1 c 1 d 3", "repeated index"},
        {"IMAGEX 100 IMAGEY 100 TILESIZE 64 TILESX 1 TILESY 1 FILES a 0 b 1 c 9 d 3", "index beyond"},
        {"IMAGEX 2000000000 IMAGEY 2000000000 TILESIZE 1 TILESX 1 TILESY 1 FILES a 0", "grid too large"},
        {"IMAGEX 100 BOGUS 3", "unknown keyword"},
    };
    for (const Bad& b : bad) {
        const Parsed q = parse_catalogue(b.text);
        EXPECT_EQ(q.error, status::bad_data) << b.why;
        // A failed parse hands back no sections at all, not even those read before the error.
        EXPECT_TRUE(q.sections.empty()) << b.why;
    }
}

TEST_F(Catalogue, WrittenThroughTheCatalogueAndReadBack) {
    // The 4x2 tile grid is split into two files of 2x2 tiles. Tiles are put in row order over the
    // whole image, so writing alternates: tiles 0 and 1 go left, 2 and 3 right, 4 and 5 left, 6
    // and 7 right.
    const std::string text = "SUPERT!\nIMAGEX 200 IMAGEY 100 TILESIZE 64 TILESX 2 TILESY 2 FORMAT 29\n"
                             "FILES left.qrnt 0 right.qrnt 1\n";
    const auto cat = write_text("image.cat", text);
    CFILE* f = cfl_open_w(cat);
    ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
    // Opening for writing creates the tile files at once; no tile has been put yet.
    EXPECT_TRUE(fs::exists(dir / "left.qrnt"));
    EXPECT_TRUE(fs::exists(dir / "right.qrnt"));
    std::int32_t across = 0;
    cfl_get_int(f, field::tiles_across, across);
    ASSERT_EQ(across, 4);
    std::vector<std::uint8_t> t(std::size_t{64} * 64);
    for (int k = 0; k < 8; ++k) {
        // The value holds the tile number and the column within the tile, so a misplaced tile
        // shows up. The largest is 7 * 20 + 63 = 203, which fits a byte without wrapping.
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::uint8_t>(std::size_t(k) * 20 + i % 64);
        ASSERT_EQ(cfl_put_tile(f, t), 0) << k << " " << std::hex << cfl_last_status();
    }
    // The grid has eight tiles, so a ninth put must fail.
    EXPECT_NE(cfl_put_tile(f, t), 0);
    EXPECT_EQ(cfl_last_status(), status::past_end);
    cfl_close(f);
    // The refused put left past_end as the last status, so 0 here also shows that cfl_close sets
    // the status itself.
    ASSERT_EQ(cfl_last_status(), 0);
    // Writing pixels must leave the catalogue text as it was.
    EXPECT_EQ(cfl_test::read_bytes(cat), std::vector<std::uint8_t>(text.begin(), text.end()));

    CFILE* in = cfl_open_r(cat);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    std::int32_t w = 0, h = 0, type = 0;
    cfl_get_int(in, field::width, w);
    cfl_get_int(in, field::height, h);
    cfl_get_int(in, field::data_type, type);
    // The size is that of the image, not of the tile grid, which covers 256x128 pixels.
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(type, data_type::grey_compressed);
    std::vector<std::uint8_t> line(200);
    for (int y = 0; y < 100; ++y) {
        ASSERT_EQ(cfl_get_line(in, line), 0) << y << " " << std::hex << cfl_last_status();
        for (int x = 0; x < 200; ++x) {
            // Pixel (130, 70) lies in tile 1 * 4 + 2 = 6, so its value is 120 + 130 % 64 = 122.
            const int k = (y / 64) * 4 + x / 64;
            ASSERT_EQ(line[static_cast<std::size_t>(x)], static_cast<std::uint8_t>(k * 20 + x % 64))
                << x << "," << y;
        }
    }
    cfl_close(in);
}

// Overviews have grids of their own, sorted by number whatever the order of the text; each is
// written and read through the catalogue like the full image.
TEST_F(Catalogue, OverviewsAreImagesOfTheirOwn) {
    // OVERVIEW 1 stands before OVERVIEW 0 in the text. After parsing, section 0 is the full image
    // and overview n is section n + 1.
    const std::string text = "SUPERT!\nIMAGEX 200 IMAGEY 100 TILESIZE 64 TILESX 2 TILESY 2 FORMAT 2\n"
                             "FILES full0.qrnt 0 full1.qrnt 1\n"
                             "OVERVIEW 1 IMAGEX 25 IMAGEY 13 TILESIZE 32 TILESX 1 TILESY 1 FORMAT 2\n"
                             "FILES ov1.qrnt 0\n"
                             "OVERVIEW 0 IMAGEX 100 IMAGEY 50 TILESIZE 32 TILESX 2 TILESY 2 FORMAT 2\n"
                             "FILES ov0a.qrnt 0 ov0b.qrnt 1\n";
    const Parsed p = parse_catalogue(text);
    ASSERT_EQ(p.error, 0) << p.message;
    ASSERT_EQ(p.sections.size(), 3u);
    EXPECT_EQ(p.sections[1].number, 0);
    EXPECT_EQ(p.sections[2].number, 1);
    EXPECT_EQ(p.sections[1].tiles_across, 4);
    EXPECT_EQ(p.sections[1].tiles_down, 2);

    struct Level {
        int w, h, tile;
    };
    // Indexed like the sections, so entry k is overview k - 1 and -1 selects the full image. The
    // 25x13 level is smaller than its single 32-pixel tile.
    const Level levels[3] = {{200, 100, 64}, {100, 50, 32}, {25, 13, 32}};
    // The 50 * k term tells the levels apart. Padding included, the largest value is 100 + 39 + 31
    // = 170, so nothing wraps.
    const auto value = [](int k, int x, int y) { return static_cast<std::uint8_t>(50 * k + x % 40 + y); };
    const auto cat = write_text("pyramid.cat", text);
    CFILE* f = cfl_open_w(cat);
    ASSERT_NE(f, nullptr) << std::hex << cfl_last_status();
    for (const char* name : {"full0.qrnt", "full1.qrnt", "ov0a.qrnt", "ov0b.qrnt", "ov1.qrnt"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    std::int32_t count = 0;
    cfl_get_int(f, field::overview_count, count);
    // The full image is not counted as an overview.
    EXPECT_EQ(count, 2);
    for (int k = 0; k < 3; ++k) {
        const Level& l = levels[k];
        ASSERT_EQ(cfl_set_overview(f, k - 1), 0) << k;
        std::int32_t across = 0, down = 0;
        cfl_get_int(f, field::tiles_across, across);
        cfl_get_int(f, field::tiles_down, down);
        ASSERT_EQ(across, (l.w + l.tile - 1) / l.tile) << k;
        ASSERT_EQ(down, (l.h + l.tile - 1) / l.tile) << k;
        // Each level is written from its first tile, whatever position the handle had before.
        ASSERT_EQ(cfl_seek(f, 0), 0);
        for (int t = 0; t < across * down; ++t) {
            std::vector<std::uint8_t> tile(std::size_t(l.tile) * l.tile, 0);
            // Coordinates are those of the whole level: tile 5 of the full image starts at (64,
            // 64). Pixels beyond the right and bottom edges are filled too, as a tile is passed at
            // full size.
            for (int y = 0; y < l.tile; ++y)
                for (int x = 0; x < l.tile; ++x)
                    tile[std::size_t(y) * l.tile + x] =
                        value(k, t % across * l.tile + x, t / across * l.tile + y);
            ASSERT_EQ(cfl_put_tile(f, tile), 0) << k << " " << t << std::hex << " " << cfl_last_status();
        }
    }
    cfl_close(f);
    ASSERT_EQ(cfl_last_status(), 0);

    CFILE* in = cfl_open_r(cat);
    ASSERT_NE(in, nullptr) << std::hex << cfl_last_status();
    // Only overviews 0 and 1 exist. The refused call must leave the handle usable for the loop
    // below.
    EXPECT_EQ(cfl_set_overview(in, 2), 1);
    // Levels and lines are visited out of order, so a position or cached tile carried over from
    // another level would give wrong pixels.
    for (int k : {2, 0, 1}) {
        const Level& l = levels[k];
        ASSERT_EQ(cfl_set_overview(in, k - 1), 0) << k;
        std::int32_t w = 0, h = 0;
        cfl_get_int(in, field::width, w);
        cfl_get_int(in, field::height, h);
        ASSERT_EQ(w, l.w);
        ASSERT_EQ(h, l.h);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
        for (int y : {l.h - 1, 0, l.h / 2}) {
            ASSERT_EQ(cfl_seek(in, y), 0);
            ASSERT_EQ(cfl_get_line(in, line), 0) << k << " " << y << std::hex << " " << cfl_last_status();
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(line[std::size_t(x)], value(k, x, y)) << k << " " << x << "," << y;
        }
    }
    cfl_close(in);

    // Overviews numbered with a gap are refused.
    const auto gap =
        write_text("gap.cat", "SUPERT!\nIMAGEX 64 IMAGEY 64 TILESIZE 64 TILESX 1 TILESY 1 FORMAT 2\n"
                              "FILES g0.qrnt 0\nOVERVIEW 1 IMAGEX 32 IMAGEY 32 TILESIZE 32 "
                              "TILESX 1 TILESY 1 FORMAT 2\nFILES g1.qrnt 0\n");
    // None of the tile files exist either, so the status below is what tells this refusal from a
    // failed open of a tile.
    EXPECT_EQ(cfl_open_r(gap), nullptr);
    EXPECT_EQ(cfl_last_status(), status::no_such_overview);
}

// A catalogue naming itself, or a tile file outside its directory, fails before any file is made.
TEST_F(Catalogue, RefusedCataloguesTouchNothing) {
    // Two tiles with one tile per file, so each catalogue needs two names.
    const std::string grid = "SUPERT!\nIMAGEX 128 IMAGEY 64 TILESIZE 64 TILESX 1 TILESY 1\n";
    const auto self = write_text("self.cat", grid + "FILES one.qrnt 0 self.cat 1\n");
    const auto self_bytes = cfl_test::read_bytes(self);
    EXPECT_EQ(cfl_open_w(self), nullptr);
    // This acceptable name comes first in the list, so its absence shows that all names are
    // checked before the first file is created.
    EXPECT_FALSE(fs::exists(dir / "one.qrnt"));
    EXPECT_EQ(cfl_test::read_bytes(self), self_bytes);
    EXPECT_EQ(cfl_open_r(self), nullptr); // probing it does not recurse

    const auto up = write_text("up.cat", grid + "FILES two.qrnt 0 ../x 1\n");
    EXPECT_EQ(cfl_open_w(up), nullptr);
    EXPECT_FALSE(fs::exists(dir / "two.qrnt"));
    // Names are taken relative to the catalogue's directory, so ../x would have landed here.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "x"));

    const auto absolute = write_text("abs.cat", grid + "FILES three.qrnt 0 /tmp/abs.qrnt 1\n");
    EXPECT_EQ(cfl_open_w(absolute), nullptr);
    EXPECT_FALSE(fs::exists(dir / "three.qrnt"));

    // Reading: a catalogue whose file 0 is the catalogue itself.
    const auto loop = write_text(
        "loop.cat", "SUPERT!\nIMAGEX 64 IMAGEY 64 TILESIZE 64 TILESX 1 TILESY 1\nFILES loop.cat 0\n");
    // Opening file 0 to learn about the tiles would open the catalogue again, without end.
    EXPECT_EQ(cfl_open_r(loop), nullptr);
}

} // namespace
