// Two-dimensional drawing over the main view for the programming interface's annotations, and the
// few raw buffer operations other modules need. GUI thread, between updates.
#pragma once

/// Makes the main view current and draws into the front buffer (of the thread's eye in stereo).
/// False when the main view has no context.
bool overlay_draw_buffer();
/// Saves both matrices; alpha test and texturing off; lighting off in a shaded main view.
void overlay_begin();
/// Lighting back for a shaded main view, window projection (0..width, 0..height, depth 0..100),
/// raster origin, both matrices restored, alpha test off; runs what was drawn.
void overlay_end();
/// Lighting on or off in the calling thread's context.
void gl_lighting_enable(bool on);
/// The alpha test, switched only when the thread's record says it differs.
void gl_alpha_test_enable(bool on);
/// The main view's back buffer over its front buffer, leaving the drawing state as found.
void copy_back_to_front();
