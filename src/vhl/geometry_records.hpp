// The geometry records that the drawing entry points of the library take.
//
// Callers build these plain records, usually on the stack for one call; tessellators only read them.
// Lengths and coordinates are doubles in model units, angles radians, 2-D curves lie in the parameter
// space of a B-spline surface (in its own parameter range). A curve list is an array of GCurve, each a
// kind and a pointer to the record of that kind. A GBspSurface lives as long as its display object and
// is made self-contained, in one block, by GBspSurfaceCopy or GBspSurfaceCopyInto. GPool is the block
// pool builders use for temporary records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/vec.hpp"

/// Curve kinds; the 2-D kinds are the 3-D kinds plus 100.
enum GCurveKind : std::uint8_t {
    GCURVE_LINE = 3,
    GCURVE_LINE_STRING = 4,
    GCURVE_COMPLEX = 12,
    GCURVE_ELLIPSE = 15,
    GCURVE_ARC = 16,
    GCURVE_BSPLINE = 27,
    GCURVE_LINE_2D = 103,
    GCURVE_LINE_STRING_2D = 104,
    GCURVE_COMPLEX_2D = 112,
    GCURVE_ELLIPSE_2D = 115,
    GCURVE_ARC_2D = 116,
    GCURVE_BSPLINE_2D = 127,
};

/// Value of the closed flags of line strings, complexes and surfaces.
inline constexpr std::uint8_t GCURVE_CLOSED = 2;

/// One entry of a curve list: the record of the given kind. A curve of an unknown kind strokes to no
/// points and copies as a bare reference.
struct GCurve {
    const void* data = nullptr;
    std::uint8_t kind = 0;
};

/// The segment from origin + t0·direction to origin + t1·direction.
struct GLine {
    base::Vec3 origin, direction;
    double t0 = 0, t1 = 1;
};
struct GLineString {
    const base::Vec3* points = nullptr;
    std::int32_t count = 0;
    std::uint8_t closed = 0; ///< GCURVE_CLOSED or 0
    std::uint8_t flags = 0;
};
/// Pieces end to end; a piece of a complex is never itself a complex.
struct GComplex {
    const GCurve* curves = nullptr;
    std::int32_t count = 0;
    std::uint8_t closed = 0;
    std::uint8_t flags = 0;
};
/// Point at angle θ: centre + a·cos θ·M + b·sin θ·V with M the unit major axis, V = normal × M
/// (normal as stored), a = |majorAxis|, b = a·ratio. A full ellipse runs over [0, 2π].
struct GEllipse {
    base::Vec3 centre, normal, majorAxis;
    double ratio = 1;
};
/// From startAngle over the sweep endAngle − startAngle, taken in [0, 2π) (2π added once if negative).
struct GArc {
    base::Vec3 centre, normal, majorAxis;
    double ratio = 1;
    double startAngle = 0, endAngle = 0;
};
/// Open form only: knotCount = poleCount + order; weights null when not rational. Order 2 is the
/// polygon through the poles.
struct GBspCurve {
    const base::Vec3* poles = nullptr;
    const double* weights = nullptr;
    const double* knots = nullptr;
    std::int32_t poleCount = 0, knotCount = 0;
    std::uint8_t order = 0;
};

struct GLine2d {
    base::Vec2 origin, direction;
    double t0 = 0, t1 = 1;
};
struct GLineString2d {
    const base::Vec2* points = nullptr;
    std::int32_t count = 0;
    std::uint8_t closed = 0;
    std::uint8_t flags = 0;
};
using GComplex2d = GComplex;
/// V = M turned by +90° when counterClockwise is non-zero, by −90° when it is 0.
struct GEllipse2d {
    base::Vec2 centre, majorAxis;
    double ratio = 1;
    std::uint8_t counterClockwise = 1;
};
struct GArc2d {
    base::Vec2 centre, majorAxis;
    double ratio = 1;
    std::uint8_t counterClockwise = 1;
    double startAngle = 0, endAngle = 0;
};
struct GBspCurve2d {
    const base::Vec2* poles = nullptr;
    const double* weights = nullptr;
    const double* knots = nullptr;
    std::int32_t poleCount = 0, knotCount = 0;
    std::uint8_t order = 0;
};

/// One closed loop of a planar region or trimming boundary.
struct GPlaneLoop {
    const GCurve* curves = nullptr;
    std::int32_t curveCount = 0;
    std::uint8_t flags0 = 0, flags1 = 0;
};

/// Argument of viewGPlane: a planar region of loops filled even-odd. xDirection (any length) is the
/// texture u direction; normal is not read.
struct GPlane {
    base::Vec3 origin, normal, xDirection;
    const GPlaneLoop* loops = nullptr;
    std::int32_t loopCount = 0;
    std::uint8_t flags = 0;
};

/// Argument of viewGRuled: straight rulings between base and top. caps non-zero asks for end caps
/// even when VIEW_CAPS is off. word, b1 and b2 are not read.
struct GRuled {
    const GCurve* base = nullptr;
    const GCurve* top = nullptr;
    std::int32_t word = 0;
    std::uint8_t b1 = 1, b2 = 0;
    std::uint8_t caps = 0;
};

/// Argument of viewGRevolution: the profile turned about the axis through sweep radians.
struct GRevolution {
    base::Vec3 axisPoint, axisDirection;
    double sweep = 0;
    const GCurve* profile = nullptr;
    std::uint8_t b1 = 1, b2 = 0;
    std::uint8_t caps = 0;
};

/// A B-spline surface. Pole (i, j) is poles[i + j·nu]; nku = nu + uOrder, nkv = nv + vOrder.
struct GBspSurface {
    const base::Vec3* poles = nullptr;
    const double* weights = nullptr; ///< nu·nv, or null when not rational
    const double* uKnots = nullptr;
    const double* vKnots = nullptr;
    double sweepValue = -1.0; ///< tube radius or shape factor of swept and spanned surfaces
    std::int32_t nu = 0, nv = 0;
    std::int32_t nku = 0, nkv = 0;
    std::int32_t rational = 0;
    std::int32_t cacheWord = 0;
    const GPlaneLoop* loops2d = nullptr; ///< trimming loops of 2-D curves in parameter space
    std::int32_t loops2dCount = 0;
    const GPlaneLoop* loops3d = nullptr; ///< loops of 3-D curves
    std::int32_t loops3dCount = 0;
    std::uint8_t uOrder = 0, vOrder = 0;
    std::uint8_t flagOne = 1;
    std::uint8_t uClosed = 0, vClosed = 0; ///< GCURVE_CLOSED or 0
    std::uint8_t spare0 = 0, spare1 = 0;
    std::uint8_t sweptType = 0;
    double sweptParameters[5] = {};
};

/// Frees a surface made by GBspSurfaceCopy or in a block of GBspSurfaceAllocate.
struct GBspSurfaceFree {
    void operator()(GBspSurface* surface) const;
};
using GBspSurfacePtr = std::unique_ptr<GBspSurface, GBspSurfaceFree>;

/// A block of `bytes` for a surface record and its arrays, aligned for any of them, that
/// GBspSurfaceFree frees. Null when memory runs out.
void* GBspSurfaceAllocate(std::size_t bytes);

/// Bytes GBspSurfaceCopy needs for the surface and everything it points to.
std::size_t GBspSurfaceSize(const GBspSurface& surface);
/// One allocation holding the record and everything it points to; every pointer of the copy points
/// into it and the cache word is cleared. Null when memory runs out.
GBspSurfacePtr GBspSurfaceCopy(const GBspSurface& surface);
/// The copy made in `block`, GBspSurfaceSize(surface) bytes aligned for doubles and pointers, which
/// the caller owns.
GBspSurface* GBspSurfaceCopyInto(const GBspSurface& surface, void* block);

/// Block pool: blocks of GPOOL_BLOCK_WORDS 4-byte words (or larger for one large request), chained.
/// Requests are rounded up to whole 8-byte units so every result is aligned for doubles and pointers.
/// The first record is usually on the caller's stack; chained records and all storage are owned by it.
inline constexpr std::int32_t GPOOL_BLOCK_WORDS = 2000;
struct GPool {
    std::unique_ptr<GPool> next;
    std::unique_ptr<std::uint64_t[]> base;
    std::uint32_t* cursor = nullptr; ///< next free word
    std::int32_t capacity = 0;       ///< words of storage
    std::int32_t free = 0;           ///< words left
};

/// Storage for bytes (rounded up to whole words, then to an even count), from the first block of the
/// chain with room. Null when memory runs out or the request is too large.
void* GPoolAlloc(GPool* pool, std::size_t bytes);
/// Empties every block of the chain; storage stays allocated.
void GPoolReset(GPool* pool);
/// Frees the storage of every block and every chained record after the first.
void GPoolRelease(GPool* pool);
