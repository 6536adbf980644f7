/*
 * Draws tags in the plane of the screen, as part of a view's picture or over a finished one. The
 * wire and shaded operations choose tags by all_flag and the current tag and meet in pntag_draw,
 * which lays out ellipse, leader and number in the frame from tag_screen_axes. The number goes on
 * to pntag_draw_text, where font polygons and built-in segments both end in emit_polygon. The font
 * path and the rotation test sit in one static object that is read during drawing.
 */
#include "pn/tags/tag_draw.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/draw_shapes.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_font.hpp"
#include "pn/tags/tags.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

/// The built-in digit cell's unit: its strokes span 10 by 18 of them.
constexpr double builtin_cell_units = 14.0;
/// How far behind the number the ellipse lies, and its height against its width.
constexpr double ellipse_depth = 0.01;
constexpr double ellipse_flatness = 0.4;
/// The number's share of the tag's width and height.
constexpr double number_width_share = 0.8;
constexpr double number_height_share = 0.4;

// Positions are worked out in double and narrowed to float only for the draw calls.
Vec3f fv(const Vec3& v) {
    return {float(v.x), float(v.y), float(v.z)};
}
Vec3 dv(const Vec3f& v) {
    return {double(v.x), double(v.y), double(v.z)};
}

struct draw_globals {
    std::string font_path{tag_font_default};
    bool (*offscreen_rotated)() = nullptr;
};
draw_globals& globals() {
    static draw_globals g;
    return g;
}

/// The seven segments of the built-in digits, corners in a 10 x 18 cell (y up).
constexpr std::array<std::array<std::array<int, 2>, 4>, 6> segments = {{
    {{{8, 8}, {10, 9}, {10, 0}, {8, 2}}},
    {{{2, 2}, {8, 2}, {10, 0}, {0, 0}}},
    {{{0, 9}, {2, 8}, {2, 2}, {0, 0}}},
    {{{8, 16}, {10, 19}, {10, 9}, {8, 10}}},
    {{{0, 18}, {10, 18}, {8, 16}, {2, 16}}},
    {{{0, 18}, {2, 16}, {2, 10}, {0, 9}}},
}};
// Has six corners and so does not fit the array of four-corner segments; bit 6 of a mask selects
// it.
constexpr std::array<std::array<int, 2>, 6> middle_segment = {
    {{2, 10}, {8, 10}, {10, 9}, {8, 8}, {2, 8}, {0, 9}}};

/// What a polygon of the text becomes in the tag's frame.
struct text_context {
    Vec3 origin;
    double scale = 1;
    tag_axes axes;
    bool outline = false;
    // Borrowed from the caller of pntag_draw_text, and valid only while that call runs.
    const view_record* view = nullptr;
};

// Maps each point to origin + u * x * scale + v * y * scale: at scale 0.5 the point (10, 18) lands
// 5 along u and 9 along v. The early return protects pts.front(), which needs a point.
void emit_polygon(std::span<const std::array<int, 2>> points, const text_context& c) {
    if (points.empty()) return;
    std::vector<Vec3f> pts;
    pts.reserve(points.size() + 1);
    for (const auto& p : points)
        pts.push_back(
            fv(c.origin + c.axes.u * (double(p[0]) * c.scale) + c.axes.v * (double(p[1]) * c.scale)));
    if (c.outline) {
        // A wire outline is an open polyline, so the first point is repeated to close it.
        pts.push_back(pts.front());
        draw_polyline_wire_tag(*c.view, pts);
    } else {
        draw_polygon_filled(*c.view, pts, fv(c.axes.n));
    }
}

// Lets pntag_marker_strokes, which takes a plain function pointer, reach emit_polygon; the context
// must be a text_context.
void emit_segment(std::span<const std::array<int, 2>> corners, void* context) {
    emit_polygon(corners, *static_cast<const text_context*>(context));
}

} // namespace

// Callers may assign through the reference; an empty path selects the built-in digits.
std::string& tag_font_path() {
    return globals().font_path;
}

void tag_set_offscreen_rotated(bool (*rotated)()) {
    globals().offscreen_rotated = rotated;
}

tag_axes tag_screen_axes(const view_record& view) {
    if (globals().offscreen_rotated && globals().offscreen_rotated()) {
        // With the eye at (0, 0, 1), the target at the origin and up (0, 1, 0), l is (-1, 0, 0), n
        // is (0, 0, -1), u is (0, -1, 0) and v is (-1, 0, 0): the text runs against the up vector,
        // a quarter turn round.
        const Vec3 l = -base::normalized(cross(view.up, view.eye - view.target));
        const Vec3 n = base::normalized(view.target - view.eye);
        const Vec3 u = base::normalized(cross(l, n));
        return {u, base::normalized(cross(n, u)), n};
    }
    return {view.axes[0], view.axes[1], view.axes[2]};
}

// Bits 0 to 5 index the segments array and bit 6 is the middle bar. '1' is 9, bits 0 and 3, the
// two right-hand strokes; '8' is 127, all seven.
int pntag_marker_mask(unsigned char c) {
    switch (c) {
    case '-':
        return 16;
    case '.':
        return 2;
    case '0':
        return 63;
    case '1':
        return 9;
    case '2':
        return 94;
    case '3':
        return 91;
    case '4':
        return 105;
    case '5':
        return 115;
    case '6':
        return 119;
    case '7':
        return 25;
    case '8':
        return 127;
    case '9':
        return 121;
    case '=':
        return 80;
    case 'A':
    case 'a':
        return 125;
    case 'B':
    case 'b':
        return 103;
    case 'C':
    case 'c':
        return 54;
    case 'D':
    case 'd':
        return 79;
    case 'E':
    case 'e':
        return 118;
    case 'F':
    case 'f':
        return 116;
    case '_':
        return 2;
    default:
        return 0;
    }
}

void pntag_marker_strokes(int mask, tag_segment_routine routine, void* context) {
    // Bits above the seven segments are ignored.
    mask &= 0x7f;
    for (int bit = 0; bit < 6; ++bit)
        if (mask & (1 << bit)) routine(segments[std::size_t(bit)], context);
    if (mask & 0x40) routine(middle_segment, context);
}

void draw_polyline_wire_tag(const view_record& view, std::span<const Vec3f> points) {
    draw_polyline_wire(view, points);
}

void pntag_draw_text(const view_record& view, bool shaded, const Vec3& origin, double scale,
                     const tag_axes& axes, const std::string& font_path, std::string_view text) {
    text_context c{origin, scale, axes, !shaded, &view};
    if (!font_path.empty()) {
        font_draw_string(font_path, text,
                         [&c](std::span<const std::array<int, 2>> points) { emit_polygon(points, c); });
        return;
    }
    text_context cell = c;
    // At scale 14 a digit is 10 wide and 18 high, while the next one starts 14 further on, which
    // leaves a gap of 4.
    cell.scale = scale / builtin_cell_units;
    // The cells have y upwards but v points down, so v is reversed; n is reversed with it to keep
    // the handedness of the frame.
    cell.axes.v = -axes.v;
    cell.axes.n = -axes.n;
    for (unsigned char ch : text) {
        pntag_marker_strokes(pntag_marker_mask(ch), emit_segment, &cell);
        // Characters without segments advance too and so leave a blank cell.
        cell.origin = cell.origin + axes.u * scale;
    }
}

void pntag_draw(const pntag_record& tag, const view_record& view, bool shaded) {
    tags_state& s = tags_globals();
    // Without a current tag nothing is drawn, even when all_flag is set.
    if (!s.current) return;
    const tag_axes a = tag_screen_axes(view);
    // A size of 0 stands for a tag that follows the view, taking its size from range_tenth.
    const double size = tag.size != 0 ? tag.size : view.range_tenth;
    symbology_record& sym = &tag == s.current ? s.symb_current : *tag.symbology;
    dset_membership* membership = tag.membership;
    const double r = size / 2;
    // Half a width along u puts the ellipse's left end at the display point. Size 10 gives half
    // axes 5 and 2, and a depth of 0.1 behind the number.
    const Vec3 centre = tag.display + a.u * r + a.n * (ellipse_depth * size);
    if (shaded)
        ellipse_draw_shaded_at(view, centre, a.u, a.v, r, ellipse_flatness * r, sym, membership);
    else
        ellipse_draw_wire_at(view, centre, a.u, a.v, r, ellipse_flatness * r, sym, membership);

    if (tag.location != tag.display) {
        const Vec3 w = tag.location - centre;
        const double pu = dot(a.u, w), pv = dot(a.v, w);
        const double ea = pu / r, eb = pv / (ellipse_flatness * r);
        // The distance from the centre measured in half axes, 1 on the rim; dividing by it brings
        // the point to the rim. With half axes 5 and 2, pu 15 and pv 8 give 3 and 4, so m is 5 and
        // the rim point lies at (3, 1.6).
        const double m = std::sqrt(ea * ea + eb * eb);
        // Zero means the location lies straight before or behind the centre, where no direction to
        // the rim exists.
        if (m > 0) {
            const Vec3 rim = centre + a.u * (pu / m) + a.v * (pv / m);
            if (shaded) {
                set_gl_material(view, sym, membership, false);
                // The strip is widened along the axis the leader runs less along, so that it does
                // not collapse into a line: offsets of 3 and 1.6 choose v.
                const Vec3 d = std::abs(pu / m) <= std::abs(pv / m) ? a.u : a.v;
                // Each end gets a half width of its own, worked out for its own position.
                const double hl = pntag_scale(view, tag.location), hp = pntag_scale(view, rim);
                Vec3 normal = a.n;
                if (dot(normal, dv(view.sight_f)) < 0) normal = -normal;
                draw_quad_shaded(view,
                                 std::array<Vec3f, 4>{fv(tag.location - d * hl), fv(tag.location + d * hl),
                                                      fv(rim - d * hp), fv(rim + d * hp)},
                                 fv(normal));
            } else {
                set_gl_colour(view, sym, membership);
                draw_line_wire(view, std::array<Vec3f, 2>{fv(tag.location), fv(rim)});
            }
        }
    }

    const std::string number = base::format("%d", tag.number);
    const std::string& path = tag_font_path();
    double width = 0, height = 0;
    if (path.empty()) {
        // The built-in digits: a cell a scale wide and 18/14 of it high, drawn upwards from the origin.
        width = double(number.size());
        height = 18.0 / builtin_cell_units;
    } else {
        int w = 0, h = 0;
        font_string_extent(path, number, w, h);
        width = w;
        height = h;
    }
    // Guards the divisions below.
    if (width <= 0 || height <= 0) return;
    // Takes the tighter of the two limits. At size 10 the built-in "12" is 2 wide and 1.286 high,
    // so height decides and k is about 2.49; "12345" is limited by width, with k 1.6 and 8 units
    // across.
    const double k = size * std::min(1.0 / width, number_height_share / height) * number_width_share;
    Vec3 origin = tag.display + a.u * (r - width * k / 2) - a.v * (height * k / 2);
    // The origin so far is the number's upper left corner, while built-in digits grow upwards, so
    // it moves down by the full height.
    if (path.empty()) origin = origin + a.v * (height * k);
    if (shaded)
        set_gl_material(view, s.symb_text, membership, true);
    else
        set_gl_colour(view, sym, membership);
    pntag_draw_text(view, shaded, origin, k, a, path, number);
}

// The cast is unchecked: the object must be a pntag_record.
void pntag_draw_wire(display_object& object, const view_record& view) {
    const auto& tag = static_cast<const pntag_record&>(object);
    const tags_state& s = tags_globals();
    if (s.all_flag || &tag == s.current) pntag_draw(tag, view, false);
}

void pntag_draw_shaded(display_object& object, const view_record& view) {
    const auto& tag = static_cast<const pntag_record&>(object);
    const tags_state& s = tags_globals();
    if (s.all_flag || &tag == s.current) pntag_draw(tag, view, true);
}

int pntag_draw_current_in_view(const pntag_record* tag, view_record& view) {
    if (!tags_globals().display || !tag) return 0;
    if (!box_visible(tag->box(), view.cull_count, view.cull_points.data(), view.cull_normals.data()))
        return 0;
    // Drawing without clearing keeps the picture already there; view_render_finish then completes
    // the pass.
    view_render(view, 0, 0, view.width, view.height, render_kind::no_clear);
    pntag_draw(*tag, view, (view.view_flags & view_display::shaded) != 0);
    view_render_finish(view, 0);
    return 1;
}

void pntag_draw_current(view_record& view) {
    tags_state& s = tags_globals();
    pntag_draw_current_in_view(s.current, view);
    // Recorded even when the tag was culled or the display is off.
    s.shown_current = s.current;
}

void pntag_redraw_views(int first_view) {
    // A negative first view starts at view 0.
    for (int n = std::max(first_view, 0); n < view_count(); ++n)
        view_update(view_at(n));
}
