/*
 * Builds a DXF drawing as text in memory. The shape methods reduce a solid to a few entity kinds
 * (circles with thickness, meshes, flat polylines, faces), convert its points to drawing units and
 * append pairs of group code and value to the current entity list. Along the way they widen that
 * list's box and tally the objects the viewer makes, and an instance of a shared cell adds the
 * cell's tally again. A shared cell must be begun, drawn and ended before an instance can name it.
 * contents() wraps what has been collected so far in the header, tables, blocks and entities
 * sections.
 */
#include "dxf_writer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "base/format.hpp"

namespace sample {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degrees_per_radian = 180.0 / pi;
/// Below this on both x and y a normal counts as the z axis when its object axes are chosen.
constexpr double arbitrary_axis_limit = 1.0 / 64.0;
/// Points around a cone, bend or head.
constexpr int mesh_columns = 16;
/// Rings of a bend: one for every this many radians of its angle, and at least three.
constexpr double bend_ring_step = pi / 12;
/// Rings of a dished head from its rim to its crown.
constexpr int head_rings = 7;
/// Radii closer than this fraction are those of a cylinder.
constexpr double same_radius = 1e-9;
constexpr double viewport_aspect = 4.0 / 3.0;
constexpr double viewport_lens = 50.0;

// Group codes written.
namespace group {
constexpr int start = 0, text = 1, name = 2, other_name = 3, line_type = 6, layer = 8, variable = 9;
constexpr int point = 10, second_point = 11, view_centre = 12, snap_base = 13, snap_spacing = 14,
              grid_spacing = 15, view_direction = 16, view_target = 17;
// Offsets added to the code of an x coordinate to get those of its y and z: 10 gives 20 and 30,
// 210 gives 220 and 230.
constexpr int y = 10, z = 20;
// DXF reuses a code with another meaning in other records, so a name here fits only some of its
// uses: 42 is a bulge in a VERTEX, the y scale in an INSERT and the lens length in a VPORT.
constexpr int thickness = 39, size = 40, ratio = 41, bulge = 42, z_scale = 43, rotation = 50, twist = 51;
constexpr int colour = 62, entities_follow = 66, flags = 70, count_m = 71, count_n = 72;
constexpr int face_first_vertex = 71, line_type_alignment = 72, line_type_dashes = 73;
constexpr int extrusion = 210;
} // namespace group

// POLYLINE and VERTEX flags.
constexpr int polyline_closed = 1, polyline_mesh = 16, polyline_closed_n = 32, polyline_polyface = 64;
// A polyface corner carries both flags (192), a face record 128 alone; that difference is how a
// reader tells coordinates from indices.
constexpr int vertex_of_mesh = 64, vertex_face_record = 128;
/// Most triangles of a mesh the viewer keeps as one object.
constexpr std::size_t mesh_run_max = 16;

/// The objects the viewer makes of a mesh's triangles: runs of at most mesh_run_max that follow one
/// another, each sharing a corner with one before it in its run.
long long mesh_objects(const std::vector<std::array<int, 3>>& faces) {
    long long runs = 0;
    std::size_t first = 0;
    // Only triangles of the current run are searched, so the inner loop looks at 16 at most. A fan
    // of 20 triangles round one corner gives 2 runs, of 16 and 4; an empty list gives 0.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        bool shares = false;
        for (std::size_t j = first; j < i && !shares; ++j)
            for (int c : faces[j])
                shares = shares || std::find(faces[i].begin(), faces[i].end(), c) != faces[i].end();
        if (i == first || i - first == mesh_run_max || !shares) {
            ++runs;
            first = i;
        }
    }
    return runs;
}

// Formats with six decimals and drops what carries no information: 2.500000 becomes 2.5 and
// 100.000000 becomes 100. Anything that rounds to zero from below would read -0 and is written as
// 0.
std::string number(double v) {
    std::string s = base::format("%.6f", v);
    // The decimal point stops this loop, so the zeros of a whole number such as 100 stay.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Writes one DXF pair: the code on a line of its own, padded to three places, then the value on
// the next. A line break inside the value would put every later pair out of step.
void put(std::string& out, int code, std::string_view value) {
    out += base::format("%3d\n", code);
    out += value;
    out += '\n';
}
void put(std::string& out, int code, int value) {
    put(out, code, base::format("%d", value));
}
// Has a name of its own because a double passed to put would convert to int without an error and
// lose its fraction.
void put_real(std::string& out, int code, double value) {
    put(out, code, number(value));
}
void put_point(std::string& out, int code, const Vec3& p) {
    put_real(out, code, p.x);
    put_real(out, code + group::y, p.y);
    put_real(out, code + group::z, p.z);
}

/// The object axes of a normal: the x, y and normal axes in which planar entities are given.
struct axes {
    Vec3 x, y, n;
    // The z of the result is the distance along the normal, the same for all points of a plane
    // square to it; flat_polyline uses it as the elevation.
    Vec3 to_object(const Vec3& p) const { return {base::dot(p, x), base::dot(p, y), base::dot(p, n)}; }
};

// Follows DXF's arbitrary axis rule. The file holds only the normal and a reader derives x and y
// from it again, so the limit and the order of the cross products must stay as they are or planar
// entities turn about their normal. A normal of (0, 0, 1) gives back the world axes.
axes object_axes(const Vec3& normal) {
    axes a;
    a.n = base::normalized(normal);
    Vec3 w = std::abs(a.n.x) < arbitrary_axis_limit && std::abs(a.n.y) < arbitrary_axis_limit ? Vec3{0, 1, 0}
                                                                                              : Vec3{0, 0, 1};
    a.x = base::normalized(base::cross(w, a.n));
    a.y = base::cross(a.n, a.x);
    return a;
}

/// A unit vector perpendicular to a.
Vec3 perpendicular(const Vec3& a) {
    // The helper axis must not be nearly parallel to a, or the cross product shrinks towards zero
    // and cannot be normalised. Expects a to be a unit vector.
    Vec3 t = std::abs(a.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    return base::normalized(base::cross(a, t));
}

/// The normal of a planar polygon by Newell's rule (not normalised).
Vec3 polygon_normal(const std::vector<Vec3>& pts) {
    // The sum has twice the polygon's area as its length and points to the side from which the
    // corners run counter-clockwise. Concave corners cancel out correctly, which a single corner's
    // cross product would not ensure.
    Vec3 n;
    for (std::size_t i = 0; i < pts.size(); ++i)
        n += base::cross(pts[i], pts[(i + 1) % pts.size()]);
    return n;
}

// ---- Plates with holes, in the plate's own plane ---------------------------------------------------

struct point2 {
    double x = 0, y = 0;
};
using polygon2 = std::vector<point2>;

double cross2(const point2& a, const point2& b) {
    return a.x * b.y - a.y * b.x;
}
point2 operator-(const point2& a, const point2& b) {
    return {a.x - b.x, a.y - b.y};
}

/// The part of a convex polygon where a x + b y + c >= 0.
polygon2 clip(const polygon2& in, double a, double b, double c) {
    // Walks the edges once, keeping corners on the inner side and adding a point where an edge
    // crosses the line. The order of the corners is kept, and a polygon wholly outside comes back
    // empty.
    polygon2 out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const point2 &p = in[i], &q = in[(i + 1) % in.size()];
        double fp = a * p.x + b * p.y + c, fq = a * q.x + b * q.y + c;
        if (fp >= 0) out.push_back(p);
        if ((fp < 0) != (fq < 0)) {
            // One of fp and fq is negative and the other is not, so the divisor cannot be zero.
            // With fp = 3 and fq = -1, t is 0.75, three quarters of the way to q.
            double t = fp / (fp - fq);
            out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
        }
    }
    return out;
}

/// Keeps the side of the line through a and b that lies to its left.
polygon2 clip_left_of(const polygon2& in, const point2& a, const point2& b) {
    point2 d = b - a;
    // The expression is the cross product of d with the vector from a to the tested point,
    // positive on the left. For a = (0, 0) and b = (1, 0) it reduces to y >= 0.
    return clip(in, -d.y, d.x, d.y * a.x - d.x * a.y);
}

// The mean of the corners, not the centroid of the area; the two agree for regular shapes such as
// round or square holes.
point2 centre_of(const polygon2& p) {
    point2 c;
    for (const point2& q : p)
        c.x += q.x / double(p.size()), c.y += q.y / double(p.size());
    return c;
}

polygon2 counter_clockwise(polygon2 p) {
    // Sums to twice the signed area, which is negative for a clockwise polygon. The cuts round a
    // hole depend on this direction, since each keeps the left side of a line.
    double area = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        area += cross2(p[i], p[(i + 1) % p.size()]);
    if (area < 0) std::reverse(p.begin(), p.end());
    return p;
}

/// Convex pieces that cover the outline less the holes. Each hole gets the cell of the outline that
/// is nearer its centre than any other hole's; the ring between cell and hole is cut along the rays
/// from the hole's centre through its corners.
std::vector<polygon2> pieces_around_holes(const polygon2& outline, const std::vector<polygon2>& holes) {
    std::vector<point2> centres;
    centres.reserve(holes.size());
    for (const polygon2& h : holes)
        centres.push_back(centre_of(h));
    std::vector<polygon2> out;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        polygon2 cell = counter_clockwise(outline);
        for (std::size_t j = 0; j < holes.size(); ++j) {
            if (j == i) continue;
            const point2 &a = centres[i], &b = centres[j];
            point2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            // Keep the side of the bisector that holds hole i.
            cell = clip(cell, a.x - b.x, a.y - b.y, -((a.x - b.x) * mid.x + (a.y - b.y) * mid.y));
        }
        const polygon2 hole = counter_clockwise(holes[i]);
        const point2 c = centres[i];
        for (std::size_t k = 0; k < hole.size(); ++k) {
            const point2 &h0 = hole[k], &h1 = hole[(k + 1) % hole.size()];
            // Three cuts leave the part of the cell beyond one hole edge. For a centre at the
            // origin and an edge from (1, -1) to (1, 1), the first keeps x + y >= 0, the second x
            // >= y and the third x >= 1.
            polygon2 piece = clip_left_of(cell, c, h0);
            piece = clip_left_of(piece, h1, c);
            piece = clip_left_of(piece, h1, h0);
            // Fewer than three corners means the cell has no area beyond this edge, so there is
            // nothing to cover.
            if (piece.size() >= 3) out.push_back(std::move(piece));
        }
    }
    return out;
}

} // namespace

dxf_file::dxf_file(std::vector<dxf_layer> layers, std::map<int, int> colours, double units_per_drawing_unit)
    : layers_(std::move(layers)), colours_(std::move(colours)), units_(units_per_drawing_unit) {}

// Stored in drawing units and with a unit direction, ready for contents() to write. A second call
// replaces the first; with no call the file gets no VPORT table.
void dxf_file::viewport(const Vec3& target, const Vec3& eye_dir, double height) {
    viewport_ = viewport_spec{drawing(target), base::normalized(eye_dir), drawing(height)};
}

// A level without a layer is an error in the caller's tables, so it throws rather than write an
// entity on a layer the LAYER table does not list.
const dxf_layer& dxf_file::layer_of(const pen& p) const {
    auto it =
        std::find_if(layers_.begin(), layers_.end(), [&](const dxf_layer& l) { return l.level == p.level; });
    if (it == layers_.end()) throw std::invalid_argument(base::format("level %d has no layer", p.level));
    return *it;
}

// Opens any record, VERTEX and SEQEND included, with its type and layer. The layer is looked up
// before anything is written, so a level that has none leaves the text unchanged.
void dxf_file::start_entity(const char* type, const pen& p) {
    std::string& out = current().text;
    const dxf_layer& layer = layer_of(p);
    put(out, group::start, type);
    put(out, group::layer, layer.name);
    auto colour = colours_.find(p.colour);
    // An entity without a colour takes its layer's. The code is therefore left out when the two
    // agree, and also when the pen's colour is not in the map.
    if (colour != colours_.end() && colour->second != layer.colour) put(out, group::colour, colour->second);
}

// Expects a point already in drawing units. Every entity must pass its points here, or the extents
// in the header and the boxes of shared cells come out too small.
void dxf_file::extend(const Vec3& q) {
    entity_list& l = current();
    for (int a = 0; a < 3; ++a) {
        l.low[a] = std::min(l.low[a], q[a]);
        l.high[a] = std::max(l.high[a], q[a]);
    }
}

// Writes a cylinder without ends as a circle drawn out along its normal. The normal runs from
// centre to top, so the thickness is positive, and the centre is given in the object axes of that
// normal.
void dxf_file::circle_with_thickness(const pen& p, const Vec3& centre, double radius, const Vec3& top) {
    const axes ax = object_axes(top - centre);
    start_entity("CIRCLE", p);
    std::string& out = current().text;
    put_real(out, group::thickness, drawing(base::length(top - centre)));
    put_point(out, group::point, ax.to_object(drawing(centre)));
    put_real(out, group::size, drawing(radius));
    put_point(out, group::extrusion, ax.n);
    // Each end circle spans r sqrt(1 - n^2) along an axis with normal component n.
    Vec3 half;
    // The lower limit of 0 keeps the root defined when rounding makes a component of the normal
    // slightly larger than 1. For a vertical pipe the half size is (r, r, 0).
    for (int a = 0; a < 3; ++a)
        half[a] = drawing(radius) * std::sqrt(std::max(0.0, 1 - ax.n[a] * ax.n[a]));
    for (const Vec3& end : {drawing(centre), drawing(top)}) {
        extend(end - half);
        extend(end + half);
    }
    count("PIPE");
}

// Takes rows times columns points, one whole ring after another. The mesh closes in the column
// direction by its flag, so a ring must not repeat its first point; the rows stay open at both
// ends.
void dxf_file::closed_mesh(const pen& p, const std::vector<Vec3>& points, int rows, int columns) {
    start_entity("POLYLINE", p);
    std::string& out = current().text;
    put(out, group::entities_follow, 1);
    put_point(out, group::point, {});
    put(out, group::flags, polyline_mesh | polyline_closed_n);
    put(out, group::count_m, rows);
    put(out, group::count_n, columns);
    for (const Vec3& q : points) {
        start_entity("VERTEX", p);
        put_point(current().text, group::point, drawing(q));
        put(current().text, group::flags, vertex_of_mesh);
        extend(drawing(q));
    }
    start_entity("SEQEND", p);
    count("BSURF");
}

// The points must lie in one plane square to normal, since the first one's elevation is written
// for all. A thickness draws the outline out along the normal into side walls. Corners beyond the
// end of bulges get straight edges. It counts no objects, because the number depends on the shape,
// so the caller does.
void dxf_file::flat_polyline(const pen& p, const std::vector<Vec3>& points, const Vec3& normal,
                             double thickness, const std::vector<double>& bulges) {
    const axes ax = object_axes(normal);
    const double elevation = ax.to_object(drawing(points.front())).z;
    start_entity("POLYLINE", p);
    std::string& out = current().text;
    put(out, group::entities_follow, 1);
    if (thickness != 0) put_real(out, group::thickness, drawing(thickness));
    put_point(out, group::point, {0, 0, elevation});
    put(out, group::flags, polyline_closed);
    put_point(out, group::extrusion, ax.n);
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vec3 q = ax.to_object(drawing(points[i]));
        start_entity("VERTEX", p);
        put_point(current().text, group::point, {q.x, q.y, elevation});
        if (i < bulges.size()) put_real(current().text, group::bulge, bulges[i]);
        extend(drawing(points[i]));
        // The far edge of the walls belongs to the box too; with no thickness this repeats the
        // point above.
        extend(drawing(points[i] + ax.n * thickness));
    }
    start_entity("SEQEND", p);
}

// A 3DFACE holds at most four corners, so larger polygons become a closed flat polyline. The
// normal matters only in that case.
void dxf_file::face(const pen& p, const std::vector<Vec3>& points, const Vec3& normal) {
    if (points.size() > 4) {
        flat_polyline(p, points, normal, 0, {});
        count("SHAPE");
        return;
    }
    start_entity("3DFACE", p);
    for (int k = 0; k < 4; ++k) {
        // A triangle repeats its last corner.
        const Vec3& q = points[std::min(std::size_t(k), points.size() - 1)];
        // The four corners use x codes 10 to 13, and put_point adds the offsets for y and z, so
        // the last is written as 13, 23 and 33.
        put_point(current().text, group::point + k, drawing(q));
        extend(drawing(q));
    }
    count("SHAPE");
}

// All corners are written first and the faces after them, as the faces refer to corners by
// position. The indices in faces count from 0.
void dxf_file::polyface(const pen& p, const std::vector<Vec3>& vertices,
                        const std::vector<std::array<int, 3>>& faces) {
    start_entity("POLYLINE", p);
    std::string& out = current().text;
    put(out, group::entities_follow, 1);
    put_point(out, group::point, {});
    put(out, group::flags, polyline_polyface);
    put(out, group::count_m, int(vertices.size()));
    put(out, group::count_n, int(faces.size()));
    for (const Vec3& q : vertices) {
        start_entity("VERTEX", p);
        put_point(current().text, group::point, drawing(q));
        put(current().text, group::flags, vertex_of_mesh | vertex_face_record);
        extend(drawing(q));
    }
    for (const auto& f : faces) {
        start_entity("VERTEX", p);
        put_point(current().text, group::point, {});
        put(current().text, group::flags, vertex_face_record);
        // DXF counts corners from 1 and reads 0 as no corner, hence the added 1: the face {0, 1,
        // 2} is written as 1, 2, 3.
        for (int k = 0; k < 3; ++k)
            put(current().text, group::face_first_vertex + k, f[std::size_t(k)] + 1);
    }
    start_entity("SEQEND", p);
    count("FACET", mesh_objects(faces));
}

// Equal radii need no mesh, since one circle with thickness gives an exact cylinder. Otherwise the
// side is a mesh of two rings, a's first. The ends must not coincide, as the axis comes from their
// difference.
void dxf_file::cone(const pen& p, const Vec3& a, double ra, const Vec3& b, double rb, bool caps) {
    const Vec3 axis = base::normalized(b - a);
    if (std::abs(ra - rb) <= same_radius * std::max(ra, rb)) {
        circle_with_thickness(p, a, ra, b);
    } else {
        const Vec3 u = perpendicular(axis), v = base::cross(axis, u);
        std::vector<Vec3> rings;
        for (const auto& [centre, r] : {std::pair{a, ra}, std::pair{b, rb}})
            for (int k = 0; k < mesh_columns; ++k) {
                double t = 2 * pi * k / mesh_columns;
                rings.push_back(centre + (u * std::cos(t) + v * std::sin(t)) * r);
            }
        closed_mesh(p, rings, 2, mesh_columns);
    }
    if (!caps) return;
    const Vec3 u = perpendicular(axis);
    // The vectors are crossed in opposite orders so that each cap's normal points out of the
    // solid: against the axis at a, along it at b. An end of radius 0 is a point and gets no cap.
    if (ra > 0) disc(p, a, u, base::cross(u, axis), ra);
    if (rb > 0) disc(p, b, u, base::cross(axis, u), rb);
}

void dxf_file::elbow(const pen& p, const Vec3& bend_centre, const Vec3& start, const Vec3& tangent,
                     double angle, double pipe_radius) {
    // The tangent must be square to the line from the bend's centre to start. The rings then turn
    // in the plane of those two, and angle is in radians.
    const Vec3 radial = start - bend_centre;
    const double bend_radius = base::length(radial);
    const Vec3 x = radial / bend_radius, y = base::normalized(tangent), normal = base::cross(x, y);
    // A bend of n steps has n + 1 rings. A quarter turn takes 6 steps of 15 degrees, so 7 rings; a
    // bend of 10 degrees would get 2 and is raised to 3.
    const int rings = std::max(3, int(std::ceil(angle / bend_ring_step)) + 1);
    std::vector<Vec3> points;
    for (int r = 0; r < rings; ++r) {
        double a = angle * r / (rings - 1);
        // The direction from the bend's centre at this angle. Together with normal it spans the
        // pipe's cross-section, so each ring stands square to the bend.
        Vec3 out = x * std::cos(a) + y * std::sin(a);
        Vec3 centre = bend_centre + out * bend_radius;
        for (int k = 0; k < mesh_columns; ++k) {
            double t = 2 * pi * k / mesh_columns;
            points.push_back(centre + (out * std::cos(t) + normal * std::sin(t)) * pipe_radius);
        }
    }
    closed_mesh(p, points, rings, mesh_columns);
}

// The walls come from one polyline with thickness and the ends from two faces. The profile must be
// flat and square to depth, because the walls follow the normal taken from it.
void dxf_file::prism(const pen& p, const std::vector<Vec3>& profile, const Vec3& depth) {
    const double length = base::length(depth);
    flat_polyline(p, profile, depth, length, {});
    // The viewer makes one object of each wall. With the two ends that face counts, a profile of
    // six corners gives 8.
    count("SHAPE", (long long)profile.size());
    std::vector<Vec3> far_end;
    far_end.reserve(profile.size());
    for (const Vec3& q : profile)
        far_end.push_back(q + depth);
    face(p, profile, depth);
    face(p, far_end, depth);
}

void dxf_file::plate(const pen& p, const std::vector<Vec3>& outline,
                     const std::vector<std::vector<Vec3>>& holes) {
    const Vec3 normal = polygon_normal(outline);
    if (holes.empty()) {
        face(p, outline, normal);
        return;
    }
    // Work in the plate's plane: u along its first edge, v across.
    const Vec3 origin = outline.front(), n = base::normalized(normal);
    // The first two corners must differ to give u a direction. With v taken from n and u, the flat
    // outline runs counter-clockwise, and origin + u * x + v * y leads back into space.
    const Vec3 u = base::normalized(outline[1] - outline[0]), v = base::cross(n, u);
    auto flat = [&](const std::vector<Vec3>& pts) {
        polygon2 out;
        for (const Vec3& q : pts)
            out.push_back({base::dot(q - origin, u), base::dot(q - origin, v)});
        return out;
    };
    std::vector<polygon2> flat_holes;
    flat_holes.reserve(holes.size());
    for (const auto& h : holes)
        flat_holes.push_back(flat(h));
    std::vector<Vec3> vertices;
    std::vector<std::array<int, 3>> faces;
    for (const polygon2& piece : pieces_around_holes(flat(outline), flat_holes)) {
        const int first = int(vertices.size());
        for (const point2& q : piece)
            vertices.push_back(origin + u * q.x + v * q.y);
        // A piece is convex, so a fan from its first corner fills it: five corners give three
        // triangles. Pieces share no vertices, so mesh_objects starts a new run at each.
        for (int k = 1; k + 1 < int(piece.size()); ++k)
            faces.push_back({first, first + k, first + k + 1});
    }
    polyface(p, vertices, faces);
}

// The normal is u cross v, so swapping the two turns the disc over. Only the direction of u is
// used; the size comes from radius.
void dxf_file::disc(const pen& p, const Vec3& centre, const Vec3& u, const Vec3& v, double radius) {
    const Vec3 x = base::normalized(u);
    // Two half circles: a bulge of 1 is a half circle to the left of its chord.
    flat_polyline(p, {centre + x * radius, centre - x * radius}, base::cross(u, v), 0, {1.0, 1.0});
    count("CSHAPE");
}

void dxf_file::dished_head(const pen& p, const Vec3& base, const Vec3& axis_in, double radius, double depth) {
    const Vec3 axis = base::normalized(axis_in);
    const Vec3 e1 = perpendicular(axis), e2 = base::cross(axis, e1);
    std::vector<Vec3> points;
    for (int r = 0; r < head_rings; ++r) {
        // Runs from 0 at the rim to a quarter turn at the crown in steps of 15 degrees, tracing a
        // quarter ellipse. At 60 degrees the ring has half the radius and stands at 0.87 of the
        // depth; the last ring shrinks to a point.
        double t = (pi / 2) * r / (head_rings - 1);
        double ring = radius * std::cos(t), height = depth * std::sin(t);
        for (int k = 0; k < mesh_columns; ++k) {
            double a = 2 * pi * k / mesh_columns;
            points.push_back(base + (e1 * std::cos(a) + e2 * std::sin(a)) * ring + axis * height);
        }
    }
    closed_mesh(p, points, head_rings, mesh_columns);
}

void dxf_file::text(const pen& p, const Vec3& origin, const Vec3& x_dir, const Vec3& y_dir, double height,
                    const std::string& characters) {
    const axes ax = object_axes(base::cross(x_dir, y_dir));
    start_entity("TEXT", p);
    std::string& out = current().text;
    put_point(out, group::point, ax.to_object(drawing(origin)));
    put_real(out, group::size, drawing(height));
    put(out, group::text, characters);
    const Vec3 x = base::normalized(x_dir);
    // DXF measures the angle in the object axes of the text's plane, not in the world's, so the
    // direction is first projected onto them.
    put_real(out, group::rotation, std::atan2(base::dot(x, ax.y), base::dot(x, ax.x)) * degrees_per_radian);
    put_point(out, group::extrusion, ax.n);
    extend(drawing(origin));
    // The file holds no text width, so each character is taken to be as wide as the text is high:
    // 5 characters of height 2 reach 10 along x_dir.
    extend(drawing(origin + x * (height * double(characters.size())) + base::normalized(y_dir) * height));
    count("TEXT");
}

void dxf_file::begin_shared_cell(const std::string& name) {
    block_ = block_definition{name, {}};
}

// Only a finished definition enters blocks_, where shared_cell_instance and contents() look for
// it. Without an open one the call does nothing.
void dxf_file::end_shared_cell() {
    if (!block_) return;
    blocks_.push_back(std::move(*block_));
    block_.reset();
}

void dxf_file::shared_cell_instance(const pen& p, const std::string& name, const Vec3& origin,
                                    double rotation_z, double scale) {
    auto block = std::find_if(blocks_.begin(), blocks_.end(),
                              [&](const block_definition& b) { return b.name == name; });
    // An unknown name, or a cell that has not been ended yet, writes nothing and counts nothing.
    if (block == blocks_.end()) return;
    const object_counts inserted = block->entities.objects;
    const Vec3 low = block->entities.low, high = block->entities.high;
    const double c = std::cos(rotation_z) * scale, s = std::sin(rotation_z) * scale;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose low or high on each axis: 5 is high x, low y, high z.
        Vec3 q{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        // The box of the turned corners holds the whole cell but may be larger than needed. The
        // cell's own box is already in drawing units, so only origin is converted. With a quarter
        // turn and scale 2, (1, 0, 3) moves by (0, 2, 6) from the origin.
        extend(drawing(origin) + Vec3{c * q.x - s * q.y, s * q.x + c * q.y, scale * q.z});
    }
    start_entity("INSERT", p);
    std::string& out = current().text;
    put(out, group::name, name);
    put_point(out, group::point, drawing(origin));
    put_real(out, group::ratio, scale);
    put_real(out, group::bulge, scale);
    put_real(out, group::z_scale, scale);
    put_real(out, group::rotation, rotation_z * degrees_per_radian);
    // The geometry is stored once, but its objects count again for each instance.
    for (const auto& [kind, n] : inserted)
        count(kind.c_str(), n);
}

std::string dxf_file::contents() const {
    std::string out;
    auto section = [&](const char* name) {
        put(out, group::start, "SECTION");
        put(out, group::name, name);
    };
    auto end_section = [&] { put(out, group::start, "ENDSEC"); };
    auto table = [&](const char* name, int entries) {
        put(out, group::start, "TABLE");
        put(out, group::name, name);
        put(out, group::flags, entries);
    };
    auto end_table = [&] { put(out, group::start, "ENDTAB"); };

    section("HEADER");
    put(out, group::variable, "$ACADVER");
    put(out, group::text, "AC1009");
    // While nothing has been drawn, low is still above high, and the extents are left out rather
    // than written as nonsense.
    if (top_.low.x <= top_.high.x) {
        put(out, group::variable, "$EXTMIN");
        put_point(out, group::point, top_.low);
        put(out, group::variable, "$EXTMAX");
        put_point(out, group::point, top_.high);
    }
    end_section();

    section("TABLES");
    if (viewport_) {
        table("VPORT", 1);
        put(out, group::start, "VPORT");
        put(out, group::name, "*ACTIVE");
        put(out, group::flags, 0);
        // These are points of the flat view and have no z, so put_point, which writes three codes,
        // does not fit.
        put_real(out, group::point, 0);
        put_real(out, group::point + group::y, 0);
        put_real(out, group::second_point, 1);
        put_real(out, group::second_point + group::y, 1);
        put_real(out, group::view_centre, 0);
        put_real(out, group::view_centre + group::y, 0);
        put_real(out, group::snap_base, 0);
        put_real(out, group::snap_base + group::y, 0);
        put_real(out, group::snap_spacing, 1);
        put_real(out, group::snap_spacing + group::y, 1);
        put_real(out, group::grid_spacing, 1);
        put_real(out, group::grid_spacing + group::y, 1);
        put_point(out, group::view_direction, viewport_->direction);
        put_point(out, group::view_target, viewport_->target);
        put_real(out, group::size, viewport_->height);
        put_real(out, group::ratio, viewport_aspect);
        put_real(out, group::bulge, viewport_lens);
        put_real(out, group::rotation, 0);
        put_real(out, group::twist, 0);
        end_table();
    }
    // The layers below name this line type, so its table comes before theirs.
    table("LTYPE", 1);
    put(out, group::start, "LTYPE");
    put(out, group::name, "CONTINUOUS");
    put(out, group::flags, 0);
    put(out, group::other_name, "Solid line");
    put(out, group::line_type_alignment, int('A'));
    put(out, group::line_type_dashes, 0);
    put_real(out, group::size, 0);
    end_table();
    table("LAYER", int(layers_.size()));
    for (const dxf_layer& l : layers_) {
        put(out, group::start, "LAYER");
        put(out, group::name, l.name);
        put(out, group::flags, 0);
        put(out, group::colour, l.colour);
        put(out, group::line_type, "CONTINUOUS");
    }
    end_table();
    end_section();

    section("BLOCKS");
    // Blocks are written before the entities that insert them. Their base point is the origin, so
    // a cell's geometry is placed relative to (0, 0, 0). A cell still open is not among them.
    for (const block_definition& b : blocks_) {
        put(out, group::start, "BLOCK");
        put(out, group::layer, "0");
        put(out, group::name, b.name);
        put(out, group::flags, 0);
        put_point(out, group::point, {});
        put(out, group::other_name, b.name);
        out += b.entities.text;
        put(out, group::start, "ENDBLK");
        put(out, group::layer, "0");
    }
    end_section();

    section("ENTITIES");
    out += top_.text;
    end_section();
    put(out, group::start, "EOF");
    return out;
}

} // namespace sample
