// Materials in the program: the loader's calls around each design file, the symbology records
// filled from materials, the renderer's textures, the readers' notes and questions, and the
// rendering parameters of the master taken at start-up.
#include <string>

#include "platform/menus.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/assign_form.hpp"
#include "pn/materials/editor_shared.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/materials/path_editor.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/boxes.hpp"
#include "winsys/streams.hpp"

void wire_material_loader_hooks(file_table_hooks& table, symbology_hooks& symbology) {
    table.mat_rename_old_file = [](const std::string& path) {
        // Palettes and material files met while the files load are parsed once per path and time.
        mat_parse_cache_open();
        mat_rename_old_file(path);
    };
    table.mat_set_design_file = [](const std::string& path) { mat_set_design_file(path); };
    table.mat_free_data = [] {
        mat_free_data();
        // The table frees the data with the master current only at the end of the load (a reference
        // is current while its own data is freed).
        if (file_current() == 0) mat_parse_cache_close();
    };
    symbology.assign_material = [](int level, int colour, std::uint32_t rgb, symbology_record& record) {
        symbology_assign_material(level, colour, rgb, record);
    };

    render_draw_hooks_table().texture = [](const texture_map& map, texture_use& out) {
        return mat_texture_use(map, out);
    };
    texture_repeat_lookup() = [](const texture_map& map, double& u, double& v) {
        mat_texture_repeat(map, u, v);
    };

    mat_apply_hooks apply;
    apply.textures_off = [] { return view_window_hooks().textures_disabled; };
    mat_set_apply_hooks(std::move(apply));

    mat_ui_hooks ui;
    ui.note = [](const std::string& text) { winsys::Show_note(text); };
    ui.ask = [](const std::string& line1, const std::string& line2, const std::string& line3) {
        return pn::ask_warning(line1, line2, line3) == 1;
    };
    ui.edit_search_path = [](const std::string& variable, const std::string& kind) {
        return path_edit_run(variable, kind);
    };
    mat_set_ui_hooks(std::move(ui));
}

namespace {

constexpr int menu_material_editor = 31;
/// The loaded files as the material forms list them: their names, in name order.
std::vector<std::string> loaded_design_files() {
    std::vector<std::string> names;
    for (std::uint16_t f : file_table_by_name())
        if (const file_entry* e = file_table_entry(f))
            names.push_back((e->directory ? *e->directory : "") + e->name);
    return names;
}

/// The material editor's state and forms, made the first time a material command runs.
bool mat_editor_open() {
    static bool opened = false, ready = false;
    if (opened) return ready;
    opened = true;
    const file_entry* master = file_table_entry(0);
    const std::string dir = master && master->directory ? *master->directory : std::string();
    mat_editor_shared& shared = mat_editor_shared_state();
    mat_editor_shared_init(shared, dir, dir, dir, dir, winsys::resource_root(), loaded_design_files(),
                           mat_editor_option::save_restore_forms | mat_editor_option::element_pick |
                               mat_editor_option::view_colour_mode);
    ready = mat_assign_form_create(shared);
    mat_assign_form_set_files(shared.design_files);
    return ready;
}

/// "edit material": the assign form with the menu bar greyed while it runs.
int cmd_material_editor() {
    platform::enable_menu_bar(false);
    int result = 0;
    if (mat_editor_open()) result = mat_assign_form_run() == 0 ? 1 : 0;
    platform::enable_menu_bar(true);
    return result;
}

} // namespace

void wire_material_commands(command_tables& tables) {
    set_keyin_handler(tables, "edit material", [](int) { return cmd_material_editor(); });
    set_menu_handler(tables, menu_material_editor, [](double) { return cmd_material_editor(); });
}

void materials_start_up(std::uint32_t& background_colour) {
    mat_load_design_params(background_colour);
}
