// Level display: which of a file's 64 levels are shown in each of the three views.
//
// Every loaded file has a mask per view (two 32-bit words: levels 1-32 in the low word, 33-64 in
// the high word; level 0 counts as 64). The masks are kept by the file's reference number (0 the
// master); the file's own view-0 masks are set to all levels on while they are held here, so that
// these decide. Applying the masks sets the hidden-in-view bits of the display objects. The level
// names (categories) of each file come from the loaded interface data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pn/model/display_object.hpp"

struct zeps_file;
struct ctl_record;

inline constexpr int level_count = 64;
/// Files that get masks at most (reference numbers 0..2499).
inline constexpr int level_files_max = 2500;
inline constexpr int level_views = 3;
inline constexpr std::uint32_t level_word_all = 0xffffffffu;

/// The masks of one file.
struct level_mask_node {
    zeps_file* file = nullptr;
    int file_number = 0;
    std::array<std::uint32_t, level_views> low{}, high{};
};

/// One level name of a file.
struct level_name {
    std::string name;
    std::int16_t level = 0;
};

struct levels_hooks {
    /// The loaded interface data, or null when none.
    std::function<const ctl_record*()> interface_data;
};

struct levels_state {
    std::vector<std::unique_ptr<level_mask_node>> nodes; ///< in the order they were made
    std::vector<level_mask_node*> by_file;               ///< by file number; null: no masks
    bool ready = false;
    bool forced_off = false;
    std::vector<std::vector<level_name>> names; ///< by file-table position
    /// Raised by every change of the masks; levels_apply_all does nothing while it is unchanged.
    std::uint64_t generation = 1;
    std::uint64_t applied_generation = 0;
    levels_hooks hooks;
};
levels_state& levels_globals();
void levels_reset();
void levels_set_hooks(levels_hooks hooks);

/// Builds the masks of every file in the loader's chain.
void levels_init();
/// Adds the masks of one more file (a reference attached while loading).
void levels_add_file(zeps_file& file);
/// Writes the masks into views 0..2 of every file (before closing, and before a group replaces the
/// design file's named views).
void levels_store_to_files();
/// Non-zero when the level (0..64; 0 counts as 64) of the file number is displayed in the view
/// (0..2; another view counts as 0). Before the masks exist, and for a file without masks, on.
int level_is_on(int level, int file_number, int view);
/// The masks of a file and view; false when the file has none.
bool levels_get(int file_number, int view, std::uint32_t& low, std::uint32_t& high);
/// Sets the masks of a file and view; false when the file has none.
bool levels_set(int file_number, int view, std::uint32_t low, std::uint32_t high);
/// The hidden-in-view bits of one object, from its file's masks.
void levels_apply_object(display_object& object);
/// The same for every loaded object; nothing when no mask changed since the last time.
void levels_apply_all();
/// While forced off every level is off and every object hidden.
void levels_force_off();
void levels_force_off_end();
/// Builds the level-name list of the file at a file-table position from the interface data.
void levels_names_from_interface(int file_index);
/// A category text cleaned as the lists show it: "Not Applicable" removed, runs of white space one
/// blank, none at the end.
std::string level_name_clean(std::string_view text);
