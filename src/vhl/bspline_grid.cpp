// Surfaces drawn from their pole grid: an order below 2 leaves no smooth surface to evaluate, so the
// poles themselves are the surface, joined row by row into one triangle strip.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "vhl/bspline_surface.hpp"

namespace vhl {

namespace {

using base::Vec3;

bool is_zero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

struct Grid {
    const Vec3* poles;
    int nu, nv;
    bool u_closed, v_closed;

    const Vec3& at(int i, int j) const { return poles[i + std::int64_t{j} * nu]; }
    int prev_i(int i) const { return i > 0 ? i - 1 : (u_closed ? nu - 2 : 0); }
    int next_i(int i) const { return i < nu - 1 ? i + 1 : (u_closed ? 1 : nu - 1); }
    int prev_row(int j) const { return j > 0 ? j - 1 : (v_closed ? nv - 2 : -1); }
    int next_row(int j) const { return j < nv - 1 ? j + 1 : (v_closed ? 1 : -1); }

    /// Differences along u and v at pole (i, j), with the fallbacks for collapsed rows and columns.
    void directions(int i, int j, Vec3& du, Vec3& dv) const {
        int pi = prev_i(i), ni = next_i(i), pr = prev_row(j), nr = next_row(j);
        du = at(ni, j) - at(pi, j);
        if (is_zero(du)) {
            if (nr >= 0) {
                du = at(ni, nr) - at(pi, nr);
            } else if (pr >= 0) {
                du = at(ni, pr) - at(pi, pr);
            }
        }
        auto column_difference = [&](int c) {
            if (pr >= 0 && nr >= 0) return at(c, nr) - at(c, pr);
            if (pr >= 0) return at(c, j) - at(c, pr);
            if (nr >= 0) return at(c, nr) - at(c, j);
            return Vec3{};
        };
        dv = column_difference(i);
        if (is_zero(dv)) dv = column_difference(ni != i ? ni : pi);
    }
};

Vec3 unit_or_z(const Vec3& v) {
    double len = length(v);
    return len > 0 && std::isfinite(len) ? v / len : Vec3{0, 0, 1};
}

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
        row.normal[static_cast<size_t>(i)] = unit_or_z(cross(du, dv));
        row.u_dir[static_cast<size_t>(i)] = unit_or_z(du);
        row.v_dir[static_cast<size_t>(i)] = unit_or_z(dv);
    }
}

enum class Layout { positions, normals, mapped };

struct GridWriter {
    VIEWCONTEXT* ctx;
    Layout layout;
    bool texture;
    bool frame;
    std::vector<double> s;
    double sv = 1;

    void put(const Grid& g, const RowData& row, int i, int j) {
        const Vec3& p = g.at(i, j);
        double tex_s = texture ? s[static_cast<size_t>(i)] : 0, tex_t = j * sv;
        const size_t k = static_cast<size_t>(i);
        switch (layout) {
        case Layout::positions:
            ViewAddPoint(ctx, p);
            break;
        case Layout::normals:
            ViewAddNormalPoint(ctx, row.normal[k], p);
            break;
        case Layout::mapped:
            if (frame) {
                if (texture) {
                    ViewAddTexTangentsPoint(ctx, tex_s, tex_t, row.v_dir[k], row.u_dir[k], p);
                } else {
                    ViewAddTangentsPoint(ctx, row.v_dir[k], row.u_dir[k], p);
                }
            } else if (ctx->contextType == VIEW_CONTEXT_FACETS) {
                ViewTexturedVertex(ctx, tex_s, tex_t, p);
            } else {
                ViewAddTexNormalPoint(ctx, tex_s, tex_t, row.normal[k], p);
            }
            break;
        }
    }
};

/// All row pairs as one strip: the pairs run across the grid in alternating directions; at each turn
/// the last vertex and the next pair's first are repeated, which joins them by zero-area triangles
/// and keeps the winding of the first pair.
void grid_strip(VIEWCONTEXT* ctx, const Grid& g, GridWriter& w) {
    if (g.nu < 2 || g.nv < 2) return;
    RowData a, b, kept;
    try {
        a.resize(g.nu);
        b.resize(g.nu);
    } catch (const std::bad_alloc&) {
        return;
    }
    fill_row(g, 0, a);
    int last_i = 0, last_j = 0;
    const RowData* last_row = &a;
    for (int j = 1; j < g.nv; ++j) {
        if (last_row == &b) {
            kept = b; // the turn repeats a vertex of the row about to be overwritten
            last_row = &kept;
        }
        fill_row(g, j, b);
        const bool forward = j % 2 == 1;
        for (int step = 0; step < g.nu; ++step) {
            const int i = forward ? step : g.nu - 1 - step;
            // Forward pairs write the upper row first, backward pairs the lower one, so that the
            // triangles wind counterclockwise about the grid's u × v normal.
            const RowData& r1 = forward ? b : a;
            const RowData& r2 = forward ? a : b;
            const int j1 = forward ? j : j - 1, j2 = forward ? j - 1 : j;
            if (j > 1 && step == 0) {
                w.put(g, *last_row, last_i, last_j);
                w.put(g, r1, i, j1);
            }
            w.put(g, r1, i, j1);
            w.put(g, r2, i, j2);
            last_i = i;
            last_j = j2;
        }
        std::swap(a, b);
        // After the swap, a holds row j; the last vertex written lies in row j - 1 (forward: row j).
        last_row = last_j == j ? &a : &b;
    }
    ViewEndSegment(ctx);
}

} // namespace

void ViewBspGrid(VIEWCONTEXT* ctx, const GBspSurface& s) {
    if (!s.poles || s.nu < 2 || s.nv < 2) return;
    const std::int64_t count = std::int64_t{s.nu} * s.nv;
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
    GridWriter w{ctx, Layout::positions, texture, false, {}, 1};
    std::int32_t flags = 0;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED || texture) {
        w.layout = Layout::mapped;
        w.frame = ctx->contextType == VIEW_CONTEXT_MAPPED;
        if (w.frame) {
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
            su = longest_row / ctx->textureSize.x;
            sv = longest_column / ctx->textureSize.y;
        }
        su /= g.nu;
        sv /= g.nv;
        try {
            w.s.resize(static_cast<size_t>(g.nu));
        } catch (const std::bad_alloc&) {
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
    grid_strip(ctx, g, w);
}

} // namespace vhl
