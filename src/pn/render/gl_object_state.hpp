// The OpenGL state of one object: material, texture, shading, move transform and wire colour.
//
// Every draw method starts here. The calling thread's draw_thread_state remembers what it last set,
// so only the calls that change something reach its recording context: a run of objects of one
// symbology costs no state calls at all. The highlight state sends wire drawing to the front buffer
// of one eye.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "base/vec.hpp"
#include "platform/gl_recorder.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/shapes/view_record.hpp"

struct symbology_record;
struct dset_membership;
struct texture_map;
struct texture_image;

/// What set_gl_material asks of the method.
enum class material_result : int {
    draw = 0,       ///< state is set: draw now
    tessellate = 1, ///< go through the tessellate method (texture coordinates or hidden lines)
    skip = 2,       ///< fully transparent: draw nothing
};

/// Transparency bytes of the material word: up to `opaque_max` drawn solid, from `invisible_min` not
/// at all, between them through the checkerboard stipple.
inline constexpr std::uint32_t transparency_opaque_max = 0x32;
inline constexpr std::uint32_t transparency_invisible_min = 0xe6;
/// Bit of the material word that asks for sphere-map texture coordinates.
inline constexpr std::uint32_t material_sphere_map = 0x1000000;
/// Wire colour of a black colour word (black lines would vanish on the default background).
inline constexpr std::array<std::uint8_t, 3> black_wire_colour{63, 63, 63};

/// The texture of a map as drawing needs it, answered by the materials module.
struct texture_use {
    std::uint32_t colour_word = 0;           ///< key of the material colour cache
    std::array<float, 4> colour{1, 1, 1, 1}; ///< diffuse colour the texture modulates
    platform::gl_matrix matrix = platform::gl_identity;
    const texture_image* image = nullptr; ///< null: the map has no loaded image
    std::uint32_t texture = 0;            ///< the shared texture store's id; 0: drawn in the object's colour
    bool key_colour = false;              ///< the image has a key colour (alpha test)
    double repeat_u = 0, repeat_v = 0;    ///< design units per repetition
};

/// Calls into higher layers. Unset entries behave as "nothing there".
struct render_draw_hooks {
    /// The texture of a map; false when it has no usable image (the object keeps its colour).
    std::function<bool(const texture_map& map, texture_use& out)> texture;
    /// A white window-layer polyline over the view (highlight mode 1); the move is applied when given.
    std::function<void(const view_record& view, std::span<const base::Vec3f> points, std::uint32_t colour,
                       const move_matrix* move)>
        overlay_polyline;
};
render_draw_hooks& render_draw_hooks_table();

/// Settings of the drawing pass that are not in the view record.
struct draw_pass_settings {
    int dset_dim_state = 0;   ///< 0 no dimming in use, else dimmed objects darken light 1
    int stereo_eyes = 0;      ///< two eyes are drawn
    int located_emission = 0; ///< the second list of located objects is drawn
    int texture_objects = 1;  ///< textures are store ids (never uploaded per object)
    /// Objects' worth of work done since the traversal last polled: a B-spline surface adds 1000, so
    /// that the next abort poll falls due right after it. The traversal adds it to its own count.
    std::atomic<int> poll_work{0};
};
draw_pass_settings& draw_pass();

/// Sets lighting, material, texture, shading and move for one shaded object. `flat` asks for flat
/// shading. The membership may be null; its override symbology replaces sym when valid.
material_result set_gl_material(const view_record& view, const symbology_record& sym,
                                const dset_membership* membership, bool flat);
/// Sets the wire colour and move for one wire object (nothing while the view highlights).
void set_gl_colour(const view_record& view, const symbology_record& sym, const dset_membership* membership);
/// Front buffer of one eye (0 left or mono, 1 right), that eye's matrix and the move, for highlights.
void set_gl_highlight_state(const view_record& view, int eye, const dset_membership* membership);
/// Records that the plain view matrix is loaded for this view (no move transform).
void draw_state_reset_colour(const view_record& view);

/// The view's model-view matrix of an eye, as the recorder takes it.
platform::gl_matrix view_matrix_for_eye(const view_record& view, int eye);
/// A row-major move transform in the recorder's column order.
platform::gl_matrix gl_from_move(const move_matrix& m);
/// The move of a membership, or null when it has none or is not moved.
const dset_move* membership_move(const dset_membership* membership);
/// The symbology an object is drawn with: the override when the membership has a valid one.
const symbology_record& effective_symbology(const symbology_record& sym, const dset_membership* membership);
