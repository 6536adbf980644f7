/*
 * Forwards view feedback through one shared hook table that is looked up again on each call, so an
 * entry set later takes effect from the next call. An unset entry leads to a fallback or to
 * nothing.
 */
#include "pn/views/view_hooks.hpp"

#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/overlay.hpp"
#include "rdzeps/zeps_file.hpp"

views_hooks& views_hooks_table() {
    static views_hooks hooks;
    return hooks;
}

void views_update(int view_number) {
    // A number outside 0 to view_count() - 1 is dropped before the hook is reached.
    if (view_number < 0 || view_number >= view_count()) return;
    const auto& h = views_hooks_table();
    if (h.view_update)
        h.view_update(view_number);
    else
        view_update(view_at(view_number));
}

void views_overlays_update(int flags) {
    const auto& h = views_hooks_table();
    if (h.view_overlays_update) {
        h.view_overlays_update(flags);
        return;
    }
    // The test against view_count() keeps view_at within the table while fewer views exist.
    for (int n = view_plan; n <= view_elevation && n < view_count(); ++n)
        overlay_redraw(view_at(n), view_at(view_main));
}

void views_recenter_depth(int view_number) {
    const auto& h = views_hooks_table();
    if (h.ortho_view_recenter_depth) h.ortho_view_recenter_depth(view_number);
}

void views_leave_encircle(int view_number) {
    if (view_number != view_main) return;
    const auto& h = views_hooks_table();
    // An unset motion_mode reads as 0, which matches neither bit, so no reset runs.
    const int mode = h.motion_mode ? h.motion_mode() : 0;
    if ((mode & (motion_mode_bit::encircling | motion_mode_bit::picking_encircle_point)) &&
        h.motion_mode_reset)
        h.motion_mode_reset();
}

const zeps_file& views_units_file() {
    // Static because the function returns a reference, which must outlive the call.
    static const zeps_file one_to_one{};
    const zeps_file* master = zeps_master_file();
    return master ? *master : one_to_one;
}
