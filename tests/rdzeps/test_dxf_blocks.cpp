// Block inserts, the viewport, files written by ezdxf, DXF references and damaged files.
#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_dxf_fixture.hpp"

namespace {

using base::Vec3;
using namespace dgnenc;

// A block of one extruded line from (0, 0, 0) to (1, 0, 0), thickness 1.
dxf_text& unit_block(dxf_text& d, const std::string& name, const std::string& inner_insert = "") {
    d.g(0, "BLOCK").g(2, name).point(10, 0, 0, 0);
    d.line(0, 0, 0, 1, 0, 0).g(39, 1.0);
    if (!inner_insert.empty()) d.s += inner_insert;
    return d.g(0, "ENDBLK");
}

TEST_F(DxfTest, InsertTransformsScaleMirrorAndRotate) {
    dxf_text before;
    before.section("BLOCKS");
    unit_block(before, "U");
    before.endsec();
    dxf_text d;
    d.g(0, "INSERT").g(2, "U").point(10, 10, 0, 0).g(41, 2.0).g(42, -2.0).g(43, 2.0).g(50, 90.0);
    d.g(0, "INSERT").g(2, "U").point(10, 0, 0, 0).g(41, 0.0).g(42, 0.0).g(43, 0.0); // ignored
    d.g(0, "INSERT").g(2, "NONE").point(10, 0, 0, 0);                               // unknown
    ASSERT_TRUE(load_entities(d, before));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    // Block x maps to (0, 2, 0); the thickness (block z) to 2.
    expect_near(shapes[0]->values[0], {10 * du, 0, 0});
    expect_near(shapes[0]->values[1], {10 * du, 2 * du, 0});
    expect_near(shapes[0]->values[3], {10 * du, 0, 2 * du});
}

TEST_F(DxfTest, EntitiesAndInsertsChooseTheirArbitraryAxesAlike) {
    // A short extrusion whose x is below 1/64 as written but far above it once normalised: the world
    // axis is y for both, so the own x axis is W x N with W = (0, 1, 0).
    const Vec3 written{0.01, 0, 0.001};
    const Vec3 n = base::normalized(written);
    const Vec3 ax = base::normalized(base::cross(Vec3{0, 1, 0}, n));
    dxf_text before;
    before.section("BLOCKS");
    unit_block(before, "U");
    before.endsec();
    dxf_text d;
    d.g(0, "CIRCLE").point(10, 1, 0, 0).g(40, 0.5).g(39, 1.0).point(210, written.x, written.y, written.z);
    d.g(0, "INSERT").g(2, "U").point(10, 1, 0, 0).point(210, written.x, written.y, written.z);
    ASSERT_TRUE(load_entities(d, before));
    auto arcs = rec.of("proj_arc");
    ASSERT_EQ(arcs.size(), 1u);
    expect_near(arcs[0]->conics[0].origin, ax * du, 1e-3);
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 1u);
    expect_near(shapes[0]->values[0], ax * du, 1e-3);
    expect_near(shapes[0]->values[1], ax * (2 * du), 1e-3);
}

TEST_F(DxfTest, NestedInsertsComposeAndTheOuterTransformReturns) {
    dxf_text inner_ref;
    inner_ref.g(0, "INSERT").g(2, "IN").point(10, 5, 0, 0).g(50, 90.0);
    dxf_text after_inner;
    after_inner.line(0, 0, 0, 0, 1, 0).g(39, 1.0);
    dxf_text before;
    before.section("BLOCKS");
    unit_block(before, "IN");
    unit_block(before, "OUT", inner_ref.s + after_inner.s);
    before.endsec();
    dxf_text d;
    d.g(0, "INSERT").g(2, "OUT").point(10, 100, 0, 0).g(41, 3.0).g(42, 3.0).g(43, 3.0);
    ASSERT_TRUE(load_entities(d, before));
    auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), 3u);
    // OUT's own line, IN's line rotated and moved inside OUT, then OUT's line after the insert.
    expect_near(shapes[0]->values[1], {103 * du, 0, 0});
    expect_near(shapes[1]->values[0], {115 * du, 0, 0});
    expect_near(shapes[1]->values[1], {115 * du, 3 * du, 0});
    expect_near(shapes[2]->values[1], {100 * du, 3 * du, 0});
    EXPECT_EQ(zeps_cell_transform(), nullptr);
}

TEST_F(DxfTest, BlocksThatInsertThemselvesEnd) {
    dxf_text self_a, self_b;
    self_a.g(0, "INSERT").g(2, "B").point(10, 1, 0, 0);
    self_b.g(0, "INSERT").g(2, "A").point(10, 1, 0, 0);
    dxf_text before;
    before.section("BLOCKS");
    unit_block(before, "A", self_a.s);
    unit_block(before, "B", self_b.s);
    before.endsec();
    dxf_text d;
    d.g(0, "INSERT").g(2, "A").point(10, 0, 0, 0);
    d.line(0, 0, 0, 0, 7, 0).g(39, 1.0);
    ASSERT_TRUE(load_entities(d, before));
    // A, then B inside it; B's insert of A is dropped. The entity after the insert still comes.
    ASSERT_EQ(rec.of("shape").size(), 3u);
    expect_near(rec.of("shape")[2]->values[1], {0, 7 * du, 0});
}

TEST_F(DxfTest, TheActiveViewportBecomesAnElement) {
    std::vector<dxf_viewport> seen;
    zeps_load_hooks hooks;
    hooks.view_from_dxf_viewport = [&](zeps_file&, const zeps_element& e) {
        if (auto v = dxf_get_active_viewport(e)) seen.push_back(*v);
    };
    zeps_set_hooks(hooks);
    dxf_text d;
    d.section("TABLES").g(0, "TABLE").g(2, "VPORT").g(70, 2.0);
    for (const char* name : {"OTHER", "*ACTIVE"}) {
        d.g(0, "VPORT").g(2, name).g(12, 0.0).g(22, 0.0).point(16, 0, 0, 1).point(17, 1, 2, 0);
        d.g(40, 10.0).g(41, 1.5).g(42, 70.0).g(51, 0.0);
    }
    d.g(0, "ENDTAB").endsec().section("ENTITIES").endsec().eof();
    ASSERT_TRUE(load_dxf(d.s));
    ASSERT_EQ(seen.size(), 1u);
    expect_near(seen[0].target, {du, 2 * du, 0});
    expect_near(seen[0].up, {0, 1, 0});
    EXPECT_NEAR(seen[0].focal_length, 1024 * 2, 1e-9);
    expect_near(seen[0].eye, {du, 2 * du, 1.5 * 10 * du * 2});
}

// The plant fixture: nested inserts, bulges, a square face and polyface quads, with CR LF ends.
void expect_plant(const recorder& rec) {
    auto counts = rec.counts();
    EXPECT_EQ(counts["shape"], 7);
    EXPECT_EQ(counts["cshape"], 1);
    EXPECT_EQ(counts["facet"], 4);
    EXPECT_EQ(counts["lstring"], 1);
    EXPECT_EQ(counts["bsurf"], 0);
    bool found_square = false;
    for (auto* s : rec.of("shape")) {
        if (s->values.size() != 4 || std::abs(s->values[0].z - 5 * du) > 1) continue;
        Vec3 sum;
        for (std::size_t i = 0; i < 4; ++i)
            sum += base::cross(s->values[i], s->values[(i + 1) % 4]);
        EXPECT_NEAR(base::length(sum) / 2, du * du, 1);
        found_square = true;
    }
    EXPECT_TRUE(found_square);
    // INNER's corner (1, 0) turned 90 degrees, moved by 10 inside OUTER, doubled and moved to (100, 200).
    bool found_nested = false;
    for (auto* s : rec.of("shape"))
        for (auto& v : s->values)
            if (std::abs(v.x - 120 * du) < 1 && std::abs(v.y - 202 * du) < 1 && std::abs(v.z - 4 * du) < 1)
                found_nested = true;
    EXPECT_TRUE(found_nested);
    auto cs = rec.of("cshape");
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(std::string(cs[0]->kinds.begin(), cs[0]->kinds.end()), "pouusapouusa");
}

TEST_F(DxfTest, FileWrittenByEzdxfLoadsAlone) {
    std::string text = read_data("dxf_plant.dxf");
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    ASSERT_TRUE(load_dxf(text, "plant.dxf"));
    expect_plant(rec);
    rec.calls.clear();
    zeps_reset_loader();
    ASSERT_TRUE(load_dxf(read_data("dxf_r12.dxf"), "r12.dxf"));
    EXPECT_EQ(rec.counts()["shape"], 1);
    ASSERT_EQ(rec.of("proj_arc").size(), 1u);
    expect_near(rec.of("proj_arc")[0]->conics[1].origin, {du, 2 * du, 7 * du});
}

TEST_F(DxfTest, ReadWindowsOfAnySizeReadTheSameDrawing) {
    // Lines straddle the window's end, a CR LF is split by it, a text line is longer than the
    // window, and each insert returns to its block's first entity before the window.
    dxf_text blocks;
    blocks.section("BLOCKS");
    unit_block(blocks, "INNER");
    unit_block(blocks, "OUTER", dxf_text{}.g(0, "INSERT").g(2, "INNER").point(10, 0, 10, 0).s);
    blocks.endsec();
    dxf_text entities;
    entities.line(0, 0, 0, 1, 2, 3);
    entities.g(0, "TEXT").g(8, "0").point(10, 1, 1, 0).g(40, 2.5).g(1, std::string(300, 'w'));
    for (int i = 0; i < 3; ++i)
        entities.g(0, "INSERT").g(2, "OUTER").point(10, 100 * i, 200, 0).g(50, 90.0);
    entities.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0.5}, Vec3{0, 1, 0}});
    dxf_text lf = blocks;
    lf.s += "  0\nSECTION\n  2\nENTITIES\n" + entities.s + "  0\nENDSEC\n  0\nEOF\n";
    std::string crlf;
    for (char c : lf.s)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string texts[] = {lf.s, crlf, read_data("dxf_plant.dxf"), read_data("dxf_r12.dxf")};
    for (const std::string& text : texts) {
        zeps_reset_loader();
        rec.calls.clear();
        ASSERT_TRUE(load_dxf(text));
        const std::vector<std::string> whole = placed_text(rec);
        ASSERT_GE(whole.size(), 2u);
        for (std::size_t window : {1, 2, 3, 7, 64, 1000}) {
            zeps_reset_loader();
            zeps_set_read_window(window);
            rec.calls.clear();
            ASSERT_TRUE(load_dxf(text)) << window;
            EXPECT_EQ(placed_text(rec), whole) << window;
        }
    }
}

TEST_F(DxfTest, InsertsReadTheirBlockFromTheFileOnce) {
    // Each insert used to move the file's window to its block and back, reading the file again.
    // A window far smaller than the file stands for a large drawing.
    const std::string text = many_inserts({4, 4, 4}, 3000);
    zeps_set_read_window(16 << 10);
    // The second pass reads the entities again rather than go through what the first kept.
    dxf_set_kept_reading_bound(0);
    const std::uint64_t before = bytes_read_so_far();
    if (before == 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    ASSERT_TRUE(load_dxf(text));
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_EQ(rec.counts()["shape"], 4 * 3000);
    // Two passes over the file, and little besides.
    EXPECT_GE(read, 2 * text.size());
    EXPECT_LT(read, 3 * text.size());
}

TEST_F(DxfTest, ManyBlocksEachInsertedOnceAreReadWithTheFileOnce) {
    // One block a component, as exported plants are written, inserted in an order of their own:
    // each first insert moved the file's window to its block and back.
    constexpr int blocks = 30000;
    dxf_text d;
    layer_table(d, {{"P1", 1, 0}});
    d.section("BLOCKS");
    for (int b = 0; b < blocks; ++b) {
        const double z = b % 97;
        d.g(0, "BLOCK").g(2, "C" + std::to_string(b)).point(10, 0, 0, 0);
        d.face({Vec3{0, 0, z}, Vec3{1, 0, z}, Vec3{1, 1, z}, Vec3{0, 1, z}});
        d.face({Vec3{0, 0, z}, Vec3{1, 0, z}, Vec3{1, 0, z + 1}, Vec3{0, 0, z + 1}});
        d.g(0, "ENDBLK");
    }
    d.endsec().section("ENTITIES");
    for (int i = 0; i < blocks; ++i) {
        const int b = int((std::int64_t(i) * 7919) % blocks);
        d.g(0, "INSERT")
            .g(8, "P1")
            .g(2, "C" + std::to_string(b))
            .point(10, 3.0 * (i % 200), 3.0 * (i / 200), 0);
    }
    const std::string text = d.endsec().eof().s;
    for (std::size_t window : {std::size_t(16) << 10, std::size_t(1) << 20}) {
        SCOPED_TRACE(window);
        zeps_reset_loader();
        rec.calls.clear();
        zeps_set_read_window(window);
        const std::uint64_t before = bytes_read_so_far();
        if (before == 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
        ASSERT_TRUE(load_dxf(text));
        const std::uint64_t read = bytes_read_so_far() - before;
        EXPECT_EQ(rec.counts()["shape"], 2 * blocks);
        EXPECT_GE(read, text.size());
        EXPECT_LT(read, 3 * text.size());
    }
}

TEST_F(DxfTest, ALargeBlockInsertedManyTimesIsReadWithTheFileOnce) {
    // A block of 20,000 faces took more than its record could hold and was read from the file at
    // every insert, in both passes.
    constexpr int faces = 20000, inserts = 12;
    const std::string text = many_inserts({faces}, inserts);
    const std::uint64_t before = bytes_read_so_far();
    if (before == 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    ASSERT_TRUE(load_dxf(text));
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_EQ(rec.counts()["shape"], faces * inserts);
    EXPECT_GE(read, text.size());
    EXPECT_LT(read, 3 * text.size());
}

TEST_F(DxfTest, BlocksGoneThroughAgainGiveWhatReadingThemAgainGives) {
    dxf_text blocks;
    layer_table(blocks, {{"PIPES", 5, 0}, {"HIDDEN", 3, 1}});
    blocks.section("BLOCKS");
    blocks.g(0, "BLOCK").g(2, "FACES").point(10, 1, 2, 0);
    blocks.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0.5}, Vec3{0, 1, 0}}).g(62, 0.0);
    blocks.face({Vec3{0, 0, 1}, Vec3{1, 0, 1}, Vec3{1, 1, 1}, Vec3{0, 1, 1}}).g(8, "PIPES");
    blocks.face({Vec3{0, 0, 2}, Vec3{1, 0, 2}, Vec3{1, 1, 2}, Vec3{0, 1, 2}}).g(8, "HIDDEN");
    blocks.g(0, "TEXT").g(8, "PIPES").point(10, 0, 0, 0).g(40, 1.0).g(1, "$rlwscale lid 1 x");
    blocks.g(0, "ENDBLK");
    blocks.g(0, "BLOCK").g(2, "NEST").point(10, 0, 0, 0);
    blocks.g(0, "INSERT").g(2, "FACES").point(10, 5, 0, 0).g(50, 30.0).g(62, 4.0);
    blocks.line(0, 0, 0, 2, 0, 0).g(39, 1.0);
    blocks.g(0, "INSERT").g(2, "NEST").point(10, 9, 0, 0);                 // itself: dropped
    blocks.g(0, "INSERT").g(8, "HIDDEN").g(2, "FACES").point(10, 0, 0, 0); // frozen: dropped
    blocks.g(0, "INSERT").g(2, "FACES").point(10, 0, 0, 0).g(41, 0.0).g(42, 0.0).g(43, 0.0);
    blocks.g(0, "INSERT").g(2, "FACES").point(10, 0, 9, 0).g(41, 2.0).g(42, -2.0).g(43, 2.0);
    // An array of three columns and two rows.
    blocks.g(0, "INSERT")
        .g(2, "FACES")
        .point(10, 0, 0, 1)
        .g(50, 20.0)
        .g(70, 3.0)
        .g(71, 2.0)
        .g(44, 2.0)
        .g(45, -1.5);
    // A polyline without its SEQEND ends at the ENDBLK.
    blocks.g(0, "POLYLINE").g(66, "1").g(70, 1.0).g(39, 1.0);
    for (double x : {0.0, 1.0, 1.0})
        blocks.g(0, "VERTEX").point(10, x, x == 1.0 ? 1.0 : 0.0, 0);
    blocks.g(0, "ENDBLK");
    // The last block has no ENDBLK: its reading ends at the section's end.
    blocks.g(0, "BLOCK").g(2, "OPEN").point(10, 0, 0, 0);
    blocks.g(0, "INSERT").g(2, "NEST").point(10, 0, 0, 3);
    blocks.line(0, 0, 0, 0, 3, 0).g(39, 2.0);
    blocks.endsec();
    dxf_text entities;
    for (int i = 0; i < 4; ++i) {
        entities.g(0, "INSERT").g(2, "NEST").point(10, 100.0 * i, 0, 0).g(50, 45.0 * i).g(62, double(i));
        entities.g(0, "INSERT").g(8, "PIPES").g(2, "FACES").point(10, 0, 50.0 * i, 0).g(41, 1.0 + i);
        entities.g(0, "INSERT").g(2, "OPEN").point(10, 0, 0, 10.0 * i).point(210, 0, 1, 1);
        entities.line(0, 0, 0, 1, 1, 1).g(39, 1.0);
    }
    dxf_text lf = blocks;
    lf.section("ENTITIES");
    lf.s += entities.s;
    lf.endsec().eof();
    const std::string texts[] = {lf.s, many_inserts({1, 3, 200}, 40), read_data("dxf_plant.dxf")};
    for (const std::string& text : texts) {
        auto placed_with = [&](std::size_t budget) {
            zeps_reset_loader();
            dxf_set_block_record_budget(budget);
            rec.calls.clear();
            rec.messages.clear();
            EXPECT_TRUE(load_dxf(text)) << budget;
            return placed_and_said(rec);
        };
        const std::vector<std::string> from_file = placed_with(0);
        ASSERT_GE(from_file.size(), 10u);
        // Records kept whole, and records given up part of the way through.
        for (std::size_t budget : {std::size_t(1) << 30, std::size_t(4000), std::size_t(30000)})
            EXPECT_EQ(placed_with(budget), from_file) << budget;
    }
}

TEST_F(DxfTest, ArrayInsertsPlaceEveryCopyWhereEzdxfPutsIt) {
    // Each insert of the fixture is a case: plain, turned, scaled and mirrored, at negative spacings,
    // along a tilted extrusion, one row and one column, and three columns of spacing 0 (one place).
    ASSERT_TRUE(load_dxf(read_data("dxf_minsert.dxf"), "minsert.dxf"));
    std::vector<std::array<double, 12>> expected;
    std::istringstream lines(read_data("dxf_minsert.txt"));
    for (std::array<double, 12> face; lines >> face[0];) {
        for (std::size_t k = 1; k < face.size(); ++k)
            lines >> face[k];
        expected.push_back(face);
    }
    ASSERT_EQ(expected.size(), 62u);
    const auto shapes = rec.of("shape");
    ASSERT_EQ(shapes.size(), expected.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(shapes[i]->values.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c)
            expect_near(shapes[i]->values[c],
                        Vec3{expected[i][3 * c], expected[i][3 * c + 1], expected[i][3 * c + 2]} * du, 1e-3);
    }
}

TEST_F(DxfTest, AnArrayInsertOfOneRowAndOneColumnIsThePlainInsert) {
    dxf_text before;
    before.section("BLOCKS");
    unit_block(before, "U");
    before.endsec();
    auto placed_with = [&](const std::string& array_groups) {
        dxf_text d;
        d.g(0, "INSERT").g(2, "U").point(10, -0.0, 3, 1).g(41, 2.0).g(50, 33.0);
        d.s += array_groups;
        zeps_reset_loader();
        rec.calls.clear();
        EXPECT_TRUE(load_entities(d, before));
        return placed_text(rec);
    };
    const std::vector<std::string> plain = placed_with("");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(placed_with(dxf_text{}.g(70, 1.0).g(71, 1.0).g(44, 5.0).g(45, 7.0).s), plain);
    // Copies at one place are placed once.
    EXPECT_EQ(placed_with(dxf_text{}.g(70, 4.0).g(71, 3.0).s), plain);
    EXPECT_EQ(placed_with(dxf_text{}.g(70, 2.0).g(71, 2.0).g(44, 1.0).g(45, 1.0).s).size(), 4u);
}

TEST_F(DxfTest, AnArrayOfMoreCopiesThanTheDrawingCouldHoldEnds) {
    // 60,000 x 60,000 copies of an empty block: more than a 32-bit count holds, and more than
    // any reading should take.
    dxf_text before;
    before.section("BLOCKS").g(0, "BLOCK").g(2, "E").point(10, 0, 0, 0).g(0, "ENDBLK").endsec();
    dxf_text d;
    d.g(0, "INSERT").g(2, "E").point(10, 0, 0, 0).g(70, 60000.0).g(71, 60000.0).g(44, 1.0).g(45, 1.0);
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}});
    ASSERT_TRUE(load_entities(d, before));
    EXPECT_EQ(rec.counts()["shape"], 1);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_NE(rec.messages.back().find("nest too deeply"), std::string::npos) << rec.messages.back();
}

TEST_F(DxfTest, TheDrawingsOwnEntitiesAreCountedByName) {
    // A 2-D sheet written by ezdxf: nothing of it is drawn.
    zeps_file* sheet = load_dxf(read_data("dxf_sheet.dxf"), "sheet.dxf");
    ASSERT_TRUE(sheet);
    // Flat lines and arcs reach the line-string slot only, which makes no display object.
    EXPECT_EQ(rec.calls.size(), rec.of("lstring").size());
    std::vector<std::pair<std::string, std::int64_t>> counts;
    for (const dxf_entity_count& c : dxf_entity_counts(*sheet))
        counts.emplace_back(c.name, c.count);
    // Both passes read the file; the last one's counts stand. The block's own lines are not counted.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"LINE", 6}, {"LWPOLYLINE", 3}, {"CIRCLE", 2}, {"ARC", 1}, {"INSERT", 1}};
    EXPECT_EQ(counts, expected);
    zeps_reset_loader();
    dxf_text d;
    d.line(0, 0, 0, 1, 1, 1).line(0, 0, 0, 2, 2, 2);
    d.g(0, "INSERT").g(2, "NONE").point(10, 0, 0, 0);
    zeps_file* lines = load_entities(d);
    ASSERT_TRUE(lines);
    ASSERT_EQ(dxf_entity_counts(*lines).size(), 2u);
    EXPECT_EQ(dxf_entity_counts(*lines)[0].name, "LINE");
    EXPECT_EQ(dxf_entity_counts(*lines)[0].count, 2);
}

TEST_F(DxfTest, FileWrittenByEzdxfLoadsAsAReferenceBetweenDesignFiles) {
    write_text("plant.dxf", read_data("dxf_plant.dxf"));
    File other;
    other.add(shape({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}));
    write("other.dgn", other);
    File master;
    master.add(shape({{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 0, 0}}));
    master.add(attachment("plant.dxf", "plant", {}, {}, rot_z(0), 1.0));
    master.add(attachment("other.dgn", "other", {}, {}, rot_z(0), 1.0));
    master.add(shape({{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {0, 0, 0}}));
    ASSERT_TRUE(load(master));
    std::map<int, recorder> by_file;
    for (auto& c : rec.calls)
        by_file[c.reference_number].calls.push_back(c);
    ASSERT_EQ(by_file.size(), 3u);
    EXPECT_EQ(by_file[0].counts()["shape"], 2);
    // The reference numbers follow the order of opening.
    int dxf_number = by_file[1].counts()["facet"] ? 1 : 2;
    expect_plant(by_file[dxf_number]);
    EXPECT_EQ(by_file[3 - dxf_number].counts()["shape"], 1);
    EXPECT_EQ(zeps_cell_transform(), nullptr);
}

TEST_F(DxfTest, CutAndDamagedFilesEnd) {
    const std::string text = read_data("dxf_plant.dxf");
    ASSERT_FALSE(text.empty());
    // Each is read alike through the whole file's window and through one of a few bytes.
    auto try_load = [&](const std::string& t) {
        zeps_reset_loader();
        zeps_set_read_window(13);
        rec.calls.clear();
        load_dxf(t, "cut.dxf");
        const std::vector<std::string> small = placed_text(rec);
        zeps_reset_loader();
        rec.calls.clear();
        load_dxf(t, "cut.dxf");
        EXPECT_EQ(placed_text(rec), small);
    };
    for (std::size_t cut = 0; cut < text.size(); cut += 97)
        try_load(text.substr(0, cut));
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string damaged = text;
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1664525u + 1013904223u;
            damaged[(seed >> 8) % damaged.size()] = char(seed >> 24);
        }
        try_load(damaged);
    }
    // Whatever came before, a clean load still gives the whole plant.
    try_load(text);
    expect_plant(rec);
}

} // namespace

namespace {

TEST_F(DxfTest, ACutFileSaysSoAndFailsOnlyWhenNoEntityCameBeforeTheCut) {
    dxf_text d;
    d.section("HEADER").g(9, "$ACADVER").g(1, "AC1009").endsec();
    const std::size_t header_end = d.s.size();
    d.section("ENTITIES").line(0, 0, 0, 1, 0, 0);
    const std::size_t first_line_end = d.s.size();
    d.line(0, 0, 0, 0, 1, 0).endsec().eof();
    struct cut_case {
        const char* what;
        std::size_t length;
        std::size_t lines;
        bool first_ok;
        bool cut_said;
    };
    const cut_case cases[] = {
        {"inside the header", 30, 0, false, true},
        {"between the sections", header_end, 0, false, true},
        {"after the first entity", first_line_end + 3, 1, true, true},
        {"without its EOF group", d.s.size() - 6, 2, true, false},
        {"whole", d.s.size(), 2, true, false},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        zeps_reset_loader();
        rec.calls.clear();
        rec.messages.clear();
        zeps_file* m = zeps_open(write_text("cut.dxf", d.s.substr(0, c.length)));
        ASSERT_NE(m, nullptr);
        const zeps_pass1_result first = zeps_pass1(*m);
        EXPECT_EQ(first.ok, c.first_ok);
        EXPECT_EQ(said("is cut short at byte"), c.cut_said);
        if (c.cut_said) {
            EXPECT_NE(zeps_master_problem().find("cut.dxf> is cut short"), std::string::npos);
        }
        if (!first.ok) continue;
        zeps_pass2(*m);
        EXPECT_EQ(rec.calls.size(), c.lines);
    }
}

} // namespace
