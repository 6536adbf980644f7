#include "pn/render/draw_state.hpp"

#include <memory>

#include "pn/render/thread_state_access.hpp"

draw_thread_state& draw_state() {
    // On the heap: the record holds the facet buffer and is too large for some thread stacks' TLS.
    thread_local std::unique_ptr<draw_thread_state> state = std::make_unique<draw_thread_state>();
    return *state; // NOLINT(clang-analyzer-cplusplus.NewDelete): the analyzer loses the thread_local's
                   // lifetime; it is never freed while the thread runs
}

const move_matrix* unknown_loaded_move() {
    static const move_matrix unknown{};
    return &unknown;
}

void draw_state_use_recorder(platform::gl_recorder* recorder) {
    draw_thread_state& st = draw_state();
    if (st.gl == recorder) return;
    st.gl = recorder;
    if (!recorder) return;
    using platform::gl_cap;
    const platform::gl_state& gl = recorder->state();
    st.lighting = gl.on(gl_cap::lighting);
    st.texturing = gl.on(gl_cap::texture_2d);
    st.alpha_test = gl.on(gl_cap::alpha_test);
    st.texture_generation = gl.on(gl_cap::texture_gen_s);
    st.smooth_shading = gl.shade == platform::gl_shade::smooth;
    st.dim = !gl.on(gl_cap::light1);
    st.material_colour.fill(-1);
    st.wire_colour.fill(-1);
    st.material_word = material_word_reset;
    st.current_texture_map = nullptr;
    st.current_texture_image = nullptr;
    st.move_transform.fill(unknown_loaded_move());
}
