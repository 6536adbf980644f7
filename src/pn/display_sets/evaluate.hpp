// Evaluation order and updates: which definitions are evaluated for which elements, in which order,
// and how membership records stay right when sets are evaluated, re-evaluated or deleted.
//
// A "display" criterion tests membership in other sets, so a set is evaluated after the sets it
// names: the references are sorted topologically and cycles are reported. Elements whose membership
// came from the display-set file are not evaluated again. Every change of membership leaves the
// records' states, the objects' hidden bits and their ranges as the masks give them.
#pragma once

#include <cstdint>
#include <vector>

struct display_object;

/// One definition being evaluated: its id and the record of that id alone, held for the pass.
struct dset_eval_entry {
    int id = 0;
    int record = 0;
};

/// The result of the topological sort: vertices (ids) each after those it depends on, and the cycles.
struct dset_tsort_result {
    std::vector<int> order;
    std::vector<std::vector<int>> cycles;
};
/// Sorts the pairs (a, b): a is needed before b. Pairs of a vertex with itself add the vertex only.
dset_tsort_result dset_tsort(const std::vector<std::pair<int, int>>& pairs);

/// The ids in use sorted by the sets they name, and the cycles among them; nothing is reported.
dset_tsort_result dset_order();
/// The ids in use in evaluation order; cycles are reported in the text window and a box.
std::vector<int> dset_check_order();
/// Whether the set stands in a cycle of sets that name each other.
bool dset_in_cycle(int id);

void dset_evaluate_element(display_object& object, const dset_eval_entry& entry);
/// Evaluates the given sets for every object (objects of files whose flag is set skipped when
/// `skip_associated`), or for the one object; the views mask.
int dset_update(const std::vector<int>& ids, bool skip_associated, display_object* object);
/// After loading: evaluates every set for the files whose association was not used.
int dset_update_all();
/// After an attribute of the element changed.
int dset_update_element(display_object& object);
/// The same for several elements at once (each counted once): the order is sorted and the
/// manipulations re-applied once for all of them. Objects without an element group are left alone.
int dset_update_elements(const std::vector<display_object*>& objects);
/// Removes the sets from every record and frees them; the caller empties the slots. Views mask.
int dset_delete(const std::vector<int>& ids);
/// Evaluates one new definition over all objects and applies its manipulations (the define form and
/// the programming interface after replacing a set).
int dset_evaluate_new(int id);
