// The display-set file beside each design file: the definitions of the sets, their manipulations and,
// so that elements need not be evaluated again at the next start, the membership of every element.
//
// The file is text in bracketed sections. Lines the reader does not know are kept and written back
// in the same place. The association of a design file (which element has which record) is used only
// when its name and modification time match what was written. The file is replaced atomically; a
// file that was refused at reading is first moved to a backup name so that it is not lost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The version the file's first line names.
inline constexpr const char* dst_version_text = "Display Set File Version";
inline constexpr const char* dst_version = "1.0";
/// What stands between the name and the time of a file kept in place of one that could not be written.
inline constexpr const char* dst_kept_infix = "-kept-";
/// What is appended to a refused file's name before it is replaced.
inline constexpr const char* dst_backup_suffix = ".bak";

/// Bounds of the reader: the longest line it takes (a longer one is refused whole), and how much of
/// the file it reads before the association section, which a large model makes long. What the
/// bounds refuse is said on the status output, and neither kept nor written back.
inline constexpr std::size_t dst_line_chars_max = 65536;
inline constexpr std::uint64_t dst_head_bytes_max = std::uint64_t(16) << 20;

/// How stored manipulations are treated at start-up: the option -m, else the question.
enum class dset_manip_choice { ask = 0, load = 1, clear = 2 };
void dset_set_manip_choice(dset_manip_choice choice);

/// Reads the design file's display-set file (at the start of loading the master). False when there is
/// none or it is not a display-set file. The file stays open for the association lookups.
bool dset_file_read(const std::string& design_path);
/// Reads the file at `path` as a display-set file (the load form and tests).
bool dset_file_read_from(const std::string& path);
/// The association block of one design file: true when its name and time matched and its element
/// lines were read into the element table.
bool dset_read_file_association(const std::string& design_path, std::int64_t mod_time);
/// Makes the element table of the last lookup's caller current again (a reference is done).
void dset_association_restore();
/// At the end of loading: drops the tables and the index, removes the records' placeholder counts.
void dset_file_read_end();
/// Whether the manipulations were cleared at reading (-m n or the user's answer).
bool dset_manipulations_cleared();

/// Writes the display-set file of the design file (at exit); false when it cannot be written. The
/// old file then stays whole, and the text goes to a file of its own in the directory of the user's
/// settings (dset_kept_file_name), which the note names.
bool dset_file_write(const std::string& design_path);
/// Where the display sets go when their file cannot be written: beside the user's settings, named
/// after the display-set file and the local time ("plant-kept-20261230-011500.dst").
std::string dset_kept_file_name(const std::string& dst_path, std::int64_t seconds);
/// Writes the whole file to `path`.
bool dset_file_write_to(const std::string& path);
/// The file's text as it would be written.
std::string dset_file_text();

/// Reads the definition section of another display-set file into the current table (the load form).
bool dset_file_read_definitions(const std::string& path);
/// Writes the version line and the definitions of the chosen ids of the live table.
bool dset_file_write_definitions(const std::string& path, const std::vector<int>& ids);

/// Whether a description may hold the line: one that begins (after blanks) with "<Definition>",
/// "<Display Set>" or a section header would end the description when the file is read again.
bool dset_description_line_allowed(std::string_view line);
/// Every line of the description is allowed.
bool dset_description_allowed(std::string_view description);

/// The 24-character local-time text of a time ("Tue Dec 29 03:37:23 2026"); empty for 0.
std::string dset_time_text(std::int64_t seconds);

void dset_file_reset();
