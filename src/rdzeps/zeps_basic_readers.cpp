// Readers of lines, line strings, arcs, cones and orphan cells.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/status.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Used as the sweep of a full circle in radians.
constexpr double two_pi = 2 * std::numbers::pi;

// Line (type 3).
constexpr int line_start = 18;
constexpr int line_end = 24;
// Line string (type 4, 11, 13).
constexpr int lstring_count = 18;
constexpr int lstring_vertices = 19;
// Upper limit of vertices placed from one line string; longer ones are cut with a status message.
constexpr std::size_t lstring_room = 256;
// Arc (type 16).
constexpr int arc_start = 18;
constexpr int arc_sweep = 20;
constexpr int arc_primary = 22;
constexpr int arc_secondary = 26;
constexpr int arc_quaternion = 30;
constexpr int arc_origin = 38;
// Stored angle steps per degree, so 90 degrees is stored as 32400000.
constexpr double arc_angle_unit = 360000.0;
// Cone (type 23).
constexpr int cone_flags = 18;
constexpr std::uint16_t cone_no_discs = 0x8000;
constexpr int cone_quaternion = 19;
constexpr int cone_first_centre = 27;
constexpr int cone_first_radius = 39;
constexpr int cone_second_centre = 43;
constexpr int cone_second_radius = 55;
constexpr int cone_kind_code = 5;
constexpr int cone_disc_kind_code = 0;
// Orphan cell (type 2).
constexpr int cell_total_length = 18;
constexpr std::size_t cell_min_room = 220;
constexpr int words_per_value = 6;

void line_geometry(zeps_element& e, zeps_file&, zeps_geometry& out, bool& closed) {
    closed = false;
    // Both end points go in or neither does, since a single point makes no line.
    if (out.room_left() < 2) {
        base::print_status("zeps line get geometery buffer full, element truncated\n");
        return;
    }
    out.push(zeps_int_point_minus_origin(e, line_start), 'p');
    out.push(zeps_int_point_minus_origin(e, line_end), 'p');
}

void lstring_geometry(zeps_element& e, zeps_file&, zeps_geometry& out, bool& closed) {
    closed = false;
    int count = e.word(lstring_count);
    // The stored count may exceed what the element holds, so it is limited to complete six-word
    // vertices. With 31 stored words, (31 - 19) / 6 allows 2.
    int held = std::max(0, (e.stored_words - lstring_vertices) / 6);
    count = std::min(count, held);
    int first = 0;
    if (e.raw_type() == zeps_raw::curve || e.raw_type() == zeps_raw::conic_curve) {
        // Curves carry two extra points at each end that are not drawn. Of 10 stored points, the 6
        // from index 2 on are used; with 4 or fewer nothing is output.
        first = 2;
        count -= 4;
    }
    if (count <= 0) return;
    std::size_t n = std::size_t(count);
    if (n > out.room_left()) {
        base::print_status("zeps lstring get geometry buffer full, element truncated\n");
        // A cut line string needs at least two vertices, so with less room it adds none.
        n = out.room_left() >= 2 ? out.room_left() : 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        out.push(zeps_int_point_minus_origin(e, lstring_vertices + 6 * (first + int(i))), 'p');
}

// Angles are sign and magnitude, high word first, not two's complement. Words 0x01EE 0x6280 give
// 90 degrees, and 0x81EE 0x6280 give -90.
double arc_angle(const zeps_element& e, int i) {
    std::uint32_t joined = (std::uint32_t(e.word(i)) << 16) | e.word(i + 1);
    double deg = double(joined & 0x7FFFFFFFu) / arc_angle_unit;
    return (e.word(i) & 0x8000) ? -deg : deg;
}

void arc_geometry(zeps_element& e, zeps_file&, zeps_geometry& out, bool& closed) {
    closed = false;
    if (out.room_left() < 5) {
        base::print_status("zeps arc get geometry buffer full, element truncated\n");
        return;
    }
    double start = arc_angle(e, arc_start);
    double sweep = arc_angle(e, arc_sweep);
    // A stored sweep of 0 means the full ellipse. The replacement must come before the closed
    // test, which looks for exactly 360.
    if (sweep == 0) sweep = 360;
    closed = sweep == 360;
    base::Mat3 m = zeps_quaternion_matrix(e, arc_quaternion);
    // An arc is always five values in this order: origin, two axes, radii, angles in radians. The
    // arc reader and pieces_planar pick values by position, so the order and count must stay in
    // step with them.
    out.push(zeps_point_minus_origin(e, arc_origin), 'o');
    out.push(m.column(0), 'u');
    out.push(m.column(1), 'u');
    out.push({zeps_element_dfloat(e, arc_primary), zeps_element_dfloat(e, arc_secondary), 0}, 's');
    out.push({start * std::numbers::pi / 180, sweep * std::numbers::pi / 180, 0}, 'a');
}

void vertices_reader(zeps_element& e, zeps_file& f, zeps_geometry_reader geometry, std::size_t room) {
    zeps_geometry g(room);
    bool closed = false;
    geometry(e, f, g, closed);
    if (g.size() == 0) return;
    // No kinds are passed because both geometry functions used with this reader produce points
    // only.
    zeps_transform_values(f, g.values, {}, e.level());
    zeps_place::lstring(zeps_head_of(e, f), g.values, zeps_tail_of(e, zeps_kind_whole_element));
}

void line_reader(zeps_element& e, zeps_file& f) {
    vertices_reader(e, f, &line_geometry, 2);
}
void lstring_reader(zeps_element& e, zeps_file& f) {
    vertices_reader(e, f, &lstring_geometry, lstring_room);
}

void arc_reader(zeps_element& e, zeps_file& f) {
    zeps_geometry g(5);
    bool closed = false;
    arc_geometry(e, f, g, closed);
    // Anything but the full set of five would make the fixed indices below invalid.
    if (g.size() != 5) return;
    zeps_transform_values(f, g.values, g.kinds, e.level());
    // Built after the transform, so that the centre, axes and radii all come from the transformed
    // values.
    zeps_conic c{g.values[0],   g.values[1],   g.values[2],  g.values[3].x,
                 g.values[3].y, g.values[4].x, g.values[4].y};
    zeps_place::arc(zeps_head_of(e, f), c, zeps_tail_of(e, zeps_kind_whole_element));
}

void cone_reader(zeps_element& e, zeps_file& f) {
    base::Mat3 m = zeps_quaternion_matrix(e, cone_quaternion);
    // Both end circles share one pair of axes, and their two radii travel together in the last
    // value. The kinds below must match this order.
    std::array<base::Vec3, 5> v = {
        zeps_point_minus_origin(e, cone_first_centre), zeps_point_minus_origin(e, cone_second_centre),
        m.column(0), m.column(1),
        base::Vec3{zeps_element_dfloat(e, cone_first_radius), zeps_element_dfloat(e, cone_second_radius), 0}};
    static constexpr char kinds[] = {'o', 'o', 'u', 'u', 's'};
    zeps_transform_values(f, v, kinds, e.level());
    // Equal radii and a sweep from 0 to two_pi make each end a full circle.
    zeps_conic first{v[0], v[2], v[3], v[4].x, v[4].x, 0, two_pi};
    zeps_conic second{v[1], v[2], v[3], v[4].y, v[4].y, 0, two_pi};
    zeps_place_head head = zeps_head_of(e, f);
    zeps_place::proj_arc(head, first, second, zeps_tail_of(e, cone_kind_code));
    // With this bit set only the side surface is placed, without end discs.
    if (e.word(cone_flags) & cone_no_discs) return;
    zeps_place::ellipse(head, first, zeps_tail_of(e, cone_disc_kind_code));
    zeps_place::ellipse(head, second, zeps_tail_of(e, cone_disc_kind_code));
}

// The cell's pieces are planar when every vertex and conic lies near the plane through the first
// value with the accumulated normal.
bool pieces_planar(const zeps_geometry& g) {
    // Only the first piece, up to its divider, sets the normal; the later pieces are then tested
    // against it.
    std::size_t end = 0;
    while (end < g.size() && g.kinds[end] != 'd')
        ++end;
    if (end == 0) return false;
    const base::Vec3 B = g.values[0];
    base::Vec3 sum{};
    // Each contribution is flipped to agree with the sum so far, so opposite turns in a concave
    // outline add up instead of cancelling.
    auto add = [&](const base::Vec3& c) { sum = base::dot(sum, c) >= 0 ? sum + c : sum - c; };
    int vertex = 0;
    base::Vec3 prev{};
    for (std::size_t i = 0; i < end; ++i) {
        char k = g.kinds[i];
        if (k == 'p') {
            base::Vec3 off = g.values[i] - B;
            // Crosses neighbouring offsets from the first value. For the square (0,0), (1,0),
            // (1,1), (0,1) the two products each give 1 along z, a sum of 2.
            if (vertex >= 2) add(base::cross(prev, off));
            prev = off;
            ++vertex;
        } else if (k == 'o' && i + 3 < end) {
            base::Vec3 r = g.values[i + 3];
            add(base::cross(g.values[i + 1] * r.x, g.values[i + 2] * r.y));
            // Together with the loop's own step this passes the conic's five values.
            i += 4;
        }
    }
    // Points on one line give no normal, and the cell counts as not planar.
    if (sum == base::Vec3{}) return false;
    base::Vec3 N = base::normalized(sum);
    for (std::size_t i = 0; i < g.size(); ++i) {
        char k = g.kinds[i];
        if (k != 'p' && k != 'o') continue;
        base::Vec3 d = g.values[i] - B;
        // The tolerance is 5 or a tenth of the distance from the first value, whichever is larger:
        // 5 at distance 30, 20 at distance 200.
        if (std::abs(base::dot(N, d)) > std::max(5.0, base::length(d) / 10)) return false;
        if (k == 'o' && i + 2 < g.size()) {
            if (std::abs(base::dot(N, g.values[i + 1])) > 0.1 ||
                std::abs(base::dot(N, g.values[i + 2])) > 0.1)
                return false;
            i += 4;
        }
    }
    return true;
}

// Gathers consecutive closed members into one shape with pieces. The first member that doesn't
// belong has already been read from the file, so it is held and passed to its own reader at the
// end; otherwise it would be lost.
void orphan_cell_reader(zeps_element& e, zeps_file& f) {
    std::size_t room =
        std::max<std::size_t>(cell_min_room, std::size_t(e.word(cell_total_length)) / words_per_value);
    zeps_geometry g(room);
    long words_left = long(e.word(cell_total_length)) - e.words_to_follow() + 17;
    zeps_element m;
    zeps_element held;
    bool have_held = false;
    bool first = true;
    zeps_place_head head{};
    zeps_place_tail tail{};
    while (words_left > 0) {
        bool passes = zeps_next_member(f, m);
        if (m.type == zeps_type_end) break;
        if (first) {
            // The result of reading matters for the first member only: if it does not pass, the
            // whole cell is dropped.
            if (!passes) return;
            // The head and tail come from the first member, not from the cell element, so its
            // level also governs the transform below.
            head = zeps_head_of(m, f);
            tail = zeps_tail_of(m, zeps_kind_whole_element);
        } else if (!(m.properties() & zeps_word::property_bit15)) {
            // A later member without this property bit is no longer part of the cell.
            held = m;
            have_held = true;
            break;
        }
        // Only closed elements can be pieces. This also applies to the first member: the cell then
        // stays empty and that member is read on its own.
        if (m.type != zeps_type_shape && m.type != zeps_type_complex_shape && m.type != zeps_type_ellipse) {
            held = m;
            have_held = true;
            break;
        }
        first = false;
        bool closed = false;
        zeps_geometry_for(m.type)(m, f, g, closed);
        // Each member uses up its following words plus two, and the loop ends when the cell's
        // length is spent.
        words_left -= long(m.words_to_follow()) + 2;
        if (g.room_left() == 0) break;
        // A divider goes in only when more words are expected. If the next member turns out not to
        // belong, that divider has no piece after it and is removed below.
        if (words_left > 0) g.push({}, 'd');
    }
    if (have_held)
        while (g.size() > 0 && g.kinds.back() == 'd')
            g.truncate(g.size() - 1);
    if (g.size() > 0) {
        if (!pieces_planar(g)) {
            base::print_status("discarding un-named orphan cell, elements not planar\n");
        } else {
            zeps_transform_values(f, g.values, g.kinds, head.level);
            tail.linkage = zeps_element_linkage();
            zeps_place::cshape(head, g.values, g.kinds, tail);
        }
    }
    // A member that ended the cell is an element of its own, whatever became of the cell.
    if (have_held) zeps_reader_for(held.type)(held, f);
}

} // namespace

// Types with a geometry function as well as a reader can also supply their values to a reader that
// combines several elements, as the orphan cell does through zeps_geometry_for.
void zeps_register_line_readers() {
    zeps_register_reader(zeps_type_line, &line_reader);
    zeps_register_geometry(zeps_type_line, &line_geometry);
}
void zeps_register_lstring_readers() {
    zeps_register_reader(zeps_type_line_string, &lstring_reader);
    zeps_register_geometry(zeps_type_line_string, &lstring_geometry);
}
void zeps_register_arc_readers() {
    zeps_register_reader(zeps_type_arc, &arc_reader);
    zeps_register_geometry(zeps_type_arc, &arc_geometry);
}
// The cone has a reader only; it places several primitives and has no single list of values to
// offer.
void zeps_register_cone_reader() {
    zeps_register_reader(zeps_type_cone, &cone_reader);
}
void zeps_register_orphan_cell_reader() {
    zeps_register_reader(zeps_type_orphan_cell, &orphan_cell_reader);
}
