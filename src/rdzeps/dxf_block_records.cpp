// Block records: a block's entities read from the file once, and gone through again at each
// later insert of the block.
//
// Reading a block's entities depends on nothing but the bytes from its first entity on (the frame
// starts without a pending code, the layers and blocks do not change once entities are read, and
// the global origin is checked), so the elements its frame produced and the INSERTs it met, in
// their order, stand for the block. Nested INSERTs are kept as their groups and expanded afresh
// each time, so that a block's insert into itself and the bound on expansions decide as when the
// block is read from the file; and the bytes the reading took count towards that bound as before.
#include <algorithm>
#include <cstring>

#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

bool same_origin(const zeps_origin_t& a, const zeps_origin_t& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

std::size_t heap_bytes(const zeps_dxf_entity& en) {
    return en.vertices.capacity() * sizeof(base::Vec3) + en.faces.capacity() * sizeof(en.faces[0]) +
           en.sizes.capacity() * sizeof(double) + en.text.capacity() + en.layer.capacity();
}

void give_up(zeps_dxf_stream& s, dxf_frame& frame) {
    dxf_block& block = *frame.recording;
    s.record_bytes -= block.record->memory;
    block.record.reset();
    block.state = dxf_block::recording::dropped;
    frame.recording = nullptr;
}

// Counts bytes into the record; false (the record given up) when they would pass its bounds.
bool charge(zeps_dxf_stream& s, dxf_frame& frame, std::size_t bytes) {
    dxf_block_record& r = *frame.recording->record;
    if (r.memory + bytes > dxf_block_record_max || s.record_bytes + bytes > s.record_budget) {
        give_up(s, frame);
        return false;
    }
    r.memory += bytes;
    s.record_bytes += bytes;
    return true;
}

} // namespace

void dxf_start_block_reading(zeps_dxf_stream& s, dxf_frame& frame, dxf_block& block) {
    using state = dxf_block::recording;
    if (block.state == state::done) {
        if (same_origin(block.record->origin, zeps_origin())) frame.replay = block.record.get();
        return;
    }
    if (block.state != state::none || s.record_bytes >= s.record_budget) return;
    block.state = state::started;
    block.record = std::make_unique<dxf_block_record>();
    block.record->origin = zeps_origin();
    frame.recording = &block;
}

void dxf_record_element(zeps_dxf_stream& s, dxf_frame& frame, const zeps_element& e) {
    if (!frame.recording || !e.dxf_entity) return;
    if (!charge(s, frame, sizeof(dxf_recorded_element) + heap_bytes(*e.dxf_entity))) return;
    dxf_block_record& r = *frame.recording->record;
    dxf_recorded_element& x = r.elements.emplace_back();
    x.type = e.type;
    x.stored_words = std::min<int>(e.stored_words, int(x.words.size()));
    std::copy_n(e.words.begin(), x.stored_words, x.words.begin());
    x.entity = *e.dxf_entity;
    r.step_is_insert.push_back(false);
}

void dxf_record_insert(zeps_dxf_stream& s, dxf_frame& frame, const dxf_insert_groups& g) {
    if (!frame.recording) return;
    if (!charge(s, frame, sizeof(dxf_insert_groups) + g.name.capacity() + g.layer.capacity())) return;
    dxf_block_record& r = *frame.recording->record;
    r.inserts.push_back(g);
    r.step_is_insert.push_back(true);
}

void dxf_record_end(dxf_frame& frame, dxf_block_end end) {
    if (frame.recording) frame.recording->record->end = end;
}

void dxf_finish_record(zeps_dxf_stream& s, dxf_frame& frame, std::uint64_t bytes_read) {
    if (!frame.recording) return;
    dxf_block_record& r = *frame.recording->record;
    r.bytes_read = bytes_read;
    // Elements point into the record from now on: it does not grow again.
    const std::size_t spare = (r.elements.capacity() - r.elements.size()) * sizeof(dxf_recorded_element);
    r.elements.shrink_to_fit();
    r.inserts.shrink_to_fit();
    s.record_bytes -= std::min(spare, r.memory);
    r.memory -= std::min(spare, r.memory);
    frame.recording->state = dxf_block::recording::done;
    frame.recording = nullptr;
}

dxf_entities_read dxf_replay_entities(dxf_input& in, zeps_element& e) {
    auto& s = in.stream;
    for (;;) {
        dxf_frame& frame = s.frames.back();
        const dxf_block_record& r = *frame.replay;
        if (frame.replay_step == r.step_is_insert.size()) {
            switch (r.end) {
            case dxf_block_end::endblk:
                dxf_pop_reader(in);
                return dxf_entities_read::frame_changed;
            case dxf_block_end::end_of_file:
                dxf_note_end(in);
                frame.section = dxf_section::finished;
                return dxf_entities_read::section_ended;
            case dxf_block_end::endsec:
                return dxf_entities_read::section_ended;
            }
        }
        if (r.step_is_insert[frame.replay_step++]) {
            if (dxf_expand_insert(in, r.inserts[frame.replay_insert++]))
                return dxf_entities_read::frame_changed;
            continue;
        }
        const dxf_recorded_element& x = r.elements[frame.replay_element++];
        e.type = x.type;
        e.stored_words = x.stored_words;
        std::copy_n(x.words.begin(), x.stored_words, e.words.begin());
        e.dxf_entity = &x.entity;
        ++zeps_state().record_count;
        return dxf_entities_read::element;
    }
}
