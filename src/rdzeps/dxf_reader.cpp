// Walking a DXF file: sections, the VPORT and LAYER tables, block definitions, the reader stack of
// block inserts, and the operations the loader calls through its DXF seam.
#include "rdzeps/dxf_reader.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/host_names.hpp"
#include "base/status.hpp"
#include "rdzeps/dxf_place.hpp"
#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_dxf_slot.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Seen-masks of a VPORT entry: every field of the active viewport read.
namespace vport_seen {
constexpr unsigned entry = 1, active = 2, dir_x = 4, dir_y = 8, dir_z = 16, target_x = 32, target_y = 64,
                   target_z = 128, height = 256, aspect = 512, lens = 1024, twist = 2048;
constexpr unsigned all = 4095;
} // namespace vport_seen

namespace layer_seen {
constexpr unsigned entry = 1, name = 2, colour = 4, flags = 8;
constexpr unsigned all = 15;
} // namespace layer_seen

namespace block_seen {
constexpr unsigned x = 1, y = 2, z = 4, name = 8;
constexpr unsigned all = 15;
} // namespace block_seen

// Below this on both x and y an extrusion counts as the z axis (the arbitrary-axis rule).
constexpr double arbitrary_axis_limit = 1.0 / 64.0;
constexpr double default_lens = 50.0;
constexpr double lens_frame = 35.0;
// Bytes charged for an expansion beyond what it reads, so that empty blocks also count.
constexpr std::uint64_t expansion_charge = 64;

// Groups that may stand between a table's name and its entry count in newer files: handles,
// owners and subclass markers.
bool is_bookkeeping_group(int code) {
    using namespace dxf_group;
    return code == handle || code == dimension_style_handle || code == subclass ||
           code == application_group || code == soft_owner || code == hard_owner;
}

/// What the reader takes for every file it opens.
struct dxf_reader_settings {
    std::optional<std::size_t> record_budget;
    std::optional<std::size_t> kept_bound;
};

dxf_reader_settings& settings() {
    static dxf_reader_settings s;
    return s;
}

zeps_dxf_stream& stream_of(zeps_file& f) {
    if (!f.dxf) f.dxf = std::make_shared<zeps_dxf_stream>();
    return *f.dxf;
}

// At a rewind: a file written since its bytes began to be read is read afresh, and said so unless
// the read that found it said it already; nothing kept of it stands any more.
void check_unchanged(zeps_file& f, zeps_dxf_stream& s) {
    // A file opened again since a pass kept what it read is compared with it as it was then.
    const auto& stamp = f.source.read_stamp();
    const bool kept_elsewhere =
        (s.kept.stamp && s.kept.stamp != stamp) || (s.kept_blocks.stamp && s.kept_blocks.stamp != stamp);
    if (f.open && (f.source.changed() || !f.source.unchanged() || kept_elsewhere)) {
        // A file cut shorter is said to be so where the reading meets its end.
        const auto now = f.source.stamp();
        const bool cut = now && stamp && now->inode == stamp->inode && now->size < stamp->size;
        if (!f.source.changed() && !cut)
            base::print_status("file <%s> changed while it was read; it is read again as it is now\n",
                               base::text_of_host_name(f.path));
        f.source.afresh();
        s.kept = dxf_kept_reading{};
        s.kept_blocks = dxf_kept_blocks{};
    }
    s.change_said = false;
}

void reset_stream(zeps_file& f) {
    auto& s = stream_of(f);
    check_unchanged(f, s);
    bool had_transform =
        std::any_of(s.frames.begin(), s.frames.end(), [](auto& fr) { return fr.has_transform; });
    s.frames.clear();
    s.pending_code = false;
    s.layers.clear();
    s.layer_known = false;
    s.blocks.clear();
    s.tally.clear();
    s.tally_last = nullptr;
    s.flat_lines = s.flat_arcs = 0;
    s.expanded_bytes = 0;
    s.record_bytes = 0;
    s.record_budget = settings().record_budget.value_or(
        std::max(dxf_block_records_floor, dxf_block_records_factor * f.source.size()));
    s.expansion_stopped = false;
    s.finished = false;
    s.lines = nullptr;
    s.lines_start = s.lines_stop = 0;
    dxf_kept_rewound(s);
    if (had_transform) zeps_set_insert_transform(nullptr);
}

// Reads the name group that follows a keyword such as "SECTION" or "TABLE". Empty when another
// group stands there or the file ends; a 0 code is left to be read again, as it may open the next
// keyword itself.
std::optional<std::string_view> keyword_name(dxf_input& in) {
    auto c = in.code();
    if (!c) return std::nullopt;
    if (*c == dxf_group::name) return in.text();
    if (*c == dxf_group::start)
        in.stream.pending_code = true;
    else
        in.skip_value();
    return std::nullopt;
}

// The next group code inside a section; at the end of the file the section is marked finished.
dxf_code section_code(dxf_input& in) {
    auto c = in.code();
    if (!c) {
        // A whole file ends each of its sections with ENDSEC.
        dxf_note_end(in);
        in.stream.frames.back().section = dxf_section::finished;
    }
    return c;
}

void find_section(dxf_input& in, dxf_frame& frame) {
    for (;;) {
        auto c = in.code();
        if (!c) {
            // A whole file ends with its EOF group.
            dxf_note_end(in);
            break;
        }
        if (*c != 0) {
            in.skip_value();
            continue;
        }
        const std::string_view word = in.text();
        if (word == "EOF") break;
        if (word != "SECTION") continue;
        auto name = keyword_name(in);
        if (!name) continue;
        if (*name == "HEADER")
            frame.section = dxf_section::header;
        else if (*name == "TABLES")
            frame.section = dxf_section::tables;
        else if (*name == "BLOCKS")
            frame.section = dxf_section::blocks;
        else if (*name == "ENTITIES") {
            frame.section = dxf_section::entities;
            if (in.stream.frames.size() == 1) dxf_kept_section_begins(in);
        } else
            continue;
        return;
    }
    frame.section = dxf_section::finished;
}

void read_layer_table(dxf_input& in) {
    int counter = 0;
    unsigned seen = 0;
    std::string name;
    dxf_layer layer;
    for (;;) {
        auto c = section_code(in);
        if (!c) return;
        switch (*c) {
        case dxf_group::start: {
            if (seen == layer_seen::all) {
                counter = counter >= dxf_highest_level ? 1 : counter + 1;
                layer.level = counter;
                in.stream.layers[name] = layer;
                in.stream.layer_known = false;
            }
            seen = 0;
            std::string_view v = in.text();
            if (v == "LAYER")
                seen = layer_seen::entry;
            else if (v == "ENDTAB")
                return;
            break;
        }
        case dxf_group::name:
            name = std::string(in.text());
            seen |= layer_seen::name;
            break;
        case dxf_group::colour:
            layer.colour = in.integer(layer.colour);
            seen |= layer_seen::colour;
            break;
        case dxf_group::flags:
            layer.flags = in.integer(layer.flags);
            seen |= layer_seen::flags;
            break;
        default:
            in.skip_value();
            break;
        }
    }
}

void make_viewport(dxf_input& in, zeps_element& e, base::Vec3 centre, base::Vec3 dir, base::Vec3 target,
                   double height, double aspect, double lens) {
    auto& s = in.stream;
    s.entity = zeps_dxf_entity{};
    dxf_viewport& v = s.entity.viewport;
    base::Vec3 up = std::abs(dir.x) < arbitrary_axis_limit && std::abs(dir.y) < arbitrary_axis_limit
                        ? base::Vec3{0, 1, 0}
                        : base::Vec3{0, 0, 1};
    base::Vec3 r = base::normalized(base::cross(up, dir));
    v.up = base::normalized(base::cross(dir, r));
    v.target =
        dxf_design_point(target) + r * (centre.x * dxf_design_units) + v.up * (centre.y * dxf_design_units);
    if (lens < 1) lens = default_lens;
    v.focal_length = v.width * lens / lens_frame;
    double along = aspect * height * dxf_design_units * lens / lens_frame;
    v.eye = v.target + dir * along;
    e.type = zeps_type_dxf_viewport;
    e.stored_words = 0;
    e.dxf_entity = &s.entity;
    ++zeps_state().record_count;
}

// Returns true when the active viewport was made.
bool read_vport_table(dxf_input& in, zeps_element& e) {
    unsigned seen = 0;
    base::Vec3 centre, dir, target;
    double height = 0, aspect = 0, lens = 0;
    for (;;) {
        auto c = section_code(in);
        if (!c) return false;
        switch (*c) {
        case dxf_group::start: {
            std::string_view v = in.text();
            if (v == "VPORT")
                seen = vport_seen::entry;
            else if (v == "ENDTAB")
                return false;
            break;
        }
        case dxf_group::name:
            if (in.text() == "*ACTIVE") seen |= vport_seen::active;
            break;
        case dxf_group::view_centre:
            centre.x = in.real(centre.x);
            break;
        case dxf_group::view_centre + dxf_group::y_offset:
            centre.y = in.real(centre.y);
            break;
        case dxf_group::view_direction:
            dir.x = in.real(dir.x), seen |= vport_seen::dir_x;
            break;
        case dxf_group::view_direction + dxf_group::y_offset:
            dir.y = in.real(dir.y), seen |= vport_seen::dir_y;
            break;
        case dxf_group::view_direction + dxf_group::z_offset:
            dir.z = in.real(dir.z), seen |= vport_seen::dir_z;
            break;
        case dxf_group::view_target:
            target.x = in.real(target.x), seen |= vport_seen::target_x;
            break;
        case dxf_group::view_target + dxf_group::y_offset:
            target.y = in.real(target.y), seen |= vport_seen::target_y;
            break;
        case dxf_group::view_target + dxf_group::z_offset:
            target.z = in.real(target.z), seen |= vport_seen::target_z;
            break;
        case dxf_group::view_height:
            height = in.real(height), seen |= vport_seen::height;
            break;
        case dxf_group::aspect_ratio:
            aspect = in.real(aspect), seen |= vport_seen::aspect;
            break;
        case dxf_group::lens_length:
            lens = in.real(lens), seen |= vport_seen::lens;
            break;
        case dxf_group::view_twist:
            in.skip_value(), seen |= vport_seen::twist;
            break;
        default:
            in.skip_value();
            break;
        }
        if (seen == vport_seen::all) {
            make_viewport(in, e, centre, dir, target, height, aspect, lens);
            return true;
        }
    }
}

// True when the table's entry count follows its name (then it has been read).
bool table_has_count(dxf_input& in) {
    for (;;) {
        auto c = in.code();
        if (!c) return false;
        if (*c == dxf_group::flags) {
            in.skip_value();
            return true;
        }
        if (*c == dxf_group::start) {
            in.stream.pending_code = true;
            return false;
        }
        in.skip_value();
        if (!is_bookkeeping_group(*c)) return false;
    }
}

// Returns true when an element (the viewport) was produced; else the section has ended.
bool read_tables(dxf_input& in, zeps_element& e) {
    for (;;) {
        auto c = section_code(in);
        if (!c) return false;
        if (*c != 0) {
            in.skip_value();
            continue;
        }
        std::string_view v = in.text();
        if (v == "ENDSEC") return false;
        if (v != "TABLE") continue;
        auto name = keyword_name(in);
        if (!name) continue;
        if (*name == "VPORT") {
            if (table_has_count(in) && read_vport_table(in, e)) return true;
        } else if (*name == "LAYER") {
            if (table_has_count(in)) read_layer_table(in);
        }
    }
}

// Reads a block header after its "BLOCK": the block's record, or null when the section ended
// inside the header.
dxf_block* read_block_header(dxf_input& in) {
    unsigned seen = 0;
    std::string name;
    base::Vec3 base_point;
    for (;;) {
        std::size_t at = in.file.position;
        auto c = section_code(in);
        if (!c) return nullptr;
        if (*c == dxf_group::start && seen == block_seen::all) {
            dxf_block& block = in.stream.blocks[name];
            block = dxf_block{};
            block.first_entity = at;
            block.base = dxf_design_point(base_point);
            in.stream.pending_code = true;
            return &block;
        }
        switch (*c) {
        case dxf_group::start:
            // An unfinished header goes on, but not past the end of the section.
            if (in.text() == "ENDSEC") return nullptr;
            break;
        case dxf_group::name:
            name = std::string(in.text());
            seen |= block_seen::name;
            break;
        case dxf_group::point:
            base_point.x = in.real(base_point.x), seen |= block_seen::x;
            break;
        case dxf_group::point + dxf_group::y_offset:
            base_point.y = in.real(base_point.y), seen |= block_seen::y;
            break;
        case dxf_group::point + dxf_group::z_offset:
            base_point.z = in.real(base_point.z), seen |= block_seen::z;
            break;
        default:
            in.skip_value();
            break;
        }
    }
}

void read_blocks(dxf_input& in) {
    // The block whose ENDBLK comes next: where that line ends is where reading its entities ends.
    dxf_block* open_block = nullptr;
    for (;;) {
        auto c = section_code(in);
        if (!c) return;
        if (*c != 0) {
            in.skip_value();
            continue;
        }
        std::string_view v = in.text();
        if (v == "ENDSEC") return;
        if (v == "ENDBLK" && open_block) {
            open_block->end = in.file.position;
            open_block = nullptr;
        }
        if (v == "BLOCK") {
            open_block = read_block_header(in);
            if (!open_block) return;
        }
    }
}

/// Whether the file begins as a DXF file does, with a 0 group and "SECTION".
bool begins_a_section(dxf_input& in) {
    in.file.position = 0;
    in.stream.pending_code = false;
    auto c = in.code();
    bool ok = c && *c == dxf_group::start;
    if (ok) {
        std::string_view v = in.text();
        std::size_t b = v.find_first_not_of(" \t");
        v = b == std::string_view::npos ? std::string_view{} : v.substr(b);
        v = v.substr(0, v.find_first_of(" \t"));
        ok = v == "SECTION";
    }
    in.file.position = 0;
    in.stream.pending_code = false;
    return ok;
}

/// Looks at the file's first bytes more than once when a write is seen as they are read.
constexpr int open_looks = 3;

bool open_file(zeps_file& f) {
    reset_stream(f);
    auto& s = stream_of(f);
    // Every later read is compared with the file as it was before its first byte was read.
    f.source.watch(true);
    dxf_input in{f, s};
    bool ok = begins_a_section(in);
    // A file written as it is opened is no other format for that: it is looked at as it is now.
    for (int look = 1; look < open_looks && !ok && f.source.changed(); ++look) {
        f.source.afresh();
        s.lines_start = s.lines_stop = 0;
        ok = begins_a_section(in);
    }
    return ok;
}

/// Whether a read found the file written or cut since its bytes began to be read: what was read
/// from then on is not of the version read before, and an entity read across it holds values of
/// neither (a group that was not there is left at its default).
bool cut_or_written_since_read(const zeps_file& f) {
    return f.source.changed() || f.source.shrunk();
}

/// Ends the reading of a file found written or cut: no element is handed out from where that was
/// found to the next rewind.
void drop_the_rest(dxf_input& in, zeps_element& e) {
    e.type = zeps_type_end;
    e.dxf_entity = nullptr;
    dxf_note_end(in);
    while (!in.stream.frames.empty()) {
        // The copies an array insert has still to place are not placed either.
        in.stream.frames.back().copies.reset();
        dxf_pop_reader(in);
    }
    in.stream.finished = true;
}

/// Counts an entity that draws nothing: an open line, polyline, circle or arc without thickness
/// (a closed line or polyline is a shape; a circle or arc is never closed).
void count_if_flat(zeps_dxf_stream& s, const zeps_element& e) {
    if (e.type != zeps_type_dxf_entity || !e.dxf_entity) return;
    const zeps_dxf_entity& en = *e.dxf_entity;
    if (en.thickness != 0 || en.closed) return;
    if (en.kind == dxf_kind::lines || (en.kind == dxf_kind::arcs && !en.conic))
        ++s.flat_lines;
    else if (en.kind == dxf_kind::arcs)
        ++s.flat_arcs;
}

void next_element(zeps_file& f, zeps_element& e) {
    e.type = zeps_type_end;
    e.reference_number = f.reference_number;
    e.dxf_entity = nullptr;
    auto& s = stream_of(f);
    if (s.finished || !f.open) return;
    dxf_input in{f, s};
    if (s.frames.empty()) s.frames.push_back(dxf_frame{});
    while (!s.frames.empty()) {
        dxf_frame& frame = s.frames.back();
        switch (frame.section) {
        case dxf_section::none:
        case dxf_section::header:
            find_section(in, frame);
            break;
        case dxf_section::tables:
            if (read_tables(in, e)) return;
            if (s.frames.back().section != dxf_section::finished) find_section(in, s.frames.back());
            break;
        case dxf_section::blocks:
            if (!dxf_take_kept_blocks(in)) {
                const std::size_t start = f.position;
                read_blocks(in);
                dxf_blocks_read(in, start);
            }
            if (s.frames.back().section != dxf_section::finished) find_section(in, s.frames.back());
            break;
        case dxf_section::entities: {
            const dxf_entities_read read = dxf_read_entities(in, e);
            if (read == dxf_entities_read::element && !cut_or_written_since_read(f)) {
                count_if_flat(s, e);
                return;
            }
            if (cut_or_written_since_read(f)) {
                drop_the_rest(in, e);
                return;
            }
            if (read == dxf_entities_read::section_ended) s.frames.back().section = dxf_section::finished;
            break;
        }
        case dxf_section::finished:
            dxf_pop_reader(in);
            break;
        }
    }
    s.finished = true;
}

void rewind_file(zeps_file& f) {
    reset_stream(f);
}

void merge_entity_range(const zeps_element& e, zeps_file& f) {
    if (!e.dxf_entity) return;
    zeps_merge_range(f, e.level(), e.dxf_entity->low, e.dxf_entity->high);
}

} // namespace

// ---- Shared with the entity readers --------------------------------------------------------------

const dxf_layer* dxf_find_layer(const zeps_dxf_stream& s, std::string_view name) {
    if (s.layer_known && s.layer_asked == name) return s.layer_found;
    auto it = s.layers.find(name);
    s.layer_asked = name;
    s.layer_found = it == s.layers.end() ? nullptr : &it->second;
    s.layer_known = true;
    return s.layer_found;
}

dxf_axes dxf_arbitrary_axes(const base::Vec3& extrusion) {
    dxf_axes a;
    const base::Vec3 n = base::normalized(extrusion);
    const bool usable = base::dot(n, n) > 0 && std::isfinite(n.x + n.y + n.z);
    if (extrusion == base::Vec3{0, 0, 1} || !usable) {
        a.x = {1, 0, 0};
        a.y = {0, 1, 0};
        a.n = {0, 0, 1};
        return a;
    }
    a.n = n;
    // The choice of the world axis looks at the direction as written, for entities and inserts
    // alike: a short direction is not stretched to unit length first.
    base::Vec3 w =
        std::abs(extrusion.x) < arbitrary_axis_limit && std::abs(extrusion.y) < arbitrary_axis_limit
            ? base::Vec3{0, 1, 0}
            : base::Vec3{0, 0, 1};
    a.x = base::normalized(base::cross(w, a.n));
    a.y = base::normalized(base::cross(a.n, a.x));
    return a;
}

base::Vec3 dxf_design_point(const base::Vec3& p) {
    return p * dxf_design_units - zeps_origin().vec();
}

namespace {

/// Reads an INSERT's groups up to the next entity.
dxf_insert_groups read_insert_groups(dxf_input& in) {
    auto& s = in.stream;
    dxf_insert_groups g;
    s.entity.layer.clear();
    for (;;) {
        auto c = in.code();
        if (!c) break;
        if (*c == dxf_group::start) {
            s.pending_code = true;
            break;
        }
        switch (*c) {
        case dxf_group::name:
            g.name = std::string(in.text());
            break;
        case dxf_group::layer:
            s.entity.layer = std::string(in.text());
            break;
        case dxf_group::point:
            g.point.x = in.real(g.point.x), g.point_seen |= 1u;
            break;
        case dxf_group::point + dxf_group::y_offset:
            g.point.y = in.real(g.point.y), g.point_seen |= 2u;
            break;
        case dxf_group::point + dxf_group::z_offset:
            g.point.z = in.real(g.point.z), g.point_seen |= 4u;
            break;
        case dxf_group::x_scale:
            g.scale.x = in.real(g.scale.x);
            break;
        case dxf_group::y_scale:
            g.scale.y = in.real(g.scale.y);
            break;
        case dxf_group::z_scale:
            g.scale.z = in.real(g.scale.z);
            break;
        case dxf_group::rotation:
            g.rotation = in.real(g.rotation);
            break;
        case dxf_group::colour:
            g.colour = in.integer(g.colour);
            break;
        case dxf_group::column_count:
            g.columns = in.integer(g.columns);
            break;
        case dxf_group::row_count:
            g.rows = in.integer(g.rows);
            break;
        case dxf_group::column_spacing:
            g.column_spacing = in.real(g.column_spacing);
            break;
        case dxf_group::row_spacing:
            g.row_spacing = in.real(g.row_spacing);
            break;
        case dxf_group::extrusion:
            g.extrusion.x = in.real(g.extrusion.x);
            break;
        case dxf_group::extrusion + dxf_group::y_offset:
            g.extrusion.y = in.real(g.extrusion.y);
            break;
        case dxf_group::extrusion + dxf_group::z_offset:
            g.extrusion.z = in.real(g.extrusion.z);
            break;
        default:
            in.skip_value();
            break;
        }
    }
    g.layer = s.entity.layer;
    return g;
}

/// Opens the block's frame: the reader goes on at the block's first entity, with the insert's
/// transform (after the enclosing insert's) applied to what it reads.
void push_insert_frame(dxf_input& in, const dxf_insert_groups& g, dxf_block& block, double m) {
    auto& s = in.stream;
    std::optional<zeps_transform> enclosing;
    if (s.frames.back().has_transform) enclosing = s.frames.back().transform;
    dxf_frame frame;
    frame.section = s.frames.back().section;
    frame.resume_position = in.file.position;
    frame.block = g.name;
    frame.start_position = block.first_entity;
    dxf_start_block_reading(s, frame, block);
    if (!frame.replay) {
        in.file.position = block.first_entity;
        frame.aside = true;
        frame.read_end = block.end;
    }
    s.pending_code = false;

    dxf_axes axes = dxf_arbitrary_axes(g.extrusion);
    zeps_transform& t = frame.transform;
    t.subtract = block.base;
    t.add = dxf_design_point(axes.apply(g.point));
    double theta = g.rotation * dxf_degrees;
    base::Vec3 fx = (axes.x * std::cos(theta) + axes.y * std::sin(theta)) * (g.scale.x / m);
    base::Vec3 fy = (axes.y * std::cos(theta) - axes.x * std::sin(theta)) * (g.scale.y / m);
    base::Vec3 fz = axes.n * (g.scale.z / m);
    for (int r = 0; r < 3; ++r) {
        t.matrix.m[std::size_t(r)] = {fx[r], fy[r], fz[r]};
    }
    t.scale = m;
    if (enclosing) {
        t.add = enclosing->point(t.add);
        t.matrix = enclosing->matrix * t.matrix;
        t.scale = enclosing->scale * m;
    }
    frame.has_transform = true;
    frame.insert_colour = g.colour;
    s.frames.push_back(std::move(frame));
    zeps_set_insert_transform(&s.frames.back().transform);
}

/// The copies of an array insert, or null when it places its block once. Copies that would stand
/// at one place (a spacing of 0) are placed once.
std::unique_ptr<dxf_array_copies> array_copies(const dxf_insert_groups& g) {
    auto count = [](int n, double spacing) -> std::int64_t {
        return spacing != 0 && std::isfinite(spacing) ? std::max(n, 1) : 1;
    };
    const std::int64_t columns = count(g.columns, g.column_spacing), rows = count(g.rows, g.row_spacing);
    if (columns == 1 && rows == 1) return nullptr;
    auto copies = std::make_unique<dxf_array_copies>();
    copies->insert = g;
    copies->columns = columns;
    copies->rows = rows;
    return copies;
}

/// Expands the next copy of an array insert whose frame has just ended, if any is left.
void expand_next_copy(dxf_input& in, std::unique_ptr<dxf_array_copies> copies) {
    if (++copies->copy >= copies->columns * copies->rows) return;
    dxf_insert_groups g = copies->insert;
    // The array's rows and columns run along the insert's own axes, turned with it, unscaled.
    const double column = double(copies->copy % copies->columns) * g.column_spacing;
    const double row = double(copies->copy / copies->columns) * g.row_spacing;
    const double theta = g.rotation * dxf_degrees;
    g.point.x += std::cos(theta) * column - std::sin(theta) * row;
    g.point.y += std::sin(theta) * column + std::cos(theta) * row;
    g.columns = g.rows = 1;
    if (dxf_expand_insert(in, g)) in.stream.frames.back().copies = std::move(copies);
}

} // namespace

bool dxf_read_insert(dxf_input& in) {
    const dxf_insert_groups g = read_insert_groups(in);
    if (dxf_frame& top = in.stream.frames.back(); top.recording)
        dxf_record_insert(in.stream, top, g);
    else if (in.stream.frames.size() == 1)
        dxf_keep_insert(in.stream, g);
    return dxf_expand_insert(in, g);
}

bool dxf_expand_insert(dxf_input& in, const dxf_insert_groups& g) {
    auto& s = in.stream;
    if (!g.layer.empty()) {
        const dxf_layer* layer = dxf_find_layer(s, g.layer);
        if (layer && layer->frozen()) return false;
    }
    auto block = s.blocks.find(g.name);
    if (g.name.empty() || block == s.blocks.end() || g.point_seen != 7) return false;
    double m = std::max({std::abs(g.scale.x), std::abs(g.scale.y), std::abs(g.scale.z)});
    if (m == 0 || !std::isfinite(m)) return false;
    // A block that is being read already would insert itself for ever.
    if (std::any_of(s.frames.begin(), s.frames.end(),
                    [&](const dxf_frame& fr) { return fr.block == g.name; }))
        return false;
    if (s.expansion_stopped) return false;
    std::uint64_t budget = std::max(dxf_expansion_floor, dxf_expansion_factor * in.file.source.size());
    if (s.expanded_bytes > budget) {
        base::print_status("blocks of <%s> nest too deeply, remaining inserts dropped\n",
                           base::text_of_host_name(in.file.file_name));
        s.expansion_stopped = true;
        return false;
    }
    push_insert_frame(in, g, block->second, m);
    s.frames.back().copies = array_copies(g);
    return true;
}

void dxf_pop_reader(dxf_input& in) {
    auto& s = in.stream;
    if (s.frames.empty()) return;
    dxf_frame top = std::move(s.frames.back());
    s.frames.pop_back();
    if (top.has_transform) zeps_set_insert_transform(nullptr);
    if (s.frames.empty()) {
        dxf_reading_ends(in.file, s);
        s.layers.clear();
        s.layer_known = false;
        s.blocks.clear();
        return;
    }
    std::uint64_t read = 0;
    if (top.replay)
        read = top.replay->bytes_read;
    else if (in.file.position > top.start_position)
        read = in.file.position - top.start_position;
    if (top.recording) dxf_finish_record(s, top, read);
    if (top.replay) dxf_replay_ends(s, top);
    s.expanded_bytes += read + expansion_charge;
    in.file.position = top.resume_position;
    s.pending_code = true;
    if (s.frames.back().has_transform) zeps_set_insert_transform(&s.frames.back().transform);
    if (top.copies) expand_next_copy(in, std::move(top.copies));
}

void dxf_note_end(dxf_input& in) {
    zeps_file& f = in.file;
    if (!f.source.changed()) {
        zeps_note_cut(f, f.source.size(), 0, f.source.reached());
        return;
    }
    if (std::exchange(in.stream.change_said, true)) return;
    base::print_status("file <%s> changed while it was read; what it holds from byte %zu on is not read\n",
                       base::text_of_host_name(f.path), f.source.size());
}

void dxf_finish_element(zeps_dxf_stream& s, zeps_element& e, int loader_type) {
    // Range words: absolute offset-binary values, high word first. They serve the clip test only;
    // ranges are merged from the entity's doubles, so values beyond 32 bits are held at the limit.
    const base::Vec3 origin = zeps_origin().vec();
    auto put = [&](int i, double v) {
        double absolute = std::trunc(v) + origin[i % 3];
        absolute = std::isnan(absolute) ? 0.0 : std::clamp(absolute, -2147483648.0, 2147483647.0);
        std::uint32_t word = std::uint32_t(std::int32_t(absolute)) ^ 0x80000000u;
        const std::size_t high_word = std::size_t(zeps_word::range) + 2 * std::size_t(i);
        e.words[high_word] = std::uint16_t(word >> 16);
        e.words[high_word + 1] = std::uint16_t(word & 0xFFFF);
    };
    e.words[0] = 1; // level 1
    e.words[1] = zeps_word::symbology - 1;
    for (int k = 0; k < 3; ++k) {
        put(k, s.entity.low[k]);
        put(k + 3, s.entity.high[k]);
    }
    e.words[14] = e.words[15] = e.words[16] = 0;
    e.words[zeps_word::symbology] = std::uint16_t(std::uint32_t(s.entity.colour) << 8);
    e.stored_words = zeps_word::symbology + 1;
    e.type = loader_type;
    e.dxf_entity = &s.entity;
    ++zeps_state().record_count;
}

// ---- Public ------------------------------------------------------------------------------------------

void dxf_register_reader() {
    settings() = dxf_reader_settings{};
    zeps_dxf_reader_ops ops;
    ops.open = open_file;
    ops.next_element = next_element;
    ops.rewind = rewind_file;
    ops.keep_reading = [](zeps_file& f, bool keep) {
        const std::size_t bound =
            settings().kept_bound.value_or(std::max(f.source.size(), dxf_kept_floor_bytes));
        dxf_keep_reading(f, stream_of(f), keep && bound > 0, bound);
    };
    ops.merge_range = merge_entity_range;
    ops.place_entity = dxf_place_element;
    zeps_register_dxf_reader(std::move(ops));
}

std::vector<dxf_entity_count> dxf_entity_counts(const zeps_file& f) {
    if (!f.dxf) return {};
    std::vector<dxf_entity_count> counts;
    for (const auto& [name, count] : f.dxf->tally)
        counts.push_back({name, count});
    std::sort(counts.begin(), counts.end(), [](const dxf_entity_count& a, const dxf_entity_count& b) {
        return a.count != b.count ? a.count > b.count : a.name < b.name;
    });
    return counts;
}

std::vector<dxf_entity_count> dxf_passed_over(const zeps_file& f) {
    if (!f.dxf) return {};
    // The entities the reader makes elements of, or expands.
    static constexpr std::string_view read[] = {"LINE",     "CIRCLE", "ARC",   "TEXT",
                                                "POLYLINE", "3DFACE", "INSERT"};
    std::vector<dxf_entity_count> counts;
    if (f.dxf->flat_lines > 0) counts.push_back({"flat lines", f.dxf->flat_lines});
    if (f.dxf->flat_arcs > 0) counts.push_back({"flat circles or arcs", f.dxf->flat_arcs});
    for (const dxf_entity_count& c : dxf_entity_counts(f))
        if (std::find(std::begin(read), std::end(read), c.name) == std::end(read)) counts.push_back(c);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const dxf_entity_count& a, const dxf_entity_count& b) { return a.count > b.count; });
    return counts;
}

void dxf_set_block_record_budget(std::size_t bytes) {
    settings().record_budget = bytes;
}

void dxf_set_kept_reading_bound(std::optional<std::size_t> bytes) {
    settings().kept_bound = bytes;
}

std::optional<dxf_viewport> dxf_get_active_viewport(const zeps_element& e) {
    if (e.type != zeps_type_dxf_viewport || !e.dxf_entity) return std::nullopt;
    return e.dxf_entity->viewport;
}
