// The annotations of client programs in the program: the menu command that shows and hides them,
// their drawing in the main view's redraws and highlights, their part in locating and describing,
// and the test key-in "finish".

#include "pn/api/annotations.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/render/update.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/view_windows.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/locating.hpp"

namespace {} // namespace

void wire_annotation_commands(command_tables& tables) {
    set_menu_handler(tables, menu_row::annotations, [](double) { return annotation_toggle_display(); });

    auto& input = pn::view_input_globals().hooks;
    input.annot_locate_mode = [] { return annotation_globals().locate_mode; };
    input.annot_hit_test = annotation_hit_test;

    finish_annotation_hooks& finish = finish_hooks();
    finish.locate = [](const std::string& group, const std::string& prompt) -> annotation* {
        annotation* located = nullptr;
        annotation_locate(group, prompt, located);
        return located;
    };
    finish.remove = [](const std::string& group, annotation* item, int erase) {
        return annotation_delete(group, item, erase != 0);
    };
}

object_draw_routines wire_annotation_draw_routines(object_draw_routines routines) {
    routines.draw_wire[std::size_t(obj_annotation)] = annotation_draw_wire;
    routines.draw_shaded[std::size_t(obj_annotation)] = annotation_draw_shaded;
    return routines;
}

void wire_annotation_render_hooks(render_hooks& render) {
    render.annot_draw_all = annotation_draw_all;
}

void wire_annotation_descriptions(symbology_hooks& symbology) {
    symbology.annotation_name = annotation_name;
    symbology.annotation_info = annotation_show_info;
}
