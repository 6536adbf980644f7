#include "pn/model/model_load.hpp"

#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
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

model_load_result model_load_file(const std::string& path, const object_draw_routines& draw) {
    objects_init(draw);
    dxf_register_reader();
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
    zeps_get_range(*result.master, result.low, result.high);
    rtree_init(result.low, result.high);
    file_table_set_master(path, result.master);
    file_table_begin_master(path);
    zeps_pass2(*result.master);
    rtree_file_pending();
    file_table_end_load();
    result.ok = true;
    return result;
}
