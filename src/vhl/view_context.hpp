// The tessellation context and its output protocol.
//
// Every tessellator of the geometry library works on one VIEWCONTEXT: it says what kind of output is
// wanted (wire polylines or triangle strips with optional normals, tangent pairs and texture
// coordinates), for which view chord tolerances are measured, and where the output goes. Vertices are
// written as floats into the caller's buffer; each finished strip or polyline, and each full buffer in
// the middle of one, is handed to the caller's end-of-segment function. Strips delivered in pieces keep
// their winding: every piece but the last has an even vertex count and the next piece repeats the last
// two (or three) vertices.
//
// A context is used by one thread at a time. Freed contexts wait in a cache of 16 shared by all
// threads under one lock. Contexts live on the heap only (they hold the 500-float clip buffer and the
// subdivision pools): obtain them from ViewAllocateFacetContext and give them back with ViewFreeContext.
//
// Misuse is reported through ViewWarning, which never prints from the calling thread when a sink is
// installed: texts are queued and the owner of the sink drains them, each distinct text once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/vec.hpp"

struct VIEWCONTEXT;

/// Value of VIEWCONTEXT::magic while a context is valid (also while it waits in the cache).
inline constexpr std::uint32_t VIEW_CONTEXT_MAGIC = 0x56435458;

/// Context types: the kind of output wanted.
enum ViewContextType : std::int16_t {
    VIEW_CONTEXT_WIRE = 0,      ///< polylines: outlines, a few rulings, isoparametric lines
    VIEW_CONTEXT_WIRE_MESH = 1, ///< polylines with view-dependent silhouettes and tessellation lines
    VIEW_CONTEXT_FACETS = 2,    ///< triangle strips, positions only
    VIEW_CONTEXT_SHADED = 3,    ///< triangle strips with a facet normal or a normal per vertex
    VIEW_CONTEXT_MAPPED = 4,    ///< triangle strips with a pair of unit tangents per facet or vertex
};
inline constexpr int VIEW_CONTEXT_TYPE_MAX = 4;

/// VIEWCONTEXT::options bits.
enum ViewOption : std::uint16_t {
    VIEW_DEFINED = 0x1,       ///< a valid view is defined; drawing entry points refuse to work without it
    VIEW_PERSPECTIVE = 0x2,   ///< perspective (set) or parallel projection
    VIEW_TEXTURE = 0x20,      ///< texture coordinates wanted
    VIEW_TEXTURE_SIZE = 0x40, ///< textureSize holds the model size of one texture repeat
    VIEW_CAPS = 0x200,        ///< end caps wanted on ruled surfaces and surfaces of revolution
};

/// Segment layout bits passed to the end-of-segment function. A segment is an optional header
/// (3 floats facet normal or 6 floats facet frame, never both) followed by nVerts vertices laid out as
/// [u, v] (EOS_TEXTURE), then [nx, ny, nz] (EOS_VERTEX_NORMAL) or [ax, ay, az, bx, by, bz]
/// (EOS_VERTEX_FRAME), then [x, y, z].
enum ViewSegmentFlag : std::int32_t {
    EOS_FACET_NORMAL = 0x1,
    EOS_TEXTURE = 0x2,
    EOS_VERTEX_NORMAL = 0x4,
    EOS_FACET_FRAME = 0x10,
    EOS_VERTEX_FRAME = 0x20,
};

/// Floats per vertex for a segment layout: 3, 5, 6, 8, 9 or 11.
int ViewFloatsPerVertex(std::int32_t segmentFlags);
/// Header floats for a segment layout: 0, 3 or 6.
int ViewHeaderFloats(std::int32_t segmentFlags);

/// Receives one finished segment (or one full buffer of a longer one): the first nFloats floats of the
/// caller's buffer, nVerts vertices after the header. The buffer is reused as soon as it returns, so the
/// function must not keep the pointer. It may change the context's output buffer (ViewSetOutputBuffer).
using EOSFunction = void (*)(VIEWCONTEXT* ctx, std::int32_t nFloats, std::int32_t nVerts,
                             std::int32_t segmentFlags, void* userData);

/// The surface whose parameter space the 2-D curves being stroked lie in, and through which the
/// adaptive subdivision sees a surface in work. Parameters are normalised to [0, 1].
struct SurfaceEvaluator {
    /// The surface point at (u, v) and, when asked for (non-null), the unit tangents along u and v.
    virtual void evaluate(double u, double v, base::Vec3* point, base::Vec3* uTangent,
                          base::Vec3* vTangent) = 0;
    /// An estimate of the model-space length of the polyline through the n parameter points.
    virtual double parameterLength(std::int32_t n, const base::Vec2* uv) = 0;

  protected:
    ~SurfaceEvaluator() = default;
};

/// An evaluator's tangent along one parameter counts as collapsed (the pole of a sphere) when its
/// squared length is at most this fraction of the other's; the direction is then measured this far
/// inside the parameter square instead.
inline constexpr double VIEW_COLLAPSED_TANGENT_RATIO = 1e-8;
inline constexpr double VIEW_COLLAPSED_TANGENT_STEP = 1e-4;

/// Capacity of the collection buffer used while output clipping is on.
inline constexpr int VIEW_CLIP_BUFFER_FLOATS = 500;
/// Smallest output buffer a caller may give.
inline constexpr std::int32_t VIEW_MIN_OUTPUT_FLOATS = 100;
/// Clip planes: four sides, near, far (room for more).
inline constexpr int VIEW_MAX_CLIP_PLANES = 30;
/// Contexts kept for reuse after ViewFreeContext.
inline constexpr int VIEW_CONTEXT_CACHE_SLOTS = 16;

/// Owned state of the adaptive subdivision, created on first use by the subdivision code and released
/// with the context. The library core never looks inside.
struct ViewSubdivState {
    void* state = nullptr;
    void (*release)(void* state) = nullptr;
};

// Fields are grouped by what they serve; a process has a few dozen contexts, so the padding
// that grouping costs does not matter.
struct VIEWCONTEXT { // NOLINT(clang-analyzer-optin.performance.Padding)
    std::uint32_t magic = 0;
    std::int16_t contextType = 0;
    std::uint16_t options = 0;

    // The view, as given (see view_definition.hpp).
    double scaleWorldToPixels = 0;
    double nearClipDistance = 0, farClipDistance = 0;
    base::Vec3 eyePoint, viewDirection, upVector, eyePointPixels;
    std::int16_t xPixels = 0, yPixels = 0;
    double pixelAspectRatio = 0;

    // Derived from the view: rotation columns are the unit camera axes x (right), y (down), d (view).
    base::Mat3 rotation;
    std::int16_t clipPlaneCount = 0;
    base::Vec3 clipPlanePoints[VIEW_MAX_CLIP_PLANES];
    base::Vec3 clipPlaneNormals[VIEW_MAX_CLIP_PLANES]; ///< unit, pointing into the view volume

    // Surface in work and its parameter map u' = (u - origin.u) * scale.u.
    SurfaceEvaluator* surfaceEvaluator = nullptr;
    std::int16_t paramMapOn = 0;
    base::Vec2 paramOrigin, paramScale;
    base::Vec2 textureSize; ///< model size of one texture repeat along u and v

    /// Advanced by surface tessellators at each new face; the hidden-line collector groups by it.
    std::int32_t faceCounter = 0;

    // Scratch work areas that only grow: four parallel arrays of vertexWorkCapacity entries (points,
    // vectors and two parameter pairs), owned by vertexWork and reached through the work pointers.
    // Their contents are not kept across growth.
    struct VertexWork {
        std::unique_ptr<base::Vec3[]> points, vectors;
        std::unique_ptr<base::Vec2[]> pairs, pairs2;
    } vertexWork;
    base::Vec3* workPoints = nullptr;
    base::Vec3* workVectors = nullptr;
    base::Vec2* workPairs = nullptr;
    base::Vec2* workPairs2 = nullptr;
    std::int32_t vertexWorkCapacity = 0;
    std::unique_ptr<std::int32_t[]> indexWork; ///< per-curve point counts and the like
    std::int32_t indexWorkCapacity = 0;

    // Output state.
    std::int32_t maxFloats = 0;    ///< capacity of the buffer being filled
    std::int32_t nFloats = 0;      ///< floats of the current segment written
    std::int32_t nVerts = 0;       ///< vertices of the current segment written
    std::int32_t segmentFlags = 0; ///< layout of the current segment (EOS bits)
    std::int32_t minVerts = 0;     ///< fewest vertices for which a segment is delivered at its end
    std::int32_t callerMaxFloats = 0;
    std::int32_t savedFloats = 0, savedVerts = 0; ///< caller's buffer counts while clipping collects
    float* callerBuffer = nullptr;
    float* bufferStart = nullptr; ///< callerBuffer, or clipBuffer while clipping
    float* writePosition = nullptr;
    EOSFunction eosFunction = nullptr;
    void* userData = nullptr;
    std::int16_t clipOn = 0;
    float clipBuffer[VIEW_CLIP_BUFFER_FLOATS] = {};

    ViewSubdivState subdiv;

    VIEWCONTEXT(const VIEWCONTEXT&) = delete;
    VIEWCONTEXT& operator=(const VIEWCONTEXT&) = delete;
    ~VIEWCONTEXT();

  private:
    // Contexts are made only by ViewAllocateFacetContext, on the heap.
    VIEWCONTEXT() = default;
    friend VIEWCONTEXT* ViewAllocateFacetContext(std::int16_t contextType);
};

/// True for a non-null context whose magic is valid.
bool ViewContextValid(const VIEWCONTEXT* ctx);

/// A context of the given type (0..4) with no view, output buffer or end-of-segment function yet
/// (a cached context keeps its old buffer and user data: set both after every allocation). Null, with
/// the warning "ViewAllocateFacetContext, out of memory", when memory runs out.
VIEWCONTEXT* ViewAllocateFacetContext(std::int16_t contextType);
/// Changes the output type; values outside 0..4 warn and change nothing.
void ViewModifyContext(VIEWCONTEXT* ctx, int contextType);
/// Gives the context back: into the cache when a slot is free, else destroyed. Clears its view.
void ViewFreeContext(VIEWCONTEXT* ctx);
/// Destroys every cached context (also done at process exit). For tests and shutdown.
void ViewClearContextCache();

/// Sets the caller's buffer (at least 100 floats); while clipping is on it takes effect at the end of
/// the current clipped segment. Called between segments, or from inside the end-of-segment function.
void ViewSetOutputBuffer(VIEWCONTEXT* ctx, float* buffer, std::int32_t maxFloats);
void ViewSetEOSFunction(VIEWCONTEXT* ctx, EOSFunction function, void* userData);
/// Output clipping against the view volume on or off; refused while a segment is being collected.
void ViewOutputClipEnable(VIEWCONTEXT* ctx, std::int16_t on);
void ViewSetCaps(VIEWCONTEXT* ctx, std::int16_t on);
void ViewSetTexture(VIEWCONTEXT* ctx, std::int16_t on);
/// Both non-zero: stores the repeat sizes and sets VIEW_TEXTURE_SIZE; either zero clears the bit.
void ViewSetTextureDimensions(VIEWCONTEXT* ctx, double sizeU, double sizeV);

/// The end-of-segment function of a fresh context: reports the segment's counts and drops it.
void ViewDefaultEOS(VIEWCONTEXT* ctx, std::int32_t nFloats, std::int32_t nVerts, std::int32_t segmentFlags,
                    void* userData);

// Output protocol used by every tessellator.

/// Starts a segment: counts 0, write position at the buffer start, the given layout and minimum.
void ViewBeginSegment(VIEWCONTEXT* ctx, std::int32_t segmentFlags, std::int32_t minVerts);
/// Writes header floats (3 or 6) at the start of an empty segment.
void ViewWriteHeader(VIEWCONTEXT* ctx, const base::Vec3& a);
void ViewWriteHeader(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& b);
/// Ends the segment: delivered when it has at least minVerts vertices, else dropped; then empty.
void ViewEndSegment(VIEWCONTEXT* ctx);
/// The buffer is full in the middle of a segment: delivers what it holds and keeps the continuation.
void ViewFlushSegment(VIEWCONTEXT* ctx);
/// Grows vertexWork to n entries (contents not kept). Returns n, or the old capacity on failure.
std::int32_t ViewGrowVertexArray(VIEWCONTEXT* ctx, std::int64_t n);
/// Grows indexWork to n entries (contents not kept). Returns n, or the old capacity on failure.
std::int32_t ViewGrowIndexArray(VIEWCONTEXT* ctx, std::int64_t n);

// Vertex writers: each appends one vertex to the current segment, flushing first when it would not fit.

void ViewAddPoint(VIEWCONTEXT* ctx, double x, double y, double z);
void ViewAddPoint(VIEWCONTEXT* ctx, const base::Vec3& q);
/// u, v, position: 5 floats.
void ViewTexturedVertex(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& q);
/// Normal (or any vector), position: 6 floats.
void ViewAddNormalPoint(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& q);
/// Two vectors, position: 9 floats.
void ViewAddTangentsPoint(VIEWCONTEXT* ctx, const base::Vec3& a, const base::Vec3& b, const base::Vec3& q);
/// u, v, vector, position: 8 floats.
void ViewAddTexNormalPoint(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& a, const base::Vec3& q);
/// u, v, two vectors, position: 11 floats.
void ViewAddTexTangentsPoint(VIEWCONTEXT* ctx, double u, double v, const base::Vec3& a, const base::Vec3& b,
                             const base::Vec3& q);

// Warnings.

/// Where library warnings go. With no print function installed, ViewWarning writes straight to
/// standard error. With one, texts are queued (each distinct text once until the next drain) and
/// notify, when set, is called from the warning thread so the owner can schedule ViewWarningDrain.
struct ViewWarningSink {
    std::function<void(std::string_view text)> print;
    std::function<void()> notify;
};

/// Installs the sink (an empty one restores standard error); queued texts are dropped.
void ViewSetWarningSink(ViewWarningSink sink);
/// Reports "View Warning - <text>". Safe from any thread.
void ViewWarning(std::string_view text);
/// Hands every queued text to the sink's print, in the order first queued, and empties the queue.
/// Call on the thread that owns the sink, once per update.
void ViewWarningDrain();
