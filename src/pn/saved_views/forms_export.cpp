/*
 * Runs the export form, from filling its gadgets to writing the view file. vw_rlw_form_open
 * creates the form, fills it through vw_rlw_form_show and waits until the callback makes done
 * nonzero. The callback sends each gadget to a helper; the file name helpers change the kept
 * state, while group, view and keyframe choices stay in the gadgets and are read back on accept.
 * Groups are found by name and read from the view file when first needed. A refused or failed
 * export leaves done at 0, so the form stays open for another try.
 */
#include "pn/saved_views/forms_export.hpp"

#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

// The static is made on first use and lives until the program ends, so references from
// export_form() stay valid; a reset assigns into the same object.
export_form_state& state_store() {
    static export_form_state state;
    return state;
}

namespace gadget {
constexpr int file_name = 13;
constexpr int browse = 14;
constexpr int use_current = 17;
constexpr int use_saved = 18;
constexpr int group = 21;
constexpr int view = 22;
constexpr int keyframes = 25;
constexpr int lines_first = 26, lines_last = 40;
constexpr int design_data = 41;
} // namespace gadget

// This is both the first row of the keyframe list and the text export_now compares with, so the
// two uses must stay the same. A cleared field is not equal to it and is looked up as a group
// name.
constexpr std::string_view no_keyframes = "(NONE)";
constexpr std::string_view export_extension = "vfa";
constexpr std::string_view no_view_chosen = "      No view or group specified.";

// An empty directory stays empty, because adding the slash would turn a relative path into one at
// the root. The path is later made by plain joining: "out" becomes "out/", and "out/" is left
// alone.
std::string with_slash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

// A main-view group of that name, or null.
view_group* main_group_named(std::string_view name) {
    const int index = vw_group_find(name);
    if (index < 0) return nullptr;
    view_group* group = vw_data().groups[std::size_t(index)].get();
    return group->kind == view_kind_main ? group : nullptr;
}

// Run when the form is shown and after either switch changes, so that the look of the group and
// view gadgets follows the choice of default view.
void show_default_choice(forms::FI_form* form) {
    const bool current = gadget_state(form, gadget::use_current) != 0;
    for (int label : {gadget::group, gadget::view}) {
        if (current)
            forms::FIgad_highlight(form, label);
        else
            forms::FIgad_unhighlight(form, label);
    }
}

// Splits the entry into directory and name and keeps whichever parts are given, so typing only a
// directory leaves the file name as it was. The field is then rewritten from the kept name,
// without the directory.
void take_file_name(forms::FI_form* form) {
    export_form_state& state = export_form();
    const std::string typed =
        base::host_path_of_text(field_text(form, gadget::file_name, 0, 0, 4096), state.directory);
    std::string directory, name;
    pn::path_split(typed, &directory, &name);
    if (!directory.empty()) state.directory = with_slash(directory);
    if (!name.empty())
        state.file_name =
            std::string(base::path_base_name(base::companion_file_name(name, export_extension)));
    set_field_text(form, gadget::file_name, base::text_of_host_name(state.file_name));
}

// The picked directory is stored before the name goes into the field, because take_file_name
// resolves the field's text against the kept directory. Without a pick_file hook, or when nothing
// is picked, the state is unchanged.
void browse(forms::FI_form* form) {
    const view_forms_hooks& hooks = view_forms();
    if (!hooks.pick_file) return;
    export_form_state& state = export_form();
    const std::optional<picked_file> picked = hooks.pick_file(
        "Select View File", state.directory + state.file_name, "RLW View Files (*.vfa)", form);
    if (!picked) return;
    if (!picked->directory.empty())
        state.directory = with_slash(
            hooks.nearest_existing_dir ? hooks.nearest_existing_dir(picked->directory) : picked->directory);
    if (!picked->file.empty()) {
        set_field_text(form, gadget::file_name, base::text_of_host_name(picked->file));
        take_file_name(form);
    }
}

void choose_group(forms::FI_form* form) {
    const std::string name = field_text(form, gadget::group, 0, 0, 512);
    int index = vw_group_find(name);
    if (index < 0) index = 0;
    if (index >= int(vw_data().groups.size())) return;
    view_group& group = *vw_data().groups[std::size_t(index)];
    // The names for the view list come from the group's views, so a group not loaded yet is read
    // first.
    if (!group.loaded) pvf_read_group(saved_views().view_file_path, group);
    vw_rlw_fill_views(form, index);
}

// The saved default view chosen in the lists; null (reported) when none is.
const saved_view* chosen_default_view(forms::FI_form* form) {
    view_group* group = main_group_named(field_text(form, gadget::group, 0, 0, 512));
    const int row = field_list_row(form, gadget::view);
    if (group && !group->loaded) pvf_read_group(saved_views().view_file_path, *group);
    if (!group || row < 0 || row >= group->count() || !group->views[std::size_t(row)]) {
        form_error(no_view_chosen);
        return nullptr;
    }
    return group->views[std::size_t(row)].get();
}

void export_now(forms::FI_form* form, int& done) {
    const export_form_state& state = export_form();
    const std::string path = state.directory + state.file_name;
    // The question is asked only when the file exists. An answer other than 1 returns with done
    // still 0, so another name can be entered.
    if (pn::is_plain_file(path) && form_ask_yes_no("Write RLW View File", "            View file exists.",
                                                   "        Overwrite existing file?") != 1)
        return;
    const saved_view* default_view = nullptr;
    // A null default_view stands for the current main view, so a failed choice among the saved
    // views must return here and not go on with null.
    if (!gadget_state(form, gadget::use_current)) {
        default_view = chosen_default_view(form);
        if (!default_view) return;
    }
    const view_group* keyframe_group = nullptr;
    const std::string keyframes = field_text(form, gadget::keyframes);
    if (trim_blanks(keyframes) != no_keyframes) {
        view_group* group = main_group_named(keyframes);
        if (!group) {
            form_error(no_view_chosen);
            return;
        }
        if (!group->loaded) pvf_read_group(saved_views().view_file_path, *group);
        keyframe_group = group;
    }
    // A file that could not be written has been reported; the form stays for another name.
    if (named_views_from_group(path, default_view, keyframe_group,
                               gadget_state(form, gadget::design_data) != 0))
        done = 1;
}

} // namespace

export_form_state& export_form() {
    return state_store();
}
// Clearing the state also clears its used flag, so the next vw_rlw_form_show takes directory and
// name from the view file again.
void export_form_reset() {
    state_store() = {};
}

void vw_rlw_fill_views(forms::FI_form* form, int group_index) {
    std::vector<std::string> names;
    if (group_index >= 0 && group_index < int(vw_data().groups.size()))
        for (const auto& view : vw_data().groups[std::size_t(group_index)]->views)
            if (view) names.push_back(view->name);
    set_field_list(form, gadget::view, names);
}

void vw_rlw_form_show(forms::FI_form* form) {
    engrave_lines(form, gadget::lines_first, gadget::lines_last);
    std::vector<std::string> groups, keyframe_rows{std::string(no_keyframes)};
    // Groups of other kinds are skipped, so a row in these lists need not equal the group's index
    // in vw_data().groups. That is why the helpers look the group up by name and not by row.
    for (const auto& group : vw_data().groups) {
        if (group->kind != view_kind_main) continue;
        groups.push_back(group->name);
        keyframe_rows.push_back(group->name);
    }
    set_field_list(form, gadget::group, groups);
    set_field_list(form, gadget::keyframes, keyframe_rows);
    export_form_state& state = export_form();
    if (!state.used) {
        const std::string& view_file = saved_views().view_file_path;
        state.directory = std::string(base::path_directory(view_file));
        state.file_name =
            std::string(base::path_base_name(base::companion_file_name(view_file, export_extension)));
        state.used = true;
    }
    set_field_text(form, gadget::file_name, base::text_of_host_name(state.file_name));
    show_default_choice(form);
}

void vw_rlw_form_callback(forms::FI_form* form, int label, int& done) {
    switch (label) {
    // The two switches act as a pair: the pressed one keeps its new state and the other gets the
    // opposite. Switching one off therefore switches the other on, and export_now needs to read
    // only use_current.
    case gadget::use_current:
        forms::FIgad_set_state(form, gadget::use_saved, gadget_state(form, gadget::use_current) ? 0 : 1);
        show_default_choice(form);
        break;
    case gadget::use_saved:
        forms::FIgad_set_state(form, gadget::use_current, gadget_state(form, gadget::use_saved) ? 0 : 1);
        show_default_choice(form);
        break;
    case gadget::group:
        choose_group(form);
        break;
    case gadget::file_name:
        take_file_name(form);
        break;
    case gadget::browse:
        browse(form);
        break;
    case gadget_accept:
        export_now(form, done);
        break;
    case gadget_cancel:
        done = -1;
        break;
    default:
        break;
    }
}

int vw_rlw_form_open() {
    int done = 0;
    // The routine holds a reference to the local done, so the form must be destroyed before this
    // function returns.
    forms::FI_form* form =
        form_create(view_small_form_label, "vw_rlw.frm", [&done](int, int label, double, forms::FI_form* f) {
            vw_rlw_form_callback(f, label, done);
        });
    if (!form) return -2;
    vw_rlw_form_show(form);
    forms::FIf_show(form);
    form_run_modal(form, done);
    forms::FIf_destroy(form);
    return done;
}
