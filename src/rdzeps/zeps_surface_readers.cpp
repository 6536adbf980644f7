// Readers of surfaces (type 18) and solids (type 19): surfaces of revolution become revolved lines
// and arcs about an axis taken from their rule arcs; every other surface or solid becomes pieces
// between consecutive boundaries, and a solid also gets each boundary as a cap.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Indexes of words in the surface or solid element, as e.word() takes them.
constexpr int surface_total_length = 18;
constexpr int surface_members = 19;
constexpr int surface_kind = 20;
constexpr int surface_of_revolution = 8;
constexpr std::size_t min_room = 200;
constexpr int words_per_value = 12;
/// A sweep beyond this, a thousandth of a half turn short of a full one, is taken as a whole turn.
constexpr double full_turn = 2 * std::numbers::pi - std::numbers::pi / 1000;
// A tail code is the bitwise OR of a mask and an end code. A piece gives 1 | 2 = 3 while more
// boundaries follow and 5 | 2 = 7 on the last pair; an open end gives 1 | 10 = 11 and 5 | 10 = 15.
constexpr int mask_pair = 1;
constexpr int mask_last = 5;
constexpr int code_piece = 2;
constexpr int code_open_end = 10;
constexpr int cap_kind_code = 0;

// Members of property class 0 or 2 belong to a boundary. Members of the other classes are taken as
// rules, which separate boundaries and, in a surface of revolution, supply the arcs.
bool is_boundary_class(const zeps_element& m) {
    int cls = m.properties() & zeps_word::property_class_mask;
    return cls == 0 || cls == 2;
}

// Capacity in values, from the element's length in words: 6000 words give 500 values, while
// anything up to 2400 words gets the minimum of 200.
std::size_t room_of(const zeps_element& e) {
    return std::max<std::size_t>(min_room, std::size_t(e.word(surface_total_length)) / words_per_value);
}

// A conic fills five consecutive values: origin, x axis, y axis, the two radii in x and y of the
// fourth, and start and sweep in x and y of the fifth. Callers make sure beforehand that all five
// are there.
zeps_conic conic_at(const zeps_geometry& g, std::size_t i) {
    const auto& v = g.values;
    return {v[i], v[i + 1], v[i + 2], v[i + 3].x, v[i + 3].y, v[i + 4].x, v[i + 4].y};
}

// The size test keeps conic_at from reading past the end of an incomplete block.
bool conic_block(const zeps_geometry& g, std::size_t i) {
    return g.kinds[i] == 'o' && i + 4 < g.size();
}

// ---- Surfaces of revolution ---------------------------------------------------------------------

void revolution_reader(zeps_element& e, zeps_file& f, int boundary_elements) {
    int members = e.word(surface_members);
    // The first two boundaries are recognised by count, whatever their class. With 3 elements a
    // boundary skip starts at 6: three are used up by the profile and the next three are passed
    // over as a boundary in the rule loop.
    int skip = 2 * boundary_elements;
    zeps_geometry profile(room_of(e));
    zeps_element m;
    bool last_closed = false;
    int read = 0;
    for (; read < boundary_elements && read < members; ++read) {
        zeps_next_member(f, m);
        // An end element inside the profile gives up with nothing placed. One met later among the
        // rules only stops the reading, and the arcs found so far are used.
        if (m.type == zeps_type_end) return;
        if (skip > 0) --skip;
        zeps_geometry_for(m.type)(m, f, profile, last_closed);
    }
    int level = e.level();
    if (profile.size() > 0) zeps_transform_values(f, profile.values, profile.kinds, level);

    bool have_axis = false;
    zeps_conic axis{};
    // Each group of rules between boundaries adds one sweep, that of its largest arc, so a
    // revolution stored in steps adds up: two groups of half a turn give a total of 2 pi. Because
    // group_best starts at 1.0, arcs with a radius of 1 or less are ignored.
    double total = 0, group_sweep = 0, group_best = 1.0;
    for (; read < members; ++read) {
        zeps_next_member(f, m);
        if (m.type == zeps_type_end) break;
        bool boundary = skip > 0 || is_boundary_class(m);
        if (skip > 0) --skip;
        if (boundary) {
            total += group_sweep;
            group_sweep = 0;
            group_best = 1.0;
            continue;
        }
        zeps_geometry c(5);
        bool closed = false;
        zeps_geometry_for(m.type)(m, f, c, closed);
        // Only a rule that consists of exactly one conic can supply an axis or a sweep.
        if (c.size() != 5 || c.kinds[0] != 'o') continue;
        zeps_transform_values(f, c.values, c.kinds, level);
        double radius = std::max(c.values[3].x, c.values[3].y);
        if (radius > group_best) {
            group_best = radius;
            group_sweep = c.values[4].y;
            // The first arc that qualifies fixes the axis; a larger one later changes only the
            // sweep of its group.
            if (!have_axis) {
                have_axis = true;
                axis = conic_at(c, 0);
            }
        }
    }
    // The last group may have no boundary behind it, so its sweep is added here. After a closing
    // boundary group_sweep is 0 and nothing changes.
    total += group_sweep;
    if (!have_axis) return;
    axis.sweep = total;
    int mask = std::abs(total) > full_turn ? 0 : mask_last;

    zeps_place_head head = zeps_head_of(e, f);
    // Find the last segment first: it is told apart when the profile ends open.
    std::size_t last_segment = profile.size();
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (conic_block(profile, i)) {
            last_segment = i;
            // Together with the loop's own increment this steps over all five values, so that none
            // of them is looked at as a point.
            i += 4;
        } else if (profile.kinds[i] == 'p' && i + 1 < profile.size() && profile.kinds[i + 1] == 'p') {
            last_segment = i;
        }
    }
    for (std::size_t i = 0; i < profile.size(); ++i) {
        int code = mask | ((!last_closed && i == last_segment) ? code_open_end : code_piece);
        if (conic_block(profile, i)) {
            zeps_conic arc = conic_at(profile, i);
            // An arc that closes on itself has no ends, so neither end code is added.
            if (std::abs(arc.sweep) > full_turn) code = mask;
            zeps_place::rev_arc(head, arc, axis, zeps_tail_of(e, code));
            i += 4;
        } else if (profile.kinds[i] == 'p' && i + 1 < profile.size() && profile.kinds[i + 1] == 'p') {
            zeps_place::rev_line(head, profile.values[i], profile.values[i + 1], axis, zeps_tail_of(e, code));
        }
    }
}

// ---- Other surfaces and solids ------------------------------------------------------------------

struct boundary_state {
    // These fields carry over from one fill_boundary call to the next, since all boundaries of an
    // element come from one run of members.
    int members_left = 0;
    // Members still to be counted as boundary whatever their class.
    int skip = 0;
    // Whether the last member that gave any values was open.
    bool last_open = false;
};

// The angle is the conic's parameter in radians, so with unequal radii it is not the angle seen
// from the centre.
base::Vec3 conic_point(const zeps_geometry& g, std::size_t i, double angle) {
    const auto& v = g.values;
    return v[i] + v[i + 1] * (v[i + 3].x * std::cos(angle)) + v[i + 2] * (v[i + 3].y * std::sin(angle));
}

double l1(const base::Vec3& a) {
    return std::abs(a.x) + std::abs(a.y) + std::abs(a.z);
}

// Collects one boundary: at most boundary_elements members of a boundary class. Rules ahead of the
// first values are skipped; a rule after them ends the boundary early and has been consumed by
// then. An empty result tells general_reader to stop.
void fill_boundary(zeps_file& f, zeps_geometry& out, boundary_state& st, int boundary_elements) {
    out.clear();
    zeps_element m;
    int taken = 0;
    bool need_break = false;
    bool piece_started = false;
    base::Vec3 A{}, B{};
    while (taken < boundary_elements && st.members_left > 0) {
        zeps_next_member(f, m);
        --st.members_left;
        if (m.type == zeps_type_end) {
            st.members_left = 0;
            break;
        }
        bool boundary = st.skip > 0 || is_boundary_class(m);
        if (st.skip > 0) --st.skip;
        if (!boundary) {
            if (out.size() > 0) break;
            continue;
        }
        ++taken;
        // A 'd' value parts two pieces that do not join. It is held back until another boundary
        // member turns up, and dropped when there is no room.
        if (need_break && out.room_left() > 0 && out.size() > 0) out.push({}, 'd');
        need_break = false;
        // Taken after the break is pushed, so that it points at the member's own first value.
        std::size_t begin = out.size();
        bool closed = false;
        zeps_geometry_for(m.type)(m, f, out, closed);
        if (out.size() == begin) continue;
        st.last_open = !closed;
        if (closed) {
            need_break = true;
            piece_started = false;
            continue;
        }
        base::Vec3 s, t;
        if (out.kinds[begin] == 'o' && begin + 4 < out.size()) {
            double a0 = out.values[begin + 4].x, sw = out.values[begin + 4].y;
            s = conic_point(out, begin, a0);
            t = conic_point(out, begin, a0 + sw);
        } else {
            s = out.values[begin];
            t = out.values.back();
        }
        if (!piece_started) {
            piece_started = true;
            A = s;
            B = t;
            continue;
        }
        // The tolerance is a hundredth of both members' end-to-end distances together. If the
        // piece's first member runs from (0,0) to (10,0) and this one from (10,0) back to (0,0),
        // tol is 0.2 and two pairs match: the two form a loop, and the next member starts a new
        // piece. A member that touches only one end matches one pair, and the piece goes on.
        double tol = (l1(A - B) + l1(s - t)) / 100;
        int close_pairs =
            int(l1(A - s) <= tol) + int(l1(B - t) <= tol) + int(l1(A - t) <= tol) + int(l1(B - s) <= tol);
        if (close_pairs >= 2) {
            need_break = true;
            piece_started = false;
        }
    }
}

bool same_layout(const zeps_geometry& a, const zeps_geometry& b) {
    return a.size() == b.size() && a.kinds == b.kinds;
}

void align_full_conics(zeps_conic& c1, zeps_conic& c2) {
    // Opposite normals mean that the two conics run in opposite senses; turning one y axis round
    // makes them agree.
    if (base::dot(base::cross(c1.x_axis, c1.y_axis), base::cross(c2.x_axis, c2.y_axis)) < 0)
        c2.y_axis = -c2.y_axis;
    // Both x axes are projected square to the line between the centres, and the angle between the
    // projections becomes the start of c1.
    base::Vec3 dv = c2.origin - c1.origin;
    base::Vec3 a = base::cross(c1.x_axis, dv);
    base::Vec3 b = base::cross(dv, base::cross(c1.x_axis, dv));
    base::Vec3 e = base::cross(dv, base::cross(c2.x_axis, dv));
    // With a shared centre, or an x axis along the line of centres, a projection vanishes and
    // there is no angle to take, so both starts stay as they were.
    if (b == base::Vec3{} || e == base::Vec3{}) return;
    c1.start = std::atan2(base::dot(e, base::normalized(a)), base::dot(e, base::normalized(b)));
    c2.start = 0;
}

// Places one piece for each run of points between 'd' breaks. The runs are found in prev alone and
// applied to cur, so both must have the same layout.
void place_vertex_pieces(const zeps_place_head& head, const zeps_element& e, const zeps_geometry& prev,
                         const zeps_geometry& cur, int code) {
    std::size_t i = 0;
    while (i < prev.size()) {
        std::size_t j = i;
        while (j < prev.size() && prev.kinds[j] != 'd')
            ++j;
        if (j > i)
            zeps_place::proj_lstring(head, std::span(prev.values).subspan(i, j - i),
                                     std::span(cur.values).subspan(i, j - i), zeps_tail_of(e, code));
        i = j + 1;
    }
}

void join_boundaries(const zeps_place_head& head, const zeps_element& e, const zeps_geometry& prev,
                     const zeps_geometry& cur, int mask, bool last_open, zeps_file&) {
    // Boundaries that do not match value for value cannot be paired segment by segment, so they
    // are handed over whole.
    if (!same_layout(prev, cur)) {
        zeps_place::surface4(head, prev.values, prev.kinds, cur.values, cur.kinds,
                             zeps_tail_of(e, mask | (last_open ? code_open_end : code_piece)));
        return;
    }
    bool conics = std::find(cur.kinds.begin(), cur.kinds.end(), 'o') != cur.kinds.end();
    if (!conics) {
        place_vertex_pieces(head, e, prev, cur, mask | (last_open ? code_open_end : code_piece));
        return;
    }
    // A straight segment is known here by the index of its end point, a conic by the start of its
    // block. The loop below uses the same indexes, which is what makes m == last work.
    std::size_t last = 0;
    for (std::size_t m = 0; m < cur.size(); ++m) {
        if (conic_block(cur, m)) {
            last = m;
            m += 4;
        } else if (m > 0 && cur.kinds[m] == 'p' && cur.kinds[m - 1] == 'p') {
            last = m;
        }
    }
    for (std::size_t m = 0; m < cur.size(); ++m) {
        int code = mask | ((last_open && m == last) ? code_open_end : code_piece);
        if (conic_block(cur, m)) {
            zeps_conic c1 = conic_at(prev, m), c2 = conic_at(cur, m);
            if (std::abs(c1.sweep) > full_turn && std::abs(c2.sweep) > full_turn) {
                code = mask;
                align_full_conics(c1, c2);
            }
            zeps_place::proj_arc(head, c1, c2, zeps_tail_of(e, code));
            m += 4;
        } else if (m > 0 && cur.kinds[m] == 'p' && cur.kinds[m - 1] == 'p') {
            // The current boundary's two points are taken in reverse so that the corners go round
            // the quad; otherwise its outline would cross itself.
            std::array<base::Vec3, 4> quad = {prev.values[m - 1], prev.values[m], cur.values[m],
                                              cur.values[m - 1]};
            zeps_place::shape(head, quad, zeps_tail_of(e, code));
        }
    }
}

void general_reader(zeps_element& e, zeps_file& f, int boundary_elements) {
    std::size_t room = room_of(e);
    zeps_geometry filling(room), current(room), previous(room);
    boundary_state st;
    st.members_left = e.word(surface_members);
    st.skip = 2 * boundary_elements;
    zeps_place_head head = zeps_head_of(e, f);
    bool solid = e.type == zeps_type_solid;
    int level = e.level();
    // Reading stays one boundary ahead, so that a pair is known to be the last when it is placed.
    // With boundaries A, B and C, the third pass reads C and joins A to B with mask_pair; the
    // fourth reads nothing, joins B to C with mask_last and leaves.
    for (;;) {
        fill_boundary(f, filling, st, boundary_elements);
        int mask = filling.size() > 0 ? mask_pair : mask_last;
        if (current.size() > 0) {
            // Done in place and once for each boundary, on the pass where it is current; previous
            // was transformed a pass earlier.
            zeps_transform_values(f, current.values, current.kinds, level);
            if (solid)
                zeps_place::cshape(head, current.values, current.kinds, zeps_tail_of(e, cap_kind_code));
        }
        if (previous.size() > 0 && current.size() > 0)
            join_boundaries(head, e, previous, current, mask, st.last_open, f);
        if (filling.size() == 0) break;
        // The swaps move the boundaries along without copying. The oldest buffer becomes filling,
        // which fill_boundary clears.
        std::swap(previous, current);
        std::swap(current, filling);
    }
}

void surface_reader(zeps_element& e, zeps_file& f) {
    std::uint16_t w = e.word(surface_kind);
    // The high byte holds the elements per boundary less one and the low byte the kind: 0x0308
    // means 4 elements a boundary and kind 8, a revolution.
    int boundary_elements = (w >> 8) + 1;
    if ((w & 0xFF) == surface_of_revolution)
        revolution_reader(e, f, boundary_elements);
    else
        general_reader(e, f, boundary_elements);
}

} // namespace

void zeps_register_surface_readers() {
    zeps_register_reader(zeps_type_surface, &surface_reader);
    zeps_register_reader(zeps_type_solid, &surface_reader);
}
