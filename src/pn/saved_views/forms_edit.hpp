// The view edit form: every value of a saved view, for editing one view, adding the current view,
// editing the main view's own settings, and editing several views at once, where only the values
// the user sets are written into all of them.
//
// Typed values outside their range are not taken: the field shows the value that stays. Clipping
// planes are entered as distances from the eye or as coordinates along an axis (the reference).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "forms/form.hpp"
#include "pn/saved_views/saved_views.hpp"

/// Modes of the edit form.
enum : int { view_edit_existing = 0, view_edit_add = 1, view_edit_main_settings = 2 };

/// How clipping planes are shown and entered.
enum : int {
    clip_reference_eye = 0,
    clip_reference_north = 1,
    clip_reference_east = 2,
    clip_reference_elevation = 3
};

/// Bits of the values that are set in the multi-edit (all ones for a single view).
namespace edit_flag {
inline constexpr std::uint32_t frame = 0x1;
inline constexpr std::uint32_t near_clip = 0x2;
inline constexpr std::uint32_t far_clip = 0x4;
inline constexpr std::uint32_t eye_east = 0x8; ///< or the width of a plan or elevation view
inline constexpr std::uint32_t eye_elevation = 0x10;
inline constexpr std::uint32_t centre_north = 0x20;
inline constexpr std::uint32_t centre_east = 0x40;
inline constexpr std::uint32_t centre_elevation = 0x80;
inline constexpr std::uint32_t shaded = 0x100;
inline constexpr std::uint32_t tags = 0x200;
inline constexpr std::uint32_t quality = 0x400;
inline constexpr std::uint32_t cone_angle = 0x800;
inline constexpr std::uint32_t sun_horizontal = 0x1000;
inline constexpr std::uint32_t sun_vertical = 0x2000;
inline constexpr std::uint32_t ambient = 0x4000;
inline constexpr std::uint32_t brightness = 0x8000;
inline constexpr std::uint32_t description = 0x10000;
inline constexpr std::uint32_t eye_north = 0x20000;
inline constexpr std::uint32_t background = 0x40000;
inline constexpr std::uint32_t levels = 0x80000;
inline constexpr std::uint32_t aspect = 0x200000;
inline constexpr std::uint32_t stereo_separation = 0x400000;
inline constexpr std::uint32_t stereo_focal = 0x800000;
inline constexpr std::uint32_t active_tag_only = 0x1000000;
inline constexpr std::uint32_t sun_north = 0x2000000;
inline constexpr std::uint32_t all = 0xFFFFFFFFu;
} // namespace edit_flag

/// Edits one saved view in place (callers that may cancel pass a copy): 1 accepted, -1 cancelled,
/// -2 the form could not be created. group_index is the group whose names an added view must not
/// take (mode view_edit_add).
int vw_edit_form_open(saved_view& view, int mode, int group_index);
/// Edits several views of a group: 1 accepted (the set values were copied into every view), -1
/// cancelled, 0 for no views, -2 the form could not be created. levels_made is the level set the
/// form's level settings made (-1 none), for the caller to roll back after a cancel.
int vw_multi_edit_form_open(const std::vector<saved_view*>& views, int group_index, int& levels_made);
/// The main view's own settings.
int edit_main();
int cmd_edit_main_view(double);

/// The same angle in -180..180 degrees.
double angle_normalize(double degrees);
/// Converts the sun angles of the view when its "relative to plant north" state changes from
/// old_state.
void vw_sun_convert_north(saved_view& view, bool old_state);
/// A clipping entry as a distance from the eye of the view: reference eye gives the value, an axis
/// reference the distance to the plane at that coordinate, 0 when the plane lies behind the eye.
std::int32_t clip_distance_from_reference(const saved_view& view, int reference, std::int32_t value);
/// The number shown for a clipping distance under the reference (the distance, or the coordinate
/// of the plane on the axis).
std::int32_t clip_shown_for_reference(const saved_view& view, int reference, std::int32_t distance);
/// Copies the set values of the merged view into a view of a group of the kind (multi-edit).
void vw_multi_apply_to(saved_view& target, const saved_view& merged, std::uint32_t flags, int kind,
                       int reference);
/// Merges views: the first view's values, and the bits of values on which all agree.
struct multi_merge_result {
    saved_view merged;
    std::uint32_t flags = edit_flag::all;
    bool levels_defined = true;
    bool background_defined = true;
};
multi_merge_result vw_multi_merge(const std::vector<saved_view*>& views, int kind);
