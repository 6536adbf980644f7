// The DXF reader's state of one file and the reading of group pairs, shared by the section and
// entity readers (private to the rdzeps folder).
//
// The file is read through its window, whole lines at a time; every position is a byte offset in
// the file, so a block's first entity can be returned to however its lines end. A line ends at LF;
// a CR before the LF belongs to the line end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

/// The DXF group codes the reader reads. A point's coordinates are three groups: x at its code, y
/// ten higher, z twenty higher. Codes 40 to 75 mean what the entity or table entry makes of them.
namespace dxf_group {
inline constexpr int start = 0; ///< an entity, table entry or section keyword follows
inline constexpr int text = 1;  ///< a text's characters
inline constexpr int name = 2;  ///< a block, layer or table entry's name
inline constexpr int handle = 5;
inline constexpr int layer = 8;
inline constexpr int point = 10;          ///< first point (an insert's place, a block's base)
inline constexpr int second_point = 11;   ///< a line's end
inline constexpr int view_centre = 12;    ///< VPORT
inline constexpr int view_direction = 16; ///< VPORT
inline constexpr int view_target = 17;    ///< VPORT
inline constexpr int y_offset = 10, z_offset = 20;
inline constexpr int thickness = 39;
inline constexpr int radius = 40, text_height = 40, view_height = 40;
inline constexpr int x_scale = 41, aspect_ratio = 41;
inline constexpr int y_scale = 42, lens_length = 42, bulge = 42;
inline constexpr int z_scale = 43;
inline constexpr int column_spacing = 44, row_spacing = 45; ///< an insert's array
inline constexpr int column_count = 70, row_count = 71;     ///< an insert's array
inline constexpr int start_angle = 50, rotation = 50;
inline constexpr int end_angle = 51, view_twist = 51;
inline constexpr int colour = 62;
inline constexpr int flags = 70; ///< also a table's entry count
inline constexpr int mesh_m = 71, first_face_vertex = 71;
inline constexpr int mesh_n = 72;
inline constexpr int smooth_m_density = 73;
inline constexpr int smooth_n_density = 74;
inline constexpr int last_face_vertex = 74;
inline constexpr int smooth_type = 75;
inline constexpr int subclass = 100, application_group = 102, dimension_style_handle = 105;
inline constexpr int extrusion = 210;
inline constexpr int soft_owner = 330, hard_owner = 360;
inline constexpr int comment = 999; ///< a comment line, passed over wherever it stands
} // namespace dxf_group

/// Radians of one degree: DXF angles are in degrees.
inline constexpr double dxf_degrees = std::numbers::pi / 180.0;

/// Section state of a reader frame.
enum class dxf_section : int { none = 0, header = 1, tables = 2, blocks = 3, entities = 4, finished = 5 };

/// Bit 0 of a layer's flags (group 70): frozen.
inline constexpr int dxf_layer_frozen = 1;
/// Layers get levels 1 to 63 in table order, the 64th level 1 again.
inline constexpr int dxf_highest_level = 63;

struct dxf_layer {
    int colour = 0; ///< group 62
    int level = 1;  ///< 1 to 63
    int flags = 0;  ///< group 70
    bool frozen() const { return (flags & dxf_layer_frozen) != 0; }
};

/// The groups of an INSERT entity.
struct dxf_insert_groups {
    std::string name;
    std::string layer; ///< group 8, empty when none was given
    base::Vec3 point, scale{1, 1, 1}, extrusion{0, 0, 1};
    unsigned point_seen = 0; ///< bits of the point's x, y and z
    double rotation = 0;     ///< degrees
    int colour = 0;
    /// An array of copies (a MINSERT): columns along the insert's x axis, rows along its y axis,
    /// at these spacings in drawing units; one of each places the block once.
    int columns = 1, rows = 1;
    double column_spacing = 0, row_spacing = 0;
};

/// How the reading of a block's entities ended.
enum class dxf_block_end : int { endblk, endsec, end_of_file };

/// Looks names up without copying them.
struct dxf_name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T> using dxf_name_map = std::unordered_map<std::string, T, dxf_name_hash, std::equal_to<>>;

/// Layer names of steps (dxf_steps.hpp), each once; the steps hold their numbers.
struct dxf_step_names {
    std::vector<std::string> names;
    dxf_name_map<std::uint32_t> numbers;
    std::uint32_t last = 0;

    /// The name's number, given one when new; a new name adds what it holds to `bytes`.
    std::uint32_t number(const std::string& name, std::size_t& bytes);
};

/// What reading a block's entities from the file gave, as steps in file order: its elements and
/// the INSERTs among them. Each later insert of the block goes through these instead of reading and
/// parsing the block's bytes again.
struct dxf_block_record {
    std::vector<std::byte> steps;
    dxf_step_names names;
    dxf_block_end end = dxf_block_end::endblk;
    std::uint64_t bytes_read = 0; ///< from the block's first entity to where its reading ended
    std::size_t names_bytes = 0;  ///< bytes its names hold, roughly
    std::size_t memory = 0;       ///< bytes the record holds, roughly
    zeps_origin_t origin;         ///< the global origin its points are relative to
};

struct dxf_block {
    std::size_t first_entity = 0; ///< byte offset of the code line that opens its first entity
    /// Where the reading of its entities ends, as the BLOCKS section's reading found its ENDBLK (the
    /// end of that line); 0 when not found. Reading the block aside reads that range at once.
    std::size_t end = 0;
    base::Vec3 base; ///< design units relative to the global origin
    enum class recording : int { none, started, done, dropped };
    recording state = recording::none;
    std::unique_ptr<dxf_block_record> record; ///< while started or done
    /// Frames this reading opened on the block; and, in a reading that took the blocks a reading
    /// before it kept, how many of that reading's are still to come (the record is freed after the
    /// last).
    std::uint32_t expansions = 0, expansions_left = 0;
};

/// An insert that places an array of its block, and the copy its frame reads.
struct dxf_array_copies {
    dxf_insert_groups insert;
    std::int64_t columns = 1, rows = 1; ///< the copies at distinct places
    std::int64_t copy = 0;              ///< row by row, column by column
};

/// One frame of the reader stack; the last frame is the one that reads.
struct dxf_frame {
    std::size_t resume_position = 0; ///< where the frame below goes on when this one ends
    std::size_t start_position = 0;  ///< where this frame began reading
    dxf_section section = dxf_section::none;
    bool has_transform = false;
    zeps_transform transform; ///< the insert transform, when has_transform
    int insert_colour = 0;    ///< group 62 of the INSERT whose block this frame reads
    std::string block;        ///< the block this frame reads, empty for the file itself
    /// The block's record that this frame fills while it reads the block from the file.
    dxf_block* recording = nullptr;
    /// The record this frame goes through in place of the file, its block, and where its next
    /// step begins.
    const dxf_block_record* replay = nullptr;
    dxf_block* replay_block = nullptr;
    std::size_t replay_at = 0;
    /// The copies of an array insert still to be placed after this one, and the insert.
    std::unique_ptr<dxf_array_copies> copies;
    /// The frame reads its block from the file through the window aside, up to `read_end` at once
    /// when known, so that the main window stays where the frames below read.
    bool aside = false;
    std::size_t read_end = 0;
};

/// Records of blocks hold at most twice the file's bytes all together (a record takes less than
/// the text it was read from, mostly), and at least the floor: a block that passes that is read from
/// the file at each insert.
inline constexpr std::size_t dxf_block_records_factor = 2;
inline constexpr std::size_t dxf_block_records_floor = std::size_t(64) << 20;

/// The BLOCKS section is held in memory while the first pass goes on when it is at most this long:
/// the first inserts of its blocks then read nothing more from the file.
inline constexpr std::size_t dxf_blocks_held_max = std::size_t(256) << 20;

/// Expansions of a file may read this many times the file's bytes, and at least the floor: blocks
/// nested many times over can multiply without end.
inline constexpr std::uint64_t dxf_expansion_factor = 256;
inline constexpr std::uint64_t dxf_expansion_floor = std::uint64_t(256) << 20;

/// Bytes of each piece of a kept reading; a step larger than that gets a piece of its own.
inline constexpr std::size_t dxf_kept_piece_bytes = std::size_t(1) << 20;
/// A kept reading holds at most the file's own bytes (unless told otherwise), and at least this
/// much may be kept.
inline constexpr std::size_t dxf_kept_floor_bytes = std::size_t(1) << 20;

/// A piece of a kept reading's steps, each step whole in one piece.
struct dxf_kept_piece {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0, used = 0;
    std::size_t taken = 0; ///< bytes gone through by the replay
};

/// The drawing's own entities, as one pass read them from its ENTITIES section, kept for the next
/// pass: each element it produced (the entity in a few bytes) and each INSERT it met (its groups),
/// in file order. The next pass goes through them in place of the section's bytes when it comes to
/// the section at the same offset, the file's stamp is as it was before the kept pass read its first
/// byte and the global origin is the same; the pieces are freed as it goes. What the drawing's blocks hold is
/// not kept here: each INSERT is expanded afresh, as when its groups are read from the file.
struct dxf_kept_reading {
    enum class state : int {
        none,      ///< nothing kept
        asked,     ///< the reading from the last rewind on is to be kept, from its ENTITIES section
        keeping,   ///< being made as the section is read
        kept,      ///< whole, for the reading after the next rewind
        replaying, ///< being gone through in place of the file
    };
    state now = state::none;
    std::optional<base::FileStamp> stamp; ///< the file's before the kept pass read it
    zeps_origin_t origin;                 ///< the global origin its points are relative to
    std::size_t start = 0;                ///< offset of the section's first entity
    std::size_t end = 0;                  ///< the file's position where the section's reading ended
    dxf_block_end ending = dxf_block_end::endsec;
    std::size_t bound = 0; ///< the most bytes it may hold; passed, it is dropped
    std::size_t bytes = 0; ///< bytes its pieces and names hold
    std::vector<dxf_kept_piece> pieces;
    std::size_t piece = 0; ///< the piece being gone through
    dxf_step_names names;  ///< of layers

    /// The section's entities by name, as the pass that kept it counted them.
    dxf_name_map<std::int64_t> tally;
};

/// The drawing's blocks as one pass read them from its BLOCKS section, with the records its
/// inserts made, kept for the next pass: when it comes to the section at the same offset, the file
/// as it was before the kept pass read it and the global origin the same, it takes them and goes on
/// where the section's reading ended, so that the section is parsed once for both passes.
struct dxf_kept_blocks {
    enum class state : int {
        none,
        asked, ///< the reading from the last rewind on is to keep them
        read,  ///< the section has been read; kept when the reading ends
        kept,  ///< for the reading after the next rewind
    };
    state now = state::none;
    std::optional<base::FileStamp> stamp; ///< the file's before the kept pass read it
    zeps_origin_t origin;
    std::size_t start = 0; ///< where the section's reading began
    std::size_t end = 0;   ///< where it ended
    bool finished = false; ///< it ended at the end of the file
    dxf_name_map<dxf_block> blocks;
    std::size_t record_bytes = 0;
};

struct zeps_dxf_stream {
    std::vector<dxf_frame> frames;
    /// The next code read is 0 without reading: that code line has been read already.
    bool pending_code = false;
    dxf_name_map<dxf_layer> layers;
    /// The layer name asked for last and what was found (null: no such layer), while `layers` is
    /// not cleared and gets no new name: entities come in runs of one layer.
    mutable std::string layer_asked;
    mutable const dxf_layer* layer_found = nullptr;
    mutable bool layer_known = false;
    dxf_name_map<dxf_block> blocks;
    /// The entity read last; elements point at it.
    zeps_dxf_entity entity;
    /// The drawing's own entities met in this pass, by name; the entry counted last.
    dxf_name_map<std::int64_t> tally;
    std::pair<const std::string, std::int64_t>* tally_last = nullptr;
    /// Elements of this pass that draw nothing, blocks' included: open lines and polylines, and
    /// circles and arcs, all without thickness.
    std::int64_t flat_lines = 0, flat_arcs = 0;
    std::uint64_t expanded_bytes = 0;
    /// Bytes the block records hold, and the most they may hold (0: blocks are not recorded).
    std::size_t record_bytes = 0;
    std::size_t record_budget = dxf_block_records_floor;
    bool expansion_stopped = false;
    dxf_kept_reading kept;
    dxf_kept_blocks kept_blocks;
    /// That the file was written while it was read has been said since the last rewind.
    bool change_said = false;
    /// The file has been read to its end; nothing more until it is rewound.
    bool finished = false;
    /// The file's bytes from `lines_start` to `lines_stop` in its window, which end at a line's end
    /// or at the file's end; none while the two are equal.
    const char* lines = nullptr;
    std::size_t lines_start = 0;
    std::size_t lines_stop = 0;
};

/// A group code, or none at the end of the file. One word, so that it comes back in a register.
struct dxf_code {
    static constexpr int none = std::numeric_limits<int>::min();
    int value = none;
    explicit operator bool() const { return value != none; }
    int operator*() const { return value; }
};

/// Reading group pairs at the file's position.
struct dxf_input {
    zeps_file& file;
    zeps_dxf_stream& stream;

    bool at_end() const { return file.position >= file.source.size(); }
    /// The bytes from the position on, through the end of its line at least; empty at the end of
    /// the file. Valid until the next read.
    std::string_view lines() {
        const std::size_t p = file.position;
        if (p >= stream.lines_start && p < stream.lines_stop)
            return {stream.lines + (p - stream.lines_start), stream.lines_stop - p};
        return fill_lines();
    }
    /// The next line without its line end; empty at the end of the file. Valid until the next read.
    std::string_view line() {
        const std::string_view rest = lines();
        // Lines of group pairs are short: a plain loop beats a library search here.
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '\n')
            ++end;
        file.position += end < rest.size() ? end + 1 : end;
        const std::size_t stop = end > 0 && rest[end - 1] == '\r' ? end - 1 : end;
        return rest.substr(0, stop);
    }
    /// The next group code: 0 when one is pending; code lines that are not numbers and comments
    /// (999 with their text) are passed over. None at the end of the file.
    dxf_code code();
    /// The value line as text, exactly (trailing blanks count); valid until the next read.
    std::string_view text() { return line(); }
    /// The value line as a real or an integer; the fallback when it does not scan.
    double real(double fallback);
    int integer(int fallback);
    void skip_value() { line(); }

  private:
    /// Refills the window from the position, to its last line end or the file's end.
    std::string_view fill_lines();
    /// Moves the position to a place in the bytes that `lines` gave.
    void move_to(const char* next);
};

/// Layer of that name, or null.
const dxf_layer* dxf_find_layer(const zeps_dxf_stream& s, std::string_view name);

/// What reading the entities of the top frame came to.
enum class dxf_entities_read : int {
    element,       ///< one element was produced
    section_ended, ///< "ENDSEC" or the end of the file (which sets the frame's state to finished)
    frame_changed, ///< an INSERT pushed a frame or an "ENDBLK" ended one: the new top reads on
};

/// Reads the entities of the top frame, from the file or from its block's record.
dxf_entities_read dxf_read_entities(dxf_input& in, zeps_element& e);

/// Expands an INSERT: reads its pairs and, when its block can be inserted, pushes a frame that
/// reads the block's entities; true when it pushed one.
bool dxf_read_insert(dxf_input& in);
/// Expands an INSERT of these groups, read before; true when it pushed a frame.
bool dxf_expand_insert(dxf_input& in, const dxf_insert_groups& g);
/// Ends the top frame (at "ENDBLK" or when its state is finished).
void dxf_pop_reader(dxf_input& in);

// ---- Block records (dxf_block_records.cpp) ----------------------------------------------------

/// Sets up a frame that is to read the block: through the block's record when it has one made
/// under the same global origin, else from the file, making the record as it reads when none has
/// been made or given up yet and the stream's budget allows.
void dxf_start_block_reading(zeps_dxf_stream& s, dxf_frame& frame, dxf_block& block);
/// Adds what the recording frame read to its block's record; a record that grows beyond its
/// bounds is given up, and its block is read from the file at every insert.
void dxf_record_element(zeps_dxf_stream& s, dxf_frame& frame, const zeps_element& e);
void dxf_record_insert(zeps_dxf_stream& s, dxf_frame& frame, const dxf_insert_groups& g);
/// Notes how the recording frame's reading of its block ends.
void dxf_record_end(dxf_frame& frame, dxf_block_end end);
/// Completes the record of the frame that ends, which read `bytes_read` bytes of the file.
void dxf_finish_record(zeps_dxf_stream& s, dxf_frame& frame, std::uint64_t bytes_read);
/// The frame that ends went through its block's record: after the last of the expansions a kept
/// reading counted, the record is freed.
void dxf_replay_ends(zeps_dxf_stream& s, dxf_frame& frame);
/// Blocks that a reading kept are taken by the next: their expansions counted are those to come.
void dxf_blocks_taken(dxf_name_map<dxf_block>& blocks);
/// Goes on through the top frame's record, as dxf_read_entities goes on through the file.
dxf_entities_read dxf_replay_entities(dxf_input& in, zeps_element& e);

// ---- Kept readings (dxf_kept_reading.cpp) ------------------------------------------------------

/// Asks that the reading from now on be kept (true), in at most `bound` bytes, or drops what is
/// kept (false).
void dxf_keep_reading(zeps_file& file, zeps_dxf_stream& s, bool keep, std::size_t bound);
/// At a rewind or open: a kept reading waits for the reading to come; anything else is dropped.
void dxf_kept_rewound(zeps_dxf_stream& s);
/// The top frame begins the ENTITIES section at the file's position: a kept reading that stands
/// for it is gone through from now on, or, when asked, one is started.
void dxf_kept_section_begins(dxf_input& in);
/// Whether the top frame goes through the kept reading rather than the file.
inline bool dxf_kept_replaying(const zeps_dxf_stream& s) {
    return s.kept.now == dxf_kept_reading::state::replaying && s.frames.size() == 1;
}
/// Adds what the top frame read to the kept reading being made; one that passes its bound is
/// dropped.
void dxf_keep_element(zeps_dxf_stream& s, const zeps_element& e);
void dxf_keep_insert(zeps_dxf_stream& s, const dxf_insert_groups& g);
/// The top frame's reading of the section ended there, as `end` says: the kept reading is whole.
void dxf_keep_end(dxf_input& in, dxf_block_end end);
/// Goes on through the kept reading, as dxf_read_entities goes on through the file.
dxf_entities_read dxf_replay_kept(dxf_input& in, zeps_element& e);
/// The top frame is to read the BLOCKS section at the file's position: takes the blocks a kept
/// reading holds for it and goes on after the section (true), or drops them (false).
bool dxf_take_kept_blocks(dxf_input& in);
/// The top frame read the BLOCKS section from `start` to the file's position: its blocks are kept
/// when asked and the reading ends whole.
void dxf_blocks_read(dxf_input& in, std::size_t start);
/// The reading of the file ends: the blocks it read are kept when asked.
void dxf_reading_ends(zeps_file& file, zeps_dxf_stream& s);

/// The reading meets the end of the file: where it is cut short is told (once), or, when the file
/// was found written while it was read, that.
void dxf_note_end(dxf_input& in);

/// The box of the first `count` vertices (of none: the zero box), as low and high corners.
std::pair<base::Vec3, base::Vec3> dxf_vertices_box(const std::vector<base::Vec3>& vertices,
                                                   std::size_t count);
/// Sets the entity's box to that of its first `count` vertices.
inline void dxf_box_of_vertices(zeps_dxf_entity& en, std::size_t count) {
    std::tie(en.low, en.high) = dxf_vertices_box(en.vertices, count);
}

/// Points of an entity's own system: the arbitrary axes of an extrusion direction.
struct dxf_axes {
    base::Vec3 x, y, n;
    base::Vec3 apply(const base::Vec3& p) const { return x * p.x + y * p.y + n * p.z; }
};
/// The axes of an extrusion direction as written (group 210): a zero or non-finite one gives the
/// world axes.
dxf_axes dxf_arbitrary_axes(const base::Vec3& extrusion);

/// A point in drawing units as design units relative to the global origin.
base::Vec3 dxf_design_point(const base::Vec3& p);

/// Fills the element words the loader reads for an entity element (header, range, symbology)
/// and points the element at the stream's entity; counts the element.
void dxf_finish_element(zeps_dxf_stream& s, zeps_element& e, int loader_type);
