/*
 * Builds a design file in memory as one growing list of 16-bit words, and counts the display
 * objects it should load as. A simple primitive fills an element after its 18 leading words, and
 * put seals and appends it; a primitive made of parts first seals its members with finish_members,
 * then put_complex writes the header with a total length and the members behind it. Calls are
 * appended in the order they are made, so that order is the file's order. Between
 * begin_shared_cell and end_shared_cell, cell_start_ makes put treat what it writes as part of the
 * definition. At the end bytes turns the words into bytes.
 */
#include "encoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/atomic_file.hpp"
#include "base/dfloat.hpp"

namespace sample {

namespace {

constexpr double pi = std::numbers::pi;
// Fractions up to 1.0 (quaternion parts, knots, weights) are stored as 32-bit integers with 1.0 at
// the largest positive value, so 0.5 becomes 1073741823 after truncation.
constexpr double unit_scale = 2147483647.0;
/// Arc angles are stored in 1/360000 degree.
constexpr double angle_units_per_radian = 360000.0 * 180.0 / pi;
/// Text sizes are stored as multiples of this.
constexpr double text_size_unit = 0.006;

// Type codes go into the high byte of an element's word 0, above the level.
constexpr int type_cell = 2;
constexpr int type_colour_table = 5;
constexpr int type_shape = 6;
constexpr int type_design_header = 9;
constexpr int type_ellipse = 15;
constexpr int type_arc = 16;
constexpr int type_text = 17;
constexpr int type_surface = 18;
constexpr int type_solid = 19;
constexpr int type_pole_row = 21;
constexpr int type_cone = 23;
constexpr int type_bspline_surface = 24;
constexpr int type_knots = 26;
constexpr int type_weights = 28;
constexpr int type_shared_cell_def = 34;
constexpr int type_shared_cell = 35;

// complex_bit belongs in word 0. The two property constants and rule_class belong in the
// properties word, 16, and the remaining flags in words particular to one element type.
constexpr std::uint16_t complex_bit = 0x0080;
constexpr std::uint16_t property_attributes = 0x0800;
constexpr std::uint16_t property_bit15 = 0x8000;
constexpr std::uint16_t rule_class = 1;
constexpr std::uint16_t surface_of_revolution = 8;
constexpr std::uint16_t cone_without_discs = 0x8000;
constexpr std::uint16_t bspline_rational = 0x0040;
constexpr std::uint16_t view_displayed = 0x0080;
constexpr std::uint16_t attachment_displayed = 0x0002;

// Truncates towards zero and clamps at the 32-bit limits, since converting an out-of-range double
// to an integer is undefined. -2.7 gives -2, which is why ranges are floored or ceiled before they
// come here.
std::int32_t to_i32(double v) {
    double t = std::trunc(v);
    return t <= -2147483648.0 ? INT32_MIN : t >= 2147483647.0 ? INT32_MAX : std::int32_t(t);
}

/// The stored quaternion of an orientation whose first and second axes are u and v.
std::array<std::int32_t, 4> quaternion(const Vec3& u_in, const Vec3& v_in) {
    // Only u keeps its given direction. v is rebuilt from n and u, so v_in may be of any length
    // and need not be square to u, but it must not be parallel to u, as the two would then span no
    // plane.
    Vec3 u = base::normalized(u_in);
    Vec3 n = base::normalized(base::cross(u, v_in));
    Vec3 v = base::cross(n, u);
    // B has the axes as columns; the file keeps the conjugate of B's quaternion.
    double m[3][3] = {{u.x, v.x, n.x}, {u.y, v.y, n.y}, {u.z, v.z, n.z}};
    // Each branch divides by four times the component it takes from the square root, and the tests
    // pick a branch where that component is not close to zero. The identity has trace 3, so s = 4
    // and w = 1; a half turn about x has trace -1 and takes the second branch, with s = 4, x = 1
    // and w = 0.
    double w, x, y, z;
    double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // The order is w, x, y, z, and negating the last three forms the conjugate. The identity is
    // stored as 2147483647, 0, 0, 0.
    return {to_i32(w * unit_scale), to_i32(-x * unit_scale), to_i32(-y * unit_scale),
            to_i32(-z * unit_scale)};
}

/// A vector perpendicular to a.
Vec3 perpendicular(const Vec3& a) {
    // Expects a unit vector. Z is the helper axis unless a runs nearly along it, where the cross
    // product would shrink towards zero. For a = (0, 0, 1) the helper is X and the result (0, 1,
    // 0).
    Vec3 t = std::fabs(a.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    return base::normalized(base::cross(a, t));
}

// Works on one channel from 0 to 255. Both ends stay where they are, and the middle is raised: 128
// is stored as 191.
std::uint16_t stored_gamma(std::uint32_t c) {
    // The reader raises stored bytes to the power 2.4; store the inverse so the colour reads back.
    double v = 255.0 * std::pow(double(c) / 255.0, 1.0 / 2.4);
    return std::uint16_t(std::clamp(int(std::lround(v)), 0, 255));
}

} // namespace

// A new box is inverted, with low at 1e300 and high at -1e300, so the first point sets both
// corners. Code that asks whether a box is empty tests low.x > high.x.
void box::add(const Vec3& p) {
    for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], p[a]);
        high[a] = std::max(high[a], p[a]);
    }
}
void box::add(const Vec3& c, double r) {
    add(c - Vec3{r, r, r});
    add(c + Vec3{r, r, r});
}
// Along each axis a circle reaches r times the sine of the angle between that axis and the normal.
// With the normal along z the half size is (r, r, 0). The max keeps a rounding error from putting
// a negative number under the root.
void box::add_circle(const Vec3& c, const Vec3& normal, double r) {
    Vec3 n = base::normalized(normal);
    Vec3 half{r * std::sqrt(std::max(0.0, 1 - n.x * n.x)), r * std::sqrt(std::max(0.0, 1 - n.y * n.y)),
              r * std::sqrt(std::max(0.0, 1 - n.z * n.z))};
    add(c - half);
    add(c + half);
}
void box::add(const box& b) {
    // Adding the inverted corners of an empty box would stretch this one to 1e300 both ways.
    // Members without points, such as knots and weights, reach this case through finish_members.
    if (b.low.x > b.high.x) return; // empty
    add(b.low);
    add(b.high);
}

/// One element: words from 0, with helpers for the stored forms.
struct design_file::element {
    // The words so far. finish writes words 1 to 16 over their zeros, so data pushed after
    // construction starts at word 18.
    std::vector<std::uint16_t> w;
    box range;
    // When set, finish appends these words after the element's own data.
    std::optional<label_key> key;
    std::uint16_t properties = 0;

    // Only the low six bits of the level and the low eight of the colour are kept. Type 23 on
    // level 5 gives a word 0 of 0x1705.
    element(int type, int level, int colour) : w(18, 0) {
        w[0] = std::uint16_t((type << 8) | (level & 0x3F));
        w[17] = std::uint16_t((colour & 0xFF) << 8);
    }
    void word(std::uint16_t v) { w.push_back(v); }
    // High word first: 0x00012345 becomes 0x0001, 0x2345.
    void i32(std::int32_t v) {
        w.push_back(std::uint16_t(std::uint32_t(v) >> 16));
        w.push_back(std::uint16_t(std::uint32_t(v) & 0xFFFF));
    }
    // The opposite word order to i32, which shared_cell_instance needs for its origin.
    void i32_low_first(std::int32_t v) {
        w.push_back(std::uint16_t(std::uint32_t(v) & 0xFFFF));
        w.push_back(std::uint16_t(std::uint32_t(v) >> 16));
    }
    void real(double v) {
        for (std::uint16_t x : base::double_to_dfloat(v))
            w.push_back(x);
    }
    // Stores the point as three reals and also widens the range by it. A caller with a radius must
    // widen the range further itself.
    void point(const Vec3& p) {
        for (int a = 0; a < 3; ++a)
            real(p[a]);
        range.add(p);
    }
    // As point, but the coordinates are truncated to whole design units, while the range takes the
    // untruncated point.
    void ipoint(const Vec3& p) {
        for (int a = 0; a < 3; ++a)
            i32(to_i32(p[a]));
        range.add(p);
    }
    void orientation(const Vec3& u, const Vec3& v) {
        for (std::int32_t q : quaternion(u, v))
            i32(q);
    }
    // Sign and magnitude, not two's complement: the top bit marks a negative angle and the other
    // 31 hold its size. -90 degrees is 32400000 (90 times 360000), up to truncation, with the top
    // bit set.
    void angle(double radians) {
        std::uint32_t mag =
            std::uint32_t(std::min(std::fabs(radians) * angle_units_per_radian, 2147483647.0));
        std::uint32_t v = radians < 0 ? (mag | 0x80000000u) : mag;
        w.push_back(std::uint16_t(v >> 16));
        w.push_back(std::uint16_t(v & 0xFFFF));
    }
    // The first character of a pair takes the low byte, so the text reads in order once bytes
    // writes low bytes first: "AB" becomes 0x4241. Text shorter than the width is padded with
    // zeros and longer text is cut. The width should be even, as whole words are written.
    void chars(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; i += 2) {
            std::uint8_t a = i < s.size() ? std::uint8_t(s[i]) : 0;
            std::uint8_t b = i + 1 < s.size() ? std::uint8_t(s[i + 1]) : 0;
            w.push_back(std::uint16_t(a | (b << 8)));
        }
    }
    void set_i32(std::size_t at, std::int32_t v) {
        w[at] = std::uint16_t(std::uint32_t(v) >> 16);
        w[at + 1] = std::uint16_t(std::uint32_t(v) & 0xFFFF);
    }
    void set_real(std::size_t at, double v) {
        base::DFloatWords d = base::double_to_dfloat(v);
        std::copy(d.begin(), d.end(), w.begin() + std::ptrdiff_t(at));
    }
    /// Seals the element: linkage, attribute index, properties, range, words to follow.
    void finish(bool member) {
        // Call once per element, after its data is complete: a second call would append the key
        // again.
        if (member) w[0] |= complex_bit;
        // Taken before the key is appended, so it marks where the data ends and the key begins.
        std::size_t attributes = w.size();
        if (key) {
            properties |= property_attributes;
            for (std::uint16_t k : *key)
                w.push_back(k);
        }
        // Word 1 counts the words after itself, key included, while word 15 gives the same value
        // with or without a key. A 40-word element stores 38 and 24; with a four-word key it
        // stores 42 and 24.
        w[1] = std::uint16_t(w.size() - 2);
        w[15] = std::uint16_t(key ? attributes - 16 : w.size() - 2 - 14);
        w[16] = properties;
        box r = range;
        // An element without points gets a zero range instead of the inverted box.
        if (r.low.x > r.high.x) r.low = r.high = Vec3{};
        for (int a = 0; a < 3; ++a) {
            // Flipping the top bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF
            // and 0 becomes 0x80000000. Rounding low down and high up keeps the whole shape inside
            // the stored box.
            std::uint32_t lo = std::uint32_t(to_i32(std::floor(r.low[a]))) ^ 0x80000000u;
            std::uint32_t hi = std::uint32_t(to_i32(std::ceil(r.high[a]))) ^ 0x80000000u;
            w[2 + 2 * a] = std::uint16_t(lo >> 16);
            w[3 + 2 * a] = std::uint16_t(lo & 0xFFFF);
            w[8 + 2 * a] = std::uint16_t(hi >> 16);
            w[9 + 2 * a] = std::uint16_t(hi & 0xFFFF);
        }
    }
};

// While a shared cell is open, what is written here is a component: it gets the complex bit and is
// left out of elements_.
void design_file::put(element& e, bool member) {
    e.finish(member || cell_start_.has_value());
    words_.insert(words_.end(), e.w.begin(), e.w.end());
    if (!member && !cell_start_) ++elements_;
}

// Members have to be sealed before the header, because the header needs both their final word
// count and their ranges.
std::size_t design_file::finish_members(element& header, std::vector<element>& members) {
    std::size_t member_words = 0;
    for (element& m : members) {
        m.finish(true);
        member_words += m.w.size();
        header.range.add(m.range);
    }
    return member_words;
}

void design_file::put_complex(element& header, const std::vector<element>& members,
                              std::size_t member_words) {
    // Counts the words after word 18 to the end of the last member. A key is not yet in header.w,
    // since put appends it below, so its four words are added here. A 21-word header without a key
    // gives 2 plus the member words. The sum is kept in 16 bits, which bounds the size of a
    // complex element.
    header.w[18] = std::uint16_t(member_words + (header.w.size() - 2) - 17 + (header.key ? 4 : 0));
    put(header);
    for (const element& m : members)
        words_.insert(words_.end(), m.w.begin(), m.w.end());
}

// Appends the header directly instead of through put, so it is not counted in elements_. It
// belongs before the other elements.
void design_file::header(const Vec3& target, const Vec3& eye_dir, double width, int sub_per_master,
                         int units_per_sub, const std::string& master_name, const std::string& sub_name) {
    element e(type_design_header, 8, 0);
    e.w.resize(768, 0);
    e.w[0] = 0x09C8;
    // z points from the target to the eye, x to the right and y up. An eye_dir of (0, -1, 0) gives
    // x = (1, 0, 0) and y = (0, 0, 1). eye_dir must not be vertical, since its cross product with
    // world Z would be zero.
    Vec3 z = base::normalized(eye_dir);
    Vec3 x = base::normalized(base::cross(Vec3{0, 0, 1}, z));
    Vec3 y = base::cross(z, x);
    double height = width * 884.0 / 1184.0;
    Vec3 extent{width, height, width};
    // The view's origin is its low corner; the loader centres the global origin on it.
    Vec3 half = x * (extent.x / 2) + y * (extent.y / 2) + z * (extent.z / 2);
    Vec3 origin = target - half;
    // Offsets written as a division by two are byte offsets turned into word indexes.
    std::size_t v = 46 / 2;
    e.w[v] = view_displayed;
    for (std::size_t k = 1; k <= 4; ++k)
        e.w[v + k] = 0xFFFF;
    for (std::size_t a = 0; a < 3; ++a) {
        e.set_i32(v + 5 + 2 * a, to_i32(origin[a]));
        e.set_i32(v + 11 + 2 * a, to_i32(extent[a]));
    }
    // The axes are stored as rows. Nine reals of four words each fill v + 17 to v + 52, and the
    // scale follows at v + 53.
    const Vec3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e.set_real(v + 17 + 4 * std::size_t(3 * r + c), rows[r][c]);
    e.set_real(v + 53, 1184.0 / width);
    e.w[22] = 0x0501;
    e.set_i32(1112 / 2, sub_per_master);
    e.set_i32(1116 / 2, units_per_sub);
    // Packs two characters as chars does, the first in the low byte, with zero for a missing one.
    auto two = [](const std::string& s) {
        return std::uint16_t((s.size() > 0 ? std::uint8_t(s[0]) : 0) |
                             ((s.size() > 1 ? std::uint8_t(s[1]) : 0) << 8));
    };
    e.w[1120 / 2] = two(master_name);
    e.w[1122 / 2] = two(sub_name);
    e.finish(false);
    e.w[0] = 0x09C8;
    words_.insert(words_.end(), e.w.begin(), e.w.end());
}

void design_file::colour_table(const std::array<std::uint32_t, 256>& colours) {
    element e(type_colour_table, 1, 0);
    e.word(0);
    std::vector<std::uint16_t> bytes;
    auto put_colour = [&](std::uint32_t c) {
        bytes.push_back(stored_gamma((c >> 16) & 0xFF));
        bytes.push_back(stored_gamma((c >> 8) & 0xFF));
        bytes.push_back(stored_gamma(c & 0xFF));
    };
    // Entry 255 comes first, then 0 to 254, so colour i sits at position i + 1. The 768 bytes pair
    // up evenly into 384 words.
    put_colour(colours[255]);
    for (int i = 0; i < 255; ++i)
        put_colour(colours[std::size_t(i)]);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        e.word(std::uint16_t(bytes[i] | (bytes[i + 1] << 8)));
    // The table has no place in the design, so its range is set to nearly the whole coordinate
    // space.
    e.range.add(Vec3{-2147483647.0, -2147483647.0, -2147483647.0});
    e.range.add(Vec3{2147483647.0, 2147483647.0, 2147483647.0});
    put(e);
}

void design_file::attachment(const std::string& file_name, const std::string& logical_name) {
    element e(type_colour_table, 9, 0);
    e.word(std::uint16_t(file_name.size()));
    e.chars(file_name, 66);
    e.word(0);
    e.word(attachment_displayed);
    // Resizing pads up to fixed word positions. The words so far are 18 + 1 + 33 + 2 = 54, so this
    // adds 8; a field added or removed above changes the padding but not where the next block
    // starts.
    e.w.resize(62, 0);
    e.w.resize(94, 0xFFFF); // every level of every view
    for (int a = 0; a < 3; ++a)
        e.i32(0);
    // Ones at k = 0, 4 and 8 make the identity matrix.
    for (int k = 0; k < 9; ++k)
        e.real(k % 4 == 0 ? 1.0 : 0.0);
    e.real(1.0);
    for (int a = 0; a < 3; ++a)
        e.i32(0);
    e.word(std::uint16_t(logical_name.size()));
    e.chars(logical_name, 22);
    e.word(0);
    e.w.resize(180, 0);
    e.w.resize(247, 0);
    e.range.add(Vec3{-2147483648.0, -2147483648.0, -2147483648.0});
    e.range.add(Vec3{2147483647.0, 2147483647.0, 2147483647.0});
    put(e);
}

// a and b must differ, as their difference gives the axis.
void design_file::cone(const pen& p, const Vec3& a, double ra, const Vec3& b, double rb, bool caps) {
    element e(type_cone, p.level, p.colour);
    e.key = p.key;
    e.word(caps ? 0 : cone_without_discs);
    Vec3 axis = base::normalized(b - a);
    Vec3 u = perpendicular(axis);
    // u and axis × u span the circles' plane, and their cross product is the axis itself, so the
    // orientation's third direction runs from a to b.
    e.orientation(u, base::cross(axis, u));
    e.point(a);
    e.real(ra);
    e.point(b);
    e.real(rb);
    // point has put only the centres into the range; the circles add the radii.
    e.range.add_circle(a, axis, ra);
    e.range.add_circle(b, axis, rb);
    put(e);
    // With caps the two end discs count beside the surface.
    objects_ += caps ? 3 : 1;
}

void design_file::elbow(const pen& p, const Vec3& bend_centre, const Vec3& start, const Vec3& tangent,
                        double angle, double pipe_radius) {
    // x runs from the bend centre to the start and y along the tangent, so the arc is x cos + y
    // sin. The tangent should be square to x. At 90 degrees the end lies at bend_centre + y *
    // bend_radius.
    Vec3 radial = start - bend_centre;
    double bend_radius = base::length(radial);
    Vec3 x = radial / bend_radius;
    Vec3 y = base::normalized(tangent);
    Vec3 normal = base::cross(x, y);
    Vec3 end_radial = x * std::cos(angle) + y * std::sin(angle);
    Vec3 end = bend_centre + end_radial * bend_radius;

    element header(type_surface, p.level, p.colour);
    header.key = p.key;
    header.word(0); // total length, set below
    header.word(3);
    header.word(surface_of_revolution);
    std::vector<element> members;
    auto circle = [&](const Vec3& centre, const Vec3& u) {
        element c(type_ellipse, p.level, p.colour);
        c.real(pipe_radius);
        c.real(pipe_radius);
        // The circle's plane holds the radial direction and the bend's axis, so it stands square
        // to the pipe's path at that end.
        c.orientation(u, normal);
        c.point(centre);
        c.range.add_circle(centre, base::cross(u, normal), pipe_radius);
        return c;
    };
    members.push_back(circle(start, x));
    members.push_back(circle(end, end_radial));
    element rule(type_arc, p.level, p.colour);
    rule.properties = rule_class;
    rule.angle(0);
    rule.angle(angle);
    rule.real(bend_radius);
    rule.real(bend_radius);
    rule.orientation(x, y);
    rule.point(bend_centre);
    // A whole sphere of the bend radius, much larger than the arc needs; the header's range is
    // therefore worked out afresh below.
    rule.range.add(bend_centre, bend_radius);
    members.push_back(rule);

    // Has to run before the header's range is reset, because it adds the members' wide ranges to
    // it.
    std::size_t member_words = finish_members(header, members);
    // The torus segment lies within its end circles and the sphere of the pipe around its arc.
    header.range = box{};
    // Samples the arc at most 22.5 degrees apart, with at least two steps. A 90 degree bend takes
    // 4 steps, so five boxes of the pipe's radius make up the range.
    int steps = std::max(2, int(std::ceil(angle / (pi / 8))));
    for (int k = 0; k <= steps; ++k) {
        double a = angle * k / steps;
        header.range.add(bend_centre + (x * std::cos(a) + y * std::sin(a)) * bend_radius, pipe_radius);
    }
    put_complex(header, members, member_words);
    objects_ += 1;
}

void design_file::prism(const pen& p, const std::vector<Vec3>& profile, const Vec3& depth) {
    element header(type_solid, p.level, p.colour);
    header.key = p.key;
    header.word(0);
    header.word(2);
    header.word(0);
    std::vector<element> members;
    // Two copies of the profile, at no depth and at full depth. The index wraps round to repeat
    // the first vertex, so four corners are stored as five points. The profile must not be empty,
    // as its size is the divisor.
    for (int k = 0; k < 2; ++k) {
        element s(type_shape, p.level, p.colour);
        s.word(std::uint16_t(profile.size() + 1));
        for (std::size_t i = 0; i <= profile.size(); ++i)
            s.ipoint(profile[i % profile.size()] + depth * double(k));
        members.push_back(std::move(s));
    }
    // finish_members runs before the body of put_complex, which takes the members by reference and
    // so sees them sealed and can copy them as they are.
    put_complex(header, members, finish_members(header, members));
    // A prism counts as three objects however many corners its profile has.
    objects_ += 3;
}

void design_file::plate(const pen& p, const std::vector<Vec3>& outline,
                        const std::vector<std::vector<Vec3>>& holes) {
    element header(type_cell, p.level, p.colour);
    header.key = p.key;
    // finish adds the attribute bit to these properties with an OR, so this bit survives when
    // there is a key.
    header.properties = property_bit15;
    header.word(0); // total length
    header.word(0); // no name: an unnamed cell
    header.w.resize(22, 0);
    std::vector<element> members;
    auto loop = [&](const std::vector<Vec3>& pts) {
        element s(type_shape, p.level, p.colour);
        s.properties = property_bit15;
        s.word(std::uint16_t(pts.size() + 1));
        for (std::size_t i = 0; i <= pts.size(); ++i)
            s.ipoint(pts[i % pts.size()]);
        members.push_back(std::move(s));
    };
    // The outline goes in first and the holes after it. Together they count as one display object.
    loop(outline);
    for (const auto& h : holes)
        loop(h);
    for (element& m : members)
        m.properties = property_bit15;
    put_complex(header, members, finish_members(header, members));
    objects_ += 1;
}

void design_file::disc(const pen& p, const Vec3& centre, const Vec3& u, const Vec3& v, double radius) {
    element e(type_ellipse, p.level, p.colour);
    e.key = p.key;
    e.real(radius);
    e.real(radius);
    e.orientation(u, v);
    e.point(centre);
    // Drops what point added, so the range is that of the circle alone.
    e.range = box{};
    e.range.add_circle(centre, base::cross(u, v), radius);
    put(e);
    objects_ += 1;
}

void design_file::dished_head(const pen& p, const Vec3& base, const Vec3& axis_in, double radius,
                              double depth) {
    const int poles_u = 9, rows = 3;
    Vec3 axis = base::normalized(axis_in);
    // e1, e2 and axis form a right-handed frame, with the rim in the plane of e1 and e2.
    Vec3 e1 = perpendicular(axis), e2 = base::cross(axis, e1);
    const double h = std::sqrt(0.5);
    // The circle as a rational quadratic: corners of the square carry weight 1/sqrt(2).
    const double cu[poles_u][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                   {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    // Nine poles make four quarter arcs, with the last pole repeating the first to close the
    // circle.
    const double wu[poles_u] = {1, h, 1, h, 1, h, 1, h, 1};
    // The profile: a quarter ellipse from the rim up to the crown.
    const double pr[rows][2] = {{radius, 0}, {radius, depth}, {0, depth}};
    // Halfway up the profile the weights 1, h, 1 place the surface at about 0.707 of the radius
    // and 0.707 of the depth, which is on the ellipse.
    const double wv[rows] = {1, h, 1};
    // Nine poles at order 3 need twelve knots. Three at each end leave these six, doubled at each
    // quarter where two arcs meet.
    const double knots_u[6] = {0.25, 0.25, 0.5, 0.5, 0.75, 0.75};

    element header(type_bspline_surface, p.level, p.colour);
    header.key = p.key;
    header.word(0);                                   // 18: total length
    header.word(0);                                   // 19
    header.word(std::uint16_t(1 | bspline_rational)); // 20: order 3 in u, rational
    header.word(poles_u);                             // 21
    header.word(6);                                   // 22: interior u knots
    header.word(0);                                   // 23
    header.word(1);                                   // 24: order 3 in v
    header.word(rows);                                // 25
    header.word(0);                                   // 26: no interior v knots
    std::vector<element> members;
    element knots(type_knots, p.level, p.colour);
    knots.word(0);
    knots.word(0);
    for (double k : knots_u)
        knots.i32(to_i32(k * unit_scale));
    members.push_back(std::move(knots));
    // Each row of poles is followed at once by its weights. The rows run from rim to crown, and in
    // the last one the radius is 0, so all nine poles fall together at base + axis * depth.
    for (int r = 0; r < rows; ++r) {
        element row(type_pole_row, p.level, p.colour);
        row.word(0);
        element weights(type_weights, p.level, p.colour);
        for (int i = 0; i < poles_u; ++i) {
            Vec3 pole = base + e1 * (cu[i][0] * pr[r][0]) + e2 * (cu[i][1] * pr[r][0]) + axis * pr[r][1];
            row.ipoint(pole);
            // A pole's weight is the product of its circle and profile weights, so the corners of
            // the middle row get 0.5. The poles themselves are stored without being multiplied by
            // it.
            weights.i32(to_i32(wu[i] * wv[r] * unit_scale));
        }
        members.push_back(std::move(row));
        members.push_back(std::move(weights));
    }
    put_complex(header, members, finish_members(header, members));
    objects_ += 1;
}

void design_file::text(const pen& p, const Vec3& origin, const Vec3& x_dir, const Vec3& y_dir, double height,
                       const std::string& characters) {
    element e(type_text, p.level, p.colour);
    e.key = p.key;
    // The cut string serves the count, the characters and the range alike, so the three agree.
    std::string s = characters.substr(0, 255);
    // A height of 6 gives a multiplier of about 1000, and a character width of about 800 at 0.8 of
    // the height.
    double multiplier = height / text_size_unit;
    e.word(1);
    e.i32(to_i32(multiplier * 0.8));
    e.i32(to_i32(multiplier));
    e.orientation(x_dir, y_dir);
    e.ipoint(origin);
    e.word(std::uint16_t(s.size()));
    // An odd length is rounded up to fill the last word, while the count before it stays exact:
    // "ABC" is counted as 3 and takes two words.
    e.chars(s, s.size() + (s.size() % 2));
    e.range.add(origin);
    // Estimates the length at 0.8 of the height for each character: ten characters 5 high reach 40
    // along x_dir.
    e.range.add(origin + base::normalized(x_dir) * (height * 0.8 * double(s.size())) +
                base::normalized(y_dir) * height);
    put(e);
    objects_ += 1;
}

void design_file::begin_shared_cell(const std::string& name) {
    element e(type_shared_cell_def, 1, 0);
    e.w.resize(90, 0);
    e.w[22] = 0xFFFF;
    e.w[23] = 0xFFFF;
    e.w[24] = 0xFFFF;
    e.w[25] = 0x7FFF;
    for (std::size_t i = 0; i < 16; i += 2) {
        std::uint8_t a = i < name.size() ? std::uint8_t(name[i]) : 0;
        std::uint8_t b = i + 1 < name.size() ? std::uint8_t(name[i + 1]) : 0;
        e.w[82 + i / 2] = std::uint16_t(a | (b << 8));
    }
    // Sealed by hand instead of through put, so the definition's own header does not get the
    // complex bit its components get.
    e.finish(false);
    // Has to be taken before the insert: it is the index of the definition's word 0, which
    // end_shared_cell uses to find word 18.
    cell_start_ = words_.size();
    cell_name_ = name;
    words_.insert(words_.end(), e.w.begin(), e.w.end());
    ++elements_;
    // Marks the count before the components, so that end_shared_cell can tell how many objects
    // they added.
    cell_objects_start_ = objects_;
}

void design_file::end_shared_cell() {
    // An end without an open definition does nothing.
    if (!cell_start_) return;
    std::size_t start = *cell_start_;
    // Total length: the words after word 18 up to the end of the last component.
    words_[start + 18] = std::uint16_t(words_.size() - (start + 19));
    cell_start_.reset();
    // A definition shows nothing by itself, so its objects are taken back out of the total and
    // kept under its name. Two capped cones make 6; three instances then add 18.
    cell_objects_[cell_name_] = objects_ - cell_objects_start_;
    objects_ = cell_objects_start_;
}

void design_file::shared_cell_instance(const pen& p, const std::string& name, const Vec3& origin,
                                       double rotation_z, double scale) {
    element e(type_shared_cell, p.level, p.colour);
    e.w.resize(38, 0);
    // A turn about z times a uniform scale, stored row by row. A quarter turn at scale 2 gives the
    // rows (0, -2, 0), (2, 0, 0) and (0, 0, 2), up to rounding.
    double c = std::cos(rotation_z) * scale, s = std::sin(rotation_z) * scale;
    const double m[9] = {c, -s, 0, s, c, 0, 0, 0, scale};
    for (double v : m)
        e.real(v);
    for (int a = 0; a < 3; ++a)
        e.i32_low_first(to_i32(origin[a]));
    e.w.resize(82, 0);
    e.chars(name, 16);
    // The range does not come from the definition: it is a fixed 5000 design units around the
    // origin, times the scale. Components further out than that from the cell's origin would lie
    // outside it.
    e.range.add(origin, 5000 * scale);
    put(e);
    // The instance is written whether or not the name is known, but it adds objects only once the
    // definition has been ended.
    auto it = cell_objects_.find(name);
    if (it != cell_objects_.end()) objects_ += it->second;
}

std::vector<std::uint8_t> design_file::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(words_.size() * 2 + 2);
    for (std::uint16_t w : words_) {
        // The low byte goes first whatever the byte order of the machine.
        out.push_back(std::uint8_t(w & 0xFF));
        out.push_back(std::uint8_t(w >> 8));
    }
    out.push_back(0xFF);
    out.push_back(0xFF);
    return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Any standard exception from the write becomes a message and false, so callers must check the
    // result.
    try {
        base::replace_file(path, bytes);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pn-sample: %s\n", e.what());
        return false;
    }
}

} // namespace sample
