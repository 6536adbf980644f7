// Buttons, toggles, check boxes, texts, symbols, lines, rectangles and bevels.
#include <cstdlib>

#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "winsys/pen.hpp"
#include "winsys/timers.hpp"

namespace forms {
namespace {

/// Ticks a pressed button stays down before it pops up or resets the form.
constexpr int press_ticks = 8;
constexpr int toggle_knob = 12, toggle_small_knob = 10, toggle_knob_bevel = 3;

// The fraction is dropped, so 0.5 is off, while 2, a check box's third state, is on.
bool is_on(const FI_gadget& g) {
    return int(g.value) != 0;
}

// Dimmed takes precedence over the on and off colours.
int content_colour(const FI_gadget& g) {
    if (g.has(FI_ATTR_DIMMED)) return FI_WHITE;
    return is_on(g) ? g.on_colour : g.colour;
}

int outline_colour(const FI_gadget& g) {
    return g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_BLACK;
}

/// A text gadget's font measured again, and its lines counted.
void measure_text_lines(FI_gadget& g) {
    // The font comes first, since the counts and line widths below depend on it.
    fi_rescale_font(g, 1.0);
    g.text_length = fi_lib().routines.count_chars(g.text, g.char_set);
    fi_count_text_lines(g);
}

// Sizes the first symbol and, if slot 2 names a character that loads, the second. Otherwise
// second_width and second_height keep their old values. The glyph's left and top offsets count
// towards the size.
void load_symbols(FI_gadget& g) {
    fi_size_symbol(g);
    if (g.glyphs[2].character > 0 && fi_load_glyph(g, 2, g.font_name)) {
        const FI_glyph& s = g.glyphs[2];
        g.second_width = int((s.left + s.width) * g.symbol_scale_x);
        g.second_height = int((s.top + s.height) * g.symbol_scale_y);
    }
}

void draw_symbol_at(FI_gadget& g, int window, int which, int x, int y) {
    const FI_glyph& glyph = g.glyphs[std::size_t(which)];
    // A glyph with a bitmap but no character number is still drawn; nothing happens only when both
    // are missing.
    if (glyph.character == 0 && !glyph.loaded()) return;
    fi_draw_symbol(window, 0, x, y, g.font, glyph, g.symbol_scale_x, g.symbol_scale_y);
}

// ---- button --------------------------------------------------------------------------------------

void button_fit(FI_gadget& g) {
    // The factor 1.0 loads the font at its present size. The lines are counted after it because
    // they are measured with that font.
    if (g.has(FI_ATTR_TEXT)) {
        fi_rescale_font(g, 1.0);
        fi_count_text_lines(g);
    } else {
        load_symbols(g);
    }
}

// Text follows the vertical factor alone, so it keeps its proportions when a form is stretched
// sideways; symbols are handled by fi_rescale_symbol.
void button_scale(FI_gadget& g, double sx, double sy) {
    fi_default_scale(g, sx, sy);
    if (g.has(FI_ATTR_TEXT)) {
        fi_rescale_font(g, sy);
        fi_count_text_lines(g);
    } else {
        fi_rescale_symbol(g);
    }
}

// Draws bevel, content and stipple in that order. An on button swaps the light and dark edges and
// so looks pressed in; an inactive one uses the face grey for both and looks flat.
void button_draw(FI_gadget& g, int window) {
    const bool on = is_on(g);
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    const int face = on ? FI_MED_GREY : FI_LT_GREY;
    int light = on ? FI_BLACK : FI_WHITE, dark = on ? FI_WHITE : FI_BLACK;
    if (inactive) light = dark = FI_LT_GREY;
    int bevel = g.label >= 9 ? 3 : 2;
    // Below 10 pixels either way the bevel would eat up the face, so it is left out. The clip box
    // and the stipple inset shrink with it.
    if (g.width() < 10 || g.height() < 10) bevel = 0;
    const int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    fi_bevel(g, window, x1, y1, x2, y2, bevel, light, face, dark, outline_colour(g), bevel_cut_corners);
    fi_set_colour(g, window, content_colour(g));
    // Keeps a long label or large symbol off the bevel. The clip must be restored before the
    // stipple and before returning, or later drawing in the window would be cut to this button.
    fi_lib().ops.set_clip_box(window, x1 + bevel, y1 + bevel, x2 - bevel, y2 - bevel);
    if (g.has(FI_ATTR_TEXT)) {
        fi_draw_label(g, window, x1, y1, x2, y2, g.text, g.line_count, g.content_height, true, false);
    } else {
        // Both symbols share this origin, worked out from the first one's size, so the second is
        // laid over the first. Without second_symbol it also keeps the first one's colour.
        const int sx = x1 + g.width() / 2 - g.content_width / 2;
        const int sy = y1 + g.height() / 2 - g.content_height / 2;
        draw_symbol_at(g, window, 0, sx, sy);
        if (g.button.second_symbol) fi_set_colour(g, window, on ? g.second_on_colour : g.second_off_colour);
        if (g.glyphs[2].character > 0) draw_symbol_at(g, window, 2, sx, sy);
    }
    fi_restore_clip(g);
    if (fi_wants_stipple(g)) {
        const int in = bevel + 3;
        fi_stipple(g, window, FI_stipple::checker, on ? FI_MED_GREY : FI_LT_GREY, x1 + in, y1 + in, x2 - in,
                   y2 - in);
    }
}

// Flips and redraws the button, carries out what its label stands for, then releases it if it is
// an auto-release button. result.notify tells the caller whether the press still has to be
// reported.
FI_status button_track(FI_gadget& g, int window, int, int, int, FI_track_result& result) {
    result.notify = true;
    g.value = g.value == 0 ? 1.0 : 0.0;
    result.value = g.value;
    fi_draw_gadget(g, window);
    FI_form* form = g.form;
    if (g.label == FI_LABEL_RESET) {
        // The delay lets the user see the button down before the reset, which starts at the form's
        // root and so covers the whole form.
        winsys::Delay_ticks(press_ticks);
        fi_reset_gadget(*form->root);
    } else if (g.label == FI_LABEL_RESHOW) {
        if (fi_lib().save_restore_stack.size() == 1) FIf_reshow(form);
    } else if (g.label == FI_LABEL_SCROLL_UP || g.label == FI_LABEL_SCROLL_DOWN) {
        // These buttons are parts of a larger gadget: the owner's type handles the press and no
        // notification goes out. An error returns before the release below.
        result.notify = false;
        if (g.owner)
            if (const auto& pressed = fi_type_ops(g.owner->type).part_pressed) {
                const FI_status st = pressed(*g.owner, g);
                if (st != FI_ST_OK) return st;
            }
    }
    // The press is reported here while the button is still down, so result.notify is cleared to
    // keep it from being reported twice.
    if (g.button.auto_release) {
        result.notify = false;
        // Copied because the callback may delete the gadget; the label is then still at hand for
        // the check.
        const int label = g.label;
        if (form->notify) {
            if (fi_lib().notify_hook) fi_lib().notify_hook(form->label, label, g.value, form);
            form->notify(form->label, label, g.value, form);
            // Nothing of g may be read after the callbacks until this check has passed.
            const FI_status st = fi_check_gadget(form, label);
            if (st != FI_ST_OK) return st;
        }
        winsys::Delay_ticks(press_ticks);
        // A reset button's value was already dealt with by the form reset above.
        if (label != FI_LABEL_RESET) {
            g.value = 0;
            result.value = 0;
        }
        // The window is read from the form again, since the callback may have closed it; a
        // negative window means there is nothing to draw on.
        if (form->window >= 0) fi_draw_gadget(g, form->window);
    }
    if (g.label == FI_LABEL_HELP) fi_lib().routines.help(form);
    // The button's own commands run here just when no notification is left for the caller.
    if (!result.notify) fi_run_gadget_commands(g);
    return FI_ST_OK;
}

// ---- toggle ----------------------------------------------------------------------------------

void toggle_measure(FI_gadget& g) {
    // Measures both texts, first the off text and then the on text, with the same font. Both line
    // counts are needed because toggle_draw switches between them.
    fi_rescale_font(g, 1.0);
    FI_text_size size;
    // With no second text or no font, second_height keeps its value; toggle_draw uses
    // content_height where that is 0.
    if (!g.toggle.second_text.empty() && g.font >= 0) {
        fi_lib().routines.measure_text(g.font, g.toggle.second_text, size, g.char_set);
        g.second_width = size.width;
        g.second_height = size.font_height;
    }
    fi_count_text_lines(g);
    // The width is required by the call but not used afterwards.
    int widest2 = 0;
    g.toggle.second_lines = fi_count_lines(g.toggle.second_text, &widest2, g.font, g.char_set);
}

void toggle_fit(FI_gadget& g) {
    if (g.has(FI_ATTR_TEXT))
        toggle_measure(g);
    else
        load_symbols(g);
}

void toggle_scale(FI_gadget& g, double sx, double sy) {
    fi_default_scale(g, sx, sy);
    if (g.has(FI_ATTR_TEXT)) {
        fi_rescale_font(g, sy);
        // toggle_measure rescales the font once more with factor 1.0, so the body size reached by
        // the scaling above is kept aside and put back.
        const float body = g.body_size;
        toggle_measure(g); // measured at the new size
        g.body_size = body;
    } else {
        fi_rescale_symbol(g);
    }
}

// Draws a sunken trough, a raised knob at one end and the content in the space the knob leaves:
// the knob sits right when on and left when off.
void toggle_draw(FI_gadget& g, int window) {
    const bool on = is_on(g);
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    int k = toggle_knob, w = toggle_knob_bevel;
    // Narrow toggles get a smaller knob with a thinner bevel. The height test comes last, so a low
    // toggle has a bevel of 1 whatever its width.
    if (g.width() < 75) k = toggle_small_knob, w = 2;
    if (g.height() < 20) w = 1;
    const int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    const int outline = outline_colour(g);
    fi_bevel(g, window, x1, y1, x2, y2, 2, inactive ? FI_LT_GREY : FI_BLACK,
             inactive ? FI_LT_GREY : FI_MED_GREY, inactive ? FI_LT_GREY : FI_WHITE, outline, bevel_plain);
    // For a toggle from 0 to 100 with a knob of 12, the knob covers 84 to 96 when on and 4 to 16
    // when off.
    const int kx = on ? x2 - k - 4 : x1 + 4;
    fi_bevel(g, window, kx, y1 + 4, kx + k, y2 - 4, w, inactive ? FI_LT_GREY : FI_WHITE, FI_LT_GREY,
             inactive ? FI_LT_GREY : FI_BLACK, outline, bevel_cut_corners);
    fi_set_colour(g, window, content_colour(g));
    // The space beside the knob: in the same example 2 to 83 when on and 16 to 97 when off.
    // Clipping to it keeps long text from running over the knob.
    const int cx1 = on ? x1 + 2 : x1 + k + 4, cx2 = on ? x2 - k - 5 : x2 - 3;
    fi_lib().ops.set_clip_box(window, cx1, y1 + 3, cx2, y2 - 1);
    if (g.has(FI_ATTR_TEXT)) {
        if (on)
            fi_draw_label(g, window, cx1, y1 + 3, cx2, y2 - 1, g.toggle.second_text, g.toggle.second_lines,
                          g.second_height ? g.second_height : g.content_height, true, false);
        else
            fi_draw_label(g, window, cx1, y1 + 3, cx2, y2 - 1, g.text, g.line_count, g.content_height, true,
                          false);
    } else if (on) {
        // Symbols are centred on the whole toggle and then moved about half a knob away from it,
        // left when on and right when off. Slot 2 holds the on symbol, slot 0 the off symbol.
        draw_symbol_at(g, window, 2, x1 + g.width() / 2 - g.second_width / 2 - k / 2 - 1,
                       y1 + g.height() / 2 - g.second_height / 2);
    } else {
        draw_symbol_at(g, window, 0, x1 + g.width() / 2 - g.content_width / 2 + k / 2 + 3,
                       y1 + g.height() / 2 - g.content_height / 2);
    }
    fi_restore_clip(g);
    if (fi_wants_stipple(g)) {
        // Only the side with the content is stippled; the knob stays clear.
        if (on)
            fi_stipple(g, window, FI_stipple::checker, FI_MED_GREY, x1 + 6, y1 + 6, x2 - k - 8, y2 - 4);
        else
            fi_stipple(g, window, FI_stipple::checker, FI_MED_GREY, x1 + k + 8, y1 + 6, x2 - 6, y2 - 4);
    }
}

FI_status toggle_track(FI_gadget& g, int window, int, int, int, FI_track_result& result) {
    // Any value other than 0 goes to 0, so the value after a press is exactly 0 or 1.
    g.value = g.value == 0 ? 1.0 : 0.0;
    result.value = g.value;
    fi_draw_gadget(g, window);
    result.notify = true;
    return FI_ST_OK;
}

// ---- check box -------------------------------------------------------------------------------

int check_label_height(const FI_gadget& g) {
    // A text check box with an empty text is measured like one with a symbol, by its content
    // height.
    if (g.has(FI_ATTR_TEXT) && !g.text.empty()) return fi_label_block_height(g.line_count, g.content_height);
    return g.content_height;
}

int check_label_width(const FI_gadget& g) {
    return g.has(FI_ATTR_TEXT) && !g.text.empty() ? g.widest_line : g.content_width;
}

// y1 is the top of the box, not of the gadget. With a box of 20 and a label of 30 the label starts
// at y1 + 10 - 15, 5 pixels above y1. Erasing, hit testing and the extent all start from here.
int check_top(const FI_gadget& g) {
    const int lh = check_label_height(g);
    return lh > g.check.box ? int(g.y1) + g.check.box / 2 - lh / 2 : int(g.y1);
}

// Sets the far corner from the box, gap and label, so all of these must be measured first.
void check_layout(FI_gadget& g) {
    const int lh = check_label_height(g);
    g.x2 = g.x1 + float(g.check.box + g.check.gap + check_label_width(g));
    // The box and the label share their middles, each halved to whole pixels.
    const int halves = g.check.box / 2 + lh / 2;
    // With a box of 20 and a label of 30 this gives y1 + 25; together with check_top the gadget
    // spans the label's full 30 pixels.
    g.y2 = lh > g.check.box ? g.y1 + float(halves) : g.y1 + float(g.check.box);
}

// Loads the mark for the current value into slot 2. The third-state symbol is used only if the box
// allows three states and its value is exactly 2, so the mark must be loaded again when such a box
// changes.
void check_load_mark(FI_gadget& g) {
    const bool third = (g.justification & FI_CHECK_THREE_STATE) && g.value == 2.0;
    FI_glyph& mark = g.glyphs[2];
    mark.character = std::uint8_t(third ? sym_third_state : sym_check_mark);
    std::string path;
    int font = 0;
    fi_lib().routines.find_symbol_file(path, library_symbol_file, font);
    g.check.mark_font = font;
    if (path.empty() || fi_read_symbol_glyph(path, mark) != 0) {
        // Without the symbol file the bitmap is emptied, so no mark of an earlier state remains,
        // and the mark size is left as it was.
        mark.bitmap.clear();
        return;
    }
    g.check.mark_width = mark.left + mark.width;
    g.check.mark_height = mark.top + mark.height;
}

void check_measure_label(FI_gadget& g) {
    fi_count_text_lines(g);
    // The gap is the width of a letter in the label's own font, so it grows with the text; the
    // font must be set before this runs.
    g.check.gap = fi_text_width(g.font, "j");
}

void check_fit(FI_gadget& g) {
    if (g.has(FI_ATTR_TEXT)) {
        fi_rescale_font(g, 1.0);
        check_measure_label(g);
    } else {
        fi_size_symbol(g);
        // A symbol label has no text font to take the gap from, so it is a fixed 10 pixels.
        g.check.gap = 10;
    }
    // The layout comes last, as it reads the label size and the gap set above.
    check_load_mark(g);
    check_layout(g);
}

// Moves the gadget and resizes its label, but the box and its mark keep their size in pixels. The
// corner set here is provisional: check_layout works it out again from the new label size.
void check_scale(FI_gadget& g, double sx, double sy) {
    const float w = g.x2 - g.x1, h = g.y2 - g.y1;
    g.x1 = float(g.x1 * sx);
    g.y1 = float(g.y1 * sy);
    g.x2 = g.x1 + w;
    g.y2 = g.y1 + h;
    if (g.has(FI_ATTR_TEXT)) {
        fi_rescale_font(g, sy);
        check_measure_label(g);
    } else {
        g.symbol_scale_x = float(g.symbol_scale_x * sx);
        g.symbol_scale_y = float(g.symbol_scale_y * sy);
        g.content_width = int(g.glyphs[0].box_width * g.symbol_scale_x);
        g.content_height = int(g.glyphs[0].box_height * g.symbol_scale_y);
    }
    check_layout(g);
}

// check_track passes false for with_label, so a press repaints the box and mark and leaves the
// label's pixels alone.
void check_draw_parts(FI_gadget& g, int window, bool with_label) {
    const bool inactive = g.has(FI_ATTR_INACTIVE);
    const int x1 = int(g.x1), y1 = int(g.y1), box = g.check.box;
    fi_bevel(g, window, x1, y1, x1 + box, y1 + box, 2, inactive ? FI_LT_GREY : FI_BLACK, FI_MED_GREY,
             inactive ? FI_LT_GREY : FI_WHITE, outline_colour(g), bevel_plain);
    // A mark that could not be loaded is skipped, and the box then looks empty.
    if (g.value != 0 && g.glyphs[2].loaded()) {
        fi_set_distinct_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : FI_YELLOW, FI_MED_GREY);
        // The mark is centred in the box by its own size and drawn at scale 1.0, matching a box
        // that does not scale.
        fi_draw_symbol(window, 0, x1 + box / 2 - g.check.mark_width / 2,
                       y1 + box / 2 - g.check.mark_height / 2, g.check.mark_font, g.glyphs[2], 1.0, 1.0);
    }
    fi_set_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
    const int lx = x1 + box + g.check.gap;
    if (with_label) {
        if (!g.has(FI_ATTR_TEXT) || g.text.empty()) {
            draw_symbol_at(g, window, 0, lx, y1 + box / 2 - g.content_height / 2);
        } else {
            const int lh = check_label_height(g);
            // A label of several lines is set 4 pixels further in. Its top and bottom are measured
            // from the box's middle, the same way as in check_top and check_layout.
            fi_draw_label(g, window, lx + (g.line_count > 1 ? 4 : 0), y1 + box / 2 - lh / 2, int(g.x2),
                          y1 + box / 2 + lh / 2, g.text, g.line_count, g.content_height, false, false);
        }
    }
    if (fi_wants_stipple(g)) {
        if (g.value != 0)
            fi_stipple(g, window, FI_stipple::checker, FI_MED_GREY, x1 + 4, y1 + 4, x1 + box - 4,
                       y1 + box - 4);
        // Begins at check_top rather than y1, so the part of a tall label above the box is dimmed
        // as well.
        fi_stipple(g, window, FI_stipple::checker, fi_back_colour(g), lx, check_top(g), int(g.x2), int(g.y2));
    }
}

void check_draw(FI_gadget& g, int window) {
    check_draw_parts(g, window, true);
}

void check_erase(FI_gadget& g, int window) {
    // Sets no colour itself, so the area is filled with the colour current in the window.
    fi_lib().ops.fill_rect(window, int(g.x1), check_top(g), int(g.x2), int(g.y2));
}

// A press on the label counts as well as one on the box, since the area runs from check_top to the
// far corner, edges included.
bool check_hit(FI_gadget& g, int x, int y) {
    return !g.has(FI_ATTR_HIDDEN) && g.drawn && !g.has(FI_ATTR_INACTIVE) && x >= int(g.x1) &&
           x <= int(g.x2) && y >= check_top(g) && y <= int(g.y2);
}

FI_status check_track(FI_gadget& g, int window, int, int, int, FI_track_result& result) {
    fi_set_colour(g, window, fi_back_colour(g));
    // Three-state boxes go 0, 1, 2 and back to 0. Each step needs check_fit, because value 2 has a
    // different mark from value 1.
    if (g.justification & FI_CHECK_THREE_STATE) {
        g.value += 1;
        if (g.value > 2) g.value = 0;
        check_fit(g);
    } else if (g.justification & FI_CHECK_SET_ONLY) {
        g.value = 1;
    } else {
        g.value = g.value == 0 ? 1.0 : 0.0;
    }
    result.value = g.value;
    {
        FI_update_batch batch(window);
        check_draw_parts(g, window, false);
    }
    result.notify = true;
    return FI_ST_OK;
}

// ---- text ----------------------------------------------------------------------------------------

int text_height(const FI_gadget& g) {
    // A gap of a fifth of the line height lies between lines: three lines of 20 take 60 + 2 * 4 =
    // 68. With no lines the result is below zero, so text_fit returns before using it and
    // text_scale raises it to 0.
    const int h = g.content_height;
    return g.line_count * h + (g.line_count - 1) * (h / 5);
}

void text_fit(FI_gadget& g) {
    measure_text_lines(g);
    // An empty text keeps its place with no width and the height of one line.
    if (g.line_count == 0) {
        g.x2 = g.x1;
        g.y2 = g.y1 + float(g.content_height);
        return;
    }
    g.x2 = g.x1 + float(g.widest_line);
    g.y2 = g.y1 + float(text_height(g));
}

// The box is measured from the text at its new size rather than scaled, so one point has to stay
// fixed. The justification picks it: the top left corner, the top centre or the bottom right
// corner.
void text_scale(FI_gadget& g, double sx, double sy) {
    fi_rescale_font(g, sy);
    g.text_length = fi_lib().routines.count_chars(g.text, g.char_set);
    fi_count_text_lines(g);
    const int widest = g.widest_line, height = std::max(0, text_height(g));
    if (g.justification == FI_LEFT) {
        g.x1 = float(g.x1 * sx);
        g.y1 = float(g.y1 * sy);
        g.x2 = g.x1 + float(widest);
        g.y2 = g.y1 + float(height);
    } else if (g.justification == FI_CENTER) {
        // With x from 100 to 200, a factor of 2 and a widest line of 81, the centre is 300 and
        // half is 40, so the box becomes 260 to 340; an odd width loses a pixel.
        const int centre = int((g.x1 + g.x2) / 2 * sx);
        const int half = widest / 2;
        g.x1 = float(centre - half);
        g.x2 = float(centre + half);
        g.y1 = float(g.y1 * sy);
        g.y2 = g.y1 + float(height);
    } else {
        // Right-justified text scales its bottom right corner and works back, so its right edge
        // stays lined up with what is beside it.
        g.x2 = float(g.x2 * sx);
        g.y2 = float(g.y2 * sy);
        g.x1 = g.x2 - float(widest);
        g.y1 = g.y2 - float(height);
    }
}

void text_draw(FI_gadget& g, int window) {
    // Returns before any colour is set, so an empty text leaves the window's drawing state alone.
    if (g.text.empty()) return;
    fi_set_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
    fi_draw_label(g, window, int(g.x1), int(g.y1), int(g.x2), int(g.y2), g.text, g.line_count,
                  g.content_height, false, false);
    if (fi_wants_stipple(g))
        fi_stipple(g, window, FI_stipple::dense, fi_back_colour(g), int(g.x1), int(g.y1), int(g.x2) + 3,
                   int(g.y2));
}

void text_erase(FI_gadget& g, int window) {
    // The same call as in text_draw with the last flag set, so it must run while the text, font
    // and position are still those that were drawn.
    fi_draw_label(g, window, int(g.x1), int(g.y1), int(g.x2), int(g.y2), g.text, g.line_count,
                  g.content_height, false, true);
}

// A single line is hit anywhere in its box. Text of several lines is hit only on the lines
// themselves, so the blank space beside a short line does not react.
bool text_hit(FI_gadget& g, int x, int y) {
    if (g.text.empty() || !fi_point_in_gadget(g, x, y)) return false;
    if (g.text.find('\n') == std::string::npos) return true;
    const int h = g.content_height;
    int index = 0;
    bool hit = false;
    std::size_t at = 0;
    FI_line l;
    // Walks the text piece by piece. A newline comes as a piece of its own and moves to the next
    // row; at advances past either kind, and without that the loop would read the same piece
    // again.
    while (!hit && !fi_next_line(std::string_view(g.text).substr(at), l, g.char_set)) {
        const std::string_view line = std::string_view(g.text).substr(at, l.bytes);
        at += l.bytes;
        if (l.newline) {
            ++index;
            continue;
        }
        const int top = int(g.y1) + index * h;
        const int w = fi_text_width(g.font, line);
        int left = int(g.x1);
        if (g.justification == FI_RIGHT)
            left = int(g.x2) - w;
        else if (g.justification == FI_CENTER)
            left = int(g.x1) + (int(g.x2 - g.x1) - w) / 2;
        hit = y >= top && y <= top + h && x >= left && x <= left + w;
    }
    return hit;
}

// ---- symbol --------------------------------------------------------------------------------------

void symbol_fit(FI_gadget& g) {
    // Makes the box fit the symbol and records that size as the base size.
    fi_size_symbol(g);
    g.base_width = float(g.content_width);
    g.base_height = float(g.content_height);
    g.x2 = g.x1 + float(g.content_width);
    g.y2 = g.y1 + float(g.content_height);
}

// The corner is worked out from the unrounded product, the content size from the truncated one: a
// glyph 15 wide at scale 1.5 has a content width of 22, but x2 is x1 + 22.5. Truncating the corner
// too would add to the error at every scaling.
void symbol_scale(FI_gadget& g, double sx, double sy) {
    g.x1 = float(g.x1 * sx);
    g.y1 = float(g.y1 * sy);
    g.symbol_scale_x = float(g.symbol_scale_x * sx);
    g.symbol_scale_y = float(g.symbol_scale_y * sy);
    const FI_glyph& glyph = g.glyphs[0];
    g.content_width = int(glyph.box_width * g.symbol_scale_x);
    g.content_height = int(glyph.box_height * g.symbol_scale_y);
    g.x2 = g.x1 + float(glyph.box_width) * g.symbol_scale_x;
    g.y2 = g.y1 + float(glyph.box_height) * g.symbol_scale_y;
}

void symbol_draw(FI_gadget& g, int window) {
    fi_set_colour(g, window, g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
    draw_symbol_at(g, window, 0, int(g.x1), int(g.y1));
    if (fi_wants_stipple(g))
        fi_stipple(g, window, FI_stipple::checker, fi_back_colour(g), int(g.x1), int(g.y1), int(g.x2),
                   int(g.y2));
}

// ---- line and rectangle ------------------------------------------------------------------------

struct Offsets {
    // How far an effect stroke lies from the main line, in pixels, and how thick it is.
    int offset, weight;
};
// Thicker lines need their highlight further out: weights up to 1 give 1 and 0, weights 2 to 4
// give 1 and 1, and anything above gives 2 and 2.
Offsets effect_offsets(int weight) {
    if (weight <= 1) return {1, 0};
    if (weight <= 4) return {1, 1};
    return {2, 2};
}

// Draws with the colour, style and weight last set in the window, so callers set these first.
void stroke(int window, int x1, int y1, int x2, int y2) {
    fi_lib().ops.move_pen(window, x1, y1);
    fi_lib().ops.draw_line_to(window, x2, y2);
}

// Drawing and erasing share this code: erasing repeats the same strokes in the background colour
// and so covers the pixels that were drawn, effects included.
void line_paint(FI_gadget& g, int window, bool erase) {
    FI_library& lib = fi_lib();
    const int back = fi_back_colour(g);
    auto colour = [&](int c) { fi_set_colour(g, window, erase ? back : c); };
    const int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    // Only an exactly level line has its effect strokes moved up or down; any other line has them
    // moved sideways.
    const bool horizontal = y1 == y2;
    const Offsets o = effect_offsets(g.line.weight);
    lib.ops.set_line_style(window, g.line.style);
    lib.ops.set_line_weight(window, g.line.weight);
    colour(g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
    stroke(window, x1, y1, x2, y2);
    if (g.effect == FI_LINE_DOUBLE || g.effect == FI_LINE_FILLED) {
        lib.ops.set_line_weight(window, o.weight);
        // A double line gets white above or to the left and black below or to the right, so it
        // looks raised; a filled one gets a single white stroke below or to the right.
        if (g.effect == FI_LINE_DOUBLE) {
            colour(FI_WHITE);
            if (horizontal)
                stroke(window, x1, y1 - o.offset, x2, y2 - o.offset);
            else
                stroke(window, x1 - o.offset, y1, x2 - o.offset, y2);
            colour(FI_BLACK);
            if (horizontal)
                stroke(window, x1, y1 + o.offset, x2, y2 + o.offset);
            else
                stroke(window, x1 + o.offset, y1, x2 + o.offset, y2);
        } else {
            colour(FI_WHITE);
            if (horizontal)
                stroke(window, x1, y1 + o.offset, x2, y2 + o.offset);
            else
                stroke(window, x1 + o.offset, y1, x2 + o.offset, y2);
        }
    }
    // Puts the solid style back, so a dashed line does not affect what is drawn next.
    lib.ops.set_line_style(window, winsys::line_style_solid);
}

// Sends the outline as one polyline; the first corner is repeated as the fifth point to close it.
void rectangle_outline(int window, int x1, int y1, int x2, int y2) {
    std::vector<std::uint8_t> bytes;
    for (auto [x, y] :
         {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x2, y2}, std::pair{x1, y2}, std::pair{x1, y1}})
        for (int v : {x, y}) {
            // Each coordinate becomes two bytes, low byte first: 300 is 0x012C and goes out as 2C
            // 01. Going through the unsigned type makes the shift well defined for negative
            // values; -2 becomes FE FF.
            const auto u = std::uint16_t(std::int16_t(v));
            bytes.push_back(std::uint8_t(u & 0xFF));
            bytes.push_back(std::uint8_t(u >> 8));
        }
    fi_lib().ops.draw_polyline(window, bytes, 5, winsys::point_int16);
}

void rectangle_paint(FI_gadget& g, int window, bool erase) {
    FI_library& lib = fi_lib();
    const int back = fi_back_colour(g);
    auto colour = [&](int c) { fi_set_colour(g, window, erase ? back : c); };
    const int x1 = int(g.x1), y1 = int(g.y1), x2 = int(g.x2), y2 = int(g.y2);
    const int w = g.line.weight;
    lib.ops.set_line_style(window, g.line.style);
    lib.ops.set_line_weight(window, w);
    // The fill comes before the outline and stays inside it. With weight 3 it starts 3 pixels in
    // from the left and top and stops 2 before the right and bottom.
    if (g.effect == FI_LINE_FILLED) {
        const int c = (w + 2) / 2;
        colour(g.on_colour);
        lib.ops.fill_rect(window, x1 + (w + 1) / 2 + 1, y1 + (w + 1) / 2 + 1, x2 - c, y2 - c);
    }
    colour(g.has(FI_ATTR_DIMMED) ? FI_WHITE : g.colour);
    rectangle_outline(window, x1, y1, x2, y2);
    // A black copy shifted down and right and a white one shifted up and left give the frame its
    // depth. Both are drawn after the main outline, so they lie on top where they cross.
    if (g.effect == FI_LINE_DOUBLE) {
        const Offsets o = effect_offsets(w);
        lib.ops.set_line_weight(window, o.weight);
        colour(FI_BLACK);
        rectangle_outline(window, x1 + o.offset, y1 + o.offset, x2 + o.offset, y2 + o.offset);
        colour(FI_WHITE);
        rectangle_outline(window, x1 - o.offset, y1 - o.offset, x2 - o.offset, y2 - o.offset);
    }
    lib.ops.set_line_style(window, winsys::line_style_solid);
}

// ---- bevel ------------------------------------------------------------------------------------------

void bevel_draw(FI_gadget& g, int window) {
    // Value 0 is raised; any other value swaps the light and dark edges, so the panel looks
    // sunken.
    const bool raised = g.value == 0;
    fi_bevel(g, window, int(g.x1), int(g.y1), int(g.x2), int(g.y2), 3, raised ? FI_WHITE : FI_BLACK, g.colour,
             raised ? FI_BLACK : FI_WHITE, outline_colour(g), bevel_plain);
}

// ---- values and linked gadgets -------------------------------------------------------------

void two_state_take_linked(FI_gadget& g, std::string_view text) {
    // Only a number above 0 switches on: "2" gives 1, while "-1" and text without a leading number
    // give 0. A three-state box therefore cannot reach its third state this way.
    g.value = std::strtod(std::string(text).c_str(), nullptr) > 0 ? 1.0 : 0.0;
    if (g.drawn) fi_draw_gadget(g, fi_gadget_window(g));
    fi_update_linked_gadget(g);
}

void text_take_linked(FI_gadget& g, std::string_view text) {
    // The erase comes before the new text is set, because text_erase paints with the text the
    // gadget holds. The gadget is then made visible, even if it was hidden.
    fi_erase_gadget(g);
    FIgad_set_text(g.form, g.label, text);
    g.attributes &= ~FI_ATTR_HIDDEN;
    fi_draw_gadget(g, fi_gadget_window(g));
}

void two_state_set_value(FI_gadget& g, double v) {
    // The fraction is dropped, so 0.9 sets the state to 0.
    fi_set_state(g, int(v));
}

} // namespace

void fi_register_simple_types() {
    // Fills in the operations table of each kind. Entries not assigned here keep what the table
    // already holds.
    FI_type_ops& button = fi_type_ops(FI_KIND_BUTTON);
    button.fit = button_fit;
    button.scale = button_scale;
    button.draw = button_draw;
    button.track = button_track;
    button.set_value = two_state_set_value;
    button.take_linked_text = two_state_take_linked;

    FI_type_ops& toggle = fi_type_ops(FI_KIND_TOGGLE);
    toggle.fit = toggle_fit;
    toggle.scale = toggle_scale;
    toggle.draw = toggle_draw;
    toggle.track = toggle_track;
    toggle.set_value = two_state_set_value;
    toggle.take_linked_text = two_state_take_linked;

    FI_type_ops& check = fi_type_ops(FI_KIND_CHECK);
    check.fit = check_fit;
    check.scale = check_scale;
    check.draw = check_draw;
    check.erase = check_erase;
    check.hit = check_hit;
    // The top comes from check_top, because a label taller than the box reaches above y1.
    check.extent = [](FI_gadget& g, double& x1, double& y1, double& x2, double& y2) {
        x1 = g.x1, y1 = check_top(g), x2 = g.x2, y2 = g.y2;
    };
    check.track = check_track;
    check.set_value = two_state_set_value;
    check.take_linked_text = two_state_take_linked;

    FI_type_ops& text = fi_type_ops(FI_KIND_TEXT);
    text.fit = text_fit;
    text.scale = text_scale;
    text.draw = text_draw;
    text.erase = text_erase;
    text.hit = text_hit;
    text.take_linked_text = text_take_linked;

    FI_type_ops& symbol = fi_type_ops(FI_KIND_SYMBOL);
    symbol.fit = symbol_fit;
    symbol.scale = symbol_scale;
    symbol.draw = symbol_draw;

    FI_type_ops& line = fi_type_ops(FI_KIND_LINE);
    line.draw = [](FI_gadget& g, int w) { line_paint(g, w, false); };
    line.erase = [](FI_gadget& g, int w) { line_paint(g, w, true); };
    // Lines are decoration and never take a press, even one right on the stroke.
    line.hit = [](FI_gadget&, int, int) { return false; };

    FI_type_ops& rect = fi_type_ops(FI_KIND_RECTANGLE);
    rect.draw = [](FI_gadget& g, int w) { rectangle_paint(g, w, false); };
    rect.erase = [](FI_gadget& g, int w) { rectangle_paint(g, w, true); };
    // A rectangle takes presses only when filled; an outline lets the gadgets it frames be hit.
    rect.hit = [](FI_gadget& g, int x, int y) {
        return g.effect == FI_LINE_FILLED && fi_point_in_gadget(g, x, y);
    };

    FI_type_ops& bevel = fi_type_ops(FI_KIND_BEVEL);
    bevel.draw = bevel_draw;
    // A bevel is a backdrop, so presses on it are never its own.
    bevel.hit = [](FI_gadget&, int, int) { return false; };
}

} // namespace forms
