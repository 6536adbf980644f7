// The reader tables, the common head and tail of placement calls, and the readers of texts,
// shapes, ellipses and complex shapes.
#include "rdzeps/zeps_readers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>

#include "base/status.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_load.hpp"
#include "rdzeps/zeps_motion.hpp"
#include "rdzeps/zeps_state.hpp"
#include "rdzeps/zeps_text_scan.hpp"

namespace {

// Decodes elements by type and hands them on as placement calls. Two tables indexed by loader type
// hold an element reader and a geometry reader; zeps_init fills them, and lookups go through
// zeps_reader_for and zeps_geometry_for. Most readers here follow one path: pull raw words into
// values with kind letters, transform these for the level, then place them with a common head and
// tail. Complex shapes gather their members through the geometry table into one zeps_geometry,
// whose buffers are recycled per thread. Motion and light texts place nothing themselves but pass
// their decoded command on.
constexpr double two_pi = 2 * std::numbers::pi;
constexpr double text_unit = 0.006;

// Text (type 17) words.
constexpr int text_font = 18;
constexpr int text_length_mult = 19;
constexpr int text_height_mult = 21;
constexpr int text_quaternion = 23;
constexpr int text_origin = 31;
constexpr int text_count = 37;
constexpr int text_chars = 38;
// Shape (type 6) words.
constexpr int shape_count = 18;
constexpr int shape_vertices = 19;
constexpr std::size_t shape_room = 101;
// Ellipse (type 15) words.
constexpr int ellipse_primary = 18;
constexpr int ellipse_secondary = 22;
constexpr int ellipse_quaternion = 26;
constexpr int ellipse_origin = 34;
// Complex shape (type 14) words.
constexpr int complex_total_length = 18;
constexpr int complex_members = 19;
constexpr std::size_t complex_min_room = 220;
// Words per complex-element value for sizing the room.
constexpr int words_per_value = 6;

// Entries are plain function pointers and are never left null once the_tables has run, so callers
// may call what they look up without a test.
struct tables {
    std::array<zeps_element_reader, zeps_loader_type_count> readers{};
    std::array<zeps_geometry_reader, zeps_loader_type_count> geometry{};
};

// Elements of a type with no registered reader are skipped by this one.
void default_reader(zeps_element&, zeps_file&) {}
struct geometry_buffer {
    std::vector<base::Vec3> values;
    std::vector<char> kinds;
};

// One list per thread, so geometries can take and return buffers without a lock.
std::vector<geometry_buffer>& spare_geometry_buffers() {
    thread_local std::vector<geometry_buffer> spare;
    return spare;
}

void default_geometry(zeps_element&, zeps_file&, zeps_geometry&, bool& closed) {
    closed = false;
}

// The defaults are set when the table is first used, so a lookup before zeps_init still finds a
// callable reader.
tables& the_tables() {
    static tables t = [] {
        tables x;
        x.readers.fill(&default_reader);
        x.geometry.fill(&default_geometry);
        return x;
    }();
    return t;
}

// The orientation columns and origin of a text element, transformed; the multipliers as 's'.
struct text_frame {
    std::array<base::Vec3, 4> v; // origin, x axis, y axis, (length, height, 0)
};

// The frame goes through the transform in a single call, with kind letters that let the origin
// move as a point, the axes only turn, and the multipliers only scale. Without height the second
// multiplier is 0.
text_frame read_text_frame(const zeps_element& e, const zeps_file& f, int level, bool with_height) {
    base::Mat3 m = zeps_quaternion_matrix(e, text_quaternion);
    text_frame t;
    t.v[0] = zeps_int_point_minus_origin(e, text_origin);
    t.v[1] = m.column(0);
    t.v[2] = m.column(1);
    t.v[3] = {double(zeps_element_int32(e, text_length_mult)),
              with_height ? double(zeps_element_int32(e, text_height_mult)) : 0.0, 0.0};
    static constexpr char kinds[] = {'o', 'u', 'u', 's'};
    zeps_transform_values(f, t.v, kinds, level);
    return t;
}

void text_reader(zeps_element& e, zeps_file& f) {
    std::string chars = zeps_element_text(e);
    int level = e.level();
    text_frame t = read_text_frame(e, f, level, true);
    // The characters are kept in a local string that outlives the placement call, as the arguments
    // may refer to it.
    zeps_text_args a;
    a.origin = t.v[0];
    a.x_axis = t.v[1];
    a.y_axis = t.v[2];
    a.width = t.v[3].x * text_unit;
    a.height = t.v[3].y * text_unit;
    a.characters = chars;
    a.font = e.word(text_font) & 0xFF;
    zeps_place::text(zeps_head_of(e, f), a, zeps_tail_of(e, a.font));
}

std::string commas_as_blanks(std::string s) {
    std::replace(s.begin(), s.end(), ',', ' ');
    return s;
}

/// Reads three reals into n; false when fewer stand there.
bool read_three_reals(zeps_text_scan& scan, double n[3]) {
    for (int k = 0; k < 3; ++k) {
        const auto v = scan.real();
        if (!v) return false;
        n[k] = *v;
    }
    return true;
}

// Reads "a b c (l1 l2 ...)" after the name; true with the masks filled.
bool read_listed_levels(const std::string& rest, double n[3], std::uint32_t& m1, std::uint32_t& m2) {
    zeps_text_scan scan{rest};
    if (!read_three_reals(scan, n) || !scan.literal('(')) return false;
    m1 = m2 = 0;
    for (const char* p = rest.c_str() + scan.pos; *p && *p != ')';) {
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            int level = *p - '0';
            ++p;
            // A number takes at most two digits, and the terminating zero of the string stops this
            // look ahead.
            if (std::isdigit(static_cast<unsigned char>(*p))) level = level * 10 + (*p++ - '0');
            if (level == 0)
                m2 |= 0x80000000u;
            else if (level <= 32)
                m1 |= 1u << (level - 1);
            else if (level <= 64)
                m2 |= 1u << (level - 33);
        } else {
            ++p;
        }
    }
    return true;
}

// Splits the text into command, parameter name and the rest, which holds value, minimum and
// maximum followed by the levels, either as two hexadecimal masks or as a list in parentheses. For
// example "$rlwrotate door 0 -90 90 (5 33)" adds a rotation with value 0, limits -90 and 90, on
// levels 5 and 33. A text that fits neither form is reported and adds no parameter.
void motion_text_reader(zeps_element& e, zeps_file& f) {
    std::string stored = zeps_element_text(e);
    // Parsing works on a copy with blanks for commas; the message below prints the text as stored.
    std::string text = commas_as_blanks(stored);
    // Level 0 is passed instead of the element's own level, because the frame of a parameter is
    // moved by its own level's motion later, in zeps_param_frame.
    text_frame t = read_text_frame(e, f, 0, true);
    std::size_t p = 0;
    auto skip_blanks = [&] {
        while (p < text.size() && text[p] == ' ')
            ++p;
    };
    auto word = [&] {
        std::size_t b = p;
        while (p < text.size() && text[p] != ' ')
            ++p;
        return text.substr(b, p - b);
    };
    std::string command = word();
    skip_blanks();
    std::string name = word();
    bool ok = false;
    double n[3] = {0, 0, 0};
    std::uint32_t m1 = 0, m2 = 0;
    if (!name.empty() && p < text.size()) {
        std::string rest = text.substr(p);
        zeps_text_scan scan{rest};
        std::optional<std::uint32_t> hi, lo;
        // The mask for the levels above 32 stands first, then the one for levels 1 to 32. If this
        // form fails, the second attempt starts over from the beginning of rest with its own scan.
        if (read_three_reals(scan, n) && (hi = scan.hex()) && (lo = scan.hex())) {
            m2 = *hi;
            m1 = *lo;
            ok = true;
        } else {
            ok = read_listed_levels(rest, n, m1, m2);
        }
    }
    if (!ok) {
        base::print_status("error, level=%d, rlwcmd=<%s>\n", e.level(), stored);
        return;
    }
    zeps_add_parameter(f, e.level(), t.v[0], t.v[1], t.v[2], command, name, n[0], n[1], n[2], m1, m2,
                       f.reference_number);
}

void light_text_reader(zeps_element& e, zeps_file& f) {
    std::string text = commas_as_blanks(zeps_element_text(e));
    base::Mat3 m = zeps_quaternion_matrix(e, text_quaternion);
    std::array<base::Vec3, 3> v = {zeps_int_point_minus_origin(e, text_origin), m.column(0),
                                   base::Vec3{double(zeps_element_int32(e, text_length_mult)), 0, 0}};
    static constexpr char kinds[] = {'o', 'u', 's'};
    zeps_transform_values(f, v, kinds, 0);
    // The width is taken from the multiplier after the transform, so it follows the scale: 10
    // characters with a multiplier of 500 give 10 * 500 * 0.006 = 30.
    double width = double(text.size()) * v[2].x * text_unit;
    zeps_parse_light_text(f, e.level(), v[0], v[1], width, text);
}

// Appends the vertices as stored, including the last one; shape_reader is the one that drops it.
void shape_geometry(zeps_element& e, zeps_file&, zeps_geometry& out, bool& closed) {
    closed = true;
    int count = e.word(shape_count);
    // Never more vertices than the element holds.
    int held = std::max(0, (e.stored_words - shape_vertices) / 6);
    // A vertex takes six words, so an element of 43 stored words holds (43 - 19) / 6 = 4 vertices,
    // whatever its count says.
    count = std::min(count, held);
    std::size_t room = out.room_left();
    std::size_t n = std::size_t(count);
    if (n > room) {
        base::print_status("zeps shape get geometry buffer full, element truncated\n");
        // A cut shape keeps as many vertices as fit, but a single vertex is no outline, so with
        // room for fewer than two none is added.
        n = room >= 2 ? room : 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        out.push(zeps_int_point_minus_origin(e, shape_vertices + 6 * int(i)), 'p');
}

void shape_reader(zeps_element& e, zeps_file& f) {
    zeps_geometry g(shape_room);
    bool closed = false;
    shape_geometry(e, f, g, closed);
    // Leaving here also protects the next step, where size - 1 would wrap around for an empty
    // geometry.
    if (g.size() == 0) return;
    // The last stored vertex closes the outline by repeating the first, and the placement call
    // gets the outline without it.
    g.truncate(g.size() - 1);
    zeps_transform_values(f, g.values, {}, e.level());
    zeps_place_head head = zeps_head_of(e, f);
    zeps_place_tail tail = zeps_tail_of(e, zeps_kind_whole_element);
    // Three vertices are left from a stored triangle of four. While facets are being collected
    // such a triangle goes to the terrain model instead of being placed; other shapes are placed
    // as usual.
    if (zeps_facet_depth() != 0 && g.size() == 3) {
        zeps_facets_collect(head, std::span<const base::Vec3, 3>(g.values.data(), 3), tail);
        return;
    }
    zeps_place::shape(head, g.values, tail);
}

// Writes a conic as five values: origin, two axis directions, the two radii and the angles. Room
// for all five is tested first, because a partial conic could not be read back by kind letters.
void ellipse_geometry(zeps_element& e, zeps_file&, zeps_geometry& out, bool& closed) {
    closed = true;
    if (out.room_left() < 5) {
        base::print_status("zeps ellipse get geometry buffer full, element truncated\n");
        return;
    }
    base::Mat3 m = zeps_quaternion_matrix(e, ellipse_quaternion);
    out.push(zeps_point_minus_origin(e, ellipse_origin), 'o');
    out.push(m.column(0), 'u');
    out.push(m.column(1), 'u');
    out.push({zeps_element_dfloat(e, ellipse_primary), zeps_element_dfloat(e, ellipse_secondary), 0}, 's');
    // The angles say start 0 and a full turn; zeps_motion_apply leaves values of kind 'a' as they
    // are.
    out.push({0, two_pi, 0}, 'a');
}

void ellipse_reader(zeps_element& e, zeps_file& f) {
    zeps_geometry g(5);
    bool closed = false;
    ellipse_geometry(e, f, g, closed);
    if (g.size() != 5) return;
    zeps_transform_values(f, g.values, g.kinds, e.level());
    zeps_conic c{g.values[0], g.values[1], g.values[2], g.values[3].x, g.values[3].y, 0, two_pi};
    zeps_place::ellipse(zeps_head_of(e, f), c, zeps_tail_of(e, zeps_kind_whole_element));
}

// Reads the members that follow in the file and lets each append its own geometry to out, so order
// in out is order in the file. A member whose type has only the default geometry reader adds no
// values, yet its length is still counted. The result is closed whatever the members report.
void cshape_geometry(zeps_element& e_in, zeps_file& f, zeps_geometry& out, bool& closed) {
    closed = true;
    int members = e_in.word(complex_members);
    zeps_element m;
    for (int i = 0; i < members; ++i) {
        zeps_next_member(f, m);
        // The end of the file may come before the announced number of members; what was gathered
        // until then is kept.
        if (m.type == zeps_type_end) break;
        bool c = false;
        zeps_geometry_for(m.type)(m, f, out, c);
        // The complex element's length grows by its members', so that a cell holding it counts
        // the members as read.
        int grown = e_in.words[1] + m.words_to_follow() + 2;
        // A member's full length is its words to follow plus 2: with 100 words so far, a member
        // with 40 to follow makes 142. The sum is held at 0xFFFF because the word has 16 bits and
        // would wrap to a small length.
        e_in.words[1] = static_cast<std::uint16_t>(std::min(grown, 0xFFFF));
    }
}

// The room is estimated from the total length, at six words per value, with a floor: 6000 words
// give 1000 values, while 1200 words would give 200 and are raised to 220.
void cshape_reader(zeps_element& e, zeps_file& f) {
    std::size_t room =
        std::max<std::size_t>(complex_min_room, std::size_t(e.word(complex_total_length)) / words_per_value);
    zeps_geometry g(room);
    bool closed = false;
    cshape_geometry(e, f, g, closed);
    if (g.size() == 0) return;
    zeps_transform_values(f, g.values, g.kinds, e.level());
    zeps_place::cshape(zeps_head_of(e, f), g.values, g.kinds, zeps_tail_of(e, zeps_kind_whole_element));
}

} // namespace

zeps_element_reader zeps_reader_for(int t) {
    if (t < 0 || t >= zeps_loader_type_count) return &default_reader;
    return the_tables().readers[std::size_t(t)];
}
zeps_geometry_reader zeps_geometry_for(int t) {
    if (t < 0 || t >= zeps_loader_type_count) return &default_geometry;
    return the_tables().geometry[std::size_t(t)];
}
// Passing null puts the default back, so this also serves to unregister a type. Types out of range
// are ignored.
void zeps_register_reader(int t, zeps_element_reader r) {
    if (t >= 0 && t < zeps_loader_type_count) the_tables().readers[std::size_t(t)] = r ? r : &default_reader;
}
void zeps_register_geometry(int t, zeps_geometry_reader r) {
    if (t >= 0 && t < zeps_loader_type_count)
        the_tables().geometry[std::size_t(t)] = r ? r : &default_geometry;
}

// Both tables are wiped before the groups register, so a reader registered earlier by hand is
// lost; own readers have to be registered after this call.
void zeps_init() {
    auto& t = the_tables();
    t.readers.fill(&default_reader);
    t.geometry.fill(&default_geometry);
    zeps_register_arc_readers();
    zeps_register_bspline_reader();
    zeps_register_cone_reader();
    zeps_register_cshape_readers();
    zeps_register_ellipse_readers();
    zeps_register_line_readers();
    zeps_register_lstring_readers();
    zeps_register_orphan_cell_reader();
    zeps_register_attachment_reader();
    zeps_register_shape_readers();
    zeps_register_text_readers();
    zeps_register_surface_readers();
    zeps_register_dxf_readers();
}

zeps_place_head zeps_head_of(const zeps_element& e, const zeps_file& f) {
    zeps_place_head h;
    h.level = e.level();
    h.colour_index = e.colour_index();
    h.colour = zeps_colour_rgb(f, h.colour_index);
    h.second_colour = zeps_second_colour;
    return h;
}

// The caller chooses kind_code: texts pass their font here, shapes and ellipses pass
// zeps_kind_whole_element.
zeps_place_tail zeps_tail_of(const zeps_element& e, int kind_code) {
    zeps_place_tail t;
    t.kind_code = kind_code;
    t.linkage = zeps_element_linkage();
    t.reference_number = e.reference_number;
    t.symbology = e.symbology();
    return t;
}

// The low byte of the count word limits a text to 255 characters, and the words actually stored
// limit it further. Each word holds two characters, low byte first, so 0x4241 reads as "AB".
std::string zeps_element_text(const zeps_element& e) {
    int count = e.word(text_count) & 0xFF;
    int held = std::max(0, 2 * (e.stored_words - text_chars));
    count = std::min(count, held);
    std::string s;
    s.reserve(std::size_t(count));
    for (int b = 0; b < count; ++b) {
        std::uint16_t w = e.word(text_chars + b / 2);
        s.push_back(static_cast<char>(b % 2 ? w >> 8 : w & 0xFF));
    }
    return s;
}

int zeps_rlw_command_kind(const zeps_element& e) {
    static constexpr std::string_view motion[] = {"$rlwrotate", "$rlwscale", "$rlwtranslate"};
    // Compared over the keyword's length from word 38, whatever the count says.
    auto matches = [&](std::string_view k) {
        // Bytes are taken in the same order as in zeps_element_text, and the first difference ends
        // the comparison.
        for (std::size_t b = 0; b < k.size(); ++b) {
            std::uint16_t w = e.word(text_chars + int(b / 2));
            char c = static_cast<char>(b % 2 ? w >> 8 : w & 0xFF);
            if (c != k[b]) return false;
        }
        return true;
    };
    for (auto k : motion)
        if (matches(k)) return 1;
    return matches("$rlwlight") ? 2 : 0;
}

void zeps_register_shape_readers() {
    zeps_register_reader(zeps_type_shape, &shape_reader);
    zeps_register_geometry(zeps_type_shape, &shape_geometry);
}
void zeps_register_ellipse_readers() {
    zeps_register_reader(zeps_type_ellipse, &ellipse_reader);
    zeps_register_geometry(zeps_type_ellipse, &ellipse_geometry);
}
void zeps_register_cshape_readers() {
    zeps_register_reader(zeps_type_complex_shape, &cshape_reader);
    zeps_register_geometry(zeps_type_complex_shape, &cshape_geometry);
}
// These types get no geometry reader here, so a text among the members of a complex shape adds
// nothing to its outline.
void zeps_register_text_readers() {
    zeps_register_reader(zeps_type_text, &text_reader);
    zeps_register_reader(zeps_type_motion_text, &motion_text_reader);
    zeps_register_reader(zeps_type_light_text, &light_text_reader);
}
void zeps_register_attachment_reader() {
    zeps_register_reader(zeps_type_attachment, &zeps_read_attachment);
}
void zeps_register_dxf_readers() {
    // The lambda captures nothing, which lets it convert to the plain function pointer the table
    // needs. It looks up place_entity at each call, so the hook may be set after registration, and
    // elements are skipped while it is empty.
    auto dxf_entity = [](zeps_element& e, zeps_file& f) {
        if (const auto& place = zeps_dxf_reader().place_entity) place(e, f);
    };
    zeps_register_reader(zeps_type_dxf_entity, dxf_entity);
    zeps_register_reader(zeps_type_dxf_motion_text, dxf_entity);
    zeps_register_reader(zeps_type_dxf_light_text, dxf_entity);
}

// Takes over the most recently returned buffers, if any, and then makes sure they are large
// enough. The capacity field is the limit readers must respect through room_left; push does not
// test it, and the vectors may well hold more.
zeps_geometry::zeps_geometry(std::size_t room) : capacity(room) {
    auto& spare = spare_geometry_buffers();
    if (!spare.empty()) {
        values = std::move(spare.back().values);
        kinds = std::move(spare.back().kinds);
        spare.pop_back();
    }
    values.reserve(room);
    kinds.reserve(room);
}

zeps_geometry::~zeps_geometry() {
    auto& spare = spare_geometry_buffers();
    // Buffers are dropped when the list is full, when they have grown past the kept size, or when
    // there is nothing to keep, as after the geometry was moved from.
    if (spare.size() >= zeps_geometry_buffers || values.capacity() > zeps_geometry_kept_values ||
        values.capacity() == 0) {
        return;
    }
    // Emptied but with their memory kept, so the next geometry starts at size 0 without allocating
    // again.
    values.clear();
    kinds.clear();
    // Growing the list may throw, and an exception leaving a destructor would end the program.
    try {
        spare.push_back({std::move(values), std::move(kinds)});
    } catch (const std::bad_alloc&) {
        // The buffers are freed with this geometry instead.
    }
}
