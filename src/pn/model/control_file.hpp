// Control files: the text description of a project, and the brace-block syntax it shares with
// the label files.
//
// A control file lists the design files of a project (each with a label file and level names) and
// the settings for attaching them to a generated master: one transform and two origins, an area
// box, a background colour, a reference-file search path, and unit and axis names. Its syntax is
// nested "keyword { ... }" blocks with no comments, quoting or escapes; unknown blocks are skipped
// whole, and syntax that cannot be read ends the current level without a message. The plant-design
// interface-file reader fills the same record from its binary form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/wzeps_master.hpp"

/// One level's name, from a "cat" block.
struct ctl_level_text {
    std::uint8_t level = 0; ///< the low 8 bits of the number read
    std::string text;
};

/// One listed design file.
struct ctl_dgn_entry {
    std::optional<std::string> name;         ///< as written; none when the block has no "name"
    std::optional<std::string> label;        ///< the label file; none when the block has no "label"
    std::uint16_t text_count = 0;            ///< 0 from a control file; the interface file's level-text count
    std::vector<ctl_level_text> level_texts; ///< in the order of the "cat" blocks
};

/// Limits of the short text fields (characters, without the terminator).
inline constexpr std::size_t ctl_unit_chars = 3;
inline constexpr std::size_t ctl_axis_chars = 7;
inline constexpr std::size_t ctl_system_chars = 15;
inline constexpr std::size_t ctl_name_chars = 127;
inline constexpr std::size_t ctl_search_path_chars = 4095;
/// Characters of an identifier that are kept; the rest are read and dropped.
inline constexpr std::size_t ctl_identifier_chars = 39;

/// The project a control file describes.
struct ctl_record {
    base::Mat3 transform;  ///< of every attachment of the generated master
    base::Vec3 old_origin; ///< in the attached files, subtracted before the transform
    base::Vec3 new_origin; ///< in the master, added after it
    std::string master_unit = "'";
    std::string sub_unit = "\"";
    std::string x_axis = "East";
    std::string y_axis = "North";
    std::string z_axis = "Elev.";
    std::string system;
    std::array<double, 6> area{};           ///< x1 y1 z1 x2 y2 z2 as written (not ordered)
    std::vector<ctl_dgn_entry> dgn_entries; ///< newest first: the last "dgn" block of the file first
    std::array<double, 3> background{};     ///< red, green, blue 0..1; all 0 means none given
};

/// Where the reader's note goes and how it changes the reference-file search path. Unset entries:
/// the status output, and the process environment.
struct ctl_hooks {
    std::function<void(const std::string& text)> note;
    std::function<std::optional<std::string>(const std::string& name)> get_environment;
    std::function<void(const std::string& name, const std::string& value)> set_environment;
};
void ctl_set_hooks(ctl_hooks hooks);

/// Reads a control file. Null, after the note "failed to open <path>", when it cannot be opened;
/// otherwise the record as far as it could be read (defaults when no control block was found).
std::unique_ptr<ctl_record> ctl_read_file(const std::string& path);
/// The same from text in memory.
std::unique_ptr<ctl_record> ctl_read_text(std::string_view text);

/// What a generated master takes from the record: the named design files in attachment order (the
/// record's list order), the transform, the origins and the background.
wzeps_master_plan ctl_master_plan(const ctl_record& record);

// ---- The block syntax, shared with the label files ------------------------------------------------

/// A character source with one character of pushback.
struct ctl_stream {
    std::string_view text;
    std::size_t pos = 0;

    /// The next byte 0..255, or ctl_end_mark at the end.
    int get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : ctl_end_mark_value; }
    int peek() const {
        return pos < text.size() ? static_cast<unsigned char>(text[pos]) : ctl_end_mark_value;
    }
    static constexpr int ctl_end_mark_value = -1;
};

inline constexpr int ctl_end_mark = ctl_stream::ctl_end_mark_value;
/// Results of ctl_read_keyword besides 0 (a keyword found).
inline constexpr int ctl_level_closed = '}';
inline constexpr int ctl_level_ended = -1;
/// ctl_read_identifier's answer for an identifier followed by "{".
inline constexpr int ctl_identifier_block = 256;

/// Text as a text-mode read gives it: a CR before a LF is dropped.
std::string ctl_text_mode(std::string_view text);

/// True for space, tab, line feed, vertical tab, form feed and carriage return.
bool ctl_is_blank(int c);

/// Reads items until one names a keyword of the table (sorted in ascending byte order): sets index
/// and returns 0 with the stream right after its "{". Returns ctl_level_closed when a "}" ends the
/// level and ctl_level_ended for anything else that ends it (pending is then the end mark).
/// Anonymous blocks and blocks of other identifiers are skipped. pending is examined before the
/// stream is read further; callers set it to a blank before each call.
int ctl_read_keyword(ctl_stream& stream, std::span<const std::string_view> table, int& index, int& pending);

/// Skips to the end of the current block: first is examined first ("}" or the end returns at once,
/// "{" skips a nested block), then characters are read until a "}" (consumed) or the end.
void ctl_skip_block(ctl_stream& stream, int first);

/// Reads blanks and then an identifier (keeping its first 39 characters): ctl_identifier_block when
/// it is followed by "{" (consumed), -1 when followed by anything else (consumed); otherwise the
/// first non-blank character itself ("{", "}", the end mark or any other).
int ctl_read_identifier(ctl_stream& stream, std::string& identifier, int first);
