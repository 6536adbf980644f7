// The note for a load that draws nothing: a drawing whose every entity or element is of a kind the
// viewer passes over (a 2-D sheet of flat lines and polylines, say) would otherwise open to an empty
// view without a word.
#pragma once

#include <optional>
#include <string>

struct zeps_file;

/// The note when no loaded file gave a display object and the load was not aborted: a first line
/// naming the file, and for a DXF drawing a second that counts its entities passed over by kind.
/// Nothing when anything was placed.
std::optional<std::string> empty_drawing_note(const std::string& file_name, const zeps_file* master);

/// The note for a DXF load that placed something and passed other entities over (flat lines among
/// faces, say): the file and what was passed over by kind (dxf_passed_over). Nothing when nothing
/// was passed over, or nothing placed (empty_drawing_note then speaks).
std::optional<std::string> passed_over_note(const std::string& file_name, const zeps_file* master);

/// Says the note, when there is one, in the message strip's status field (its first line) and the
/// text window (all of it); or, for a drawing that placed something, what it passed over in the
/// text window. Call once, after the load.
void report_empty_drawing(const std::string& file_name, const zeps_file* master);
