// The view record: one per view window (main, plan, elevation), read by every layer that draws,
// picks or culls.
//
// Several layers read these fields (chord counts, picking, culling while loading), so they live here,
// in the lowest of them. View commands write the camera inputs (eye, target, up, sizes, clips,
// projection kind); the renderer's camera set-up derives the rest before every frame. The record is a
// plain value: full-screen and snapshot code swap copies into the view table, so nothing may keep a
// record's address across an update, and the OpenGL contexts are held as handles.
#pragma once

#include <array>
#include <cstdint>

#include "base/vec.hpp"

/// Culling planes a view can hold.
inline constexpr int view_clip_plane_max = 10;
/// Rendering contexts of a view: one per possible drawing thread.
inline constexpr int view_context_slots = 64;

/// View numbers.
enum : int { view_main = 0, view_plan = 1, view_elevation = 2 };
inline constexpr int view_table_size = 3;

/// Bits of view_record::view_flags.
namespace view_display {
inline constexpr int shaded = 0x1;
inline constexpr int plan = 0x2;
inline constexpr int elevation = 0x4;
inline constexpr int sun_north = 0x8; ///< the light direction ignores the view
} // namespace view_display

/// view_record::highlighting.
enum class view_highlight : std::uint8_t {
    none = 0,
    overlay_lines = 1, ///< window-layer lines over the kept image
    gl = 2,            ///< drawn with OpenGL
};

/// view_record::kept_image: none, kept in the window's buffers, or a handle of a saved window area.
namespace view_kept {
inline constexpr std::int64_t none = 0;
inline constexpr std::int64_t in_buffers = -1;
} // namespace view_kept

struct view_record {
    int view_number = view_main; ///< 0 main, 1 plan, 2 elevation; indexes per-view arrays
    int screen = 0;              ///< screen number of the window
    int window = 0;              ///< window-layer number of the view window
    int win_x = 0, win_y = 0;    ///< window origin in frame coordinates

    base::Vec3 eye;    ///< eye point, design units
    base::Vec3f eye_f; ///< camera: float copy of eye
    base::Vec3 target; ///< point looked at; the line of sight is target - eye
    base::Vec3f target_f;
    base::Vec3f sight_f; ///< camera: unit direction from the target towards the eye
    base::Vec3 up{0, 0, 1};
    base::Vec3 tilt; ///< tilt vector of named views

    int width = 0, height = 0; ///< client size in pixels
    double screen_dist = 1;    ///< eye-to-screen distance d in pixels
    double proj_scale = 1;     ///< camera: pixels per design unit of a parallel view; 1 in perspective
    base::Vec3 screen_centre;  ///< camera: projection centre (x, y window pixels, y down; -d)
    base::Vec3f screen_centre_f;
    /// camera: rows right, down (screen y grows downwards) and forward (towards the target)
    std::array<base::Vec3, 3> axes{};
    base::Vec3f axis3_f; ///< camera: float copy of the forward row

    int clip_planes_on = 0; ///< non-zero while the view's clip planes are in force
    int cull_count = 0;     ///< culling planes in use
    std::array<base::Vec3f, view_clip_plane_max> cull_points{};  ///< a point on each plane
    std::array<base::Vec3f, view_clip_plane_max> cull_normals{}; ///< normals into the visible space

    int draw_lock = 0;                  ///< nesting of the view commands' draw lock
    double range_tenth = 0;             ///< a tenth of half the design range's diagonal
    double near_dist = 0, far_dist = 0; ///< camera: distances along the forward row for this frame
    double near_clip = 0, far_clip = 0; ///< user clip distances along the line of sight, 0 none
    int perspective = 0;                ///< non-zero for a perspective projection
    int fix_target = 0;
    int view_flags = 0; ///< view_display bits
    /// Display quality of the view settings: above 1 (coarse or flat) halves every chord count.
    int display_quality = 0;

    base::Vec3 sun; ///< light direction
    double ambient = 0.25;
    double brightness = 1.0;
    double fog = 0;
    double stereo_focal = 0; ///< 0: the target distance
    double stereo_sep = 0;
    std::uint32_t background = 0; ///< 0xRRGGBB
    int moving = 0;               ///< the motion engine is moving the view: frames go to the back buffer
    view_highlight highlighting = view_highlight::none;
    int frame = 0;
    std::int64_t kept_image = view_kept::none;

    /// Rendering context handles: slot 0 the view's own, slot n draw thread n; 0 empty.
    std::array<int, view_context_slots> gl_contexts{};
    std::array<float, 4> sun_f{};              ///< sun as the GL light position (w 0)
    std::array<double, 16> model_matrix{};     ///< camera: model-view, OpenGL order; the left eye in stereo
    std::array<double, 16> model_view_right{}; ///< camera: the right eye's, while two eyes are drawn
    std::array<double, 16> projection{};       ///< camera: OpenGL order
};
