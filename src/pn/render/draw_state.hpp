// The drawing state of one thread: its recording context, the OpenGL state it last set, and its
// tessellation contexts.
//
// Every drawing thread (the GUI thread is thread 0) has one record in thread-local storage. Draw
// methods compare what an object needs with what the record says is set and issue only the changes;
// each frame starts by resetting the record. A draw thread's record lives for one update only.
// The thread's facet and hidden-line tessellation contexts are the ones the shared tessellate methods
// use: tessellation_thread() of pn/shapes/tessellate.hpp.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gl_recorder.hpp"
#include "pn/shapes/geometry.hpp"

struct texture_map;
struct texture_image;

/// Floats in a thread's facet output buffer.
inline constexpr int facet_buffer_floats = 6000;
/// Points a complex-shape loop buffer starts with.
inline constexpr int cshape_points_default = 500;
/// Material word after a reset: nothing set.
inline constexpr std::uint32_t material_word_reset = 0xcc000000u;

struct draw_thread_state {
    int cshape_point_capacity = cshape_points_default;
    std::array<float, facet_buffer_floats> facet_buffer{};
    int smooth_shading = 1;
    std::array<int, 3> material_colour{-1, -1, -1}; ///< by view number; -1 after a reset
    std::array<int, 3> wire_colour{-1, -1, -1};
    std::uint32_t material_word = material_word_reset;
    int dim = 0; ///< light 1 is off (object dimmed)
    int lighting = 0;
    int alpha_test = 0;
    int texturing = 0;
    int texture_generation = 0;
    const texture_map* current_texture_map = nullptr;
    const texture_image* current_texture_image = nullptr;
    int eye = 0;                                        ///< 0 left or mono, 1 right
    std::array<const move_matrix*, 3> move_transform{}; ///< null: the plain view matrix is loaded
    int thread_number = 0;
    /// Hidden-line update: the view's own projection is loaded for drawing wires (else the window-pixel
    /// one of the visible lines).
    int hidden_line_3d = 0;
    /// The move that the thread's hidden-line feeding view shows its objects under (null: none).
    const dset_move* feed_move = nullptr;
    std::array<int, 15> tag_font_words{};
    /// The thread's recording context; the GUI thread's is the view's own context.
    platform::gl_recorder* gl = nullptr;
};

/// The calling thread's record.
draw_thread_state& draw_state();
/// Makes `recorder` the calling thread's recording context. The record's view of the state (lighting,
/// texturing, shading, colours, loaded matrices) described the context it had before: when the context
/// changes it is taken afresh from the new context's own state, or what one context had set would keep
/// another from setting it (a wire drawn lit in the last material's colour).
void draw_state_use_recorder(platform::gl_recorder* recorder);
/// The calling thread's recording context (never null while a view is drawn).
inline platform::gl_recorder& gl_rec() {
    return *draw_state().gl;
}
