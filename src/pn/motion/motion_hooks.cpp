/*
 * Holds the one hook table and routes redraws and point input through it, falling back to the
 * renderer or the views' input.
 */
#include "pn/motion/motion_hooks.hpp"

#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/point_input.hpp"

motion_hooks& motion_hook_table() {
    static motion_hooks hooks;
    return hooks;
}

void motion_view_update() {
    auto& hooks = motion_hook_table();
    if (hooks.main_view_update)
        hooks.main_view_update();
    else
        view_update(view_at(view_main));
}

motion_point_result motion_point_input(unsigned flags) {
    // A filled hook answers alone; otherwise the view input's result is copied field by field.
    if (const auto& hook = motion_hook_table().point_input_3d) return hook(int(flags));
    const point_input in = point_input_3d(nullptr, flags);
    motion_point_result r;
    r.point = in.point;
    r.reset = in.reset;
    r.abort = in.abort;
    r.ok = in.ok();
    return r;
}
