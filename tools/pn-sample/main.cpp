// pn-sample DIR [--objects N]: writes a small process plant as design files and a DXF drawing.
//
// The plant is one unit: a pipe rack on steel bents with process and utility lines, branches with
// elbows, reducers, flanges and valves down to two columns with dished heads, a horizontal drum and
// a row of pumps, two storage tanks with cone roofs, a paved area with openings for the tanks, and
// equipment tags, and three analyser shelters in front of the first unit. The disciplines go into civil.dgn,
// steel.dgn, piping.dgn and equipment.dgn, on their own levels and colours; plant.dgn is the master that
// attaches them. Label files (piping.dgnI as text, equipment.lbl binary), a control file plant.pni and an
// interface file plant.pvi describe the same project, and the view file plant.pvf keeps saved views and a
// keyframe tour of the first unit. With --objects N the unit is repeated on a grid until the files hold about
// N display objects. plant.set gives the master a motion update time of 0.1 s and key speeds that fit
// the unit, and plant.dst a few display sets by discipline. unit.dxf holds the first unit alone as an
// ASCII DXF drawing, one layer to a level; its name differs from the master's so that the two keep their own
// view and settings files. The material files civil.mat, steel.mat, equipment.mat and piping.mat give
// concrete (with the pattern concrete.ppm), steel, tanks and process lines materials from the palette
// plant.pal.
//
// Standard output gives the display objects each design file should load as, the units and their
// total, then the objects unit.dxf should load as by kind ("unit.dxf.SHAPE 12") and in all.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "base/dfloat.hpp"
#include "base/format.hpp"
#include "display_set_file.hpp"
#include "dxf_writer.hpp"
#include "encoder.hpp"
#include "materials.hpp"
#include "view_file.hpp"

namespace {

using base::Vec3;
using sample::design_file;
using sample::label_key;
using sample::pen;
using sample::shape_sink;
using sample::write_file;

constexpr double pi = std::numbers::pi;
/// Design units per metre: metres of 1000 millimetres of 10 units.
constexpr double m = 10000.0;
constexpr int sub_units_per_master = 1000;
constexpr int units_per_sub_unit = 10;
/// Grid spacing of repeated units, metres.
constexpr double unit_pitch_x = 150, unit_pitch_y = 110;

// Levels by discipline.
constexpr int level_process = 10, level_utility = 11, level_valves = 12;
constexpr int level_structure = 20, level_platforms = 21;
constexpr int level_vessels = 30, level_tanks = 31, level_pumps = 32, level_tags = 33;
constexpr int level_concrete = 40, level_paving = 41;
/// Analyser shelters, apart from the disciplines' levels, in the first unit only.
constexpr int level_analysers = 1;

// Colour indexes of the sample's colour table.
enum colour_index : int {
    c_process = 1,
    c_utility = 2,
    c_fire = 3,
    c_steam = 4,
    c_steel = 5,
    c_grating = 6,
    c_vessel = 7,
    c_tank = 8,
    c_concrete = 9,
    c_motor = 10,
    c_casing = 11,
    c_text = 12,
    c_flange = 13,
    c_valve = 14,
    c_paving = 15,
    c_background = 255,
};

std::array<std::uint32_t, 256> palette() {
    std::array<std::uint32_t, 256> c{};
    for (std::size_t i = 0; i < 256; ++i)
        c[i] = 0x808080;
    c[0] = 0xFFFFFF;
    c[c_process] = 0x4C9A5A;
    c[c_utility] = 0x3F7FBF;
    c[c_fire] = 0xC0392B;
    c[c_steam] = 0xD8C8A0;
    c[c_steel] = 0x7A8A99;
    c[c_grating] = 0xE0B020;
    c[c_vessel] = 0xC8CCD0;
    c[c_tank] = 0xE8E8E0;
    c[c_concrete] = 0x9A9A92;
    c[c_motor] = 0x2A5DA8;
    c[c_casing] = 0x5A6E7E;
    c[c_text] = 0xFFFFFF;
    c[c_flange] = 0x35704A;
    c[c_valve] = 0xB03030;
    c[c_paving] = 0x6A6A66;
    c[c_background] = 0x1E2A38;
    return c;
}

Vec3 M(double x, double y, double z) {
    return {x * m, y * m, z * m};
}

/// The label files' lines for each key, gathered while the plant is drawn.
struct label_data {
    std::vector<std::pair<label_key, std::string>> piping, equipment;
};

/// The plant's four disciplines, each drawn on its own sink, and what describes them.
struct plant {
    shape_sink &civil, &steel, &piping, &equipment;
    label_data labels;
};

/// The plant as design files, one for each discipline.
struct plant_files {
    design_file civil, steel, piping, equipment;
    plant drawing{civil, steel, piping, equipment, {}};
};

// ---- Steel and concrete ----------------------------------------------------------------------------

/// An I-section profile in the plane normal to `along`, `depth` high along `up`.
std::vector<Vec3> i_section(const Vec3& at, const Vec3& up, const Vec3& side, double depth, double width) {
    double d = depth / 2, w = width / 2, t = depth * 0.08, web = width * 0.08;
    const double pts[12][2] = {{-w, -d}, {w, -d}, {w, -d + t}, {web, -d + t}, {web, d - t},   {w, d - t},
                               {w, d},   {-w, d}, {-w, d - t}, {-web, d - t}, {-web, -d + t}, {-w, -d + t}};
    std::vector<Vec3> out;
    for (const auto& p : pts)
        out.push_back(at + side * p[0] + up * p[1]);
    return out;
}

void member(shape_sink& f, const pen& p, const Vec3& a, const Vec3& b, const Vec3& up, double depth,
            double width) {
    Vec3 along = base::normalized(b - a);
    Vec3 u = base::normalized(up);
    Vec3 side = base::cross(along, u);
    f.prism(p, i_section(a, u, side, depth, width), b - a);
}

void block(shape_sink& f, const pen& p, const Vec3& low, const Vec3& high) {
    std::vector<Vec3> r = {
        {low.x, low.y, low.z}, {high.x, low.y, low.z}, {high.x, high.y, low.z}, {low.x, high.y, low.z}};
    f.prism(p, r, {0, 0, high.z - low.z});
}

std::vector<Vec3> circle_polygon(const Vec3& centre, double radius, int n) {
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i) {
        double a = 2 * pi * i / n;
        out.push_back(centre + Vec3{std::cos(a), std::sin(a), 0} * radius);
    }
    return out;
}

void rack(plant& pl, const Vec3& o) {
    pen column{level_structure, c_steel, {}};
    pen footing{level_concrete, c_concrete, {}};
    for (int bent = 0; bent <= 15; ++bent) {
        double x = 8.0 * bent;
        for (double y : {37.0, 43.0}) {
            member(pl.steel, column, o + M(x, y, 0), o + M(x, y, 9), M(1, 0, 0), 0.3 * m, 0.3 * m);
            block(pl.civil, footing, o + M(x - 0.6, y - 0.6, -0.8), o + M(x + 0.6, y + 0.6, 0.15));
        }
        for (double z : {5.0, 8.0})
            member(pl.steel, column, o + M(x, 36.8, z), o + M(x, 43.2, z), M(0, 0, 1), 0.3 * m, 0.2 * m);
        if (bent < 15)
            for (double y : {37.0, 43.0})
                member(pl.steel, column, o + M(x + 0.15, y, 8.6), o + M(x + 7.85, y, 8.6), M(0, 0, 1),
                       0.25 * m, 0.15 * m);
    }
}

void ground(plant& pl, const Vec3& o) {
    pen slab{level_concrete, c_concrete, {}};
    pen paving{level_paving, c_paving, {}};
    block(pl.civil, slab, o + M(-6, 10, -0.3), o + M(126, 50, 0));
    // Paving around the tanks, with openings for their foundations.
    std::vector<Vec3> outline = {o + M(8, 52, 0), o + M(70, 52, 0), o + M(70, 80, 0), o + M(8, 80, 0)};
    pl.civil.plate(
        paving, outline,
        {circle_polygon(o + M(25, 66, 0), 8.6 * m, 24), circle_polygon(o + M(52, 66, 0), 7.6 * m, 24)});
    // The tank bund.
    block(pl.civil, slab, o + M(7, 51, 0), o + M(71, 51.4, 1.2));
    block(pl.civil, slab, o + M(7, 80, 0), o + M(71, 80.4, 1.2));
    block(pl.civil, slab, o + M(7, 51, 0), o + M(7.4, 80.4, 1.2));
    block(pl.civil, slab, o + M(70.6, 51, 0), o + M(71, 80.4, 1.2));
}

// ---- Piping ----------------------------------------------------------------------------------------

void flange(shape_sink& f, const pen& p, const Vec3& at, const Vec3& dir, double r) {
    pen fp = p;
    fp.colour = c_flange;
    Vec3 d = base::normalized(dir) * (0.03 * m);
    f.cone(fp, at - d, r * 1.7, at + d, r * 1.7, true);
}

/// A pipe along the points, with an elbow at every corner (bend radius three pipe radii).
void route(shape_sink& f, const pen& p, const std::vector<Vec3>& pts, double r) {
    double bend = 3 * r;
    std::vector<Vec3> starts(pts.size()), ends(pts.size());
    starts.front() = ends.front() = pts.front();
    starts.back() = ends.back() = pts.back();
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        Vec3 d1 = base::normalized(pts[i] - pts[i - 1]), d2 = base::normalized(pts[i + 1] - pts[i]);
        double angle = std::acos(std::clamp(base::dot(d1, d2), -1.0, 1.0));
        if (angle < 1e-6) {
            starts[i] = ends[i] = pts[i]; // a straight run through the point needs no bend
            continue;
        }
        double t = bend * std::tan(angle / 2);
        starts[i] = pts[i] - d1 * t;
        ends[i] = pts[i] + d2 * t;
        Vec3 inward = base::normalized(d2 - d1 * base::dot(d1, d2));
        f.elbow(p, starts[i] + inward * bend, starts[i], d1, angle, r);
    }
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        f.cone(p, ends[i], r, starts[i + 1], r, false);
}

/// A gate valve of unit size: two body cones, a bonnet and a hand wheel, along x.
void define_valve(shape_sink& f) {
    f.begin_shared_cell("GATEVALVE");
    pen body{level_valves, c_valve, {}};
    f.cone(body, M(-0.25, 0, 0), 0.12 * m, M(0, 0, 0), 0.2 * m, false);
    f.cone(body, M(0, 0, 0), 0.2 * m, M(0.25, 0, 0), 0.12 * m, false);
    f.cone(body, M(0, 0, 0), 0.06 * m, M(0, 0, 0.6), 0.06 * m, true);
    f.disc(body, M(0, 0, 0.62), M(1, 0, 0), M(0, 1, 0), 0.22 * m);
    f.end_shared_cell();
}

/// A centrifugal pump with its motor on a base plate, pumping along +x.
void define_pump(shape_sink& f) {
    f.begin_shared_cell("PUMP");
    pen steel{level_pumps, c_steel, {}};
    pen casing{level_pumps, c_casing, {}};
    pen motor{level_pumps, c_motor, {}};
    block(f, steel, M(-0.6, -0.45, 0), M(2.2, 0.45, 0.12));
    f.cone(casing, M(0, -0.2, 0.55), 0.38 * m, M(0, 0.2, 0.55), 0.38 * m, true);
    f.cone(casing, M(0.1, 0, 0.55), 0.12 * m, M(0.9, 0, 0.55), 0.12 * m, true);
    f.cone(motor, M(1.0, 0, 0.55), 0.3 * m, M(2.0, 0, 0.55), 0.3 * m, true);
    f.cone(casing, M(0, 0, 0.9), 0.1 * m, M(0, 0, 1.3), 0.1 * m, false);
    f.end_shared_cell();
}

struct line_spec {
    const char* number;
    const char* service;
    double radius;
    int level, colour;
    double y, z;
    const char* insulation;
};

void piping(plant& pl, const Vec3& o, std::uint16_t tile) {
    const line_spec lines[] = {
        {"P-1001", "Crude feed", 0.15, level_process, c_process, 37.6, 5.3, ""},
        {"P-1002", "Column overhead", 0.2, level_process, c_process, 38.4, 5.35, "hot, 50 mm"},
        {"P-1003", "Reflux", 0.1, level_process, c_process, 39.1, 5.25, ""},
        {"P-1004", "Pump suction", 0.12, level_process, c_process, 39.8, 5.27, ""},
        {"P-1005", "Pump discharge", 0.1, level_process, c_process, 40.5, 5.25, ""},
        {"S-2001", "Steam 10 bar", 0.12, level_utility, c_steam, 41.3, 5.27, "hot, 80 mm"},
        {"W-3001", "Cooling water", 0.25, level_utility, c_utility, 42.3, 5.4, ""},
        {"F-4001", "Fire water ring", 0.2, level_utility, c_fire, 38.5, 8.75, ""},
        {"N-5001", "Nitrogen", 0.06, level_utility, c_utility, 40.0, 8.66, ""},
        {"A-6001", "Instrument air", 0.05, level_utility, c_utility, 41.0, 8.65, ""},
    };
    std::uint16_t n = 0;
    for (const line_spec& l : lines) {
        label_key key{1, ++n, tile, 0};
        pen p{l.level, l.colour, key};
        // Along the rack in spools of 24 m with flanged joints.
        for (int s = 0; s < 5; ++s) {
            Vec3 a = o + M(24.0 * s, l.y, l.z), b = o + M(24.0 * (s + 1), l.y, l.z);
            pl.piping.cone(p, a + M(0.03, 0, 0), l.radius * m, b - M(0.03, 0, 0), l.radius * m, false);
            if (s > 0) flange(pl.piping, p, a, {1, 0, 0}, l.radius * m);
        }
        std::string text = base::format("line_number: %s\nservice: %s\nsize: %d mm\n", l.number, l.service,
                                        int(std::lround(l.radius * 2000)));
        if (*l.insulation) text += base::format("insulation: %s\n", l.insulation);
        pl.labels.piping.emplace_back(key, text);
    }

    // Branches from the rack down to the equipment.
    pen valve{level_valves, c_valve, {}};
    auto branch = [&](int line, const std::vector<Vec3>& pts, double r, bool with_valve) {
        const line_spec& l = lines[line];
        pen p{l.level, l.colour, label_key{1, std::uint16_t(line + 1), tile, 0}};
        route(pl.piping, p, pts, r * m);
        Vec3 end = pts.back(), before = pts[pts.size() - 2];
        flange(pl.piping, p, end, end - before, r * m);
        if (with_valve) {
            Vec3 mid = (pts[1] + pts[2]) * 0.5;
            Vec3 d = base::normalized(pts[2] - pts[1]);
            pl.piping.shared_cell_instance(valve, "GATEVALVE", mid, std::atan2(d.y, d.x), r / 0.12);
        }
    };
    auto reducer = [&](int line, const Vec3& a, const Vec3& b, double r1, double r2) {
        const line_spec& l = lines[line];
        pen p{l.level, l.colour, label_key{1, std::uint16_t(line + 1), tile, 0}};
        pl.piping.cone(p, a, r1 * m, b, r2 * m, false);
    };
    // Feed to the first column: down from the rack, across and into its side.
    branch(
        0,
        {o + M(20, 37.6, 5.3), o + M(20, 33, 5.3), o + M(20, 26, 5.3), o + M(20, 26, 7), o + M(20, 22.1, 7)},
        0.15, true);
    // Overhead from the top of the second column up and over to the rack.
    branch(1,
           {o + M(36, 20, 15.6), o + M(36, 20, 17), o + M(36, 30, 17), o + M(36, 38.4, 17),
            o + M(36, 38.4, 5.35 + 0.6)},
           0.2, false);
    // Reflux into the drum end, through a reducer.
    branch(2,
           {o + M(56, 39.1, 5.25), o + M(56, 30, 5.25), o + M(66, 30, 5.25), o + M(66, 18, 5.25),
            o + M(66, 18, 4.6)},
           0.1, true);
    reducer(2, o + M(66, 18, 4.6), o + M(66, 18, 4.35), 0.1, 0.16);
    // Pump suctions and discharges.
    for (int k = 0; k < 4; ++k) {
        double x = 72 + 7.0 * k;
        branch(3,
               {o + M(x, 39.8, 5.27), o + M(x, 34, 5.27), o + M(x, 34, 1.0), o + M(x, 30.3, 1.0),
                o + M(x, 30.3, 0.9)},
               0.12, true);
        branch(4,
               {o + M(x + 0.9, 30, 0.55), o + M(x + 1.6, 30, 0.55), o + M(x + 1.6, 30, 3.0),
                o + M(x + 1.6, 40.5, 3.0), o + M(x + 1.6, 40.5, 5.25 - 0.3)},
               0.1, false);
    }
    // Tank lines up to the rack.
    for (double x : {25.0, 52.0}) {
        double r = 0.25;
        branch(6, {o + M(x, 57.7, 1.2), o + M(x, 50, 1.2), o + M(x, 50, 5.4), o + M(x, 42.3, 5.4)}, r, true);
    }
}

// ---- Equipment -------------------------------------------------------------------------------------

void tag(plant& pl, const Vec3& at, const std::string& text) {
    pen p{level_tags, c_text, {}};
    pl.equipment.text(p, at, M(1, 0, 0), M(0, 0, 1), 0.8 * m, text);
}

void column(plant& pl, const Vec3& o, double x, double y, double height, std::uint16_t number,
            std::uint16_t tile, const std::string& name, const std::string& service) {
    label_key key{2, number, tile, 0};
    pen p{level_vessels, c_vessel, key};
    double r = 1.5;
    pl.equipment.cone(p, o + M(x, y, 0), r * m, o + M(x, y, 2), r * m, false);
    pl.equipment.cone(p, o + M(x, y, 2), r * m, o + M(x, y, 2 + height), r * m, false);
    pl.equipment.dished_head(p, o + M(x, y, 2 + height), {0, 0, 1}, r * m, r / 2 * m);
    pl.equipment.dished_head(p, o + M(x, y, 2), {0, 0, -1}, r * m, r / 2 * m);
    // A platform ring under the top head, and one half way.
    pen grating{level_platforms, c_grating, {}};
    for (double z : {2 + height - 0.8, 2 + height / 2}) {
        std::vector<Vec3> outline = {o + M(x - 2.6, y - 2.6, z), o + M(x + 2.6, y - 2.6, z),
                                     o + M(x + 2.6, y + 2.6, z), o + M(x - 2.6, y + 2.6, z)};
        pl.steel.plate(grating, outline, {circle_polygon(o + M(x, y, z), (r + 0.1) * m, 20)});
    }
    tag(pl, o + M(x - 1.5, y - 3, 2 + height + 1.5), name);
    pl.labels.equipment.emplace_back(
        key, base::format("tag: %s\nservice: %s\ndesign_pressure: 12 bar\nmaterial: CS\n", name, service));
}

void equipment(plant& pl, const Vec3& o, std::uint16_t tile) {
    column(pl, o, 20, 20, 12, 1, tile, "C-101", "Crude column");
    column(pl, o, 36, 20, 14, 2, tile, "C-102", "Stabiliser");

    // A horizontal drum on two saddles.
    label_key drum_key{2, 3, tile, 0};
    pen drum{level_vessels, c_vessel, drum_key};
    pl.equipment.cone(drum, o + M(60, 18, 3), 1.2 * m, o + M(68, 18, 3), 1.2 * m, false);
    pl.equipment.dished_head(drum, o + M(68, 18, 3), {1, 0, 0}, 1.2 * m, 0.6 * m);
    pl.equipment.dished_head(drum, o + M(60, 18, 3), {-1, 0, 0}, 1.2 * m, 0.6 * m);
    pen concrete{level_concrete, c_concrete, {}};
    for (double x : {61.5, 66.5})
        block(pl.civil, concrete, o + M(x - 0.3, 17, 0), o + M(x + 0.3, 19, 2.0));
    tag(pl, o + M(61, 15.5, 5), "D-201");
    pl.labels.equipment.emplace_back(drum_key, "tag: D-201\nservice: Reflux drum\ndesign_pressure: 6 bar\n");

    // Storage tanks with cone roofs.
    const struct {
        double x, r, h;
        const char* name;
    } tanks[] = {{25, 8, 10, "T-301"}, {52, 7, 9, "T-302"}};
    std::uint16_t n = 4;
    for (const auto& t : tanks) {
        label_key key{2, n++, tile, 0};
        pen p{level_tanks, c_tank, key};
        pl.equipment.cone(p, o + M(t.x, 66, 0.2), t.r * m, o + M(t.x, 66, 0.2 + t.h), t.r * m, true);
        pl.equipment.cone(p, o + M(t.x, 66, 0.2 + t.h), t.r * m, o + M(t.x, 66, 1.4 + t.h), 0.4 * m, false);
        tag(pl, o + M(t.x - 2, 66 - t.r - 1, t.h + 2.5), t.name);
        pl.labels.equipment.emplace_back(key,
                                         base::format("tag: %s\nservice: Crude storage\ncapacity: %d m3\n",
                                                      t.name, int(pi * t.r * t.r * t.h)));
    }

    // Pumps under the rack.
    pen pump{level_pumps, c_casing, {}};
    for (int k = 0; k < 4; ++k) {
        double x = 72 + 7.0 * k;
        pl.equipment.shared_cell_instance(pump, "PUMP", o + M(x, 30, 0), 0, 1);
        tag(pl, o + M(x - 0.5, 28.5, 2.0), base::format("P-%d", 401 + k));
    }
}

// ---- Project files ---------------------------------------------------------------------------------

std::vector<std::uint8_t> text_label_file(const std::vector<std::pair<label_key, std::string>>& entries) {
    std::string out = "krl_file_type { 1 0 }\n";
    for (const auto& [k, text] : entries)
        out += base::format("lbl{ %u %u %u %u text{%s}}\n", k[0], k[1], k[2], k[3], text);
    return {out.begin(), out.end()};
}

std::vector<std::uint8_t> binary_label_file(const std::vector<std::pair<label_key, std::string>>& entries) {
    std::vector<std::uint8_t> out = {1, 0};
    auto u16 = [&](std::uint16_t v) {
        out.push_back(std::uint8_t(v & 0xFF));
        out.push_back(std::uint8_t(v >> 8));
    };
    for (const auto& [k, text] : entries) {
        for (std::uint16_t w : k)
            u16(w);
        std::string t = text;
        if (!t.empty() && t.back() == '\n') t.pop_back();
        u16(std::uint16_t(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

struct project_file {
    const char* name;
    const char* label;
    std::vector<std::pair<int, const char*>> levels;
};

const std::vector<project_file>& project_files() {
    static const std::vector<project_file> files = {
        {"civil.dgn", "", {{level_concrete, "Concrete"}, {level_paving, "Paving"}}},
        {"steel.dgn", "", {{level_structure, "Structural steel"}, {level_platforms, "Platforms"}}},
        {"piping.dgn",
         "piping.dgnI",
         {{level_process, "Process piping"}, {level_utility, "Utility piping"}, {level_valves, "Valves"}}},
        {"equipment.dgn",
         "equipment.lbl",
         {{level_vessels, "Vessels"},
          {level_tanks, "Tanks"},
          {level_pumps, "Pumps"},
          {level_tags, "Equipment tags"}}},
    };
    return files;
}

std::vector<std::uint8_t> control_file() {
    std::string out = "Panoscope_Control {\n";
    for (const project_file& f : project_files()) {
        out += base::format("  dgn { name {%s}", f.name);
        if (*f.label) out += base::format(" label {%s}", f.label);
        for (const auto& [level, text] : f.levels)
            out += base::format(" cat {%d text {%s}}", level, text);
        out += " }\n";
    }
    out += "  master_unit {m} sub_unit {mm} system {Plant grid}\n";
    out += "  background {30 42 56}\n}\n";
    return {out.begin(), out.end()};
}

std::vector<std::uint8_t> interface_file(const sample::box& area) {
    std::vector<std::uint8_t> out;
    auto real = [&](double v) {
        for (std::uint16_t w : base::double_to_dfloat(v)) {
            out.push_back(std::uint8_t(w & 0xFF));
            out.push_back(std::uint8_t(w >> 8));
        }
    };
    auto text = [&](const std::string& s, std::size_t width, char pad) {
        for (std::size_t i = 0; i < width; ++i)
            out.push_back(std::uint8_t(i < s.size() ? s[i] : pad));
    };
    auto i32 = [&](double v) {
        std::uint32_t u = std::uint32_t(std::int32_t(v));
        for (int b = 0; b < 4; ++b)
            out.push_back(std::uint8_t(u >> (8 * b)));
    };
    for (int k = 0; k < 9; ++k)
        real(k % 4 == 0 ? 1.0 : 0.0);
    for (int k = 0; k < 6; ++k)
        real(0.0);
    text("m", 2, '\0');
    text("mm", 2, '\0');
    text("East", 6, '\0');
    text("North", 6, '\0');
    text("Elev.", 6, '\0');
    text("Plant grid", 12, '\0');
    for (int a = 0; a < 3; ++a)
        i32(area.low[a]);
    for (int a = 0; a < 3; ++a)
        i32(area.high[a]);
    for (const project_file& f : project_files()) {
        text(f.name, 80, ' ');
        text(f.label, 80, ' ');
        out.push_back(std::uint8_t(f.levels.size()));
        out.push_back(0);
        for (const auto& [level, name] : f.levels) {
            text(name, std::string(name).size(), ' ');
            out.push_back(0);
            out.push_back(std::uint8_t(level));
        }
    }
    return out;
}

void build_unit(plant& pl, const Vec3& o, std::uint16_t tile) {
    ground(pl, o);
    rack(pl, o);
    piping(pl, o, tile);
    equipment(pl, o, tile);
}

void unit_title(plant& pl) {
    tag(pl, M(-4, 35, 10), "UNIT 100 - CRUDE DISTILLATION");
}

/// Three analyser shelters on plinths in front of the first unit, on a level of their own but in
/// the vessels' colour, so that one level and colour picks out these few elements alone.
void analyser_shelters(plant& pl) {
    pen p{level_analysers, c_vessel, {}};
    for (int k = 0; k < 3; ++k) {
        const double x = 103 + 6.0 * k;
        block(pl.equipment, p, M(x - 1.6, 6.4, 0), M(x + 1.6, 9.6, 0.4));
        block(pl.equipment, p, M(x - 1.4, 6.6, 0.4), M(x + 1.4, 9.4, 3.2));
    }
}

// ---- The drawing interchange file ------------------------------------------------------------------

/// The drawing's layers, one for each level, in DXF colour numbers near the sample's colours.
std::vector<sample::dxf_layer> dxf_layers() {
    return {
        {level_concrete, "CIVIL-CONCRETE", 253}, {level_paving, "CIVIL-PAVING", 251},
        {level_structure, "STEEL-STRUCTURE", 9}, {level_platforms, "STEEL-PLATFORMS", 42},
        {level_process, "PIPING-PROCESS", 105},  {level_utility, "PIPING-UTILITY", 163},
        {level_valves, "PIPING-VALVES", 14},     {level_vessels, "EQUIPMENT-VESSELS", 254},
        {level_tanks, "EQUIPMENT-TANKS", 7},     {level_pumps, "EQUIPMENT-PUMPS", 155},
        {level_tags, "EQUIPMENT-TAGS", 7},
    };
}

/// The sample's colour indexes as the nearest DXF colour numbers.
std::map<int, int> dxf_colours() {
    return {{c_process, 105}, {c_utility, 163}, {c_fire, 22},    {c_steam, 31},     {c_steel, 9},
            {c_grating, 42},  {c_vessel, 254},  {c_tank, 7},     {c_concrete, 253}, {c_motor, 165},
            {c_casing, 155},  {c_text, 7},      {c_flange, 117}, {c_valve, 14},     {c_paving, 251}};
}

/// The first unit of the plant as one drawing, all disciplines on their layers.
sample::dxf_file unit_drawing(const Vec3& view_target, const Vec3& eye_dir, double view_height) {
    sample::dxf_file dxf(dxf_layers(), dxf_colours(), m);
    plant pl{dxf, dxf, dxf, dxf, {}};
    define_valve(pl.piping);
    define_pump(pl.equipment);
    build_unit(pl, {}, 0);
    unit_title(pl);
    dxf.viewport(view_target, eye_dir, view_height);
    return dxf;
}

int usage() {
    std::fputs("usage: pn-sample DIR [--objects N]\n", stderr);
    return 2;
}

/// The master's settings: the built-in values, except a motion update time of a tenth of a second so
/// that the first walk through the plant is fluid, and key speeds for a unit of about 130 m by 75 m:
/// 8 m a second crosses it in about 17 s, and 20 degrees a second turn round in 9 s (the built-in
/// 1 m and 2 degrees a second would take over two minutes and a minute and a half).
std::vector<std::uint8_t> settings_file() {
    const std::string text = "PN Settings File Version 1.0\n"
                             "motion_update_time 0.1\n"
                             "keyboard_trans_scale 8\n"
                             "keyboard_rotate_scale 20\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return usage();
    std::string dir = argv[1];
    // An option in the place of the directory (such as --help) is a mistake, not a folder to fill.
    if (dir.empty() || dir.front() == '-') return usage();
    long long wanted = 0;
    if (argc == 4) {
        if (std::string(argv[2]) != "--objects") return usage();
        char* end = nullptr;
        wanted = std::strtoll(argv[3], &end, 10);
        if (!end || *end || wanted < 1) return usage();
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!dir.empty() && dir.back() != '/') dir += '/';

    // One unit first, to learn how many objects it makes.
    int per_unit = 0;
    {
        plant_files probe;
        define_valve(probe.piping);
        define_pump(probe.equipment);
        build_unit(probe.drawing, {}, 0);
        per_unit = probe.civil.expected_objects() + probe.steel.expected_objects() +
                   probe.piping.expected_objects() + probe.equipment.expected_objects();
    }
    long long units = wanted > 0 ? std::max<long long>(1, std::llround(double(wanted) / per_unit)) : 1;
    units = std::min<long long>(units, 65535);
    int columns = int(std::ceil(std::sqrt(double(units))));

    plant_files pl;
    sample::box extent;
    extent.add(Vec3{});
    const long long last_row = (units - 1) / columns;
    extent.add(M(unit_pitch_x * (columns - 1) + 125, unit_pitch_y * double(last_row) + 85, 20));
    Vec3 centre = (extent.low + extent.high) * 0.5;
    Vec3 eye_dir{0.55, -1.0, 0.65};
    double width = std::max(extent.high.x - extent.low.x, extent.high.y - extent.low.y) * 0.95;
    for (design_file* f : {&pl.civil, &pl.steel, &pl.piping, &pl.equipment}) {
        f->header(centre, eye_dir, width, sub_units_per_master, units_per_sub_unit, "m", "mm");
        f->colour_table(palette());
    }
    define_valve(pl.piping);
    define_pump(pl.equipment);
    for (long long u = 0; u < units; ++u) {
        const long long row = u / columns;
        Vec3 o = M(unit_pitch_x * double(u % columns), unit_pitch_y * double(row), 0);
        build_unit(pl.drawing, o, std::uint16_t(u));
    }
    unit_title(pl.drawing);
    analyser_shelters(pl.drawing);

    design_file master;
    master.header(centre, eye_dir, width, sub_units_per_master, units_per_sub_unit, "m", "mm");
    master.colour_table(palette());
    for (const project_file& f : project_files())
        master.attachment(f.name, "");

    const std::string view_file = sample::plant_view_file();
    const std::vector<std::uint8_t> view_file_bytes(view_file.begin(), view_file.end());
    const std::string sets = sample::plant_display_set_file(level_process, level_utility, level_valves,
                                                            level_structure, level_platforms);
    bool ok =
        write_file(dir + "civil.dgn", pl.civil.bytes()) && write_file(dir + "steel.dgn", pl.steel.bytes()) &&
        write_file(dir + "piping.dgn", pl.piping.bytes()) &&
        write_file(dir + "equipment.dgn", pl.equipment.bytes()) &&
        write_file(dir + "plant.dgn", master.bytes()) &&
        write_file(dir + "piping.dgnI", text_label_file(pl.drawing.labels.piping)) &&
        write_file(dir + "equipment.lbl", binary_label_file(pl.drawing.labels.equipment)) &&
        write_file(dir + "plant.pni", control_file()) &&
        write_file(dir + "plant.pvi", interface_file(extent)) &&
        write_file(dir + "plant.pvf", view_file_bytes) && write_file(dir + "plant.set", settings_file()) &&
        sample::write_sample_materials(dir, level_concrete, c_concrete, level_structure, c_steel, level_tanks,
                                       c_tank, level_process, c_process) &&
        write_file(dir + "plant.dst", std::vector<std::uint8_t>(sets.begin(), sets.end()));
    if (!ok) return 1;

    // The drawing holds the first unit only, however many the design files repeat.
    const Vec3 unit_centre = M(62, 45, 8);
    const sample::dxf_file dxf = unit_drawing(unit_centre, eye_dir, 100 * m);
    const std::string dxf_text = dxf.contents();
    if (!write_file(dir + "unit.dxf", std::vector<std::uint8_t>(dxf_text.begin(), dxf_text.end()))) return 1;
    long long total = pl.civil.expected_objects() + pl.steel.expected_objects() +
                      pl.piping.expected_objects() + pl.equipment.expected_objects();
    std::printf("civil.dgn %d\nsteel.dgn %d\npiping.dgn %d\nequipment.dgn %d\nunits %lld\nobjects %lld\n",
                pl.civil.expected_objects(), pl.steel.expected_objects(), pl.piping.expected_objects(),
                pl.equipment.expected_objects(), units, total);
    long long dxf_total = 0;
    for (const auto& [kind, n] : dxf.expected_objects()) {
        std::printf("unit.dxf.%s %lld\n", kind.c_str(), n);
        dxf_total += n;
    }
    std::printf("unit.dxf %lld\n", dxf_total);
    return 0;
}
