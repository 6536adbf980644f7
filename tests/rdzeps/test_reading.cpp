// Element reading: stored numbers, deleted and over-long elements, level filter, linkage keys,
// orphan cells, colour tables and working units.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <random>

#include "base/dfloat.hpp"
#include "load_fixture.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_units.hpp"

using namespace dgnenc;

namespace {

std::vector<P> tri(double x) {
    return {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}, {x, 0, 0}};
}

} // namespace

TEST(StoredNumbers, DFloatsRangesAndQuaternions) {
    EXPECT_EQ(base::zeps_dfloat_to_double({0x4080, 0, 0, 0}), 1.0);
    for (double v : {1.0, -2.5, 1e-9, 123456.789, 6.283185307179586}) {
        auto w = dgnenc::dfloat(v);
        EXPECT_EQ(base::zeps_dfloat_to_double({w[0], w[1], w[2], w[3]}), v);
    }
    EXPECT_EQ(zeps_range_value(0x8000, 0), 0);
    EXPECT_EQ(zeps_range_value(0x7FFF, 0xFFFF), -1);
    EXPECT_EQ(zeps_int32(0xFFFF, 0xFFFE), -2);
    Element e(17, 1, 40);
    e.quaternion(23, no_rotation());
    zeps_element buf;
    std::copy(e.w.begin(), e.w.end(), buf.words.begin());
    buf.stored_words = e.size();
    EXPECT_EQ(zeps_quaternion_matrix(buf, 23), base::Mat3::identity());
}

TEST_F(LoaderTest, DeletedOverLongAndFilteredElements) {
    File f(header({HeaderView{true, 0x1u, 0x0u, {}, {}}})); // view 0 shows level 1 only
    Element deleted = shape(tri(0));
    deleted.w[0] |= 0x8000;
    f.add(deleted);
    // An element of 1100 words to follow: cut to 1022 words, the next element still found.
    std::vector<P> many;
    many.reserve(183);
    for (int i = 0; i < 183; ++i)
        many.push_back({double(i), double(i % 7), 0});
    f.add(line_string(many));
    f.add(shape(tri(100), 2)); // level 2 is off
    f.add(shape(tri(200), 0)); // level 0 always passes
    f.add(shape(tri(300), 1));
    load(f);
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->values[0].x, 200);
    EXPECT_EQ(s[1]->values[0].x, 300);
    ASSERT_EQ(rec.of("lstring").size(), 1u);
    EXPECT_EQ(rec.of("lstring")[0]->values.size(), 167u); // what the 1022 words kept
}

TEST_F(LoaderTest, LinkageKeysOfElementsAndMembers) {
    File f;
    f.add(shape(tri(0)).linkage({7, 0, 0, 9}));
    // A database linkage: first word 0x1007 with the user bit, third word 0x0F81.
    Element db = shape(tri(10));
    db.w[15] = std::uint16_t(db.size() - 16);
    for (std::uint16_t w : {std::uint16_t(0x1007), std::uint16_t(11), std::uint16_t(0x0F81), std::uint16_t(0),
                            std::uint16_t(12), std::uint16_t(13)})
        db.w.push_back(w);
    db.w[1] = std::uint16_t(db.size() - 2);
    f.add(db);
    f.add(shape(tri(20)));
    load(f);
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0]->key, (zeps_linkage_key{7, 0, 0, 9}));
    ASSERT_TRUE(s[1]->has_key);
    EXPECT_EQ(s[1]->key, (zeps_linkage_key{11, 0, 12, 13}));
    EXPECT_FALSE(s[2]->has_key); // a new top-level element forgets the key
}

TEST_F(LoaderTest, OrphanCells) {
    auto planar = complex(2, 1, {shape(tri(0)).props(0x8000), shape(tri(50)).props(0x8000)}, 0, 0x8000);
    auto skew = complex(2, 1,
                        {shape(tri(0)).props(0x8000),
                         shape({{0, 0, 20}, {10, 0, 20}, {0, 10, 20}, {0, 0, 20}}).props(0x8000)},
                        0, 0x8000);
    // A leading cone ends the cell at once; the cone is still placed.
    auto leading_cone = complex(
        2, 1,
        {cone({0, 0, 0}, 5, {0, 0, 100}, 5, no_rotation(), true).props(0x8000), shape(tri(0)).props(0x8000)},
        0, 0x8000);
    // A second member without properties bit 15 ends the cell and is placed on its own.
    auto held = complex(2, 1, {shape(tri(0)).props(0x8000), shape(tri(70))}, 0, 0x8000);
    File f;
    f.add(planar).add(skew).add(leading_cone).add(held);
    load(f);
    auto cs = rec.of("cshape");
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(std::string(cs[0]->kinds.begin(), cs[0]->kinds.end()), "ppppdpppp");
    EXPECT_TRUE(said("discarding un-named orphan cell, elements not planar"));
    EXPECT_EQ(rec.of("proj_arc").size(), 1u);
    auto shapes = rec.of("shape");
    ASSERT_GE(shapes.size(), 2u);
    EXPECT_EQ(shapes.back()->values[0].x, 70);
}

TEST_F(LoaderTest, ColourTables) {
    std::array<std::array<std::uint8_t, 3>, 256> rgb{};
    rgb[255] = {255, 255, 255};
    rgb[4] = {128, 128, 128};
    File f;
    f.add(colour_table(rgb));
    f.add(shape(tri(0)).colour(4));
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->colour_table[255], 0xFFFFFFu);
    EXPECT_EQ(m->colour_table[4], 0x313131u);
    EXPECT_EQ(rec.of("shape")[0]->head.colour, 0x313131u);
    EXPECT_EQ(zeps_colour_rgb(*m, -5), m->colour_table[0]);
    EXPECT_EQ(zeps_colour_rgb(*m, 300), m->colour_table[255]);
    zeps_file dxf;
    dxf.reader = zeps_reader_kind::dxf;
    zeps_default_colour_table(dxf);
    for (auto [n, c] : {std::pair{10, 0xff0000u},
                        {11, 0xfe7f7fu},
                        {12, 0xcc0000u},
                        {19, 0x321919u},
                        {249, 0x32191fu},
                        {250, 0x2a2a2au},
                        {255, 0xffffffu}})
        EXPECT_EQ(dxf.colour_table[std::size_t(n)], c) << n;
}

TEST_F(LoaderTest, WorkingUnits) {
    zeps_file* m = load(File(header({}, 10, 1000)));
    ASSERT_NE(m, nullptr);
    for (auto [v, t] :
         {std::pair{12345, "1:2:345"}, {12000, "1:2"}, {10000, "1"}, {-12000, "-1:2"}, {345, "0:0:345"}})
        EXPECT_EQ(zeps_format_distance(*m, v), t);
    for (auto [t, v] :
         {std::pair{"1.5", 15000}, {"1:2:345", 12345}, {"-1:2", -12000}, {"2.25", 22500}, {",5", 0}}) {
        std::int32_t d = -1;
        zeps_parse_distance(*m, t, d);
        EXPECT_EQ(d, v) << t;
    }
    EXPECT_EQ(zeps_parse_point(*m, "1,2").z, 0);
    // Units of 0 in a header are taken as 1, never as divisors.
    zeps_reset_loader();
    zeps_file* z = load(File(header({}, 0, 0)));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zeps_format_distance(*z, 7), "7");
}

TEST_F(LoaderTest, OrphanCellCountsTheMembersOfAComplexMember) {
    auto inner = complex(
        14, 1, {line_string({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}), arc({50, 50, 0}, 50, 50, 0, 180)});
    std::vector<Element> members;
    members.reserve(inner.size());
    for (auto& m : inner)
        members.push_back(m.props(0x8000));
    members.push_back(shape(tri(200)).props(0x8000));
    File f;
    f.add(complex(2, 1, members, 0, 0x8000));
    f.add(shape(tri(500)).props(0x8000)); // the next top-level element is no part of the cell
    load(f);
    auto cs = rec.of("cshape");
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(std::string(cs[0]->kinds.begin(), cs[0]->kinds.end()), "pppouusadpppp");
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->values[0].x, 500);
}

TEST(ElementRanges, MovedRangesAreTheFoldOfTheMovedCorners) {
    // The eight corners of a range box, moved through the reference's or the cell's transform and
    // folded one by one, are the reference result; the box found from the terms must match it bit
    // for bit, also for mirrored and scaled transforms, inverted boxes, zeros and overflow.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double coordinates[] = {0.0, -0.0, 1.5, -3.25, 1e-300, 7e5, -123456.789, 1e308};
    auto pick = [&] {
        return coordinates[random() % std::size(coordinates)] * (random() % 3 == 0 ? unit(random) : 1);
    };
    auto reference = [](const zeps_transform* t, const base::Vec3& low, const base::Vec3& high,
                        base::Vec3& lo, base::Vec3& hi) {
        // Round the bottom face, then round the top, as the reader lists a box's corners.
        const std::array<base::Vec3, 8> corners = {base::Vec3{low.x, low.y, low.z}, {high.x, low.y, low.z},
                                                   {high.x, high.y, low.z},         {low.x, high.y, low.z},
                                                   {low.x, low.y, high.z},          {high.x, low.y, high.z},
                                                   {high.x, high.y, high.z},        {low.x, high.y, high.z}};
        for (base::Vec3 p : corners) {
            if (t) p = t->point(p);
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(p[k])) continue;
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    };
    for (int round = 0; round < 20000; ++round) {
        zeps_transform t;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t.matrix.m[r][c] = round % 4 == 0 ? double(r == c) : unit(random);
        t.scale = round % 5 == 0 ? -2.0 : 1.0 + unit(random);
        t.add = {pick(), pick(), pick()};
        t.subtract = {pick(), pick(), pick()};
        const base::Vec3 low{pick(), pick(), pick()}, high{pick(), pick(), pick()};
        const int mode = round % 3; // 0 unmoved, 1 moved by the attachment, 2 by a cell
        zeps_file f;
        if (mode == 1) f.attachment = t;
        if (mode == 2) zeps_set_insert_transform(&t);
        base::Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        if (round % 7 == 0) lo = hi = {pick(), pick(), pick()};
        f.range_low[0] = lo;
        f.range_high[0] = hi;
        zeps_merge_range(f, 1, low, high);
        zeps_set_insert_transform(nullptr);
        reference(mode == 0 ? nullptr : &t, low, high, lo, hi);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(std::signbit(f.range_low[0][k]), std::signbit(lo[k])) << "round " << round;
            EXPECT_EQ(std::signbit(f.range_high[0][k]), std::signbit(hi[k])) << "round " << round;
            EXPECT_TRUE(f.range_low[0][k] == lo[k] || (std::isnan(lo[k]) && std::isnan(f.range_low[0][k])))
                << "round " << round;
            EXPECT_TRUE(f.range_high[0][k] == hi[k] || (std::isnan(hi[k]) && std::isnan(f.range_high[0][k])))
                << "round " << round;
        }
    }
}
