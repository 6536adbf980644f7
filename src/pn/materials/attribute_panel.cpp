/*
 * Turns presses in the definition form's drawing area into changes of the editor's material and
 * draws that material as gauges, swatches, colour bar and preview. The material lives in
 * mat_editor().values; the panel's state holds geometry, the colour bar and the gauge values last
 * drawn. mat_panel_start has to run after the gauge box is recorded and before mat_gauges_draw,
 * which draws nothing until then. mat_panel_press lets the colour bar or a gauge write the values
 * and then renders the preview from them.
 */
#include "pn/materials/attribute_panel.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/materials/colour_bar.hpp"
#include "pn/materials/define_form.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/preview.hpp"
#include "winsys/colours.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/rgb.hpp"
#include "winsys/streams.hpp"

namespace pn {

namespace {

constexpr double gauge_grey = 0.35;
constexpr int label_inset = 8;
/// Forms colour index of the form's own grey, drawn where the colour bar is not.
constexpr int lower_area_fill = 5;
/// Colour-bar flags: the label on the swatch; the 0x10 bit marks bars of direct-colour windows.
constexpr int bar_flags_plain = 0x1;
constexpr int bar_flags_rgb = 0x11;
constexpr int press_drag = 1, press_click = 2;
constexpr int button_left = 0;

// Indexed by int(gauge_row), so the order has to follow the enum.
const char* const gauge_formats[gauge_count] = {
    "Diffuse     %4.2f", "Specular    %4.2f", "Finish      %4.2f", "Reflect     %4.2f",
    "Amb Reflect %4.2f", "Transmit    %4.2f", "Refract     %4.2f", "Pattern Wgt %4.2f",
};

// Held through a pointer so that mat_panel_reset can swap in a new state; a reference taken from
// attribute_panel() before a reset dangles after it.
std::unique_ptr<attribute_panel_state>& panel_slot() {
    static std::unique_ptr<attribute_panel_state> state = std::make_unique<attribute_panel_state>();
    return state;
}

// Points into the editor's live values, so a write through it changes the material at once. A
// number outside the enum gives nullptr, so a row worked out from pixels is range-checked first,
// as in mat_gauge_set.
float* gauge_value(gauge_row row) {
    mat_values& v = mat_editor().values;
    switch (row) {
    case gauge_row::diffuse:
        return &v.diffuse;
    case gauge_row::specular:
        return &v.specular;
    case gauge_row::finish:
        return &v.finish;
    case gauge_row::reflect:
        return &v.reflect;
    case gauge_row::ambient:
        return &v.ambient;
    case gauge_row::transmit:
        return &v.transmit;
    case gauge_row::refract:
        return &v.refract;
    case gauge_row::pattern_weight:
        return &v.pattern_weight;
    }
    return nullptr;
}

bool form_displayed() {
    forms::FI_form* form = mat_define().form;
    int displayed = 0;
    return form && forms::FIf_is_displayed(form, displayed) == forms::FI_ST_OK && displayed;
}

/// Direct-colour foreground for the panel's own text and fills.
void set_rgb_colour(int window, int r, int g, int b) {
    // The old mode is put back at the end, because other drawing in this window, such as
    // mat_panel_fill_lower_area, picks its foreground by index.
    int mode = winsys::colour_mode_index;
    winsys::Query_colour_mode(window, mode);
    winsys::Set_colour_mode(window, winsys::colour_mode_rgb);
    winsys::Set_fg_colour(window, 0, winsys::RGB_pixel_dither(0, 0, r, g, b));
    winsys::Set_colour_mode(window, mode);
}

void press_colour_bar(attribute_panel_state& p, int x, int y, int transition, bool& on_swatch) {
    on_swatch = false;
    if (!p.bar) return;
    double r = 0, g = 0, b = 0;
    const int result = transition == press_drag ? color_bar_drag(*p.bar, x, y, r, g, b)
                                                : color_bar_set_at(*p.bar, x, y, r, g, b);
    const int mode = mat_define().mode;
    mat_values& v = mat_editor().values;
    std::array<float, 3>& target = mode == define_mode::colour ? v.color : v.specular_color;
    // The bar gives its current colour even for a press that hits none of its parts, so this store
    // needs no check of the result.
    target = {float(r), float(g), float(b)};
    mat_swatch_draw(mode, r, g, b);
    on_swatch = result == 1;
}

/// Gives the labels the room of the widest one (the values' largest shown is 2.00), centred in
/// their rows, and the sliders what is left of the rows.
void place_labels(attribute_panel_state& p) {
    int widest = 0;
    for (const char* format : gauge_formats) {
        int width = 0;
        winsys::Query_string_width(p.font, base::format(format, refract_high), width);
        widest = std::max(widest, width);
    }
    // The cap at half the row keeps room for the slider when the font is wide. With gauge_x 200,
    // gauge_width 300 and widest 119 the slider starts at 200 + 8 + 119 + 8 = 335; widest 160
    // would give 376 and is held at 350.
    p.slider_x = std::min(p.gauge_x + label_inset + widest + label_inset, p.gauge_x + p.gauge_width / 2);
    int height = 0, advance = 0, baseline = 0;
    winsys::Query_font_metrics(p.font, height, advance, baseline);
    p.label_top = std::max(0, (p.row_height - height) / 2);
}

} // namespace

// Defined here, where colour_bar.hpp is included, because destroying the unique_ptr needs the
// complete color_bar, which the header only declares.
attribute_panel_state::attribute_panel_state() = default;
attribute_panel_state::~attribute_panel_state() = default;

attribute_panel_state& attribute_panel() {
    return *panel_slot();
}

// started is set last, so a failed font load leaves the work to be tried again at the next call.
void mat_panel_start() {
    attribute_panel_state& p = attribute_panel();
    if (p.started) return;
    mat_editor_state& e = mat_editor();
    // The renderer belongs to the editor, so one left by an earlier call is used again.
    if (!e.preview)
        e.preview = mat_preview_new(preview_radius, e.resource_dir + preview_reflection_image,
                                    e.resource_dir + preview_background_image);
    if (e.preview) e.preview->gamma_chosen = [](float) { mat_define_show_gamma(); };
    int font = -1;
    if (winsys::Load_font(gauge_font_name, font) != 0) {
        winsys::Note_printf("Error, failed to open font fix.7\n");
        return;
    }
    p.font = font;
    p.gauge_x = p.gauges.x;
    p.gauge_y = p.gauges.y;
    p.gauge_width = p.gauges.width;
    p.row_height = p.gauges.height / gauge_count;
    place_labels(p);
    p.started = true;
}

// Maps refraction 0.1 .. 2.0 onto 0 .. 1, so 1.05 gives 0.5; the other values are taken as they
// are. The result is not clamped here but in mat_gauges_draw.
double mat_gauge_position(gauge_row row) {
    const mat_values& v = mat_editor().values;
    if (row == gauge_row::refract) return (v.refract - refract_low) / (refract_high - refract_low);
    return *gauge_value(row);
}

std::string mat_gauge_label(gauge_row row) {
    return base::format(gauge_formats[int(row)], double(*gauge_value(row)));
}

// Turns a pointer column into the value of one gauge and redraws what changed. The preview is left
// to the caller, so a drag moves the gauge without rendering the sphere at each step.
void mat_gauge_set(gauge_row row, int px) {
    const attribute_panel_state& p = attribute_panel();
    // The row comes from a division of pixels, so a press above or below the gauges can give a
    // number outside the enum; it is dropped before gauge_value would return nullptr.
    if (int(row) < 0 || int(row) >= gauge_count) return;
    const auto [start, end] = mat_gauge_range();
    const double position = gauge_value_at(px, start, end);
    mat_values& v = mat_editor().values;
    float& value = *gauge_value(row);
    // The inverse of mat_gauge_position: position 0.5 gives 0.5 x 1.9 + 0.1 = 1.05. Without a
    // pattern the pattern weight is held at 0 wherever the pointer is.
    if (row == gauge_row::refract)
        value = float(position * (refract_high - refract_low) + refract_low);
    else if (row == gauge_row::pattern_weight && v.pattern.empty())
        value = 0;
    else
        value = float(position);
    mat_gauges_draw(false);
    winsys::Flush_output(p.window);
}

// Has to agree with gauge_bar_draw, which puts the mark's middle 2 columns in from either end of
// the bar. With slider_x 335, gauge_x 200 and gauge_width 300 the bar is 335 .. 497 and the range
// 337 .. 495.
std::pair<int, int> mat_gauge_range() {
    const attribute_panel_state& p = attribute_panel();
    // The mark's middle column at the two ends of the slider's bar.
    return {p.slider_x + 2, p.gauge_x + p.gauge_width - 5};
}

void mat_gauges_draw(bool full) {
    attribute_panel_state& p = attribute_panel();
    if (!p.started || p.row_height <= 0 || p.window < 0) return;
    for (int i = 0; i < gauge_count; ++i) {
        const auto row = gauge_row(i);
        const double value = *gauge_value(row);
        // A new state has last_drawn at 0, so the first drawing has to be full for gauges at 0 to
        // appear.
        if (!full && value == p.last_drawn[std::size_t(i)]) continue;
        p.last_drawn[std::size_t(i)] = value;
        const int y = p.gauge_y + i * p.row_height;
        // The bevel takes two pixels on each side: a row of 30 at y 100 is filled from 102 to 127,
        // so a redraw without frames leaves them whole.
        const int inside_top = y + 2, inside_bottom = y + p.row_height - 3;
        if (full) {
            bevel_box_draw(p.window, p.gauge_x, y, p.gauge_width, p.row_height);
            // The same frame round the slider adds the line that parts it from the label.
            bevel_box_draw(p.window, p.slider_x - 2, y, p.gauge_x + p.gauge_width - p.slider_x + 2,
                           p.row_height);
        }
        // The black ground covers the old label and has to come before the string, or old and new
        // digits would mix.
        gauge_bar_draw(p.window, p.gauge_x + 2, inside_top, 0, 0, 0, p.slider_x - 3, inside_bottom, 0, 0, 0,
                       gauge_no_mark);
        gauge_bar_draw(p.window, p.slider_x, inside_top, 0, 0, 0, p.gauge_x + p.gauge_width - 3,
                       inside_bottom, gauge_grey, gauge_grey, gauge_grey,
                       std::clamp(mat_gauge_position(row), 0.0, 1.0));
        set_rgb_colour(p.window, 255, 255, 255);
        winsys::Draw_string(p.window, p.font, p.gauge_x + label_inset, y + p.label_top, mat_gauge_label(row));
    }
}

void mat_swatch_draw(int mode, double red, double green, double blue) {
    forms::FI_form* form = mat_define().form;
    const attribute_panel_state& p = attribute_panel();
    if (!form_displayed()) return;
    const int swatch =
        mode == define_mode::colour ? define_gadget::colour_swatch : define_gadget::specular_swatch;
    const int marker =
        mode == define_mode::colour ? define_gadget::colour_default : define_gadget::specular_default;
    int x = 0, y = 0, w = 0, h = 0;
    forms::FIgad_get_origin(form, swatch, x, y);
    forms::FIgad_get_size(form, swatch, w, h);
    gauge_bar_draw(p.window, x + 1, y + 1, red, green, blue, x + w, y + h, red, green, blue, gauge_no_mark);
    int attributes = 0;
    forms::FIgad_get_attributes(form, marker, attributes);
    if (!(attributes & forms::FI_ATTR_HIDDEN)) forms::FIgad_show(form, marker);
}

void mat_swatches_draw() {
    const mat_values& v = mat_editor().values;
    mat_swatch_draw(define_mode::colour, v.color[0], v.color[1], v.color[2]);
    mat_swatch_draw(define_mode::specular, v.specular_color[0], v.specular_color[1], v.specular_color[2]);
}

void mat_pixie_marker(bool on) {
    forms::FI_form* form = mat_define().form;
    if (!form) return;
    if (on) {
        forms::FIgad_show(form, define_gadget::pixie_marker);
        return;
    }
    int attributes = 0;
    forms::FIgad_get_attributes(form, define_gadget::pixie_marker, attributes);
    forms::FIgad_set_attributes(form, define_gadget::pixie_marker, attributes | forms::FI_ATTR_HIDDEN);
}

void mat_preview_redraw(bool with_background, bool other_form) {
    const attribute_panel_state& p = attribute_panel();
    mat_editor_state& e = mat_editor();
    const int window = other_form ? p.other_window : p.window;
    if (window < 0) return;
    int x1 = p.preview.x, y1 = p.preview.y, x2 = p.preview.right(), y2 = p.preview.bottom();
    if (other_form) {
        x1 = p.other_x, y1 = p.other_y;
        x2 = x1 + other_preview_extent, y2 = y1 + other_preview_extent;
    }
    winsys::Begin_update(window);
    if (with_background) mat_preview_draw_background(e.preview.get(), window, x1, y1, x2, y2);
    mat_preview_render(e.preview.get(), window, x1, y1, x2, y2, e.values);
    if (other_form) {
        if (p.other_overlay) p.other_overlay();
    } else {
        mat_pixie_marker(e.values.has(mat_flag::pixie_color) || e.values.has(mat_flag::pixie_pattern));
    }
    winsys::End_update(window);
    winsys::Flush_output(window);
}

void mat_panel_redraw_all() {
    attribute_panel_state& p = attribute_panel();
    if (p.window < 0) return;
    const mat_values& v = mat_editor().values;
    switch (mat_define().mode) {
    case define_mode::pattern:
        mat_file_list_fill(mat_editor().pattern_dir, mat_editor().raster_filter, false);
        break;
    case define_mode::bump_map:
        mat_file_list_fill(mat_editor().bump_dir, mat_editor().bump_filter, true);
        break;
    case define_mode::colour:
        mat_bar_new(v.color);
        break;
    case define_mode::specular:
        mat_bar_new(v.specular_color);
        break;
    default:
        mat_panel_fill_lower_area();
        break;
    }
    // Full, because after a repaint of the form last_drawn says nothing about what the window
    // still shows.
    mat_gauges_draw(true);
    mat_swatches_draw();
    mat_preview_redraw(true, false);
}

void mat_panel_press(int x, int y, int button, int transition, int /*time*/) {
    attribute_panel_state& p = attribute_panel();
    if (transition != press_drag && transition != press_click) return;
    (void)button;
    const int mode = mat_define().mode;
    const bool colour_mode = mode == define_mode::colour || mode == define_mode::specular;
    if (y > p.preview.y + p.preview.height && colour_mode) {
        bool on_swatch = false;
        press_colour_bar(p, x, y, transition, on_swatch);
        // A press on the swatch leaves the colour as it was, so the preview still holds.
        if (on_swatch) return;
    } else if (x >= p.slider_x && p.row_height > 0) { // a press on a label is none on its slider
        const auto row = gauge_row((y - p.gauge_y) / p.row_height);
        // row is captured by value, so a drag stays on the gauge where it began even when the
        // pointer moves over another.
        if (transition == press_drag)
            track_pointer(
                [row](int px, int) {
                    mat_gauge_set(row, px);
                    return 0;
                },
                p.window, x, y);
        else
            mat_gauge_set(row, x);
    }
    mat_preview_redraw(false, false);
}

void mat_bar_set_colour(double red, double green, double blue) {
    attribute_panel_state& p = attribute_panel();
    if (p.bar) color_bar_draw_all(*p.bar, red, green, blue);
}

// The old bar goes first. When color_bar_new fails, p.bar is empty, and later presses and colour
// changes pass over it.
void mat_bar_new(const std::array<float, 3>& colour) {
    attribute_panel_state& p = attribute_panel();
    mat_bar_free();
    const int flags = (mat_editor().options & mat_option::rgb_windows) ? bar_flags_rgb : bar_flags_plain;
    p.bar = color_bar_new(p.window, 0, p.colour_bar.x, p.colour_bar.y, p.colour_bar.width,
                          p.colour_bar.height, colour[0], colour[1], colour[2], flags);
}

void mat_panel_fill_lower_area() {
    const attribute_panel_state& p = attribute_panel();
    forms::FI_library& lib = forms::fi_lib();
    if (lib.ops.set_fg_index) lib.ops.set_fg_index(p.window, lower_area_fill);
    winsys::Fill_rect(p.window, p.colour_bar.x, p.colour_bar.y, p.colour_bar.right(), p.colour_bar.bottom());
}

void mat_bar_free() {
    color_bar_free(attribute_panel().bar);
}

void mat_panel_set_other_preview(int window, int x, int y, std::function<void()> overlay) {
    attribute_panel_state& p = attribute_panel();
    p.other_window = window;
    p.other_x = x;
    p.other_y = y;
    // Kept until the next call or a reset, so what the overlay captures has to live as long.
    p.other_overlay = std::move(overlay);
}

// Destroys the colour bar along with the old state; the editor's values and preview are not
// touched.
void mat_panel_reset() {
    panel_slot() = std::make_unique<attribute_panel_state>();
}

} // namespace pn
