// Reader of B-spline surfaces (type 24): the header, then as members its boundaries and knots,
// then one pole row per row of the net, each rational row followed by its weights.
#include <algorithm>

#include "base/status.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

constexpr int u_flags = 20;
constexpr int u_poles = 21;
constexpr int u_knot_count = 22;
constexpr int v_flags = 24;
constexpr int v_rows = 25;
constexpr int v_knot_count = 26;
constexpr std::uint16_t order_bits = 0x000F;
constexpr std::uint16_t rational_bit = 0x0040;
constexpr std::uint16_t closed_bit = 0x0080;
constexpr int closed_value = 0x80;

constexpr int boundary_number = 18;
constexpr int boundary_count = 19;
constexpr int boundary_pairs = 20;
constexpr int knots_first = 20;
constexpr int poles_first = 19;
constexpr int weights_first = 18;
// Boundary points, knots and weights are stored as 32-bit integers on a scale where 2147483647 is
// 1.0, so 1073741824 reads as about 0.5.
constexpr double unit = 2147483647.0;

int order_of(std::uint16_t w) {
    // The low four bits hold the order less 2, so a stored 2 means order 4; the result is kept to
    // four bits.
    return ((w & order_bits) + 2) & 15;
}

void read_boundary(const zeps_element& m, std::vector<base::Vec2>& out, int& last_number) {
    int number = m.word(boundary_number);
    int count = m.word(boundary_count);
    // Limits the count to the complete four-word points the element really holds.
    count = std::min(count, std::max(0, (m.stored_words - boundary_pairs) / 4));
    // One boundary may span several elements with the same number, whose points simply continue. A
    // change of number puts the pair (-1, -1) between two boundaries; none goes before the first.
    if (!out.empty() && number != last_number) out.push_back({-1, -1});
    last_number = number;
    for (int i = 0; i < count; ++i)
        out.push_back({zeps_element_int32(m, boundary_pairs + 4 * i) / unit,
                       zeps_element_int32(m, boundary_pairs + 4 * i + 2) / unit});
}

// For a closed direction a leading 0 knot is moved to the end as 1: 0, 0.25, 0.5, 0.75 becomes
// 0.25, 0.5, 0.75, 1. The count stays the same, and lists that don't start at 0 are left alone.
void shift_closed(std::vector<double>& knots) {
    if (knots.empty() || knots[0] != 0) return;
    std::rotate(knots.begin(), knots.begin() + 1, knots.end());
    knots.back() = 1.0;
}

void bspline_reader(zeps_element& e, zeps_file& f) {
    zeps_place_head head = zeps_head_of(e, f);
    zeps_place_tail tail = zeps_tail_of(e, zeps_kind_whole_element);
    zeps_linkage_key key{};
    // The linkage is copied into a local and the tail pointed at it, so it still describes the
    // surface after all the member elements have been read.
    if (tail.linkage) {
        key = *tail.linkage;
        tail.linkage = &key;
    }
    zeps_bsurf_args a;
    std::uint16_t uf = e.word(u_flags), vf = e.word(v_flags);
    a.u_order = order_of(uf);
    a.v_order = order_of(vf);
    a.poles_per_row = e.word(u_poles);
    a.rows = e.word(v_rows);
    bool rational = uf & rational_bit;
    a.closed_u = (uf & closed_bit) ? closed_value : 0;
    a.closed_v = (vf & closed_bit) ? closed_value : 0;
    // The bit is inverted here: solid is 1 when the property bit is clear.
    a.solid = (e.properties() & zeps_word::property_bit15) ? 0 : 1;
    int nu = e.word(u_knot_count), nv = e.word(v_knot_count);

    std::vector<base::Vec2> boundary;
    std::vector<double> u_knots, v_knots;
    bool knots_read = false;
    int last_number = -1;
    zeps_element m;
    // Boundaries and knots may come in either order. The first member of another type ends the
    // loop and stays in m, where the pole loop expects its first row.
    for (;;) {
        zeps_next_member(f, m);
        if (m.type == zeps_raw::bspline_boundary) {
            read_boundary(m, boundary, last_number);
        } else if (m.type == zeps_raw::bspline_knots) {
            // Each knot takes two words, all u knots first and then the v knots. The check covers
            // both lists before any is read.
            if (!m.has_words(knots_first, 2 * (nu + nv))) {
                base::print_status("RDzeps bsurf expected B_spline knots\n");
                return;
            }
            u_knots.clear();
            v_knots.clear();
            for (int i = 0; i < nu; ++i)
                u_knots.push_back(zeps_element_int32(m, knots_first + 2 * i) / unit);
            for (int i = 0; i < nv; ++i)
                v_knots.push_back(zeps_element_int32(m, knots_first + 2 * (nu + i)) / unit);
            if (a.closed_u) shift_closed(u_knots);
            if (a.closed_v) shift_closed(v_knots);
            knots_read = true;
        } else {
            break;
        }
    }
    std::vector<base::Vec3> poles;
    std::vector<double> weights;
    for (int row = 0; row < a.rows; ++row) {
        // Row 0 is already in m from the loop above; reading again here would skip it.
        if (row > 0) zeps_next_member(f, m);
        if (m.type != zeps_raw::pole_row || !m.has_words(poles_first, 6 * a.poles_per_row)) {
            base::print_status("RDzeps bsurf expected B_spline poles\n");
            return;
        }
        for (int i = 0; i < a.poles_per_row; ++i)
            poles.push_back(zeps_int_point_minus_origin(m, poles_first + 6 * i));
        if (!rational) continue;
        // In a rational surface each pole row is followed directly by its weights, so the two
        // reads must alternate.
        zeps_next_member(f, m);
        if (m.type != zeps_raw::bspline_weights || !m.has_words(weights_first, 2 * a.poles_per_row)) {
            base::print_status("RDzeps bsurf expected B_spline weights\n");
            return;
        }
        for (int i = 0; i < a.poles_per_row; ++i)
            weights.push_back(zeps_element_int32(m, weights_first + 2 * i) / unit);
    }
    // A surface with no rows or no poles per row places nothing.
    if (poles.empty()) return;
    zeps_transform_values(f, poles, {}, e.level());
    a.poles = poles;
    // Without a knot element the knot fields keep their defaults. The pointers refer to local
    // vectors, which must not change or go out of scope before the surface is placed.
    if (knots_read) {
        a.u_knots = u_knots.data();
        a.v_knots = v_knots.data();
        a.u_knot_count = nu;
        a.v_knot_count = nv;
    }
    a.weights = rational ? weights.data() : nullptr;
    a.boundary = boundary;
    zeps_place::bsurf(head, a, tail);
}

} // namespace

void zeps_register_bspline_reader() {
    zeps_register_reader(zeps_type_bspline_surface, &bspline_reader);
}
