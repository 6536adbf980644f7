/*
 * Runs the modal form that lists the saved views of a view group and lets the user recall, add,
 * edit, copy, move, delete and renumber them. view_operations creates the form, and
 * vw_form_callback sends each gadget press to an action that works on the current group in the
 * shared saved-views data. List rows are matched to views by index, so an action that reorders or
 * removes views must refill the list afterwards. Changes stay in memory behind a dirty flag, and
 * the view file is written only when the form is being left.
 */
#include "pn/saved_views/forms_view.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/forms_edit.hpp"
#include "pn/saved_views/forms_export.hpp"
#include "pn/saved_views/forms_small.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"

namespace {

// The single state object outlives the form, which is how the last group name and the list's top
// row carry over from one use to the next.
view_form_state& state_store() {
    static view_form_state state;
    return state;
}

namespace gadget {
// These numbers are the labels the form passes to vw_form_callback, so they have to agree with the
// gadgets defined in view.frm.
constexpr int group = 11;
constexpr int list = 13;
constexpr int new_group = 15;
constexpr int rename_group = 16;
constexpr int delete_group = 17;
constexpr int export_group = 18;
constexpr int lines_first = 20, lines_last = 24;
constexpr int list_title = 25;
constexpr int views_lines_first = 26, views_lines_last = 30;
constexpr int recall = 32;
constexpr int partial_recall = 33;
constexpr int add = 34;
constexpr int copy = 35;
constexpr int move = 36;
constexpr int delete_views = 37;
constexpr int frame_ops = 38;
constexpr int select_all = 39;
constexpr int select_none = 40;
constexpr int edit = 41;
constexpr int close = 42;
constexpr int view_description = 43;
constexpr int group_description = 44;
constexpr int setup_partial = 45;
} // namespace gadget

// Columns of the list.
constexpr int column_frame = 0;
constexpr int column_name = 1;

constexpr std::string_view several_selected =
    "More than one view is selected. Cannot display view description.";

view_group* shown_group() {
    return current_group();
}

int list_rows(forms::FI_form* form) {
    int rows = 0;
    forms::FIfield_get_row_count(form, gadget::list, rows);
    return rows;
}

// A row counts as selected when either of its cells is: a press on the frame selects only that cell.
bool row_selected(forms::FI_form* form, int row) {
    for (int column : {column_frame, column_name}) {
        int select = 0;
        forms::FIfield_get_select(form, gadget::list, row, column, select);
        if (select) return true;
    }
    return false;
}

void select_row(forms::FI_form* form, int row, bool on) {
    forms::FImcol_set_row_select(form, gadget::list, row, on ? 1 : 0);
}

// The rows selected, in list order.
std::vector<int> selected_rows(forms::FI_form* form) {
    std::vector<int> rows;
    const int n = list_rows(form);
    for (int row = 0; row < n; ++row)
        if (row_selected(form, row)) rows.push_back(row);
    return rows;
}

// Uses the list row directly as an index into the group's views. That holds only while the list
// has been filled from the group in its present order and the group has no empty slots. A row out
// of range, or no current group, gives null.
saved_view* view_of_row(int row) {
    view_group* group = shown_group();
    if (!group || row < 0 || row >= group->count()) return nullptr;
    return group->views[std::size_t(row)].get();
}

// No row clears the description, one row shows that view's comment, and two or more show a fixed
// message. Callers may therefore stop collecting rows at two.
void show_description_of(forms::FI_form* form, const std::vector<int>& rows) {
    if (rows.empty()) {
        forms::FIfield_set_row_count(form, gadget::view_description, 0);
    } else if (rows.size() == 1) {
        const saved_view* view = view_of_row(rows.front());
        text_to_wrapped_field_rows(form, gadget::view_description, view ? view->comment : std::string());
    } else {
        text_to_wrapped_field_rows(form, gadget::view_description, pn::translate(several_selected));
    }
}

// Views are read from the file only when their group is first needed. Groups created inside the
// form set `loaded` themselves, so no read is attempted for a group the file may not hold.
void read_group_views(view_group& group) {
    if (!group.loaded) pvf_read_group(saved_views().view_file_path, group);
}

// Selects the first main-view group, making "Default" when there is none.
void select_default_group() {
    int index = vw_group_find_kind(view_kind_main);
    if (index < 0) {
        const std::string name(pn::translate("Default"));
        view_group& group = vw_group_add(name, view_kind_main, {});
        group.loaded = true;
        // The group is looked up again by name because the code needs its index, while
        // vw_group_add hands back a reference.
        index = vw_group_find(name);
    }
    saved_views().current_view_group = index;
    read_group_views(*vw_data().groups[std::size_t(index)]);
}

void set_dirty() {
    view_form().dirty = true;
}

// ---- Gadget actions -----------------------------------------------------------------------------------

void choose_group(forms::FI_form* form) {
    const std::string name = field_text(form, gadget::group);
    const int index = vw_group_find(name);
    if (vw_data().groups.empty()) return;
    // A name that matches no group falls back to the first one, so the current index stays valid.
    // The empty check above has to come first, since index 0 would not exist either.
    saved_views().current_view_group = index < 0 ? 0 : index;
    view_group& group = *vw_data().groups[std::size_t(saved_views().current_view_group)];
    vw_form_title(form, group.kind);
    text_to_wrapped_field_rows(form, gadget::group_description, group.comment);
    read_group_views(group);
    vw_list_fill(form);
}

void list_selection_changed(forms::FI_form* form) {
    std::vector<int> named;
    const int n = list_rows(form);
    // Stops after two named rows, because the description only tells none, one and several apart.
    for (int row = 0; row < n && named.size() < 2; ++row) {
        if (!row_selected(form, row)) continue;
        // A row without a name holds no view to act on, so its selection is taken back and it does
        // not count towards the description.
        if (field_text(form, gadget::list, row, column_name).empty()) {
            select_row(form, row, false);
            continue;
        }
        named.push_back(row);
    }
    show_description_of(form, named);
}

void new_group(forms::FI_form* form) {
    std::string name, description;
    int kind = view_kind_main;
    if (vw_newgrp_form_open(name, kind, description) != 1) return;
    view_group& group = vw_group_add_sorted(name, kind, std::move(description));
    group.loaded = true;
    // The new group is inserted in sorted position, which can shift the others, so the current
    // index is found by name rather than assumed to be the last.
    saved_views().current_view_group = vw_group_find(name);
    vw_group_field_fill(form);
    vw_list_fill(form);
    set_dirty();
}

void rename_group(forms::FI_form* form) {
    view_group* group = shown_group();
    if (!group) return;
    if (vw_rename_form_open(*group) != 1) return;
    // The name is copied before sorting and used to find the group's new index. The same group
    // stays current with the same views, so only the group field is refilled and not the list.
    const std::string name = group->name;
    vw_groups_sort();
    saved_views().current_view_group = vw_group_find(name);
    vw_group_field_fill(form);
    set_dirty();
}

void delete_group(forms::FI_form* form) {
    view_group* group = shown_group();
    if (!group) return;
    const std::string quoted = "\"" + group->name.substr(0, 37) + "\",";
    if (form_ask_yes_no("Delete Group", "      Do you wish to delete group,", quoted,
                        base::format("        and its %d saved views?", group->count())) != 1)
        return;
    auto& groups = vw_data().groups;
    // Erasing destroys the group, so `group` must not be used from here on, and the current index
    // may now name another group or lie past the end. select_default_group sets a valid index
    // before the two fills read it.
    groups.erase(groups.begin() + saved_views().current_view_group);
    select_default_group();
    vw_group_field_fill(form);
    vw_list_fill(form);
    set_dirty();
}

void recall_view(forms::FI_form* form, int mask) {
    const std::vector<int> rows = selected_rows(form);
    if (rows.empty()) {
        form_error("      Must select a view to recall.");
        return;
    }
    if (rows.size() > 1) {
        form_error("      Only select 1 view to recall.");
        return;
    }
    const saved_view* view = view_of_row(rows.front());
    const view_group* group = shown_group();
    if (!view || !group) return;
    // Recalling also ends the form, so pending changes are handed over for writing here just as
    // they are on close.
    if (view_form().dirty) view_form().write_pending = true;
    view_form().done = view_form_recalled;
    vw_recall(*view, group->kind, true, mask, false);
    // The view still belongs to the loaded group at this point; view_operations frees that data
    // only after the modal loop has ended.
    pn::msg_field_set(pn::field_legend, winsys::justify_left, view->name);
}

void add_view(forms::FI_form* form) {
    view_group* group = shown_group();
    if (!group) return;
    auto view = std::make_unique<saved_view>();
    view->manips = -1;
    vw_capture(*view, group->kind, true);
    // Marks the level sets before the edit form opens, so that cancelling can roll back to this
    // point. The view itself is simply dropped on cancel, because the group takes ownership only
    // on acceptance.
    level_sets_mark();
    if (vw_edit_form_open(*view, view_edit_add, saved_views().current_view_group) == 1) {
        vw_group_add_view(*group, std::move(view));
        vw_list_resort(form);
    } else {
        level_sets_rollback(view->levels);
    }
}

void edit_views(forms::FI_form* form) {
    std::vector<saved_view*> views = vw_list_selected_views(form);
    if (views.empty()) {
        form_error("        Must select view to edit.");
        return;
    }
    const int group_index = saved_views().current_view_group;
    level_sets_mark();
    if (views.size() == 1) {
        // A single view is edited through a duplicate, so cancelling leaves the original
        // untouched. On acceptance the contents are copied into the existing object, which keeps
        // its address and its place in the group.
        std::unique_ptr<saved_view> scratch = vw_view_duplicate(*views.front());
        if (vw_edit_form_open(*scratch, view_edit_existing, group_index) == 1) {
            vw_view_copy_into(*views.front(), *scratch);
            vw_list_resort(form);
        } else {
            level_sets_rollback(scratch->levels);
        }
        return;
    }
    int levels_made = -1;
    if (vw_multi_edit_form_open(views, group_index, levels_made) == 1)
        vw_list_resort(form);
    else
        level_sets_rollback(levels_made);
}

// Asks whether a view of that name in the destination is overwritten; the answer of "to all"
// questions is kept in `to_all` (0 none yet, 1 yes to all, 2 no to all). -1 stops the operation.
enum overwrite_answer : int { overwrite_no = 0, overwrite_yes = 1, overwrite_stop = -1 };

// A remembered answer is returned without asking. With a single view only yes or no is possible,
// so overwrite_stop can come only from the form for several views. There, answer 2 overwrites this
// view and all later ones, answer 3 skips this one and all later ones, and an unexpected answer
// counts as no.
overwrite_answer ask_overwrite(std::string_view verb, std::string_view name, bool several, int& to_all) {
    if (to_all == 1) return overwrite_yes;
    if (to_all == 2) return overwrite_no;
    if (!several) {
        return form_ask_yes_no(base::format("%s View", verb), "          View alreay exists.",
                               "       Do you wish to overwrite?") == 1
                   ? overwrite_yes
                   : overwrite_no;
    }
    switch (form_ask_yes_to_all(base::format("%s Views", verb), name,
                                "already exists. Do you wish to overwrite?")) {
    case 1:
        return overwrite_yes;
    case 2:
        to_all = 1;
        return overwrite_yes;
    case 3:
        to_all = 2;
        return overwrite_no;
    case -1:
        return overwrite_stop;
    default:
        return overwrite_no;
    }
}

// The destination group of a copy or move: an existing group (the small forms refuse the rest).
view_group* destination_group(std::string_view name) {
    const int index = vw_group_find(name);
    if (index < 0) return nullptr;
    view_group& group = *vw_data().groups[std::size_t(index)];
    // The destination has to be loaded before its views are searched by name, otherwise clashes
    // with views still in the file would go unnoticed.
    read_group_views(group);
    return &group;
}

void copy_views(forms::FI_form* form) {
    const std::vector<int> rows = selected_rows(form);
    if (rows.empty()) {
        form_error("     Must select view(s) to copy.");
        return;
    }
    std::string destination, new_name;
    // One selected view gets the form that also asks for a new name. Several views keep their own
    // names, and the form used for them refuses the current group as destination, so only a single
    // copy can land in the group being shown.
    const saved_view* single = rows.size() == 1 ? view_of_row(rows.front()) : nullptr;
    const int answer = single ? vw_copy_form_open(destination, new_name, *single)
                              : vw_move_form_open(destination, int(rows.size()), "Copy");
    if (answer != 1) return;
    view_group* target = destination_group(destination);
    view_group* source = shown_group();
    if (!target || !source) return;
    // Pointers are collected before anything is added, because a copy into the current group
    // changes the very vector the rows index. The views are held by unique_ptr, so their addresses
    // stay good while that vector grows.
    std::vector<const saved_view*> sources;
    sources.reserve(rows.size());
    for (int row : rows)
        sources.push_back(view_of_row(row));
    int to_all = 0;
    bool into_current = false;
    const int target_index = vw_group_find(target->name);
    for (const saved_view* view : sources) {
        if (!view) continue;
        const std::string name = single ? new_name : view->name;
        // The search is repeated for each view, so a name copied earlier in this run counts as
        // existing. With two selected views both named A, the second one leads to the overwrite
        // question.
        const std::optional<int> existing = vw_view_find(target_index, name);
        if (!existing) {
            std::unique_ptr<saved_view> copy = vw_view_duplicate(*view);
            copy->name = name;
            copy->list_flags &= std::uint8_t(~view_list_flag::selected);
            vw_group_add_view(*target, std::move(copy));
        } else {
            const overwrite_answer overwrite = ask_overwrite("Copy", name, !single, to_all);
            // Stopping ends the loop but undoes nothing: views already copied remain, and the
            // sorting and refilling below still run for them.
            if (overwrite == overwrite_stop) break;
            if (overwrite == overwrite_no) continue;
            saved_view& old = *target->views[std::size_t(*existing)];
            // Copying a view onto its own name in its own group would overwrite it with itself, so
            // it is left alone.
            if (&old == view) continue;
            vw_view_copy_into(old, *view);
            old.name = name;
            old.list_flags &= std::uint8_t(~view_list_flag::selected);
        }
        if (target == source) into_current = true;
    }
    // The selection is stored as flags on the views before the sort changes which view each row
    // stands for. The copies had their flag cleared, so the original selection is what is shown
    // again.
    vw_list_read_selection(form);
    vw_group_sort_views(*target);
    if (into_current) {
        vw_list_fill(form);
        vw_list_show_selection(form);
    }
    set_dirty();
}

void move_views(forms::FI_form* form) {
    const std::vector<int> rows = selected_rows(form);
    if (rows.empty()) {
        form_error("     Must select view(s) to move.");
        return;
    }
    std::string destination;
    if (vw_move_form_open(destination, int(rows.size()), "Move") != 1) return;
    view_group* target = destination_group(destination);
    view_group* source = shown_group();
    // Moving within one group is refused here as well. The loop holds a reference to a slot in the
    // source vector while adding to the target, and that reference is only sure to stay valid when
    // the two vectors are different.
    if (!target || !source || target == source) return;
    const int target_index = vw_group_find(target->name);
    int to_all = 0;
    for (int row : rows) {
        // Moving a view out leaves a null slot behind rather than shortening the vector, so the
        // remaining row numbers still fit. Skipped views stay in their slots.
        std::unique_ptr<saved_view>& slot = source->views[std::size_t(row)];
        if (!slot) continue;
        const std::optional<int> existing = vw_view_find(target_index, slot->name);
        if (existing) {
            const overwrite_answer overwrite = ask_overwrite("Move", slot->name, rows.size() > 1, to_all);
            if (overwrite == overwrite_stop) break;
            if (overwrite == overwrite_no) continue;
            slot->list_flags &= std::uint8_t(~view_list_flag::selected);
            // The assignment destroys the destination's old view and puts the moved one in its
            // place.
            target->views[std::size_t(*existing)] = std::move(slot);
        } else {
            slot->list_flags &= std::uint8_t(~view_list_flag::selected);
            vw_group_add_view(*target, std::move(slot));
        }
    }
    vw_group_sort_views(*target);
    // Null slots are removed only after the loop, and before the list is filled, so that rows and
    // indexes agree again.
    vw_group_compact(*source);
    vw_list_fill(form);
    set_dirty();
}

void delete_views(forms::FI_form* form) {
    const std::vector<int> rows = selected_rows(form);
    if (rows.empty()) {
        form_error("     Must select view(s) to delete.");
        return;
    }
    view_group* group = shown_group();
    if (!group) return;
    int answer = 0;
    if (rows.size() == 1) {
        const saved_view* view = view_of_row(rows.front());
        answer = form_ask_yes_no("Delete Views", "  Do you wish to delete selected view,",
                                 "\"" + (view ? view->name.substr(0, 37) : std::string()) + "\"?");
    } else {
        answer = form_ask_yes_no("Delete Views", "       Do you wish to delete the",
                                 base::format("          %d selected views?", int(rows.size())));
    }
    if (answer != 1) return;
    // Views are reset in place and the gaps closed afterwards. With rows 1 and 3 selected, erasing
    // row 1 at once would turn the former row 4 into row 3, and the wrong view would be deleted.
    for (int row : rows)
        group->views[std::size_t(row)].reset();
    vw_group_compact(*group);
    vw_list_fill(form);
    set_dirty();
}

void frame_operations(forms::FI_form* form) {
    view_group* group = shown_group();
    if (!group) return;
    if (group->count() == 0) {
        form_error("  No views available on which to", "    perform Frame Operations.");
        return;
    }
    // An empty selection is passed on too, since the form can also work on a range of frames. The
    // pointers remain usable when the callback sorts the list between applies, because sorting
    // moves the unique_ptrs and not the views.
    const std::vector<saved_view*> views = vw_list_selected_views(form);
    if (vw_frame_ops_form_open(*group, views, [form] { vw_list_resort(form); }) == 1) vw_list_resort(form);
}

void select_all(forms::FI_form* form, bool on) {
    const int n = list_rows(form);
    std::vector<int> rows;
    for (int row = 0; row < n; ++row) {
        // Rows are collected only when selecting, so clearing the selection passes an empty list
        // and thereby clears the description.
        select_row(form, row, on);
        if (on) rows.push_back(row);
    }
    show_description_of(form, rows);
}

} // namespace

view_form_state& view_form() {
    return state_store();
}
void view_form_reset() {
    state_store() = {};
}

// A kind outside 0..2 is clamped to the nearest title: -1 shows the main title and 5 the elevation
// one.
void vw_form_title(forms::FI_form* form, int kind) {
    static constexpr std::string_view titles[] = {"Views  (Main)", "Views  (Plan)", "Views  (Elev)"};
    forms::FIgad_hide(form, gadget::list_title);
    forms::FIgad_set_text(form, gadget::list_title, pn::translate(titles[std::clamp(kind, 0, 2)]));
    forms::FIgad_show(form, gadget::list_title);
}

void vw_group_field_fill(forms::FI_form* form) {
    std::vector<std::string> names;
    for (const auto& group : vw_data().groups)
        names.push_back(group->name);
    set_field_list(form, gadget::group, names);
    const view_group* group = shown_group();
    set_field_text(form, gadget::group, group ? group->name : std::string());
    vw_form_title(form, group ? group->kind : view_kind_main);
    text_to_wrapped_field_rows(form, gadget::group_description, group ? group->comment : std::string());
}

void vw_list_fill(forms::FI_form* form) {
    forms::FIfield_set_row_count(form, gadget::list, 0);
    const view_group* group = shown_group();
    if (!group || group->count() == 0) return;
    // Counts only the views actually written. If the group still had null slots, rows would fall
    // behind the indexes and view_of_row would return the wrong view, so compact the group before
    // filling.
    int row = 0;
    for (const auto& view : group->views) {
        if (!view) continue;
        forms::FIfield_set_value(form, gadget::list, row, column_frame, view->num, 0);
        forms::FIfield_set_text(form, gadget::list, row, column_name, view->name, 0);
        ++row;
    }
    forms::FIfield_set_row_count(form, gadget::view_description, 0);
}

void vw_list_read_selection(forms::FI_form* form) {
    view_group* group = shown_group();
    if (!group) return;
    // Old flags are cleared on every view first, since a view deselected since the last read would
    // otherwise keep its flag. The top row is saved along with the selection for
    // vw_list_show_selection.
    for (auto& view : group->views)
        if (view) view->list_flags &= std::uint8_t(~view_list_flag::selected);
    forms::FIfield_get_top_row(form, gadget::list, view_form().list_top_row);
    for (int row : selected_rows(form))
        if (saved_view* view = view_of_row(row)) view->list_flags |= view_list_flag::selected;
}

void vw_list_show_selection(forms::FI_form* form) {
    const view_group* group = shown_group();
    if (!group) return;
    std::vector<int> rows;
    for (int row = 0; row < group->count(); ++row) {
        const saved_view* view = group->views[std::size_t(row)].get();
        if (view && (view->list_flags & view_list_flag::selected)) {
            select_row(form, row, true);
            rows.push_back(row);
        }
    }
    show_description_of(form, rows);
    int visible = 1;
    forms::FIfield_get_visible_rows(form, gadget::list, visible);
    // The old scroll position is kept if it shows at least one selected row, or if nothing is
    // selected. With top 10 and 5 visible rows, rows 10 to 14 are in sight: a selection of 3 and
    // 20 scrolls to 20, while 3 and 12 leaves the top at 10.
    int top = view_form().list_top_row;
    const bool any_visible =
        std::any_of(rows.begin(), rows.end(), [&](int row) { return row >= top && row < top + visible; });
    if (!rows.empty() && !any_visible) top = rows.back();
    forms::FIfield_set_top_row(form, gadget::list, top);
}

// The order matters: the selection is read while rows still match the views, then the group is
// sorted, the list refilled and the selection restored from the flags. It also marks the form
// dirty, so callers need not do so themselves.
void vw_list_resort(forms::FI_form* form) {
    vw_list_read_selection(form);
    set_dirty();
    if (view_group* group = shown_group()) vw_group_sort_views(*group);
    vw_list_fill(form);
    vw_list_show_selection(form);
}

std::vector<saved_view*> vw_list_selected_views(forms::FI_form* form) {
    std::vector<saved_view*> views;
    for (int row : selected_rows(form))
        if (saved_view* view = view_of_row(row)) views.push_back(view);
    return views;
}

void vw_form_init(forms::FI_form* form) {
    // On the first use no group name has been remembered, and nullopt is passed instead of an
    // empty name.
    vw_load_groups(view_form().last_group_name.empty()
                       ? std::nullopt
                       : std::optional<std::string_view>(view_form().last_group_name));
    engrave_lines(form, gadget::lines_first, gadget::lines_last);
    engrave_lines(form, gadget::views_lines_first, gadget::views_lines_last);
    vw_group_field_fill(form);
    vw_list_fill(form);
}

void vw_form_callback(forms::FI_form* form, int label) {
    view_form_state& state = view_form();
    switch (label) {
    // Accept, cancel and close all do the same: changes made in the form are kept, and cancelling
    // does not undo them.
    case gadget_accept:
    case gadget_cancel:
    case gadget::close:
        state.done = view_form_closed;
        if (state.dirty) state.write_pending = true;
        break;
    case gadget::group:
        choose_group(form);
        break;
    case gadget::list:
        list_selection_changed(form);
        break;
    case gadget::new_group:
        new_group(form);
        break;
    case gadget::rename_group:
        rename_group(form);
        break;
    case gadget::delete_group:
        delete_group(form);
        break;
    case gadget::export_group:
        vw_rlw_form_open();
        break;
    case gadget::recall:
        recall_view(form, recall_bit::all);
        break;
    case gadget::partial_recall:
        recall_view(form, saved_views().view_recall_mask);
        break;
    case gadget::add:
        add_view(form);
        break;
    case gadget::copy:
        copy_views(form);
        break;
    case gadget::move:
        move_views(form);
        break;
    case gadget::delete_views:
        delete_views(form);
        break;
    case gadget::frame_ops:
        frame_operations(form);
        break;
    case gadget::select_all:
        select_all(form, true);
        break;
    case gadget::select_none:
        select_all(form, false);
        break;
    case gadget::edit:
        edit_views(form);
        break;
    case gadget::setup_partial:
        // The mask is edited in place, and the next partial recall reads it from there. The form
        // is not marked dirty, so this alone does not cause the view file to be written.
        vw_recall_mask_form_open(recall_mask_view, saved_views().view_recall_mask);
        break;
    default:
        break;
    }
}

namespace {

// Writes the view file after a change. When that fails the user may return to the form, whose
// edits are still loaded, instead of losing them.
bool written_or_abandoned() {
    if (!view_form().write_pending) return true;
    if (pvf_write(saved_views().view_file_path)) return true;
    return form_ask_yes_no("Saved Views", "  The view file could not be written.",
                           "  Return to the saved views?") != 1;
}

} // namespace

int view_operations() {
    view_form_state& state = view_form();
    forms::FI_form* form =
        form_create(view_form_label, "view.frm",
                    [](int, int label, double, forms::FI_form* f) { vw_form_callback(f, label); });
    if (!form) return -2;
    state.form = form;
    vw_form_init(form);
    forms::FIf_show(form);
    // The state object is kept between uses, so flags left by an earlier session are cleared
    // before the first run.
    state.dirty = false;
    state.write_pending = false;
    for (;;) {
        form_run_modal(form, state.done);
        // Read on each pass while the form still exists. vw_form_init uses the name next time to
        // reopen the same group.
        state.last_group_name = field_text(form, gadget::group);
        if (written_or_abandoned()) break;
        // Only the pending flag is cleared. `dirty` stays set, so the next close or recall asks
        // for the write again.
        state.write_pending = false;
        state.done = view_form_running;
    }
    forms::FIf_destroy(form);
    state.form = nullptr;
    const view_group* group = shown_group();
    // The kind is copied out because vw_data_free releases the groups, after which `group` must
    // not be read.
    const int kind = group ? group->kind : view_kind_main;
    vw_data_free();
    // The display hooks run only after a recall, once the form and the group data are gone.
    // Overlays are updated for the main view alone, before the general update, and a hook that is
    // not set is skipped.
    if (state.done == view_form_recalled) {
        const saved_view_hooks& hooks = saved_views().hooks;
        if (kind == view_kind_main && hooks.view_overlays_update)
            hooks.view_overlays_update(overlays_after_recall);
        if (hooks.view_update) hooks.view_update(kind);
    }
    return state.done;
}

int cmd_view_operations(double) {
    return view_operations();
}
