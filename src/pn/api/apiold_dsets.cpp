// Display-set functions of the polled protocol: the same services as the message protocol's
// (api_dsets.hpp), with definitions, lists and descriptions handed over in batches.

#include <cstring>

#include "pn/api/api_dsets.hpp"
#include "pn/api/apiold_batches.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/display_sets/manipulate.hpp"

namespace {

/// Statuses of this protocol's form of setting the attributes.
namespace old_status {
// Only set_attributes returns these, in place of a common api_status value.
inline constexpr std::uint16_t material_not_found = 24, no_material = 25, no_move = 26;
} // namespace old_status

/// The most definition or criteria lines, and the longest description, a request may announce;
/// beyond them it answers 47 before any batch is asked for.
constexpr std::uint32_t lines_max = 16384;
// The limit includes the closing zero, so the longest text has 1048575 characters.
constexpr std::uint32_t description_max = 1u << 20;
// A description batch covers the record from 36 up to 4076, the same bytes the definition lines
// use; the two therefore never share a batch.
constexpr std::size_t description_at = 36, description_batch = 4040;

// Statuses travel in 16 bits. 0xFFFE and 0xFFFF are taken by the batch hand-overs, so no final
// status may have those values.
std::uint16_t st(std::uint32_t status) {
    return std::uint16_t(status);
}

/// The rest of a function that only answers status.
apiold_handler answer(std::uint32_t status) {
    return [status](apiold_request&) { return st(status); };
}

/// The set a request names: by-name flag, id and name at the function's own offsets.
std::uint32_t resolve(const api_block& b, bool by_name, std::size_t id_at, std::size_t name_at, int& id) {
    // Callers treat a nonzero status as failure and return it at once; id may be used only after a
    // zero.
    api_dset_address a;
    a.id = *b.u16(id_at);
    a.by_name = by_name;
    // The name is read only when the flag asks for it. One that cannot be read becomes an empty
    // text and is left for api_dset_resolve to judge.
    if (by_name) a.name = b.name(name_at).value_or(std::string());
    return api_dset_resolve(a, id);
}

std::uint8_t byte_at(const api_block& b, std::size_t at) {
    return b.bytes()[at];
}

void put_point(apiold_request& r, std::size_t at, const std::array<std::int32_t, 3>& p) {
    for (std::size_t i = 0; i < 3; ++i)
        r.put_i32(at + 4 * i, p[i]);
}

std::array<std::int32_t, 3> point_at(const api_block& b, std::size_t at) {
    return {*b.i32(at), *b.i32(at + 4), *b.i32(at + 8)};
}

/// Handles in 4-byte slots, handed over in batches.
void put_handles(apiold_request& r, std::size_t at, std::size_t slots,
                 const std::vector<std::uint32_t>& handles) {
    // Full batches are handed over on the way and the rest stays in the record for the final
    // status. With 949 slots and 1000 handles, 949 go over first and 51 with the status.
    apiold_batch_out out(r, at, 4, slots);
    for (std::uint32_t h : handles)
        r.put_u32(out.next(), h);
}

// The box fills the bytes 16 to 39 and so ends just before the by-name flag at 40.
std::uint16_t get_range(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    if (const auto s = resolve(b, *b.i32(40) != 0, 44, 46, id)) return st(s);
    std::array<std::int32_t, 6> box{};
    if (const auto s = api_dset_range(id, box)) return st(s);
    for (std::size_t i = 0; i < 6; ++i)
        r.put_i32(16 + 4 * i, box[i]);
    return st(api_status::done);
}

/// The whole definition is taken from the client before the set changes, so a client that stops
/// answering half-way leaves the sets as they were.
apiold_handler define(apiold_request& r) {
    // Works in two stages: this part reads the lines and then the description, and the handler it
    // returns makes the change.
    const api_block& b = r.args();
    const std::uint32_t count = *b.u32(20), description_size = *b.u32(24);
    // Both sizes come from the client and are checked before they are used to reserve memory or to
    // ask for batches.
    if (count > lines_max || description_size > description_max) return answer(api_status::short_block);
    api_dset_definition d;
    d.flags = *b.u32(16);
    d.id = *b.u16(32);
    d.name = b.name(36).value_or(std::string());
    // The set's name takes the slot at 36 in the request, so the first batch has only 14 lines,
    // from 292; later batches use all 15 slots from 36. Of 20 lines, 14 come with the request and
    // 6 in the next batch.
    apiold_lines_in lines(r, 292, 14, 36, 15);
    d.lines.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        d.lines.push_back(lines.next());
    if (description_size > 0) {
        // The final false says that no part of the description lies in the request, so even its
        // first batch is asked for.
        std::string text = apiold_take_bytes(r, description_at, description_batch, description_size, false);
        // The size counts the zero that ends the description: one must lie inside it.
        const std::size_t length = strnlen(text.data(), text.size());
        // strnlen gives the full size when it meets no zero, and such a description is refused.
        if (length == text.size()) return answer(api_status::short_block);
        // Cuts off the zero and whatever follows it.
        text.resize(length);
        d.description = std::move(text);
    }
    // The definition moves into the handler, which therefore does not depend on this function's
    // locals. It is mutable because the call moves the definition on, so the handler can do its
    // work only once.
    return [d = std::move(d)](apiold_request& r) mutable {
        int views = 0;
        const std::uint32_t status = api_dset_define(std::move(d), views);
        r.put_u32(28, std::uint32_t(views));
        return st(status);
    };
}

namespace at11 {
// One layout serves functions 11 and 30. The flags at has_material and has_move are answers in the
// first, but in the second they are requests to keep what the set has.
constexpr std::size_t hide = 16, wire = 20, dim = 24, colour = 28, has_material = 32, palette = 36,
                      material = 292, move = 548, has_move = 552, distance = 556, front = 568, side = 576,
                      plan = 584, distance_ref = 592, angle_ref = 604, spare = 616, views = 624, id = 628,
                      by_name = 630, name = 631;
} // namespace at11

std::uint16_t get_attributes(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    // Here the by-name flag is a single byte behind the 16-bit id, not a four-byte integer as in
    // get_range.
    if (const auto s = resolve(b, byte_at(b, at11::by_name) != 0, at11::id, at11::name, id)) return st(s);
    api_dset_attributes a;
    if (const auto s = api_dset_get_attributes(id, a)) return st(s);
    if (!a.has_move) {
        // This protocol gives a set without a move no reference points either.
        a.distance = {}, a.distance_ref = {}, a.angle_ref = {};
        a.front = a.side = a.plan = 0;
    }
    r.put_i32(at11::hide, a.hide);
    r.put_i32(at11::wire, a.wire);
    r.put_i32(at11::dim, a.dim);
    r.put_i32(at11::colour, a.colour);
    r.put_i32(at11::has_material, a.has_material);
    r.put_name(at11::palette, a.palette);
    r.put_name(at11::material, a.material);
    r.put_i32(at11::move, a.move);
    r.put_i32(at11::has_move, a.has_move);
    put_point(r, at11::distance, a.distance);
    r.put_f64(at11::front, a.front);
    r.put_f64(at11::side, a.side);
    r.put_f64(at11::plan, a.plan);
    put_point(r, at11::distance_ref, a.distance_ref);
    put_point(r, at11::angle_ref, a.angle_ref);
    // Zeroed so that the client does not get back whatever it had left in these eight bytes.
    r.put_u32(at11::spare, 0);
    r.put_u32(at11::spare + 4, 0);
    return st(api_status::done);
}

std::uint16_t set_attributes(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    if (const auto s = resolve(b, byte_at(b, at11::by_name) != 0, at11::id, at11::name, id)) return st(s);
    api_dset_attributes a;
    a.hide = *b.i32(at11::hide) != 0;
    a.wire = *b.i32(at11::wire) != 0;
    a.dim = *b.i32(at11::dim) != 0;
    a.colour = *b.i32(at11::colour) != 0;
    a.keep_material = *b.i32(at11::has_material) != 0;
    a.palette = b.name(at11::palette).value_or(std::string());
    a.material = b.name(at11::material).value_or(std::string());
    a.move = *b.i32(at11::move) != 0;
    a.keep_move = *b.i32(at11::has_move) != 0;
    a.distance = point_at(b, at11::distance);
    a.front = *b.f64(at11::front);
    a.side = *b.f64(at11::side);
    a.plan = *b.f64(at11::plan);
    a.distance_ref = point_at(b, at11::distance_ref);
    a.angle_ref = point_at(b, at11::angle_ref);
    // Starts as ok, so that the switch below answers done when the service reports no problem.
    int views = 0, why = dset_manip_status::ok;
    api_dset_set_attributes(id, a, views, &why);
    // The number of views is written before the status is chosen, so it goes out with the special
    // statuses too.
    r.put_u32(at11::views, std::uint32_t(views));
    switch (why) {
    case dset_manip_status::no_material:
        return old_status::no_material;
    case dset_manip_status::no_move:
        return old_status::no_move;
    case dset_manip_status::material_not_found:
        return old_status::material_not_found;
    default:
        return st(api_status::done);
    }
}

std::uint16_t get_elements(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    if (const auto s = resolve(b, byte_at(b, 22) != 0, 20, 24, id)) return st(s);
    std::vector<std::uint32_t> handles;
    if (const auto s = api_dset_elements(id, (byte_at(b, 23) & 1u) != 0, handles)) return st(s);
    // This is the count of the whole list, not of one batch. Written before the first hand-over,
    // it lets the client know how many handles to expect.
    r.put_u32(16, std::uint32_t(handles.size()));
    // 949 slots of four bytes from 280 end at 4076.
    put_handles(r, 280, 949, handles);
    return st(api_status::done);
}

std::uint16_t delete_set(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    // The name starts at 23, directly behind the flag; in get_elements the byte at 23 holds flags
    // and the name starts at 24.
    if (const auto s = resolve(b, byte_at(b, 22) != 0, 20, 23, id)) return st(s);
    int views = 0;
    const auto status = api_dset_delete(id, views);
    r.put_u32(16, std::uint32_t(views));
    return st(status);
}

// Sends the two sizes with the first batch, then the lines, then the description. The client needs
// the sizes to tell where the lines end and whether a description follows.
std::uint16_t get_definition(apiold_request& r) {
    const api_block& b = r.args();
    int id = 0;
    if (const auto s = resolve(b, *b.i32(16) != 0, 32, 36, id)) return st(s);
    api_dset_definition_text t;
    if (const auto s = api_dset_get_definition(id, t)) return st(s);
    r.put_u32(20, std::uint32_t(t.lines.size()));
    // The size counts the closing zero, so an empty description gives 1 and a missing one 0.
    r.put_u32(24, t.description ? std::uint32_t(t.description->size() + 1) : 0);
    apiold_batch_out lines(r, 36, api_name_bytes, 15);
    for (const std::string& line : t.lines)
        r.put_name(lines.next(), line);
    if (!t.description) return st(api_status::done);
    // Lines still in the record must go out before the description overwrites their slots. A
    // definition without lines skips this, so no empty batch is sent.
    if (lines.used() > 0) lines.hand_over();
    // The description with its zero, in batches; the last goes with the final status.
    const std::string& text = *t.description;
    const std::size_t size = text.size() + 1;
    for (std::size_t from = 0; from < size; from += description_batch) {
        // Handed over before each batch but the first, not after each one, so the last batch is
        // still in the record when the function returns its status.
        if (from > 0) r.hand_over(apiold_status::batch_out);
        const std::size_t n = std::min(description_batch, size - from);
        // The clearing supplies the closing zero, as only characters are copied below.
        r.clear(description_at, description_batch);
        // The zero can fall into a batch of its own: 4040 characters make a size of 4041, the
        // first batch takes all characters and the second copies none and is just the cleared
        // area.
        const std::size_t chars = from < text.size() ? std::min(n, text.size() - from) : 0;
        r.put_bytes(description_at,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data() + from), chars));
    }
    return st(api_status::done);
}

apiold_handler find_elements(apiold_request& r) {
    const api_block& b = r.args();
    const std::uint32_t count = *b.u32(20);
    // Checked before the reserve and before any batch is asked for.
    if (count > lines_max) return answer(api_status::short_block);
    // No name comes before the criteria, so the first batch has the same 15 slots from 36 as the
    // later ones.
    apiold_lines_in in(r, 36, 15, 36, 15);
    std::vector<std::string> criteria;
    criteria.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        criteria.push_back(in.next());
    // The search runs only once all criteria are in. They are held by value because the handler
    // outlives this function's locals.
    return [criteria = std::move(criteria), whole = (*b.u32(16) & 1u) != 0](apiold_request& r) {
        std::vector<std::uint32_t> handles;
        if (const auto s = api_find_elements(whole, criteria, handles)) return st(s);
        r.put_u32(24, std::uint32_t(handles.size()));
        put_handles(r, 36, 1010, handles);
        return st(api_status::done);
    };
}

} // namespace

// A function that takes batches of input is registered as a reader, which collects the input and
// returns the handler to run; the others are plain handlers, even when their output goes over in
// batches.
void apiold_fill_dset_functions() {
    apiold_set_handler(9, get_range);
    apiold_set_reader(10, define);
    apiold_set_handler(11, get_attributes);
    apiold_set_handler(12, get_elements);
    apiold_set_handler(28, delete_set);
    apiold_set_handler(29, get_definition);
    apiold_set_handler(30, set_attributes);
    apiold_set_handler(31, [](apiold_request& r) {
        const api_manip_defaults d = api_dset_get_defaults();
        r.put_u32(16, d.hide);
        r.put_u32(20, d.wire);
        r.put_u32(24, d.dim);
        return st(api_status::done);
    });
    apiold_set_handler(32, [](apiold_request& r) {
        const api_block& b = r.args();
        int views = 0;
        // Each flag counts as set for any value but 0; the number of views goes back at 28, behind
        // the three flags.
        api_dset_set_defaults({*b.u32(16) != 0, *b.u32(20) != 0, *b.u32(24) != 0}, views);
        r.put_u32(28, std::uint32_t(views));
        return st(api_status::done);
    });
    apiold_set_reader(33, find_elements);
    apiold_set_handler(34, [](apiold_request& r) {
        std::string name;
        if (const auto s = api_dset_name(*r.args().u16(20), name)) return st(s);
        r.put_name(23, name);
        return st(api_status::done);
    });
    apiold_set_handler(35, [](apiold_request& r) {
        int id = 0;
        if (const auto s = api_dset_id(r.args().name(23).value_or(std::string()), id)) return st(s);
        r.put_i32(20, id);
        return st(api_status::done);
    });
}
