// Writing and reading steps: an element or an INSERT in a few bytes.
#include "rdzeps/dxf_steps.hpp"

#include <cstring>

#include "rdzeps/zeps_state.hpp"

namespace {

// Stands as the first byte of both heads, which is how dxf_step_is_insert tells the steps apart
// before it knows which head follows. It has to stay the first member of each.
enum class step_kind : std::uint8_t { element = 0, insert = 1 };

// Bits of an element step: which of the entity's optional parts follow its head.
namespace element_bit {
// The first three bits are the values themselves and add no bytes to the step; the others each
// announce a part. All eight are taken, so a further part needs a bit in the second byte.
constexpr std::uint8_t colour_given = 1, closed = 2, conic = 4, extrusion = 8, thickness = 16, box = 32,
                       faces = 64, more = 128;
} // namespace element_bit
// Bits of an element step's second flag byte, present with `more`.
namespace more_bit {
constexpr std::uint8_t sizes = 1, text = 2, smooth_type = 4, words = 8;
} // namespace more_bit

/// The element words an entity element holds: header, range and symbology.
constexpr std::size_t entity_words = std::size_t(zeps_word::symbology) + 1;

// Bits of an insert step.
namespace insert_bit {
constexpr std::uint8_t scale = 1, extrusion = 2, array = 4;
} // namespace insert_bit

// Copied to and from the step as raw bytes, with the vertex count inside, so the vertices need no
// count of their own. Its members add up to 24 bytes with no gaps.
struct element_head {
    step_kind kind = step_kind::element;
    std::uint8_t type = 0; ///< the loader type
    std::uint8_t entity_kind = 0;
    std::uint8_t bits = 0;
    std::uint32_t layer = 0; ///< the name's number
    std::int32_t colour = 0, rows = 0, columns = 0;
    std::uint32_t vertices = 0;
};

// Like element_head, copied as raw bytes. Rows, columns and spacings are left to insert_array, so
// a plain insert does not carry them.
struct insert_head {
    step_kind kind = step_kind::insert;
    std::uint8_t bits = 0;
    std::uint8_t point_seen = 0;
    std::uint8_t unused = 0;
    /// The block name's length (its bytes end the step: names of blocks each inserted once would
    /// fill the table of names for nothing) and the layer name's number.
    std::uint32_t name_length = 0, layer = 0;
    std::int32_t colour = 0;
    base::Vec3 point;
    double rotation = 0;
};

/// The rows and columns of an insert that places an array of its block.
struct insert_array {
    std::int32_t columns = 1, rows = 1;
    double column_spacing = 0, row_spacing = 0;
};

// These must equal the initial values in zeps_dxf_entity and dxf_insert_groups: a part equal to
// its default is left out, and reading back fills it from here or from a fresh dxf_insert_groups.
const base::Vec3 default_extrusion{0, 0, 1};
const base::Vec3 default_scale{1, 1, 1};

// Defaults are told by their bits: a negative zero is a value of its own.
template <typename T> bool same_bits(const T& a, const T& b) {
    // With == a thickness of -0.0 would pass for 0.0, be left out and come back as +0.0. Comparing
    // bytes suits types without padding.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Copies with memcpy because parts follow each other without alignment: an odd text length or the
// single `more` byte shifts whatever comes after. It does not check for room; the plan's size must
// already be reserved.
struct writer {
    std::byte* at;
    template <typename T> void put(const T& v) {
        std::memcpy(at, &v, sizeof(T));
        at += sizeof(T);
    }
    // A 32-bit count, then the items as raw bytes. The test for empty keeps a null data pointer
    // away from memcpy.
    template <typename T> void put_all(const std::vector<T>& v) {
        put(std::uint32_t(v.size()));
        if (!v.empty()) std::memcpy(at, v.data(), v.size() * sizeof(T));
        at += v.size() * sizeof(T);
    }
};

// The mirror of writer: parts must be taken with the same types and in the same order as they were
// put, since nothing in the step marks where one begins.
struct reader {
    const std::byte* at;
    template <typename T> T take() {
        T v;
        std::memcpy(&v, at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    template <typename T> void take_all(std::vector<T>& v) {
        v.resize(take<std::uint32_t>());
        if (!v.empty()) std::memcpy(v.data(), at, v.size() * sizeof(T));
        at += v.size() * sizeof(T);
    }
};

/// Whether the entity's box is the box of its vertices, which the reading can make again.
bool box_of_vertices(const zeps_dxf_entity& en) {
    // Uses the same function that dxf_read_element_step reaches through dxf_box_of_vertices, so a
    // box left out here comes back with the same bits.
    const auto [low, high] = dxf_vertices_box(en.vertices, en.vertices.size());
    return same_bits(low, en.low) && same_bits(high, en.high);
}

// Spacings count even for a single copy: 1 column and 1 row with a column spacing of 5 is still
// stored as an array, or the 5 would be lost.
bool is_array(const dxf_insert_groups& g) {
    return g.columns != 1 || g.rows != 1 || !same_bits(g.column_spacing, 0.0) ||
           !same_bits(g.row_spacing, 0.0);
}

} // namespace

// Numbers are indexes into `names`, given in order of first use. The size test covers the empty
// table, where `last` is 0 but names nothing.
std::uint32_t dxf_step_names::number(const std::string& name, std::size_t& bytes) {
    // Entities come in runs of one layer.
    if (last < names.size() && names[last] == name) return last;
    auto it = numbers.find(name);
    if (it == numbers.end()) {
        // An estimate: the name is held twice, in the vector and as the map's key, plus its
        // number. With 32-byte strings, a name of 5 characters adds 2 * (32 + 5) + 4 = 78.
        bytes += 2 * (sizeof(std::string) + name.size()) + sizeof(std::uint32_t);
        // The number is the table's size before the name is added, so this has to come before
        // push_back.
        it = numbers.emplace(name, std::uint32_t(names.size())).first;
        names.push_back(name);
    }
    return last = it->second;
}

// Decides which parts the step holds and sums their bytes; dxf_write_element_step then follows the
// same bits. A part added to one must be added to the other and to dxf_read_element_step.
dxf_step_plan dxf_plan_element_step(const zeps_element& e, bool with_words) {
    dxf_step_plan plan;
    if (!e.dxf_entity) return plan;
    const zeps_dxf_entity& en = *e.dxf_entity;
    // The head keeps the type in one byte and counts in 32 bits. Anything larger returns the plan
    // still at size 0, before a bit is set.
    if (e.type < 0 || e.type > 255 || en.vertices.size() > UINT32_MAX || en.faces.size() > UINT32_MAX ||
        en.sizes.size() > UINT32_MAX || en.text.size() > UINT32_MAX)
        return plan;
    if (en.colour_given) plan.bits |= element_bit::colour_given;
    if (en.closed) plan.bits |= element_bit::closed;
    if (en.conic) plan.bits |= element_bit::conic;
    if (!same_bits(en.extrusion, default_extrusion)) plan.bits |= element_bit::extrusion;
    if (!same_bits(en.thickness, 0.0)) plan.bits |= element_bit::thickness;
    // Words are kept only when the element holds exactly the header, range and symbology. The box
    // then goes along without being compared, so neither writing nor reading has to work it out
    // from the vertices.
    if (with_words && e.stored_words == int(entity_words)) {
        plan.bits |= element_bit::box;
        plan.more |= more_bit::words;
    } else if (!box_of_vertices(en)) {
        plan.bits |= element_bit::box;
    }
    if (!en.faces.empty()) plan.bits |= element_bit::faces;
    if (!en.sizes.empty()) plan.more |= more_bit::sizes;
    if (!en.text.empty()) plan.more |= more_bit::text;
    if (en.smooth_type != 0) plan.more |= more_bit::smooth_type;
    // Set after the last test that can add to `more`; earlier, the second flag byte could be
    // written without being announced.
    if (plan.more) plan.bits |= element_bit::more;

    // With a Vec3 of 24 bytes, a LINE of two vertices whose other parts are defaults takes 24 + 2
    // * 24 = 72 bytes; a thickness makes it 80.
    std::size_t size = sizeof(element_head) + (plan.more ? 1 : 0) + en.vertices.size() * sizeof(base::Vec3);
    if (plan.bits & element_bit::faces) size += sizeof(std::uint32_t) + en.faces.size() * sizeof(en.faces[0]);
    if (plan.more & more_bit::sizes) size += sizeof(std::uint32_t) + en.sizes.size() * sizeof(double);
    if (plan.more & more_bit::smooth_type) size += sizeof(std::int32_t);
    if (plan.bits & element_bit::extrusion) size += sizeof(base::Vec3);
    if (plan.bits & element_bit::thickness) size += sizeof(double);
    if (plan.bits & element_bit::box) size += 2 * sizeof(base::Vec3);
    if (plan.more & more_bit::text) size += sizeof(std::uint32_t) + en.text.size();
    if (plan.more & more_bit::words) size += entity_words * sizeof(std::uint16_t);
    plan.size = size;
    return plan;
}

// Needs a plan of nonzero size made from this same element, unchanged since: the entity is used
// without a null test and the bits are not checked again.
void dxf_write_element_step(std::byte* at, const dxf_step_plan& plan, const zeps_element& e,
                            std::uint32_t layer) {
    const zeps_dxf_entity& en = *e.dxf_entity;
    element_head h;
    h.type = std::uint8_t(e.type);
    h.entity_kind = std::uint8_t(en.kind);
    h.bits = plan.bits;
    h.layer = layer;
    h.colour = en.colour;
    h.rows = en.rows;
    h.columns = en.columns;
    h.vertices = std::uint32_t(en.vertices.size());
    writer w{at};
    w.put(h);
    if (plan.more) w.put(plan.more);
    if (!en.vertices.empty()) std::memcpy(w.at, en.vertices.data(), en.vertices.size() * sizeof(base::Vec3));
    w.at += en.vertices.size() * sizeof(base::Vec3);
    if (plan.bits & element_bit::faces) w.put_all(en.faces);
    if (plan.more & more_bit::sizes) w.put_all(en.sizes);
    if (plan.more & more_bit::smooth_type) w.put(std::int32_t(en.smooth_type));
    if (plan.bits & element_bit::extrusion) w.put(en.extrusion);
    if (plan.bits & element_bit::thickness) w.put(en.thickness);
    if (plan.bits & element_bit::box) {
        w.put(en.low);
        w.put(en.high);
    }
    if (plan.more & more_bit::text) {
        w.put(std::uint32_t(en.text.size()));
        std::memcpy(w.at, en.text.data(), en.text.size());
        w.at += en.text.size();
    }
    // The last part, so the write position is not moved on.
    if (plan.more & more_bit::words) std::memcpy(w.at, e.words.data(), entity_words * sizeof(std::uint16_t));
}

dxf_step_plan dxf_plan_insert_step(const dxf_insert_groups& g) {
    dxf_step_plan plan;
    if (g.name.size() > UINT32_MAX) return plan;
    if (!same_bits(g.scale, default_scale)) plan.bits |= insert_bit::scale;
    if (!same_bits(g.extrusion, default_extrusion)) plan.bits |= insert_bit::extrusion;
    if (is_array(g)) plan.bits |= insert_bit::array;
    // With a Vec3 of 24 bytes the head is 48, so a block "DOOR" placed as a 2 by 3 array takes 48
    // + 4 + 24 = 76 bytes.
    plan.size = sizeof(insert_head) + g.name.size();
    if (plan.bits & insert_bit::scale) plan.size += sizeof(base::Vec3);
    if (plan.bits & insert_bit::extrusion) plan.size += sizeof(base::Vec3);
    if (plan.bits & insert_bit::array) plan.size += sizeof(insert_array);
    return plan;
}

void dxf_write_insert_step(std::byte* at, const dxf_step_plan& plan, const dxf_insert_groups& g,
                           std::uint32_t layer) {
    insert_head h;
    h.bits = plan.bits;
    h.layer = layer;
    h.name_length = std::uint32_t(g.name.size());
    h.point_seen = std::uint8_t(g.point_seen);
    h.colour = g.colour;
    h.point = g.point;
    h.rotation = g.rotation;
    writer w{at};
    w.put(h);
    if (h.bits & insert_bit::scale) w.put(g.scale);
    if (h.bits & insert_bit::extrusion) w.put(g.extrusion);
    if (h.bits & insert_bit::array) w.put(insert_array{g.columns, g.rows, g.column_spacing, g.row_spacing});
    if (!g.name.empty()) std::memcpy(w.at, g.name.data(), g.name.size());
}

bool dxf_step_is_insert(const std::byte* at) {
    step_kind kind;
    std::memcpy(&kind, at, sizeof(kind));
    return kind == step_kind::insert;
}

// The stream's entity is reused from step to step, so parts the step leaves out are cleared or set
// to defaults; otherwise they would keep the previous entity's values. An element read earlier
// that points at this entity sees the new contents.
const std::byte* dxf_read_element_step(zeps_dxf_stream& s, zeps_element& e, const std::byte* at,
                                       const std::vector<std::string>& names) {
    reader r{at};
    const auto h = r.take<element_head>();
    auto& en = s.entity;
    const std::uint8_t more = (h.bits & element_bit::more) ? r.take<std::uint8_t>() : 0;
    en.kind = dxf_kind(h.entity_kind);
    en.colour = h.colour;
    en.colour_given = (h.bits & element_bit::colour_given) != 0;
    en.rows = h.rows;
    en.columns = h.columns;
    en.closed = (h.bits & element_bit::closed) != 0;
    en.conic = (h.bits & element_bit::conic) != 0;
    en.vertices.resize(h.vertices);
    if (h.vertices) std::memcpy(en.vertices.data(), r.at, h.vertices * sizeof(base::Vec3));
    r.at += h.vertices * sizeof(base::Vec3);
    if (h.bits & element_bit::faces)
        r.take_all(en.faces);
    else
        en.faces.clear();
    if (more & more_bit::sizes)
        r.take_all(en.sizes);
    else
        en.sizes.clear();
    en.smooth_type = (more & more_bit::smooth_type) ? r.take<std::int32_t>() : 0;
    en.extrusion = (h.bits & element_bit::extrusion) ? r.take<base::Vec3>() : default_extrusion;
    en.thickness = (h.bits & element_bit::thickness) ? r.take<double>() : 0.0;
    if (h.bits & element_bit::box) {
        en.low = r.take<base::Vec3>();
        en.high = r.take<base::Vec3>();
    } else {
        // Needs the vertices already in place, and comes before dxf_finish_element, which works
        // from the finished entity.
        dxf_box_of_vertices(en, en.vertices.size());
    }
    if (more & more_bit::text) {
        const auto n = r.take<std::uint32_t>();
        en.text.assign(reinterpret_cast<const char*>(r.at), n);
        r.at += n;
    } else {
        en.text.clear();
    }
    en.layer = names[h.layer];
    // Stored words replace the call to dxf_finish_element, so its other effects are done here by
    // hand: the type, the pointer to the entity and the count of records.
    if (more & more_bit::words) {
        // The words as dxf_finish_element made them for this entity.
        std::memcpy(e.words.data(), r.at, entity_words * sizeof(std::uint16_t));
        r.at += entity_words * sizeof(std::uint16_t);
        e.stored_words = int(entity_words);
        e.type = h.type;
        e.dxf_entity = &en;
        ++zeps_state().record_count;
    } else {
        dxf_finish_element(s, e, h.type);
    }
    return r.at;
}

const std::byte* dxf_read_insert_step(const std::byte* at, const std::vector<std::string>& names,
                                      dxf_insert_groups& g) {
    reader r{at};
    const auto h = r.take<insert_head>();
    // Starts from fresh groups because `g` may hold an earlier insert; scale, extrusion and array
    // values the step leaves out then have their defaults.
    g = dxf_insert_groups{};
    g.layer = names[h.layer];
    g.point = h.point;
    g.point_seen = h.point_seen;
    g.rotation = h.rotation;
    g.colour = h.colour;
    if (h.bits & insert_bit::scale) g.scale = r.take<base::Vec3>();
    if (h.bits & insert_bit::extrusion) g.extrusion = r.take<base::Vec3>();
    if (h.bits & insert_bit::array) {
        const auto a = r.take<insert_array>();
        g.columns = a.columns;
        g.rows = a.rows;
        g.column_spacing = a.column_spacing;
        g.row_spacing = a.row_spacing;
    }
    // The name ends the step and its length is in the head, so the next step begins right after
    // its last byte.
    g.name.assign(reinterpret_cast<const char*>(r.at), h.name_length);
    return r.at + h.name_length;
}
