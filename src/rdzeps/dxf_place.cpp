// Placing DXF entities through the placement slots.
#include "rdzeps/dxf_place.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "base/number_text.hpp"
#include "base/status.hpp"
#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_load.hpp"
#include "rdzeps/zeps_motion.hpp"

namespace {

using base::Vec3;

// Layer names of a motion command are compared over at most this many characters.
constexpr std::size_t motion_layer_name_max = 20;
// A 2 x 2 grid is flat when its fourth corner lies within this fraction of its test edge of the
// plane through the other three.
constexpr double planarity_fraction = 0.01;

struct placing {
    int level = 1;
    zeps_place_head head;
    zeps_place_tail tail;
};

const zeps_dxf_stream* stream_of(const zeps_file& f) {
    return f.dxf.get();
}

// Level and colour of the entity; nullopt when its layer is frozen.
std::optional<placing> level_and_colour(const zeps_element& e, const zeps_file& f, bool with_colour) {
    const zeps_dxf_entity& en = *e.dxf_entity;
    const zeps_dxf_stream* s = stream_of(f);
    placing p;
    p.level = e.level();
    const dxf_layer* layer = !en.layer.empty() && s ? dxf_find_layer(*s, en.layer) : nullptr;
    if (layer && layer->frozen()) return std::nullopt;
    if (layer) p.level = layer->level;
    int colour = e.colour_index();
    if (with_colour) {
        if (colour == 0 && s && !s->frames.empty()) colour = s->frames.back().insert_colour & 0xFF;
        // A negative layer colour marks a layer that is off; the colour is its magnitude.
        if (layer && (colour == 0 || !en.colour_given)) colour = std::abs(layer->colour) & 0xFF;
    }
    p.head.level = p.level;
    p.head.colour_index = std::clamp(colour, 0, 255);
    p.head.colour = zeps_colour_rgb(f, p.head.colour_index);
    p.head.second_colour = zeps_second_colour;
    p.tail.kind_code = zeps_kind_whole_element;
    p.tail.linkage = nullptr;
    p.tail.reference_number = e.reference_number;
    p.tail.symbology = e.symbology();
    return p;
}

// The entity's points, extrusion and thickness after the insert, attachment and motion transforms.
struct transformed {
    std::span<const Vec3> points; ///< valid until the next entity is transformed
    Vec3 extrusion;
    double thickness = 0;
    Vec3 offset; ///< extrusion x thickness
};

/// Room kept from one entity to the next: its points, extrusion and thickness, and their kinds, or
/// its points alone and theirs.
struct transform_room {
    std::vector<Vec3> values;
    std::vector<char> kinds;
    std::vector<char> point_kinds;
};

transform_room& room() {
    static transform_room r;
    return r;
}

transformed transform_common(const zeps_file& f, const zeps_dxf_entity& en, std::size_t point_count,
                             int level) {
    transform_room& r = room();
    // The kinds depend on the count alone, so the last entity's serve again for the same count.
    if (r.kinds.size() != point_count + 2) {
        r.kinds.assign(point_count, 'p');
        r.kinds.push_back('u');
        r.kinds.push_back('s');
    }
    r.values.resize(point_count + 2);
    std::copy(en.vertices.begin(), en.vertices.begin() + std::ptrdiff_t(point_count), r.values.begin());
    r.values[point_count] = en.extrusion;
    r.values[point_count + 1] = {en.thickness, 0, 0};
    zeps_transform_values(f, r.values, r.kinds, level);
    transformed t;
    t.points = std::span<const Vec3>(r.values).first(point_count);
    t.extrusion = r.values[point_count];
    t.thickness = r.values[point_count + 1].x;
    t.offset = t.extrusion * t.thickness;
    return t;
}

/// The entity's first points after the transforms, for an entity that has no use for its extrusion
/// and thickness; valid until the next entity is transformed. Each point moves as it would beside them.
/// Where no transform applies they are the entity's own.
std::span<const Vec3> transform_points(const zeps_file& f, const zeps_dxf_entity& en, std::size_t point_count,
                                       int level) {
    if (!zeps_values_transformed(f)) return std::span<const Vec3>(en.vertices).first(point_count);
    transform_room& r = room();
    if (r.point_kinds.size() != point_count) r.point_kinds.assign(point_count, 'p');
    r.values.assign(en.vertices.begin(), en.vertices.begin() + std::ptrdiff_t(point_count));
    zeps_transform_values(f, r.values, r.point_kinds, level);
    return r.values;
}

void place_extruded_segment(const placing& p, const Vec3& a, const Vec3& b, const Vec3& offset) {
    const Vec3 quad[4] = {a, b, b + offset, a + offset};
    zeps_place::shape(p.head, quad, p.tail);
}

void place_lines(const placing& p, const zeps_dxf_entity& en, const transformed& t) {
    const auto& v = t.points;
    if (en.thickness == 0) {
        if (!en.closed)
            zeps_place::lstring(p.head, v, p.tail);
        else if (v.size() >= 3)
            zeps_place::shape(p.head, v, p.tail);
        return;
    }
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        place_extruded_segment(p, v[i], v[i + 1], t.offset);
    if (en.closed && v.size() > 2) place_extruded_segment(p, v.back(), v.front(), t.offset);
}

// Values with kind letters: 'p' vertices and 'o','u','u','s','a' arcs.
struct conic_list {
    std::vector<Vec3> values;
    std::vector<char> kinds;
    void push(const Vec3& v, char k) {
        values.push_back(v);
        kinds.push_back(k);
    }
    void push_arc(const zeps_conic& c) {
        push(c.origin, 'o');
        push(c.x_axis, 'u');
        push(c.y_axis, 'u');
        push({c.primary_radius, c.secondary_radius, 0}, 's');
        push({c.start, c.sweep, 0}, 'a');
    }
};

zeps_conic conic_at(const conic_list& l, std::size_t i) {
    zeps_conic c;
    c.origin = l.values[i];
    c.x_axis = l.values[i + 1];
    c.y_axis = l.values[i + 2];
    c.primary_radius = l.values[i + 3].x;
    c.secondary_radius = l.values[i + 3].y;
    c.start = l.values[i + 4].x;
    c.sweep = l.values[i + 4].y;
    return c;
}

// The arc that a bulge b describes from a to c about the normal n; nullopt for a chord of no length.
std::optional<zeps_conic> bulge_arc(const Vec3& a, const Vec3& b_end, double bulge, const Vec3& normal) {
    Vec3 d = b_end - a;
    double chord = base::length(d);
    if (chord == 0 || !std::isfinite(chord)) return std::nullopt;
    double theta = 4 * std::atan(std::abs(bulge));
    double radius = (chord / 2) / std::sin(theta / 2);
    Vec3 side = base::normalized(base::cross(normal, d));
    double offset = radius * std::cos(theta / 2);
    Vec3 centre = a + d * 0.5 + side * (bulge > 0 ? offset : -offset);
    zeps_conic c;
    c.origin = centre;
    c.x_axis = base::normalized(a - centre);
    c.y_axis = bulge > 0 ? base::normalized(base::cross(normal, c.x_axis))
                         : base::normalized(base::cross(c.x_axis, normal));
    c.primary_radius = c.secondary_radius = radius;
    c.start = 0;
    c.sweep = theta;
    return c;
}

void place_arcs(const zeps_file& f, const placing& p, const zeps_dxf_entity& en) {
    conic_list list;
    Vec3 offset;
    if (en.conic) {
        if (en.vertices.size() < 3 || en.sizes.size() < 3) return;
        // A circle or an arc: centre, its axes, radius, start and sweep.
        std::vector<Vec3> values = {
            en.vertices[0],      en.vertices[1], en.vertices[2], en.extrusion, {en.sizes[0], en.sizes[0], 0},
            {en.thickness, 0, 0}};
        static constexpr char kinds[] = {'p', 'u', 'u', 'u', 's', 's'};
        zeps_transform_values(f, values, kinds, p.level);
        zeps_conic c;
        c.origin = values[0];
        c.primary_radius = values[4].x * base::length(values[1]);
        c.secondary_radius = values[4].x * base::length(values[2]);
        c.x_axis = base::normalized(values[1]);
        c.y_axis = base::normalized(values[2]);
        c.start = en.sizes[1];
        c.sweep = en.sizes[2];
        list.push_arc(c);
        offset = values[3] * values[5].x;
    } else {
        transformed t = transform_common(f, en, en.vertices.size(), p.level);
        offset = t.offset;
        Vec3 normal = base::normalized(t.extrusion);
        const auto& v = t.points;
        for (std::size_t i = 0; i < v.size(); ++i) {
            list.push(v[i], 'p');
            double bulge = i < en.sizes.size() ? en.sizes[i] : 0;
            bool last = i + 1 == v.size();
            // The last vertex's bulge closes the outline, so it counts only when the polyline is closed.
            if (bulge == 0 || (last && !en.closed)) continue;
            if (auto arc = bulge_arc(v[i], v[last ? 0 : i + 1], bulge, normal)) list.push_arc(*arc);
        }
    }
    if (en.thickness == 0) {
        if (en.closed && list.values.size() > 2) zeps_place::cshape(p.head, list.values, list.kinds, p.tail);
        return;
    }
    const std::size_t n = list.values.size();
    for (std::size_t i = 0; i < n;) {
        if (list.kinds[i] == 'o' && i + 5 <= n) {
            zeps_conic first = conic_at(list, i);
            first.secondary_radius = first.primary_radius;
            zeps_conic second = first;
            second.origin = first.origin + offset;
            zeps_place::proj_arc(p.head, first, second, p.tail);
            i += 5;
            continue;
        }
        if (list.kinds[i] == 'p') {
            std::size_t next = i + 1 < n ? i + 1 : 0;
            bool has_next = i + 1 < n || (en.closed && n > 2);
            if (has_next && list.kinds[next] == 'p' && next != i)
                place_extruded_segment(p, list.values[i], list.values[next], offset);
        }
        ++i;
    }
}

bool grid_is_flat(std::span<const Vec3> v) {
    Vec3 e1 = v[1] - v[0], e2 = v[2] - v[0], e3 = v[3] - v[0];
    double l1 = base::length(e1), l2 = base::length(e2), l3 = base::length(e3);
    Vec3 n, test;
    double test_length;
    if (l1 < l2 && l1 < l3) {
        n = base::cross(e2, e3), test = e1, test_length = l1;
    } else if (l2 < l1 && l2 < l3) {
        n = base::cross(e1, e3), test = e2, test_length = l2;
    } else {
        n = base::cross(e1, e2), test = e3, test_length = l3;
    }
    if (n == Vec3{}) return false;
    n = base::normalized(n);
    return std::abs(base::dot(n, test)) <= test_length * planarity_fraction;
}

void place_faces(const zeps_file& f, const placing& p, const zeps_dxf_entity& en) {
    if (en.rows < 2 || en.columns < 2) return;
    std::size_t count = std::size_t(en.rows) * std::size_t(en.columns);
    if (count > en.vertices.size()) return;
    const std::span<const Vec3> points = transform_points(f, en, count, p.level);
    if (en.rows < 3 && en.columns < 3 && grid_is_flat(points)) {
        const Vec3 outline[4] = {points[0], points[1], points[3], points[2]};
        zeps_place::shape(p.head, outline, p.tail);
        return;
    }
    zeps_bsurf_args a;
    a.u_order = 2;
    a.v_order = 2;
    a.poles_per_row = en.columns;
    a.rows = en.rows;
    a.poles = points;
    a.solid = 1;
    zeps_place::bsurf(p.head, a, p.tail);
}

// Texture coordinates over the two largest extents of the mesh's box.
zeps_texture_frame texture_of(std::span<const Vec3> points) {
    zeps_texture_frame tf;
    tf.low = tf.high = points.empty() ? Vec3{} : points[0];
    for (const Vec3& q : points)
        for (int k = 0; k < 3; ++k) {
            tf.low[k] = std::min(tf.low[k], q[k]);
            tf.high[k] = std::max(tf.high[k], q[k]);
        }
    Vec3 d = tf.high - tf.low;
    if (d.x < d.y && d.x < d.z)
        tf.u_axis = 1, tf.v_axis = 2;
    else if (d.y < d.x && d.y < d.z)
        tf.u_axis = 0, tf.v_axis = 2;
    else
        tf.u_axis = 0, tf.v_axis = 1;
    tf.u_extent = d[tf.u_axis];
    tf.v_extent = d[tf.v_axis];
    return tf;
}

/// One face's vertex numbers that lie in the mesh, in order.
struct face_corners {
    std::array<int, 4> numbers{};
    std::size_t count = 0;

    std::size_t size() const { return count; }
    int operator[](std::size_t i) const { return numbers[i]; }
    const int* begin() const { return numbers.data(); }
    const int* end() const { return numbers.data() + count; }
};

face_corners face_vertices(const std::array<int, 4>& face, std::size_t vertex_count) {
    face_corners out;
    for (int k : face)
        if (k >= 0 && std::size_t(k) < vertex_count) out.numbers[out.count++] = k;
    return out;
}

/// The unit normal of a face of at least three vertices: the sum of its corners' edge products, each
/// taken with the sign that agrees with the sum so far.
Vec3 face_normal(std::span<const Vec3> v, const face_corners& idx) {
    const std::size_t n = idx.size();
    std::array<Vec3, 5> edges; // each edge, and the first again after the last
    for (std::size_t j = 0; j < n; ++j)
        edges[j] = v[std::size_t(idx[j + 1 < n ? j + 1 : 0])] - v[std::size_t(idx[j])];
    edges[n] = edges[0];
    Vec3 normal;
    for (std::size_t j = 0; j < n; ++j) {
        Vec3 term = base::cross(edges[j + 1], edges[j]);
        normal += base::dot(term, normal) < 0 ? -term : term;
    }
    return base::normalized(normal);
}

/// The unit normal of each face of at least three vertices, and of each vertex: the normals of the
/// faces around it, each weighted by the inverse square of the vertex's distance from the face's
/// centre and turned to agree with the sum so far. A vertex of no face keeps a zero normal.
void normals_of(std::span<const Vec3> v, std::span<const std::array<int, 4>> faces,
                std::vector<Vec3>& face_normals, std::vector<Vec3>& vertex_normals) {
    vertex_normals.assign(v.size(), Vec3{});
    face_normals.assign(faces.size(), Vec3{});
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const face_corners idx = face_vertices(faces[fi], v.size());
        if (idx.size() < 3) continue;
        Vec3 centre;
        for (int k : idx)
            centre += v[std::size_t(k)];
        centre = centre / double(idx.size());
        const Vec3 normal = face_normal(v, idx);
        face_normals[fi] = normal;
        for (int k : idx) {
            Vec3 r = v[std::size_t(k)] - centre;
            double rr = base::dot(r, r);
            Vec3 w = rr == 0 ? normal : normal / rr;
            Vec3& acc = vertex_normals[std::size_t(k)];
            acc += base::dot(w, acc) < 0 ? -w : w;
        }
    }
    for (auto& n : vertex_normals)
        n = base::normalized(n);
}

/// Hands each face's triangles to `place`: a face of four vertices is placed as the two triangles
/// that share its first diagonal. Each corner's normal is reversed where it turns away from the face.
template <typename Place>
void for_each_triangle(std::size_t vertex_count, std::span<const std::array<int, 4>> faces,
                       std::span<const Vec3> face_normals, std::span<const Vec3> vertex_normals,
                       Place&& place) {
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
        const face_corners idx = face_vertices(faces[fi], vertex_count);
        if (idx.size() < 3) continue;
        for (std::size_t tri = 0; tri + 2 < idx.size(); ++tri) {
            zeps_mesh_triangle t;
            t.corners = {std::uint32_t(idx[0]), std::uint32_t(idx[tri + 1]), std::uint32_t(idx[tri + 2])};
            for (std::size_t k = 0; k < 3; ++k)
                if (base::dot(vertex_normals[t.corners[k]], face_normals[fi]) < 0) t.reversed |= 1u << k;
            place(t);
        }
    }
}

void place_polyface(const zeps_file& f, const placing& p, const zeps_dxf_entity& en) {
    const std::span<const Vec3> v = transform_points(f, en, en.vertices.size(), p.level);
    // Room kept from one mesh to the next.
    static std::vector<Vec3> face_normals, vertex_normals;
    normals_of(v, en.faces, face_normals, vertex_normals);
    const zeps_mesh_args mesh{v, vertex_normals, texture_of(v)};
    static std::vector<zeps_mesh_triangle> triangles;
    triangles.clear();
    for_each_triangle(v.size(), en.faces, face_normals, vertex_normals,
                      [](const zeps_mesh_triangle& t) { triangles.push_back(t); });
    if (zeps_place::mesh(p.head, mesh, triangles, p.tail)) return;
    for (const zeps_mesh_triangle& t : triangles) {
        std::array<Vec3, 3> points, normals;
        zeps_facet_args a{points, normals, {}, {}, {}};
        for (std::size_t k = 0; k < 3; ++k) {
            points[k] = v[t.corners[k]];
            const Vec3& n = vertex_normals[t.corners[k]];
            normals[k] = (t.reversed >> k) & 1u ? -n : n;
            a.s[k] = mesh.texture.s(points[k]);
            a.t[k] = mesh.texture.t(points[k]);
        }
        a.extent = {mesh.texture.u_extent, mesh.texture.v_extent};
        zeps_place::facet(p.head, a, p.tail);
    }
}

void place_text(const zeps_file& f, const placing& p, const zeps_dxf_entity& en) {
    if (en.vertices.size() < 3 || en.sizes.size() < 2) return;
    std::vector<Vec3> values = {
        en.vertices[0], en.vertices[1], en.vertices[2], {en.sizes[1], en.sizes[0], 0}};
    static constexpr char kinds[] = {'o', 'u', 'u', 's'};
    zeps_transform_values(f, values, kinds, p.level);
    zeps_text_args a;
    a.origin = values[0];
    a.x_axis = values[1];
    a.y_axis = values[2];
    a.width = values[3].x;
    a.height = values[3].y;
    a.characters = en.text;
    a.font = 0;
    zeps_place_tail tail = p.tail;
    tail.kind_code = a.font;
    zeps_place::text(p.head, a, tail);
}

void place_entity(zeps_element& e, zeps_file& f) {
    auto p = level_and_colour(e, f, true);
    if (!p) return;
    const zeps_dxf_entity& en = *e.dxf_entity;
    switch (en.kind) {
    case dxf_kind::lines:
        place_lines(*p, en, transform_common(f, en, en.vertices.size(), p->level));
        break;
    case dxf_kind::arcs:
        place_arcs(f, *p, en);
        break;
    case dxf_kind::faces:
        place_faces(f, *p, en);
        break;
    case dxf_kind::polyface:
        place_polyface(f, *p, en);
        break;
    case dxf_kind::text:
        place_text(f, *p, en);
        break;
    case dxf_kind::none:
        break;
    }
}

// Splits the text at blanks and commas.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i]))
            ++i;
        std::size_t b = i;
        while (i < s.size() && !blank(s[i]))
            ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

void place_motion_command(zeps_element& e, zeps_file& f) {
    auto p = level_and_colour(e, f, false);
    if (!p) return;
    const zeps_dxf_entity& en = *e.dxf_entity;
    if (en.vertices.size() < 3) return;
    std::vector<Vec3> frame = {en.vertices[0], en.vertices[1], en.vertices[2]};
    static constexpr char kinds[] = {'p', 'u', 'u'};
    zeps_transform_values(f, frame, kinds, 0);

    const std::string& text = en.text;
    std::size_t open = text.find('(');
    std::vector<std::string_view> head = words_of(std::string_view(text).substr(0, open));
    std::optional<double> numbers[3];
    bool ok = open != std::string::npos && head.size() == 5;
    for (int k = 0; ok && k < 3; ++k) {
        numbers[k] = base::parse_double(head[2 + std::size_t(k)]);
        ok = numbers[k].has_value();
    }
    if (!ok) {
        base::print_status("error, rlwcmd=<%s>\n", text);
        return;
    }
    std::uint32_t low = 0, high = 0;
    std::string_view list = std::string_view(text).substr(open + 1);
    for (std::string_view name : words_of(list)) {
        bool closes = false;
        if (std::size_t close = name.find(')'); close != std::string_view::npos) {
            name = name.substr(0, close);
            closes = true;
        }
        name = name.substr(0, motion_layer_name_max);
        if (const zeps_dxf_stream* s = stream_of(f); s && !name.empty())
            if (const dxf_layer* layer = dxf_find_layer(*s, name)) {
                int level = layer->level;
                if (level >= 1 && level <= 32)
                    low |= 1u << (level - 1);
                else if (level >= 33 && level <= 64)
                    high |= 1u << (level - 33);
            }
        if (closes) break;
    }
    zeps_add_parameter(f, p->level, frame[0], frame[1], frame[2], head[0], head[1], *numbers[0], *numbers[1],
                       *numbers[2], low, high, e.reference_number);
}

void place_light(zeps_element& e, zeps_file& f) {
    auto p = level_and_colour(e, f, false);
    if (!p) return;
    const zeps_dxf_entity& en = *e.dxf_entity;
    if (en.vertices.size() < 2 || en.sizes.empty()) return;
    std::vector<Vec3> values = {en.vertices[0], en.vertices[1]};
    static constexpr char kinds[] = {'p', 'u'};
    zeps_transform_values(f, values, kinds, 0);
    double width = double(en.text.size()) * en.sizes[0];
    zeps_parse_light_text(f, p->level, values[0], values[1], width, en.text);
}

} // namespace

void dxf_place_element(zeps_element& e, zeps_file& f) {
    if (!e.dxf_entity) return;
    switch (e.type) {
    case zeps_type_dxf_entity:
        place_entity(e, f);
        break;
    case zeps_type_dxf_motion_text:
        place_motion_command(e, f);
        break;
    case zeps_type_dxf_light_text:
        place_light(e, f);
        break;
    default:
        break;
    }
}
