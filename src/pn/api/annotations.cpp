/*
 * Turns client specs into pixel images, keeps them in named groups, and draws, picks and deletes
 * them in the main view. Placing builds the image once; from then on each drawing or picking pass
 * calls annotation_project for the box in design units and works from that, because the box
 * depends on the eye. The groups, display flag and locate filter sit in the single state behind
 * annotation_globals, which nearly all paths read first. Drawing goes between overlay_begin and
 * overlay_end. Both delete functions drop the handle and the locate state's pointers before the
 * annotation's memory goes.
 */
#include "pn/api/annotations.hpp"

#include <algorithm>
#include <cmath>

#include "pn/api/api_services.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/locate.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_methods.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/overlay_drawing.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/locating.hpp"
#include "winsys/fonts.hpp"
#include "winsys/message_strip.hpp"

using base::Vec3;
using base::Vec3f;

namespace {

constexpr const char* annotation_font_family = "mono821";
constexpr int annotation_font_size = 14;
constexpr const char* locate_legend = "Left button to locate, Right button to exit";
/// The leader's band width and the arrowhead's barb length, in pixels.
constexpr double leader_half_width_pixels = 1.5;
constexpr double arrowhead_pixels = 6;
/// Text drawn over a wireframe view in black would vanish on its background: it is drawn grey.
constexpr std::uint8_t faint_text_grey = 63;

// Annotations and clip planes hold floats, while the projection is worked out in doubles; results
// narrow back through to_f when they are stored or handed to the wire drawing.
Vec3 to_d(const Vec3f& v) {
    return {v.x, v.y, v.z};
}
Vec3f to_f(const Vec3& v) {
    return {float(v.x), float(v.y), float(v.z)};
}

/// The program's font for annotation texts, loaded on first use; -1 when it cannot be had.
int annotation_font() {
    // Kept between calls, so a successful load happens once. After a failure it stays at -1 and
    // the next text tries the load again.
    static int font = -1;
    if (font < 0 && winsys::Load_font_family(annotation_font_family, annotation_font_size, font) != 0)
        font = -1;
    return font;
}

// Fills ink with one byte per pixel, top row first, which is also what the render_text hook must
// deliver. False means no font could be had, and then the outputs are untouched.
bool render_with_font(const std::string& text, int& width, int& height, std::vector<std::uint8_t>& ink) {
    const int number = annotation_font();
    const winsys::BitmapFont* font = number >= 0 ? winsys::loaded_font(number) : nullptr;
    if (!font) return false;
    const winsys::StringImage image = winsys::compose_string(*font, text);
    width = image.width;
    height = image.height;
    // Rows of the composed bitmap are padded to whole 16-bit words: a width of 17 gives (17 + 15)
    // / 16 = 2 words, so 4 bytes per row.
    const std::size_t row_bytes = std::size_t((width + 15) / 16) * 2;
    ink.assign(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 of the row and tests 0x80
            // >> 2 = 0x20.
            const std::uint8_t byte = image.bits[std::size_t(y) * row_bytes + std::size_t(x / 8)];
            // Clear bits are ink.
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = (byte & (0x80 >> (x & 7))) ? 0 : 1;
        }
    return true;
}

/// The text's image: its ink with a margin either side, rows bottom first.
bool make_text_image(annotation& a) {
    // Every character is at least a pixel wide: a longer text cannot fit the widest image.
    if (a.text.size() > std::size_t(annotation_image_max)) return false;
    int w = 0, h = 0;
    std::vector<std::uint8_t> ink;
    auto& render = annotation_globals().render_text;
    const bool made = render ? render(a.text, w, h, ink) : render_with_font(a.text, w, h, ink);
    // The size of ink is checked against w and h because the copy below trusts them. A width of
    // zero passes and leaves an image of the two margins alone, 4 pixels wide; a height of zero is
    // refused.
    if (!made || w < 0 || h <= 0 || ink.size() != std::size_t(w) * std::size_t(h)) return false;
    // The margins count towards the limit, so the ink itself may be at most 4096 - 4 = 4092 pixels
    // wide.
    if (w > annotation_image_max - 2 * annotation_text_margin || h > annotation_image_max) return false;
    a.width = w + 2 * annotation_text_margin;
    a.height = h;
    a.pixels.assign(std::size_t(a.width) * std::size_t(a.height), 0);
    // The renderer delivers the top row first and the annotation stores the bottom row first, so
    // rows are swapped over: with h = 3, row 0 goes to row 2. The cells of the margins keep the
    // zero they were assigned.
    for (int y = 0; y < h; ++y)
        std::copy_n(ink.begin() + std::ptrdiff_t(y) * w, w,
                    a.pixels.begin() + std::ptrdiff_t(h - 1 - y) * a.width + annotation_text_margin);
    return true;
}

const view_record& main_view() {
    return view_at(view_main);
}

bool main_shaded() {
    return (main_view().view_flags & view_display::shaded) != 0;
}

// The normals point into the visible side: a negative distance from one plane is enough to reject
// the point, while a point exactly on a plane counts as inside. With no planes every point is
// inside.
bool inside_clip_planes(const view_record& v, const Vec3& p) {
    for (int i = 0; i < v.cull_count; ++i) {
        const Vec3 n = to_d(v.cull_normals[std::size_t(i)]);
        if (dot(p - to_d(v.cull_points[std::size_t(i)]), n) < 0) return false;
    }
    return true;
}

/// The main view's unit directions: forward, right and up on the screen. False when the line of
/// sight is parallel to the up vector.
bool screen_frame(const view_record& v, Vec3& forward, Vec3& right, Vec3& up) {
    // The view's own up vector need not be perpendicular to the line of sight. It only serves to
    // find right; up is then rebuilt from right and forward, so the three are perpendicular unit
    // vectors and a box laid out along them faces the viewer without skew.
    const Vec3 sight = v.target - v.eye;
    if (length(sight) == 0) return false;
    forward = normalized(sight);
    const Vec3 r = cross(forward, v.up);
    if (length(r) == 0) return false;
    right = normalized(r);
    const Vec3 u = cross(right, forward);
    if (length(u) == 0) return false;
    up = normalized(u);
    return true;
}

/// Design units per pixel at a depth along the line of sight.
double units_per_pixel(const view_record& v, double depth) {
    // In perspective a pixel covers more the further away it is: at depth 200 with screen_dist 100
    // it is 2 units. In a parallel view depth plays no part. An unusable scale gives 0, which
    // shrinks whatever is measured with it to a point instead of dividing by zero.
    if (v.perspective) return v.screen_dist > 0 ? depth / v.screen_dist : 0;
    return v.proj_scale > 0 ? 1 / v.proj_scale : 0;
}

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

rgb colour_of(std::uint32_t word) {
    // Red is the low byte: the default background 0x80FFFF splits into red 255, green 255, blue
    // 128. While the pass draws located emission the three are brightened, so each colour taken
    // through here takes part in the highlight.
    rgb c{std::uint8_t(word & 0xFF), std::uint8_t((word >> 8) & 0xFF), std::uint8_t((word >> 16) & 0xFF)};
    if (draw_pass().located_emission)
        c = {annotation_brightened(c.r), annotation_brightened(c.g), annotation_brightened(c.b)};
    return c;
}

// May be null, so the drawing functions test it before they use it.
platform::gl_recorder* recorder() {
    return draw_state().gl;
}

// Makes the triangles a-b-c and a-c-d, so the four points must follow each other round the
// outline. Must be called between begin and end of a triangles primitive.
void triangle_pair(platform::gl_recorder& gl, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    for (const Vec3* p : {&a, &b, &c, &a, &c, &d})
        gl.vertex(float(p->x), float(p->y), float(p->z));
}

/// A segment of the leader: a band of three pixels in a shaded view, a line in a wireframe one.
void leader_segment(platform::gl_recorder& gl, const Vec3& from, const Vec3& to, const Vec3& side,
                    double half_from, double half_to) {
    // Opens and closes its own primitive, so it must not be called inside another one, and the
    // caller sets the colour beforehand. The two half widths matter only for the shaded band.
    if (main_shaded()) {
        gl.begin(platform::gl_primitive::triangles);
        triangle_pair(gl, from - side * half_from, to - side * half_to, to + side * half_to,
                      from + side * half_from);
    } else {
        gl.begin(platform::gl_primitive::lines);
        gl.vertex(float(from.x), float(from.y), float(from.z));
        gl.vertex(float(to.x), float(to.y), float(to.z));
    }
    gl.end();
}

/// Closest approach of the lines p + s (q - p) and a + t (b - a): false when parallel.
bool closest_parameters(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, double& s, double& t) {
    // In space the two lines may pass without touching, so this solves for the nearest points on
    // each. s and t are not limited to 0..1; the caller decides which part of each line counts.
    const Vec3 d1 = q - p, d2 = b - a, r = p - a;
    const double aa = dot(d1, d1), bb = dot(d1, d2), cc = dot(d2, d2), dd = dot(d1, r), ee = dot(d2, r);
    const double den = aa * cc - bb * bb;
    // den equals aa * cc times the squared sine of the angle between the lines, so comparing it
    // with aa * cc tests the angle alone, whatever the lengths. Lines of zero length are refused
    // too, before the division.
    if (std::abs(den) <= 1e-12 * aa * cc || aa == 0 || cc == 0) return false;
    s = (bb * ee - cc * dd) / den;
    t = (aa * ee - bb * dd) / den;
    return true;
}

// The leader begins at the edge of the box, not at the anchor, so it does not run through the
// text. The starting point is found in the plane of the box, but the segment then runs to the real
// target at its own depth.
void draw_leader(const annotation& a, const annotation_box& box) {
    platform::gl_recorder* gl = recorder();
    if (!gl) return;
    const view_record& v = main_view();
    Vec3 forward, right, up;
    if (!screen_frame(v, forward, right, up)) return;
    const Vec3 anchor = to_d(a.anchor), target = to_d(a.target);
    const double target_depth = dot(target - v.eye, forward);
    // In perspective a target beside or behind the eye has no image on the screen, and the scaling
    // by target_depth below would divide by zero or flip the direction.
    if (target_depth <= 0 && v.perspective) return;
    // The target as seen from the eye, moved into the plane of the box.
    const Vec3 seen = v.perspective ? v.eye + (target - v.eye) * (box.depth / target_depth)
                                    : target - forward * (target_depth - box.depth);
    // Tries the four edges in turn and takes the first one crossed between the anchor (s = 0) and
    // the seen target (s = 1). For a box 40 wide and 20 high with the target seen 100 to the right
    // of the anchor, the right edge is met at s = 0.2, halfway along that edge.
    std::optional<Vec3> start;
    for (int i = 0; i < 4 && !start; ++i) {
        double s = 0, t = 0;
        if (!closest_parameters(anchor, seen, box.corners[std::size_t(i)],
                                box.corners[std::size_t((i + 1) % 4)], s, t))
            continue;
        // t keeps the crossing on the edge itself and s keeps it on the way to the target; s below
        // 0 would be the opposite edge, behind the anchor, and s above 1 an edge beyond the
        // target.
        if (t >= 0 && t <= 1 && s > 0 && s <= 1) start = anchor + (seen - anchor) * s;
    }
    // No edge is crossed when the target is seen within the box: there is no leader to show, and
    // the arrowhead is left out with it.
    if (!start) return;
    const rgb c = colour_of(a.leader_colour);
    gl->colour(c.r, c.g, c.b);
    const Vec3 along = target - *start;
    if (length(along) == 0) return;
    const Vec3 u = normalized(along);
    // Perpendicular to both the leader and the line to the eye, so the band turns its flat face to
    // the viewer. When the leader points straight at the eye the cross product vanishes and the
    // screen's right serves instead.
    Vec3 side = cross(v.eye - *start, u);
    side = length(side) > 0 ? normalized(side) : right;
    // The band's width is converted separately at each end, so in perspective it keeps the same
    // width in pixels although the ends lie at different depths.
    const double px_start = units_per_pixel(v, box.depth), px_target = units_per_pixel(v, target_depth);
    leader_segment(*gl, *start, target, side, leader_half_width_pixels * px_start,
                   leader_half_width_pixels * px_target);
    if (!(a.flags & annotation_flag::arrowhead)) return;
    const double s = arrowhead_pixels * px_target;
    const Vec3 to_eye = v.eye - target;
    if (length(to_eye) == 0) return;
    // k is close to the sine of the angle between the leader and the line of sight, so dividing by
    // it undoes the foreshortening. For a leader at 30 degrees to the sight k is about 0.5: the
    // barbs go back 12 pixels' worth along it and still look 6 long. Near zero the division is
    // skipped, or the barbs would become huge.
    const double k = dot(u, cross(side, normalized(to_eye)));
    const double z = std::abs(k) > 1e-9 ? s / k : s;
    // Each barb goes back along the leader and the same seen distance out to one side, so both
    // stand at about 45 degrees to it on the screen.
    for (double sign : {1.0, -1.0}) {
        const Vec3 barb = target - u * z + side * (s * sign);
        leader_segment(*gl, target, barb, side, leader_half_width_pixels * px_target,
                       leader_half_width_pixels * px_target);
    }
}

/// The image with its bottom-left pixel at corner 3, each run of equal pixels one quad.
void draw_image(const annotation& a, const annotation_box& box) {
    platform::gl_recorder* gl = recorder();
    if (!gl || a.width <= 0 || a.height <= 0) return;
    // dx and dy are the steps of one image pixel in design units, taken from the box itself, so
    // the image fills the box exactly. Row 0 starts at the bottom-left corner, matching the
    // bottom-first order of the pixels.
    const Vec3 origin = box.corners[3];
    const Vec3 dx = (box.corners[2] - box.corners[3]) / double(a.width);
    const Vec3 dy = (box.corners[0] - box.corners[3]) / double(a.height);
    const bool image = (a.flags & annotation_flag::image) != 0;
    const bool box_filled = (a.flags & annotation_flag::opaque_box) != 0;
    // Drawn before the pixels so that they lie over it. It applies to images too, where the fill
    // shows through the wholly transparent pixels.
    if (box_filled) {
        const rgb c = colour_of(a.background);
        gl->colour(c.r, c.g, c.b);
        gl->begin(platform::gl_primitive::triangles);
        triangle_pair(*gl, box.corners[3], box.corners[2], box.corners[1], box.corners[0]);
        gl->end();
    }
    rgb ink = colour_of(a.text_colour);
    // Only pure black text without a filled box is changed. On a filled box black is kept, as it
    // stands out from the fill and not from the view.
    if (!image && !main_shaded() && a.text_colour == 0 && !box_filled)
        ink = {faint_text_grey, faint_text_grey, faint_text_grey};
    gl->begin(platform::gl_primitive::triangles);
    for (int y = 0; y < a.height; ++y) {
        int x = 0;
        // Merging runs keeps the number of quads low: a text row 0 1 1 1 0 gives one quad from x =
        // 1 to x = 4 instead of three. end always starts at x + 1, so each turn moves on by at
        // least one pixel.
        while (x < a.width) {
            const std::size_t at = std::size_t(y) * std::size_t(a.width) + std::size_t(x);
            std::uint32_t word = 0;
            bool drawn = false;
            if (image) {
                const std::uint8_t* p = &a.pixels[at * 4];
                word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
                drawn = p[3] != 0; // the alpha test passes what is not wholly transparent
            } else {
                drawn = a.pixels[at] != 0;
            }
            int end = x + 1;
            while (end < a.width) {
                const std::size_t next = std::size_t(y) * std::size_t(a.width) + std::size_t(end);
                // Image pixels are compared over all four bytes, so a change of alpha alone also
                // ends a run. For text only ink or no ink counts, not the value of the byte.
                const bool same =
                    image ? std::equal(&a.pixels[next * 4], &a.pixels[next * 4 + 4], &a.pixels[at * 4])
                          : ((a.pixels[next] != 0) == drawn);
                if (!same) break;
                ++end;
            }
            if (drawn) {
                const rgb c = image ? colour_of(word) : ink;
                gl->colour(c.r, c.g, c.b);
                const Vec3 p0 = origin + dx * double(x) + dy * double(y);
                triangle_pair(*gl, p0, p0 + dx * double(end - x), p0 + dx * double(end - x) + dy, p0 + dy);
            }
            x = end;
        }
    }
    gl->end();
}

// The leader is drawn first and does not depend on the clip test that follows, so it can still
// appear when the text or image itself is left out.
void draw_one(const annotation& a, const annotation_box& box) {
    if (a.flags & annotation_flag::leader) draw_leader(a, box);
    const view_record& v = main_view();
    // A text is drawn while one corner of its box lies in view; an image only from its own corner.
    bool placed = false;
    if (a.flags & annotation_flag::image)
        placed = inside_clip_planes(v, box.corners[3]);
    else
        for (const Vec3& c : box.corners)
            placed = placed || inside_clip_planes(v, c);
    if (placed) draw_image(a, box);
}

// Projects with the leader included, so an annotation whose box lies outside the view is still
// drawn when its range, stretched to the target, reaches into it.
void draw_visible(annotation& a) {
    const annotation_box box = annotation_project(a, true);
    if (box.visible) draw_one(a, box);
}

/// The locate state forgets the annotation: as the located element, and among the candidates that
/// select-under steps through, so that neither names freed memory.
void forget_located(const annotation& a) {
    // Compares addresses only, so it must run while the annotation is still alive. Afterwards the
    // remaining candidates close up in their old order, each with its own distance.
    if (locate_get_element() == &a) locate_set(nullptr, false);
    locate_state& s = locate_globals();
    int kept = 0;
    for (int i = 0; i < s.candidate_count; ++i) {
        if (s.candidates[std::size_t(i)] == &a) {
            // Keeps the depth on the same candidate when an earlier one goes: with A, B, C and
            // depth 2, removing A leaves B, C and depth 1, still C.
            if (i < s.depth) --s.depth;
            continue;
        }
        s.candidates[std::size_t(kept)] = s.candidates[std::size_t(i)];
        s.distances[std::size_t(kept)] = s.distances[std::size_t(i)];
        ++kept;
    }
    s.candidate_count = kept;
    // Needed when the candidate at the depth was itself the last one and has gone; with no
    // candidates left the depth becomes 0.
    s.depth = std::clamp(s.depth, 0, std::max(0, kept - 1));
}

// Releases no memory: it only removes the outside references. The caller must destroy the
// annotation afterwards, and must not do so before.
void free_annotation(annotation& a) {
    handles_forget(&a);
    forget_located(a);
}

} // namespace

annotation_state& annotation_globals() {
    static annotation_state state;
    return state;
}

// Handles are dropped while the annotations still exist, since clearing the groups destroys them.
// The render_text hook is left as it was set.
void annotation_reset() {
    auto& s = annotation_globals();
    for (auto& g : s.groups)
        for (auto& a : g->items)
            handles_forget(a.get());
    s.groups.clear();
    s.display = 1;
    s.locate_mode = 0;
    s.filter.reset();
}

// For example 0x20 becomes 0xA0 and 0x90 becomes 0xFF; black becomes mid grey, so even black parts
// change in the highlight.
std::uint8_t annotation_brightened(std::uint8_t v) {
    return (v & 0x80) ? 0xFF : std::uint8_t(v | 0x80);
}

// The table holds pointers to the groups, so adding one may move the table but not the groups, and
// the owner pointers in annotations stay good.
annotation_group* annotation_find_group(const std::string& name, bool create) {
    auto& groups = annotation_globals().groups;
    for (auto& g : groups)
        if (g->name == name) return g.get();
    if (!create) return nullptr;
    groups.push_back(std::make_unique<annotation_group>());
    groups.back()->name = name;
    return groups.back().get();
}

namespace {

// Builds the annotation without linking it anywhere, so one that fails, or is refused by the
// caller afterwards, can simply be dropped.
std::unique_ptr<annotation> make_annotation(const annotation_spec& spec) {
    auto a = std::make_unique<annotation>();
    a->type = obj_annotation;
    a->text = spec.text;
    // The mask stops a client from setting the image bit itself. The bit is set below only once
    // the pixel array is known to hold 4 bytes per pixel, which draw_image relies on when it
    // indexes.
    a->flags = spec.flags & annotation_flag::client_mask;
    if (spec.is_image) {
        if (spec.width <= 0 || spec.height <= 0 || spec.width > annotation_image_max ||
            spec.height > annotation_image_max ||
            spec.pixels.size() != std::size_t(spec.width) * spec.height * 4)
            return nullptr;
        a->flags |= annotation_flag::image;
        a->width = spec.width;
        a->height = spec.height;
        a->pixels = spec.pixels;
    } else if (!make_text_image(*a)) {
        return nullptr;
    }
    const bool defaults = (a->flags & annotation_flag::default_colours) != 0;
    a->background = defaults ? annotation_default_background : spec.background;
    a->leader_colour = defaults ? annotation_default_background : spec.leader_colour;
    a->text_colour = spec.is_image ? 0 : defaults ? annotation_default_text : spec.text_colour;
    a->anchor = to_f(spec.anchor);
    // Without a leader the target falls on the anchor, in the middle of the box, so it never
    // stretches the range that annotation_project computes.
    a->target = (a->flags & annotation_flag::leader) ? to_f(spec.target) : a->anchor;
    a->low = a->high = a->anchor;
    return a;
}

} // namespace

// The group is created even when the list is empty or nothing in it can be made. With the display
// off or no main window the annotations are still stored, just not drawn.
std::vector<annotation*> annotation_place(const std::string& group,
                                          const std::vector<annotation_spec>& specs) {
    annotation_group* g = annotation_find_group(group, true);
    const bool shown = annotation_globals().display != 0 && main_view().window != 0;
    const bool drawing = shown && overlay_draw_buffer();
    if (drawing) overlay_begin();
    std::vector<annotation*> placed;
    placed.reserve(specs.size());
    std::size_t image_bytes = 0;
    for (const annotation_spec& spec : specs) {
        std::unique_ptr<annotation> a = make_annotation(spec);
        // The budget is compared by subtraction, which cannot wrap because image_bytes never
        // passes the maximum. One refusal does not end the request: after 40 MiB, an image of 30
        // MiB is refused but a following one of 10 MiB still fits.
        if (a && a->pixels.size() > annotation_request_bytes_max - image_bytes) a.reset();
        if (a) image_bytes += a->pixels.size();
        if (!a) {
            // The null keeps the results in step with the specs: entry i always belongs to spec i.
            placed.push_back(nullptr);
            continue;
        }
        a->owner = g;
        g->items.push_front(std::move(a));
        annotation& made = *g->items.front();
        // An iterator of a list stays valid while other entries come and go, so the annotation can
        // later be removed without searching for it.
        made.place = g->items.begin();
        placed.push_back(&made);
        if (drawing) draw_visible(made);
    }
    if (drawing) {
        overlay_end();
        view_save_image(view_at(view_main));
    }
    return placed;
}

// The type must be tested before the cast, as a handle may name any kind of display object.
annotation* annotation_of_handle(std::uint32_t handle) {
    display_object* object = object_of_handle(handle);
    if (!object || object->type != obj_annotation) return nullptr;
    return static_cast<annotation*>(object);
}

// Besides returning the box it overwrites low and high, so those always reflect the latest call
// and its with_leader choice. On the early returns the box is marked not visible and the stored
// range stays as it was.
annotation_box annotation_project(annotation& a, bool with_leader) {
    annotation_box box;
    const view_record& v = main_view();
    Vec3 forward, right, up;
    if (!screen_frame(v, forward, right, up)) return box;
    const Vec3 anchor = to_d(a.anchor);
    box.depth = dot(anchor - v.eye, forward);
    // Only perspective needs the anchor in front of the eye; in a parallel view the pixel size
    // does not depend on depth.
    if (v.perspective && box.depth <= 0) return box;
    const double unit = units_per_pixel(v, box.depth);
    // The anchor is the centre of the box: an image 100 pixels wide at 0.5 units per pixel reaches
    // 25 units to either side.
    const Vec3 half_w = right * (unit * a.width / 2), half_h = up * (unit * a.height / 2);
    box.corners = {anchor - half_w + half_h, anchor + half_w + half_h, anchor + half_w - half_h,
                   anchor - half_w - half_h};
    Vec3 low = with_leader ? to_d(a.target) : anchor, high = low;
    for (const Vec3& c : box.corners) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
    }
    a.low = to_f(low);
    a.high = to_f(high);
    box.visible = box_visible(a.box(), v.cull_count, v.cull_points.data(), v.cull_normals.data()) != 0;
    return box;
}

void annotation_erase(annotation& a) {
    view_record& v = view_at(view_main);
    // The projection is needed for its side effect as well: the corners below are read from the
    // low and high it has just stored, with the leader's target included.
    if (v.window == 0 || !annotation_project(a, true).visible) return;
    // Starts as an inside-out rectangle, so the first projected corner sets the limits.
    int x1 = v.width, y1 = v.height, x2 = 0, y2 = 0;
    bool any = false;
    // The three low bits of i choose low or high for x, y and z: i = 5 takes high x, low y, high
    // z.
    for (int i = 0; i < 8; ++i) {
        const Vec3f p{(i & 1) ? a.high.x : a.low.x, (i & 2) ? a.high.y : a.low.y,
                      (i & 4) ? a.high.z : a.low.z};
        int x = 0, y = 0;
        if (!view_project_point(v, p, x, y)) {
            // A corner behind the eye: the area is unknown, so the whole view is drawn again.
            view_update(v);
            return;
        }
        any = true;
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
    // The leader's band and arrowhead reach a few pixels past the box.
    const int pad = int(arrowhead_pixels) + 2;
    if (any)
        view_update_area(v, std::max(0, x1 - pad), std::max(0, y1 - pad), std::min(v.width, x2 + pad),
                         std::min(v.height, y2 + pad), 1);
}

int annotation_delete(const std::string& group, annotation* a, bool erase) {
    annotation_group* g = annotation_find_group(group, false);
    if (!g) return 1;
    // The owner is read through the pointer, so a must be null or a live annotation; one of
    // another group is refused and left alone.
    if (!a || a->owner != g) return 2;
    free_annotation(*a);
    // The annotation is taken out of its list but kept alive until the function returns, because
    // annotation_erase still has to project it to learn which area to redraw. By then the group no
    // longer lists it.
    std::unique_ptr<annotation> gone = std::move(*a->place);
    g->items.erase(a->place);
    if (erase) annotation_erase(*gone);
    return 0;
}

int annotation_delete_group(const std::string& group, bool redraw) {
    auto& groups = annotation_globals().groups;
    const auto at =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->name == group; });
    if (at == groups.end()) return 1;
    // All outside references go first; erasing the group's entry then frees the group and its
    // annotations together.
    for (auto& a : (*at)->items)
        free_annotation(*a);
    groups.erase(at);
    if (redraw && view_at(view_main).window != 0) view_update(view_at(view_main));
    return 0;
}

// Runs the locate loop and returns when it ends. A result of 0 only says that the group exists:
// located stays null when nothing was picked, so callers must test it.
int annotation_locate(const std::string& group, const std::string& prompt, annotation*& located) {
    located = nullptr;
    if (!annotation_find_group(group, false)) return 1;
    auto& s = annotation_globals();
    // The filter holds a copy of the name, which annotation_hit_test compares with each group. It
    // is reset after the loop, or later locating would remain limited to this group.
    s.filter = group;
    const api_user_wait_scope waiting;
    pn::keyin_keys_off();
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, prompt);
    s.locate_mode = 1;
    const locate_result found = locate_accept_loop(std::string(pn::translate(locate_legend)), true, false);
    s.locate_mode = 0;
    s.filter.reset();
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    pn::keyin_keys_on();
    // The loop may end without an element, and the type is checked before the cast.
    if (found.element && found.element->type == obj_annotation)
        located = static_cast<annotation*>(found.element);
    return 0;
}

void annotation_draw_all() {
    const auto& s = annotation_globals();
    const view_record& v = main_view();
    // Tested before overlay_begin, so that the early return leaves no overlay drawing open.
    if (!s.display || s.groups.empty() || view_hidden_line_active(v)) return;
    overlay_begin();
    bool abandoned = false;
    for (const auto& g : s.groups) {
        for (const auto& a : g->items) {
            draw_visible(*a);
            // Polled after each annotation, so a long list can be given up midway. Both loops are
            // left by breaks and not by a return, because overlay_end must still run.
            if (render_poll_abort(v)) {
                abandoned = true;
                break;
            }
        }
        if (abandoned) break;
    }
    overlay_end();
}

void annotation_draw_shaded(display_object& object, const view_record& view) {
    const auto& s = annotation_globals();
    if (view.view_number != view_main || !s.display || s.groups.empty()) return;
    overlay_begin();
    draw_visible(static_cast<annotation&>(object));
    overlay_end();
    // A located annotation is outlined in every highlight mode.
    if (view.highlighting != view_highlight::none) annotation_draw_wire(object, view);
}

// Outlines the box alone, without the leader; the first corner is repeated as the fifth point to
// close the rectangle.
void annotation_draw_wire(display_object& object, const view_record& view) {
    if (view.view_number != view_main || !annotation_globals().display) return;
    const annotation_box box = annotation_project(static_cast<annotation&>(object), false);
    if (!box.visible) return;
    const std::array<Vec3f, 5> outline{to_f(box.corners[0]), to_f(box.corners[1]), to_f(box.corners[2]),
                                       to_f(box.corners[3]), to_f(box.corners[0])};
    draw_polyline_wire(view, outline);
}

void annotation_hit_test(const pick_ray& ray, hit_list& hits, const view_record& view) {
    const auto& s = annotation_globals();
    // After this test view is the main view, so the direction taken from it agrees with the boxes,
    // which annotation_project computes from the main view.
    if (view.view_number != view_main || !s.display) return;
    Vec3 forward, right, up;
    if (!screen_frame(view, forward, right, up)) return;
    for (const auto& g : s.groups) {
        if (s.filter && g->name != *s.filter) continue;
        for (const auto& a : g->items) {
            // Projected without the leader, so the stored range covers the box alone. An
            // annotation that is not visible is still passed on, with its flag saying so.
            const annotation_box box = annotation_project(*a, false);
            annotation_projection p;
            p.visible = box.visible;
            p.corners = box.corners;
            annotation_ray_hit(*a, ray, hits, view, false, p, forward);
        }
    }
}

std::string annotation_name(const display_object& object) {
    if (object.type != obj_annotation) return {};
    const auto& a = static_cast<const annotation&>(object);
    return a.owner ? a.owner->name : std::string();
}

// Row 0 shows the group's name and row 1 the annotation's text, with both scroll positions set
// back to the start before the window is shown.
void annotation_show_info(const display_object& object) {
    if (object.type != obj_annotation) return;
    const auto& a = static_cast<const annotation&>(object);
    pn::textwin_field_mode();
    pn::textwin_clear();
    pn::textwin_set_row(annotation_name(a), 0);
    pn::textwin_set_row(a.text, 1);
    pn::textwin_hscroll(0, false);
    pn::textwin_scroll(0);
    pn::textwin_show();
}

int annotation_toggle_display() {
    auto& s = annotation_globals();
    s.display = s.display ? 0 : 1;
    // The flag changes even when the main view has no window; only the redraw is left out.
    if (view_at(view_main).window != 0) view_update(view_at(view_main));
    return 1;
}
