// The functions of the polled protocol. Each does what its namesake of the message protocol does
// (api_services.hpp), with its arguments and results at fixed offsets of the shared record and
// long results handed over in batches.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pn/api/api_groups.hpp"
#include "pn/api/api_services.hpp"
#include "pn/api/apiold_batches.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/locating.hpp"
#include "pn/views/point_input.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/windows.hpp"

namespace {

/// Statuses of this protocol's own forms of the functions.
namespace old_status {
// In this protocol ambient and brightness have a status each, where the message protocol answers
// bad_cone_angle for both.
inline constexpr std::uint16_t bad_ambient = 7;
inline constexpr std::uint16_t bad_brightness = 8;
inline constexpr std::uint16_t bad_screen_distance = 27;
} // namespace old_status

constexpr const char* locate_legend = "Data button to locate, Reset to exit";
/// Function 18 takes the client's recall mask from this version on; older clients recall all.
constexpr std::uint16_t recall_mask_version = 3;
// All bits set, so no part of the saved view is masked out.
constexpr std::int32_t recall_all = -1;
/// Function 19 from clients of version 1: always a plain snapshot that may overwrite.
constexpr std::uint16_t plain_snapshot_version = 1;
constexpr std::uint32_t plain_snapshot_flags = 0x1;
/// Function 5's flags: bit 0 the object alone, bit 1 describe it in the text window.
constexpr std::uint32_t locate_object_only = 0x1, locate_describe = 0x2;
/// The longest text function 16 takes, in bytes.
constexpr std::uint32_t print_text_max = 1u << 20;
// The title's slot runs from 30 to 285, so the text starts at 286; a batch ends at 4070.
constexpr std::size_t print_text_at = 286, print_text_batch = 3784;
constexpr std::size_t version_area_bytes = 40;
// A slot holds a 256-byte name followed by a 256-byte value.
constexpr std::size_t attribute_slot_bytes = 512;

// Final statuses must stay clear of 0xFFFE and 0xFFFF, which announce batches.
std::uint16_t st(std::uint32_t status) {
    return std::uint16_t(status);
}

/// The record's name field, or an empty text.
std::string name_at(const api_block& b, std::size_t offset) {
    return b.name(offset).value_or(std::string());
}

void put_point(apiold_request& r, std::size_t at, const std::array<std::int32_t, 3>& p) {
    for (std::size_t i = 0; i < 3; ++i)
        r.put_i32(at + 4 * i, p[i]);
}

void put_box(apiold_request& r, std::size_t at, const std::array<std::int32_t, 6>& v) {
    for (std::size_t i = 0; i < 6; ++i)
        r.put_i32(at + 4 * i, v[i]);
}

// ---- Views ----------------------------------------------------------------------------------------

namespace gv {
// Functions 1 and 2 use the same offsets. The plan and elevation views use screen_dist at 40,
// where the message protocol has a width.
constexpr std::size_t view = 16, target = 24, screen_dist = 40, eye = 48, near_clip = 60, far_clip = 64,
                      shaded = 68, double_buffer = 72, tags = 76, cone = 80, sun_horizontal = 88,
                      sun_vertical = 96, ambient = 104, brightness = 112;
} // namespace gv

// Reads the view through vw_capture, as the message protocol does, but writes the results into the
// shared record at the gv offsets.
std::uint16_t get_view(apiold_request& r) {
    const std::int32_t n = *r.args().i32(gv::view);
    if (!api_view_exists(n)) return st(api_status::bad_view);
    saved_view v;
    vw_capture(v, n, false);
    put_point(r, gv::target, {v.center_x, v.center_y, v.center_z});
    if (n != view_main) {
        // Taken from the live view record rather than from the capture, and set_view writes it
        // back to the same field.
        r.put_f64(gv::screen_dist, view_at(n).screen_dist);
        return st(api_status::done);
    }
    put_point(r, gv::eye, {v.eye_x, v.eye_y, v.eye_z});
    r.put_i32(gv::near_clip, v.near_clip);
    r.put_i32(gv::far_clip, v.far_clip);
    r.put_i32(gv::shaded, v.view_shaded);
    // Double buffering comes from the state shared by all views, so it is not in the captured
    // view.
    r.put_i32(gv::double_buffer, render_frame().double_buffered);
    r.put_i32(gv::tags, v.tags_displayed);
    r.put_f64(gv::cone, v.persp_angle);
    r.put_f64(gv::sun_horizontal, v.sun_horiz_angle);
    r.put_f64(gv::sun_vertical, v.sun_vert_angle);
    r.put_f64(gv::ambient, v.ambient);
    r.put_f64(gv::brightness, v.brightness);
    return st(api_status::done);
}

/// Everything is checked before anything changes: a refused request leaves the view, the tag
/// display, double buffering and the motion mode as they were.
std::uint16_t set_view(apiold_request& r) {
    const api_block& b = r.args();
    const std::int32_t n = *b.i32(gv::view);
    if (!api_view_exists(n)) return st(api_status::bad_view);
    const std::array<std::int32_t, 3> target{*b.i32(gv::target), *b.i32(gv::target + 4),
                                             *b.i32(gv::target + 8)};
    // Converted once for the checks and changes below, while the integers in target remain for the
    // comparisons with the eye and the captured centre.
    const base::Vec3 target_in = api_point_in(target[0], target[1], target[2]);
    // The record keeps the points without the origin, as the older clients expect to find them.
    auto origin_out = [&](std::size_t at, const base::Vec3& p) {
        r.put_i32(at, api_coord(p.x)), r.put_i32(at + 4, api_coord(p.y)), r.put_i32(at + 8, api_coord(p.z));
    };
    if (n != view_main) {
        const double distance = *b.f64(gv::screen_dist);
        // Zero, negative values and values that are not numbers fail the first test; infinity
        // needs the second.
        if (!(distance > 0) || !std::isfinite(distance)) return old_status::bad_screen_distance;
        // The record is written only now, after the last refusal for these views, so a refused
        // request also gets its own target back unchanged.
        origin_out(gv::target, target_in);
        view_record& v = view_at(n);
        // Starts from the present target so that one axis can stay: the plan view takes x and y
        // and keeps its z, the elevation view takes x and z and keeps its y. A request for (1, 2,
        // 3) on a plan view whose target has z = 9 gives (1, 2, 9).
        base::Vec3 moved = v.target;
        moved.x = target_in.x;
        if (n != view_elevation) moved.y = target_in.y;
        if (n != view_plan) moved.z = target_in.z;
        // The eye moves with the target, so the view keeps its direction.
        v.eye = v.eye + (moved - v.target);
        // Set after the eye, whose shift is measured from the old target.
        v.target = moved;
        v.screen_dist = distance;
        view_update(v);
        return st(api_status::done);
    }
    const std::array<std::int32_t, 3> eye{*b.i32(gv::eye), *b.i32(gv::eye + 4), *b.i32(gv::eye + 8)};
    // Compares the integers as sent, before any conversion could round them.
    if (eye == target) return st(api_status::eye_is_target);
    const double cone = *b.f64(gv::cone), ambient = *b.f64(gv::ambient), brightness = *b.f64(gv::brightness);
    // The tests are written as negated ranges so that a value that is not a number is refused as
    // well.
    if (!(cone >= saved_view_cone_min && cone <= saved_view_cone_max)) return st(api_status::bad_cone_angle);
    if (!(ambient >= api_ambient_min && ambient <= api_ambient_max)) return old_status::bad_ambient;
    if (!(brightness >= api_brightness_min && brightness <= api_brightness_max))
        return old_status::bad_brightness;
    if (!api_sun_angles_ok(*b.f64(gv::sun_horizontal), *b.f64(gv::sun_vertical)))
        return st(api_status::bad_cone_angle);
    // All checks are done; from here on the record, the motion mode and the view may change.
    origin_out(gv::target, target_in);
    origin_out(gv::eye, api_point_in(eye[0], eye[1], eye[2]));

    saved_view v;
    // Fields this record does not carry, such as the stereo settings, the display quality and the
    // background, keep their present values through the capture.
    vw_capture(v, n, false);
    const bool target_moved = v.center_x != target[0] || v.center_y != target[1] || v.center_z != target[2];
    const int mode = motion_mode_globals().motion_mode;
    // Either of the two encircle modes is ended when the target moves; with the same target it
    // goes on. The bit test finds them even when other mode bits are set.
    if (target_moved && (mode & (motion_mode_encircle | motion_mode_encircle_pick))) motion_mode_reset();
    v.center_x = target[0], v.center_y = target[1], v.center_z = target[2];
    v.eye_x = eye[0], v.eye_y = eye[1], v.eye_z = eye[2];
    v.near_clip = *b.i32(gv::near_clip);
    v.far_clip = *b.i32(gv::far_clip);
    v.view_shaded = *b.i32(gv::shaded) != 0;
    v.tags_displayed = *b.i32(gv::tags) != 0;
    v.persp_angle = float(cone);
    v.sun_horiz_angle = float(*b.f64(gv::sun_horizontal));
    v.sun_vert_angle = float(*b.f64(gv::sun_vertical));
    v.ambient = float(ambient);
    v.brightness = float(brightness);
    // Stored as 0 or 1 before the view is applied, so the redraw that follows already uses it.
    render_frame().double_buffered = *b.i32(gv::double_buffer) != 0 ? 1 : 0;
    // This protocol has no field to suppress the redraw, hence the fixed true.
    api_apply_view(v, n, true);
    return st(api_status::done);
}

std::uint16_t fit_view(apiold_request& r) {
    const api_block& b = r.args();
    const base::Vec3 low = api_point_in(*b.i32(16), *b.i32(20), *b.i32(24));
    const base::Vec3 high = api_point_in(*b.i32(28), *b.i32(32), *b.i32(36));
    // The view number is an unsigned 16-bit field, so a client's -1 arrives as 65535 and
    // api_fit_view refuses it as a view that does not exist.
    return st(api_fit_view(*b.u16(44), low, high, (*b.u32(40) & 1u) != 0));
}

std::uint16_t recall_view(apiold_request& r) {
    const api_block& b = r.args();
    // Older clients do not fill the field at 24, so it is not read for them.
    const std::int32_t mask = r.version() >= recall_mask_version ? *b.i32(24) : recall_all;
    std::optional<std::string> view, group;
    // The flags at 28 and 32 separate a name that was not given from an empty one; only the former
    // leaves the optional empty.
    if (*b.i32(28) != 0) view = name_at(b, 36);
    if (*b.i32(32) != 0) group = name_at(b, 292);
    return st(api_recall_view(*b.i32(16), mask, view, group));
}

std::uint16_t set_view_window(apiold_request& r) {
    const api_block& b = r.args();
    const std::int32_t n = *b.i32(16);
    const std::uint32_t status = api_set_view_window(n, *b.i32(20), *b.i32(24), *b.i32(28), *b.i32(32));
    // Redrawn only after success, since the number may name no view when the request was refused.
    if (status == api_status::done) view_update(view_at(n));
    return st(status);
}

std::uint16_t get_view_window(apiold_request& r) {
    const std::int32_t n = *r.args().i32(16);
    if (!api_view_exists(n)) return st(api_status::bad_view);
    const view_record& v = view_at(n);
    // Metric 2 goes out twice, at 36 and at 40, and the twelve bytes behind it are zeroed, so the
    // client finds nothing left over there.
    int metrics[7] = {};
    winsys::Query_frame_metrics(metrics);
    r.put_i32(20, v.win_x);
    r.put_i32(24, v.win_y);
    r.put_i32(28, v.width);
    r.put_i32(32, v.height);
    r.put_i32(36, metrics[2]);
    r.put_i32(40, metrics[2]);
    r.clear(44, 12);
    return st(api_status::done);
}

std::uint16_t get_view_groups(apiold_request& r) {
    const std::vector<std::string> names = api_view_groups(*r.args().u32(20));
    // The full number of groups goes out with the first batch; the names follow, 15 to a batch.
    // There is no limit from the client as in the message protocol.
    r.put_u32(16, std::uint32_t(names.size()));
    apiold_batch_out out(r, 24, api_name_bytes, 15);
    for (const std::string& name : names)
        r.put_name(out.next(), name);
    return st(api_status::done);
}

// Sends two lists one after the other, all names and then all frames, in the same order, so the
// client pairs them by position.
std::uint16_t get_group_views(apiold_request& r) {
    const auto views = api_group_views(name_at(r.args(), 24));
    if (!views) return st(api_status::group_not_found);
    r.put_u32(16, std::uint32_t(views->size()));
    apiold_batch_out names(r, 24, api_name_bytes, 15);
    for (const view_list_item& v : *views)
        r.put_name(names.next(), v.name);
    // Always handed over, even when the group has no views, so the client can count on the names
    // and the frames coming in separate batches. It also keeps the frames from overwriting names
    // at 284 and beyond.
    r.hand_over(apiold_status::batch_out);
    // 948 slots of four bytes from 284 end at 4076.
    apiold_batch_out frames(r, 284, 4, 948);
    for (const view_list_item& v : *views)
        r.put_i32(frames.next(), v.frame);
    return st(api_status::done);
}

// ---- Input and highlighting -------------------------------------------------------------------------

std::uint16_t get_keyin(apiold_request& r) {
    const api_block& b = r.args();
    std::optional<std::string> prompt;
    if (*b.i32(16) != 0) prompt = name_at(b, 24);
    // The text at 280 is read as an argument before the answer is written over the same slot.
    const api_keyin in = api_get_keyin(prompt, name_at(b, 280));
    r.put_i32(20, in.cancel);
    r.put_name(280, in.text);
    return st(api_status::done);
}

/// The older locate: the data button locates once, reset gives up, other buttons wait again.
std::uint16_t locate_element(apiold_request& r) {
    const api_block& b = r.args();
    const std::uint32_t flags = *b.u32(20);
    const bool whole = (flags & locate_object_only) == 0;
    // Needs its name: an unnamed temporary would be destroyed at the end of this line, not when
    // the function returns.
    const pn::keyin_line_loan line;
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, name_at(b, 36));
    pn::msg_field_set(pn::field_keyin, winsys::justify_left, std::string(pn::translate(locate_legend)));
    // Stays null when the user gives up or clicks on nothing, and the results below follow from
    // that.
    display_object* found = nullptr;
    base::Vec3 point;
    for (;;) {
        const pn::view_input in = pn::get_view_input(nullptr, false);
        // An abort and the reset button both end the wait with nothing found.
        if (in.abort != pn::input_no_abort || in.button == pn::input_reset) break;
        // Other buttons, and data clicks outside the views, go round the loop again without an
        // answer.
        if (in.button != pn::input_data || !in.in_view()) continue;
        // One data click answers: over nothing it gives no element, as the reset button does.
        if (locate_at_point(in.view_number, in.x, in.y, whole)) {
            found = locate_get_element();
            // Copied at once from the shared locate state, before the object is described.
            point = locate_globals().located_point;
        }
        if (found) {
            object_describe(*found, (flags & locate_describe) ? 1 : 0);
            for (int n = 0; n < view_count(); ++n)
                highlight_end(view_at(n));
        }
        break;
    }
    // Reached from each way out of the loop, so prompt and legend never stay on the screen after
    // the function ends.
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, " ");
    pn::msg_field_set(pn::field_keyin, winsys::justify_left, " ");
    r.put_u32(16, handle_of(found));
    // Starts as zeros, which is what the client gets as the point when no element was found.
    std::array<std::int32_t, 3> p{};
    if (found) api_point_out(point, p[0], p[1], p[2]);
    put_point(r, 24, p);
    return st(api_status::done);
}

std::uint16_t get_point(apiold_request& r) {
    const api_point in =
        api_ask_point(name_at(r.args(), 36), pn::field_keyin, nullptr, point_flag::describe_in_text);
    r.put_i32(16, in.cancel);
    // The point is written after a cancel too, so the client must look at the cancel field first.
    put_point(r, 24, in.point);
    return st(api_status::done);
}

// ---- Elements -------------------------------------------------------------------------------------

namespace ei {
// The attributes offset repeats that of level on purpose of layout: attribute batches use the same
// bytes as the fixed fields, so these must be handed over first.
constexpr std::size_t handle = 16, flags = 20, attribute_count = 24, level = 28, colour = 32,
                      key_present = 36, dset_ids = 40, range = 104, box = 128, dset_count = 152,
                      dset_lowest = 154, key = 156, file_path = 164, label_path = 420, palette = 676,
                      material = 932, dset_name = 1188, attributes = 28;
} // namespace ei

// Puts the fixed description into the record first. If attributes were asked for and exist, that
// record goes over as a batch of its own and the attributes follow in slots.
std::uint16_t get_element_info(apiold_request& r) {
    display_object* object = object_of_handle(*r.args().u32(ei::handle));
    if (!object) return st(api_status::bad_handle);
    const std::uint32_t flags = *r.args().u32(ei::flags);
    const auto info = api_describe_element(*object, flags);
    // A handle that leads to an object which cannot be described gets the same status as one that
    // leads to none.
    if (!info) return st(api_status::bad_handle);
    // Attributes need both bit 1 of the flags and an element that has them. Otherwise the count is
    // 0 and the client knows that no attribute batch follows.
    const bool with_attributes = (flags & 2u) != 0 && info->has_attributes;
    r.put_u32(ei::attribute_count, with_attributes ? std::uint32_t(info->attributes.size()) : 0);
    r.put_u32(ei::level, info->level);
    r.put_u32(ei::colour, info->colour);
    r.put_u32(ei::key_present, info->key_present ? 1 : 0);
    // Between 40 and the range at 104 there is room for 16 numbers; a longer list would run into
    // the range.
    for (std::size_t i = 0; i < info->dset_ids.size(); ++i)
        r.put_u32(ei::dset_ids + 4 * i, info->dset_ids[i]);
    put_box(r, ei::range, info->range);
    put_box(r, ei::box, info->box);
    r.put_u16(ei::dset_count, info->dset_count);
    r.put_u16(ei::dset_lowest, info->dset_lowest);
    for (std::size_t i = 0; i < 4; ++i)
        r.put_u16(ei::key + 2 * i, info->key[i]);
    // A text the element lacks is sent as an empty one, which also clears the slot's meaning for
    // the client.
    r.put_name(ei::file_path, info->file_path.value_or(""));
    r.put_name(ei::label_path, info->label_path.value_or(""));
    r.put_name(ei::palette, info->palette.value_or(""));
    r.put_name(ei::material, info->material.value_or(""));
    r.put_name(ei::dset_name, info->dset_name.value_or(""));
    if (!with_attributes) return st(api_status::done);
    r.hand_over(apiold_status::batch_out);
    // Seven slots of 512 bytes: nine attributes go over as seven, then two with the final status.
    apiold_batch_out out(r, ei::attributes, attribute_slot_bytes, 7);
    for (const auto& a : info->attributes) {
        const std::size_t at = out.next();
        r.put_name(at, a.name);
        r.put_name(at + api_name_bytes, a.value);
    }
    return st(api_status::done);
}

std::uint16_t set_element_label(apiold_request& r) {
    const api_block& b = r.args();
    std::optional<std::string> name, value;
    // An absent name or value stays an empty optional, so the service can tell it from an empty
    // text.
    if (*b.i32(24) != 0) name = name_at(b, 36);
    if (*b.i32(28) != 0) value = name_at(b, 292);
    std::uint32_t views = 0;
    // Attributes the element lacks are never added through this protocol.
    const std::uint32_t status = api_set_element_label(*b.u32(16), name, value, false, &views);
    // The field keeps the client's own value when the request fails.
    if (status == api_status::done) r.put_u32(32, views);
    return st(status);
}

// ---- Program and output ---------------------------------------------------------------------------

std::uint16_t get_version(apiold_request& r) {
    // The whole area is cleared first and at most 39 of its 40 bytes are copied, so the text
    // always ends with a zero, even when it is cut.
    r.clear(16, version_area_bytes);
    const std::string_view text(api_version_text);
    r.put_bytes(16, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                              std::min(text.size(), version_area_bytes - 1)));
    return st(api_status::done);
}

// A reader: it collects the title and all batches of the text, and the handler it returns does the
// printing.
apiold_handler print_text(apiold_request& r) {
    const api_block& b = r.args();
    const std::uint32_t size = *b.u32(24);
    const bool has_title = b.bytes()[28] != 0, has_text = b.bytes()[29] != 0;
    // The size is checked before any batch is asked for. Without a text it is not used, so it is
    // not checked either.
    if (has_text && size > print_text_max) return [](apiold_request&) { return st(api_status::short_block); };
    std::optional<std::string> title, text;
    if (has_title) title = name_at(b, 30);
    if (has_text) {
        // The text ends at its first NUL.
        std::string bytes = apiold_take_bytes(r, print_text_at, print_text_batch, size, true);
        // Without a NUL find gives npos, the largest value, and the minimum then keeps the whole
        // text.
        bytes.resize(std::min(bytes.find('\0'), bytes.size()));
        text = std::move(bytes);
    }
    // All values are captured by copy or move because this function's locals are gone when the
    // handler runs.
    return [title = std::move(title), text = std::move(text), flags = *b.u32(16),
            column = *b.i32(20)](apiold_request&) {
        // A title or text that was not sent is passed as a null pointer, not as an empty string.
        api_print_text(flags, column, title ? &*title : nullptr, text ? &*text : nullptr);
        return st(api_status::done);
    };
}

std::uint16_t snapshot(apiold_request& r) {
    const api_block& b = r.args();
    api_snapshot_request q;
    q.path = name_at(b, 20);
    // For these clients only the path is read from the record; the size, factor and scale keep the
    // defaults of the request structure.
    if (r.version() == plain_snapshot_version) {
        q.flags = plain_snapshot_flags;
    } else {
        q.flags = *b.u32(16);
        q.high_resolution = *b.i32(276) != 0;
        q.width = *b.i32(284);
        q.height = *b.i32(288);
        q.factor = *b.i32(292);
        q.scale = *b.f64(296);
    }
    return st(api_snapshot(q));
}

} // namespace

// Only print_text takes its input in batches, so it alone is registered as a reader; the others
// answer directly from the request.
void apiold_fill_functions() {
    apiold_set_handler(1, get_view);
    apiold_set_handler(2, set_view);
    apiold_set_handler(3, get_version);
    apiold_set_handler(4, get_keyin);
    apiold_set_handler(5, locate_element);
    apiold_set_handler(6, get_point);
    apiold_set_handler(7, [](apiold_request& r) {
        const auto [sub, master] = api_units();
        r.put_i32(16, sub);
        r.put_i32(20, master);
        return st(api_status::done);
    });
    apiold_set_handler(8, [](apiold_request& r) {
        const auto range = api_design_range();
        // A design without a range answers a status and leaves the record's box untouched.
        if (!range) return st(api_status::empty_range);
        put_box(r, 16, *range);
        return st(api_status::done);
    });
    apiold_set_handler(13, get_element_info);
    apiold_set_handler(14, fit_view);
    apiold_set_handler(15, set_element_label);
    apiold_set_reader(16, print_text);
    apiold_set_handler(18, recall_view);
    apiold_set_handler(19, snapshot);
    apiold_set_handler(21, [](apiold_request& r) {
        const api_block& b = r.args();
        // The object may be null when the handle leads nowhere; it is passed on as it is and the
        // service supplies the status.
        return st(api_highlight_element(object_of_handle(*b.u32(16)), *b.u32(20), *b.u32(24)));
    });
    apiold_set_handler(24, set_view_window);
    apiold_set_handler(25, [](apiold_request& r) {
        api_refresh_views(*r.args().u32(16));
        return st(api_status::done);
    });
    apiold_set_handler(26, [](apiold_request& r) { return st(api_unhighlight(*r.args().u32(20))); });
    apiold_set_handler(36, [](apiold_request& r) {
        const api_block& b = r.args();
        encircle_start(api_point_in(*b.i32(16), *b.i32(20), *b.i32(24)));
        return st(api_status::done);
    });
    apiold_set_handler(37, [](apiold_request&) {
        api_leave_loop();
        return st(api_status::done);
    });
    apiold_set_handler(38, [](apiold_request&) {
        motion_mode_reset2();
        return st(api_status::done);
    });
    apiold_set_handler(39, get_view_window);
    apiold_set_handler(40, get_view_groups);
    apiold_set_handler(41, [](apiold_request& r) {
        // The mask lies at 20 and the count goes to 16, the same places as in function 40.
        r.put_i32(16, api_view_group_count(*r.args().u32(20)));
        return st(api_status::done);
    });
    apiold_set_handler(42, get_group_views);
    apiold_set_handler(43, [](apiold_request& r) {
        // The name lies at 24, as in function 42, so a client can send the same record to both.
        const auto count = api_group_view_count(name_at(r.args(), 24));
        if (!count) return st(api_status::group_not_found);
        r.put_i32(16, *count);
        return st(api_status::done);
    });
}
