// Kept readings: the first pass's elements and INSERTs of the drawing's ENTITIES section, gone
// through by the second pass instead of reading and parsing the same bytes again.
//
// Reading the section's entities in the top frame depends on nothing but the section's bytes and
// the global origin: the layers and blocks are read before it and decide only what an INSERT's
// expansion does, which is done afresh. So when the second pass comes to the section at the same
// offset, the file's stamp (device, inode, size and change times) is what it was before the first
// pass read its first byte and the origin is the same, the kept steps give the elements that reading the
// bytes would give. Each step is written whole into one piece; a piece is freed as soon as it has been gone
// through, so that the kept steps give way to the model the second pass builds from them. A file found cut
// short when the steps are all gone through is reported as cut while it was read, with how far the first pass
// read it.
//
// The blocks the first pass read from the BLOCKS section, with the records their inserts made, are
// kept on the same terms, so that the second pass neither reads the section again nor reads a
// block that the first pass recorded.
#include <algorithm>
#include <cstring>

#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

using state = dxf_kept_reading::state;

enum class step_kind : std::uint8_t { element = 0, insert = 1 };

// Bits of an element step: which of the entity's optional parts follow its head.
namespace element_bit {
constexpr std::uint8_t colour_given = 1, closed = 2, conic = 4, extrusion = 8, thickness = 16, box = 32,
                       faces = 64, more = 128;
} // namespace element_bit
// Bits of an element step's second flag byte, present with `more`.
namespace more_bit {
constexpr std::uint8_t sizes = 1, text = 2, smooth_type = 4;
} // namespace more_bit

// Bits of an insert step.
namespace insert_bit {
constexpr std::uint8_t scale = 1, extrusion = 2;
} // namespace insert_bit

struct element_head {
    step_kind kind = step_kind::element;
    std::uint8_t type = 0; ///< the loader type
    std::uint8_t entity_kind = 0;
    std::uint8_t bits = 0;
    std::uint32_t layer = 0; ///< the name's number
    std::int32_t colour = 0, rows = 0, columns = 0;
    std::uint32_t vertices = 0;
};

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

const base::Vec3 default_extrusion{0, 0, 1};
const base::Vec3 default_scale{1, 1, 1};

// Defaults are told by their bits: a negative zero is a value of its own.
template <typename T> bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_origin(const zeps_origin_t& a, const zeps_origin_t& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void drop(dxf_kept_reading& k) {
    k = dxf_kept_reading{};
}

/// Room for a step of `size` bytes, whole in one piece; null when the kept reading would pass its
/// bound (it is then dropped).
std::byte* room(dxf_kept_reading& k, std::size_t size) {
    if (k.pieces.empty() || k.pieces.back().size - k.pieces.back().used < size) {
        // Pieces of a quarter of the bound at most, so that the last one's room is not all of it.
        const std::size_t piece = std::max(std::min(dxf_kept_piece_bytes, k.bound / 4), size);
        if (k.bytes + piece > k.bound) {
            drop(k);
            return nullptr;
        }
        k.pieces.push_back({std::make_unique_for_overwrite<std::byte[]>(piece), piece, 0, 0});
        k.bytes += piece;
    }
    dxf_kept_piece& p = k.pieces.back();
    std::byte* at = p.bytes.get() + p.used;
    p.used += size;
    return at;
}

/// The number of a name, given it when it is new; false when the kept reading passed its bound.
bool name_number(dxf_kept_reading& k, const std::string& name, std::uint32_t& number) {
    // Entities come in runs of one layer.
    if (k.last_name < k.names.size() && k.names[k.last_name] == name) {
        number = k.last_name;
        return true;
    }
    auto it = k.name_numbers.find(name);
    if (it == k.name_numbers.end()) {
        k.bytes += 2 * (sizeof(std::string) + name.size()) + sizeof(std::uint32_t);
        if (k.bytes > k.bound) {
            drop(k);
            return false;
        }
        it = k.name_numbers.emplace(name, std::uint32_t(k.names.size())).first;
        k.names.push_back(name);
    }
    number = k.last_name = it->second;
    return true;
}

struct writer {
    std::byte* at;
    template <typename T> void put(const T& v) {
        std::memcpy(at, &v, sizeof(T));
        at += sizeof(T);
    }
    template <typename T> void put_all(const std::vector<T>& v) {
        put(std::uint32_t(v.size()));
        if (!v.empty()) std::memcpy(at, v.data(), v.size() * sizeof(T));
        at += v.size() * sizeof(T);
    }
};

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

/// Whether the entity's box is the box of its vertices, which the replay can make again.
bool box_of_vertices(const zeps_dxf_entity& en) {
    const auto [low, high] = dxf_vertices_box(en.vertices, en.vertices.size());
    return same_bits(low, en.low) && same_bits(high, en.high);
}

void take_element(dxf_input& in, zeps_element& e, reader& r) {
    const auto h = r.take<element_head>();
    auto& en = in.stream.entity;
    const auto& k = in.stream.kept;
    std::uint8_t more = (h.bits & element_bit::more) ? r.take<std::uint8_t>() : 0;
    en.kind = dxf_kind(h.entity_kind);
    en.colour = h.colour;
    en.colour_given = (h.bits & element_bit::colour_given) != 0;
    en.rows = h.rows;
    en.columns = h.columns;
    en.closed = (h.bits & element_bit::closed) != 0;
    en.conic = (h.bits & element_bit::conic) != 0;
    en.vertices.resize(h.vertices);
    std::memcpy(en.vertices.data(), r.at, h.vertices * sizeof(base::Vec3));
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
        dxf_box_of_vertices(en, en.vertices.size());
    }
    if (more & more_bit::text) {
        const auto n = r.take<std::uint32_t>();
        en.text.assign(reinterpret_cast<const char*>(r.at), n);
        r.at += n;
    } else {
        en.text.clear();
    }
    en.layer = k.names[h.layer];
    dxf_finish_element(in.stream, e, h.type);
}

dxf_insert_groups take_insert(const dxf_kept_reading& k, reader& r) {
    const auto h = r.take<insert_head>();
    dxf_insert_groups g;
    g.layer = k.names[h.layer];
    g.point = h.point;
    g.point_seen = h.point_seen;
    g.rotation = h.rotation;
    g.colour = h.colour;
    if (h.bits & insert_bit::scale) g.scale = r.take<base::Vec3>();
    if (h.bits & insert_bit::extrusion) g.extrusion = r.take<base::Vec3>();
    g.name.assign(reinterpret_cast<const char*>(r.at), h.name_length);
    r.at += h.name_length;
    return g;
}

} // namespace

void dxf_keep_reading(zeps_file& f, zeps_dxf_stream& s, bool keep, std::size_t bound) {
    drop(s.kept);
    s.kept_blocks = dxf_kept_blocks{};
    if (!keep) return;
    // The stamp from before the first byte the reading goes through was read.
    s.kept.now = state::asked;
    s.kept.stamp = f.source.read_stamp();
    s.kept.origin = zeps_origin();
    s.kept.bound = bound;
    s.kept_blocks.now = dxf_kept_blocks::state::asked;
    s.kept_blocks.stamp = s.kept.stamp;
    s.kept_blocks.origin = s.kept.origin;
}

bool dxf_take_kept_blocks(dxf_input& in) {
    auto& s = in.stream;
    auto& k = s.kept_blocks;
    if (k.now != dxf_kept_blocks::state::kept) return false;
    const bool same = s.frames.size() == 1 && k.start == in.file.position && !s.pending_code && k.stamp &&
                      k.stamp == in.file.source.read_stamp() && in.file.source.unchanged() &&
                      same_origin(k.origin, zeps_origin());
    if (!same) {
        k = dxf_kept_blocks{};
        return false;
    }
    s.blocks = std::move(k.blocks);
    s.record_bytes = k.record_bytes;
    in.file.position = k.end;
    // As the section's reading ends at the end of the file.
    if (k.finished) {
        dxf_note_end(in);
        s.frames.back().section = dxf_section::finished;
    }
    k = dxf_kept_blocks{};
    return true;
}

void dxf_blocks_read(dxf_input& in, std::size_t start) {
    auto& k = in.stream.kept_blocks;
    if (k.now == dxf_kept_blocks::state::none) return;
    // A second BLOCKS section adds to the first: the blocks are read again.
    if (k.now != dxf_kept_blocks::state::asked || in.stream.frames.size() != 1 || in.stream.pending_code) {
        k = dxf_kept_blocks{};
        return;
    }
    k.now = dxf_kept_blocks::state::read;
    k.start = start;
    k.end = in.file.position;
    k.finished = in.stream.frames.back().section == dxf_section::finished;
    // Its blocks are read at their first inserts, in the order of the inserts: one read of the
    // whole section serves them all.
    if (k.end - k.start <= dxf_blocks_held_max) in.file.source.hold_aside(k.start, k.end - k.start);
}

void dxf_reading_ends(zeps_file& f, zeps_dxf_stream& s) {
    f.source.release_aside();
    auto& k = s.kept_blocks;
    if (k.now != dxf_kept_blocks::state::read || !f.source.unchanged() || k.stamp != f.source.read_stamp()) {
        if (k.now != dxf_kept_blocks::state::kept) k = dxf_kept_blocks{};
        return;
    }
    k.now = dxf_kept_blocks::state::kept;
    k.blocks = std::move(s.blocks);
    k.record_bytes = s.record_bytes;
    s.blocks.clear();
}

void dxf_kept_rewound(zeps_dxf_stream& s) {
    if (s.kept.now != state::kept) drop(s.kept);
    if (s.kept_blocks.now != dxf_kept_blocks::state::kept) s.kept_blocks = dxf_kept_blocks{};
}

void dxf_kept_section_begins(dxf_input& in) {
    auto& k = in.stream.kept;
    if (k.now == state::kept) {
        const bool same = k.start == in.file.position && !in.stream.pending_code && k.stamp &&
                          k.stamp == in.file.source.read_stamp() && in.file.source.unchanged() &&
                          same_origin(k.origin, zeps_origin());
        if (!same) {
            drop(k);
            return;
        }
        k.now = state::replaying;
        k.piece = 0;
        return;
    }
    if (k.now != state::asked) {
        drop(k);
        return;
    }
    // An origin set since the pass began would make the points differ from what they stand for.
    if (!same_origin(k.origin, zeps_origin()) || in.stream.pending_code) {
        drop(k);
        return;
    }
    k.now = state::keeping;
    k.start = in.file.position;
}

void dxf_keep_element(zeps_dxf_stream& s, const zeps_element& e) {
    auto& k = s.kept;
    if (k.now != state::keeping || !e.dxf_entity) return;
    const zeps_dxf_entity& en = *e.dxf_entity;
    element_head h;
    h.type = std::uint8_t(e.type);
    h.entity_kind = std::uint8_t(en.kind);
    h.colour = en.colour;
    h.rows = en.rows;
    h.columns = en.columns;
    h.vertices = std::uint32_t(en.vertices.size());
    std::uint8_t more = 0;
    if (en.colour_given) h.bits |= element_bit::colour_given;
    if (en.closed) h.bits |= element_bit::closed;
    if (en.conic) h.bits |= element_bit::conic;
    if (!same_bits(en.extrusion, default_extrusion)) h.bits |= element_bit::extrusion;
    if (!same_bits(en.thickness, 0.0)) h.bits |= element_bit::thickness;
    if (!box_of_vertices(en)) h.bits |= element_bit::box;
    if (!en.faces.empty()) h.bits |= element_bit::faces;
    if (!en.sizes.empty()) more |= more_bit::sizes;
    if (!en.text.empty()) more |= more_bit::text;
    if (en.smooth_type != 0) more |= more_bit::smooth_type;
    if (more) h.bits |= element_bit::more;
    if (e.type < 0 || e.type > 255 || en.vertices.size() > UINT32_MAX || en.faces.size() > UINT32_MAX ||
        en.sizes.size() > UINT32_MAX || en.text.size() > UINT32_MAX) {
        drop(k);
        return;
    }
    if (!name_number(k, en.layer, h.layer)) return;

    std::size_t size = sizeof(h) + (more ? 1 : 0) + en.vertices.size() * sizeof(base::Vec3);
    if (h.bits & element_bit::faces) size += sizeof(std::uint32_t) + en.faces.size() * sizeof(en.faces[0]);
    if (more & more_bit::sizes) size += sizeof(std::uint32_t) + en.sizes.size() * sizeof(double);
    if (more & more_bit::smooth_type) size += sizeof(std::int32_t);
    if (h.bits & element_bit::extrusion) size += sizeof(base::Vec3);
    if (h.bits & element_bit::thickness) size += sizeof(double);
    if (h.bits & element_bit::box) size += 2 * sizeof(base::Vec3);
    if (more & more_bit::text) size += sizeof(std::uint32_t) + en.text.size();
    std::byte* at = room(k, size);
    if (!at) return;

    writer w{at};
    w.put(h);
    if (more) w.put(more);
    std::memcpy(w.at, en.vertices.data(), en.vertices.size() * sizeof(base::Vec3));
    w.at += en.vertices.size() * sizeof(base::Vec3);
    if (h.bits & element_bit::faces) w.put_all(en.faces);
    if (more & more_bit::sizes) w.put_all(en.sizes);
    if (more & more_bit::smooth_type) w.put(std::int32_t(en.smooth_type));
    if (h.bits & element_bit::extrusion) w.put(en.extrusion);
    if (h.bits & element_bit::thickness) w.put(en.thickness);
    if (h.bits & element_bit::box) {
        w.put(en.low);
        w.put(en.high);
    }
    if (more & more_bit::text) {
        w.put(std::uint32_t(en.text.size()));
        std::memcpy(w.at, en.text.data(), en.text.size());
    }
}

void dxf_keep_insert(zeps_dxf_stream& s, const dxf_insert_groups& g) {
    auto& k = s.kept;
    if (k.now != state::keeping) return;
    insert_head h;
    if (g.name.size() > UINT32_MAX) {
        drop(k);
        return;
    }
    if (!name_number(k, g.layer, h.layer)) return;
    h.name_length = std::uint32_t(g.name.size());
    h.point_seen = std::uint8_t(g.point_seen);
    h.colour = g.colour;
    h.point = g.point;
    h.rotation = g.rotation;
    if (!same_bits(g.scale, default_scale)) h.bits |= insert_bit::scale;
    if (!same_bits(g.extrusion, default_extrusion)) h.bits |= insert_bit::extrusion;
    std::size_t size = sizeof(h);
    if (h.bits & insert_bit::scale) size += sizeof(base::Vec3);
    if (h.bits & insert_bit::extrusion) size += sizeof(base::Vec3);
    size += g.name.size();
    std::byte* at = room(k, size);
    if (!at) return;
    writer w{at};
    w.put(h);
    if (h.bits & insert_bit::scale) w.put(g.scale);
    if (h.bits & insert_bit::extrusion) w.put(g.extrusion);
    if (!g.name.empty()) std::memcpy(w.at, g.name.data(), g.name.size());
}

void dxf_keep_end(dxf_input& in, dxf_block_end end) {
    auto& k = in.stream.kept;
    if (k.now != state::keeping) return;
    // A file written while it was read: the next pass reads what it holds now.
    if (k.stamp != in.file.source.read_stamp() || !in.file.source.unchanged()) {
        drop(k);
        return;
    }
    k.now = state::kept;
    k.end = in.file.position;
    k.ending = end;
    k.tally = in.stream.tally;
}

dxf_entities_read dxf_replay_kept(dxf_input& in, zeps_element& e) {
    auto& s = in.stream;
    auto& k = s.kept;
    for (;;) {
        while (k.piece < k.pieces.size() && k.pieces[k.piece].taken == k.pieces[k.piece].used) {
            // Gone through: its bytes make room for the model.
            k.pieces[k.piece].bytes.reset();
            ++k.piece;
        }
        if (k.piece == k.pieces.size()) break;
        dxf_kept_piece& p = k.pieces[k.piece];
        reader r{p.bytes.get() + p.taken};
        const auto kind = r.take<step_kind>();
        r.at -= sizeof(step_kind);
        if (kind == step_kind::element) {
            take_element(in, e, r);
            p.taken = std::size_t(r.at - p.bytes.get());
            // The element holds its own copy: a piece gone through (a large mesh has one of its
            // own) makes room before the element is placed.
            if (p.taken == p.used) p.bytes.reset();
            return dxf_entities_read::element;
        }
        const dxf_insert_groups g = take_insert(k, r);
        p.taken = std::size_t(r.at - p.bytes.get());
        // As reading the INSERT's groups leaves it.
        s.entity.layer = g.layer;
        if (dxf_expand_insert(in, g)) return dxf_entities_read::frame_changed;
    }
    // A file cut since the first pass read it is reported as when its elements came from bytes
    // that the window read before the cut.
    in.file.source.recheck_size();
    if (in.file.source.shrunk() && in.file.source.size() < k.end)
        zeps_note_cut(in.file, in.file.source.size(), 0, k.end);
    // The section's end, as reading it from the file ends.
    in.file.position = k.end;
    s.pending_code = false;
    s.tally = std::move(k.tally);
    s.tally_last = nullptr;
    const dxf_block_end ending = k.ending;
    drop(k);
    if (ending == dxf_block_end::end_of_file) {
        dxf_note_end(in);
        s.frames.back().section = dxf_section::finished;
    }
    return dxf_entities_read::section_ended;
}
