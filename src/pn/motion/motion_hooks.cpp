#include "pn/motion/motion_hooks.hpp"

#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"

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
