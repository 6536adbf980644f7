/*
 * Writes or removes material assignments in the material files that belong to a set of design
 * files, and works out which displayed records change with them. Both operations edit the tables
 * of the material files first and then share one closing step, which asks about files of another
 * format, saves, frees the tables and builds the marks. The caller draws from those marks, and
 * only when the status is done.
 */
#include "pn/materials/assign_operations.hpp"

#include <set>

#include "pn/materials/loaded_files.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/symbology.hpp"

namespace {

// Levels outside 0 to 63 and colours outside 0 to 255 are skipped, so a stray 64 in the level list
// marks nothing.
mat_marks marks_for(const mat_assign_request& r, const std::set<std::string>& material_files) {
    mat_marks marks;
    for (int level : r.levels)
        if (level >= 0 && level < int(marks.levels.size())) marks.levels[std::size_t(level)] = true;
    for (int colour : r.colours)
        if (colour >= 0 && colour < int(marks.colours.size())) marks.colours[std::size_t(colour)] = true;
    // Every attachment of a design file shares its material file, so all of them change.
    for (int f = 0; f < file_count() && f < model_file_max; ++f)
        if (material_files.count(loaded_file_material_file(f))) marks.files[std::size_t(f)] = true;
    return marks;
}

/// Saves what the change did, after the question when a material file of another format would be
/// replaced.
mat_assign_outcome finish(const mat_assign_request& r, const std::set<std::string>& material_files,
                          const mat_overwrite_question& overwrite) {
    mat_assign_outcome out;
    bool foreign = false;
    for (const std::string& name : material_files)
        if (const mat_table* t = mat_table_find_loaded(name); t && t->foreign_file) foreign = true;
    if (foreign) {
        // One question covers all the files, and having no question function counts as No.
        // Refusing frees the tables, which discards the edits already made in them, and returns
        // empty marks.
        if (!overwrite || !overwrite()) {
            mat_free_all();
            out.status = mat_assign_status::declined;
            return out;
        }
        for (const std::string& name : material_files)
            if (mat_table* t = mat_table_find_loaded(name)) t->foreign_file = false;
    }
    out.failures = mat_save_and_free_all();
    // The material files keep what they held, and so do their tables: read again from the files
    // when next asked, never answering an assignment that was not written.
    if (!out.failures.empty())
        for (const std::string& name : material_files)
            mat_table_discard(name);
    out.status = out.failures.empty() ? mat_assign_status::done : mat_assign_status::write_failed;
    // Built from file names, not tables, since those are freed by now. The marks are filled after
    // a failed write too, so callers must check the status first.
    out.marks = marks_for(r, material_files);
    return out;
}

} // namespace

// Gives the marks alone, with no table touched. The set folds design files with the same material
// file into one entry.
mat_marks mat_marks_for_files(const std::vector<std::string>& design_files, const std::vector<int>& levels,
                              const std::vector<int>& colours) {
    mat_assign_request r;
    r.levels = levels;
    r.colours = colours;
    std::set<std::string> material_files;
    for (const std::string& file : design_files)
        material_files.insert(mat_make_file_name(file, "mat"));
    return marks_for(r, material_files);
}

mat_assign_outcome mat_assign_to_files(const mat_assign_request& r, const mat_overwrite_question& overwrite) {
    if (r.design_files.empty()) return {mat_assign_status::no_file, {}, {}};
    // Both refusals come before the first table edit, so there is nothing to undo.
    if (!mat_name_storable(r.material)) return {mat_assign_status::unstorable_name, {}, {}};
    std::set<std::string> material_files;
    for (const std::string& file : r.design_files) {
        const std::string name = mat_make_file_name(file, "mat");
        material_files.insert(name);
        mat_assign_list(name, r.levels, r.colours, r.palette_path, r.material);
    }
    return finish(r, material_files, overwrite);
}

// Needs no name check, as no material is written; the request's palette path and material are not
// used.
mat_assign_outcome mat_unassign_from_files(const mat_assign_request& r,
                                           const mat_overwrite_question& overwrite) {
    if (r.design_files.empty()) return {mat_assign_status::no_file, {}, {}};
    std::set<std::string> material_files;
    for (const std::string& file : r.design_files) {
        const std::string name = mat_make_file_name(file, "mat");
        material_files.insert(name);
        mat_unassign_list(name, r.levels, r.colours);
    }
    return finish(r, material_files, overwrite);
}
