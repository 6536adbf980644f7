// The view file: the text file beside every master design file ("name.pvf", the companion name)
// that keeps its saved-view groups with the level sets they use, the last main, plan and elevation
// views, and at its end the design-file data of the view and animation text format.
//
// Every writer builds the whole new file in memory, carrying over what it does not change, and
// replaces the old one through base::replace_file (exclusive temporary file, checked writes,
// rename), so a failed write, a full disk or a kill leaves either the old file or the new one,
// whole. A file whose first line is not the version line counts as absent to the readers; before a
// writer replaces it, it is kept beside it as a backup (the name with its last letter 'b').
//
// Description lines and view names that begin with '<', '[' or the escape character itself are
// written with a leading '\' and read back without it, so that they cannot end their group.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_lines.hpp"
#include "base/vec.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/views/coord_text.hpp"

struct zeps_file;

inline constexpr std::string_view view_file_version_key = "Panoscope View File Version";
inline constexpr std::string_view view_file_version = "1.0";
/// Names of the last views, by view number.
inline constexpr std::array<std::string_view, 3> last_view_names{"Last Main", "Last Plan", "Last Elev"};
/// File numbers on one [LEVEL MAPPING] line.
inline constexpr int level_mapping_files_per_line = 100;
/// Level set numbers above this in a file are skipped.
inline constexpr int level_set_number_max = 1 << 20;

/// The most of a view file (or a view and animation text file) that is read, and its longest line
/// after the first. Longer lines and what lies beyond the size are refused and not kept, so that no
/// writer copies them back either.
inline constexpr std::uint64_t view_file_bytes_max = std::uint64_t(16) << 20;
inline constexpr std::size_t view_file_line_chars_max = 65536;

/// The lines of a text file, read once: LF or CR LF, lines longer than the piece size in pieces,
/// within the bounds above.
struct pvf_lines {
    std::vector<std::string> lines;
    std::size_t pos = 0;

    bool at_end() const { return pos >= lines.size(); }
    /// The next line that is not blank, trimmed at both ends; nullopt at the end.
    std::optional<std::string_view> next_text_line();
};
/// Reads the file within its bounds; nullopt when it cannot be opened. A file that is there but
/// cannot be read, and what the bounds refuse, are said on the status output, once a run for each.
std::optional<pvf_lines> pvf_load_lines(const std::string& path);
pvf_lines pvf_lines_from_text(std::string_view text);

/// Whether the first line begins with the version key (the number after it is not examined).
bool pvf_check_version(const pvf_lines& file);

/// Frees the loaded groups and reads [FILE MAPPING], [LEVEL MAPPING] and every group's header and
/// description (not its views), then sorts the groups. False when the file is missing or invalid.
bool pvf_read(const std::string& path);
/// Reads the views of a group that is not loaded yet from the first [GROUP] of its name, and marks
/// it loaded. True when the file was read (found or not), false when the group was loaded already
/// or the file is missing or invalid.
bool pvf_read_group(const std::string& path, view_group& group);
/// Reads one <View> block (the cursor is on the name line) into the view; view_number picks the
/// pixel width for a "scale" key (0: none). Stops before the line that ends the block.
void pvf_read_view(saved_view& view, pvf_lines& file, int view_number);
/// Finds the last view of the view number in [LAST VIEWS]; nullopt when there is none.
std::optional<saved_view> pvf_read_last_view(pvf_lines& file, int view_number);
/// Whether a stored main view has a line of sight: its eye is not its centre.
bool pvf_view_has_sight(const saved_view& view);
/// Recalls the view file's last view of the number into the view (everything, no levels, motion
/// mode kept). True when the file is valid and holds it.
bool vw_recall_last_view(int view_number);
/// Reads the [HEADER INFO] lines at the cursor (after the section line). Both numbers are given only
/// when both keys were present.
struct pvf_header_units {
    int sub_units = 0;
    int positional_units = 0;
};
std::optional<pvf_header_units> pvf_read_header(pvf_lines& file, std::vector<std::string>* copy);

/// The design data of a view file: the lines of its <dgn> part and its reference point.
struct pvf_design_data {
    std::vector<std::string> dgn_lines;
    std::array<std::int32_t, 3> ref_point{};
};
/// For a master being opened: reads the colour tables into vw_data(), makes the reference point the
/// global origin, stores the last main view as the file's "$viewfinder" named view (a view whose
/// camera cannot be built is passed over with a note naming the file) and gives the design data. nullopt
/// (colour tables freed, origin kept; the viewfinder is still stored) without a complete colour table or a
/// <dgn> part.
std::optional<pvf_design_data> pvf_read_design_data(const std::string& path, zeps_file& design);
/// Colour table `number` of the last read or gathered ones; false for a number not there.
bool colour_table_get(int number, std::array<std::uint32_t, 256>& out);
/// Frees the colour tables.
void pvf_design_data_close();
/// Number of an equal gathered colour table, appending a new one when none is equal.
int colour_table_index(const std::array<std::uint32_t, 256>& table);

/// Writes the loaded groups (and copies the unloaded ones from the old file), carrying over
/// [HEADER INFO], [LAST VIEWS] and [DESIGN FILE DATA], and drops level sets no view uses. On failure
/// the old file stays and the user is told; returns false.
bool pvf_write(const std::string& path);
/// Rewrites the view file with fresh [LAST VIEWS] from the three views and a fresh [DESIGN FILE
/// DATA] from the gathered colour tables, the reference point and the design-data lines; keeps the
/// rest. A missing view file is made first from the groups (pvf_write). False after a failure
/// (reported; the old file stays).
bool pvf_update_last_views(const std::string& path, const std::array<std::int32_t, 3>& ref_point,
                           std::string_view dgn_text);
/// The backup name of a damaged view file.
std::string pvf_backup_name(const std::string& path);

/// Writers of the pieces, appending lines to `out` (each ending in '\n').
void pvf_write_view(std::string& out, const saved_view& view, int kind, bool last_view);
void pvf_write_group(std::string& out, const view_group& group);
void pvf_write_last_views(std::string& out);
/// Escapes a description or name line for the file (cut at a NUL), and back.
std::string pvf_escape_line(std::string_view line);
std::string_view pvf_unescape_line(std::string_view line);
/// The name line of a <View> block: escaped, and a blank name as the escape character alone, which
/// reads back as an empty name instead of letting the reader take the next key line for the name.
std::string pvf_name_line(std::string_view name);

/// Coordinate text in the master's working units, without the origin (saved values hold it).
std::string pvf_coord_text(std::int32_t value);
std::int32_t pvf_coord_value(std::string_view text);
