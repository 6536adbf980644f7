// The definition line editor's model: the lines a form shows with their block depth and state, the
// words each line is shown with, where a new line may go and what it may be, and what deleting a
// line does to the block around it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pn/display_sets/lines.hpp"

/// Word kinds: 0..6 the operators, 7..14 the criteria, 15 the nested-block choice, 16 two blanks;
/// 20..22 the name, comparison and value of a data criterion; 23..28 the value of a file, level,
/// colour, display, volume or picked criterion.
namespace dset_word {
inline constexpr int find = 0, find_all_but = 1, add = 2, add_all_but = 3, keep_only = 4, throw_away = 5,
                     end_find = 6;
inline constexpr int criterion_first = 7; ///< "Data"; the criterion kind k has word k + 6
inline constexpr int block_choice = 15, blanks = 16;
inline constexpr int data_name = 20, data_compare = 21, data_value = 22;
inline constexpr int value_file = 23, value_level = 24, value_colour = 25, value_display = 26,
                     value_volume = 27, value_picked = 28;
} // namespace dset_word

/// The fixed text of a word kind up to 16; empty for the value kinds.
std::string_view dset_word_text(int kind);
/// The forms colour a word kind is drawn in: 10 the operators, 9 the criteria, 3 the values.
int dset_word_colour(int kind);
/// The operator word of a line: 2 x operator + negation, 6 for END FIND.
int dset_operator_word(const dset_line& line);

/// The loaded files' names in the order the file lists show them, each with its file number.
std::vector<std::pair<std::string, int>> dset_files_in_display_order();

/// The value text of a line's criterion and the word kind that shows it. Names are joined by ", "
/// and numbers by "," up to the line length the file carries.
void dset_line_value_text(const dset_line& line, std::string& text, int& kind);

/// One line as the editor shows it.
struct dset_editor_line {
    dset_line line;
    int state = 0; ///< 0 a plain line, 1 it opens a block, 2 END FIND
    int depth = 0; ///< the block depth, 0 at the top
    struct word {
        int kind = 0;
        std::string text;
    };
    std::vector<word> words;
};

/// The editor's lines, rebuilt from a record's lines: depths run from 0, one deeper after a block
/// opener and one shallower after an END FIND (which keeps its block's depth).
std::vector<dset_editor_line> dset_editor_build(const dset_lines& lines);
/// The words of a line: its operator, then the criterion and its value (a data criterion shows its
/// name, comparison and value).
void dset_editor_words(dset_editor_line& line);

/// The operator words a new line may take when it goes before line `before` (the count of lines to
/// append). An empty definition or the place of the definition's first line offers FIND and FIND ALL
/// BUT; the first line of a block takes FIND without a choice (only FIND is returned); anywhere else
/// ADD, ADD ALL BUT, KEEP ONLY, THROW AWAY and, inside a block, END FIND.
std::vector<int> dset_editor_choices(const std::vector<dset_editor_line>& lines, std::size_t before);

/// Puts a finished line in before line `before`: a line that was the first of the definition or of
/// its block becomes an ADD, a new block opener makes the next line its block's FIND and indents the
/// following lines, a new END FIND moves them out.
void dset_editor_insert(std::vector<dset_editor_line>& lines, std::size_t before, dset_line line);

/// Deletes a line. A block opener takes its END FIND along, its block's first line becomes an ADD and
/// the block's lines move out one level; deleting an END FIND moves the following lines in; deleting
/// a first FIND hands its operator to the next line unless that is an END FIND.
void dset_editor_delete(std::vector<dset_editor_line>& lines, std::size_t index);

/// The lines as a record keeps them.
dset_lines dset_editor_lines(const std::vector<dset_editor_line>& lines);
