// OpenGL surfaces for emulated windows.
//
// A real compatibility-profile context, off screen, with a front and a back colour buffer and one
// persistent depth buffer of the window's size. Contexts may be made on any window, and on draw
// threads; textures are shared by all contexts.
//
// The window's 32-bit pixel buffer stays the one picture that is shown. Two marks keep it and the GL
// buffers in step, whole areas at a time: GL drawing sets "GL newer", and before pen drawing, a pixel
// read or a present the marked area is read back once (sync_for_pen); pen drawing sets "pen newer",
// and before GL draws over kept pixels the buffer is uploaded once (sync_for_gl).
#pragma once

#include <cstdint>

namespace platform {

/// Whether off-screen OpenGL works here (tries once). Reasons go to standard error.
bool gl_available();

/// Makes a context bound to a window's client size. 0 when GL is unavailable.
int gl_create_context(int window_handle);
void gl_destroy_context(int context);
/// Makes the context current on the calling thread (0: none). Binds its framebuffer.
bool gl_make_current(int context);
/// Draw into the back (true) or the front buffer.
void gl_draw_buffer(int context, bool back);
/// Back to front. Marks the window "GL newer".
void gl_swap(int context);
/// Marks the window "GL newer" after front-buffer drawing (glFlush done here).
void gl_flush(int context);
/// Follows a change of the window's client size (keeps the depth buffer's contents when it fits).
void gl_resize(int context);

/// The two marks; the box is client coordinates, x2 and y2 exclusive.
void mark_gl_newer(int window_handle, int x1, int y1, int x2, int y2);
void mark_pen_newer(int window_handle, int x1, int y1, int x2, int y2);
/// Reads GL output back into the pixel buffer where it is newer; cheap when it is not.
void sync_for_pen(int window_handle);
/// Uploads the pixel buffer into the GL front buffer where the pen is newer.
void sync_for_gl(int window_handle);

} // namespace platform
