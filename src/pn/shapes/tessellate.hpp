// Tessellation methods: the exact geometry of the round and planar objects described to the
// tessellation library, which cuts it to the view's tolerance and hands every strip to the
// end-of-segment function of the context it is given.
//
// Each drawing thread has its own tessellation state: its facet context (whose end-of-segment
// function draws for the view, or tests a pick ray), its hidden-line context while hidden lines are
// shown, and a block pool for the curve records of one call, rewound after every call.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "pn/shapes/geometry.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"

/// The tessellation state of the calling thread.
struct tessellation_thread_state {
    VIEWCONTEXT* facet_context = nullptr;       ///< set by the thread's owner; null: nothing is tessellated
    VIEWCONTEXT* hidden_line_context = nullptr; ///< the context feeding hidden-line collection
    GPool pool;                                 ///< curve and loop records of one call
};
tessellation_thread_state& tessellation_thread();

/// Drawing switches read by the methods (set by the renderer; picking clears them for a while).
struct tessellation_switches {
    std::atomic<bool> hidden_line_mode{false};
    std::atomic<bool> texture_display{false};
    /// Names the object whose geometry the hidden-line context receives next; may be null.
    void (*set_object_id)(VIEWCONTEXT* context, const void* object) = nullptr;
};
tessellation_switches& tessellation_globals();

/// What a method needs to know of the object besides its geometry.
struct tessellate_options {
    const void* object = nullptr;      ///< the object, for hidden-line collection
    bool textured = false;             ///< the object carries a texture whose coordinates come from here
    double repeat_u = 0, repeat_v = 0; ///< design units per texture repeat
};

void ellipse_tessellate(const ellipse_geometry& g, const tessellate_options& opt);
/// A shape's vertices as stored: strip order when convex, outline order otherwise.
void shape_tessellate(std::span<const base::Vec3f> stored, bool convex, const tessellate_options& opt);
void cshape_tessellate(const cshape_view& shape, const tessellate_options& opt);
void proj_arc_tessellate(const proj_arc_geometry& g, const tessellate_options& opt);
void rev_arc_tessellate(const rev_arc_geometry& g, const tessellate_options& opt);
/// 2n points interleaved: base string at even positions, top string at odd ones.
void proj_lstr_tessellate(std::span<const base::Vec3f> points, const tessellate_options& opt);
void bsurf_tessellate(const GBspSurface* surface, const tessellate_options& opt);

/// The outline of a shape in element order from its stored slots.
void shape_outline(std::span<const base::Vec3f> stored, bool convex, std::span<base::Vec3f> outline);

/// One loop's curves from coded items, up to the next 'd' or the end: records from the pool. Returns
/// the items consumed; curves is empty when none were made (or memory ran out: *failed is set).
std::size_t build_curve_loop(std::span<const base::Vec3> items, std::span<const char> codes, GPool& pool,
                             std::span<GCurve>& curves, bool& failed);
/// Every loop of a coded list; false when memory ran out.
bool build_curve_loops(std::span<const base::Vec3> items, std::span<const char> codes, GPool& pool,
                       std::span<GPlaneLoop>& loops);
/// The plane of a coded list: the first arc's plane, else the first two non-parallel edges, else z.
void plane_frame_from_items(std::span<const base::Vec3> items, std::span<const char> codes,
                            base::Vec3& origin, base::Vec3& normal, base::Vec3& x_direction);
