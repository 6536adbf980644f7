// The definition line editor as the define and search forms drive it: the pointer followed over
// the definition area, lines inserted, words edited and lines deleted through the pop-up lists and
// the criterion forms, and the editor's lines built from and kept for a form between its runs.
#pragma once

#include <string>

#include "pn/display_sets/line_view.hpp"

/// How the tracked target is highlighted: for choosing (colour index 9) or deleting (12).
inline constexpr int dset_track_choose = 1, dset_track_delete = 2;
/// Answers of dset_lines_track besides a word gadget's label.
inline constexpr int dset_track_none = -1;         ///< a press in the area on no target
inline constexpr int dset_track_other_button = -2; ///< a press of another button in the area
inline constexpr int dset_track_other_event = -3;  ///< any other event (it stays pending)

/// No lines, no scrolling; both scroll bars show everything.
void dset_lines_reset(dset_line_view& view);
/// Draws the area's frame and every word.
void dset_lines_redraw(dset_line_view& view);
/// Follows the pointer over the area until a key, button or refresh event is pending: the label of
/// the target line's first word (in word mode, of the word under the pointer), or one of the
/// dset_track_* answers.
int dset_lines_track(dset_line_view& view, int highlight_kind, bool word_mode);
/// Inserts a line chosen by the user at the end (answer dset_track_none) or before the line whose
/// first word has the label answer. set_name is shown by the volume and pick forms (empty: none).
void dset_lines_insert(dset_line_view& view, int answer, const std::string& set_name);
/// Changes the clicked word: its operator, criterion or values.
void dset_lines_edit_word(dset_line_view& view, int word_label, const std::string& set_name);
/// Deletes the line whose first word has this label.
void dset_lines_delete(dset_line_view& view, int first_word_label);
/// Deletes every line and its words, then resets.
void dset_lines_clear(dset_line_view& view);
/// Replaces the lines by copies of a record's lines with their depths and words.
void dset_lines_build(dset_line_view& view, const dset_lines& lines);
