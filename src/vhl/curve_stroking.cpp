// Point counts by the half-pixel rule, and the strokes of every curve kind.
#include "vhl/curve_stroking.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "vhl/view_definition.hpp"

namespace {

using base::Vec2;
using base::Vec3;

constexpr double two_pi = 2.0 * std::numbers::pi;
// Also marks where ViewArcPointCount stops using the table: radii that round to 0 to 231 pixels
// are looked up, larger ones are computed directly.
constexpr int arc_table_size = 232;

/// Segments of a full circle of radius k pixels: the count that keeps the chord height below half a
/// pixel up to 200, then a gentler growth to 231.
std::array<unsigned char, arc_table_size> make_arc_table() {
    // Entries 0 and 1 are set by hand because the formula below divides by k. For k = 2 it gives
    // pi / acos(0.75) = 4.35, rounded up to 5 segments; for k = 200 it gives 45. Every value fits
    // an unsigned char.
    std::array<unsigned char, arc_table_size> table{};
    table[0] = 3;
    table[1] = 4;
    for (int k = 2; k <= 200; ++k)
        table[k] = static_cast<unsigned char>(std::ceil(std::numbers::pi / std::acos(1.0 - 0.5 / k)));
    constexpr unsigned char tail[31] = {46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 58, 59, 60,
                                        61, 62, 63, 63, 64, 65, 66, 66, 67, 68, 69, 69, 70, 71, 71};
    // The subtraction maps radius 201 to the first listed value, 46, and radius 231 to the last,
    // 71. Changing either bound means changing the list and arc_table_size with it.
    for (int k = 201; k <= 231; ++k)
        table[k] = tail[k - 201];
    return table;
}

const std::array<unsigned char, arc_table_size>& arc_table() {
    // Built once, on the first call. C++ makes this initialisation thread-safe, and the returned
    // reference stays valid until the program ends.
    static const auto table = make_arc_table();
    return table;
}

// Totals are summed in 64 bits and narrowed only here, so a sum too large for 32 bits becomes the
// largest int32 instead of wrapping to a negative count.
std::int32_t clamp_count(std::int64_t n) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

Vec3 unit_or_zero(const Vec3& v) {
    return base::normalized(v);
}

// Subtracts the origin before scaling, so paramOrigin is given in unmapped units. With origin (2,
// 0) and scale (0.5, 1), the point (4, 1) becomes (1, 1). A null context or a switched-off map
// returns the point unchanged.
Vec2 map_param(const VIEWCONTEXT* ctx, Vec2 p) {
    if (ctx && ctx->paramMapOn)
        p = {(p.x - ctx->paramOrigin.x) * ctx->paramScale.x, (p.y - ctx->paramOrigin.y) * ctx->paramScale.y};
    return p;
}

// The clamp applies only when the map is on. With the map off the parameters are in their own
// range, where [0, 1] has no meaning, so they pass through untouched.
Vec2 map_param_clamped(const VIEWCONTEXT* ctx, Vec2 p) {
    if (ctx && ctx->paramMapOn) {
        p = map_param(ctx, p);
        p = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
    }
    return p;
}

// Adds at most one turn. Start 3π/2 and end π/2 give −π, which becomes π. Equal angles give a
// sweep of zero, not a full turn, and a sweep above one turn is kept as it is.
double arc_sweep(double startAngle, double endAngle) {
    double sweep = endAngle - startAngle;
    if (sweep < 0) sweep += two_pi;
    return sweep;
}

// Turns M by a quarter, to the left when the flag is non-zero and to the right otherwise: (1, 0)
// gives (0, 1) or (0, −1). This choice alone sets the direction in which growing angles run around
// a 2-D conic.
Vec2 ellipse2d_minor(const Vec2& M, std::uint8_t counterClockwise) {
    return counterClockwise ? Vec2{-M.y, M.x} : Vec2{M.y, -M.x};
}

/// Centre and radius (half the diagonal) of the box of n points.
void box_sphere(const Vec3* pts, std::int32_t n, Vec3& centre, double& radius) {
    // Starts with an inverted infinite box so that the first point sets both corners. With no
    // points the centre would be NaN, so callers must pass at least one.
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi = -lo;
    for (std::int32_t i = 0; i < n; ++i) {
        const Vec3 p = pts[i];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    centre = (lo + hi) * 0.5;
    radius = base::length(hi - lo) * 0.5;
}

} // namespace

// Stops at the first point that fails. An empty list counts as drawable.
bool ViewPointsDrawable(const Vec3* points, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        const Vec3& p = points[i];
        // Written this way, NaN fails too.
        if (!(std::fabs(p.x) <= VIEW_MAX_COORDINATE && std::fabs(p.y) <= VIEW_MAX_COORDINATE &&
              std::fabs(p.z) <= VIEW_MAX_COORDINATE))
            return false;
    }
    return true;
}

// A radius outside the table gives 0 rather than reading past its ends.
int ViewArcTableEntry(int k) {
    return k >= 0 && k < arc_table_size ? arc_table()[k] : 0;
}

std::int32_t ViewArcPointCount(const VIEWCONTEXT* ctx, const Vec3& centre, double r1, double r2,
                               double sweep) {
    // The larger radius governs, so a flat ellipse gets as many points as the circle around it.
    // The sign of the sweep does not matter for a count.
    const double r = std::max(std::fabs(r1), std::fabs(r2));
    sweep = std::fabs(sweep);
    if (r == 0.0) return 1;
    // Non-finite geometry strokes to a single point, which draws nothing.
    if (!std::isfinite(r) || !std::isfinite(sweep) || !std::isfinite(centre.x + centre.y + centre.z))
        return 1;
    // In a parallel view a single scale holds for the whole scene. In perspective the scale is
    // taken at the depth of the centre along the third rotation column, so the whole curve is
    // counted as if it lay at that depth.
    double s = ctx->scaleWorldToPixels;
    if (ctx->options & VIEW_PERSPECTIVE) {
        const double depth = base::dot(centre - ctx->eyePoint, ctx->rotation.column(2));
        // Written as a negation so that a NaN depth also takes this exit. It must come before the
        // division by depth.
        if (!(depth > 0)) return 100;
        s = -ctx->eyePointPixels.z / depth;
    }
    // The radius in pixels. With eyePointPixels.z = −1000 and depth 50 the scale is 20, so a
    // radius of 3 units becomes 60 pixels.
    const double e = s * r;
    if (!(e > 0.5) || !std::isfinite(e)) return 1;
    // The test keeps e below 231.5, so rounding cannot give an index above 231, the last table
    // entry.
    if (e + 0.5 < arc_table_size) {
        const auto k = static_cast<std::size_t>(std::lround(e));
        // The sweep is divided by a full turn first, so a full turn gives exactly the table entry.
        const double n = std::trunc(arc_table()[k] * (sweep / two_pi)) + 1;
        // The double is capped at 1e9 before the cast, because converting a double that does not
        // fit the integer type is undefined. The lower bound of 2 leaves even a tiny arc with both
        // its ends.
        return clamp_count(std::max<std::int64_t>(2, static_cast<std::int64_t>(std::min(n, 1e9))));
    }
    // One segment may turn by 2·acos(1 − 0.5 / e) before its chord is half a pixel from the arc.
    // At e = 400 that is about 0.1 radian, so a full turn takes 63 segments and 64 points.
    double m = std::ceil(sweep / (2.0 * std::acos(1.0 - 0.5 / e)));
    if (m < 4) m = std::max(m, std::ceil(sweep * 2.0 / std::numbers::pi));
    // For a full turn the cap takes hold at a radius of roughly 1000 pixels. Beyond that the point
    // count stays at 101 while the gap between chord and curve grows with the radius.
    m = std::min<double>(m, VIEW_ARC_MAX_SEGMENTS);
    return static_cast<std::int32_t>(m) + 1;
}

// The ratio scales the length of the major axis to give the second radius. ViewStrokeEllipse
// derives its radii in the same way, so count and stroke describe the same curve.
std::int32_t ViewEllipseCount(const VIEWCONTEXT* ctx, const GEllipse& e) {
    const double a = base::length(e.majorAxis);
    return ViewArcPointCount(ctx, e.centre, a, a * e.ratio, two_pi);
}

std::int32_t ViewArcCount(const VIEWCONTEXT* ctx, const GArc& arc) {
    const double a = base::length(arc.majorAxis);
    return ViewArcPointCount(ctx, arc.centre, a, a * arc.ratio, arc_sweep(arc.startAngle, arc.endAngle));
}

namespace {

// Finds a model-space radius for a conic given in surface parameters, then applies the 3-D rule.
// The centre is evaluated on the surface to get its depth in the view, and without an evaluator
// the count is 0.
std::int32_t conic_count_2d(VIEWCONTEXT* ctx, Vec2 centre, const Vec2& majorAxis, double ratio,
                            double sweep) {
    if (!ctx->surfaceEvaluator) return 0;
    double a = std::hypot(majorAxis.x, majorAxis.y);
    double b = a * ratio;
    // The centre is a position and goes through the full map, while the radii are lengths and take
    // only the scale.
    if (ctx->paramMapOn) {
        centre = map_param(ctx, centre);
        a *= ctx->paramScale.x;
        b *= ctx->paramScale.y;
    }
    Vec3 P;
    ctx->surfaceEvaluator->evaluate(centre.x, centre.y, &P, nullptr, nullptr);
    const Vec2 ends[2] = {{centre.x - a, centre.y - b}, {centre.x + a, centre.y + b}};
    // Measured between opposite corners of the box around the centre, so half of it stands in for
    // the radius. It is passed as both radii, since ViewArcPointCount uses only the larger one.
    const double L = ctx->surfaceEvaluator->parameterLength(2, ends);
    return ViewArcPointCount(ctx, P, L / 2, L / 2, sweep);
}

} // namespace

std::int32_t ViewEllipseCount2d(VIEWCONTEXT* ctx, const GEllipse2d& e) {
    return conic_count_2d(ctx, e.centre, e.majorAxis, e.ratio, two_pi);
}

std::int32_t ViewArcCount2d(VIEWCONTEXT* ctx, const GArc2d& arc) {
    return conic_count_2d(ctx, arc.centre, arc.majorAxis, arc.ratio, arc_sweep(arc.startAngle, arc.endAngle));
}

// Treats the curve as an arc whose radius is half the diagonal of the pole box and whose sweep is
// the control polygon's length divided by that radius. With r = 10, L = 30 and one pixel per unit,
// the sweep of 3 radians gives 5 points, and the result is 2·5 + 1 = 11.
std::int32_t ViewBspCurveCount(const VIEWCONTEXT* ctx, const GBspCurve& curve) {
    if (!curve.poles || curve.poleCount <= 0) return 0;
    // Below order 3 the curve is its control polygon, so the poles themselves are the points.
    if (curve.order < 3) return curve.poleCount;
    Vec3 c;
    double r;
    box_sphere(curve.poles, curve.poleCount, c, r);
    double L = 0;
    for (std::int32_t i = 1; i < curve.poleCount; ++i)
        L += base::length(curve.poles[i] - curve.poles[i - 1]);
    // Poles that all coincide give r = 0. Skipping the division then leaves n = 1 and a count of
    // 3.
    const std::int64_t n = r > 0 ? ViewArcPointCount(ctx, c, r, r, L / r) : 1;
    return clamp_count(2 * n + 1);
}

std::int32_t ViewBspCurveCount2d(VIEWCONTEXT* ctx, const GBspCurve2d& curve) {
    if (!curve.poles || curve.poleCount <= 0) return 0;
    // Tested before the evaluator, because a linear curve needs no surface to be counted.
    if (curve.order < 3) return curve.poleCount;
    if (!ctx->surfaceEvaluator) return 0;
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi = -lo;
    for (std::int32_t i = 0; i < curve.poleCount; ++i) {
        // The box is built from the poles as they land on the surface, so the radius is in model
        // units as the pixel rule needs.
        const Vec2 uv = map_param_clamped(ctx, curve.poles[i]);
        Vec3 p;
        ctx->surfaceEvaluator->evaluate(uv.x, uv.y, &p, nullptr, nullptr);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vec3 c = (lo + hi) * 0.5;
    const double r = base::length(hi - lo) * 0.5;
    const double L = ctx->surfaceEvaluator->parameterLength(curve.poleCount, curve.poles);
    // Poles that all land on one surface point give a single point, and the division below is
    // never made with a zero radius.
    if (!(r > 0)) return 1;
    return ViewArcPointCount(ctx, c, r, r, L / r);
}

namespace {

// The number of points that stroke one curve of a 3-D list, which has data; 0 for kinds not stroked.
std::int32_t curve_point_count(VIEWCONTEXT* ctx, const GCurve& curve, bool withTangents) {
    std::int32_t n = 0;
    switch (curve.kind) {
    case GCURVE_LINE:
        n = 2;
        break;
    case GCURVE_LINE_STRING: {
        const auto& s = *static_cast<const GLineString*>(curve.data);
        n = std::max(0, s.count);
        // Every interior point appears twice, once for each piece that meets there: 4 points
        // become 6. ViewStrokeLineString writes exactly this layout when tangents are asked for.
        if (withTangents && n > 2) n = 2 * n - 2;
        break;
    }
    case GCURVE_COMPLEX:
        ViewWarning("ViewToleranceGCurve, nested complex not expected");
        break;
    case GCURVE_ELLIPSE:
        // The rounding works on segments: 11 points are 10 segments, raised to 12, which gives 13
        // points with points 0, 3, 6 and 9 at the ends of the axes. A single point stays a single
        // point.
        n = ViewEllipseCount(ctx, *static_cast<const GEllipse*>(curve.data));
        // Wire outlines include the four quadrant points.
        if (ctx->contextType == VIEW_CONTEXT_WIRE && n > 0) n = ((n - 1 + 3) / 4) * 4 + 1;
        break;
    case GCURVE_ARC:
        n = ViewArcCount(ctx, *static_cast<const GArc*>(curve.data));
        // An odd number of points puts one exactly at the middle of the sweep: 6 becomes 7, and
        // point 3 is the midpoint.
        if (ctx->contextType == VIEW_CONTEXT_WIRE && n > 0 && n % 2 == 0) n += 1;
        break;
    case GCURVE_BSPLINE: {
        const auto& b = *static_cast<const GBspCurve*>(curve.data);
        n = ViewBspCurveCount(ctx, b);
        // For these orders n is the pole count, so the sum is 2·poleCount − 2, the size
        // ViewStrokeGBspCurve needs when it hands the poles on as a line string.
        if (withTangents && b.order < 3 && n > 2) n = n + b.poleCount - 2;
        break;
    }
    default:
        break;
    }
    return n;
}

// The number of points that stroke one curve of a 2-D list, which has data; 0 for kinds not stroked.
std::int32_t curve_point_count_2d(VIEWCONTEXT* ctx, const GCurve& curve) {
    std::int32_t n = 0;
    switch (curve.kind) {
    case GCURVE_LINE_2D:
        n = 2;
        break;
    case GCURVE_LINE_STRING_2D:
        n = std::max(0, static_cast<const GLineString2d*>(curve.data)->count);
        break;
    case GCURVE_COMPLEX_2D:
        ViewWarning("ViewToleranceGCurve2d, nested complex not expected");
        break;
    case GCURVE_ELLIPSE_2D:
        n = ViewEllipseCount2d(ctx, *static_cast<const GEllipse2d*>(curve.data));
        break;
    case GCURVE_ARC_2D:
        n = ViewArcCount2d(ctx, *static_cast<const GArc2d*>(curve.data));
        break;
    case GCURVE_BSPLINE_2D:
        n = ViewBspCurveCount2d(ctx, *static_cast<const GBspCurve2d*>(curve.data));
        break;
    default:
        break;
    }
    return n;
}

// Adds up the point counts of a curve list, storing each curve's where `counts` is given.
template <class CountOf>
std::int32_t total_point_count(std::int32_t count, const GCurve* curves, std::int32_t* counts,
                               CountOf count_of) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // A curve without data counts as 0 here, so the counting functions may dereference data
        // unchecked. The stroke functions skip such curves in the same way.
        const std::int32_t n = curves[i].data ? count_of(curves[i]) : 0;
        if (counts) counts[i] = n;
        total += n;
    }
    // Only the total is clamped. The entries in counts stay exact, so after an overflow they add
    // up to more than the returned value.
    return clamp_count(total);
}

} // namespace

std::int32_t ViewToleranceGCurve(VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                                 std::int32_t* counts, bool withTangents) {
    return total_point_count(count, curves, counts, [&](const GCurve& curve) {
        return curve_point_count(ctx, curve, withTangents);
    });
}

std::int32_t ViewToleranceGCurve2d(VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                                   std::int32_t* counts) {
    return total_point_count(count, curves, counts,
                             [&](const GCurve& curve) { return curve_point_count_2d(ctx, curve); });
}

void ViewConicPoints(const Vec3& centre, const Vec3& M, const Vec3& V, double a, double b, double start,
                     double sweep, std::int32_t count, Vec3* points, Vec3* tangents) {
    if (count <= 0) return;
    // A lone point of a conic with no extent goes to the centre. A lone point of any other conic
    // is the one at the start angle.
    if (count < 2 && a == 0.0 && b == 0.0) {
        points[0] = centre;
        if (tangents) tangents[0] = {};
        return;
    }
    const double delta = count >= 2 ? sweep / (count - 1) : 0.0;
    // Uses cos(θ + δ) = 2·cos δ·cos θ − cos(θ − δ), and the same for sine, so each further point
    // costs a few multiplications and no trigonometric call. The recurrence needs two earlier
    // values, hence the pair one step before the start.
    const double c2 = 2.0 * std::cos(delta);
    double px = a * std::cos(start - delta), py = b * std::sin(start - delta);
    double x = a * std::cos(start), y = b * std::sin(start);
    // With a = b = 1, start 0 and quarter-turn steps, c2 is 0 and the pairs run (1, 0), (0, 1),
    // (−1, 0). The old value must move to px and py before x and y are replaced. The last point is
    // computed like the others, so on a full turn it can differ from the first by rounding.
    for (std::int32_t k = 0; k < count; ++k) {
        points[k] = centre + M * x + V * y;
        const double nx = c2 * x - px, ny = c2 * y - py;
        px = x;
        py = y;
        x = nx;
        y = ny;
    }
    if (!tangents) return;
    // Dividing by the larger radius keeps tangents at length 1 for a circle with unit M and V. On
    // an ellipse of ratio 0.5 the tangent at the end of the major axis has length 0.5.
    const double r = std::max(std::fabs(a), std::fabs(b));
    const double ar = r > 0 ? a / r : 0.0, br = r > 0 ? b / r : 0.0;
    // The derivative of (a·cos θ, b·sin θ) is the same conic a quarter turn ahead, so the
    // recurrence runs again from a shifted phase. For a negative sweep the shift goes the other
    // way, which makes the tangents point along the travel.
    const double phi = start + (sweep >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2);
    px = ar * std::cos(phi - delta);
    py = br * std::sin(phi - delta);
    x = ar * std::cos(phi);
    y = br * std::sin(phi);
    for (std::int32_t k = 0; k < count; ++k) {
        tangents[k] = M * x + V * y;
        const double nx = c2 * x - px, ny = c2 * y - py;
        px = x;
        py = y;
        x = nx;
        y = ny;
    }
}

void ViewConicPoints2d(const Vec2& centre, const Vec2& M, const Vec2& V, double a, double b, double start,
                       double sweep, std::int32_t count, Vec2* points) {
    if (count <= 0) return;
    if (count < 2 && a == 0.0 && b == 0.0) {
        points[0] = centre;
        return;
    }
    // The same recurrence as in ViewConicPoints, on two coordinates and without tangents.
    const double delta = count >= 2 ? sweep / (count - 1) : 0.0;
    const double c2 = 2.0 * std::cos(delta);
    double px = a * std::cos(start - delta), py = b * std::sin(start - delta);
    double x = a * std::cos(start), y = b * std::sin(start);
    for (std::int32_t k = 0; k < count; ++k) {
        points[k] = {centre.x + M.x * x + V.x * y, centre.y + M.y * x + V.y * y};
        const double nx = c2 * x - px, ny = c2 * y - py;
        px = x;
        py = y;
        x = nx;
        y = ny;
    }
}

// Writes exactly two points, whatever larger count is passed.
void ViewStrokeLine(const GLine& line, std::int32_t count, Vec3* points, Vec3* tangents) {
    if (count < 2) return;
    points[0] = line.origin + line.direction * line.t0;
    points[1] = line.origin + line.direction * line.t1;
    // The factor t1 − t0 turns the tangent round when the line runs from a higher to a lower
    // parameter.
    if (tangents) tangents[0] = tangents[1] = unit_or_zero(line.direction * (line.t1 - line.t0));
}

void ViewStrokeLineString(const GLineString& s, std::int32_t count, Vec3* points, Vec3* tangents) {
    if (!s.points || s.count <= 0) return;
    // With at most two points there are no interior points to double, so the plain copy also
    // serves when tangents are wanted. A single point gets a zero tangent.
    if (!tangents || s.count <= 2) {
        if (count < s.count) return;
        std::copy(s.points, s.points + s.count, points);
        if (tangents) {
            const Vec3 t = s.count == 2 ? unit_or_zero(s.points[1] - s.points[0]) : Vec3{};
            for (std::int32_t i = 0; i < s.count; ++i)
                tangents[i] = t;
        }
        return;
    }
    // The count must come from a call with withTangents set. The undoubled count is too small, and
    // nothing would be written.
    if (count < 2 * s.count - 2) return;
    // Each straight piece carries its own direction at both of its points.
    for (std::int32_t i = 0; i + 1 < s.count; ++i) {
        const Vec3 t = unit_or_zero(s.points[i + 1] - s.points[i]);
        // Piece i fills slots 2i and 2i + 1, so points A B C D are written as A B B C C D, and the
        // tangent can jump at each corner.
        const std::ptrdiff_t first = 2 * std::ptrdiff_t(i);
        points[first] = s.points[i];
        points[first + 1] = s.points[i + 1];
        tangents[first] = tangents[first + 1] = t;
    }
}

void ViewStrokeEllipse(const GEllipse& e, std::int32_t count, Vec3* points, Vec3* tangents) {
    const double a = base::length(e.majorAxis);
    const Vec3 M = unit_or_zero(e.majorAxis);
    // The cross product gives the minor direction a quarter turn from M about the normal, so
    // angles grow counterclockwise seen from the tip of the normal. M is unit length because a
    // carries the size.
    const Vec3 V = base::cross(e.normal, M);
    ViewConicPoints(e.centre, M, V, a, a * e.ratio, 0.0, two_pi, count, points, tangents);
}

void ViewStrokeArc(const GArc& arc, std::int32_t count, Vec3* points, Vec3* tangents) {
    const double a = base::length(arc.majorAxis);
    const Vec3 M = unit_or_zero(arc.majorAxis);
    const Vec3 V = base::cross(arc.normal, M);
    ViewConicPoints(arc.centre, M, V, a, a * arc.ratio, arc.startAngle,
                    arc_sweep(arc.startAngle, arc.endAngle), count, points, tangents);
}

namespace {

/// Knot vector usable for evaluation: enough knots for the order and poles.
bool bsp_shape_ok(int order, std::int32_t poleCount, std::int32_t knotCount, const double* knots) {
    return knots && order >= 2 && order <= VIEW_BSP_MAX_ORDER && poleCount >= order &&
           knotCount >= 2 * order && knotCount >= poleCount + order;
}

} // namespace

int ViewBspBasis(double x, std::int32_t nk, const double* knots, int k, double* basis, double* derivatives) {
    if (!knots || k < 1 || k > VIEW_BSP_MAX_ORDER || nk < 2 * k) return -1;
    if (!(x >= 0.0)) x = 0.0; // also catches NaN
    if (x > 1.0) x = 1.0;
    const double t = (1.0 - x) * knots[k - 1] + x * knots[nk - k];
    const int lo = k - 1, hi = nk - k - 1;
    // A first guess that supposes evenly spaced knots. With 11 knots and order 4 there are 4
    // spans, so x = 0.6 gives 2 + 3 = 5. x = 1 gives 7, which the clamp brings back to 6. The
    // loops below then walk to the span that really holds t.
    int span = static_cast<int>(x * (nk - 2 * k + 1)) + k - 1;
    span = std::clamp(span, lo, hi);
    // Bounded both ways, so a parameter at the end of a clamped knot vector stays on the last span.
    while (span < hi && knots[span + 1] <= t)
        ++span;
    while (span > lo && knots[span] > t)
        --span;

    // N starts as the single constant function of degree 0 and is raised one degree per pass, in
    // place. For order 2 with t a quarter of the way through its span, N becomes {0.75, 0.25}, so
    // basis[0] = 0.25 goes with pole span and basis[1] = 0.75 with pole span − 1.
    const int p = k - 1;
    double N[VIEW_BSP_MAX_ORDER] = {1.0};
    double lower[VIEW_BSP_MAX_ORDER] = {};
    double left[VIEW_BSP_MAX_ORDER], right[VIEW_BSP_MAX_ORDER];
    for (int j = 1; j <= p; ++j) {
        // Keeps the values of degree p − 1 before the last pass overwrites them, as the
        // derivatives are built from those.
        if (j == p) std::copy(N, N + p, lower);
        left[j] = t - knots[span + 1 - j];
        right[j] = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // Repeated knots can make this width zero. The term then counts as 0 instead of
            // dividing by zero.
            const double denom = right[r + 1] + left[j - r];
            const double temp = denom != 0.0 ? N[r] / denom : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
    // N[r] belongs to pole span − p + r; hand them out as value j for pole span − j.
    for (int j = 0; j <= p; ++j)
        basis[j] = N[p - j];
    if (derivatives) {
        // Each derivative is p times the difference of two neighbouring values of degree p − 1,
        // each divided by its knot width. The first and last functions have just one such
        // neighbour, hence the tests on r. For order 2 over a span of width h the results are −1/h
        // and 1/h.
        for (int r = 0; r <= p; ++r) {
            const int i = span - p + r;
            double d = 0.0;
            if (p > 0) {
                if (r > 0) {
                    const double den = knots[i + p] - knots[i];
                    if (den != 0.0) d += lower[r - 1] / den;
                }
                if (r < p) {
                    const double den = knots[i + p + 1] - knots[i + 1];
                    if (den != 0.0) d -= lower[r] / den;
                }
                d *= p;
            }
            // Stored in the same reversed order as basis, so one index serves both arrays in the
            // callers.
            derivatives[p - r] = d;
        }
    }
    return span;
}

void ViewBspCurvePoints(int order, std::int32_t poleCount, std::int32_t knotCount, const Vec3* poles,
                        const double* weights, const double* knots, std::int32_t count, Vec3* points,
                        Vec3* tangents) {
    if (!poles || count <= 0 || !bsp_shape_ok(order, poleCount, knotCount, knots)) return;
    // Knots past poleCount + order are not part of the curve.
    const std::int32_t nk = poleCount + order;
    // A single point is taken at the start of the curve.
    const double step = count > 1 ? 1.0 / (count - 1) : 0.0;
    double N[VIEW_BSP_MAX_ORDER], dN[VIEW_BSP_MAX_ORDER];
    for (std::int32_t c = 0; c < count; ++c) {
        // The last sample is set to exactly 1, because c · step may round to slightly less and
        // miss the end of the curve.
        const double x = c + 1 == count && count > 1 ? 1.0 : std::min(1.0, c * step);
        const int span = ViewBspBasis(x, nk, knots, order, N, tangents ? dN : nullptr);
        if (span < 0) return;
        Vec3 A, dA;
        double W = 0, dW = 0;
        // The span lies between order − 1 and poleCount − 1, so span − j is always a valid pole
        // index. Poles are multiplied by their weights here, so they must be stored as plain
        // positions.
        for (int j = 0; j < order; ++j) {
            const int i = span - j;
            const double w = weights ? weights[i] : 1.0;
            A += poles[i] * (N[j] * w);
            W += N[j] * w;
            if (tangents) {
                dA += poles[i] * (dN[j] * w);
                dW += dN[j] * w;
            }
        }
        // If the weights sum to zero the undivided sum is used, which avoids dividing by zero.
        const Vec3 P = W != 0.0 ? A / W : A;
        points[c] = P;
        // Quotient rule for A / W: the derivative is (A′ − P·W′) / W, with P already divided. Its
        // length follows the speed of the parameter.
        if (tangents) tangents[c] = W != 0.0 ? (dA - P * dW) / W : dA;
    }
}

void ViewBspCurvePoints2d(int order, std::int32_t poleCount, std::int32_t knotCount, const Vec2* poles,
                          const double* weights, const double* knots, std::int32_t count, Vec2* points) {
    if (!poles || count <= 0 || !bsp_shape_ok(order, poleCount, knotCount, knots)) return;
    const std::int32_t nk = poleCount + order;
    const double step = count > 1 ? 1.0 / (count - 1) : 0.0;
    double N[VIEW_BSP_MAX_ORDER];
    for (std::int32_t c = 0; c < count; ++c) {
        // Samples the same parameters as ViewBspCurvePoints, including the exact 1 at the end.
        const double x = c + 1 == count && count > 1 ? 1.0 : std::min(1.0, c * step);
        const int span = ViewBspBasis(x, nk, knots, order, N, nullptr);
        if (span < 0) return;
        double ax = 0, ay = 0, W = 0;
        for (int j = 0; j < order; ++j) {
            const int i = span - j;
            const double w = weights ? weights[i] : 1.0;
            ax += poles[i].x * N[j] * w;
            ay += poles[i].y * N[j] * w;
            W += N[j] * w;
        }
        points[c] = W != 0.0 ? Vec2{ax / W, ay / W} : Vec2{ax, ay};
    }
}

void ViewStrokeGBspCurve(const GBspCurve& b, std::int32_t count, Vec3* points, Vec3* tangents) {
    if (!b.poles || b.poleCount <= 0) return;
    // Weights and knots are ignored here. The temporary record only borrows the poles.
    if (b.order < 3) {
        const GLineString s{b.poles, b.poleCount, 0, 0};
        ViewStrokeLineString(s, count, points, tangents);
        return;
    }
    ViewBspCurvePoints(b.order, b.poleCount, b.knotCount, b.poles, b.weights, b.knots, count, points,
                       tangents);
    if (tangents)
        for (std::int32_t i = 0; i < count; ++i)
            tangents[i] = unit_or_zero(tangents[i]);
}

// Each curve's position is the sum of the counts before it. The counts must come from
// ViewToleranceGCurve with withTangents matching whether tangents is given, or line strings do not
// fit their share.
void ViewStrokeGCurve(VIEWCONTEXT*, std::int32_t count, const GCurve* curves, const std::int32_t* counts,
                      Vec3* points, Vec3* tangents) {
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const GCurve& curve = curves[i];
        const std::int32_t n = counts[i];
        Vec3* p = points + at;
        Vec3* t = tangents ? tangents + at : nullptr;
        if (curve.data && n > 0) {
            switch (curve.kind) {
            case GCURVE_LINE:
                ViewStrokeLine(*static_cast<const GLine*>(curve.data), n, p, t);
                break;
            case GCURVE_LINE_STRING:
                ViewStrokeLineString(*static_cast<const GLineString*>(curve.data), n, p, t);
                break;
            case GCURVE_ELLIPSE:
                ViewStrokeEllipse(*static_cast<const GEllipse*>(curve.data), n, p, t);
                break;
            case GCURVE_ARC:
                ViewStrokeArc(*static_cast<const GArc*>(curve.data), n, p, t);
                break;
            case GCURVE_BSPLINE:
                ViewStrokeGBspCurve(*static_cast<const GBspCurve*>(curve.data), n, p, t);
                break;
            default:
                break;
            }
        }
        // Advances even when the curve was not stroked, so the curves after it still land where
        // their counts place them.
        at += std::max(0, n);
    }
}

void ViewStrokeLine2d(const VIEWCONTEXT* ctx, const GLine2d& line, std::int32_t count, Vec2* points) {
    if (count < 2) return;
    // Mapping the two ends is enough, because the map only shifts and scales and so keeps the line
    // straight.
    points[0] = map_param(
        ctx, {line.origin.x + line.direction.x * line.t0, line.origin.y + line.direction.y * line.t0});
    points[1] = map_param(
        ctx, {line.origin.x + line.direction.x * line.t1, line.origin.y + line.direction.y * line.t1});
}

void ViewStrokeLineString2d(const VIEWCONTEXT* ctx, const GLineString2d& s, std::int32_t count,
                            Vec2* points) {
    if (!s.points || s.count <= 0 || count < s.count) return;
    for (std::int32_t i = 0; i < s.count; ++i)
        points[i] = map_param(ctx, s.points[i]);
}

// The conic is built in its own parameter units and mapped point by point afterwards. The two
// scales may differ, so mapping the axes and radii first could bend the shape differently. An axis
// of zero length puts every point at the centre.
void ViewStrokeEllipse2d(const VIEWCONTEXT* ctx, const GEllipse2d& e, std::int32_t count, Vec2* points) {
    const double a = std::hypot(e.majorAxis.x, e.majorAxis.y);
    const Vec2 M = a > 0 ? Vec2{e.majorAxis.x / a, e.majorAxis.y / a} : Vec2{};
    ViewConicPoints2d(e.centre, M, ellipse2d_minor(M, e.counterClockwise), a, a * e.ratio, 0.0, two_pi, count,
                      points);
    for (std::int32_t i = 0; i < count; ++i)
        points[i] = map_param(ctx, points[i]);
}

void ViewStrokeArc2d(const VIEWCONTEXT* ctx, const GArc2d& arc, std::int32_t count, Vec2* points) {
    const double a = std::hypot(arc.majorAxis.x, arc.majorAxis.y);
    const Vec2 M = a > 0 ? Vec2{arc.majorAxis.x / a, arc.majorAxis.y / a} : Vec2{};
    // The start angle is measured from the major axis in the direction set by the counterClockwise
    // flag, so with a zero flag the arc runs clockwise.
    ViewConicPoints2d(arc.centre, M, ellipse2d_minor(M, arc.counterClockwise), a, a * arc.ratio,
                      arc.startAngle, arc_sweep(arc.startAngle, arc.endAngle), count, points);
    for (std::int32_t i = 0; i < count; ++i)
        points[i] = map_param(ctx, points[i]);
}

void ViewStrokeGBspCurve2d(const VIEWCONTEXT* ctx, const GBspCurve2d& b, std::int32_t count, Vec2* points) {
    if (!b.poles || b.poleCount <= 0 || count <= 0) return;
    // Copies the poles only when the count matches them. Any other count samples the linear curve
    // through its knots.
    if (b.order < 3 && count == b.poleCount) {
        std::copy(b.poles, b.poles + count, points);
    } else {
        ViewBspCurvePoints2d(b.order, b.poleCount, b.knotCount, b.poles, b.weights, b.knots, count, points);
    }
    for (std::int32_t i = 0; i < count; ++i)
        points[i] = map_param_clamped(ctx, points[i]);
}

namespace {

// Squared distances order the same way as distances, so no square root is needed for the
// comparisons.
double dist2(const Vec2& a, const Vec2& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

void stroke_piece_2d(const VIEWCONTEXT* ctx, const GCurve& curve, std::int32_t n, Vec2* p) {
    if (!curve.data || n <= 0) return;
    switch (curve.kind) {
    case GCURVE_LINE_2D:
        ViewStrokeLine2d(ctx, *static_cast<const GLine2d*>(curve.data), n, p);
        break;
    case GCURVE_LINE_STRING_2D:
        ViewStrokeLineString2d(ctx, *static_cast<const GLineString2d*>(curve.data), n, p);
        break;
    case GCURVE_ELLIPSE_2D:
        ViewStrokeEllipse2d(ctx, *static_cast<const GEllipse2d*>(curve.data), n, p);
        break;
    case GCURVE_ARC_2D:
        ViewStrokeArc2d(ctx, *static_cast<const GArc2d*>(curve.data), n, p);
        break;
    case GCURVE_BSPLINE_2D:
        ViewStrokeGBspCurve2d(ctx, *static_cast<const GBspCurve2d*>(curve.data), n, p);
        break;
    default:
        break;
    }
}

} // namespace

void ViewStrokePieces2d(const VIEWCONTEXT* ctx, std::int32_t count, const GCurve* curves,
                        const std::int32_t* counts, Vec2* points) {
    // Points into the caller's array and owns nothing, so reversing a piece through it changes the
    // output directly.
    struct Piece {
        Vec2* first;
        std::int32_t n;
    };
    if (!curves || !counts || !points) return;
    Piece previous{nullptr, 0};
    bool firstPiece = true;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t n = counts[i];
        // An empty piece does not become the previous one, so the next piece joins the last one
        // that has points.
        if (n <= 0) continue;
        Vec2* p = points + at;
        stroke_piece_2d(ctx, curves[i], n, p);
        at += n;
        if (previous.first) {
            // The first piece can be turned only once the second is known, and only this one time,
            // since later pieces are fitted to its end.
            if (firstPiece) {
                // Turn the first piece so that its end meets this one.
                const Vec2 s1 = previous.first[0], e1 = previous.first[previous.n - 1];
                // If the first piece runs (1, 0) to (0, 0) and the second (1, 0) to (1, 1), the
                // start is at distance 0 and the end at 1, so the first is reversed and now ends
                // at (1, 0).
                const double dStart = std::min(dist2(s1, p[0]), dist2(s1, p[n - 1]));
                const double dEnd = std::min(dist2(e1, p[0]), dist2(e1, p[n - 1]));
                if (dStart < dEnd) std::reverse(previous.first, previous.first + previous.n);
                firstPiece = false;
            }
            // Read after the possible reversal above, so it is the real end of the chain. On a tie
            // the piece keeps its direction.
            const Vec2 end = previous.first[previous.n - 1];
            if (dist2(p[n - 1], end) < dist2(p[0], end)) std::reverse(p, p + n);
        }
        previous = {p, n};
    }
}

std::int32_t ViewRegionCurveCount(std::int32_t loopCount, const GPlaneLoop* loops) {
    if (!loops) return 0;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < loopCount; ++i)
        total += std::max(0, loops[i].curveCount);
    return clamp_count(total);
}

// curveCounts needs room for ViewRegionCurveCount entries and loopCounts for loopCount. Both
// arrays then drive ViewStrokeLoops and ViewLoopPolylines, in that order. Counting is without
// tangents because loops are stroked without them.
std::int32_t ViewLoopPointCounts(VIEWCONTEXT* ctx, std::int32_t loopCount, const GPlaneLoop* loops,
                                 std::int32_t* curveCounts, std::int32_t* loopCounts) {
    std::int64_t total = 0, at = 0;
    for (std::int32_t i = 0; i < loopCount; ++i) {
        const std::int32_t curvesHere = std::max(0, loops[i].curveCount);
        const std::int32_t n =
            loops[i].curves ? ViewToleranceGCurve(ctx, curvesHere, loops[i].curves, curveCounts + at, false)
                            : 0;
        // Zeros keep the slots of a loop without curves defined, as ViewStrokeLoops still reads
        // them to find its position.
        if (!loops[i].curves)
            for (std::int32_t j = 0; j < curvesHere; ++j)
                curveCounts[at + j] = 0;
        loopCounts[i] = n;
        total += n;
        at += curvesHere;
    }
    return clamp_count(total);
}

void ViewStrokeLoops(VIEWCONTEXT* ctx, std::int32_t loopCount, const GPlaneLoop* loops,
                     const std::int32_t* curveCounts, Vec3* points) {
    std::int64_t at = 0, curveAt = 0;
    for (std::int32_t i = 0; i < loopCount; ++i) {
        const std::int32_t curvesHere = std::max(0, loops[i].curveCount);
        if (loops[i].curves)
            ViewStrokeGCurve(ctx, curvesHere, loops[i].curves, curveCounts + curveAt, points + at, nullptr);
        // Moves past the loop's points by the same curve counts that placed them, so the loops lie
        // one after the other without gaps.
        for (std::int32_t j = 0; j < curvesHere; ++j)
            at += std::max(0, curveCounts[curveAt + j]);
        curveAt += curvesHere;
    }
}

void ViewLoopPolylines(VIEWCONTEXT* ctx, std::int32_t loopCount, const std::int32_t* loopCounts,
                       const Vec3* points) {
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < loopCount; ++i) {
        // A loop without points still opens and closes its own segment.
        ViewBeginSegment(ctx, 0, 2);
        for (std::int32_t j = 0; j < loopCounts[i]; ++j)
            ViewAddPoint(ctx, points[at + j]);
        ViewEndSegment(ctx);
        at += std::max(0, loopCounts[i]);
    }
}
