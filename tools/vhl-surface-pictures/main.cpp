// Development driver: tessellates a few B-spline surfaces and rasterises the triangles to PNG files,
// shaded by their facet normals with the triangle edges drawn dark, so the meshes can be looked at.
//
//   vhl-surface-pictures OUTPUT_DIRECTORY
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "vhl/bspline_build.hpp"
#include "vhl/bspline_surface.hpp"
#include "vhl/view_definition.hpp"

namespace {

using base::Vec2;
using base::Vec3;

constexpr int width = 640, height = 480;

// Three bytes a pixel, row by row from a white start. A smaller depth is nearer here, so the
// depths start at 1e300 and anything drawn passes the first test.
struct Image {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(std::size_t(width) * height * 3, 255);
    std::vector<double> depth = std::vector<double>(std::size_t(width) * height, 1e300);
};

// Returns the running value without the closing inversion, which chunk applies when it writes the
// checksum.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0xffffffffu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

/// A PNG with stored (uncompressed) deflate blocks.
bool write_png(const std::string& path, const Image& image) {
    std::vector<uint8_t> raw;
    // Signed, because it is used in iterator offsets together with the signed y.
    constexpr std::ptrdiff_t row_bytes = std::ptrdiff_t(width) * 3;
    raw.reserve(std::size_t(height) * (row_bytes + 1));
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        // The filter byte of the row, 0 for unfiltered samples. With it the raw data is 480 * (1 +
        // 1920) = 922080 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), image.rgb.begin() + y * row_bytes, image.rgb.begin() + (y + 1) * row_bytes);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t pos = 0; pos < raw.size();) {
        // The length field of a stored block has 16 bits, hence the limit. Here fourteen full
        // blocks are followed by one of 4590 bytes, and that last one is flagged as final.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        // Length and complement, both low byte first; a reader uses the pair to check the block.
        z.push_back(static_cast<uint8_t>(n & 0xff));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n & 0xff));
        z.push_back(static_cast<uint8_t>((~n >> 8) & 0xff));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    // The Adler-32 checksum runs over the raw rows and not over the block headers. It closes the
    // zlib stream, most significant byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t adler = (b << 16) | a;
    for (int s = 24; s >= 0; s -= 8)
        z.push_back(static_cast<uint8_t>(adler >> s));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An output that cannot be opened counts as a picture not written. No directory is created.
    if (!f) return false;
    auto put32 = [&](uint32_t v) {
        uint8_t b4[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        std::fwrite(b4, 1, 4, f);
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        put32(static_cast<uint32_t>(data.size()));
        // The checksum covers the type and the data but not the length, so type and data are
        // joined before they are written.
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::fwrite(body.data(), 1, body.size(), f);
        put32(~crc32(body.data(), body.size()));
    };
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    std::fwrite(signature, 1, 8, f);
    // Width and height as four bytes each, most significant first: 640 gives 0, 0, 2, 128 and 480
    // gives 0, 0, 1, 224. Two bytes are fixed at zero, so the sizes must stay below 65536, and
    // both must stay constant expressions for the braces to accept them as bytes.
    std::vector<uint8_t> header = {0, 0, width >> 8, width & 0xff, 0, 0, height >> 8, height & 0xff, 8, 2,
                                   0, 0, 0};
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    // Closing writes out what is still buffered, so its result decides whether the picture counts
    // as written.
    return std::fclose(f) == 0;
}

// Collects what the tessellator delivers for one view, then draws it on request. The context is
// given the address of this object and of its buffer, and the destructor frees the context, so a
// Scene must not be copied or moved and its buffer must not be resized.
struct Scene {
    VIEWCONTEXT* ctx;
    Image image;
    std::vector<float> buffer = std::vector<float>(6000);
    std::vector<std::array<Vec3, 3>> triangles;
    std::vector<std::vector<Vec3>> lines;

    // Receives one batch of vertices and copies it into triangles or lines, since the buffer may
    // be filled again for the next batch. Nothing is drawn here; render does that once all the
    // batches are in.
    static void eos(VIEWCONTEXT* ctx, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<Scene*>(user);
        const int size = ViewFloatsPerVertex(flags);
        const float* f = ctx->callerBuffer + ViewHeaderFloats(flags);
        std::vector<Vec3> pos;
        pos.reserve(std::size_t(std::max(nVerts, 0)));
        for (int i = 0; i < nVerts; ++i)
            pos.push_back({f[i * size + size - 3], f[i * size + size - 2], f[i * size + size - 1]});
        // Context types up to VIEW_CONTEXT_WIRE_MESH deliver polylines, the types above it
        // triangle strips.
        if (ctx->contextType <= VIEW_CONTEXT_WIRE_MESH) {
            self->lines.push_back(pos);
            return;
        }
        for (int i = 0; i + 2 < nVerts; ++i) {
            // The winding of a strip alternates, so the first two corners are swapped in odd
            // triangles. Vertices 0 to 3 give 0, 1, 2 and then 2, 1, 3, which both turn the same
            // way.
            if (i % 2) {
                self->triangles.push_back({pos[i + 1], pos[i], pos[i + 2]});
            } else {
                self->triangles.push_back({pos[i], pos[i + 1], pos[i + 2]});
            }
        }
    }

    // The view looks from eye to target with z upright, so the two points must differ and must not
    // lie on one vertical line.
    Scene(int type, const Vec3& eye, const Vec3& target = {})
        : ctx(ViewAllocateFacetContext(static_cast<std::int16_t>(type))) {
        ViewSetOutputBuffer(ctx, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        ViewSetEOSFunction(ctx, eos, this);
        ViewSetPerspective(ctx, eye, target - eye, {0, 0, 1}, 0.01, 1e5, {width / 2.0, height / 2.0, -700},
                           width, height, 1.0);
    }
    ~Scene() { ViewFreeContext(ctx); }

    Vec3 project(const Vec3& p) const { return ViewProjectPoint(*ctx, p); }

    // Fills one model-space triangle with a flat shade taken from its own plane, not from the
    // normals the tessellator delivers. The absolute value lights both sides alike.
    void fill(const std::array<Vec3, 3>& t) {
        Vec3 n = normalized(cross(t[1] - t[0], t[2] - t[0]));
        // A triangle without area has no direction to shade by. The test of d further down catches
        // triangles that collapse only on the screen, such as those seen edge-on.
        if (!std::isfinite(n.x)) return;
        Vec3 light = normalized(Vec3{0.4, 0.3, 0.85});
        double shade = 0.25 + 0.75 * std::fabs(dot(n, light));
        Vec3 s[3] = {project(t[0]), project(t[1]), project(t[2])};
        double x0 = std::floor(std::min({s[0].x, s[1].x, s[2].x})),
               x1 = std::ceil(std::max({s[0].x, s[1].x, s[2].x}));
        double y0 = std::floor(std::min({s[0].y, s[1].y, s[2].y})),
               y1 = std::ceil(std::max({s[0].y, s[1].y, s[2].y}));
        // Twice the signed area on the screen. Dividing the weights by it cancels its sign, so
        // front and back faces are both filled.
        double d = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        if (d == 0 || !std::isfinite(d)) return;
        for (int y = std::max(0, static_cast<int>(y0)); y <= std::min(height - 1, static_cast<int>(y1)); ++y)
            for (int x = std::max(0, static_cast<int>(x0)); x <= std::min(width - 1, static_cast<int>(x1));
                 ++x) {
                double px = x + 0.5, py = y + 0.5;
                // Weights of the pixel centre for the second and third corners. With corners (0,
                // 0), (4, 0), (0, 4) d is 16, and pixel (0, 1), centred at (0.5, 1.5), gets w1 = 2
                // / 16 = 0.125, w2 = 6 / 16 = 0.375 and so w0 = 0.5.
                double w1 = ((px - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (py - s[0].y)) / d;
                double w2 = ((s[1].x - s[0].x) * (py - s[0].y) - (px - s[0].x) * (s[1].y - s[0].y)) / d;
                double w0 = 1 - w1 - w2;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Interpolated linearly on the screen, as line does too, so that an edge compares
                // well with the face it bounds.
                double z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
                size_t k = static_cast<size_t>(y) * width + static_cast<size_t>(x);
                if (z >= image.depth[k]) continue;
                image.depth[k] = z;
                // A blue tint: full light gives 235 and the pixel 129, 176, 235.
                uint8_t c = static_cast<uint8_t>(std::clamp(shade * 235, 0.0, 255.0));
                image.rgb[k * 3] = static_cast<uint8_t>(c * 0.55);
                image.rgb[k * 3 + 1] = static_cast<uint8_t>(c * 0.75);
                image.rgb[k * 3 + 2] = c;
            }
    }

    // Draws a model-space segment where it is not behind a filled triangle. It reads the depths
    // but does not write them, so lines never hide one another.
    void line(const Vec3& a, const Vec3& b, uint8_t grey) {
        Vec3 p = project(a), q = project(b);
        int steps = static_cast<int>(std::max(std::fabs(q.x - p.x), std::fabs(q.y - p.y))) + 1;
        // Drops segments longer than 2560 steps on the screen, as happens when an end point
        // projects far outside the picture.
        if (steps > 4 * width) return;
        for (int i = 0; i <= steps; ++i) {
            double t = static_cast<double>(i) / steps;
            int x = static_cast<int>(p.x + (q.x - p.x) * t), y = static_cast<int>(p.y + (q.y - p.y) * t);
            double z = p.z + (q.z - p.z) * t;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            size_t k = static_cast<size_t>(y) * width + static_cast<size_t>(x);
            // The tolerance lets an edge show on its own face in spite of rounding: at depth 20 a
            // line may lie 0.041 behind. The fixed part matters for depths near zero. On the empty
            // background the depth is 1e300 and any line passes.
            if (z > image.depth[k] + 0.002 * std::fabs(image.depth[k]) + 1e-3) continue;
            image.rgb[k * 3] = image.rgb[k * 3 + 1] = image.rgb[k * 3 + 2] = grey;
        }
    }

    // All the triangles are filled before the first line is drawn, because line tests against the
    // finished depths. The polylines come last, in black over the dark grey edges.
    void render(bool edges) {
        for (const auto& t : triangles)
            fill(t);
        if (edges)
            for (const auto& t : triangles)
                for (int e = 0; e < 3; ++e)
                    line(t[e], t[(e + 1) % 3], 40);
        for (const auto& l : lines)
            for (size_t i = 1; i < l.size(); ++i)
                line(l[i - 1], l[i], 0);
    }
};

const double r2 = std::numbers::sqrt2 / 2;
// The control polygon of a unit circle as four quadratic arcs: the points on the circle have
// weight 1 and the corners of the square have r2. The middle of the first arc is at x = (1 + 2 *
// r2) / (2 + 2 * r2) = 2.414 / 3.414 = 0.707, which is on the circle.
const std::array<Vec2, 9> circle = {
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}};
const std::array<double, 9> circle_w = {1, r2, 1, r2, 1, r2, 1, r2, 1};
// Only the interior knots. Each is double, so the arcs join at the control points on the circle;
// with three end knots on either side they make the 12 knots that nine poles of order 3 need.
const double circle_knots[] = {0.25, 0.25, 0.5, 0.5, 0.75, 0.75};

GBspSurfacePtr trimmed_cylinder(std::vector<Vec3>& poles, std::vector<double>& weights,
                                std::vector<Vec2>& boundary) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 9; ++i) {
            // The poles are stored row by row, with the index around the circle running fastest.
            // The two rows at heights 0 and 8 are joined by straight lines, and the poles are not
            // multiplied by their weights.
            poles.push_back({circle[i].x * 5, circle[i].y * 5, j * 8.0});
            weights.push_back(circle_w[i]);
        }
    // A window and a round hole through the wall.
    boundary = {{0.05, 0.2}, {0.3, 0.2}, {0.3, 0.7}, {0.05, 0.7}, {0.05, 0.2}, {-1, -1}};
    for (int i = 0; i <= 48; ++i) {
        double a = 2 * std::numbers::pi * i / 48;
        // An ellipse in the parameters that comes out roughly round on the wall: the circumference
        // is about 31.4 and the height 8, so the half axes are about 2.5 and 2.
        boundary.push_back({0.6 + 0.08 * std::cos(a), 0.5 + 0.25 * std::sin(a)});
    }
    GBspSurfaceSource s{3, 2, circle_knots, {}, 9, 2, poles.data(), weights.data()};
    s.boundaryCount = static_cast<std::int32_t>(boundary.size());
    s.boundaryPoints = boundary.data();
    s.holeFlag = true;
    return ViewCreateGBspSurface(s);
}

GBspSurfacePtr trimmed_wave(std::vector<Vec3>& poles, std::vector<Vec2>& boundary) {
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            poles.push_back({i * 2.0, j * 2.0, ((i + j) % 2 ? 1.5 : -1.0)});
    // A star-shaped island and a notch from the border.
    for (int i = 0; i <= 20; ++i) {
        // Ten points at radius 0.3 with 0.12 between them. The last index is even like the first,
        // so the loop ends where it began.
        double a = 2 * std::numbers::pi * i / 20, r = i % 2 ? 0.12 : 0.3;
        boundary.push_back({0.45 + r * std::cos(a), 0.5 + r * std::sin(a)});
    }
    boundary.push_back({-1, -1});
    // The closing edge runs back along v = 0 from u = 1 to u = 0.8, so this loop shares a stretch
    // of the surface's border.
    for (Vec2 p : {Vec2{0.8, 0}, Vec2{0.85, 0.3}, Vec2{0.95, 0.3}, Vec2{1, 0.1}, Vec2{1, 0}, Vec2{0.8, 0}})
        boundary.push_back(p);
    GBspSurfaceSource s{4, 4, {}, {}, 6, 6, poles.data(), nullptr};
    s.boundaryCount = static_cast<std::int32_t>(boundary.size());
    s.boundaryPoints = boundary.data();
    s.holeFlag = true;
    return ViewCreateGBspSurface(s);
}

/// Line-string curves along point runs, one a run; the curves point into the strings, the strings
/// into the runs, which must outlive them.
struct side_curves {
    std::vector<GLineString> strings;
    std::vector<GCurve> curves;
};

side_curves curves_along(std::vector<std::vector<Vec3>>& sides) {
    side_curves out;
    // The curves keep the addresses of the strings, so the strings must not be moved by growth.
    // Reserving ensures this, and so does filling all the strings before the first address is
    // taken.
    out.strings.reserve(sides.size());
    out.curves.reserve(sides.size());
    for (auto& side : sides)
        out.strings.push_back({side.data(), static_cast<std::int32_t>(side.size()), 0, 0});
    for (auto& string : out.strings)
        out.curves.push_back({&string, GCURVE_LINE_STRING});
    // Returning keeps the vector's storage, so the addresses stay valid; a copy would have curves
    // that still point into the original.
    return out;
}

/// A surface spanned by boundary loops in model space.
GBspSurface spanned_by(GPlaneLoop* loops, std::int32_t count) {
    GBspSurface spanned;
    spanned.nu = 1;
    spanned.nv = 1;
    // Just the pointer is stored, so the caller's loops must live as long as the surface is used.
    spanned.loops3d = loops;
    spanned.loops3dCount = count;
    spanned.sweepValue = 1.0;
    return spanned;
}

/// The trimmed cylinder, shaded. Returns the pictures written.
int trimmed_cylinder_picture(const std::string& dir) {
    int written = 0;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<Vec2> boundary;
    // The poles, weights and boundary are filled by the call but belong to this function, so they
    // stay alive until the picture is done.
    GBspSurfacePtr s = trimmed_cylinder(poles, weights, boundary);
    Scene scene(VIEW_CONTEXT_SHADED, {16, 22, 14}, {0, 0, 4});
    viewGBspSurface(scene.ctx, s.get());
    scene.render(true);
    // A successful write adds 1 and a failed one 0.
    written += write_png(dir + "/trimmed-cylinder.png", scene.image);
    std::printf("trimmed cylinder: %zu triangles\n", scene.triangles.size());
    return written;
}

/// The trimmed wave, shaded and as wires. Returns the pictures written.
int trimmed_wave_picture(const std::string& dir) {
    int written = 0;
    std::vector<Vec3> poles;
    std::vector<Vec2> boundary;
    GBspSurfacePtr s = trimmed_wave(poles, boundary);
    Scene scene(VIEW_CONTEXT_SHADED, {-4, -9, 16}, {5, 5, 0});
    viewGBspSurface(scene.ctx, s.get());
    scene.render(true);
    written += write_png(dir + "/trimmed-wave.png", scene.image);
    std::printf("trimmed wave: %zu triangles\n", scene.triangles.size());
    Scene wire(VIEW_CONTEXT_WIRE, {-4, -9, 16}, {5, 5, 0});
    viewGBspSurface(wire.ctx, s.get());
    // A wire context yields no triangles, so no face hides a line and there are no edges to ask
    // for.
    wire.render(false);
    written += write_png(dir + "/trimmed-wave-wire.png", wire.image);
    return written;
}

/// A tube of radius 0.7 swept along a cubic spine, with a direction curve above it. Returns the pictures
/// written.
int swept_tube_picture(const std::string& dir) {
    int written = 0;
    // Two curves share this array: the first four poles are the cubic spine and the last two the
    // straight direction curve above it.
    std::vector<Vec3> poles = {{-6, -3, 0}, {-2, 4, 3}, {2, -4, 1}, {6, 3, 4}, {-6, -3, 6}, {6, 3, 10}};
    // Here the knot vectors are complete, ends included, unlike the interior knots given to
    // GBspSurfaceSource: 4 poles of order 4 need 8 knots, and 2 poles of order 2 need 4.
    const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double direction_knots[] = {0, 0, 1, 1};
    GBspSurface tube;
    tube.poles = poles.data();
    // Counts the poles of both curves, 6 in all.
    tube.nu = static_cast<std::int32_t>(poles.size());
    tube.nv = 1;
    tube.uKnots = knots;
    tube.vKnots = direction_knots;
    tube.nku = 8;
    tube.nkv = 4;
    tube.uOrder = 4;
    tube.vOrder = 2;
    tube.sweepValue = 0.7;
    tube.sweptType = 1;
    Scene scene(VIEW_CONTEXT_SHADED, {14, -16, 12});
    viewGBspSurface(scene.ctx, &tube);
    scene.render(true);
    written += write_png(dir + "/swept-tube.png", scene.image);
    std::printf("swept tube: %zu triangles\n", scene.triangles.size());
    return written;
}

/// A five-sided patch spanned by curved boundary pieces. Returns the pictures written.
int spanned_patch_picture(const std::string& dir) {
    int written = 0;
    std::vector<std::vector<Vec3>> sides;
    const Vec3 corners[5] = {{0, 0, 0}, {10, 0, 1}, {11, 9, 0}, {3, 12, 2}, {-3, 5, 0}};
    for (int i = 0; i < 5; ++i) {
        std::vector<Vec3> side;
        for (int k = 0; k < 9; ++k) {
            // Runs from 0 to 1 inclusive, so neighbouring sides meet at their common corner.
            double t = k / 8.0;
            // The sine lifts the middle of a side by 3 and leaves its ends in place: the first
            // side runs from (0, 0, 0) to (10, 0, 1) and has its middle at (5, 0, 3.5).
            side.push_back(corners[i] + (corners[(i + 1) % 5] - corners[i]) * t +
                           Vec3{0, 0, 3 * std::sin(t * std::numbers::pi)});
        }
        sides.push_back(side);
    }
    // Called once all the sides are in place, because the strings point into their storage.
    side_curves boundary = curves_along(sides);
    std::vector<GCurve>& curves = boundary.curves;
    GPlaneLoop loop{curves.data(), static_cast<std::int32_t>(curves.size()), 0, 0};
    GBspSurface spanned = spanned_by(&loop, 1);
    Scene scene(VIEW_CONTEXT_SHADED, {4, -16, 20}, {4, 5, 1});
    viewGBspSurface(scene.ctx, &spanned);
    scene.render(true);
    written += write_png(dir + "/spanned-patch.png", scene.image);
    std::printf("spanned patch: %zu triangles\n", scene.triangles.size());
    return written;
}

/// A flat five-sided patch with a round hole, both given only as model points. Returns the pictures written.
int holed_patch_picture(const std::string& dir) {
    int written = 0;
    const Vec3 corners[5] = {{0, 0, 0}, {10, 0, 0}, {11, 9, 0}, {3, 12, 0}, {-3, 5, 0}};
    std::vector<std::vector<Vec3>> sides;
    sides.reserve(5);
    for (int i = 0; i < 5; ++i) {
        std::vector<Vec3> side;
        side.reserve(9);
        for (int k = 0; k < 9; ++k)
            side.push_back(corners[i] + (corners[(i + 1) % 5] - corners[i]) * (k / 8.0));
        sides.push_back(side);
    }
    side_curves boundary = curves_along(sides);
    std::vector<GCurve>& curves = boundary.curves;
    std::vector<Vec3> hole;
    // 33 points, the last of which returns to the first.
    for (int k = 0; k <= 32; ++k) {
        double a = 2 * std::numbers::pi * k / 32;
        hole.push_back({4 + 2.5 * std::cos(a), 5 + 2.5 * std::sin(a), 0});
    }
    GLineString hole_string{hole.data(), static_cast<std::int32_t>(hole.size()), GCURVE_CLOSED, 0};
    GCurve hole_curve{&hole_string, GCURVE_LINE_STRING};
    // The outline is the first loop and the hole the second. The outline consists of five curves
    // joined end to end, the hole of a single closed one.
    GPlaneLoop loops[2] = {{curves.data(), static_cast<std::int32_t>(curves.size()), 0, 0},
                           {&hole_curve, 1, 0, 0}};
    GBspSurface spanned = spanned_by(loops, 2);
    Scene holed(VIEW_CONTEXT_SHADED, {4, -10, 18}, {4, 5, 0});
    viewGBspSurface(holed.ctx, &spanned);
    holed.render(true);
    written += write_png(dir + "/spanned-patch-hole.png", holed.image);
    std::printf("spanned patch with a hole: %zu triangles\n", holed.triangles.size());
    return written;
}

/// Silhouette lines of a closed cylinder and sphere over their shaded facets; in the first
/// view of each the contour lies on the seam (u = 0, the half plane y = 0, x > 0). Returns the pictures
/// written.
int silhouette_pictures(const std::string& dir) {
    int written = 0;
    struct View {
        const char* name;
        bool sphere;
        Vec3 eye;
    };
    // An eye at distance 20 from the axis sees the contour of a cylinder of radius 5 at an angle
    // of acos(5 / 20), about 75.5 degrees, to either side. Placing the eye at that angle puts one
    // contour line at angle 0, on the seam: the eye has x = 5, the same as the seam point (5, 0).
    const double phi = std::acos(5.0 / 20);
    const View views[] = {
        {"silhouette-cylinder-seam", false, {20 * std::cos(phi), 20 * std::sin(phi), 4}},
        {"silhouette-cylinder", false, {-14, -22, 14}},
        {"silhouette-sphere-seam", true, {0, -30, 0.5}},
        {"silhouette-sphere", true, {12, 25, 9}},
    };
    for (const View& v : views) {
        std::vector<Vec3> poles;
        std::vector<double> weights;
        // A half circle from the bottom to the top of the sphere, as distance from the axis and
        // height. It is two quadratic arcs, which is why half_knots has one double knot.
        const std::array<Vec2, 5> profile = {{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}}};
        const std::array<double, 5> pw = {1, r2, 1, r2, 1};
        const double half_knots[] = {0.5, 0.5};
        const int rows = v.sphere ? 5 : 2;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < 9; ++i) {
                if (v.sphere) {
                    poles.push_back(
                        {circle[i].x * profile[j].x * 5, circle[i].y * profile[j].x * 5, profile[j].y * 5});
                    // A sphere pole takes the product of the weights of the circle and the
                    // profile: for i = 1 and j = 1 the pole is (5, 5, -5) and its weight r2 * r2 =
                    // 0.5.
                    weights.push_back(circle_w[i] * pw[j]);
                } else {
                    poles.push_back({circle[i].x * 5, circle[i].y * 5, j * 8.0});
                    weights.push_back(circle_w[i]);
                }
            }
        GBspSurfaceSource source{3,
                                 v.sphere ? 3 : 2,
                                 circle_knots,
                                 v.sphere ? std::span<const double>(half_knots) : std::span<const double>{},
                                 9,
                                 rows,
                                 poles.data(),
                                 weights.data()};
        GBspSurfacePtr s = ViewCreateGBspSurface(source);
        // A surface that could not be built is skipped, and its picture is not counted.
        if (!s) continue;
        s->uClosed = GCURVE_CLOSED; // u = 0 and u = 1 are one seam
        const Vec3 target = v.sphere ? Vec3{} : Vec3{0, 0, 4};
        Scene scene(VIEW_CONTEXT_SHADED, v.eye, target);
        viewGBspSurface(scene.ctx, s.get());
        // The eye and target must be those of the shaded scene, because the lines are collected in
        // model space and projected again by that scene.
        Scene lines(VIEW_CONTEXT_WIRE_MESH, v.eye, target);
        viewGBspSurface(lines.ctx, s.get());
        // The lines over the facets, hidden parts included: line output does no hiding.
        scene.render(false);
        // Clearing the depths lets the lines on the far side pass the depth test. The triangles
        // have to go as well, or the second render would fill them again and restore the depths.
        std::fill(scene.image.depth.begin(), scene.image.depth.end(), 1e300);
        scene.triangles.clear();
        scene.lines = lines.lines;
        scene.render(false);
        written += write_png(dir + "/" + v.name + ".png", scene.image);
        std::printf("%s: %zu polylines\n", v.name, lines.lines.size());
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    // The order in which the operands of + are evaluated is not fixed, so the printed lines may
    // come in another order. The functions share no changing state, so the pictures do not depend
    // on it.
    int written = trimmed_cylinder_picture(dir) + trimmed_wave_picture(dir) + swept_tube_picture(dir) +
                  spanned_patch_picture(dir) + holed_patch_picture(dir) + silhouette_pictures(dir);
    std::printf("%d pictures written to %s\n", written, dir.c_str());
    // One written picture is enough for success; the printed count shows whether some of them
    // failed.
    return written > 0 ? 0 : 1;
}
