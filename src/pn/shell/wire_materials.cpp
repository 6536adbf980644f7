// Materials in the program: the loader's calls around each design file, the symbology records
// filled from materials, the renderer's textures, the readers' notes and questions, and the
// rendering parameters of the master taken at start-up.
#include <string>

#include "pn/display_sets/records.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/editor_subforms.hpp"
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
    apply.textures_off = [] { return view_window_settings().textures_disabled; };
    // A material edited by name also refills the colours that display sets give their members.
    apply.for_each_override = [](const std::function<void(symbology_record&)>& visit) {
        for (int i = 0; i < dset_membership_count(); ++i) {
            dset_membership& record = dset_membership_at(i);
            if (record.use_count > 0) visit(record.override_symbology);
        }
    };
    mat_set_apply_hooks(std::move(apply));

    mat_ui_hooks ui;
    ui.note = [](const std::string& text) { winsys::Show_note(text); };
    ui.ask = [](const std::string& line1, const std::string& line2, const std::string& line3,
                bool offer_no_to_all) {
        switch (pn::ask_warning(line1, line2, line3, offer_no_to_all)) {
        case pn::answer_yes:
            return mat_answer::yes;
        case pn::answer_no_to_all:
            return mat_answer::no_to_all;
        default:
            return mat_answer::no;
        }
    };
    ui.edit_search_path = [](const std::string& variable, const std::string& kind) {
        return path_edit_run(variable, kind);
    };
    mat_set_ui_hooks(std::move(ui));
}

void wire_material_commands(command_tables&) {
    // The editor's own wiring gives "edit material" and the two menu rows their handlers; its forms
    // reach the assign, parameters and colour-table forms through its table.
    mat_register_editor_subforms();
}

void materials_start_up(std::uint32_t& background_colour) {
    mat_load_design_params(background_colour);
}

void materials_shut_down() {
    mat_apply_reset();
}
