// Developer key-ins: timing of the main view's redraw and the range debugger, inert until
// "kvqt on"; and the redraw of one tile of a view while an image is rendered in tiles.
//
// Times are counted in ticks of 1/60 s from the program's clock; the process clock gives the CPU
// time. Reports of one timed redraw go to standard error, the per-redraw report to status output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pn/shapes/view_record.hpp"

struct display_object;

/// The switches and the running timing.
struct debug_keyin_state {
    bool debug_keyins_on = false;
    bool update_timing = false;
    bool timing_running = false;
    std::uint64_t start_tick = 0;
    double start_cpu_seconds = 0;
    std::uint64_t update_start_tick = 0;
};

debug_keyin_state& debug_keyins();
void reset_debug_keyins();

/// What the range debugger needs of locating: a located object at a window point of a view (objects
/// and annotations, not whole elements), or null; and switching the highlight off in every view.
struct range_debug_hooks {
    std::function<display_object*(view_record& view, int x, int y)> locate_object;
    std::function<void()> highlight_end_all;
};
range_debug_hooks& range_debug_hooks_table();

/// Key-in handlers; each returns 1.
int kvqt_on(int);
int kvqt_off(int);
int timing_on(int);
int timing_off(int);
int time_update(int);
int range_debug(int);

/// The renderer's calls around a full redraw of the main view while update timing is on.
void update_timer_start();
void update_timer_report();

/// Timing of one operation, reported to standard error.
void timing_begin(const char* name);
void timing_report(const char* name);
void timing_end(const char* name);

/// The ticks of 1/60 s since the clock's start, rounded.
std::uint64_t tick_now();

/// Runs the range debugger: left clicks in a view show the stored range of the located object, a
/// right click ends it. Returns 0.
int range_debug_start();
void range_debug_loop(const std::string& title, int flag);

/// The tile being rendered: its box from the top (x1, y1, x2, y2, inclusive), the whole image's
/// height, and the width and height of the part of the tile inside the image.
struct tile_box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int image_height = 0;
    int inside_width = 0, inside_height = 0;
};
/// What redrawing a tile does: up to two black fills outside the image, then the drawn box.
struct tile_plan {
    int fills = 0;
    int fill[2][4] = {};
    int draw[4] = {}; ///< x1, y1, x2, y2 of the view's drawing
};
tile_plan tile_redraw_plan(const tile_box& tile);
/// Fills the parts of the tile outside the image and draws the view over the rest.
void redraw_view_area(view_record& view, const tile_box& tile);
