// Saved views and view groups: the tables, capture and recall, level sets and the group services.
#include "pn/saved_views/saved_views.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/paths.hpp"
#include "pn/model/octree.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/string_lists.hpp"
#include "pn/views/design_space.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

// Both limits are exact as doubles, so a value clamped to them converts to std::int32_t without
// overflow.
constexpr double int32_low = double(std::numeric_limits<std::int32_t>::min());
constexpr double int32_high = double(std::numeric_limits<std::int32_t>::max());
/// How far a plan or elevation eye stands off the design range, design units.
constexpr double ortho_eye_offset = 10;
/// How far apart a recall puts an eye and a target that coincide.
constexpr double coincident_offset = 10;

// The one instance behind every function here, built on the first call. saved_views_reset assigns
// over it, so a reference to the state stays good while pointers to its groups and views do not.
saved_views_state& state() {
    static saved_views_state s;
    return s;
}

const saved_view_hooks& hooks() {
    return state().hooks;
}

/// Rounds half away from zero.
double round_half_away(double v) {
    // Negative values are mirrored before rounding: -2.5 gives -floor(3.0) = -3, where floor(-2.5
    // + 0.5) would give -2.
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// NaN and both infinities become 0 rather than a limit. The test has to come first, since
// std::clamp lets NaN through and converting that to an integer is undefined.
std::int32_t clamp_to_int32(double v) {
    if (!std::isfinite(v)) return 0;
    return std::int32_t(std::clamp(v, int32_low, int32_high));
}

/// Keeps an absolute eye inside the 32-bit range by moving it towards the target along the line of
/// sight; the target itself is limited to the range.
void keep_eye_in_range(base::Vec3& eye, base::Vec3& target) {
    // The target is limited first, so that the room left up to a limit is zero or more on each
    // axis and the scale below stays between 0 and 1.
    for (int a = 0; a < 3; ++a)
        target[a] = std::clamp(target[a], int32_low, int32_high);
    // The fraction of the eye's distance that can be kept, the smallest over the axes. With the
    // target 100 units below the upper limit in x and the eye 200 units beyond the target, it is
    // 100 / 200 = 0.5. The y and z offsets are then halved too, which keeps the viewing direction.
    double scale = 1;
    for (int a = 0; a < 3; ++a) {
        double d = eye[a] - target[a];
        if (eye[a] > int32_high && d > 0) scale = std::min(scale, (int32_high - target[a]) / d);
        if (eye[a] < int32_low && d < 0) scale = std::min(scale, (int32_low - target[a]) / d);
    }
    if (scale < 1) eye = target + (eye - target) * scale;
    // The clamp after rounding catches what floating-point error in the scaling may leave just
    // past a limit.
    for (int a = 0; a < 3; ++a)
        eye[a] = std::clamp(round_half_away(eye[a]), int32_low, int32_high);
}

// The level display and the motion mode come from the views and motion modules unless a hook
// stands in for them.

int level_file_count() {
    // A negative count from the hook is taken as 0, because callers use the result as a vector
    // size.
    if (hooks().level_file_count) return std::max(0, hooks().level_file_count());
    return int(levels_globals().by_file.size());
}

// False means that the file has no masks for this view: capture then treats its levels as all on,
// and recall passes over the file.
bool file_level_masks(int file, int view, std::uint32_t& low, std::uint32_t& high) {
    if (hooks().level_masks) return hooks().level_masks(file, view, low, high);
    return levels_get(file, view, low, high);
}

void set_file_level_masks(int file, int view, std::uint32_t low, std::uint32_t high) {
    if (hooks().set_level_masks)
        hooks().set_level_masks(file, view, low, high);
    else
        levels_set(file, view, low, high);
}

void apply_levels() {
    if (hooks().levels_apply_all)
        hooks().levels_apply_all();
    else
        levels_apply_all();
}

int current_motion_mode() {
    return hooks().motion_mode ? hooks().motion_mode() : motion_mode_globals().motion_mode;
}

void reset_motion_mode() {
    if (hooks().motion_mode_reset)
        hooks().motion_mode_reset();
    else
        motion_mode_reset();
}

// Files without masks keep the all-ones default, which level_set_find_or_add leaves out of the
// set. When every file is all ones, the view gets the number -1 and no set is made.
void capture_levels(saved_view& v, int view_number) {
    int n = level_file_count();
    std::vector<std::uint32_t> low(std::size_t(n), 0xFFFFFFFFu), high(std::size_t(n), 0xFFFFFFFFu);
    for (int i = 0; i < n; ++i) {
        std::uint32_t l = 0, h = 0;
        if (file_level_masks(i, view_number, l, h)) {
            low[std::size_t(i)] = l;
            high[std::size_t(i)] = h;
        }
    }
    v.levels = level_set_find_or_add(low, high);
}

void recall_levels(const saved_view& v, int view_number) {
    int n = level_file_count();
    std::vector<std::uint32_t> low(std::size_t(n), 0u), high(std::size_t(n), 0u);
    // A number without a set, such as the -1 of a view with all levels on, expands to all ones.
    // The zeros above therefore do not reach the display.
    level_set_expand(v.levels, low, high);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        std::uint32_t l = 0, h = 0;
        if (!file_level_masks(i, view_number, l, h)) continue;
        if (l == low[std::size_t(i)] && h == high[std::size_t(i)]) continue;
        set_file_level_masks(i, view_number, low[std::size_t(i)], high[std::size_t(i)]);
        changed = true;
    }
    // Visiting every object is the cost of a level change; an animation frame with the same levels
    // pays nothing.
    if (changed) apply_levels();
}

// Saved coordinates are absolute and a view record's are relative to the origin, so the origin
// that vw_capture added is taken off here.
base::Vec3 saved_eye(const saved_view& v) {
    auto o = zeps_origin();
    return {double(v.eye_x) - o.x, double(v.eye_y) - o.y, double(v.eye_z) - o.z};
}

base::Vec3 saved_centre(const saved_view& v) {
    auto o = zeps_origin();
    return {double(v.center_x) - o.x, double(v.center_y) - o.y, double(v.center_z) - o.z};
}

// Fills the fields that only the main view saves; vw_capture has already stored the eye and
// centre. recall_main undoes the unit changes made here.
void capture_main(saved_view& v, const view_record& r) {
    v.view_shaded = (r.view_flags & view_display::shaded) ? 1 : 0;
    v.tags_displayed = hooks().tags_displayed && hooks().tags_displayed() ? 1 : 0;
    v.active_tag_only = hooks().active_tag_only && hooks().active_tag_only() ? 1 : 0;
    const int half_pixels = r.width / 2; // whole pixels, as the view is centred
    double half_width = half_pixels;
    // The full cone angle in degrees, twice the half angle: a width of 800 and a screen distance
    // of 400 give atan(1) * 360 / pi = 90. recall_main uses the same halved integer width, so that
    // the screen distance comes back as it was.
    v.persp_angle =
        r.screen_dist > 0 ? float(std::atan(half_width / r.screen_dist) * 360 / std::numbers::pi) : 0;
    const auto& sun = camera_globals().sun_angles;
    // The sun is held as the cosine and sine of the horizontal angle, followed by those of the
    // vertical one.
    v.sun_horiz_angle = float(angle_from_cos_sin(sun[0], sun[1]));
    v.sun_vert_angle = float(angle_from_cos_sin(sun[2], sun[3]));
    v.sun_north = (r.view_flags & view_display::sun_north) ? 1 : 0;
    // Saved as a percentage; the record holds a fraction, so 0.25 is saved as 25.
    v.ambient = float(r.ambient * 100);
    v.brightness = float(r.brightness);
    v.near_clip = clamp_to_int32(round_half_away(r.near_clip));
    v.far_clip = clamp_to_int32(round_half_away(r.far_clip));
    v.aspect_h_to_v = r.height != 0 ? float(double(r.width) / r.height) : 0;
    v.backgrnd_color = r.background;
    // Limited before the narrowing, which would otherwise wrap a negative or large value to an
    // unrelated quality.
    v.display_quality = std::uint8_t(std::clamp(r.display_quality, 0, int(quality_flat)));
    // The stereo distances drop their fraction, unlike the clip distances above, which are
    // rounded: 2.7 is saved as 2.
    v.stereo_eye_sep = clamp_to_int32(std::trunc(r.stereo_sep));
    v.stereo_focal_dist = clamp_to_int32(std::trunc(r.stereo_focal));
}

// Each mask bit admits its own setting, and a setting without its bit stays as it is. Eye and
// centre come first, because the check for coincident points needs the final values of both.
void recall_main(const saved_view& v, view_record& r, int mask, bool keep_motion) {
    // A saved separation of 0 leaves both stereo settings alone, even when their bits are set.
    if (v.stereo_eye_sep != 0) {
        if (mask & recall_bit::stereo_separation) r.stereo_sep = v.stereo_eye_sep;
        if (mask & recall_bit::stereo_focal) r.stereo_focal = v.stereo_focal_dist;
    }
    if (mask & recall_bit::eye) {
        base::Vec3 eye = saved_eye(v);
        if (eye != r.eye) r.eye = eye;
    }
    if (mask & recall_bit::centre) {
        base::Vec3 centre = saved_centre(v);
        // This has to run before the target is overwritten, since it compares the old target with
        // the new one. Whole parts are compared and must differ by more than 1: from 10.0 to 11.9
        // does not count as a move, from 10.9 to 12.1 does. Encircling is then stopped, unless the
        // caller asked to keep the motion.
        if (!keep_motion) {
            int mode = current_motion_mode();
            bool moved = false;
            for (int a = 0; a < 3; ++a)
                if (std::abs(std::trunc(centre[a]) - std::trunc(r.target[a])) > 1) moved = true;
            if ((mode == motion_mode_encircle || mode == motion_mode_encircle_pick) && moved)
                reset_motion_mode();
        }
        r.target = centre;
    }
    // Coincident points leave no line of sight, so one of them is moved: the target if this recall
    // set it, otherwise the eye.
    if (r.eye == r.target) {
        // At the top or bottom of the design space the point moves the other way, staying inside.
        base::Vec3& moved = (mask & recall_bit::centre) ? r.target : r.eye;
        // The signs differ so that the target ends up above the eye in both cases: the target goes
        // up by 10 or the eye goes down by 10. The direction is reversed when that would leave the
        // design space.
        const double offset = (mask & recall_bit::centre) ? coincident_offset : -coincident_offset;
        moved.z += in_design_space(moved + base::Vec3{0, 0, offset}) ? offset : -offset;
    }
    if (mask & recall_bit::clipping) {
        // A negative near distance becomes 0. A far distance of 0 is exempt from the ordering
        // rule; any other is raised to the near one, so near 50 with far 20 gives 50 and 50.
        r.near_clip = std::max(0, v.near_clip);
        r.far_clip = v.far_clip;
        if (r.far_clip != 0 && r.near_clip > r.far_clip) r.far_clip = r.near_clip;
    }
    if (mask & recall_bit::display_quality) r.display_quality = v.display_quality;
    if (mask & recall_bit::shaded)
        r.view_flags =
            v.view_shaded ? (r.view_flags | view_display::shaded) : (r.view_flags & ~view_display::shaded);
    if ((mask & recall_bit::tags) && hooks().set_tags_displayed)
        hooks().set_tags_displayed(v.tags_displayed != 0);
    if ((mask & recall_bit::active_tag_only) && hooks().set_active_tag_only)
        hooks().set_active_tag_only(v.active_tag_only != 0);
    if (mask & recall_bit::background) {
        r.background = v.backgrnd_color;
        render_frame().clear_colour_set = 0;
    }
    // NaN has to be tested for here, because the clamp would pass it on to the screen distance.
    if ((mask & recall_bit::cone_angle) && !std::isnan(v.persp_angle)) {
        double angle = std::clamp(v.persp_angle, saved_view_cone_min, saved_view_cone_max);
        const int half_pixels = r.width / 2;
        // The inverse of the angle in capture_main: 90 degrees at a width of 800 gives 400 /
        // tan(pi / 4) = 400. In a view less than two pixels wide the half width is 0, and the old
        // distance is kept.
        double d = half_pixels / std::tan(angle * std::numbers::pi / 360);
        if (d > 0) r.screen_dist = d;
    }
    // A value that is not a number (from a damaged file) leaves its setting as it is.
    if ((mask & recall_bit::sun) && std::isfinite(v.sun_horiz_angle) && std::isfinite(v.sun_vert_angle)) {
        auto& sun = camera_globals().sun_angles;
        double h = v.sun_horiz_angle * std::numbers::pi / 180, e = v.sun_vert_angle * std::numbers::pi / 180;
        sun = {float(std::cos(h)), float(std::sin(h)), float(std::cos(e)), float(std::sin(e))};
        r.view_flags = v.sun_north ? (r.view_flags | view_display::sun_north)
                                   : (r.view_flags & ~view_display::sun_north);
    }
    if ((mask & recall_bit::ambient) && !std::isnan(v.ambient))
        r.ambient = std::clamp(double(v.ambient), 0.0, 100.0) / 100;
    if ((mask & recall_bit::brightness) && !std::isnan(v.brightness))
        r.brightness = std::clamp(double(v.brightness), 0.0, 10.0);
}

// Plan and elevation views recall a centre and a visible width; the other main-view settings do
// not apply to them. The depth is set up first, whatever the mask says, because the width is
// converted to a screen distance at that depth.
void recall_ortho(const saved_view& v, view_record& r, int view_number, int mask) {
    double depth = ortho_view_recenter_depth(view_number);
    if (mask & recall_bit::centre) {
        base::Vec3 c = saved_centre(v);
        // Eye and target get the same in-plane coordinates, so the view stays square to its plane.
        // The depth axis, z for a plan and y for an elevation, keeps what the recentring gave it.
        r.eye.x = r.target.x = c.x;
        if (view_number == view_plan)
            r.eye.y = r.target.y = c.y;
        else
            r.eye.z = r.target.z = c.z;
    }
    // A width of 0 can only come from a damaged file: the visible width is then left as it is.
    if ((mask & recall_bit::eye) && v.eye_x != 0 && depth > 0) {
        // For these views eye_x holds the visible width, not a coordinate. A saved width of 100 in
        // a view 800 pixels wide at depth 60 gives a screen distance of 800 * 60 / 100 = 480.
        // Converting to double before std::abs avoids overflow at the lowest 32-bit value.
        double width = std::abs(double(v.eye_x));
        r.screen_dist = r.width * depth / width;
    }
}

std::unique_ptr<view_group> make_group(std::string_view name, int kind, std::string description) {
    auto g = std::make_unique<view_group>();
    g->name = std::string(name);
    // A kind outside the known range falls back to the main kind.
    g->kind = (kind >= view_kind_main && kind <= view_kind_elevation) ? kind : view_kind_main;
    g->comment = std::move(description);
    return g;
}

} // namespace

saved_views_state& saved_views() {
    return state();
}

// Clears the hooks as well as the tables, so hooks have to be set again afterwards.
void saved_views_reset() {
    state() = saved_views_state{};
}

void saved_views_store_levels() {
    if (hooks().levels_store_to_files)
        hooks().levels_store_to_files();
    else
        levels_store_to_files();
}

int saved_views_motion_mode() {
    return current_motion_mode();
}

void saved_views_reset_motion_mode() {
    reset_motion_mode();
}

// Replaces the whole set of hooks. One left empty falls back to the views or motion module, or
// switches its setting off where there is no such module.
void saved_views_set_hooks(saved_view_hooks h) {
    state().hooks = std::move(h);
}

vw_data_tables& vw_data() {
    return state().data;
}

// Null when the index is out of range. That includes the time after vw_groups_free, which empties
// the list but leaves the index as it was.
view_group* current_group() {
    auto& s = state();
    if (s.current_view_group < 0 || s.current_view_group >= int(s.data.groups.size())) return nullptr;
    return s.data.groups[std::size_t(s.current_view_group)].get();
}

// ---- Capture and recall ---------------------------------------------------------------------------

double angle_from_cos_sin(double cos_value, double sin_value) {
    // Degrees from -180 to 180, with the quadrant taken from both signs: cosine 0 and sine -1 give
    // -90. The two values need not be normalised.
    return std::atan2(sin_value, cos_value) * 180 / std::numbers::pi;
}

// Saves the view in absolute whole units. The name and number are cleared for the caller to fill
// in, and an unknown view number returns false with the saved view untouched.
bool vw_capture(saved_view& v, int view_number, bool with_levels) {
    if (view_number < view_main || view_number > view_elevation) return false;
    const view_record& r = view_at(view_number);
    v.name.clear();
    v.num = 0;
    base::Vec3 origin = zeps_origin().vec();
    base::Vec3 eye = r.eye + origin, target = r.target + origin;
    for (int a = 0; a < 3; ++a)
        target[a] = round_half_away(target[a]);
    // Has to come before the conversions below, which are undefined for values outside 32 bits. It
    // rounds the eye too; the target was rounded just above.
    keep_eye_in_range(eye, target);
    v.center_x = std::int32_t(target.x);
    v.center_y = std::int32_t(target.y);
    v.center_z = std::int32_t(target.z);
    if (view_number == view_main) {
        v.eye_x = std::int32_t(eye.x);
        v.eye_y = std::int32_t(eye.y);
        v.eye_z = std::int32_t(eye.z);
        capture_main(v, r);
    } else {
        v.eye_y = std::int32_t(eye.y);
        v.eye_z = std::int32_t(eye.z);
        // The distance from eye to target along the viewing axis: a plan looks down z, an
        // elevation looks along increasing y.
        double depth = view_number == view_plan ? eye.z - target.z : target.y - eye.y;
        // The width of the design visible at the target's depth: 800 pixels at depth 50 and screen
        // distance 400 show 800 * 50 / 400 = 100 units. It takes the place of the eye's x, and
        // recall_ortho turns it back into a screen distance.
        double width = r.screen_dist != 0 ? std::trunc(r.width * depth / r.screen_dist + 0.5) : 0;
        v.eye_x = clamp_to_int32(width);
    }
    if (with_levels) capture_levels(v, view_number);
    return true;
}

// Returns -1 for an unknown view number and 0 otherwise. Levels are recalled only when both
// with_levels and the mask ask for them.
int vw_recall(const saved_view& v, int view_number, bool with_levels, int mask, bool keep_motion) {
    if (view_number < view_main || view_number > view_elevation) return -1;
    if (view_number == view_main)
        recall_main(v, view_at(view_number), mask, keep_motion);
    else
        recall_ortho(v, view_at(view_number), view_number, mask);
    // A recalled point always lies inside; one the recall left as it was may not.
    view_hold_in_design_space(view_at(view_number));
    if (with_levels && (mask & recall_bit::levels)) recall_levels(v, view_number);
    return 0;
}

namespace {

/// The eye's coordinate on the depth axis of a plan or elevation view, held at the edge of the
/// design space where the design reaches it (unless that would put the eye on the target's depth).
double eye_depth_in_design_space(const view_record& r, double depth_coordinate, int axis) {
    base::Vec3 eye = r.eye;
    eye[axis] = depth_coordinate;
    const double held = design_space_clamp(eye)[axis];
    // An eye on the target's depth would give a depth of 0, and the rescaling in
    // ortho_view_recenter_depth would then bring the screen distance to 0.
    return held != r.target[axis] ? held : depth_coordinate;
}

} // namespace

// Returns the depth from eye to target, but also changes the view: the target goes to the middle
// of the design range and the eye just outside it. Views other than plan and elevation return 0
// unchanged.
double ortho_view_recenter_depth(int view_number) {
    if (view_number != view_plan && view_number != view_elevation) return 0;
    base::Vec3 low, high;
    bool have = hooks().design_range ? hooks().design_range(low, high) : rtree_get_range(low, high);
    view_record& r = view_at(view_number);
    double old_depth = 0, depth = 0;
    // Without a usable range the view stays as it is, and its present depth is returned.
    if (!have || !std::isfinite(low.x) || !std::isfinite(high.x) || low.z > high.z || low.y > high.y) {
        depth = view_number == view_plan ? r.eye.z - r.target.z : r.target.y - r.eye.y;
        return depth;
    }
    if (view_number == view_plan) {
        old_depth = r.eye.z - r.target.z;
        // For a design from z = 0 to 100 the target goes to 50 and the eye to 110, a depth of 60,
        // unless the design space holds the eye nearer.
        r.target.z = (low.z + high.z) / 2;
        r.eye.z = eye_depth_in_design_space(r, high.z + ortho_eye_offset, 2);
        depth = r.eye.z - r.target.z;
    } else {
        old_depth = r.target.y - r.eye.y;
        r.target.y = (low.y + high.y) / 2;
        r.eye.y = eye_depth_in_design_space(r, low.y - ortho_eye_offset, 1);
        depth = r.target.y - r.eye.y;
    }
    // Keeps the visible width, which is width * depth / screen distance. When the depth goes from
    // 30 to 60, a screen distance of 400 becomes 800, and 800 pixels still show 60 units. The
    // absolute value keeps the distance positive if the eye was on the far side of the target.
    if (old_depth != 0) r.screen_dist = std::abs(r.screen_dist * depth / old_depth);
    return depth;
}

// ---- Groups and views -----------------------------------------------------------------------------

std::string view_file_name(std::string_view design_path) {
    return base::companion_file_name(design_path, "pvf");
}

// Reads the group list and makes one group current: the named one, else the first of the main
// kind, else a new default group. True means that the file was read and the named group found, so
// a call without a name returns false even when it succeeds.
bool vw_load_groups(std::optional<std::string_view> name) {
    auto& s = state();
    // Without a named master file the path from an earlier call stays in use.
    if (const zeps_file* master = zeps_master_file(); master && !master->file_name.empty())
        s.view_file_path = view_file_name(master->file_name);
    bool read = !s.view_file_path.empty() && pvf_read(s.view_file_path);
    int index = name ? vw_group_find(*name) : -1;
    bool found = index >= 0;
    if (index < 0) index = vw_group_find_kind(view_kind_main);
    if (index < 0) {
        view_group& g = vw_group_add_sorted(pn::translate("Default"), view_kind_main, {});
        g.loaded = true;
        // Looked up again, because sorting may have put the new group anywhere in the list.
        index = vw_group_find(g.name);
    }
    s.current_view_group = index;
    // Views are read for the current group; the other groups may still be without theirs.
    if (view_group* g = current_group(); g && !s.view_file_path.empty()) pvf_read_group(s.view_file_path, *g);
    return read && name && found;
}

void vw_data_free() {
    level_sets_free();
    vw_groups_free();
}

// The first exact match, or -1. The index holds until the list is next sorted or changed.
int vw_group_find(std::string_view name) {
    const auto& groups = vw_data().groups;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->name == name) return int(i);
    return -1;
}

int vw_group_find_kind(int kind) {
    const auto& groups = vw_data().groups;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->kind == kind) return int(i);
    return -1;
}

bool vw_group_exists(std::string_view name) {
    return vw_group_find(name) >= 0;
}

view_group& vw_group_add(std::string_view name, int kind, std::string description) {
    auto& groups = vw_data().groups;
    groups.push_back(make_group(name, kind, std::move(description)));
    return *groups.back();
}

// The returned reference survives the sort, which moves the owning pointers and not the groups.
// Indexes taken earlier may point to other groups afterwards.
view_group& vw_group_add_sorted(std::string_view name, int kind, std::string description) {
    view_group& g = vw_group_add(name, kind, std::move(description));
    vw_groups_sort();
    return g;
}

void vw_groups_sort() {
    auto& groups = vw_data().groups;
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return vw_group_name_compare(*a, *b) < 0; });
}

void vw_groups_free() {
    vw_data().groups.clear();
}

saved_view& vw_view_new(view_group& group) {
    group.views.push_back(std::make_unique<saved_view>());
    return *group.views.back();
}

void vw_group_add_view(view_group& group, std::unique_ptr<saved_view> view) {
    if (view) group.views.push_back(std::move(view));
}

// Empty for a bad group index as well as for an unknown name. Null slots are passed over but still
// count in the index.
std::optional<int> vw_view_find(int group_index, std::string_view name) {
    const auto& groups = vw_data().groups;
    if (group_index < 0 || group_index >= int(groups.size())) return std::nullopt;
    const auto& views = groups[std::size_t(group_index)]->views;
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i] && views[i]->name == name) return int(i);
    return std::nullopt;
}

// The copy carries the same level set number, so both views share one set.
std::unique_ptr<saved_view> vw_view_duplicate(const saved_view& view) {
    return std::make_unique<saved_view>(view);
}

void vw_view_copy_into(saved_view& target, const saved_view& source) {
    target = source;
}

// Removes the null slots and returns the new count; indexes of views behind a removed slot shift
// down.
int vw_group_compact(view_group& group) {
    std::erase_if(group.views, [](const auto& v) { return !v; });
    return group.count();
}

// The number decides first and the name only breaks ties, so number 3 named "B" comes before
// number 5 named "A".
int vw_name_compare(const saved_view& a, const saved_view& b) {
    if (a.num != b.num) return a.num < b.num ? -1 : 1;
    return pn::natural_casecmp(a.name, b.name);
}

int vw_group_name_compare(const view_group& a, const view_group& b) {
    return pn::natural_casecmp(a.name, b.name);
}

void vw_group_sort_views(view_group& group) {
    std::stable_sort(group.views.begin(), group.views.end(), [](const auto& a, const auto& b) {
        // Null slots go to the end, and two of them compare as equal, which std::stable_sort needs
        // for a consistent order.
        if (!a || !b) return a && !b;
        return vw_name_compare(*a, *b) < 0;
    });
}

// ---- Level sets -----------------------------------------------------------------------------------

bool level_entry_less(const level_entry& a, const level_entry& b) {
    // Masks compare as signed numbers, so one with the top bit set, such as 0x80000000, sorts
    // before 0 and 1.
    if (a.mask_low != b.mask_low) return std::int32_t(a.mask_low) < std::int32_t(b.mask_low);
    return std::int32_t(a.mask_high) < std::int32_t(b.mask_high);
}

namespace {

bool entries_equal(const level_entry& a, const level_entry& b) {
    return a.mask_low == b.mask_low && a.mask_high == b.mask_high && a.files == b.files;
}

} // namespace

// Files with the same pair of masks share one entry. With files 0 and 2 alike and file 1 all on,
// the result is a single entry listing 0 and 2. An equal set already in the table is reused, so
// views with the same levels get the same number.
int level_set_find_or_add(std::span<const std::uint32_t> low, std::span<const std::uint32_t> high) {
    std::vector<level_entry> wanted;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> by_pair;
    std::size_t n = std::min(low.size(), high.size());
    for (std::size_t i = 0; i < n; ++i) {
        // All levels on is the default of level_set_expand, so such a file needs no entry.
        if (low[i] == 0xFFFFFFFFu && high[i] == 0xFFFFFFFFu) continue;
        auto [it, fresh] = by_pair.try_emplace({low[i], high[i]}, wanted.size());
        if (fresh) wanted.push_back(level_entry{low[i], high[i], {}});
        wanted[it->second].files.push_back(std::int16_t(i));
    }
    if (wanted.empty()) return -1;
    // Has to wait until the loop is done, as by_pair holds positions in the unsorted list. The
    // fixed order lets sets be compared entry by entry.
    std::stable_sort(wanted.begin(), wanted.end(), level_entry_less);
    auto& d = vw_data();
    for (const auto& [number, set] : d.level_sets) {
        if (set.entries != int(wanted.size())) continue;
        bool same = true;
        for (int e = 0; e < set.entries && same; ++e)
            same = entries_equal(d.entries[std::size_t(set.first) + std::size_t(e)], wanted[std::size_t(e)]);
        if (same) return number;
    }
    // The lowest free number: the map runs in ascending order, so with 0, 1 and 3 in use the loop
    // stops at 2.
    int number = 0;
    for (const auto& [used, set] : d.level_sets) {
        if (used != number) break;
        ++number;
    }
    // Has to come before the entries are appended, because it records the present end of the table
    // as the set's first entry.
    level_set& set = level_set_new(number);
    for (auto& e : wanted)
        d.entries.push_back(std::move(e));
    set.entries = int(wanted.size());
    return number;
}

// Gives every file a mask pair, starting from all levels on, which also stands for an unknown
// number. Entries for files beyond the spans are ignored, so a set may list more files than are
// now present.
void level_set_expand(int number, std::span<std::uint32_t> low, std::span<std::uint32_t> high) {
    std::fill(low.begin(), low.end(), 0xFFFFFFFFu);
    std::fill(high.begin(), high.end(), 0xFFFFFFFFu);
    auto& d = vw_data();
    auto it = d.level_sets.find(number);
    if (it == d.level_sets.end()) return;
    for (int e = 0; e < it->second.entries; ++e) {
        std::size_t index = std::size_t(it->second.first) + std::size_t(e);
        if (index >= d.entries.size()) break;
        const level_entry& entry = d.entries[index];
        for (std::int16_t f : entry.files) {
            if (f < 0) continue;
            if (std::size_t(f) < low.size()) low[std::size_t(f)] = entry.mask_low;
            if (std::size_t(f) < high.size()) high[std::size_t(f)] = entry.mask_high;
        }
    }
}

// A set already under this number is replaced by an empty one that starts at the end of the table.
level_set& level_set_new(int number) {
    auto& d = vw_data();
    level_set& set = d.level_sets[number];
    set = level_set{int(d.entries.size()), 0, 0};
    return set;
}

// Makes the set if it is new. A set is a first index and a count, so its entries have to be added
// in one run, with none of another set in between.
level_entry& level_entry_add(int number, std::uint32_t low, std::uint32_t high) {
    auto& d = vw_data();
    auto it = d.level_sets.find(number);
    if (it == d.level_sets.end())
        it = d.level_sets.emplace(number, level_set{int(d.entries.size()), 0, 0}).first;
    d.entries.push_back(level_entry{low, high, {}});
    ++it->second.entries;
    return d.entries.back();
}

// Call before reading a set that may have to be undone by level_sets_rollback.
void level_sets_mark() {
    vw_data().entries_mark = vw_data().entries.size();
}

void level_sets_rollback(int number) {
    auto& d = vw_data();
    if (d.entries_mark <= d.entries.size()) d.entries.resize(d.entries_mark);
    auto it = d.level_sets.find(number);
    // The set goes too if it began at or after the mark: with a mark of 5, a set starting at 5 is
    // erased and one starting at 3 stays.
    if (it != d.level_sets.end() && std::size_t(it->second.first) >= d.entries_mark) d.level_sets.erase(it);
}

void level_sets_free() {
    auto& d = vw_data();
    d.level_sets.clear();
    d.entries.clear();
    d.entries_mark = 0;
}

void level_sets_count_uses() {
    auto& d = vw_data();
    // Counts start from 0 on each call, so repeated calls do not add up. Groups not loaded do not
    // contribute, nor do views whose number has no set.
    for (auto& [number, set] : d.level_sets)
        set.uses = 0;
    for (const auto& g : d.groups) {
        if (!g->loaded) continue;
        for (const auto& v : g->views) {
            if (!v) continue;
            auto it = d.level_sets.find(v->levels);
            if (it != d.level_sets.end()) ++it->second.uses;
        }
    }
}

// ---- Services for the programming interface ---------------------------------------------------------

std::vector<std::string> vw_list_groups(int kind_mask) {
    // Each of these services loads the tables afresh and most free them at the end, so group and
    // view pointers held across a call are lost. The names are copied out before that.
    vw_load_groups(std::nullopt);
    std::vector<std::string> names;
    for (const auto& g : vw_data().groups)
        if (kind_mask & view_kind_bit(g->kind)) names.push_back(g->name);
    vw_data_free();
    return names;
}

int vw_count_groups(int kind_mask) {
    return int(vw_list_groups(kind_mask).size());
}

std::optional<std::vector<view_list_item>> vw_list_views(std::string_view group) {
    vw_load_groups(group);
    view_group* g = current_group();
    std::optional<std::vector<view_list_item>> result;
    // The load falls back to another group when the name is unknown, so the name is checked here.
    // An unknown group gives no result, a group without views an empty list.
    if (g && g->name == group) {
        result.emplace();
        for (const auto& v : g->views)
            if (v) result->push_back({v->name, v->num});
    }
    vw_data_free();
    return result;
}

std::optional<int> vw_count_views(std::string_view group) {
    auto views = vw_list_views(group);
    if (!views) return std::nullopt;
    return int(views->size());
}

namespace {

/// Loads every group's views, so that a rewrite keeps them.
bool write_groups() {
    return pvf_write(saved_views().view_file_path);
}

} // namespace

// Returns 0 when done, -1 if the name is taken and -2 if the file could not be written.
int vw_group_create(std::string_view name, int kind, std::string description) {
    vw_load_groups(std::nullopt);
    int result = 0;
    if (vw_group_exists(name)) {
        result = -1;
    } else {
        vw_group_add_sorted(name, kind, std::move(description)).loaded = true;
        if (!write_groups()) result = -2;
    }
    vw_data_free();
    return result;
}

// Returns 0 when done, -1 for an unknown group and -2 if the file could not be written.
int vw_group_delete(std::string_view name) {
    vw_load_groups(std::nullopt);
    int result = 0;
    int index = vw_group_find(name);
    if (index < 0) {
        result = -1;
    } else {
        auto& groups = vw_data().groups;
        groups.erase(groups.begin() + index);
        if (!write_groups()) result = -2;
    }
    vw_data_free();
    return result;
}

// Returns 0 when done, -1 for an unknown group, -2 if another group has the new name and -3 if the
// file could not be written. An empty name or description means no change, so a description cannot
// be emptied this way.
int vw_group_update(std::string_view name, std::string_view new_name, std::string_view new_description) {
    vw_load_groups(name);
    int result = 0;
    int index = vw_group_find(name);
    if (index < 0) {
        result = -1;
    } else if (!new_name.empty() && new_name != name && vw_group_exists(new_name)) {
        result = -2;
    } else {
        view_group& g = *vw_data().groups[std::size_t(index)];
        pvf_read_group(saved_views().view_file_path, g);
        if (!new_description.empty()) g.comment = std::string(new_description);
        if (!new_name.empty()) {
            g.name = std::string(new_name);
            vw_groups_sort();
        }
        if (!write_groups()) result = -3;
    }
    vw_data_free();
    return result;
}

// Looks by name if one is given and then ignores the frame; otherwise the frame is matched against
// the view's number. The tables stay loaded on return, because the result points into them: use it
// before vw_data_free or another of these services runs.
std::optional<view_lookup_result>
vw_view_lookup(std::string_view group, std::optional<std::string_view> view_name, std::int32_t frame) {
    vw_load_groups(group);
    view_group* g = current_group();
    if (!g || g->name != group) return std::nullopt;
    view_lookup_result found;
    found.kind = g->kind;
    for (const auto& v : g->views) {
        if (!v) continue;
        // The search does not stop at a match, so of several views with the same name or number
        // the last one is returned.
        if (view_name ? v->name == *view_name : v->num == frame) found.view = v.get();
    }
    if (!found.view) return std::nullopt;
    return found;
}
