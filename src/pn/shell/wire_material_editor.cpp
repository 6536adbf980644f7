// The material editor: its key-in and menu rows, and the colour bar that the saved views' background
// colour form borrows from it.
#include <memory>
#include <string>
#include <vector>

#include "pn/materials/colour_bar.hpp"
#include "pn/materials/editor.hpp"
#include "pn/model/file_table.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/form_points.hpp"
#include "winsys/rgb.hpp"
#include "winsys/streams.hpp"

namespace {

// Menu rows of the material editor.
/// Every material form a save/restore form, element picking, direct-colour windows.
constexpr int editor_options = 0x7;

/// The background colour form's bar: it shows the components on its swatch.
constexpr int background_bar_flags = 0x11;

std::unique_ptr<pn::color_bar>& background_bar() {
    static std::unique_ptr<pn::color_bar> bar;
    return bar;
}

void wire_background_colour_bar() {
    view_forms_hooks& forms = view_forms();
    forms.colour_bar_draw = [](int window, int x, int y, int width, int height, double red, double green,
                               double blue) {
        background_bar() =
            pn::color_bar_new(window, 0, x, y, width, height, red, green, blue, background_bar_flags);
    };
    forms.colour_bar_drag = [](int x, int y, double& red, double& green, double& blue) {
        if (background_bar()) pn::color_bar_drag(*background_bar(), x, y, red, green, blue);
    };
    forms.colour_bar_set_at = [](int x, int y, double& red, double& green, double& blue) {
        if (background_bar()) pn::color_bar_set_at(*background_bar(), x, y, red, green, blue);
    };
    forms.colour_bar_free = [] { pn::color_bar_free(background_bar()); };
}

/// The loaded design files' names in name order, and the master's directory.
std::vector<std::string> loaded_file_names() {
    std::vector<std::string> names;
    for (const std::uint16_t file : file_table_by_name())
        if (const file_entry* entry = file_table_entry(file)) names.push_back(entry->name);
    return names;
}

std::string master_directory() {
    const file_entry* master = file_table_entry(0);
    return master && master->directory ? *master->directory : std::string();
}

int run_material_form(int (*run)()) {
    menu_bar_enable(false);
    material_editor_open();
    const int result = run();
    menu_bar_enable(true);
    return result;
}

} // namespace

/// The editor is initialised once, the first time a material command or form needs it.
void material_editor_open() {
    static bool opened = false;
    if (opened) return;
    opened = true;
    const std::string dir = master_directory();
    const std::vector<std::string> names = loaded_file_names();
    pn::mat_editor_init(dir, dir, dir, dir, winsys::resource_root(), winsys::rgb_window_mode(), names,
                        editor_options);
}

void wire_material_editor_commands(command_tables& tables) {
    wire_background_colour_bar();
    pn::set_material_form_hooks({pn::mat_form_erase, pn::mat_form_display});
    const keyin_handler edit = [](int) { return run_material_form(pn::mat_editor_run_assign); };
    set_keyin_handler(tables, keyin_row::edit_material, edit);
    set_menu_handler(tables, menu_row::material_editor, keyin_as_menu(edit));
    set_menu_handler(tables, menu_row::materials_from_colour_table,
                     [](double) { return run_material_form(pn::mat_editor_run_vlt); });
}
