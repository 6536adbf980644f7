// The recording side of the recording contexts: state, matrices and merged indexed runs. No OpenGL.
#include <algorithm>
#include <cmath>

#include "platform/gl_recorder.hpp"

namespace platform {
namespace {

constexpr std::size_t model_view_stack_depth = 32;
constexpr std::size_t other_stack_depth = 4;

gl_matrix multiply(const gl_matrix& a, const gl_matrix& b) {
    gl_matrix c{};
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k)
                sum += double(a[k * 4 + row]) * double(b[col * 4 + k]);
            c[col * 4 + row] = float(sum);
        }
    return c;
}

std::array<float, 4> transform(const gl_matrix& m, const std::array<float, 4>& v) {
    std::array<float, 4> r{};
    for (std::size_t row = 0; row < 4; ++row) {
        double sum = 0;
        for (std::size_t k = 0; k < 4; ++k)
            sum += double(m[k * 4 + row]) * double(v[k]);
        r[row] = float(sum);
    }
    return r;
}

} // namespace

void gl_changed_area::add(int ax1, int ay1, int ax2, int ay2) {
    if (ax2 <= ax1 || ay2 <= ay1) return;
    if (empty()) {
        *this = {ax1, ay1, ax2, ay2};
        return;
    }
    x1 = std::min(x1, ax1);
    y1 = std::min(y1, ay1);
    x2 = std::max(x2, ax2);
    y2 = std::max(y2, ay2);
}

void gl_batch::clear() {
    vertices.clear();
    indices.clear();
    states.clear();
    items.clear();
    depth_ops.clear();
    depth_values.clear();
    ++generation;
}

void gl_recorder::record_into(gl_batch* batch) {
    if (inside_) end();
    batch_ = batch;
    state_dirty_ = true;
}

void gl_recorder::reset() {
    gl_batch* keep = batch_;
    *this = gl_recorder{};
    batch_ = keep;
}

void gl_recorder::recorded_state(gl_state& out) const {
    out = state_;
    if (state_.on(gl_cap::lighting) && state_.material.ambient == state_.material.diffuse) {
        out.material_per_vertex = true;
        out.material.ambient = {};
        out.material.diffuse = {};
    }
}

std::uint32_t gl_recorder::state_index() {
    auto& states = batch_->states;
    if (!state_dirty_ && last_generation_ == batch_->generation && last_state_ < states.size())
        return last_state_;
    gl_state recorded;
    recorded_state(recorded);
    if (states.empty() || !(states.back() == recorded)) states.push_back(recorded);
    last_state_ = std::uint32_t(states.size() - 1);
    last_generation_ = batch_->generation;
    state_dirty_ = false;
    return last_state_;
}

void gl_recorder::open_item(gl_item_kind kind) {
    const std::uint32_t state = state_index();
    auto& items = batch_->items;
    const auto next_index = std::uint32_t(batch_->indices.size());
    if (!items.empty()) {
        const gl_item& last = items.back();
        if (last.kind == kind && last.state == state && last.first + last.count == next_index) return;
    }
    items.push_back({kind, state, next_index, 0, true});
}

void gl_recorder::attribute_changed() {
    if (inside_ && batch_ && run_vertices_ > 0 && !batch_->items.empty())
        batch_->items.back().shade_neutral = false;
}

void gl_recorder::normal(float x, float y, float z) {
    const std::array<float, 3> n{x, y, z};
    if (n == normal_) return;
    normal_ = n;
    attribute_changed();
}

void gl_recorder::colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::array<std::uint8_t, 4> c{r, g, b, 255};
    if (c == colour_) return;
    colour_ = c;
    attribute_changed();
}

void gl_recorder::begin(gl_primitive primitive) {
    // A primitive left open (its drawer was stopped by a fault) ends here.
    if (inside_) end();
    inside_ = true;
    primitive_ = primitive;
    run_vertices_ = 0;
    if (!batch_) return;
    run_start_ = std::uint32_t(batch_->vertices.size());
    const bool lines = primitive == gl_primitive::line_strip || primitive == gl_primitive::lines;
    open_item(lines ? gl_item_kind::lines : gl_item_kind::triangles);
}

void gl_recorder::end() {
    inside_ = false;
}

void gl_recorder::emit(std::uint32_t a, std::uint32_t b) {
    auto& ix = batch_->indices;
    ix.push_back(a);
    ix.push_back(b);
    batch_->items.back().count += 2;
}

void gl_recorder::emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    auto& ix = batch_->indices;
    ix.push_back(a);
    ix.push_back(b);
    ix.push_back(c);
    batch_->items.back().count += 3;
}

void gl_recorder::vertex(float x, float y, float z) {
    if (!inside_ || !batch_) return;
    batch_->vertices.push_back({x, y, z, normal_[0], normal_[1], normal_[2], tex_[0], tex_[1],
                                state_.material.diffuse, colour_[0], colour_[1], colour_[2], 255});
    const std::uint32_t n = ++run_vertices_;
    const std::uint32_t s = run_start_;
    switch (primitive_) {
    case gl_primitive::triangle_strip:
        if (n >= 3) {
            // Odd triangles swap their first two corners, as a strip does, so every triangle keeps
            // the strip's winding and ends on the vertex that flat shading takes its colour from.
            const std::uint32_t i = n - 3;
            if (i % 2 == 0)
                emit(s + i, s + i + 1, s + i + 2);
            else
                emit(s + i + 1, s + i, s + i + 2);
        }
        break;
    case gl_primitive::triangles:
        if (n % 3 == 0) emit(s + n - 3, s + n - 2, s + n - 1);
        break;
    case gl_primitive::line_strip:
        if (n >= 2) emit(s + n - 2, s + n - 1);
        break;
    case gl_primitive::lines:
        if (n % 2 == 0) emit(s + n - 2, s + n - 1);
        break;
    }
}

gl_matrix& gl_recorder::current_matrix() {
    switch (mode_) {
    case gl_matrix_mode::projection:
        return state_.projection;
    case gl_matrix_mode::texture:
        return state_.texture_matrix;
    case gl_matrix_mode::model_view:
        break;
    }
    return state_.model_view;
}

void gl_recorder::load_matrix(const gl_matrix& m) {
    if (inside_) return;
    current_matrix() = m;
    state_changed();
}

void gl_recorder::multiply_matrix(const gl_matrix& m) {
    if (inside_) return;
    gl_matrix& c = current_matrix();
    c = multiply(c, m);
    state_changed();
}

void gl_recorder::translate(float x, float y, float z) {
    gl_matrix t = gl_identity;
    t[12] = x;
    t[13] = y;
    t[14] = z;
    multiply_matrix(t);
}

void gl_recorder::ortho(double l, double r, double b, double t, double n, double f) {
    if (r == l || t == b || f == n) return;
    gl_matrix m{};
    m[0] = float(2 / (r - l));
    m[5] = float(2 / (t - b));
    m[10] = float(-2 / (f - n));
    m[12] = float(-(r + l) / (r - l));
    m[13] = float(-(t + b) / (t - b));
    m[14] = float(-(f + n) / (f - n));
    m[15] = 1;
    multiply_matrix(m);
}

void gl_recorder::push_matrix() {
    if (inside_) return;
    auto& stack = stacks_[std::size_t(mode_)];
    const std::size_t depth =
        mode_ == gl_matrix_mode::model_view ? model_view_stack_depth : other_stack_depth;
    if (stack.size() + 1 >= depth) return;
    stack.push_back(current_matrix());
}

void gl_recorder::pop_matrix() {
    if (inside_) return;
    auto& stack = stacks_[std::size_t(mode_)];
    if (stack.empty()) return;
    current_matrix() = stack.back();
    stack.pop_back();
    state_changed();
}

void gl_recorder::viewport(int x, int y, int width, int height) {
    if (inside_ || width < 0 || height < 0) return;
    state_.viewport = {x, y, width, height};
    state_changed();
}

void gl_recorder::scissor(int x, int y, int width, int height) {
    if (inside_ || width < 0 || height < 0) return;
    state_.scissor = {x, y, width, height};
    state_changed();
}

void gl_recorder::enable(gl_cap cap, bool on) {
    if (inside_ || cap >= gl_cap::count) return;
    const std::uint32_t bit = 1u << unsigned(cap);
    const std::uint32_t next = on ? (state_.enabled | bit) : (state_.enabled & ~bit);
    if (next == state_.enabled) return;
    state_.enabled = next;
    state_changed();
}

void gl_recorder::shade_model(gl_shade shade) {
    set_field(state_.shade, shade);
}
void gl_recorder::depth_func(gl_depth_func f) {
    set_field(state_.depth_func, f);
}
void gl_recorder::alpha_func_greater(float ref) {
    set_field(state_.alpha_ref, ref);
}
void gl_recorder::colour_mask(bool r, bool g, bool b, bool a) {
    set_field(state_.colour_mask, (std::array<bool, 4>{r, g, b, a}));
}
void gl_recorder::line_width(float w) {
    if (!(w > 0)) return;
    set_field(state_.line_width, w);
}
void gl_recorder::perspective_hint(bool nicest) {
    set_field(state_.perspective_hint_nicest, nicest);
}
void gl_recorder::sphere_map(bool on) {
    set_field(state_.sphere_map, on);
}
void gl_recorder::light_model_ambient(const std::array<float, 4>& v) {
    set_field(state_.light_model_ambient, v);
}
void gl_recorder::material_ambient(const std::array<float, 4>& v) {
    set_field(state_.material.ambient, v);
}
void gl_recorder::material_diffuse(const std::array<float, 4>& v) {
    set_field(state_.material.diffuse, v);
}
void gl_recorder::material_specular(const std::array<float, 4>& v) {
    set_field(state_.material.specular, v);
}
void gl_recorder::material_emission(const std::array<float, 4>& v) {
    set_field(state_.material.emission, v);
}
void gl_recorder::material_shininess(float s) {
    set_field(state_.material.shininess, std::clamp(s, 0.0f, 128.0f));
}
void gl_recorder::bind_texture(std::uint32_t texture) {
    set_field(state_.texture, texture);
}
void gl_recorder::clear_colour(float r, float g, float b, float a) {
    set_field(state_.clear_colour, (std::array<float, 4>{r, g, b, a}));
}
void gl_recorder::draw_buffer(gl_buffer buffer) {
    set_field(state_.draw_buffer, buffer);
}

void gl_recorder::light_ambient(int light, const std::array<float, 4>& v) {
    if (light < 0 || light > 1) return;
    set_field(state_.lights[std::size_t(light)].ambient, v);
}
void gl_recorder::light_diffuse(int light, const std::array<float, 4>& v) {
    if (light < 0 || light > 1) return;
    set_field(state_.lights[std::size_t(light)].diffuse, v);
}
void gl_recorder::light_specular(int light, const std::array<float, 4>& v) {
    if (light < 0 || light > 1) return;
    set_field(state_.lights[std::size_t(light)].specular, v);
}
void gl_recorder::light_position(int light, const std::array<float, 4>& v) {
    if (light < 0 || light > 1) return;
    set_field(state_.lights[std::size_t(light)].position, transform(state_.model_view, v));
}

void gl_recorder::clear(std::uint32_t bits) {
    if (inside_ || !batch_ || bits == 0) return;
    batch_->items.push_back({gl_item_kind::clear, state_index(), 0, bits});
}

void gl_recorder::draw_eye(int eye) {
    set_field(state_.eye, std::uint8_t(eye == 1 ? 1 : 0));
}

void gl_recorder::copy_back_to_front() {
    if (inside_ || !batch_) return;
    batch_->items.push_back({gl_item_kind::copy_back_to_front, state_index(), 0, 0});
}

void gl_recorder::copy_front_to_back() {
    if (inside_ || !batch_) return;
    batch_->items.push_back({gl_item_kind::copy_front_to_back, state_index(), 0, 0});
}

void gl_recorder::read_depth(const gl_rect& rect, std::vector<std::uint32_t>* into) {
    if (inside_ || !batch_ || !into) return;
    batch_->items.push_back(
        {gl_item_kind::read_depth, state_index(), std::uint32_t(batch_->depth_ops.size()), 0});
    batch_->depth_ops.push_back({rect, into, 0});
}

void gl_recorder::draw_depth(const gl_rect& rect, std::span<const std::uint32_t> depths) {
    if (inside_ || !batch_ || rect.width <= 0 || rect.height <= 0) return;
    const std::size_t need = std::size_t(rect.width) * std::size_t(rect.height);
    if (depths.size() < need) return;
    auto& values = batch_->depth_values;
    const std::size_t first = values.size();
    values.insert(values.end(), depths.begin(), depths.begin() + std::ptrdiff_t(need));
    batch_->items.push_back(
        {gl_item_kind::draw_depth, state_index(), std::uint32_t(batch_->depth_ops.size()), 0});
    batch_->depth_ops.push_back({rect, nullptr, first});
}

} // namespace platform
