// Pixel formats, rendering contexts and capabilities of the view windows.
//
// At start-up the program picks one pixel format for all view windows from the formats the layer
// offers and records what the OpenGL can do in gl_caps. Each view window then gets a real context for
// the GUI thread (slot 0) and a recording context for every possible draw thread; all of them draw
// into the window's one set of buffers. Contexts are handles in view_record::gl_contexts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gl_recorder.hpp"
#include "pn/shapes/view_record.hpp"

/// Largest texture edge ever used.
inline constexpr unsigned texture_size_limit = 4096;
/// Largest texture edge before the main view's context exists.
inline constexpr unsigned texture_size_initial = 64;

struct gl_caps_record {
    int hw_double_buffer = 0;
    int double_buffer_format = 0;
    int stereo_format = 0;
    int texture_objects = 0;
    int palette_extension = 0;
    int renderer_newer = 0;
    int generic_format_only = 0; ///< option -g: generic format, no extensions
    unsigned max_texture_size = texture_size_initial;
};
gl_caps_record& gl_caps();

/// Bits of pixel_format::flags.
namespace pixel_flag {
inline constexpr std::uint32_t double_buffer = 0x1;
inline constexpr std::uint32_t stereo = 0x2;
inline constexpr std::uint32_t draw_to_window = 0x4;
inline constexpr std::uint32_t support_gdi = 0x10;
inline constexpr std::uint32_t support_opengl = 0x20;
inline constexpr std::uint32_t generic_format = 0x40;
} // namespace pixel_flag

enum class pixel_type : std::uint8_t { rgba, colour_index };
enum class pixel_layer : std::uint8_t { main_plane, overlay, underlay };

/// One format that the layer offers.
struct pixel_format {
    std::uint32_t flags = 0;
    pixel_type type = pixel_type::rgba;
    int colour_bits = 24;
    int depth_bits = 24;
    pixel_layer layer = pixel_layer::main_plane;
};

/// What the chooser saw and what it picked (format numbers count from 1; 0 none).
struct pixel_format_choice {
    int chosen = 0;
    int gdi = 0;
};

/// The formats this layer offers: none when no off-screen OpenGL can be had; otherwise a short list
/// whose first double-buffered format is the hardware one, and a stereo format when PN_STEREO=1.
std::vector<pixel_format> offered_pixel_formats();

/// Picks the formats from the list (least colour depth `display_bits`, at most 24) and fills the
/// format words of gl_caps; with no qualifying format shows "No valid pixel formats found from OpenGL
/// (out of %d)" in a note box. Returns the chosen number, 0 for none.
int gl_choose_formats(const std::vector<pixel_format>& formats, int display_bits);
/// The start-up step: chooses among offered_pixel_formats, and looks up the extension sets unless
/// generic_format_only. 0 means the program must end with exit code 1 (gl_start_failed does that).
int gl_choose_pixel_format();
/// Ends the program after a failed choice: the hook's exit with code 1.
void gl_start_failed();
/// The choice made by the last gl_choose_formats.
const pixel_format_choice& gl_format_choice();
/// The format number a view window gets.
int gl_format_for_view(int view_number);

/// Calls into the application. Unset: messages go to the status output, exit is std::exit.
struct gl_start_hooks {
    std::function<void(const std::string& text, const std::string& caption)> note_box;
    std::function<void(int code)> exit;
};
void gl_set_start_hooks(gl_start_hooks hooks);

/// Texture-object and palette extension sets: 1 when the layer provides every function of the set.
int gl_load_extensions();
int gl_load_palette_extensions();

/// Creates the real context and the recording contexts of a view's window (slots 0 to
/// draw_threads_max() - 1) and gives them their initial state. For the main view reads the largest
/// texture size. Messages through the status output on failure; the view then has no context.
void view_gl_create(view_record& view);

/// The screen window that shows a view's window-layer window (`view.window`). By default the window
/// layer's own mapping; tests that draw into bare screen windows install the identity.
void set_screen_window_lookup(int (*lookup)(int window));
int view_screen_window(const view_record& view);
/// Deletes every context of the view and empties its slots. 1 when something was deleted.
int view_gl_delete(view_record& view);
/// Gives the view's buffers the size of its window's client area (their contents are lost when the
/// size changed; nothing happens when it did not).
void view_gl_follow_size(const view_record& view);
/// Makes slot 0 of the view current on the calling thread (the GUI thread) and makes its recorder the
/// thread's recording context. False after a message when it cannot be made current.
bool gl_make_current(const view_record& view);

/// The recording context of a handle (null for 0 or a deleted handle).
platform::gl_recorder* gl_context_recorder(int handle);
/// The real context that a handle's recordings execute on (the view window's slot 0), 0 when none.
int gl_context_real(int handle);
/// Runs what the view's slot-0 recorder has recorded so far and empties its batch (GUI thread).
void gl_execute_pending(const view_record& view);

/// Executes a batch recorded elsewhere on the view's real context, in the caller's order (GUI thread).
void gl_execute_batch(const view_record& view, const platform::gl_batch& batch);
/// While the files are read the GUI thread reads, places and records, and running the main view's
/// drawing on OpenGL as well took it a third of that time. From begin to end the view's recorded
/// drawing runs on a thread of its own instead: gl_execute_pending hands it over, batch by batch in
/// order, and returns at once unless the batch before is still running. The view's real context is
/// current on that thread alone, and the GUI thread has a context that shares the textures. Any other
/// use of the view's context through this module (making it current, presenting, a batch, a resize,
/// deleting it) ends the drawing aside first. End waits for the last batch and makes the context
/// current on the GUI thread again. Begin is false, and everything runs on the GUI thread, when no
/// thread can be had or one draws aside already.
bool gl_draw_aside_begin(const view_record& view);
void gl_draw_aside_end(const view_record& view);
/// Executes what is pending, waits for OpenGL and shows the front-buffer pixels that changed.
void gl_present(const view_record& view);

/// Records a colour copy of the whole window (whatever the scissor box), back to front or front to
/// back, for both eyes while two are drawn. The recorder's state is left as found.
void record_whole_window_copy(platform::gl_recorder& rec, bool to_front);

/// Gives a recording context the initial state of a new context.
void gl_initial_state(platform::gl_recorder& rec);

/// Reads the largest texture size of the current real context into gl_caps.
void gl_query_max_texture_size(int real_context);
/// Largest power of two not above value, capped at 4096 (0 stays 0).
unsigned max_texture_size_round(unsigned value);
/// Texture edge for an image edge.
unsigned texture_size_round(unsigned size);
/// Reports the renderer once, when the palette extension is present ("GL Renderer: %s").
void gl_renderer_info(std::string_view renderer);
/// Sets renderer_newer from the version after the first blank of a renderer string.
bool renderer_version_newer(std::string_view renderer);

/// Stereo display hardware: not present here; these only keep the words consistent.
int stereo_escape(int on);
void stereo_display_set(int on);
void stereo_display_off();

/// Forgets contexts and capabilities (tests).
void gl_caps_reset();
