// What the assign form does to material files and to the elements, apart from the form: assigning
// a material to levels and colours of design files, removing assignments, and the marks of the
// elements whose look changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pn/materials/apply_materials.hpp"
#include "pn/materials/mat_record.hpp"

struct mat_assign_request {
    std::string palette_path; ///< palette directory + name
    std::string material;
    std::vector<int> levels;               ///< 1..63
    std::vector<int> colours;              ///< 0..255
    std::vector<std::string> design_files; ///< paths
};

enum class mat_assign_status {
    done,
    no_file,         ///< no design file chosen: nothing changed
    unstorable_name, ///< the material name could not be read back from a material file
    declined,        ///< a material file of another format was not to be overwritten: nothing saved
    write_failed,    ///< a file could not be written (failures says which); the rest was saved
};

struct mat_assign_outcome {
    mat_assign_status status = mat_assign_status::done;
    std::vector<std::string> failures;
    /// Every loaded file that uses one of the changed material files, with the levels and colours.
    mat_marks marks;
};

/// The marks of the given levels and colours on every loaded file that uses one of the design
/// files' material files.
mat_marks mat_marks_for_files(const std::vector<std::string>& design_files, const std::vector<int>& levels,
                              const std::vector<int>& colours);

/// Asked when a chosen design file's material file exists in another format: true overwrites.
using mat_overwrite_question = std::function<bool()>;

/// Assigns the palette's material to every chosen level and colour of every chosen design file and
/// saves and frees all material data (or frees it unsaved when the overwrite is declined). When a
/// file cannot be written, the tables of the chosen design files are dropped unsaved, so that they
/// are read again as their files hold them.
mat_assign_outcome mat_assign_to_files(const mat_assign_request& request,
                                       const mat_overwrite_question& overwrite);
/// Removes the assignments of the chosen levels and colours of the chosen design files, likewise.
mat_assign_outcome mat_unassign_from_files(const mat_assign_request& request,
                                           const mat_overwrite_question& overwrite);
