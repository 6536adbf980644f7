// A small program on the window layer, for trying the frame by hand and for the end-to-end test.
//
// It opens the frame with a menu bar, the message strip with a key-in prompt, three views and, on a
// right click in a view (or the key-in "popup"), save-under pop-up menus. Key-ins are echoed on
// standard output as "keyin: <text>", so a driver can check them; "exit" or closing the frame asks
// before it ends.
#include <array>
#include <cstdio>
#include <string>

#include "platform/dialogs.hpp"
#include "platform/menus.hpp"
#include "platform/screen.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/frame.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/popups.hpp"
#include "winsys/pump.hpp"
#include "winsys/timers.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace {

using namespace winsys;

// The same mask is used to enable the kinds and to wait for them, and demo_main has one draining
// loop for each kind listed. A kind added here needs a loop there too.
constexpr std::uint32_t demo_kinds =
    EV_KEY | EV_BUTTON | EV_REPAINT | EV_GONE | EV_KEYIN | EV_ICONIC | EV_TIMER | EV_COMMAND;
constexpr int billboard_ticks = 90;

// These values come back through Take_command_event and are switched on in run_command together
// with command_close_request, so they must stay distinct from it and from each other.
enum MenuId : int {
    menu_open = 101,
    menu_exit = 102,
    menu_shaded = 201,
    menu_wireframe = 202,
    menu_fit = 203,
    menu_help = 401,
    menu_about = 402,
};

// Each popup row is closed by its own popup_end row. The last member is true just on the two rows
// whose tick run_command moves with check_menu_item.
const platform::MenuEntry menu_table[] = {
    {platform::MenuRow::popup, 0, "&File", "", false},
    {platform::MenuRow::item, menu_open, "&Open...", "Ctrl+O", false},
    {platform::MenuRow::separator, 0, "", "", false},
    {platform::MenuRow::item, menu_exit, "E&xit", "Ctrl+Q", false},
    {platform::MenuRow::popup_end, 0, "", "", false},
    {platform::MenuRow::popup, 0, "&View", "", false},
    {platform::MenuRow::item, menu_shaded, "&Shaded", "", true},
    {platform::MenuRow::item, menu_wireframe, "&Wireframe", "", true},
    {platform::MenuRow::separator, 0, "", "", false},
    {platform::MenuRow::item, menu_fit, "&Fit all views", "Ctrl+F", false},
    {platform::MenuRow::popup_end, 0, "", "", false},
    {platform::MenuRow::popup, 0, "&Help", "", false},
    {platform::MenuRow::item, menu_help, "&Contents", "", false},
    {platform::MenuRow::separator, 0, "", "", false},
    {platform::MenuRow::item, menu_about, "&About Panoscope...", "", false},
    {platform::MenuRow::popup_end, 0, "", "", false},
};

const char* const popup_items[] = {"Fit", "Zoom in", "Zoom out", "Centre", "Window area"};

// The window number stays -1 until open_views fills it in, and view_of finds a view by that
// number. The background has no default, so each initialiser has to supply one.
struct View {
    const char* title;
    int window = -1;
    bool perspective = false;
    std::uint32_t background;
};

struct Demo {
    std::array<View, 3> views = {{{"Main view", -1, true, 0x00402818},
                                  {"Plan", -1, false, 0x00303030},
                                  {"Elevation", -1, false, 0x00303030}}};
    int font = -1;
    // Raised only after a pop-up has really opened, so close_popups can make exactly one close
    // call for each.
    int popups_open = 0;
    bool shaded = true;
    // The window layer is handed this buffer, and run_keyin's string_view points straight into it,
    // so it has to live as long as the event loop.
    char keyin[80] = {};
    std::uint8_t keys[80] = {};
};

// The function-local static is built on the first call and never moves, which keeps the buffers
// registered in demo_main and the pointers from view_of valid.
Demo& demo() {
    static Demo state;
    return state;
}

void rgb(int window, std::uint32_t colour) {
    Set_fg_colour(window, 0, colour);
}

void text(int window, int x, int y, std::string_view s, std::uint32_t colour) {
    auto& d = demo();
    rgb(window, colour);
    // With no font loaded the number is negative, and the text is drawn straight into the window's
    // pixels instead. That path has to mark its area dirty itself; the rectangle ends at w - 1 and
    // y + 17, while the dirty area is given one past, as w and y + 18.
    if (d.font >= 0) {
        Draw_string(window, d.font, x, y, s);
        return;
    }
    int w = 0, h = 0;
    auto pixels = window_pixels(window, w, h);
    platform::draw_caption_text(pixels, w, h, {x, y, w - 1, y + 17}, s, colour, 14, false, false);
    window_mark_dirty(window, x, y, w, y + 18);
}

void line(int window, int x1, int y1, int x2, int y2) {
    Move_pen(window, x1, y1);
    Draw_line_to(window, x2, y2);
}

/// A view: its background, a grid and a wire box seen in the view's own way.
void draw_view(const View& v) {
    int x1, y1, x2, y2;
    // A view whose area can't be queried is skipped, so a repaint for it draws nothing.
    if (Query_window_area(v.window, x1, y1, x2, y2) != 0) return;
    // The corners are inclusive, hence the + 1: 8 to 407 is 400 wide. Drawing below uses
    // coordinates from 0 inside the window.
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    Set_colour_mode(v.window, 2);
    rgb(v.window, v.background);
    Fill_rect(v.window, 0, 0, w - 1, h - 1);
    rgb(v.window, 0x00505050);
    for (int x = 0; x < w; x += 40)
        line(v.window, x, 0, x, h);
    for (int y = 0; y < h; y += 40)
        line(v.window, 0, y, w, y);
    // For a 400 by 300 view the centre is 200,150 and s is 75, so the shape spans 125 to 275
    // across and 75 to 225 down. Using the smaller side keeps it inside a narrow view.
    const int cx = w / 2, cy = h / 2, s = std::min(w, h) / 4;
    rgb(v.window, demo().shaded ? 0x0000C0FF : 0x00FFFFFF);
    Set_line_weight(v.window, 1);
    if (v.perspective) {
        const int d = s / 2;
        const int fx[4] = {cx - s, cx + s, cx + s, cx - s}, fy[4] = {cy - s, cy - s, cy + s, cy + s};
        // Each pass draws a front edge, the matching back edge shifted by d right and up, and the
        // line joining them, giving the box's 12 edges. The % 4 takes the last corner back to the
        // first.
        for (int i = 0; i < 4; ++i) {
            line(v.window, fx[i], fy[i], fx[(i + 1) % 4], fy[(i + 1) % 4]);
            line(v.window, fx[i] + d, fy[i] - d, fx[(i + 1) % 4] + d, fy[(i + 1) % 4] - d);
            line(v.window, fx[i], fy[i], fx[i] + d, fy[i] - d);
        }
    } else {
        line(v.window, cx - s, cy - s, cx + s, cy - s);
        line(v.window, cx + s, cy - s, cx + s, cy + s);
        line(v.window, cx + s, cy + s, cx - s, cy + s);
        line(v.window, cx - s, cy + s, cx - s, cy - s);
    }
    // The grid loops set no line weight of their own, so it is put back to 0 for the next draw.
    Set_line_weight(v.window, 0);
    text(v.window, 8, h - 24, v.perspective ? "Perspective" : "Parallel", 0x00C0C0C0);
}

// The first view takes three fifths of the width and the other two share the right column. With
// right at 999, split is 599 and the right column starts at 613. The strip height is taken off the
// bottom so the views end above the message strip.
void open_views() {
    auto& d = demo();
    const int top = 4, gap = 10;
    const int right = screen_max_x() - 6;
    const int bottom = platform::canvas_height() - strip_height() - 8;
    const int split = right * 3 / 5;
    const int mid = top + (bottom - top) / 2;
    const int boxes[3][4] = {{8, top + 15, split, bottom},
                             {split + gap + 4, top + 15, right, mid - gap},
                             {split + gap + 4, mid + 15, right, bottom}};
    for (int i = 0; i < 3; ++i) {
        View& v = d.views[std::size_t(i)];
        // The window number has to be in v.window before the reveal and the first draw, which both
        // use it.
        Open_caption_window(0, v.title, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], v.window);
        Reveal_window(v.window);
        draw_view(v);
    }
}

// Returns null for a window that isn't one of the views; callers use that to ignore its events.
View* view_of(int window) {
    for (auto& v : demo().views)
        if (v.window == window) return &v;
    return nullptr;
}

void open_popup_menu(int x, int y) {
    auto& d = demo();
    int zero = 0;
    Enter_menu_mode(0, 24, zero);
    // Five items of 22 pixels plus 8 give a height of 118. Row i is written at 6 + 22 * i, so the
    // last starts at 94.
    const int w = 150, h = int(std::size(popup_items)) * 22 + 8;
    if (Open_save_under_popup(0, x, y, x + w - 1, y + h - 1) != 0) return;
    ++d.popups_open;
    Set_colour_mode(0, 2);
    rgb(0, 0x00E0E0E0);
    Fill_rect(0, 0, 0, w - 1, h - 1);
    rgb(0, 0x00606060);
    // Dark lines at the bottom and right, then light ones at the top and left, make the panel look
    // raised.
    line(0, 0, h - 1, w - 1, h - 1);
    line(0, w - 1, 0, w - 1, h - 1);
    rgb(0, 0x00FFFFFF);
    line(0, 0, 0, w - 1, 0);
    line(0, 0, 0, 0, h - 1);
    for (int i = 0; i < int(std::size(popup_items)); ++i)
        text(0, 12, 6 + i * 22, popup_items[i], 0x00000000);
}

// Closes the whole stack, one call per open pop-up, then leaves menu mode. The key-in "close" may
// call it with none open; the loop then does nothing.
void close_popups() {
    auto& d = demo();
    while (d.popups_open > 0) {
        Close_save_under_popup(0);
        --d.popups_open;
    }
    Leave_menu_mode(0);
}

bool confirm_exit() {
    return platform::message_box(platform::BoxKind::question, platform::BoxButtons::yes_no, "NOTE",
                                 "Exit Panoscope?") == platform::Answer::yes;
}

void prompt() {
    Begin_keyin_prompt(4, justify_left, "Key-in:");
}

/// One key-in line; false ends the program.
bool run_keyin(std::string_view line) {
    // A string_view need not end in a null, so the length is passed to printf explicitly.
    std::printf("keyin: %.*s\n", int(line.size()), line.data());
    // Standard output is usually fully buffered when piped, so without the flush a driver could
    // wait for a line that hasn't been sent.
    std::fflush(stdout);
    Set_field_text(2, justify_left, std::string("Last key-in: ") + std::string(line));
    // The result is inverted: answering yes gives true from confirm_exit and so false here, which
    // ends the program.
    if (line == "exit") return !confirm_exit();
    if (line == "popup") {
        // The two overlap on purpose of their positions: the first covers 200 to 349 across and
        // 150 to 267 down, and the second starts at 300,220 on top of it.
        open_popup_menu(200, 150);
        open_popup_menu(300, 220);
    }
    if (line == "close") close_popups();
    if (line == "where") {
        for (const auto& v : demo().views) {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0, iconic = 0;
            Query_window_area(v.window, x1, y1, x2, y2);
            Query_iconic(v.window, iconic);
            std::printf("area %d: %d %d %d %d iconic %d\n", v.window, x1, y1, x2, y2, iconic);
        }
        std::printf("canvas: %d %d strip %d\n", platform::canvas_width(), platform::canvas_height(),
                    strip_height());
        std::fflush(stdout);
    }
    if (line == "about") Show_about_box();
    return true;
}

/// A menu choice or the close request; false ends the program.
bool run_command(std::int32_t value) {
    auto& d = demo();
    switch (value) {
    // The frame's close request arrives as a command like the menu choices, so both ways out ask
    // the same question.
    case command_close_request:
    case menu_exit:
        return !confirm_exit();
    case menu_about:
        Show_about_box();
        break;
    case menu_help:
        Show_help_contents();
        break;
    case menu_shaded:
    case menu_wireframe:
        d.shaded = value == menu_shaded;
        platform::check_menu_item(menu_shaded, d.shaded);
        platform::check_menu_item(menu_wireframe, !d.shaded);
        // draw_view picks the box colour from d.shaded, so the views are redrawn after the flag
        // changes.
        for (auto& v : d.views)
            draw_view(v);
        break;
    case menu_fit:
        Set_field_text(2, justify_left, "Fit all views");
        break;
    default:
        break;
    }
    return true;
}

void handle_button(const ButtonEvent& b) {
    auto& d = demo();
    // While pop-ups are open, a button event only closes them and goes no further, so a right
    // click then doesn't open a new one.
    if (d.popups_open > 0) {
        close_popups();
        Set_field_text(2, justify_left, "Pop-up closed");
        return;
    }
    if (b.button == 2 && b.window != 0 && view_of(b.window)) {
        int x1, y1, x2, y2;
        Query_window_area(b.window, x1, y1, x2, y2);
        // Turns the position inside the view into one for the pop-up by adding the view's corner
        // and taking off the scroll: corner 8, click 100 and scroll 30 give 78.
        open_popup_menu(x1 + b.x - virtual_screen().scroll_x, y1 + b.y - virtual_screen().scroll_y);
    }
}

int demo_main(int, char**) {
    if (Open_frame_window() != 0) {
        std::fprintf(stderr, "winsys_demo: the frame could not be opened\n");
        return 1;
    }
    auto& d = demo();
    Enable_event_kinds(demo_kinds);
    Set_key_buffer(d.keys, sizeof d.keys);
    Set_keyin_buffer(d.keyin, sizeof d.keyin);
    platform::build_menu_bar(menu_table);
    platform::check_menu_item(menu_shaded, true);
    Set_help_file(1, frame_state().program_directory, "pns.hlp");
    // Loaded before open_views, because the first draw of each view already writes its label with
    // d.font.
    Load_font_family("swiss742b", 14, d.font);
    int billboard_timer = -1;
    Arm_timer(billboard_ticks, 0, billboard_timer);

    Set_field_count(4);
    Set_field_text(1, justify_left, "Panoscope 3.6.beta.2");
    Set_field_text(2, justify_left, "Ready");
    Set_field_text(3, justify_left, "Left: select   Middle: show   Right: menu");
    open_views();
    prompt();

    // Each round waits once, then empties every queue in turn until its Take call returns nonzero.
    // Ending the program returns at once and leaves the remaining events untaken.
    for (;;) {
        std::uint32_t pending = 0;
        Await_event_kinds(demo_kinds, pending);
        std::int32_t value = 0;
        while (Take_command_event(value) == 0)
            if (!run_command(value)) return 0;
        while (Take_timer_event(value) == 0)
            if (value == billboard_timer) Close_billboard();
        RepaintEvent r;
        // Repaints for windows that aren't views are taken and dropped without being printed.
        while (Take_repaint_event(r) == 0)
            if (View* v = view_of(r.window)) {
                std::printf("repaint: %d flags %#x\n", r.window, unsigned(r.flags));
                std::fflush(stdout);
                draw_view(*v);
            }
        std::int32_t length = 0;
        while (Take_keyin_event(length) == 0) {
            // The line is read from d.keyin in full before prompt() starts the next key-in.
            if (!run_keyin(std::string_view(d.keyin, std::size_t(length)))) return 0;
            prompt();
        }
        ButtonEvent b;
        while (Take_button_event(b) == 0)
            handle_button(b);
        int count = 0;
        // Key events are taken and dropped; the demo acts on whole key-in lines instead.
        while (Take_key_event(count) == 0) {
        }
        IconicEvent ic;
        while (Take_iconic_event(ic) == 0) {
            std::printf("iconic: %d %d\n", ic.window, ic.iconic);
            std::fflush(stdout);
        }
        std::int32_t gone = 0;
        while (Take_gone_event(gone) == 0) {
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    resources::install_embedded_resources();
    // run_program is given no entry function, so the callback has to be set before it is called.
    app_callbacks().app_main = demo_main;
    return run_program(argc, argv);
}
