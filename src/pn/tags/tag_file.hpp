// The tag file: the tags of a review in a text file of nested brace blocks beside the design file.
//
// While the program runs the file is only appended to: a new tag goes at its end after the view
// settings that changed since the blocks before it, an edited tag is marked deleted (one byte) and
// appended again with its number, and a deletion overwrites one byte in place. Each tag inherits the
// settings of the blocks before it. The file is written with CR LF line ends and read with either;
// a text length counts a line end as one character. The live tag blocks and the action comments are
// indexed by tag number, so that deleting, editing and reading an action never re-read the file.
// Only the rewrite writes the whole file anew, through the atomic replacement routine.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/vec.hpp"

/// Longest keyword part that counts.
inline constexpr int tag_keyword_max = 39;
/// Longest design file name a "file" block keeps.
inline constexpr std::size_t tag_file_name_max = 1024;
/// Longest tag text, in characters (a line end counts as one): the writer writes none longer and the
/// reader refuses a longer one as a damaged block, whose number it still counts.
inline constexpr std::int64_t tag_text_max = 1 << 24;
/// Highest file number a tag file may define.
inline constexpr int tag_file_number_max = 65535;
/// Highest tag number a file may hold: the tag after it must still have a number.
inline constexpr int tag_number_max = 2147483646;
/// Largest tag size, and largest clip and eye-to-screen distance, a file may give (design units): the
/// size is handed to clients as a 32-bit number, and no distance in the design cube is longer.
inline constexpr double tag_size_max = 2147483647.0;
inline constexpr double tag_distance_max = 7.5e9;
/// View angles of the file lie below this (degrees).
inline constexpr double tag_view_angle_limit = 180.0;
/// Names shorter than this were matched cut to it by older readers; the cut form is the fallback.
inline constexpr std::size_t tag_name_cut = 19;

/// The view settings that the blocks before a tag imply, as read and as the writer compares them.
struct tag_settings {
    base::Vec3 up{0, 0, 1};
    double screen_dist = 1000.0; ///< eye-to-screen distance ("perspective")
    double view_angle = 0;       ///< full horizontal view angle, degrees; 0 unknown
    base::Vec3 eye;              ///< relative to the global origin
    base::Vec3 target;
    double near_clip = 0;
    double far_clip = 0;
    int perspective = 1; ///< 1 perspective, 0 parallel projection

    bool operator==(const tag_settings&) const = default;
};

/// Masks of levels 1-32 and 33-64.
struct level_pair {
    std::uint32_t low = 0xffffffffu;
    std::uint32_t high = 0xffffffffu;
    bool operator==(const level_pair&) const = default;
};

/// One tag as the file holds it.
struct tag_data {
    int number = 0;
    double size = 0;
    base::Vec3 location; ///< relative to the global origin
    base::Vec3 display;
    std::optional<std::string> text;
    std::array<std::uint16_t, 4> key{};
    tag_settings settings;
    std::string file_name; ///< the design file named by the current "file" block; empty for none
    std::optional<std::string> action;
};

/// The writer's side: what the blocks so far imply, and the file numbers with their names and masks.
/// The rewrite uses one on its own to build a new file in memory.
struct tag_writer {
    tag_settings state;
    int current_file = -1;
    struct file_slot {
        std::optional<std::string> name;
        level_pair masks;
    };
    std::vector<file_slot> files; ///< by file number; the highest defined is files.size() - 1
    int last_number = 0;          ///< highest tag number in the file
    base::Vec3 origin;            ///< added to coordinates written
    std::string out;              ///< text not yet written out
};

/// The action index: tag numbers to file positions of their "action" blocks, kept in an exclusive
/// temporary file (removed when closed) as a binary tree of 16-byte nodes whose keys are the numbers
/// with their bits reversed, so that consecutive numbers spread over the tree. The index of a whole
/// file is built at once and balanced, whatever order its numbers come in; later insertions keep it
/// balanced by rebuilding, in place, a subtree that has grown lopsided. The root is always at offset 0.
struct tag_index {
    std::FILE* file = nullptr;
    std::int64_t size = 0;
};
std::uint32_t tag_index_reverse_bits(std::uint32_t value);
std::unique_ptr<tag_index> tag_index_open();
void tag_index_close(tag_index& index);
/// Replaces the value of a number already there.
bool tag_index_insert(tag_index& index, int number, std::int32_t value);
/// A balanced index of the numbers and their values (of a number given twice, the later value), or
/// null when its temporary file cannot be made or written.
std::unique_ptr<tag_index> tag_index_build(std::span<const std::pair<int, std::int32_t>> entries);
/// The value, or -1.
std::int32_t tag_index_lookup(tag_index& index, int number);

/// What opening a tag file found.
enum class tag_open_status { opened, created, read_only, failed };

/// The open tag file of a review.
struct pntag_file {
    std::string path;
    std::FILE* stream = nullptr;
    bool read_only = false; ///< opened for reading only: nothing is written
    bool at_end = false;
    bool first_scan = true;
    int lookahead = ' ';
    std::int64_t last_tag_position = -1;
    int last_read_number = 0;
    tag_settings read_state;                       ///< the reader's state while tags are read
    std::vector<tag_writer::file_slot> read_files; ///< the reader's file table
    int read_current_file = -1;
    tag_writer writer;                                 ///< the state at the end of the file
    std::unordered_map<int, std::int64_t> live_blocks; ///< tag number to its live block's position
    /// Older blocks of a number still live in the file (an edit stopped before it marked them), which
    /// its block in live_blocks stands for; a deletion marks them too.
    std::unordered_map<int, std::vector<std::int64_t>> shadowed_blocks;
    std::unique_ptr<tag_index> actions;
    std::string action_buffer;
    bool write_failed = false;         ///< a write failed; reported once
    bool line_end_due = false;         ///< the file ends with a word: the next write starts on a new line
    std::string last_error;            ///< the system's reason of the last failure
    std::vector<std::string> problems; ///< what opening refused or repaired, for the user
    struct search_state {
        std::regex expression;
        std::int64_t position = 0;
    };
    std::unique_ptr<search_state> search;
    ~pntag_file();
};

/// Opens (creating it only when absent) a tag file; converts bare LF line ends to CR LF first (through
/// the atomic replacement routine). A file that exists but cannot be opened for update is opened for
/// reading. The whole file is scanned once (actions and live tags indexed, the end state known), and
/// the reader is put at its start. A last block that the file ends inside (what an append cut short
/// leaves) is cut off through the atomic replacement routine, so that later tags follow a whole
/// block; that, and every tag refused for values out of range, is said in `problems`. Null when the
/// file can be neither opened nor created, or the conversion fails; `status` says which case it was,
/// and `failure` why, as a line that names the file as the host does ("cannot read PATH: REASON"):
/// a FIFO or a directory is refused as no regular file, without waiting for a writer.
std::unique_ptr<pntag_file> pntag_file_open(const std::string& path, tag_open_status* status = nullptr,
                                            const base::Vec3& origin = {}, std::string* failure = nullptr);
void pntag_file_close(std::unique_ptr<pntag_file>& file);

/// The next live tag from the reader's position with its action; false at the end. Settings, the file
/// table and its masks follow the blocks read, so a caller can take the masks as they stand.
bool tagfile_read_tag(pntag_file& file, tag_data& tag);
/// The live tag of that number (indexed), with its action.
bool tagfile_find_tag(pntag_file& file, int number, tag_data& tag);
/// Appends the tag after the settings that changed; `keep_number` writes its own number (an edited
/// tag, whose old block is marked deleted once the new one is written), else it gets the proposed
/// number or one above the file's last. Returns the number given; none when the tag was not written
/// (the file read-only, a write failed, no number left, or a value that the reader would refuse), and
/// then the file and what the writer knows of it are as they were.
std::optional<int> pntag_write_next(pntag_file& file, const tag_data& tag, bool keep_number = false);
/// Writes "level" lines for the named file numbers whose masks differ.
void tagfile_write_level(pntag_file& file, std::span<const level_pair> masks);
/// Registers a design file name (appending its "file" line when new); its number, -1 for none.
int tagfile_write_file(pntag_file& file, const std::string& name);
void tagfile_select_file(pntag_file& file, const std::string& name);
void tagfile_write_action(pntag_file& file, int number, const std::string& text);
/// The action of a tag, or null; the text lives until the next call.
const std::string* tagfile_read_action(pntag_file& file, int number);
/// The file table as the end of the file defines it (what writing compares against), and as the reader
/// has met it so far (while tags are read).
const std::vector<tag_writer::file_slot>& tagfile_files(const pntag_file& file);
const std::vector<tag_writer::file_slot>& tagfile_read_files(const pntag_file& file);
/// Marks the live tag deleted (one byte); true when done.
bool pntag_delete_by_number(pntag_file& file, int number);
/// Whether the file holds a live tag of that number (one that a deletion must mark).
bool tagfile_holds(const pntag_file& file, int number);
/// The text of the first top-level "session" block, at most max characters.
std::string tagfile_read_session(pntag_file& file, std::size_t max);
/// Regular-expression search of tag texts (basic expressions); false with a bad expression or at the
/// end.
bool tagfile_search_first(pntag_file& file, const std::string& expression, tag_data& tag);
bool tagfile_search_next(pntag_file& file, tag_data& tag);

// The writer on its own (a new file in memory).
void tag_writer_level(tag_writer& w, std::span<const level_pair> masks);
int tag_writer_file(tag_writer& w, const std::string& name);
void tag_writer_select_file(tag_writer& w, const std::string& name);
/// Returns the position within w.out where the tag block starts.
std::size_t tag_writer_tag(tag_writer& w, const tag_data& tag);
void tag_writer_action(tag_writer& w, int number, const std::string& text);
