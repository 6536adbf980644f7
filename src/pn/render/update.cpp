/*
 * Carries a view through one redraw: set-up and clearing, the walk that draws the objects, the
 * hidden-line or annotation stage, execution of what was recorded, showing it, and keeping the
 * image. The update entry points differ in what they clear, restore and cull, but share
 * view_render before the walk and view_render_finish after it. Walks go through a guard that
 * repeats them after a fault, and the drawing code polls for an abort while they run. Frame flags,
 * hooks and the chosen walk live in one module-wide object, so an abort flag stays set until
 * something here clears it.
 */
#include "pn/render/update.hpp"
#include "pn/model/colour_words.hpp"

#include "base/format.hpp"
#include "platform/clock.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

/// Motion-mode bit: a display set is being moved.
constexpr int motion_mode_dset_move = 8;
/// Message field of the update texts.
constexpr int update_message_field = 1;
/// Shortest time between two showings of a picture that is still being drawn.
constexpr std::uint64_t present_while_drawing_ms = 200;

// State shared by the whole module, reached only through U(). Hooks may be left unset, so each
// call tests its hook first and falls back to a default or does nothing.
struct update_module {
    render_frame_state frame;
    render_hooks hooks;
    traversal_fn traversal = nullptr; ///< null: choose at the next update
    /// When the picture being drawn was last shown, or the drawing began.
    std::uint64_t last_present_ms = 0;
};

update_module& U() {
    static update_module m;
    return m;
}

// Without a translate hook the text comes back unchanged, so callers can pass the English wording
// directly.
std::string tr(const char* text) {
    return U().hooks.translate ? U().hooks.translate(text) : std::string(text);
}

void message(const std::string& text) {
    if (U().hooks.msg_field_set) U().hooks.msg_field_set(update_message_field, text);
}

const char* view_name(int number) {
    switch (number) {
    case view_plan:
        return "plan";
    case view_elevation:
        return "elevation";
    default:
        return "main";
    }
}

bool shaded(const view_record& view) {
    return (view.view_flags & view_display::shaded) != 0;
}

/// A long update grows on the screen: what is drawn so far is shown now and then at the polls, the
/// first time once the update has run that long. A short one is shown only when it is complete: an
/// early showing would flash the cleared view, and it waits for OpenGL to finish in mid-frame.
void present_while_drawing(const view_record& view) {
    // view_render sets the starting time. If drawing began at 1000 ms, a poll at 1150 shows
    // nothing, one at 1230 shows the picture, and the next showing comes at 1430 or later.
    const std::uint64_t now = platform::now_ms();
    if (now - U().last_present_ms < present_while_drawing_ms) return;
    U().last_present_ms = now;
    gl_present(view);
}

int motion_poll() {
    return U().hooks.motion_poll_in_draw ? U().hooks.motion_poll_in_draw() : 0;
}

/// After the walk of a full update: the hidden-line result, or the annotations of a completed walk.
void finish_collection(view_record& view, int complete) {
    // Only the main view has a hidden-line collection or annotations to finish. The hidden-line
    // branch ignores the walk's result, so the collection is ended and released after an aborted
    // walk too, while annotations need a result of exactly 1.
    if (view.view_number != view_main) return;
    if (view_hidden_line_active(view)) {
        vhl_feed_unmoved(view);
        // Ending the collection resolves what is visible and draws those lines through the line
        // function, on this thread.
        if (U().hooks.hidden_line_finish)
            U().hooks.hidden_line_finish(view);
        else if (VIEWCONTEXT* collection = vhl_context_main())
            VHLSetObjectID(collection, nullptr);
        vhl_context_release();
    } else if (complete == 1 && U().hooks.annot_draw_all) {
        U().hooks.annot_draw_all();
    }
}

void save_image(view_record& view) {
    if (U().hooks.save_image) U().hooks.save_image(view);
}

void restore_image(view_record& view) {
    if (U().hooks.restore_image) U().hooks.restore_image(view);
}

/// The guarded walk, except when the whole model lies behind the eye: then nothing can be seen and
/// the tessellation view was refused.
int walk_unless_behind(const view_record& view) {
    // Returning 1 counts as a completed walk, so annotations are still drawn although no object
    // was visited.
    if (!(view.far_dist > 0)) return 1;
    return render_traverse_guarded(view);
}

// The hook receives the constant 2 and not the view, so one call is not tied to the view that
// caused it. The main view never triggers it.
void overlays_update(view_record& view) {
    if (view.view_number != view_main && U().hooks.view_overlays_update) U().hooks.view_overlays_update(2);
}

/// A full update up to its kept picture, without the overlays that follow it.
void update_without_overlays(view_record& view) {
    auto& h = U().hooks;
    const bool timing = U().frame.update_timing && view.view_number == view_main;
    if (timing && h.update_timer_start) h.update_timer_start();
    if (camera_globals().offscreen_render_mode != 0 && h.hires_redraw_view)
        h.hires_redraw_view(view);
    else
        view_render(view, 0, 0, view.width, view.height, render_kind::ordinary);
    // The order matters: the walk fills the collection that finish_collection resolves, and
    // view_render_finish then executes the drawing recorded by both before the image is saved.
    const int complete = walk_unless_behind(view);
    finish_collection(view, complete);
    view_render_finish(view, 0);
    if (timing && h.update_timer_report) h.update_timer_report();
    // Frames of a moving view and offscreen renderings are not kept, so the earlier saved image is
    // not replaced by them.
    if (!view.moving && camera_globals().offscreen_render_mode == 0) save_image(view);
}

} // namespace

render_frame_state& render_frame() {
    return U().frame;
}

// Replaces the whole set: an entry left empty in the new hooks loses its earlier function.
void render_set_hooks(render_hooks hooks) {
    U().hooks = std::move(hooks);
}

// A stereo format forces the multi-threaded walk even when multi is 0.
void render_set_traversal(int multi) {
    U().traversal = multi != 0 || gl_caps().stereo_format ? render_traverse_mt : render_traverse_st;
}

// Stores its choice, so later guarded walks reuse it without looking at the thread count again,
// until render_set_traversal or render_frame_reset changes it.
int render_select_traversal(const view_record& view) {
    U().traversal = draw_threads_multi() || gl_caps().stereo_format ? render_traverse_mt : render_traverse_st;
    return U().traversal(view);
}

int render_traverse_guarded(const view_record& view) {
    auto run = [&] { return U().traversal ? U().traversal(view) : render_select_traversal(view); };
    int result = 0;
    const bool finished = run_guarded([&] { result = run(); });
    // A fault can show in two ways: run_guarded reports one that ended the walk, and
    // traversal_take_fault reports one caught inside a multi-threaded walk that still returned.
    // Either leads to the second walk.
    if (finished && !traversal_take_fault()) return result;
    // A fault in the walk: walk again with every draw method guarded, so faulting objects are marked
    // bad and skipped.
    if (!finished) traversal_recover_after_fault();
    // An abort left from the first walk would make render_poll_abort return at once and end the
    // second walk early.
    render_frame().render_abort = 0;
    guard_draw_install();
    result = run();
    bad_objects_report();
    guard_draw_uninstall();
    return result;
}

void render_clear_abort() {
    U().frame.render_abort = 0;
}

// A nonzero motion result wins, and the input hook is then not called.
int render_poll_input() {
    if (int m = motion_poll()) return m;
    return U().hooks.poll_input ? U().hooks.poll_input() : 0;
}

// Called often while drawing, so it asks for input only once enough work has been counted. A
// nonzero answer is kept in render_abort and returned by each later call until it is cleared.
int render_poll_abort(const view_record& view) {
    auto& f = U().frame;
    if (f.render_abort) return 1;
    auto& counter = poll_work_counter();
    // Objects that stand for much work (B-spline surfaces) have added their share since the last poll.
    const int work = 1 + draw_pass().poll_work.exchange(0, std::memory_order_relaxed);
    // The exchange takes the added share and zeroes it, so it is counted once. With 40 added and
    // the counter at 10, work is 41 and count is 51. fetch_add gives the old value, hence the
    // second addition.
    const int count = counter.fetch_add(work, std::memory_order_relaxed) + work;
    if (f.buffered_update) {
        if (count >= poll_interval) {
            counter = 0;
            f.render_abort = render_poll_input();
        }
    } else if (view.moving) {
        // A moving view has its own interval and asks only the motion hook, so ordinary input does
        // not stop its frame here.
        if (count >= poll_interval_motion) {
            counter = 0;
            f.render_abort = motion_poll();
        }
    } else if (count >= poll_interval) {
        if (camera_globals().offscreen_render_mode != 0) {
            counter = 0;
            f.render_abort = U().hooks.hires_poll_cancel ? U().hooks.hires_poll_cancel() : 0;
        } else {
            f.render_abort = motion_poll();
            if (!f.render_abort) {
                counter = 0;
                // A view drawing to the back buffer is left alone, since its unfinished picture is
                // not meant to be seen yet.
                if (!view_draws_to_back(view)) present_while_drawing(view);
                f.render_abort = U().hooks.poll_input ? U().hooks.poll_input() : 0;
            }
        }
    }
    return f.render_abort;
}

void buffered_update_begin() {
    U().frame.buffered_update = 1;
    message(tr("Buffered Update In Progress... "));
}

void buffered_update_end() {
    auto& f = U().frame;
    // view_render_finish calls this for every main view update, including those that never began a
    // buffered one, so it must do nothing then.
    if (!f.buffered_update) return;
    f.buffered_update = 0;
    view_record& main = view_at(view_main);
    if (platform::gl_recorder* rec = gl_context_recorder(main.gl_contexts[0])) {
        // The whole window: the copy must not be limited by the clear's scissor box.
        record_whole_window_copy(*rec, true);
    }
    gl_present(main);
    message(" ");
}

// Prepares the view and clears the given rectangle, whose corners are inclusive pixels counted
// from the top. Returns 0 if the context cannot be made current, otherwise the result of the
// tessellation set-up. The caller walks the model afterwards and ends with view_render_finish.
int view_render(view_record& view, int x1, int y1, int x2, int y2, render_kind kind) {
    auto& f = U().frame;
    auto& g = camera_globals();
    if (f.update_messages)
        message(
            base::format("Updating %s view...  (button click to abort)", tr(view_name(view.view_number))));
    U().last_present_ms = platform::now_ms();
    if (!gl_make_current(view)) return 0;
    platform::gl_recorder& rec = gl_rec();
    draw_state().thread_number = 0;
    if (view.highlighting != view_highlight::none) {
        if (U().hooks.highlight_reset)
            U().hooks.highlight_reset(view);
        else
            highlight_reset(view);
    }
    view_setup_camera(view);
    const int motion_mode = U().hooks.motion_mode ? U().hooks.motion_mode() : 0;
    // Buffering is left out for moving views, for drawing over an existing picture, and for area
    // updates while a display set is being moved.
    if (view.view_number == view_main && f.double_buffered && !view.moving && kind != render_kind::no_clear &&
        !(kind == render_kind::area && (motion_mode & motion_mode_dset_move)))
        buffered_update_begin();
    rec.draw_buffer(view_draws_to_back(view) ? platform::gl_buffer::back : platform::gl_buffer::front);
    rec.draw_eye(0);
    if (kind != render_kind::no_clear) {
        const int height = view.height;
        // OpenGL counts rows from the bottom. In a view 600 high, y1 = 100 and y2 = 199 give a box
        // starting at row 400 and 100 rows high.
        rec.scissor(x1, height - y2 - 1, x2 - x1 + 1, y2 - y1 + 1);
        if (g.offscreen_render_mode == 2) f.print_scissor = {x1, height - y2 - 1, x2 - x1 + 1, y2 - y1 + 1};
        rec.enable(platform::gl_cap::scissor_test, true);
        if (shaded(view)) {
            // The background is sent once and then remembered, so whoever changes it must also
            // reset clear_colour_set. Each byte is scaled to 0..1: 51 becomes 0.2.
            if (!f.clear_colour_set) {
                const std::uint32_t c = view.background;
                rec.clear_colour(float(colour_word::red(c)) / 255, float(colour_word::green(c)) / 255,
                                 float(colour_word::blue(c)) / 255, 0);
                f.clear_colour_set = 1;
            }
            if (g.stereo_eyes) {
                // The right eye has its own colour and depth buffers.
                rec.draw_eye(1);
                rec.clear(platform::gl_clear_bits::colour | platform::gl_clear_bits::depth);
                rec.draw_eye(0);
            }
            rec.clear(platform::gl_clear_bits::colour | platform::gl_clear_bits::depth);
        } else {
            rec.clear_colour(0, 0, 0, 0);
            // The black just set has replaced the shaded background, so the next shaded clear must
            // send its colour again.
            if (view.view_number == view_main) f.clear_colour_set = 0;
            rec.clear(platform::gl_clear_bits::colour);
        }
        // In offscreen mode 2 the scissor test stays on through the walk, and view_render_finish
        // turns it off.
        if (g.offscreen_render_mode != 2) rec.enable(platform::gl_cap::scissor_test, false);
    }
    view_compute_sun_vector(view);
    view_set_lights(view, 0);
    if (view.view_number == view_main && g.offscreen_render_mode == 0) view.up = {0, 0, 1};
    tessellation_thread().facet_context = gui_facet_context(view.view_number);
    return view_setup_tessellation(view, 0);
}

void view_render_finish(view_record& view, int flag) {
    auto& f = U().frame;
    // The recorded drawing must run before buffered_update_end copies the back buffer, or the copy
    // would miss it.
    gl_execute_pending(view);
    if (view.view_number == view_main) {
        buffered_update_end();
        if (U().hooks.dset_move_save_screen) U().hooks.dset_move_save_screen(flag);
    }
    if (camera_globals().offscreen_render_mode == 2) gl_rec().enable(platform::gl_cap::scissor_test, false);
    gl_present(view);
    if (f.update_messages) message(" ");
}

void view_window_resized(view_record& view) {
    view_forget_image(view);
    view_gl_follow_size(view);
    view_setup_camera(view);
}

void view_update(view_record& view) {
    update_without_overlays(view);
    if (!view.moving) overlays_update(view);
}

// Overlays wait until all views are drawn, and are then updated once, for the first view that is
// neither the main one nor moving.
void view_update_in_turn(std::span<view_record* const> views) {
    for (view_record* view : views)
        update_without_overlays(*view);
    for (view_record* view : views)
        if (view->view_number != view_main && !view->moving) {
            overlays_update(*view);
            return;
        }
}

// Draws over the restored image without clearing it, so what that image already shows stays
// wherever the walk draws nothing.
void view_update_restore(view_record& view) {
    restore_image(view);
    view_render(view, 0, 0, view.width, view.height, render_kind::no_clear);
    const int complete = walk_unless_behind(view);
    finish_collection(view, complete);
    view_render_finish(view, 0);
    save_image(view);
    overlays_update(view);
}

// With whole_planes 0 the walk is culled to the area; with 1 the clear counts as an ordinary one;
// any other value keeps the area kind but leaves the cull planes alone.
void view_update_area(view_record& view, int x1, int y1, int x2, int y2, int whole_planes) {
    restore_image(view);
    view_render(view, x1, y1, x2, y2, whole_planes == 1 ? render_kind::ordinary : render_kind::area);
    if (whole_planes == 0) view_set_cull_planes(view, x1, y1, x2, y2);
    const int complete = walk_unless_behind(view);
    finish_collection(view, complete);
    // Puts the planes back to the full view, so that later walks are not limited to this area.
    if (whole_planes == 0) view_set_cull_planes(view, 0, 0, view.width, view.height);
    view_render_finish(view, whole_planes == 0 ? 1 : 0);
    save_image(view);
    overlays_update(view);
}

void motion_frame_begin(view_record& view) {
    gl_make_current(view);
}

void motion_frame_swap() {
    view_record& main = view_at(view_main);
    gl_execute_pending(main);
    if (platform::gl_recorder* rec = gl_context_recorder(main.gl_contexts[0])) {
        record_whole_window_copy(*rec, true);
    }
    gl_present(main);
    // Parity tells whether the number of swaps is odd. motion_frame_end uses it to add one more
    // swap, which brings it back to 0.
    U().frame.swap_parity ^= 1;
    if (gl_caps().hw_double_buffer) main.kept_image = view_kept::none;
}

void motion_frame_end() {
    view_record& main = view_at(view_main);
    save_image(main);
    if (U().frame.swap_parity == 1 && gl_caps().hw_double_buffer) {
        motion_frame_swap();
        // The extra swap has marked the main view's kept image as none, so it is saved again.
        save_image(main);
    }
}

void gl_flush_view(const view_record& view) {
    gl_present(view);
}

int view_window(int number) {
    if (number < 0 || number >= view_table_size) return 0;
    return view_at(number).window;
}

// Clearing the traversal makes the next guarded walk choose again, and clearing clear_colour_set
// makes the next shaded clear send its background. Update messages are switched on, not off.
void render_frame_reset() {
    auto& m = U();
    m.hooks = {};
    m.traversal = nullptr;
    m.frame.render_abort = 0;
    m.frame.buffered_update = 0;
    m.frame.update_messages = 1;
    m.frame.clear_colour_set = 0;
    m.frame.swap_parity = 0;
    m.frame.update_timing = 0;
    m.frame.double_buffered = 0;
    m.frame.print_scissor = {};
}
