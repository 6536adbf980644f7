/*
 * Brackets two-dimensional drawing over the main view and switches a few OpenGL states for the
 * calling thread. A caller selects the front buffer with overlay_draw_buffer and draws between
 * overlay_begin and overlay_end; the end call then runs and flushes what was drawn. The switches
 * write both the GL state and the thread's draw_state record, and the two must stay in step
 * because gl_alpha_test_enable decides from the record alone.
 */
#include "pn/render/thread_state_access.hpp"

#include "pn/render/overlay_drawing.hpp"

#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"

using platform::gl_cap;

namespace {

/// The depth range of the window projection that annotations draw in.
constexpr double overlay_depth = 100;

bool main_shaded() {
    return (view_at(view_main).view_flags & view_display::shaded) != 0;
}

} // namespace

bool overlay_draw_buffer() {
    if (!gl_make_current(view_at(view_main))) return false;
    draw_state().gl->draw_buffer(platform::gl_buffer::front);
    return true;
}

void overlay_begin() {
    draw_thread_state& state = draw_state();
    if (!state.gl) return;
    auto& gl = *state.gl;
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.push_matrix();
    gl.matrix_mode(platform::gl_matrix_mode::projection);
    gl.push_matrix();
    // The model-view stack is left selected, so the caller's transforms do not touch the
    // projection.
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.enable(gl_cap::alpha_test, false);
    gl.enable(gl_cap::texture_2d, false);
    state.alpha_test = state.texturing = 0;
    if (main_shaded()) {
        gl.enable(gl_cap::lighting, false);
        state.lighting = 0;
    }
}

void overlay_end() {
    draw_thread_state& state = draw_state();
    if (!state.gl) return;
    auto& gl = *state.gl;
    const view_record& view = view_at(view_main);
    // The shaded flag is read afresh, not remembered from overlay_begin, so it must not change
    // between the two calls.
    if (main_shaded()) {
        gl.enable(gl_cap::lighting, true);
        state.lighting = 1;
    }
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.load_identity();
    gl.matrix_mode(platform::gl_matrix_mode::projection);
    gl.load_identity();
    gl.ortho(0, view.width, 0, view.height, 0, overlay_depth);
    // The projection stack is still selected here, so it is popped first, then the model-view
    // stack, matching the two pushes.
    gl.pop_matrix();
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.pop_matrix();
    gl.enable(gl_cap::alpha_test, false);
    state.alpha_test = 0;
    gl_execute_pending(view);
    gl_flush_view(view);
}

void gl_lighting_enable(bool on) {
    draw_thread_state& state = draw_state();
    if (!state.gl) return;
    state.gl->enable(gl_cap::lighting, on);
    state.lighting = on;
}

void gl_alpha_test_enable(bool on) {
    draw_thread_state& state = draw_state();
    if (!state.gl || bool(state.alpha_test) == on) return;
    state.alpha_test = on;
    state.gl->enable(gl_cap::alpha_test, on);
}

void copy_back_to_front() {
    const view_record& view = view_at(view_main);
    if (!gl_make_current(view)) return;
    // The whole window, whatever scissor box is in force; the state is put back as found.
    record_whole_window_copy(*draw_state().gl, true);
    gl_execute_pending(view);
    gl_flush_view(view);
}
