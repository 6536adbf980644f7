// Named views: the list per file, motion-parameter values, builders and the viewing transform.
#include "pn/model/named_views.hpp"

#include <cmath>

#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_motion.hpp"

namespace {

constexpr std::string_view viewfinder_name = "$viewfinder";

// Process-wide state behind the parameter functions. The name list is replaced as a whole and not
// edited in place, so a view captured earlier keeps the names its values belong to.
struct named_views_state {
    int param_count = 0; ///< 0 = not counted yet
    std::shared_ptr<const std::vector<std::string>> param_names;
    std::vector<std::unique_ptr<named_view>> param_stack;
};

named_views_state& state() {
    static named_views_state s;
    return s;
}

// Gives a view into the argument, valid while that text lives. Lookups compare names cut to
// named_view_name_max, so two longer names with the same beginning mean one view.
std::string_view cut_name(std::string_view name) {
    return name.substr(0, std::min(name.size(), named_view_name_max));
}

bool params_on() {
    return zeps_motion_in_force();
}

int count_params() {
    int n = 0;
    for (const zeps_parameter* p = zeps_next_parameter(nullptr); p; p = zeps_next_parameter(p))
        ++n;
    return n;
}

base::Vec3 unit_or(const base::Vec3& v, const base::Vec3& fallback) {
    double len = base::length(v);
    return len > 0 ? v * (1 / len) : fallback;
}

// Puts a new view at the head of the list, unlike named_view_find_or_add, which appends. The
// reference stays good while the list grows, because every record is its own allocation.
named_view& find_or_make(zeps_file& file, std::string_view name, bool& made) {
    if (named_view* v = named_view_find(file.named_views.get(), name)) {
        made = false;
        return *v;
    }
    made = true;
    if (!file.named_views) file.named_views = std::make_shared<zeps_named_view_list>();
    auto v = std::make_unique<named_view>();
    named_view_set_name(*v, name);
    // The old head must move into the new record first; otherwise the assignment below would
    // destroy the rest of the list.
    v->next = std::move(file.named_views->head);
    file.named_views->head = std::move(v);
    return *file.named_views->head;
}

void set_from_camera(named_view& v, const base::Vec3& eye, const base::Vec3& target, const base::Vec3& up,
                     int width, int height, double distance) {
    v.eye = eye;
    v.target = target;
    v.up = up;
    // The fields are 16 bits wide: 40000 becomes 32767 and -5 becomes 0, a size for which
    // named_view_camera gives no camera.
    v.width = std::int16_t(std::clamp(width, 0, 32767));
    v.height = std::int16_t(std::clamp(height, 0, 32767));
    v.eye_screen_distance = distance;
    v.aspect = 0;
    v.tilt = {};
    v.sun = eye - target;
    v.flags = named_view_flag::perspective;
    v.ambient = 1.0;
    v.brightness = 1.0;
    v.fog = 0;
    v.frame = 0;
    // Parameter values captured for an earlier view of this name are dropped. The base plane comes
    // last because it is derived from the eye, target and up set above.
    v.params.reset();
    named_view_base_plane(v);
}

} // namespace

zeps_named_view::~zeps_named_view() {
    // Unlink iteratively, so a long list does not recurse once per record.
    while (next) {
        std::unique_ptr<zeps_named_view> rest = std::move(next->next);
        next = std::move(rest);
    }
}

zeps_named_view_list::~zeps_named_view_list() = default;

named_view* named_view_find(const zeps_named_view_list* list, std::string_view name) {
    if (!list) return nullptr;
    std::string_view key = cut_name(name);
    for (named_view* v = list->head.get(); v; v = v->next.get())
        if (cut_name(v->name) == key) return v;
    return nullptr;
}

named_view& named_view_find_or_add(std::shared_ptr<zeps_named_view_list>& list, std::string_view name) {
    if (named_view* v = named_view_find(list.get(), name)) return *v;
    if (!list) list = std::make_shared<zeps_named_view_list>();
    // slot points at the link itself, the head or some record's next, so an empty list and the end
    // of a long one are handled alike.
    std::unique_ptr<named_view>* slot = &list->head;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::make_unique<named_view>();
    named_view_set_name(**slot, name);
    return **slot;
}

// Finds the record by address, not by name, and destroys it, so the caller's pointer dangles
// afterwards. A view that is not in the list changes nothing.
void named_view_remove(std::shared_ptr<zeps_named_view_list>& list, const named_view* view) {
    if (!list || !view) return;
    for (std::unique_ptr<named_view>* slot = &list->head; *slot; slot = &(*slot)->next) {
        if (slot->get() != view) continue;
        // gone gives up its tail before it goes out of scope, so one record is destroyed and those
        // behind it stay.
        std::unique_ptr<named_view> gone = std::move(*slot);
        *slot = std::move(gone->next);
        return;
    }
}

void named_view_set_name(named_view& view, std::string_view name) {
    view.name = std::string(cut_name(name));
}

std::vector<named_view*> named_view_records(const zeps_named_view_list* list) {
    std::vector<named_view*> out;
    if (list)
        for (named_view* v = list->head.get(); v; v = v->next.get())
            out.push_back(v);
    return out;
}

// More than a read: besides copying the fields out, it puts the view's captured motion-parameter
// values in force.
named_view_fields named_view_get(named_view& v) {
    named_view_fields f;
    f.eye = v.eye;
    f.target = v.target;
    f.up = v.up;
    f.tilt = v.tilt;
    f.width = v.width;
    f.height = v.height;
    f.aspect = v.aspect;
    f.eye_screen_distance = v.eye_screen_distance;
    f.perspective = (v.flags & named_view_flag::perspective) != 0;
    f.fix_target = (v.flags & named_view_flag::fix_target) != 0;
    f.base_point = v.base_point;
    f.base_x = v.base_x;
    f.base_y = v.base_y;
    f.sun = v.sun;
    f.frame = v.frame;
    f.ambient = v.ambient;
    f.brightness = v.brightness;
    f.fog = v.fog;
    named_view_restore_params(v);
    return f;
}

// Takes negative sizes down to -32768, where set_from_camera stops at 0, and stores the base plane
// as given instead of deriving it. The flags are rebuilt from two booleans, so other bits are
// cleared. Parameter values are captured from the current motion state; with motion not in force,
// those the view holds stay.
void named_view_set(named_view& v, const named_view_fields& f) {
    v.eye = f.eye;
    v.target = f.target;
    v.up = f.up;
    v.tilt = f.tilt;
    v.width = std::int16_t(std::clamp(f.width, -32768, 32767));
    v.height = std::int16_t(std::clamp(f.height, -32768, 32767));
    v.aspect = f.aspect;
    v.eye_screen_distance = f.eye_screen_distance;
    v.flags = std::uint16_t((f.perspective ? named_view_flag::perspective : 0) |
                            (f.fix_target ? named_view_flag::fix_target : 0));
    v.base_point = f.base_point;
    v.base_x = f.base_x;
    v.base_y = f.base_y;
    v.sun = f.sun;
    v.frame = f.frame;
    v.ambient = f.ambient;
    v.brightness = f.brightness;
    v.fog = f.fog;
    named_view_capture_params(v);
}

// ---- Motion-parameter values ----------------------------------------------------------------------

int named_view_param_count() {
    auto& s = state();
    if (!params_on()) return 0;
    // 0 doubles as "not counted", so a drawing without parameters is walked again at each call. A
    // non-zero count is kept until named_views_recapture_params or named_views_reset clears it.
    if (s.param_count == 0) s.param_count = count_params();
    return s.param_count;
}

void named_view_capture_params(named_view& v) {
    auto& s = state();
    if (!params_on()) return;
    int count = named_view_param_count();
    if (count == 0) return;
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(std::size_t(count));
    if (!v.params || int(v.params->values.size()) < count) v.params.emplace();
    v.params->values.assign(std::size_t(count), 0.0);
    int i = 0;
    for (const zeps_parameter* p = zeps_next_parameter(nullptr); p && i < count;
         p = zeps_next_parameter(p), ++i) {
        v.params->values[std::size_t(i)] = p->value;
        names->push_back(p->name.substr(0, std::min(p->name.size(), named_view_param_name_max)));
    }
    // The chain may hold fewer parameters than the kept count: with a count of 5 and a chain of 4,
    // the values shrink to 4 and match the names.
    v.params->values.resize(std::size_t(i));
    if (!s.param_names || *s.param_names != *names) s.param_names = std::move(names);
    v.params->names = s.param_names;
}

// Matches values to parameters by position, so they fit the chain order at capture;
// named_views_recapture_params renews them for a changed chain. The transforms are updated once,
// after the values are set.
void named_view_restore_params(const named_view& v) {
    if (!params_on() || !v.params) return;
    std::size_t i = 0;
    for (const zeps_parameter* p = zeps_next_parameter(nullptr); p && i < v.params->values.size();
         p = zeps_next_parameter(p), ++i)
        zeps_param_set_value(const_cast<zeps_parameter&>(*p), v.params->values[i]);
    zeps_update_parameter_transforms();
}

// Pushes an entry even when motion is not in force, so that each push has its pop; restoring an
// entry without values does nothing.
void param_state_push() {
    auto v = std::make_unique<named_view>();
    v->name = "stack";
    named_view_capture_params(*v);
    state().param_stack.push_back(std::move(v));
}

void param_state_pop() {
    auto& stack = state().param_stack;
    if (stack.empty()) return;
    std::unique_ptr<named_view> top = std::move(stack.back());
    stack.pop_back();
    named_view_restore_params(*top);
}

// Carries the views' values over to a changed parameter chain. Names and count are cleared first
// so that captures see the present chain, and the current values are pushed because the loop
// overwrites them. With old names A, B at 1, 2 and a chain now ordered B, A, setting by name gives
// A 1 and B 2, and the capture then stores 2, 1. Views without values or names are passed over.
void named_views_recapture_params(zeps_named_view_list* list) {
    auto& s = state();
    s.param_names.reset();
    s.param_count = 0;
    param_state_push();
    for (named_view* v : named_view_records(list)) {
        if (!v->params || !v->params->names) continue;
        const auto& names = *v->params->names;
        for (std::size_t i = 0; i < names.size() && i < v->params->values.size(); ++i)
            zeps_set_parameter_value(names[i], v->params->values[i]);
        named_view_capture_params(*v);
    }
    param_state_pop();
}

void named_views_reset() {
    state() = named_views_state{};
}

// ---- Builders and the viewing transform ---------------------------------------------------------

void named_view_base_plane(named_view& v) {
    base::Vec3 d = unit_or(v.eye - v.target, {0, 0, 1});
    v.base_point = v.eye;
    v.base_x = unit_or(base::cross(v.up, d), {1, 0, 0});
    v.base_y = unit_or(base::cross(d, v.base_x), {0, 1, 0});
}

void named_view_from_cell(const zeps_element& header, zeps_file& file, std::string_view name) {
    zeps_header_camera c = zeps_header_view(header);
    // Without a camera in the header no view is made, and one of the same name is left as it is.
    if (!c.found) return;
    bool made = false;
    named_view& v = find_or_make(file, name, made);
    set_from_camera(v, c.eye, c.target, c.up, c.width, c.height, c.eye_distance);
}

void named_view_from_dxf_viewport(const zeps_element& viewport, zeps_file& file, std::string_view name) {
    auto vp = dxf_get_active_viewport(viewport);
    if (!vp) return;
    bool made = false;
    named_view& v = find_or_make(file, name, made);
    set_from_camera(v, vp->eye, vp->target, vp->up, vp->width, vp->height, vp->focal_length);
}

bool named_view_transform(const named_view& v, base::Mat3& rotation, base::Vec3& offset) {
    // d points into the scene, opposite to d in named_view_base_plane, and u points down the
    // screen: looking from (0,0,10) at the origin with up (0,1,0) gives s (1,0,0), u (0,-1,0) and
    // d (0,0,-1). The false returns come before rotation and offset are written.
    base::Vec3 line = v.target - v.eye;
    if (base::length(line) == 0) return false;
    base::Vec3 d = base::normalized(line);
    base::Vec3 s0 = base::cross(d, v.up);
    if (base::length(s0) == 0) return false;
    base::Vec3 s = base::normalized(s0);
    base::Vec3 u0 = base::cross(d, s);
    if (base::length(u0) == 0) return false;
    base::Vec3 u = base::normalized(u0);

    base::Mat3 t;
    // The tilt is a rotation vector in the screen plane: its direction is the axis, its length the
    // angle in radians. A zero tilt skips the division by r.
    double a = v.tilt.x, b = v.tilt.y, r = std::sqrt(a * a + b * b);
    if (r > 0) {
        base::Vec3 k{a / r, b / r, 0};
        double c = std::cos(r), sn = std::sin(r), one = 1 - c;
        double kx = k.x, ky = k.y, kz = k.z;
        t.m = {{{c + one * kx * kx, one * kx * ky - sn * kz, one * kx * kz + sn * ky},
                {one * ky * kx + sn * kz, c + one * ky * ky, one * ky * kz - sn * kx},
                {one * kz * kx - sn * ky, one * kz * ky + sn * kx, c + one * kz * kz}}};
    }
    const base::Vec3 rows[3] = {s, u, d};
    for (int i = 0; i < 3; ++i) {
        // Takes column i of t, so the result is the transpose of t times the rows s, u, d.
        base::Vec3 row = rows[0] * t.m[0][i] + rows[1] * t.m[1][i] + rows[2] * t.m[2][i];
        rotation.m[std::size_t(i)] = {row.x, row.y, row.z};
    }
    double e = v.eye_screen_distance;
    // The centre falls on a whole pixel, as on the screen.
    const int centre_x = v.width / 2, centre_y = v.height / 2;
    // With t the identity, a view 801 by 600 at distance 1000 gives (400, 300, -1000).
    offset = {double(centre_x) - e * t.m[2][0], double(centre_y) - e * t.m[2][1], -e * t.m[2][2]};
    return true;
}

std::optional<zeps_first_view> named_view_camera(const named_view& v) {
    // A width read from a file divides the view's scale: without one the view is taken as absent.
    if (v.width <= 0 || v.height <= 0) return std::nullopt;
    zeps_first_view out;
    if (!named_view_transform(v, out.rotation, out.screen_offset)) return std::nullopt;
    out.eye = v.eye;
    out.width = v.width;
    out.height = v.height;
    out.sun = v.sun;
    out.ambient = v.ambient;
    out.fog = v.fog;
    return out;
}

std::optional<zeps_first_view> named_view_first_view(const zeps_file& file) {
    const named_view* v = named_view_find(file.named_views.get(), viewfinder_name);
    if (!v) return std::nullopt;
    return named_view_camera(*v);
}

zeps_named_view_ops named_view_ops() {
    zeps_named_view_ops ops;
    ops.find = [](zeps_named_view_list* list, std::string_view name) { return named_view_find(list, name); };
    ops.find_or_add = [](std::shared_ptr<zeps_named_view_list>& list, std::string_view name) {
        return &named_view_find_or_add(list, name);
    };
    ops.remove = [](std::shared_ptr<zeps_named_view_list>& list, zeps_named_view* view) {
        named_view_remove(list, view);
    };
    // Goes through named_view_get, so it also puts the view's parameter values in force. The sun
    // is not part of this result and has entries of its own below.
    ops.get = [](zeps_named_view* view) {
        named_view_fields f = named_view_get(*view);
        zeps_viewfinder out;
        out.eye = f.eye;
        out.target = f.target;
        out.up = f.up;
        out.tilt = f.tilt;
        out.width = f.width;
        out.height = f.height;
        out.eye_distance = f.eye_screen_distance;
        out.perspective = f.perspective;
        return out;
    };
    ops.sun = [](const zeps_named_view* view) { return view->sun; };
    ops.set_sun = [](zeps_named_view* view, const base::Vec3& sun) { view->sun = sun; };
    ops.recapture_params = [](zeps_named_view_list* list) { named_views_recapture_params(list); };
    return ops;
}
