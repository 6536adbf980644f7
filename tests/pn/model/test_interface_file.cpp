// Plant-design interface files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/dfloat.hpp"
#include "pn/model/interface_file.hpp"

namespace {

// Builds the bytes of an interface file in memory, field by field in file order. The fields have
// no tags or separators, so the order and width of the calls are the format.
struct pvi_builder {
    std::vector<std::uint8_t> b;
    void real(double v) {
        // Each 16-bit word is written low byte first, in the order the conversion returns the
        // words.
        for (std::uint16_t w : base::double_to_dfloat(v)) {
            b.push_back(std::uint8_t(w));
            b.push_back(std::uint8_t(w >> 8));
        }
    }
    // Writes exactly n bytes: a shorter string is filled up with pad, a longer one is cut, and one
    // of just n characters gets no end mark, as with "ft" in a field of 2.
    void text(const std::string& s, std::size_t n, char pad) {
        for (std::size_t i = 0; i < n; ++i)
            b.push_back(std::uint8_t(i < s.size() ? s[i] : pad));
    }
    void i32(std::int32_t v) {
        // The conversion to unsigned makes the shifts of negative values plain bit moves: -100 is
        // written as 9C FF FF FF.
        for (int k = 0; k < 4; ++k)
            b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * k)));
    }
    void header() {
        // The matrix is not symmetric, so a reader that swapped rows and columns would be noticed:
        // the second value, -1, must come back as m[0][1].
        const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        for (double v : m)
            real(v);
        for (double v : {1.0, 2.0, 3.0, 10.0, 20.0, 30.0})
            real(v);
        text("ft", 2, 0);
        text("in", 2, 0);
        text("East", 6, 0);
        text("North", 6, 0);
        text("Up", 6, 0);
        text("Site grid", 12, 0);
        for (int v : {-100, -200, -300, 100, 200, 300})
            i32(v);
    }
    void entry(const std::string& name, const std::string& label,
               std::vector<std::pair<std::string, int>> levels) {
        text(name, 80, ' ');
        text(label, 80, ' ');
        // The number of levels takes one byte followed by a zero byte, so an entry without levels
        // is 80 + 80 + 2 = 162 bytes long.
        b.push_back(std::uint8_t(levels.size()));
        b.push_back(0);
        for (auto& [n, l] : levels) {
            // Level names have no fixed width. Each one ends with a zero byte, and its level
            // number follows in a single byte.
            text(n, n.size(), 0);
            b.push_back(0);
            b.push_back(std::uint8_t(l));
        }
    }
};

TEST(InterfaceFile, HeaderAndEntries) {
    pvi_builder p;
    p.header();
    ASSERT_EQ(p.b.size(), pvi_header_bytes);
    p.entry("A.DGN", "a.lbl x", {{"Piping", 10}, {"Steel", 20}});
    p.entry("[PROJ.DGN]PIPE01.DGN;3", "", {});
    p.entry("a.dgn", "second.lbl", {{"Civil", 40}});
    auto r = pvi_read_bytes(p.b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->transform.m[0][1], -1);
    EXPECT_EQ(r->old_origin, (base::Vec3{1, 2, 3}));
    EXPECT_EQ(r->new_origin, (base::Vec3{10, 20, 30}));
    EXPECT_EQ(r->master_unit, "ft");
    EXPECT_EQ(r->z_axis, "Up");
    EXPECT_EQ(r->system, "Site grid");
    EXPECT_EQ(r->area, (std::array<double, 6>{-100, -200, -300, 100, 200, 300}));
    // The header written above holds no background, so it stays at zeros.
    EXPECT_EQ(r->background, (std::array<double, 3>{}));
    // Newest first, so a later entry for the same file is found first.
    ASSERT_EQ(r->dgn_entries.size(), 3u);
    EXPECT_EQ(r->dgn_entries[0].name, "a.dgn");
    EXPECT_EQ(r->dgn_entries[0].label, "second.lbl");
    // The directory in brackets and the version after the semicolon are dropped, and the rest is
    // put in lower case.
    EXPECT_EQ(r->dgn_entries[1].name, "pipe01.dgn");
    EXPECT_TRUE(r->dgn_entries[1].level_texts.empty());
    EXPECT_EQ(r->dgn_entries[2].name, "a.dgn");
    // The label was written as "a.lbl x" and is cut at the blank.
    EXPECT_EQ(r->dgn_entries[2].label, "a.lbl");
    ASSERT_EQ(r->dgn_entries[2].level_texts.size(), 2u);
    EXPECT_EQ(r->dgn_entries[2].level_texts[1].text, "Steel");
    EXPECT_EQ(r->dgn_entries[2].level_texts[1].level, 20);
    EXPECT_EQ(r->dgn_entries[2].text_count, 2);
}

TEST(InterfaceFile, ShortAndCutFiles) {
    pvi_builder p;
    p.header();
    std::vector<std::uint8_t> full = p.b;
    p.entry("a.dgn", "a.lbl", {{"Piping", 10}});
    std::vector<std::uint8_t> one = p.b;
    // A cut header gives nothing; every other cut gives what was read.
    for (std::size_t n = 0; n < pvi_header_bytes; ++n)
        EXPECT_FALSE(pvi_read_bytes(std::span(full.data(), n))) << n;
    for (std::size_t n = pvi_header_bytes; n <= one.size(); ++n)
        ASSERT_TRUE(pvi_read_bytes(std::span(one.data(), n)));
    // 100 bytes end inside the 160 bytes of name and label, which is too little to make an entry.
    EXPECT_TRUE(pvi_read_bytes(std::span(one.data(), pvi_header_bytes + 100))->dgn_entries.empty());
    // A level name cut short by the end of the file gets the end mark as its level.
    auto cut = pvi_read_bytes(std::span(one.data(), one.size() - 3));
    // The three bytes taken off are the final "g" of "Piping", its zero byte and the level, yet
    // the entry and its one level text are kept.
    ASSERT_EQ(cut->dgn_entries.size(), 1u);
    ASSERT_EQ(cut->dgn_entries[0].level_texts.size(), 1u);
    EXPECT_EQ(cut->dgn_entries[0].level_texts[0].level, pvi_cut_level);
}

TEST(InterfaceFile, NameTakesThePviExtension) {
    auto dir = std::filesystem::temp_directory_path() / ("pvi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    pvi_builder p;
    p.header();
    p.entry("x.dgn", "", {});
    {
        // The inner block closes the stream, so the bytes are on file before they are read back.
        std::ofstream out(dir / "plant.pvi", std::ios::binary);
        out.write(reinterpret_cast<const char*>(p.b.data()), std::streamsize(p.b.size()));
    }
    // There is no plant.PNI in the directory: the extension is replaced and plant.pvi is read.
    auto r = pvi_read((dir / "plant.PNI").string());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dgn_entries.size(), 1u);
    // A name without an extension gets none added, so this fails although plant.pvi is there.
    EXPECT_FALSE(pvi_read((dir / "plant").string()));
    EXPECT_FALSE(pvi_read((dir / "absent.pvi").string()));
    std::filesystem::remove_all(dir);
}

} // namespace
