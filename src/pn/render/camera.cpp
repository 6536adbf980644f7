/*
 * Turns a view's eye, target and up direction into matrices, cull planes and single-float copies,
 * and sends the drawing state to the GL recorder. view_setup_camera runs the chain: axes first,
 * then the depth range measured along them, then the projection, then the cull planes. Point
 * projection and matrix reloading use what it stored in the view, so they need it to have run
 * after a camera change. Settings, hooks and the parallel near distance are shared by all views
 * through one module record.
 */
#include "pn/render/camera.hpp"

#include <cmath>

#include "pn/model/octree.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/update.hpp"
#include "vhl/hidden_lines.hpp"
#include "vhl/view_context.hpp"
#include "vhl/view_definition.hpp"

using base::Vec3;
using base::Vec3f;

namespace {

struct camera_module {
    camera_settings settings;
    camera_hooks hooks;
    // Written by near_and_far and read by build_projection straight after; the next view's setup
    // overwrites it.
    double parallel_near = 0; ///< forward distance where a parallel view's depth range starts
};

camera_module& M() {
    static camera_module m;
    return m;
}

Vec3f to_float(const Vec3& v) {
    return {float(v.x), float(v.y), float(v.z)};
}

/// Look-at from `from` towards `to`: rows s, -u, -f, eye at the origin. False when degenerate.
bool look_at(const Vec3& from, const Vec3& to, const Vec3& up, std::array<double, 16>& m,
             std::array<Vec3, 3>* axes) {
    // With the eye at (0,-10,0), the target at the origin and up along z, f is (0,1,0), s is
    // (1,0,0) and u is (0,0,-1). So u points down the screen, as pixel rows do, and the matrix
    // takes -u because GL's y points up.
    Vec3 f = to - from;
    // Exact zero tests: the eye on the target gives no f, and an up direction along the sight line
    // gives no s.
    if (f == Vec3{}) return false;
    f = base::normalized(f);
    Vec3 s = base::cross(f, up);
    if (s == Vec3{}) return false;
    s = base::normalized(s);
    Vec3 u = base::cross(f, s);
    if (u == Vec3{}) return false;
    u = base::normalized(u);
    const Vec3 rows[3] = {s, -u, -f};
    m = {};
    constexpr std::size_t column = 4; // the matrix is stored column by column
    for (std::size_t r = 0; r < 3; ++r) {
        m[0 * column + r] = rows[r].x;
        m[1 * column + r] = rows[r].y;
        m[2 * column + r] = rows[r].z;
        // Moves the eye to the origin after the rotation.
        m[3 * column + r] = -base::dot(rows[r], from);
    }
    m[15] = 1;
    if (axes) *axes = {s, u, f};
    return true;
}

platform::gl_matrix to_gl(const std::array<double, 16>& m) {
    platform::gl_matrix g{};
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = float(m[i]);
    return g;
}

// Sets the depth range from the model's box, measured along view.axes, which must already belong
// to the current eye and target.
void near_and_far(view_record& view) {
    Vec3 low, high;
    const auto range = M().hooks.model_range ? M().hooks.model_range : rtree_get_range;
    double far = 0, forward_low = 0;
    if (range(low, high)) {
        view_transform_range(view, low, high);
        far = high.z;
        forward_low = low.z;
    } else {
        // Without a model the range reaches past the target: an eye 50 away from it gives far 101.
        far = 2 * base::length(view.target - view.eye) + 1;
        forward_low = 0;
    }
    if (view.far_clip != 0 && far > view.far_clip) far = view.far_clip;
    // Near follows far at a fixed ratio, and a near clip can only push it outward. With far 2048
    // near is 2; a near clip of 5 makes it 5, while a near clip of 1 leaves it at 2.
    double near = far / 1024;
    if (view.near_clip != 0 && near < view.near_clip) near = view.near_clip;
    view.far_dist = far;
    // This may be negative: a parallel view of a model lying from -20 to 80 along the sight line
    // also shows the part behind the eye.
    view.near_dist = near;
    // The parallel depth range starts at the nearest part of the model rather than near the eye.
    M().parallel_near = view.near_clip != 0 ? view.near_clip : forward_low;
}

/// How far beyond the farthest point the perspective far plane stands, in parts of the depth range.
constexpr double perspective_far_slack = 1e-4;

// Builds the projection from near_dist, far_dist and proj_scale, which must be set first. Pixels
// become the range -1 to 1: with perspective, screen_dist 800 and width 400, a point 1 to the
// right and 4 ahead lies 200 pixels from the centre, which is the right edge.
void build_projection(view_record& view) {
    const auto& g = M().settings;
    const double d = view.screen_dist;
    double w = view.width > 0 ? view.width : 1;
    const double h = view.height > 0 ? view.height : 1;
    // The two ntsc modes project as if the main view were wider than its pixels;
    // view_set_cull_planes widens its side planes to match.
    if (view.view_number == view_main && g.ntsc_mode == 1) w = 640;
    if (view.view_number == view_main && g.ntsc_mode == 2) w = 1280;
    const double sx = 2 * view.proj_scale / w, sy = 2 * view.proj_scale / h;
    std::array<double, 16> p{};
    const double n = view.near_dist, f = view.far_dist;
    if (view.perspective) {
        p[0] = sx * d;
        p[5] = sy * d;
        // Makes the clip w equal to the forward distance, which gives the division by depth.
        p[11] = -1;
        if (f > n) {
            // The far plane stands a little beyond the farthest point: a design flat in depth lies
            // on it, and the single floats the matrices are drawn with would cut it off.
            const double pf = f + (f - n) * perspective_far_slack;
            p[10] = -(pf + n) / (pf - n);
            p[14] = -2 * pf * n / (pf - n);
        } else {
            // An empty depth range would divide by zero below, so points ahead of the eye simply
            // get depth 1.
            p[10] = -1;
        }
    } else {
        double pn = M().parallel_near;
        double pf = f;
        // A little slack so that faces lying on the range box are not cut by the depth planes.
        const double slack = std::max(1e-6, (pf - pn) * 1e-4);
        pn -= slack;
        pf += slack;
        p[0] = sx;
        p[5] = sy;
        p[10] = -2 / (pf - pn);
        p[14] = -(pf + pn) / (pf - pn);
        p[15] = 1;
    }
    if (g.offscreen_render_mode != 0) {
        // The window's centre pixel (whole pixels, as the screen centre is kept).
        const int centre_x = view.width / 2, centre_y = view.height / 2;
        // Shifts the picture when the screen centre is not the window's centre, as for a tile.
        // With width 400 and a centre at 250 instead of 200, dx is 0.25.
        const double dx = 2 * (view.screen_centre.x - centre_x) / w;
        const double dy = -2 * (view.screen_centre.y - centre_y) / h;
        for (std::size_t col = 0; col < 4; ++col) {
            // Adding a multiple of the w row moves x by dx after the division, so the same step
            // serves both perspective and parallel views.
            p[col * 4 + 0] += dx * p[col * 4 + 3];
            p[col * 4 + 1] += dy * p[col * 4 + 3];
        }
    }
    view.projection = p;
}

void set_viewport(const view_record& view, platform::gl_recorder& rec) {
    const auto& g = M().settings;
    if (g.offscreen_render_mode != 0) {
        const auto& t = g.hires_tile_viewport;
        // The tile is kept as first and last x, then first and last y, both ends included: 0, 255,
        // 0, 127 gives 256 x 128.
        rec.viewport(t[0], t[2], t[1] - t[0] + 1, t[3] - t[2] + 1);
    } else {
        rec.viewport(0, 0, view.width, view.height);
    }
}

void load_matrices(const view_record& view, platform::gl_recorder& rec) {
    rec.matrix_mode(platform::gl_matrix_mode::projection);
    rec.load_matrix(to_gl(view.projection));
    rec.matrix_mode(platform::gl_matrix_mode::model_view);
    rec.load_matrix(to_gl(view.model_matrix));
}

} // namespace

camera_settings& camera_globals() {
    return M().settings;
}

void camera_set_hooks(camera_hooks hooks) {
    M().hooks = hooks;
}

bool view_draws_to_back(const view_record& view) {
    return view.moving != 0 || render_frame().buffered_update != 0;
}

// The view is not written until the degenerate cases have returned, so a bad eye, target or up
// leaves its previous camera in place.
void view_setup_camera(view_record& view) {
    auto& g = M().settings;
    const bool shaded = (view.view_flags & view_display::shaded) != 0;
    g.stereo_eyes = g.stereo_mode && view.view_number == view_main && shaded && !g.hidden_line_mode ? 1 : 0;

    std::array<double, 16> model{};
    std::array<Vec3, 3> axes{};
    if (!look_at(view.eye, view.target, view.up, model, &axes)) return;
    std::array<double, 16> right{};
    if (g.stereo_eyes) {
        const Vec3 sight = view.target - view.eye;
        Vec3 focus = view.target;
        if (view.stereo_focal != 0) focus = view.eye + base::normalized(sight) * view.stereo_focal;
        // Each eye moves half the separation sideways, and both look at the same focus point. The
        // view's axes stay those of the middle eye.
        const Vec3 offset = base::normalized(base::cross(sight, view.up)) * (view.stereo_sep / 2);
        if (!look_at(view.eye - offset, focus, view.up, model, nullptr)) return;
        if (!look_at(view.eye + offset, focus, view.up, right, nullptr)) return;
    }
    double scale = 1;
    if (!view.perspective) {
        const double distance = base::length(view.target - view.eye);
        if (distance == 0) return;
        // Pixels per model unit, chosen so that the target plane has the same size as in
        // perspective: screen_dist 800 at distance 400 gives 2.
        scale = view.screen_dist / distance;
    }
    view.axes = axes;
    view.model_matrix = model;
    if (g.stereo_eyes) view.model_view_right = right;
    // Offscreen rendering keeps the centre already in the view, since build_projection shifts the
    // picture by it.
    if (g.offscreen_render_mode == 0) {
        const int centre_x = view.width / 2, centre_y = view.height / 2;
        view.screen_centre = {double(centre_x), double(centre_y), -double(view.screen_dist)};
    }
    near_and_far(view);
    view.proj_scale = float(scale);
    build_projection(view);

    if (platform::gl_recorder* rec = draw_state().gl) {
        load_matrices(view, *rec);
        set_viewport(view, *rec);
    }
    // Needs the axes, screen centre, scale and clip distances set above.
    view_set_cull_planes(view, 0, 0, view.width, view.height);
    // Picks in a perspective view keep only what lies inside its planes and beyond its near clip.
    view.clip_planes_on = view.perspective ? 1 : 0;
    view.eye_f = to_float(view.eye);
    view.screen_centre_f = to_float(view.screen_centre);
    view.target_f = to_float(view.target);
    // Points from the target back to the eye, opposite to axes[2]; view_compute_sun_vector starts
    // from it.
    view.sight_f = to_float(base::normalized(view.eye - view.target));
    view.axis3_f = to_float(axes[2]);
}

void view_transform_range(const view_record& view, Vec3& low, Vec3& high) {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    // The bits of c pick the corner: 5 takes high x, low y and high z. All eight are needed
    // because a turned box may have its extremes at any of them. The result is right, down and
    // forward from the eye, without perspective division.
    for (int c = 0; c < 8; ++c) {
        const Vec3 corner{c & 4 ? high.x : low.x, c & 2 ? high.y : low.y, c & 1 ? high.z : low.z};
        const Vec3 q = corner - view.eye;
        const Vec3 v{base::dot(q, view.axes[0]), base::dot(q, view.axes[1]), base::dot(q, view.axes[2])};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v[i]);
            hi[i] = std::max(hi[i], v[i]);
        }
    }
    low = lo;
    high = hi;
}

// Fills the planes that bound a pixel rectangle, with normals pointing inward, so a point inside
// gives a dot product of at least 0 with each.
void view_set_cull_planes(view_record& view, int x1, int y1, int x2, int y2) {
    Vec3 v = base::normalized(view.target - view.eye);
    if (v == Vec3{}) v = {0, 1, 0};
    double xs[4] = {double(x1), double(x1), double(x2), double(x2)};
    // The corners run top left, bottom left, bottom right, top right. This order decides the sign
    // of the cross products below; reversing it would turn the normals outward.
    const double ys[4] = {double(y1), double(y2), double(y2), double(y1)};
    const int ntsc = M().settings.ntsc_mode;
    if (view.view_number == view_main && (ntsc == 1 || ntsc == 2)) {
        // A 512 pixel view projected as 640 shows 64 more on each side, and a 1024 pixel view
        // projected as 1280 shows 128 more.
        const double grow = ntsc == 1 ? 64 : 128;
        xs[0] -= grow;
        xs[1] -= grow;
        xs[2] += grow;
        xs[3] += grow;
    }
    const Vec3& s = view.axes[0];
    const Vec3& u = view.axes[1];
    const Vec3& f = view.axes[2];
    const double cx = view.screen_centre.x, cy = view.screen_centre.y, d = -view.screen_centre.z;
    Vec3 corner[4];
    for (int i = 0; i < 4; ++i)
        corner[i] = s * (xs[i] - cx) + u * (ys[i] - cy) + f * d;
    int count = 0;
    if (view.perspective) {
        for (int i = 0; i < 4; ++i) {
            const Vec3 e = corner[(i + 1) % 4] - corner[i];
            // The side planes of a perspective view all pass through the eye.
            view.cull_points[std::size_t(i)] = to_float(view.eye);
            view.cull_normals[std::size_t(i)] = to_float(base::cross(e, corner[i]));
        }
    } else {
        const double scale = view.proj_scale != 0 ? view.proj_scale : 1;
        Vec3 p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = view.eye + corner[i] / scale;
        for (int i = 0; i < 4; ++i) {
            const Vec3 e = p[(i + 1) % 4] - p[i];
            view.cull_points[std::size_t(i)] = to_float(p[i]);
            view.cull_normals[std::size_t(i)] = to_float(base::cross(e, v));
        }
    }
    count = 4;
    // Near and far planes are added only when the view's own clip distance is the one in force, so
    // the count runs from 4 to 6.
    if (view.near_clip != 0 && view.near_clip == view.near_dist) {
        view.cull_points[std::size_t(count)] = to_float(view.eye + v * view.near_dist);
        view.cull_normals[std::size_t(count)] = to_float(v);
        ++count;
    }
    if (view.far_clip != 0 && view.far_clip == view.far_dist) {
        view.cull_points[std::size_t(count)] = to_float(view.eye + v * view.far_dist);
        view.cull_normals[std::size_t(count)] = to_float(-v);
        ++count;
    }
    view.cull_count = count;
}

// Gives 1 and the pixel of a point, or 0 with x and y at 0 when a cull plane excludes it.
int view_project_point(const view_record& view, const Vec3f& p, int& x, int& y) {
    x = y = 0;
    for (int i = 0; i < view.cull_count; ++i) {
        const Vec3f q = p - view.cull_points[std::size_t(i)];
        // Written as a negated comparison so that a point with NaN coordinates is refused too.
        if (!(base::dot(q, view.cull_normals[std::size_t(i)]) >= 0)) return 0;
    }
    const Vec3f q = p - view.eye_f;
    const Vec3f s = to_float(view.axes[0]), u = to_float(view.axes[1]), f = to_float(view.axes[2]);
    float h = base::dot(q, s), k = base::dot(q, u);
    if (view.perspective) {
        const float z = base::dot(q, f);
        const float d = -view.screen_centre_f.z;
        if (z != 0) {
            // With h 1, z 8 and d 800 the offset is 100 pixels, so a centre at 200 gives x 300;
            // fractions are cut off, not rounded.
            h = h * d / z;
            k = k * d / z;
        } else {
            // A point at the eye gives 0 against the side planes and can get this far; it goes to
            // the screen centre.
            h = k = 0;
        }
    } else {
        h *= view.proj_scale;
        k *= view.proj_scale;
    }
    x = int(float(view.screen_centre.x) + h);
    y = int(float(view.screen_centre.y) + k);
    return 1;
}

void view_load_pixel_projection(const view_record& view, platform::gl_recorder& rec) {
    rec.matrix_mode(platform::gl_matrix_mode::projection);
    rec.load_identity();
    // Puts the origin at the top left with y downward, one unit to a pixel.
    rec.ortho(0, view.width, view.height, 0, 0, 1);
    rec.matrix_mode(platform::gl_matrix_mode::model_view);
    rec.load_identity();
    // The usual GL offset that keeps whole-number coordinates away from pixel boundaries.
    rec.translate(0.375f, 0.375f, 0);
}

// Puts the stored camera matrices back, for instance after the pixel projection; nothing is
// recomputed.
void view_load_projection(const view_record& view, platform::gl_recorder& rec) {
    load_matrices(view, rec);
}

void view_compute_sun_vector(view_record& view) {
    const auto& a = M().settings.sun_angles;
    const float ch = a[0], sh = a[1], cv = a[2], sv = a[3];
    float lx = 0, ly = 0, lz = 0;
    if (view.view_flags & view_display::sun_north) {
        // The sun stays fixed to the model here; below it follows the viewer.
        lx = -cv * sh;
        ly = cv * ch;
        lz = sv;
    } else {
        const Vec3f e = view.sight_f;
        // Turns the direction to the eye about z, then lifts it. With a level view, m is 1 and e.z
        // is 0, so cv 0.8 and sv 0.6 give a horizontal part of 0.8 and a height of 0.6.
        lx = e.x * ch - e.y * sh;
        ly = e.y * ch + e.x * sh;
        const float m = std::sqrt(lx * lx + ly * ly);
        lz = e.z * cv + sv * m;
        // Seen straight from above or below there is no horizontal part to scale, and dividing by
        // m would fail.
        if (m != 0) {
            const float k = cv - e.z * sv / m;
            lx *= k;
            ly *= k;
        }
    }
    view.sun = {lx, ly, lz};
    // The zero w makes GL treat the sun as a direction, not a place.
    view.sun_f = {lx, ly, lz, 0};
}

void view_set_lights(const view_record& view, int) {
    platform::gl_recorder* rp = draw_state().gl;
    if (!rp) return;
    platform::gl_recorder& rec = *rp;
    using platform::gl_cap;
    const auto& g = M().settings;
    rec.enable(gl_cap::texture_gen_s, false);
    rec.enable(gl_cap::texture_gen_t, false);
    rec.enable(gl_cap::alpha_test, false);
    rec.enable(gl_cap::texture_2d, false);
    rec.perspective_hint(false);
    // Thickens lines by the picture's scale so that they keep their proportion in offscreen
    // output.
    rec.line_width(g.offscreen_render_mode != 0 ? g.offscreen_scale : 1);
    const bool shaded = (view.view_flags & view_display::shaded) != 0;
    const bool hidden_lines = g.hidden_line_mode && view.view_number == view_main;
    if (!shaded || hidden_lines) {
        rec.enable(gl_cap::depth_test, false);
        rec.enable(gl_cap::lighting, false);
        rec.shade_model(platform::gl_shade::flat);
        rec.colour(255, 255, 255);
        // Hidden lines are drawn in pixel coordinates, so this replaces the camera matrices loaded
        // before.
        if (shaded && hidden_lines) view_load_pixel_projection(view, rec);
        return;
    }
    rec.enable(gl_cap::depth_test, true);
    rec.enable(gl_cap::lighting, true);
    rec.shade_model(platform::gl_shade::smooth);
    rec.enable(gl_cap::polygon_stipple, false);
    float b = float(view.brightness);
    if (g.dset_dim_state != 0) {
        b /= 3;
        // The two lights add up to 1.5: brightness 0.9 leaves 0.3 for light 0 and gives 1.2 to
        // light 1, which stays off when this returns.
        const float i = 1.5f - b;
        rec.light_ambient(1, {0, 0, 0, 1});
        rec.light_diffuse(1, {i, i, i, 1});
        rec.light_specular(1, {i, i, i, 1});
        rec.light_position(1, view.sun_f);
    }
    rec.enable(gl_cap::light1, false);
    float a = float(view.ambient);
    // Raises ambient values between 0 and 1; 0.2 becomes about 0.38.
    if (gl_caps().palette_extension == 0) a = std::pow(a, 0.6f);
    rec.light_model_ambient({b * a, b * a, b * a, 1});
    rec.light_ambient(0, {0, 0, 0, 1});
    rec.light_diffuse(0, {b, b, b, 1});
    rec.light_specular(0, {b, b, b, 1});
    // GL takes a light position through the current model-view matrix, so the camera matrices must
    // be loaded before this call.
    rec.light_position(0, view.sun_f);
    rec.enable(gl_cap::light0, true);
    rec.material_shininess(0);
    rec.material_specular({0, 0, 0, 1});
    rec.material_diffuse({1, 1, 1, 1});
    rec.material_ambient({1, 1, 1, 1});
}

void draw_thread_setup(const view_record& view) {
    platform::gl_recorder* rp = draw_state().gl;
    if (!rp) return;
    platform::gl_recorder& rec = *rp;
    // Must come before view_set_lights, which places the sun through these matrices and may
    // replace them with the pixel projection.
    load_matrices(view, rec);
    set_viewport(view, rec);
    rec.draw_buffer(view_draws_to_back(view) ? platform::gl_buffer::back : platform::gl_buffer::front);
    rec.draw_eye(0);
    view_set_lights(view, 1);
    view_setup_tessellation(view, 1);
    // Mode 2 also confines drawing to the print rectangle; the other modes leave the scissor test
    // as it stands.
    if (M().settings.offscreen_render_mode == 2) {
        const auto& s = render_frame().print_scissor;
        rec.scissor(s[0], s[1], s[2], s[3]);
        rec.enable(platform::gl_cap::scissor_test, true);
    }
}
