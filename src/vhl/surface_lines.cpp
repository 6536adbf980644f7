// Silhouette and outline lines of a subdivided surface.
//
// Every leaf is taken as a fan of triangles about its centre, one per border piece. A spoke whose
// two triangles face different ways is a silhouette inside the leaf; a border piece is compared with
// the facing that the leaf on its other side recorded at the piece's start sample. The leaves to the
// left of and below a leaf are walked before it, so each leaf compares its left and bottom pieces,
// and its top and right pieces only where they lie on the window's border (where nothing lies
// across, which draws the outline of an open surface). Across the seam of a closed direction the
// leaves at parameter 0 carry their facing to the samples of the opposite window edge, and the
// leaves at parameter 1 compare with it there, so a silhouette lying on the seam is drawn once.
#include <algorithm>
#include <cmath>

#include "vhl/patch_mesh.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

constexpr int max_line_crossings = 40;

enum Direction { plus_u = 0, minus_u = 1, plus_v = 2, minus_v = 3 };
int slot(Direction d, bool high_side) {
    return static_cast<int>(d) * 2 + (high_side ? 1 : 0);
}

struct Cell {
    SubdivPoint* c00;
    SubdivPoint* c10;
    SubdivPoint* c01;
    SubdivPoint* c11;
    SubdivEdge* bottom;
    SubdivEdge* top;
    SubdivEdge* left;
    SubdivEdge* right;
    uint8_t k00, k10, k01, k11;
};

double chain_length(const SubdivEdge* node, const Vec3& start, const Vec3& end) {
    if (!node) return length(end - start);
    return chain_length(node->first, start, node->sample.point) +
           chain_length(node->second, node->sample.point, end);
}

/// Copies the facing f of a seam piece running from parameter lo to hi (v along the right window
/// edge when along_v, u along the top one otherwise) onto the samples of the opposite window edge
/// tree that lie within it, on the far side of that edge: a sample below the piece's middle gets the
/// slot of the piece leaving it upwards, one above the middle the slot of the piece leaving it
/// downwards, the middle both.
void spread_facing(SubdivPoint& p, bool along_v, double lo, double hi, int8_t f) {
    const double x = along_v ? p.v : p.u, mid = (lo + hi) / 2;
    if (x < lo || x > hi) return;
    const Direction up = along_v ? plus_v : plus_u, down = along_v ? minus_v : minus_u;
    if (x <= mid) p.facing[slot(up, true)] = f;
    if (x >= mid) p.facing[slot(down, true)] = f;
}

void spread_facing_tree(SubdivEdge* node, double a, double b, bool along_v, double lo, double hi, int8_t f) {
    while (node && !(b < lo || a > hi)) {
        const double x = along_v ? node->sample.v : node->sample.u;
        spread_facing(node->sample, along_v, lo, hi, f);
        spread_facing_tree(node->first, a, x, along_v, lo, hi, f);
        node = node->second;
        a = x;
    }
}

double cross2(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}

/// A point of a leaf's border, with the leaf edge (0 bottom, 1 right, 2 top, 3 left) of the piece
/// that starts at it.
struct LeafBorderPoint {
    SubdivPoint* p;
    uint8_t code;
    int edge;
};

/// A leaf's border counterclockwise from its corner 00: corners and the middles of split edges.
struct LeafBorder {
    std::array<LeafBorderPoint, 8> ring{};
    int n = 0;
    void add(SubdivPoint* p, uint8_t code, int edge) { ring[static_cast<size_t>(n++)] = {p, code, edge}; }
};

LeafBorder leaf_border(const Cell& c) {
    LeafBorder b;
    b.add(c.c00, c.k00, 0);
    if (c.bottom) b.add(&c.bottom->sample, c.bottom->code, 0);
    b.add(c.c10, c.k10, 1);
    if (c.right) b.add(&c.right->sample, c.right->code, 1);
    b.add(c.c11, c.k11, 2);
    if (c.top) b.add(&c.top->sample, c.top->code, 2);
    b.add(c.c01, c.k01, 3);
    if (c.left) b.add(&c.left->sample, c.left->code, 3);
    return b;
}

struct Liner {
    ViewSubdiv& sd;
    VIEWCONTEXT* ctx;
    bool perspective;
    Vec3 eye, direction;
    double crossings[max_line_crossings];

    int line_crossings(const SubdivRun* runs, Vec2 a, Vec2 b) {
        int count = 0;
        const Vec2 ab{b.x - a.x, b.y - a.y};
        const double lo_u = std::min(a.x, b.x), hi_u = std::max(a.x, b.x);
        const double lo_v = std::min(a.y, b.y), hi_v = std::max(a.y, b.y);
        for (const SubdivRun* r = runs; r; r = r->next) {
            if (r->max_u < lo_u || r->min_u > hi_u || r->max_v < lo_v || r->min_v > hi_v) continue;
            double previous_side = 0;
            for (int32_t k = 0; k < r->count; ++k) {
                const Vec2& p = r->first[k];
                double h = cross2(ab, {p.x - a.x, p.y - a.y});
                if (h == 0) h = (k == r->count - 1) ? -previous_side : previous_side;
                if (k > 0 && ((h > 0) != (previous_side > 0)) && h != 0 && previous_side != 0) {
                    const Vec2& q = r->first[k - 1];
                    Vec2 d{p.x - q.x, p.y - q.y};
                    double den = cross2(ab, d);
                    if (den != 0) {
                        double t = cross2({q.x - a.x, q.y - a.y}, d) / den;
                        if (t >= 0 && t <= 1 && count < max_line_crossings) crossings[count++] = t;
                    }
                }
                previous_side = h;
            }
        }
        std::sort(crossings, crossings + count);
        return count;
    }

    void write(const Vec3& p) { ViewAddPoint(ctx, p); }
    void end_line() {
        if (sd.line_open) ViewEndSegment(ctx);
        sd.line_open = false;
    }

    /// Writes the part of A–B inside the loops; sa, sb: 1 inside, 0 outside, −1 undecided.
    void trimmed_line(const SubdivRun* runs, const SubdivPoint& A, const SubdivPoint& B, int sa, int sb) {
        if (sd.line_open && !(sd.line_end.x == A.u && sd.line_end.y == A.v)) end_line();
        int count = runs ? line_crossings(runs, {A.u, A.v}, {B.u, B.v}) : 0;
        if (count == 0) {
            if (sd.trimmed && (sa == 0 || sb == 0)) return;
            if (!sd.line_open) write(A.point);
            write(B.point);
            sd.line_open = true;
            sd.line_end = {B.u, B.v};
            return;
        }
        if (sa < 0) sa = (count + (sb > 0 ? 1 : 0)) % 2;
        if (sb < 0) sb = (count + (sa > 0 ? 1 : 0)) % 2;
        bool inside = sa > 0;
        if (inside && !sd.line_open) write(A.point);
        sd.line_open = inside;
        for (int i = 0; i < count; ++i) {
            Vec3 p = A.point + (B.point - A.point) * crossings[i];
            if (!inside) {
                end_line();
                write(p);
                sd.line_open = true;
            } else {
                write(p);
                ViewEndSegment(ctx);
                sd.line_open = false;
            }
            inside = !inside;
        }
        if (inside && sb > 0) {
            write(B.point);
            sd.line_open = true;
            sd.line_end = {B.u, B.v};
        } else {
            end_line();
        }
    }

    int facing(const Vec3& centre, const Vec3& P, const Vec3& Q) const {
        Vec3 v = perspective ? eye - centre : direction;
        double f = dot(cross(P - centre, Q - centre), v);
        return f > 0 ? 1 : (f < 0 ? -1 : 0);
    }

    /// A piece P–Q of the window edge at u = 0 (along_v) or v = 0 with facing f: its facing goes to
    /// the samples of the opposite window edge and to the window corners there.
    void carry_across_seam(bool along_v, const SubdivPoint& P, const SubdivPoint& Q, int8_t f) {
        const double lo = along_v ? std::min(P.v, Q.v) : std::min(P.u, Q.u);
        const double hi = along_v ? std::max(P.v, Q.v) : std::max(P.u, Q.u);
        SubdivPoint& start = sd.corners[along_v ? corner_10 : corner_01];
        SubdivPoint& end = sd.corners[corner_11];
        SubdivEdge* edge = sd.window_edges[along_v ? edge_right : edge_top];
        spread_facing(start, along_v, lo, hi, f);
        spread_facing(end, along_v, lo, hi, f);
        spread_facing_tree(edge, along_v ? start.v : start.u, along_v ? end.v : end.u, along_v, lo, hi, f);
    }

    /// The silhouette line along the border piece from `from` to `to`.
    void piece_line(const SubdivRun* runs, const LeafBorderPoint& from, const LeafBorderPoint& to) {
        const int e = from.edge;
        // Pieces run counterclockwise; the inside states follow the direction along u or v.
        const bool along_u = e == 0 || e == 2, rising = e == 0 || e == 1;
        const LeafBorderPoint& lo = rising ? from : to;
        const LeafBorderPoint& hi = rising ? to : from;
        const int s_lo = (lo.code & (along_u ? trim_toward_high_u : trim_toward_high_v)) ? 1 : 0;
        const int s_hi = (hi.code & (along_u ? trim_toward_low_u : trim_toward_low_v)) ? 1 : 0;
        trimmed_line(runs, *lo.p, *hi.p, s_lo, s_hi);
    }

    void leaf(const SubdivRun* runs, const Cell& c);
    void walk(const SubdivPatch* patch, const Cell& c);
    /// Walks the two halves of a split patch: a half split further is walked, a leaf drawn.
    void walk_halves(const SubdivPatch& patch, const Cell& first, const Cell& second);
};

void Liner::leaf(const SubdivRun* runs, const Cell& c) {
    if (sd.trimmed && !runs &&
        !((c.k00 & (trim_toward_high_v | trim_toward_high_u)) &&
          (c.k11 & (trim_toward_low_v | trim_toward_low_u))))
        return;
    SubdivPoint centre;
    centre.point = (c.c00->point + c.c10->point + c.c01->point + c.c11->point) * 0.25;
    centre.u = (c.c00->u + c.c11->u) / 2;
    centre.v = (c.c00->v + c.c11->v) / 2;

    LeafBorder border = leaf_border(c);
    auto& ring = border.ring;
    const int n = border.n;

    int f[8];
    bool empty_piece[8];
    int first_real = -1;
    for (int k = 0; k < n; ++k) {
        const Vec3 &P = ring[k].p->point, &Q = ring[(k + 1) % n].p->point;
        empty_piece[k] = P.x == Q.x && P.y == Q.y && P.z == Q.z;
        f[k] = facing(centre.point, P, Q);
        if (first_real < 0 && !empty_piece[k]) first_real = k;
    }
    if (first_real < 0) return; // the whole leaf is one point
    // A piece of no length (a pole) has no triangle: its two spokes are one, between the pieces
    // before and after it, so it takes the facing of the piece before.
    for (int i = 1; i < n; ++i) {
        const int k = (first_real + i) % n;
        if (empty_piece[k]) f[k] = f[(k + n - 1) % n];
    }
    // Record this leaf's facing of each piece at both its ends.
    static constexpr Direction forward[4] = {plus_u, plus_v, minus_u, minus_v};
    static constexpr Direction backward[4] = {minus_u, minus_v, plus_u, plus_v};
    static constexpr bool leaf_high_side[4] = {true, false, false, true};
    for (int k = 0; k < n; ++k) {
        int e = ring[k].edge;
        ring[k].p->facing[slot(forward[e], leaf_high_side[e])] = static_cast<int8_t>(f[k]);
        ring[(k + 1) % n].p->facing[slot(backward[e], leaf_high_side[e])] = static_cast<int8_t>(f[k]);
    }
    const auto& win = sd.corners;
    for (int k = 0; k < n; ++k) {
        int e = ring[k].edge;
        SubdivPoint& P = *ring[k].p;
        SubdivPoint& Q = *ring[(k + 1) % n].p;
        // Spoke to the piece's start: between the piece before and this one.
        int before = f[(k + n - 1) % n];
        if (before != f[k]) trimmed_line(runs, centre, P, -1, ring[k].code ? 1 : 0);
        // Which side of the window, if any, the piece lies on.
        bool on_window = (e == 0 && c.c00->v == win[corner_00].v) ||
                         (e == 1 && c.c10->u == win[corner_11].u) ||
                         (e == 2 && c.c11->v == win[corner_11].v) || (e == 3 && c.c00->u == win[corner_00].u);
        if (empty_piece[k]) continue;
        if ((e == 1 || e == 2) && !on_window) continue; // the leaf across compares it
        std::int8_t across = on_window ? std::int8_t{0} : P.facing[slot(forward[e], !leaf_high_side[e])];
        if (on_window) {
            static constexpr int window_edge[4] = {edge_bottom, edge_right, edge_top, edge_left};
            if (sd.degenerate_edge[static_cast<size_t>(window_edge[e])]) continue;
            bool on_unit_border = (e == 0 && c.c00->v == 0) || (e == 2 && c.c11->v == 1) ||
                                  (e == 3 && c.c00->u == 0) || (e == 1 && c.c11->u == 1);
            bool closed = (e == 0 || e == 2) ? sd.v_closed : sd.u_closed;
            if (on_unit_border && closed) {
                if (e == 0 || e == 3) {
                    // Low side of the seam: carry this leaf's facing over; the high side compares.
                    carry_across_seam(e == 3, P, Q, static_cast<int8_t>(f[k]));
                    continue;
                }
                // High side: the facing carried from the low side, read at either end of the piece.
                const Direction down = e == 1 ? minus_v : plus_u;
                across = P.facing[slot(forward[e], true)];
                if (across == 0) across = Q.facing[slot(down, true)];
            }
        }
        if (across == f[k]) continue;
        piece_line(runs, ring[k], ring[(k + 1) % n]);
    }
}

void Liner::walk_halves(const SubdivPatch& patch, const Cell& first, const Cell& second) {
    if (patch.first)
        walk(patch.first, first);
    else
        leaf(patch.runs_first, first);
    if (patch.second)
        walk(patch.second, second);
    else
        leaf(patch.runs_second, second);
}

void Liner::walk(const SubdivPatch* patch, const Cell& c) {
    if (patch && patch->u_split && c.bottom && c.top) {
        SubdivEdge* S = patch->split_line;
        SubdivPoint *mb = &c.bottom->sample, *mt = &c.top->sample;
        Cell first{c.c00, mb,    c.c01,          mt,    c.bottom->first, c.top->first, c.left,
                   S,     c.k00, c.bottom->code, c.k01, c.top->code};
        Cell second{
            mb,    c.c10,       mt,   c.c11, c.bottom->second, c.top->second, S, c.right, c.bottom->code,
            c.k10, c.top->code, c.k11};
        walk_halves(*patch, first, second);
        return;
    }
    if (patch && patch->v_split && c.left && c.right) {
        SubdivEdge* S = patch->split_line;
        SubdivPoint *ml = &c.left->sample, *mr = &c.right->sample;
        Cell first{c.c00,         c.c10,          ml,    mr,    c.bottom,     S,
                   c.left->first, c.right->first, c.k00, c.k10, c.left->code, c.right->code};
        Cell second{
            ml,    mr,   c.c01, c.c11, S, c.top, c.left->second, c.right->second, c.left->code, c.right->code,
            c.k01, c.k11};
        walk_halves(*patch, first, second);
        return;
    }
    leaf(patch ? patch->runs_first : nullptr, c);
}

} // namespace

void ViewPatchLines(ViewSubdiv& sd, VIEWCONTEXT* ctx) {
    if (!sd.root) return;
    auto& k = sd.corners;
    SubdivEdge* bottom = sd.window_edges[edge_bottom];
    SubdivEdge* top = sd.window_edges[edge_top];
    SubdivEdge* right = sd.window_edges[edge_right];
    SubdivEdge* left = sd.window_edges[edge_left];
    double lengths[4] = {chain_length(bottom, k[corner_00].point, k[corner_10].point),
                         chain_length(top, k[corner_01].point, k[corner_11].point),
                         chain_length(right, k[corner_10].point, k[corner_11].point),
                         chain_length(left, k[corner_00].point, k[corner_01].point)};
    double sum = lengths[0] + lengths[1] + lengths[2] + lengths[3];
    for (size_t e = 0; e < 4; ++e)
        sd.degenerate_edge[e] = 1e-6 * sum > lengths[e];
    ViewBeginSegment(ctx, 0, 2);
    sd.line_open = false;
    Liner liner{
        sd, ctx, (ctx->options & VIEW_PERSPECTIVE) != 0, ctx->eyePoint, normalized(ctx->viewDirection), {}};
    Cell root{&k[corner_00],
              &k[corner_10],
              &k[corner_01],
              &k[corner_11],
              bottom,
              top,
              left,
              right,
              sd.corner_codes[corner_00],
              sd.corner_codes[corner_10],
              sd.corner_codes[corner_01],
              sd.corner_codes[corner_11]};
    liner.walk(sd.root, root);
    liner.end_line();
}

} // namespace vhl
