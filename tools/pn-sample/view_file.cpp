// The sample plant's saved views: what a user would keep after walking round the unit once.
#include "view_file.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "base/format.hpp"

namespace sample {
namespace {

/// Design units per metre and per millimetre, as the design files' headers give them.
constexpr std::int64_t units_per_metre = 10000;
constexpr std::int64_t units_per_millimetre = 10;
constexpr double pi = std::numbers::pi;

/// Working-unit text of a distance in metres: "m", "m:mm" or "m:mm:units".
std::string metres(double value) {
    // Rounding to whole design units comes before the split, so a carry reaches the metres:
    // 1.99999 becomes 20000 units and prints as "2".
    std::int64_t v = std::llround(value * units_per_metre);
    // The parts are taken from the magnitude and the sign is written once in front. Otherwise -0.5
    // would lose its sign in the zero metres; it prints as "-0:500".
    std::int64_t a = std::llabs(v);
    // 12.3456 m is 123456 units, which split into 12 m, 345 mm and 6 units and print as
    // "12:345:6".
    std::int64_t m = a / units_per_metre, mm = a % units_per_metre / units_per_millimetre,
                 rest = a % units_per_millimetre;
    const char* sign = v < 0 ? "-" : "";
    // Left-over units need the millimetre field even when it is zero, so this case is tested
    // first: 1.0003 gives "1:0:3". The fields are counts, not decimals, and carry no leading
    // zeros: 2.05 gives "2:50".
    if (rest != 0) return base::format("%s%d:%d:%d", sign, m, mm, rest);
    if (mm != 0) return base::format("%s%d:%d", sign, m, mm);
    return base::format("%s%d", sign, m);
}

struct point {
    double east, north, elevation; ///< metres
};

std::string point_line(const char* key, const point& p) {
    // The text has north before east, while point holds east first.
    return base::format("%s %s N %s E %s El.\n", key, metres(p.north), metres(p.east), metres(p.elevation));
}

struct main_view {
    const char* name;
    // 0 for the standing views; the tour gives increasing frame numbers instead.
    int frame;
    point eye, centre;
    double cone = 60;
};

std::string view_block(const main_view& v) {
    // An empty name still takes up its line, so the lines after it keep their places.
    std::string out = base::format("\n<View>\n%s\nnum %d\n", v.name, v.frame);
    out += point_line("eye", v.eye);
    out += point_line("center", v.centre);
    out += "view_shaded 1\ntags_displayed 1\nactive_tag_only 0\n";
    out += base::format("persp_angle %.5g\n", v.cone);
    out += "sun_horiz_angle 135\nsun_vert_angle 50\nsun_north 0\nambient 25\nbrightness 1\n";
    out += "near_clip 0\nfar_clip 0\naspect_h_to_v 1.3333\nbackgrnd_color 0.12549 0.18824 0.28235\n";
    out += "display_quality full\nstereo_eye_sep 0\nstereo_focal_dist 0\n";
    return out;
}

std::string plan_block(const char* name, const point& centre, double width) {
    std::string out = base::format("\n<View>\n%s\nwidth %s\n", name, metres(width));
    out += point_line("center", centre);
    out += "stereo_eye_sep 0\nstereo_focal_dist 0\n";
    return out;
}

// The groups of main views are written with kind 0 and the group of plan areas with kind 1; the
// blocks that follow must suit the kind.
std::string group_header(int kind, const char* name, const char* description) {
    return base::format("\n\n[GROUP]\n%d %s\n%s\n", kind, name, description);
}

} // namespace

std::string plant_view_file() {
    const point unit_centre{62.5, 42.5, 4};
    std::string out = "Panoscope View File Version 1.0\n";

    out += group_header(0, "Plant views", "Places worth\na second look.");
    const main_view places[] = {
        {"Overview", 0, {150, -60, 60}, unit_centre, 60}, {"Pipe rack", 0, {-18, 40, 11}, {60, 40, 8}, 50},
        {"Pumps", 0, {38, 22, 4}, {50, 30, 1}, 70},       {"Drum D-201", 0, {54, 8, 7}, {64, 18, 3}, 60},
        {"Tank farm", 0, {62, 40, 18}, {62, 66, 5}, 65},
    };
    for (const auto& v : places) {
        out += view_block(v);
        // The first view is recognised by its address, which works because the loop variable is a
        // reference to the array element and not a copy.
        if (&v == &places[0])
            out +=
                "\n<View Comment>\nThe whole unit from the south-east,\nrack in the middle, tanks behind.\n";
    }

    out += group_header(0, "Plant tour", "Once round the unit,\na keyframe every\n40 frames.");
    const int stops = 6;
    const double radius = 105, height = 32;
    // The bound is inclusive: seven keyframes, at frames 1, 41 and so on to 241, and the last one
    // repeats the first position to close the round.
    for (int k = 0; k <= stops; ++k) {
        // Starts due south of the centre and turns anticlockwise by 60 degrees a stop. Stop 0 has
        // its eye at east 62.5, north -62.5; stop 1, at -30 degrees, is near east 153.4, north
        // -10. The height alternates between 32 and 40 m, and as the number of stops is even the
        // last height equals the first.
        double a = -pi / 2 + 2 * pi * k / stops;
        main_view v{"",
                    1 + 40 * k,
                    {unit_centre.east + radius * std::cos(a), unit_centre.north + radius * std::sin(a),
                     height + (k % 2 ? 8 : 0)},
                    unit_centre,
                    60};
        std::string name = k == 0 ? "start" : k == stops ? "back at the start" : base::format("stop %d", k);
        // v.name merely points into name, which has to stay alive and unchanged until view_block
        // has copied the text.
        v.name = name.c_str();
        out += view_block(v);
    }

    out += group_header(1, "Plan areas", "");
    out += plan_block("Whole unit", {62.5, 42.5, 0}, 150);
    out += plan_block("Tank farm", {60, 66, 0}, 60);
    out += plan_block("Pump row", {50, 30, 0}, 40);
    return out;
}

} // namespace sample
