// Reading design files a window at a time: the window's edges, returns to earlier places, elements
// longer than the window, and files that become shorter while they are open.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "load_fixture.hpp"
#include "rdzeps/zeps_byte_source.hpp"

using namespace dgnenc;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

std::vector<P> triangle(double x) {
    return {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}, {x, 0, 0}};
}

/// What the placement saw, in order: enough to tell two loads apart.
std::vector<std::string> seen(const recorder& rec) {
    std::vector<std::string> out;
    for (const placed& c : rec.calls) {
        std::string line = c.slot + " " + std::to_string(c.reference_number) + " " + c.text;
        for (const auto& v : c.values)
            line += base::format(" %.17g,%.17g,%.17g", v.x, v.y, v.z);
        for (const auto& v : c.second)
            line += base::format(" %.17g,%.17g,%.17g", v.x, v.y, v.z);
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST_F(LoaderTest, ByteSourceHandsOutTheBytesAtAnyOffsetWhateverItsWindow) {
    const auto data = pattern(300);
    const std::string path = write_bytes("pattern.dgn", data);
    struct request {
        std::size_t offset, count;
    };
    // In order: a first fill, a read across the end of a small window, a return to an earlier place,
    // one longer than every window but the largest, the last bytes, and a return to the start.
    const request whole[] = {{0, 4},   {10, 16}, {14, 4},  {60, 8}, {2, 2},
                             {0, 300}, {296, 4}, {299, 1}, {0, 1}};
    const request outside[] = {{297, 4}, {300, 1}, {0, 301}, {SIZE_MAX, 2}, {2, SIZE_MAX}};
    for (const std::size_t window :
         {std::size_t(1), std::size_t(16), std::size_t(64), zeps_read_window_bytes}) {
        SCOPED_TRACE(window);
        zeps_byte_source source;
        ASSERT_TRUE(source.open(path, window));
        EXPECT_EQ(source.size(), 300u);
        for (const request& r : whole) {
            const std::uint8_t* p = source.at(r.offset, r.count);
            ASSERT_NE(p, nullptr) << r.offset << "+" << r.count;
            EXPECT_EQ(std::memcmp(p, data.data() + r.offset, r.count), 0) << r.offset << "+" << r.count;
        }
        for (const request& r : outside)
            EXPECT_EQ(source.at(r.offset, r.count), nullptr) << r.offset << "+" << r.count;
        EXPECT_FALSE(source.shrunk());
        source.close();
        EXPECT_EQ(source.at(0, 1), nullptr);
    }
    zeps_byte_source source;
    EXPECT_FALSE(source.open((dir / "missing.dgn").string()));
    EXPECT_FALSE(source.open(dir.string())); // not a regular file
}

TEST_F(LoaderTest, ByteSourceOfAFileCutShortWhileOpenEndsWhereAReadStopped) {
    const auto data = pattern(300);
    const std::string path = write_bytes("pattern.dgn", data);
    zeps_byte_source source;
    ASSERT_TRUE(source.open(path, 16));
    ASSERT_NE(source.at(0, 4), nullptr);
    std::filesystem::resize_file(path, 100);
    EXPECT_EQ(source.size(), 300u); // nothing has been read since
    // The window is filled from 90 as far as the file now goes: the 8 bytes asked are there.
    const std::uint8_t* p = source.at(90, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, data.data() + 90, 8), 0);
    EXPECT_TRUE(source.shrunk());
    EXPECT_EQ(source.size(), 100u);
    EXPECT_EQ(source.at(96, 8), nullptr);
    EXPECT_EQ(source.at(200, 4), nullptr);
    p = source.at(20, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, data.data() + 20, 16), 0);
}

TEST_F(LoaderTest, ByteSourceOfAFileCutBackPastWhatWasReadEndsWhereTheFileNowEnds) {
    const auto data = pattern(300);
    const std::string path = write_bytes("pattern.dgn", data);
    zeps_byte_source source;
    ASSERT_TRUE(source.open(path, 64));
    ASSERT_NE(source.at(0, 64), nullptr);
    ASSERT_NE(source.at(64, 64), nullptr);
    // Cut inside the first window, after both were read: the next window's read finds nothing.
    std::filesystem::resize_file(path, 40);
    EXPECT_EQ(source.at(128, 4), nullptr);
    EXPECT_TRUE(source.shrunk());
    EXPECT_EQ(source.size(), 40u);
    EXPECT_EQ(source.reached(), 128u);
    EXPECT_EQ(source.at(64, 4), nullptr);
}

TEST_F(LoaderTest, ByteSourceReadsAsideWithoutMovingItsWindowAndSaysWhenTheFileWasWritten) {
    auto data = pattern(300);
    const std::string path = write_bytes("pattern.dgn", data);
    zeps_byte_source source;
    ASSERT_TRUE(source.open(path, 64));
    source.watch(true);
    const std::uint8_t* first = source.at(0, 32);
    ASSERT_NE(first, nullptr);
    // Exactly the range asked for, aside; the main window still holds its bytes.
    const auto aside = source.from_aside(200, 4, 220);
    ASSERT_EQ(aside.size(), 20u);
    EXPECT_EQ(std::memcmp(aside.data(), data.data() + 200, 20), 0);
    EXPECT_EQ(source.at(0, 32), first);
    EXPECT_TRUE(source.hold_aside(100, 150));
    EXPECT_EQ(source.from_aside(230, 4, 240).size(), 20u);
    EXPECT_EQ(source.from_aside(120, 4, 130).data(), source.from_aside(100, 4, 110).data() + 20);
    EXPECT_TRUE(source.unchanged());
    // Written in place, as long as before: the next read hands nothing out, and the file ends for
    // its readers where that read began, until it is read afresh.
    for (auto& b : data)
        b = std::uint8_t(b ^ 0x5A);
    const auto written = std::filesystem::last_write_time(path);
    write_bytes("pattern.dgn", data);
    std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
    EXPECT_FALSE(source.unchanged());
    EXPECT_EQ(source.at(64, 8), nullptr);
    EXPECT_TRUE(source.changed());
    EXPECT_EQ(source.size(), 64u);
    EXPECT_EQ(source.from_aside(30, 4, 40).size(), 0u);
    source.afresh();
    EXPECT_FALSE(source.changed());
    EXPECT_TRUE(source.unchanged());
    const std::uint8_t* p = source.at(64, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, data.data() + 64, 8), 0);
}

TEST_F(LoaderTest, ElementsReadTheSameThroughAnyReadWindow) {
    // Cells make the reader return to their definitions; the long line string is longer than the
    // element buffer (and than the small windows); a deleted element and a reference that is closed
    // and opened again between the passes are read through the window too.
    std::vector<P> long_line;
    for (int i = 0; i < 300; ++i)
        long_line.push_back({double(i), double(i % 7), 0});
    Element gone = shape(triangle(5));
    gone.w[0] |= 0x8000;
    File ref;
    ref.add(shared_cell_definition("VALVE", {shape(triangle(0)), ellipse({0, 0, 0}, 3, 2)}));
    ref.add(shared_cell_instance("VALVE", {100, 0, 0}, rot_z(0.5)));
    ref.add(shape(triangle(40)));
    ref.add(shared_cell_instance("VALVE", {200, 0, 0}, rot_z(1.0, 2)));
    write("ref.dgn", ref);
    File master;
    master.add(attachment("ref.dgn", "", {}, {}, rot_z(0), 1.0));
    master.add(shared_cell_definition("PUMP", {shape(triangle(0)), line({0, 0, 0}, {5, 5, 5})}));
    master.add(shape(triangle(10))).add(gone).add(line_string(long_line));
    master.add(shared_cell_instance("PUMP", {0, 300, 0}, rot_z(0.25)));
    master.add(text({0, 500, 0}, "P-101", 1000, 2000));
    master.add(shared_cell_instance("PUMP", {0, 600, 0}, rot_z(0)));
    const std::string path = write("master.dgn", master);

    ASSERT_NE(load(path), nullptr);
    const auto expected = seen(rec);
    ASSERT_EQ(rec.of("shape").size(), 6u);   // 2 + 1 in the reference, 1 + 2 in the master
    ASSERT_EQ(rec.of("lstring").size(), 3u); // the long one and the lines of two instances
    for (const std::size_t window : {std::size_t(1), std::size_t(6), std::size_t(64), std::size_t(1000)}) {
        SCOPED_TRACE(window);
        zeps_reset_loader();
        rec.calls.clear();
        zeps_set_read_window(window);
        ASSERT_NE(load(path), nullptr);
        EXPECT_EQ(seen(rec), expected);
    }
}

TEST_F(LoaderTest, AFileCutShortAfterItWasOpenedEndsAtTheCutAndSaysSo) {
    File f;
    f.add(shape(triangle(0))).add(shape(triangle(100))).add(shape(triangle(200)));
    const auto bytes = f.bytes();
    const std::size_t third = bytes.size() - 2 - 2 * shape(triangle(200)).w.size();
    struct cut_case {
        const char* what;
        std::size_t length;
        bool reviewable;
        std::size_t shapes;
    };
    const cut_case cases[] = {
        {"inside the third element", third + 10, true, 2},
        {"inside the third element's leading words", third + 3, true, 2},
        {"before the first byte", 0, false, 0},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        zeps_reset_loader();
        rec.calls.clear();
        rec.messages.clear();
        // A window smaller than the file, so that the passes read the file again.
        zeps_set_read_window(64);
        const std::string path = write_bytes("shrinks.dgn", bytes);
        zeps_file* m = zeps_open(path);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->cut);
        std::filesystem::resize_file(path, c.length);
        const zeps_pass1_result first = zeps_pass1(*m);
        const std::string cut_at =
            base::format("file <%s> is cut short at byte %zu", path, c.length == 0 ? std::size_t(0) : third);
        EXPECT_TRUE(said(cut_at + ", element truncated\n"));
        EXPECT_EQ(first.ok, c.reviewable);
        if (!first.ok) {
            EXPECT_EQ(zeps_master_problem(), cut_at + ", element truncated");
            continue;
        }
        zeps_pass2(*m);
        EXPECT_EQ(rec.of("shape").size(), c.shapes);
        EXPECT_EQ(times_said("cut short"), 1); // told once, though both passes meet the cut
    }
}

TEST_F(LoaderTest, AFileCutWhileItIsReadSaysWhatWasRead) {
    // The file is cut inside its third shape as the first shape is placed: the elements still in the
    // read window come from bytes read before the cut, and the message says how far they went.
    struct cut_case {
        const char* what;
        std::size_t shapes, window;
    };
    const cut_case cases[] = {
        {"a window that ends before the file", 200, 4096},
        {"the whole file in the window", 30, zeps_read_window_bytes},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        zeps_reset_loader();
        rec.calls.clear();
        rec.messages.clear();
        zeps_set_read_window(c.window);
        File f;
        for (std::size_t i = 0; i < c.shapes; ++i)
            f.add(shape(triangle(10.0 * double(i))));
        const auto bytes = f.bytes();
        const std::size_t shape_bytes = 2 * shape(triangle(0)).w.size();
        const std::size_t header_bytes = bytes.size() - 2 - c.shapes * shape_bytes;
        const std::string path = write_bytes("cut-while-read.dgn", bytes);
        const std::size_t third = header_bytes + 2 * shape_bytes;
        rdzeps_shape([&](auto& h, auto v, auto& t) {
            auto p = start("shape", h, t);
            p.values.assign(v.begin(), v.end());
            rec.calls.push_back(p);
            if (rec.calls.size() == 1) std::filesystem::resize_file(path, third + 10);
        });
        zeps_file* m = zeps_open(path);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(zeps_pass1(*m).ok);
        zeps_pass2(*m);
        const std::size_t placed = rec.of("shape").size();
        EXPECT_GT(placed, 2u); // more than the file now holds
        EXPECT_TRUE(
            said(base::format("file <%s> is cut short at byte %zu, element truncated; it became shorter "
                              "while it was read, and its elements up to byte %zu were read\n",
                              path, third, header_bytes + placed * shape_bytes)))
            << (rec.messages.empty() ? std::string("nothing said") : rec.messages.back());
        EXPECT_EQ(times_said("cut short"), 1);
        record_into(rec);
    }
}
