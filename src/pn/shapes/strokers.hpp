// Strokers shared by drawing and range computation: ellipses, revolved arcs and complex-shape loops.
//
// With a view the chord counts follow the curve's size on the screen; without one they are fixed
// (36 chords for ellipses and revolved arcs, 50 for complex-shape arcs), so that ranges do not depend
// on any view.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "base/vec.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/shapes/view_record.hpp"

/// Points of a stroked ellipse at most (71 chords, closed).
inline constexpr int ellipse_stroke_max = 72;

/// Strokes the closed curve of the ellipse: n + 1 points, the last repeating the first, with n = 36
/// without a view, else the view's chord count clamped to 4..71. Returns the count (0 when the
/// ellipse is too small to draw in the view).
int ellipse_stroke(const ellipse_geometry& e, const view_record* view, const dset_move* move,
                   std::array<base::Vec3f, ellipse_stroke_max>& points);
/// The box of the points that ellipse_stroke gives without a view, widened by each in turn (the
/// first sets it): the same points, the three coordinates of each stepped at once.
void ellipse_stroke_box(const ellipse_geometry& e, base::Vec3f& low, base::Vec3f& high);

/// Receives one polyline of a stroker (valid during the call only).
using polyline_sink = std::function<void(std::span<const base::Vec3f> points)>;

/// Range collection of the revolved-arc strokers.
struct wire_range {
    int mode = 1; ///< 1 asks for the range; any other value collects nothing
    bool started = false;
    base::Vec3f low;
    base::Vec3f high;
};

/// The full mesh of a revolved arc whose path is elliptical. With a view and a sink, its lines go to
/// the sink; with a range of mode 1 and no view, the mesh widens the range (36 chords each way).
void rev_arc_stroke(const rev_arc_geometry& g, const view_record* view, const dset_move* move,
                    const polyline_sink* sink, wire_range* range);
/// The outline of a revolved arc whose path is circular: section curves, the curves swept by the ends
/// of an open section and the silhouettes. Same conventions as rev_arc_stroke.
void rev_arc_stroke_circular(const rev_arc_geometry& g, const view_record* view, const dset_move* move,
                             const polyline_sink* sink, wire_range* range);
/// The viewless range of a circular revolved arc walks eight sections a vector where the processor
/// has such vectors, else four; false keeps it to four (the result is the same bit for bit).
void rev_arc_range_allow_wide(bool allow);

/// An arc stroked with its silhouette points (sight lines grazing the curve).
struct arc_stroke_result {
    int count = 0;
    std::array<base::Vec3f, ellipse_stroke_max> points{};
    base::Vec3f silhouette_a, silhouette_b;
    bool silhouette_found = false;
};
void arc_stroke_silhouette(const view_record* view, const arc_section& arc, const dset_move* move,
                           arc_stroke_result& out);

/// Loops of a complex shape rebuilt as points.
inline constexpr int cshape_loop_max = 100;
/// Default capacity of a loop buffer, in points.
inline constexpr int cshape_default_capacity = 500;

struct cshape_loops {
    int loop_count = 0;
    std::array<int, cshape_loop_max> sizes{};
    std::array<int, cshape_loop_max> starts{}; ///< index of each loop's first point in `points`
    std::vector<base::Vec3f> points;           ///< the loops one after another
};

/// Rebuilds the loops of a complex shape: 'd' starts a loop, 'p' adds its point, an arc block adds its
/// arc stroked by the view's chord count (50 chords without a view). At most `capacity` points: when
/// they do not fit, the arcs are halved up to twice; then no loops. At most 100 loops.
void cshape_build_loops(const cshape_view& shape, const view_record* view, const dset_move* move,
                        int capacity, cshape_loops& out);
/// The capacity a complex shape of that many entries is given (500, or entries + 100 beyond 500).
int cshape_capacity_for(int entry_count);
