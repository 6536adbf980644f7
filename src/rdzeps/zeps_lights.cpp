// Light cells and light texts.
#include "rdzeps/zeps_lights.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "rdzeps/zeps_motion.hpp"
#include "rdzeps/zeps_state.hpp"
#include "rdzeps/zeps_text_scan.hpp"

namespace {

// Turns light cells and light texts into zeps_light records kept in the owning file's list, and
// later gives them out in two ways. Both readers push the new light to the front of that list and
// leave parametric motion unapplied. The two output functions walk the chain from a given file,
// drop lights whose level is off in view 0 and apply the motion to copies, so the stored lights
// stay unmoved between calls. One passes cell lights to an installed callback; the other returns
// render-ready copies of cell and text lights, with an optional sun first.
constexpr int cell_colour_word = 20;
/// Widest spot cone and sharpest spot fall-off a light text may give.
constexpr double spot_angle_max_degrees = 170.0;
constexpr std::int64_t spot_exponent_max = 127;
constexpr int cell_level_bitmap = 22;
constexpr int cell_origin = 56;
constexpr int cell_light_type = zeps_light_type::cell | zeps_light_type::r2 | zeps_light_type::point;

// Empty until light_callback_set installs something, so callers test it before the call.
zeps_light_callback& callback() {
    static zeps_light_callback cb;
    return cb;
}

// The lowest bit set in the cell's level bitmap wins: level 17 is bit 16, hence bit 0 of word 23.
// With no bit set for levels 1 to 63, the element's own level counts.
int cell_level(const zeps_element& e) {
    for (int level = 1; level <= 63; ++level) {
        int bit = level - 1;
        if (e.word(cell_level_bitmap + bit / 16) & (1u << (bit % 16))) return level;
    }
    return e.level();
}

// A Radix-50 code as a colour component: digits their value, letters A-F 10-15, a space 9,
// everything else 15; the component is that squared.
double rad50_component(int code) {
    // Code 3, the letter C, becomes 12 and so 144; the largest component is 225.
    int v = code >= 30 ? code - 30 : code + 9;
    v = std::clamp(v, 0, 15);
    return double(v * v);
}

bool level_shown(const zeps_light& l, const zeps_file& f) {
    // Level 0 shares the last bit of the second mask with level 64; level 33 is that mask's bit 0.
    // A level above 64 would shift too far.
    int i = l.level < 1 ? 63 : l.level - 1;
    if (i < 32) return (f.view0_levels_1_32() >> i) & 1u;
    return (f.view0_levels_33_64() >> (i - 32)) & 1u;
}

bool starts_with(std::string_view s, std::size_t p, std::string_view k) {
    // substr throws when p lies beyond the end, so the cursor must stay at or below the text's
    // size; exactly at the end it yields no match.
    return s.substr(p, k.size()) == k;
}

// Continues behind the first ')' after position p, or at p when there is none.
std::size_t after_close(std::string_view s, std::size_t p) {
    auto c = s.find(')', p);
    return c == std::string_view::npos ? p : c + 1;
}

std::vector<const zeps_file*> chain_from(const zeps_file& f) {
    const auto& chain = zeps_file_chain();
    std::vector<const zeps_file*> out;
    auto it = std::find(chain.begin(), chain.end(), &f);
    // A file outside the chain stands alone. Otherwise the list runs from the file to the chain's
    // end, so starting at the master takes in every file.
    if (it == chain.end()) {
        out.push_back(&f);
        return out;
    }
    for (; it != chain.end(); ++it)
        out.push_back(*it);
    return out;
}

} // namespace

std::shared_ptr<zeps_light> zeps_read_light_cell(const zeps_element& e, zeps_file& f) {
    auto l = std::make_shared<zeps_light>();
    int level = cell_level(e);
    std::array<base::Vec3, 2> v = {zeps_int_point_minus_origin(e, cell_origin), {}};
    base::Vec3 lo{double(zeps_range_value(e.word(2), e.word(3))),
                  double(zeps_range_value(e.word(4), e.word(5))),
                  double(zeps_range_value(e.word(6), e.word(7)))};
    base::Vec3 hi{double(zeps_range_value(e.word(8), e.word(9))),
                  double(zeps_range_value(e.word(10), e.word(11))),
                  double(zeps_range_value(e.word(12), e.word(13)))};
    // The radius is half the diagonal of the cell's range: extents of 200, 200 and 100 have a
    // diagonal of 300 and give 150. It travels as an x component so that the transform scales it
    // along with the origin.
    v[1] = {base::length(hi - lo) / 2, 0, 0};
    static constexpr char kinds[] = {'o', 's'};
    // Parametric motion is applied when lights are handed on, not here.
    auto saved = std::move(f.motion_table);
    f.motion_table.clear();
    zeps_transform_values(f, v, kinds, level);
    // The table must be back before lights are given out, since both output functions test it to
    // decide whether motion applies.
    f.motion_table = std::move(saved);
    std::uint16_t w = e.word(cell_colour_word);
    // Three base-40 codes share the word: 1683 splits into 1, 2 and 3, which give the components
    // 100, 121 and 144.
    int c1 = w / 1600, c2 = (w / 40) % 40, c3 = w % 40;
    l->location = v[0];
    l->radius = v[1].x;
    l->colour = {rad50_component(c1), rad50_component(c2), rad50_component(c3)};
    l->level = level;
    l->type = cell_light_type;
    l->name = "oldlight";
    l->radius_squared = l->radius * l->radius;
    // The list and the caller share this one object, so a later change through the returned
    // pointer shows in the list.
    f.lights.push_front(l);
    return l;
}

std::shared_ptr<zeps_light> zeps_parse_light_text(zeps_file& f, int level, const base::Vec3& location,
                                                  const base::Vec3& direction, double radius,
                                                  std::string_view text) {
    auto l = std::make_shared<zeps_light>();
    l->location = location;
    l->direction = direction;
    l->radius = radius;
    l->level = level;
    l->colour = {1, 1, 1};
    l->reference_number = f.reference_number;
    l->type = zeps_light_type::point;
    double intensity = 1.0;
    std::string s(text);
    std::size_t p = 0;
    // The prefix is optional; without it the first word is already the name.
    if (starts_with(s, 0, "$rlwlight")) p = 9;
    auto skip_blanks = [&] {
        while (p < s.size() && s[p] == ' ')
            ++p;
    };
    auto skip_word = [&] {
        while (p < s.size() && s[p] != ' ')
            ++p;
    };
    skip_blanks();
    std::size_t b = p;
    skip_word();
    // The first word is the name even when it looks like a keyword. A long name is cut, but the
    // cursor has passed the whole word.
    l->name = s.substr(b, std::min(p - b, zeps_light_name_max));
    // Consumes a keyword that starts at the cursor.
    auto take = [&](std::string_view keyword) {
        if (!starts_with(s, p, keyword)) return false;
        p += keyword.size();
        return true;
    };
    // Each round consumes a keyword or skips an unknown word, so the cursor always advances and
    // the loop ends. Keywords match as prefixes and may come in any order.
    while (skip_blanks(), p < s.size()) {
        if (take("intensity(")) {
            zeps_text_scan scan{s, p};
            if (auto v = scan.real()) intensity = *v;
            p = after_close(s, p);
        } else if (take("spot(")) {
            zeps_text_scan scan{s, p};
            const std::optional<double> read_angle = scan.real();
            // The exponent is looked for only after a readable angle; whatever is missing becomes
            // 0.
            const std::optional<std::int64_t> exponent = read_angle ? scan.integer() : std::nullopt;
            const double angle = std::clamp(read_angle.value_or(0.0), 0.0, spot_angle_max_degrees);
            l->angle = angle * std::numbers::pi / 180;
            // Clamped while still 64 bits wide, so that a huge number cannot wrap when narrowed to
            // int.
            l->exponent = int(std::clamp<std::int64_t>(exponent.value_or(0), 0, spot_exponent_max));
            l->type = (l->type | zeps_light_type::spot) & ~zeps_light_type::point;
            p = after_close(s, p);
        } else if (take("vector")) {
            l->type = (l->type | zeps_light_type::directional) & ~zeps_light_type::point;
        } else if (take("ambient")) {
            l->type =
                ((l->type | zeps_light_type::ambient) & ~zeps_light_type::point) | zeps_light_type::no_shadow;
        } else if (take("r1")) {
            l->type |= zeps_light_type::r1;
        } else if (take("r2")) {
            l->type |= zeps_light_type::r2;
        } else if (take("noshadow")) {
            l->type |= zeps_light_type::no_shadow;
        } else if (take("color(")) {
            // Components that cannot be read stay white.
            double c[3] = {1, 1, 1};
            zeps_text_scan scan{s, p};
            for (double& component : c) {
                const auto v = scan.real();
                if (!v) break;
                component = *v;
            }
            l->colour = {std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0)};
            p = after_close(s, p);
        } else if (take("levels(")) {
            // A list replaces both maps, so only the levels named here remain. Level 33 sets bit 0
            // of the high map; 0 or an unreadable word sets its bit 31, the same as level 64.
            l->level_map_low = l->level_map_high = 0;
            for (;;) {
                skip_blanks();
                if (p >= s.size() || s[p] == ')') break;
                long v = std::strtol(s.c_str() + p, nullptr, 10);
                if (v >= 1 && v <= 32)
                    l->level_map_low |= 1u << (v - 1);
                else if (v >= 33 && v <= 64)
                    l->level_map_high |= 1u << (v - 33);
                else
                    l->level_map_high |= 0x80000000u;
                skip_word();
            }
        } else {
            skip_word();
        }
    }
    // Applied after the loop, so the order of color and intensity does not matter. The product is
    // not clamped: 0.5 at intensity 3 gives 1.5.
    l->colour = l->colour * intensity;
    f.lights.push_front(l);
    return l;
}

void zeps_free_lights(zeps_file& f) {
    f.lights.clear();
}

void light_callback_set(zeps_light_callback cb) {
    callback() = std::move(cb);
}

void zeps_hand_on_lights(const zeps_file& file) {
    for (const zeps_file* f : chain_from(file)) {
        for (const auto& l : f->lights) {
            // Cell colours are whole numbers, which the int conversion below keeps; the fractions
            // of text lights would be cut to 0.
            if (!level_shown(*l, *f) || !(l->type & zeps_light_type::cell)) continue;
            std::array<base::Vec3, 2> v = {l->location, {l->radius, 0, 0}};
            static constexpr char kinds[] = {'p', 's'};
            if (!f->motion_table.empty()) zeps_motion_apply(f->reference_number, l->level, v, kinds);
            if (callback())
                callback()(l->level, v[0], v[1].x, int(l->colour.x) * 100, int(l->colour.y) * 100,
                           int(l->colour.z) * 100, f->reference_number);
        }
    }
}

std::vector<zeps_light> zeps_render_lights(const zeps_file& file, const base::Vec3* sun) {
    std::vector<zeps_light> out;
    for (const zeps_file* f : chain_from(file)) {
        for (const auto& l : f->lights) {
            if (!level_shown(*l, *f)) continue;
            zeps_light c = *l;
            c.reference_number = f->reference_number;
            if (!f->motion_table.empty()) {
                std::array<base::Vec3, 3> v = {c.location, c.direction, {c.radius, 0, 0}};
                static constexpr char kinds[] = {'p', 'u', 's'};
                zeps_motion_apply(c.reference_number, c.level, v, kinds);
                c.location = v[0];
                c.direction = v[1];
                c.radius = v[2].x;
            }
            // The angle spans the full cone, so the cosine is taken of its half: 60 degrees gives
            // about 0.866.
            c.cone_cosine = std::cos(c.angle / 2);
            // Computed after the motion, which may have scaled the radius; text lights have no
            // squared radius set before this.
            c.radius_squared = c.radius * c.radius;
            c.working = {};
            out.push_back(std::move(c));
        }
    }
    // Lists hold the newest light first, so this puts each file's lights oldest first and the
    // files in reverse chain order, the master's last.
    std::reverse(out.begin(), out.end());
    if (sun) {
        zeps_light s;
        // A zero vector has no direction to normalize and stays zero. Otherwise the sign flips: a
        // sun at (0, 0, 2) shines along (0, 0, -1).
        s.direction = *sun == base::Vec3{} ? base::Vec3{} : -base::normalized(*sun);
        s.colour = {1, 1, 1};
        s.type = zeps_light_type::sun | zeps_light_type::directional;
        s.name = "sun";
        // Inserted after the reversal so that the sun, when given, is at index 0.
        out.insert(out.begin(), s);
    }
    return out;
}
