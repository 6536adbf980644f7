// Annotation requests: client programs place texts and images in the main view, let the user pick
// one, and delete them.
//
// The blocks of the two placing requests carry the client's own addresses of the texts, pixels and
// group name, all inside the block it sent. They are relocated by one difference, which maps the
// first record's text to the first byte after the records, modulo 2^32; every relocated address,
// and all that lies behind it, must then lie inside the block, or the request answers status 47 and
// places nothing.

#include <optional>
#include <vector>

#include "pn/api/annotations.hpp"
#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/model/handles.hpp"
#include "pn/ui/view_input.hpp"

namespace {

/// Statuses of these requests.
constexpr std::uint32_t status_group_missing = 48;

constexpr std::size_t text_record_bytes = 44;
constexpr std::size_t image_record_bytes = 52;
constexpr std::size_t records_offset = 8;
/// Function 70's flag: the annotation is not erased from the view.
constexpr std::uint32_t delete_flag_keep_picture = 0x1;

/// Client addresses turned into offsets of the block.
struct relocation {
    std::uint32_t difference = 0;
    std::uint64_t offset(std::uint32_t address) const { return std::uint32_t(address + difference); }
};

/// The records of a placing request, when the count fits the block.
std::optional<std::uint32_t> record_count(const api_block& b, std::size_t record_bytes) {
    const auto n = b.u32(0);
    if (!n) return std::nullopt;
    const std::uint64_t end = records_offset + std::uint64_t(*n) * record_bytes;
    if (end > b.size()) return std::nullopt;
    return *n;
}

std::optional<std::string> text_at(const api_block& b, const relocation& r, std::uint32_t address) {
    const std::uint64_t at = r.offset(address);
    if (at >= b.size()) return std::nullopt;
    return b.text(std::size_t(at));
}

base::Vec3 point_at(const api_block& b, std::size_t offset) {
    return api_point_in(*b.i32(offset), *b.i32(offset + 4), *b.i32(offset + 8));
}

std::uint32_t reply_handles(std::uint32_t n, const std::vector<annotation*>& placed) {
    api_reply_block reply(4 + 4 * std::size_t(n));
    reply.put_u32(0, n);
    for (std::size_t i = 0; i < placed.size(); ++i)
        reply.put_u32(4 + 4 * i, handle_of(placed[i]));
    return api_reply(reply.bytes());
}

/// Reads the group name and the records' specifications; nullopt when anything lies outside.
struct placing {
    std::string group;
    std::vector<annotation_spec> specs;
};

std::optional<placing> read_text_records(const api_block& b) {
    const auto n = record_count(b, text_record_bytes);
    if (!n) return std::nullopt;
    placing p;
    if (*n == 0) return p;
    const std::size_t after = records_offset + std::size_t(*n) * text_record_bytes;
    relocation r{std::uint32_t(after - *b.u32(records_offset))};
    const auto group = text_at(b, r, *b.u32(4));
    if (!group) return std::nullopt;
    p.group = *group;
    p.specs.reserve(*n);
    for (std::uint32_t i = 0; i < *n; ++i) {
        const std::size_t at = records_offset + std::size_t(i) * text_record_bytes;
        annotation_spec s;
        const auto text = text_at(b, r, *b.u32(at));
        if (!text) return std::nullopt;
        s.text = *text;
        s.anchor = point_at(b, at + 4);
        s.target = point_at(b, at + 16);
        s.flags = *b.u32(at + 28);
        s.background = *b.u32(at + 32);
        s.leader_colour = *b.u32(at + 36);
        s.text_colour = *b.u32(at + 40);
        p.specs.push_back(std::move(s));
    }
    return p;
}

std::optional<placing> read_image_records(const api_block& b) {
    const auto n = record_count(b, image_record_bytes);
    if (!n) return std::nullopt;
    placing p;
    if (*n == 0) return p;
    const std::size_t after = records_offset + std::size_t(*n) * image_record_bytes;
    relocation r{std::uint32_t(after - *b.u32(records_offset + 12))};
    const auto group = text_at(b, r, *b.u32(4));
    if (!group) return std::nullopt;
    p.group = *group;
    p.specs.reserve(*n);
    std::size_t pixel_bytes = 0;
    for (std::uint32_t i = 0; i < *n; ++i) {
        const std::size_t at = records_offset + std::size_t(i) * image_record_bytes;
        annotation_spec s;
        s.is_image = true;
        const auto text = text_at(b, r, *b.u32(at + 12));
        if (!text) return std::nullopt;
        s.text = *text;
        s.width = *b.i32(at + 4);
        s.height = *b.i32(at + 8);
        // An image of no size or beyond the limit cannot be made (handle 0); one that claims more
        // pixels than the block holds is a malformed block.
        if (s.width > 0 && s.height > 0 && s.width <= annotation_image_max &&
            s.height <= annotation_image_max) {
            const std::uint64_t bytes = std::uint64_t(s.width) * std::uint64_t(s.height) * 4;
            const std::uint64_t from = r.offset(*b.u32(at));
            if (!b.holds(std::size_t(from), std::size_t(bytes))) return std::nullopt;
            // Records may share their pixels: the copies stay within what one request may make, and
            // an image past that is left without pixels, so that it cannot be made.
            if (bytes <= annotation_request_bytes_max - pixel_bytes) {
                const auto pixels = b.bytes().subspan(std::size_t(from), std::size_t(bytes));
                s.pixels.assign(pixels.begin(), pixels.end());
                pixel_bytes += s.pixels.size();
            }
        }
        s.anchor = point_at(b, at + 16);
        s.target = point_at(b, at + 28);
        s.flags = *b.u32(at + 40);
        s.background = *b.u32(at + 44);
        s.leader_colour = *b.u32(at + 48);
        p.specs.push_back(std::move(s));
    }
    return p;
}

/// Functions 67 and 68: the records read whole first, so that a malformed block places nothing.
template <std::optional<placing> (*read)(const api_block&)> std::uint32_t place(const api_block& b) {
    const auto p = read(b);
    if (!p) return api_status::short_block;
    const auto placed = p->specs.empty() ? std::vector<annotation*>{} : annotation_place(p->group, p->specs);
    return reply_handles(std::uint32_t(p->specs.size()), placed);
}

std::uint32_t locate_annotation(const api_block& b) {
    const auto group = b.text(8);
    if (!group) return api_status::short_block;
    const std::size_t prompt_at = 8 + group->size() + 1;
    std::string prompt;
    if (prompt_at < b.size()) {
        const auto text = b.text(prompt_at);
        if (!text) return api_status::short_block;
        prompt = *text;
    }
    annotation* located = nullptr;
    if (api_user_waiting()) return api_status::busy;
    {
        const api_user_wait_scope waiting;
        const pn::keyin_line_loan line;
        if (annotation_locate(*group, prompt, located) != 0) return status_group_missing;
    }
    api_reply_block reply(20);
    reply.put_u32(12, handle_of(located));
    return api_reply(reply.bytes());
}

std::uint32_t delete_annotation(const api_block& b) {
    const auto group = b.text(12);
    if (!group) return api_status::short_block;
    const bool erase = (*b.u32(4) & delete_flag_keep_picture) == 0;
    if (*b.u32(8) != 0)
        return annotation_delete_group(*group, erase) == 0 ? api_status::done : status_group_missing;
    annotation* a = annotation_of_handle(*b.u32(0));
    if (!a) return api_status::bad_handle;
    switch (annotation_delete(*group, a, erase)) {
    case 0:
        return api_status::done;
    case 1:
        return status_group_missing;
    default:
        return api_status::bad_handle;
    }
}

} // namespace

void api_fill_annotation_requests() {
    api_set_handler(67, 52, place<read_text_records>);
    api_set_handler(68, 60, place<read_image_records>);
    api_set_handler(69, 12, locate_annotation);
    api_set_handler(70, 16, delete_annotation);
}
