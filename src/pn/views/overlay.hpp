// Overlay graphics: two-dimensional lines over a view's kept picture.
//
// The plan and elevation views show where the main view is and what it sees: its cone of vision
// with near and far limits, the encircle point and circle while the user encircles, up to four
// marker crosses and a dotted rubber band per view. Markers and bands can be shown in the main view
// too. A redraw first puts the view's kept picture back and then draws every line again with the
// window layer's pen, so nothing is drawn twice over itself and nothing is erased line by line.
// The same clipped polyline serves the renderer's highlights in those views.
//
// Colour words are 0x00BBGGRR (red in the low byte). All overlay geometry runs in single precision.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "base/vec.hpp"
#include "pn/shapes/geometry.hpp"
#include "pn/shapes/view_record.hpp"

namespace overlay_colour {
inline constexpr std::uint32_t white = 0xffffff;
inline constexpr std::uint32_t yellow = 0xffff;
inline constexpr std::uint32_t red = 0xff;
inline constexpr std::uint32_t green = 0xff00;
inline constexpr std::uint32_t light_blue = 0xff9700;
} // namespace overlay_colour

/// Bits of a marker's view mask.
namespace overlay_in {
inline constexpr std::uint8_t main = 0x1;
inline constexpr std::uint8_t plan = 0x2;
inline constexpr std::uint8_t elevation = 0x4;
} // namespace overlay_in

inline constexpr int overlay_marker_count = 4;
/// Half the size of a marker cross in pixels.
inline constexpr float overlay_marker_half_pixels = 15;

struct overlay_marker {
    base::Vec3f point;
    std::uint32_t colour = 0;
    std::uint8_t views = 0; ///< overlay_in bits; 0 is off
};

struct overlay_band {
    std::array<base::Vec3f, 2> points{};
    bool on = false;
};

/// The encircle state the cone drawing shows, answered by the motion engine.
struct overlay_encircle {
    bool encircling = false;
    double radius = 0; ///< the eye's distance from the encircle point
    int track = 0;     ///< 0 level circle, 1 and 2 vertical circles
    base::Vec3 centre; ///< centre of the track's circle (tracks 1 and 2)
    double circle_radius = 0;
    base::Vec2 axis{1, 0}; ///< unit horizontal direction of the circle's plane (tracks 1 and 2)
};

struct overlay_hooks {
    /// The motion engine's encircle state; unset: not encircling.
    std::function<overlay_encircle()> encircle;
};

struct overlay_state {
    std::array<overlay_marker, overlay_marker_count> markers{};
    std::array<overlay_band, view_table_size> bands{};
    overlay_hooks hooks;
};
overlay_state& overlay_globals();
void overlay_reset();
void overlay_set_hooks(overlay_hooks hooks);

/// Redraws one view's overlay over its restored picture; `main` is the main view.
void overlay_redraw(view_record& view, const view_record& main);

/// Stores a marker (index 0..3; others ignored); the point and colour only when views is not 0.
void overlay_marker_set(int index, std::uint8_t views, std::uint32_t colour, const base::Vec3& point);
/// Switches a marker off and redraws all three views' overlays.
void overlay_marker_clear(int index);
/// Stores a view's band (view 0..2) and switches it on; draws nothing.
void overlay_band_set(int view_number, const base::Vec3& first, const base::Vec3& second);
/// Switches every band off and redraws the views that had one.
void overlay_bands_clear();

/// Draws the n - 1 segments of a polyline, each clipped to the view and projected.
void overlay_polyline(view_record& view, std::span<const base::Vec3f> points, std::uint32_t colour);
/// The same after mapping each point p by the move transform (rows of the first three used).
void overlay_polyline_xform(view_record& view, std::span<const base::Vec3f> points, std::uint32_t colour,
                            const move_matrix& transform);

/// Clips a segment to the view's culling planes and projects its ends to window pixels: 1, or 0 with
/// all outputs 0 when nothing of it lies inside.
int view_clip_segment(const view_record& view, const base::Vec3f& a, const base::Vec3f& b, int& x1, int& y1,
                      int& x2, int& y2);

/// A cross 30 pixels wide and high at a world point, square to the view's line of sight.
void overlay_marker_draw(view_record& view, const base::Vec3f& point, std::uint32_t colour);
/// A circle of a world radius: horizontal in the plan view, else vertical in the plane of the
/// horizontal direction (dx, dy). Its segment count follows its radius in pixels.
void overlay_circle(const base::Vec3& centre, double radius, double dx, double dy, view_record& view,
                    std::uint32_t colour);
/// The segments a circle of R pixels gets (0 for R = 0).
int overlay_circle_segments(int pixel_radius);
/// The main view's cone of vision, only while the main view is in perspective.
void overlay_view_cone(view_record& view, const view_record& main);
void overlay_encircle_track(view_record& view, const view_record& main);
void overlay_band_draw(view_record& view);

/// Lines two pixels wide, and back to one.
void overlay_wide_lines_on(view_record& view);
void overlay_wide_lines_off(view_record& view);
