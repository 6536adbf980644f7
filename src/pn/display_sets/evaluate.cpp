/*
 * Decides which elements belong to which display sets and brings each element's hidden bits and
 * range into line with the result. An element points at a shared membership record that stands for
 * a combination of set ids, so joining a set means moving to the record for the larger
 * combination. Sets are evaluated in dependency order, because a definition line may refer to
 * another set. A pass first stores the current masks, then holds one record per set, tests the
 * objects, releases the holds and re-applies the manipulations. Deleting works on the records
 * directly and then sweeps the objects.
 */
#include "pn/display_sets/evaluate.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/symbology.hpp"
#include "pn/ui/messages.hpp"

namespace {

/// The move of a record as it stood, to tell whether an element's range must change.
struct move_before {
    bool moved = false;
    // Meaningful only while moved is true; same_move ignores it otherwise.
    move_matrix transform{};
};

// Copies the transform instead of keeping the record pointer, so the result stays valid when the
// record is recomputed or the element leaves it. No record counts as not moved.
move_before move_of(const dset_membership* r) {
    if (!r || !r->move.moved) return {};
    return {true, r->move.transform};
}

bool same_move(const move_before& a, const dset_membership* r) {
    const move_before b = move_of(r);
    return a.moved == b.moved && (!a.moved || a.transform == b.transform);
}

/// Visits every object of the element whose head this is.
void for_element(display_object& head, const std::function<void(display_object&)>& visit) {
    // The walk starts at the group's first object, whichever object was passed in; an object
    // without a group is visited alone.
    if (head.group && head.group->objects)
        for (display_object* o = head.group->objects; o; o = o->next_of_element)
            visit(*o);
    else
        visit(head);
}

std::uint16_t hide_bits_for(const display_object& o, const dset_masks& masks) {
    // With no set hidden, nothing is hidden, not even objects without a record.
    if (dset_ids_empty(masks.hide)) return 0;
    const auto& d = dset_settings();
    // An object in no set follows the default: default_hide 0 hides it, any other value shows it.
    const bool hidden = o.membership ? o.membership->hidden != 0 : d.default_hide == 0;
    if (!hidden) return 0;
    return std::uint16_t(
        object_flag::dset_hidden_main |
        (d.main_view_only ? 0 : object_flag::dset_hidden_plan | object_flag::dset_hidden_elevation));
}

constexpr std::uint16_t all_hide_bits =
    object_flag::dset_hidden_main | object_flag::dset_hidden_plan | object_flag::dset_hidden_elevation;

/// After the element's record changed: its objects' hidden bits and ranges from the new record.
void settle_element(display_object& head, const move_before& before, const dset_masks& masks) {
    // Decided once from the head, before the visit, since the objects of an element share one
    // move. Recomputing ranges is skipped when only visibility changed.
    const bool rerange = !same_move(before, head.membership);
    for_element(head, [&](display_object& o) {
        // The bits of all three views are cleared first, so that plan and elevation bits left from
        // before main_view_only was switched on do not linger.
        o.flags = std::uint16_t((o.flags & ~all_hide_bits) | hide_bits_for(o, masks));
        if (rerange) dset_rerange(o);
    });
}

/// A record about to take its first object gets its states from the masks.
dset_membership& take_record(int index, const dset_masks& masks) {
    dset_membership& r = dset_membership_at(index);
    // A record already in use is taken to have current states and is left alone; one with a count
    // of 0 may carry states from an earlier use.
    if (r.use_count == 0) dset_states_from_masks(r, masks);
    return r;
}

struct pass_state {
    // Shared by dset_evaluate_element and the functions that drive it. update_sets and
    // dset_evaluate_new fill it before the first record is taken; a direct call of
    // dset_evaluate_element works with the masks of the last pass.
    dset_masks masks;
};
pass_state& pass() {
    static pass_state p;
    return p;
}

void report_cycles(const std::vector<std::vector<int>>& cycles) {
    base::print_status("%s\n", pn::translate("Error - Display Set Definitions are Cyclic"));
    base::print_status("%s\n", pn::translate("        The following definitions are wrong:"));
    for (const auto& cycle : cycles) {
        base::print_status("%s\n", pn::translate("  Cycle in Display Set ids:"));
        std::string line = "   ";
        for (int id : cycle)
            line += base::format(" %d", id);
        base::print_status("%s\n", line);
    }
    dset_error_box(std::string(pn::translate("   Display Set Definitions are Cyclic.")),
                   std::string(pn::translate("      See Text Window for Details.")), "");
}

} // namespace

// A pair (a, b) means a comes before b. The order is a depth-first post-order, so an id is
// appended after the ids it depends on. Ids in a cycle still appear once each: (1,2),(2,1) gives
// the order 2, 1 and the cycle 1 2.
dset_tsort_result dset_tsort(const std::vector<std::pair<int, int>>& pairs) {
    dset_tsort_result result;
    std::unordered_map<int, int> vertex_of;
    std::vector<int> id_of;
    auto vertex = [&](int id) {
        auto [it, added] = vertex_of.emplace(id, int(id_of.size()));
        if (added) id_of.push_back(id);
        return it->second;
    };
    for (auto [a, b] : pairs) {
        vertex(a);
        vertex(b);
    }
    const std::size_t n = id_of.size();
    std::vector<std::vector<int>> depends(n);
    std::vector<std::unordered_set<int>> depends_set(n);
    for (auto [a, b] : pairs) {
        const int va = vertex_of[a], vb = vertex_of[b];
        // A pair of an id with itself only registers the id, and a repeated pair adds nothing.
        if (va == vb || depends_set[std::size_t(vb)].contains(va)) continue;
        depends_set[std::size_t(vb)].insert(va);
        // The latest pair is visited first: (9,9),(1,9),(2,9) gives the order 2, 1, 9.
        depends[std::size_t(vb)].insert(depends[std::size_t(vb)].begin(), va); // at the front
    }
    std::vector<char> marked(n, 0);
    std::vector<int> path;
    std::vector<char> tried(n, 0);
    // A path from u through the dependency lists to a vertex whose list holds v.
    std::function<bool(int, int)> path_back = [&](int u, int v) {
        // Each vertex is entered at most once per search, which also ends the recursion when the
        // dependencies loop.
        if (tried[std::size_t(u)]) return false;
        tried[std::size_t(u)] = 1;
        path.push_back(u);
        if (depends_set[std::size_t(u)].contains(v)) return true;
        for (int w : depends[std::size_t(u)])
            if (path_back(w, v)) return true;
        path.pop_back();
        return false;
    };
    std::function<void(int)> visit = [&](int v) {
        marked[std::size_t(v)] = 1;
        for (int u : depends[std::size_t(v)]) {
            if (!marked[std::size_t(u)]) {
                visit(u);
                continue;
            }
            // u was reached before. If it depends, directly or through others, on v, then the edge
            // from v to u closes a cycle; otherwise u is merely shared by several sets.
            path.clear();
            std::fill(tried.begin(), tried.end(), 0);
            if (!path_back(u, v)) continue;
            std::vector<int> cycle;
            // The path runs from u back towards v, so it is reversed: each id printed is then a
            // prerequisite of the next, and the last one of the first.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                cycle.push_back(id_of[std::size_t(*it)]);
            cycle.push_back(id_of[std::size_t(v)]);
            result.cycles.push_back(std::move(cycle));
        }
        result.order.push_back(id_of[std::size_t(v)]);
    };
    for (std::size_t v = 0; v < n; ++v)
        if (!marked[v]) visit(int(v));

    // A cycle all of whose ids stand in another remaining cycle says nothing new.
    for (std::size_t i = 0; i < result.cycles.size();) {
        const auto& c = result.cycles[i];
        bool covered = false;
        for (std::size_t j = 0; j < result.cycles.size() && !covered; ++j) {
            if (j == i) continue;
            const auto& other = result.cycles[j];
            covered = std::all_of(c.begin(), c.end(), [&](int id) {
                return std::find(other.begin(), other.end(), id) != other.end();
            });
        }
        // After an erase the next cycle slides into position i, so i stays. Of two cycles with the
        // same ids the first goes and the second survives, having nothing left to cover it.
        if (covered)
            result.cycles.erase(result.cycles.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    return result;
}

dset_tsort_result dset_order() {
    std::vector<std::pair<int, int>> pairs;
    for (int id : dset_ids_in_use()) {
        // Puts a set without references into the order too.
        pairs.emplace_back(id, id);
        for (const dset_line& l : dset_get(id)->lines) {
            if (l.op == dset_op::end || l.kind != dset_kind::display) continue;
            // Each set named in the line must come before this one: set 7 naming 2 and 4 adds
            // (2,7) and (4,7). A named id need not be in use, so the order can hold ids without a
            // definition.
            for (int k = 0; k < dset_slot_count; ++k)
                if (dset_ids_has(l.mask, k)) pairs.emplace_back(k, id);
        }
    }
    if (pairs.empty()) return {};
    return dset_tsort(pairs);
}

// Cycles are reported but do not stop the caller, which still gets every id in the order.
std::vector<int> dset_check_order() {
    dset_tsort_result sorted = dset_order();
    if (!sorted.cycles.empty()) report_cycles(sorted.cycles);
    return std::move(sorted.order);
}

bool dset_in_cycle(int id) {
    // The loop keeps the temporary result alive because it binds directly to its member. Each call
    // sorts all definitions anew.
    for (const std::vector<int>& cycle : dset_order().cycles)
        if (std::find(cycle.begin(), cycle.end(), id) != cycle.end()) return true;
    return false;
}

// Only ever adds the set to the element; an element that no longer matches must be detached
// beforehand, as dset_update_elements does.
void dset_evaluate_element(display_object& object, const dset_eval_entry& entry) {
    if (dset_skips_object(object)) return;
    const dset_record* set = dset_get(entry.id);
    if (!set || !dset_eval_definition(object, set->lines)) return;
    dset_membership* old = object.membership;
    dset_membership* joined = nullptr;
    if (old) {
        if (dset_ids_has(old->ids, entry.id)) return;
        // Joining builds the union: an element in {2} that matches 5 moves to the record for
        // {2,5}. The old record is read again below, so adding a record must leave existing ones
        // in place.
        dset_id_set ids = old->ids;
        dset_ids_add(ids, entry.id);
        joined = &take_record(dset_membership_find_or_add(ids), pass().masks);
    } else {
        // No states to compute here: the pass prepared this record and holds a use of it.
        joined = &dset_membership_at(entry.record);
    }
    // Must be taken before the element is pointed at its new record, or the two moves could not be
    // compared.
    const move_before before = move_of(old);
    dset_point_element_at(object, joined);
    settle_element(object, before, pass().masks);
}

namespace {

/// Evaluates the given sets in evaluation order, for the listed element heads or, with none listed,
/// for every object; then re-applies the sets' manipulations once. The views mask.
int update_sets(const std::vector<int>& ids, bool skip_associated,
                const std::vector<display_object*>* heads) {
    if (ids.empty()) return 0;
    const std::unordered_set<int> given(ids.begin(), ids.end());
    pass().masks = dset_current_masks();
    std::vector<dset_eval_entry> entries;
    for (int id : dset_check_order()) {
        const dset_record* set = dset_get(id);
        // The order covers every set, so those not asked for are dropped here, as are ids that are
        // only referred to.
        if (!given.contains(id) || !set || set->lines.empty()) continue;
        dset_id_set only{};
        dset_ids_add(only, id);
        const int record = dset_membership_find_or_add(only);
        // The extra use keeps the record from counting as free while no element has joined it yet;
        // it is given back after the scan.
        ++take_record(record, pass().masks).use_count;
        entries.push_back({id, record});
    }
    if (entries.empty()) return 0;
    // With listed heads, skip_associated has no effect and no progress is shown.
    if (heads) {
        for (display_object* object : *heads)
            for (const dset_eval_entry& e : entries)
                dset_evaluate_element(*object, e);
    } else {
        int files = 0;
        for (int n = 0; n < file_count(); ++n)
            if (!dset_file_associated(n)) ++files;
        if (skip_associated)
            dset_message(base::format(pn::translate("Updating %d Display Set Definitions for %d Files..."),
                                      int(ids.size()), files));
        else
            dset_message(base::format(pn::translate("Updating %d Display Set Definitions for All Files..."),
                                      int(ids.size())));
        dset_busy(true);
        objects_for_each([&](display_object& o) {
            // Elements of an associated file got their membership from the display-set file. An
            // object without symbology names no file and is evaluated.
            if (skip_associated && o.symbology && dset_file_associated(o.symbology->file_number)) return 0;
            if (dset_skips_object(o)) return 0;
            // All sets are tried on one object before the next, in dependency order, so a set that
            // refers to another finds this object's membership in it already settled.
            for (const dset_eval_entry& e : entries)
                dset_evaluate_element(o, e);
            return 0;
        });
    }
    for (const dset_eval_entry& e : entries)
        --dset_membership_at(e.record).use_count;
    const int views = dset_reapply_manipulations(ids, true);
    if (!heads) {
        dset_busy(false);
        dset_message(" ");
    }
    return views;
}

} // namespace

int dset_update(const std::vector<int>& ids, bool skip_associated, display_object* object) {
    if (!object) return update_sets(ids, skip_associated, nullptr);
    const std::vector<display_object*> one{object};
    return update_sets(ids, skip_associated, &one);
}

int dset_update_all() {
    int unassociated = 0;
    for (int n = 0; n < file_count(); ++n)
        if (!dset_file_associated(n)) ++unassociated;
    if (unassociated == 0) {
        // Nothing needs evaluating, but cyclic definitions are still reported.
        dset_check_order();
        return 0;
    }
    return dset_update(dset_ids_in_use(), true, nullptr);
}

int dset_update_element(display_object& object) {
    return dset_update_elements({&object});
}

int dset_update_elements(const std::vector<display_object*>& objects) {
    std::vector<display_object*> heads;
    std::unordered_set<const display_object*> listed;
    // Several objects of one element yield one head; null pointers and objects without a group are
    // passed over.
    for (display_object* o : objects)
        if (o && o->group && o->group->objects && listed.insert(o->group->objects).second)
            heads.push_back(o->group->objects);
    if (heads.empty()) return 0;
    std::vector<move_before> before;
    before.reserve(heads.size());
    for (display_object* head : heads) {
        // The move is saved before detaching, because evaluation then starts from no record and
        // sees the element as unmoved.
        before.push_back(move_of(head->membership));
        dset_point_element_at(*head, nullptr);
    }
    const int views = update_sets(dset_ids_in_use(), false, &heads);
    const dset_masks masks = dset_current_masks();
    // Evaluation settles only elements that joined a set. This also covers those that joined none,
    // for example one that was moved by its old set and must now get its unmoved range back.
    for (std::size_t i = 0; i < heads.size(); ++i)
        settle_element(*heads[i], before[i], masks);
    return views | dset_view::all;
}

int dset_delete(const std::vector<int>& ids) {
    dset_id_set deleted{};
    for (int id : ids)
        if (id >= 0 && id <= dset_id_max) dset_ids_add(deleted, id);

    // Records that held a deleted id: emptied ones are freed, the others are recomputed once the
    // deleted sets' flags are gone, so that an element keeps what its other sets give it.
    std::unordered_set<const dset_membership*> emptied;
    std::vector<int> touched;
    for (int i = 0; i < dset_membership_count(); ++i) {
        dset_membership& r = dset_membership_at(i);
        if (r.use_count == 0 || !dset_ids_meet(r.ids, deleted)) continue;
        // Deleting 5 turns {2,5} into {2}, a touched record, and {5} into an empty one, which is
        // freed.
        for (int w = 0; w < dset_id_words; ++w)
            r.ids[std::size_t(w)] &= ~deleted[std::size_t(w)];
        if (dset_ids_empty(r.ids)) {
            r.use_count = 0;
            emptied.insert(&r);
        } else {
            touched.push_back(i);
        }
    }
    // The ids were changed in place, so the lookup by ids has to be rebuilt before records are
    // searched for again.
    dset_membership_reindex();

    found_chain moved_back;
    if (!emptied.empty()) {
        objects_for_each([&](display_object& o) {
            if (!o.membership || !emptied.contains(o.membership)) return 0;
            // The record is marked free but its contents are still intact; the move has to be read
            // before the pointer is dropped.
            const bool was_moved = o.membership->move.moved;
            o.membership = nullptr;
            o.flags &= std::uint16_t(~all_hide_bits);
            if (was_moved) moved_back.add(&o);
            return 0;
        });
        moved_back.for_each([](void* e) { dset_rerange(*static_cast<display_object*>(e)); });
    }

    const int views = dset_reapply_manipulations(ids, false);

    // Taken after the manipulations were re-applied, so that the recomputed states no longer
    // include the deleted sets.
    const dset_masks masks = dset_current_masks();
    std::unordered_map<const dset_membership*, move_before> moves_before;
    for (int i : touched) {
        dset_membership& r = dset_membership_at(i);
        // Copied just before the states are overwritten; the sweep below compares against it.
        moves_before.emplace(&r, move_of(&r));
        dset_states_from_masks(r, masks);
    }
    const bool changed = !emptied.empty() || !touched.empty();
    if (changed) {
        objects_for_each([&](display_object& o) {
            if (o.type == obj_pntag) return 0;
            // Done for objects of untouched records and of none as well, since the deletion may
            // have emptied the hide mask, which also governs the default.
            o.flags = std::uint16_t((o.flags & ~all_hide_bits) | hide_bits_for(o, masks));
            if (!o.membership) return 0;
            auto it = moves_before.find(o.membership);
            if (it != moves_before.end() && !same_move(it->second, o.membership)) dset_rerange(o);
            return 0;
        });
    }
    for (int id : ids)
        dset_free(id);
    return changed ? views | dset_view::all : views;
}

int dset_evaluate_new(int id) {
    const dset_record* set = dset_get(id);
    // Without lines there is nothing to match, so only the manipulations are re-applied.
    if (!set || set->lines.empty()) return dset_reapply_manipulations({id}, true);
    pass().masks = dset_current_masks();
    dset_id_set only{};
    dset_ids_add(only, id);
    const int record = dset_membership_find_or_add(only);
    // The same hold as in update_sets, released after the scan. Only this one set is evaluated;
    // sets that refer to it are not evaluated again.
    ++take_record(record, pass().masks).use_count;
    const dset_eval_entry entry{id, record};
    objects_for_each([&](display_object& o) {
        dset_evaluate_element(o, entry);
        return 0;
    });
    --dset_membership_at(record).use_count;
    return dset_reapply_manipulations({id}, true);
}
