// Drawing helpers the gadget types share: colours through the form's screen, labels with their
// text effect, the 3-D bevel, stipple overlays and symbol glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/gadget.hpp"

namespace forms {

/// The screen colour of a forms colour for the gadget's form.
int fi_screen_colour(const FI_gadget& gadget, int forms_colour);
/// Sets the window's foreground to a forms colour of the gadget's form.
void fi_set_colour(const FI_gadget& gadget, int window, int forms_colour);
/// The gadget's background colour, the form's when it has none of its own.
int fi_back_colour(const FI_gadget& gadget);
/// Fills an inclusive box in a forms colour.
void fi_fill(const FI_gadget& gadget, int window, int forms_colour, int x1, int y1, int x2, int y2);

/// A screen colour for `colour` that differs from `other` on screens of fewer than 16 colours
/// (the first forms colour whose screen colour differs); unchanged on larger screens and while a
/// save/restore form's own colours are loaded.
int fi_distinct_color(int screen, int colour, int other);
/// Sets the foreground to a forms colour made distinct from another forms colour.
void fi_set_distinct_colour(const FI_gadget& gadget, int window, int forms_colour, int against);

/// The stipple overlays.
enum class FI_stipple { checker, dense, sparse };
void fi_stipple(const FI_gadget& gadget, int window, FI_stipple pattern, int forms_colour, int x1, int y1,
                int x2, int y2);
/// Whether the inactive overlay is to be drawn.
bool fi_wants_stipple(const FI_gadget& gadget);

/// Bevel styles.
inline constexpr int bevel_plain = 0;
inline constexpr int bevel_cut_corners = 1;
/// The 3-D bevel in screen colours; without fill_face its face is left as it is.
void fi_draw_bevel(int window, int x1, int y1, int x2, int y2, int width, int light, int face, int dark,
                   int outline, int style, bool fill_face = true);
/// The bevel in forms colours of the gadget's form.
void fi_bevel(const FI_gadget& gadget, int window, int x1, int y1, int x2, int y2, int width, int light,
              int face, int dark, int outline, int style);

/// One line of a label text.
struct FI_line {
    std::size_t start = 0, bytes = 0;
    int characters = 0;
    bool newline = false; ///< the line is a bare newline
};
/// Measures the first line of text; true at the end of the text.
bool fi_next_line(std::string_view text, FI_line& line, int char_set);
/// Counts the lines; with widest the widest line's width in the font.
int fi_count_lines(std::string_view text, int* widest, int font, int char_set);
/// Counts the gadget's own text lines into its line count and widest line, in its font.
void fi_count_text_lines(FI_gadget& gadget);
void fi_draw_label(FI_gadget& gadget, int window, int x1, int y1, int x2, int y2, std::string_view text,
                   int lines, int line_height, bool inset, bool no_colour);
void fi_draw_text_effect(FI_gadget& gadget, int window, int x, int y, std::string_view text, int line_height,
                         int font, bool no_colour);
void fi_rescale_font(FI_gadget& gadget, double factor);
/// Height of a block of lines drawn at the label pitch.
int fi_label_block_height(int lines, int line_height);
/// Width of one text line in a font.
int fi_text_width(int font, std::string_view text);

/// Reads the glyph of the record's character from a symbol file; 0, or 1 on failure.
int fi_read_symbol_glyph(std::string_view path, FI_glyph& glyph);
void fi_draw_symbol(int window, int value, int x, int y, int font, const FI_glyph& glyph, double sx,
                    double sy);
/// The replication pattern of a fractional scale.
std::string_view fi_pattern_for(double f, bool shrinking);
/// Loads glyph `which` (0 first, 2 third) of a gadget from its symbol file; gives whether it loaded.
bool fi_load_glyph(FI_gadget& gadget, int which, std::string_view file);
void fi_size_symbol(FI_gadget& gadget);
void fi_rescale_symbol(FI_gadget& gadget);
void fi_free_glyphs(FI_gadget& gadget);
int fi_reverse_string(std::string_view text, std::string& out);
/// Copies the text from position start to its end; gives the text's length.
int fi_copy_tail(std::string_view text, std::string& out, std::size_t start);

/// The begin/end batch around a drawing.
struct FI_update_batch {
    explicit FI_update_batch(int window);
    ~FI_update_batch();
    FI_update_batch(const FI_update_batch&) = delete;
    FI_update_batch& operator=(const FI_update_batch&) = delete;
    int window;
};

// Per-type operations registered by each type's module.
void fi_register_simple_types();
void fi_register_numeric_types();
void fi_register_scroll_bar();
/// Fills the type table once.
void fi_ensure_type_ops();

// Numeric types.
void fi_slider_set_value(FI_gadget& slider, double value);
double fi_slider_get_value(const FI_gadget& slider);
void fi_dial_set_value(FI_gadget& dial, double value);
void fi_gauge_set_value(FI_gadget& gauge, double value);
std::string fi_format_value(int width, int decimals, double value);
void fi_snap_to_increment(const FI_gadget& gadget, double& value);
void fi_scroll_set_value(FI_gadget& bar, double value);
void fi_scroll_layout(FI_gadget& bar);
/// Creates a scroll bar's puck and buttons.
void fi_make_scroll_parts(FI_gadget& bar);

/// Scroll bar value commands (vertical, horizontal).
inline constexpr int scroll_to_low = -1000, scroll_page_low = -1001, scroll_step_low = -1002,
                     scroll_step_high = -1003, scroll_page_high = -1004, scroll_to_high = -1005;
inline constexpr int scroll_horizontal_offset = -6;

} // namespace forms
