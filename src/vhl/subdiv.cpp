/*
 * Builds a binary patch tree over a surface's parameter window and writes its samples out as
 * vertices. Setup clears the context's state, samples the corners, grows the four border edge
 * trees, then cuts the patch recursively; each cut grows a tree for its dividing line and hands
 * the halves of the border trees to the two child patches. Edge nodes are shared by pointer, so a
 * child that gives a bare edge a root passes it back to its parent. When such roots were made,
 * further passes over the finished tree split the leaves beside them. Tree records come from the
 * state's pools and stay valid until the next reset.
 */
#include "vhl/subdiv.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

// Stored beside the state pointer in the context. The cast back to the real type is needed because
// deleting a void pointer would not run the destructor that frees the pools and vectors.
void release_state(void* state) {
    delete static_cast<ViewSubdiv*>(state);
}

// Counts the halvings until n reaches 0, so 4 gives 3 and 0 gives 0. Setup uses it to turn the
// length of a crease list into the number of edge levels that look for creases.
int bit_length(int n) {
    int bits = 0;
    while (n > 0) {
        n /= 2;
        ++bits;
    }
    return bits;
}

/// floor(log2(M − 1)) by halving, at most the deepest minimum; 0 for M of 1 or 2.
int min_depth_for(int m) {
    int depth = 0;
    // For M = 5, n runs 2, 1, 0 and the depth is 2; for M = 4 it runs 1, 0 and the depth is 1.
    for (int n = (m - 1) / 2; n > 0 && depth < subdiv_max_min_depth; n /= 2)
        ++depth;
    return depth;
}

// Evaluates the surface at one parameter pair; the texture coordinates and facing slots keep their
// zero defaults. The evaluator must already be stored in the state.
SubdivPoint sample(ViewSubdiv& sd, double u, double v) {
    SubdivPoint p;
    p.u = u;
    p.v = v;
    sd.evaluator->evaluate(u, v, &p.point, &p.u_tangent, &p.v_tangent);
    return p;
}

/// Squared pixel distance of a sample from the chord a–b.
double chord_error(const ViewSubdiv& sd, const Vec3& a, const Vec3& b, const Vec3& m) {
    Vec3 e = b - a, d = m - a;
    double ee = dot(e, e), dd = dot(d, d);
    // Pythagoras without a square root: the squared length of d less the square of its projection
    // on the chord. With a = (0,0,0), b = (4,0,0), m = (2,1,0) this is 5 - 64/16 = 1. When a and b
    // coincide, as at the ends of a closed edge, there is no chord direction and the distance from
    // a is used.
    double err = ee > 0 ? dd - dot(e, d) * dot(e, d) / ee : dd;
    err *= sd.scale2;
    if (sd.perspective) {
        // In perspective the pixel size of a length shrinks with its distance along the view
        // direction; the depth is squared because the error is a squared length.
        double depth = dot(m - sd.eye, sd.view_direction);
        err /= depth * depth;
    }
    return err;
}

/// Edge subdivision along u (along_u) or v: decides whether the node between samples a and b is
/// needed, builds its subtree, and returns non-zero when the node is kept.
int subdivide_edge(ViewSubdiv& sd, SubdivEdge* node, int depth, const SubdivPoint& a, const SubdivPoint& b,
                   bool along_u) {
    // The level is raised before the test, so a root edge is level 1. Returning here leaves the
    // node untouched, which is harmless because callers attach it only on a non-zero result.
    if (++depth > subdiv_max_edge_depth) return 0;
    *node = SubdivEdge{};
    const auto& creases = along_u ? sd.u_creases : sd.v_creases;
    const int crease_depth = along_u ? sd.u_crease_depth : sd.v_crease_depth;
    const bool creases_only = along_u ? sd.u_creases_only : sd.v_creases_only;
    const int min_depth = along_u ? sd.min_u_depth : sd.min_v_depth;
    const double a_t = along_u ? a.u : a.v, b_t = along_u ? b.u : b.v;
    double t = (a_t + b_t) / 2;
    bool forced = false;
    // Creases are looked for only in the upper levels, where a found one replaces the midpoint as
    // split parameter and keeps the node whatever its flatness. A result of 0 means that no crease
    // lies in the interval.
    if (depth <= crease_depth) {
        double c = ViewSubdivFindCrease(creases, a_t, b_t);
        if (c != 0) {
            t = c;
            forced = true;
        } else if (creases_only) {
            return 0;
        }
    }
    node->sample = along_u ? sample(sd, t, a.v) : sample(sd, a.u, t);
    bool split = forced;
    if (!forced) {
        // The error is squared, so 0.25 stands for half a pixel.
        split = chord_error(sd, a.point, b.point, node->sample.point) > 0.25;
        Vec3 e = b.point - a.point;
        if (!split && dot(e, e) > 1.0) {
            const Vec3& ta = along_u ? a.u_tangent : a.v_tangent;
            const Vec3& tb = along_u ? b.u_tangent : b.v_tangent;
            const Vec3& tm = along_u ? node->sample.u_tangent : node->sample.v_tangent;
            // The sum of the end tangents gives the mean direction. For unit tangents the quotient
            // is the squared cosine between it and the middle tangent, so a value below 0.95 means
            // a turn of more than about 13 degrees. A zero sum has no direction and asks for no
            // split.
            Vec3 w = ta + tb;
            double ww = dot(w, w);
            split = ww > 0 && dot(tm, w) * dot(tm, w) / ww < 0.95;
        }
    }
    // Above the minimum depth a flat interval is still searched further, since its middle sample
    // can lie on the chord while the quarters do not, as on an S-shaped curve. If nothing is found
    // below, the count stays 0 and the node is dropped.
    if (!split && depth >= min_depth) return 0;
    int kept = split ? 1 : 0;
    // One record serves both halves: if the first half is not kept, the same record is cleared and
    // tried for the second, and it goes back to the pool if that fails too. When the pool is
    // exhausted, the node keeps what it has so far.
    SubdivEdge* spare = sd.edges.take();
    if (!spare) return kept;
    if (subdivide_edge(sd, spare, depth, a, node->sample, along_u)) {
        node->first = spare;
        ++kept;
        spare = sd.edges.take();
        if (!spare) return kept;
    }
    if (subdivide_edge(sd, spare, depth, node->sample, b, along_u)) {
        node->second = spare;
        ++kept;
    } else {
        sd.edges.give_back(spare);
    }
    return kept;
}

// Tells whether an edge has samples beyond its middle one; a null edge has none.
bool has_half(const SubdivEdge* e) {
    return e && (e->first || e->second);
}

/// A new edge root at the middle of two samples (for a split that needs it).
SubdivEdge* make_root(ViewSubdiv& sd, const SubdivPoint& a, const SubdivPoint& b) {
    // The root has no halves, so it adds a single sample to an edge that was straight until now.
    SubdivEdge* node = sd.edges.take();
    if (!node) return nullptr;
    node->sample = sample(sd, (a.u + b.u) / 2, (a.v + b.v) / 2);
    return node;
}

// The edge trees around one patch, null where the edge is straight. Passed by reference so that a
// root made deeper down reaches the caller, which must copy the members back into the halves they
// came from.
struct PatchEdges {
    SubdivEdge* bottom;
    SubdivEdge* top;
    SubdivEdge* right;
    SubdivEdge* left;
};

// Corner samples, named by their u end and then their v end. They point into the state's corner
// array or into edge records, which pool growth does not move.
struct PatchCorners {
    const SubdivPoint* c00;
    const SubdivPoint* c10;
    const SubdivPoint* c01;
    const SubdivPoint* c11;
};

int subdivide_patch(ViewSubdiv& sd, SubdivPatch* patch, int u_depth, int v_depth, PatchEdges& edges,
                    const PatchCorners& c);

/// Splits the patch in u (or in v when !in_u). Returns true when the split was recorded.
bool split_patch(ViewSubdiv& sd, SubdivPatch* patch, int u_depth, int v_depth, PatchEdges& edges,
                 const PatchCorners& c, bool in_u, bool deep_driven) {
    SubdivEdge* line = sd.edges.take();
    SubdivPatch* first = sd.patches.take();
    SubdivPatch* second = sd.patches.take();
    // All records are secured before anything is linked, so on failure the patch and its edges are
    // as they were and the caller can treat the patch as unsplit.
    if (!line || !first || !second) {
        if (line) sd.edges.give_back(line);
        if (first) sd.patches.give_back(first);
        if (second) sd.patches.give_back(second);
        return false;
    }
    // h and g are the roots at the two ends of the split line: bottom and top for a u split, right and
    // left for a v split.
    SubdivEdge*& h_edge = in_u ? edges.bottom : edges.right;
    SubdivEdge*& g_edge = in_u ? edges.top : edges.left;
    SubdivEdge* h = h_edge;
    SubdivEdge* g = g_edge;
    bool made_h = false, made_g = false;
    // A split needs a sample at both ends of its line. A missing root is made here but stored in
    // the caller's edges only once the split is recorded, so that it can still be given back.
    if (!h) {
        h = in_u ? make_root(sd, *c.c00, *c.c10) : make_root(sd, *c.c10, *c.c11);
        made_h = h != nullptr;
    }
    if (!g) {
        g = in_u ? make_root(sd, *c.c01, *c.c11) : make_root(sd, *c.c00, *c.c01);
        made_g = g != nullptr;
    }
    if (!h || !g) {
        if (made_h) sd.edges.give_back(h);
        if (made_g) sd.edges.give_back(g);
        sd.edges.give_back(line);
        sd.patches.give_back(first);
        sd.patches.give_back(second);
        return false;
    }
    bool line_kept;
    if (in_u) {
        // The dividing line runs bottom to top for a u split and left to right for a v split, in
        // rising parameter, so its first half always belongs to the lower end. It starts at the
        // patch's depth in its own direction.
        line_kept = subdivide_edge(sd, line, v_depth, h->sample, g->sample, false) != 0;
    } else {
        line_kept = subdivide_edge(sd, line, u_depth, g->sample, h->sample, true) != 0;
    }
    SubdivEdge* split_line = line_kept ? line : nullptr;
    if (!line_kept) sd.edges.give_back(line);

    bool first_kept, second_kept;
    if (in_u) {
        PatchEdges left_edges{h->first, g->first, split_line, edges.left};
        first_kept = subdivide_patch(sd, first, u_depth + 1, v_depth, left_edges,
                                     {c.c00, &h->sample, c.c01, &g->sample}) != 0;
        // A child that was not kept has not changed its edges, so there is nothing to copy back.
        // The dividing line is handed on to the second child after the first, which may have given
        // it a root.
        if (first_kept) {
            h->first = left_edges.bottom;
            g->first = left_edges.top;
            split_line = left_edges.right;
            edges.left = left_edges.left;
        }
        PatchEdges right_edges{h->second, g->second, edges.right, split_line};
        second_kept = subdivide_patch(sd, second, u_depth + 1, v_depth, right_edges,
                                      {&h->sample, c.c10, &g->sample, c.c11}) != 0;
        if (second_kept) {
            h->second = right_edges.bottom;
            g->second = right_edges.top;
            edges.right = right_edges.right;
            split_line = right_edges.left;
        }
    } else {
        // g is the left root, h the right one.
        PatchEdges lower_edges{edges.bottom, split_line, h->first, g->first};
        first_kept = subdivide_patch(sd, first, u_depth, v_depth + 1, lower_edges,
                                     {c.c00, c.c10, &g->sample, &h->sample}) != 0;
        if (first_kept) {
            edges.bottom = lower_edges.bottom;
            split_line = lower_edges.top;
            h->first = lower_edges.right;
            g->first = lower_edges.left;
        }
        PatchEdges upper_edges{split_line, edges.top, h->second, g->second};
        second_kept = subdivide_patch(sd, second, u_depth, v_depth + 1, upper_edges,
                                      {&g->sample, &h->sample, c.c01, c.c11}) != 0;
        if (second_kept) {
            split_line = upper_edges.bottom;
            edges.top = upper_edges.top;
            h->second = upper_edges.right;
            g->second = upper_edges.left;
        }
    }
    // A split that found no detail on its line or in its halves is undone, unless existing finer
    // samples on a border asked for it. This lets minimum-depth splits act as probes that leave no
    // trace on a flat surface.
    if (!(split_line || first_kept || second_kept || deep_driven)) {
        sd.patches.give_back(first);
        sd.patches.give_back(second);
        if (split_line) sd.edges.give_back(split_line);
        if (made_h) sd.edges.give_back(h);
        if (made_g) sd.edges.give_back(g);
        return false;
    }
    patch->first = first_kept ? first : nullptr;
    // A null half stands for a leaf, so its record can return to the pool.
    patch->second = second_kept ? second : nullptr;
    if (!first_kept) sd.patches.give_back(first);
    if (!second_kept) sd.patches.give_back(second);
    patch->split_line = split_line;
    (in_u ? patch->u_split : patch->v_split) = true;
    h_edge = h;
    g_edge = g;
    // A new root on a border may be unknown to the patch across it, which may already have been
    // finished; the flag asks Setup for the repair passes.
    if (made_h || made_g) sd.cracks = true;
    return true;
}

// Counts a patch by its split direction; a split of a patch at depth 0 reaches level 1. It is
// called when a patch gets its mark, so no patch is counted twice.
void count_split(ViewSubdiv& sd, const SubdivPatch* patch, int u_depth, int v_depth) {
    if (patch->u_split) {
        ++sd.u_splits;
        sd.deepest_u = std::max(sd.deepest_u, u_depth + 1);
    } else if (patch->v_split) {
        ++sd.v_splits;
        sd.deepest_v = std::max(sd.deepest_v, v_depth + 1);
    }
}

int subdivide_patch(ViewSubdiv& sd, SubdivPatch* patch, int u_depth, int v_depth, PatchEdges& edges,
                    const PatchCorners& c) {
    *patch = SubdivPatch{};
    bool u_pair = edges.bottom && edges.top;
    bool v_pair = edges.right && edges.left;
    bool in_u = false, in_v = false, deep_driven = false;
    // Samples on two opposite edges allow a split without making new roots, so this case goes
    // first. Otherwise a border with halves forces a split, and only then do the minimum depths
    // come into play.
    if (u_pair || v_pair) {
        in_u = u_pair;
        in_v = v_pair;
    } else {
        in_u = has_half(edges.bottom) || has_half(edges.top);
        in_v = has_half(edges.right) || has_half(edges.left);
        deep_driven = in_u || in_v;
        if (!in_u && !in_v && (u_depth < sd.min_u_depth || v_depth < sd.min_v_depth)) {
            in_u = edges.bottom || edges.top;
            in_v = edges.right || edges.left;
        }
        // With no usable border sample the patch is still split down to the minimum depths, so
        // that a bump inside straight borders can be found by the dividing lines. Each such split
        // raises a depth, which ends the recursion.
        if (!in_u && !in_v) {
            in_u = u_depth < sd.min_u_depth;
            in_v = v_depth < sd.min_v_depth;
        }
    }
    if (in_u && in_v) {
        // The direction with more levels still to go wins and a tie goes to u. With minimums 2 and
        // 4 at depth 0, v is split first.
        if (sd.min_u_depth - u_depth < sd.min_v_depth - v_depth) {
            in_u = false;
        } else {
            in_v = false;
        }
    }
    bool recorded = false;
    if (in_u || in_v) recorded = split_patch(sd, patch, u_depth, v_depth, edges, c, in_u, deep_driven);
    if (!recorded) {
        // Nothing finer was found, but two opposite middle samples still cut the patch into two
        // leaf halves with a straight line between them. Both child pointers stay null.
        if (edges.bottom && edges.top) {
            patch->u_split = true;
        } else if (edges.right && edges.left) {
            patch->v_split = true;
        }
    }
    count_split(sd, patch, u_depth, v_depth);
    return patch->u_split || patch->v_split;
}

/// Splits leaves next to a finer neighbour so the meshing can follow every sample on their edges:
/// a leaf may keep at most one middle sample per pair of opposite edges, and no edge deeper than that.
bool fix_cracks(ViewSubdiv& sd, SubdivPatch*& patch, int ud, int vd, PatchEdges& edges,
                const PatchCorners& c) {
    bool changed = false;
    if (patch && patch->u_split) {
        SubdivEdge* h = edges.bottom;
        SubdivEdge* g = edges.top;
        if (h && g) {
            // The halves are visited with the edge parts they border, and each part is stored back
            // at once, because a leaf may put a new root there. The second half goes first, so the
            // first one sees any root it gave to the dividing line.
            PatchEdges right{h->second, g->second, edges.right, patch->split_line};
            changed |=
                fix_cracks(sd, patch->second, ud + 1, vd, right, {&h->sample, c.c10, &g->sample, c.c11});
            h->second = right.bottom;
            g->second = right.top;
            edges.right = right.right;
            patch->split_line = right.left;
            PatchEdges left{h->first, g->first, patch->split_line, edges.left};
            changed |= fix_cracks(sd, patch->first, ud + 1, vd, left, {c.c00, &h->sample, c.c01, &g->sample});
            h->first = left.bottom;
            g->first = left.top;
            patch->split_line = left.right;
            edges.left = left.left;
        }
        return changed;
    }
    if (patch && patch->v_split) {
        SubdivEdge* h = edges.right;
        SubdivEdge* g = edges.left;
        if (h && g) {
            PatchEdges upper{patch->split_line, edges.top, h->second, g->second};
            changed |=
                fix_cracks(sd, patch->second, ud, vd + 1, upper, {&g->sample, &h->sample, c.c01, c.c11});
            patch->split_line = upper.bottom;
            edges.top = upper.top;
            h->second = upper.right;
            g->second = upper.left;
            PatchEdges lower{edges.bottom, patch->split_line, h->first, g->first};
            changed |=
                fix_cracks(sd, patch->first, ud, vd + 1, lower, {c.c00, c.c10, &g->sample, &h->sample});
            edges.bottom = lower.bottom;
            patch->split_line = lower.top;
            h->first = lower.right;
            g->first = lower.left;
        }
        return changed;
    }
    // A leaf.
    bool split_u = has_half(edges.top) || has_half(edges.bottom) || (edges.top && edges.bottom);
    bool split_v = !split_u && (has_half(edges.right) || has_half(edges.left) || (edges.right && edges.left));
    if (!split_u && !split_v) return false;
    SubdivEdge*& h_edge = split_u ? edges.bottom : edges.right;
    SubdivEdge*& g_edge = split_u ? edges.top : edges.left;
    if (!h_edge) {
        h_edge = split_u ? make_root(sd, *c.c00, *c.c10) : make_root(sd, *c.c10, *c.c11);
        if (!h_edge) return false;
    }
    if (!g_edge) {
        g_edge = split_u ? make_root(sd, *c.c01, *c.c11) : make_root(sd, *c.c00, *c.c01);
        if (!g_edge) return false;
    }
    // A leaf half has no record of its own. Since the pointer is a reference into the parent, the
    // new record is linked there directly.
    if (!patch) {
        patch = sd.patches.take();
        if (!patch) return false;
    }
    (split_u ? patch->u_split : patch->v_split) = true;
    count_split(sd, patch, ud, vd);
    // The new halves may themselves be too coarse for the deeper nodes of their borders, so they
    // are handled in the same pass.
    fix_cracks(sd, patch, ud, vd, edges, c);
    return true;
}

} // namespace

// The release function is stored together with the state, so the context can free it without
// knowing its type. Later calls return the same object.
ViewSubdiv* ViewSubdivOf(VIEWCONTEXT* ctx) {
    if (!ctx) return nullptr;
    if (!ctx->subdiv.state) {
        ViewSubdiv* sd = new (std::nothrow) ViewSubdiv;
        if (!sd) return nullptr;
        ctx->subdiv.state = sd;
        ctx->subdiv.release = release_state;
    }
    return static_cast<ViewSubdiv*>(ctx->subdiv.state);
}

// Every record pointer taken earlier is invalid after this, which is why the root and the window
// edges are cleared along with the pools. The crease lists and view values stay until Setup writes
// them.
void ViewSubdivReset(ViewSubdiv& sd) {
    sd.patches.reset();
    sd.edges.reset();
    sd.runs.reset();
    sd.pairs.reset();
    sd.root = nullptr;
    sd.tiny = false;
    sd.trimmed = false;
    sd.boundary_set = false;
    sd.boundary_model = nullptr;
    sd.boundary_param = nullptr;
    sd.u_splits = sd.v_splits = 0;
    sd.deepest_u = sd.deepest_v = 0;
    sd.window_edges = {};
}

double ViewSubdivFindCrease(const std::vector<double>& c, double a, double b) {
    const int n = static_cast<int>(c.size());
    if (n < 4) return 0;
    // Half the gap between the first pair of crease values serves as tolerance, so a value the
    // interval already ends on is not found again.
    const double h = (c[2] - c[1]) / 2;
    int j = 0;
    while (j < n - 1 && !(c[static_cast<size_t>(j) + 1] - a > h))
        ++j;
    int i = n - 1;
    while (i > j && b - c[static_cast<size_t>(i) - 1] <= h)
        --i;
    // Entries strictly between j and i are candidates. With {0, 0.49, 0.51, 1} and the interval 0
    // to 1, h is 0.01, j = 0 and i = 3, giving c[1] = 0.49. For 0.49 to 1, j = 1 and i = 3 give
    // 0.51; for 0.51 to 1, j = 2 and i = 3 leave none.
    if (i - j > 1) return c[static_cast<size_t>((i + j) / 2)];
    return 0;
}

void ViewSubdivSetup(VIEWCONTEXT* ctx, int M, int N, Vec2 low, Vec2 high, const std::vector<double>& uCreases,
                     const std::vector<double>& vCreases, bool uClosed, bool vClosed) {
    ViewSubdiv* state = ViewSubdivOf(ctx);
    // A null context yields a null state, so testing the state first keeps the second test from
    // reading through a null pointer.
    if (!state || !ctx->surfaceEvaluator) return;
    ViewSubdiv& sd = *state;
    ViewSubdivReset(sd);
    sd.ctx = ctx;
    sd.evaluator = ctx->surfaceEvaluator;
    sd.u_closed = uClosed;
    sd.v_closed = vClosed;
    sd.cracks = false;
    sd.perspective = (ctx->options & VIEW_PERSPECTIVE) != 0;
    if (sd.perspective) {
        sd.scale2 = ctx->eyePointPixels.z * ctx->eyePointPixels.z;
        sd.view_direction = normalized(ctx->viewDirection);
        sd.eye = ctx->eyePoint;
    } else {
        sd.scale2 = ctx->scaleWorldToPixels * ctx->scaleWorldToPixels;
    }
    sd.u_creases = uCreases;
    sd.v_creases = vCreases;
    sd.u_creases_only = M == 0;
    sd.v_creases_only = N == 0;
    sd.min_u_depth = M == 0 ? 0 : min_depth_for(M);
    sd.min_v_depth = N == 0 ? 0 : min_depth_for(N);
    sd.u_crease_depth = std::min(bit_length(static_cast<int>(uCreases.size())), subdiv_max_min_depth);
    sd.v_crease_depth = std::min(bit_length(static_cast<int>(vCreases.size())), subdiv_max_min_depth);
    // The minimum depth must cover the crease levels, or a flat interval would end the search
    // before its creases were reached. A list of 4 values asks for at least 3 levels.
    sd.min_u_depth = std::max(sd.min_u_depth, sd.u_crease_depth);
    sd.min_v_depth = std::max(sd.min_v_depth, sd.v_crease_depth);

    // Sampling comes after the evaluator is stored, and before the edges, which are measured
    // against these corners.
    sd.corners[corner_00] = sample(sd, low.x, low.y);
    sd.corners[corner_10] = sample(sd, high.x, low.y);
    sd.corners[corner_01] = sample(sd, low.x, high.y);
    sd.corners[corner_11] = sample(sd, high.x, high.y);
    sd.corner_codes = {trim_all, trim_all, trim_all, trim_all};

    SubdivPatch* root = sd.patches.take();
    std::array<SubdivEdge*, 4> roots{};
    for (auto& e : roots)
        e = sd.edges.take();
    if (!root || !roots[0] || !roots[1] || !roots[2] || !roots[3]) return;
    const auto& k = sd.corners;
    PatchEdges edges{nullptr, nullptr, nullptr, nullptr};
    if (subdivide_edge(sd, roots[edge_bottom], 0, k[corner_00], k[corner_10], true))
        edges.bottom = roots[edge_bottom];
    if (subdivide_edge(sd, roots[edge_top], 0, k[corner_01], k[corner_11], true)) edges.top = roots[edge_top];
    if (subdivide_edge(sd, roots[edge_right], 0, k[corner_10], k[corner_11], false))
        edges.right = roots[edge_right];
    if (subdivide_edge(sd, roots[edge_left], 0, k[corner_00], k[corner_01], false))
        edges.left = roots[edge_left];
    PatchCorners corners{&k[corner_00], &k[corner_10], &k[corner_01], &k[corner_11]};
    subdivide_patch(sd, root, 0, 0, edges, corners);
    sd.root = root;
    if (sd.cracks) {
        SubdivPatch* r = root;
        // A root made for one leaf can land on the border of a neighbour already visited, so
        // passes repeat until one changes nothing, eight at most. The patch goes in by reference
        // because a null one can be replaced.
        for (int pass = 0; pass < 8 && fix_cracks(sd, r, 0, 0, edges, corners); ++pass) {
        }
        sd.root = r;
    }
    // Stored only now, since both the subdivision and the repair passes may have given a straight
    // window edge a root.
    sd.window_edges = {edges.bottom, edges.top, edges.right, edges.left};
    if (!root->first && !root->second) {
        const Vec3& p00 = k[corner_00].point;
        const Vec3& p11 = k[corner_11].point;
        Vec3 d1 = p00 - p11, d2 = k[corner_01].point - k[corner_10].point;
        // Takes the longer of the two corner diagonals, squared and in pixels, so the limit of 8
        // below is a length of about 2.8 pixels.
        double d = std::max(dot(d1, d1), dot(d2, d2)) * sd.scale2;
        if (sd.perspective) {
            double depth = dot((p00 + p11) * 0.5 - sd.eye, sd.view_direction);
            d /= depth * depth;
        }
        sd.tiny = d < 8.0;
    }
}

// Picks the writer from the layout flags, where a tangent pair takes precedence over normals.
// Texture scaling is applied to local copies, so a sample shared by several patches can be written
// repeatedly.
void ViewSubdivPutVertex(ViewSubdiv& sd, const SubdivPoint& p) {
    VIEWCONTEXT* ctx = sd.ctx;
    double s = p.s, t = p.t;
    if (sd.texture_scaled) {
        s *= sd.texture_scale_u;
        t *= sd.texture_scale_v;
    }
    if (sd.tangent_pair) {
        if (sd.texture) {
            ViewAddTexTangentsPoint(ctx, s, t, p.u_tangent, p.v_tangent, p.point);
        } else {
            ViewAddTangentsPoint(ctx, p.u_tangent, p.v_tangent, p.point);
        }
    } else if (sd.normals) {
        // The normal is not scaled to unit length: even for unit tangents its length is the sine
        // of the angle between them, and it is zero where they are parallel.
        Vec3 n = cross(p.u_tangent, p.v_tangent);
        if (sd.texture) {
            ViewAddTexNormalPoint(ctx, s, t, n, p.point);
        } else {
            ViewAddNormalPoint(ctx, n, p.point);
        }
    } else if (sd.texture) {
        ViewTexturedVertex(ctx, s, t, p.point);
    } else {
        ViewAddPoint(ctx, p.point);
    }
}

void ViewSubdivPutVertexPair(ViewSubdiv& sd, const SubdivPoint& a, const SubdivPoint& b) {
    ViewSubdivPutVertex(sd, a);
    ViewSubdivPutVertex(sd, b);
}

} // namespace vhl
