// Drawing shared by the gadget types: colours, stipples, the bevel and multi-line labels.
#include <algorithm>
#include <cstring>

#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"

namespace forms {
namespace {

constexpr std::array<std::int32_t, 8> checker_rows = {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55};
constexpr std::array<std::int32_t, 8> dense_rows = {0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd};
constexpr std::array<std::int32_t, 8> sparse_rows = {0x11, 0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00};
// Side margin in pixels for labels drawn inset. It moves left- and right-justified lines in from
// the box edge; centred lines ignore it.
constexpr int label_inset = 8;

// Packs the points as 16-bit pairs, x before y and low byte first, so a point takes four bytes.
// For example (258, -1) becomes 02 01 FF FF. A coordinate outside the 16-bit range is cut to its
// low 16 bits.
std::vector<std::uint8_t> int16_points(std::initializer_list<std::pair<int, int>> points) {
    std::vector<std::uint8_t> bytes;
    for (auto [x, y] : points)
        for (int v : {x, y}) {
            const auto u = std::uint16_t(std::int16_t(v));
            bytes.push_back(std::uint8_t(u & 0xFF));
            bytes.push_back(std::uint8_t(u >> 8));
        }
    return bytes;
}

// The count passed on is the number of points, not of bytes, and must agree with the packed
// buffer, which lives until the call returns.
void polyline(int window, std::initializer_list<std::pair<int, int>> points) {
    const std::vector<std::uint8_t> bytes = int16_points(points);
    fi_lib().ops.draw_polyline(window, bytes, int(points.size()), winsys::point_int16);
}

void line(int window, int x1, int y1, int x2, int y2) {
    fi_lib().ops.move_pen(window, x1, y1);
    fi_lib().ops.draw_line_to(window, x2, y2);
}

} // namespace

// A negative window means no batch. The destructor makes the same test on the stored window, so
// begin and end stay paired.
FI_update_batch::FI_update_batch(int w) : window(w) {
    if (window >= 0) fi_lib().ops.begin_update(window);
}

// The batch is closed before the flush, so the output goes out once the drawing is complete.
FI_update_batch::~FI_update_batch() {
    if (window >= 0) {
        fi_lib().ops.end_update(window);
        fi_lib().ops.flush_output(window);
    }
}

// A gadget without a form, or whose form has a negative screen, is mapped on screen 0.
int fi_screen_colour(const FI_gadget& g, int forms_colour) {
    const int screen = g.form && g.form->screen >= 0 ? g.form->screen : 0;
    return fi_lib().routines.map_color(screen, forms_colour);
}

void fi_set_colour(const FI_gadget& g, int window, int forms_colour) {
    fi_lib().ops.set_fg_index(window, std::uint32_t(fi_screen_colour(g, forms_colour)));
}

// Zero is a valid colour index here; a negative background means the gadget has none of its own.
// Light grey serves a gadget that has no form.
int fi_back_colour(const FI_gadget& g) {
    if (g.background >= 0) return g.background;
    return g.form ? int(g.form->background) : int(FI_LT_GREY);
}

void fi_fill(const FI_gadget& g, int window, int forms_colour, int x1, int y1, int x2, int y2) {
    fi_set_colour(g, window, forms_colour);
    fi_lib().ops.fill_rect(window, x1, y1, x2, y2);
}

int fi_distinct_color(int screen, int colour, int other) {
    FI_library& lib = fi_lib();
    constexpr int enough_colours = 16;
    const int s = std::clamp(screen, 0, winsys::screen_table_size - 1);
    const int count = lib.screens[std::size_t(s)][sr_colours];
    // Own colours switch the replacement off whatever the colour count, so the caller's colour
    // comes back even if it equals the other one.
    if (count >= enough_colours || lib.own_colours) return colour;
    // The test runs before each step, so a colour that already differs is kept, and otherwise the
    // search stops at the first mapped colour that differs.
    for (int c = 0; colour == other && c < forms_colour_count; ++c)
        colour = lib.routines.map_color(s, c);
    // Reached with equal colours when the forms colours all map to the same screen colour. The
    // pick is then direct: with 2 colours and other = 0 it is 1, and with other = 1 it is 0.
    if (colour == other) return other == 0 ? count - 1 : 0;
    return colour;
}

// Both colours are mapped to the screen before they are compared, because two different forms
// colours can land on one screen colour.
void fi_set_distinct_colour(const FI_gadget& g, int window, int forms_colour, int against) {
    const int screen = g.form && g.form->screen >= 0 ? g.form->screen : 0;
    const int c = fi_distinct_color(screen, fi_screen_colour(g, forms_colour), fi_screen_colour(g, against));
    fi_lib().ops.set_fg_index(window, std::uint32_t(c));
}

bool fi_wants_stipple(const FI_gadget& g) {
    return g.has(FI_ATTR_INACTIVE) && !g.has(FI_ATTR_NO_STIPPLE);
}

void fi_stipple(const FI_gadget& g, int window, FI_stipple pattern, int forms_colour, int x1, int y1, int x2,
                int y2) {
    FI_library& lib = fi_lib();
    // The fill pattern and foreground are changed between this push and the pop below, so that
    // later drawing in the window does not inherit the pattern.
    lib.ops.push_pen_state(window);
    const auto& rows = pattern == FI_stipple::checker ? checker_rows
                       : pattern == FI_stipple::dense ? dense_rows
                                                      : sparse_rows;
    winsys::Set_fill_pattern(window, std::span<const std::int32_t, 8>(rows));
    fi_fill(g, window, forms_colour, x1, y1, x2, y2);
    lib.ops.pop_pen_state(window);
}

// Builds the bevel from an outer box and an inner one, w pixels further in. The side strips are
// painted first at full height, then the bottom and top trapezoids cover their ends and leave
// slanted joints. Outlines go on last, since the fills would otherwise paint over them.
void fi_draw_bevel(int window, int x1, int y1, int x2, int y2, int w, int light, int face, int dark,
                   int outline, int style, bool fill_face) {
    FI_library& lib = fi_lib();
    const int ix1 = x1 + w, iy1 = y1 + w, ix2 = x2 - w, iy2 = y2 - w;
    lib.ops.set_line_style(window, winsys::line_style_solid);
    lib.ops.set_line_weight(window, 2);
    if (fill_face) {
        lib.ops.set_fg_index(window, std::uint32_t(face));
        lib.ops.fill_rect(window, ix1, iy1, ix2, iy2);
    }
    if (w > 0) {
        lib.ops.set_fg_index(window, std::uint32_t(light));
        lib.ops.fill_rect(window, x1, y1, ix1, y2);
        lib.ops.set_fg_index(window, std::uint32_t(dark));
        lib.ops.fill_rect(window, ix2, y1, x2, y2);
        // The dark bottom edge covers the lower end of the light left strip along a diagonal. For
        // a box 0,0 to 100,40 with w = 4 it spans x 0 to 96 at y 40 and x 4 to 96 at y 36.
        lib.ops.fill_trapezoid(window, y2, iy2, x1, ix1, ix2, ix2);
        lib.ops.set_fg_index(window, std::uint32_t(light));
        // The light top edge does the same at the upper right: in that example it spans x 4 to 96
        // at y 4 and x 4 to 100 at y 0, over the end of the dark right strip.
        lib.ops.fill_trapezoid(window, iy1, y1, ix1, ix1, ix2, x2);
    }
    lib.ops.set_line_weight(window, 0);
    lib.ops.set_back_mode(window, winsys::back_mode_transparent);
    lib.ops.set_fg_index(window, std::uint32_t(outline));
    polyline(window, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}});
    // Without a width the inner box coincides with the outer one, so the outline just drawn is
    // enough.
    if (w == 0) return;
    if (style == bevel_plain) {
        // The path enters at the outer corner, so the first corner diagonal comes with the inner
        // box, and just three diagonals remain to be drawn.
        polyline(window, {{x1, y1}, {ix1, iy1}, {ix2, iy1}, {ix2, iy2}, {ix1, iy2}, {ix1, iy1}});
        line(window, x1, y2, ix1, iy2);
        line(window, ix2, iy1, x2, y1);
        line(window, ix2, iy2, x2, y2);
    } else if (style == bevel_cut_corners) {
        // The inner outline cuts its corners by 3 pixels and no longer passes through them, so the
        // four diagonals are separate lines and a single point is set one pixel inside each inner
        // corner.
        polyline(window, {{ix1 + 3, iy1},
                          {ix2 - 3, iy1},
                          {ix2, iy1 + 3},
                          {ix2, iy2 - 3},
                          {ix2 - 3, iy2},
                          {ix1 + 3, iy2},
                          {ix1, iy2 - 3},
                          {ix1, iy1 + 3},
                          {ix1 + 3, iy1}});
        line(window, x1, y1, ix1, iy1);
        line(window, x2, y1, ix2, iy1);
        line(window, x2, y2, ix2, iy2);
        line(window, x1, y2, ix1, iy2);
        for (auto [px, py] : {std::pair{ix1 + 1, iy1 + 1}, std::pair{ix1 + 1, iy2 - 1},
                              std::pair{ix2 - 1, iy1 + 1}, std::pair{ix2 - 1, iy2 - 1}})
            lib.ops.draw_point(window, px, py);
    }
}

void fi_bevel(const FI_gadget& g, int window, int x1, int y1, int x2, int y2, int width, int light, int face,
              int dark, int outline, int style) {
    fi_draw_bevel(window, x1, y1, x2, y2, width, fi_screen_colour(g, light), fi_screen_colour(g, face),
                  fi_screen_colour(g, dark), fi_screen_colour(g, outline), style);
}

// Splits off one piece: a bare newline, or the text up to but not including the next newline.
// "ab\ncd" therefore comes out as "ab", the newline, then "cd". A non-empty text yields at least
// one byte, which callers rely on to make progress.
bool fi_next_line(std::string_view text, FI_line& line, int char_set) {
    line = FI_line{};
    if (text.empty()) return true;
    if (text[0] == '\n') {
        line.bytes = 1;
        line.characters = 1;
        line.newline = true;
        return false;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // A newline straight after a backslash does not end the line; the two stay in it and are
        // shown as blanks.
        if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\\')) break;
        // In character set 2 a byte with its high bit set starts a two-byte character, so bytes
        // and characters can differ. Such a byte at the very end of the text counts as one.
        i += (char_set == 2 && (std::uint8_t(text[i]) & 0x80) && i + 1 < text.size()) ? 2 : 1;
        ++line.characters;
    }
    line.bytes = i;
    return false;
}

namespace {

/// The line as shown: a backslash before a kept newline becomes a blank, the newline a blank too.
std::string shown_line(std::string_view text) {
    // The replacement is one for one, so the shown text has the same length as the source.
    std::string s(text);
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\\' && s[i + 1] == '\n') s[i] = ' ', s[i + 1] = ' ';
    return s;
}

// Hands the pieces to fn in order, bare newlines included, so fn must tell them apart by its
// second argument.
template <typename Fn> void for_each_line(std::string_view text, int char_set, Fn&& fn) {
    std::size_t at = 0;
    FI_line l;
    while (!fi_next_line(text.substr(at), l, char_set)) {
        fn(text.substr(at, l.bytes), l.newline);
        at += l.bytes;
    }
}

} // namespace

// Measures the line as it is shown, so a kept newline and its backslash count as two blanks.
int fi_text_width(int font, std::string_view text) {
    int w = 0;
    winsys::Query_string_width(font, shown_line(text), w);
    return w;
}

// The count is one more than the number of bare newlines, so "a\n" has two lines, while an empty
// text has none. Widths are measured just when the caller asks for them.
int fi_count_lines(std::string_view text, int* widest, int font, int char_set) {
    if (text.empty()) {
        if (widest) *widest = 0;
        return 0;
    }
    int lines = 1, wide = 0;
    for_each_line(text, char_set, [&](std::string_view l, bool newline) {
        if (newline)
            ++lines;
        else if (widest)
            wide = std::max(wide, fi_text_width(font, l));
    });
    if (widest) *widest = wide;
    return lines;
}

void fi_count_text_lines(FI_gadget& g) {
    g.line_count = fi_count_lines(g.text, &g.widest_line, g.font, g.char_set);
}

// Neighbouring lines overlap by an eighth of the line height. Three lines of height 16 take 3 * 16
// - 2 * 2 = 44, which equals two pitches of 14 plus one full line. fi_draw_label steps by the same
// pitch, so the two formulas must change together.
int fi_label_block_height(int lines, int h) {
    return lines * h - (h / 8) * (lines - 1);
}

// Draws the text three times towards the lower right in the first colour, then three times towards
// the upper left in the second. Where the copies overlap the second colour wins, so the order of
// the passes matters. With no_colour both use the foreground already set.
void fi_draw_text_effect(FI_gadget& g, int window, int x, int y, std::string_view text, int line_height,
                         int font, bool no_colour) {
    int first = FI_BLACK, second = FI_WHITE;
    if (g.effect == FI_EFFECT_SUNKEN) first = FI_WHITE, second = FI_BLACK;
    if (g.effect == FI_EFFECT_OWN) first = g.colour, second = g.on_colour;
    auto& draw = fi_lib().routines.draw_text;
    if (!no_colour) fi_set_colour(g, window, first);
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}})
        draw(window, font, text, x + dx, y + dy, line_height, g.char_set);
    if (!no_colour) fi_set_colour(g, window, second);
    for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{-1, -1}, std::pair{0, -1}})
        draw(window, font, text, x + dx, y + dy, line_height, g.char_set);
}

void fi_draw_label(FI_gadget& g, int window, int x1, int y1, int x2, int y2, std::string_view text, int lines,
                   int h, bool inset, bool no_colour) {
    if (text.empty()) return;
    const int pitch = h - h / 8;
    const int block = fi_label_block_height(lines, h);
    // An inset label is centred vertically as a block: between y 0 and 100 a block of 44 starts at
    // 50 - 22 = 28. Without the inset it starts at y1.
    int top = inset ? (y1 + y2) / 2 - block / 2 : y1;
    const int side = inset ? label_inset : 0;
    for_each_line(text, g.char_set, [&](std::string_view l, bool newline) {
        // Newlines alone move the position down, so consecutive newlines leave blank lines of one
        // pitch.
        if (newline) {
            top += pitch;
            return;
        }
        const std::string shown = shown_line(l);
        const int w = fi_text_width(g.font, shown);
        int x = x1 + side;
        // A justification that is neither centre nor left is treated as right.
        if (g.justification == FI_CENTER)
            x = (x1 + x2) / 2 - w / 2;
        else if (g.justification != FI_LEFT)
            x = x2 - w - side;
        // Flat and dimmed labels are drawn once, in the foreground the caller has set, so that
        // colour must be chosen before this function is called.
        if (g.effect == FI_EFFECT_FLAT || g.has(FI_ATTR_DIMMED))
            fi_lib().routines.draw_text(window, g.font, shown, x, top, h, g.char_set);
        else
            fi_draw_text_effect(g, window, x, top, shown, h, g.font, no_colour);
    });
}

void fi_rescale_font(FI_gadget& g, double factor) {
    // The new size is kept even when no font is found for it, so a later rescale works from the
    // accumulated size while the old font stays in use.
    g.body_size = float(g.body_size * factor);
    FI_font_choice choice;
    fi_lib().routines.map_font(g.font_name, g.body_size, g.type, choice);
    if (choice.font < 0) return;
    g.font = choice.font;
    g.char_set = choice.char_set;
    // An empty text leaves the content size as it was.
    if (!g.text.empty()) {
        FI_text_size size;
        fi_lib().routines.measure_text(g.font, g.text, size, g.char_set);
        g.content_height = size.font_height;
        g.content_width = size.width;
    }
}

} // namespace forms
