/*
 * Holds the one record shared by the editor's forms and fills its directories, options and design
 * files at initialisation, leaving the file filters and the edited material as they are.
 */
#include "pn/materials/editor_shared.hpp"

#include "pn/ui/path_utils.hpp"
#include "pn/ui/start_picker.hpp"

namespace {

std::string existing_dir(const std::string& path) {
    if (path.empty()) return pn::get_cur_dir();
    return pn::nearest_existing_dir(path);
}

} // namespace

mat_editor_shared& mat_editor_shared_state() {
    static mat_editor_shared shared;
    return shared;
}

void mat_editor_shared_init(mat_editor_shared& s, const std::string& design_dir,
                            const std::string& palette_dir, const std::string& pattern_dir,
                            const std::string& bump_dir, const std::string& resource_dir,
                            const std::vector<std::string>& design_files, unsigned options) {
    s.current_dir = pn::get_cur_dir();
    s.design_dir = existing_dir(design_dir);
    s.palette_dir = existing_dir(palette_dir);
    s.pattern_dir = existing_dir(pattern_dir);
    s.bump_dir = existing_dir(bump_dir);
    // Unlike the other directories, an empty resource directory stays empty instead of becoming
    // the current one.
    s.resource_dir = resource_dir.empty() ? std::string() : existing_dir(resource_dir);
    s.options = options;
    s.palette_name.clear();
    s.material_name.clear();
    s.design_files_given = !design_files.empty();
    // An empty list leaves the earlier names stored, so design_files_given has to be checked
    // before they are used.
    if (s.design_files_given) s.design_files = design_files;
}
