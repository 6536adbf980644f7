// Named views of a file, through the saved-view module's operations.
#include "rdzeps/zeps_views.hpp"

namespace {

constexpr std::string_view viewfinder = "$viewfinder";

struct views_state {
    zeps_named_view_ops ops;
    bool tween_recaptured = false;
};

// Built on first use, so the operations can be set during static initialisation of another source
// file.
views_state& state() {
    static views_state s;
    return s;
}

} // namespace

void zeps_set_named_view_ops(zeps_named_view_ops ops) {
    state().ops = std::move(ops);
    // New operations have not re-captured anything yet, so the next tween does it again.
    state().tween_recaptured = false;
}

zeps_named_view* zeps_find_view(const zeps_file& file, std::string_view name) {
    const auto& ops = state().ops;
    if (!ops.find || !file.named_views) return nullptr;
    return ops.find(file.named_views.get(), name);
}

zeps_named_view* zeps_find_or_add_view(zeps_file& file, std::string_view name) {
    const auto& ops = state().ops;
    // Unlike the lookup, this accepts a file without a list: the pointer is passed by reference,
    // so the operation can fill it in.
    return ops.find_or_add ? ops.find_or_add(file.named_views, name) : nullptr;
}

void zeps_remove_view(zeps_file& file, zeps_named_view* view) {
    const auto& ops = state().ops;
    if (ops.remove && view) ops.remove(file.named_views, view);
}

std::optional<zeps_viewfinder> zeps_get_viewfinder(const zeps_file& file) {
    zeps_named_view* v = zeps_find_view(file, viewfinder);
    if (!v || !state().ops.get) return std::nullopt;
    return state().ops.get(v);
}

void zeps_set_viewfinder_sun(const zeps_file& file, const base::Vec3& sun) {
    zeps_named_view* v = zeps_find_view(file, viewfinder);
    if (v && state().ops.set_sun) state().ops.set_sun(v, sun);
}

std::vector<zeps_light> zeps_viewfinder_light(const zeps_file& master) {
    zeps_named_view* v = zeps_find_view(master, viewfinder);
    // Without the view or its sun operation the lights are still returned, just with no sun
    // passed.
    if (!v || !state().ops.sun) return zeps_render_lights(master, nullptr);
    base::Vec3 sun = state().ops.sun(v);
    return zeps_render_lights(master, &sun);
}

void zeps_tween_views(const zeps_file& file, int first_frame, int last_frame) {
    auto& s = state();
    if (!file.named_views) return;
    // One flag serves all files. A file without views returns before it is touched, so the
    // re-capture waits for the first file that has a list. It must come before the build, which
    // works on the same list.
    if (!s.tween_recaptured && s.ops.recapture_params) {
        s.tween_recaptured = true;
        s.ops.recapture_params(file.named_views.get());
    }
    if (s.ops.tween_build) s.ops.tween_build(file.named_views.get(), first_frame, last_frame);
}
