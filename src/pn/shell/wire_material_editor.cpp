// The material editor: its key-in and menu rows, and the colour bar that the saved views' background
// colour form borrows from it.
#include <memory>

#include "pn/materials/colour_bar.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/shell/wiring.hpp"

namespace {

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

} // namespace

void wire_material_editor_commands(command_tables& /*tables*/) {
    wire_background_colour_bar();
}
