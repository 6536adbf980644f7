// Surfaces drawn from their pole grid: an order below 2 leaves no smooth surface to evaluate, so the
// poles themselves are the surface, joined row by row into one triangle strip.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "vhl/bspline_surface.hpp"
#include "vhl/row_strips.hpp"

namespace vhl {

namespace {

using base::Vec3;

bool is_zero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// A borrowed view of the poles with neighbour lookup. In a closed direction the last pole is taken
// to repeat the first, so wrapping skips the repeated one.
struct Grid {
    const Vec3* poles;
    int nu, nv;
    bool u_closed, v_closed;

    const Vec3& at(int i, int j) const { return poles[i + std::int64_t{j} * nu]; }
    // With nu = 5 and u closed, poles 0 and 4 coincide, so the neighbour before 0 is 3 and the one
    // after 4 is 1. At an open end the pole is its own neighbour, which makes the difference
    // one-sided.
    int prev_i(int i) const { return i > 0 ? i - 1 : (u_closed ? nu - 2 : 0); }
    int next_i(int i) const { return i < nu - 1 ? i + 1 : (u_closed ? 1 : nu - 1); }
    // Unlike the u lookups, these return −1 where an open end has no neighbour, and directions()
    // must test for that before indexing.
    int prev_row(int j) const { return j > 0 ? j - 1 : (v_closed ? nv - 2 : -1); }
    int next_row(int j) const { return j < nv - 1 ? j + 1 : (v_closed ? 1 : -1); }

    /// Differences along u and v at pole (i, j), with the fallbacks for collapsed rows and columns.
    void directions(int i, int j, Vec3& du, Vec3& dv) const {
        int pi = prev_i(i), ni = next_i(i), pr = prev_row(j), nr = next_row(j);
        du = at(ni, j) - at(pi, j);
        // A row collapsed to a point has no u direction of its own, so it is borrowed from the
        // next row, or from the previous one when there is no next.
        if (is_zero(du)) {
            if (nr >= 0) {
                du = at(ni, nr) - at(pi, nr);
            } else if (pr >= 0) {
                du = at(ni, pr) - at(pi, pr);
            }
        }
        auto column_difference = [&](int c) {
            // Two-sided and one-sided differences are not scaled to a common step, which is
            // harmless because fill_row normalises the results.
            if (pr >= 0 && nr >= 0) return at(c, nr) - at(c, pr);
            if (pr >= 0) return at(c, j) - at(c, pr);
            if (nr >= 0) return at(c, nr) - at(c, j);
            return Vec3{};
        };
        dv = column_difference(i);
        // When the column stands still here, the neighbouring column supplies the direction. ni
        // equals i only in the last column of an open grid, where the previous column is used.
        if (is_zero(dv)) dv = column_difference(ni != i ? ni : pi);
    }
};

Vec3 unit_or_z(const Vec3& v) {
    double len = length(v);
    // Finite poles can still overflow in a cross product, so an infinite or NaN length also falls
    // back to the z axis.
    return len > 0 && std::isfinite(len) ? v / len : Vec3{0, 0, 1};
}

// Draws each row and then each column as a line of its own: a grid with nu = 3 and nv = 4 gives 4
// + 3 = 7 lines.
void grid_wire(VIEWCONTEXT* ctx, const Grid& g) {
    ViewBeginSegment(ctx, 0, 2);
    for (int j = 0; j < g.nv; ++j) {
        for (int i = 0; i < g.nu; ++i)
            ViewAddPoint(ctx, g.at(i, j));
        ViewEndSegment(ctx);
    }
    for (int i = 0; i < g.nu; ++i) {
        for (int j = 0; j < g.nv; ++j)
            ViewAddPoint(ctx, g.at(i, j));
        ViewEndSegment(ctx);
    }
}

/// Per-pole vertex data of one row.
struct RowData {
    std::vector<Vec3> normal, u_dir, v_dir;
    void resize(int n) {
        normal.resize(static_cast<size_t>(n));
        u_dir.resize(static_cast<size_t>(n));
        v_dir.resize(static_cast<size_t>(n));
    }
};

void fill_row(const Grid& g, int j, RowData& row) {
    for (int i = 0; i < g.nu; ++i) {
        Vec3 du, dv;
        g.directions(i, j, du, dv);
        // The order of the factors decides which side the normals point to; swapping them would
        // turn every normal around.
        row.normal[static_cast<size_t>(i)] = unit_or_z(cross(du, dv));
        row.u_dir[static_cast<size_t>(i)] = unit_or_z(du);
        row.v_dir[static_cast<size_t>(i)] = unit_or_z(dv);
    }
}

enum class Layout { positions, normals, mapped };

/// How the rows are written: the vertex layout and, for the mapped layout, the texture coordinates:
/// s per u index, and t = j · sv for row j.
struct GridWriter {
    VIEWCONTEXT* ctx;
    Layout layout;
    // Filled only for the mapped layout, where it needs one entry per u index.
    std::vector<double> s;
    double sv = 1;
};

/// All row pairs as one strip. The two-row emitters walk even pair indices forward and odd ones
/// backward, so each pair continues where the previous one ended.
void grid_strip(const Grid& g, GridWriter& w) {
    if (g.nu < 2 || g.nv < 2) return;
    RowData a, b;
    try {
        a.resize(g.nu);
        b.resize(g.nu);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Row 0 is prepared ahead of the loop. Each pass then fills only b, and the swap at its end
    // makes that row the next pass's a, so no row is computed twice.
    fill_row(g, 0, a);
    for (int j = 1; j < g.nv; ++j) {
        fill_row(g, j, b);
        const Vec3* A = &g.at(0, j - 1);
        const Vec3* B = &g.at(0, j);
        switch (w.layout) {
        case Layout::positions:
            ViewRowPairStrip(w.ctx, j, true, g.nu, A, g.nu, B);
            break;
        case Layout::normals:
            ViewRowPairStripNormals(w.ctx, j, false, true, g.nu, A, a.normal.data(), g.nu, B,
                                    b.normal.data());
            break;
        case Layout::mapped: {
            // The v directions are the first tangents, the u directions the second.
            const ViewMappedRow rowA{g.nu, A, a.v_dir.data(), a.u_dir.data(), (j - 1) * w.sv, w.s.data()};
            // Row j gets t = j · sv and the row before it one step less: with sv = 0.25, pair 3
            // runs from 0.5 to 0.75. The shared row of two pairs therefore gets the same t in
            // both.
            const ViewMappedRow rowB{g.nu, B, b.v_dir.data(), b.u_dir.data(), j * w.sv, w.s.data()};
            ViewRowPairStripMapped(w.ctx, j, Vec3{}, rowA, rowB);
            break;
        }
        }
        std::swap(a, b);
    }
    ViewEndSegment(w.ctx);
}

} // namespace

void ViewBspGrid(VIEWCONTEXT* ctx, const GBspSurface& s) {
    if (!s.poles || s.nu < 2 || s.nv < 2) return;
    const std::int64_t count = std::int64_t{s.nu} * s.nv;
    // Every pole is checked before a segment begins, so a single non-finite coordinate suppresses
    // the whole surface rather than breaking off a strip halfway.
    for (std::int64_t k = 0; k < count; ++k) {
        const Vec3& p = s.poles[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    }
    Grid g{s.poles, s.nu, s.nv, s.uClosed >= 2, s.vClosed >= 2};
    if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
        grid_wire(ctx, g);
        return;
    }
    const bool texture = (ctx->options & VIEW_TEXTURE) != 0;
    GridWriter w{ctx, Layout::positions, {}, 1};
    std::int32_t flags = 0;
    // A mapped context needs the vertex frames even without a texture, and a texture needs
    // coordinates in any filled context, so either one selects the mapped layout. The flags then
    // say which of the data applies.
    if (ctx->contextType == VIEW_CONTEXT_MAPPED || texture) {
        w.layout = Layout::mapped;
        if (ctx->contextType == VIEW_CONTEXT_MAPPED) {
            flags = EOS_VERTEX_FRAME | (texture ? EOS_TEXTURE : 0);
        } else if (ctx->contextType == VIEW_CONTEXT_FACETS) {
            flags = EOS_TEXTURE;
        } else {
            flags = EOS_TEXTURE | EOS_VERTEX_NORMAL;
        }
        double su = 1.0, sv = 1.0;
        if (ctx->options & VIEW_TEXTURE_SIZE) {
            double longest_row = 0, longest_column = 0;
            for (int j = 0; j < g.nv; ++j) {
                double len = 0;
                for (int i = 1; i < g.nu; ++i)
                    len += length(g.at(i, j) - g.at(i - 1, j));
                if (len > longest_row) longest_row = len;
            }
            for (int i = 0; i < g.nu; ++i) {
                double len = 0;
                for (int j = 1; j < g.nv; ++j)
                    len += length(g.at(i, j) - g.at(i, j - 1));
                if (len > longest_column) longest_column = len;
            }
            // The longest row and column set how often the texture repeats: a longest row of 10
            // with a texture width of 4 gives 2.5 repeats along u.
            su = longest_row / ctx->textureSize.x;
            sv = longest_column / ctx->textureSize.y;
        }
        // From here on su and sv are steps per pole index instead of totals for the surface.
        su /= g.nu;
        sv /= g.nv;
        try {
            w.s.resize(static_cast<size_t>(g.nu));
        } catch (const std::bad_alloc&) {
            // No segment has been started yet, so returning here leaves nothing half drawn.
            return;
        }
        for (int i = 0; i < g.nu; ++i)
            w.s[static_cast<size_t>(i)] = i * su;
        w.sv = sv;
    } else if (ctx->contextType == VIEW_CONTEXT_SHADED) {
        w.layout = Layout::normals;
        flags = EOS_VERTEX_NORMAL;
    }
    ViewBeginSegment(ctx, flags, 3);
    grid_strip(g, w);
}

} // namespace vhl
