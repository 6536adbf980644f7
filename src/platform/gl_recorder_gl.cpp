// The execution side of the recording contexts: batches run on the real OpenGL context, the shared
// texture store and pixel reads.
#include <algorithm>
#include <map>
#include <mutex>

// Replays recorded batches on the current OpenGL context and handles textures, pixel reads and
// depth writes around them. gl_execute walks a batch's items in order, sends the difference
// between each item's state and the one in force, then draws, clears, copies or moves depth. The
// state in force is remembered per context between batches, so a helper that alters it has to put
// it back, or the next comparison starts from wrong facts. Textures go by ids that a locked store
// turns into GL names when a state is applied. Front and back are colour attachments of a
// framebuffer object, not GL_FRONT and GL_BACK.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl_recorder.hpp"
#include "platform/gl_surface.hpp"

namespace platform {
namespace {

// The renderbuffer on this attachment is the one whose size is taken as the window's size.
constexpr GLenum front_attachment = GL_COLOR_ATTACHMENT0;

GLenum attachment(gl_buffer b, int eye = 0) {
    // The attachment enumerants are consecutive, so the index from gl_attachment can simply be
    // added to the first.
    return GLenum(GL_COLOR_ATTACHMENT0 + gl_attachment(b == gl_buffer::back, eye));
}

struct TextureStore {
    // Guards both the map and the counter.
    std::mutex lock;
    std::map<std::uint32_t, GLuint> names;
    // Starts at 1 because id 0 means no texture in gl_state.
    std::uint32_t next = 1;
};

TextureStore& textures() {
    static TextureStore store;
    return store;
}

// An id that is unknown, deleted or 0 gives name 0, so binding it selects GL's default texture
// instead of failing.
GLuint texture_name(std::uint32_t id) {
    auto& t = textures();
    std::lock_guard guard(t.lock);
    auto it = t.names.find(id);
    return it == t.names.end() ? 0 : it->second;
}

GLenum cap_enum(gl_cap c) {
    switch (c) {
    case gl_cap::depth_test:
        return GL_DEPTH_TEST;
    case gl_cap::lighting:
        return GL_LIGHTING;
    case gl_cap::light0:
        return GL_LIGHT0;
    case gl_cap::light1:
        return GL_LIGHT1;
    case gl_cap::texture_2d:
        return GL_TEXTURE_2D;
    case gl_cap::texture_gen_s:
        return GL_TEXTURE_GEN_S;
    case gl_cap::texture_gen_t:
        return GL_TEXTURE_GEN_T;
    case gl_cap::alpha_test:
        return GL_ALPHA_TEST;
    case gl_cap::polygon_stipple:
        return GL_POLYGON_STIPPLE;
    case gl_cap::scissor_test:
        return GL_SCISSOR_TEST;
    case gl_cap::normalize:
        return GL_NORMALIZE;
    case gl_cap::count:
        // Not a capability but the bound of the loop in apply_state, which stops before it.
        break;
    }
    return GL_NONE;
}

GLenum depth_enum(gl_depth_func f) {
    switch (f) {
    case gl_depth_func::less_equal:
        return GL_LEQUAL;
    case gl_depth_func::always:
        return GL_ALWAYS;
    case gl_depth_func::less:
        // Shares the return below, so a value outside the enum also ends as GL_LESS.
        break;
    }
    return GL_LESS;
}

// The checkerboard that is the only transparency: rows alternate 0xAAAAAAAA and 0x55555555.
void set_checkerboard_stipple() {
    GLubyte pattern[128];
    // A row is 32 bits, exactly 4 bytes, so the unpack alignments of 1 and 4 used in this file
    // both read the pattern without padding.
    for (int row = 0; row < 32; ++row)
        for (int b = 0; b < 4; ++b)
            pattern[row * 4 + b] = row % 2 == 0 ? 0xAA : 0x55;
    glPolygonStipple(pattern);
}

/// The material calls that turn `have` into `want`. A colour per vertex is the tracked ambient and
/// diffuse colour; once it is off again, the state's own ambient and diffuse are set afresh.
void apply_material(const gl_state& want, const gl_state& have, bool all) {
    const auto& m = want.material;
    const auto& h = have.material;
    // Tracking has to be switched before the colours are set: while GL_COLOR_MATERIAL is on, the
    // current colour owns ambient and diffuse, and glMaterialfv calls for them have no lasting
    // effect.
    if (all || want.material_per_vertex != have.material_per_vertex) {
        if (want.material_per_vertex)
            glEnable(GL_COLOR_MATERIAL);
        else
            glDisable(GL_COLOR_MATERIAL);
    }
    if (!want.material_per_vertex) {
        // After tracking, GL holds the last colour it tracked while `have` still says zero. A
        // wanted ambient of zero would compare equal and be skipped, leaving that vertex colour in
        // the material, so both are sent without comparing.
        const bool afresh = all || have.material_per_vertex;
        if (afresh || m.ambient != h.ambient) glMaterialfv(GL_FRONT, GL_AMBIENT, m.ambient.data());
        if (afresh || m.diffuse != h.diffuse) glMaterialfv(GL_FRONT, GL_DIFFUSE, m.diffuse.data());
    }
    if (all || m.specular != h.specular) glMaterialfv(GL_FRONT, GL_SPECULAR, m.specular.data());
    if (all || m.emission != h.emission) glMaterialfv(GL_FRONT, GL_EMISSION, m.emission.data());
    if (all || m.shininess != h.shininess) glMaterialf(GL_FRONT, GL_SHININESS, m.shininess);
}

/// Issues the calls that turn `have` into `want`; everything when `all`.
void apply_state(const gl_state& want, const gl_state& have, bool all) {
    for (int c = 0; c < int(gl_cap::count); ++c) {
        const auto cap = gl_cap(c);
        // With `all` set the contents of `have` don't matter; gl_execute then passes the wanted
        // state for both.
        if (all || want.on(cap) != have.on(cap)) {
            if (want.on(cap))
                glEnable(cap_enum(cap));
            else
                glDisable(cap_enum(cap));
        }
    }
    // The eye counts as well as the buffer, since each pair of them maps to its own attachment
    // index.
    if (all || want.draw_buffer != have.draw_buffer || want.eye != have.eye)
        glDrawBuffer(attachment(want.draw_buffer, want.eye));
    if (all || !(want.viewport == have.viewport))
        glViewport(want.viewport.x, want.viewport.y, want.viewport.width, want.viewport.height);
    if (all || !(want.scissor == have.scissor))
        glScissor(want.scissor.x, want.scissor.y, want.scissor.width, want.scissor.height);
    if (all || want.clear_colour != have.clear_colour)
        glClearColor(want.clear_colour[0], want.clear_colour[1], want.clear_colour[2], want.clear_colour[3]);
    if (all || want.shade != have.shade) glShadeModel(want.shade == gl_shade::flat ? GL_FLAT : GL_SMOOTH);
    if (all || want.depth_func != have.depth_func) glDepthFunc(depth_enum(want.depth_func));
    if (all || want.alpha_ref != have.alpha_ref) glAlphaFunc(GL_GREATER, want.alpha_ref);
    if (all || want.colour_mask != have.colour_mask)
        glColorMask(want.colour_mask[0], want.colour_mask[1], want.colour_mask[2], want.colour_mask[3]);
    if (all || want.line_width != have.line_width) glLineWidth(want.line_width);
    if (all || want.perspective_hint_nicest != have.perspective_hint_nicest)
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, want.perspective_hint_nicest ? GL_NICEST : GL_DONT_CARE);
    if (all || want.light_model_ambient != have.light_model_ambient)
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, want.light_model_ambient.data());
    apply_material(want, have, all);
    if (all || want.sphere_map != have.sphere_map) {
        const GLint mode = want.sphere_map ? GL_SPHERE_MAP : GL_OBJECT_LINEAR;
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
    }
    // The id is resolved when the state is applied, not when it was recorded, and equal ids skip
    // the lookup and its lock.
    if (all || want.texture != have.texture) glBindTexture(GL_TEXTURE_2D, texture_name(want.texture));
    // Light positions are kept in eye coordinates: set them under an identity model-view.
    const bool lights_changed = all || !(want.lights == have.lights);
    glMatrixMode(GL_MODELVIEW);
    // GL multiplies a light position by the model-view matrix in force at the call. The recorder
    // has already done that, so without the identity the position would be transformed twice.
    if (lights_changed) {
        glLoadIdentity();
        // Both lights are sent again even if one field of one light differs; lights_changed
        // compares them as a pair.
        for (int i = 0; i < 2; ++i) {
            const auto& l = want.lights[std::size_t(i)];
            const GLenum light = GLenum(GL_LIGHT0 + i);
            glLightfv(light, GL_AMBIENT, l.ambient.data());
            glLightfv(light, GL_DIFFUSE, l.diffuse.data());
            glLightfv(light, GL_SPECULAR, l.specular.data());
            glLightfv(light, GL_POSITION, l.position.data());
        }
    }
    // Setting the lights has overwritten the model-view matrix with the identity, so it must be
    // loaded again then, even if it equals the previous one.
    if (lights_changed || want.model_view != have.model_view) glLoadMatrixf(want.model_view.data());
    if (all || want.projection != have.projection) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(want.projection.data());
    }
    if (all || want.texture_matrix != have.texture_matrix) {
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(want.texture_matrix.data());
    }
    glMatrixMode(GL_MODELVIEW);
}

/// Whether vertices of one normal and one colour light alike wherever they are: lighting is off, or
/// every light that is on is directional.
bool shading_is_free(const gl_state& s) {
    // With lighting off, the vertex colour is used as it stands and no light direction enters into
    // it.
    if (!s.on(gl_cap::lighting)) return true;
    // A position whose fourth component is 0 is a direction, the same at every point. A light that
    // is switched off may be positional without spoiling the result.
    return (!s.on(gl_cap::light0) || s.lights[0].position[3] == 0) &&
           (!s.on(gl_cap::light1) || s.lights[1].position[3] == 0);
}

/// The window area (y down) that drawing with this state can reach.
void add_reach(const gl_state& s, int height, gl_changed_area& front) {
    // The caller tracks changes of the front buffer alone, so drawing to the back adds nothing.
    if (s.draw_buffer != gl_buffer::front) return;
    gl_rect r = s.viewport;
    // The reach is the overlap of viewport and scissor. Viewport {0, 0, 400, 300} and scissor
    // {100, 50, 500, 100} give x 100 to 400 and y 50 to 150, so r = {100, 50, 300, 100}. If they
    // don't overlap, width or height comes out zero or negative, which gl_changed_area::empty
    // counts as empty.
    if (s.on(gl_cap::scissor_test)) {
        const int x1 = std::max(r.x, s.scissor.x), y1 = std::max(r.y, s.scissor.y);
        const int x2 = std::min(r.x + r.width, s.scissor.x + s.scissor.width);
        const int y2 = std::min(r.y + r.height, s.scissor.y + s.scissor.height);
        r = {x1, y1, x2 - x1, y2 - y1};
    }
    // Turns y up into y down: with height 300, rows 50 to 150 from the bottom become 150 to 250
    // from the top.
    front.add(r.x, height - (r.y + r.height), r.x + r.width, height - r.y);
}

// `bits` is the item's count field, which holds gl_clear_bits for a clear. They are mapped one by
// one because their values are not GL's own.
void clear_item(const gl_state& s, std::uint32_t bits, int height, gl_changed_area& front) {
    GLbitfield mask = 0;
    if (bits & gl_clear_bits::colour) mask |= GL_COLOR_BUFFER_BIT;
    if (bits & gl_clear_bits::depth) mask |= GL_DEPTH_BUFFER_BIT;
    glClear(mask);
    // A clear of depth alone changes no visible pixel, so it adds no area.
    if (!(bits & gl_clear_bits::colour) || s.draw_buffer != gl_buffer::front) return;
    // glClear obeys the scissor but not the viewport, so add_reach would report too little here.
    // Without a scissor the whole window changes; its width is not known at this point, and 1 <<
    // 20 serves as a right edge beyond it.
    if (s.on(gl_cap::scissor_test))
        front.add(s.scissor.x, height - (s.scissor.y + s.scissor.height), s.scissor.x + s.scissor.width,
                  height - s.scissor.y);
    else
        front.add(0, 0, 1 << 20, height);
}

/// Size of the current context's window buffers.
void buffer_size(int& width, int& height) {
    // w and h start at 0, so if the queries fail the window counts as 0 x 0 and inside_window
    // rejects every rectangle. The window's framebuffer must be bound when this is called.
    GLint name = 0, old = 0, w = 0, h = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, front_attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    // A renderbuffer has to be bound to be asked its size; the earlier binding is put back
    // afterwards.
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &old);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(old));
    width = w;
    height = h;
}

bool inside_window(int x, int y, int width, int height, int window_width, int window_height) {
    // The sums are taken in 64 bits because x + width can overflow an int. A rectangle may touch
    // the edge: x 90 and width 10 fit a window 100 wide, x 91 does not.
    return width > 0 && height > 0 && x >= 0 && y >= 0 && std::int64_t(x) + width <= window_width &&
           std::int64_t(y) + height <= window_height;
}

// Depth reads and writes leave the drawing state as the batch's state has it.
void read_depth_item(const gl_depth_op& op) {
    if (!op.into) return;
    // Emptied before any check, so a rectangle outside the window leaves an empty array and not
    // the values of an earlier read.
    op.into->clear();
    int ww = 0, wh = 0;
    buffer_size(ww, wh);
    const gl_rect& r = op.rect;
    if (!inside_window(r.x, r.y, r.width, r.height, ww, wh)) return;
    op.into->resize(std::size_t(r.width) * std::size_t(r.height));
    // Rows of 32-bit values without gaps. The depth comes from the eye buffer attached at the
    // moment, which gl_execute has chosen from the item's state.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(r.x, r.y, r.width, r.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, op.into->data());
}

void draw_depth_item(const gl_state& s, const gl_depth_op& op, const gl_batch& batch) {
    int ww = 0, wh = 0;
    buffer_size(ww, wh);
    const gl_rect& r = op.rect;
    // A negative side would wrap to a huge number here, but inside_window refuses it before `need`
    // is used.
    const std::size_t need = std::size_t(r.width) * std::size_t(r.height);
    if (!inside_window(r.x, r.y, r.width, r.height, ww, wh) || op.first + need > batch.depth_values.size())
        return;
    // glDrawPixels makes fragments that pass through the usual per-fragment steps, so whatever
    // could drop them or write colour is turned off. The depth test has to be on, since GL writes
    // no depth while it is disabled; GL_ALWAYS then lets every value through.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Sets the raster position straight in window coordinates, past matrices and viewport, so
    // neither needs changing.
    glWindowPos2i(r.x, r.y);
    glDrawPixels(r.width, r.height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 batch.depth_values.data() + op.first);
    // Put back from `s`, which gl_execute has just applied, so no slow queries of GL are needed
    // and the remembered state stays true.
    glColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    glDepthFunc(depth_enum(s.depth_func));
    if (!s.on(gl_cap::depth_test)) glDisable(GL_DEPTH_TEST);
    if (s.on(gl_cap::scissor_test)) glEnable(GL_SCISSOR_TEST);
    if (s.on(gl_cap::alpha_test)) glEnable(GL_ALPHA_TEST);
    if (s.on(gl_cap::texture_2d)) glEnable(GL_TEXTURE_2D);
}

// A blit touches none of the drawing state that later batches rely on.
void copy_item(const gl_state& s, bool to_front, int height, gl_changed_area& front) {
    // The width is not known here, so 1 << 16 stands in for it; the blit writes nothing beyond the
    // buffer's edge.
    gl_rect r{0, 0, 1 << 16, height};
    if (s.on(gl_cap::scissor_test)) r = s.scissor;
    const bool scissor_on = s.on(gl_cap::scissor_test);
    // The scissor box is already the blit's rectangle, so the test itself is not needed during the
    // copy.
    if (scissor_on) glDisable(GL_SCISSOR_TEST);
    glReadBuffer(attachment(to_front ? gl_buffer::back : gl_buffer::front, s.eye));
    glDrawBuffer(attachment(to_front ? gl_buffer::front : gl_buffer::back, s.eye));
    glBlitFramebuffer(r.x, r.y, r.x + r.width, r.y + r.height, r.x, r.y, r.x + r.width, r.y + r.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The draw buffer belongs to the remembered state and must be restored. The read buffer does
    // not: copies and gl_read_colour each select their own before reading.
    glDrawBuffer(attachment(s.draw_buffer, s.eye));
    if (scissor_on) glEnable(GL_SCISSOR_TEST);
    // A copy to the back leaves the visible picture as it was.
    if (to_front) front.add(r.x, height - (r.y + r.height), r.x + r.width, height - r.y);
}

/// Draws a triangles or lines item. Its vertex range is given to the driver, which would otherwise
/// scan the indices for it: a run's indices grow from its first vertex to its last, so the item's
/// first and last index bound all of them.
void draw_item(const gl_batch& batch, const gl_item& item) {
    // An empty item has no first or last index to look at. The sum is made in std::size_t so that
    // a large `first` does not wrap in 32 bits and pass the check.
    if (item.count == 0 || std::size_t(item.first) + item.count > batch.indices.size()) return;
    const std::uint32_t* indices = batch.indices.data() + item.first;
    // Indices 4 5 6 6 5 7 give low 4 and high 7. GL requires every index to lie in that range, so
    // the recorder's order of runs is a precondition.
    const std::uint32_t low = indices[0], high = indices[item.count - 1];
    if (low > high || high >= batch.vertices.size()) return;
    glDrawRangeElements(item.kind == gl_item_kind::triangles ? GL_TRIANGLES : GL_LINES, low, high,
                        GLsizei(item.count), GL_UNSIGNED_INT, indices);
}

/// What each real context's drawing state is after the last batch it ran, so that the next batch
/// changes only what differs: every change makes the driver validate its state again.
struct AppliedStates {
    // Guards the map. States are copied in and out under it, so no reference to an entry outlives
    // the lock.
    std::mutex lock;
    std::map<int, gl_state> by_context;
};

AppliedStates& applied_states() {
    static AppliedStates states;
    return states;
}

// Copies the entry and leaves it in the map, despite the name. False means that nothing is known
// of this context and the next batch must set everything.
bool take_applied_state(int context, gl_state& out) {
    auto& a = applied_states();
    std::lock_guard guard(a.lock);
    auto it = a.by_context.find(context);
    if (it == a.by_context.end()) return false;
    out = it->second;
    return true;
}

void keep_applied_state(int context, const gl_state& state) {
    auto& a = applied_states();
    std::lock_guard guard(a.lock);
    a.by_context[context] = state;
}

// Has no lock of its own, so the observer is to be set while no batch is executing.
std::function<void(const gl_batch&)>& execute_observer() {
    static std::function<void(const gl_batch&)> observer;
    return observer;
}

} // namespace

void gl_set_execute_observer(std::function<void(const gl_batch&)> observer) {
    execute_observer() = std::move(observer);
}

// `have` points at the state the context is in and moves along with the items. It starts as the
// remembered state, or null for a context without one, and is stored again at the end.
void gl_execute(int context, const gl_batch& batch, int height, gl_changed_area& front) {
    // Comes before the check for an empty batch, so the observer sees empty batches too.
    if (const auto& observe = execute_observer()) observe(batch);
    if (batch.items.empty()) return;
    // The state the last batch left, except what the window's own calls set between batches: the
    // draw buffer, the viewport and the eye's depth buffer.
    gl_state known;
    const bool state_known = take_applied_state(context, known);
    if (!state_known) {
        // Fixed for the context's life.
        set_checkerboard_stipple();
        // Chosen before any state can enable GL_COLOR_MATERIAL, so that the tracking acts on the
        // same face and colours as apply_material.
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // May be null for a batch of clears, copies or depth items. Draw items are then refused in
    // draw_item, since no index is below a vertex count of 0.
    const gl_vertex* v = batch.vertices.data();
    const auto stride = GLsizei(sizeof(gl_vertex));
    if (v) {
        glVertexPointer(3, GL_FLOAT, stride, &v->x);
        glNormalPointer(GL_FLOAT, stride, &v->nx);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->s);
    }
    // The colour array is the lit colours while the material travels with the vertices.
    bool colours_lit = false;
    // Matches colours_lit being false; the pointer and the flag have to change together.
    if (v) glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v->r);
    const gl_state* have = state_known ? &known : nullptr;
    bool first = true;
    // Copies of states that keep the shade model in force, two so that one can be compared with the
    // other.
    std::array<gl_state, 2> kept_shade;
    // `have` may point at the copy made last, so the next one goes into the other slot; a single
    // slot would be overwritten while it is still being compared.
    std::size_t next_kept = 0;
    for (const gl_item& item : batch.items) {
        // Skipped before anything is applied, so `have` still describes the context.
        if (item.state >= batch.states.size()) continue;
        const gl_state* wanted = &batch.states[item.state];
        // If flat is in force and a neutral item asks for smooth, the copy asks for flat, and
        // apply_state finds no difference in the shade model. The batch itself is const and stays
        // as recorded.
        if (item.shade_neutral && have && wanted->shade != have->shade && shading_is_free(*wanted)) {
            gl_state& copy = kept_shade[next_kept];
            next_kept ^= 1;
            copy = *wanted;
            copy.shade = have->shade;
            wanted = &copy;
        }
        const gl_state& want = *wanted;
        // Comparing addresses is enough to skip the work for consecutive items that share a state
        // index.
        if (first || have != &want) {
            // The first item attaches its eye's depth whatever is remembered, because
            // gl_read_depth and gl_write_depth leave the left eye's attached. Testing `first`
            // first also keeps a null `have` from being read.
            if (first || want.eye != have->eye) gl_use_eye_depth(context, want.eye);
            // The window's own calls may have changed these two since the last batch, so the
            // remembered values can't be relied on. With no remembered state, apply_state sends
            // them anyway.
            if (first && have) {
                glDrawBuffer(attachment(want.draw_buffer, want.eye));
                glViewport(want.viewport.x, want.viewport.y, want.viewport.width, want.viewport.height);
            }
            first = false;
            apply_state(want, have ? *have : want, have == nullptr);
            // With a material per vertex the colour array feeds the tracked ambient and diffuse as
            // four floats; otherwise it is the plain colour in four bytes.
            if (v && want.material_per_vertex != colours_lit) {
                colours_lit = want.material_per_vertex;
                if (colours_lit)
                    glColorPointer(4, GL_FLOAT, stride, v->lit.data());
                else
                    glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v->r);
            }
        }
        // Holds for each kind of item, since copies and depth writes restore what they changed
        // before returning.
        have = &want;
        switch (item.kind) {
        case gl_item_kind::triangles:
        case gl_item_kind::lines:
            draw_item(batch, item);
            // The area is an upper bound: the whole viewport and scissor overlap is added, however
            // little of it the triangles cover.
            add_reach(want, height, front);
            break;
        case gl_item_kind::clear:
            clear_item(want, item.count, height, front);
            break;
        case gl_item_kind::copy_back_to_front:
            copy_item(want, true, height, front);
            break;
        case gl_item_kind::copy_front_to_back:
            copy_item(want, false, height, front);
            break;
        case gl_item_kind::read_depth:
            if (item.first < batch.depth_ops.size()) read_depth_item(batch.depth_ops[item.first]);
            break;
        case gl_item_kind::draw_depth:
            if (item.first < batch.depth_ops.size())
                draw_depth_item(want, batch.depth_ops[item.first], batch);
            break;
        }
    }
    // Leaves later drawing on this context from reading the batch's arrays, which may be cleared
    // or freed by then.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Stored as a copy, since `have` points into the batch or at a local. It stays null if no
    // state was known and no item had a valid one, and the next batch then sets everything.
    if (have) keep_applied_state(context, *have);
}

// The next batch on this context number sends its full state again, the stipple and colour
// tracking setup included.
void gl_execute_forget(int context) {
    auto& a = applied_states();
    std::lock_guard guard(a.lock);
    a.by_context.erase(context);
}

void gl_finish() {
    glFinish();
}

void gl_flush() {
    glFlush();
}

std::uint32_t gl_texture_create(int width, int height, bool alpha, std::span<const std::uint8_t> pixels) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return 0;
    // Tightly packed rows: a 3 x 2 image needs 18 bytes as RGB and 24 as RGBA. Longer input is
    // accepted and the rest ignored.
    const std::size_t need = std::size_t(width) * std::size_t(height) * (alpha ? 4u : 3u);
    if (pixels.size() < need) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return 0;
    // The binding is part of the remembered state of the context, so it is read here and restored
    // after the upload.
    GLint old = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &old);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // RGB rows need not be a multiple of 4 bytes long: 3 pixels take 9, and GL's default alignment
    // of 4 would skip 3 more after each row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, width, height, 0, alpha ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(old));
    // Other contexts see the image only once it is complete.
    glFinish();
    auto& t = textures();
    std::lock_guard guard(t.lock);
    // Ids count up and freed ones are not handed out again, unlike GL names, so an id in a
    // remembered state does not come to mean another image.
    const std::uint32_t id = t.next++;
    t.names[id] = name;
    return id;
}

void gl_texture_delete(std::uint32_t texture) {
    auto& t = textures();
    GLuint name = 0;
    {
        // The id leaves the map before the GL name is deleted, so a later lookup gets 0 and not a
        // dead name. An unknown or already deleted id ends here without effect.
        std::lock_guard guard(t.lock);
        auto it = t.names.find(texture);
        if (it == t.names.end()) return;
        name = it->second;
        t.names.erase(it);
    }
    glDeleteTextures(1, &name);
}

std::vector<std::uint32_t> gl_read_depth(int context, int x, int y, int width, int height, int eye) {
    std::vector<std::uint32_t> out;
    // The context stays current on the calling thread afterwards. An empty result stands for
    // failure as well as for a rectangle outside the window.
    if (!gl_make_current(context)) return out;
    int ww = 0, wh = 0;
    buffer_size(ww, wh);
    if (!inside_window(x, y, width, height, ww, wh)) return out;
    std::vector<std::uint32_t> rows(std::size_t(width) * std::size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Each batch attaches the depth of its own eye again, so the left one can stay attached here.
    gl_use_eye_depth(context, eye);
    // y counts from the top and GL from the bottom: in a window 600 high, y 10 and height 20 start
    // at row 570.
    glReadPixels(x, wh - y - height, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, rows.data());
    gl_use_eye_depth(context, 0);
    out.resize(rows.size());
    // GL delivers the bottom row first, so the rows are reversed: with height 3, output row 0
    // comes from row 2.
    for (int row = 0; row < height; ++row)
        std::copy_n(rows.data() + std::size_t(height - 1 - row) * std::size_t(width), width,
                    out.data() + std::size_t(row) * std::size_t(width));
    return out;
}

void gl_write_depth(int context, int x, int y, int width, int height, std::span<const std::uint32_t> depths,
                    int eye) {
    if (!gl_make_current(context)) return;
    int ww = 0, wh = 0;
    buffer_size(ww, wh);
    if (!inside_window(x, y, width, height, ww, wh) ||
        depths.size() < std::size_t(width) * std::size_t(height))
        return;
    std::vector<std::uint32_t> rows(std::size_t(width) * std::size_t(height));
    // The rows are turned bottom first, as glDrawPixels takes them; the caller's span is left
    // untouched.
    for (int row = 0; row < height; ++row)
        std::copy_n(depths.data() + std::size_t(row) * std::size_t(width), width,
                    rows.data() + std::size_t(height - 1 - row) * std::size_t(width));
    // Depth only: colour writes off, the depth test passing everything, no scissor.
    GLboolean mask[4];
    // No gl_state is at hand here, so the current values are asked from GL. Restoring them keeps
    // what gl_execute remembers of this context true.
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST), scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint func = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_SCISSOR_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The lower left corner of the rectangle, with y turned from top-down to bottom-up.
    glWindowPos2i(x, wh - y - height);
    // The eye's depth buffer has to be attached before the pixels are drawn; the left one is
    // attached again after them.
    gl_use_eye_depth(context, eye);
    glDrawPixels(width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, rows.data());
    gl_use_eye_depth(context, 0);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glDepthFunc(GLenum(func));
    // Both switches were forced one way above, so each needs undoing only if it stood the other
    // way.
    if (!depth_test) glDisable(GL_DEPTH_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

std::vector<std::uint32_t> gl_read_colour(int context, gl_buffer buffer, int x, int y, int width, int height,
                                          int eye) {
    std::vector<std::uint32_t> out;
    if (width <= 0 || height <= 0 || !gl_make_current(context)) return out;
    // Receives the name of the renderbuffer in its first element, not a size; the height is
    // queried from that renderbuffer below.
    GLint dims[2] = {};
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, front_attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, dims);
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4u);
    GLint rb = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    GLint window_height = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(dims[0]));
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &window_height);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(rb));
    // Not restored, since the read buffer is no part of gl_state.
    glReadBuffer(attachment(buffer, eye));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, window_height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    out.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            // Reverses the rows as it goes: with width 4 and height 3, row 0 and column 1 lie at
            // byte (2 * 4 + 1) * 4 = 36.
            const std::uint8_t* p =
                &rgba[(std::size_t(height - 1 - row) * std::size_t(width) + std::size_t(col)) * 4];
            // Bytes 12 34 56 (hex) become 0x00123456; the alpha byte is dropped.
            out[std::size_t(row) * std::size_t(width) + std::size_t(col)] =
                (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
    return out;
}

gl_facts gl_query_facts(int context) {
    gl_facts f;
    if (!gl_make_current(context)) return f;
    // glGetString returns null on an error, and the renderer then stays empty.
    if (const GLubyte* r = glGetString(GL_RENDERER)) f.renderer = reinterpret_cast<const char*>(r);
    // Stays 0, meaning unknown, if the query fails. The value is the driver's limit;
    // gl_texture_create keeps its own of 4096.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    f.max_texture_size = size;
    return f;
}

} // namespace platform
