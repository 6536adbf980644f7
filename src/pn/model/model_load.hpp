// Loading a design or DXF file into the display objects, for programs that have no display.
//
// The loader, the loaded-file table and the octree meet through three hook structs. The entries
// that tie the three together are the same for every program that loads a model; the viewer adds
// its own (saved views, level masks, progress) on top of them.
#pragma once

#include <chrono>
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

/// Readings of a file that another program writes while it is read, before its load fails.
inline constexpr int model_load_attempts = 3;
/// Before it is read again, such a file is given time to hold still: its stamp unchanged for the
/// first, waited for no longer than the second.
inline constexpr std::chrono::milliseconds model_load_settle{100};
inline constexpr std::chrono::milliseconds model_load_settle_limit{2000};

/// Takes out the objects and labels a load placed (the model's store and the labels are reset, the
/// labels' hooks and interface data with them); the loader keeps its files.
void model_drop_placed();
/// Forgets what a load placed and read, the loader's files included, so that a load begun again
/// starts as the first did. The loader's, table's, octree's and symbology's hooks, the placement
/// slots and the DXF reader stay.
void model_forget_load();
/// Waits until the file's stamp has held still for model_load_settle, or model_load_settle_limit
/// has passed, so that a reading begun again does not meet the same writer half-way through its work.
void model_wait_for_stillness(const std::string& path);

/// How a load goes on once the second pass of one reading of the master has run.
enum class model_reading_next {
    whole,      ///< the drawing was read whole, as one version of the file
    read_again, ///< the file changed while it was read: forget the load and read it from the start
    failed,     ///< it ends inside an element, or changed at the last reading allowed
};
struct model_reading_verdict {
    model_reading_next next = model_reading_next::whole;
    /// The line to show (without its line end): why the load reads the file again or fails; "" for
    /// a whole reading.
    std::string text;
};
/// Judges reading number `reading` (from 1) of `master`, after its second pass, against
/// model_load_attempts.
model_reading_verdict model_judge_reading(const zeps_file& master, int reading);

/// What model_load_file gives.
struct model_load_result {
    /// True when the master and its second pass gave the whole drawing of one version of the file;
    /// false when the master did not open, its first pass failed, or it could not be read whole.
    bool ok = false;
    /// Every element of the master came from one version of it, read to its end.
    bool whole = false;
    zeps_file* master = nullptr; ///< the loader's master context; null when it did not open
    zeps_pass1_result first;     ///< the first pass's findings (background, first view)
    base::Vec3 low{}, high{};    ///< the design range of the first pass, in which the octree is rooted
};

/// Loads the file at `path` with no display: fills the operation tables with `draw` (objects_init)
/// and registers the DXF reader, installs the hooks of model_fill_load_hooks and model_fill_label_hooks
/// (replacing any set before), opens the master, runs pass 1, roots the octree in the design range, registers
/// the master as file 0 of the loaded-file table, runs pass 2 and ends the table's load. A master found
/// written, cut or touched while it was read is loaded again from the start, with the model and the
/// loader as before the first reading, at most model_load_attempts times; a master that ends inside an
/// element, or one still changing at the last reading, fails, and the model then holds no object. Call
/// it once a process: the loader and the model keep what was loaded. On failure the loader has printed
/// its message.
model_load_result model_load_file(const std::string& path, const object_draw_routines& draw = {});
