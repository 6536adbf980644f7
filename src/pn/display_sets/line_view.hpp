// The definition area of the define and search forms: every line of the editor shown as a row of
// small text gadgets, 16 pixels a row and 27 pixels a block level, scrolled by the area's bars, and
// the line or word under a pointer position.
#pragma once

#include <vector>

#include "pn/display_sets/line_editor.hpp"

namespace forms {
struct FI_form;
}

namespace dset_area_gadget {
inline constexpr int frame = 11;
inline constexpr int vertical_bar = 14;
inline constexpr int horizontal_bar = 15;
inline constexpr int insert_mode = 31, edit_mode = 32;
inline constexpr int words = 99; ///< the group of the word gadgets
} // namespace dset_area_gadget

inline constexpr int dset_row_height = 16;
inline constexpr int dset_indent = 27;
inline constexpr int dset_word_gap = 9;
inline constexpr int dset_area_margin = 5;

struct dset_line_view {
    forms::FI_form* form = nullptr;
    int left = 0, top = 0, right = 0, bottom = 0; ///< the frame's box in form pixels
    int hscroll = 0, vscroll = 0;
    int widest = 0; ///< the widest line's right edge, scrolling included
    std::vector<dset_editor_line> lines;
    std::vector<std::vector<int>> labels; ///< the word gadgets of each line
};

/// Takes the area of the form's frame gadget and makes the group of the words.
void dset_view_attach(dset_line_view& view, forms::FI_form* form);
/// Makes the word gadgets of every line again at their places and sets the scroll bars.
void dset_view_layout(dset_line_view& view);
/// Draws the frame and the words inside the area (once the form is shown, and after a refresh).
void dset_view_redraw(dset_line_view& view);
/// Removes every word gadget.
void dset_view_remove_words(dset_line_view& view);
/// Scrolls to these offsets, moving every word by the change.
void dset_view_scroll_to(dset_line_view& view, int hscroll, int vscroll);

/// What lies under a pointer position in form pixels: the line, and in word mode the word, or -1.
/// Positions outside the area's inner margin hit nothing; in word mode the FIND word of a line other
/// than the first and END FIND words are no targets.
struct dset_view_target {
    int line = -1;
    int word = -1;
};
dset_view_target dset_view_hit(const dset_line_view& view, int x, int y, bool word_mode);
