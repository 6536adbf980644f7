// View requests: read and set the three views, fit, recall saved views and frames, move and size
// the view windows, redraw, encircle, list the saved-view groups, window numbers and projection.

#include <algorithm>
#include <cmath>
#include <limits>

#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/view_commands.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/windows.hpp"

namespace {

/// Offsets of the view block.
namespace vb {
// The reply of get_view and the request of set_view share this layout, so an offset changed here
// moves the field in both directions. The last field starts at 128 and takes four bytes; the size
// is the next multiple of eight.
constexpr std::size_t size = 136;
// The doubles (width and aspect to brightness) lie at multiples of eight. The aspect goes out in
// replies but set_view does not read it back, and no_redraw is read by set_view alone.
constexpr std::size_t view = 0, target = 8, width = 24, eye = 32, near_clip = 44, far_clip = 48,
                      stereo_sep = 52, stereo_focal = 56, shaded = 60, quality = 64, tags = 68,
                      active_tag = 72, background = 76, aspect = 80, cone = 88, sun_horizontal = 96,
                      sun_vertical = 104, ambient = 112, brightness = 120, no_redraw = 128;
} // namespace vb

/// What function 2 applies: everything but the level set and the manipulations.
constexpr int set_view_recall_mask = 0xE7FF;
/// The largest side a client may give a view window, in pixels: the window's pixel buffers are
/// allocated at its size.
constexpr std::int32_t view_window_side_max = 16384;
/// Feedback flag after a view change: the cone-angle field too.
constexpr int feedback_cone_angle = 0x4;

/// Wire colours keep red in the low byte, the view record in the high one.
std::uint32_t swap_red_blue(std::uint32_t c) {
    // Red and blue change places, green stays and the top byte is dropped: 0x112233 becomes
    // 0x332211. Applied twice it gives the 24-bit colour back, so the same function serves
    // get_view and set_view.
    return (c & 0x00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
}

/// Keeps loaded saved-view tables of a form or an animation aside while a request loads and frees
/// its own, so that the request never frees what another part of the program works on.
class view_data_aside {
  public:
    // After the swaps the shared tables are default-constructed and the current group is -1, so
    // the request starts with nothing loaded.
    view_data_aside() {
        std::swap(kept_, saved_views().data);
        std::swap(kept_group_, saved_views().current_view_group);
    }
    // The order matters: the tables the request loaded are freed first, then the kept ones go
    // back. Freeing after the swap would destroy the very data this class keeps.
    ~view_data_aside() {
        vw_data_free();
        std::swap(kept_, saved_views().data);
        std::swap(kept_group_, saved_views().current_view_group);
    }
    // A copy would free and swap back a second time when it is destroyed.
    view_data_aside(const view_data_aside&) = delete;
    view_data_aside& operator=(const view_data_aside&) = delete;

  private:
    vw_data_tables kept_;
    int kept_group_ = -1;
};

// Captures the live view into a saved_view and writes its fields out as integers and doubles. The
// plan and elevation views get only the target and the width; the remaining fields are put for the
// main view alone.
std::uint32_t get_view(const api_block& b) {
    const std::int32_t n = *b.i32(vb::view);
    if (!api_view_exists(n)) return api_status::bad_view;
    saved_view v;
    vw_capture(v, n, false);
    api_reply_block r(vb::size);
    r.put_i32(vb::target, v.center_x);
    r.put_i32(vb::target + 4, v.center_y);
    r.put_i32(vb::target + 8, v.center_z);
    if (n != view_main) {
        // For a view other than the main one eye_x holds the view's width, not a coordinate;
        // set_view stores the width in the same field.
        r.put_f64(vb::width, double(v.eye_x));
    } else {
        r.put_i32(vb::eye, v.eye_x);
        r.put_i32(vb::eye + 4, v.eye_y);
        r.put_i32(vb::eye + 8, v.eye_z);
        r.put_i32(vb::near_clip, v.near_clip);
        r.put_i32(vb::far_clip, v.far_clip);
        r.put_i32(vb::stereo_sep, v.stereo_eye_sep);
        r.put_i32(vb::stereo_focal, v.stereo_focal_dist);
        r.put_i32(vb::shaded, v.view_shaded);
        r.put_i32(vb::quality, v.display_quality);
        r.put_i32(vb::tags, v.tags_displayed);
        r.put_i32(vb::active_tag, v.active_tag_only);
        r.put_u32(vb::background, swap_red_blue(v.backgrnd_color));
        r.put_f64(vb::aspect, v.aspect_h_to_v);
        r.put_f64(vb::cone, v.persp_angle);
        r.put_f64(vb::sun_horizontal, v.sun_horiz_angle);
        r.put_f64(vb::sun_vertical, v.sun_vert_angle);
        r.put_f64(vb::ambient, v.ambient);
        r.put_f64(vb::brightness, v.brightness);
    }
    return api_reply(r.bytes());
}

// Works on a local saved_view captured from the live view, lays the block's fields over it and
// hands it to api_apply_view at the end. Since the live view is touched only there, each refusal
// on the way leaves it as it was.
std::uint32_t set_view(const api_block& b) {
    const std::int32_t n = *b.i32(vb::view);
    if (!api_view_exists(n)) return api_status::bad_view;
    auto i32 = [&](std::size_t at) { return *b.i32(at); };
    auto f64 = [&](std::size_t at) { return *b.f64(at); };
    saved_view v;
    vw_capture(v, n, false); // fields the block does not carry keep their values (sun north)
    v.center_x = i32(vb::target), v.center_y = i32(vb::target + 4), v.center_z = i32(vb::target + 8);
    // Values out of range or not numbers are refused as a cone angle is, and change nothing.
    if (n != view_main) {
        if (!api_view_width_ok(f64(vb::width))) return api_status::bad_cone_angle;
        v.eye_x = api_coord(f64(vb::width));
    } else {
        const std::int32_t ex = i32(vb::eye), ey = i32(vb::eye + 4), ez = i32(vb::eye + 8);
        // With the eye on the target there would be no direction to look in. The comparison is on
        // the integers as they came, before any conversion.
        if (ex == v.center_x && ey == v.center_y && ez == v.center_z) return api_status::eye_is_target;
        const double cone = f64(vb::cone), ambient = f64(vb::ambient), brightness = f64(vb::brightness);
        // A value that is not a number fails the range tests too.
        if (!(cone >= saved_view_cone_min && cone <= saved_view_cone_max)) return api_status::bad_cone_angle;
        if (!(ambient >= api_ambient_min && ambient <= api_ambient_max) ||
            !(brightness >= api_brightness_min && brightness <= api_brightness_max) ||
            !api_sun_angles_ok(f64(vb::sun_horizontal), f64(vb::sun_vertical)))
            return api_status::bad_cone_angle;
        // All refusals for the main view lie above this line; from here on the fields are only
        // copied.
        v.eye_x = ex, v.eye_y = ey, v.eye_z = ez;
        v.near_clip = i32(vb::near_clip);
        v.far_clip = i32(vb::far_clip);
        v.stereo_eye_sep = i32(vb::stereo_sep);
        v.stereo_focal_dist = i32(vb::stereo_focal);
        v.view_shaded = i32(vb::shaded) != 0;
        // Clamped before the cast to eight bits: a -1 becomes 0 here, where the bare cast would
        // make it 255.
        v.display_quality = std::uint8_t(std::clamp(i32(vb::quality), 0, int(quality_flat)));
        v.tags_displayed = i32(vb::tags) != 0;
        v.active_tag_only = i32(vb::active_tag) != 0;
        v.backgrnd_color = swap_red_blue(*b.u32(vb::background)) & 0xFFFFFFu;
        v.persp_angle = float(cone);
        v.sun_horiz_angle = float(f64(vb::sun_horizontal));
        v.sun_vert_angle = float(f64(vb::sun_vertical));
        v.ambient = float(ambient);
        v.brightness = float(brightness);
    }
    // The block's flag asks for no redraw, so it is inverted: 0 redraws the view, another value
    // only changes it.
    api_apply_view(v, n, i32(vb::no_redraw) == 0);
    return api_status::done;
}

// The view number lies at 0, the flags at 4, the low corner at 8 to 16 and the high corner at 20
// to 28. Only bit 0 of the flags is used.
std::uint32_t fit_view(const api_block& b) {
    return api_fit_view(*b.i32(0), api_point_in(*b.i32(8), *b.i32(12), *b.i32(16)),
                        api_point_in(*b.i32(20), *b.i32(24), *b.i32(28)), (*b.u32(4) & 1u) != 0);
}

// The integers at 8 and 12 tell which of the two names follow from offset 16, the view's first and
// the group's second. A name not given stays an empty optional, which differs from a name of no
// characters.
std::uint32_t recall_view(const api_block& b) {
    const auto texts = api_read_two_texts(b, *b.i32(8) != 0, *b.i32(12) != 0, 16);
    if (!texts.ok) return api_status::short_block;
    return api_recall_view(*b.i32(0), *b.i32(4), texts.first, texts.second);
}

// No view_update follows here; the polled protocol's form of this request calls it after a
// successful change.
std::uint32_t set_view_window(const api_block& b) {
    return api_set_view_window(*b.i32(0), *b.i32(4), *b.i32(8), *b.i32(12), *b.i32(16));
}

std::uint32_t refresh_views(const api_block& b) {
    api_refresh_views(*b.u32(0));
    return api_status::done;
}

// The four numbers come from the view record, the same fields api_set_view_window writes, and go
// out from offset 4.
std::uint32_t get_view_window(const api_block& b) {
    const std::int32_t n = *b.i32(0);
    if (!api_view_exists(n)) return api_status::bad_view;
    const view_record& v = view_at(n);
    api_reply_block r(20);
    r.put_i32(4, v.win_x);
    r.put_i32(8, v.win_y);
    r.put_i32(12, v.width);
    r.put_i32(16, v.height);
    return api_reply(r.bytes());
}

std::uint32_t get_view_groups(const api_block& b) {
    const std::uint32_t mask = *b.u32(0);
    if (!api_mask_has_view(mask)) return api_status::no_view_in_mask;
    const std::vector<std::string> names = api_view_groups(mask);
    // The client's limit at offset 4 cuts the list. A negative limit counts as 0, since cast
    // directly to an unsigned size it would lift the limit. With five groups and a limit of 3,
    // three names go out in 8 + 3 * 256 = 776 bytes.
    const std::size_t n = std::min<std::size_t>(names.size(), std::size_t(std::max(0, *b.i32(4))));
    api_reply_block r(8 + api_name_bytes * n);
    r.put_u32(0, std::uint32_t(n));
    r.put_u32(4, std::uint32_t(api_name_bytes * n));
    for (std::size_t i = 0; i < n; ++i)
        r.put_name(8 + api_name_bytes * i, names[i]);
    return api_reply(r.bytes());
}

// Takes no limit, so a client can ask for the count first and then give get_view_groups room for
// that many names.
std::uint32_t get_view_group_count(const api_block& b) {
    const std::uint32_t mask = *b.u32(0);
    if (!api_mask_has_view(mask)) return api_status::no_view_in_mask;
    const int count = api_view_group_count(mask);
    api_reply_block r(4);
    r.put_i32(0, count);
    return api_reply(r.bytes());
}

// Answers the views of one group as two arrays, first the frame numbers and then the names, with
// entry i of both belonging to the same view.
std::uint32_t get_group_views(const api_block& b) {
    const auto group = b.name(4);
    if (!group) return api_status::short_block;
    const auto views = api_group_views(*group);
    if (!views) return api_status::group_not_found;
    const std::size_t n = std::min<std::size_t>(views->size(), std::size_t(std::max(0, *b.i32(0))));
    // The names start right behind the frames. For three views the frames lie at 12, the names at
    // 12 + 4 * 3 = 24 and the block ends at 24 + 3 * 256 = 792.
    const std::size_t frames_at = 12, names_at = 12 + 4 * n;
    api_reply_block r(names_at + api_name_bytes * n);
    r.put_u32(0, std::uint32_t(n));
    // Where the arrays lie, as offsets from the block's start (0 when there are none).
    r.put_u32(4, n ? std::uint32_t(frames_at) : 0);
    // With no views the offset would point at the block's end, so 0 stands for no array.
    r.put_u32(8, n ? std::uint32_t(names_at) : 0);
    for (std::size_t i = 0; i < n; ++i) {
        r.put_i32(frames_at + 4 * i, (*views)[i].frame);
        r.put_name(names_at + api_name_bytes * i, (*views)[i].name);
    }
    return api_reply(r.bytes());
}

std::uint32_t get_group_view_count(const api_block& b) {
    const auto group = b.name(4);
    if (!group) return api_status::short_block;
    const auto count = api_group_view_count(*group);
    if (!count) return api_status::group_not_found;
    api_reply_block r(4);
    r.put_i32(0, *count);
    return api_reply(r.bytes());
}

// Indices 0 to 2 are the views, 3 the position form, 4 the text window, 5 the frame, and 6 and 7
// the main view's window. An index outside 0 to 7 is refused, while a view that does not exist
// answers window 0 with status done.
std::uint32_t get_view_window_number(const api_block& b) {
    const std::int32_t index = *b.i32(0);
    std::int32_t window = 0;
    switch (index) {
    case 0:
        // The count is tested before view_at, so that the table is not read past its views.
        window = view_count() > view_main ? view_at(view_main).window : 0;
        break;
    case 1:
        window = view_count() > view_plan ? view_at(view_plan).window : 0;
        break;
    case 2:
        window = view_count() > view_elevation ? view_at(view_elevation).window : 0;
        break;
    case 3:
        window = position_form_window();
        break;
    case 4:
        window = pn::textwin_window();
        break;
    case 5:
        window = 0;
        break; // the frame
    case 6:
        // This is the only difference from index 7: outside full screen the client gets a status
        // instead of the window number.
        if (!full_screen_on()) return api_status::not_full_screen;
        window = main_view_window();
        break;
    case 7:
        window = main_view_window();
        break;
    default:
        return api_status::bad_window_index;
    }
    api_reply_block r(4);
    r.put_i32(0, window);
    return api_reply(r.bytes());
}

std::uint32_t world_to_window(const api_block& b) {
    const std::int32_t n = *b.i32(12);
    if (!api_view_exists(n)) return api_status::bad_view;
    // The integer point is converted in double precision first and narrowed to floats only for the
    // projection.
    const base::Vec3 p = api_point_in(*b.i32(0), *b.i32(4), *b.i32(8));
    int x = 0, y = 0;
    const int inside = view_project_point(view_at(n), base::Vec3f{float(p.x), float(p.y), float(p.z)}, x, y);
    api_reply_block r(12);
    // A point that does not project gives 0, 0 and a 1 at offset 8. The client must look at that
    // flag, because 0, 0 with a 0 there is a genuine position.
    r.put_i32(0, inside ? x : 0);
    r.put_i32(4, inside ? y : 0);
    r.put_i32(8, inside ? 0 : 1);
    return api_reply(r.bytes());
}

} // namespace

// Infinity lies beyond the limit, and a value that is not a number fails both comparisons, so both
// are refused. The size of the angle is otherwise free: 725 degrees passes.
bool api_sun_angles_ok(double horizontal, double vertical) {
    // Held as single floats: a double beyond their range would become infinite.
    const double limit = double(std::numeric_limits<float>::max());
    return std::abs(horizontal) <= limit && std::abs(vertical) <= limit;
}

// The upper limit keeps the width within a 32-bit integer, which is what set_view stores. A width
// of 0.5 is refused, as is a value that is not a number.
bool api_view_width_ok(double width) {
    return width >= 1 && width <= double(std::numeric_limits<std::int32_t>::max());
}

// Has to hold before view_at(n) is called with a client's number. The number must be one of the
// three views and the table must also hold that many, so a valid number is refused while its view
// is absent.
bool api_view_exists(std::int32_t n) {
    return n >= view_main && n <= view_elevation && n < view_count();
}

// The common last step of set_view in both protocols. It checks nothing itself: the callers have
// made sure that the view exists and the values are in range.
void api_apply_view(const saved_view& v, int n, bool redraw) {
    // The mask 0xE7FF has the bits 0x0800 and 0x1000 clear, so those two parts of the saved view
    // are not asked for.
    vw_recall(v, n, false, set_view_recall_mask, true);
    if (n == view_main) {
        if (motion_mode_globals().motion_mode == motion_mode_encircle) encircle_reset_clip();
        views_overlays_update(feedback_cone_angle);
    }
    // Comes last, so the picture is drawn from the view as recalled.
    if (redraw) view_update(view_at(n));
}

std::uint32_t api_fit_view(std::int32_t n, const base::Vec3& low, const base::Vec3& high, bool flag) {
    if (!api_view_exists(n)) return api_status::bad_view;
    // One inverted axis is enough to refuse the box.
    if (high.x < low.x || high.y < low.y || high.z < low.z) return api_status::bad_extents;
    // A flat box is allowed, so this tests for all three axes at once: (0, 0, 0) to (5, 0, 0)
    // passes, while a single point is refused.
    if (high.x == low.x && high.y == low.y && high.z == low.z) return api_status::bad_extents;
    fit_vectors points{}, directions{};
    const int count = view_fit_directions(view_at(n), points, directions);
    for (int i = 0; i < count; ++i) {
        const base::Vec3& d = directions[std::size_t(i)];
        // Takes the corner of the box that lies furthest back along the direction, the one with
        // the smallest dot product. For the box (0, 0, 0) to (10, 20, 30) and direction (1, -1, 0)
        // that is (0, 20, 30); on an axis with component 0 either side would do.
        points[std::size_t(i)] = {d.x > 0 ? low.x : high.x, d.y > 0 ? low.y : high.y,
                                  d.z > 0 ? low.z : high.z};
    }
    // Without directions there is nothing to fit against: the view stays as it is and the status
    // is still done.
    if (count > 0) view_fit_core(n, count, points, directions, flag ? 1 : 0);
    return api_status::done;
}

std::uint32_t api_recall_view(std::int32_t frame, std::int32_t mask,
                              const std::optional<std::string>& view_name,
                              const std::optional<std::string>& group_name) {
    std::optional<std::string_view> view, group;
    // These views point into the caller's strings, which outlive the call below.
    if (view_name) view = *view_name;
    if (group_name) group = *group_name;
    // Must exist before the recall loads any tables; it puts the former ones back on each return
    // from the switch.
    view_data_aside aside;
    switch (vw_recall_by_name(group, view, frame, mask)) {
    case recall_by_name::done:
        return api_status::done;
    case recall_by_name::group_differs:
        return api_status::group_not_found;
    case recall_by_name::no_view:
        return api_status::view_not_found;
    case recall_by_name::frame_failed:
        return api_status::interpolation_failed;
    case recall_by_name::frame_outside:
        return api_status::frame_outside;
    default:
        return api_status::not_main_group;
    }
}

// Checks size and position, writes the record, moves the window and then brings the buffers and
// the camera after it. Both protocols come through here.
std::uint32_t api_set_view_window(std::int32_t n, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
    if (!api_view_exists(n)) return api_status::bad_view;
    // A window without area would divide the next camera set-up by zero; one beyond any screen
    // would allocate its buffers without bound.
    if (width <= 0 || height <= 0 || width > view_window_side_max || height > view_window_side_max)
        return api_status::bad_extents;
    // Negative positions are allowed down to -16384. With the limits on size and position the far
    // edge is at most 16384 + 16384 - 1 = 32767, so the sums below cannot overflow.
    if (x < -view_window_side_max || x > view_window_side_max || y < -view_window_side_max ||
        y > view_window_side_max)
        return api_status::bad_extents;
    view_record& v = view_at(n);
    // Compared before the record takes the new numbers; afterwards the sizes would always be
    // equal.
    const bool new_size = width != v.width || height != v.height;
    // Scales with the window's width, so screen_dist per pixel stays the same: from 800 to 400
    // pixels a distance of 2 becomes 1. It needs the old width, so it precedes the assignment, and
    // an old width of 0 is not divided by.
    if (v.width > 0) v.screen_dist *= double(width) / double(v.width);
    v.win_x = x, v.win_y = y, v.width = width, v.height = height;
    // The far edges are inclusive: x = 100 with a width of 800 ends at 899.
    winsys::Place_window(v.window, x, y, x + width - 1, y + height - 1);
    // The window's repaint finds the record at its new size already, so the buffers and the camera
    // follow it here.
    if (new_size) view_window_resized(v);
    views_overlays_update(feedback_cone_angle);
    return api_status::done;
}

// Bit n stands for view n, so a mask of 5 redraws views 0 and 2. Bits beyond the existing views
// are ignored.
void api_refresh_views(std::uint32_t mask) {
    for (int n = 0; n < view_count(); ++n)
        if (mask & (1u << n)) view_update(view_at(n));
}

std::vector<std::string> api_view_groups(std::uint32_t mask) {
    view_data_aside aside;
    // Only the bits of the three views are passed on. The list is built before the destructor of
    // aside frees the tables it was read from.
    return vw_list_groups(int(mask & 7u));
}

int api_view_group_count(std::uint32_t mask) {
    view_data_aside aside;
    return vw_count_groups(int(mask & 7u));
}

// An empty optional means that the group was not found; callers turn it into group_not_found. A
// group without views gives an empty vector instead.
std::optional<std::vector<view_list_item>> api_group_views(const std::string& group) {
    view_data_aside aside;
    return vw_list_views(group);
}

std::optional<int> api_group_view_count(const std::string& group) {
    view_data_aside aside;
    return vw_count_views(group);
}

// The second number covers the fixed offsets that the handler dereferences without a check:
// fit_view reads four bytes at 28, hence 32. A handler that reads further needs a larger number
// here.
void api_fill_view_requests() {
    api_set_handler(1, 4, get_view);
    api_set_handler(2, vb::size, set_view);
    api_set_handler(14, 32, fit_view);
    api_set_handler(18, 16, recall_view);
    api_set_handler(24, 20, set_view_window);
    api_set_handler(25, 4, refresh_views);
    api_set_handler(36, 16, [](const api_block& b) {
        encircle_start(api_point_in(*b.i32(0), *b.i32(4), *b.i32(8)));
        return api_status::done;
    });
    api_set_handler(38, 0, [](const api_block&) {
        motion_mode_reset2();
        return api_status::done;
    });
    api_set_handler(39, 4, get_view_window);
    api_set_handler(40, 8, get_view_groups);
    api_set_handler(41, 4, get_view_group_count);
    api_set_handler(42, 8, get_group_views);
    api_set_handler(43, 8, get_group_view_count);
    api_set_handler(44, 4, get_view_window_number);
    api_set_handler(61, 16, world_to_window);
}
