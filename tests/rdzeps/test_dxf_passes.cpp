// The second pass over a DXF drawing: what the first pass kept of its entities stands for reading
// them again, unless the file or the global origin changed in between.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "base/format.hpp"
#include "rdzeps/zeps_file.hpp"
#include "test_dxf_fixture.hpp"

namespace {

using base::Vec3;

// Every kind of entity the reader makes, on layers and in blocks, with the groups that take the
// kept reading's optional parts: colours, extrusions, thickness, negative zeros, boxes that are
// not the vertices' own, bulges, meshes, face records, texts and inserts with scale and extrusion.
std::string every_kind() {
    dxf_text d;
    layer_table(d, {{"PIPES", 5, 0}, {"ICE", 4, 1}, {"STEEL", 3, 0}});
    d.section("BLOCKS").g(0, "BLOCK").g(2, "VALVE").point(10, 1, 0, 0);
    d.line(0, 0, 0, 1, 0, 0).g(39, 1.0).g(62, 0.0);
    d.g(0, "INSERT").g(2, "INNER").point(10, 0, 2, 0);
    d.g(0, "ENDBLK");
    d.g(0, "BLOCK").g(2, "INNER").point(10, 0, 0, 0);
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 1}, Vec3{0, 1, 0}}).g(8, "STEEL");
    d.g(0, "ENDBLK").endsec();
    d.section("ENTITIES");
    d.line(0, 0, 0, 1, 2, 3).g(39, 2.0).g(62, 7.0);
    d.g(0, "LINE").g(8, "PIPES").point(10, -0.0, 0, 0).point(11, 0, 1, 0).g(39, -1.5).point(210, 0, 1, 1);
    d.g(0, "CIRCLE").g(8, "STEEL").point(10, 1, 2, 3).g(40, 0.5).g(39, 2.0);
    d.g(0, "ARC").point(10, 0, 0, 0).g(40, 1.0).g(50, 350.0).g(51, 10.0).g(39, 1.0).point(210, 0, 0, -1);
    d.g(0, "TEXT").g(8, "PIPES").point(10, 1, 0, 0).g(40, 0.25).g(1, "P-101").g(50, 90.0);
    d.g(0, "TEXT").point(10, 0, 0, 0).g(40, 1.0).g(1, "$rlwrotate door 0 0 90 (PIPES)");
    d.g(0, "TEXT").point(10, 0, 0, 0).g(40, 1.0).g(1, "$rlwlight lamp 1 1 1");
    d.polyline(1, {{0, 0, 0, 0.5}, {1, 0, 0, 0}, {1, 1, 0, -1}}, 1.0);
    d.polyline(0, {{0, 0, 0, 0}, {2, 0, 1, 0}, {2, 2, 1, 0}}, 0.5);
    d.g(0, "POLYLINE").g(66, "1").g(70, 49.0).g(71, 3.0).g(72, 3.0);
    for (int i = 0; i < 9; ++i)
        d.g(0, "VERTEX").point(10, i % 3, i / 3, i == 4 ? 1 : 0).g(70, 64.0);
    d.g(0, "SEQEND");
    d.g(0, "POLYLINE").g(66, "1").g(70, 20.0).g(71, 2.0).g(72, 2.0).g(73, 3.0).g(74, 3.0).g(75, 6.0);
    for (int i = 0; i < 9; ++i)
        d.g(0, "VERTEX").point(10, i % 3, i / 3, 0.5 * (i % 2)).g(70, 64.0);
    d.g(0, "SEQEND");
    d.g(0, "POLYLINE").g(8, "STEEL").g(66, "1").g(70, 64.0).g(71, 6.0).g(72, 3.0);
    for (int i = 0; i < 6; ++i)
        d.g(0, "VERTEX").point(10, i % 3, (i / 3) * 2, i % 2).g(70, 192.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 1.0).g(72, 2.0).g(73, 5.0).g(74, -4.0);
    d.g(0, "VERTEX").point(10, 0, 0, 0).g(70, 128.0).g(71, 2.0).g(72, 3.0).g(73, 6.0);
    d.g(0, "SEQEND");
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0.5}, Vec3{0, 1, 0}}).g(62, 3.0).g(8, "ICE");
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0.5}, Vec3{0, 1, 0}}).g(8, "PIPES").g(62, 2.0);
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0.5}, Vec3{0, 1, 0}}).g(8, "STEEL");
    d.g(0, "LINE").point(10, 0, 0, 0).g(11, 1.0).g(21, 0.0).g(39, 1.0); // incomplete
    d.g(0, "LWPOLYLINE").g(90, 2.0).g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 1.0);
    d.g(0, "INSERT").g(2, "VALVE").point(10, 5, 0, 0).g(50, 30.0).g(62, 4.0);
    d.g(0, "INSERT").g(8, "ICE").g(2, "VALVE").point(10, 0, 0, 0);
    d.g(0, "INSERT").g(8, "PIPES").g(2, "VALVE").point(10, 0, 9, 0).g(41, 2.0).g(42, -2.0).g(43, 2.0);
    d.g(0, "INSERT").g(2, "INNER").point(10, 0, 0, 3).point(210, 0, 1, 1);
    d.g(0, "INSERT").g(2, "NONE").point(10, 0, 0, 0);
    for (int i = 0; i < 40; ++i)
        d.face(
             {Vec3{double(i), 0, 0}, Vec3{i + 1.0, 0, 0}, Vec3{i + 1.0, 1, 0.25 * i}, Vec3{double(i), 1, 0}})
            .g(8, i % 3 ? "PIPES" : "STEEL");
    return d.endsec().eof().s;
}

std::string with_crlf(const std::string& lf) {
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

class DxfPassesTest : public DxfTest {
  protected:
    /// What a load made of the drawing: the placements and messages, the element count it came
    /// to, the entities by name and the master's range, to the last bit.
    std::vector<std::string> outcome(zeps_file* m) {
        std::vector<std::string> out = placed_and_said(rec);
        out.push_back("elements " + std::to_string(zeps_element_number()));
        if (!m) return out;
        for (const dxf_entity_count& c : dxf_entity_counts(*m))
            out.push_back(c.name + " " + std::to_string(c.count));
        base::Vec3 low, high;
        zeps_get_range(*m, low, high);
        for (double v : {low.x, low.y, low.z, high.x, high.y, high.z})
            out.push_back(std::to_string(std::bit_cast<std::uint64_t>(v)));
        return out;
    }
    void start_load(std::optional<std::size_t> bound) {
        zeps_reset_loader();
        dxf_set_kept_reading_bound(bound);
        rec.calls.clear();
        rec.messages.clear();
    }
};

TEST_F(DxfPassesTest, TheSecondPassGoesThroughWhatTheFirstKeptAndGivesWhatReadingGives) {
    const std::string kinds = every_kind();
    // Cut before its ENDSEC, the section's reading ends at the end of the file.
    const std::string unended = kinds.substr(0, kinds.rfind("\n0\nENDSEC") + 1);
    struct drawing {
        const char* what;
        std::string text;
    };
    const drawing drawings[] = {
        {"every kind", kinds},
        {"every kind, CR LF", with_crlf(kinds)},
        {"cut short in its entities", unended},
        {"inserts of blocks", many_inserts({1, 3, 20}, 300)},
        {"the plant", read_data("dxf_plant.dxf")},
        {"release 12", read_data("dxf_r12.dxf")},
        {"a sheet", read_data("dxf_sheet.dxf")},
    };
    for (const drawing& d : drawings) {
        SCOPED_TRACE(d.what);
        // A window far smaller than the drawing, so that reading it again shows in the bytes read.
        auto load_with = [&](std::optional<std::size_t> bound, std::uint64_t* read = nullptr) {
            start_load(bound);
            zeps_set_read_window(64);
            const std::uint64_t before = bytes_read_so_far();
            zeps_file* m = load_dxf(d.text);
            if (read) *read = bytes_read_so_far() - before;
            return outcome(m);
        };
        std::uint64_t read_again = 0, read_kept = 0;
        const std::vector<std::string> from_file = load_with(0, &read_again);
        ASSERT_GE(from_file.size(), 10u);
        EXPECT_EQ(load_with(std::nullopt, &read_kept), from_file);
        if (read_again > 0) {
            EXPECT_LT(read_kept, read_again);
        }
        // Kept readings given up part of the way through, and one given up at once.
        for (std::size_t bound : {std::size_t(1), std::size_t(600), std::size_t(5000)})
            EXPECT_EQ(load_with(bound), from_file) << bound;
    }
}

TEST_F(DxfPassesTest, AFileChangedBetweenThePassesIsReadAgain) {
    const std::string text = every_kind();
    const std::size_t entities = text.find("ENTITIES");
    ASSERT_NE(entities, std::string::npos);
    // The same length, other coordinates: every "0.25" of the faces' corners becomes "0.75".
    std::string rewritten = text;
    for (std::size_t at = rewritten.find("\n0.25\n"); at != std::string::npos;
         at = rewritten.find("\n0.25\n", at))
        rewritten.replace(at + 3, 1, "7");
    ASSERT_NE(rewritten, text);
    struct change {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const change changes[] = {
        {"nothing", [](const std::string&) {}},
        {"cut inside its entities",
         [&](const std::string& path) { std::filesystem::resize_file(path, entities + 900); }},
        {"rewritten in place",
         [&](const std::string& path) {
             const auto written = std::filesystem::last_write_time(path);
             write_text("t.dxf", rewritten);
             // Two writes in one tick of the file system's clock would leave the times as they were.
             std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
         }},
        {"the global origin moved",
         [](const std::string&) {
             zeps_set_origin({1000, -2000, 3000});
         }},
        {"closed and opened again", [](const std::string&) { zeps_close_file(*zeps_master_file()); }},
    };
    std::vector<std::string> unchanged;
    for (const change& c : changes) {
        SCOPED_TRACE(c.what);
        auto load_with = [&](std::optional<std::size_t> bound) {
            start_load(bound);
            // A window smaller than the file, so that the second pass reads what the file holds now.
            zeps_set_read_window(256);
            const std::string path = write_text("t.dxf", text);
            zeps_file* m = zeps_open(path);
            EXPECT_NE(m, nullptr);
            if (!m) return std::vector<std::string>{};
            EXPECT_TRUE(zeps_pass1(*m).ok);
            c.make(path);
            zeps_pass2(*m);
            return outcome(m);
        };
        const std::vector<std::string> from_file = load_with(0);
        EXPECT_EQ(load_with(std::nullopt), from_file);
        if (unchanged.empty()) {
            unchanged = from_file;
        } else if (c.what != std::string_view("closed and opened again")) {
            EXPECT_NE(from_file, unchanged);
        }
    }
}

TEST_F(DxfPassesTest, AFileCutWhileTheSecondPassGoesThroughWhatWasKeptSaysHowFarItWasRead) {
    const std::string text = every_kind();
    const std::size_t cut = text.find("ENTITIES") + 900;
    const std::size_t entities_end = text.rfind("0\nENDSEC\n") + std::string_view("0\nENDSEC\n").size();
    ASSERT_TRUE(load_dxf(text));
    const std::vector<std::string> whole = placed_text(rec);
    start_load(std::nullopt);
    const std::string path = write_text("t.dxf", text);
    // The first extruded line is placed first: the file is cut as it is.
    bool cut_yet = false;
    rdzeps_shape([&](auto& h, auto v, auto& t) {
        if (!std::exchange(cut_yet, true)) std::filesystem::resize_file(path, cut);
        auto p = start("shape", h, t);
        p.values.assign(v.begin(), v.end());
        rec.calls.push_back(p);
    });
    zeps_file* m = zeps_open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(zeps_pass1(*m).ok);
    zeps_pass2(*m);
    EXPECT_EQ(placed_text(rec), whole);
    EXPECT_TRUE(said(base::format("file <%s> is cut short at byte %zu, element truncated; it became shorter "
                                  "while it was read, and its elements up to byte %zu were read\n",
                                  path, cut, entities_end)))
        << (rec.messages.empty() ? std::string("nothing said") : rec.messages.back());
    EXPECT_EQ(times_said("cut short"), 1);
    record_into(rec);
}

// The same drawing with other coordinates, byte for byte as long: every "0.25" becomes "0.75".
std::string rewritten_in_place(const std::string& text) {
    std::string out = text;
    for (std::size_t at = out.find("\n0.25\n"); at != std::string::npos; at = out.find("\n0.25\n", at))
        out.replace(at + 3, 1, "7");
    return out;
}

// Rewrites the file in place, its times moved on: two writes in one tick of the file system's
// clock would leave them as they were.
void rewrite(const std::string& path, const std::string& text) {
    const auto written = std::filesystem::last_write_time(path);
    {
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(text.data(), std::streamsize(text.size()));
    }
    std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
}

TEST_F(DxfPassesTest, AFileRewrittenWhileItIsReadIsSaidAndNeverMixed) {
    const std::string text = every_kind();
    const std::string other = rewritten_in_place(text);
    ASSERT_EQ(other.size(), text.size());
    ASSERT_NE(other, text);
    auto placed_from = [&](const std::string& t) {
        start_load(std::nullopt);
        load_dxf(t, "fresh.dxf");
        return placed_text(rec);
    };
    const std::vector<std::string> old_model = placed_from(text), new_model = placed_from(other);
    ASSERT_NE(old_model, new_model);
    // Before the first pass reads a byte, the first window having been read at the open: every
    // element comes from what the file holds now, and that it changed is said.
    for (std::optional<std::size_t> bound : {std::optional<std::size_t>{}, std::optional<std::size_t>{0}}) {
        SCOPED_TRACE(bound ? "nothing kept" : "kept steps");
        start_load(bound);
        zeps_set_read_window(256);
        const std::string path = write_text("t.dxf", text);
        zeps_file* m = zeps_open(path);
        ASSERT_NE(m, nullptr);
        rewrite(path, other);
        ASSERT_TRUE(zeps_pass1(*m).ok);
        zeps_pass2(*m);
        EXPECT_EQ(placed_text(rec), new_model);
        EXPECT_EQ(times_said(base::format(
                      "file <%s> changed while it was read; it is read again as it is now\n", path)),
                  1);
    }
    // While the second pass reads the file, at its first shape: what was placed is the old
    // drawing's first elements, nothing after the change is read, and that is said.
    start_load(0);
    zeps_set_read_window(256);
    const std::string path = write_text("t.dxf", text);
    bool changed = false;
    rdzeps_shape([&](auto& h, auto v, auto& t) {
        if (!std::exchange(changed, true)) rewrite(path, other);
        auto p = start("shape", h, t);
        p.values.assign(v.begin(), v.end());
        rec.calls.push_back(p);
    });
    zeps_file* m = zeps_open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(zeps_pass1(*m).ok);
    zeps_pass2(*m);
    const std::vector<std::string> placed = placed_text(rec);
    ASSERT_TRUE(changed);
    ASSERT_LT(placed.size(), old_model.size());
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), old_model.begin()));
    EXPECT_EQ(times_said("changed while it was read; what it holds from byte "), 1)
        << (rec.messages.empty() ? std::string("nothing said") : rec.messages.back());
    record_into(rec);
}

TEST_F(DxfPassesTest, AFileCutWhileTheFirstPassReadsItIsSaidToEndWhereItNowEnds) {
    // The active viewport is read in the first window; the file is cut inside that window as it
    // is, so that the reading goes on through bytes read before the cut and meets the end past it.
    dxf_text d;
    d.section("TABLES").g(0, "TABLE").g(2, "VPORT").g(70, 1.0).g(0, "VPORT").g(2, "*ACTIVE");
    d.point(12, 0, 0, 0).point(16, 0, 0, 1).point(17, 0, 0, 0).g(40, 10.0).g(41, 1.0).g(42, 50.0).g(51, 0.0);
    d.g(0, "ENDTAB").endsec();
    const std::string tables = d.s;
    d.section("ENTITIES");
    for (int i = 0; i < 400; ++i)
        d.face({Vec3{double(i), 0, 0}, Vec3{i + 1.0, 0, 0}, Vec3{i + 1.0, 1, 0.5}, Vec3{double(i), 1, 0}});
    d.endsec().eof();
    const std::size_t window = 4096, cut = tables.size() + 1500;
    ASSERT_LT(cut, window);
    ASSERT_GT(d.s.size(), 3 * window);
    start_load(std::nullopt);
    zeps_set_read_window(window);
    const std::string path = write_text("t.dxf", d.s);
    zeps_load_hooks hooks = zeps_hooks();
    hooks.view_from_dxf_viewport = [&](zeps_file&, const zeps_element&) {
        std::filesystem::resize_file(path, cut);
    };
    zeps_set_hooks(hooks);
    zeps_file* m = zeps_open(path);
    ASSERT_NE(m, nullptr);
    zeps_pass1(*m);
    zeps_pass2(*m);
    EXPECT_EQ(times_said("cut short"), 1);
    EXPECT_TRUE(said(base::format("file <%s> is cut short at byte %zu, element truncated; it became shorter "
                                  "while it was read, and its elements up to byte %zu were read\n",
                                  path, cut, window)))
        << (rec.messages.empty() ? std::string("nothing said") : rec.messages.back());
}

} // namespace

namespace {

// Moves the file's times on without writing a byte, as a bare `touch` does.
void touch(const std::string& path) {
    const auto written = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
}

TEST_F(DxfPassesTest, AnElementReadAcrossAChangeOfTheFileIsNeverPlaced) {
    const std::string text = every_kind();
    const std::string other = rewritten_in_place(text);
    start_load(0);
    load_dxf(text, "fresh.dxf");
    const std::vector<std::string> whole = placed_text(rec);
    struct change {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const change changes[] = {
        {"touched", touch},
        {"rewritten", [&](const std::string& path) { rewrite(path, other); }},
        {"cut", [&](const std::string& path) { std::filesystem::resize_file(path, text.size() / 2); }},
    };
    // Windows smaller than an entity, and the change made at many placements: the element whose
    // groups the next read would have given is cut in two by the change.
    for (const change& c : changes)
        for (std::size_t window : {std::size_t(64), std::size_t(100), std::size_t(256)})
            for (std::size_t at : {std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(7)}) {
                SCOPED_TRACE(base::format("%s at placement %zu, window %zu", c.what, at, window));
                start_load(0);
                zeps_set_read_window(window);
                const std::string path = write_text("t.dxf", text);
                std::size_t placements = 0;
                rdzeps_shape([&](auto& h, auto v, auto& t) {
                    if (++placements == at) c.make(path);
                    auto p = start("shape", h, t);
                    p.values.assign(v.begin(), v.end());
                    rec.calls.push_back(p);
                });
                zeps_file* m = zeps_open(path);
                ASSERT_NE(m, nullptr);
                ASSERT_TRUE(zeps_pass1(*m).ok);
                zeps_pass2(*m);
                const std::vector<std::string> placed = placed_text(rec);
                ASSERT_GE(placements, at);
                ASSERT_LT(placed.size(), whole.size());
                EXPECT_TRUE(std::equal(placed.begin(), placed.end(), whole.begin()));
                EXPECT_EQ(m->reading, zeps_reading::changed);
                record_into(rec);
            }
}

TEST_F(DxfPassesTest, AnArrayInsertReadAcrossAChangePlacesNoFurtherCopy) {
    // An array of 300 by 300 copies of a block of one face, changed as its first copy is placed:
    // the first copy's reading of the block goes on to its ENDBLK, where the change is found, and
    // none of the copies left is placed.
    dxf_text d;
    d.section("BLOCKS").g(0, "BLOCK").g(2, "ONE").point(10, 0, 0, 0);
    d.face({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}).g(0, "ENDBLK").endsec();
    d.section("ENTITIES").g(0, "INSERT").g(2, "ONE").point(10, 0, 0, 0);
    d.g(70, 300.0).g(71, 300.0).g(44, 2.0).g(45, 2.0);
    for (int i = 0; i < 50; ++i)
        d.face({Vec3{double(i), 0, 0}, Vec3{i + 1.0, 0, 0}, Vec3{i + 1.0, 1, 0}, Vec3{double(i), 1, 0}});
    const std::string text = d.endsec().eof().s;
    start_load(0);
    // Each copy reads the block from the file.
    dxf_set_block_record_budget(0);
    zeps_set_read_window(64);
    const std::string path = write_text("t.dxf", text);
    std::size_t placements = 0;
    rdzeps_shape([&](auto& h, auto v, auto& t) {
        if (++placements == 1) touch(path);
        auto p = start("shape", h, t);
        p.values.assign(v.begin(), v.end());
        rec.calls.push_back(p);
    });
    zeps_file* m = zeps_open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(zeps_pass1(*m).ok);
    zeps_pass2(*m);
    EXPECT_EQ(m->reading, zeps_reading::changed);
    EXPECT_EQ(placements, 1u);
    EXPECT_EQ(times_said("nest too deeply"), 0);
    record_into(rec);
}

} // namespace
