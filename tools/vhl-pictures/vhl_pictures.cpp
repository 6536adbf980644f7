// Renders a hidden-line scene, shaded ruled and revolved surfaces and a triangulated region with holes
// to PNG files, with a small z-buffer rasteriser, so that the tessellation can be looked at.
//
// Usage: vhl-pictures OUTPUT_DIRECTORY
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "vhl/hidden_lines.hpp"
#include "vhl/view_definition.hpp"
#include "vhl/view_drawing.hpp"

#include "../../tests/vhl/box_faces.hpp"

namespace {

using base::Vec3;

constexpr int W = 480, H = 360;

// Pixels and depths are stored row by row at y * W + x. The depths start at -1e300 because a
// larger value is nearer here, so the first triangle to reach a pixel wins.
struct Image {
    std::vector<std::array<unsigned char, 3>> px =
        std::vector<std::array<unsigned char, 3>>(std::size_t(W) * std::size_t(H), {255, 255, 255});
    std::vector<double> depth = std::vector<double>(std::size_t(W) * std::size_t(H), -1e300);

    // Points outside the picture are dropped, so line may be given end points beyond its borders.
    void set(int x, int y, std::array<unsigned char, 3> c) {
        if (x >= 0 && y >= 0 && x < W && y < H) px[y * W + x] = c;
    }
    void line(double x0, double y0, double x1, double y1, std::array<unsigned char, 3> c) {
        // The count is at least 1, so the division by n is defined even for a line of no length.
        // It also exceeds the longer side in pixels, so the line has no gaps: from (0, 0) to (10,
        // 4) n is 11.
        const int n = 1 + static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
        for (int k = 0; k <= n; ++k)
            set(static_cast<int>(std::lround(x0 + (x1 - x0) * k / n)),
                static_cast<int>(std::lround(y0 + (y1 - y0) * k / n)), c);
    }
    /// Fills a screen triangle (x, y, depth with larger nearer) with z-buffering.
    void triangle(const Vec3& a, const Vec3& b, const Vec3& c, std::array<unsigned char, 3> colour) {
        // Twice the signed area. The weights below are divided by it, which cancels the sign, so
        // triangles of either winding are filled. Collapsed triangles and those with infinite or
        // undefined corners are left out.
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0 || !std::isfinite(area)) return;
        // The bounding box is cut to the picture, so the loops can index px and depth directly
        // without the test in set.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px_ = x + 0.5, py_ = y + 0.5;
                // Barycentric weights of the pixel centre. For corners (0, 0), (4, 0), (0, 4) the
                // area is 16, and pixel (1, 1) with centre (1.5, 1.5) gets w0 = (6.25 - 2.25) / 16
                // = 0.25 and w1 = w2 = 0.375.
                const double w0 = ((b.x - px_) * (c.y - py_) - (b.y - py_) * (c.x - px_)) / area;
                const double w1 = ((c.x - px_) * (a.y - py_) - (c.y - py_) * (a.x - px_)) / area;
                const double w2 = 1 - w0 - w1;
                // A weight of zero counts as inside, so a pixel centre on an edge shared by two
                // triangles is not left blank.
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const double z = w0 * a.z + w1 * b.z + w2 * c.z;
                // At equal depth the triangle drawn first stays.
                if (z > depth[y * W + x]) {
                    depth[y * W + x] = z;
                    px[y * W + x] = colour;
                }
            }
    }
};

std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    // Inverted on entry and again on return, so the default 0 starts a fresh checksum, and the
    // result for one block can be passed in to continue with the next.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The mask is all ones when the lowest bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    // Most significant byte first, as PNG numbers and the zlib checksum are stored.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    // The length counts the data alone, while the checksum covers the type and the data. That is
    // why the two are joined in body first; for IEND the length is 0 and the checksum covers just
    // the four type letters.
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

/// An RGB PNG with stored (uncompressed) deflate blocks.
void write_png(const Image& img, const std::string& path) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < H; ++y) {
        // PNG puts a filter byte before each row; 0 means the samples are stored unfiltered. The
        // raw data is therefore 360 * (1 + 1440) = 518760 bytes.
        raw.push_back(0);
        for (int x = 0; x < W; ++x)
            raw.insert(raw.end(), img.px[y * W + x].begin(), img.px[y * W + x].end());
    }
    // The zlib header. Read as one number it must be divisible by 31: 0x7801 = 30721 = 31 * 991.
    std::vector<unsigned char> z = {0x78, 0x01};
    // Adler-32 of the raw rows, without the block headers added below. Reducing at each byte keeps
    // both sums far from overflow.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size();) {
        // A stored block has a 16-bit length, so it holds at most 65535 bytes. The 518760 bytes
        // make seven full blocks and a last one of 60015, which alone carries the final flag.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length and then its complement, low byte first, unlike the big-endian numbers of the
        // PNG chunks.
        z.push_back(static_cast<unsigned char>(n & 0xff));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n & 0xff));
        z.push_back(static_cast<unsigned char>((~n >> 8) & 0xff));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    }
    put32(z, (b << 16) | a);
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, W);
    put32(ihdr, H);
    // Eight bits a sample, colour type 2 for RGB, then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    // The stream is a temporary, so the file is closed at the end of this statement.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
}

bool set_view(VIEWCONTEXT* ctx, const Vec3& eye) {
    // The direction -eye makes the view look at the origin, so eye must be neither the origin
    // itself nor on the z axis, where the direction would be parallel to the up vector.
    return ViewSetPerspective(ctx, eye, -eye, {0, 0, 1}, 0.5, 200, {W / 2.0, H / 2.0, -420}, W, H, 1.0) == 1;
}

using vhlbox::draw_face;
using vhlbox::Quad;

/// A box turned by `a` about the z axis and moved to `centre`.
std::vector<Quad> box(Vec3 centre, Vec3 half, double a) {
    return vhlbox::box_faces(half, [&](const Vec3& c) {
        return centre +
               Vec3{c.x * std::cos(a) - c.y * std::sin(a), c.x * std::sin(a) + c.y * std::cos(a), c.z};
    });
}

// The vertices arrive in buffer and not as arguments; take is told just their number. The context
// is given the addresses of the buffer and of the sink, so the sink must outlive its use and the
// buffer must not be resized.
struct LineSink {
    Image* image;
    std::vector<float> buffer = std::vector<float>(2000);
    static void take(VIEWCONTEXT*, std::int32_t, std::int32_t n, const void*, std::int16_t, void* user) {
        auto* self = static_cast<LineSink*>(user);
        // n points make n - 1 segments, each from two x, y pairs. The max stops a negative count
        // from turning into a huge unsigned one.
        for (std::size_t k = 1; k < std::size_t(std::max(n, 0)); ++k)
            self->image->line(self->buffer[2 * k - 2], self->buffer[2 * k - 1], self->buffer[2 * k],
                              self->buffer[2 * k + 1], {0, 0, 0});
    }
};

void hidden_line_scene(const std::string& dir) {
    Image img;
    LineSink sink{&img};
    VIEWCONTEXT* view = VHLAllocateContext(nullptr);
    set_view(view, {9, -11, 7});
    // The view, the clipping, the buffer and the callback are all set before the first face is
    // drawn, since output may start from then on.
    ViewOutputClipEnable(view, 1);
    VHLSetOutputBuffer(view, sink.buffer.data(), static_cast<std::int32_t>(sink.buffer.size()));
    VHLSetEOSFunction(view, &LineSink::take, &sink);
    std::vector<Quad> faces = box({0, 0, 0}, {1.5, 1.5, 1.5}, 0.5);
    // All faces are collected before the next loop uses their addresses as object identifiers; a
    // later push_back could move them.
    for (const Quad& q : box({-3, 4, -0.5}, {2.5, 1, 2}, 0.1))
        faces.push_back(q);
    for (const Quad& q : faces) {
        // The reference matters: each face has its own address in the vector, whereas a loop copy
        // would not identify the stored face.
        VHLSetObjectID(view, &q);
        draw_face(view, q);
    }
    // A pipe in front, as one object whose two caps are faces of their own.
    const GEllipse e0{{2.5, -2, -1.5}, {0, 0, 1}, {0.7, 0, 0}, 1.0},
        e1{{2.5, -2, 2.5}, {0, 0, 1}, {0.7, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    // The pipe wall and its ends are drawn under this one identifier.
    VHLSetObjectID(view, &e0);
    viewGRuled(view, GRuled{&c0, &c1, 0, 1, 0, 1});
    VHLSetObjectID(view, nullptr);
    VHLFreeContext(view);
    // Written after the context is freed, so lines delivered as late as that call are still in the
    // picture.
    write_png(img, dir + "/hidden_lines.png");
}

struct ShadeSink {
    Image* image;
    VIEWCONTEXT* view;
    std::vector<float> buffer = std::vector<float>(6000);
    static void take(VIEWCONTEXT*, std::int32_t, std::int32_t nVerts, std::int32_t flags, void* user) {
        auto* self = static_cast<ShadeSink*>(user);
        // The buffer holds h header floats and then s floats for each vertex, with the position in
        // the last three. With h = 0 and s = 6, vertex 1 has its normal at index 6 and its
        // position at index 9.
        const int h = ViewHeaderFloats(flags), s = ViewFloatsPerVertex(flags);
        const float* f = self->buffer.data();
        auto pos = [&](int i) {
            const float* v = f + h + std::ptrdiff_t(i) * s + s - 3;
            return Vec3{v[0], v[1], v[2]};
        };
        auto normal = [&](int i) {
            // A facet normal sits once in the header and serves all the vertices; otherwise each
            // vertex has its own, after the two texture floats when there are any.
            if (flags & EOS_FACET_NORMAL) return Vec3{f[0], f[1], f[2]};
            const float* v = f + h + std::ptrdiff_t(i) * s + ((flags & EOS_TEXTURE) ? 2 : 0);
            return Vec3{v[0], v[1], v[2]};
        };
        const Vec3 light = base::normalized(Vec3{0.4, -0.6, 0.7});
        // The vertices form a strip: each one from the third on makes a triangle with the two
        // before it. The winding alternates along the strip, which does no harm, as the fill takes
        // either winding and the shade uses an absolute value.
        for (int i = 2; i < nVerts; ++i) {
            Vec3 p[3];
            Vec3 n;
            for (int k = 0; k < 3; ++k) {
                const Vec3 q = ViewProjectPoint(*self->view, pos(i - 2 + k));
                // The reciprocal grows as the distance shrinks, as the depth test expects, and it
                // varies linearly over the screen in a perspective view. Halfway on screen between
                // distances 10 and 20 it is (0.1 + 0.05) / 2 = 0.075, a distance of 13.3 and not
                // 15.
                p[k] = {q.x, q.y, 1.0 / q.z};
                n += base::normalized(normal(i - 2 + k));
            }
            // The three normals are merged into one flat shade between 0.25 and 1. The absolute
            // value lights a surface seen from behind as well.
            const double shade = 0.25 + 0.75 * std::fabs(base::dot(base::normalized(n), light));
            const auto c = static_cast<unsigned char>(std::min(255.0, 255 * shade));
            self->image->triangle(
                p[0], p[1], p[2],
                {c, static_cast<unsigned char>(c * 0.8), static_cast<unsigned char>(c * 0.5)});
            // Triangle edges in grey show the tessellation.
            for (int k = 0; k < 3; ++k)
                self->image->line(p[k].x, p[k].y, p[(k + 1) % 3].x, p[(k + 1) % 3].y, {90, 90, 90});
        }
    }
};

void shaded(const std::string& path, const Vec3& eye, void (*draw)(VIEWCONTEXT*)) {
    Image img;
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_SHADED);
    // The sink needs the context as well as the image, because the vertices arrive in model space
    // and are projected in take.
    ShadeSink sink{&img, ctx};
    ViewSetOutputBuffer(ctx, sink.buffer.data(), static_cast<std::int32_t>(sink.buffer.size()));
    ViewSetEOSFunction(ctx, &ShadeSink::take, &sink);
    set_view(ctx, eye);
    // The callback runs while the shape is drawn, so the sink and the view must be complete by
    // now.
    draw(ctx);
    ViewFreeContext(ctx);
    write_png(img, path);
}

void draw_ruled(VIEWCONTEXT* ctx) {
    // A cone frustum from an ellipse to a smaller arc-closed circle, with caps.
    const GEllipse e0{{0, 0, -2}, {0, 0, 1}, {3, 0, 0}, 0.6}, e1{{0.5, 0, 2}, {0, 0, 1}, {1.2, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    // The caps are a setting of the context, so it has to come before the surface is drawn.
    ViewSetCaps(ctx, 1);
    viewGRuled(ctx, GRuled{&c0, &c1});
}

void draw_revolution(VIEWCONTEXT* ctx) {
    // An elbow: a circle turned a quarter turn about an axis off to one side, with caps.
    const GEllipse profile{{3, 0, 0}, {0, 1, 0}, {1.2, 0, 0}, 1.0};
    const GCurve c{&profile, GCURVE_ELLIPSE};
    ViewSetCaps(ctx, 1);
    // The sweep is pi / 2 * 3, which is 270 degrees, so the ring stays open and has two ends to
    // cap.
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, std::numbers::pi / 2 * 3, &c});
}

void draw_region(VIEWCONTEXT* ctx) {
    std::vector<Vec3> outer;
    for (int i = 0; i < 24; ++i) {
        // The radius alternates between 3.2 and 4.5, which gives a star with twelve points. The
        // first point is not repeated; GCURVE_CLOSED marks the string as closed.
        const double a = 2 * std::numbers::pi * i / 24, r = i % 2 ? 4.5 : 3.2;
        outer.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    const GLineString s{outer.data(), 24, GCURVE_CLOSED, 0};
    const GCurve oc{&s, GCURVE_LINE_STRING};
    const GEllipse h1{{1.2, 0.3, 0}, {0, 0, 1}, {0.9, 0, 0}, 0.6},
        h2{{-1.2, -0.6, 0}, {0, 0, 1}, {0, 1.1, 0}, 0.5};
    const GCurve c1{&h1, GCURVE_ELLIPSE}, c2{&h2, GCURVE_ELLIPSE};
    // The outline comes first and the two elliptical holes after it.
    const GPlaneLoop loops[] = {{&oc, 1}, {&c1, 1}, {&c2, 1}};
    viewGPlane(ctx, GPlane{{}, {0, 0, 1}, {1, 0, 0}, loops, 3, 0});
}

struct WireSink {
    Image* image;
    VIEWCONTEXT* view;
    std::vector<float> buffer = std::vector<float>(6000);
    static void take(VIEWCONTEXT*, std::int32_t, std::int32_t nVerts, std::int32_t, void* user) {
        auto* self = static_cast<WireSink*>(user);
        for (int i = 1; i < nVerts; ++i) {
            // Each vertex is three floats with no header, so a[3] to a[5] are the next vertex and
            // i runs from 1.
            const float* a = self->buffer.data() + 3 * std::ptrdiff_t(i - 1);
            const Vec3 p = ViewProjectPoint(*self->view, {a[0], a[1], a[2]});
            const Vec3 q = ViewProjectPoint(*self->view, {a[3], a[4], a[5]});
            self->image->line(p.x, p.y, q.x, q.y, {0, 0, 160});
        }
    }
};

/// Silhouette lines (type 1) of a torus and a cylinder.
void silhouettes(const std::string& path) {
    Image img;
    VIEWCONTEXT* ctx = ViewAllocateFacetContext(VIEW_CONTEXT_WIRE_MESH);
    WireSink sink{&img, ctx};
    ViewSetOutputBuffer(ctx, sink.buffer.data(), static_cast<std::int32_t>(sink.buffer.size()));
    ViewSetEOSFunction(ctx, &WireSink::take, &sink);
    set_view(ctx, {7, -9, 9});
    const GEllipse profile{{3, 0, 0}, {0, 1, 0}, {1.0, 0, 0}, 1.0};
    const GCurve c{&profile, GCURVE_ELLIPSE};
    // A full turn of a circle of radius 1 whose centre is 3 from the axis. The inner radius is 2,
    // so the cylinder of radius 0.8 below passes through the hole without touching the ring.
    viewGRevolution(ctx, GRevolution{{0, 0, 0}, {0, 0, 1}, 2 * std::numbers::pi, &c});
    const GEllipse e0{{0, 0, -1}, {0, 0, 1}, {0.8, 0, 0}, 1.0}, e1{{0, 0, 3}, {0, 0, 1}, {0.8, 0, 0}, 1.0};
    const GCurve c0{&e0, GCURVE_ELLIPSE}, c1{&e1, GCURVE_ELLIPSE};
    viewGRuled(ctx, GRuled{&c0, &c1});
    ViewFreeContext(ctx);
    write_png(img, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vhl-pictures OUTPUT_DIRECTORY\n");
        return 2;
    }
    // The directory has to exist already, as opening an output stream does not create one.
    const std::string dir = argv[1];
    hidden_line_scene(dir);
    shaded(dir + "/ruled.png", {9, -11, 7}, draw_ruled);
    shaded(dir + "/revolution.png", {7, -9, 9}, draw_revolution);
    // The eye is slightly off the z axis: straight above, the viewing direction would be parallel
    // to the up vector and the picture would have no defined upright.
    shaded(dir + "/region.png", {0.01, -0.5, 10}, draw_region);
    silhouettes(dir + "/silhouettes.png");
    return 0;
}
