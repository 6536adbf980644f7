/*
 * Changes drawing settings of the main view and of the renderer, then has the result drawn. A
 * typed setting shows its present value, reads a number through ask_number, stores it and redraws;
 * a refused answer leaves the setting as it was. The hooks, the full-screen flag and the spare
 * full-screen record share one state object, and an unset redraw or overlay hook falls back to a
 * built-in update. Entering full screen points the view table's main entry at the spare record and
 * leaving copies that record back, so code must choose between main_view and normal_main_view.
 * Key-in commands return 0 and their menu forms return 1.
 */
#include "pn/views/display_settings.hpp"

#include <cmath>
#include <numbers>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "platform/menus.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/buttons.hpp"
#include "winsys/colours.hpp"
#include "winsys/pen.hpp"
#include "winsys/rgb.hpp"
#include "winsys/windows.hpp"

namespace {

/// Field of the current value, and field of the request.
constexpr int value_field = pn::field_prompt;
constexpr int request_field = pn::field_legend;
/// Crossing events a view window reports.
constexpr int view_crossing_mask = 0x8006;
/// Planes a full-screen window draws.
constexpr std::uint32_t all_planes = 0xffffff;
/// Buttons as the window layer reports them: the data button and the reset button.
constexpr int data_button = 1;
constexpr int reset_button = 2;
/// The depth the window layer's colour conversion is rebuilt for.
constexpr int rgb_table_planes = 24;

// While full_screen is set, the view table holds a pointer to full_screen_view, so this object
// must stay at one address and the record must not be replaced before the table entry is put back.
struct display_settings_state {
    display_settings_hooks hooks;
    bool full_screen = false;
    view_record full_screen_view;
};

// Built on first use, so hooks can be set from other start-up code whatever the order of
// initialisation.
display_settings_state& state() {
    static display_settings_state s;
    return s;
}

void say(int field, const std::string& text) {
    pn::msg_field_set(field, winsys::justify_left, text);
}

std::string tr(std::string_view text) {
    return std::string(pn::translate(text));
}

// Asks view_at on every call instead of keeping a reference, because the record behind the main
// view changes when full screen starts or ends.
view_record& main_view() {
    return view_at(view_main);
}

void redraw(view_record& view) {
    const auto& hooks = state().hooks;
    if (hooks.redraw)
        hooks.redraw(view);
    else
        view_update(view);
}

void overlays_update() {
    if (state().hooks.overlays_update)
        state().hooks.overlays_update();
    else
        views_overlays_update(0);
}

/// A typed number within [low, high], read as the C library's "%lf" reads it; nullopt otherwise.
std::optional<double> ask_number(const std::string& prompt, double low, double high) {
    // With no hook the caller sees the same result as for an empty answer, so the setting stays
    // unchanged.
    const auto& get = state().hooks.get_text;
    if (!get) return std::nullopt;
    const std::optional<std::string> text = get(prompt);
    if (!text || text->empty()) return std::nullopt;
    // Only the front of the text has to be a number: "50x" counts as 50.
    const std::optional<double> value = base::parse_double_prefix(*text);
    // The range test is negated as a whole so that a NaN, which fails both comparisons, is refused
    // too. Both limits are allowed values.
    if (!value || !(*value >= low && *value <= high)) return std::nullopt;
    return value;
}

// About 57.3: multiplying by it turns radians into degrees, dividing by it turns degrees into
// radians.
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

} // namespace

void set_display_settings_hooks(display_settings_hooks hooks) {
    // The whole table is replaced, so an entry left unset in the new one loses its earlier
    // function.
    state().hooks = std::move(hooks);
}

display_settings_hooks& display_settings_hooks_table() {
    // This is the live table, which lets a caller change one entry and leave the others in place.
    return state().hooks;
}

void redraw_view(view_record& view) {
    redraw(view);
}

// ---- shading and quality ----------------------------------------------------------------------

int toggle_shade(int) {
    view_record& view = main_view();
    view.view_flags ^= view_display::shaded;
    // Has to follow the flip, as it passes on the new state: non-zero when the view has just
    // become shaded.
    stereo_display_set(view.view_flags & view_display::shaded);
    redraw(main_view());
    return 0;
}

int cmd_wireframe(double) {
    toggle_shade(0);
    return 1;
}

int ugly(int) {
    view_record& view = main_view();
    // At the coarsest level nothing changes, so the redraw is saved. From 0, three calls reach 3
    // and a fourth does nothing.
    if (view.display_quality >= display_quality_max) return 0;
    ++view.display_quality;
    redraw(main_view());
    return 0;
}

int ugly_off(int) {
    view_record& view = main_view();
    if (view.display_quality == 0) return 0;
    view.display_quality = 0;
    redraw(main_view());
    return 0;
}

// ---- typed settings ---------------------------------------------------------------------------

int ambient(int) {
    say(request_field, tr("Enter percent ambient light level (0 - 100) "));
    // The view stores a fraction while the user sees percent: 0.25 is shown as 25.0, and a typed
    // 40 is stored as 0.4.
    say(value_field, base::format("Current level = %5.1lf %%", main_view().ambient * 100));
    if (const auto value = ask_number("level>", 0, 100)) {
        say(value_field, base::format("New ambient level angle = %5.lf %%", *value));
        main_view().ambient = *value / 100;
        overlays_update();
        redraw(main_view());
    }
    // Runs for accepted and refused answers alike, so the prompt never stays behind; the value
    // field keeps its last text.
    say(request_field, " ");
    return 0;
}

int bright(int) {
    say(request_field, tr("Enter brightness light level"));
    say(value_field, base::format("Current level = %5.1lf", main_view().brightness));
    if (const auto value = ask_number("level>", 0, 10)) {
        say(value_field, base::format("New brightness level = %5.1lf", *value));
        // Unlike the ambient level, brightness is stored just as typed.
        main_view().brightness = *value;
        overlays_update();
        redraw(main_view());
    }
    say(request_field, " ");
    return 0;
}

double light_angle_degrees(double cosine, double sine) {
    // The signs of both arguments choose the quadrant, so the full range from -180 to 180 comes
    // back: cosine 0 and sine 1 give 90, cosine -1 and sine 0 give 180. The pair need not have
    // length 1.
    return std::atan2(sine, cosine) * degrees_per_radian;
}

int lightdir(int) {
    // A reference to the global values, held as cosine and sine of the horizontal angle, then
    // cosine and sine of the vertical one.
    auto& sun = camera_globals().sun_angles;
    say(value_field, base::format("Current angle = %5.1lf horiz, %5.1lf vert",
                                  light_angle_degrees(sun[0], sun[1]), light_angle_degrees(sun[2], sun[3])));
    say(request_field, tr("Enter horiz light angle in degrees (-180 - +180)"));
    if (const auto horizontal = ask_number("angle>", -180, 180)) {
        say(value_field, base::format("New horiz angle = %5.1lf", *horizontal));
        // A typed 90 becomes about 1.571 radians, stored as a cosine near 0 and a sine of 1.
        const double h = *horizontal / degrees_per_radian;
        sun[0] = float(std::cos(h)), sun[1] = float(std::sin(h));
        say(request_field, tr("Enter vert light angle in degrees (-180 - +180)"));
        // Asked only once the horizontal angle is accepted. If this answer is refused, the new
        // horizontal angle stays and the views are still updated below.
        if (const auto vertical = ask_number("angle>", -180, 180)) {
            say(value_field, base::format("New vert angle = %5.1lf", *vertical));
            const double v = *vertical / degrees_per_radian;
            sun[2] = float(std::cos(v)), sun[3] = float(std::sin(v));
        }
        overlays_update();
        redraw(main_view());
    }
    say(request_field, " ");
    return 0;
}

void gamma_set(double gamma) {
    // The new value is stored first, ahead of the tables, ramp and colours that are rebuilt to
    // follow it.
    pn::set_display_gamma(gamma);
    // The depth is capped: a 32-plane screen asks for 24, an 8-plane screen for 8.
    winsys::RGB_init(0, std::min(winsys::screen_planes(), rgb_table_planes));
    gamma_ramp_load();
    pn::init_base_colors();
}

int gamma_keyin(int) {
    say(request_field, tr("Enter gamma value (0.1 - 10.0) "));
    say(value_field, base::format("Current level = %5.2lf", pn::display_gamma()));
    if (const auto value = ask_number("level>", 0.1, 10.0)) {
        say(value_field, base::format("New gamma value = %5.2f", *value));
        gamma_set(*value);
    }
    say(request_field, " ");
    return 0;
}

// ---- switches ---------------------------------------------------------------------------------

int dbupdate(int) {
    int& on = render_frame().double_buffered;
    // Negation leaves exactly 0 or 1 whatever non-zero value was there before.
    on = !on;
    say(value_field, base::format("%s %s", tr("Double Buffered Display Set to"), tr(on ? "ON" : "OFF")));
    return 0;
}

int cmd_double_buffered(double) {
    dbupdate(0);
    return 1;
}

int cmd_textures(double) {
    // This switch is shared through the tessellation settings and is not a field of one view.
    auto& textures = tessellation_globals().texture_display;
    textures = !textures;
    redraw(main_view());
    return 1;
}

// ---- objects drawn first ----------------------------------------------------------------------

namespace {

// Compares with the windows the view records hold now, so presses in other windows can be told
// apart.
bool is_view_window(int window) {
    for (int n = 0; n < view_count(); ++n)
        if (view_at(n).window == window) return true;
    return false;
}

void highlight_first(bool shown) {
    if (state().hooks.display_first_highlight) state().hooks.display_first_highlight(shown);
}

/// Picks objects until the reset button; counter numbers the next object, highlighted tells whether
/// the list is shown highlighted now.
void pick_first_objects(int counter, bool highlighted) {
    const auto& hooks = state().hooks;
    while (true) {
        say(value_field, base::format(tr("Enter object %d to display"), counter));
        say(request_field, tr("Left button to locate, Right button to exit"));
        std::uint32_t kind = 0;
        // A non-zero result means no button event came, and the picking ends.
        if (pn::input_wait_one(winsys::EV_BUTTON, kind) != 0) return;
        winsys::ButtonEvent press;
        // If the event cannot be taken, the prompts are shown again and the wait restarts.
        if (winsys::Take_button_event(press) != 0) continue;
        // Taken off before the button is looked at, so leaving with the reset button leaves no
        // highlight behind.
        if (highlighted) highlight_first(false), highlighted = false;
        if (press.button == reset_button) return;
        if (press.button != data_button) continue;
        if (is_view_window(press.window)) {
            say(request_field, " ");
            // Only a result of 2 moves the number on. After "object 1" is added the prompt asks
            // for object 2, and it keeps asking for 2 while picks find nothing or something
            // already listed.
            if (hooks.display_first_pick && hooks.display_first_pick(press) == 2) ++counter;
        }
        // Shown again after the pick, so that a newly added object is highlighted with the rest.
        highlight_first(true);
        highlighted = true;
    }
}

} // namespace

int set_display_first(int) {
    const auto& hooks = state().hooks;
    // There is no return between here and the matching call near the end, so the menu bar comes
    // back on every path, cancelling included.
    platform::enable_menu_bar(false);
    int counter = 1;
    bool go_on = true, highlighted = false;
    if (hooks.display_first_exists && hooks.display_first_exists()) {
        highlight_first(true);
        // The toggle shows its first text while on: "Yes", the default, clears the list.
        const int answer = pn::msg_popup_ask("Set Display List", " List already exists.",
                                             " Clear list before adding element?", std::nullopt, "Yes", "No",
                                             pn::answer_yes, true, -1, 0);
        // The highlight stays only when the list is kept and added to; pick_first_objects is then
        // told about it and removes it at the first press.
        if (answer != pn::answer_no)
            highlight_first(false);
        else
            highlighted = true;
        if (answer == pn::answer_cancel) {
            go_on = false;
        } else if (answer == pn::answer_yes) {
            if (hooks.display_first_clear) hooks.display_first_clear();
        } else {
            // Numbering goes on after the kept elements: with 3 in the list, the next prompt asks
            // for object 4.
            counter = 1 + (hooks.display_first_elements ? hooks.display_first_elements() : 0);
        }
    } else if (hooks.display_first_clear) {
        hooks.display_first_clear();
    }
    if (go_on) {
        // The key-in keys are off only while objects are being picked, and must be turned on again
        // afterwards.
        pn::keyin_keys_off();
        pick_first_objects(counter, highlighted);
        pn::keyin_keys_on();
    }
    platform::enable_menu_bar(true);
    say(value_field, " ");
    say(request_field, " ");
    return 0;
}

int cmd_display_first(double) {
    set_display_first(0);
    return 1;
}

// ---- refreshing -------------------------------------------------------------------------------

int cmd_refresh_window(double) {
    say(request_field, tr("Select window to refresh"));
    std::uint32_t kind = 0;
    winsys::ButtonEvent press;
    // The order matters: an event is taken only after the wait succeeds, and the button is read
    // only once the event has been filled in.
    if (pn::input_wait_one(winsys::EV_BUTTON, kind) == 0 && winsys::Take_button_event(press) == 0 &&
        press.button == data_button) {
        bool view = false;
        for (int n = 0; n < view_count(); ++n) {
            if (view_at(n).window == press.window) {
                redraw(view_at(n));
                view = true;
                break;
            }
        }
        // A window that belongs to no view is left to the window layer.
        if (!view && state().hooks.invalidate_window) state().hooks.invalidate_window(press.window);
    }
    say(request_field, " ");
    return 1;
}

int cmd_refresh_all(double) {
    const auto& hooks = state().hooks;
    if (hooks.invalidate_window) {
        if (const int text_window = pn::textwin_window(); text_window > 0)
            hooks.invalidate_window(text_window);
        if (hooks.position_form_window && hooks.position_form_window() >= 0)
            hooks.invalidate_window(hooks.position_form_window());
    }
    for (int n = 0; n < view_count(); ++n)
        redraw(view_at(n));
    return 1;
}

// ---- full screen ------------------------------------------------------------------------------

namespace {

// Reads the records array and not the table, so it finds the normal record even while the table
// points at the spare one.
view_record& normal_main_view() {
    return view_tables().records[view_main];
}

void full_screen_enter() {
    display_settings_state& s = state();
    view_record& normal = normal_main_view();
    // Copying the whole record makes full screen start with the same eye, target and display
    // flags.
    s.full_screen_view = normal;
    view_record& full = s.full_screen_view;
    int window = -1;
    // The table has not been touched yet, so a failed opening leaves the normal view in use.
    if (winsys::Open_full_screen_window(normal.screen, window) != 0) return;
    view_tables().table[view_main] = &full;
    full.window = window;
    int mode = 0;
    winsys::Query_colour_mode(normal.window, mode);
    winsys::Set_colour_mode(window, mode);
    winsys::Set_button_masks(window, 0);
    winsys::Reveal_window(window);
    winsys::Set_plane_mask(window, 0, all_planes);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    winsys::Query_window_area(window, x1, y1, x2, y2);
    // The corners are inclusive: 0 to 1919 is a width of 1920.
    const int width = x2 - x1 + 1, height = y2 - y1 + 1;
    // Keeps the ratio of screen_dist to width, so the view spans the same horizontal extent: 500
    // at width 800 becomes 1000 at width 1600.
    if (normal.width > 0) full.screen_dist *= double(width) / normal.width;
    full.width = width, full.height = height;
    full.win_x = x1, full.win_y = y1;
    // The copied contexts belong to the normal window. They are dropped from the copy so that
    // view_gl_create fills in this window's own and leaving deletes only those.
    full.gl_contexts = {};
    render_frame().clear_colour_set = 0;
    view_gl_create(full);
    s.full_screen = true;
    redraw(full);
}

void full_screen_leave() {
    display_settings_state& s = state();
    view_record& normal = normal_main_view();
    view_record& full = s.full_screen_view;
    s.full_screen = false;
    // The contexts go while their window still exists.
    view_gl_delete(full);
    winsys::Close_window(full.window);
    // The fields tied to the window are taken back from the normal record; everything else keeps
    // what was changed during full screen and is copied back with the record.
    full.window = normal.window;
    full.win_x = normal.win_x, full.win_y = normal.win_y;
    // Undoes the scaling done on entry, and must come before full.width is overwritten: 1000 at
    // width 1600 returns to 500 at width 800.
    if (full.width > 0) full.screen_dist *= double(normal.width) / full.width;
    full.width = normal.width, full.height = normal.height;
    full.gl_contexts = normal.gl_contexts;
    normal = full;
    view_tables().table[view_main] = &normal;
    const auto& refresh = s.hooks.update_on_refresh;
    // When refresh events will redraw the views, drawing here would do the work twice. Without the
    // hook the views are drawn at once.
    if (!(refresh && refresh()))
        for (int n = 0; n < view_count(); ++n)
            redraw(view_at(n));
}

} // namespace

int cmd_full_screen(double) {
    if (state().full_screen)
        full_screen_leave();
    else
        full_screen_enter();
    // Comes after the switch so that it reaches whichever window the main view now uses.
    winsys::Set_crossing_mask(main_view().window, view_crossing_mask);
    return 1;
}

bool full_screen_on() {
    return state().full_screen;
}

int main_view_window() {
    return normal_main_view().window;
}

void reset_display_settings() {
    display_settings_state& s = state();
    // The table must stop pointing at the spare record before the state holding it is reset.
    if (s.full_screen) view_tables().table[view_main] = &normal_main_view();
    s = display_settings_state{};
}
