/*
 * Switches display modes from key-ins and draws the visible lines of a hidden-line update. The
 * key-ins change shared camera globals or the draw thread count and reach the application through
 * one hook table, where an unset entry is skipped. Mode changes that alter the main view end by
 * requesting its update. The line callback and the eye switch work on the calling thread's draw
 * state instead, and return early when it has no recorder.
 */
#include "pn/model/colour_words.hpp"
#include "pn/render/thread_state_access.hpp"

#include "pn/render/display_modes.hpp"

#include <charconv>

#include "base/format.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/facet_output.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "winsys/buttons.hpp"

namespace {

void update_main() {
    if (const auto& update = display_mode_hooks_table().update_main_view) update();
}

void message(int field, const std::string& text) {
    if (const auto& set = display_mode_hooks_table().msg_field_set) set(field, text);
}

/// Reads a whole decimal number, sign allowed, nothing after it but blanks.
bool read_count(const std::string& line, long& n) {
    const char* first = line.data();
    const char* last = line.data() + line.size();
    while (first < last && *first == ' ')
        ++first;
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over here. " +4 "
    // gives 4, while "4x", a blank line or a number too large for long gives false.
    if (first < last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc{} || end == first) return false;
    for (const char* p = end; p < last; ++p)
        if (*p != ' ' && *p != '\n') return false;
    return true;
}

} // namespace

// The table is created on the first call and handed out by reference, so an entry set by a caller
// is seen by the next lookup.
display_mode_hooks& display_mode_hooks_table() {
    static display_mode_hooks hooks;
    return hooks;
}

void vhl_mode_set(int on) {
    camera_globals().hidden_line_mode = on ? 1 : 0;
}

int vhl_toggle() {
    const auto& debug = display_mode_hooks_table().debug_keyins_on;
    if (!debug || debug() == 0) return 0;
    // The mode is stored as 0 or 1, and it must change before the update is requested so that the
    // update sees it.
    vhl_mode_set(!camera_globals().hidden_line_mode);
    update_main();
    return 1;
}

void vhl_line_eos(VIEWCONTEXT*, std::int32_t float_count, std::int32_t vertex_count, const void* object,
                  std::int16_t, void* user_data) {
    draw_thread_state& state = draw_state();
    if (!state.gl || vertex_count < 1) return;
    std::span<const float> buffer;
    if (user_data)
        buffer = {static_cast<const float*>(user_data), std::size_t(std::max(float_count, 2 * vertex_count))};
    else if (const auto& hook = display_mode_hooks_table().line_buffer)
        buffer = hook();
    // Each vertex takes two floats, so 3 vertices need 6. With neither user data nor a hook the
    // span is empty and nothing is drawn.
    if (buffer.size() < 2 * std::size_t(vertex_count)) return;
    if (const auto* o = static_cast<const display_object*>(object)) {
        const symbology_record* sym = o->symbology;
        // A valid membership colour wins over the object's own symbology; with neither, the word
        // is 0, black. A null object keeps the current colour.
        if (o->membership && o->membership->colour_valid) sym = &o->membership->override_symbology;
        const int word = sym ? int(sym->colour_word & colour_word::rgb_field) : 0;
        // The last colour sent is remembered per thread, so consecutive lines of one colour send
        // it once. Word 0xFF8000 is sent as 255, 128, 0.
        if (state.wire_colour[view_main] != word) {
            state.wire_colour[view_main] = word;
            state.gl->colour(std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word));
        }
    }
    auto& gl = *state.gl;
    // The flag is cleared after loading, so later strips reuse the projection. This has to precede
    // begin, since GL allows no matrix changes inside a primitive.
    if (state.hidden_line_3d) {
        // Wires were drawn with the view's matrices since the last visible line.
        view_load_pixel_projection(view_at(view_main), gl);
        state.hidden_line_3d = 0;
    }
    gl.begin(platform::gl_primitive::line_strip);
    for (std::int32_t i = 0; i < vertex_count; ++i)
        gl.vertex2(buffer[2 * std::size_t(i)], buffer[2 * std::size_t(i) + 1]);
    gl.end();
}

void stereo_on() {
    if (!gl_caps().stereo_format || camera_globals().stereo_mode) return;
    camera_globals().stereo_mode = 1;
    stereo_display_set(1);
    update_main();
}

void stereo_off() {
    if (!gl_caps().stereo_format || !camera_globals().stereo_mode) return;
    // As in stereo_on, the mode flag is still 1 while the display is switched; it is cleared
    // before the update.
    stereo_display_set(0);
    camera_globals().stereo_mode = 0;
    update_main();
}

void stereo_switch_eye(const view_record& view) {
    draw_thread_state& state = draw_state();
    if (!state.gl) return;
    // The eye flips first because the matrix and the recorder's eye below both use the new value.
    state.eye = state.eye ? 0 : 1;
    auto& gl = *state.gl;
    gl.matrix_mode(platform::gl_matrix_mode::model_view);
    gl.load_matrix(view_matrix_for_eye(view, state.eye));
    draw_state_reset_colour(view);
    const auto& moving_set = display_mode_hooks_table().dset_move_drawing;
    // A buffered update always draws to the back; a moving view does so unless the display-set
    // move is drawing.
    const bool back = (view.moving && !(moving_set && moving_set())) || render_frame().buffered_update;
    gl.draw_buffer(back ? platform::gl_buffer::back : platform::gl_buffer::front);
    gl.draw_eye(state.eye);
}

// The layer never offers the palette extension (no gamma ramp, no overlay planes): textures and the
// ambient light carry the gamma compensation, and there are no planes to clear.
int gamma_ramp_load() {
    return 0;
}
void clear_overlay_planes_current() {}
void view_clear_overlay_planes(const view_record&) {}
void views_clear_overlay_planes() {}

void procs_keyin() {
    message(procs_prompt_field, base::format("Enter number of procs (0 - %d) ", draw_threads_max()));
    message(procs_count_field, base::format("Current = %d", draw_threads_get()));
    std::string line;
    const auto& input = display_mode_hooks_table().get_view_input;
    long n = 0;
    // The range is tested on the long, before the casts to int. Zero is accepted, and rejected
    // input leaves the thread count as it was.
    if (input && input("procs> ", line) && !line.empty() && read_count(line, n) && n >= 0 &&
        n <= draw_threads_max()) {
        message(procs_count_field, base::format("New num procs = %d", int(n)));
        draw_threads_set(int(n));
    }
    message(procs_prompt_field, " ");
}

void mouse_2button() {
    winsys::Map_left_to_middle();
}
void mouse_3button() {
    winsys::Unmap_left_button();
}
void vbform_keyin() {}

tessellation_hooks render_draw_tessellation_hooks() {
    tessellation_hooks hooks;
    hooks.facet_eos = facet_eos;
    hooks.line_eos = vhl_line_eos;
    return hooks;
}
