// Display modes switched by key-in: hidden-line display of the shaded main view, stereo, the
// number of draw threads and the mouse's button mode; and the visible lines of a hidden-line update.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pn/render/tessellation.hpp"
#include "pn/shapes/view_record.hpp"

struct VIEWCONTEXT;

/// Calls into the application. Unset entries behave as "nothing there".
struct display_mode_hooks {
    std::function<int()> debug_keyins_on;
    /// Starts a full update of the main view.
    std::function<void()> update_main_view;
    std::function<void(int field, const std::string& text)> msg_field_set;
    /// Reads a key-in line after the prompt; false when none was given.
    std::function<bool(const std::string& prompt, std::string& line)> get_view_input;
    /// The display-set move is drawing the moving set.
    std::function<int()> dset_move_drawing;
    /// The hidden-line collection's line buffer, when the line function's user data does not give it.
    std::function<std::span<const float>()> line_buffer;
};
display_mode_hooks& display_mode_hooks_table();

/// Message fields the key-ins write.
inline constexpr int procs_prompt_field = 3;
inline constexpr int procs_count_field = 2;

/// Hidden-line display of the shaded main view on or off (from the next update).
void vhl_mode_set(int on);
/// "vhl": toggles hidden-line display when the debug key-ins are on and updates the main view.
/// Returns 1 when it did.
int vhl_toggle();
/// The visible lines of the collection: n (x, y) window pixels in the line buffer (the user data,
/// when given, is the buffer), drawn as one line strip in the object's colour.
void vhl_line_eos(VIEWCONTEXT* main_view, std::int32_t float_count, std::int32_t vertex_count,
                  const void* object, std::int16_t flags, void* user_data);

/// "stereo" and "mono": only with a stereo pixel format.
void stereo_on();
void stereo_off();
/// Switches the calling thread to the other eye: its matrix, no move loaded, its buffer.
void stereo_switch_eye(const view_record& view);

/// Gamma ramp and overlay planes of the palette extension. The layer offers no such extension, so
/// the ramp gives 0 and the clears do nothing.
int gamma_ramp_load();
void clear_overlay_planes_current();
void view_clear_overlay_planes(const view_record& view);
void views_clear_overlay_planes();

/// "procs": asks for the number of draw threads.
void procs_keyin();
/// "2button" and "3button": the left button reported as the middle one, or buttons as they are.
void mouse_2button();
void mouse_3button();
/// "vbform" does nothing.
void vbform_keyin();

/// The end-of-segment functions the frame installs on the drawing threads' contexts.
tessellation_hooks render_draw_tessellation_hooks();
