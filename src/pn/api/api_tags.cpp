/*
 * Serves the tag requests in two layers. The api_tag functions take plain values, call the tag
 * layer and turn its answers into statuses; the block handlers below them unpack a client's block,
 * call one of those functions and pack the reply. api_fill_tag_requests ties handlers to function
 * numbers, each with a smallest block size, and the handlers dereference their fixed fields
 * without a test on the strength of that size. Variable-length parts are checked in the handler
 * itself.
 */
#include "pn/api/api_tags.hpp"

#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/tags/tag_draw.hpp"
#include "pn/tags/tag_search.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/text_window.hpp"

std::uint32_t api_tag_set_current(int number, bool show) {
    return pntag_goto(number, show ? 1 : 0) ? api_status::done : api_status::tag_not_found;
}

std::uint32_t api_tag_text(int number, std::string& text) {
    const std::string* t = pntag_get_text(number);
    if (!t) return api_status::tag_not_found;
    text = *t;
    return api_status::done;
}

std::uint32_t api_tag_get(int number, api_tag_record& out) {
    const auto info = pntag_get_info(number);
    if (!info) return api_status::tag_not_found;
    // Clears whatever the caller's record held, so an old text cannot survive when the tag has
    // none. A tag without text still answers done here, with an empty text, unlike in
    // api_tag_text. When the tag is not found, out is left untouched.
    out = {};
    out.number = number;
    out.flags = info->flags;
    out.location = info->location;
    out.display = info->display;
    out.key = info->key;
    out.size = info->size;
    if (info->text) out.text = *info->text;
    return api_status::done;
}

std::uint32_t api_tag_place(const api_tag_record& tag) {
    const std::string text = tag.text.empty() ? std::string(" ") : tag.text;
    // A new tag is shown as the current one in every view; a changed one is drawn again in them.
    const bool changed = tags_globals().by_number.count(tag.number) != 0;
    // Whether the number was known is settled above, before this call, because a tag just placed
    // could then be taken for a changed one. The result is cast straight to a status, so the tag
    // layer's values and api_status have to agree.
    const auto status =
        std::uint32_t(pntag_set(tag.number, &text, tag.flags, tag.display, tag.location, tag.key));
    if (status == api_status::done && changed) pntag_redraw_views(view_main);
    return status;
}

std::uint32_t api_tag_delete(int number) {
    if (number <= 0) return api_status::tag_not_found;
    // A tag that the user is stepping through among the found tags stays: the browse would show a
    // freed record.
    const auto it = tags_globals().by_number.find(number);
    // The found list is walked only while the user is browsing it; at other times a listed tag may
    // be deleted. Entries are compared by address with the record the index holds.
    if (it != tags_globals().by_number.end() && found_list_browsing()) {
        bool listed = false;
        found_list().for_each([&](void* entry) { listed = listed || entry == it->second.get(); });
        if (listed) return api_status::tag_not_found;
    }
    switch (pntag_delete(number, 0)) {
    // Views are redrawn only after a real deletion; the other outcomes return without drawing.
    case tag_deleted::done:
        pntag_redraw_views(view_main);
        return api_status::done;
    case tag_deleted::not_saved:
        return api_status::file_not_writable;
    case tag_deleted::declined:
    case tag_deleted::not_found:
        break;
    }
    return api_status::tag_not_found;
}

int api_tag_next_number() {
    return pntag_next_number();
}

std::vector<std::uint32_t> api_tags_find(std::string_view pattern) {
    std::vector<display_object*> found;
    pntag_search_text(pattern, found);
    // In the found list's order, through a chain of its own: the user may be stepping through the
    // found list itself while this request is served.
    found_chain chain;
    // The handles are read back from the chain, not from the vector, so the chain decides their
    // order.
    for (display_object* t : found)
        chain.add(t);
    std::vector<std::uint32_t> handles;
    handles.reserve(found.size());
    chain.for_each([&](void* entry) { handles.push_back(handle_of(static_cast<display_object*>(entry))); });
    return handles;
}

api_text_edit api_text_edit_field() {
    api_text_edit e;
    const pn::textwin_edit_text t = pn::textwin_get_edit_text();
    e.title = t.title;
    for (int r = 0; r < t.rows; ++r)
        e.rows.push_back(pn::textwin_get_row_text(r));
    return e;
}

// ---- Block handlers -----------------------------------------------------------------------------

namespace {

/// Offsets of the tag record of functions 54 and 55.
namespace tr {
// The fields adjoin from flags on: two points of 12 bytes at 12 and 24, four 16-bit key words at
// 36, then size, length and the text at 52. The same offsets serve reading and writing, so moving
// one changes both requests.
constexpr std::size_t number = 0, flags = 8, location = 12, display = 24, key = 36, size = 44, length = 48,
                      text = 52;
} // namespace tr
/// The smallest block of the requests that name a tag by number.
constexpr std::size_t tag_block_min = 12;
/// Function 17's show flag and function 23's pattern.
constexpr std::size_t show_flag = 8, pattern = 8;
/// Function 57: the title field, the length word and the rows.
constexpr std::size_t edit_rows_at = 260;

std::uint32_t get_text(const api_block& b) {
    std::string text;
    // Works because done is 0: any other status ends the request before a reply is built.
    if (const std::uint32_t s = api_tag_text(*b.i32(0), text)) return s;
    api_reply_block r(8);
    // The length leaves out the closing zero. "AB" gives 2 at offset 4, the text at 8 and a block
    // of 11 bytes.
    r.put_u32(4, std::uint32_t(text.size()));
    r.append_text(text);
    return api_reply(r.bytes());
}

std::uint32_t find_tags(const api_block& b) {
    const auto text = b.text(pattern);
    if (!text) return api_status::short_block;
    // Checked before the search runs, so an overlong pattern never reaches the tag layer.
    if (text->size() > std::size_t(tag_search_pattern_max)) return api_status::bad_search;
    const std::vector<std::uint32_t> handles = api_tags_find(*text);
    return api_reply(api_handles_reply(handles).bytes());
}

std::uint32_t get_record(const api_block& b) {
    api_tag_record t;
    if (const std::uint32_t s = api_tag_get(*b.i32(0), t)) return s;
    // Sized to end where the text begins, so that append_text lands exactly at tr::text. Appending
    // before the fixed fields were in place would break the layout only if this size were smaller.
    api_reply_block r(tr::text);
    r.put_i32(tr::flags, t.flags);
    r.put_point(tr::location, t.location);
    r.put_point(tr::display, t.display);
    for (std::size_t i = 0; i < 4; ++i)
        r.put_u16(tr::key + 2 * i, t.key[i]);
    r.put_i32(tr::size, t.size);
    r.put_i32(tr::length, std::int32_t(t.text.size()));
    r.append_text(t.text);
    return api_reply(r.bytes());
}

std::uint32_t place(const api_block& b) {
    const std::int32_t length = *b.i32(tr::length);
    // The sign is tested first, since a negative length would turn into a huge size. In a 56-byte
    // block a length of 4 just fits after offset 52, and 5 answers short_block.
    if (length < 0 || !b.holds(tr::text, std::size_t(length))) return api_status::short_block;
    api_tag_record t;
    t.number = *b.i32(tr::number);
    t.flags = *b.i32(tr::flags);
    for (std::size_t i = 0; i < 3; ++i) {
        t.location[i] = *b.i32(tr::location + 4 * i);
        t.display[i] = *b.i32(tr::display + 4 * i);
    }
    for (std::size_t i = 0; i < 4; ++i)
        t.key[i] = *b.u16(tr::key + 2 * i);
    const auto bytes = b.bytes().subspan(tr::text, std::size_t(length));
    // The bytes are copied by the given length, so a zero may sit among them until the cut below.
    // "AB", a zero and "CD" end up as "AB"; without a zero, find gives npos and min keeps the
    // whole size.
    t.text.assign(bytes.begin(), bytes.end());
    // The text ends at its first zero, as the tag file and the drawing take it.
    t.text.resize(std::min(t.text.size(), t.text.find('\0')));
    return api_tag_place(t);
}

std::uint32_t get_text_edit(const api_block&) {
    const api_text_edit e = api_text_edit_field();
    std::string rows;
    // Line feeds go between rows, not after the last: rows "A" and "B" become three bytes.
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        if (i) rows.push_back('\n');
        rows += e.rows[i];
    }
    api_reply_block r(edit_rows_at);
    r.put_name(0, e.title);
    // The length word follows the 256-byte title field, which is why the rows start at 260.
    r.put_u32(api_name_bytes, std::uint32_t(rows.size()));
    r.append_text(rows);
    return api_reply(r.bytes());
}

} // namespace

void api_fill_tag_requests() {
    // The 12-byte minimum covers both words read here, at 0 and 8. Any non-zero show word counts
    // as true.
    api_set_handler(17, tag_block_min, [](const api_block& b) {
        return api_tag_set_current(*b.i32(0), *b.i32(show_flag) != 0);
    });
    api_set_handler(20, tag_block_min, get_text);
    api_set_handler(23, tag_block_min, find_tags);
    api_set_handler(53, tag_block_min, [](const api_block& b) { return api_tag_delete(*b.i32(0)); });
    api_set_handler(54, tag_block_min, get_record);
    // 56 bytes reach past the length word at 48, so place can read its fixed fields unchecked and
    // has only the text left to test.
    api_set_handler(55, 56, place);
    api_set_handler(56, tag_block_min, [](const api_block&) {
        // The number goes at offset 0 and the other eight bytes stay zero.
        api_reply_block r(12);
        r.put_i32(0, api_tag_next_number());
        return api_reply(r.bytes());
    });
    api_set_handler(57, 0, get_text_edit);
}
