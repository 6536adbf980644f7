// Off-screen OpenGL through surfaceless EGL: each context renders into its own framebuffer object
// with a front and a back colour buffer and one depth buffer.
#include "platform/gl_surface.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// Both macros have to be defined before the GL and EGL extension headers are included, since those
// headers declare the extension prototypes only when they see them.
#define GL_GLEXT_PROTOTYPES 1
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl_recorder.hpp"
#include "platform/screen.hpp"

namespace platform {
namespace {

// A single bounding box stands for all marks, so two distant boxes also cover what lies between
// them: adding 0,0,10,10 and then 50,50,60,60 gives 0,0,60,60.
struct Area {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // x2, y2 exclusive; empty when x2 <= x1
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    void add(int ax1, int ay1, int ax2, int ay2) {
        if (ax2 <= ax1 || ay2 <= ay1) return;
        // An empty area still has corners at 0,0. Merging into it would stretch the box to the
        // origin, so the first real box replaces it outright.
        if (empty())
            *this = {ax1, ay1, ax2, ay2};
        else
            *this = {std::min(x1, ax1), std::min(y1, ay1), std::max(x2, ax2), std::max(y2, ay2)};
    }
};

// Holds plain handles and is copied freely; nothing is released when a copy goes away. The GL and
// EGL objects live until gl_destroy_context deletes them.
struct Context {
    int window = 0;
    EGLContext egl = EGL_NO_CONTEXT;
    // The index into colour is the attachment number from gl_attachment: 0 front left, 1 back
    // left, 2 front right, 3 back right. A mono surface uses only the first two.
    GLuint fbo = 0, colour[4] = {0, 0, 0, 0}, depth[2] = {0, 0};
    int width = 0, height = 0;
    // The chosen draw buffer, kept here so that it can be put back after a copy or clear has
    // switched it.
    bool back = true;
    bool stereo = false;
    int colour_count() const { return stereo ? 4 : 2; }
    int depth_count() const { return stereo ? 2 : 1; }
};

struct GlState {
    bool tried = false, ok = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext root = EGL_NO_CONTEXT; // shares textures with every context
    // Map nodes do not move, so a Context pointer survives insertions and ends only when its own
    // entry is erased.
    std::map<int, Context> contexts;
    // Keyed by window, not by context, in client coordinates with y running down.
    std::map<int, Area> gl_newer, pen_newer;
    /// The rows of the last read-back, kept for the next: a picture is read back at every present,
    /// and a new buffer of its size each time cost more than copying it.
    std::vector<std::uint32_t> read_rows;
    // Ids start at 1 because 0 means failure in gl_create_context and "no context" in
    // gl_make_current.
    int next = 1;
    // Recursive because functions holding it call others that take it again, as gl_swap does with
    // mark_gl_newer.
    std::recursive_mutex lock;
};

GlState& G() {
    static GlState state;
    return state;
}

// Callers hold the lock. The outcome of the first attempt is final: a failure is remembered and
// reported to standard error once.
bool init() {
    auto& g = G();
    if (g.tried) return g.ok;
    // Set before the work starts, so every early return below leaves ok false and later calls do
    // not try again.
    g.tried = true;
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display)
        g.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Covers both a missing extension function and a failed call, as each leaves the display
    // unset.
    if (g.display == EGL_NO_DISPLAY) {
        std::fprintf(stderr, "Panoscope: no off-screen OpenGL display\n");
        return false;
    }
    if (!eglInitialize(g.display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "Panoscope: OpenGL could not be initialised\n");
        return false;
    }
    // The surface type is given as 0 because EGL otherwise asks for configs that support windows,
    // which a surfaceless display need not have.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLint count = 0;
    // Finding no config is not fatal: a null config is what EGL takes as "no config" where the
    // driver supports that, and context creation below decides.
    if (!eglChooseConfig(g.display, attributes, &g.config, 1, &count) || count == 0) g.config = nullptr;
    const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    g.root = eglCreateContext(g.display, g.config, EGL_NO_CONTEXT, context_attributes);
    if (g.root == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "Panoscope: no OpenGL context could be made\n");
        return false;
    }
    g.ok = true;
    return true;
}

// The context must already be current. Serves both creation and resizing, and leaves the
// framebuffer bound with the chosen draw buffer selected.
void make_buffers(Context& c, int width, int height) {
    // A client area of 0 by 0 gets 1 by 1 buffers, since attachments of zero size would make the
    // framebuffer incomplete.
    c.width = std::max(1, width);
    c.height = std::max(1, height);
    // Names are generated once; a later call gives the same names new storage, whose contents are
    // undefined until something is drawn.
    if (!c.fbo) {
        glGenFramebuffers(1, &c.fbo);
        glGenRenderbuffers(c.colour_count(), c.colour);
        glGenRenderbuffers(c.depth_count(), c.depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    for (int i = 0; i < c.colour_count(); ++i) {
        glBindRenderbuffer(GL_RENDERBUFFER, c.colour[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, c.width, c.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                                  c.colour[i]);
    }
    // A framebuffer has one depth attachment, so the second eye's buffer only gets storage here
    // and is attached when that eye is drawn.
    for (int i = 0; i < c.depth_count(); ++i) {
        glBindRenderbuffer(GL_RENDERBUFFER, c.depth[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, c.width, c.height);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.depth[0]);
    glDrawBuffer(c.back ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, c.width, c.height);
}

// The pointer is good only while the lock is held and the entry exists; unknown ids, 0 included,
// give null.
Context* find(int context) {
    auto it = G().contexts.find(context);
    return it == G().contexts.end() ? nullptr : &it->second;
}

// When several contexts belong to one window, the one with the lowest id is found, as the map is
// walked in id order.
Context* context_of_window(int window) {
    for (auto& [id, c] : G().contexts)
        if (c.window == window) return &c;
    return nullptr;
}

/// One row of read-back pixels into a window's buffer, the alpha byte cleared. The rows never
/// overlap; runs of a fixed length let the compiler copy them several pixels at a time.
void copy_without_alpha(const std::uint32_t* __restrict from, std::uint32_t* __restrict to, int count) {
    // With a count of 35, two runs copy 32 pixels and the last loop copies the other 3.
    constexpr int run = 16;
    int x = 0;
    for (; x + run <= count; x += run)
        for (int k = 0; k < run; ++k)
            to[x + k] = from[x + k] & 0x00FFFFFFu;
    for (; x < count; ++x)
        to[x] = from[x] & 0x00FFFFFFu;
}

// Makes a context current for a moment; restores what was current.
struct Borrow {
    EGLContext old_context;
    bool ok;
    explicit Borrow(const Context& c) : old_context(eglGetCurrentContext()) {
        ok = eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
        if (ok) glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    }
    ~Borrow() {
        if (old_context != EGL_NO_CONTEXT && old_context != eglGetCurrentContext())
            eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, old_context);
    }
};

/// Shows a stereo surface: each eye's front buffer squeezed into its half of the window.
void show_side_by_side(const Context& c, std::span<std::uint32_t> pixels, int w, int h) {
    const int rw = std::min(w, c.width), rh = std::min(h, c.height);
    if (rw <= 0 || rh <= 0) return;
    std::vector<std::uint32_t> rows(std::size_t(c.width) * std::size_t(c.height));
    // An odd width gives the spare column to the right eye: 101 splits into 50 columns from 0 and
    // 51 from 50.
    const int half = w / 2;
    for (int eye = 0; eye < 2; ++eye) {
        {
            Borrow b(c);
            glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(false, eye)));
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        }
        const int x0 = eye == 0 ? 0 : half, span_width = eye == 0 ? half : w - half;
        for (int y = 0; y < rh; ++y) {
            // GL stores the bottom row first, so window row 0 comes from the last row read.
            const std::uint32_t* src = rows.data() + std::ptrdiff_t(c.height - 1 - y) * c.width;
            std::uint32_t* dst = pixels.data() + std::ptrdiff_t(y) * w + x0;
            for (int x = 0; x < span_width; ++x) {
                // Nearest-column sampling: a surface 200 wide shown in 100 columns takes column
                // 198 for x = 99. The product is formed in 64 bits so that it cannot overflow.
                const int from = int(std::int64_t(x) * c.width / std::max(1, span_width));
                dst[x] = src[std::min(from, c.width - 1)] & 0x00FFFFFFu;
            }
        }
    }
    mark_dirty(c.window, 0, 0, w, rh);
}

} // namespace

bool gl_available() {
    std::lock_guard guard(G().lock);
    return init();
}

// The environment is read at each call, and only the exact text "1" counts.
bool gl_stereo_offered() {
    const char* v = std::getenv("PN_STEREO");
    return v && std::strcmp(v, "1") == 0;
}

int gl_create_context(int window_handle, bool stereo) {
    std::lock_guard guard(G().lock);
    if (!init() || !window_exists(window_handle)) return 0;
    auto& g = G();
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    Context c;
    c.window = window_handle;
    // A stereo request that is not offered still succeeds, as a mono surface; gl_context_stereo
    // tells which one was made.
    c.stereo = stereo && gl_stereo_offered();
    // Sharing with the root puts every window context in one share group, which is how textures
    // reach all of them.
    c.egl = eglCreateContext(g.display, g.config, g.root, attributes);
    if (c.egl == EGL_NO_CONTEXT) return 0;
    const EGLContext old = eglGetCurrentContext();
    eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
    int w = 0, h = 0;
    client_pixels(window_handle, w, h);
    make_buffers(c, w, h);
    glClearColor(0, 0, 0, 0);
    // Fresh storage is undefined, so each eye's depth buffer is attached in turn and cleared
    // together with its front and back colours; the right eye uses attachments 2 and 3.
    for (int eye = 0; eye < c.depth_count(); ++eye) {
        const GLenum both[2] = {GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(false, eye)),
                                GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(true, eye))};
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.depth[eye]);
        glDrawBuffers(2, both);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The loop leaves the last eye's depth and two draw buffers selected; drawing has to start
    // with the left depth and one buffer.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.depth[0]);
    glDrawBuffer(c.back ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0);
    // Switches back even when nothing was current, so a thread without a context ends without one.
    eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, old);
    const int id = g.next++;
    g.contexts[id] = c;
    return id;
}

void gl_destroy_context(int context) {
    std::lock_guard guard(G().lock);
    Context* c = find(context);
    if (!c) return;
    {
        // Framebuffer names belong to this context alone, so it must be current to delete them.
        // Renderbuffers belong to the share group and would outlive the context if left.
        Borrow b(*c);
        glDeleteFramebuffers(1, &c->fbo);
        glDeleteRenderbuffers(c->colour_count(), c->colour);
        glDeleteRenderbuffers(c->depth_count(), c->depth);
    }
    // The context can still be current here, because Borrow switches back only to a real,
    // different context. EGL puts off destroying a current context, so it is released first.
    if (eglGetCurrentContext() == c->egl)
        eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(G().display, c->egl);
    G().contexts.erase(context);
    gl_execute_forget(context);
}

bool gl_make_current(int context) {
    std::lock_guard guard(G().lock);
    if (!init()) return false;
    if (context == 0) return eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    Context* c = find(context);
    if (!c || !eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->egl)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    // Applies a choice that gl_draw_buffer may have stored while the context was not current on
    // this thread.
    glDrawBuffer(c->back ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0);
    return true;
}

bool gl_make_shared_current() {
    std::lock_guard guard(G().lock);
    return init() && eglMakeCurrent(G().display, EGL_NO_SURFACE, EGL_NO_SURFACE, G().root);
}

bool gl_context_stereo(int context) {
    std::lock_guard guard(G().lock);
    const Context* c = find(context);
    return c && c->stereo;
}

// Does nothing unless the context is current on the calling thread, because the attachment changes
// whichever framebuffer is bound there.
void gl_use_eye_depth(int context, int eye) {
    std::lock_guard guard(G().lock);
    const Context* c = find(context);
    if (!c || eglGetCurrentContext() != c->egl) return;
    const GLuint depth = c->stereo && eye == 1 ? c->depth[1] : c->depth[0];
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

void gl_draw_buffer(int context, bool back) {
    std::lock_guard guard(G().lock);
    if (Context* c = find(context)) {
        // Stored even when the context is not current here; gl_make_current then applies it.
        c->back = back;
        if (eglGetCurrentContext() == c->egl)
            glDrawBuffer(back ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0);
    }
}

// Copies instead of exchanging, so the back buffer keeps its picture after a swap. The window's
// pixels are not touched yet: the mark makes a later sync_for_pen fetch them.
void gl_swap(int context) {
    std::lock_guard guard(G().lock);
    Context* c = find(context);
    if (!c) return;
    {
        Borrow b(*c);
        for (int eye = 0; eye < c->depth_count(); ++eye) {
            glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(true, eye)));
            glDrawBuffer(GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(false, eye)));
            glBlitFramebuffer(0, 0, c->width, c->height, 0, 0, c->width, c->height, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        }
        // The copy left a front buffer selected for drawing; without this the next frame would go
        // straight to the front.
        glDrawBuffer(c->back ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0);
        glFinish();
    }
    mark_gl_newer(c->window, 0, 0, c->width, c->height);
    present_soon();
}

void gl_flush(int context) {
    std::lock_guard guard(G().lock);
    Context* c = find(context);
    if (!c) return;
    {
        Borrow b(*c);
        glFinish();
    }
    // Drawing in the back buffer changes nothing visible until gl_swap, so only front drawing sets
    // the mark.
    if (!c->back) mark_gl_newer(c->window, 0, 0, c->width, c->height);
    present_soon();
}

void gl_resize(int context) {
    std::lock_guard guard(G().lock);
    Context* c = find(context);
    if (!c) return;
    int w = 0, h = 0;
    client_pixels(c->window, w, h);
    // An unchanged size returns before any storage is replaced, which keeps the colours and depth
    // values.
    if (w == c->width && h == c->height) return;
    Borrow b(*c);
    make_buffers(*c, w, h);
}

void mark_gl_newer(int window, int x1, int y1, int x2, int y2) {
    std::lock_guard guard(G().lock);
    G().gl_newer[window].add(x1, y1, x2, y2);
}

void mark_pen_newer(int window, int x1, int y1, int x2, int y2) {
    std::lock_guard guard(G().lock);
    G().pen_newer[window].add(x1, y1, x2, y2);
}

void sync_for_pen(int window) {
    std::lock_guard guard(G().lock);
    auto it = G().gl_newer.find(window);
    if (it == G().gl_newer.end() || it->second.empty()) return;
    Area a = it->second;
    // The mark is taken before the work, so it is used up even when the window turns out to have
    // no context or no pixels.
    it->second = {};
    Context* c = context_of_window(window);
    int w = 0, h = 0;
    auto pixels = client_pixels(window, w, h);
    if (!c || pixels.empty()) return;
    // The marked box is ignored for stereo, as surface columns do not match window columns once
    // squeezed; both halves are redrawn.
    if (c->stereo) {
        show_side_by_side(*c, pixels, w, h);
        return;
    }
    // Window and surface can differ in size until gl_resize runs, so the box is cut to what both
    // contain.
    a = {std::max(0, a.x1), std::max(0, a.y1), std::min({a.x2, w, c->width}), std::min({a.y2, h, c->height})};
    if (a.empty()) return;
    const int rw = a.x2 - a.x1, rh = a.y2 - a.y1;
    std::vector<std::uint32_t>& rows = G().read_rows;
    // Only ever grows; a smaller read uses the front part and leaves older pixels behind it.
    rows.resize(std::max(rows.size(), std::size_t(rw) * std::size_t(rh)));
    {
        Borrow b(*c);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Pack settings persist in the context, and a row length left from other code would space
        // the rows differently from the copy below.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // GL rows run bottom up.
        glReadPixels(a.x1, c->height - a.y2, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
    // With a surface 100 high and a box from y 10 to 30, the read starts at GL row 70; window row
    // 10 is then the last of the 20 rows read.
    for (int y = 0; y < rh; ++y)
        copy_without_alpha(rows.data() + std::ptrdiff_t(rh - 1 - y) * rw,
                           pixels.data() + std::ptrdiff_t(a.y1 + y) * w + a.x1, rw);
    mark_dirty(window, a.x1, a.y1, a.x2, a.y2);
}

void sync_for_gl(int window) {
    std::lock_guard guard(G().lock);
    auto it = G().pen_newer.find(window);
    if (it == G().pen_newer.end() || it->second.empty()) return;
    Area a = it->second;
    it->second = {};
    Context* c = context_of_window(window);
    int w = 0, h = 0;
    auto pixels = client_pixels(window, w, h);
    // On a stereo window the pen mark is dropped here without an upload.
    if (!c || pixels.empty() || c->stereo) return;
    a = {std::max(0, a.x1), std::max(0, a.y1), std::min({a.x2, w, c->height > 0 ? c->width : 0}),
         std::min({a.y2, h, c->height})};
    if (a.empty()) return;
    const int rw = a.x2 - a.x1, rh = a.y2 - a.y1;
    std::vector<std::uint32_t> rows(std::size_t(rw) * std::size_t(rh));
    for (int y = 0; y < rh; ++y) {
        const std::uint32_t* src = pixels.data() + std::ptrdiff_t(a.y1 + y) * w + a.x1;
        std::uint32_t* dst = rows.data() + std::ptrdiff_t(rh - 1 - y) * rw;
        // Window pixels carry a zero alpha byte, so it is set to opaque for the GL buffer while
        // the rows are turned bottom up.
        for (int x = 0; x < rw; ++x)
            dst[x] = src[x] | 0xFF000000u;
    }
    Borrow b(*c);
    GLint old_draw = 0;
    // Asks GL for the current draw buffer so that the upload to the front leaves the caller's
    // selection as it was.
    glGetIntegerv(GL_DRAW_BUFFER, &old_draw);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Sets the raster position directly in framebuffer pixels, untouched by the matrices and
    // viewport the program has set.
    glWindowPos2i(a.x1, c->height - a.y2);
    glDrawPixels(rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glDrawBuffer(GLenum(old_draw));
}

// Only the GL direction matters for a present: pen drawing is already in the window's buffer,
// which is the picture shown.
void sync_for_present(int window) {
    if (G().gl_newer.empty()) return;
    sync_for_pen(window);
}

} // namespace platform
