/*
 * Assigns (u, v) parameters to model points by comparing them with the leaves of an already built
 * subdivision. ViewSubdivFindParams makes one record per point and links the records into grid
 * cells, then ViewSubdivProjectPoints descends the patch tree and project_leaf visits just the
 * cells that a leaf's corner box touches. The records carry the state from leaf to leaf: a nearer
 * leaf overwrites the best squared distance and the caller's parameter slot. The grid must
 * therefore be initialised and filled before the descent, and the records must outlive it.
 */
#include "vhl/boundary_params.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

/// Points up to this count need no allocation.
constexpr size_t stack_points = 300;

// Clamping comes before the cast, because converting a double outside the int16_t range is
// undefined. With low 2, size 0.5 and count 8, c = 3.3 gives 2.6 and cell 2, while c = 6, the
// upper face of the box, gives 8 and goes into cell 7.
int16_t cell_index(double c, double low, double size, int16_t count) {
    double q = std::trunc((c - low) / size);
    if (!(q > 0)) return 0; // below the box, or not a number
    if (q >= count) return static_cast<int16_t>(count - 1);
    return static_cast<int16_t>(q);
}

/// A parallelogram frame of a leaf: origin, the axis along v, the axis along u, the leaf-local
/// position of the origin, and (F × E)/|F × E|².
struct Frame {
    Vec3 O, E, F, A;
    double s0, t0;
};

struct LeafFrames {
    Vec3 M, D00, D10, D01, D11, N;
    Frame frames[5];
    bool made = false;

    void make(const SubdivPoint& c00, const SubdivPoint& c10, const SubdivPoint& c01,
              const SubdivPoint& c11) {
        const Vec3 &p00 = c00.point, &p10 = c10.point, &p01 = c01.point, &p11 = c11.point;
        M = (p00 + p10 + p11 + p01) * 0.25;
        D00 = p00 - M;
        D10 = p10 - M;
        D01 = p01 - M;
        D11 = p11 - M;
        N = cross(p11 - p00, p10 - p01);
        const Vec3 L = (p00 + p01) * 0.5, T = (p01 + p11) * 0.5, B = (p00 + p10) * 0.5, R = (p10 + p11) * 0.5;
        // E is half the leaf's extent in v and F half its extent in u, so one unit of alpha or
        // beta is half a leaf in t or s. The order left, top, bottom, right, centre must match the
        // values project gives to which.
        frames[0] = {L, L - p00, M - L, {}, 0, 0.5};
        frames[1] = {T, T - M, T - p01, {}, 0.5, 1};
        frames[2] = {B, M - B, B - p00, {}, 0.5, 0};
        frames[3] = {R, R - p10, R - M, {}, 1, 0.5};
        frames[4] = {M, T - M, R - M, {}, 0.5, 0.5};
        for (Frame& f : frames) {
            Vec3 fe = cross(f.F, f.E);
            double n2 = dot(fe, fe);
            // A collapsed frame gets a zero A, which makes alpha and beta 0 and so projects the
            // point onto the frame's origin.
            f.A = n2 > 0 ? fe / n2 : Vec3{};
        }
        made = true;
    }

    void project(GridPoint& g, const SubdivPoint& c00, const SubdivPoint& c11) const {
        const Vec3& P = *g.point;
        const Vec3 q = P - M;
        const double s00 = dot(cross(D00, q), N), s01 = dot(cross(D01, q), N), s11 = dot(cross(D11, q), N),
                     s10 = dot(cross(D10, q), N);
        int which = 4;
        // The rays from M to the corners divide the leaf into four sectors, and q lies in the one
        // whose two rays give opposite signs: s00 >= 0 with s01 < 0 is the left one. If no pair
        // matches, as for P = M where all four are 0, the centre frame is used.
        if (s00 >= 0 && s01 < 0) {
            which = 0;
        } else if (s01 >= 0 && s11 < 0) {
            which = 1;
        } else if (s11 >= 0 && s10 < 0) {
            which = 3;
        } else if (s10 >= 0 && s00 < 0) {
            which = 2;
        }
        const Frame& f = frames[which];
        const Vec3 d = P - f.O;
        // With d split into alpha·E + beta·F and a normal part, crossing with E isolates beta and
        // crossing with F isolates alpha. On a flat unit leaf, P = (0.1, 0.6) falls in the left
        // frame with O = (0, 0.5), so alpha = beta = 0.2 and (s, t) = (0.1, 0.6).
        double beta = dot(cross(d, f.E), f.A), alpha = dot(cross(f.F, d), f.A);
        double s = f.s0 + beta / 2, t = f.t0 + alpha / 2;
        if (s < 0) {
            s = 0;
            // The coefficient is reset together with s, so that the residual below is measured to
            // the clamped point and not to the plane beyond the leaf.
            beta = -2 * f.s0;
        } else if (s > 1) {
            s = 1;
            beta = 2 * (1 - f.s0);
        }
        if (t < 0) {
            t = 0;
            alpha = -2 * f.t0;
        } else if (t > 1) {
            t = 1;
            alpha = 2 * (1 - f.t0);
        }
        const Vec3 r = d - (f.E * alpha + f.F * beta);
        const double delta = dot(r, r);
        // Strictly less, so on a tie the leaf projected earlier keeps the point.
        if (delta < g.best) {
            g.best = delta;
            *g.params = {c00.u + s * (c11.u - c00.u), c00.v + t * (c11.v - c00.v)};
        }
    }
};

void project_leaf(const SubdivPoint& c00, const SubdivPoint& c10, const SubdivPoint& c01,
                  const SubdivPoint& c11, PointGrid& grid) {
    Vec3 lo = c00.point, hi = lo;
    for (const SubdivPoint* c : {&c10, &c01, &c11}) {
        lo = {std::min(lo.x, c->point.x), std::min(lo.y, c->point.y), std::min(lo.z, c->point.z)};
        hi = {std::max(hi.x, c->point.x), std::max(hi.y, c->point.y), std::max(hi.z, c->point.z)};
    }
    // The cell functions clamp, so without this test a leaf wholly outside the grid would be tried
    // against the points of the border cells.
    if (!ViewPointGridOverlaps(grid, lo, hi)) return;
    const int16_t i0 = ViewPointGridCellX(grid, lo.x), i1 = ViewPointGridCellX(grid, hi.x);
    const int16_t j0 = ViewPointGridCellY(grid, lo.y), j1 = ViewPointGridCellY(grid, hi.y);
    const int16_t k0 = ViewPointGridCellZ(grid, lo.z), k1 = ViewPointGridCellZ(grid, hi.z);
    LeafFrames frames;
    for (int k = k0; k <= k1; ++k)
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                GridPoint* g = grid.cells[static_cast<size_t>(ViewPointGridIndex(grid, i, j, k))];
                if (g && !frames.made) frames.make(c00, c10, c01, c11);
                for (; g; g = g->next)
                    frames.project(*g, c00, c11);
            }
}

} // namespace

void ViewPointGridInit(PointGrid& grid, const Vec3& low, const Vec3& high) {
    grid.low = low;
    grid.high = high;
    const Vec3 e = high - low;
    const double Ld = length(e);
    double c[3] = {e.x / Ld, e.y / Ld, e.z / Ld};
    // The negated comparison also catches NaN, which 0 / 0 gives when all points coincide.
    for (double& v : c)
        if (!(v >= 0.01)) v = 0.01;
    int n[3];
    for (int a = 0; a < 3; ++a) {
        // Before rounding, each count is 8·c[a] over the cube root of the product of the three
        // ratios, so the three multiply to 512.
        double other = c[(a + 1) % 3] * c[(a + 2) % 3];
        n[a] = std::max(
            1, static_cast<int>(std::floor(8 * std::pow(c[a], 2.0 / 3) * std::pow(other, -1.0 / 3))));
    }
    int largest = (n[0] >= n[1] && n[0] >= n[2]) ? 0 : ((n[1] >= n[0] && n[1] >= n[2]) ? 1 : 2);
    // Raising a count to 1 can push the product past 512, so the largest is recomputed from the
    // other two. A box of 1 × 1 × 0 gives 33, 33 and 1, then 512 / 33 = 15 for the first, 495
    // cells in all.
    n[largest] = std::max(1, point_grid_cells / (n[(largest + 1) % 3] * n[(largest + 2) % 3]));
    grid.nx = static_cast<int16_t>(n[0]);
    grid.ny = static_cast<int16_t>(n[1]);
    grid.nz = static_cast<int16_t>(n[2]);
    const double floor_size = 0.01 * Ld;
    grid.cell_size = {std::max(e.x, floor_size) / n[0], std::max(e.y, floor_size) / n[1],
                      std::max(e.z, floor_size) / n[2]};
    grid.cells.fill(nullptr);
}

int16_t ViewPointGridCellX(const PointGrid& grid, double c) {
    return cell_index(c, grid.low.x, grid.cell_size.x, grid.nx);
}
int16_t ViewPointGridCellY(const PointGrid& grid, double c) {
    return cell_index(c, grid.low.y, grid.cell_size.y, grid.ny);
}
int16_t ViewPointGridCellZ(const PointGrid& grid, double c) {
    return cell_index(c, grid.low.z, grid.cell_size.z, grid.nz);
}
int16_t ViewPointGridIndex(const PointGrid& grid, int i, int j, int k) {
    return static_cast<int16_t>(i + (j + k * grid.ny) * grid.nx);
}

bool ViewPointGridOverlaps(const PointGrid& grid, const Vec3& low, const Vec3& high) {
    return low.x <= grid.high.x && high.x >= grid.low.x && low.y <= grid.high.y && high.y >= grid.low.y &&
           low.z <= grid.high.z && high.z >= grid.low.z;
}

void ViewSubdivProjectPoints(const SubdivPatch* patch, const std::array<SubdivEdge*, 4>& edges,
                             const SubdivPoint& c00, const SubdivPoint& c10, const SubdivPoint& c01,
                             const SubdivPoint& c11, PointGrid& grid) {
    SubdivEdge *bottom = edges[edge_bottom], *top = edges[edge_top], *right = edges[edge_right],
               *left = edges[edge_left];
    // The samples of the bottom and top edges become corners of the two halves, so the descent in
    // u needs both edges. The split line then serves as the left edge of the second half and the
    // right edge of the first.
    if (patch && patch->u_split && bottom && top) {
        const SubdivPoint &b = bottom->sample, &t = top->sample;
        ViewSubdivProjectPoints(patch->second, {bottom->second, top->second, right, patch->split_line}, b,
                                c10, t, c11, grid);
        ViewSubdivProjectPoints(patch->first, {bottom->first, top->first, patch->split_line, left}, c00, b,
                                c01, t, grid);
        return;
    }
    if (patch && patch->v_split && left && right) {
        const SubdivPoint &l = left->sample, &r = right->sample;
        ViewSubdivProjectPoints(patch->second, {patch->split_line, top, right->second, left->second}, l, r,
                                c01, c11, grid);
        ViewSubdivProjectPoints(patch->first, {bottom, patch->split_line, right->first, left->first}, c00,
                                c10, l, r, grid);
        return;
    }
    project_leaf(c00, c10, c01, c11, grid);
}

bool ViewSubdivFindParams(ViewSubdiv& sd, int32_t loop_count, const int32_t* counts, const Vec3* model,
                          Vec2* params) {
    size_t n = 0;
    for (int32_t i = 0; i < loop_count; ++i)
        n += static_cast<size_t>(std::max(0, counts[i]));
    if (n == 0 || !sd.root) return true;
    Vec3 low = model[0], high = low;
    for (size_t k = 0; k < n; ++k) {
        const Vec3& p = model[k];
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    std::array<GridPoint, stack_points> on_stack;
    std::vector<GridPoint> on_heap;
    GridPoint* records = on_stack.data();
    if (n > stack_points) {
        try {
            // Sized once and not grown afterwards, because the cells and the next links hold
            // pointers to the records.
            on_heap.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        records = on_heap.data();
    }
    PointGrid grid;
    ViewPointGridInit(grid, low, high);
    const double best0 = dot(high - low, high - low);
    for (size_t k = 0; k < n; ++k) {
        GridPoint& g = records[k];
        g.point = &model[k];
        g.params = &params[k];
        g.best = best0;
        const size_t cell = static_cast<size_t>(ViewPointGridIndex(grid, ViewPointGridCellX(grid, model[k].x),
                                                                   ViewPointGridCellY(grid, model[k].y),
                                                                   ViewPointGridCellZ(grid, model[k].z)));
        g.next = grid.cells[cell];
        grid.cells[cell] = &g;
    }
    const auto& k = sd.corners;
    ViewSubdivProjectPoints(sd.root, sd.window_edges, k[corner_00], k[corner_10], k[corner_01], k[corner_11],
                            grid);
    return true;
}

} // namespace vhl
