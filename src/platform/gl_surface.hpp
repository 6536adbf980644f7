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
//
// A stereo surface (offered only when PN_STEREO=1 is set) has front and back colour buffers for each
// eye and a depth buffer per eye. Its window shows the two front buffers side by side, each squeezed
// to half the width (left eye on the left); pen drawing on such a window does not reach the GL
// buffers.
#pragma once

#include <cstdint>

namespace platform {

/// Whether off-screen OpenGL works here (tries once). Reasons go to standard error.
bool gl_available();

/// Whether stereo surfaces are offered (PN_STEREO=1 in the environment).
bool gl_stereo_offered();

/// Colour attachments of a surface: front and back of the left eye, then of the right eye.
inline constexpr int gl_attachment(bool back, int eye) {
    return (back ? 1 : 0) + (eye == 1 ? 2 : 0);
}

/// Makes a context bound to a window's client size, with buffers for both eyes when `stereo` (and
/// stereo surfaces are offered). 0 when GL is unavailable.
int gl_create_context(int window_handle, bool stereo = false);
/// Whether the context has buffers for two eyes.
bool gl_context_stereo(int context);
/// Attaches the depth buffer of an eye (0 left, 1 right) to the current context's framebuffer; the
/// left one on a mono surface.
void gl_use_eye_depth(int context, int eye);
void gl_destroy_context(int context);
/// Makes the context current on the calling thread (0: none). Binds its framebuffer.
bool gl_make_current(int context);
/// Makes current on the calling thread a context of no window that shares the texture store, for
/// textures made while the thread's window contexts are current on other threads.
bool gl_make_shared_current();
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
