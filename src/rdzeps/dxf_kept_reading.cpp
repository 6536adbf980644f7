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

#include "rdzeps/dxf_steps.hpp"
#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

using state = dxf_kept_reading::state;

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
    number = k.names.number(name, k.bytes);
    if (k.bytes > k.bound) {
        drop(k);
        return false;
    }
    return true;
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
    dxf_blocks_taken(s.blocks);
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
    const dxf_step_plan plan = dxf_plan_element_step(e);
    if (plan.size == 0) {
        drop(k);
        return;
    }
    std::uint32_t layer = 0;
    if (!name_number(k, e.dxf_entity->layer, layer)) return;
    if (std::byte* at = room(k, plan.size)) dxf_write_element_step(at, plan, e, layer);
}

void dxf_keep_insert(zeps_dxf_stream& s, const dxf_insert_groups& g) {
    auto& k = s.kept;
    if (k.now != state::keeping) return;
    const dxf_step_plan plan = dxf_plan_insert_step(g);
    if (plan.size == 0) {
        drop(k);
        return;
    }
    std::uint32_t layer = 0;
    if (!name_number(k, g.layer, layer)) return;
    if (std::byte* at = room(k, plan.size)) dxf_write_insert_step(at, plan, g, layer);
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
        const std::byte* at = p.bytes.get() + p.taken;
        if (!dxf_step_is_insert(at)) {
            p.taken = std::size_t(dxf_read_element_step(s, e, at, k.names.names) - p.bytes.get());
            // The element holds its own copy: a piece gone through (a large mesh has one of its
            // own) makes room before the element is placed.
            if (p.taken == p.used) p.bytes.reset();
            return dxf_entities_read::element;
        }
        dxf_insert_groups g;
        p.taken = std::size_t(dxf_read_insert_step(at, k.names.names, g) - p.bytes.get());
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
