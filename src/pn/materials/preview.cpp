/*
 * Renders a shaded ball in two stages. mat_preview_new sizes the buffers and works out where each
 * pixel lies on the ball. mat_preview_compose then compares the incoming material with the paths,
 * weights and flags kept in mat_preview, resamples or relights where they differ, and blends the
 * rows into the `out` planes, which mat_preview_render passes to the window. The stages meet in
 * the per-pixel records: image mapping and lighting write byte-sized colours and indexes there,
 * and compose_row looks them up in tables built for each drawing. Geometry has to exist before
 * images are mapped or lighting is computed.
 */
#include "pn/materials/preview.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "CFL/CORE/stream.hpp"
#include "CFL/cfl.hpp"
#include "base/resources.hpp"
#include "winsys/colours.hpp"
#include "winsys/pen.hpp"
#include "winsys/rgb.hpp"
#include "winsys/window_images.hpp"

namespace pn {

namespace {

constexpr double pi = std::numbers::pi;
/// The display gamma the images' gamma is measured against.
constexpr double display_gamma_base = 2.05;
/// The bit of an image's orientation code (header field 9: 4 or 5 first line at the top, 6 or 7 at
/// the bottom) that tells its lines run bottom up.
constexpr std::int32_t image_bottom_up = 0x2;
/// Refraction offsets farther than this are no bending at all.
constexpr double refraction_limit = 10000;
constexpr int background_centre = preview_background_size / 2 - 1;
/// Bump map slopes: the scale in 17-bit fixed point.
constexpr double bump_scale_unit = 131072;

/// asin(i / 255) in 0 .. 255 for a quarter turn.
const std::array<int, 256>& arc_sine_table() {
    // For i = 128 the angle is about 0.526 radians, which gives 85; i = 255 gives 255.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = std::clamp(static_cast<int>(std::asin(i / 255.0) * 510 / pi), 0, 255);
        return t;
    }();
    return table;
}

int table_at(const std::array<int, 256>& t, int i) {
    return t[std::size_t(std::clamp(i, 0, 255))];
}

// ---- images ------------------------------------------------------------------------------------------

/// A raster opened by its path, failing that by its file name alone, and last as the program's
/// embedded picture of that name; closed with the object.
class raster {
  public:
    explicit raster(std::string_view path) {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
        h_ = cfl::cfl_open_r(std::string(path));
        if (!h_ && base.size() != path.size()) h_ = cfl::cfl_open_r(std::string(base));
        if (!h_ && !base.empty()) open_embedded(base);
        if (!h_) return;
        width_ = field(cfl::field::width);
        height_ = field(cfl::field::height);
        // The samplers compute w - 1 and h - 1 and index the line buffers, so an image without
        // lines or columns is closed and the object tests false.
        if (width_ <= 0 || height_ <= 0) close();
    }
    ~raster() { close(); }
    // A copy would close the same handle and unregister the same key a second time.
    raster(const raster&) = delete;
    raster& operator=(const raster&) = delete;

    explicit operator bool() const { return h_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::int32_t field(int id) const {
        std::int32_t v = 0;
        if (!h_ || cfl::cfl_get_int(h_, id, v) != 0) return 0;
        return v;
    }
    /// The next line as red, green and blue bytes; false at a read failure (the line is then black).
    bool read(std::array<std::vector<std::uint8_t>, 3>& line) {
        for (auto& band : line)
            band.assign(std::size_t(width_), 0);
        return cfl::cfl_read_rgb_line(h_, line[0], line[1], line[2]) == 0;
    }
    void skip(int count) {
        if (count > 0) cfl::cfl_skip_lines(h_, count);
    }

  private:
    void open_embedded(std::string_view name) {
        const auto bytes = base::find_resource(name);
        if (!bytes) return;
        // The registered entry points into copy_, so these bytes must stay put until the handle is
        // closed.
        copy_.assign(bytes->begin(), bytes->end());
        memory_.data = copy_.data();
        memory_.size = std::int64_t(copy_.size());
        key_ = cfl::register_memfile(memory_);
        h_ = cfl::cfl_open_r(cfl::memfile_name(key_));
    }
    void close() {
        // The handle is closed before the memory behind it is unregistered. Clearing both members
        // lets the destructor call this again after the constructor has done so.
        if (h_) cfl::cfl_close(h_);
        h_ = nullptr;
        if (key_ > 0) cfl::unregister_memfile(key_);
        key_ = 0;
    }
    cfl::CFILE* h_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> copy_;
    cfl::cfl_memfile memory_;
    int key_ = 0;
};

using rgb_line = std::array<std::vector<std::uint8_t>, 3>;

/// Reads forward to the wanted line; the line in hand is kept in `at`.
void advance_to(raster& image, rgb_line& line, int& at, int wanted) {
    if (wanted <= at) return;
    image.skip(wanted - at - 1);
    image.read(line);
    at = wanted;
}

enum class map_target { pattern, reflection };

/// Samples an image onto the sphere's records: the reflection colours or the pattern colours.
void map_image(mat_preview& p, std::string_view path, map_target target) {
    raster image(path);
    if (!image) return;
    // A gamma of 0 asks for a choice: 2.05, which leaves the values unchanged, when the image's
    // `standard` field is not 0, else 1.0.
    if (p.pattern_gamma == 0)
        p.pattern_gamma = image.field(cfl::field::standard) != 0 ? float(display_gamma_base) : 1.0f;
    const double exponent = p.pattern_gamma / display_gamma_base;
    std::array<int, 256> gamma{};
    // With a gamma of 1.0 the exponent is 1 / 2.05, about 0.488, and 128 becomes 182; 0 and 255
    // keep their values.
    for (int v = 0; v < 256; ++v)
        gamma[std::size_t(v)] = static_cast<int>(std::lround(255 * std::pow(v / 255.0, exponent)));
    const int w = image.width(), h = image.height();
    const bool bottom_up = (image.field(cfl::field::header_value_b) & image_bottom_up) != 0;
    p.key = {static_cast<std::uint8_t>(image.field(cfl::field::background_red)),
             static_cast<std::uint8_t>(image.field(cfl::field::background_green)),
             static_cast<std::uint8_t>(image.field(cfl::field::background_blue))};
    rgb_line line;
    image.read(line);
    int at = 0;
    const bool key_transparent = (p.cached_flags & mat_flag::bgtrans) != 0;
    for (int c = 0; c < p.d; ++c) {
        preview_row& row = p.rows[std::size_t(bottom_up ? p.d - 1 - c : c)];
        // The latitude comes from row c even when the colours go to the mirrored row, so the
        // wanted lines rise and one forward pass is enough. With 101 lines, latitude 127 gives 100
        // * 127 / 255 = 49.
        advance_to(image, line, at, (h - 1) * p.rows[std::size_t(c)].latitude / 255);
        for (preview_pixel& px : row.pixels) {
            const std::size_t m = std::size_t(px.u * (w - 1) / 255);
            const std::array<std::uint8_t, 3> colour{line[0][m], line[1][m], line[2][m]};
            if (target == map_target::reflection) {
                px.reflection = colour;
            } else if (key_transparent && colour == p.key) {
                // Stored without gamma or weight, because compose_row finds transparent pixels by
                // comparing with p.key.
                px.pattern = colour;
            } else {
                // The weight is multiplied in here and make_tables gives the base colour the
                // remaining 1 - w, so a new weight means sampling again.
                for (std::size_t b = 0; b < 3; ++b)
                    px.pattern[b] = static_cast<std::uint8_t>(gamma[colour[b]] * p.mapped_pattern_weight);
            }
        }
    }
}

void load_background(mat_preview& p, std::string_view path) {
    raster image(path);
    if (!image) return;
    const int w = image.width(), h = image.height();
    constexpr std::size_t plane = std::size_t(preview_background_size) * preview_background_size;
    try {
        for (auto& band : p.background)
            band.assign(plane, 0);
    } catch (const std::bad_alloc&) {
        // The drawing code tests the first band alone for a background, so a failed allocation
        // empties all three.
        for (auto& band : p.background)
            band.clear();
        return;
    }
    rgb_line line;
    image.read(line);
    int at = 0;
    for (int i = 0; i < preview_background_size; ++i) {
        advance_to(image, line, at, (h - 1) * i / 255);
        for (int j = 0; j < preview_background_size; ++j) {
            const std::size_t source = std::size_t((w - 1) * j / 255);
            for (std::size_t b = 0; b < 3; ++b)
                p.background[b][std::size_t(i) * preview_background_size + std::size_t(j)] = line[b][source];
        }
    }
}

// ---- geometry and light -----------------------------------------------------------------------------

bool build_geometry(mat_preview& p) {
    const int r = p.r, d = p.d;
    try {
        for (auto& band : p.out)
            band.assign(std::size_t(d) * std::size_t(d), 0);
        p.rows.assign(std::size_t(d), {});
        p.refraction.assign(std::size_t(r) + 1, 0);
        p.fresnel.assign(std::size_t(r) + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto& a = arc_sine_table();
    // Fills rows in pairs from the middle outwards. For r = 64 and s = 32, l is 127 and the table
    // gives 84, so row 32 gets latitude 85 and row 96 gets 169. Latitudes never fall from top to
    // bottom, which advance_to depends on.
    for (int s = 0; s <= r; ++s) {
        const int l = s * 255 / r;
        p.rows[std::size_t(r) - std::size_t(s)].latitude =
            static_cast<std::uint8_t>((255 - a[std::size_t(l)]) / 2);
        p.rows[std::size_t(r) + std::size_t(s)].latitude =
            static_cast<std::uint8_t>((a[std::size_t(l)] + 255) / 2);
    }
    for (int y = 0; y < d; ++y) {
        const int dy = y - r;
        preview_row& row = p.rows[std::size_t(y)];
        int w = 0;
        for (int x = 0; x < d; ++x) {
            const int dx = x - r;
            if (r * r < dx * dx + dy * dy) continue;
            // The first pixel found is the leftmost, and dx there fixes the row: -64 gives span
            // 129 and w 65. The extra 1 in w keeps the divisor above 0 in the top and bottom rows,
            // where dx is 0. Pixels inside the circle are contiguous, so later loops take pixel k
            // to be in column first + k.
            if (row.pixels.empty() && w == 0) {
                row.first = x;
                row.span = 1 - 2 * dx;
                w = 1 - dx;
                try {
                    row.pixels.reserve(std::size_t(row.span));
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
            preview_pixel px;
            px.u = static_cast<std::uint8_t>(dx <= 0 ? (255 - table_at(a, -(dx * 255 / w))) / 2
                                                     : (table_at(a, dx * 255 / w) + 255) / 2);
            // Distance and height are at most r, which is limited to 127, so both fit a byte.
            px.distance = static_cast<std::uint8_t>(std::sqrt(double(dx * dx + dy * dy)));
            px.z = static_cast<std::uint8_t>(std::sqrt(double(r * r - dx * dx - dy * dy)));
            row.pixels.push_back(px);
        }
    }
    return true;
}

void build_refraction(mat_preview& p) {
    const int r = p.r;
    // Each entry is a factor in 1/256 by which compose_row multiplies a pixel's offset from the
    // centre to find the background pixel behind it. With an index of 1, dd equals a, q is 0 and
    // the entry is about 256: the background appears unbent.
    const double n = p.refract;
    for (int i = 0; i <= r; ++i) {
        int offset = 0;
        const double a = std::asin(double(i) / r);
        const double c = pi - 2 * a / n;
        // Entry 0 is left out because the offset is divided by i. An entry that stays 0 makes
        // compose_row read the background's centre pixel.
        if (i != 0 && c >= 0) {
            const double dd = pi - a - c;
            const double o = std::sin(a) * std::sin(dd) + std::cos(a) * std::cos(dd);
            const double q = std::sin(dd) * std::cos(a) - std::cos(dd) * std::sin(a);
            if (o > 0) {
                const double e = (2.0 * r - r * std::cos(dd)) * q / o;
                if (e <= refraction_limit && e >= -refraction_limit)
                    offset = static_cast<int>((e + r * std::sin(dd)) * 256 / i);
            }
        }
        p.refraction[std::size_t(i)] = offset;
    }
}

void build_fresnel(mat_preview& p) {
    // The caller sets the flag in cached_flags first. With it on and an index of 1, the centre
    // gets 255 and the rim 0.3 * 0.3 * 255 = 22; with it off all distances get 255.
    const bool on = (p.cached_flags & mat_flag::fresnel) != 0;
    for (int i = 0; i <= p.r; ++i) {
        const double a = std::asin(double(i) / p.r);
        const double f = on ? (std::cos(a / p.refract) * 0.7 + 0.3) * (std::cos(a) * 0.7 + 0.3) * 255 : 255;
        p.fresnel[std::size_t(i)] = static_cast<std::uint8_t>(std::clamp(f, 0.0, 255.0));
    }
}

void plain_lighting(mat_preview& p) {
    const auto [lx, ly, lz] = p.light;
    for (int y = 0; y < p.d; ++y) {
        preview_row& row = p.rows[std::size_t(y)];
        for (std::size_t k = 0; k < row.pixels.size(); ++k) {
            preview_pixel& px = row.pixels[k];
            const int x = row.first + int(k);
            const int c = std::max(0, (px.z * lz + ly * (y - p.r) + lx * (x - p.r)) / p.r);
            // The z part of the light mirrored at the surface, 2(N.L)Nz - Lz. At the centre z is r
            // and c is 147, so s is 294 - 147 = 147.
            const int s = std::clamp(px.z * c * 2 / p.r - lz, 0, 255);
            px.diffuse = static_cast<std::uint8_t>(std::min(c, 255));
            px.specular = static_cast<std::uint8_t>(s);
        }
    }
}

/// The 16-bit signed value that the bump slopes and the square sum are held in.
int wrap16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

int dot(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void bump_lighting(mat_preview& p, std::string_view path, float scale) {
    raster image(path);
    if (!image) return;
    const int w = image.width(), h = image.height();
    // At a scale of 0.5, k is 65536 and a height difference of 10 becomes a slope of 10 * 65536 >>
    // 8 = 2560.
    const auto k = static_cast<std::int64_t>(scale * bump_scale_unit);
    rgb_line previous, current, next;
    image.read(previous);
    current = previous;
    image.read(next);
    int index = 0;
    const auto [lx, ly, lz] = p.light;
    const int r = p.r;
    for (int y = 0; y < p.d; ++y) {
        preview_row& row = p.rows[std::size_t(y)];
        const int wanted = (h - 1) * row.latitude / 255;
        while (index < wanted) {
            // The lines move up by one; the oldest line's buffers are read into again.
            std::swap(previous, current);
            std::swap(current, next);
            ++index;
            if (index < h - 1)
                image.read(next);
            else
                next = current;
        }
        const int half = (row.span + 1) / 2;
        // Heights come from the red band alone.
        const auto& cl = current[0];
        const auto& pl = previous[0];
        const auto& nl = next[0];
        for (std::size_t col = 0; col < row.pixels.size(); ++col) {
            preview_pixel& px = row.pixels[col];
            const int x = row.first + int(col);
            const int m = px.u * (w - 1) / 255;
            const int here = cl[std::size_t(m)];
            const auto slope = [k](int v) { return wrap16((std::int64_t(v) * k) >> 8); };
            const int east = slope(m + 1 < w ? cl[std::size_t(m) + 1] - here : 0);
            const int north = slope(pl[std::size_t(m)] - here);
            const int west = slope(m > 0 ? cl[std::size_t(m) - 1] - here : 0);
            const int south = slope(nl[std::size_t(m)] - here);
            std::array<int, 3> sum{};
            // Normals of the four quadrants round the pixel. Their sum is left undivided, as the
            // result is normalised again.
            for (const auto& v :
                 {std::array<int, 3>{-east, -north, 256}, std::array<int, 3>{west, -north, 256},
                  std::array<int, 3>{west, south, 256}, std::array<int, 3>{-east, south, 256}}) {
                const auto n = mat_preview_normalise(v);
                for (int b = 0; b < 3; ++b)
                    sum[std::size_t(b)] += n[std::size_t(b)];
            }
            const int X = (x - r) * 127 / r, Y = (y - r) * 127 / r, Z = px.z * 127 / r;
            // t runs along the row and bn is the cross product of (X, Y, Z) and t; with the ball's
            // normal they carry the map's slopes into view directions. A flat map leaves sum[0]
            // and sum[1] at 0, and the ball's own normal comes back.
            const std::array<int, 3> t{Z * 127 / half, 0, -(X * 127 / half)};
            const auto bn = mat_preview_normalise({t[2] * Y, t[0] * Z - t[2] * X, -(Y * t[0])});
            const auto normal = mat_preview_normalise({sum[0] * t[0] + sum[2] * X - sum[1] * bn[0],
                                                       sum[2] * Y - sum[1] * bn[1],
                                                       sum[0] * t[2] + sum[2] * Z - sum[1] * bn[2]});
            const int squares = wrap16(dot(normal, normal));
            // Length rounded up. Starting at 127, close to what normalising gives, saves steps and
            // keeps the divisor above 0 for a zero vector.
            int l = 127;
            while (l * l < squares)
                ++l;
            const int c = std::max(0, (lx * normal[0] + ly * normal[1] + lz * normal[2]) / l);
            px.diffuse = static_cast<std::uint8_t>(std::min(c, 255));
            px.specular =
                static_cast<std::uint8_t>(c == 0 ? 0 : std::clamp(c * normal[2] * 2 / l - lz, 0, 255));
        }
    }
}

// ---- drawing ------------------------------------------------------------------------------------------

void take_pattern(mat_preview& p, mat_values& v) {
    if (v.pattern.empty()) {
        p.pattern_in_use = false;
        p.pattern_weight = v.pattern_weight;
        return;
    }
    p.pattern_in_use = true;
    const bool bgtrans = v.has(mat_flag::bgtrans);
    // These values are baked into the stored colours, so a change in one means reading the image
    // again.
    if (v.pattern != p.pattern_path || v.pattern_weight != p.mapped_pattern_weight ||
        v.pattern_gamma != p.pattern_gamma || bgtrans != ((p.cached_flags & mat_flag::bgtrans) != 0)) {
        p.mapped_pattern_weight = v.pattern_weight;
        p.pattern_gamma = v.pattern_gamma;
        p.cached_flags = bgtrans ? p.cached_flags | mat_flag::bgtrans : p.cached_flags & ~mat_flag::bgtrans;
        map_image(p, v.pattern, map_target::pattern);
        p.pattern_path = v.pattern;
        // Written back so that a gamma of 0 does not count as a change at the next drawing.
        v.pattern_gamma = p.pattern_gamma;
        if (p.gamma_chosen) p.gamma_chosen(p.pattern_gamma);
    }
    p.pattern_weight = v.pattern_weight;
}

void take_bump_map(mat_preview& p, const mat_values& v) {
    if (v.bump_map.empty()) {
        // The bump map overwrote the lighting indexes, so those of the smooth ball are computed
        // again.
        if (p.bump_in_use) plain_lighting(p);
        p.bump_in_use = false;
        p.bump_path.clear();
        return;
    }
    const bool invert = v.has(mat_flag::bump_map_invert);
    if (!p.bump_in_use || v.bump_map != p.bump_path ||
        invert != ((p.cached_flags & mat_flag::bump_map_invert) != 0) || v.bump_map_scale != p.bump_scale) {
        p.bump_path = v.bump_map;
        p.bump_scale = v.bump_map_scale;
        p.cached_flags =
            invert ? p.cached_flags | mat_flag::bump_map_invert : p.cached_flags & ~mat_flag::bump_map_invert;
        bump_lighting(p, v.bump_map, v.bump_map_scale);
    }
    p.bump_in_use = true;
}

void take_refraction(mat_preview& p, mat_values& v) {
    // Both tables divide by the index, so 0 must be gone before they are built.
    if (v.refract == 0) v.refract = 1;
    if (v.refract != p.refract) {
        p.refract = v.refract;
        build_refraction(p);
        // The Fresnel weights depend on the index too; dropping the flag makes the test below
        // rebuild them for a material that uses them.
        p.cached_flags &= ~mat_flag::fresnel;
    }
    const bool fresnel = v.has(mat_flag::fresnel);
    if (fresnel != ((p.cached_flags & mat_flag::fresnel) != 0)) {
        p.cached_flags = fresnel ? p.cached_flags | mat_flag::fresnel : p.cached_flags & ~mat_flag::fresnel;
        build_fresnel(p);
    }
}

// Fixed-point factors for one drawing; in `base` and `highlight` 256 stands for 1.0.
struct light_tables {
    std::array<int, 3> base{}, highlight{};
    std::array<int, 256> diffuse{}, specular{}, reflect{}, transmit{};
    bool diffuse_used = false;
};

light_tables make_tables(const mat_preview& p) {
    light_tables t;
    const double w = p.pattern_weight;
    for (std::size_t b = 0; b < 3; ++b) {
        // Weight 0.25 and colour 0.5 give 0.75 * 0.5 * 256 = 96.
        t.base[b] = static_cast<int>((1 - w) * p.color[b] * 256);
        t.highlight[b] = static_cast<int>(p.specular_color[b] * 256);
    }
    const double ambient = static_cast<int>(p.ambient * 256);
    // At least 1, since a power of 0 would give each index the full highlight. A finish of 1 gives
    // 15.
    const int exponent = std::max(1, static_cast<int>(p.finish * 15.5));
    for (int i = 0; i < 256; ++i) {
        const std::size_t k = std::size_t(i);
        t.diffuse[k] = static_cast<int>(i * p.diffuse + ambient);
        t.specular[k] = static_cast<int>(std::pow(i / 255.0, exponent) * p.specular * 255);
        t.reflect[k] = static_cast<int>(i * p.reflect);
        t.transmit[k] = static_cast<int>(i * p.transmit);
    }
    t.diffuse_used = p.diffuse != 0 || p.ambient != 0;
    return t;
}

void compose_row(mat_preview& p, const light_tables& t, int y) {
    const int r = p.r, d = p.d;
    const bool has_background = !p.background[0].empty();
    const std::size_t out_row = std::size_t(y) * std::size_t(d);
    for (std::size_t b = 0; b < 3; ++b) {
        std::uint8_t* out = p.out[b].data() + out_row;
        if (has_background)
            std::copy_n(p.background[b].data() +
                            std::size_t(background_centre - r + y) * preview_background_size +
                            std::size_t(background_centre - r),
                        d, out);
        else
            std::fill_n(out, d, std::uint8_t{0});
    }
    const preview_row& row = p.rows[std::size_t(y)];
    const bool key_transparent = p.pattern_in_use && (p.cached_flags & mat_flag::bgtrans) != 0;
    for (std::size_t col = 0; col < row.pixels.size(); ++col) {
        const preview_pixel& px = row.pixels[col];
        const int x = row.first + int(col);
        // Leaves the background, or black, copied in above.
        if (key_transparent && px.pattern == p.key) continue;
        std::array<int, 3> colour{};
        std::size_t bg_at = 0;
        if (has_background && p.transmit != 0) {
            int bx = background_centre, by = background_centre;
            if (px.distance != 0) {
                const int o = p.refraction[px.distance];
                // Masking wraps the position round the square, negative values too: -3 becomes
                // 253. This needs a power-of-two size.
                bx = (((x - r) * o >> 8) + background_centre) & (preview_background_size - 1);
                by = (((y - r) * o >> 8) + background_centre) & (preview_background_size - 1);
            }
            bg_at = std::size_t(by) * preview_background_size + std::size_t(bx);
        }
        for (std::size_t b = 0; b < 3; ++b) {
            // The added 1 makes 255 count as 256, so the shift by 8 keeps full values.
            const int pattern = p.pattern_in_use ? px.pattern[b] + 1 : 0;
            int v = t.diffuse_used ? (t.diffuse[px.diffuse] * (pattern + t.base[b])) >> 8 : 0;
            if (p.reflect != 0) v += t.reflect[px.reflection[b]];
            if (p.specular != 0) v += (t.highlight[b] * t.specular[px.specular]) >> 8;
            if (has_background && p.transmit != 0) {
                const int f = p.fresnel[px.distance] + 1;
                v += static_cast<int>(
                    (std::int64_t(t.transmit[p.background[b][bg_at]]) * (pattern + t.base[b]) * f) >> 16);
            }
            colour[b] = v;
        }
        // The sums can exceed a byte. Scaling by the largest keeps the hue: 510, 255, 0 becomes
        // 255, 127, 0.
        const int largest = std::max({colour[0], colour[1], colour[2]});
        if (largest > 255)
            for (int& v : colour)
                v = v * 255 / largest;
        for (std::size_t b = 0; b < 3; ++b)
            p.out[b][out_row + std::size_t(x)] = static_cast<std::uint8_t>(colour[b]);
    }
}

} // namespace

// Works in integers: the largest component is scaled to about 2^14, the sum of squares then picks
// an inverse square root from a table, and the signs are put back last. (0, 0, 5) gives (0, 0,
// 127) and (1, 1, 0) gives (90, 90, 0).
std::array<int, 3> mat_preview_normalise(std::array<int, 3> v) {
    static const std::array<int, 513> inverse_root = [] {
        std::array<int, 513> t{};
        for (int a = 0; a <= 512; ++a)
            t[std::size_t(a)] = static_cast<int>(32767 / std::sqrt((a + 256) / 256.0));
        return t;
    }();
    const std::array<bool, 3> negative{v[0] < 0, v[1] < 0, v[2] < 0};
    std::array<std::int64_t, 3> a{std::abs(std::int64_t(v[0])), std::abs(std::int64_t(v[1])),
                                  std::abs(std::int64_t(v[2]))};
    std::int64_t m = std::max({a[0], a[1], a[2]});
    if (m == 0) return v;
    int k = 14;
    // Each halving of m takes one off the shift, so the largest component still ends near 2^14;
    // for very large input k turns negative and the shift goes right.
    while (m > 32767) {
        m /= 2;
        --k;
    }
    for (auto& c : a)
        c = (k >= 0 ? c << k : c >> -k) / m;
    // With the largest component at 2^14 the sum of squares lies between 1 and 3 times 2^28, which
    // maps to 0 .. 512; the clamp takes up rounding.
    const std::int64_t f =
        std::clamp<std::int64_t>(((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) >> 20) - 256, 0, 512);
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int c = static_cast<int>((a[i] * inverse_root[std::size_t(f)]) >> 22);
        out[i] = negative[i] ? -c : c;
    }
    return out;
}

std::unique_ptr<mat_preview> mat_preview_new(int radius, std::string_view reflection_path,
                                             std::string_view background_path) {
    std::unique_ptr<mat_preview> p(new (std::nothrow) mat_preview);
    if (!p) return nullptr;
    // The geometry divides by r, so it must be at least 1; at 127 the square still fits inside the
    // 256-wide background.
    p->r = std::clamp(radius, preview_radius_min, preview_radius_max);
    p->d = 2 * p->r + 1;
    if (!build_geometry(*p)) return nullptr;
    p->refract = 1;
    p->ready = true;
    if (!reflection_path.empty()) map_image(*p, reflection_path, map_target::reflection);
    if (!background_path.empty()) load_background(*p, background_path);
    build_refraction(*p);
    build_fresnel(*p);
    plain_lighting(*p);
    return p;
}

void mat_preview_free(std::unique_ptr<mat_preview>& preview) {
    preview.reset();
}

void mat_preview_compose(mat_preview& p, mat_values& v) {
    p.color = v.color;
    // Has to run before bgtrans is overwritten below, since it compares the cached flag with the
    // new one to see whether to sample again.
    take_pattern(p, v);
    take_bump_map(p, v);
    p.specular_color = v.specular_color;
    p.diffuse = v.diffuse;
    p.specular = v.specular;
    p.ambient = v.ambient;
    p.reflect = v.reflect;
    p.finish = v.finish;
    p.transmit = v.transmit;
    p.cached_flags =
        v.has(mat_flag::bgtrans) ? p.cached_flags | mat_flag::bgtrans : p.cached_flags & ~mat_flag::bgtrans;
    take_refraction(p, v);
    const light_tables t = make_tables(p);
    for (int y = 0; y < p.d; ++y)
        compose_row(p, t, y);
}

void mat_preview_render(mat_preview* preview, int window, int x1, int y1, int x2, int y2,
                        mat_values& values) {
    if (!preview || !preview->ready) return;
    mat_preview& p = *preview;
    mat_preview_compose(p, values);
    // The square is not clipped to the rectangle here. A centre of 100 with r = 64 covers columns
    // 36 to 164, the d = 129 pixels of a row.
    const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    winsys::RGB_put_rows(window, cx - p.r, cx + p.r, cy - p.r, cy + p.r, p.out[0].data(), p.out[1].data(),
                         p.out[2].data(), p.d);
}

void mat_preview_draw_background(const mat_preview* preview, int window, int x1, int y1, int x2, int y2) {
    if (!preview) return;
    const mat_preview& p = *preview;
    if (p.background[0].empty()) {
        // The window's colour mode is switched for the fill and put back, so later drawing keeps
        // its mode.
        int mode = winsys::colour_mode_index;
        winsys::Query_colour_mode(window, mode);
        winsys::Set_colour_mode(window, winsys::colour_mode_rgb);
        winsys::Set_fg_colour(window, 0, winsys::RGB_pixel(0, 0, 0));
        winsys::Fill_rect(window, x1, y1, x2, y2);
        winsys::Set_colour_mode(window, mode);
        return;
    }
    constexpr int size = preview_background_size;
    const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const auto wrap = [](int v) { return ((v % size) + size) % size; };
    for (int y = y1, row = wrap(y1 - cy + background_centre); y <= y2; row = 0) {
        const int rows = std::min(size - row, y2 - y + 1);
        // The first piece starts part way into the image, later ones at column 0. For x from 0 to
        // 599 the centre is 299 and the first column is 84, giving pieces of 172, 256 and 172
        // pixels.
        for (int x = x1, column = wrap(x1 - cx + background_centre); x <= x2; column = 0) {
            const int columns = std::min(size - column, x2 - x + 1);
            const std::size_t at = std::size_t(row) * size + std::size_t(column);
            winsys::RGB_put_rows(window, x, x + columns - 1, y, y + rows - 1, p.background[0].data() + at,
                                 p.background[1].data() + at, p.background[2].data() + at, size);
            x += columns;
        }
        y += rows;
    }
}

} // namespace pn
