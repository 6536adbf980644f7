// Reading elements: the element buffer, deleted and over-long elements, type mapping, shared cells
// and the attribute linkage key.
#include "rdzeps/zeps_element.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/dfloat.hpp"
#include "base/host_names.hpp"
#include "base/status.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_motion.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Shared-cell definition (type 34) and instance (type 35) words.
constexpr int def_total_length = 18;
constexpr int def_level_bitmap = 22;
constexpr int cell_name = 82;
constexpr int cell_name_words = 8;
constexpr int instance_override = 18;
constexpr int instance_matrix = 38;
constexpr int instance_origin = 74;
constexpr std::uint16_t override_level = 0x0001;
constexpr std::uint16_t override_relative_level = 0x0002;
constexpr std::uint16_t override_colour = 0x0008;
// Bytes of a definition before its total-length count starts (words 0 to 18).
constexpr std::size_t def_header_bytes = 38;
// Type 2 cell header word 19: first word of the cell name.
constexpr int cell_header_name = 19;
// Attribute linkages.
constexpr std::uint16_t linkage_long_bits = 0x5F00;
constexpr std::uint16_t linkage_user_bit = 0x1000;
constexpr std::uint16_t linkage_db_mask = 0x90FF;
constexpr std::uint16_t linkage_db_id = 0x1007;
constexpr std::uint16_t linkage_db_third = 0x0F81;
constexpr int attribute_base = 16;
constexpr int attribute_overhead = 14;
// Expansions of one file may read this many times the file's words, and at least the floor.
constexpr std::uint64_t expansion_budget_factor = 64;
constexpr std::uint64_t expansion_budget_floor = std::uint64_t(1) << 24;
// Loader types 0..31 that carry a range for merging.
constexpr std::uint32_t range_type_mask = 0x218FA858u;

int list_index(const zeps_file& f) {
    return f.reference_number == 0 ? 0 : 1;
}

std::uint16_t word_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

/// How far a walk over a file's element records came.
struct record_walk {
    std::size_t end = 0;    ///< offset of the record where it stopped, or the end of the file
    std::int64_t whole = 0; ///< whole records before that, the first and deleted ones not counted
    bool cut = false;       ///< a record there is cut short
};

record_walk walk_records(zeps_byte_source& source) {
    record_walk walk;
    std::size_t& at = walk.end;
    // The source's size can only fall as it is read; it is asked afresh at every record.
    while (at < source.size()) {
        // The end-of-design mark is one word; any other record needs both of its leading words.
        const std::size_t lead = std::min<std::size_t>(4, source.size() - at);
        const std::uint8_t* p = lead >= 2 ? source.at(at, lead) : nullptr;
        if (!p) {
            walk.cut = at < source.size();
            return walk;
        }
        const std::uint16_t w0 = word_at(p);
        if (w0 == zeps_word::end_of_design) return walk;
        if (lead < 4) {
            walk.cut = true;
            return walk;
        }
        const std::size_t length = 4 + 2 * std::size_t(word_at(p + 2));
        if (length > source.size() - at) {
            walk.cut = true;
            return walk;
        }
        if (at > 0 && !(w0 & zeps_word::deleted_bit)) ++walk.whole;
        at += length;
    }
    return walk;
}

// A file that has become shorter since it was opened is cut where it now ends: told once, as a cut
// found at opening is. `reached` is where the reading had come to: elements beyond the new end may
// have been read from bytes read before the file shrank, and the message then says so.
void note_shrunk_file(zeps_file& f, std::size_t reached) {
    if (f.cut || !f.source.shrunk()) return;
    const record_walk walk = walk_records(f.source);
    zeps_note_cut(f, walk.end, walk.whole, reached);
}

std::string name_of(std::span<const std::uint16_t> words) {
    std::string name;
    name.reserve(std::size_t(cell_name_words) * 2);
    for (std::uint16_t w : words) {
        name.push_back(static_cast<char>(w & 0xFF));
        name.push_back(static_cast<char>(w >> 8));
    }
    return name;
}

int definition_level(const zeps_element& e) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 16; ++j)
            if (e.word(def_level_bitmap + i) & (1u << j)) return 16 * i + j + 1;
    return 0;
}

double dfloat_at(std::span<const std::uint16_t> w, int i) {
    const auto k = static_cast<std::size_t>(i);
    return base::zeps_dfloat_to_double({w[k], w[k + 1], w[k + 2], w[k + 3]});
}

// Origin of an instance: three 32-bit values stored low word first.
base::Vec3 instance_origin_of(const zeps_shared_cell_instance& inst) {
    auto v = [&](int i) {
        const std::size_t k = std::size_t(instance_origin) + 2 * std::size_t(i);
        auto lo = inst.words[k];
        auto hi = inst.words[k + 1];
        return double(static_cast<std::int32_t>((std::uint32_t(hi) << 16) | lo));
    };
    return {v(0), v(1), v(2)};
}

zeps_transform instance_transform(const zeps_shared_cell_instance& inst, zeps_origin_t origin) {
    zeps_transform t;
    base::Mat3 m;
    for (int k = 0; k < 9; ++k)
        m.m[k / 3][k % 3] = dfloat_at(inst.words, instance_matrix + 4 * k);
    double total = 0;
    for (int c = 0; c < 3; ++c) {
        double len = base::length(m.column(c));
        total += len;
        if (len != 0)
            for (int r = 0; r < 3; ++r)
                m.m[r][c] /= len;
    }
    t.matrix = m;
    t.scale = total / 3.0;
    base::Vec3 o = instance_origin_of(inst);
    if (inst.nested) {
        const zeps_transform& enc = inst.enclosing;
        t.add = enc.point(o);
        t.matrix = enc.matrix * m;
        t.scale = enc.scale * t.scale;
    } else {
        t.add = o - origin.vec();
    }
    return t;
}

void end_expansion(zeps_loader_state& s) {
    if (!s.expansion.active) return;
    s.expansion.active = false;
    s.origin = s.expansion.saved_origin;
}

// Takes instances off the queue until one names a known definition; sets up its expansion.
bool start_next_expansion(zeps_loader_state& s, zeps_file& f, zeps_shared_cells& cells) {
    while (!cells.queue.empty()) {
        zeps_shared_cell_instance inst = std::move(cells.queue.back());
        cells.queue.pop_back();
        std::string name = name_of(std::span(inst.words).subspan(cell_name, cell_name_words));
        auto def = cells.definitions.find(name);
        if (def == cells.definitions.end()) continue;
        inst.definition_level = def->second.level;
        s.expansion.saved_origin = s.origin;
        s.expansion.transform = instance_transform(inst, s.origin);
        s.expansion.name = name;
        s.expansion.instance = std::move(inst);
        s.expansion.active = true;
        s.origin = {};
        // Components must not inherit the key of whatever element was read last.
        s.linkage_found = false;
        f.position = std::min(def->second.first_component, f.source.size());
        return true;
    }
    cells.definitions.clear();
    cells.expanded_words = 0;
    return false;
}

// True when the file's expansions have read more than their share; then the rest is dropped.
bool expansion_over_budget(zeps_loader_state& s, zeps_file& f, zeps_shared_cells& cells, std::size_t words) {
    cells.expanded_words += words + 2;
    std::uint64_t budget = std::max(expansion_budget_floor, expansion_budget_factor * (f.source.size() / 2));
    if (cells.expanded_words <= budget) return false;
    base::print_status("shared cells of <%s> nest too deeply, remaining instances dropped\n",
                       base::text_of_host_name(f.file_name));
    end_expansion(s);
    cells.queue.clear();
    cells.definitions.clear();
    cells.expanded_words = 0;
    return true;
}

void apply_overrides(const zeps_expansion& x, zeps_element& e) {
    const auto& inst = x.instance;
    std::uint16_t flags = inst.override_flags;
    int own_level = inst.words[0] & zeps_word::level_mask;
    int level = e.level();
    if (flags & override_level) {
        level = own_level;
    } else if ((flags & override_relative_level) && level != 0) {
        int base_level = own_level == 0 ? 64 : own_level;
        level = std::clamp(level + base_level - inst.definition_level, 1, 63);
    }
    e.words[0] = static_cast<std::uint16_t>((e.words[0] & ~zeps_word::level_mask) | level);
    if ((flags & override_colour) && e.stored_words > zeps_word::symbology) {
        std::uint16_t colour = inst.words[zeps_word::symbology] & 0xFF00;
        e.words[zeps_word::symbology] =
            static_cast<std::uint16_t>((e.words[zeps_word::symbology] & 0x00FF) | colour);
    }
}

void capture_linkage(zeps_loader_state& s, const zeps_element& e) {
    if (e.is_member() && s.linkage_found && !(e.properties() & zeps_word::property_attributes)) return;
    int total = e.stored_words;
    if (total <= zeps_word::attribute_index) return;
    int index = e.word(zeps_word::attribute_index);
    int pos = attribute_base + index;
    while (pos + 3 <= total) {
        std::uint16_t first = e.word(pos);
        int len;
        if ((first & linkage_long_bits) == 0) {
            zeps_linkage_key k{e.word(pos), e.word(pos + 1), e.word(pos + 2), e.word(pos + 3)};
            if (k[0] || k[1] || k[2] || k[3]) {
                s.linkage = k;
                s.linkage_found = true;
                return;
            }
            len = 4;
        } else if ((first & linkage_db_mask) == linkage_db_id && e.word(pos + 2) == linkage_db_third) {
            s.linkage = {e.word(pos + 1), e.word(pos + 3), e.word(pos + 4), e.word(pos + 5)};
            s.linkage_found = true;
            return;
        } else if (first & linkage_user_bit) {
            len = (first & 0xFF) + 1;
        } else {
            len = 4;
        }
        pos += len;
    }
    if (e.words_to_follow() > index + attribute_overhead && attribute_base + index < total) {
        int a = attribute_base + index;
        s.linkage = {e.word(a), e.word(a + 1), e.word(a + 2), e.word(a + 3)};
        s.linkage_found = true;
    }
}

void remember_definition(zeps_loader_state& s, zeps_file& f, const zeps_element& e,
                         std::size_t element_start) {
    std::size_t end = element_start + def_header_bytes + 2 * std::size_t(e.word(def_total_length));
    if (end <= f.position) return;
    zeps_shared_cell_def def;
    def.first_component = f.position;
    def.level = definition_level(e);
    std::string name = name_of(std::span(e.words).subspan(cell_name, cell_name_words));
    s.cells[static_cast<std::size_t>(list_index(f))].definitions[name] = def;
    f.position = std::min(end, f.source.size());
}

void queue_instance(zeps_loader_state& s, zeps_file& f, const zeps_element& e) {
    zeps_shared_cell_instance inst;
    std::copy_n(e.words.begin(), zeps_instance_words, inst.words.begin());
    inst.override_flags = e.word(instance_override);
    std::string name = name_of(std::span(inst.words).subspan(cell_name, cell_name_words));
    if (s.expansion.active) {
        inst.nested = true;
        inst.enclosing = s.expansion.transform;
        inst.override_flags |= s.expansion.instance.override_flags;
        inst.ancestry = s.expansion.instance.ancestry;
        inst.ancestry.push_back(s.expansion.name);
        if (std::find(inst.ancestry.begin(), inst.ancestry.end(), name) != inst.ancestry.end()) return;
    }
    s.cells[static_cast<std::size_t>(list_index(f))].queue.push_back(std::move(inst));
}

int map_type(zeps_element& e) {
    int raw = e.raw_type();
    std::uint16_t w0 = e.words[0];
    switch (raw) {
    case zeps_raw::curve:
    case zeps_raw::conic_curve:
    case zeps_raw::line_string:
        return zeps_type_line_string;
    case zeps_raw::cell_header: {
        std::uint16_t name = e.word(cell_header_name);
        if ((e.properties() & zeps_word::property_bit15) && name == 0) return zeps_type_orphan_cell;
        if (name == zeps_word::rad50_lum) return zeps_type_light_cell;
        return zeps_type_passed_over;
    }
    case zeps_raw::colour_table:
        if (w0 == zeps_word::colour_table_header) return zeps_type_colour_table;
        if (w0 == zeps_word::attachment_header) return zeps_type_attachment;
        return raw;
    case zeps_raw::attachment:
        return (w0 & 0xFF) == 5 ? zeps_type_attachment : raw;
    case zeps_raw::header:
        return e.level() == zeps_word::header_level ? zeps_type_header : zeps_type_passed_over;
    case zeps_raw::shared_cell_definition:
    case zeps_raw::shared_cell_instance:
    case 0:
        return zeps_type_passed_over;
    case zeps_raw::text: {
        int kind = zeps_rlw_command_kind(e);
        return kind == 1 ? zeps_type_motion_text : kind == 2 ? zeps_type_light_text : zeps_type_text;
    }
    default:
        return raw;
    }
}

} // namespace

// ---- Stored numbers ----------------------------------------------------------------------------

std::int32_t zeps_int32(std::uint16_t high, std::uint16_t low) {
    return static_cast<std::int32_t>((std::uint32_t(high) << 16) | low);
}

std::int32_t zeps_range_value(std::uint16_t high, std::uint16_t low) {
    std::uint32_t joined = (std::uint32_t(high) << 16) | low;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(joined) - (std::int64_t(1) << 31));
}

namespace {

/// Value i (0 to 5: low x, y, z, high x, y, z) of the element's range words, in design units.
double range_corner_value(const zeps_element& e, int i) {
    const std::size_t k = std::size_t(zeps_word::range) + 2 * std::size_t(i);
    return double(zeps_range_value(e.words[k], e.words[k + 1]));
}

} // namespace

double zeps_element_dfloat(const zeps_element& e, int i) {
    if (!e.has_words(i, 4)) return 0.0;
    return dfloat_at(e.words, i);
}

std::int32_t zeps_element_int32(const zeps_element& e, int i) {
    if (!e.has_words(i, 2)) return 0;
    const auto k = static_cast<std::size_t>(i);
    return zeps_int32(e.words[k], e.words[k + 1]);
}

base::Vec3 zeps_point_minus_origin(const zeps_element& e, int i) {
    return base::Vec3{zeps_element_dfloat(e, i), zeps_element_dfloat(e, i + 4),
                      zeps_element_dfloat(e, i + 8)} -
           zeps_state().origin.vec();
}

base::Vec3 zeps_int_point_minus_origin(const zeps_element& e, int i) {
    return base::Vec3{double(zeps_element_int32(e, i)), double(zeps_element_int32(e, i + 2)),
                      double(zeps_element_int32(e, i + 4))} -
           zeps_state().origin.vec();
}

base::Mat3 zeps_quaternion_matrix(const zeps_element& e, int i) {
    constexpr double unit = 2147483647.0;
    double w = zeps_element_int32(e, i) / unit, x = zeps_element_int32(e, i + 2) / unit;
    double y = zeps_element_int32(e, i + 4) / unit, z = zeps_element_int32(e, i + 6) / unit;
    base::Mat3 m;
    m.m = {{{w * w + x * x - y * y - z * z, 2 * (x * y + w * z), 2 * (x * z - w * y)},
            {2 * (x * y - w * z), w * w - x * x + y * y - z * z, 2 * (y * z + w * x)},
            {2 * (x * z + w * y), 2 * (y * z - w * x), w * w - x * x - y * y + z * z}}};
    return m;
}

// ---- Origin, linkage, counters -----------------------------------------------------------------

zeps_origin_t zeps_origin() {
    return zeps_state().origin;
}
void zeps_set_origin(zeps_origin_t origin) {
    zeps_state().origin = origin;
}
const zeps_linkage_key* zeps_element_linkage() {
    auto& s = zeps_state();
    return s.linkage_found ? &s.linkage : nullptr;
}
void zeps_clear_linkage() {
    zeps_state().linkage_found = false;
}
std::int64_t zeps_element_number() {
    return zeps_state().element_number;
}
void zeps_set_element_number(std::int64_t n) {
    zeps_state().element_number = n;
}
void zeps_reset_element_counters() {
    zeps_state().record_count = 0;
    zeps_state().element_number = 0;
}

bool zeps_cell_transform_active() {
    return zeps_cell_transform() != nullptr;
}
const zeps_transform* zeps_cell_transform() {
    auto& s = zeps_state();
    if (s.expansion.active) return &s.expansion.transform;
    return s.insert_transform;
}

void zeps_set_insert_transform(const zeps_transform* t) {
    auto& s = zeps_state();
    if (t) {
        if (!s.insert_transform) s.insert_saved_origin = s.origin;
        s.insert_copy = *t;
        s.insert_transform = &s.insert_copy;
    } else if (s.insert_transform) {
        s.insert_transform = nullptr;
        s.origin = s.insert_saved_origin;
    }
}

void zeps_end_cell_expansion() {
    end_expansion(zeps_state());
}

void zeps_reset_element_reader() {
    auto& s = zeps_state();
    end_expansion(s);
    for (auto& c : s.cells) {
        c.definitions.clear();
        c.queue.clear();
    }
    s.insert_transform = nullptr;
}

// ---- Reading -----------------------------------------------------------------------------------

std::optional<zeps_cut> zeps_find_cut(zeps_byte_source& source) {
    const record_walk walk = walk_records(source);
    if (!walk.cut) return std::nullopt;
    return zeps_cut{walk.end, walk.whole};
}

void zeps_next_element(zeps_file& f, zeps_element& e) {
    auto& s = zeps_state();
    e.type = zeps_type_end;
    e.reference_number = f.reference_number;
    e.dxf_entity = nullptr;
    auto& cells = s.cells[static_cast<std::size_t>(list_index(f))];
    zeps_byte_source& in = f.source;
    for (;;) {
        std::size_t start = f.position;
        // Fewer than the two leading words left is the end of the file, as the end-of-design mark is.
        const std::uint8_t* lead = f.open ? in.at(f.position, 4) : nullptr;
        std::uint16_t w0 = zeps_word::end_of_design, wtf = 0;
        if (lead) {
            w0 = word_at(lead);
            wtf = word_at(lead + 2);
            f.position += 4;
        }
        ++s.record_count;
        if (s.expansion.active && (!(w0 & zeps_word::complex_bit) || w0 == zeps_word::end_of_design)) {
            end_expansion(s);
            w0 = zeps_word::end_of_design;
        }
        if (w0 == zeps_word::end_of_design) {
            note_shrunk_file(f, f.read_to);
            if (start_next_expansion(s, f, cells)) continue;
            // The end reached through bytes read earlier: the file may have become shorter since.
            if (f.open && !f.cut) {
                in.recheck_size();
                note_shrunk_file(f, f.read_to);
            }
            f.position = in.size();
            e.stored_words = 0;
            return;
        }
        std::size_t body = 2 * std::size_t(wtf);
        if (s.expansion.active && expansion_over_budget(s, f, cells, wtf)) {
            f.position = in.size();
            e.stored_words = 0;
            return;
        }
        if (w0 & zeps_word::deleted_bit) {
            f.position = std::min(f.position + body, in.size());
            continue;
        }
        int kept = std::min<int>(wtf, zeps_max_words_to_follow);
        const std::uint8_t* p =
            f.position + body <= in.size() ? in.at(f.position, 2 * std::size_t(kept)) : nullptr;
        if (!p) {
            // A cut file: the element is incomplete, so the file ends here.
            note_shrunk_file(f, f.read_to);
            f.position = in.size();
            if (start_next_expansion(s, f, cells)) continue;
            e.stored_words = 0;
            return;
        }
        e.words[0] = w0;
        e.words[1] = wtf;
        if constexpr (std::endian::native == std::endian::little) {
            // The file's words are little-endian, as the host's are.
            std::memcpy(e.words.data() + 2, p, 2 * std::size_t(kept));
        } else {
            for (std::size_t i = 0; i < std::size_t(kept); ++i)
                e.words[2 + i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        }
        // Words beyond stored_words are never read (zeps_element::word gives 0 there); clearing only
        // what the previous element left keeps the buffer tidy without a full wipe per element.
        if (e.stored_words > 2 + kept)
            std::fill(e.words.begin() + 2 + kept, e.words.begin() + e.stored_words, 0);
        e.stored_words = 2 + kept;
        f.position += body;
        f.read_to = std::max(f.read_to, f.position);
        if (s.expansion.active) apply_overrides(s.expansion, e);
        if (!(w0 & zeps_word::complex_bit)) s.linkage_found = false;
        if (kept == wtf) capture_linkage(s, e);
        e.type = map_type(e);
        if (e.raw_type() == zeps_raw::shared_cell_definition)
            remember_definition(s, f, e, start);
        else if (e.raw_type() == zeps_raw::shared_cell_instance)
            queue_instance(s, f, e);
        return;
    }
}

bool zeps_next_member(zeps_file& f, zeps_element& e) {
    if (f.reader == zeps_reader_kind::dxf) {
        if (!zeps_state().dxf.next_element) {
            e.type = zeps_type_end;
            return false;
        }
        zeps_state().dxf.next_element(f, e);
    } else {
        zeps_next_element(f, e);
    }
    if (e.type == zeps_type_end) return false;
    if (!(f.flags & zeps_file_flag::ranges_final)) zeps_element_range(e, f);
    auto& s = zeps_state();
    return zeps_level_filter(e, f.view0_levels_1_32(), f.view0_levels_33_64(),
                             f.reference_number == 0 ? s.master_symbology : s.reference_symbology);
}

// ---- Element services --------------------------------------------------------------------------

namespace {

/// The corners of a range box in the order the reader lists them: round the bottom face, then
/// round the top. Bit k of an entry chooses the high end on axis k.
constexpr std::array<int, 8> corner_order = {0, 1, 3, 2, 4, 5, 7, 6};

/// Coordinate r of a point moved by `t` (null: not moved), as zeps_transform::point computes it.
double moved_coordinate(const zeps_transform* t, int r, const base::Vec3& p) {
    if (!t) return p[r];
    const base::Vec3 w = (p - t->subtract) * t->scale;
    return t->matrix.m[r][0] * w.x + t->matrix.m[r][1] * w.y + t->matrix.m[r][2] * w.z + t->add[r];
}

/// The least and greatest of one coordinate over the corners of a box.
struct coordinate_ends {
    double least, greatest;
};

/// Coordinate r of the moved corners of a box whose corners are w_low..w_high once the transform has
/// taken off its subtraction and scale: row r of its matrix, then its addition.
[[gnu::always_inline]] inline coordinate_ends
moved_ends(const std::array<double, 3>& m, const base::Vec3& w_low, const base::Vec3& w_high, double add) {
    const double a0 = m[0] * w_low.x, b0 = m[0] * w_high.x;
    const double a1 = m[1] * w_low.y, b1 = m[1] * w_high.y;
    const double a2 = m[2] * w_low.z, b2 = m[2] * w_high.z;
    return {std::min(a0, b0) + std::min(a1, b1) + std::min(a2, b2) + add,
            std::max(a0, b0) + std::max(a1, b1) + std::max(a2, b2) + add};
}

/// Folds coordinate r of the eight corners of low..high, moved by `t` (null: not moved), one by one
/// into `end`, the range's low end or its high end.
[[gnu::noinline]] void fold_corners(const zeps_transform* t, const base::Vec3& low, const base::Vec3& high,
                                    int r, double& end, bool low_end) {
    for (int corner : corner_order) {
        const base::Vec3 p{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                           corner & 4 ? high.z : low.z};
        const double v = moved_coordinate(t, r, p);
        end = low_end ? std::min(end, v) : std::max(end, v);
    }
}

/// Folds coordinate r of the moved corners, whose ends are `ends`, into the range's ends lo..hi.
[[gnu::always_inline]] inline void merge_ends(const zeps_transform* t, const base::Vec3& low,
                                              const base::Vec3& high, int r, const coordinate_ends& ends,
                                              double& lo, double& hi) {
    // A range that already reaches zero keeps its end whatever the sign of a zero corner.
    if (ends.least != 0)
        lo = std::min(lo, ends.least);
    else if (lo > 0)
        fold_corners(t, low, high, r, lo, true);
    if (ends.greatest != 0)
        hi = std::max(hi, ends.greatest);
    else if (hi < 0)
        fold_corners(t, low, high, r, hi, false);
}

bool finite(const coordinate_ends& e) {
    return std::isfinite(e.least) && std::isfinite(e.greatest);
}

/// Folds the eight corners of low..high, moved by `t` (null: not moved), into the range lo..hi as
/// moving every corner and folding them in turn would, but mostly without moving them. Each
/// coordinate of a moved point is a rounded sum of terms that each depend on one coordinate of the
/// point, and rounding keeps order, so over the corners the least sum is the sum of the least
/// terms, bit for bit, and so is the greatest. Where one of them is a zero, whose sign the order of
/// the fold decides, a range that does not yet reach zero folds the corners one by one. False (lo and hi
/// untouched) when some value is not finite: the caller then moves the corners.
bool merge_moved_box(const zeps_transform* t, const base::Vec3& low, const base::Vec3& high, base::Vec3& lo,
                     base::Vec3& hi) {
    coordinate_ends x, y, z;
    if (!t) {
        x = {std::min(low.x, high.x), std::max(low.x, high.x)};
        y = {std::min(low.y, high.y), std::max(low.y, high.y)};
        z = {std::min(low.z, high.z), std::max(low.z, high.z)};
    } else {
        const base::Vec3 w_low = (low - t->subtract) * t->scale, w_high = (high - t->subtract) * t->scale;
        x = moved_ends(t->matrix.m[0], w_low, w_high, t->add.x);
        y = moved_ends(t->matrix.m[1], w_low, w_high, t->add.y);
        z = moved_ends(t->matrix.m[2], w_low, w_high, t->add.z);
    }
    if (!finite(x) || !finite(y) || !finite(z)) return false;
    merge_ends(t, low, high, 0, x, lo.x, hi.x);
    merge_ends(t, low, high, 1, y, lo.y, hi.y);
    merge_ends(t, low, high, 2, z, lo.z, hi.z);
    return true;
}

} // namespace

void zeps_merge_range(zeps_file& f, int level, const base::Vec3& low, const base::Vec3& high) {
    std::size_t cls = level >= 1 && level <= 63 ? std::size_t(level - 1) : 63;
    const zeps_transform* cell = zeps_cell_transform();
    const zeps_transform* attachment = f.attachment ? &*f.attachment : nullptr;
    if (f.motion_table.empty() && !(cell && attachment) &&
        merge_moved_box(cell ? cell : attachment, low, high, f.range_low[cls], f.range_high[cls])) {
        return;
    }
    std::array<base::Vec3, 8> c = {base::Vec3{low.x, low.y, low.z}, {high.x, low.y, low.z},
                                   {high.x, high.y, low.z},         {low.x, high.y, low.z},
                                   {low.x, low.y, high.z},          {high.x, low.y, high.z},
                                   {high.x, high.y, high.z},        {low.x, high.y, high.z}};
    zeps_transform_values(f, c, {}, level);
    auto& lo = f.range_low[cls];
    auto& hi = f.range_high[cls];
    for (const auto& p : c) {
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k])) continue;
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
}

bool zeps_type_has_range(int type) {
    return type >= 0 && type <= 31 && (range_type_mask & (1u << type)) != 0;
}

void zeps_element_range(const zeps_element& e, zeps_file& f) {
    if (!zeps_type_has_range(e.type)) return;
    auto& dxf = zeps_state().dxf;
    if (e.type == zeps_type_dxf_entity && dxf.merge_range) {
        dxf.merge_range(e, f);
        return;
    }
    if (!e.has_words(zeps_word::range, 12)) return;
    auto v = [&](int i) { return range_corner_value(e, i); };
    base::Vec3 o = zeps_state().origin.vec();
    zeps_merge_range(f, e.level(), base::Vec3{v(0), v(1), v(2)} - o, base::Vec3{v(3), v(4), v(5)} - o);
}

bool zeps_level_filter(zeps_element& e, std::uint32_t levels_1_32, std::uint32_t levels_33_64,
                       const zeps_level_symbology& symbology) {
    if (e.type == zeps_type_motion_text) return true;
    if (e.raw_type() > 31) return false;
    int level = e.level();
    if (zeps_state().level_symbology_enabled && level >= 1 && level <= 63 &&
        e.stored_words > zeps_word::symbology) {
        std::uint16_t& w = e.words[zeps_word::symbology];
        w = static_cast<std::uint16_t>((w & ~symbology.mask) |
                                       (symbology.table[std::size_t(level - 1)] & symbology.mask));
    }
    if (level == 0) return true;
    if (level <= 32) return (levels_1_32 >> (level - 1)) & 1u;
    return (levels_33_64 >> (level - 33)) & 1u;
}

bool zeps_clip_keep(const zeps_element& e, const zeps_file& f) {
    if (e.type == zeps_type_motion_text) return true;
    const zeps_file* owner = &f;
    if (owner->clip_planes.empty()) owner = zeps_master_file();
    if (!owner || owner->clip_planes.empty()) return true;
    if (zeps_state().motion_in_force) {
        if (e.type == zeps_type_orphan_cell) return true;
        if (zeps_motion_level_active(f.reference_number, e.level())) return true;
    }
    if (!e.has_words(zeps_word::range, 12)) return true;
    auto v = [&](int i) { return range_corner_value(e, i); };
    base::Vec3 o = zeps_state().origin.vec();
    base::Vec3 lo = base::Vec3{v(0), v(1), v(2)} - o, hi = base::Vec3{v(3), v(4), v(5)} - o;
    // The planes are absolute and the master's; the element's box is taken into the master's frame
    // (through the reference's attachment) and relative to the origin on both sides.
    std::array<base::Vec3, 8> c = {base::Vec3{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                                   {lo.x, hi.y, lo.z},           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                                   {hi.x, hi.y, hi.z},           {lo.x, hi.y, hi.z}};
    if (f.attachment)
        for (auto& p : c)
            p = f.attachment->point(p);
    for (const auto& plane : owner->clip_planes) {
        base::Vec3 point = plane.point - o;
        double best = -INFINITY;
        for (const auto& p : c)
            best = std::max(best, base::dot(p - point, plane.normal));
        if (best < 0) return false;
    }
    return true;
}

bool zeps_values_transformed(const zeps_file& f) {
    return zeps_cell_transform() || f.attachment || !f.motion_table.empty();
}

void zeps_transform_values(const zeps_file& f, std::span<base::Vec3> values, std::span<const char> kinds,
                           int level) {
    auto apply = [&](const zeps_transform& t) {
        if (kinds.empty()) {
            for (base::Vec3& v : values)
                v = t.point(v);
            return;
        }
        // Values beyond the kinds have no kind and stay as they are.
        const std::size_t kinded = std::min(values.size(), kinds.size());
        for (std::size_t i = 0; i < kinded; ++i) {
            switch (kinds[i]) {
            case 'o':
            case 'p':
                values[i] = t.point(values[i]);
                break;
            case 's':
                values[i] = values[i] * t.scale;
                break;
            case 'u':
                values[i] = t.matrix * values[i];
                break;
            default:
                break;
            }
        }
    };
    if (const zeps_transform* cell = zeps_cell_transform()) apply(*cell);
    if (f.attachment) apply(*f.attachment);
    if (!f.motion_table.empty()) zeps_motion_apply(f.reference_number, level, values, kinds);
}
