// Drawing a view: full updates, updates over the kept image, area refreshes, and motion frames.
//
// Every redraw prepares the view (message, context, camera, buffer, clear, lights, tessellation),
// walks the model under the fault guard, draws the hidden-line result or the annotations, finishes
// (flush, buffered swap, status text) and keeps the finished image. A poll during the walk lets the
// user abandon a long update; the partly drawn picture then stays.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <span>
#include <string>

#include "pn/shapes/view_record.hpp"

/// Objects between two looks at the input, and during motion.
inline constexpr int poll_interval = 1000;
inline constexpr int poll_interval_motion = 100;

/// Calls into the application. Unset entries do nothing (and answer 0).
struct render_hooks {
    std::function<void(int field, const std::string& text)> msg_field_set;
    std::function<std::string(const std::string& text)> translate;
    /// Motion engine's poll during drawing: non-zero aborts.
    std::function<int()> motion_poll_in_draw;
    /// Pumps and looks at pending input: 1 when a button, window deletion, menu command or Esc waits.
    std::function<int()> poll_input;
    std::function<int()> hires_poll_cancel;
    std::function<void()> annot_draw_all;
    std::function<void(int which)> view_overlays_update;
    std::function<void()> update_timer_start;
    std::function<void()> update_timer_report;
    std::function<void(int flag)> dset_move_save_screen;
    std::function<int()> motion_mode;
    /// Kept images (drawing state of the view), filled by the drawing code.
    std::function<void(view_record&)> save_image;
    std::function<void(view_record&)> restore_image;
    /// Ends a highlight before the view is drawn again. Unset: the renderer's own highlight_reset.
    std::function<void(view_record&)> highlight_reset;
    /// Ends the hidden-line collection of the main view and draws its lines. Unset: the collection is
    /// ended here and its lines drawn through the line function.
    std::function<void(view_record&)> hidden_line_finish;
    std::function<void(view_record&)> hires_redraw_view;
};
void render_set_hooks(render_hooks hooks);

/// Globals of the frame.
struct render_frame_state {
    std::atomic<int> render_abort{0};
    int buffered_update = 0;
    int update_messages = 1;
    int clear_colour_set = 0;
    int swap_parity = 0;
    int update_timing = 0;
    int double_buffered = 0;
    std::array<int, 4> print_scissor{}; ///< x, y, width, height of the printed tile's scissor box
};
render_frame_state& render_frame();

/// Drawing kinds of view_render.
enum class render_kind : int { ordinary = 0, area = 1, no_clear = 2 };

/// Draws the view in full: cleared, walked and shown, its picture kept for later redraws; then, after a
/// plan or elevation view, the overlays of both are drawn again over their kept pictures (which draws
/// in full a view that has none yet).
void view_update(view_record& view);
/// Draws each of the views in full in turn, then the overlays of the plan and elevation views once, as
/// start-up draws the views that have no kept picture yet: the overlays after the first view's update
/// would draw the next from nothing before its own turn.
void view_update_in_turn(std::span<view_record* const> views);
/// The view's window has taken a new client size (already in the record's width and height): the
/// kept picture of the old size is dropped, the buffers take the new size and the camera is set up
/// for it. The caller draws the view again.
void view_window_resized(view_record& view);
void view_update_restore(view_record& view);
void view_update_area(view_record& view, int x1, int y1, int x2, int y2, int whole_planes);
int view_render(view_record& view, int x1, int y1, int x2, int y2, render_kind kind);
void view_render_finish(view_record& view, int flag);

/// The traversal the next update runs; 1 when it completed, 0 when aborted.
using traversal_fn = int (*)(const view_record&);
int render_traverse_guarded(const view_record& view);
int render_select_traversal(const view_record& view);
void render_set_traversal(int multi);

void render_clear_abort();
/// Counts one object and sometimes looks at the input; the abort flag.
int render_poll_abort(const view_record& view);
int render_poll_input();

void buffered_update_begin();
void buffered_update_end();

void motion_frame_begin(view_record& view);
void motion_frame_swap();
void motion_frame_end();

/// Executes what was recorded and presents the changed pixels (GUI thread).
void gl_flush_view(const view_record& view);

/// Window number of view 0..2; 0 for any other number.
int view_window(int view_number);

/// Forgets the frame state (tests).
void render_frame_reset();
