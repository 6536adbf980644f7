/*
 * Shows the editor's lines as rows of text gadgets inside a form's frame and finds the line or
 * word under a pointer position. The view has to be attached to its form first, because the
 * layout, drawing and hit tests work from the form pointer and box stored then. A layout throws
 * the old gadgets away and builds new ones from the lines and scroll offsets, so it has to follow
 * a change to either. It leaves one label list per line, in line order, and the redraw and the hit
 * test rely on those lists.
 */
#include "pn/display_sets/line_view.hpp"

#include <algorithm>
#include <string>

#include "forms/form.hpp"
#include "forms/gadget.hpp"

namespace {

namespace a = dset_area_gadget;

int visible_height(const dset_line_view& v) {
    return v.bottom - v.top - 2 * dset_area_margin;
}
int visible_width(const dset_line_view& v) {
    return v.right - v.left - 2 * dset_area_margin;
}

// The bar's range is the part that does not fit. An extent of 480 pixels in a visible 320 gives a
// high value of 160 and a handle of two thirds.
void set_bar(forms::FI_form* form, int bar, int extent, int visible, int value) {
    if (extent > visible) {
        forms::FIgad_set_high_value(form, bar, double(extent - visible));
        forms::FIgad_set_value(form, bar, double(value));
        forms::FIgad_set_scroll_view(form, bar, double(visible) / double(extent));
    } else {
        forms::FIgad_set_high_value(form, bar, 0.0);
        forms::FIgad_set_scroll_view(form, bar, 1.0);
    }
}

// One row more than the lines is counted, so scrolling to the end leaves an empty row under the
// last line: 9 lines give 160 pixels. The widest edge is a form position, so the area's left edge
// and margin come off to make it a length.
void update_bars(dset_line_view& v) {
    const int vertical = (int(v.lines.size()) + 1) * dset_row_height;
    set_bar(v.form, a::vertical_bar, vertical, visible_height(v), v.vscroll);
    const int horizontal = v.widest - (v.left + dset_area_margin);
    set_bar(v.form, a::horizontal_bar, horizontal, visible_width(v), v.hscroll);
}

int make_word(dset_line_view& v, const dset_editor_line::word& w, int x, int y) {
    int label = 0;
    forms::FIf_get_free_label(v.form, label);
    forms::FI_gadget_def d;
    // Words scrolled off to the left or top have negative positions, which would wrap to large
    // values in 16 unsigned bits (-20 becomes 65516).
    d.x1 = std::uint16_t(std::max(0, x));
    d.y1 = std::uint16_t(std::max(0, y));
    d.x2 = d.x1;
    d.y2 = std::uint16_t(d.y1 + dset_row_height);
    d.font_name = "mono821b";
    d.body_size = 15.0f;
    d.colour = std::uint8_t(dset_word_colour(w.kind));
    d.text = w.text.c_str();
    // 0 tells the layout that there is no gadget to place.
    if (forms::FIgad_new(v.form, forms::FI_KIND_TEXT, label) != forms::FI_ST_OK) return 0;
    forms::FIgad_define(v.form, label, d);
    // A text gadget takes the size of its text.
    if (forms::FI_gadget* g = forms::fi_find_gadget(v.form, label)) forms::fi_fit_gadget(*g);
    forms::FIgad_add_to_group(v.form, label, a::words);
    return label;
}

} // namespace

// The frame's box is read here and kept, so a frame that moves or changes size needs another
// attach. The group has to exist before the layout adds words to it.
void dset_view_attach(dset_line_view& v, forms::FI_form* form) {
    v.form = form;
    int x = 0, y = 0, w = 0, h = 0;
    forms::FIgad_get_origin(form, a::frame, x, y);
    forms::FIgad_get_size(form, a::frame, w, h);
    v.left = x;
    v.top = y;
    v.right = x + w;
    v.bottom = y + h;
    forms::FIgad_new(form, forms::FI_KIND_GROUP, a::words);
}

void dset_view_remove_words(dset_line_view& v) {
    if (v.labels.empty()) return;
    for (const std::vector<int>& line : v.labels)
        for (int label : line)
            forms::FIgad_delete(v.form, label);
    v.labels.clear();
    // A deleted word leaves its pixels: the frame is drawn again over them.
    int shown = 0;
    forms::FIf_is_displayed(v.form, shown);
    if (shown) forms::FIgad_show(v.form, a::frame);
}

// A line without words still gets an empty label list, which keeps the indices of labels and lines
// in step.
void dset_view_layout(dset_line_view& v) {
    dset_view_remove_words(v);
    // Starting again from zero lets the horizontal range shrink when the widest line is gone.
    v.widest = 0;
    for (std::size_t i = 0; i < v.lines.size(); ++i) {
        const dset_editor_line& l = v.lines[i];
        // With the frame's left edge at 100, depth 2 and a scroll of 10, the line starts at 100 +
        // 54 - 10 + 5 = 149.
        int x = v.left + dset_indent * l.depth - v.hscroll + dset_area_margin;
        const int y = v.top + dset_row_height * int(i) - v.vscroll + dset_area_margin;
        std::vector<int> labels;
        for (const dset_editor_line::word& w : l.words) {
            const int label = make_word(v, w, x, y);
            if (!label) continue;
            int width = 0, height = 0;
            forms::FIgad_get_size(v.form, label, width, height);
            labels.push_back(label);
            x += width + dset_word_gap;
        }
        // Adding the scroll back makes the edge the same wherever the area is scrolled to.
        v.widest = std::max(v.widest, x + v.hscroll);
        v.labels.push_back(std::move(labels));
    }
    // Only the words inside the area are shown.
    for (const std::vector<int>& line : v.labels)
        for (int label : line) {
            int x = 0, y = 0;
            forms::FIgad_get_origin(v.form, label, x, y);
            // A row has to fit whole in height, while across it is enough that the word's left
            // edge lies inside.
            if (y >= v.top + dset_area_margin && y + dset_row_height <= v.bottom - dset_area_margin &&
                x >= v.left + dset_area_margin && x < v.right - dset_area_margin)
                forms::FIgad_show(v.form, label);
            else
                forms::FIgad_hide(v.form, label);
        }
    forms::FIgroup_block_input(v.form, a::words);
    update_bars(v);
}

void dset_view_redraw(dset_line_view& v) {
    forms::FIgroup_allow_input(v.form, a::words);
    forms::FIgad_show(v.form, a::frame);
    for (const std::vector<int>& line : v.labels)
        for (int label : line) {
            int attributes = 0;
            forms::FIgad_get_attributes(v.form, label, attributes);
            // Showing a hidden word would bring back one that the layout found outside the area.
            if (!(attributes & forms::FI_ATTR_HIDDEN)) forms::FIgad_show(v.form, label);
        }
    forms::FIgroup_block_input(v.form, a::words);
}

// Negative offsets become 0; there is no upper limit here. The words are made again, so word
// labels a caller took before the call no longer hold.
void dset_view_scroll_to(dset_line_view& v, int hscroll, int vscroll) {
    v.hscroll = std::max(0, hscroll);
    v.vscroll = std::max(0, vscroll);
    dset_view_layout(v);
}

dset_view_target dset_view_hit(const dset_line_view& v, int x, int y, bool word_mode) {
    dset_view_target t;
    if (x < v.left + dset_area_margin || x >= v.right - dset_area_margin || y < v.top + dset_area_margin ||
        y >= v.bottom - dset_area_margin)
        return t;
    for (std::size_t i = 0; i < v.labels.size(); ++i) {
        if (v.labels[i].empty()) continue;
        int wx = 0, wy = 0;
        forms::FIgad_get_origin(v.form, v.labels[i].front(), wx, wy);
        // The row is found by its first word's origin: with wy at 120 it covers y from 120 to 135.
        if (y - wy < 0 || y - wy >= dset_row_height) continue;
        if (!word_mode) {
            t.line = int(i);
            return t;
        }
        for (std::size_t k = 0; k < v.labels[i].size(); ++k) {
            int gx = 0, gy = 0, gw = 0, gh = 0;
            forms::FIgad_get_origin(v.form, v.labels[i][k], gx, gy);
            forms::FIgad_get_size(v.form, v.labels[i][k], gw, gh);
            if (x < gx || x >= gx + gw) continue;
            const int kind = v.lines[i].words[k].kind;
            if (kind == dset_word::end_find) return t;
            if (k == 0 && i > 0 && (kind == dset_word::find || kind == dset_word::find_all_but)) return t;
            t.line = int(i);
            t.word = int(k);
            return t;
        }
        // The pointer is in this row but in a gap or beyond the last word, which in line mode
        // would still have hit the line.
        return t;
    }
    return t;
}
