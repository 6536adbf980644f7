/*
 * Turns an object's symbology and display-set membership into recorded OpenGL state, comparing
 * most wanted values with the calling thread's draw_thread_state first. Shaded objects pass
 * through set_gl_material, which sets texture, colour, shading mode, material word, move and
 * dimming in that order and tells the caller how to go on. Wire objects pass through
 * set_gl_colour, which undoes the lighting and texturing a shaded object left behind. Cache and
 * recorder must change together: code that sends such a call directly has to update the matching
 * field or mark the move unknown.
 */
#include "pn/model/colour_words.hpp"
#include "pn/render/thread_state_access.hpp"

#include "pn/render/gl_object_state.hpp"

#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/shapes/tessellate.hpp"

using platform::gl_cap;
using platform::gl_recorder;

namespace {

/// What of the material word smooth shading uses, and flat shading (the transparency alone).
constexpr std::uint32_t smooth_word_mask =
    material_word::shininess_field | material_word::specular_field | material_word::transparency_field;
constexpr std::uint32_t flat_word_mask = material_word::transparency_field;
// Marker kept in the transparency byte while the stipple is on; every stippled transparency is
// stored as this one value.
constexpr std::uint32_t stipple_on = 0x7f;
constexpr std::array<float, 4> white{1, 1, 1, 1};
constexpr std::array<float, 4> textured_emission_colour{1, 1, 1, 1};
constexpr int display_quality_full = 0;
constexpr int display_quality_coarse = 2;

/// Views index the per-view caches; copies of a record keep their number.
int view_slot(const view_record& view) {
    // A number outside 0 to 2 falls back to slot 0, so the index stays in that range.
    return view.view_number >= 0 && view.view_number < 3 ? view.view_number : 0;
}

void set_lighting(draw_thread_state& state, gl_recorder& gl, bool on) {
    if (bool(state.lighting) == on) return;
    state.lighting = on;
    gl.enable(gl_cap::lighting, on);
}

void set_texturing(draw_thread_state& state, gl_recorder& gl, bool on) {
    if (bool(state.texturing) == on) return;
    state.texturing = on;
    gl.enable(gl_cap::texture_2d, on);
    gl.perspective_hint(on);
}

void set_generation(draw_thread_state& state, gl_recorder& gl, bool on) {
    if (bool(state.texture_generation) == on) return;
    state.texture_generation = on;
    gl.enable(gl_cap::texture_gen_s, on);
    gl.enable(gl_cap::texture_gen_t, on);
}

void set_alpha_test(draw_thread_state& state, gl_recorder& gl, bool on) {
    if (bool(state.alpha_test) == on) return;
    state.alpha_test = on;
    gl.enable(gl_cap::alpha_test, on);
}

/// Loads the eye's matrix and multiplies the move when it differs from what this view has loaded.
void set_move(const view_record& view, draw_thread_state& state, gl_recorder& gl, const dset_move* move) {
    // The transform's address is the cache key, not its contents: equal matrices in two
    // memberships still cause a reload. Null stands for the plain view matrix.
    const move_matrix* transform = move ? &move->transform : nullptr;
    const int slot = view_slot(view);
    if (loaded_move(state, slot) == transform) return;
    set_loaded_move(state, slot, transform);
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.load_matrix(view_matrix_for_eye(view, camera_globals().stereo_eyes ? state.eye : 0));
    if (transform) gl.multiply_matrix(gl_from_move(*transform));
}

/// The specular, shininess and stipple of a material word, byte by byte.
void set_material_word(draw_thread_state& state, gl_recorder& gl, std::uint32_t word) {
    const std::uint32_t kept = state.material_word;
    using namespace material_word;
    if (shininess_byte(word) != shininess_byte(kept)) gl.material_shininess(float(shininess_exponent(word)));
    if (specular(word) != specular(kept)) {
        // A specular of 51 becomes 0.2 in all three colour channels, 255 becomes 1.
        const float s = float(specular(word)) / 255.0f;
        gl.material_specular({s, s, s, 1});
    }
    // The kept word holds the stipple in place of the transparency, so that a change is seen.
    const std::uint32_t stipple = transparency(word) > transparency_opaque_max ? stipple_on : 0;
    // A transparency of 0x40 is above 0x32 and is kept as 0x7f. A following word with 0x80 also
    // maps to 0x7f, so no second enable is recorded, while one with 0x20 maps to 0 and turns the
    // stipple off.
    word = (word & ~transparency_field) | (stipple << transparency_shift);
    if (stipple != transparency(kept)) gl.enable(gl_cap::polygon_stipple, stipple != 0);
    state.material_word = word;
}

} // namespace

render_draw_hooks& render_draw_hooks_table() {
    static render_draw_hooks hooks;
    return hooks;
}

draw_pass_settings& draw_pass() {
    static draw_pass_settings settings;
    return settings;
}

platform::gl_matrix view_matrix_for_eye(const view_record& view, int eye) {
    const auto& m = eye == 1 ? view.model_view_right : view.model_matrix;
    platform::gl_matrix out{};
    for (int i = 0; i < 16; ++i)
        out[std::size_t(i)] = float(m[std::size_t(i)]);
    return out;
}

platform::gl_matrix gl_from_move(const move_matrix& m) {
    platform::gl_matrix out{};
    // Row and column swap places in the flat array: m[0][3] lands in out[12].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[std::size_t(c) * 4 + std::size_t(r)] = m[std::size_t(r)][std::size_t(c)];
    return out;
}

const dset_move* membership_move(const dset_membership* membership) {
    return membership && membership->move.moved ? &membership->move : nullptr;
}

const symbology_record& effective_symbology(const symbology_record& sym, const dset_membership* membership) {
    return membership && membership->colour_valid ? membership->override_symbology : sym;
}

material_result set_gl_material(const view_record& view, const symbology_record& object_sym,
                                const dset_membership* membership, bool flat) {
    const symbology_record& sym = effective_symbology(object_sym, membership);
    // Hidden-line collection takes the geometry through the tessellate methods; only while it is open.
    if (hidden_line_collecting()) {
        if (material_word::transparency(sym.material_word) >= transparency_invisible_min)
            return material_result::skip;
        vhl_feed_move(view, membership_move(membership));
        return material_result::tessellate;
    }
    draw_thread_state& state = draw_state();
    gl_recorder& gl = *state.gl;
    set_lighting(state, gl, true);

    texture_use texture;
    // The tests run left to right, so the hook is called only when it is set and the object has a
    // map. A false result or a zero texture id leaves the object in its own colour.
    const bool textured = tessellation_globals().texture_display && sym.texture &&
                          render_draw_hooks_table().texture &&
                          render_draw_hooks_table().texture(*sym.texture, texture) && texture.texture != 0;
    std::uint32_t colour_key = sym.colour_word;
    bool alpha = false, generation = false;
    if (textured) {
        colour_key = texture.colour_word;
        alpha = texture.key_colour;
        generation = (sym.material_word & material_sphere_map) != 0;
        set_texturing(state, gl, true);
        // Maps are told apart by address. A new map needs its own matrix, but if it shares the
        // bound image only that matrix is loaded.
        if (state.current_texture_map != sym.texture) {
            gl.matrix_mode(platform::gl_matrix_mode::texture);
            gl.load_matrix(texture.matrix);
            gl.matrix_mode(platform::gl_matrix_mode::model_view);
            // The recorder's own binding is compared as well, since the remembered image alone
            // would miss a texture bound by other code.
            if (state.current_texture_image != texture.image || gl.state().texture != texture.texture) {
                gl.bind_texture(texture.texture);
                state.current_texture_image = texture.image;
            }
            state.current_texture_map = sym.texture;
        }
        if (draw_pass().located_emission) gl.material_emission(textured_emission_colour);
    }
    const int slot = view_slot(view);
    if (state.material_colour[slot] != int(colour_key)) {
        state.material_colour[slot] = int(colour_key);
        gl.material_diffuse(textured ? texture.colour : sym.diffuse);
        gl.material_ambient(textured ? white : sym.ambient);
    }
    set_texturing(state, gl, textured);
    set_generation(state, gl, generation);
    if (generation) gl.sphere_map(true);
    set_alpha_test(state, gl, alpha);

    const bool want_flat = view.display_quality > display_quality_coarse || flat;
    // Equality means a mismatch here, because the cached flag has the opposite sense: wanting flat
    // while smooth is 1 calls for a change.
    if (want_flat == bool(state.smooth_shading)) {
        state.smooth_shading = !want_flat;
        gl.shade_model(want_flat ? platform::gl_shade::flat : platform::gl_shade::smooth);
    }
    // The mask follows the shading mode just stored, so this has to come after the shade_model
    // step.
    const std::uint32_t word = sym.material_word & (state.smooth_shading ? smooth_word_mask : flat_word_mask);
    // Transparency 0xe6 and up ends here, before the move is loaded. The texture, colour and
    // shading set so far are already in the cache, so the next object can go on from them.
    if (material_word::transparency(word) >= transparency_invisible_min) return material_result::skip;
    // At any quality but full the word is neither sent nor stored.
    if (view.display_quality == display_quality_full && word != state.material_word)
        set_material_word(state, gl, word);

    set_move(view, state, gl, membership_move(membership));

    if (camera_globals().dset_dim_state != 0) {
        // A member is dimmed by its record; an element in no display set only under "hilight".
        const int dim = membership ? int(membership->dim != 0) : int(camera_globals().dset_dim_state == 2);
        // With a dim state of 2 an object without membership gets dim 1 and light1 goes off; with
        // 1 it gets 0 and light1 is on.
        if (dim != state.dim) {
            state.dim = dim;
            gl.enable(gl_cap::light1, dim == 0);
        }
    }
    // Sphere mapping lets GL generate the coordinates, so such an object can be drawn directly;
    // other textures need coordinates from the tessellate method.
    return textured && !generation ? material_result::tessellate : material_result::draw;
}

void set_gl_colour(const view_record& view, const symbology_record& object_sym,
                   const dset_membership* membership) {
    if (view.highlighting != view_highlight::none) return;
    draw_thread_state& state = draw_state();
    gl_recorder& gl = *state.gl;
    if (!state.hidden_line_3d && view_hidden_line_active(view)) {
        // Wires of a hidden-line update (wire members, text) are drawn in the model, not in the
        // window pixels of its visible lines.
        view_load_projection(view, gl);
        state.hidden_line_3d = 1;
        // Marked unknown so that set_move below loads the model-view matrix again after the
        // projection change.
        set_loaded_move(state, view_slot(view), unknown_loaded_move());
    }
    set_lighting(state, gl, false);
    const symbology_record& sym = effective_symbology(object_sym, membership);
    std::uint32_t word = sym.colour_word;
    // The bits are added before the cache comparison, so the colour is sent again when the located
    // pass starts or ends, unless the word already had them.
    if (draw_pass().located_emission) word |= 0xfff;
    const int slot = view_slot(view);
    if (state.wire_colour[slot] != int(word)) {
        state.wire_colour[slot] = int(word);
        if ((word & colour_word::rgb_field) == 0) {
            gl.colour(black_wire_colour[0], black_wire_colour[1], black_wire_colour[2]);
        } else {
            gl.colour(std::uint8_t(colour_word::red(word)), std::uint8_t(colour_word::green(word)),
                      std::uint8_t(colour_word::blue(word)));
        }
    }
    // set_gl_material turns the alpha test and coordinate generation on only for textured objects,
    // so they are dealt with only when texturing was on.
    if (state.texturing) {
        state.texturing = 0;
        gl.enable(gl_cap::texture_2d, false);
        gl.perspective_hint(false);
        set_alpha_test(state, gl, false);
        set_generation(state, gl, false);
    }
    set_move(view, state, gl, membership_move(membership));
}

void set_gl_highlight_state(const view_record& view, int eye, const dset_membership* membership) {
    gl_recorder& gl = *draw_state().gl;
    gl.draw_buffer(platform::gl_buffer::front);
    gl.draw_eye(eye);
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.load_matrix(view_matrix_for_eye(view, eye));
    if (const dset_move* move = membership_move(membership))
        gl.multiply_matrix(gl_from_move(move->transform));
    // The loaded matrix is no longer the one the thread's cache describes.
    set_loaded_move(draw_state(), view_slot(view), unknown_loaded_move());
}

// Changes only the cache entry, no colour and no GL state. The caller must already have the
// unmoved view matrix loaded, because set_move will then skip the load for the next unmoved
// object.
void draw_state_reset_colour(const view_record& view) {
    set_loaded_move(draw_state(), view_slot(view), nullptr);
}
