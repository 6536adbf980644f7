// Groups: member lists, lookup by label, single selection and the member iterations.
#include <algorithm>

#include "forms/form.hpp"

namespace forms {

FI_member_list* FI_gadget::member_list() {
    if (type == FI_KIND_GROUP) return &members;
    if (extension) return extension->members();
    return nullptr;
}

FI_gadget* fi_find_in_group(FI_gadget& group, int label) {
    FI_member_list* list = group.member_list();
    if (!list) return nullptr;
    for (auto& slot : list->slots) {
        if (!slot) continue;
        if (slot->label == label) return slot.get();
        if (slot->member_list())
            if (FI_gadget* g = fi_find_in_group(*slot, label)) return g;
    }
    return nullptr;
}

FI_gadget* fi_find_gadget(FI_form* form, int label) {
    if (!form || !form->root) return nullptr;
    if (label == 0) return form->root.get();
    return fi_find_in_group(*form->root, label);
}

bool fi_label_in_use(FI_gadget& group, int label) {
    return group.label == label || fi_find_in_group(group, label) != nullptr;
}

std::size_t fi_group_free_slot(FI_member_list& list) {
    for (std::size_t i = list.first_free; i < list.slots.size(); ++i)
        if (!list.slots[i]) {
            list.first_free = i;
            return i;
        }
    const std::size_t first_new = list.slots.size();
    list.slots.resize(first_new + 32);
    list.first_free = first_new;
    return first_new;
}

int fi_group_member_count(const FI_member_list& list) {
    return int(
        std::count_if(list.slots.begin(), list.slots.end(), [](const auto& g) { return g != nullptr; }));
}

std::unique_ptr<FI_gadget> fi_detach(FI_gadget* gadget) {
    if (!gadget || !gadget->group) return nullptr;
    FI_member_list* list = gadget->group->member_list();
    if (!list) return nullptr;
    for (std::size_t i = 0; i < list->slots.size(); ++i)
        if (list->slots[i].get() == gadget) {
            std::unique_ptr<FI_gadget> out = std::move(list->slots[i]);
            if (i < list->first_free) list->first_free = i;
            gadget->group = nullptr;
            return out;
        }
    return nullptr;
}

namespace {

void insert_into(FI_gadget& target, std::unique_ptr<FI_gadget> gadget) {
    FI_member_list* list = target.member_list();
    const std::size_t slot = fi_group_free_slot(*list);
    gadget->group = &target;
    list->slots[slot] = std::move(gadget);
}

/// Snapshot of the members, so that routines may move or delete them while we walk.
std::vector<FI_gadget*> members_of(FI_gadget& group) {
    std::vector<FI_gadget*> out;
    if (FI_member_list* list = group.member_list())
        for (auto& s : list->slots)
            if (s) out.push_back(s.get());
    return out;
}

} // namespace

bool fi_for_each_member(FI_gadget& group, const std::function<void(FI_gadget&)>& fn) {
    FI_member_list* list = group.member_list();
    if (!list || list->input_blocked) return false;
    for (FI_gadget* g : members_of(group))
        fn(*g);
    return true;
}

void fi_for_each_member_all(FI_gadget& group, const std::function<void(FI_gadget&)>& fn) {
    for (FI_gadget* g : members_of(group))
        fn(*g);
}

FI_status fi_move_to_group(FI_gadget* gadget, int group_label, bool as_unit) {
    if (gadget->type == FI_KIND_GROUP && !as_unit) {
        fi_for_each_member(*gadget, [&](FI_gadget& m) { fi_move_to_group(&m, group_label, false); });
        return FI_ST_OK;
    }
    FI_gadget* target = fi_find_gadget(gadget->form, group_label);
    if (!target || !target->member_list() || target == gadget) return FI_ST_NO_SUCH_GROUP;
    if (gadget->group == target) return FI_ST_OK;
    for (FI_gadget* up = target; up; up = up->group)
        if (up == gadget) return FI_ST_NO_SUCH_GROUP; // a group cannot go inside itself
    std::unique_ptr<FI_gadget> owned = fi_detach(gadget);
    if (!owned) return FI_ST_NO_SUCH_GADGET;
    insert_into(*target, std::move(owned));
    if (gadget->value != 0) fi_single_select(*gadget);
    return FI_ST_OK;
}

void fi_delete_group(FI_gadget* group) {
    FI_form* form = group->form;
    for (FI_gadget* m : members_of(*group)) {
        if (m->type == FI_KIND_GROUP) {
            fi_delete_group(m);
            continue;
        }
        std::unique_ptr<FI_gadget> owned = fi_detach(m);
        insert_into(*form->root, std::move(owned));
    }
    std::unique_ptr<FI_gadget> self = fi_detach(group);
}

void fi_single_select(FI_gadget& gadget) {
    if (gadget.type == FI_KIND_GROUP || !gadget.group) return;
    FI_member_list* list = gadget.group->member_list();
    if (!list || !list->single_select) return;
    for (FI_gadget* m : members_of(*gadget.group)) {
        if (m == &gadget || m->value != 1.0) continue;
        m->value = 0;
        if (m->drawn) fi_draw_gadget(*m, fi_gadget_window(*m));
    }
}

namespace {

void extend_box(FI_box& box, FI_gadget& member) {
    int x1 = int(member.x1), y1 = int(member.y1), x2 = int(member.x2), y2 = int(member.y2);
    if (member.type == FI_KIND_GROUP) {
        const FI_box b = fi_group_box(member);
        x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
    }
    box.x1 = std::min(box.x1, x1);
    box.y1 = std::min(box.y1, y1);
    box.x2 = std::max(box.x2, x2);
    box.y2 = std::max(box.y2, y2);
}

} // namespace

FI_box fi_group_box(FI_gadget& group) {
    constexpr int start = 5000;
    FI_box box{start, start, 0, 0};
    for (FI_gadget* m : members_of(group))
        extend_box(box, *m);
    if (group.type == FI_KIND_COLUMNS && box.x1 != start) {
        box.x1 -= 12;
        box.y1 -= 2;
        box.y2 += 2;
    }
    if (box.x1 == start) box.x1 = 0;
    if (box.y1 == start) box.y1 = 0;
    return box;
}

namespace {

FI_gadget* group_of(FI_form* form, int label, bool allow_columns) {
    FI_gadget* g = fi_find_gadget(form, label);
    if (!g) return nullptr;
    if (g->type == FI_KIND_GROUP || (allow_columns && g->type == FI_KIND_COLUMNS && g->member_list()))
        return g;
    return nullptr;
}

} // namespace

FI_status FIgroup_get_single_select(FI_form* form, int label, int& flag) {
    FI_gadget* g = group_of(form, label, true);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    flag = g->member_list()->single_select;
    return FI_ST_OK;
}

FI_status FIgroup_set_single_select(FI_form* form, int label) {
    FI_gadget* g = group_of(form, label, true);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    g->member_list()->single_select = 1;
    return FI_ST_OK;
}

FI_status FIgroup_clear_single_select(FI_form* form, int label) {
    FI_gadget* g = group_of(form, label, true);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    g->member_list()->single_select = 0;
    return FI_ST_OK;
}

FI_status FIgroup_takes_input(FI_form* form, int label, int& flag) {
    FI_gadget* g = group_of(form, label, false);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    flag = g->members.input_blocked ? 0 : 1;
    return FI_ST_OK;
}

FI_status FIgroup_allow_input(FI_form* form, int label) {
    FI_gadget* g = group_of(form, label, false);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    g->members.input_blocked = 0;
    return FI_ST_OK;
}

FI_status FIgroup_block_input(FI_form* form, int label) {
    FI_gadget* g = group_of(form, label, false);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    g->members.input_blocked = 1;
    return FI_ST_OK;
}

FI_status FIgroup_add_to_group(FI_form* form, int label, int group_label) {
    FI_gadget* g = group_of(form, label, false);
    if (!g || label == 0) return FI_ST_NO_SUCH_GROUP;
    if (!group_of(form, group_label, true)) return FI_ST_OK;
    fi_move_to_group(g, group_label, true);
    return FI_ST_OK;
}

FI_status FIgroup_delete(FI_form* form, int label) {
    FI_gadget* g = group_of(form, label, false);
    if (!g || label == 0) return FI_ST_NO_SUCH_GROUP;
    fi_delete_group(g);
    return FI_ST_OK;
}

namespace {

void for_each_label(FI_form* form, FI_gadget& group,
                    const std::function<void(FI_form*, int, std::int64_t)>& routine, std::int64_t user) {
    for (FI_gadget* m : members_of(group)) {
        if (m->type == FI_KIND_GROUP)
            for_each_label(form, *m, routine, user);
        else
            routine(form, m->label, user);
    }
}

} // namespace

FI_status FIgroup_for_each(FI_form* form, int label,
                           const std::function<void(FI_form*, int, std::int64_t)>& routine,
                           std::int64_t user) {
    FI_gadget* g = group_of(form, label, false);
    if (!g) return FI_ST_NO_SUCH_GROUP;
    for_each_label(form, *g, routine, user);
    return FI_ST_OK;
}

} // namespace forms
