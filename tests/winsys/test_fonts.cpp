/*
 * Compiles the glyph sources of the source tree into binary font files and checks loading,
 * metrics, name lookup, drawing and the refusal of damaged files. compiled() makes the bytes,
 * write() puts them into a temporary folder, and Load_font turns the path into an index of the
 * font table. Other tests install the bytes as embedded resources, which a load finds by the last
 * part of the name. The font table, the streams and the resources are shared between tests, so
 * they are reset around each one.
 */
#include <filesystem>
#include <fstream>

#include "base/bytes.hpp"
#include "base/resources.hpp"
#include "fake_host.hpp"
#include "winsys/font_source.hpp"
#include "winsys/fonts.hpp"
#include "winsys/streams.hpp"

using namespace winsys;
using winsys_test::WindowLayerTest;

namespace {

/// resources/fonts of the source tree (the data folder lies at tests/winsys/data).
const std::filesystem::path font_sources =
    std::filesystem::path(PN_TEST_DATA).parent_path().parent_path().parent_path() / "resources" / "fonts";

// A source that does not parse is recorded as a failure with its error text and gives empty bytes,
// so the caller goes on and fails at its own load or parse. A fatal assertion cannot be used here
// because the function returns a value.
std::vector<std::uint8_t> compiled(const std::string& name) {
    std::vector<std::uint8_t> text = base::read_file((font_sources / (name + ".glyphs")).string());
    std::string error;
    std::optional<BitmapFont> font =
        parse_glyph_source(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), error);
    EXPECT_TRUE(font) << name << ": " << error;
    return font ? font_file_bytes(*font) : std::vector<std::uint8_t>{};
}

class FontTest : public WindowLayerTest {
  protected:
    void SetUp() override {
        WindowLayerTest::SetUp();
        reset_fonts();
        reset_streams();
        // The process number keeps test processes that run at the same time out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() / ("pn_font_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        reset_fonts();
        reset_streams();
        base::install_resources({});
        std::filesystem::remove_all(dir);
        WindowLayerTest::TearDown();
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::path p = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the caller gets the path to load.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::filesystem::path dir;
};

// Writes the value low byte first: 260 becomes 04 01 00 00. The caller must leave room for four
// bytes at the offset.
void put_u32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

TEST_F(FontTest, SmallMonoFontHasTheKnownMetricsOfA) {
    std::string path = write("MONO821.10", compiled("MONO821.10"));
    int f = -1;
    ASSERT_EQ(Load_font(path, f), 0);
    int advance, cell, left, top, width, height;
    ASSERT_EQ(Query_glyph_metrics(f, 'A', advance, cell, left, top, width, height), 0);
    EXPECT_EQ(std::vector<int>({width, height, left, top, advance, cell}),
              std::vector<int>({5, 6, 0, 2, 5, 10}));
    int fh, fw, baseline;
    Query_font_metrics(f, fh, fw, baseline);
    EXPECT_EQ(baseline, 8);
    int w = 0;
    Query_string_width(f, "AA", w);
    // Two advances of 5 make 10.
    EXPECT_EQ(w, 10);
    StringImage image = compose_string(*loaded_font(f), "A");
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 10);
    for (int row = 0; row < 10; ++row) {
        // Ink is a cleared bit. Rows are padded to 16 bits, hence two bytes a row, and a glyph 5
        // wide lies wholly in the first. Ink belongs in rows 2 to 7: top 2, height 6.
        bool any_ink = image.bits[std::size_t(row) * 2] != 0xFF;
        EXPECT_EQ(any_ink, row >= 2 && row <= 7) << "row " << row;
    }
}

TEST_F(FontTest, EveryFontSourceCompilesWithinTheLimits) {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(font_sources)) {
        if (e.path().extension() != ".glyphs") continue;
        std::string name = e.path().stem().string();
        std::vector<std::uint8_t> bytes = compiled(name);
        BitmapFont back;
        ASSERT_TRUE(parse_font(bytes, back)) << name;
        // The character map has one byte per character, with 0 for no glyph, so it can name glyphs
        // 1 to 255 and no more.
        EXPECT_LE(back.glyphs.size(), 255u);
        EXPECT_LE(back.bits.size(), font_bits_limit);
        // The tag font holds only what tag numbers and short tag texts need.
        EXPECT_TRUE(back.char_map['A'] != 0 || back.char_map['0'] != 0) << name;
        ++count;
    }
    // Adding or removing a glyph source means changing this number.
    EXPECT_EQ(count, 29);
}

TEST_F(FontTest, MonoEighteenHasNineByEighteenCells) {
    int f = -1;
    ASSERT_EQ(Load_font(write("mono821.18", compiled("mono821.18")), f), 0);
    int height, width, baseline;
    Query_font_metrics(f, height, width, baseline);
    EXPECT_EQ(height, 18);
    EXPECT_EQ(width, 9);
    int w = 0;
    Query_string_width(f, "mmmm", w);
    EXPECT_EQ(w, 36);
}

TEST_F(FontTest, DamagedFilesAreRefusedAndKeepNoEntry) {
    const std::vector<std::uint8_t> good = compiled("MONO821.10");
    // The header's offsets are eight less than the place in the file. The records begin at byte 12
    // + 256 = 268 and 191 of them end at 1796, while the start is given as 260 + 1528 = 1788. This
    // is also why an end equal to the file size counts as past the file.
    std::uint32_t start = 260 + 8 * 191;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case edits a fresh copy of the good file, so its own damage is the sole reason for the
    // refusal.
    auto changed = [&](auto edit) {
        std::vector<std::uint8_t> f = good;
        edit(f);
        return f;
    };
    cases.push_back({"bad magic", changed([](auto& f) { f[0] = 'X'; })});
    cases.push_back({"cut short", changed([](auto& f) { f.resize(f.size() - 40); })});
    cases.push_back({"header only", changed([](auto& f) { f.resize(100); })});
    cases.push_back({"start not on a record", changed([&](auto& f) { put_u32(f, 8, start + 3); })});
    cases.push_back({"end before start", changed([&](auto& f) { put_u32(f, 4, start - 8); })});
    cases.push_back({"end past the file",
                     changed([&](auto& f) { put_u32(f, 4, static_cast<std::uint32_t>(f.size())); })});
    cases.push_back({"too many glyphs claimed", changed([](auto& f) { put_u32(f, 8, 260 + 8 * 300); })});
    cases.push_back({"map beyond the records", changed([](auto& f) { f[12 + 'A'] = 250; })});
    cases.push_back({"glyph bits outside the area", changed([&](auto& f) {
                         // Map values count from one, so the record of 'A' is found with its map
                         // value less one, behind the 12 header bytes and the 256 map bytes.
                         std::size_t rec = 12 + 256 + 8 * (f[12 + 'A'] - 1);
                         f[rec] = 0xF0;
                         f[rec + 1] = 0xFF;
                     })});
    for (const Case& c : cases) {
        int f = -1;
        EXPECT_EQ(Load_font(write("broken", c.bytes), f), -1) << c.what;
        // The next case writes the same file name again, so no stream from this round may be
        // carried over.
        reset_streams();
    }
    int f = -1;
    ASSERT_EQ(Load_font(write("whole", good), f), 0);
    EXPECT_EQ(f, 0) << "no refused load kept an entry";
}

TEST_F(FontTest, NamesAreSharedExactlyAndFamiliesFoundAsResources) {
    // The bytes and the table are static so that they still exist when TearDown replaces the
    // installed resources after the body has ended.
    static std::vector<std::uint8_t> mono18 = compiled("mono821.18");
    static const base::Resource table[] = {{"MONO821.18", mono18}};
    base::install_resources(table);
    int a = -1, b = -1, c = -1;
    // Size 20 is not on hand and falls to 18. The resource is found although its name is in
    // capitals and has no directory.
    ASSERT_EQ(Load_font_family("mono821", 20, a), 0);
    EXPECT_EQ(loaded_font(a)->name, "/usr/kz32/resrc/bsfont/mono821.18");
    ASSERT_EQ(Load_font("/usr/kz32/resrc/bsfont/mono821.18", b), 0);
    EXPECT_EQ(a, b);
    ASSERT_EQ(Load_font("other/dir/mono821.18", c), 0);
    EXPECT_NE(a, c) << "another spelling of the name loads a second copy";
    // A request takes the next size below it: 40 gives 36 and 23 gives 22. A request of 12 is
    // raised to 14.
    EXPECT_EQ(font_size_on_hand(40), 36);
    EXPECT_EQ(font_size_on_hand(12), 14);
    EXPECT_EQ(font_size_on_hand(23), 22);
    EXPECT_EQ(Unload_font("other/dir/mono821.18", 0), 0);
    EXPECT_EQ(loaded_font(c), nullptr);
    EXPECT_EQ(Unload_font("", 200), -1);
}

TEST_F(FontTest, TheTableHoldsTwoHundredFiftySixFonts) {
    static std::vector<std::uint8_t> small = compiled("MONO821.10");
    static const base::Resource table[] = {{"MONO821.10", small}};
    base::install_resources(table);
    int f = -1;
    // The differing directory makes each name a new one, so each load takes an entry of its own
    // although one resource serves them all.
    for (int i = 0; i < font_table_size; ++i)
        ASSERT_EQ(Load_font("d" + std::to_string(i) + "/MONO821.10", f), 0);
    EXPECT_EQ(Load_font("one/more/MONO821.10", f), -1);
    EXPECT_EQ(Load_font(std::string(100, 'x'), f), -1);
}

TEST_F(FontTest, DrawStringInksTheForegroundOnly) {
    int f = -1;
    ASSERT_EQ(Load_font(write("MONO821.10", compiled("MONO821.10")), f), 0);
    host.open(1, 30, 12, 0x777777);
    Set_fg_index(1, 8);
    ASSERT_EQ(Draw_string(1, f, 2, 1, "A"), 0);
    int red = 0, other = 0;
    for (std::uint32_t p : host.windows[1].pixels) {
        // Palette index 8 is red, and red sits in the low byte of a host pixel.
        if (p == 0x0000FF)
            ++red;
        else if (p != 0x777777)
            ++other;
    }
    EXPECT_GT(red, 8);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(host.pixel(1, 1, 1), 0x777777u);
    std::vector<std::uint32_t> before = host.windows[1].pixels;
    // Characters without a glyph are no error: nothing is drawn and they add no width.
    EXPECT_EQ(Draw_string(1, f, 0, 0, "\x01\x02"), 0);
    EXPECT_EQ(host.windows[1].pixels, before);
    int w = 5;
    Query_string_width(f, "\x01\x02", w);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(Draw_string(1, 99, 0, 0, "A"), -1);
}

TEST_F(FontTest, MutatedFilesNeverReadOutOfBounds) {
    const std::vector<std::uint8_t> good = compiled("MONO821.10");
    // The fixed seed makes every run try the same edits, so a failing round can be repeated. The
    // low eight bits are dropped because they repeat quickly in this kind of generator.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> f = good;
        int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the header, map and records, where the sizes and offsets live.
            std::size_t at =
                next() % 3 == 0 ? next() % f.size() : next() % std::min<std::size_t>(f.size(), 268 + 8 * 191);
            f[at] = static_cast<std::uint8_t>(next());
        }
        // About one file in five is also cut to a random length, which may be zero.
        if (next() % 5 == 0) f.resize(next() % f.size());
        BitmapFont font;
        // A refusal is a good outcome here; what parse_font accepts must also be drawable with
        // every character.
        if (!parse_font(f, font)) continue;
        ++accepted;
        StringImage image = compose_string(font, all); // touches every glyph's bits
        // Rows are padded to 16 bits: a width of 5 gives (5 + 15) / 16 * 2 = 2 bytes, times the
        // height.
        EXPECT_GE(image.bits.size(), static_cast<std::size_t>((image.width + 15) / 16 * 2) * image.height);
    }
    EXPECT_GT(accepted, 0) << "some edits (glyph shapes, metrics) leave a usable font";
}
