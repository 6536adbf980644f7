// The camera of a view: matrices, viewport, near and far, stereo eyes, culling planes, the light
// direction and the lights, and the tessellation view of the drawing thread.
//
// The GUI thread computes everything in view_setup_camera before a frame; draw threads only read the
// results (draw_thread_setup repeats the per-context part on their own recording context).
#pragma once

#include <array>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

namespace platform {
class gl_recorder;
}

/// Globals the camera reads, owned by other parts of the program; a test may set them.
struct camera_settings {
    int stereo_mode = 0;      ///< the user asked for stereo
    int hidden_line_mode = 0; ///< hidden-line display of the shaded main view
    std::array<float, 4> sun_angles{1, 0, 0.70710678f,
                                    0.70710678f}; ///< cos, sin horizontal; cos, sin vertical
    int ntsc_mode = 0;                            ///< 0 off, 1 video frame, 2 large video frame
    int offscreen_render_mode = 0;
    float offscreen_scale = 1;
    int dset_dim_state = 0;
    /// Off-screen tile viewport (x1, x2, y1, y2 in GL window coordinates) while rendering off screen.
    std::array<int, 4> hires_tile_viewport{};
    int stereo_eyes = 0; ///< written: this update draws two eyes
};
camera_settings& camera_globals();

/// The range of everything loaded, as the camera's near and far use it. Unset: the octree's range.
struct camera_hooks {
    bool (*model_range)(base::Vec3& low, base::Vec3& high) = nullptr;
};
void camera_set_hooks(camera_hooks hooks);

/// Orientation, matrices, near and far, viewport (on the calling thread's recorder when it has one),
/// culling planes and float copies; a perspective view's clip planes are put in force for picks (a
/// parallel view's are not). A degenerate camera leaves the previous results untouched.
void view_setup_camera(view_record& view);
/// Replaces the box low..high by the box its corners span in view coordinates (right, down, forward,
/// relative to the eye).
void view_transform_range(const view_record& view, base::Vec3& low, base::Vec3& high);
/// Culling planes of a window rectangle (pixels, y down).
void view_set_cull_planes(view_record& view, int x1, int y1, int x2, int y2);
void view_compute_sun_vector(view_record& view);
/// Lights, light model and default material on the calling thread's recorder.
void view_set_lights(const view_record& view, int unused);
/// Resets the thread's drawing state and defines its tessellation view; the library's result
/// (1 accepted, 0 refused). A model wholly behind the eye gives 0 without a warning.
int view_setup_tessellation(const view_record& view, int on_draw_thread);
/// A draw thread's set-up of its recording context for the update.
void draw_thread_setup(const view_record& view);
/// 1 and the window pixel of p when p lies inside every culling plane; 0 and (0, 0) otherwise.
int view_project_point(const view_record& view, const base::Vec3f& p, int& x, int& y);
/// A hidden-line update of the shaded main view draws its visible lines in window pixels (y down)
/// and wires with the view's own matrices; each call loads its projection (the model-view identity
/// for the pixels, the view matrix for the other) on the recorder, leaving matrix mode model-view.
void view_load_pixel_projection(const view_record& view, platform::gl_recorder& rec);
void view_load_projection(const view_record& view, platform::gl_recorder& rec);
/// The draw buffer view_render chooses (back while moving or during a buffered update).
bool view_draws_to_back(const view_record& view);
