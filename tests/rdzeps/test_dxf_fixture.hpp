// Test support for the DXF reader: a writer of group pairs and a loader test with the reader
// installed.
#pragma once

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

/// Design units per drawing unit, for expected values.
inline constexpr double du = 1.0e6;
