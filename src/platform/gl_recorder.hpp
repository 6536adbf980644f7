// Recording contexts: a small fixed-function drawing interface that any thread can use without a
// real OpenGL context, and its execution on the real context of a GL window.
//
// A recording context (gl_recorder) keeps the whole drawing state of one virtual context across
// frames: enables, matrices and their stacks, lights, material, viewport, scissor, clear colour, draw
// buffer, texture binding. Vertices sent between begin and end go into the batch the context records
// into, together with the state in force; consecutive runs with equal state are merged into one
// indexed run of triangles or lines, keeping each triangle's winding and its last vertex (the one
// flat shading colours it by). Nothing is allocated per strip once the batch's arrays have grown.
//
// A lit material whose ambient and diffuse colours are equal travels with the vertices instead of the
// state, so lit objects that differ only in colour share one state and one run: switching state is
// what costs most when a batch runs, and the colour per vertex lights the same.
//
// Only the thread that owns the real context executes batches (gl_execute), in the order it is given
// them, so a picture drawn by several recorders equals the one drawn by one. Draw threads only set
// state and send geometry; clears and copies are recorded by the owner's own recorder and run in
// order with its drawing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

/// Capabilities that can be switched on and off.
enum class gl_cap : std::uint8_t {
    depth_test,
    lighting,
    light0,
    light1,
    texture_2d,
    texture_gen_s,
    texture_gen_t,
    alpha_test,
    polygon_stipple,
    scissor_test,
    normalize,
    count
};

/// Primitives that begin accepts.
enum class gl_primitive : std::uint8_t { triangle_strip, triangles, line_strip, lines };

enum class gl_matrix_mode : std::uint8_t { model_view, projection, texture };
enum class gl_shade : std::uint8_t { smooth, flat };
enum class gl_depth_func : std::uint8_t { less_equal, always, less };
/// Colour buffers of a GL window.
enum class gl_buffer : std::uint8_t { front, back };

/// Bits of a clear.
namespace gl_clear_bits {
inline constexpr std::uint32_t colour = 0x1;
inline constexpr std::uint32_t depth = 0x2;
} // namespace gl_clear_bits

/// Column-major 4 x 4 matrix, as the fixed-function pipeline takes it.
using gl_matrix = std::array<float, 16>;
inline constexpr gl_matrix gl_identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct gl_light {
    std::array<float, 4> ambient{0, 0, 0, 1};
    std::array<float, 4> diffuse{0, 0, 0, 1};
    std::array<float, 4> specular{0, 0, 0, 1};
    /// In eye coordinates: transformed by the model-view matrix when it was set.
    std::array<float, 4> position{0, 0, 1, 0};
    bool operator==(const gl_light&) const = default;
};

struct gl_material {
    std::array<float, 4> ambient{0.2f, 0.2f, 0.2f, 1};
    std::array<float, 4> diffuse{0.8f, 0.8f, 0.8f, 1};
    std::array<float, 4> specular{0, 0, 0, 1};
    std::array<float, 4> emission{0, 0, 0, 1};
    float shininess = 0;
    bool operator==(const gl_material&) const = default;
};

/// Rectangle in GL window coordinates (y up from the bottom row).
struct gl_rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const gl_rect&) const = default;
};

/// Everything that a vertex run is drawn with. Plain and comparable.
struct gl_state {
    std::uint32_t enabled = 0; ///< bit per gl_cap
    gl_matrix model_view = gl_identity;
    gl_matrix projection = gl_identity;
    gl_matrix texture_matrix = gl_identity;
    gl_rect viewport;
    gl_rect scissor;
    std::array<float, 4> clear_colour{0, 0, 0, 0};
    gl_buffer draw_buffer = gl_buffer::front;
    std::uint8_t eye = 0; ///< 0 left (or the only eye), 1 right: selects colour and depth buffers
    gl_shade shade = gl_shade::smooth;
    gl_depth_func depth_func = gl_depth_func::less;
    float alpha_ref = 0; ///< alpha test passes above this
    std::array<bool, 4> colour_mask{true, true, true, true};
    float line_width = 1;
    std::array<gl_light, 2> lights{};
    std::array<float, 4> light_model_ambient{0.2f, 0.2f, 0.2f, 1};
    gl_material material;
    std::uint32_t texture = 0; ///< texture store id, 0 none
    bool sphere_map = false;   ///< texture generation mode is the sphere map (else object linear)
    bool perspective_hint_nicest = false;
    /// Lit with the material's ambient and diffuse colour taken from each vertex (gl_vertex::lit);
    /// `material.ambient` and `material.diffuse` are then unused and left at zero.
    bool material_per_vertex = false;

    bool on(gl_cap c) const { return (enabled >> unsigned(c)) & 1u; }
    bool operator==(const gl_state&) const = default;
};

/// One vertex as the executor sends it.
struct gl_vertex {
    float x, y, z;
    float nx, ny, nz;
    float s, t;
    /// The material's diffuse colour when the vertex was sent: its ambient and diffuse colour where
    /// the state has `material_per_vertex`.
    std::array<float, 4> lit;
    std::uint8_t r, g, b, a; ///< the colour, used when lighting is off
};

/// What an item of a batch does.
enum class gl_item_kind : std::uint8_t {
    triangles,          ///< indexed triangles: `first` and `count` select indices
    lines,              ///< indexed line segments
    clear,              ///< clear: `count` holds gl_clear_bits; uses the state's scissor, clear colour, masks
    copy_back_to_front, ///< colour copy of the state's scissor box (or whole window when scissor is off)
    copy_front_to_back, ///< the same copy the other way (saving the picture under a moving set)
    read_depth,         ///< depth of a rectangle into a caller's array: `first` indexes gl_batch::depth_ops
    draw_depth,         ///< depth values written back into a rectangle, colour untouched: the same
};

/// A depth read or write of a batch. The rectangle is in GL window coordinates; values run bottom row
/// first, `rect.width` to a row.
struct gl_depth_op {
    gl_rect rect;
    std::vector<std::uint32_t>* into = nullptr; ///< read: filled when the batch runs (empty when outside)
    std::size_t first = 0;                      ///< write: start in gl_batch::depth_values
};

/// A step of a batch. The indices of a triangles or lines item lie between its first and its last
/// index (the recorder appends runs in order, each numbered from its first vertex up).
struct gl_item {
    gl_item_kind kind;
    std::uint32_t state; ///< index into gl_batch::states
    std::uint32_t first;
    std::uint32_t count;
    /// Triangles or lines whose every run has one normal and one colour at all its vertices: flat and
    /// smooth shading draw them alike (under directional lights), so they keep the shade model in
    /// force rather than switch it, which costs the driver much.
    bool shade_neutral = false;
};

/// Recorded work, executed as a whole. Reusable: clear keeps the capacity.
struct gl_batch {
    std::vector<gl_vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<gl_state> states;
    std::vector<gl_item> items;
    std::vector<gl_depth_op> depth_ops;
    std::vector<std::uint32_t> depth_values;

    std::uint64_t generation = 0; ///< advanced by every clear

    void clear();
    bool empty() const { return items.empty(); }
};

/// A recording context. Not shared between threads while recording; its state persists when the
/// target batch changes. Calls between begin and end other than vertex attributes are ignored; a
/// begin while a primitive is open ends that one first.
class gl_recorder {
  public:
    /// Where the next runs go (null: drawing is dropped, state still changes).
    void record_into(gl_batch* batch);
    gl_batch* target() const { return batch_; }

    // Geometry.
    void begin(gl_primitive primitive);
    void end();
    void vertex(float x, float y, float z);
    void vertex2(float x, float y) { vertex(x, y, 0); }
    void normal(float x, float y, float z);
    void tex_coord(float s, float t) { tex_ = {s, t}; }
    void colour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

    // Transform.
    void matrix_mode(gl_matrix_mode mode) { mode_ = mode; }
    void load_matrix(const gl_matrix& m);
    void load_identity() { load_matrix(gl_identity); }
    /// current = current x m
    void multiply_matrix(const gl_matrix& m);
    void translate(float x, float y, float z);
    void ortho(double left, double right, double bottom, double top, double near, double far);
    /// Stacks of 32 (model-view) and 4 (projection, texture) entries; overflow and underflow are ignored.
    void push_matrix();
    void pop_matrix();
    void viewport(int x, int y, int width, int height);
    void scissor(int x, int y, int width, int height);

    // Enables and raster state.
    void enable(gl_cap cap, bool on);
    void shade_model(gl_shade shade);
    void depth_func(gl_depth_func f);
    void alpha_func_greater(float ref);
    void colour_mask(bool r, bool g, bool b, bool a);
    void line_width(float w);
    void perspective_hint(bool nicest);
    void sphere_map(bool on);

    // Lighting: index 0 or 1. The position is transformed by the current model-view matrix.
    void light_ambient(int light, const std::array<float, 4>& v);
    void light_diffuse(int light, const std::array<float, 4>& v);
    void light_specular(int light, const std::array<float, 4>& v);
    void light_position(int light, const std::array<float, 4>& v);
    void light_model_ambient(const std::array<float, 4>& v);
    void material_ambient(const std::array<float, 4>& v);
    void material_diffuse(const std::array<float, 4>& v);
    void material_specular(const std::array<float, 4>& v);
    void material_emission(const std::array<float, 4>& v);
    void material_shininess(float s);

    // Textures (ids from gl_texture_create).
    void bind_texture(std::uint32_t texture);

    // Pixels (owner's recorder only).
    void clear_colour(float r, float g, float b, float a);
    void draw_buffer(gl_buffer buffer);
    /// The eye whose colour buffers and depth buffer drawing, clears and copies use (stereo surfaces;
    /// a mono surface has only eye 0).
    void draw_eye(int eye);
    void clear(std::uint32_t bits);
    void copy_back_to_front();
    void copy_front_to_back();
    /// Reads the depth of a rectangle (GL window coordinates: 32-bit unsigned, 0 near, bottom row
    /// first) into `*into` when the batch runs; `into` must outlive that. A rectangle that leaves the
    /// window reads nothing (the array is emptied).
    void read_depth(const gl_rect& rect, std::vector<std::uint32_t>* into);
    /// Writes width x height depths (as read_depth gives them) into the rectangle when the batch runs,
    /// whatever the depth test, scissor and colour mask; the values are copied now. Too few values, or
    /// a rectangle that leaves the window, write nothing.
    void draw_depth(const gl_rect& rect, std::span<const std::uint32_t> depths);

    const gl_state& state() const { return state_; }
    /// Forgets everything: a new context's state.
    void reset();

  private:
    gl_matrix& current_matrix();
    void state_changed() { state_dirty_ = true; }
    template <typename T> void set_field(T& field, const T& value) {
        if (inside_ || field == value) return;
        field = value;
        state_changed();
    }
    std::uint32_t state_index();
    /// The state as a run records it: a material that can travel with the vertices is taken out.
    void recorded_state(gl_state& out) const;
    /// A vertex attribute that changes inside a run, after its first vertex, makes its item's
    /// shading matter.
    void attribute_changed();
    void emit(std::uint32_t a, std::uint32_t b);
    void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void open_item(gl_item_kind kind);
    std::uint32_t last_state_ = 0;
    std::uint64_t last_generation_ = ~std::uint64_t(0);

    gl_batch* batch_ = nullptr;
    gl_state state_;
    bool state_dirty_ = true;
    gl_matrix_mode mode_ = gl_matrix_mode::model_view;
    std::array<std::vector<gl_matrix>, 3> stacks_;
    // Current primitive.
    bool inside_ = false;
    gl_primitive primitive_ = gl_primitive::triangles;
    std::uint32_t run_start_ = 0; ///< first vertex of this begin
    std::uint32_t run_vertices_ = 0;
    std::array<float, 3> normal_{0, 0, 1};
    std::array<float, 2> tex_{0, 0};
    std::array<std::uint8_t, 4> colour_{255, 255, 255, 255};
};

/// Window rectangle (client coordinates, y down, x2 and y2 exclusive) that drawing changed.
struct gl_changed_area {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    void add(int ax1, int ay1, int ax2, int ay2);
};

/// Executes a batch on the real context (platform::gl_create_context), which must be current on the
/// calling thread. Items run in order; the real context's own state afterwards is unspecified, and the
/// next batch on it relies on it being left alone (else gl_execute_forget). Adds to `front` the area of
/// the front buffer the batch may have changed (window height `height`).
void gl_execute(int context, const gl_batch& batch, int height, gl_changed_area& front);

/// Forgets the state the batches left on a real context: for a context that is gone, or whose state
/// was changed by other calls than those of gl_execute and the window's own (draw buffer, viewport).
void gl_execute_forget(int context);

/// Sees every batch that gl_execute is given, just before it runs (for measuring tools). Empty: none.
void gl_set_execute_observer(std::function<void(const gl_batch&)> observer);

/// Waits until the current context has finished drawing.
void gl_finish();
/// Starts the drawing given to the current context so far, without waiting for it: a software
/// rasteriser begins on it only then, while the calling thread goes on giving more.
void gl_flush();

/// The shared texture store: one image for every context. Call with any context current. RGB or
/// RGBA rows, bottom row first; edges at most 4096. 0 when the image cannot be made.
std::uint32_t gl_texture_create(int width, int height, bool alpha, std::span<const std::uint8_t> pixels);
void gl_texture_delete(std::uint32_t texture);

/// Reads the front (or back) colour buffer of a context's window: 0x00RRGGBB words, rows top first.
std::vector<std::uint32_t> gl_read_colour(int context, gl_buffer buffer, int x, int y, int width, int height,
                                          int eye = 0);

/// The depth buffer of a context's window as 32-bit unsigned depths (0 near, 0xFFFFFFFF far), rows
/// top first; and writing such a rectangle back (kept images restore the depth with the colour).
/// `eye` 1 is the right eye's depth buffer of a stereo surface (a mono surface has only eye 0).
/// Nothing is read or written outside the window.
std::vector<std::uint32_t> gl_read_depth(int context, int x, int y, int width, int height, int eye = 0);
void gl_write_depth(int context, int x, int y, int width, int height, std::span<const std::uint32_t> depths,
                    int eye = 0);

/// Facts of the real OpenGL: the renderer string and the largest texture edge (0 when unknown).
struct gl_facts {
    std::string renderer;
    int max_texture_size = 0;
};
gl_facts gl_query_facts(int context);

} // namespace platform
