#include "pn/motion/motion_hooks.hpp"

motion_hooks& motion_hook_table() {
    static motion_hooks hooks;
    return hooks;
}
