// The finished picture of each view kept for refreshes without a traversal, and highlights drawn
// over it and removed by putting it back.
//
// The picture is kept as a window-layer copy of the view window's pixels, which the GL buffers
// reach through the window's dirty marks. Highlight mode 1 draws white window-layer lines (the
// overlay hook); mode 2, used only by a stereo shaded main view, draws into both eyes with OpenGL.
#pragma once

#include <functional>
#include <span>

#include "pn/model/display_object.hpp"

/// Calls into the view and display-set modules. Unset entries do nothing.
struct highlight_hooks {
    std::function<bool(const view_record& view)> view_is_iconic;
    std::function<void(view_record& view)> draw_lock;
    std::function<void(view_record& view)> draw_unlock;
    /// Redraws the plan or elevation view's overlays (the main view's cone and lines).
    std::function<void(view_record& view)> overlay_redraw;
    /// A full update of the view (nothing kept).
    std::function<void(view_record& view)> view_update;
    /// The moving display set is drawn again over a restored main view.
    std::function<bool()> moving_display_set;
    std::function<void()> dset_move_draw;
    /// The stereo shaded main view draws highlights with OpenGL into both eyes.
    std::function<bool(const view_record& view)> stereo_shaded;
};
highlight_hooks& highlight_hooks_table();

/// Keeps the view window's picture (nothing while it or the frame is minimised, or while the main
/// view shows a moving display set).
void view_save_image(view_record& view);
/// Puts the kept picture back; with none kept, a full update.
void view_restore_image(view_record& view);
/// Frees the kept picture.
void view_forget_image(view_record& view);

void highlight_begin(view_record& view);
/// Draws the object's wire method as a highlight over the view.
void highlight_object(display_object& object, view_record& view);
/// Removes the highlight by restoring the kept picture; nothing when no highlight is on.
void highlight_end(view_record& view);
/// Forgets the highlight before a redraw, without restoring.
void highlight_reset(view_record& view);

/// Draws the located objects into the front buffer: `first` plainly, `second` brightened with the
/// located emission; with `whole_element`, every later object of the same element too.
void highlight_located(std::span<display_object* const> first, std::span<display_object* const> second,
                       view_record& view, bool whole_element);
