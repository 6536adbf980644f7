// Trimming of the patch subdivision by closed loops in normalised parameter space.
//
// The loops are cut into runs that go to the leaves they pass through; where a loop crosses an edge
// tree the crossing is counted in the nodes on the way to it, and every sample on an edge then gets
// a trimming code from the parity of the crossings counted from the edge's start: the directions in
// which the kept region goes on from that sample. The window's corners start outside unless a loop
// runs along the window's border there.
#include <algorithm>
#include <cmath>

#include "vhl/bspline_surface.hpp"

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

enum Outcode : unsigned { out_low_u = 0x40, out_high_u = 0x80, out_low_v = 0x10, out_high_v = 0x20 };

struct Window {
    double ua, va, ub, vb;
    unsigned outcode(const Vec2& p) const {
        unsigned code = 0;
        if (p.x < ua + 1e-12) {
            code |= out_low_u;
        } else if (p.x > ub - 1e-12) {
            code |= out_high_u;
        }
        if (p.y < va + 1e-12) {
            code |= out_low_v;
        } else if (p.y > vb - 1e-12) {
            code |= out_high_v;
        }
        return code;
    }
};

enum class Side { one = 1, two = 2, both = 3 };

uint8_t slope_mark(double slope) {
    if (slope > 0) return touch_positive;
    if (slope < 0) return touch_negative;
    return touch_flat;
}

/// Counts a crossing at parameter x (u for an edge along u, v along v) in the nodes on the way to
/// it, or marks the node it hits exactly. Returns the node hit, if any.
SubdivEdge* mark_edge(SubdivEdge* node, bool along_u, double x, Side side, double slope) {
    while (node) {
        double t = along_u ? node->sample.u : node->sample.v;
        bool one = side == Side::one || side == Side::both;
        bool two = side == Side::two || side == Side::both;
        if (t > x) {
            if (one) ++node->side1_first;
            if (two) ++node->side2_first;
            node = node->first;
        } else if (t < x) {
            if (one) ++node->side1_second;
            if (two) ++node->side2_second;
            node = node->second;
        } else {
            if (one) node->touch1 = slope_mark(slope);
            if (two) node->touch2 = slope_mark(slope);
            return node;
        }
    }
    return nullptr;
}

uint8_t swap_bits(uint8_t code) {
    return static_cast<uint8_t>(((code & 1) << 2) | ((code & 4) >> 2) | ((code & 2) << 2) |
                                ((code & 8) >> 2));
}

/// The code of a node of an edge along u from the parity of its crossings and its start and end codes.
/// On an inner edge a side starts kept when the start (end) sample's kept region goes on both along
/// the edge and towards that side. A window edge has only its inner side, and a window corner keeps
/// only its inner bits: there the side starts kept when the kept region goes on along the edge, as it
/// does where a loop runs along the window's border up to the corner.
uint8_t edge_code(const SubdivEdge& n, uint8_t s, uint8_t e, int window_inner) {
    const bool window = window_inner != 0;
    auto has = [window](uint8_t code, uint8_t along, uint8_t side) {
        uint8_t bits = window ? along : static_cast<uint8_t>(along | side);
        return (code & bits) == bits;
    };
    int a = (n.side1_first + (has(s, 8, 1) ? 1 : 0)) % 2;
    int c = (n.side2_first + (has(s, 8, 2) ? 1 : 0)) % 2;
    int b = (n.side1_second + (has(e, 4, 1) ? 1 : 0)) % 2;
    int d = (n.side2_second + (has(e, 4, 2) ? 1 : 0)) % 2;
    if (window_inner == 1) c = d = 0; // the outer side of a window edge lies outside
    if (window_inner == 2) a = b = 0;
    const uint8_t H1 = n.touch1, H2 = n.touch2;
    int sum = a + b + c + d;
    if (sum == 0) return 0;
    if (sum == 4) return 15;
    if (a == b && c == d) return a == 1 ? 13 : 14;
    if (a == b) {
        if (a == 1) {
            bool whole = H2 == 0 || (c == 1 && (H2 & touch_positive)) || (c == 0 && (H2 & touch_negative));
            return whole ? 15 : 13;
        }
        if (H2 == 0) return 0;
        if (c == 1) return (H2 & touch_positive) ? 6 : 4;
        return (H2 & touch_negative) ? 10 : 8;
    }
    if (c == d) {
        if (c == 1) {
            bool whole = H1 == 0 || (a == 1 && (H1 & touch_negative)) || (a == 0 && (H1 & touch_positive));
            return whole ? 15 : 14;
        }
        if (H1 == 0) return 0;
        if (a == 1) return (H1 & touch_negative) ? 5 : 4;
        return (H1 & touch_positive) ? 9 : 8;
    }
    uint8_t code;
    if (c == 1) {
        code = static_cast<uint8_t>(((H2 & touch_positive) ? 6 : 4) + ((H1 & touch_negative) ? 1 : 0));
    } else {
        code = static_cast<uint8_t>(((H2 & touch_negative) ? 10 : 8) + ((H1 & touch_positive) ? 1 : 0));
    }
    if (H2 == 0) code = 14;
    if (H1 == 0) code = 13;
    return code;
}

/// Codes every node of an edge tree from the codes of the interval's start and end samples.
void code_edge(SubdivEdge* node, uint8_t s, uint8_t e, bool along_u, int window_inner) {
    if (!node) return;
    node->code = along_u ? edge_code(*node, s, e, window_inner)
                         : swap_bits(edge_code(*node, swap_bits(s), swap_bits(e), window_inner));
    code_edge(node->first, s, node->code, along_u, window_inner);
    code_edge(node->second, node->code, e, along_u, window_inner);
}

struct Trimmer {
    ViewSubdiv& sd;

    SubdivRun* new_run() { return sd.runs.take(); }

    static void widen(SubdivRun& r, const Vec2& p) {
        if (r.count == 0) {
            r.min_u = r.max_u = p.x;
            r.min_v = r.max_v = p.y;
        } else {
            r.min_u = std::min(r.min_u, p.x), r.max_u = std::max(r.max_u, p.x);
            r.min_v = std::min(r.min_v, p.y), r.max_v = std::max(r.max_v, p.y);
        }
    }

    /// Moves a split-line sample that a loop hits exactly onto the loop's model-space edge.
    void move_onto_boundary(SubdivEdge* hit, const Vec2* segment, bool line_along_u) {
        if (!hit || !sd.boundary_set || !sd.boundary_model) return;
        const Vec2& a = segment[0];
        const Vec2& b = segment[1];
        double t = line_along_u ? (hit->sample.v - a.y) / (b.y - a.y) : (hit->sample.u - a.x) / (b.x - a.x);
        if (!std::isfinite(t)) return;
        const Vec3* model = sd.boundary_model + (segment - sd.boundary_param);
        hit->sample.point = model[0] * (1 - t) + model[1] * t;
    }

    /// Cuts the runs of a patch at its split value and hands the pieces to the two halves.
    /// in_u: the patch is split in u (the split line runs along v at u = s).
    void distribute(SubdivRun* list, double s, bool in_u, SubdivEdge* line, double line_low, double line_high,
                    SubdivRun*& lower, SubdivRun*& upper) {
        // Coordinates across the split (w) and along it (l).
        auto w_of = [&](const Vec2& p) { return in_u ? p.x : p.y; };
        auto l_of = [&](const Vec2& p) { return in_u ? p.y : p.x; };
        while (list) {
            SubdivRun* run = list;
            list = list->next;
            double w_min = in_u ? run->min_u : run->min_v, w_max = in_u ? run->max_u : run->max_v;
            if (w_max < s) {
                run->next = lower;
                lower = run;
                continue;
            }
            if (w_min > s) {
                run->next = upper;
                upper = run;
                continue;
            }
            cut_run(run, s, in_u, line, line_low, line_high, lower, upper, w_of, l_of);
        }
    }

    template <typename W, typename L>
    void cut_run(SubdivRun* run, double s, bool in_u, SubdivEdge* line, double line_low, double line_high,
                 SubdivRun*& lower, SubdivRun*& upper, W w_of, L l_of) {
        const Vec2* pts = run->first;
        const int32_t n = run->count;
        SubdivRun* piece = nullptr;
        int active = 0; // -1 collecting below, +1 above, 0 none
        auto close = [&]() {
            if (!piece) return;
            if (piece->count > 0) {
                SubdivRun*& list = active < 0 ? lower : upper;
                piece->next = list;
                list = piece;
            } else {
                sd.runs.give_back(piece);
            }
            piece = nullptr;
        };
        auto open = [&](int side, int32_t from) {
            piece = (run != nullptr) ? run : new_run();
            run = nullptr; // the run record serves as the first piece
            if (!piece) return false;
            *piece = SubdivRun{};
            piece->first = pts + from;
            active = side;
            return true;
        };
        auto extend = [&](int32_t i) {
            widen(*piece, pts[i]);
            ++piece->count;
        };
        // Marks the split line where the loop touches it at point i from the given side.
        auto touch = [&](int32_t i, int from_side, int32_t seg_a, int32_t seg_b) {
            if (!line) return;
            double at = l_of(pts[i]);
            if (!(line_low < at && at < line_high)) return;
            const Vec2 &a = pts[seg_a], &b = pts[seg_b];
            double step = l_of(b) - l_of(a);
            if (w_of(b) < w_of(a)) step = -step;
            mark_edge(line, !in_u, at, from_side < 0 ? Side::one : Side::two, step);
        };
        for (int32_t i = 0; i < n; ++i) {
            double w = w_of(pts[i]);
            int c = w < s ? -1 : (w > s ? 1 : 0);
            int pc = i > 0 ? (w_of(pts[i - 1]) < s ? -1 : (w_of(pts[i - 1]) > s ? 1 : 0)) : 0;
            if (c != 0) {
                if (active == 0) {
                    int32_t from = (i > 0 && pc == 0) ? i - 1 : i;
                    if (!open(c, from)) return;
                    if (from < i) extend(from);
                    extend(i);
                } else if (active == c) {
                    extend(i);
                } else {
                    extend(i);
                    close();
                    if (!open(c, i - 1)) return;
                    extend(i - 1);
                    extend(i);
                    if (pc != 0 && line) {
                        const Vec2 &a = pts[i - 1], &b = pts[i];
                        double at = l_of(a) + (s - w_of(a)) * (l_of(b) - l_of(a)) / (w_of(b) - w_of(a));
                        if (line_low < at && at < line_high) {
                            double slope = (l_of(b) - l_of(a)) / (w_of(b) - w_of(a));
                            SubdivEdge* hit = mark_edge(line, !in_u, at, Side::both, slope);
                            move_onto_boundary(hit, pts + i - 1, !in_u);
                        }
                    }
                }
                continue;
            }
            // On the split line: arrivals and departures touch the line from their side.
            bool stays = i == n - 1 || w_of(pts[i + 1]) == s;
            if (active == 0) {
                if (stays) continue;
                int next_side = w_of(pts[i + 1]) < s ? -1 : 1;
                if (!open(next_side, i)) return;
                extend(i);
                touch(i, next_side, i, i + 1);
                continue;
            }
            extend(i);
            if (pc != 0) touch(i, pc, i - 1, i);
            if (!stays) touch(i, w_of(pts[i + 1]) < s ? -1 : 1, i, i + 1);
        }
        close();
        if (run) sd.runs.give_back(run); // a run that gave no piece at all
    }

    void trim_patch(SubdivPatch* patch, SubdivRun* list, const SubdivPoint& c00, const SubdivPoint& c10,
                    const SubdivPoint& c01, const SubdivPoint& c11, SubdivEdge* bottom, SubdivEdge* top,
                    SubdivEdge* left, SubdivEdge* right) {
        if (!patch->u_split && !patch->v_split) {
            patch->runs_first = list;
            return;
        }
        SubdivRun* lower = nullptr;
        SubdivRun* upper = nullptr;
        if (patch->v_split && left && right) {
            double s = left->sample.v;
            distribute(list, s, false, patch->split_line, c00.u, c10.u, lower, upper);
            code_edge(patch->split_line, left->code, right->code, true, 0);
            if (patch->first) {
                trim_patch(patch->first, lower, c00, c10, left->sample, right->sample, bottom,
                           patch->split_line, left->first, right->first);
            } else {
                patch->runs_first = lower;
            }
            if (patch->second) {
                trim_patch(patch->second, upper, left->sample, right->sample, c01, c11, patch->split_line,
                           top, left->second, right->second);
            } else {
                patch->runs_second = upper;
            }
            return;
        }
        if (patch->u_split && bottom && top) {
            double s = bottom->sample.u;
            distribute(list, s, true, patch->split_line, c00.v, c01.v, lower, upper);
            code_edge(patch->split_line, bottom->code, top->code, false, 0);
            if (patch->first) {
                trim_patch(patch->first, lower, c00, bottom->sample, c01, top->sample, bottom->first,
                           top->first, left, patch->split_line);
            } else {
                patch->runs_first = lower;
            }
            if (patch->second) {
                trim_patch(patch->second, upper, bottom->sample, c10, top->sample, c11, bottom->second,
                           top->second, patch->split_line, right);
            } else {
                patch->runs_second = upper;
            }
            return;
        }
        patch->runs_first = list;
    }
};

} // namespace

void ViewSubdivSetBoundary(ViewSubdiv& sd, const Vec3* model, const Vec2* param) {
    sd.boundary_model = model;
    sd.boundary_param = param;
    sd.boundary_set = true;
}

namespace {

/// The window's corner codes and edges that a loop's points outside the window mark.
struct WindowMarks {
    std::array<uint8_t, 4>& cc;
    SubdivEdge* bottom;
    SubdivEdge* top;
    SubdivEdge* right;
    SubdivEdge* left;
};

/// What loop point p, outside the window (outcode cur, its neighbours' outcodes prev and next, the
/// next point q), says about the window: a corner it goes round gets the directions in which the
/// loop turns into the window; an edge beside which it turns gets the crossing and its slope.
void mark_outside_point(WindowMarks& w, unsigned prev, unsigned cur, unsigned next, const Vec2& p,
                        const Vec2& q) {
    auto& cc = w.cc;
    const unsigned m = (prev != cur ? prev : 0) | (next != cur ? next : 0);
    const double du = q.x - p.x, dv = q.y - p.y;
    if ((cur & out_low_u) && (cur & out_low_v)) {
        if (m & out_low_u) cc[corner_00] |= trim_toward_high_v;
        if (m & out_low_v) cc[corner_00] |= trim_toward_high_u;
    } else if ((cur & out_low_u) && (cur & out_high_v)) {
        if (m & out_low_u) cc[corner_01] |= trim_toward_low_v;
        if (m & out_high_v) cc[corner_01] |= trim_toward_high_u;
    } else if (cur & out_low_u) {
        if ((prev ^ next) & out_low_u) mark_edge(w.left, false, p.y, Side::two, du != 0 ? dv / du : 0);
    } else if ((cur & out_high_u) && (cur & out_low_v)) {
        if (m & out_high_u) cc[corner_10] |= trim_toward_high_v;
        if (m & out_low_v) cc[corner_10] |= trim_toward_low_u;
    } else if ((cur & out_high_u) && (cur & out_high_v)) {
        if (m & out_high_u) cc[corner_11] |= trim_toward_low_v;
        if (m & out_high_v) cc[corner_11] |= trim_toward_low_u;
    } else if (cur & out_high_u) {
        if ((prev ^ next) & out_high_u) mark_edge(w.right, false, p.y, Side::one, du != 0 ? dv / du : 0);
    } else if (cur & out_low_v) {
        if ((prev ^ next) & out_low_v) mark_edge(w.bottom, true, p.x, Side::two, dv != 0 ? du / dv : 0);
    } else if (cur & out_high_v) {
        if ((prev ^ next) & out_high_v) mark_edge(w.top, true, p.x, Side::one, dv != 0 ? du / dv : 0);
    }
}

/// A run over count loop points from first, with the box of its points.
SubdivRun* new_run_over(Trimmer& trimmer, Vec2* first, std::int32_t count) {
    SubdivRun* run = trimmer.new_run();
    if (!run) return nullptr;
    run->first = first;
    run->count = count;
    run->min_u = run->max_u = first[0].x;
    run->min_v = run->max_v = first[0].y;
    for (std::int32_t i = 1; i < count; ++i) {
        const Vec2& q = first[i];
        run->min_u = std::min(run->min_u, q.x), run->max_u = std::max(run->max_u, q.x);
        run->min_v = std::min(run->min_v, q.y), run->max_v = std::max(run->max_v, q.y);
    }
    return run;
}

/// Adding and taking away this rounds a parameter to the precision of numbers of its size, so that
/// points computed on both sides of a window edge meet it exactly.
constexpr double parameter_rounding = 8191.0;

} // namespace

void ViewSubdivTrim(ViewSubdiv& sd, std::int32_t loopCount, const std::int32_t* counts, Vec2* param) {
    if (sd.tiny || !sd.root) return;
    sd.trimmed = true;
    auto& cc = sd.corner_codes;
    cc = {0, 0, 0, 0};
    const Window win{sd.corners[corner_00].u, sd.corners[corner_00].v, sd.corners[corner_11].u,
                     sd.corners[corner_11].v};
    SubdivEdge* bottom = sd.window_edges[edge_bottom];
    SubdivEdge* top = sd.window_edges[edge_top];
    SubdivEdge* right = sd.window_edges[edge_right];
    SubdivEdge* left = sd.window_edges[edge_left];
    SubdivRun* runs = nullptr;
    Trimmer trimmer{sd};
    WindowMarks marks{cc, bottom, top, right, left};
    Vec2* loop = param;
    for (std::int32_t l = 0; l < loopCount; loop += std::max(0, counts[l]), ++l) {
        const std::int32_t n = counts[l];
        if (n <= 3) continue;
        const std::int32_t last = n - 1;
        unsigned prev = win.outcode(loop[n - 2]);
        unsigned cur = win.outcode(loop[0]);
        SubdivRun* run = nullptr;
        std::int32_t run_start = 0;
        auto start_run = [&](std::int32_t k) {
            run_start = k;
            run = nullptr;
        };
        for (std::int32_t k = 0; k <= last; ++k) {
            Vec2& p = loop[k];
            p.x = std::clamp((p.x + parameter_rounding) - parameter_rounding, 0.0, 1.0);
            p.y = std::clamp((p.y + parameter_rounding) - parameter_rounding, 0.0, 1.0);
            unsigned next = 0;
            if (k < last) {
                next = win.outcode(loop[k + 1]);
                mark_outside_point(marks, prev, cur, next, p, loop[k + 1]);
            }
            if (k == 0) start_run(0);
            if ((prev & cur) == 0) {
                if ((cur != 0 || k == last) && k != run_start) {
                    run = new_run_over(trimmer, loop + run_start, k - run_start + 1);
                    if (!run) break;
                    run->next = runs;
                    runs = run;
                    start_run(k);
                }
            } else {
                start_run(k);
            }
            prev = cur;
            cur = next;
        }
    }
    cc[corner_00] &= trim_toward_high_v | trim_toward_high_u;
    cc[corner_10] &= trim_toward_high_v | trim_toward_low_u;
    cc[corner_01] &= trim_toward_low_v | trim_toward_high_u;
    cc[corner_11] &= trim_toward_low_v | trim_toward_low_u;
    code_edge(bottom, cc[corner_00], cc[corner_10], true, 2);
    code_edge(top, cc[corner_01], cc[corner_11], true, 1);
    code_edge(left, cc[corner_00], cc[corner_01], false, 2);
    code_edge(right, cc[corner_10], cc[corner_11], false, 1);
    const auto& k = sd.corners;
    trimmer.trim_patch(sd.root, runs, k[corner_00], k[corner_10], k[corner_01], k[corner_11], bottom, top,
                       left, right);
}

} // namespace vhl
