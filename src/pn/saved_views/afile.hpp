// The view and animation text file (".vfa") of the rendering product: key-and-value lines with the
// design file's named views and, per loaded file, the design data that product needs (names, level
// masks, ranges, colour table, lights, motion parameters, time and location). The same design-data
// lines travel inside the view file's [DESIGN FILE DATA] section.
//
// When the master is opened its named views come from the view file (its last main view) or, without
// one, from the .vfa file; when it is closed the view file gets fresh design data; exporting a group
// writes a .vfa file. Writers build the file in memory and replace the old one through
// base::replace_file; the previous .vfa is kept under the name ending in 'b'.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/named_views.hpp"
#include "pn/saved_views/view_file.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_motion.hpp"

struct zeps_file;

/// Characters of a DGN and LogicalName value that are kept.
inline constexpr std::size_t afile_name_max = 67;
/// A candidate name with 'A' appended is tried only when its base name is at most this long.
inline constexpr std::size_t afile_appended_name_max = 14;

/// One design-data block as read.
struct afile_design_block {
    std::string name;
    std::string logical_name;
    std::array<std::array<std::uint32_t, 2>, 3> levels{{{~0u, ~0u}, {~0u, ~0u}, {~0u, ~0u}}}; ///< views 0..2
    std::optional<std::array<base::Vec3, 2>> current_range; ///< relative to the global origin
    std::optional<std::array<base::Vec3, 2>> full_range;
    std::optional<std::array<std::uint32_t, 256>> colour_table;
    std::vector<zeps_light> lights;
    std::vector<zeps_parameter> parameters;
    std::array<std::int32_t, 6> time_location{};
};

/// The names the reader tries for the .vfa of a design file, in order.
std::vector<std::string> afile_read_names(std::string_view design_path);
/// The name a .vfa is written under: a name ending in ".vfa" as it is, else the companion name.
std::string afile_write_name(std::string_view name);

/// Reads the master's named views and design data: from the view file when the design file has one,
/// else from its .vfa file.
void afile_load(zeps_file& master, const std::string& design_path);
/// Rewrites the view file with fresh last views and design data. False after a reported failure.
bool afile_save(zeps_file& master, const std::string& design_path);
/// Writes the .vfa file with the master's named views and, on request, the design data.
bool afile_save_views(zeps_file& master, const std::string& file_name, bool design_data);

/// Reads the file into the record: named views (.vfa only) and its own design-data block; each
/// later block fills the record of its reference (zeps_add_reference_record).
void afile_read(zeps_file& record, const std::string& design_path, bool from_view_file);
/// Reads the view section from the cursor into the list (replacing nothing already there).
void afile_read_view(std::shared_ptr<zeps_named_view_list>& list, pvf_lines& file);
/// Reads the design-data blocks from the cursor; `from_view_file` takes colour tables by number.
std::vector<afile_design_block> afile_read_design_blocks(pvf_lines& file, bool from_view_file);
/// Puts a block into a file record: level masks, ranges, colour table, lights, parameters, time and
/// location. A master whose current range came this way is not scanned again by the first loading
/// pass; the second pass reads every file afresh.
void afile_apply_design_block(const afile_design_block& block, zeps_file& record);

/// The reference point: the centre of the master's full range plus the origin, truncated, or the
/// origin without a valid range.
std::array<std::int32_t, 3> afile_reference_point(const zeps_file& master);
/// The view section of a list ("EndViewData" last).
std::string afile_write_views(const zeps_named_view_list* list, const std::array<std::int32_t, 3>& ref_point);
/// The design-data section of the chain ("EndDgnData" last); in the view file the colour tables are
/// gathered by number (colour_table_index).
std::string afile_write_design_data(bool for_view_file);
