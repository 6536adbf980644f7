// Parametric motion parameters and the per-level motion tables.
#include "rdzeps/zeps_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rdzeps/zeps_state.hpp"

namespace {

// Turns a file's motion parameters into one 4 x 4 matrix per level and maps coordinates through
// it. Parameters enter a file's list through zeps_add_parameter; zeps_build_motion_table then
// composes their matrices into the table that zeps_motion_apply, zeps_motion_level_active and
// zeps_param_frame read. Changing a value leaves the table as it was, so a rebuild has to follow
// before points move differently. Matrices act on column vectors, with the translation in the last
// column, so the right-hand factor of a product acts first.
zeps_matrix4 identity4() {
    zeps_matrix4 m{};
    for (int i = 0; i < 4; ++i)
        m[std::size_t(i)][std::size_t(i)] = 1;
    return m;
}

zeps_matrix4 translation(const base::Vec3& a) {
    zeps_matrix4 m = identity4();
    m[0][3] = a.x;
    m[1][3] = a.y;
    m[2][3] = a.z;
    return m;
}

// The upper limit is tested last, so it wins if the two limits are crossed.
double limited(const zeps_parameter& p, double v) {
    if (v < p.minimum) v = p.minimum;
    if (v > p.maximum) v = p.maximum;
    return v;
}

// Gives the movement from the drawn state to the current value, so a rotation or translation whose
// limited value equals base_value yields the identity. The value is limited here again, because
// zeps_param_set_value stores it without a check.
zeps_matrix4 parameter_matrix(const zeps_parameter& p) {
    double v = limited(p, p.value);
    switch (p.kind) {
    case 't':
        // With base_value 2 and value 5 the geometry shifts by three lengths of x_axis.
        return translation(p.x_axis * (v - p.base_value));
    case 's': {
        // A zero base cannot be divided by, so the value itself becomes the factor.
        double f = p.base_value != 0 ? v / p.base_value : v;
        zeps_matrix4 s = identity4();
        s[0][0] = s[1][1] = s[2][2] = f;
        // Read from the right: the origin is moved to zero, the scale is applied, and the origin
        // is moved back, which leaves the origin fixed.
        return zeps_matrix4_multiply(zeps_matrix4_multiply(translation(p.origin), s), translation(-p.origin));
    }
    case 'r': {
        double a = (v - p.base_value) * std::numbers::pi / 180.0;
        // The rows y, z, x of A carry the parameter's x axis onto the third coordinate, so the
        // plain rotation R in the first two turns about that axis. A positive angle turns y
        // towards z: with value 90 and base 0, the point origin + y lands on origin + z. The
        // transpose undoes A only if x_axis and y_axis are perpendicular unit vectors.
        base::Vec3 z = base::cross(p.x_axis, p.y_axis);
        zeps_matrix4 A = identity4();
        const base::Vec3 rows[3] = {p.y_axis, z, p.x_axis};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                A[std::size_t(r)][std::size_t(c)] = rows[r][c];
        zeps_matrix4 At = identity4();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                At[std::size_t(r)][std::size_t(c)] = A[std::size_t(c)][std::size_t(r)];
        zeps_matrix4 R = identity4();
        R[0][0] = std::cos(a);
        R[0][1] = -std::sin(a);
        R[1][0] = std::sin(a);
        R[1][1] = std::cos(a);
        zeps_matrix4 m = zeps_matrix4_multiply(translation(p.origin), At);
        m = zeps_matrix4_multiply(m, R);
        m = zeps_matrix4_multiply(m, A);
        return zeps_matrix4_multiply(m, translation(-p.origin));
    }
    default:
        return identity4();
    }
}

// Level 1 is bit 0 of the first mask and level 33 bit 0 of the second, while level 0 has bit 31 of
// the second. The level must not be negative, as it becomes a shift count.
bool level_listed(const zeps_parameter& p, int level) {
    if (level == 0) return (p.levels_33_64 >> 31) & 1u;
    if (level <= 32) return (p.levels_1_32 >> (level - 1)) & 1u;
    return (p.levels_33_64 >> (level - 33)) & 1u;
}

base::Vec3 map_point(const zeps_matrix4& m, const base::Vec3& p) {
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m[std::size_t(i)][0] * p.x + m[std::size_t(i)][1] * p.y + m[std::size_t(i)][2] * p.z +
               m[std::size_t(i)][3];
    // The division is needed only for a projective matrix; w of 0 is left undivided.
    if (r[3] != 0 && r[3] != 1) return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return {r[0], r[1], r[2]};
}

// Numbers outside the table are clamped to its first or last entry, so the lookup index stays in
// range.
zeps_file* file_of(int reference_number) {
    return zeps_reference(std::min(std::max(reference_number, 0), zeps_max_references - 1));
}

} // namespace

void zeps_add_parameter(zeps_file& file, int level, const base::Vec3& origin, const base::Vec3& x_axis,
                        const base::Vec3& y_axis, std::string_view command_word, std::string_view name,
                        double value, double minimum, double maximum, std::uint32_t levels_1_32,
                        std::uint32_t levels_33_64, int reference_number) {
    auto p = std::make_shared<zeps_parameter>();
    p->name = std::string(name.substr(0, zeps_parameter_name_max));
    // The fifth character tells the commands apart: "$rlwrotate" gives 'r', "$rlwscale" 's' and
    // "$rlwtranslate" 't'. A shorter word gives 0, for which parameter_matrix returns the
    // identity.
    p->kind = command_word.size() > 4 ? command_word[4] : 0;
    p->level = level;
    p->reference_number = reference_number;
    p->origin = origin;
    p->x_axis = x_axis;
    p->y_axis = y_axis;
    p->value = value;
    // A scale is measured against 1, so a starting value of 2.5 enlarges at once; the other kinds
    // start from the value they were given.
    p->base_value = p->kind == 's' ? 1.0 : value;
    p->minimum = minimum;
    p->maximum = maximum;
    p->levels_1_32 = levels_1_32;
    p->levels_33_64 = levels_33_64 & 0x7FFFFFFFu;
    // Inserting before the first lower level keeps the list descending, and equal levels stay in
    // the order they were added. zeps_build_motion_table depends on this order.
    auto at = std::find_if(file.parameters.begin(), file.parameters.end(),
                           [&](const auto& q) { return q->level < level; });
    file.parameters.insert(at, std::move(p));
    zeps_state().motion_in_force = true;
}

void zeps_free_parameter_list(zeps_file& file) {
    file.parameters.clear();
}

// Stored names are cut to zeps_parameter_name_max, so a longer name finds no match here.
void zeps_param_set_by_name(zeps_file& file, std::string_view name, double value) {
    for (auto& p : file.parameters)
        if (p->name == name) p->value = limited(*p, value);
}

// A level without a matrix stays empty, which marks it as unmoved. On a rebuild existing matrices
// return to the identity but are not emptied, so a level that was active once remains active.
void zeps_build_motion_table(zeps_file& file) {
    if (file.motion_table.empty()) file.motion_table.resize(zeps_level_classes);
    for (auto& m : file.motion_table)
        if (m) *m = identity4();
    for (const auto& p : file.parameters) {
        zeps_matrix4 M = parameter_matrix(*p);
        for (int level = 0; level < zeps_level_classes; ++level) {
            if (!level_listed(*p, level)) continue;
            auto& slot = file.motion_table[std::size_t(level)];
            if (!slot) slot = identity4();
            *slot = zeps_matrix4_multiply(M, *slot);
        }
    }
}

bool zeps_motion_level_active(int reference_number, int level) {
    const zeps_file* f = file_of(reference_number);
    if (!f || f->motion_table.empty() || level < 0 || level >= zeps_level_classes) return false;
    return f->motion_table[std::size_t(level)].has_value();
}

zeps_matrix4 zeps_matrix4_multiply(const zeps_matrix4& a, const zeps_matrix4& b) {
    zeps_matrix4 out{};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t k = 0; k < 4; ++k)
                out[r][c] += a[r][k] * b[k][c];
    return out;
}

bool zeps_motion_inverse_point(const zeps_matrix4& m, base::Vec3& point) {
    // (M x (P, 1)) / w = Q gives three linear equations: (row_i - Q_i row_3) . (P, 1) = 0.
    double a[3][3], rhs[3];
    // For a matrix with last row (0, 0, 0, 1) this is just the linear part times P = Q minus the
    // translation: a shift of 3 along x and Q = (5, 0, 0) give a right-hand side of (2, 0, 0).
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            a[i][j] = m[std::size_t(i)][std::size_t(j)] - point[i] * m[3][std::size_t(j)];
        rhs[i] = point[i] * m[3][3] - m[std::size_t(i)][3];
    }
    auto det3 = [](double q[3][3]) {
        return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
               q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
               q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    double d = det3(a);
    if (d == 0) return false;
    base::Vec3 out;
    // Cramer's rule: column c is replaced by the right-hand side and the determinant divided by d.
    for (int c = 0; c < 3; ++c) {
        double q[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q[i][j] = j == c ? rhs[i] : a[i][j];
        out[c] = det3(q) / d;
    }
    point = out;
    return true;
}

bool zeps_motion_apply(int reference_number, int level, std::span<base::Vec3> values,
                       std::span<const char> kinds) {
    const zeps_file* f = file_of(reference_number);
    // No table, no matrix or a level out of range means nothing moves, and that counts as success.
    if (!f || f->motion_table.empty() || level < 0 || level >= zeps_level_classes) return true;
    const auto& slot = f->motion_table[std::size_t(level)];
    if (!slot) return true;
    const zeps_matrix4& M = *slot;
    if (kinds.empty()) {
        for (auto& v : values)
            v = map_point(M, v);
        return true;
    }
    if (kinds[0] == 'e' && values.size() == 2) {
        base::Vec3 E = values[0], D = values[1];
        double len = base::length(E);
        // The direction is stretched by the eye's distance, so that the difference of the two
        // mapped points is not lost in rounding when the eye is far out.
        if (len > 1) D = D * len;
        base::Vec3 e1 = E, e2 = E + D;
        // Both points are solved on copies, so a failure leaves values untouched.
        if (!zeps_motion_inverse_point(M, e1) || !zeps_motion_inverse_point(M, e2)) return false;
        base::Vec3 d = e2 - e1;
        values[0] = e1;
        values[1] = base::length(d) > 0 ? base::normalized(d) : d;
        return true;
    }
    base::Vec3 o = map_point(M, {});
    // K outgrows the matrix's shift, so the probe point is far from o, and s is the scale measured
    // along x. A scale by 2 about zero gives K = 1000 and s = 2: a size of 3 becomes 6, while the
    // direction (0, 1, 0) maps to (0, 2000, 0) / 2000 and keeps its length.
    double K = (base::length(o) + 1) * 1000;
    double s = base::length(map_point(M, {K, 0, 0}) - o) / K;
    if (s == 0) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char k = i < kinds.size() ? kinds[i] : '\0';
        switch (k) {
        case 'p':
        case 'o':
            values[i] = map_point(M, values[i]);
            break;
        case 'u':
            values[i] = (map_point(M, values[i] * K) - o) / (K * s);
            break;
        case 's':
            values[i] = values[i] * s;
            break;
        default:
            break;
        }
    }
    return true;
}

bool zeps_param_frame(const zeps_parameter& p, base::Vec3& origin, base::Vec3& x_axis, base::Vec3& y_axis) {
    std::array<base::Vec3, 3> v = {p.origin, p.x_axis, p.y_axis};
    static constexpr char kinds[] = {'p', 'u', 'u'};
    bool ok = zeps_motion_apply(p.reference_number, p.level, v, kinds);
    origin = v[0];
    x_axis = v[1];
    y_axis = v[2];
    return ok;
}

bool zeps_motion_in_force() {
    return zeps_state().motion_in_force;
}

void zeps_free_parameters() {
    zeps_state().motion_in_force = false;
    // The second pass builds a file's motion table from the parameters it finds before it reads
    // the file again; freed, they would leave it without one, and its moving levels unmoved.
    for (zeps_file* f : zeps_file_chain()) {
        if (!f->parameters.empty() && f->motion_table.empty()) zeps_build_motion_table(*f);
        zeps_free_parameter_list(*f);
    }
}

// Only the stored values change; zeps_update_parameter_transforms must run afterwards for the
// motion tables to follow.
void zeps_set_parameter_value(std::string_view name, double value) {
    for (zeps_file* f : zeps_file_chain())
        zeps_param_set_by_name(*f, name, value);
}

// A file whose parameters have been freed is passed over and keeps the table it has.
void zeps_update_parameter_transforms() {
    for (zeps_file* f : zeps_file_chain())
        if (!f->parameters.empty()) zeps_build_motion_table(*f);
}

void zeps_param_set_value(zeps_parameter& p, double value) {
    p.value = value;
}

// The cursor is found again by its address on every call, so it must still be in a file's list; a
// pointer that is not found gives null, just like the last one.
const zeps_parameter* zeps_next_parameter(const zeps_parameter* cursor) {
    bool take_next = cursor == nullptr;
    for (zeps_file* f : zeps_file_chain()) {
        for (const auto& p : f->parameters) {
            if (take_next) return p.get();
            if (p.get() == cursor) take_next = true;
        }
    }
    return nullptr;
}
