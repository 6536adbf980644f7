// What the view commands, point input, locating, levels and measuring need of higher layers and of
// modules built beside them: the main loop's feedback after a view change, the saved views' depth
// re-centre, the motion modes, the position form and the text window. Unset entries behave as
// "nothing there"; feedback then redraws the plan and elevation overlays itself.
#pragma once

#include <functional>
#include <string>

struct zeps_file;

/// Bits of the motion mode that point commands look at (values, as the motion engine keeps them).
namespace motion_mode_bit {
inline constexpr int encircling = 0x1;
inline constexpr int picking_encircle_point = 0x2;
} // namespace motion_mode_bit

struct views_hooks {
    /// Redraws a view; unset: the renderer's full update.
    std::function<void(int view_number)> view_update;
    /// The main loop's feedback after a view change (position form readouts, overlays).
    std::function<void(int flags)> view_overlays_update;
    /// Re-centres the depth of the plan or elevation view on the design (no-op for the main view).
    std::function<void(int view_number)> ortho_view_recenter_depth;
    std::function<int()> motion_mode;
    std::function<void()> motion_mode_reset;
    /// The position form's cone-angle readout (degrees).
    std::function<void(double degrees)> posform_show_cone_angle;
    /// Clears the text window and shows the text under a title (the text window's own report; the
    /// locating tests read the report here).
    std::function<void(const std::string& text, const std::string& title)> textwin_show_text;
};
views_hooks& views_hooks_table();

/// Redraws a view (the hook, or the renderer's full update).
void views_update(int view_number);
/// The feedback after a view change: the hook, or else the plan and elevation overlays redrawn.
void views_overlays_update(int flags);
void views_recenter_depth(int view_number);
/// Resets the motion mode when the main view is encircling or picking the encircle point.
void views_leave_encircle(int view_number);
/// The master design file whose units coordinates are shown in; a 1:1 file before any is open.
const zeps_file& views_units_file();
