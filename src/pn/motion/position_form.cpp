/*
 * Shows the main view's eye, bearing and elevation, with the track values, as dial needles and
 * number fields, and turns what the user types, presses or drags there back into view changes. One
 * shared state record holds the form and the shown values; angles stay in degrees. Outward,
 * compute_readouts derives the values from the main view and readouts writes them. Inward, notices
 * of the forms library reach posform_callback, while button_routine runs dial drags in a loop of
 * its own. posform_create comes first: without a form the writing functions return early.
 * gug_text_setup must have run before readouts can be painted directly.
 */
#include "pn/motion/position_form.hpp"

#include <cmath>
#include <numbers>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/motion/eye_tracking.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_moves.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/settings.hpp"
#include "pn/views/overlay.hpp"
#include "winsys/buttons.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/pen.hpp"

using namespace forms;

namespace {

namespace G = posform_gadget;
using base::Vec3;
// The state and the fields hold degrees; the trigonometry divides by this just before use.
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
constexpr int justify_left_code = 3;
/// Forms colours of the readouts: view readouts (normal, encircle), track readouts.
constexpr int colour_view = 3, colour_view_encircle = 8, colour_track = 9;
/// Axis codes of coordinate text.
constexpr int axis_plain = 0, axis_north = 1, axis_east = 2, axis_elevation = 4;
// The sum of the north, east and elevation bits, 1 + 2 + 4. An entry is complete once its mask
// holds these three.
constexpr int all_axes = 7;
/// The font of the readouts painted while moving.
constexpr const char* readout_font = "mono821";
constexpr int readout_font_size = 14;

// There is one instance, reached through P(). Its defaults describe the time before the form
// exists, and posform_reset_state returns to them.
struct posform_state {
    // Null until posform_create succeeds and again after a reset.
    FI_form* form = nullptr;
    // Zero until the form has been shown; draw_text and gug_text_setup take zero as no window to
    // paint in.
    int window = 0;
    // The order differs from a view record: x here is north, which is y there, and y here is east,
    // which is x there. Code that copies between the two must swap them.
    Vec3 displayed_eye; ///< north, east, elevation
    // In degrees. The bearing runs clockwise from north, so east is 90; an elevation above the
    // horizontal is positive.
    double view_bearing = 0, view_elevation = 0;
    // Bits of the eye coordinates typed so far. When the mask is full the eye moves and the mask
    // goes back to zero.
    int entered_axes = 0;
    // Set once the fields have been painted empty; a repaint of the form's window then brings the
    // values back.
    int readouts_blanked = 0;
    // Entry r colours the reference button for reference r, and entry r + 1 is its colour when on.
    // The last entry repeats the first, so reference 2 wraps round without a special case.
    std::array<int, 4> reference_colours{3, 9, 2, 3};
    // While this is set it receives the gadget notices in place of posform_callback, dial presses
    // start no drag, and refreshes leave the fields alone.
    posform_notify_fn temporary;
    /// Plain-text readouts while moving: the font and the screen colours of the forms colours.
    int text_font = -1;
    // True only once the font and the four colours below are valid; draw_text tests this instead
    // of the single values.
    bool text_ready = false;
    std::uint32_t text_view = 0, text_view_encircle = 0, text_track = 0, text_background = 0;
};

// The record is built at the first call, so no other file's static initialisation can meet it
// unbuilt.
posform_state& P() {
    static posform_state state;
    return state;
}

motion_mode_state& M() {
    return motion_mode_globals();
}

int mode() {
    return M().motion_mode;
}

// Tests a bit, so a mode that combines this bit with others counts too. normal_or_dset compares
// the whole value instead.
bool encircle() {
    return mode() & motion_mode_encircle;
}

bool circle_track() {
    return M().encircle_track != track_free;
}

bool normal_or_dset() {
    return mode() == motion_mode_normal || mode() == motion_mode_dset;
}

void show(int label, bool on = true) {
    if (!P().form) return;
    if (on)
        FIgad_show(P().form, label);
    else
        FIgad_hide(P().form, label);
}

// The hook, when set, decides the notation. Without it the text has three decimals: 12.5 gives
// "12.500".
std::string coord_text(double value, int axis) {
    auto& hooks = motion_hook_table();
    if (hooks.coord_to_text) return hooks.coord_to_text(value, axis);
    return base::format("%.3f", value);
}

// Returns whether a number was read. In the fallback, text after the number is ignored: "12abc"
// gives 12, while "abc" fails.
bool coord_parse(const std::string& text, int axis, double& value) {
    auto& hooks = motion_hook_table();
    if (hooks.coord_from_text) return hooks.coord_from_text(text, axis, value);
    char* end = nullptr;
    // Text of spaces alone has no first character to start from. Starting at its size gives an
    // empty string, whereas substr with npos would throw.
    const std::string trimmed = text.substr(
        text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    value = std::strtod(trimmed.c_str(), &end);
    // strtod leaves end at the start when it found no number, which tells a failed reading from a
    // typed zero.
    return end != trimmed.c_str();
}

// Also shows the gadget, so writing to a field that the current mode hides would reveal it.
// Callers test the mode first.
void set_field(int gadget, const std::string& text) {
    if (!P().form) return;
    FIfield_set_text(P().form, gadget, 0, 0, text, 0);
    FIgad_show(P().form, gadget);
}

void set_angle_field(int gadget, const char* format, double value) {
    set_field(gadget, base::format(format, value));
}

/// A needle of the dial whose centre is the origin of the centre gadget.
void set_needle(int needle, int centre, double angle_degrees, bool elevation) {
    FI_form* f = P().form;
    if (!f) return;
    int w = 0, h = 0, cx = 0, cy = 0;
    // The bearing dial gives the scale for both dials, so the needles of the two have the same
    // length.
    FIgad_get_size(f, G::bearing_dial, w, h);
    FIgad_get_origin(f, centre, cx, cy);
    // A quarter of the dial's size is half its radius. With a dial 200 wide, bearing 90 gives a
    // needle with dx 50 and dy 0.
    const double rx = std::abs(w) / 4.0, ry = std::abs(h) / 4.0;
    const double a = angle_degrees / degrees_per_radian;
    double dx, dy;
    // Screen y grows downwards, hence the negated vertical part in both branches. Elevation is
    // measured from the horizontal, bearing from straight up.
    if (elevation) {
        dx = std::floor(std::cos(a) * rx + 0.5);
        dy = std::floor(-std::sin(a) * ry + 0.5);
        // Keeps the needle in the right half, the side the elevation half-dial shows, even for an
        // angle beyond 90.
        dx = std::max(dx, 0.0);
    } else {
        dx = std::floor(std::sin(a) * rx + 0.5);
        dy = std::floor(-std::cos(a) * ry + 0.5);
    }
    // The needle is left hidden after its change. The caller shows it if the mode uses it, so a
    // needle of another mode disappears here.
    FIgad_hide(f, needle);
    FIgad_set_origin(f, needle, cx, cy);
    FIgad_set_size(f, needle, int(dx), int(dy));
}

/// Paints a readout straight into its field's box: background, then the text right-aligned and
/// centred in height. Without the text set-up (no screen) the forms library writes it instead.
void draw_text(int gadget, const std::string& text, std::uint32_t colour) {
    auto& p = P();
    if (!p.form) return;
    // The fallback also shows the gadget, which direct painting does not do.
    if (!p.text_ready || p.window == 0) {
        set_field(gadget, text);
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    FIgad_get_origin(p.form, gadget, x, y);
    FIgad_get_size(p.form, gadget, w, h);
    winsys::Set_fg_index(p.window, p.text_background);
    // The box is cleared two pixels inside its edges, which leaves the border standing.
    winsys::Fill_rect(p.window, x + 2, y + 2, x + w - 2, y + h - 2);
    int height = 0, width = 0, baseline = 0, text_width = 0;
    winsys::Query_font_metrics(p.text_font, height, width, baseline);
    winsys::Query_string_width(p.text_font, text, text_width);
    winsys::Set_fg_index(p.window, colour);
    // The text ends three pixels before the right edge: with x 100, w 80 and a text 50 wide it
    // starts at 127.
    winsys::Draw_string(p.window, p.text_font, x + w - 3 - text_width, y + (h - height) / 2, text);
}

// Declared here because readouts uses it ahead of its definition.
std::string coord_field_text(double value, int axis);

// Derives eye, bearing and elevation from the main view. It paints nothing; readouts does that
// from the stored values.
void compute_readouts() {
    auto& p = P();
    // In this mode the view is not the source: the values stay as posform_set_move_readouts or a
    // typed entry left them.
    if (mode() & motion_mode_dset) return;
    const view_record& v = view_at(view_main);
    p.displayed_eye = Vec3{v.eye.y, v.eye.x, v.eye.z};
    // In the encircle mode the angles tell where the eye stands as seen from the target; otherwise
    // they tell where the eye looks.
    const Vec3 d = encircle() ? v.eye - v.target : v.target - v.eye;
    // With east as the first argument the angle runs clockwise from north: d = (1, 0) gives 90,
    // and d = (-1, 0) gives -90, which the next line turns into 270. A vertical line has no
    // bearing and reads 0.
    p.view_bearing = d.x == 0 && d.y == 0 ? 0 : std::atan2(d.x, d.y) * degrees_per_radian;
    if (p.view_bearing < 0) p.view_bearing += 360;
    const double len = length(d);
    // Rounding can push the quotient just past 1, where asin gives no number, so it is clamped.
    // When eye and target coincide the elevation reads 0.
    p.view_elevation = len > 0 ? std::asin(std::clamp(d.z / len, -1.0, 1.0)) * degrees_per_radian : 0;
}

/// Writes the readouts: through the forms library, or (direct) painted as plain text while moving.
void readouts(bool direct) {
    auto& p = P();
    auto& g = motion_globals();
    if (!p.form) return;
    const std::uint32_t view_colour = encircle() ? p.text_view_encircle : p.text_view;
    // The two lambdas choose between painting and the forms library, so the choice of fields below
    // is written once for both ways.
    auto angle = [&](int gadget, const char* format, double value, std::uint32_t colour) {
        if (direct)
            draw_text(gadget, base::format(format, value), colour);
        else
            set_angle_field(gadget, format, value);
    };
    auto coord = [&](double value, int gadget, int axis) {
        if (direct)
            draw_text(gadget, coord_field_text(value, axis), p.text_view_encircle);
        else
            posform_set_coord(value, gadget, axis);
    };
    // The needles go through the forms library in both ways. set_needle hides the four, and the
    // tests below show again those of the current mode.
    set_needle(G::view_bearing_needle, G::bearing_centre, p.view_bearing, false);
    set_needle(G::track_bearing_needle, G::bearing_centre, g.track_bearing, false);
    set_needle(G::view_elevation_needle, G::elevation_centre, p.view_elevation, true);
    set_needle(G::track_elevation_needle, G::elevation_centre, g.track_elevation, true);
    show(G::bearing_group);
    show(G::elevation_group);
    show(G::view_bearing_needle);
    if (normal_or_dset() || circle_track()) show(G::track_bearing_needle);
    if (encircle() && circle_track()) show(G::top_text);
    if (normal_or_dset()) show(G::track_elevation_needle);
    if (!(mode() & motion_mode_dset)) show(G::view_elevation_needle);
    angle(G::view_bearing_field, " %5.1lf", p.view_bearing, view_colour);
    // Skipped in the display-set mode, where posform_update_gadgets hides this field; writing it
    // would show it again.
    if (!(mode() & motion_mode_dset))
        angle(G::view_elevation_field, "% 6.1lf", p.view_elevation, view_colour);
    if (normal_or_dset() || circle_track())
        angle(G::track_bearing_field, " %5.1lf", g.track_bearing, p.text_track);
    if (normal_or_dset()) {
        angle(G::track_elevation_field, "% 6.1lf", g.track_elevation, p.text_track);
        if (direct)
            draw_text(G::step_field, coord_field_text(g.step_value, axis_plain), p.text_track);
        else
            posform_set_coord(g.step_value, G::step_field, axis_plain);
    } else {
        angle(G::encircle_step_field, "%6.1lf", g.encircle_step, p.text_track);
    }
    // The radius and the eye coordinates take turns, as the radius toggle sets it.
    if (encircle() && M().encircle_show_radius) {
        coord(M().encircle_radius, G::radius_field, axis_plain);
    } else {
        coord(p.displayed_eye.x, G::eye_north, axis_north);
        coord(p.displayed_eye.y, G::eye_east, axis_east);
        coord(p.displayed_eye.z, G::eye_elevation, axis_elevation);
    }
}

// Pads to 13 characters on the left: "12.500" gets seven spaces before it. A longer text is not
// cut.
std::string coord_field_text(double value, int axis) {
    return base::format("%13s", coord_text(value, axis).c_str());
}

// Takes c as the colour of the view's readouts and puts it at both ends of the reference table.
// With c = 8 the table is 8, 9, 2, 8, so reference 2 shows colour 2 and turns to 8 when on.
void set_colours(int c) {
    auto& p = P();
    // Stored ahead of the form test, so the table is right even when there is no form yet.
    p.reference_colours[0] = p.reference_colours[3] = c;
    FI_form* f = p.form;
    if (!f) return;
    // The clamp keeps r + 1 within the four entries.
    const int r = std::clamp(motion_globals().direction_reference, 0, 2);
    FIgad_set_color(f, G::reference_button, p.reference_colours[std::size_t(r)]);
    FIgad_set_on_color(f, G::reference_button, p.reference_colours[std::size_t(r) + 1]);
    FIgad_set_on_color(f, G::view_readout_group, c);
    FIgad_set_color(f, G::view_bearing_needle, c);
    FIgad_set_color(f, G::view_elevation_needle, c);
}

// Moves the eye to the three entered coordinates. posform_callback calls it once the mask is full;
// each branch swaps north and east back into x and y order.
void use_typed_eye() {
    auto& p = P();
    auto& hooks = motion_hook_table();
    const Vec3 e = p.displayed_eye; // north, east, elevation
    if (mode() & motion_mode_dset) {
        if (hooks.dset_move_set_position) hooks.dset_move_set_position(e.y, e.x, e.z);
    } else if (encircle()) {
        // The new eye is stored first, because the steps after it and the final redraw work from
        // the main view.
        view_at(view_main).eye = Vec3{e.y, e.x, e.z};
        encircle_reset_clip();
        posform_set_radius_slider(1.0);
        if (circle_track()) posform_show_track();
        if (hooks.view_overlays_update) hooks.view_overlays_update(3);
        motion_view_update();
    } else {
        motion_move_eye_to(e.y, e.x, e.z, 0);
    }
    // Without this the mask would stay full, and the next notice of whatever gadget would move the
    // eye again.
    p.entered_axes = 0;
}

// There are two tables because the texts name the colour of the view's needles, which set_colours
// changes with the mode.
void reference_message() {
    static const char* const encircle_texts[] = {"Motion direction relative to view bearing (green)",
                                                 "Motion direction relative to the track (blue)",
                                                 "Motion direction relative to plant north"};
    static const char* const other_texts[] = {"Motion direction relative to view bearing (yellow)",
                                              "Motion dir. relative to blue dial bearing and elev",
                                              "Motion direction relative to plant north"};
    const int r = std::clamp(motion_globals().direction_reference, 0, 2);
    pn::msg_field_set(pn::field_prompt, justify_left_code,
                      pn::translate(encircle() ? encircle_texts[r] : other_texts[r]));
}

// Hands the overlays value unchanged to the hook, then updates the main view. The hook may be
// unset.
void redraw_main(int overlays) {
    auto& hooks = motion_hook_table();
    if (hooks.view_overlays_update) hooks.view_overlays_update(overlays);
    motion_view_update();
}

/// The release of the slider's press stays queued after its notice; it would reach the views.
void drop_pending_release() {
    winsys::ButtonEvent b;
    // Looks at the head of the queue first, so that a press or an event of another button stays
    // there for its own reader.
    if (winsys::Peek_button_event(b) == 0 && b.button == 1 && b.transition == 0) winsys::Take_button_event(b);
}

// Sets the distance at which the view's width fills the angle: width 2 and 90 degrees give 2 / (2
// * tan 45) = 1. posform_show_cone_angle is the inverse.
void set_cone_angle(double degrees) {
    view_record& v = view_at(view_main);
    // Zero would divide by zero, and 180 or more has no such distance. Written as a negation so
    // that a NaN is refused as well.
    if (!(degrees > 0 && degrees < 180)) return;
    v.screen_dist = v.width / (2 * std::tan(degrees / 2 / degrees_per_radian));
}

// ---- Dial drags ------------------------------------------------------------------------------------

/// Which needle a drag moves: the view's direction (phase 0) or the track (phase 1).
enum class drag_phase { view = 0, track = 1, done = 2 };

// Everything one drag needs, made afresh for each press. run_dial_drag fills it in, and the apply
// functions read value, accepted and accepted_phase.
struct dial_drag {
    bool bearing = true; ///< the bearing dial, else the elevation half-dial
    drag_phase phase = drag_phase::view;
    view_record copy;  ///< the main view as the preview shows it
    Vec3 centre_saved; ///< the encircle circle state, put back by the right button
    double radius_saved = 0, bearing_saved = 0;
    base::Vec2 axis_saved;
    // Text of the field being dragged, as it stood when the phase began.
    std::string field_saved;
    double value = 0;
    bool accepted = false;
    // The loop ends with phase set to done, so the needle that was accepted is kept apart here.
    drag_phase accepted_phase = drag_phase::view;
};

// A phase of done would select the track's field, so phase must name the dragged needle when this
// is called.
int drag_field(const dial_drag& d) {
    if (d.bearing) return d.phase == drag_phase::view ? G::view_bearing_field : G::track_bearing_field;
    return d.phase == drag_phase::view ? G::view_elevation_field : G::track_elevation_field;
}

/// The angle the pointer at (px, py) gives on the dial, degrees.
double pointer_angle(const dial_drag& d, int px, int py, int cx, int cy) {
    const double dx = px - cx, dy = py - cy;
    if (d.bearing) {
        // Turns the screen angle into a bearing. Straight up is -90, and -90 + 180 + 270 = 360
        // wraps to 0; to the right is 0 + 180 + 270 = 450, which wraps to 90.
        double b = (std::atan2(dy, dx) + std::numbers::pi) * degrees_per_radian + 270;
        // The wrap starts at 359.95 because one decimal would show that value as 360.0.
        while (b >= 359.95)
            b -= 360;
        return b;
    }
    // The view stops short of the vertical, where its bearing would be lost; the track may reach
    // 90. A pointer left of the centre is held at the limit too: 135 becomes 89.9 for the view.
    const double limit = d.phase == drag_phase::view ? 89.9 : 90;
    return std::clamp(-std::atan2(dy, dx) * degrees_per_radian, -limit, limit);
}

/// Shows the direction the drag points to in the plan and elevation overlays, from the copy.
void preview_drag(dial_drag& d) {
    const view_record& main = view_at(view_main);
    d.copy = main;
    const double a = d.value / degrees_per_radian;
    if (d.phase == drag_phase::view) {
        // A bearing drag keeps the horizontal length and the height of the line of sight. An
        // elevation drag keeps its full length and heading; for a vertical line h is 0, and
        // dividing by 1 instead leaves the horizontal parts at 0.
        const Vec3 sight = main.target - main.eye;
        const double len = length(sight);
        const double h = std::hypot(sight.x, sight.y);
        Vec3 dir;
        if (d.bearing)
            dir = Vec3{std::sin(a) * h, std::cos(a) * h, sight.z};
        else
            dir = Vec3{sight.x / (h > 0 ? h : 1) * std::cos(a) * len,
                       sight.y / (h > 0 ? h : 1) * std::cos(a) * len, std::sin(a) * len};
        if (encircle())
            d.copy.eye = main.target - dir;
        else
            d.copy.target = main.eye + dir;
    } else if (d.bearing && encircle() && circle_track()) {
        // main is a reference to the live record, so a real copy is needed here. The call below
        // moves the live eye; the result is taken into the preview and the old eye put back.
        const view_record saved = main;
        encircle_eye_on_circle(a);
        d.copy.eye = view_at(view_main).eye;
        view_at(view_main).eye = saved.eye;
    }
    // The plan and elevation records are used only when the table is full.
    if (view_count() == view_table_size) {
        overlay_redraw(view_at(view_plan), d.copy);
        overlay_redraw(view_at(view_elevation), d.copy);
    }
}

// Follows the pointer in a loop of its own until button 1 accepts, button 2 gives up or the window
// goes away. It changes no view itself; the caller applies the result from d afterwards.
void run_dial_drag(dial_drag& d) {
    auto& p = P();
    auto& m = M();
    FI_form* f = p.form;
    const int dial = d.bearing ? G::bearing_dial : G::elevation_dial;
    int x = 0, y = 0, w = 0, h = 0, cx = 0, cy = 0, dw = 0, dh = 0;
    FIgad_get_origin(f, dial, x, y);
    FIgad_get_size(f, dial, w, h);
    FIgad_get_origin(f, d.bearing ? G::bearing_centre : G::elevation_centre, cx, cy);
    FIgad_get_size(f, G::bearing_dial, dw, dh);
    // The drawn line spans the full radius, twice the length that set_needle gives a needle.
    const double rx = std::abs(dw) / 2.0, ry = std::abs(dh) / 2.0;
    winsys::AreaHandle pixels = 0;
    // The saved pixels are how the line is erased: they go back before each new line and once more
    // at the end.
    winsys::Save_window_area(p.window, x, y, x + w, y + h, pixels);
    d.centre_saved = m.circle_centre;
    d.radius_saved = m.circle_radius;
    d.axis_saved = m.circle_axis;
    d.bearing_saved = motion_globals().track_bearing;
    d.field_saved = posform_field_text(drag_field(d));
    // Pointer moves over the form wake the wait below.
    const bool reports_were_on = winsys::crossing_reports_on();
    winsys::Set_crossing_mask(p.window,
                              winsys::crossing_moved | winsys::crossing_entered | winsys::crossing_left);
    winsys::Enable_event_kinds(winsys::EV_CROSSING);
    // Differs from a position inside the form, so the first pass draws the line before the pointer
    // has moved.
    int last_x = -1, last_y = -1;
    while (d.phase != drag_phase::done) {
        std::uint32_t pending = 0;
        winsys::Query_pending_kinds(pending);
        // A waiting button event goes ahead of tracking, so the drag ends with the value last
        // shown.
        if (!(pending & winsys::EV_BUTTON)) {
            int px = 0, py = 0, inside = 0;
            winsys::Query_pointer(p.window, px, py, inside);
            if (px != last_x || py != last_y) {
                last_x = px;
                last_y = py;
                if (pixels) winsys::Restore_window_area(p.window, x, y, pixels);
                d.value = pointer_angle(d, px, py, cx, cy);
                const double a = d.value / degrees_per_radian;
                const int colour = d.phase == drag_phase::track ? FI_LT_YELLOW
                                   : encircle()                 ? FI_BLUE
                                                                : FI_LT_GREY;
                winsys::Set_fg_index(p.window, std::uint32_t(FIlib_map_color(0, colour)));
                winsys::Set_line_weight(p.window, 1);
                winsys::Move_pen(p.window, cx, cy);
                if (d.bearing)
                    winsys::Draw_line_to(p.window, cx + int(std::lround(std::sin(a) * rx)),
                                         cy - int(std::lround(std::cos(a) * ry)));
                else
                    winsys::Draw_line_to(p.window, cx + int(std::lround(std::cos(a) * rx)),
                                         cy - int(std::lround(std::sin(a) * ry)));
                // The field is more than a display: on acceptance the value is read back from it.
                set_angle_field(drag_field(d), d.bearing ? " %5.1lf" : "% 6.1lf", d.value);
                preview_drag(d);
            }
            winsys::CrossingEvent c;
            while (winsys::Take_crossing_event(c) == 0) {
            }
            winsys::Await_event_kinds(winsys::EV_BUTTON | winsys::EV_CROSSING | winsys::EV_GONE, pending);
            // Queued moves can be thrown away, since the next pass asks for the pointer's position
            // itself. One redraw then serves a whole run of moves.
            while (winsys::Take_crossing_event(c) == 0) {
            }
            // Leaves with accepted still false, so the caller applies no value.
            if (pending & winsys::EV_GONE) break;
            continue;
        }
        winsys::ButtonEvent b;
        winsys::Take_button_event(b);
        // The transition is not looked at, so releasing the press that began the drag accepts it.
        if (b.button == 1) {
            d.accepted = true;
            d.accepted_phase = d.phase;
            d.phase = drag_phase::done;
        } else if (b.button == 2) {
            m.circle_centre = d.centre_saved;
            m.circle_radius = d.radius_saved;
            m.circle_axis = d.axis_saved;
            motion_globals().track_bearing = d.bearing_saved;
            // Runs before the phase changes, because the phase decides which field gets its old
            // text back.
            posform_set_field_text(drag_field(d), d.field_saved);
            // Giving up the view's needle goes on to the track's needle where the mode has one to
            // drag. In the encircle mode that is the bearing dial with a circle track; otherwise
            // both dials do.
            const bool ends = d.phase == drag_phase::track || (encircle() && (!d.bearing || !circle_track()));
            d.phase = ends ? drag_phase::done : drag_phase::track;
            // The new phase drags another field, so that field's text is saved for a second use of
            // button 2.
            if (!ends) d.field_saved = posform_field_text(drag_field(d));
        }
    }
    winsys::Set_crossing_mask(p.window, 0);
    if (!reports_were_on) winsys::Disable_event_kinds(winsys::EV_CROSSING);
    if (d.accepted) {
        // The phase is put back first, or drag_field would name the track's field whichever needle
        // was dragged.
        d.phase = d.accepted_phase;
        // The result becomes what the user saw: 45.27 was shown as 45.3, and 45.3 is used. If the
        // text holds no number the pointer's value stays.
        if (const auto typed = base::parse_double_prefix(posform_field_text(drag_field(d)))) d.value = *typed;
    }
    if (pixels) {
        winsys::Restore_window_area(p.window, x, y, pixels);
        winsys::Free_window_area(pixels);
    }
}

void apply_bearing_drag(const dial_drag& d) {
    auto& p = P();
    auto& hooks = motion_hook_table();
    // The preview drew the overlays from a changed copy, so they are redrawn although nothing was
    // accepted.
    if (!d.accepted) {
        if (hooks.view_overlays_update) hooks.view_overlays_update(0);
        return;
    }
    if (d.accepted_phase == drag_phase::view) {
        p.view_bearing = d.value;
        if (encircle()) {
            // Round the point's vertical at unchanged height and distance.
            view_record& v = view_at(view_main);
            const Vec3 off = v.eye - v.target;
            const double hz = std::hypot(off.x, off.y), a = d.value / degrees_per_radian;
            // With the eye straight above or below the point there is no horizontal distance to
            // turn, and the eye stays where it is.
            if (hz > 0) v.eye = v.target + Vec3{std::sin(a) * hz, std::cos(a) * hz, off.z};
            encircle_track_setup();
            redraw_main(0);
        } else if (mode() & motion_mode_dset) {
            // The hook takes no angle; the new one was stored in view_bearing above, where
            // posform_angle_value returns it.
            if (hooks.dset_move_set_angle) hooks.dset_move_set_angle();
        } else {
            motion_set_bearing(d.value);
        }
        return;
    }
    motion_globals().track_bearing = d.value;
    if (encircle() && circle_track()) {
        // With a circle track the bearing also places the eye, so the main view is redrawn;
        // otherwise the overlays alone are updated.
        encircle_eye_on_circle(d.value / degrees_per_radian);
        redraw_main(0);
    } else if (hooks.view_overlays_update) {
        hooks.view_overlays_update(0);
    }
}

void apply_elevation_drag(const dial_drag& d) {
    auto& p = P();
    if (!d.accepted) return;
    if (d.accepted_phase == drag_phase::view) {
        p.view_elevation = d.value;
        if (encircle()) {
            view_record& v = view_at(view_main);
            const Vec3 off = v.eye - v.target;
            const double r = length(off), hz = std::hypot(off.x, off.y), e = d.value / degrees_per_radian;
            // Keeps the heading and the distance from the point: an offset of (3, 0, 4) has length
            // 5 and becomes (5, 0, 0) at elevation 0. The test avoids dividing by a zero length.
            if (hz > 0 && r > 0)
                v.eye = v.target +
                        Vec3{off.x / hz * std::cos(e) * r, off.y / hz * std::cos(e) * r, std::sin(e) * r};
            encircle_track_setup();
            redraw_main(0);
        } else {
            motion_set_elevation(d.value);
        }
        return;
    }
    motion_globals().track_elevation = d.value;
}

// Stands in front of the forms library's own button handling. A press of button 1 on a visible
// dial runs a whole drag before this returns; other events are passed on.
int button_routine(FI_form* form, int x, int y, int button, int transition, int time) {
    auto& p = P();
    int hidden_bearing = 0, hidden_elevation = 0;
    FIgad_get_attributes(form, G::bearing_dial, hidden_bearing);
    FIgad_get_attributes(form, G::elevation_dial, hidden_elevation);
    auto inside = [&](int label) {
        int gx = 0, gy = 0, gw = 0, gh = 0;
        FIgad_get_origin(form, label, gx, gy);
        FIgad_get_size(form, label, gw, gh);
        return x >= gx && x <= gx + gw && y >= gy && y <= gy + gh;
    };
    const bool press = button == 1 && transition == 1 && !p.temporary;
    if (press && !(hidden_bearing & FI_ATTR_HIDDEN) && inside(G::bearing_dial)) {
        dial_drag d;
        d.bearing = true;
        run_dial_drag(d);
        apply_bearing_drag(d);
        // After the drag the fields may hold text that was not applied, so they are written again
        // from the stored and computed values.
        posform_refresh(1);
        return 1;
    }
    if (press && !(hidden_elevation & FI_ATTR_HIDDEN) && inside(G::elevation_dial)) {
        dial_drag d;
        d.bearing = false;
        run_dial_drag(d);
        apply_elevation_drag(d);
        posform_refresh(1);
        return 1;
    }
    FIf_handle_button(form, x, y, button, transition, time);
    return 1;
}

} // namespace

FI_form* position_form() {
    return P().form;
}

int position_form_window() {
    return P().window;
}

void posform_reset_state() {
    // The form goes first, since replacing the state drops the only handle kept here.
    if (P().form) FIf_destroy(P().form);
    P() = posform_state{};
}

void posform_place(const pn::window_settings& ws) {
    FI_form* form = P().form;
    if (!form) return;
    int collapsed = 0;
    FIf_is_collapsed(form, collapsed);
    // A collapsed form is opened first, so both origins are set on an open form.
    if (collapsed) FIf_uncollapse(form);
    FIf_set_origin(form, ws.x, ws.y);
    FIf_set_collapse_origin(form, ws.collapse_x, ws.collapse_y);
}

void posform_create(const pn::window_settings& ws) {
    auto& p = P();
    FI_form* form = nullptr;
    // The choice between the two receivers is made at each notice, so a temporary receiver can
    // come and go while the form lives.
    const FI_status st = FIf_new(
        position_form_label, "position.frm",
        [](int, int gadget, double value, FI_form*) {
            if (P().temporary)
                P().temporary(gadget, value);
            else
                posform_callback(gadget, value);
        },
        form);
    // p.form stays null after a failure, and the other functions then do nothing to the form.
    if (st != FI_ST_OK || !form) {
        base::print_status("Error (%d): creating position form\n", int(st));
        return;
    }
    p.form = form;
    FIf_set_initial_notify_routine(form, [](int, int, double, FI_form*) {
        if (motion_hook_table().keyin_prompt_show) motion_hook_table().keyin_prompt_show(0);
    });
    // While the slider moves, the overlays alone follow. The main view is redrawn once, by the
    // slider's notice in eye_or_view_gadget.
    FIgad_set_drag_routine(form, G::cone_slider, [](int, int, double value, FI_form*) {
        set_cone_angle(value);
        if (motion_hook_table().view_overlays_update) motion_hook_table().view_overlays_update(1);
    });
    // The same split as for the cone slider; the final notice is handled in encircle_gadget.
    FIgad_set_drag_routine(form, G::radius_slider, [](int, int, double value, FI_form*) {
        encircle_scale_radius(value);
        if (motion_hook_table().view_overlays_update) motion_hook_table().view_overlays_update(3);
    });
    FIf_set_button_routine(form, button_routine);
    FIf_set_origin(form, ws.x, ws.y);
    // Two zeros count as no stored position.
    if (ws.collapse_x || ws.collapse_y) FIf_set_collapse_origin(form, ws.collapse_x, ws.collapse_y);
    // Applies to the next form shown, so it has to come before FIf_show.
    pn::set_next_form_window(pn::form_window_thin, pn::translate("Position Form"));
    FIf_show(form);
    if (ws.collapsed) FIf_collapse(form);
    FIf_get_window(form, p.window);
    auto& g = motion_globals();
    g.track_elevation = g.track_bearing = g.step_value = 0;
    posform_show_cone_angle();
    set_colours(colour_view);
    FIgad_set_color(form, G::radius_slider, colour_track);
    FIgad_set_color(form, G::radius_toggle, colour_track);
    FIgad_set_color(form, G::point_button, colour_track);
    // First the mode's gadgets are chosen, then the refresh writes their values.
    posform_update_gadgets();
    posform_refresh(1);
}

// Offers the pending events to the forms library and clears the bits it handled, both in the
// caller's word and in the returned one.
std::uint32_t input_route_posform(std::uint32_t& pending) {
    auto& p = P();
    if (!p.form) return pending;
    bool buttons_allowed = false;
    if (pending & winsys::EV_BUTTON) {
        winsys::ButtonEvent b;
        // Only the data button goes to the forms; the others belong to the view commands.
        buttons_allowed = winsys::Peek_button_event(b) == 0 && b.button == 1;
    }
    // The repaint event is only looked at here and stays queued, so the loop below can still give
    // it to the forms library.
    if (p.readouts_blanked && (pending & winsys::EV_REPAINT)) {
        winsys::RepaintEvent r;
        if (winsys::Peek_repaint_event(r) == 0 && r.window == p.window) {
            p.readouts_blanked = 0;
            compute_readouts();
            if (!p.temporary) readouts(false);
        }
    }
    // Goes from the highest bit to the lowest. A button bit that is not for the forms stays set
    // for the caller.
    for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (!(pending & bit)) continue;
        if (bit == winsys::EV_BUTTON && !buttons_allowed) continue;
        if (FIlib_process_event(bit)) pending &= ~bit;
    }
    return pending;
}

// A nonzero full also drops the blanked mark; the values are computed and written in either case.
void posform_refresh(int full) {
    if (full) P().readouts_blanked = 0;
    compute_readouts();
    if (!P().temporary) readouts(false);
}

// Fits the visible gadgets to the mode: what the mode does not use is hidden first, then its own
// are shown. It writes no values, so a refresh should follow where they may have changed.
void posform_update_gadgets() {
    auto& p = P();
    p.readouts_blanked = 0;
    if (!p.form) return;
    // Compared as a whole value: in a mode other than normal, display-set and encircle, the
    // gadgets stay as they are.
    const int m = mode();
    if (m == motion_mode_normal || m == motion_mode_dset) {
        for (int l : {G::dset_field, G::dset_start, G::dset_plane_list, G::top_text, G::radius_group,
                      G::encircle_group, G::radius_slider})
            show(l, false);
        set_colours(colour_view);
        if (m == motion_mode_normal) {
            show(G::track_bearing_field, false);
            for (int l :
                 {G::motion_group, G::view_readout_group, G::track_group, G::right_frame, G::eye_group})
                show(l);
        } else {
            for (int l :
                 {G::view_readout_group, G::track_group, G::right_frame, G::eye_group, G::motion_group})
                show(l);
            // Hidden after the groups above are shown, so that these two calls have the last word.
            show(G::cone_slider, false);
            show(G::view_elevation_field, false);
            for (int l : {G::dset_field, G::dset_start, G::dset_plane_list})
                show(l);
        }
    } else if (m == motion_mode_encircle) {
        for (int l :
             {G::dset_field, G::dset_start, G::dset_plane_list, G::track_group, G::track_elevation_needle})
            show(l, false);
        if (!circle_track()) show(G::track_bearing_field, false);
        if (M().encircle_show_radius) show(G::eye_group, false);
        set_colours(colour_view_encircle);
        for (int l : {G::right_frame, G::motion_group, G::view_readout_group, G::encircle_group})
            show(l);
        show(M().encircle_show_radius ? G::radius_group : G::eye_group);
        if (circle_track()) show(G::track_bearing_field);
    }
}

// Hides the dials, readouts and motion groups together. posform_update_gadgets and a refresh bring
// back those of the current mode.
void posform_lock_gadgets() {
    P().readouts_blanked = 0;
    for (int l :
         {G::dset_field, G::dset_start, G::dset_plane_list, G::motion_group, G::track_bearing_field,
          G::bearing_group, G::top_text, G::view_bearing_needle, G::track_bearing_needle, G::elevation_group,
          G::view_elevation_needle, G::track_elevation_needle, G::view_readout_group, G::eye_group,
          G::right_frame, G::radius_group, G::track_group, G::encircle_group})
        show(l, false);
}

// Paints the mode's readouts empty and marks them, so that the next repaint of the window restores
// them. With on = 0 it clears the mark and paints nothing.
void posform_blank_readouts(int on) {
    auto& p = P();
    if (!on) {
        p.readouts_blanked = 0;
        return;
    }
    if (p.form) {
        draw_text(G::view_bearing_field, "", 0);
        if (!(mode() & motion_mode_dset)) draw_text(G::view_elevation_field, "", 0);
        if (normal_or_dset()) {
            draw_text(G::track_elevation_field, "", 0);
            draw_text(G::step_field, "", 0);
        } else {
            draw_text(G::encircle_step_field, "", 0);
        }
        if (normal_or_dset() || circle_track()) draw_text(G::track_bearing_field, "", 0);
        if (normal_or_dset() || !M().encircle_show_radius)
            for (int l : {G::eye_north, G::eye_east, G::eye_elevation})
                draw_text(l, "", 0);
    }
    p.readouts_blanked = 1;
}

// The refresh for use while moving. Bit 1 of flags leaves the readouts out, and bit 4 adds the
// cone slider: flags = 5 updates the slider and overlays but no readouts.
void posform_fast_refresh(int flags) {
    if (!(flags & 1)) {
        compute_readouts();
        if (!P().temporary) readouts(true);
    }
    if (flags & 4) posform_show_cone_angle();
    // The elevation view's index must lie inside the table before the two records are read.
    if (view_count() <= view_elevation) return;
    overlay_redraw(view_at(view_plan), view_at(view_main));
    overlay_redraw(view_at(view_elevation), view_at(view_main));
}

// Can be called again: the font is loaded once and kept, while the colours are looked up at each
// call.
void gug_text_setup() {
    auto& p = P();
    if (!p.form || p.window == 0) return;
    if (p.text_font < 0 && winsys::Load_font_family(readout_font, readout_font_size, p.text_font) != 0) {
        base::print_status("gug_text_setup: the readout font could not be loaded\n");
        // Back to the unloaded value, so a later call tries again; meanwhile draw_text uses the
        // forms library.
        p.text_font = -1;
        return;
    }
    const int screen = 0;
    p.text_view_encircle = std::uint32_t(FIlib_map_color(screen, colour_view_encircle));
    p.text_track = std::uint32_t(FIlib_map_color(screen, colour_track));
    p.text_view = std::uint32_t(FIlib_map_color(screen, colour_view));
    p.text_background = std::uint32_t(FIlib_map_color(screen, FI_MED_GREY));
    p.text_ready = true;
}

// Font and colours are kept; dropping the mark is enough to send draw_text back to the forms
// library.
void gug_text_done() {
    P().text_ready = false;
}

void posform_show_cone_angle() {
    const view_record& v = view_at(view_main);
    if (!P().form || !(v.screen_dist > 0)) return;
    // The factor 360 / pi doubles the half angle and turns it into degrees; adding 0.5 before
    // floor rounds it. Width 2 and distance 1 give 90.5, shown as 90.
    const double angle = std::atan(v.width / (2 * v.screen_dist)) * (360 / std::numbers::pi) + 0.5;
    FIgad_set_value(P().form, G::cone_slider, std::floor(angle));
}

// Gives the track's angles in radians, unlike posform_view_angles, which gives degrees.
void posform_dial_angles(double& bearing, double& elevation) {
    bearing = motion_globals().track_bearing / degrees_per_radian;
    elevation = motion_globals().track_elevation / degrees_per_radian;
}

// These are in degrees, as stored.
void posform_view_angles(double& bearing, double& elevation) {
    bearing = P().view_bearing;
    elevation = P().view_elevation;
}

void posform_set_coord(double value, int gadget, int axis) {
    if (!P().form) return;
    set_field(gadget, base::format("%13s", coord_text(value, axis).c_str()));
    // Puts the field's active character back to the first place after the text was replaced.
    FIfield_set_active_char(P().form, gadget, 0, 0, 0);
}

// Reads a typed coordinate into value and notes its axis as entered. A refused text leaves value
// alone, and the field is rewritten from value in either case.
void posform_get_coord(int gadget, double& value, int axis) {
    const std::string text = posform_field_text(gadget);
    const auto first = text.find_first_not_of(' ');
    const std::string trimmed = first == std::string::npos ? "" : text.substr(first);
    double v = 0;
    // A plain value, such as the step, belongs to no axis and adds nothing to the mask.
    const int bit = axis == axis_plain ? 0 : axis;
    // A zero counts only if the text starts with the digit 0, so "0.0" is taken, while other text
    // that merely parses to zero is refused.
    if (!trimmed.empty() && coord_parse(trimmed, axis, v) && std::isfinite(v) &&
        (v != 0 || trimmed[0] == '0')) {
        value = v;
        // Once one coordinate has been entered, an emptied field means keep this one: its old
        // value stays and its bit is set. With nothing entered before, an empty field changes no
        // bit.
        P().entered_axes |= bit;
    } else if (trimmed.empty() && P().entered_axes != 0) {
        P().entered_axes |= bit;
    }
    posform_set_coord(value, gadget, axis);
}

// Returns 1 for a complete mask; otherwise it puts the cursor into the first missing field and
// returns 0. The three fields must be numbered in a row: mask 5 lacks east and opens first_field +
// 1.
int posform_show_axis_state(int mask, int first_field) {
    if ((mask & all_axes) == all_axes) return 1;
    if (!P().form) return 0;
    const int field = !(mask & axis_north)  ? first_field
                      : !(mask & axis_east) ? first_field + 1
                                            : first_field + 2;
    FIfield_edit_at(P().form, field, 0, 0, 0, 0, 0, 0);
    return 0;
}

// Stores the values without painting them. A refresh shows them in the display-set mode; in other
// modes compute_readouts overwrites them first.
void posform_set_move_readouts(const Vec3& north_east_elevation, double angle) {
    P().displayed_eye = north_east_elevation;
    P().view_bearing = angle;
}

double posform_angle_value() {
    return P().view_bearing;
}

void posform_clear_entered_axes() {
    P().entered_axes = 0;
}

int posform_entered_axes() {
    return P().entered_axes;
}

// Reads an angle and returns 1 if it lies in low to high, ends included. Otherwise value is
// unchanged and the field goes back to it.
int posform_get_angle(int gadget, const char* format, double& value, double low, double high) {
    const std::string text = posform_field_text(gadget);
    // Text without a number becomes NaN, which the finite test refuses.
    double v = base::parse_double_prefix(text).value_or(std::nan(""));
    int accepted = 0;
    if (std::isfinite(v) && v >= low && v <= high) {
        // Bearings are kept from 0 up: a typed -90 is stored and shown as 270.
        if ((gadget == G::view_bearing_field || gadget == G::track_bearing_field) && v < 0) v += 360;
        value = v;
        accepted = 1;
    }
    set_angle_field(gadget, format, value);
    return accepted;
}

std::string posform_field_text(int gadget) {
    std::string text;
    int select = 0, position = 0;
    if (P().form) FIfield_get_text(P().form, gadget, 0, 0, 256, text, select, position);
    return text;
}

// Unlike set_field this does not show the gadget.
void posform_set_field_text(int gadget, const std::string& text) {
    if (P().form) FIfield_set_text(P().form, gadget, 0, 0, text, 0);
}

void posform_show_mode(int m) {
    FI_form* f = P().form;
    if (!f) return;
    namespace S = posform_symbol;
    // A pick mode shares the symbol of the mode it belongs to.
    const int symbol = (m == motion_mode_encircle || m == motion_mode_encircle_pick) ? S::mode_encircle
                       : (m == motion_mode_dset || m == motion_mode_dset_pick)       ? S::mode_dset
                       : (m == motion_mode_spare32 || m == motion_mode_spare64)      ? S::mode_other
                                                                                     : S::mode_normal;
    FIgad_set_symbol(f, G::mode_button, symbol);
    FIgad_set_state(f, G::mode_button, 0);
    FIgad_show(f, G::mode_button);
    FIgad_set_symbol(f, G::point_button, m == motion_mode_dset ? S::dset_point : S::point_eye);
    FIgad_show(f, G::point_button);
}

// Changes the buttons' looks only; the track and radius choices in the motion state are left to
// the caller.
void posform_show_encircle_start() {
    FI_form* f = P().form;
    if (!f) return;
    FIgad_set_symbol(f, G::track_button, posform_symbol::track_first);
    FIgad_set_state(f, G::radius_toggle, 0);
    FIgad_set_symbol(f, G::radius_toggle, posform_symbol::radius);
}

// The point is in view order, so y goes to the north field and x to the east field.
void posform_show_encircle_point(const Vec3& point) {
    posform_set_coord(point.y, G::point_north, axis_north);
    posform_set_coord(point.x, G::point_east, axis_east);
    posform_set_coord(point.z, G::point_elevation, axis_elevation);
}

// Switching the panel off leaves the mode button as it is.
void posform_show_pick_panel(int on) {
    show(G::pick_group, on != 0);
    show(G::accept_point, on != 0);
    if (on) show(G::mode_button);
}

void posform_set_radius_slider(double value) {
    if (!P().form) return;
    FIgad_set_value(P().form, G::radius_slider, value);
    FIgad_show(P().form, G::radius_slider);
}

// The eye fields are written only while they are the ones on show, since writing would reveal
// them. They come straight from the main view, not from displayed_eye.
void posform_show_radius() {
    posform_set_coord(M().encircle_radius, G::radius_field, axis_plain);
    if (!M().encircle_show_radius) {
        const view_record& v = view_at(view_main);
        posform_set_coord(v.eye.y, G::eye_north, axis_north);
        posform_set_coord(v.eye.x, G::eye_east, axis_east);
        posform_set_coord(v.eye.z, G::eye_elevation, axis_elevation);
    }
}

void posform_show_track() {
    set_needle(G::track_bearing_needle, G::bearing_centre, motion_globals().track_bearing, false);
    show(G::track_bearing_needle);
    set_angle_field(G::track_bearing_field, " %5.1lf", motion_globals().track_bearing);
}

// An empty function hands the notices back to posform_callback.
void posform_set_temporary_notify(posform_notify_fn notify) {
    P().temporary = std::move(notify);
}

namespace {

/// The track's bearing and elevation fields and the step along the track; false for other gadgets.
bool track_or_step_gadget(int gadget) {
    auto& g = motion_globals();
    auto& hooks = motion_hook_table();
    switch (gadget) {
    case G::track_bearing_field:
        // The angle is written straight into the motion state, so the needle and the circle below
        // already use the new bearing.
        if (posform_get_angle(gadget, " %5.1lf", g.track_bearing, -359.9, 359.9)) {
            posform_show_track();
            if (encircle() && circle_track()) {
                encircle_eye_on_circle(g.track_bearing / degrees_per_radian);
                redraw_main(0);
            }
        }
        return true;
    case G::track_elevation_field:
        // The comma joins both calls into one statement, so the needle is moved and shown only for
        // an accepted angle.
        if (!encircle() && posform_get_angle(gadget, "% 6.1lf", g.track_elevation, -90, 90))
            set_needle(G::track_elevation_needle, G::elevation_centre, g.track_elevation, true),
                show(G::track_elevation_needle);
        return true;
    case G::step_button:
        // The direction toggle gives the step its sign: 15 going backward turns by -15.
        if (encircle())
            encircle_orbit(g.encircle_forward ? g.encircle_step : -g.encircle_step, 1);
        else if (mode() & motion_mode_dset) {
            if (hooks.dset_move_by_distance)
                hooks.dset_move_by_distance(g.step_value, g.track_bearing, g.track_elevation);
        } else
            motion_move_distance(g.step_value, g.track_bearing, g.track_elevation);
        return true;
    case G::step_field:
        posform_get_coord(gadget, g.step_value, axis_plain);
        return true;
    default:
        return false;
    }
}

/// The eye's coordinates, the view's cone, elevation and bearing, the motion mode, the point
/// and reference buttons; false for other gadgets.
bool eye_or_view_gadget(int gadget, double value) {
    auto& p = P();
    auto& g = motion_globals();
    auto& m = M();
    auto& hooks = motion_hook_table();
    switch (gadget) {
    case G::eye_north:
        posform_get_coord(gadget, p.displayed_eye.x, axis_north);
        return true;
    case G::eye_east:
        posform_get_coord(gadget, p.displayed_eye.y, axis_east);
        return true;
    case G::eye_elevation:
        posform_get_coord(gadget, p.displayed_eye.z, axis_elevation);
        return true;
    case G::mode_button:
        // The flag is cleared before each turn; if the cycle leaves it set, the mode is cycled
        // once more.
        do {
            m.mode_cycle_cancel = 0;
            motion_mode_cycle();
        } while (m.mode_cycle_cancel);
        return true;
    case G::cone_slider:
        set_cone_angle(value);
        // The release is taken out before the redraw.
        drop_pending_release();
        redraw_main(1);
        return true;
    case G::view_elevation_field:
        if (posform_get_angle(gadget, "% 6.1lf", p.view_elevation, -89.9, 89.9)) {
            // The accepted angle already stands in the state; the argument tells which dial it
            // came from, 0 for elevation and 1 for bearing.
            if (encircle())
                encircle_dial_move(0);
            else
                motion_set_elevation(p.view_elevation);
        }
        return true;
    case G::view_bearing_field:
        if (posform_get_angle(gadget, " %5.1lf", p.view_bearing, -359.9, 359.9)) {
            if (encircle())
                encircle_dial_move(1);
            else if (mode() & motion_mode_dset) {
                if (hooks.dset_move_set_angle) hooks.dset_move_set_angle();
            } else
                motion_set_bearing(p.view_bearing);
        }
        return true;
    case G::point_button:
        if (hooks.keyin_prompt_show) hooks.keyin_prompt_show(0);
        if (mode() & motion_mode_dset) {
            if (hooks.dset_move_pick_point) hooks.dset_move_pick_point();
        } else {
            pointer_track_3d();
        }
        return true;
    case G::reference_button:
        // Steps through 0, 1, 2 and back to 0. The colours and the message below read the
        // reference again, so they come after it.
        motion_set_direction_reference((g.direction_reference + 1) % 3);
        set_colours(encircle() ? colour_view_encircle : colour_view);
        reference_message();
        return true;
    default:
        return false;
    }
}

/// The encircle motion's radius, step, readout, direction and track gadgets; false for others.
bool encircle_gadget(int gadget, double value) {
    auto& p = P();
    auto& g = motion_globals();
    auto& m = M();
    auto& hooks = motion_hook_table();
    switch (gadget) {
    case G::radius_field:
        // The raw text is handed over; it is not parsed here.
        encircle_radius_entry(posform_field_text(gadget));
        return true;
    case G::radius_slider:
        encircle_scale_radius(value);
        drop_pending_release();
        redraw_main(3);
        return true;
    case G::encircle_step_field:
        posform_get_angle(gadget, "% 6.1lf", g.encircle_step, -359.9, 359.9);
        return true;
    case G::radius_toggle:
        m.encircle_show_radius = !m.encircle_show_radius;
        if (p.form)
            FIgad_set_symbol(p.form, gadget,
                             m.encircle_show_radius ? posform_symbol::radius
                                                    : posform_symbol::eye_coordinates);
        if (m.encircle_show_radius) {
            // One group is hidden before the other is shown, and its values are written last.
            show(G::eye_group, false);
            show(G::right_frame);
            show(G::radius_group);
            posform_show_radius();
        } else {
            show(G::radius_slider, false);
            show(G::radius_group, false);
            show(G::right_frame);
            show(G::eye_group);
            posform_refresh(0);
        }
        return true;
    case G::direction_toggle:
        g.encircle_forward = !g.encircle_forward;
        // The flag is 0 or 1 after the negation, so it serves as an offset from the backward
        // symbol.
        if (p.form) FIgad_set_symbol(p.form, gadget, posform_symbol::backward + g.encircle_forward);
        return true;
    case G::opposite_button:
        encircle_orbit(180, 1);
        return true;
    case G::track_button:
        // Goes round 0, 1, 2; the lock mode is one higher, so track 2 is followed by track 0 with
        // lock mode 1.
        m.encircle_track = (m.encircle_track + 1) % 3;
        motion_set_axis_lock_mode(m.encircle_track + 1);
        if (p.form) FIgad_set_symbol(p.form, gadget, posform_symbol::track_first + m.encircle_track);
        // Runs after the new track is stored and before its bearing is shown.
        encircle_track_setup();
        if (circle_track()) {
            posform_show_track();
            show(G::track_bearing_field);
            show(G::top_text);
        } else {
            show(G::track_bearing_needle, false);
            show(G::track_bearing_field, false);
            show(G::top_text, false);
        }
        if (hooks.view_overlays_update) hooks.view_overlays_update(1);
        return true;
    default:
        return false;
    }
}

/// The display-set move's start button and plane list; false for other gadgets.
bool dset_gadget(int gadget) {
    auto& hooks = motion_hook_table();
    switch (gadget) {
    case G::dset_start:
        if (hooks.dset_move_start) hooks.dset_move_start(1);
        return true;
    case G::dset_plane_list:
        if (hooks.dset_move_select_angle) hooks.dset_move_select_angle();
        return true;
    default:
        return false;
    }
}

} // namespace

// Each group returns true for a gadget of its own, so the chain stops at the first that knows it.
void posform_callback(int gadget, double value) {
    if (!track_or_step_gadget(gadget) && !eye_or_view_gadget(gadget, value) &&
        !encircle_gadget(gadget, value))
        dset_gadget(gadget);
    auto& p = P();
    // Checked after every notice, not just those of the eye fields. A partial entry puts the
    // cursor into the next missing coordinate; a complete one moves the eye.
    if (p.entered_axes != 0 && posform_show_axis_state(p.entered_axes, G::eye_north)) use_typed_eye();
}
