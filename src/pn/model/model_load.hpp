// Loading a design or DXF file into the display objects, for programs that have no display.
//
// The loader, the loaded-file table and the octree meet through three hook structs. The entries
// that tie the three together are the same for every program that loads a model; the viewer adds
// its own (saved views, level masks, progress) on top of them.
#pragma once

#include <string>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"
#include "rdzeps/zeps_load.hpp"

struct file_table_hooks;
struct octree_hooks;
struct symbology_hooks;

/// Fills the entries that join the loader, the loaded-file table and the octree: a reference is
/// registered in the table while pass 2 reads it, the table takes a reference's logical name and
/// number from its loader context, the octree's abort ends the loader's passes, and the header's
/// view sets the origin the model is placed relative to. Other entries are left as they are.
void model_fill_load_hooks(zeps_load_hooks& loader, file_table_hooks& table, octree_hooks& tree);

/// Fills the entries that bring the plant labels into a load: the name table is set up when the
/// master starts, each design file's label file is read while the file loads, and every placed
/// object joins the label entry of its element's key (a key-only entry of a later object of an
/// element is released again). Other entries are left as they are.
void model_fill_label_hooks(file_table_hooks& table, symbology_hooks& symbology);

/// What model_load_file gives.
struct model_load_result {
    bool ok = false;             ///< false when the master did not open or its first pass failed
    zeps_file* master = nullptr; ///< the loader's master context; null when it did not open
    zeps_pass1_result first;     ///< the first pass's findings (background, first view)
    base::Vec3 low{}, high{};    ///< the design range of the first pass, in which the octree is rooted
};

/// Loads the file at `path` with no display: fills the operation tables with `draw` (objects_init)
/// and registers the DXF reader, installs the hooks of model_fill_load_hooks and model_fill_label_hooks
/// (replacing any set before), opens the master, runs pass 1, roots the octree in the design range, registers
/// the master as file 0 of the loaded-file table, runs pass 2 and ends the table's load. Call it once a
/// process: the loader and the model keep what was loaded. On failure the loader has printed its message.
model_load_result model_load_file(const std::string& path, const object_draw_routines& draw = {});
