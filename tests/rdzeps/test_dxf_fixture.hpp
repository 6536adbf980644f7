// Test support for the DXF reader: a writer of group pairs and a loader test with the reader
// installed.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/number_text.hpp"
#include "load_fixture.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_dxf_slot.hpp"

/// Writes group pairs as text, one code line and one value line each.
struct dxf_text {
    std::string s;
    std::string line_end = "\n";

    dxf_text& g(int code, std::string_view value) {
        s += std::to_string(code) + line_end + std::string(value) + line_end;
        return *this;
    }
    dxf_text& g(int code, double value) { return g(code, std::string_view(base::double_to_text(value))); }
    dxf_text& point(int code, double x, double y, double z) {
        return g(code, x).g(code + 10, y).g(code + 20, z);
    }
    dxf_text& section(std::string_view name) { return g(0, "SECTION").g(2, name); }
    dxf_text& endsec() { return g(0, "ENDSEC"); }
    dxf_text& eof() { return g(0, "EOF"); }
    dxf_text& line(double x0, double y0, double z0, double x1, double y1, double z1) {
        return g(0, "LINE").g(8, "0").point(10, x0, y0, z0).point(11, x1, y1, z1);
    }
    dxf_text& face(std::array<base::Vec3, 4> c) {
        g(0, "3DFACE");
        for (int k = 0; k < 4; ++k)
            point(10 + k, c[std::size_t(k)].x, c[std::size_t(k)].y, c[std::size_t(k)].z);
        return *this;
    }
    /// A POLYLINE with the given header flags and vertices (x, y, z, bulge).
    dxf_text& polyline(int flags, const std::vector<std::array<double, 4>>& vertices, double thickness = 0) {
        g(0, "POLYLINE").g(66, "1").point(10, 0, 0, 0).g(70, double(flags));
        if (thickness != 0) g(39, thickness);
        for (auto& v : vertices) {
            g(0, "VERTEX").point(10, v[0], v[1], v[2]);
            if (v[3] != 0) g(42, v[3]);
        }
        return g(0, "SEQEND");
    }
};

/// A layer table of (name, colour, flags) entries.
inline dxf_text& layer_table(dxf_text& d, const std::vector<std::tuple<std::string, int, int>>& layers) {
    d.section("TABLES").g(0, "TABLE").g(2, "LAYER").g(70, double(layers.size()));
    for (auto& [name, colour, flags] : layers)
        d.g(0, "LAYER").g(2, name).g(70, double(flags)).g(62, double(colour)).g(6, "CONTINUOUS");
    return d.g(0, "ENDTAB").endsec();
}

class DxfTest : public LoaderTest {
  protected:
    void SetUp() override {
        LoaderTest::SetUp();
        dxf_register_reader();
    }
    void TearDown() override {
        zeps_register_dxf_reader({});
        LoaderTest::TearDown();
    }
    std::string write_text(const std::string& name, const std::string& text) {
        return write_bytes(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    /// Loads the text as a DXF master through both passes.
    zeps_file* load_dxf(const std::string& text, const std::string& name = "t.dxf") {
        return load(write_text(name, text));
    }
    /// Loads an ENTITIES section holding the given pairs, after an optional earlier part.
    zeps_file* load_entities(const dxf_text& entities, const dxf_text& before = {}) {
        dxf_text d = before;
        d.section("ENTITIES");
        d.s += entities.s;
        d.endsec().eof();
        return load_dxf(d.s);
    }
};

/// A file of the tests' data folder, whole.
inline std::string read_data(const std::string& name) {
    std::ifstream in(std::string(PN_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Bytes this process has read from files so far; 0 without /proc/self/io.
inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

/// What a load placed, coordinates to the last bit, for comparing two loads.
inline std::vector<std::string> placed_text(const recorder& r) {
    std::vector<std::string> out;
    for (const placed& c : r.calls) {
        std::string t = c.slot + " " + c.text + " " + std::string(c.kinds.begin(), c.kinds.end());
        auto bits = [&t](double v) { t += " " + std::to_string(std::bit_cast<std::uint64_t>(v)); };
        auto add = [&](const base::Vec3& v) {
            bits(v.x);
            bits(v.y);
            bits(v.z);
        };
        for (const base::Vec3& v : c.values)
            add(v);
        for (const base::Vec3& v : c.second)
            add(v);
        for (const zeps_conic& k : c.conics) {
            add(k.origin);
            add(k.x_axis);
            add(k.y_axis);
            for (double v : {k.primary_radius, k.secondary_radius, k.start, k.sweep})
                bits(v);
        }
        out.push_back(std::move(t));
    }
    return out;
}

/// What a load placed with the level and colour of each piece, and what it said.
inline std::vector<std::string> placed_and_said(const recorder& r) {
    std::vector<std::string> out = placed_text(r);
    for (std::size_t i = 0; i < r.calls.size(); ++i) {
        const placed& c = r.calls[i];
        out[i] += " level " + std::to_string(c.head.level) + " colour " +
                  std::to_string(c.head.colour_index) + " file " + std::to_string(c.reference_number);
    }
    out.insert(out.end(), r.messages.begin(), r.messages.end());
    return out;
}

/// Blocks of 3DFACEs, one block of each of the given face counts, each inserted `inserts` times
/// in turn, with rotation, on a few layers.
inline std::string many_inserts(const std::vector<int>& faces_per_block, int inserts) {
    dxf_text d;
    layer_table(d, {{"P1", 1, 0}, {"P2", 2, 0}, {"P3", 3, 0}});
    d.section("BLOCKS");
    for (std::size_t b = 0; b < faces_per_block.size(); ++b) {
        d.g(0, "BLOCK").g(2, "B" + std::to_string(b)).point(10, 0, 0, 0);
        for (int k = 0; k < faces_per_block[b]; ++k)
            d.face({base::Vec3{0, 0, double(k)}, base::Vec3{1, 0, double(k)}, base::Vec3{1, 1, double(k)},
                    base::Vec3{0, 1, double(k)}});
        d.g(0, "ENDBLK");
    }
    d.endsec().section("ENTITIES");
    for (int i = 0; i < inserts; ++i)
        d.g(0, "INSERT")
            .g(8, "P" + std::to_string(1 + i % 3))
            .g(2, "B" + std::to_string(std::size_t(i) % faces_per_block.size()))
            .point(10, 10.0 * i, 5.0 * (i % 7), 0)
            .g(50, 7.5 * (i % 48));
    return d.endsec().eof().s;
}

/// Design units per drawing unit, for expected values.
inline constexpr double du = 1.0e6;
