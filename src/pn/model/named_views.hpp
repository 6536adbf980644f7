// Named views of a design file: the cameras the rendering product keeps with a design file
// ("$viewfinder" for the main camera, others with names and frame numbers of their own), the list of
// them that every loaded file holds, the motion-parameter values each view carries, and a view's
// viewing transform.
//
// The loader reaches the lists through zeps_named_view_ops (rdzeps/zeps_views.hpp), which
// named_view_ops() fills. Conversions to and from the view records and saved views live with the
// saved views, above the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/zeps_hooks.hpp"
#include "rdzeps/zeps_views.hpp"

struct zeps_file;
struct zeps_element;

/// Characters of a name that count.
inline constexpr std::size_t named_view_name_max = 31;
/// Characters of a motion-parameter name that a view keeps.
inline constexpr std::size_t named_view_param_name_max = 17;

/// Bits of zeps_named_view::flags.
namespace named_view_flag {
inline constexpr std::uint16_t perspective = 0x1;
inline constexpr std::uint16_t fix_target = 0x2;
} // namespace named_view_flag

/// The motion-parameter values of a view, in the order of the shared name list.
struct named_view_params {
    /// Names of the parameters, shared by all views captured under the same parameter list.
    std::shared_ptr<const std::vector<std::string>> names;
    std::vector<double> values;
};

/// One named view. Points are design coordinates relative to the global origin.
struct zeps_named_view {
    std::unique_ptr<zeps_named_view> next; ///< the list's next record
    std::string name;                      ///< at most named_view_name_max characters
    base::Vec3 eye, target, up;
    base::Vec3 tilt; ///< x, y: axis in the picture plane, length the angle in radians; z unused
    std::int16_t width = 0, height = 0; ///< window in pixels
    double aspect = 0;                  ///< pixel aspect ratio
    double eye_screen_distance = 0;     ///< eye to picture plane, pixels
    base::Vec3 sun;                     ///< light direction
    double ambient = 1.0;               ///< ten times the view record's ambient
    double brightness = 1.0;
    double fog = 0; ///< 0 = no fog
    std::uint16_t flags = 0;
    std::int32_t frame = 0;
    base::Vec3 base_point, base_x, base_y; ///< the view's base plane
    std::optional<named_view_params> params;

    ~zeps_named_view();
};
using named_view = zeps_named_view;

/// A file's list of named views (zeps_file::named_views).
struct zeps_named_view_list {
    std::unique_ptr<named_view> head;
    ~zeps_named_view_list();
};

/// The first record whose name equals `name` in its first 31 characters, or null.
named_view* named_view_find(const zeps_named_view_list* list, std::string_view name);
/// The record of that name; a missing one is appended (all zero, ambient and brightness 1).
named_view& named_view_find_or_add(std::shared_ptr<zeps_named_view_list>& list, std::string_view name);
/// Unlinks and frees the record when it is in the list.
void named_view_remove(std::shared_ptr<zeps_named_view_list>& list, const named_view* view);
/// Copies at most 31 characters.
void named_view_set_name(named_view& view, std::string_view name);
/// Records in list order.
std::vector<named_view*> named_view_records(const zeps_named_view_list* list);

/// Every settable field of a named view, in one record.
struct named_view_fields {
    base::Vec3 eye, target, up, tilt;
    int width = 0, height = 0;
    double aspect = 0, eye_screen_distance = 0;
    bool perspective = false, fix_target = false;
    base::Vec3 base_point, base_x, base_y, sun;
    std::int32_t frame = 0;
    double ambient = 0, brightness = 0, fog = 0;
};
/// Copies the fields out, then sets the motion parameters from the view's values.
named_view_fields named_view_get(named_view& view);
/// Stores the fields, then captures the current motion-parameter values.
void named_view_set(named_view& view, const named_view_fields& fields);

// ---- Motion-parameter values ----------------------------------------------------------------------

/// Stores the current values of all motion parameters in the view (only while the master's motion
/// parameters are in force).
void named_view_capture_params(named_view& view);
/// Sets the motion parameters from the view's values, by position, and recomputes the motion.
void named_view_restore_params(const named_view& view);
/// Re-binds every record's values to the current parameter list, by name.
void named_views_recapture_params(zeps_named_view_list* list);
/// Saves and restores the current parameter values.
void param_state_push();
void param_state_pop();
/// The number of motion parameters (counted once), 0 while none are in force.
int named_view_param_count();
/// Returns the module to its start (tests).
void named_views_reset();

// ---- Builders and the viewing transform ---------------------------------------------------------

/// Builds or updates the view of that name from a design-file header's view.
void named_view_from_cell(const zeps_element& header, zeps_file& file, std::string_view name);
/// Builds or updates the view of that name from the DXF reader's active viewport.
void named_view_from_dxf_viewport(const zeps_element& viewport, zeps_file& file, std::string_view name);
/// Base plane of a camera: base_point = eye, base_x = unit(up x d), base_y = unit(d x base_x), with
/// d = unit(eye - target) and fallbacks for degenerate cameras.
void named_view_base_plane(named_view& view);
/// The viewing rotation (rows right, up, forward after the tilt) and screen offset; false (nothing
/// written) for a degenerate camera.
bool named_view_transform(const named_view& view, base::Mat3& rotation, base::Vec3& offset);
/// The camera for the start-up view; nullopt for a degenerate camera or a view without a width.
std::optional<zeps_first_view> named_view_camera(const named_view& view);
/// The first view from the file's "$viewfinder" named view.
std::optional<zeps_first_view> named_view_first_view(const zeps_file& file);

/// Operations for the loader (zeps_set_named_view_ops). The in-between views are supplied by the
/// saved-view module (tween_build left empty here).
zeps_named_view_ops named_view_ops();
