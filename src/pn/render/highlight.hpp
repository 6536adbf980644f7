// The finished picture of each view kept for refreshes without a traversal, and highlights drawn
// over it and removed by putting it back.
//
// With a double-buffered GL window the picture is kept in the window's back buffer by a colour copy
// that touches no drawing state; otherwise (or for a window without a GL context) as a window-layer
// copy of the view window's pixels, which the GL buffers reach through the window's dirty marks. Highlight
// mode 1 draws white window-layer lines (the overlay hook); mode 2, used only by a stereo shaded main view,
// draws into both eyes with OpenGL.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pn/model/display_object.hpp"

/// Calls into the view and display-set modules. Unset entries do nothing unless said otherwise.
struct highlight_hooks {
    std::function<bool(const view_record& view)> view_is_iconic;
    std::function<void(view_record& view)> draw_lock;
    std::function<void(view_record& view)> draw_unlock;
    /// Redraws the plan or elevation view's overlays (the main view's cone and lines).
    std::function<void(view_record& view)> overlay_redraw;
    /// A full update of the view (nothing kept). Unset: the renderer's view_update.
    std::function<void(view_record& view)> view_update;
    /// The moving display set is drawn again over a restored main view.
    std::function<bool()> moving_display_set;
    std::function<void()> dset_move_draw;
    /// The stereo shaded main view draws highlights with OpenGL into both eyes. Unset: stereo is on
    /// and the view is the shaded main view.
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

/// Whole-window colour copies of the main view's GL window, the scissor box aside; state is left as
/// found. Nothing without a double-buffered window.
void copy_front_to_back();
/// Reads the main view's whole depth buffer: width x height 32-bit depths (0 near), bottom row first;
/// in a stereo update the left eye's and then the right eye's, twice that. Empty when the view has no
/// GL context.
void read_depth_buffer(std::vector<std::uint32_t>& depths);
/// Puts a rectangle (window coordinates, y down) of the main view back: its depths from a whole-window
/// array as read_depth_buffer gives it (each eye's from its half in stereo), and its colour from the
/// back buffer. Does nothing when the array is not that size or the rectangle leaves the window.
void restore_area_with_depth(int x, int y, int width, int height, std::span<const std::uint32_t> depths);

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
