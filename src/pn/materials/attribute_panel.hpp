// The attribute panel: the drawing area of the material definition form.
//
// Inside the form's drawing area lie the preview sphere, eight gauges for the material's shares,
// finish and refraction (right of the preview) and the colour bar (below it, in the two colour
// modes), with the swatches of the base and highlight colours and the marker that pixie shading is
// on. The panel draws them with the window layer's RGB calls and turns presses and drags into new
// values of the editor's material. The assign form and the display-set forms borrow the preview
// drawing for a square of their own. GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace pn {

struct color_bar;

/// The gauges, top to bottom.
enum class gauge_row : int { diffuse, specular, finish, reflect, ambient, transmit, refract, pattern_weight };
inline constexpr int gauge_count = 8;
/// The refraction index a gauge spans.
inline constexpr double refract_low = 0.1, refract_high = 2.0;
/// The gauges' label font.
inline constexpr const char* gauge_font_name = "/usr/kz32/resrc/rfont/fix.7";
/// A preview square of another form: its side, less one.
inline constexpr int other_preview_extent = 168;

/// A gadget's box in window pixels.
struct panel_box {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct attribute_panel_state {
    bool started = false;
    int window = -1;                       ///< the definition form's window while it is displayed
    panel_box preview, colour_bar, gauges; ///< recorded when the definition form is created
    int gauge_x = 0, gauge_y = 0, gauge_width = 0, row_height = 0;
    /// Each gauge's label has the left of its row to itself, on a dark ground: the slider starts
    /// at slider_x, right of the widest label. label_top: the label's offset in its row.
    int slider_x = 0, label_top = 0;
    int font = -1;
    std::array<double, gauge_count> last_drawn{};
    std::unique_ptr<color_bar> bar;
    /// Another form's preview square: its window, top-left corner and what it draws over the sphere.
    int other_window = -1;
    int other_x = 0, other_y = 0;
    std::function<void()> other_overlay;

    attribute_panel_state();
    ~attribute_panel_state();
};

attribute_panel_state& attribute_panel();

/// Once: the preview renderer with the resource directory's pictures, the gauge font and the gauge
/// geometry. Without the font: "Error, failed to open font fix.7\n" and another try next time.
void mat_panel_start();
/// Draws the editor's material on the preview (or another form's square), with the background
/// first when asked.
void mat_preview_redraw(bool with_background, bool other_form);
void mat_panel_redraw_all();
/// A press the definition form passed on: transition 1 drags, 2 sets once; others are ignored.
void mat_panel_press(int x, int y, int button, int transition, int time);
void mat_gauges_draw(bool full);
/// The value a gauge shows (0 .. 1) and the material value a position sets.
double mat_gauge_position(gauge_row row);
void mat_gauge_set(gauge_row row, int px);
/// The pointer columns of a gauge's slider that give the positions 0 and 1.
std::pair<int, int> mat_gauge_range();
/// The label of a gauge as drawn.
std::string mat_gauge_label(gauge_row row);
/// Fills swatch 47 (mode 52) or 48 (mode 53) with a colour; both from the material's colours.
void mat_swatch_draw(int mode, double red, double green, double blue);
void mat_swatches_draw();
void mat_pixie_marker(bool on);
void mat_bar_set_colour(double red, double green, double blue);
/// A new colour bar in the colour bar's box, in place of the one there.
void mat_bar_new(const std::array<float, 3>& colour);
/// The colour bar's box in the form's grey, where no bar is.
void mat_panel_fill_lower_area();
void mat_bar_free();
/// Where another form shows the preview (window -1: none).
void mat_panel_set_other_preview(int window, int x, int y, std::function<void()> overlay);

/// Forgets everything (tests).
void mat_panel_reset();

} // namespace pn
