// Saved views, the view file and the animation: their key-ins and menu rows, and what the saved
// views and their forms reach of the rest of the program.
#include <algorithm>
#include <array>

#include "base/status.hpp"
#include "forms/form.hpp"
#include "pn/model/octree.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/forms_animation.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/forms_edit.hpp"
#include "pn/saved_views/forms_view.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/start_picker.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/levels_form.hpp"
#include "pn/views/view_hooks.hpp"

namespace {

// Menu rows of the saved views.

void wire_saved_view_hooks() {
    // The hooks are collected in a local struct and handed over in one move at the end, so each
    // member has to be set before saved_views_set_hooks is called.
    saved_view_hooks hooks;
    hooks.motion_mode = [] {
        // The views' table is read at each call, not when this hook is made, so the motion mode
        // hook may be installed later than this one. Until then the mode reads as 0.
        const views_hooks& views = views_hooks_table();
        return views.motion_mode ? views.motion_mode() : 0;
    };
    hooks.motion_mode_reset = [] {
        const views_hooks& views = views_hooks_table();
        // With no reset hook installed the request does nothing.
        if (views.motion_mode_reset) views.motion_mode_reset();
    };
    hooks.level_file_count = [] { return int(levels_globals().by_file.size()); };
    hooks.level_masks = [](int file, int view, std::uint32_t& low, std::uint32_t& high) {
        return levels_get(file, view, low, high);
    };
    hooks.set_level_masks = [](int file, int view, std::uint32_t low, std::uint32_t high) {
        levels_set(file, view, low, high);
    };
    hooks.levels_apply_all = [] { levels_apply_all(); };
    hooks.levels_store_to_files = [] { levels_store_to_files(); };
    hooks.design_range = [](base::Vec3& low, base::Vec3& high) { return rtree_get_range(low, high); };
    hooks.view_overlays_update = [](int flags) { views_overlays_update(flags); };
    hooks.view_update = [](int view) {
        // The number is checked against the current view count before the table is touched: with
        // four views, 0 to 3 are updated, while -1 and 4 are ignored.
        if (view >= 0 && view < view_count()) view_update(view_at(view));
    };
    // A note's lines, at most three, go on the lines of the box; while nobody attends, to the
    // status output instead.
    hooks.note = [](const std::string& text) {
        if (!pn::attended()) {
            base::print_status("%s\n", text);
            return;
        }
        // "A\nB" fills the first line from 0 to 1 and the second from 2 to 3, and leaves the third
        // empty. In "A\nB\nC\nD" the loop ends after C, so D is not shown.
        std::array<pn::box_text, 3> lines;
        std::size_t start = 0;
        for (auto& line : lines) {
            // After the last piece start is one past the end of the text, which ends the loop
            // here; substr would throw for such a position. A start equal to the size is still
            // valid and gives an empty line, as after a closing newline.
            if (start > text.size()) break;
            // Without a further newline find returns npos, and the minimum turns that into the end
            // of the text.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            line = std::string_view(text).substr(start, end - start);
            start = end + 1;
        }
        pn::error_box(lines[0], lines[1], lines[2], pn::box_note, -1, -1);
    };
    // The tag hooks go into the same struct, so this call has to come before the struct is moved
    // away on the next line.
    wire_tag_saved_view_hooks(hooks);
    saved_views_set_hooks(std::move(hooks));
    keyframe_hooks animation;
    animation.motion_start = [](int kind) { motion_start(kind); };
    animation.set_motion_update_period = [](int period, bool updates_off) {
        // The period lives in the motion input record. While there is no such record the call
        // changes nothing, and the value is not kept for later.
        if (motion_input* input = motion_globals().input.get()) {
            input->motion_update_period = period;
            input->motion_updates_off = updates_off ? 1 : 0;
        }
    };
    keyframe_set_hooks(std::move(animation));

    view_forms_hooks forms;
    forms.levels_form = [](int view_kind, std::vector<std::uint32_t>& low, std::vector<std::uint32_t>& high) {
        // The edit carries pointers to the caller's two vectors, so the form works on those masks
        // and not on copies. The answer is true only when the form was accepted and something in
        // it changed.
        levels_edit edit{view_kind, &low, &high, false};
        return levels_form_open(&edit) == levels_form_accepted && edit.changed;
    };
    forms.motion_update_period = [] {
        const motion_input* input = motion_globals().input.get();
        // Before the motion input record exists the form is given the default period, so it has a
        // value to show.
        return input ? int(input->motion_update_period) : default_motion_update_period;
    };
    forms.pick_file = [](std::string_view title, std::string_view start_path, std::string_view filter,
                         forms::FI_form*) -> std::optional<picked_file> {
        const std::vector<std::string> filters{std::string(filter)};
        std::string directory;
        const std::vector<std::string> names =
            pn::pick_files_cb(title, start_path, pn::PICK_NAMES_ONLY, filters, &directory, nullptr);
        // Cancel leaves the directory empty; OK with no row chosen gives the directory alone.
        if (names.empty() && directory.empty()) return std::nullopt;
        // Only the first chosen name is used. OK without a chosen row gives the directory with an
        // empty name, which the caller can tell from the nullopt of a cancel.
        return picked_file{directory, names.empty() ? std::string() : names.front()};
    };
    forms.nearest_existing_dir = [](std::string_view directory) {
        return pn::nearest_existing_dir(std::string(directory));
    };
    view_forms_set_hooks(std::move(forms));
    // The view commands re-centre the depth of the plan and elevation views through the saved views.
    views_hooks_table().ortho_view_recenter_depth = [](int view) { ortho_view_recenter_depth(view); };
}

} // namespace

void wire_saved_view_commands(command_tables& tables) {
    wire_saved_view_hooks();
    // Two key-in rows share this handler, and the row's int argument is not used.
    const keyin_handler operations = [](int) { return view_operations(); };
    set_keyin_handler(tables, keyin_row::view_operations, operations);
    set_keyin_handler(tables, keyin_row::frame_menu, operations);
    set_keyin_handler(tables, keyin_row::edit_main, [](int) { return edit_main(); });
    set_keyin_handler(tables, keyin_row::frame_show_motion, [](int) { return frame_show_motion(); });
    set_menu_handler(tables, menu_row::view_operations, cmd_view_operations);
    set_menu_handler(tables, menu_row::main_view_settings, cmd_edit_main_view);
    set_menu_handler(tables, menu_row::display_animation, cmd_display_animation);
}
