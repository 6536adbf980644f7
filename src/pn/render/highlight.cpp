/*
 * Puts highlights over a view's finished picture and takes them away again, from a kept copy where
 * there is one. The copy lies in the window's back buffer or in a window-layer area, and
 * view.kept_image says which, so saving, restoring and forgetting branch on it. A highlight runs
 * from highlight_begin through highlight_object to highlight_end, which restores the picture and
 * resets; view.highlighting carries the chosen mode between them. Located objects go straight to
 * the front buffer, and the last two functions read and put back the main view's depths.
 */
#include "pn/render/thread_state_access.hpp"

#include "pn/render/highlight.hpp"

#include <algorithm>

#include "platform/gl_surface.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/gl_object_state.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "winsys/pen.hpp"

namespace {

constexpr int highlight_line_weight = 1;
constexpr int highlight_gl_line_width = 2;
constexpr std::array<float, 4> located_emission_colour{0.5f, 0.5f, 0.5f, 1};
constexpr std::array<float, 4> no_emission{0, 0, 0, 1};

bool iconic(const view_record& view) {
    const auto& hook = highlight_hooks_table().view_is_iconic;
    return hook && hook(view);
}

bool moving_set_shown(const view_record& view) {
    const auto& hook = highlight_hooks_table().moving_display_set;
    return view.view_number == view_main && hook && hook();
}

/// Lets pending GL drawing reach the window's pixels before the window layer reads them.
void settle_gl(const view_record& view) {
    if (view.gl_contexts[0] != 0) gl_flush_view(view);
    platform::sync_for_pen(view_screen_window(view));
}

/// Draws one object's wire method, one eye after the other in the GL mode.
void draw_wire_of(display_object& object, view_record& view) {
    const auto method = object_methods().draw_wire[std::size_t(object.type) % object_table_slots];
    if (method) method(object, view);
}

/// The picture can be kept in the window's back buffer: a double-buffered window with a context.
bool keeps_in_buffers(const view_record& view) {
    return gl_caps().hw_double_buffer != 0 && view.gl_contexts[0] != 0;
}

/// Records a whole-window copy on the view's own recorder and shows its result.
bool whole_window_copy(const view_record& view, bool to_front) {
    if (!gl_make_current(view)) return false;
    record_whole_window_copy(*draw_state().gl, to_front);
    gl_execute_pending(view);
    gl_flush_view(view);
    return true;
}

/// A full update of the view: the view module's when it gave one, else the renderer's own.
void update_whole_view(view_record& view) {
    if (const auto& update = highlight_hooks_table().view_update)
        update(view);
    else
        view_update(view);
}

/// Highlights go into both eyes with OpenGL only in the shaded main view of a stereo display.
bool stereo_shaded_main(const view_record& view) {
    if (const auto& stereo = highlight_hooks_table().stereo_shaded) return stereo(view);
    return camera_globals().stereo_mode != 0 && view.view_number == view_main &&
           (view.view_flags & view_display::shaded) != 0;
}

} // namespace

highlight_hooks& highlight_hooks_table() {
    static highlight_hooks hooks;
    return hooks;
}

void view_forget_image(view_record& view) {
    // Only positive values are window-area handles to free; a picture kept in the buffers owns
    // nothing.
    if (view.kept_image > 0) winsys::Free_window_area(winsys::AreaHandle(view.kept_image));
    view.kept_image = view_kept::none;
}

void view_save_image(view_record& view) {
    if (iconic(view) || moving_set_shown(view)) return;
    if (keeps_in_buffers(view)) {
        // Frees an earlier area before its handle is overwritten. If the copy then fails,
        // kept_image is already none and the area path below takes over.
        view_forget_image(view);
        // Window-layer drawing on the window reaches the front buffer before the copy.
        if (whole_window_copy(view, false)) {
            platform::gl_finish();
            view.kept_image = view_kept::in_buffers;
            // The window layer draws overlays on the kept picture next: its pixels must hold it first.
            platform::sync_for_pen(view_screen_window(view));
            return;
        }
    }
    settle_gl(view);
    view_forget_image(view);
    // Starts at 0, so without a handle from the save kept_image is not positive and is not
    // restored as an area.
    winsys::AreaHandle handle = 0;
    winsys::Save_window_area(view.window, 0, 0, view.width, view.height, handle);
    view.kept_image = handle;
}

void view_restore_image(view_record& view) {
    if (iconic(view)) return;
    if (view.kept_image == view_kept::in_buffers) {
        // The kept picture is not released here, so it can be restored again; a copy that cannot
        // be made is replaced by a full update.
        if (!whole_window_copy(view, true)) update_whole_view(view);
        platform::sync_for_pen(view_screen_window(view));
    } else if (view.kept_image > 0) {
        settle_gl(view);
        winsys::Restore_window_area(view.window, 0, 0, winsys::AreaHandle(view.kept_image));
        platform::mark_pen_newer(view_screen_window(view), 0, 0, view.width, view.height);
        winsys::Flush_output(view.window);
    } else {
        update_whole_view(view);
    }
    if (moving_set_shown(view) && highlight_hooks_table().dset_move_draw)
        highlight_hooks_table().dset_move_draw();
}

void highlight_begin(view_record& view) {
    winsys::Set_line_weight(view.window, highlight_line_weight);
    // GL highlighting needs both the stereo shaded main view and a current context; everything
    // else falls back to overlay lines.
    if (!stereo_shaded_main(view) || !gl_make_current(view)) {
        view.highlighting = view_highlight::overlay_lines;
        return;
    }
    view.highlighting = view_highlight::gl;
    auto& gl = *draw_state().gl;
    gl.line_width(highlight_gl_line_width);
    for (auto cap : {platform::gl_cap::depth_test, platform::gl_cap::alpha_test, platform::gl_cap::texture_2d,
                     platform::gl_cap::lighting})
        gl.enable(cap, false);
    // The caps were switched directly, so the cache is corrected by hand; a stale lighting flag of
    // 1 would make set_lighting skip the enable for the next shaded object.
    draw_state().lighting = draw_state().alpha_test = draw_state().texturing = 0;
    gl.shade_model(platform::gl_shade::flat);
    draw_state().smooth_shading = 0;
    // White lasts for the whole highlight, as set_gl_colour returns at once while
    // view.highlighting is set.
    gl.colour(255, 255, 255);
}

void highlight_object(display_object& object, view_record& view) {
    auto& hooks = highlight_hooks_table();
    if (hooks.draw_lock) hooks.draw_lock(view);
    winsys::Flush_output(view.window);
    {
        const pick_view_scope tessellate_here(view);
        draw_wire_of(object, view);
    }
    // In the GL mode the wire method has only recorded its commands; they are executed and flushed
    // before the unlock, so the output falls inside the lock.
    if (view.highlighting == view_highlight::gl) {
        gl_execute_pending(view);
        gl_flush_view(view);
    }
    if (hooks.draw_unlock) hooks.draw_unlock(view);
    winsys::Flush_output(view.window);
}

void highlight_reset(view_record& view) {
    winsys::Set_line_weight(view.window, 0);
    if (view.highlighting == view_highlight::gl && gl_make_current(view)) draw_state().gl->line_width(1);
    view.highlighting = view_highlight::none;
}

void highlight_end(view_record& view) {
    if (view.highlighting == view_highlight::none) return;
    view_restore_image(view);
    highlight_reset(view);
    if (view.view_number != view_main && highlight_hooks_table().overlay_redraw)
        highlight_hooks_table().overlay_redraw(view);
}

void highlight_located(std::span<display_object* const> first, std::span<display_object* const> second,
                       view_record& view, bool whole_element) {
    if (!gl_make_current(view)) return;
    auto& gl = *draw_state().gl;
    gl.draw_buffer(platform::gl_buffer::front);
    const bool shaded = (view.view_flags & view_display::shaded) != 0;
    auto draw_list = [&](std::span<display_object* const> list) {
        for (display_object* object : list) {
            // With whole_element the walk starts at the given object and follows next_of_element
            // to null: for a chain A, B, C, a start at B draws B and C but not A.
            for (display_object* o = object; o; o = whole_element ? o->next_of_element : nullptr) {
                const auto slot = std::size_t(o->type) % object_table_slots;
                const auto method =
                    shaded ? object_methods().draw_shaded[slot] : object_methods().draw_wire[slot];
                if (method) method(*o, view);
            }
        }
    };
    // Round objects are tessellated for this view, not for whichever view was drawn last.
    const pick_view_scope tessellate_here(view);
    draw_list(first);
    if (!second.empty()) {
        gl.material_emission(located_emission_colour);
        // set_gl_material and set_gl_colour read this flag while the methods record, so it must be
        // set around exactly this list. It can be cleared before the commands are executed.
        draw_pass().located_emission = 1;
        draw_list(second);
        draw_pass().located_emission = 0;
        gl.material_emission(no_emission);
    }
    gl_execute_pending(view);
    gl_flush_view(view);
}

void copy_front_to_back() {
    const view_record& view = view_at(view_main);
    if (keeps_in_buffers(view)) whole_window_copy(view, false);
}

void read_depth_buffer(std::vector<std::uint32_t>& depths) {
    depths.clear();
    const view_record& view = view_at(view_main);
    if (!gl_make_current(view)) return;
    auto& gl = *draw_state().gl;
    const int eye = gl.state().eye;
    std::vector<std::uint32_t> right;
    gl.draw_eye(0);
    // The reads are recorded with the vectors' addresses, so both vectors must stay in place until
    // gl_execute_pending has run, and the sizes are tested only after it.
    gl.read_depth({0, 0, view.width, view.height}, &depths);
    if (camera_globals().stereo_eyes) {
        gl.draw_eye(1);
        gl.read_depth({0, 0, view.width, view.height}, &right);
    }
    gl.draw_eye(eye);
    gl_execute_pending(view);
    if (!camera_globals().stereo_eyes || depths.empty()) return;
    // Eyes of unequal size give an empty result, not half a stereo pair.
    if (right.size() != depths.size()) {
        depths.clear();
        return;
    }
    // Left eye first, then right: a 4 by 3 window gives 12 and 12, 24 values, the layout
    // restore_area_with_depth expects.
    depths.insert(depths.end(), right.begin(), right.end());
}

void restore_area_with_depth(int x, int y, int width, int height, std::span<const std::uint32_t> depths) {
    const view_record& view = view_at(view_main);
    // A negative size becomes 0 before the cast, which would otherwise wrap to a huge number.
    const std::size_t window_width = std::size_t(std::max(view.width, 0));
    const std::size_t window_area = window_width * std::size_t(std::max(view.height, 0));
    const int eyes = camera_globals().stereo_eyes ? 2 : 1;
    // The sums are taken in 64 bits so that a large x or y cannot overflow. gl_make_current comes
    // last, so bad arguments leave the context alone.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || std::int64_t(x) + width > view.width ||
        std::int64_t(y) + height > view.height || window_area == 0 ||
        depths.size() != window_area * std::size_t(eyes) || !gl_make_current(view))
        return;
    // GL rows run up from the bottom: the rectangle's first row in the array.
    const int row = view.height - (y + height);
    auto& gl = *draw_state().gl;
    // In a window 100 high, a rectangle at y 10 with height 20 starts at row 70 and ends at row
    // 89.
    const platform::gl_rect rect{x, row, width, height};
    std::vector<std::uint32_t> area(std::size_t(width) * std::size_t(height));
    const platform::gl_state& s = gl.state();
    const platform::gl_rect box = s.scissor;
    const bool scissor = s.on(platform::gl_cap::scissor_test);
    const int eye = s.eye;
    // Each eye gets its own depths back, then its colour from the back buffer; the colour copy covers
    // only the rectangle, and the scissor is put back as it was.
    gl.scissor(rect.x, rect.y, rect.width, rect.height);
    gl.enable(platform::gl_cap::scissor_test, true);
    for (int e = 0; e < eyes; ++e) {
        // Eye 1 starts one window area further on, at index 12 for a 4 by 3 window.
        const std::uint32_t* eye_depths = depths.data() + window_area * std::size_t(e);
        // Cuts the rectangle out of the window-wide rows. With window width 4, row 1, x 1 and size
        // 2 by 2, values 5, 6, 9 and 10 become area 0 to 3.
        for (int r = 0; r < height; ++r)
            std::copy_n(eye_depths + std::size_t(row + r) * window_width + std::size_t(x), width,
                        area.data() + std::size_t(r) * std::size_t(width));
        gl.draw_eye(e);
        gl.draw_depth(rect, area);
        gl.copy_back_to_front();
    }
    gl.draw_eye(eye);
    gl.scissor(box.x, box.y, box.width, box.height);
    gl.enable(platform::gl_cap::scissor_test, scissor);
    gl_execute_pending(view);
    gl_flush_view(view);
}
