// The loader's view-data hooks, served by the view file and the view and animation file.
#include "pn/saved_views/view_data_hooks.hpp"

#include "pn/saved_views/afile.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/named_view_tween.hpp"
#include "pn/views/coord_text.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_views.hpp"

void saved_views_install_named_view_ops() {
    zeps_set_named_view_ops(named_view_ops_with_tween());
}

void saved_views_fill_loader_hooks(zeps_load_hooks& hooks) {
    hooks.load_view_data = [](zeps_file& master, const std::string& path) { afile_load(master, path); };
    hooks.save_view_data = [](zeps_file& master, const std::string& name) { afile_save(master, name); };
    hooks.first_view = [](zeps_file& master) { return named_view_first_view(master); };
    hooks.view_from_dxf_viewport = [](zeps_file& file, const zeps_element& viewport) {
        named_view_from_dxf_viewport(viewport, file, named_viewfinder);
    };
    hooks.recapture_params = [](zeps_file& file) { named_views_recapture_params(file.named_views.get()); };
}

void saved_views_first_start(std::uint32_t background) {
    const zeps_file* master = zeps_master_file();
    if (!master || pvf_file_exists(master->file_name)) return;
    views_import_named(background);
}
