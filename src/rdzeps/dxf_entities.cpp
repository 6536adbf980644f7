// The entity readers: LINE, CIRCLE and ARC, TEXT, 3DFACE and POLYLINE with its VERTEX entities.
//
// Each reads its entity's pairs up to the next 0 code and, when every group it needs was given,
// fills the stream's entity record and the element. An incomplete entity makes no element and
// reading goes on with the entity after it.
#include <algorithm>
#include <cmath>

#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

// Bits of a POLYLINE's flags (group 70).
namespace polyline_flag {
constexpr int closed_m = 1;
constexpr int mesh = 16;
constexpr int closed_n = 32;
constexpr int polyface = 64;
} // namespace polyline_flag

// Bits of a VERTEX's flags (group 70).
namespace vertex_flag {
constexpr int spline_frame = 16;
constexpr int mesh_vertex = 64;
constexpr int face_vertex = 128;
} // namespace vertex_flag

// The stream has one entity record for its readers to share, so it must be reset before a reader
// runs. Otherwise an entity that omits its layer or thickness would show the previous entity's.
void start_entity(zeps_dxf_stream& s) {
    auto& en = s.entity;
    en.kind = dxf_kind::none;
    en.colour = 1;
    en.colour_given = false;
    en.vertices.clear();
    en.rows = en.columns = 0;
    en.faces.clear();
    en.closed = false;
    en.conic = false;
    en.sizes.clear();
    en.smooth_type = 0;
    en.extrusion = {0, 0, 1};
    en.thickness = 0;
    en.low = en.high = {};
    en.text.clear();
    en.layer.clear();
}

// The groups every entity shares; false when the code is not one of them.
bool common_group(dxf_input& in, int code) {
    auto& en = in.stream.entity;
    if (code == dxf_group::layer) {
        en.layer = std::string(in.text());
        return true;
    }
    if (code == dxf_group::colour) {
        en.colour = in.integer(en.colour);
        en.colour_given = true;
        return true;
    }
    return false;
}

// Reads pairs up to the next 0 code (left pending); on_pair reads the value of the codes it knows
// and returns false for the rest, which are passed over.
template <typename OnPair> void read_pairs(dxf_input& in, OnPair&& on_pair) {
    // A pair's value must be consumed once before the next code is read. The shared groups are
    // tried first, then on_pair, and the value is skipped only when both decline. The loop also
    // ends when the input has no more codes, so callers must check what they were given.
    for (;;) {
        auto c = in.code();
        if (!c) return;
        if (*c == dxf_group::start) {
            in.stream.pending_code = true;
            return;
        }
        if (!common_group(in, *c) && !on_pair(*c)) in.skip_value();
    }
}

// Reads one coordinate group of a point: codes base, base + 10, base + 20 are x, y, z.
bool point_group(dxf_input& in, int code, int base, base::Vec3& p, unsigned& seen, unsigned shift) {
    using dxf_group::y_offset, dxf_group::z_offset;
    int axis = code == base ? 0 : code == base + y_offset ? 1 : code == base + z_offset ? 2 : -1;
    // Declining happens before the value is touched, so a caller can try the same code against
    // another base.
    if (axis < 0) return false;
    p[axis] = in.real(p[axis]);
    // Each coordinate has its own bit: with shift 3, the z of a LINE's second point sets bit 5,
    // which is 32. A coordinate given twice sets the same bit again.
    seen |= 1u << (shift + unsigned(axis));
    return true;
}

// A zero or non-finite direction falls back to the z axis, so the result can be used as a normal.
// The usual z direction is returned as it is, without the cost of normalizing.
base::Vec3 unit_or_z(const base::Vec3& v) {
    if (v == base::Vec3{0, 0, 1}) return v;
    base::Vec3 n = base::normalized(v);
    return base::dot(n, n) > 0 && std::isfinite(n.x + n.y + n.z) ? n : base::Vec3{0, 0, 1};
}

bool read_line(dxf_input& in, zeps_element& e) {
    auto& en = in.stream.entity;
    base::Vec3 a, b, extrusion{0, 0, 1};
    // The extrusion is optional, so it has its own mask and cannot disturb the completeness test
    // on the points.
    unsigned seen = 0, extrusion_seen = 0;
    read_pairs(in, [&](int code) {
        if (point_group(in, code, dxf_group::point, a, seen, 0) ||
            point_group(in, code, dxf_group::second_point, b, seen, 3) ||
            point_group(in, code, dxf_group::extrusion, extrusion, extrusion_seen, 0))
            return true;
        if (code == dxf_group::thickness) {
            // The record holds the thickness already in design units. The current value is divided
            // back to drawing units for in.real, and the result is scaled once.
            en.thickness = in.real(en.thickness / dxf_design_units) * dxf_design_units;
            return true;
        }
        return false;
    });
    // Bits 0 to 2 are the first point and bits 3 to 5 the second, so 63 means that both points
    // have x, y and z.
    if (seen != 63) return false;
    en.kind = dxf_kind::lines;
    en.vertices = {dxf_design_point(a), dxf_design_point(b)};
    // Unlike an arc's centre, a line's end points are not turned by the extrusion, which is only
    // stored.
    en.extrusion = unit_or_z(extrusion);
    dxf_box_of_vertices(en, 2);
    dxf_finish_element(in.stream, e, zeps_type_dxf_entity);
    return true;
}

bool read_arc(dxf_input& in, zeps_element& e) {
    auto& en = in.stream.entity;
    base::Vec3 centre, extrusion{0, 0, 1};
    // A CIRCLE that gives no angles keeps these values and so becomes an arc with a full sweep of
    // 360 degrees.
    double radius = 0, start = 0, end = 360;
    unsigned seen = 0, extrusion_seen = 0;
    read_pairs(in, [&](int code) {
        if (point_group(in, code, dxf_group::point, centre, seen, 0) ||
            point_group(in, code, dxf_group::extrusion, extrusion, extrusion_seen, 0))
            return true;
        switch (code) {
        case dxf_group::radius:
            radius = in.real(radius), seen |= 8;
            return true;
        case dxf_group::thickness:
            en.thickness = in.real(en.thickness / dxf_design_units) * dxf_design_units;
            return true;
        case dxf_group::start_angle:
            start = in.real(start);
            return true;
        case dxf_group::end_angle:
            end = in.real(end);
            return true;
        default:
            return false;
        }
    });
    // The centre's three bits make 7 and the radius adds 8. The angles and the extrusion have
    // defaults and are not required.
    if (seen != 15) return false;
    dxf_axes axes = dxf_arbitrary_axes(extrusion);
    en.kind = dxf_kind::arcs;
    en.conic = true;
    en.extrusion = axes.n;
    // Only the first entry is a position, moved from the entity's own system to the drawing's. The
    // other two are directions that span the arc's plane, so they are not scaled to design units.
    en.vertices = {dxf_design_point(axes.apply(centre)), axes.x, axes.y};
    double sweep = end - start;
    // An arc that passes through 0 degrees has an end below its start: from 330 to 30 gives -300,
    // which becomes a sweep of 60.
    if (sweep < 0) sweep += 360;
    double r = radius * dxf_design_units;
    // The order is radius, start angle, sweep, with both angles in radians. The third value is the
    // sweep and not the end angle.
    en.sizes = {r, start * dxf_degrees, sweep * dxf_degrees};
    // The box cannot come from the vertices, as two of them are directions. A cube of half-side r
    // about the centre holds the circle however its plane is tilted, though it is wider than a
    // short arc needs.
    en.low = en.vertices[0] - base::Vec3{r, r, r};
    en.high = en.vertices[0] + base::Vec3{r, r, r};
    dxf_finish_element(in.stream, e, zeps_type_dxf_entity);
    return true;
}

int text_loader_type(std::string_view text) {
    // The longer prefix must be tested first, because a text that starts with it also starts with
    // "$rlw" and would be taken for motion text.
    if (text.starts_with("$rlwlight")) return zeps_type_dxf_light_text;
    if (text.starts_with("$rlw")) return zeps_type_dxf_motion_text;
    return zeps_type_dxf_entity;
}

bool read_text(dxf_input& in, zeps_element& e) {
    auto& en = in.stream.entity;
    base::Vec3 point, extrusion{0, 0, 1};
    double height = 0, rotation = 0;
    unsigned seen = 0, extrusion_seen = 0;
    read_pairs(in, [&](int code) {
        if (point_group(in, code, dxf_group::point, point, seen, 0) ||
            point_group(in, code, dxf_group::extrusion, extrusion, extrusion_seen, 0))
            return true;
        switch (code) {
        case dxf_group::text:
            en.text = std::string(in.text()), seen |= 8;
            return true;
        case dxf_group::text_height:
            height = in.real(height), seen |= 16;
            return true;
        case dxf_group::rotation:
            rotation = in.real(rotation);
            return true;
        default:
            return false;
        }
    });
    // Three bits for the point (7), one for the text (8) and one for the height (16) make 31.
    // Rotation is optional and stays 0 when absent.
    if (seen != 31) return false;
    dxf_axes axes = dxf_arbitrary_axes(extrusion);
    double theta = rotation * dxf_degrees;
    // The plane's axes are turned by the rotation: u runs along the baseline and v up the letters.
    // At 90 degrees u becomes the y axis and v the negative x axis.
    base::Vec3 u = axes.x * std::cos(theta) + axes.y * std::sin(theta);
    base::Vec3 v = axes.y * std::cos(theta) - axes.x * std::sin(theta);
    double h = height * dxf_design_units;
    const double width = h; // width factor 1
    en.kind = dxf_kind::text;
    en.extrusion = axes.n;
    base::Vec3 p = dxf_design_point(axes.apply(point));
    en.vertices = {p, u, v};
    en.sizes = {h, width};
    // The baseline's length is the text's size in bytes times the width, so four one-byte
    // characters of height h run 4h along u.
    base::Vec3 along = p + u * (double(en.text.size()) * width), up = p + v * h;
    for (int k = 0; k < 3; ++k) {
        en.low[k] = std::min(along[k], up[k]);
        en.high[k] = std::max(along[k], up[k]);
    }
    dxf_finish_element(in.stream, e, text_loader_type(en.text));
    return true;
}

bool read_3dface(dxf_input& in, zeps_element& e) {
    auto& en = in.stream.entity;
    std::array<base::Vec3, 4> c{};
    unsigned seen = 0;
    read_pairs(in, [&](int code) {
        // Corner k's x, y and z are the codes 10 + k, 20 + k and 30 + k: found at once, as faces
        // are most of many drawings.
        using dxf_group::y_offset, dxf_group::z_offset;
        // This range test also keeps negative differences away from the division and remainder
        // below.
        if (code < dxf_group::point || code > dxf_group::point + z_offset + 3) return false;
        // With code 32, the difference of 22 gives corner 2 and axis 2, the third corner's z,
        // whose bit is 3 * 2 + 2 = 8.
        const int corner = (code - dxf_group::point) % y_offset, axis = (code - dxf_group::point) / y_offset;
        // Codes such as 14 to 19 lie within the range but name no corner. Letting them through
        // would index past the four corners.
        if (corner > 3) return false;
        base::Vec3& p = c[std::size_t(corner)];
        p[axis] = in.real(p[axis]);
        seen |= 1u << unsigned(3 * corner + axis);
        return true;
    });
    constexpr unsigned all_corners_seen = (1u << 12) - 1; // x, y and z of four corners
    // The fourth corner is required too: a face given with only three makes no element.
    if (seen != all_corners_seen) return false;
    en.kind = dxf_kind::faces;
    // As a 2 x 2 grid the corners run 1, 2 over 4, 3: the grid's outline is the face's outline.
    en.vertices = {dxf_design_point(c[0]), dxf_design_point(c[1]), dxf_design_point(c[3]),
                   dxf_design_point(c[2])};
    en.rows = en.columns = 2;
    dxf_box_of_vertices(en, 4);
    dxf_finish_element(in.stream, e, zeps_type_dxf_entity);
    return true;
}

// The state of a POLYLINE between its VERTEX entities.
struct polyline_reading {
    int flags = 0;
    int m = 0, n = 0;
    // Set only when x, y and z of the extrusion were given. The points are then turned through
    // axes.
    bool own_system = false;
    dxf_axes axes;
    bool polyface = false;
    bool keep_bulges = false;
    bool rows_closed = false;
    int bulge_groups = 0;
    // Index in the entity's vertices where the current row begins. It and row_count are used only
    // while rows_closed holds.
    std::size_t row_start = 0;
    int row_count = 0;
    // The vertex being read.
    bool in_vertex = false;
    base::Vec3 point;
    // Cleared at each VERTEX while point keeps its old coordinates, so these bits are what stops a
    // vertex from borrowing a coordinate of the one before.
    unsigned point_seen = 0;
    int vertex_flags = 0;
    double bulge = 0;
    std::array<int, 4> face{};
};

// A VERTEX has no end mark of its own, so it is completed when the next 0 code or the end of the
// input is met. Clearing in_vertex keeps it from being added twice.
void finish_vertex(polyline_reading& r, zeps_dxf_entity& en) {
    if (!r.in_vertex) return;
    r.in_vertex = false;
    if (r.polyface && (r.vertex_flags & vertex_flag::face_vertex) &&
        !(r.vertex_flags & vertex_flag::mesh_vertex)) {
        // The file counts vertices from 1 and the record from 0: 3 and -3 both become 2, and an
        // unused corner, 0, becomes -1.
        std::array<int, 4> f;
        // A negative index marks an invisible edge; its magnitude is taken in 64 bits, as the most
        // negative integer has none in 32.
        for (std::size_t k = 0; k < 4; ++k)
            f[k] = int(std::llabs(std::int64_t{r.face[k]}) - 1);
        en.faces.push_back(f);
        // Cleared so that a triangle after a four-cornered face does not inherit its fourth index.
        r.face = {};
        return;
    }
    // A vertex that lacks a coordinate is dropped, and so is a control point of a spline frame,
    // which does not lie on the smoothed result.
    if (r.point_seen != 7 || (r.vertex_flags & vertex_flag::spline_frame)) return;
    base::Vec3 p = r.point;
    if (r.own_system && !(r.vertex_flags & vertex_flag::mesh_vertex)) p = r.axes.apply(p);
    en.vertices.push_back(dxf_design_point(p));
    // Bulges run parallel to the vertices, one for one, so both are pushed together.
    if (r.keep_bulges) en.sizes.push_back(r.bulge);
    r.bulge = 0;
    // A closed row ends with a copy of its first vertex. With n = 3, the third vertex brings the
    // copy, the row takes four places and the next one starts at index 4.
    if (r.rows_closed && ++r.row_count == r.n) {
        base::Vec3 first = en.vertices[r.row_start];
        en.vertices.push_back(first);
        if (r.keep_bulges) en.sizes.push_back(0);
        r.row_start = en.vertices.size();
        r.row_count = 0;
    }
}

/// Reads the POLYLINE entity's own groups and sets up the reading of its vertices.
void read_polyline_header(dxf_input& in, polyline_reading& r) {
    auto& en = in.stream.entity;
    int m_density = 0, n_density = 0, smooth = 0;
    base::Vec3 extrusion{0, 0, 1};
    unsigned extrusion_seen = 0;
    read_pairs(in, [&](int code) {
        if (point_group(in, code, dxf_group::extrusion, extrusion, extrusion_seen, 0)) return true;
        switch (code) {
        case dxf_group::thickness:
            en.thickness = in.real(en.thickness / dxf_design_units) * dxf_design_units;
            return true;
        case dxf_group::flags:
            r.flags = in.integer(r.flags);
            return true;
        case dxf_group::mesh_m:
            r.m = in.integer(r.m);
            return true;
        case dxf_group::mesh_n:
            r.n = in.integer(r.n);
            return true;
        case dxf_group::smooth_m_density:
            m_density = in.integer(m_density);
            return true;
        case dxf_group::smooth_n_density:
            n_density = in.integer(n_density);
            return true;
        case dxf_group::smooth_type:
            smooth = in.integer(smooth);
            return true;
        default:
            return false;
        }
    });
    r.own_system = extrusion_seen == 7;
    r.axes = dxf_arbitrary_axes(r.own_system ? extrusion : base::Vec3{0, 0, 1});
    en.extrusion = r.axes.n;
    en.smooth_type = (r.flags & polyline_flag::mesh) ? smooth : 0;
    // The vertices of a smoothed mesh form a grid of the densities' size, not of the control
    // points' size. A 4 by 4 frame with densities of 6 is therefore read as 6 by 6.
    if (en.smooth_type != 0) {
        r.m = m_density;
        r.n = n_density;
    }
    r.polyface = (r.flags & polyline_flag::polyface) != 0;
    // A grid needs at least two rows and two columns to have a face. With fewer, the vertices are
    // read as a line.
    bool mesh = !r.polyface && r.m > 1 && r.n > 1;
    en.kind = r.polyface ? dxf_kind::polyface : mesh ? dxf_kind::faces : dxf_kind::lines;
    r.keep_bulges = !r.polyface && !mesh;
    r.rows_closed = mesh && (r.flags & polyline_flag::closed_n);
    // A polyface is no grid. Having no columns also keeps read_polyline from appending a closing
    // row to it.
    if (r.polyface) r.n = 0;
}

/// Reads the VERTEX entities up to SEQEND (or the next other entity) into the entity's vertices.
void read_polyline_vertices(dxf_input& in, polyline_reading& r) {
    auto& en = in.stream.entity;
    for (;;) {
        auto c = in.code();
        if (!c) {
            finish_vertex(r, en);
            break;
        }
        if (*c == dxf_group::start) {
            finish_vertex(r, en);
            // Noted before the name is read, so that a name belonging to another entity can be
            // given back.
            std::size_t value_at = in.file.position;
            std::string_view name = in.text();
            if (name == "SEQEND") break;
            if (name == "VERTEX") {
                r.in_vertex = true;
                r.point_seen = 0;
                r.vertex_flags = 0;
                continue;
            }
            // A polyline without its SEQEND ends at the next entity, which is read as usual.
            in.file.position = value_at;
            // With the position back at the name and the 0 code pending, the caller's next read
            // sees the whole start of that entity.
            in.stream.pending_code = true;
            break;
        }
        if (!r.in_vertex) {
            if (!common_group(in, *c)) in.skip_value();
            continue;
        }
        if (point_group(in, *c, dxf_group::point, r.point, r.point_seen, 0)) continue;
        switch (*c) {
        case dxf_group::bulge:
            // Groups are counted, not values, so a polyline whose bulges are all given as 0 still
            // becomes arcs.
            r.bulge = in.real(r.bulge), ++r.bulge_groups;
            break;
        case dxf_group::flags:
            r.vertex_flags = in.integer(r.vertex_flags);
            break;
        case dxf_group::first_face_vertex:
        case dxf_group::first_face_vertex + 1:
        case dxf_group::first_face_vertex + 2:
        case dxf_group::last_face_vertex: {
            int& corner = r.face[std::size_t(*c - dxf_group::first_face_vertex)];
            corner = in.integer(corner);
            break;
        }
        default:
            // A vertex's own layer and colour are passed over here as well, so the element keeps
            // those of the POLYLINE.
            in.skip_value();
            break;
        }
    }
}

// The header must be read first, as its flags decide how the vertices are turned, grouped into
// rows and stored.
bool read_polyline(dxf_input& in, zeps_element& e) {
    auto& en = in.stream.entity;
    polyline_reading r;
    read_polyline_header(in, r);
    read_polyline_vertices(in, r);
    if (en.vertices.size() < 2) return false;
    if (r.keep_bulges && r.bulge_groups > 0)
        en.kind = dxf_kind::arcs;
    else
        en.sizes.clear();
    en.rows = r.m;
    // The repeated vertex counts as a column: rows of 3 that are closed have 4.
    en.columns = r.n + (r.rows_closed ? 1 : 0);
    en.closed = (r.flags & polyline_flag::closed_m) != 0;
    // A mesh closed in the other direction gets its first row again at the end: with 4 columns,
    // vertices 0 to 3 are appended and the rows go up by one. The size test keeps this copy within
    // the vertices that were really read.
    if (en.closed && en.rows > 2 && en.columns > 1 && std::size_t(en.columns) <= en.vertices.size()) {
        for (int k = 0; k < en.columns; ++k) {
            base::Vec3 v = en.vertices[std::size_t(k)];
            en.vertices.push_back(v);
        }
        ++en.rows;
    }
    dxf_box_of_vertices(en, en.vertices.size());
    dxf_finish_element(in.stream, e, zeps_type_dxf_entity);
    return true;
}

// Counts an entity of the drawing's own.
void tally_entity(zeps_dxf_stream& s, std::string_view name) {
    // Drawings mostly hold runs of one kind.
    if (!s.tally_last || s.tally_last->first != name) {
        auto it = s.tally.find(name);
        // A new name starts at 0 because the increment below serves new and known names alike.
        if (it == s.tally.end()) it = s.tally.emplace(std::string(name), 0).first;
        s.tally_last = &*it;
    }
    ++s.tally_last->second;
}

} // namespace

// A count beyond the vertices is cut to their number, and without vertices the box is a point at
// the origin.
std::pair<base::Vec3, base::Vec3> dxf_vertices_box(const std::vector<base::Vec3>& vertices,
                                                   std::size_t count) {
    base::Vec3 low = vertices.empty() ? base::Vec3{} : vertices[0];
    base::Vec3 high = low;
    for (std::size_t i = 0; i < count && i < vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], vertices[i][k]);
            high[k] = std::max(high[k], vertices[i][k]);
        }
    return {low, high};
}

// Each call gives at most one element, and the caller comes back for the next. INSERT and ENDBLK
// may instead report a changed frame, since reading then goes on elsewhere.
dxf_entities_read dxf_read_entities(dxf_input& in, zeps_element& e) {
    auto& s = in.stream;
    // This comes before the kept steps because an INSERT among them can change the frame while
    // some steps are still to be gone through.
    if (s.frames.back().replay) return dxf_replay_entities(in, e);
    if (dxf_kept_replaying(s)) return dxf_replay_kept(in, e);
    for (;;) {
        auto c = in.code();
        if (!c) {
            // A whole file ends its entities with ENDSEC.
            dxf_note_end(in);
            dxf_record_end(s.frames.back(), dxf_block_end::end_of_file);
            // The kept steps describe the section itself, so only an end met in the outermost
            // frame completes them.
            if (s.frames.size() == 1) dxf_keep_end(in, dxf_block_end::end_of_file);
            s.frames.back().section = dxf_section::finished;
            return dxf_entities_read::section_ended;
        }
        // Passes over the pairs of entities that have no reader here, and those that follow a
        // SEQEND.
        if (*c != 0) {
            in.skip_value();
            continue;
        }
        std::string_view name = in.text();
        // Contents of blocks are not counted, only what stands in the outermost frame. Counting
        // comes before reading, so an incomplete entity is included, while a VERTEX taken by its
        // POLYLINE's reader is not.
        if (s.frames.size() == 1 && name != "ENDSEC" && name != "ENDBLK") tally_entity(s, name);
        bool made = false;
        if (name == "LINE") {
            start_entity(s);
            made = read_line(in, e);
        } else if (name == "CIRCLE" || name == "ARC") {
            start_entity(s);
            made = read_arc(in, e);
        } else if (name == "TEXT") {
            start_entity(s);
            made = read_text(in, e);
        } else if (name == "POLYLINE") {
            start_entity(s);
            made = read_polyline(in, e);
        } else if (name == "3DFACE") {
            start_entity(s);
            made = read_3dface(in, e);
        } else if (name == "INSERT") {
            if (dxf_read_insert(in)) return dxf_entities_read::frame_changed;
        } else if (name == "ENDBLK") {
            if (s.frames.size() > 1) {
                // The end must be recorded while the frame still exists, as the next call removes
                // it.
                dxf_record_end(s.frames.back(), dxf_block_end::endblk);
                dxf_pop_reader(in);
                return dxf_entities_read::frame_changed;
            }
        } else if (name == "ENDSEC") {
            dxf_record_end(s.frames.back(), dxf_block_end::endsec);
            if (s.frames.size() == 1) dxf_keep_end(in, dxf_block_end::endsec);
            return dxf_entities_read::section_ended;
        }
        if (made) {
            // An element goes to the record of the block being read or, in the outermost frame, to
            // the kept steps. Inside a block that is not being recorded it goes to neither.
            if (dxf_frame& top = s.frames.back(); top.recording)
                dxf_record_element(s, top, e);
            else if (s.frames.size() == 1)
                dxf_keep_element(s, e);
            return dxf_entities_read::element;
        }
    }
}
