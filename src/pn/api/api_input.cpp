// User input and highlighting requests: a typed line, a located element or a 3-D point asked of
// the user in the viewer's own windows, and highlights, lines and boxes drawn for the user.

#include <array>

#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/overlay.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/message_strip.hpp"

namespace {

constexpr const char* locate_legend = "Left button to locate, Right button to exit";
/// The colour of lines drawn for a client.
constexpr std::uint32_t client_line_colour = 0xFFFFFF;
/// Function 62's flag: the start point is the depth step's reference.
constexpr std::uint32_t point_flag_use_start = 0x8;

void prompt_field(const std::string& text) {
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, text);
}

std::string translated(const char* text) {
    return std::string(pn::translate(text));
}

/// The request that waits for the user.
struct user_wait_state {
    bool active = false;
    std::uint64_t connection = 0; ///< its client's; 0 for one without a connection
    bool broken_off = false;      ///< its wait was told to end
};

user_wait_state& user_wait() {
    static user_wait_state w;
    return w;
}

/// Typed keys stay away from the key-in line while the user answers with the mouse.
struct keys_off_scope {
    keys_off_scope() { pn::keyin_keys_off(); }
    ~keys_off_scope() { pn::keyin_keys_on(); }
};

std::uint32_t get_keyin(const api_block& b) {
    if (api_user_waiting()) return api_status::busy;
    const auto texts = api_read_two_texts(b, *b.i32(0) != 0, *b.i32(4) != 0, 8);
    if (!texts.ok) return api_status::short_block;
    const api_keyin in = api_get_keyin(texts.first, texts.second ? *texts.second : std::string());
    api_reply_block r(4 + api_name_bytes);
    r.put_i32(0, in.cancel);
    r.put_name(4, in.text);
    return api_reply(r.bytes());
}

std::uint32_t locate_element(const api_block& b) {
    const auto prompt = b.name(0);
    if (!prompt) return api_status::short_block;
    if (api_user_waiting()) return api_status::busy;
    const bool object_only = (*b.u32(256) & 1u) != 0;
    locate_result found;
    {
        api_user_wait_scope waiting;
        const pn::keyin_line_loan line;
        keys_off_scope keys;
        prompt_field(*prompt);
        found = locate_accept_loop(translated(locate_legend), false, !object_only);
        prompt_field(" ");
    }
    api_reply_block r(20);
    if (found.element) {
        std::int32_t x = 0, y = 0, z = 0;
        api_point_out(found.point, x, y, z);
        r.put_i32(0, x);
        r.put_i32(4, y);
        r.put_i32(8, z);
        r.put_u32(12, handle_of(found.element));
    }
    return api_reply(r.bytes());
}

/// Functions 6 and 62: a 3-D point, with the element located during the input.
std::uint32_t point_request(const std::string& prompt, const base::Vec3* reference, unsigned flags,
                            bool with_element) {
    if (api_user_waiting()) return api_status::busy;
    const api_point in = api_ask_point(prompt, pn::field_legend, reference, flags);
    api_reply_block r(20);
    r.put_i32(0, in.point[0]);
    r.put_i32(4, in.point[1]);
    r.put_i32(8, in.point[2]);
    if (with_element) r.put_u32(12, handle_of(in.element));
    r.put_i32(16, in.cancel);
    return api_reply(r.bytes());
}

/// Calls fn for every existing view of the mask.
template <typename Fn> void for_views(std::uint32_t mask, Fn fn) {
    for (int n = 0; n < view_count(); ++n)
        if (mask & (1u << n)) fn(view_at(n));
}

std::uint32_t highlight_element(const api_block& b) {
    return api_highlight_element(object_of_handle(*b.u32(0)), *b.u32(4), *b.u32(8));
}

/// The twelve edges of the box with corners a and b.
void draw_box(view_record& v, const base::Vec3f& a, const base::Vec3f& c) {
    const std::array<base::Vec3f, 8> k{{{a.x, a.y, a.z},
                                        {c.x, a.y, a.z},
                                        {c.x, c.y, a.z},
                                        {a.x, c.y, a.z},
                                        {a.x, a.y, c.z},
                                        {c.x, a.y, c.z},
                                        {c.x, c.y, c.z},
                                        {a.x, c.y, c.z}}};
    const std::array<base::Vec3f, 5> bottom{k[0], k[1], k[2], k[3], k[0]};
    const std::array<base::Vec3f, 5> top{k[4], k[5], k[6], k[7], k[4]};
    overlay_polyline(v, bottom, client_line_colour);
    overlay_polyline(v, top, client_line_colour);
    for (int i = 0; i < 4; ++i) {
        const std::array<base::Vec3f, 2> side{k[std::size_t(i)], k[std::size_t(i) + 4]};
        overlay_polyline(v, side, client_line_colour);
    }
}

std::uint32_t draw_line(const api_block& b) {
    const std::uint32_t mask = *b.u32(28);
    if (!api_mask_has_view(mask)) return api_status::no_view_in_mask;
    const base::Vec3 p = api_point_in(*b.i32(0), *b.i32(4), *b.i32(8));
    const base::Vec3 q = api_point_in(*b.i32(12), *b.i32(16), *b.i32(20));
    const base::Vec3f a{float(p.x), float(p.y), float(p.z)}, c{float(q.x), float(q.y), float(q.z)};
    const bool box = *b.i32(24) == 1;
    for_views(mask, [&](view_record& v) {
        pn::view_draw_lock(v);
        highlight_begin(v);
        if (box) {
            draw_box(v, a, c);
        } else {
            const std::array<base::Vec3f, 2> line{a, c};
            overlay_polyline(v, line, client_line_colour);
        }
        pn::view_draw_unlock(v);
    });
    return api_status::done;
}

} // namespace

api_user_wait_scope::api_user_wait_scope() {
    user_wait() = {true, api_serving_connection(), false};
}

api_user_wait_scope::~api_user_wait_scope() {
    user_wait() = {};
}

bool api_user_waiting() {
    return user_wait().active;
}

bool api_serve_before_blocking() {
    // A wait whose client has gone ends before anything else is served: what waits is served
    // after it, in its own turn, not answered busy. A wait without a connection is one of the
    // polled protocol's.
    user_wait_state& w = user_wait();
    if (w.active && !w.broken_off &&
        (w.connection != 0 ? !api_client_present(w.connection) : apiold_client_gone())) {
        w.broken_off = true;
        pn::view_input_break_off();
        return false;
    }
    // The polled protocol is served by the main loop only: while a client's request waits for the
    // user, what waits in its record is answered busy, as this protocol's are.
    if (w.active && w.connection != 0) apiold_answer_busy();
    // The client may go from here on, and another come: its request waits for the next round,
    // which ends this wait first.
    api_serve_pending(w.active ? w.connection : 0);
    // One that came while the others were served is served on the caller's next round.
    return !api_request_waiting();
}

api_keyin api_get_keyin(const std::optional<std::string>& keyin_prompt, const std::string& field_text) {
    const api_user_wait_scope waiting;
    const pn::keyin_line_loan line;
    prompt_field(field_text);
    const pn::view_input in = pn::get_view_input(keyin_prompt ? keyin_prompt->c_str() : nullptr, true);
    prompt_field("");
    return {in.button | in.abort, in.in_view() ? std::string() : in.line};
}

api_point api_ask_point(const std::string& prompt, int legend_field, const base::Vec3* reference,
                        unsigned flags) {
    point_input in;
    {
        const api_user_wait_scope waiting;
        const pn::keyin_line_loan line;
        keys_off_scope keys;
        prompt_field(prompt);
        pn::msg_field_set(legend_field, winsys::justify_left, translated(locate_legend));
        in = point_input_3d(reference, flags);
        prompt_field(" ");
        pn::msg_field_set(legend_field, winsys::justify_left, " ");
    }
    api_point out;
    out.cancel = in.reset | in.abort;
    if (out.cancel == 0) api_point_out(in.point, out.point[0], out.point[1], out.point[2]);
    out.element = in.element;
    return out;
}

std::uint32_t api_highlight_element(display_object* object, std::uint32_t mask, std::uint32_t flags) {
    if (!object) return api_status::bad_handle;
    if (!api_mask_has_view(mask)) return api_status::no_view_in_mask;
    const bool object_only = (flags & 1u) != 0;
    for_views(mask, [](view_record& v) { highlight_begin(v); });
    display_object* first = object;
    if (!object_only && object->group && object->group->objects) first = object->group->objects;
    if (flags & 2u) object_describe(*first, 1);
    for_views(mask, [&](view_record& v) {
        for (display_object* o = first; o; o = object_only ? nullptr : o->next_of_element)
            highlight_object(*o, v);
    });
    return api_status::done;
}

std::uint32_t api_unhighlight(std::uint32_t mask) {
    if (!api_mask_has_view(mask)) return api_status::no_view_in_mask;
    for_views(mask, [](view_record& v) { highlight_end(v); });
    return api_status::done;
}

void api_fill_input_requests() {
    api_set_handler(4, 8, get_keyin);
    api_set_handler(5, 260, locate_element);
    api_set_handler(6, 260, [](const api_block& b) {
        const auto prompt = b.name(0);
        if (!prompt) return api_status::short_block;
        return point_request(*prompt, nullptr, point_flag::describe_in_text, false);
    });
    api_set_handler(62, 272, [](const api_block& b) {
        const auto prompt = b.name(0);
        if (!prompt) return api_status::short_block;
        const std::uint32_t flags = *b.u32(268);
        const base::Vec3 start = api_point_in(*b.i32(256), *b.i32(260), *b.i32(264));
        return point_request(*prompt, (flags & point_flag_use_start) ? &start : nullptr, flags, true);
    });
    api_set_handler(21, 12, highlight_element);
    api_set_handler(26, 4, [](const api_block& b) { return api_unhighlight(*b.u32(0)); });
    api_set_handler(65, 36, draw_line);
    api_set_handler(66, 36, draw_line);
}
