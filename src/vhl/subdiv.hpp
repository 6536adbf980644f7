// Adaptive subdivision of a surface's normalised parameter window.
//
// Surfaces seen through a SurfaceEvaluator are cut into a binary tree of patches whose edges are
// binary trees of surface samples, refined until every edge lies within half a pixel of the surface
// and turns by less than a fixed angle, at least as finely as the surface's base densities ask, and
// split exactly at its creases. Neighbouring patches share edge trees, and a final pass splits
// patches next to a finer neighbour, so the mesh built from the tree has no cracks.
//
// The state lives with its context (one surface in work per context at a time); its pools keep their
// first blocks between surfaces, so steady drawing allocates nothing. Depth is bounded: an edge is
// halved at most 9 times, so a surface that never becomes flat stops at 512 intervals per edge.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/vec.hpp"
#include "vhl/leaf_triangulate.hpp"
#include "vhl/subdiv_records.hpp"
#include "vhl/view_context.hpp"

namespace vhl {

/// Deepest level of an edge tree.
constexpr int subdiv_max_edge_depth = 9;
/// Largest minimum depth a base density can ask for.
constexpr int subdiv_max_min_depth = 10;

/// Window corners and edges, in the order used throughout the subdivision.
enum SubdivCorner { corner_00 = 0, corner_10 = 1, corner_01 = 2, corner_11 = 3 };
enum SubdivWindowEdge { edge_bottom = 0, edge_top = 1, edge_right = 2, edge_left = 3 };

/// Subdivision, trimming and meshing state of one context. Fields are grouped by stage; with one
/// record a context, the padding that costs does not matter.
struct ViewSubdiv { // NOLINT(clang-analyzer-optin.performance.Padding)
    SubdivPatch* root = nullptr;
    bool tiny = false;    ///< the root was not split and the surface is under about 3 pixels across
    bool trimmed = false; ///< trimming loops were applied
    VIEWCONTEXT* ctx = nullptr;
    SurfaceEvaluator* evaluator = nullptr;

    SubdivPool<SubdivPatch, 512> patches;
    SubdivPool<SubdivEdge, 512> edges;
    SubdivPool<SubdivRun, 512> runs;
    SubdivPool<SubdivPair, 300> pairs;

    // Trimming boundary: model points parallel to the loops' parameter points.
    const base::Vec3* boundary_model = nullptr;
    const base::Vec2* boundary_param = nullptr;
    bool boundary_set = false;

    bool u_closed = false, v_closed = false;
    int u_splits = 0, v_splits = 0;
    int min_u_depth = 0, min_v_depth = 0;
    int deepest_u = 0, deepest_v = 0;
    bool u_creases_only = false, v_creases_only = false;
    int u_crease_depth = 0, v_crease_depth = 0;
    std::vector<double> u_creases, v_creases;

    std::array<SubdivPoint, 4> corners{};
    std::array<uint8_t, 4> corner_codes{};
    std::array<SubdivEdge*, 4> window_edges{};

    base::Vec3 view_direction, eye;
    double scale2 = 1;
    bool perspective = false;

    // Vertex layout of the writers.
    double texture_scale_u = 1, texture_scale_v = 1;
    bool texture = false, texture_scaled = false, normals = false, tangent_pair = false;
    bool cracks = false;

    // Meshing.
    bool bands_along_u = false;
    std::vector<SubdivPair*> band_heads, band_tails;
    double crease_low_u = 0, crease_high_u = 1, crease_low_v = 0, crease_high_v = 1;
    bool crease_mode = false;
    double longest_u_line = 0, longest_v_line = 0;
    std::array<SubdivPoint, 9> reference_table{};
    LeafWorkspace leaf_work;

    // Line output: degenerate window edges (bottom, top, right, left) and the open polyline's end.
    std::array<bool, 4> degenerate_edge{};
    bool line_open = false;
    base::Vec2 line_end;

    // Trimming loops of the surface in work: model and normalised parameter points, loop by loop.
    std::vector<base::Vec3> loop_model;
    std::vector<base::Vec2> loop_param;
    std::vector<int32_t> loop_counts;
    std::vector<base::Vec3> loop_model_work;
    std::vector<base::Vec2> loop_param_work;
};

/// The context's subdivision state, made on first use; null when it cannot be allocated.
ViewSubdiv* ViewSubdivOf(VIEWCONTEXT* ctx);

/// Releases every block but the first of each pool and clears the tree and its counters.
void ViewSubdivReset(ViewSubdiv& sd);

/// Builds the tree for the window [low, high] of the context's current surface evaluator. M and N are
/// the base densities along u and v (0: creases only); the crease lists are [start, c1 − h, c1 + h,
/// …, end] or empty. Without its first records no tree is built (root stays null).
void ViewSubdivSetup(VIEWCONTEXT* ctx, int M, int N, base::Vec2 low, base::Vec2 high,
                     const std::vector<double>& uCreases, const std::vector<double>& vCreases, bool uClosed,
                     bool vClosed);

/// Writes one sample, or the two samples of a rung, in the writers' vertex layout.
void ViewSubdivPutVertex(ViewSubdiv& sd, const SubdivPoint& p);
void ViewSubdivPutVertexPair(ViewSubdiv& sd, const SubdivPoint& a, const SubdivPoint& b);

/// The crease value strictly inside (a + h, b − h), the middle one of those inside; 0 when none.
double ViewSubdivFindCrease(const std::vector<double>& creases, double a, double b);

} // namespace vhl
