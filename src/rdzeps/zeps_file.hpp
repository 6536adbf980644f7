// Loader file contexts: one per open design or DXF file, the chain and table that hold them,
// opening with format detection, the search for reference files, logical names and closing.
//
// The master is opened first and stays the head of the chain; every later zeps_open opens a
// reference, linked right after the master. Each file knows its own reader kind: a DXF reference
// never turns the master or its siblings into DXF files.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/zeps_byte_source.hpp"
#include "rdzeps/zeps_element.hpp"

struct zeps_dxf_stream;
struct zeps_parameter;
struct zeps_light;
struct zeps_named_view_list;

/// Reference numbers: 0 the master, 1 to zeps_max_references - 1 the references.
inline constexpr int zeps_max_references = 2500;
/// Level classes of the range tables: class L - 1 for levels 1 to 63, class 63 for level 0.
inline constexpr int zeps_level_classes = 64;
inline constexpr int zeps_logical_name_max = 67;
inline constexpr int zeps_views = 8;
/// An empty range: low above high by this much on every axis.
inline constexpr double zeps_empty_range = 1e12;

/// How a file's elements are read.
enum class zeps_reader_kind { design, dxf };

/// Bits of zeps_file::flags.
namespace zeps_file_flag {
inline constexpr unsigned summaries_valid = 1;
inline constexpr unsigned ranges_final = 2;
inline constexpr unsigned whole_summary_valid = 4;
} // namespace zeps_file_flag

/// How a load read a file.
enum class zeps_reading : int {
    whole,   ///< every byte of one version of the file, to its end
    cut,     ///< one version of the file, which ends inside an element
    changed, ///< the file was written, cut or touched while it was read: no one version was read
};

struct zeps_clip_plane {
    base::Vec3 point;  ///< absolute design units
    base::Vec3 normal; ///< the kept side is where (p - point) . normal >= 0
};

/// One level's motion matrix (4 x 4, row by row, acting on column vectors).
using zeps_matrix4 = std::array<std::array<double, 4>, 4>;

struct zeps_file {
    std::string file_name;    ///< base name as opened; the master's whole path once opened
    std::string logical_name; ///< at most 67 characters
    std::string path;         ///< the path the file was opened from
    zeps_reader_kind reader = zeps_reader_kind::design;
    int reference_number = -1;

    /// The file's bytes while it is open, read a window at a time (a reference is closed after each
    /// pass).
    zeps_byte_source source;
    bool open = false;
    std::size_t position = 0; ///< byte offset of the next element
    std::size_t read_to = 0;  ///< the end of the furthest element read since the last rewind
    /// Where the file's elements break off: for a design file found when it was opened (or when a
    /// later read found it shorter than it was then), for a DXF file when its reader met the end
    /// inside a section. None for a whole file.
    std::optional<zeps_cut> cut;
    /// The file's stamp when its first pass began to read it (the master's only; none for a file
    /// whose reading is not judged whole): every byte of the load is to come from that version.
    std::optional<base::FileStamp> load_stamp;
    /// How the last second pass read the file, judged before it closes the file.
    zeps_reading reading = zeps_reading::whole;
    /// The DXF reader's state of this file, when it is a DXF file.
    std::shared_ptr<zeps_dxf_stream> dxf;

    std::array<std::uint32_t, zeps_views> levels_1_32{};
    std::array<std::uint32_t, zeps_views> levels_33_64{};
    unsigned flags = 0;

    base::Vec3 on_low, on_high;       ///< range over the levels on in view 0
    base::Vec3 whole_low, whole_high; ///< range over all levels
    std::array<base::Vec3, zeps_level_classes> range_low{};
    std::array<base::Vec3, zeps_level_classes> range_high{};

    bool has_colour_table = false;
    std::array<std::uint32_t, 256> colour_table{};

    std::array<std::int32_t, 6> frame_words{};
    std::int32_t sub_per_master = 1;
    std::int32_t uors_per_sub = 1;
    std::string master_unit_name, sub_unit_name;

    std::optional<zeps_transform> attachment;
    std::vector<zeps_clip_plane> clip_planes;
    /// Lights, newest first; each new one goes to the front, so a double-ended queue.
    std::deque<std::shared_ptr<zeps_light>> lights;
    /// The saved-view module's named views of this file; opaque here, null when it has none.
    std::shared_ptr<zeps_named_view_list> named_views;
    /// Motion parameters in descending order of level.
    std::vector<std::shared_ptr<zeps_parameter>> parameters;
    /// Per level 0..63 the motion matrix, or none; empty when the file has no motion table.
    std::vector<std::optional<zeps_matrix4>> motion_table;

    std::uint32_t view0_levels_1_32() const { return levels_1_32[0]; }
    std::uint32_t view0_levels_33_64() const { return levels_33_64[0]; }
};

/// Opens the master on the first call of a run, a reference on every later one. Returns null on
/// failure after reporting it.
zeps_file* zeps_open(const std::string& path);
/// Opens one file into a new context (no chain, no number); null when it cannot be opened or has
/// neither format (reported). A design file must begin with a whole design-file header; one whose
/// later elements are cut short by its end opens with `cut` set, reported as an element truncated.
std::unique_ptr<zeps_file> zeps_open_file(const std::string& path);

/// Records that the file's elements break off at `offset` and reports it as an element truncated,
/// once per file (for readers that find the cut only while reading, as the DXF reader does). A file
/// cut while it was read, after its elements had been read up to `read_to` beyond the cut, is
/// reported with both, so that the message says what was read.
void zeps_note_cut(zeps_file& file, std::size_t offset, std::int64_t elements_before,
                   std::size_t read_to = 0);

/// The line that reports the file's cut, without its line end; "" for a whole file.
std::string zeps_cut_text(const zeps_file& file);
/// Gives start-up's failure note a line when nothing was said against the master yet.
void zeps_set_master_problem(const std::string& line);

/// The loader's own line on what was wrong with the master when it was last opened: why it could
/// not be opened, or where it is cut short; "" when nothing was. For start-up's failure note.
const std::string& zeps_master_problem();

/// The read window of design files opened from now on; zeps_reset_loader gives back the default
/// (tests, to make elements straddle a window's end).
void zeps_set_read_window(std::size_t bytes);

/// Opens the file again after zeps_close_file; false (reported) when that fails.
bool zeps_reopen_file(zeps_file& file);
void zeps_close_file(zeps_file& file);
/// Positions the file at its first element.
void zeps_rewind(zeps_file& file);

/// Ends loading: recomputes the range summaries and saves the master's view data.
void zeps_close(zeps_file& master);

/// A reference that the master's view data names, made while the master is being opened so that
/// the data can be put into its record before any attachment is read: the file is found like an
/// attachment's, gets the next reference number, the logical name and its place at the end of the
/// chain, and is closed again. The first attachment of that logical name finds it and reopens it.
/// Null when no master is being opened, the reference limit is reached, or the file cannot be found
/// or read; nothing is reported, since the attachment reports it.
zeps_file* zeps_add_reference_record(const std::string& name, const std::string& logical_name);

/// Searches for a reference file: the name, its base name, the master's directory and the
/// directories of DW_RFDIR. Returns the path found, or nullopt.
std::optional<std::string> zeps_find_reference_file(const std::string& name);

/// Looks for an open reference with the logical name. Returns true on a duplicate in this pass
/// (reported); else *found is that reference reopened, or null.
bool zeps_check_logical_name(zeps_file** found, const std::string& logical_name);
void zeps_set_logical_name(zeps_file& file, const std::string& name);

void zeps_reset_range(zeps_file& file);
void zeps_set_attachment_transform(zeps_file& file, const zeps_transform& t);
/// Replaces the file's clip planes (absolute design units); returns how many are stored.
int zeps_set_clip_planes(zeps_file& file, std::span<const base::Vec3> points,
                         std::span<const base::Vec3> normals);

/// Level masks of a view (0..7; any other index means 0). Setting invalidates the on-levels summary.
void zeps_set_view_levels(zeps_file& file, std::uint32_t levels_1_32, std::uint32_t levels_33_64, int view);
void zeps_get_view_levels(const zeps_file& file, std::uint32_t& levels_1_32, std::uint32_t& levels_33_64,
                          int view);

/// The master, or null before zeps_open.
zeps_file* zeps_master_file();
/// The context of a reference number, or null.
zeps_file* zeps_reference(int reference_number);
/// The chain: master, then the references newest first.
const std::vector<zeps_file*>& zeps_file_chain();
/// The name zeps_next_file gives: the whole path of the master, the logical name of a reference.
const std::string& zeps_chain_name(const zeps_file& file);

/// Whether the reference was attached in the current pass.
bool zeps_reference_attached(int reference_number);
void zeps_mark_attached(int reference_number);
void zeps_clear_attached();

/// The six frame words kept for the view files.
std::array<std::int32_t, 6> zeps_get_frame_words(const zeps_file& file);
void zeps_set_frame_words(zeps_file& file, const std::array<std::int32_t, 6>& words);
/// Writes the master's view data through the view-file hook.
void zeps_save_view_data(zeps_file& master);

/// Forgets every file, returning the loader to its state before the first zeps_open (tests).
void zeps_reset_files();
