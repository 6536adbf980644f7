// The loader's view-data hooks, served by the view file and the view and animation file.
#include "pn/saved_views/view_data_hooks.hpp"

#include <array>
#include <string_view>

#include "pn/saved_views/afile.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/named_view_tween.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_views.hpp"

// The operations are built by named_view_ops_with_tween and handed to the loader, so nothing in
// this module has to keep them.
void saved_views_install_named_view_ops() {
    zeps_set_named_view_ops(named_view_ops_with_tween());
}

// Each entry is a lambda without captures that works on the file it is handed, so the hooks hold
// no state of this module and may be copied freely.
void saved_views_fill_loader_hooks(zeps_load_hooks& hooks) {
    hooks.load_view_data = [](zeps_file& master, const std::string& path) { afile_load(master, path); };
    hooks.save_view_data = [](zeps_file& master, const std::string& name) { afile_save(master, name); };
    hooks.first_view = [](zeps_file& master) { return named_view_first_view(master); };
    // The hook gives file then viewport while the converter takes viewport then file; the result
    // is stored under the "$viewfinder" name.
    hooks.view_from_dxf_viewport = [](zeps_file& file, const zeps_element& viewport) {
        named_view_from_dxf_viewport(viewport, file, named_viewfinder);
    };
    hooks.recapture_params = [](zeps_file& file) { named_views_recapture_params(file.named_views.get()); };
}

bool vw_recall_start_view(int view_number) {
    // The range test comes first because the number later indexes window_names, whose order has to
    // follow the view numbers: 0 main, 1 plan, 2 elevation.
    if (view_number < 0 || view_number >= view_table_size) return false;
    if (vw_recall_last_view(view_number)) return true;
    const zeps_file* master = zeps_master_file();
    if (!master) return false;
    static constexpr std::array<std::string_view, view_table_size> window_names{named_viewfinder, named_plan,
                                                                                named_elevation_read};
    const named_view* view =
        named_view_find(master->named_views.get(), window_names[std::size_t(view_number)]);
    if (!view) return false;
    named_view_to_view(view, view_number);
    return true;
}

void saved_views_first_start(std::uint32_t background, bool view_file_existed) {
    // An existing view file, or no open master, ends the call before the import, so stored groups
    // are not replaced.
    if (view_file_existed || !zeps_master_file()) return;
    views_import_named(background);
}
