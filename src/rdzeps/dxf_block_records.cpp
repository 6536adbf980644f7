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

#include "rdzeps/dxf_steps.hpp"
#include "rdzeps/dxf_stream.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

bool same_origin(const zeps_origin_t& a, const zeps_origin_t& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void give_up(zeps_dxf_stream& s, dxf_frame& frame) {
    dxf_block& block = *frame.recording;
    s.record_bytes -= block.record->memory;
    block.record.reset();
    block.state = dxf_block::recording::dropped;
    frame.recording = nullptr;
}

// Room for a step of `size` bytes at the end of the record's steps, its layer named by number;
// null when the record would pass the stream's budget (it is then given up).
std::byte* room(zeps_dxf_stream& s, dxf_frame& frame, std::size_t size, const std::string& layer,
                std::uint32_t& layer_number) {
    dxf_block_record& r = *frame.recording->record;
    layer_number = r.names.number(layer, r.names_bytes);
    const std::size_t used = r.steps.size();
    std::size_t capacity = r.steps.capacity();
    if (used + size > capacity) capacity = std::max(2 * capacity, used + size);
    const std::size_t memory = capacity + r.names_bytes;
    // Counted before the steps grow, so that a record beyond the budget is never made.
    if (s.record_bytes - r.memory + memory > s.record_budget) {
        give_up(s, frame);
        return nullptr;
    }
    r.steps.reserve(capacity);
    r.steps.resize(used + size);
    s.record_bytes = s.record_bytes - r.memory + memory;
    r.memory = memory;
    return r.steps.data() + used;
}

} // namespace

void dxf_start_block_reading(zeps_dxf_stream& s, dxf_frame& frame, dxf_block& block) {
    using state = dxf_block::recording;
    ++block.expansions;
    if (block.state == state::done) {
        if (same_origin(block.record->origin, zeps_origin())) {
            frame.replay = block.record.get();
            frame.replay_block = &block;
        }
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
    // Inserts go through the record many times over: it keeps what each would make again.
    const dxf_step_plan plan = dxf_plan_element_step(e, true);
    if (plan.size == 0) {
        give_up(s, frame);
        return;
    }
    std::uint32_t layer = 0;
    if (std::byte* at = room(s, frame, plan.size, e.dxf_entity->layer, layer))
        dxf_write_element_step(at, plan, e, layer);
}

void dxf_record_insert(zeps_dxf_stream& s, dxf_frame& frame, const dxf_insert_groups& g) {
    if (!frame.recording) return;
    const dxf_step_plan plan = dxf_plan_insert_step(g);
    if (plan.size == 0) {
        give_up(s, frame);
        return;
    }
    std::uint32_t layer = 0;
    if (std::byte* at = room(s, frame, plan.size, g.layer, layer)) dxf_write_insert_step(at, plan, g, layer);
}

void dxf_record_end(dxf_frame& frame, dxf_block_end end) {
    if (frame.recording) frame.recording->record->end = end;
}

void dxf_finish_record(zeps_dxf_stream& s, dxf_frame& frame, std::uint64_t bytes_read) {
    if (!frame.recording) return;
    dxf_block_record& r = *frame.recording->record;
    r.bytes_read = bytes_read;
    r.steps.shrink_to_fit();
    s.record_bytes = s.record_bytes - r.memory + r.steps.capacity() + r.names_bytes;
    r.memory = r.steps.capacity() + r.names_bytes;
    frame.recording->state = dxf_block::recording::done;
    frame.recording = nullptr;
}

void dxf_replay_ends(zeps_dxf_stream& s, dxf_frame& frame) {
    dxf_block* block = frame.replay_block;
    if (!block || block->expansions_left == 0 || --block->expansions_left > 0) return;
    // The kept reading's last insert of the block has been gone through: nothing will go through its
    // record again, and the model being built takes its room. Should an insert come after all, the
    // block is read from the file.
    s.record_bytes -= std::min(s.record_bytes, block->record->memory);
    block->record.reset();
    block->state = dxf_block::recording::dropped;
}

void dxf_blocks_taken(dxf_name_map<dxf_block>& blocks) {
    for (auto& [name, block] : blocks) {
        block.expansions_left = block.expansions;
        block.expansions = 0;
    }
}

dxf_entities_read dxf_replay_entities(dxf_input& in, zeps_element& e) {
    auto& s = in.stream;
    for (;;) {
        dxf_frame& frame = s.frames.back();
        const dxf_block_record& r = *frame.replay;
        if (frame.replay_at == r.steps.size()) {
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
        const std::byte* at = r.steps.data() + frame.replay_at;
        if (dxf_step_is_insert(at)) {
            dxf_insert_groups g;
            frame.replay_at = std::size_t(dxf_read_insert_step(at, r.names.names, g) - r.steps.data());
            if (dxf_expand_insert(in, g)) return dxf_entities_read::frame_changed;
            continue;
        }
        frame.replay_at = std::size_t(dxf_read_element_step(s, e, at, r.names.names) - r.steps.data());
        return dxf_entities_read::element;
    }
}
