/*
 * Loads one drawing in two passes and starts over when the file is found to have changed
 * meanwhile. model_load_file is the loop: load_once installs the hooks and runs both passes,
 * model_judge_reading turns the master's reading state into a verdict, and a repeat first forgets
 * what was placed and waits for the file to hold still. The loader, file table, octree and
 * symbology are process-wide, so their state carries over from one reading to the next unless it
 * is reset in between.
 */
#include "pn/model/model_load.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_attach.hpp"

void model_fill_load_hooks(zeps_load_hooks& loader, file_table_hooks& table, octree_hooks& tree) {
    loader.view_from_header = [](zeps_file&, const zeps_element& header) { zeps_header_view(header); };
    loader.begin_reference = [](const std::string& path, zeps_file& file, const zeps_element&) {
        file_table_begin_reference(path, &file);
    };
    loader.end_reference = [] { file_table_end_reference(); };
    table.reference_identity = [](zeps_file& file, std::string& logical_name, int& reference_number) {
        logical_name = zeps_chain_name(file);
        reference_number = file.reference_number;
    };
    tree.abort_load = [] { zeps_abort_load(); };
}

void model_fill_label_hooks(file_table_hooks& table, symbology_hooks& symbology) {
    table.label_names_init = [] { label_names_init(); };
    table.label_file_load = [](const std::string& path) { label_file_load(path); };
    table.label_file_load_end = [] { label_file_load_end(); };
    symbology.label_entry = [](const zeps_linkage_key* key) -> element_group* {
        return label_find_entry(key);
    };
    symbology.key_only = [](const element_group& group) { return label_entry_key_only(group); };
    symbology.release_entry = [](element_group* group) { label_release_entry(group); };
}

namespace {

/// One load from the start: the tables, hooks and slots set afresh, both passes and the table's end.
model_load_result load_once(const std::string& path, const object_draw_routines& draw) {
    objects_init(draw);
    dxf_register_reader();
    // Entries the two fill functions do not set keep their defaults. The hooks have to be in place
    // before zeps_open and the passes run.
    zeps_load_hooks loader;
    file_table_hooks table;
    octree_hooks tree;
    symbology_hooks symbology;
    model_fill_load_hooks(loader, table, tree);
    model_fill_label_hooks(table, symbology);
    zeps_set_hooks(loader);
    file_table_set_hooks(table);
    symbology_set_hooks(symbology);
    octree_set_hooks(tree);

    model_load_result result;
    result.master = zeps_open(path);
    if (!result.master) return result;
    result.first = zeps_pass1(*result.master);
    if (!result.first.ok) return result;
    // The range comes from pass 1, and the octree must be rooted in it before pass 2 places
    // objects. The returns above come before any placing.
    zeps_get_range(*result.master, result.low, result.high);
    rtree_init(result.low, result.high);
    file_table_set_master(path, result.master);
    file_table_begin_master(path);
    zeps_pass2(*result.master);
    rtree_file_pending();
    file_table_end_load();
    // Says just that both passes ran; model_load_file clears it again if the reading was not
    // whole.
    result.ok = true;
    return result;
}

} // namespace

// model_reset replaces the arenas, so a pointer to an object, group or surface kept from before
// the call dangles afterwards.
void model_drop_placed() {
    model_reset();
    labels_reset();
}

void model_forget_load() {
    model_drop_placed();
    zeps_reset_loader();
}

// Compares stamps taken one settle time apart. A file last written at 250 ms has differing stamps
// at 200 and 300 and equal ones at 300 and 400, so the wait ends at about 400 ms. The limit is
// checked before each sleep, so the wait can run past it by about one settle time. Two empty
// stamps compare equal and end the wait as well.
void model_wait_for_stillness(const std::string& path) {
    auto stamp_now = [&] { return base::RegularFile::open(path).stamp(); };
    const auto limit = std::chrono::steady_clock::now() + model_load_settle_limit;
    std::optional<base::FileStamp> last = stamp_now();
    while (std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(model_load_settle);
        std::optional<base::FileStamp> now = stamp_now();
        if (now == last) return;
        last = now;
    }
}

model_reading_verdict model_judge_reading(const zeps_file& master, int reading) {
    switch (master.reading) {
    case zeps_reading::whole:
        return {};
    // A cut file fails at the first reading that finds it so, without another attempt.
    case zeps_reading::cut:
        return {model_reading_next::failed, zeps_reading_text(master)};
    case zeps_reading::changed:
        break;
    }
    // With 3 attempts, readings 1 and 2 ask for another and reading 3 fails, which bounds the loop
    // in model_load_file.
    if (reading < model_load_attempts)
        return {model_reading_next::read_again,
                base::format("file <%s> changed while it was read; it is read again from the start",
                             base::text_of_host_name(master.path))};
    return {model_reading_next::failed,
            base::format("%s, at each of %d readings", zeps_reading_text(master), model_load_attempts)};
}

model_load_result model_load_file(const std::string& path, const object_draw_routines& draw) {
    for (int reading = 1;; ++reading) {
        model_load_result result = load_once(path, draw);
        if (!result.ok) {
            // A reading begun again met the file still changing, or changed into what cannot be read.
            if (reading > 1) {
                base::print_status("%s\n", zeps_changed_text(path));
                model_drop_placed();
            }
            return result;
        }
        const model_reading_verdict verdict = model_judge_reading(*result.master, reading);
        if (!verdict.text.empty()) base::print_status("%s\n", verdict.text);
        if (verdict.next == model_reading_next::read_again) {
            // Whatever this reading placed may be of another version than the rest of the file.
            model_forget_load();
            model_wait_for_stillness(path);
            continue;
        }
        result.whole = verdict.next == model_reading_next::whole;
        if (!result.whole) {
            result.ok = false;
            // No part of a drawing stands for the whole of it.
            model_drop_placed();
        }
        return result;
    }
}
