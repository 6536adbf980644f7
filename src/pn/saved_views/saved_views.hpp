// Saved views and view groups.
//
// A saved view is a snapshot of one of the three views (main, plan, elevation): its camera, its
// display settings and, on request, the level display of every loaded file. Saved views live in
// named groups; each group belongs to one view kind and is captured from and recalled into only that
// view. A saved view whose frame number is not 0 is a keyframe of the keyframe animation.
//
// The groups are stored in the design file's view file (view_file.hpp). They are loaded into the
// tables of vw_data() for one operation and freed after it, so nothing here outlives an operation
// except the selected group's number and the recall masks. Coordinates of a saved view are integer
// design coordinates with the global origin added, so that a view keeps its place when the design
// file grows and its origin moves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "pn/shapes/view_record.hpp"

/// View kinds of a group: the view number its views come from and go back to.
enum : int { view_kind_main = 0, view_kind_plan = 1, view_kind_elevation = 2 };

/// Bits of a partial-recall mask; -1 recalls everything. Bit order is the mask form's gadget order.
namespace recall_bit {
inline constexpr int eye = 0x1; ///< eye point (main view) or visible width (plan, elevation)
inline constexpr int centre = 0x2;
inline constexpr int sun = 0x4; ///< sun angles and sun_north
inline constexpr int clipping = 0x8;
inline constexpr int background = 0x10;
inline constexpr int cone_angle = 0x20;
inline constexpr int display_quality = 0x40;
inline constexpr int ambient = 0x80;
inline constexpr int brightness = 0x100;
inline constexpr int shaded = 0x200;
inline constexpr int tags = 0x400;
inline constexpr int levels = 0x800;
inline constexpr int manips = 0x1000; ///< kept and stored, never applied
inline constexpr int stereo_separation = 0x2000;
inline constexpr int stereo_focal = 0x4000;
inline constexpr int active_tag_only = 0x8000;
inline constexpr int all = -1;
} // namespace recall_bit

/// Bits of saved_view::list_flags (form state, never stored in the view file).
namespace view_list_flag {
inline constexpr std::uint8_t selected = 0x1;
inline constexpr std::uint8_t near_none = 0x2; ///< multi-edit: near clipping set to "none"
inline constexpr std::uint8_t far_none = 0x4;  ///< multi-edit: far clipping set to "none"
} // namespace view_list_flag

/// Display quality values (view_record::display_quality and saved_view::display_quality).
enum : int { quality_full = 0, quality_no_specular = 1, quality_coarse_facets = 2, quality_flat = 3 };

/// The largest frame number the edit forms accept.
inline constexpr std::int32_t saved_view_frame_max = 999999;
/// Perspective cone angles a recall accepts, degrees.
inline constexpr float saved_view_cone_min = 2, saved_view_cone_max = 160;

/// One saved view. Coordinates are integer design units with the global origin added.
struct saved_view {
    std::string name;     ///< unique within its group (the forms see to that)
    std::int32_t num = 0; ///< frame number; 0 = not a keyframe
    /// Main view: eye east. Plan and elevation: the visible width of the view, design units.
    std::int32_t eye_x = 0;
    std::int32_t eye_y = 0, eye_z = 0;                     ///< eye north and elevation (main view)
    std::int32_t center_x = 0, center_y = 0, center_z = 0; ///< target east, north, elevation
    std::uint8_t view_shaded = 0;
    std::uint8_t tags_displayed = 0;
    std::uint8_t active_tag_only = 0;
    std::uint8_t display_quality = quality_full;
    std::uint8_t list_flags = 0;                   ///< view_list_flag bits
    std::uint8_t sun_north = 0;                    ///< sun angles relative to plant north
    float persp_angle = 0;                         ///< full cone angle, degrees
    float sun_horiz_angle = 0, sun_vert_angle = 0; ///< degrees
    float ambient = 0;                             ///< percent (the view record keeps 0..1)
    float brightness = 0;                          ///< 0..10
    std::int32_t near_clip = 0, far_clip = 0;      ///< distances from the eye; 0 = no plane
    float aspect_h_to_v = 0;                       ///< width / height in pixels at capture
    std::int32_t manips = -1;                      ///< display-set manipulation set, -1 none
    std::int32_t levels = -1;                      ///< level set number, -1 none
    std::uint32_t backgrnd_color = 0;              ///< 0xRRGGBB
    std::int32_t stereo_eye_sep = 0;               ///< 0 = not recorded
    std::int32_t stereo_focal_dist = 0;
    std::string comment; ///< description, lines separated by '\n'; empty = none
};

/// A named group of saved views of one view kind.
struct view_group {
    std::string name;
    std::string comment;
    /// The views; a slot may be null between a delete or move and vw_group_compact.
    std::vector<std::unique_ptr<saved_view>> views;
    /// The views were read from the view file, or the group was made in memory; only loaded groups
    /// are written from memory, the others are copied from the old file.
    bool loaded = false;
    int kind = view_kind_main;

    int count() const { return int(views.size()); }
};

/// One stored level display of a set of files: the files with exactly this mask pair.
struct level_entry {
    std::uint32_t mask_low = 0;      ///< levels 1..32 (bit n-1 = level n)
    std::uint32_t mask_high = 0;     ///< levels 33..64
    std::vector<std::int16_t> files; ///< the loader's level indices, ascending
};

/// A level set: consecutive entries of the entry table.
struct level_set {
    int first = 0;   ///< index of the first entry
    int entries = 0; ///< number of entries
    int uses = 0;    ///< saved views naming it; counted only while the view file is written
};

/// Files a view file's [FILE MAPPING] may number (0..2499).
inline constexpr int view_file_mapping_size = 2500;

/// The tables of loaded saved-view data. Empty between operations.
struct vw_data_tables {
    std::vector<std::unique_ptr<view_group>> groups; ///< sorted by name
    std::map<int, level_set> level_sets;             ///< by level set number
    std::vector<level_entry> entries;                ///< the entry table
    std::size_t entries_mark = 0;                    ///< entry count at level_sets_mark
    /// While a view file is read: its file number to the loader's level index, -1 unknown.
    std::vector<std::int16_t> file_mapping;
    std::vector<std::array<std::uint32_t, 256>> colour_tables; ///< of [DESIGN FILE DATA]
};

/// What saved views need of the level display, the motion engine, the tags and the renderer. The
/// level and motion entries stand in for the views and motion modules, which serve when they are
/// empty; the other entries behave as "none" when empty (tags off, no redraw, notes on the status
/// output).
struct saved_view_hooks {
    /// Loaded files with level masks: level indices 0 .. count - 1 (the loader's reference numbers).
    std::function<int()> level_file_count;
    /// The masks of a file in a view (0..2); false when the file has no mask entry.
    std::function<bool(int file, int view, std::uint32_t& low, std::uint32_t& high)> level_masks;
    std::function<void(int file, int view, std::uint32_t low, std::uint32_t high)> set_level_masks;
    /// Recomputes the level display of every object.
    std::function<void()> levels_apply_all;
    /// Writes the live masks into the design files' own views.
    std::function<void()> levels_store_to_files;

    /// The motion mode: 1 encircle, 2 picking the encircle point, other values normal.
    std::function<int()> motion_mode;
    std::function<void()> motion_mode_reset;

    std::function<bool()> tags_displayed;
    std::function<void(bool on)> set_tags_displayed;
    std::function<bool()> active_tag_only;
    std::function<void(bool on)> set_active_tag_only;

    /// The lowest and highest corner of everything loaded; false when nothing is.
    std::function<bool(base::Vec3& low, base::Vec3& high)> design_range;
    /// The main view's position form and the overlays of the other views are refreshed (flag bits
    /// as the view commands give them).
    std::function<void(int flags)> view_overlays_update;
    /// Redraws a view.
    std::function<void(int view)> view_update;
    /// A modal note box with the text.
    std::function<void(const std::string& text)> note;
};

/// State of the saved-view module: its tables and what lasts between operations.
struct saved_views_state {
    vw_data_tables data;
    int current_view_group = -1;              ///< index in data.groups, -1 none
    int view_recall_mask = recall_bit::all;   ///< interactive recalls (settings file)
    int motion_recall_mask = recall_bit::all; ///< keyframe animation (settings file)
    std::string view_file_path;               ///< the master's view file
    saved_view_hooks hooks;
    /// What the view file's readers said of files they refused: each is said once a run, though
    /// they read the same file several times.
    std::set<std::string> refusals_said;
};

/// The module's state; saved_views_reset returns it to the start of a run, hooks included.
saved_views_state& saved_views();
void saved_views_reset();
void saved_views_set_hooks(saved_view_hooks hooks);
/// Writes the live level masks into the design files' own views.
void saved_views_store_levels();
/// The motion mode (1 encircle, 2 picking the encircle point, others normal), and back to normal.
int saved_views_motion_mode();
void saved_views_reset_motion_mode();
/// The loaded tables (saved_views().data).
vw_data_tables& vw_data();
/// The selected group, or null.
view_group* current_group();

// ---- Capture and recall ---------------------------------------------------------------------------

/// Fills the view from view record `view_number` (0..2). Leaves manips, comment, list_flags and
/// (unless with_levels) levels alone, and in the plan and elevation views the main-view fields;
/// sets name to "" and num to 0. Eye and width are kept inside the 32-bit range: an eye too far
/// away is moved in along the line of sight. Returns false (view unchanged) for a bad view number.
bool vw_capture(saved_view& view, int view_number, bool with_levels);
/// Applies the view to view record `view_number` under the mask. Does not redraw. keep_motion
/// protects the encircle mode from a changed centre. Returns 0, or -1 for a bad view number.
int vw_recall(const saved_view& view, int view_number, bool with_levels, int mask, bool keep_motion);
/// atan2(sin, cos) in degrees.
double angle_from_cos_sin(double cos_value, double sin_value);
/// Plan (1) and elevation (2): moves target and eye in depth to the design range, keeping the
/// visible width, and returns the new depth; 0 for the main view or without a design range.
double ortho_view_recenter_depth(int view_number);

// ---- Groups and views -----------------------------------------------------------------------------

/// Reads the group list of the master's view file, selects `name` (exact) or the first main-view
/// group, creating "Default" when there is none, and reads the selected group's views. True only
/// when a view file was read and `name` was given and found.
bool vw_load_groups(std::optional<std::string_view> name);
/// Frees the level sets and every group.
void vw_data_free();
int vw_group_find(std::string_view name);
/// First group (in name order) of the kind, or -1.
int vw_group_find_kind(int kind);
bool vw_group_exists(std::string_view name);
/// Appends a group (not loaded); returns it.
view_group& vw_group_add(std::string_view name, int kind, std::string description);
/// As vw_group_add, then re-sorts the groups (current_view_group is not adjusted).
view_group& vw_group_add_sorted(std::string_view name, int kind, std::string description);
void vw_groups_sort();
void vw_groups_free();
/// A new view (all zero, levels and manips -1) appended to the group.
saved_view& vw_view_new(view_group& group);
void vw_group_add_view(view_group& group, std::unique_ptr<saved_view> view);
/// Index of the view of exactly this name in the group, or nullopt.
std::optional<int> vw_view_find(int group_index, std::string_view name);
std::unique_ptr<saved_view> vw_view_duplicate(const saved_view& view);
void vw_view_copy_into(saved_view& target, const saved_view& source);
/// Removes empty slots, keeping the order; returns the new count.
int vw_group_compact(view_group& group);
/// Frame number ascending, then name (natural, case-blind): negative, 0 or positive.
int vw_name_compare(const saved_view& a, const saved_view& b);
int vw_group_name_compare(const view_group& a, const view_group& b);
/// Sorts a group's views with vw_name_compare (empty slots last).
void vw_group_sort_views(view_group& group);

// ---- Level sets -----------------------------------------------------------------------------------

/// Masks per loaded file, -1 meaning not set. The number of an equal level set or of a new one; -1
/// when no file has a mask other than -1.
int level_set_find_or_add(std::span<const std::uint32_t> low, std::span<const std::uint32_t> high);
/// Sets both arrays to -1 everywhere, then writes the set's entries at their file indices.
void level_set_expand(int number, std::span<std::uint32_t> low, std::span<std::uint32_t> high);
/// Creates set `number` afresh: first = current entry count, no entries, no uses.
level_set& level_set_new(int number);
/// Adds an entry with the masks to set `number`; returns it.
level_entry& level_entry_add(int number, std::uint32_t low, std::uint32_t high);
/// Remembers the entry count before an edit form runs.
void level_sets_mark();
/// After a cancelled edit: drops the entries added since the mark and the set `number` when it was
/// made after the mark.
void level_sets_rollback(int number);
void level_sets_free();
/// Counts, per set, the loaded saved views naming it.
void level_sets_count_uses();
/// Sorting order of entries: masks compared directly (low, then high).
bool level_entry_less(const level_entry& a, const level_entry& b);

// ---- Services for the programming interface ---------------------------------------------------------

/// Bits of a kind mask: 1 main, 2 plan, 4 elevation.
inline int view_kind_bit(int kind) {
    return 1 << kind;
}
/// Names of the groups whose kind bit is in the mask. Loads the groups and frees them after.
std::vector<std::string> vw_list_groups(int kind_mask);
int vw_count_groups(int kind_mask);
struct view_list_item {
    std::string name;
    std::int32_t frame = 0;
};
/// The views of a group; nullopt when there is no such group.
std::optional<std::vector<view_list_item>> vw_list_views(std::string_view group);
std::optional<int> vw_count_views(std::string_view group);
/// 0 created (and written), -1 a group of that name exists, -2 the file could not be written.
int vw_group_create(std::string_view name, int kind, std::string description);
/// 0 deleted, -1 no such group, -2 not written.
int vw_group_delete(std::string_view name);
/// Empty arguments leave that item. 0 done, -1 no such group, -2 new name taken, -3 not written.
int vw_group_update(std::string_view name, std::string_view new_name, std::string_view new_description);
/// The view of that name, or without a name the last view of that frame; nullopt when the group is
/// missing (or has no such view). The groups stay loaded: the caller frees them.
struct view_lookup_result {
    const saved_view* view = nullptr;
    int kind = view_kind_main;
};
std::optional<view_lookup_result>
vw_view_lookup(std::string_view group, std::optional<std::string_view> view_name, std::int32_t frame);

/// The master's view file: the companion name with "pvf" of the given design file.
std::string view_file_name(std::string_view design_path);
