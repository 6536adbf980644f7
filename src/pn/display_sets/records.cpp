/*
 * Keeps the display-set tables and the pool of membership records in one function-local state
 * object. Lookups by id or name go through the current table, which can be swapped, while
 * dset_init_records clears the live table and makes it current again. A caller gets the record for
 * a combination of ids from dset_membership_find_or_add and hands it to dset_point_element_at,
 * which moves the use counts. A count of 0 is what frees a record for dset_membership_new to take
 * again.
 */
#include "pn/display_sets/records.hpp"

#include <algorithm>

#include "pn/model/display_object.hpp"

namespace {

// Folds the words in one after another; unsigned overflow simply wraps. Two sets with equal hashes
// still get separate entries, because the map compares the whole key.
struct id_set_hash {
    std::size_t operator()(const dset_id_set& ids) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t w : ids)
            h = (h ^ w) * 1099511628211ull;
        return std::size_t(h);
    }
};

struct records_state {
    dset_table live;
    dset_table* current = &live;
    std::deque<dset_membership> pool; // a deque keeps every record where it is while it grows
    bool pool_allocated = false;
    std::unordered_map<dset_id_set, std::vector<int>, id_set_hash> by_ids;
    dset_element_table element_table;
};

records_state& state() {
    static records_state s;
    return s;
}

void index_record(int n) {
    state().by_ids[state().pool[std::size_t(n)].ids].push_back(n);
}

// Looks the record up by its present ids, so it must run before they are overwritten. A record
// that is not in the index is left alone.
void unindex_record(int n) {
    auto& s = state();
    auto it = s.by_ids.find(s.pool[std::size_t(n)].ids);
    if (it == s.by_ids.end()) return;
    std::erase(it->second, n);
    if (it->second.empty()) s.by_ids.erase(it);
}

} // namespace

dset_table& dset_live_table() {
    return state().live;
}
dset_table& dset_table_current() {
    return *state().current;
}
void dset_table_install(dset_table* table) {
    state().current = table ? table : &state().live;
}

dset_record* dset_get(int id) {
    if (id < 0 || id > dset_id_max) return nullptr;
    return dset_table_current().slots[std::size_t(id)];
}

dset_record& dset_use_slot(int id) {
    dset_table& t = dset_table_current();
    // The slot points into the same table's pool, so a copied dset_table would still point at the
    // records of its source. The id is not checked and must lie in 0..dset_id_max.
    dset_record& r = t.pool[std::size_t(id)];
    r = dset_record{};
    r.id = std::int16_t(id);
    t.slots[std::size_t(id)] = &r;
    return r;
}

std::vector<int> dset_ids_in_use() {
    std::vector<int> ids;
    for (int id = 0; id < dset_slot_count; ++id)
        if (dset_get(id)) ids.push_back(id);
    return ids;
}

int dset_find_by_name(std::string_view name) {
    for (int id = 0; id < dset_slot_count; ++id)
        if (const dset_record* r = dset_get(id); r && r->name == name) return id;
    return -1;
}

void dset_free(int id) {
    if (id < 0 || id > dset_id_max) return;
    dset_table_current().pool[std::size_t(id)] = dset_record{};
}

void dset_free_move(int id) {
    if (dset_record* r = dset_get(id)) r->kept.reset();
}

void dset_init_records() {
    auto& s = state();
    s.live.slots.fill(nullptr);
    for (dset_record& r : s.live.pool)
        r = dset_record{};
    s.current = &s.live;
    s.pool.clear();
    s.by_ids.clear();
    s.pool_allocated = false;
    s.element_table = {};
}

int dset_membership_alloc(int n) {
    auto& s = state();
    if (s.pool_allocated) return 0;
    s.pool_allocated = true;
    s.pool.clear();
    s.by_ids.clear();
    s.pool.resize(std::size_t(std::max(n, 0)));
    return std::max(n, 0);
}

int dset_membership_new() {
    auto& s = state();
    // Taking a record counts as allocating the pool: a later dset_membership_alloc would clear
    // records already handed out, so it must do nothing.
    s.pool_allocated = true;
    for (std::size_t i = 0; i < s.pool.size(); ++i) {
        // The count is still 0 on return, so a second call before the caller raises it hands out
        // the same record.
        if (s.pool[i].use_count != 0) continue;
        unindex_record(int(i));
        s.pool[i] = dset_membership{};
        return int(i);
    }
    s.pool.emplace_back();
    return int(s.pool.size() - 1);
}

int dset_membership_find_or_add(const dset_id_set& ids) {
    auto& s = state();
    if (auto it = s.by_ids.find(ids); it != s.by_ids.end()) {
        int best = -1;
        // Records whose count fell to 0 stay indexed until they are reused, so they are passed
        // over. The lowest number is sought because a list is in the order of indexing, not of the
        // pool.
        for (int n : it->second)
            if (s.pool[std::size_t(n)].use_count != 0 && (best < 0 || n < best)) best = n;
        if (best >= 0) return best;
    }
    const int n = dset_membership_new();
    s.pool[std::size_t(n)].ids = ids;
    index_record(n);
    return n;
}

dset_membership& dset_membership_at(int index) {
    return state().pool[std::size_t(index)];
}
int dset_membership_count() {
    return int(state().pool.size());
}

void dset_membership_reindex() {
    auto& s = state();
    s.by_ids.clear();
    for (std::size_t i = 0; i < s.pool.size(); ++i)
        if (s.pool[i].use_count != 0) index_record(int(i));
}

dset_element_table& dset_element_records() {
    return state().element_table;
}

void dset_range(int id, base::Vec3f& lo, base::Vec3f& hi) {
    lo = {2.0e9f, 2.0e9f, 2.0e9f};
    hi = {-2.0e9f, -2.0e9f, -2.0e9f};
    objects_for_each([&](display_object& o) {
        if (id != 0 && !(o.membership && dset_ids_has(o.membership->ids, id))) return 0;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], o.low[k]);
            hi[k] = std::max(hi[k], o.high[k]);
        }
        return 0;
    });
}

base::Vec3f dset_transform_point(const base::Vec3f& p, const move_matrix& m) {
    return move_point(m, p);
}

display_object* dset_element_head(display_object& object) {
    return object.group && object.group->objects ? object.group->objects : &object;
}

bool dset_skips_object(const display_object& object) {
    if (object.type == obj_pntag) return true;
    return object.group && object.group->objects && object.group->objects != &object;
}

void dset_point_element_at(display_object& head, dset_membership* record) {
    auto repoint = [&](display_object& o) {
        // Counts go by object, not by element: moving an element of three objects takes 3 from the
        // old record and adds 3 to the new one. Objects already on the record must not be counted
        // again.
        if (o.membership == record) return;
        if (o.membership) --o.membership->use_count;
        if (record) ++record->use_count;
        o.membership = record;
    };
    if (head.group && head.group->objects)
        for (display_object* o = head.group->objects; o; o = o->next_of_element)
            repoint(*o);
    else
        repoint(head);
}
