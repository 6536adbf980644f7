// What the requests do, apart from how their arguments and results are laid out: both protocols of
// the interface call these, so that a function does the same whichever way it was asked. Each
// returns the request's status where it can fail (api_status), checks what it is given and changes
// nothing when it refuses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "pn/saved_views/saved_views.hpp"

struct display_object;

// ---- Views ----------------------------------------------------------------------------------------

/// Whether n is one of the three views.
bool api_view_exists(std::int32_t n);
/// Ambient light (percent) and brightness a client may give a main view.
inline constexpr double api_ambient_min = 0, api_ambient_max = 100;
inline constexpr double api_brightness_min = 0, api_brightness_max = 10;
/// Whether the sun angles of a main view are numbers (degrees; any finite value is an angle).
bool api_sun_angles_ok(double horizontal, double vertical);
/// Whether a plan or elevation view's visible width (design units) is a whole number of units, at
/// least one, that the view record can hold.
bool api_view_width_ok(double width);
/// Applies a view's settings to view n as a client sets them (everything but the level set and the
/// manipulations), refreshes the feedback and redraws unless told not to.
void api_apply_view(const saved_view& view, int n, bool redraw);
/// Fits view n to the box (points of the loaded model); bad_view, bad_extents or done.
std::uint32_t api_fit_view(std::int32_t n, const base::Vec3& low, const base::Vec3& high, bool flag);
/// Recalls a saved view or a frame of a group by name.
std::uint32_t api_recall_view(std::int32_t frame, std::int32_t mask,
                              const std::optional<std::string>& view_name,
                              const std::optional<std::string>& group_name);
/// Moves and sizes view n's window and redraws it; bad_view, bad_extents or done.
std::uint32_t api_set_view_window(std::int32_t n, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height);
/// Redraws the views of the mask.
void api_refresh_views(std::uint32_t mask);
/// The saved-view groups of the view kinds in the mask, and their count.
std::vector<std::string> api_view_groups(std::uint32_t mask);
int api_view_group_count(std::uint32_t mask);
/// The views of a group; nullopt when there is no such group.
std::optional<std::vector<view_list_item>> api_group_views(const std::string& group);
std::optional<int> api_group_view_count(const std::string& group);

// ---- Input and highlighting -------------------------------------------------------------------------

/// One request at a time waits for the user: while one does, requests that would wait too are
/// answered api_status::busy, so that waits never pile up inside each other. The scope marks the
/// request being served as that one; its wait is broken off when its client goes.
class api_user_wait_scope {
  public:
    api_user_wait_scope();
    ~api_user_wait_scope();
    api_user_wait_scope(const api_user_wait_scope&) = delete;
    api_user_wait_scope& operator=(const api_user_wait_scope&) = delete;
};
/// Whether a request waits for the user now.
bool api_user_waiting();

struct api_keyin {
    std::int32_t cancel = 0; ///< the reset button or an abort
    std::string text;        ///< the typed line, empty when a view was clicked
};
/// Asks the user for a typed line after the prompt (the default one when none), showing the prompt
/// text in message field 2 meanwhile.
api_keyin api_get_keyin(const std::optional<std::string>& keyin_prompt, const std::string& field_text);

struct api_point {
    std::int32_t cancel = 0;
    std::array<std::int32_t, 3> point{}; ///< design coordinates, origin included
    display_object* element = nullptr;
};
/// Asks the user for a 3-D point: the prompt in message field 2, the legend in legend_field.
api_point api_ask_point(const std::string& prompt, int legend_field, const base::Vec3* reference,
                        unsigned flags);

/// Highlights an element (or one object of it) in the views of the mask.
std::uint32_t api_highlight_element(display_object* object, std::uint32_t mask, std::uint32_t flags);
/// Ends the highlight of the views of the mask.
std::uint32_t api_unhighlight(std::uint32_t mask);

// ---- Elements -------------------------------------------------------------------------------------

/// The design's range box, origin included; nullopt when it is empty.
std::optional<std::array<std::int32_t, 6>> api_design_range();

/// What a client learns of an element.
struct api_element_info {
    std::uint32_t level = 0, colour = 0;
    std::uint16_t dset_count = 0, dset_lowest = 0;
    std::array<std::uint32_t, 16> dset_ids{};
    bool key_present = false;
    std::array<std::uint16_t, 4> key{};
    std::array<std::int32_t, 6> range{}, box{};
    std::optional<std::string> file_path, label_path, dset_name;
    /// The palette and material the file's material file assigns to the level and colour.
    std::optional<std::string> palette, material;
    struct attribute {
        std::string name, value;
    };
    bool has_attributes = false;
    std::vector<attribute> attributes; ///< only when asked for
};
/// Describes an element (flag bit 0: the object alone; bit 1: with its label attributes); nullopt
/// when its label entry is broken (bad_handle).
std::optional<api_element_info> api_describe_element(display_object& object, std::uint32_t flags);

/// Sets (or with create, adds) a label attribute of the element of a handle; label_not_set or
/// bad_handle on refusal, else done with the views to refresh in *views.
std::uint32_t api_set_element_label(std::uint32_t handle, const std::optional<std::string>& name,
                                    const std::optional<std::string>& value, bool create,
                                    std::uint32_t* views);

// ---- Program and output ---------------------------------------------------------------------------

/// The version text clients are given.
inline constexpr const char* api_version_text = "3.6.beta.2";
/// Design units of one sub-unit, and sub-units per master unit.
std::pair<std::int32_t, std::int32_t> api_units();
/// Prints a title and text in the text window.
void api_print_text(std::uint32_t flags, std::int32_t column, const std::string* title,
                    const std::string* text);

/// A snapshot as a client asks for it.
struct api_snapshot_request {
    std::string path;
    std::uint32_t flags = 0;
    bool high_resolution = false;
    std::int32_t width = 0, height = 0, factor = 1;
    double scale = 1;
};
std::uint32_t api_snapshot(const api_snapshot_request& request);
/// Ends the main loop at its next check.
void api_leave_loop();
