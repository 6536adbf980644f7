/*
 * Answers client requests about display sets: defining, reading, changing and deleting them, and
 * finding or labelling elements. The work is in two layers. The api_ functions take and return
 * plain values and answer with a status; the block handlers below them decode the client's bytes,
 * call those functions and pack the reply. Handlers that act on an existing set mostly pass
 * through with_set, which turns an id or a name into an id first. A status other than done ends a
 * request before a reply is built. Functions that define, alter, delete or relabel keep a
 * dset_unattended object alive for their whole run. The table at the end ties function numbers to
 * handlers.
 */
#include "pn/api/api_dsets.hpp"

#include <algorithm>

#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/file_forms.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/display_sets/search.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/labels.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"

namespace {

// Both limits belong to the range.
bool id_in_range(int id) {
    return id >= api_dset_id_min && id <= api_dset_id_max;
}

/// Hands out the lines in turn, as the display-set parser reads them.
std::function<bool(std::string&)> lines_source(const std::vector<std::string>& lines) {
    // The vector is captured by reference and the position by value, so the lines must outlive the
    // returned function, and a copy of it reads on from its own position. With two lines the calls
    // answer true, true and then false, and the false call leaves the caller's string as it was.
    return [&lines, at = std::size_t(0)](std::string& line) mutable {
        if (at >= lines.size()) return false;
        line = lines[at++];
        return true;
    };
}

std::array<std::int32_t, 3> point_out(const base::Vec3f& p) {
    std::array<std::int32_t, 3> v{};
    api_point_out({p.x, p.y, p.z}, v[0], v[1], v[2]);
    return v;
}

// The result is narrowed to float, which carries 24 significant bits against the 31 of a client
// coordinate, so a large value need not come back from point_out exactly as it went in.
base::Vec3f point_in(const std::array<std::int32_t, 3>& p) {
    const base::Vec3 v = api_point_in(p[0], p[1], p[2]);
    return {float(v.x), float(v.y), float(v.z)};
}

/// The handles of a chain's entries in its walk order, the found list's order.
std::vector<std::uint32_t> handles_of(const found_chain& chain) {
    // The chain stores untyped entries, so the cast holds only for chains filled with display
    // objects; both callers pass a chain they have just filled themselves.
    std::vector<std::uint32_t> handles;
    handles.reserve(std::size_t(chain.count()));
    chain.for_each([&](void* entry) { handles.push_back(handle_of(static_cast<display_object*>(entry))); });
    return handles;
}

} // namespace

// Negative answers of the lookup are folded into 0, which leaves 0 as the one value for "no such
// set". Callers rely on this when they test the id as a condition.
int api_find_dset(std::string_view name) {
    return std::max(0, dset_find_by_name(name));
}

// An unknown name and an unusable id give different statuses. The id is written on failure too: 0
// after an unknown name, the client's own number after a bad id, so it means something only when
// the status is done.
std::uint32_t api_dset_resolve(const api_dset_address& address, int& id) {
    if (address.by_name) {
        id = api_find_dset(address.name);
        return id ? api_status::done : api_status::dset_not_found;
    }
    id = address.id;
    if (!id_in_range(id) || !dset_get(id)) return api_status::bad_dset_id;
    return api_status::done;
}

// Checks for collisions, parses the lines, then stores the set. The definition is taken by value
// so that its name can be moved out. On bad_search the set may still have been stored, because
// parse errors and cycles are reported only after the store.
std::uint32_t api_dset_define(api_dset_definition d, int& views) {
    const dset_unattended unattended;
    views = 0;
    if (!id_in_range(d.id)) return api_status::bad_dset_id;
    if (d.name.empty()) return api_status::dset_not_found;
    // This is 0 when the name is free, otherwise the id of the set that bears it. If set 5 is
    // called A, then defining A as 5 needs the redefine flag, while defining A as 7 needs the
    // replace flag.
    const int same = api_find_dset(d.name);
    const bool id_used = dset_get(d.id) != nullptr;
    if (same == d.id) {
        if (!(d.flags & api_define_flag::redefine)) return api_status::dset_exists;
    } else {
        // The replace flag covers both collisions, the used id and the name borne by another set.
        // When both occur without it, the id is the one reported. The redefine flag has no effect
        // in this branch.
        const bool may_replace = (d.flags & api_define_flag::replace) != 0;
        if (id_used && !may_replace) return api_status::id_taken;
        if (same != 0 && !may_replace) return api_status::name_taken;
    }
    dset_definition stored;
    stored.id = d.id;
    stored.name = std::move(d.name);
    // A definition without a description stores an empty one, even over a set that had a text.
    // api_dset_get_definition turns the empty text back into an absent one.
    stored.description = d.description.value_or(std::string());
    // A description line that would end it in the display-set file would lose the set there.
    if (!dset_description_allowed(stored.description)) return api_status::bad_search;
    // A line that does not parse does not stop the store. The result is kept for the final status,
    // so the caller learns of it although the set now exists.
    const bool all_parsed = dset_parse_lines(lines_source(d.lines), stored.lines, stored.name);
    // The set keeps the material of the set that had its id.
    if (const dset_record* old = dset_get(d.id)) stored.material = old->material;
    // The old material has to be copied before this call, which may replace the record it came
    // from. The cycle test has to come after it, since it asks by id about the set as stored. A
    // negative answer is a failure and is not passed on as a views value.
    views = dset_store_definition(std::move(stored));
    if (views < 0) {
        views = 0;
        return api_status::bad_search;
    }
    // Sets that name each other are stored as they are; the text window lists the cycle.
    return all_parsed && !dset_in_cycle(d.id) ? api_status::done : api_status::bad_search;
}

// The id is not checked here; the block handler has resolved it by then. The box is left untouched
// when the range is empty.
std::uint32_t api_dset_range(int id, std::array<std::int32_t, 6>& box) {
    base::Vec3f lo, hi;
    dset_range(id, lo, hi);
    // An empty range shows as a high x below the low x. The negated form also catches a NaN, which
    // a plain hi.x < lo.x would let through. Equal values pass, so a set that is flat in x still
    // has a range.
    if (!(hi.x >= lo.x)) return api_status::empty_range;
    const auto low = point_out(lo), high = point_out(hi);
    // The low corner comes first, then the high one, and the reply keeps this order.
    box = {low[0], low[1], low[2], high[0], high[1], high[2]};
    return api_status::done;
}

// A set with a stored move answers with its own distances, angles and reference points. A set
// without one gets the centre of its range as both reference points, while distance and angles
// keep the initial values of the cleared struct.
std::uint32_t api_dset_get_attributes(int id, api_dset_attributes& out) {
    const dset_record* set = dset_get(id);
    if (!id_in_range(id) || !set) return api_status::bad_dset_id;
    out = {};
    out.hide = set->hide;
    out.wire = set->wire;
    out.dim = set->dim;
    out.colour = set->colour_flag;
    out.move = set->move;
    out.has_material = set->material.has_value();
    out.has_move = set->has_move != 0;
    if (set->material) {
        out.palette = set->material->palette_name;
        out.material = set->material->name;
    }
    if (set->has_move) {
        // The deltas are lengths, not positions, so they are converted one by one with api_coord
        // and not as a point.
        out.distance = {api_coord(set->dist_delta.x), api_coord(set->dist_delta.y),
                        api_coord(set->dist_delta.z)};
        // The angles sit as x side, y front, z plan. api_dset_set_attributes fills its request in
        // the same order, and the two must change together. The block has its own order, with
        // front before side.
        out.side = set->ang_delta.x;
        out.front = set->ang_delta.y;
        out.plan = set->ang_delta.z;
        out.distance_ref = point_out(set->dist_ref_pnt);
        out.angle_ref = point_out(set->ang_ref_pnt);
        return api_status::done;
    }
    base::Vec3f lo, hi;
    dset_range(id, lo, hi);
    // A set with an empty range borrows the range of id 0, so that there is still a centre to
    // offer.
    if (!(hi.x >= lo.x)) dset_range(0, lo, hi);
    // The centre is taken in design coordinates, each (low + high) / 2 truncated.
    const auto low = point_out(lo), high = point_out(hi);
    // The sum is made in 64 bits because two valid coordinates can exceed 32: 2000000000 and
    // 2100000000 add up to 4100000000, and the half, 2050000000, fits again. Truncation goes
    // towards zero, so -5 and 2 give -1, not -2.
    for (std::size_t i = 0; i < 3; ++i)
        out.distance_ref[i] = std::int32_t((std::int64_t(low[i]) + high[i]) / 2);
    out.angle_ref = out.distance_ref;
    return api_status::done;
}

// Builds one manipulation request from the attributes and lets dset_set_manipulation accept or
// refuse it. A refusal reaches the client as a single status; the precise answer goes to `why`,
// which may be null and is not written when the id is bad.
std::uint32_t api_dset_set_attributes(int id, const api_dset_attributes& in, int& views, int* why) {
    const dset_unattended unattended;
    views = 0;
    if (!id_in_range(id) || !dset_get(id)) return api_status::bad_dset_id;
    dset_manip_request q;
    // One byte is kept back for the terminator of a name field: with fields of 256 bytes, a name
    // of 300 characters is cut to 255.
    q.palette = in.palette.substr(0, api_name_bytes - 1);
    q.material = in.material.substr(0, api_name_bytes - 1);
    q.dist_delta = {float(in.distance[0]), float(in.distance[1]), float(in.distance[2])};
    q.angles = {float(in.side), float(in.front), float(in.plan)};
    q.dist_ref_pnt = point_in(in.distance_ref);
    q.ang_ref_pnt = point_in(in.angle_ref);
    q.h = in.hide;
    q.w = in.wire;
    q.d = in.dim;
    q.c = in.colour;
    q.m = in.move;
    // The handler of function 30 sets neither keep flag, so requests that come as blocks run with
    // the defaults of api_dset_attributes.
    q.keep_material = in.keep_material;
    q.keep_move = in.keep_move;
    const int answer = dset_set_manipulation(id, q, views);
    if (why) *why = answer;
    if (answer != dset_manip_status::ok) {
        views = 0;
        return api_status::manipulation_refused;
    }
    return api_status::done;
}

// Walks all display objects and collects those whose membership lists the id. An id that no object
// carries gives an empty list and the status done.
std::uint32_t api_dset_elements(int id, bool all_objects, std::vector<std::uint32_t>& handles) {
    // A chain of its own, not the found list: the user may be stepping through that one in the
    // position form while this request is served, and emptying it would free what the form shows.
    found_chain found;
    objects_for_each([&](display_object& o) {
        // Objects without a membership record are passed over before its ids are read.
        if (!o.membership || !dset_ids_has(o.membership->ids, id)) return 0;
        // Unless all objects are wanted, an element is represented by the first object of its
        // group. For a group A, B, C that lies wholly in the set, only A is listed. Objects
        // without a group, or whose group has no first object, are kept.
        if (!all_objects && o.group && o.group->objects && o.group->objects != &o) return 0;
        found.add(&o);
        return 0;
    });
    handles = handles_of(found);
    return api_status::done;
}

std::uint32_t api_dset_delete(int id, int& views) {
    const dset_unattended unattended;
    views = 0;
    if (!id_in_range(id) || !dset_get(id)) return api_status::bad_dset_id;
    views = dset_delete_chosen({id});
    return api_status::done;
}

std::uint32_t api_dset_get_definition(int id, api_dset_definition_text& out) {
    const dset_record* set = dset_get(id);
    if (!id_in_range(id) || !set) return api_status::bad_dset_id;
    out = {};
    // The lines are taken by reference so that each text can be moved out. One trailing newline is
    // dropped, because the reply gives each line a field of its own.
    for (std::string& line : dset_lines_to_text(set->lines)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out.lines.push_back(std::move(line));
    }
    if (!set->description.empty()) out.description = set->description;
    return api_status::done;
}

// The settings are integers and any nonzero one counts as on. The setter writes back 1 or 0, so a
// stored 2 that is read and set again becomes 1.
api_manip_defaults api_dset_get_defaults() {
    const dset_manip_settings& s = dset_settings();
    return {s.default_hide != 0, s.default_wire != 0, s.default_dim != 0};
}

void api_dset_set_defaults(const api_manip_defaults& d, int& views) {
    const dset_unattended unattended;
    views = 0;
    dset_set_default_manipulation(d.hide ? 1 : 0, d.wire ? 1 : 0, d.dim ? 1 : 0, views);
}

std::uint32_t api_dset_name(int id, std::string& name) {
    const dset_record* set = dset_get(id);
    if (!id_in_range(id) || !set) return api_status::bad_dset_id;
    name = set->name;
    return api_status::done;
}

std::uint32_t api_dset_id(std::string_view name, int& id) {
    id = api_find_dset(name);
    return id ? api_status::done : api_status::dset_not_found;
}

void api_dset_update_all() {
    const dset_unattended unattended;
    // The answer is a bit mask in which bit n stands for view n: 5 updates views 0 and 2. View
    // numbers must therefore stay below the number of bits in an int.
    const int views = dset_update_all();
    for (int n = 0; n < view_count(); ++n)
        if (views & (1 << n)) view_update(view_at(n));
}

std::uint32_t api_find_elements(bool whole_elements, const std::vector<std::string>& criteria,
                                std::vector<std::uint32_t>& handles) {
    const dset_unattended unattended;
    found_chain found; // not the found list, which a browse of the user's may be showing
    // Cleared before the search, so a caller that gets bad_search holds an empty list and not the
    // handles of an earlier call.
    handles.clear();
    if (!object_search(whole_elements, lines_source(criteria), found)) return api_status::bad_search;
    handles = handles_of(found);
    return api_status::done;
}

// Accepts an object without a group, or one whose group is intact: the group has a first object
// and every object in its chain points back to it. If A, B and C are chained but C names another
// group, the handle is refused, even when it is the handle of A.
bool api_label_target_ok(std::uint32_t handle) {
    display_object* object = object_of_handle(handle);
    if (!object) return false;
    if (!object->group) return true;
    if (!object->group->objects) return false;
    for (display_object* o = object->group->objects; o; o = o->next_of_element)
        if (o->group != object->group) return false;
    return true;
}

// Handles that fail the target test, and objects whose label was not set, are skipped without a
// word; the status is done in either case. Views stay 0 under the no_update flag even though
// labels have changed.
std::uint32_t api_set_elements_label(const std::vector<std::uint32_t>& handles, std::uint32_t flags,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& value, int& views) {
    const dset_unattended unattended;
    views = 0;
    const bool create = (flags & api_label_flag::add_missing) != 0;
    std::vector<display_object*> changed;
    for (std::uint32_t h : handles) {
        if (!api_label_target_ok(h)) continue;
        // The reference relies on the target test above, which has already refused handles without
        // an object.
        display_object& object = *object_of_handle(h);
        // An absent text is passed as a null pointer and so stays distinct from an empty one.
        if (!label_set_attribute(object, name ? name->c_str() : nullptr, value ? value->c_str() : nullptr,
                                 create))
            continue;
        changed.push_back(&object);
    }
    // One pass for every changed element: the order is sorted and the manipulations re-applied once.
    if (!(flags & api_label_flag::no_update)) views = dset_update_elements(changed);
    return api_status::done;
}

// ---- Block handlers -----------------------------------------------------------------------------

namespace {

/// Offsets of the blocks.
namespace db {
// The name field of 256 bytes starts at 4, which makes the addressing 260 bytes long. The by-name
// word at 2 is 16 bits wide and so overlaps the all-objects byte at 3.
constexpr std::size_t id = 0, by_name = 2, all_objects = 3, name = 4, addressing = 260;
/// Function 10.
constexpr std::size_t define_flags = 2, has_description = 260, line_count = 264, lines = 268;
/// Function 30: the attribute block after the addressing and an unused word.
constexpr std::size_t attributes = 264;
/// Function 33.
constexpr std::size_t search_flags = 0, criteria_count = 4, criteria = 8;
/// Function 77.
constexpr std::size_t handle_count = 0, label_flags = 4, has_label_name = 8, has_label_value = 12,
                      handles = 16;
} // namespace db

/// Offsets of the attribute block.
namespace ab {
// The two names take 256 bytes each, points 12 and angles 8. The last point ends at 592, and the
// block is 600 long. Function 30 places it at 264, which gives the 864 bytes of its registration.
constexpr std::size_t hide = 0, wire = 4, dim = 8, colour = 12, palette = 16, material = 272, move = 528,
                      distance = 532, front = 544, side = 552, plan = 560, distance_ref = 568,
                      angle_ref = 580, size = 600;
} // namespace ab

constexpr std::size_t line_bytes = api_name_bytes;

/// The addressing of a block; `whole_word` tests the whole 16-bit by-name word, not its low byte.
std::optional<api_dset_address> read_address(const api_block& b, bool whole_word = false) {
    const auto id = b.u16(db::id);
    const auto flag = b.u16(db::by_name);
    if (!id || !flag) return std::nullopt;
    api_dset_address a;
    a.id = *id;
    // The low byte alone is the flag, because function 12 keeps its all-objects flag in the high
    // one. By-name 0 with all-objects 1 reads as 0x0100: masked, it means by id; as a whole word
    // it would send the request to the name field.
    a.by_name = whole_word ? *flag != 0 : (*flag & 0xFFu) != 0;
    // The name is read only when it is used, so a request by id may leave anything in that field.
    if (a.by_name) {
        auto name = b.name(db::name);
        if (!name) return std::nullopt;
        a.name = std::move(*name);
    }
    return a;
}

/// Runs the request on the set the block names; a block whose name does not end inside it is short.
template <typename Fn> std::uint32_t with_set(const api_block& b, Fn fn, bool whole_word = false) {
    const auto address = read_address(b, whole_word);
    if (!address) return api_status::short_block;
    int id = 0;
    // Counts on done being 0: any other status is returned as it stands and fn is not run.
    if (const std::uint32_t s = api_dset_resolve(*address, id)) return s;
    return fn(id);
}

/// `count` fields of 256 bytes from `at`, checked against the block.
std::optional<std::vector<std::string>> read_lines(const api_block& b, std::size_t at, std::uint32_t count) {
    // The product is made in 64 bits: 16777216 lines of 256 bytes are 2^32, which 32 bits would
    // turn into 0 and let pass. The check has to precede the reserve and the dereferenced reads,
    // so that a false count neither claims memory nor reads past the block.
    if (!b.holds(at, std::uint64_t(count) * line_bytes)) return std::nullopt;
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        lines.push_back(*b.name(at + std::size_t(i) * line_bytes));
    return lines;
}

std::uint32_t send_word(std::uint32_t v) {
    api_reply_block r(4);
    r.put_u32(0, v);
    return api_reply(r.bytes());
}

std::uint32_t send_handles(const std::vector<std::uint32_t>& handles) {
    return api_reply(api_handles_reply(handles).bytes());
}

// Reads without checking, so the caller's block must be known to reach 12 bytes past `at`.
std::array<std::int32_t, 3> read_point(const api_block& b, std::size_t at) {
    return {*b.i32(at), *b.i32(at + 4), *b.i32(at + 8)};
}

std::uint32_t define(const api_block& b) {
    api_dset_definition d;
    d.id = *b.u16(db::id);
    d.flags = *b.u16(db::define_flags);
    auto name = b.name(db::name);
    const auto count = b.u32(db::line_count);
    if (!name || !count) return api_status::short_block;
    d.name = std::move(*name);
    auto lines = read_lines(b, db::lines, *count);
    if (!lines) return api_status::short_block;
    d.lines = std::move(*lines);
    if (*b.u32(db::has_description) != 0) {
        // The description starts right behind the last line field: with two lines at 268 + 512 =
        // 780. Its place depends on the count, so it can be read only after read_lines has
        // confirmed that the fields fit.
        d.description = b.text(db::lines + std::size_t(*count) * line_bytes);
        if (!d.description) return api_status::short_block;
    }
    int views = 0;
    if (const std::uint32_t s = api_dset_define(std::move(d), views)) return s;
    return send_word(std::uint32_t(views));
}

std::uint32_t get_range(const api_block& b) {
    return with_set(b, [](int id) {
        std::array<std::int32_t, 6> box{};
        if (const std::uint32_t s = api_dset_range(id, box)) return s;
        api_reply_block r(24);
        for (std::size_t i = 0; i < 6; ++i)
            r.put_i32(4 * i, box[i]);
        return api_reply(r.bytes());
    });
}

std::uint32_t get_attributes(const api_block& b) {
    return with_set(b, [](int id) {
        api_dset_attributes a;
        if (const std::uint32_t s = api_dset_get_attributes(id, a)) return s;
        // Whether the set has a material or a move of its own is not part of this block;
        // has_material and has_move serve direct callers of api_dset_get_attributes.
        api_reply_block r(ab::size);
        r.put_i32(ab::hide, a.hide);
        r.put_i32(ab::wire, a.wire);
        r.put_i32(ab::dim, a.dim);
        r.put_i32(ab::colour, a.colour);
        r.put_name(ab::palette, a.palette);
        r.put_name(ab::material, a.material);
        r.put_i32(ab::move, a.move);
        r.put_point(ab::distance, a.distance);
        r.put_f64(ab::front, a.front);
        r.put_f64(ab::side, a.side);
        r.put_f64(ab::plan, a.plan);
        r.put_point(ab::distance_ref, a.distance_ref);
        r.put_point(ab::angle_ref, a.angle_ref);
        return api_reply(r.bytes());
    });
}

// The fields are read before the set is looked up, so a block with a bad name field answers
// short_block even if its set does not exist. The plain dereferences count on the registered 864
// bytes.
std::uint32_t set_attributes(const api_block& b) {
    const std::size_t at = db::attributes;
    auto palette = b.name(at + ab::palette);
    auto material = b.name(at + ab::material);
    if (!palette || !material) return api_status::short_block;
    api_dset_attributes a;
    a.hide = *b.i32(at + ab::hide) != 0;
    a.wire = *b.i32(at + ab::wire) != 0;
    a.dim = *b.i32(at + ab::dim) != 0;
    a.colour = *b.i32(at + ab::colour) != 0;
    a.move = *b.i32(at + ab::move) != 0;
    a.palette = std::move(*palette);
    a.material = std::move(*material);
    a.distance = read_point(b, at + ab::distance);
    a.front = *b.f64(at + ab::front);
    a.side = *b.f64(at + ab::side);
    a.plan = *b.f64(at + ab::plan);
    a.distance_ref = read_point(b, at + ab::distance_ref);
    a.angle_ref = read_point(b, at + ab::angle_ref);
    // The attributes can be captured by reference because with_set runs the function before it
    // returns. The final true makes the whole by-name word count here, as this block has no
    // all-objects byte.
    return with_set(
        b,
        [&a](int id) {
            int views = 0;
            if (const std::uint32_t s = api_dset_set_attributes(id, a, views)) return s;
            return send_word(std::uint32_t(views));
        },
        true);
}

std::uint32_t get_elements(const api_block& b) {
    // Only the lowest bit of the byte counts, so 1 and 3 ask for all objects and 2 does not.
    const bool all_objects = (*b.bytes().subspan(db::all_objects, 1).data() & 1u) != 0;
    return with_set(b, [all_objects](int id) {
        std::vector<std::uint32_t> handles;
        if (const std::uint32_t s = api_dset_elements(id, all_objects, handles)) return s;
        return send_handles(handles);
    });
}

std::uint32_t delete_set(const api_block& b) {
    return with_set(b, [](int id) {
        int views = 0;
        if (const std::uint32_t s = api_dset_delete(id, views)) return s;
        return send_word(std::uint32_t(views));
    });
}

std::uint32_t get_definition(const api_block& b) {
    return with_set(b, [](int id) {
        api_dset_definition_text t;
        if (const std::uint32_t s = api_dset_get_definition(id, t)) return s;
        const std::size_t lines_at = 8;
        // The reply holds the line count at 0, a word for the description at 4 and the line fields
        // from 8: two lines make 520 bytes before any description.
        api_reply_block r(lines_at + line_bytes * t.lines.size());
        r.put_u32(0, std::uint32_t(t.lines.size()));
        for (std::size_t i = 0; i < t.lines.size(); ++i)
            r.put_name(lines_at + line_bytes * i, t.lines[i]);
        // The text is appended behind the line fields, and the value append_text returns goes into
        // word 4. Without a description that word is not written.
        if (t.description) r.put_u32(4, std::uint32_t(r.append_text(*t.description)));
        return api_reply(r.bytes());
    });
}

std::uint32_t set_defaults(const api_block& b) {
    int views = 0;
    api_dset_set_defaults({*b.u32(0) != 0, *b.u32(4) != 0, *b.u32(8) != 0}, views);
    return send_word(std::uint32_t(views));
}

std::uint32_t find_elements(const api_block& b) {
    const bool whole = (*b.u32(db::search_flags) & 1u) != 0;
    auto criteria = read_lines(b, db::criteria, *b.u32(db::criteria_count));
    if (!criteria) return api_status::short_block;
    std::vector<std::uint32_t> handles;
    if (const std::uint32_t s = api_find_elements(whole, *criteria, handles)) return s;
    return send_handles(handles);
}

std::uint32_t set_elements_label(const api_block& b) {
    const std::uint32_t n = *b.u32(db::handle_count);
    // Made in 64 bits, since 0x40000000 handles of 4 bytes would come to 0 in 32. It must stand
    // before the vector, whose size is the client's number.
    if (!b.holds(db::handles, std::uint64_t(n) * 4)) return api_status::short_block;
    std::vector<std::uint32_t> handles(n);
    for (std::uint32_t i = 0; i < n; ++i)
        handles[i] = *b.u32(db::handles + 4 * std::size_t(i));
    // The two optional texts follow the handles: with three handles they start at 16 + 12 = 28.
    // The flags in the block tell which of them are present.
    const auto texts = api_read_two_texts(b, *b.i32(db::has_label_name) != 0,
                                          *b.i32(db::has_label_value) != 0, db::handles + 4 * std::size_t(n));
    if (!texts.ok) return api_status::short_block;
    int views = 0;
    // The status is dropped because api_set_elements_label answers done on every path; the client
    // learns the outcome from views.
    api_set_elements_label(handles, *b.u32(db::label_flags), texts.first, texts.second, views);
    return send_word(std::uint32_t(views));
}

} // namespace

// The second argument is the block size a handler counts on, and fixed fields below it are
// dereferenced without a test. It has to grow along with the offsets: 524 is 268 plus one line,
// 264 is 8 plus one criterion, 20 is 16 plus one handle.
void api_fill_dset_requests() {
    api_set_handler(9, db::addressing, get_range);
    api_set_handler(10, 524, define);
    api_set_handler(11, db::addressing, get_attributes);
    api_set_handler(12, db::addressing, get_elements);
    api_set_handler(28, db::addressing, delete_set);
    api_set_handler(29, db::addressing, get_definition);
    api_set_handler(30, 864, set_attributes);
    api_set_handler(31, 0, [](const api_block&) {
        const api_manip_defaults d = api_dset_get_defaults();
        api_reply_block r(16);
        r.put_u32(0, d.hide);
        r.put_u32(4, d.wire);
        r.put_u32(8, d.dim);
        return api_reply(r.bytes());
    });
    api_set_handler(32, 16, set_defaults);
    api_set_handler(33, 264, find_elements);
    api_set_handler(34, 4, [](const api_block& b) {
        std::string name;
        if (const std::uint32_t s = api_dset_name(*b.u16(0), name)) return s;
        api_reply_block r(api_name_bytes);
        r.put_name(0, name);
        return api_reply(r.bytes());
    });
    api_set_handler(35, api_name_bytes, [](const api_block& b) {
        const auto name = b.name(0);
        if (!name) return api_status::short_block;
        int id = 0;
        if (const std::uint32_t s = api_dset_id(*name, id)) return s;
        return send_word(std::uint32_t(id));
    });
    api_set_handler(77, 20, set_elements_label);
    // Takes nothing from the block and answers with the bare status, without a reply block.
    api_set_handler(78, 0, [](const api_block&) {
        api_dset_update_all();
        return api_status::done;
    });
}
