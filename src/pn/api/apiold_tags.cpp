// Tag functions of the polled protocol: the same services as the message protocol's
// (api_tags.hpp); this protocol finds tags by number where the other gives handles.

#include <cstring>

#include "pn/api/api_tags.hpp"
#include "pn/api/apiold_batches.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/model/handles.hpp"
#include "pn/tags/tags.hpp"

namespace {

/// The longest pattern function 23 takes; a longer one is refused.
constexpr std::size_t pattern_max = 253;
constexpr std::size_t pattern_at = 28, text_at = 28, text_batch = 4048;

std::uint16_t st(std::uint32_t status) {
    return std::uint16_t(status);
}

std::uint16_t get_tag(apiold_request& r) {
    std::string text;
    if (const auto s = api_tag_text(*r.args().i32(16), text)) return st(s);
    r.put_u32(24, std::uint32_t(text.size()));
    // The text without its zero, in batches; the last goes with the final status.
    for (std::size_t from = 0; from < text.size(); from += text_batch) {
        if (from > 0) r.hand_over(apiold_status::batch_out);
        const std::size_t n = std::min(text_batch, text.size() - from);
        r.put_bytes(text_at, std::span(reinterpret_cast<const std::uint8_t*>(text.data() + from), n));
    }
    return st(api_status::done);
}

std::uint16_t find_tags(apiold_request& r) {
    const auto field = r.args().bytes().subspan(pattern_at, pattern_max + 1);
    const std::size_t length = strnlen(reinterpret_cast<const char*>(field.data()), field.size());
    if (length > pattern_max) return st(api_status::short_block);
    const std::string pattern(reinterpret_cast<const char*>(field.data()), length);
    const std::vector<std::uint32_t> handles = api_tags_find(pattern);
    r.put_u32(16, std::uint32_t(handles.size()));
    apiold_batch_out out(r, 284, 4, 948);
    for (std::uint32_t h : handles) {
        const display_object* tag = object_of_handle(h);
        r.put_i32(out.next(), tag ? pntag_get_number(*static_cast<const pntag_record*>(tag)) : 0);
    }
    return st(api_status::done);
}

} // namespace

void apiold_fill_tag_functions() {
    apiold_set_handler(17, [](apiold_request& r) {
        return st(api_tag_set_current(*r.args().i32(16), *r.args().i32(24) != 0));
    });
    apiold_set_handler(20, get_tag);
    apiold_set_handler(23, find_tags);
}
