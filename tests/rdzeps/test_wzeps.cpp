// The design-file writer, checked by reading what it writes back through the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

#include "base/bytes.hpp"
#include "base/dfloat.hpp"
#include "load_fixture.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/wzeps_master.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_units.hpp"

namespace {

constexpr double two_pi = 6.283185307179586;

/// A seed of one design-file header (units 10 sub units of 1000) and the end word.
std::vector<std::uint8_t> small_seed() {
    // The header takes 768 words, or 1536 bytes. Its second word counts the words that follow it,
    // 768 - 2 = 766, so a reader stepping by that count lands exactly on the end word.
    std::vector<std::uint16_t> w(768, 0);
    w[0] = 0x09C8;
    w[1] = 766;
    // 1112 and 1116 are byte offsets, halved to index words. The value goes into the second word
    // of each pair because 32-bit numbers here have their high word first; the high word stays 0.
    w[1112 / 2 + 1] = 10;
    w[1116 / 2 + 1] = 1000;
    w.push_back(0xFFFF);
    std::vector<std::uint8_t> b;
    for (auto v : w) {
        // Words are stored low byte first whatever the host's byte order, and words_of puts them
        // together the same way.
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
    return b;
}

std::vector<std::uint16_t> words_of(const std::string& path) {
    auto b = base::read_file(path);
    std::vector<std::uint16_t> w;
    // The bound i + 1 drops an odd byte at the end instead of reading past the buffer.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        w.push_back(std::uint16_t(b[i] | (b[i + 1] << 8)));
    return w;
}

/// Element start offsets (in words) of a file, up to its end word.
std::vector<std::size_t> elements_of(const std::vector<std::uint16_t>& w) {
    std::vector<std::size_t> out;
    // The second word of an element leaves out the first two words, hence the + 2: the seed's
    // header gives 0 + 766 + 2 = 768. A reserved but unpatched element also looks like the end
    // word and stops the walk.
    for (std::size_t i = 0; i < w.size() && w[i] != 0xFFFF; i += std::size_t(w[i + 1]) + 2)
        out.push_back(i);
    return out;
}

// Fixture for tests that write a file and then inspect its words or load it again. The element
// counts are not tied to a file handle, so they are reset before each test; otherwise the totals
// of earlier tests would be added to the ones checked here.
class WzepsTest : public LoaderTest {
  protected:
    std::string seed;
    void SetUp() override {
        LoaderTest::SetUp();
        seed = write_bytes("seed.dgn", small_seed());
        wzeps_reset_counts();
    }
    // The file does not exist yet, so its header comes from the seed. Callers check the handle
    // before they use it.
    wzeps_handle create(const std::string& name) { return wzeps_open((dir / name).string(), seed); }
};

TEST_F(WzepsTest, ShapesAndChainsReadBackAsWritten) {
    auto f = create("a.dgn");
    ASSERT_TRUE(f);
    std::vector<base::Vec3> square = {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}};
    // The colour index sits in the high byte of the last argument: 0x0500 reads back as colour 5.
    write_string(*f, wzeps_type::shape, square, 3, 0x0500);
    // 150 vertices: a complex shape of members of 101 and 51 vertices, the second closing the polygon.
    std::vector<base::Vec3> ring;
    ring.reserve(150);
    // The ring does not repeat its first point at the end. Writing it as a shape adds that point,
    // unlike the square above, which closes itself.
    for (int i = 0; i < 150; ++i)
        ring.push_back({std::cos(two_pi * i / 150) * 5e4, std::sin(two_pi * i / 150) * 5e4, 7});
    wzeps_write_chain(*f, wzeps_type::shape, ring, 4, 0x0700);
    std::vector<base::Vec3> two = {{0, 0, 0}, {5, 5, 5}};
    write_string(*f, wzeps_type::line_string, two, 1, 0);
    // Closing comes before any check on the file, because its result is what tells whether
    // everything was written.
    ASSERT_TRUE(wzeps_close(std::move(f)));

    auto w = words_of((dir / "a.dgn").string());
    auto el = elements_of(w);
    ASSERT_EQ(el.size(), 6u); // header, shape, complex header, two members, line
    // The high byte of an element's first word carries its type. A closed chain gets 14, an open
    // one 12.
    EXPECT_EQ(w[el[2]] >> 8, 14);
    EXPECT_EQ(w[el[2] + 19], 2);
    EXPECT_EQ(w[el[3] + 18], 101);
    EXPECT_EQ(w[el[4] + 18], 51);
    // This bit marks an element as a member of the complex element before it. It shares the byte
    // with the type, so a type check on a member has to mask it off.
    EXPECT_EQ(w[el[3]] & 0x80, 0x80);
    EXPECT_EQ(w[el[5]] >> 8, 3); // a two-vertex line string is a line
    EXPECT_EQ(wzeps_element_counts().lines, 1);
    EXPECT_EQ(wzeps_element_counts().complex_shapes, 1);
    // These are the two members of the complex shape. The two-vertex string was counted as a line
    // instead.
    EXPECT_EQ(wzeps_element_counts().line_strings, 2);

    ASSERT_TRUE(load((dir / "a.dgn").string()));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->head.level, 3);
    EXPECT_EQ(shapes[0]->head.colour_index, 5);
    ASSERT_EQ(shapes[0]->values.size(), 4u);
    expect_near(shapes[0]->values[2], {1000, 1000, 0}, 1e-9);
    auto cs = rec.of("cshape");
    ASSERT_EQ(cs.size(), 1u);
    // 101 + 51 vertices: the point where the two members meet is stored in both, and the closing
    // point is added once, so 150 + 1 + 1 = 152.
    EXPECT_EQ(cs[0]->values.size(), 152u);
    // Coordinates are stored as whole units with the fraction cut off, so a ring point may come
    // back almost one unit away. The square above has whole coordinates and can be compared
    // tightly.
    expect_near(cs[0]->values.back(), ring.front(), 1.0);
}

TEST_F(WzepsTest, ElementLengthsAndAttributeIndicesAsTheFormatGivesThem) {
    auto f = create("lengths.dgn");
    ASSERT_TRUE(f);
    std::vector<base::Vec3> two = {{0, 0, 0}, {5, 5, 5}}, three = {{0, 0, 0}, {5, 5, 5}, {9, 0, 0}};
    write_string(*f, wzeps_type::line_string, two, 1, 0);
    write_string(*f, wzeps_type::line_string, three, 1, 0);
    // Members hold at most 101 vertices and share their end points. The 250 vertices split into 0
    // to 100, 100 to 200 and 200 to 249, which is 101, 101 and 50.
    std::vector<base::Vec3> chain(250, base::Vec3{1, 2, 3}); // three members
    wzeps_write_chain(*f, wzeps_type::line_string, chain, 1, 0);
    // A sweep of a full turn is written as an ellipse, type 15. The sweep of 1.0 on the next line
    // gives an arc, type 16.
    wzeps_write_arc(*f, 2, 0, {}, {1, 0, 0}, {0, 1, 0}, 10, 10, 0, two_pi);
    wzeps_write_arc(*f, 2, 0, {}, {1, 0, 0}, {0, 1, 0}, 10, 10, 0, 1.0);
    ASSERT_TRUE(wzeps_close(std::move(f)));

    auto w = words_of((dir / "lengths.dgn").string());
    auto el = elements_of(w);
    ASSERT_EQ(el.size(), 9u); // header, line, line string, complex header, three members, ellipse, arc
    struct expected {
        std::size_t element;
        int type, words_to_follow, attribute_index;
    };
    // Each row holds the element's index in the file, its type, its words to follow and its
    // attribute index. For a line string of n vertices the last two are 6n + 17 and 6n + 3, so
    // three vertices give 35 and 21. A line has fixed lengths of its own.
    const expected cases[] = {
        {1, 3, 28, 14},
        {2, 4, 6 * 3 + 17, 6 * 3 + 3},
        {3, 12, 18, 4},
        {4, 4, 6 * 101 + 17, 6 * 101 + 3},
        {6, 4, 6 * 50 + 17, 6 * 50 + 3},
        {7, 15, 44, 30},
        {8, 16, 48, 34},
    };
    for (const expected& c : cases) {
        SCOPED_TRACE(c.element);
        const std::size_t e = el[c.element];
        // The mask removes the member bit, so that members 4 and 6 compare as plain type 4.
        EXPECT_EQ(w[e] >> 8 & 0x7F, c.type);
        EXPECT_EQ(w[e + 1], c.words_to_follow);
        EXPECT_EQ(w[e + 15], c.attribute_index);
    }
    // The complex header's total-length word: 21 a member and 6 a vertex, less 5.
    EXPECT_EQ(w[el[3] + 18], 21 * 3 + 6 * 250 - 5);
    EXPECT_EQ(w[el[3] + 19], 3);
}

TEST_F(WzepsTest, ArcsKeepTheirOrientation) {
    struct orientation {
        base::Vec3 u, v;
    };
    // Each pair is perpendicular and of unit length, as the axes of a rotation must be. The set
    // includes turns out of the xy plane, an oblique plane, and a half turn about z, where the
    // scalar part of the quaternion is 0 and the axis cannot be found by dividing by it.
    const orientation cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {-1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}},
        {{std::cos(0.3), std::sin(0.3), 0}, {0, 0, 1}},
        {{0.36, 0.48, 0.8}, {0.8, -0.6, 0}},
        {{-1, 0, 0}, {0, -1, 0}},
        {{0, 0, -1}, {0, 1, 0}},
    };
    auto f = create("arcs.dgn");
    ASSERT_TRUE(f);
    for (const auto& c : cases)
        wzeps_write_arc(*f, 2, 0, {100, 200, 300}, c.u, c.v, 1000, 500, 0.25, 1.5);
    // A sweep short of a full turn by 0.0001: an ellipse while the gap is under a unit long.
    wzeps_write_arc(*f, 2, 0, {}, {1, 0, 0}, {0, 1, 0}, 1000, 500, 0, two_pi - 0.0001);
    // With a primary radius of 1000 the gap is 1000 * 0.0001 = 0.1 unit and the element becomes an
    // ellipse. Here it is 20000 * 0.0001 = 2 units, so it stays an arc.
    wzeps_write_arc(*f, 2, 0, {}, {1, 0, 0}, {0, 1, 0}, 20000, 500, 0, two_pi - 0.0001);
    ASSERT_TRUE(wzeps_close(std::move(f)));
    EXPECT_EQ(wzeps_element_counts().ellipses, 1);
    // The seven orientations and the wide arc that stops 2 units short.
    EXPECT_EQ(wzeps_element_counts().arcs, 8);

    ASSERT_TRUE(load((dir / "arcs.dgn").string()));
    // Arcs go to the arc slot with the quaternion's first two columns as their axes.
    auto arcs = rec.of("arc");
    ASSERT_EQ(arcs.size(), 8u);
    // Arcs come back in the order they were written, so index i matches cases[i]. The eighth arc
    // is the nearly closed one and is left out of the loop.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const zeps_conic& c = arcs[i]->conics[0];
        expect_near(c.x_axis, base::normalized(cases[i].u), 1e-6);
        expect_near(c.y_axis, base::normalized(cases[i].v), 1e-6);
        expect_near(c.origin, {100, 200, 300}, 1e-9);
        EXPECT_NEAR(c.primary_radius, 1000, 1e-9);
        EXPECT_NEAR(c.start, 0.25, 1e-6);
        EXPECT_NEAR(c.sweep, 1.5, 1e-6);
    }
    EXPECT_EQ(rec.of("ellipse").size(), 1u);
}

TEST(WzepsEncodings, QuaternionAndAnglesAsStored) {
    // A positive turn about z stores z = -sin(theta / 2).
    double t = 0.8;
    // The arguments are the turned x and y axes. Components are stored as integers scaled by 2^31
    // - 1, scalar part first, so index 0 holds cos(0.4) and index 3 holds -sin(0.4).
    auto q = wzeps_quaternion({std::cos(t), std::sin(t), 0}, {-std::sin(t), std::cos(t), 0});
    EXPECT_NEAR(q[0] / 2147483647.0, std::cos(t / 2), 1e-8);
    EXPECT_NEAR(q[3] / 2147483647.0, -std::sin(t / 2), 1e-8);
    EXPECT_EQ(q[1], 0);
    auto identity = wzeps_quaternion({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(identity, (std::array<std::int32_t, 4>{2147483647, 0, 0, 0}));
    // An angle is stored as sign and magnitude, not as two's complement. Minus ten units of 0.01
    // arc second give the top bit plus 10.
    EXPECT_EQ(wzeps_angle(-4.8481368110953594e-8 * 10), 0x8000000Au);
    // The exponent is biased by 128 and sits above 7 fraction bits, with the fraction taken
    // between 0.5 and 1. So 1.0 is 0.5 * 2^1, giving 129 << 7 = 0x4080, and -0.5 is 128 << 7 with
    // the sign bit, 0xC000.
    EXPECT_EQ(base::double_to_dfloat(1.0), (base::DFloatWords{0x4080, 0, 0, 0}));
    EXPECT_EQ(base::double_to_dfloat(-0.5), (base::DFloatWords{0xC000, 0, 0, 0}));
    // Three characters pack into one word in base 40, with a = 1, b = 2 and $ = 27, which makes
    // 1707. Lower-case letters count as capitals.
    EXPECT_EQ(wzeps_rad50("ab$", 3), std::vector<std::uint16_t>{(1 * 40 + 2) * 40 + 27});
    // Coordinates are cut toward zero, not rounded down, and values beyond 32 bits stop at the
    // limit instead of wrapping around.
    EXPECT_EQ(wzeps_coordinate(-3.9), -3);
    EXPECT_EQ(wzeps_coordinate(1e12), INT32_MAX);
}

TEST_F(WzepsTest, ColourTablesAndAttachmentsReadBack) {
    std::string ref = (dir / "r.dgn").string();
    {
        // The reference is written and closed in its own block, so it is complete on disk before
        // the master that attaches it is loaded.
        auto r = wzeps_open(ref, seed);
        ASSERT_TRUE(r);
        std::vector<base::Vec3> tri = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 0}};
        write_string(*r, wzeps_type::shape, tri, 2, 0);
        ASSERT_TRUE(wzeps_close(std::move(r)));
    }
    auto f = create("m.dgn");
    ASSERT_TRUE(f);
    std::array<std::uint32_t, 256> colours;
    // Red carries the index, so each entry differs and the stored order can be checked; green and
    // blue are the same in every entry.
    for (std::uint32_t i = 0; i < 256; ++i)
        colours[i] = (i << 16) | 0x2030;
    wzeps_colour_table(*f, colours);
    base::Mat3 turn;
    // The rows give a quarter turn about z: (x, y) becomes (-y, x). The corner (100, 0) goes to
    // (0, 100), and the move by (1000, 2000) takes it to (1000, 2100).
    turn.m = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    // No file has this name. The load still succeeds and places the shape of the other attachment.
    wzeps_attachment(*f, std::string(70, 'x'), "", {}, {}, base::Mat3::identity());
    wzeps_attachment(*f, "r.dgn", "logical", {0, 0, 0}, {1000, 2000, 0}, turn);
    ASSERT_TRUE(wzeps_close(std::move(f)));

    auto w = words_of((dir / "m.dgn").string());
    auto el = elements_of(w);
    ASSERT_EQ(el.size(), 4u);
    EXPECT_EQ(w[el[1]], 0x0501);
    EXPECT_EQ(w[el[1] + 19] & 0xFF, 255); // colour 255 first
    // The length word keeps the full 70, while the field itself holds the first 66 characters.
    // They start at word 19, so byte 65 is the high byte of word 19 + 32 = 51, and word 52 is
    // already zero.
    EXPECT_EQ(w[el[2] + 18], 70);
    EXPECT_EQ(w[el[2] + 51] >> 8, 'x'); // byte 65 of the file specification field
    EXPECT_EQ(w[el[2] + 52], 0);

    zeps_file* m = load((dir / "m.dgn").string());
    ASSERT_TRUE(m);
    // Stored colours go through the reader's gamma: byte 0x20 reads back as 0x02, 0x30 as 0x05.
    EXPECT_EQ(zeps_colour_rgb(*m, 7) & 0xFFFF, 0x0205u);
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->reference_number, 1);
    // The reference is turned a quarter about z and moved to the master origin.
    expect_near(shapes[0]->values[1], {1000, 2100, 0}, 1e-6);
    expect_near(shapes[0]->values[2], {900, 2000, 0}, 1e-6);
}

TEST_F(WzepsTest, OpeningExistingFilesAndSeeds) {
    std::string only_end = write_bytes("end.dgn", {0xFF, 0xFF});
    auto f = wzeps_open(only_end, std::nullopt);
    ASSERT_TRUE(f);
    // The writer stands on the end word, not after it, so the next element overwrites the marker.
    // Writing after it would hide new elements from a reader.
    EXPECT_EQ(std::ftell(f->stream), 0);
    ASSERT_TRUE(wzeps_close(std::move(f)));

    // An existing file ignores the seed; a missing one without a seed, a missing seed, a seed or file
    // cut inside an element, and a device are refused with a note.
    std::vector<std::string> notes;
    // The hook keeps a reference to the local vector, so it must be removed before the vector goes
    // out of scope.
    wzeps_set_hooks({[&](const std::string& t) { notes.push_back(t); }});
    EXPECT_TRUE(wzeps_open(only_end, (dir / "no-seed.dgn").string()));
    EXPECT_FALSE(wzeps_open((dir / "new.dgn").string(), std::nullopt));
    EXPECT_FALSE(wzeps_open((dir / "new.dgn").string(), (dir / "no-seed.dgn").string()));
    auto cut = small_seed();
    // 900 bytes end inside the header, whose length word promises 1536.
    cut.resize(900);
    std::string cut_seed = write_bytes("cut.dgn", cut);
    EXPECT_FALSE(wzeps_open((dir / "new2.dgn").string(), cut_seed));
    // A seed that fails partway must not leave a partial output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "new2.dgn"));
    EXPECT_FALSE(wzeps_open(cut_seed, std::nullopt));
    EXPECT_FALSE(wzeps_open("/dev/zero", std::nullopt));
    wzeps_set_hooks({});
    // One note for each of the five refused calls, in call order. The successful open in between
    // adds none, so notes[2] belongs to the cut seed.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0], "open failure on design output file <" + (dir / "new.dgn").string() + ">.\n");
    EXPECT_EQ(notes[1], "open failure on design seed file <" + (dir / "no-seed.dgn").string() + ">.\n");
    EXPECT_EQ(notes[2], "unexpected end of file in wzeps\n");
}

TEST_F(WzepsTest, WriteFailuresAreReported) {
    auto f = create("big.dgn");
    ASSERT_TRUE(f);
    std::vector<std::string> notes;
    wzeps_set_hooks({[&](const std::string& t) { notes.push_back(t); }});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. Each string of 100
    // vertices takes 6 * 100 + 19 = 619 words, or 1238 bytes, so the forty of them go far beyond
    // 8192 bytes.
    small.rlim_cur = 8192;
    // By default this signal ends the process when a write passes the limit. Ignoring it turns the
    // event into an ordinary write error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<base::Vec3> pts(100, base::Vec3{1, 2, 3});
    for (int i = 0; i < 40; ++i)
        write_string(*f, wzeps_type::line_string, pts, 1, 0);
    // The stream may hold data back until it is closed, so the result of closing has to cover
    // errors from earlier writes too.
    bool closed = wzeps_close(std::move(f));
    // The limit and the hook are restored before the checks, because a failed ASSERT leaves the
    // function at once and would carry both into later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    wzeps_set_hooks({});
    EXPECT_FALSE(closed);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("write failure"), std::string::npos);
}

TEST_F(WzepsTest, ViewsAndPlaceholders) {
    auto f = create("v.dgn");
    ASSERT_TRUE(f);
    wzeps_view_record v;
    v.flags = wzeps_view_displayed;
    v.levels.fill(0xFF);
    v.origin = {-500, -600, -700};
    v.delta = {1000, 2000, 3000};
    v.conversion = 0.25;
    wzeps_write_view(*f, 2, v);
    wzeps_view_record back;
    ASSERT_TRUE(wzeps_read_view(*f, 2, back));
    EXPECT_EQ(back.origin, v.origin);
    EXPECT_EQ(back.delta, v.delta);
    EXPECT_EQ(back.conversion, 0.25);
    EXPECT_EQ(back.screen, 1);
    // View 3 was never written, and the seed leaves its record zeroed, so there is nothing to read
    // back.
    EXPECT_FALSE(wzeps_read_view(*f, 3, back));

    std::int64_t at = wzeps_reserve_element(*f);
    // The placeholder starts right after the header, at byte 768 * 2 = 1536. Views live inside the
    // header, so writing one does not move this offset.
    EXPECT_EQ(at, 1536);
    std::vector<base::Vec3> tri = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 0}};
    write_string(*f, wzeps_type::shape, tri, 2, 0);
    ASSERT_TRUE(wzeps_close(std::move(f)));
    // Until patched the placeholder reads as the end of the file.
    ASSERT_TRUE(load((dir / "v.dgn").string()));
    EXPECT_TRUE(rec.of("shape").empty());
    // Patched before the file is closed, it becomes a real line and what follows is read.
    zeps_reset_loader();
    // This test loads a second file, so the loader and the recorded calls are both cleared; the
    // counts below then belong to w.dgn alone.
    rec.calls.clear();
    auto g = create("w.dgn");
    ASSERT_TRUE(g);
    at = wzeps_reserve_element(*g);
    write_string(*g, wzeps_type::shape, tri, 2, 0);
    // The high byte 3 is the type of a line. Replacing the placeholder's first word is enough,
    // since the rest of the element was already laid out when it was reserved.
    wzeps_patch_word(*g, at, 0x0301);
    ASSERT_TRUE(wzeps_close(std::move(g)));
    ASSERT_TRUE(load((dir / "w.dgn").string()));
    EXPECT_EQ(rec.of("shape").size(), 1u);
    EXPECT_EQ(rec.of("lstring").size(), 1u);
}

TEST_F(WzepsTest, UnitsOfTheHeaderFormatDistances) {
    auto f = create("u.dgn");
    ASSERT_TRUE(f);
    ASSERT_TRUE(wzeps_close(std::move(f)));
    zeps_file* m = load((dir / "u.dgn").string());
    ASSERT_TRUE(m);
    // The seed gives 10 * 1000 = 10000 units to a master unit, so 12345 is 1 master unit, 2 sub
    // units and 345 units left over.
    EXPECT_EQ(zeps_format_distance(*m, 12345), "1:2:345");
    // The sign is written once in front, and a last part of zero is left out.
    EXPECT_EQ(zeps_format_distance(*m, -12000), "-1:2");
}

// ---- Master generation ---------------------------------------------------------------------------

class MasterTest : public WzepsTest {
  protected:
    std::string design(const std::string& name, double x) {
        auto f = wzeps_open((dir / name).string(), seed);
        EXPECT_TRUE(f);
        std::vector<base::Vec3> tri = {{x, 0, 0}, {x + 100, 0, 0}, {x, 100, 0}, {x, 0, 0}};
        write_string(*f, wzeps_type::shape, tri, 2, 0);
        EXPECT_TRUE(wzeps_close(std::move(f)));
        return (dir / name).string();
    }
    wzeps_file_finder finder() {
        // Looks only in the test directory and returns nothing for a missing name, which lets a
        // plan list files that do not exist.
        return [this](const std::string& name) -> std::optional<std::string> {
            auto p = dir / name;
            if (std::filesystem::exists(p)) return p.string();
            return std::nullopt;
        };
    }
    std::vector<std::string> attachments(const std::string& path) {
        auto w = words_of(path);
        std::vector<std::string> names;
        for (std::size_t e : elements_of(w)) {
            // Attachments are picked out by their whole first word, so the header and the colour
            // table are passed over.
            if (w[e] != 0x0509) continue;
            std::string s;
            // Two characters share a word, the low byte first: characters 0 and 1 both come from
            // word 19, character 2 from word 20.
            for (std::size_t i = 0; i < w[e + 18]; ++i)
                s.push_back(char(w[e + 19 + i / 2] >> (8 * (i % 2))));
            names.push_back(s);
        }
        return names;
    }
};

TEST_F(MasterTest, AttachmentsInListOrderWithTheFirstRealHeader) {
    // The first listed file is a DXF file and the second too short: neither gives the header.
    write_bytes("a.dxf", std::vector<std::uint8_t>(4000, '0'));
    auto short_file = small_seed();
    // 1000 bytes are fewer than the 1536 of a header, so this file cannot supply one.
    short_file.resize(1000);
    write_bytes("short.dgn", short_file);
    std::string b = design("b.dgn", 0);
    auto header = base::read_file(b);
    // The seed has 0 in this byte, so finding 0x44 in the master proves that the header came from
    // b.dgn.
    header[1112] = 0x44; // mark the header so the copy can be told from the seed's
    write_bytes("b.dgn", header);

    wzeps_master_plan plan;
    plan.design_files = {"a.dxf", "short.dgn", "missing.dgn", "b.dgn"};
    plan.new_origin = {1000, 2000, 0};
    plan.background = {0.5, 0, 1};
    std::string master = (dir / "plant.pn").string();
    ASSERT_EQ(wzeps_generate_master(master, seed, plan, finder()), wzeps_master_status::written);
    // Every listed name is attached, including the missing file and the two that could not give a
    // header. Failing to provide the header does not drop a file from the list.
    EXPECT_EQ(attachments(master), plan.design_files);
    auto bytes = base::read_file(master);
    EXPECT_EQ(bytes[1112], 0x44);
    auto w = words_of(master);
    auto el = elements_of(w);
    // The colour table is the last element, after the attachments. Its first entry is the
    // background, and 0.5 * 255 = 127.5 is cut to 127.
    ASSERT_EQ(w[el.back()], 0x0501);
    EXPECT_EQ(w[el.back() + 19], 0x007F); // red 127, green 0
    EXPECT_EQ(w[el.back() + 20] & 0xFF, 0xFF);

    std::vector<std::string> notes;
    wzeps_set_hooks({[&](const std::string& t) { notes.push_back(t); }});
    plan.design_files = {"a.dxf", "missing.dgn"};
    EXPECT_EQ(wzeps_generate_master(master, seed, plan, finder()), wzeps_master_status::no_design_file);
    // The master written by the first call is gone as well, so a failed run does not leave an
    // older result that looks current.
    EXPECT_FALSE(std::filesystem::exists(master));
    wzeps_set_hooks({});
    ASSERT_EQ(notes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the note and leaves the rest open.
    EXPECT_EQ(notes[0].rfind("Panoscope initialization failure\nNo design files found", 0), 0u);
}

} // namespace
