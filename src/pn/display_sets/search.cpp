/*
 * Searches the objects for those matching a list of criteria lines, and stores new set
 * definitions. A search parses its criteria first and then tests element heads, collecting the
 * matches in a chain. Storing checks the definition, removes the sets it replaces, fills the slot,
 * resolves names and then evaluates; each of these steps relies on the one before it.
 */
#include "pn/display_sets/search.hpp"

#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/found_list.hpp"

int dset_search_objects(const dset_lines& lines, bool whole_elements, found_chain& into) {
    into.clear();
    int found = 0;
    objects_for_each([&](display_object& o) {
        if ((o.flags & object_flag::bad) || dset_skips_object(o)) return 0;
        if (!dset_eval_definition(o, lines)) return 0;
        into.add(&o);
        ++found;
        // Further objects join on the strength of their head, without being tested themselves. An
        // element with a head and three more objects, one of them bad, adds three entries to the
        // chain but counts once in the result.
        if (whole_elements && o.group && o.group->objects == &o)
            for (display_object* next = o.next_of_element; next; next = next->next_of_element)
                if (!(next->flags & object_flag::bad)) into.add(next);
        return 0;
    });
    return found;
}

int dset_search_objects(const dset_lines& lines, bool whole_elements) {
    return dset_search_objects(lines, whole_elements, found_list());
}

bool object_search(bool whole_elements, const std::function<bool(std::string&)>& line_source) {
    return object_search(whole_elements, line_source, found_list());
}

bool object_search(bool whole_elements, const std::function<bool(std::string&)>& line_source,
                   found_chain& into) {
    dset_lines lines;
    // Parsing ends before the chain is touched, so a bad criterion leaves the earlier result
    // standing.
    if (!dset_parse_search_criteria(line_source, lines)) return false;
    dset_search_objects(lines, whole_elements, into);
    return true;
}

int dset_define(dset_definition d) {
    if (d.lines.empty()) return -1;
    return dset_store_definition(std::move(d));
}

int dset_store_definition(dset_definition d) {
    if (d.id < 1 || d.id > dset_id_max || d.name.empty()) return -1;
    // A description line that would end the description in the file would lose the set.
    if (!dset_description_allowed(d.description)) return -1;
    const int same = dset_find_by_name(d.name);
    // Lines of every set go back to text while the old sets still exist, since deleting or
    // renumbering a set would leave resolved references behind. They are resolved again once the
    // new set is in its slot.
    for (int id : dset_ids_in_use())
        for (dset_line& l : dset_get(id)->lines)
            dset_display_line_to_text(l);
    for (dset_line& l : d.lines)
        dset_display_line_to_text(l);

    std::vector<int> replaced;
    // The set of the same name comes first and so is the one that hands over its flags. Storing id
    // 7 under a name held by set 3, with 7 also in use, gives {3, 7} and keeps the values of set
    // 3.
    if (same > 0) replaced.push_back(same);
    if (dset_get(d.id) && d.id != same) replaced.push_back(d.id);
    std::optional<dset_record> kept;
    int views = 0;
    if (!replaced.empty()) {
        // This has to be a copy, as the deletion and dset_use_slot may clear the very record it is
        // taken from.
        kept = *dset_get(replaced.front());
        views |= dset_delete(replaced);
        for (int id : replaced)
            dset_table_current().slots[std::size_t(id)] = nullptr;
    }
    dset_record& r = dset_use_slot(d.id);
    if (kept) {
        // The new definition keeps the flags and move values of the set it replaces.
        r.hide = kept->hide;
        r.wire = kept->wire;
        r.dim = kept->dim;
        r.colour_flag = kept->colour_flag;
        r.move = kept->move;
        r.has_move = kept->has_move;
        r.dist_delta = kept->dist_delta;
        r.ang_delta = kept->ang_delta;
        r.dist_ref_pnt = kept->dist_ref_pnt;
        r.ang_ref_pnt = kept->ang_ref_pnt;
        r.kept_flag_text = kept->kept_flag_text;
    }
    r.name = std::move(d.name);
    r.description = std::move(d.description);
    r.material = std::move(d.material);
    if (r.material)
        r.colour = dset_material_colour_word(r.material->values.color);
    else
        r.colour_flag = false;
    r.lines = std::move(d.lines);
    for (int n = 0; n < file_count(); ++n)
        if (const file_entry* e = file_table_entry(n); e && e->registered)
            dset_resolve_lines(r.lines, false, e->name);
    dset_resolve_lines(r.lines, true, {});
    for (int id : dset_ids_in_use())
        dset_resolve_display_lines(dset_get(id)->lines);
    views |= dset_evaluate_new(r.id);
    dset_check_order();
    return views;
}
