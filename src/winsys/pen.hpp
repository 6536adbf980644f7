// Window pen state and drawing primitives.
//
// Every emulated window draws with a pen: a clip box, a current point, foreground and background
// colours (colour indices or direct RGB), a line weight, a line style, a background mode and an 8 x 8
// fill pattern. The calls draw exactly, pixel by pixel, into the window's 32-bit client buffer
// (host_hooks().surface): lines cover their start pixel and not their end pixel, patterned fills are
// anchored at the window's origin, colour indices resolve through the shared palette.
//
// Every call returns 0 on success and -1 when the window entry is empty, unless said otherwise.
// Drawing calls on a window that is not displayed or is iconic return 0 without drawing and without
// moving the current point. Rectangles are two inclusive corners in window pixels. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "winsys/colours.hpp"

namespace winsys {

/// Line styles and background modes.
inline constexpr std::int16_t line_style_solid = -1;
inline constexpr std::int16_t back_mode_transparent = -1;
enum class PenStyle : std::int16_t { solid = 0, dot = 2 };

/// Point types of the polylines.
inline constexpr int point_double = 0;
inline constexpr int point_float = 2;
inline constexpr int point_int32 = 4;
inline constexpr int point_int16 = 6;

/// Mix operations of Draw_polyline_op.
enum class MixOp : int {
    pen_and_screen = 0,
    pen_and_not_screen = 1,
    pen_xor_screen = 2,
    pen_or_screen = 3,
    not_screen = 4,
    pen_or_not_screen = 5,
    copy_pen = 6,
};

/// Eight rows of eight bits; bit 0 of a row is its leftmost pixel, row 0 the top row.
using FillPattern = std::array<std::uint8_t, 8>;

struct PenState {
    std::int16_t clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;
    bool clip_active = false; ///< the clip box limits drawing (Set_clip_box; Clear_clip_box removes it)
    std::int16_t cur_x = 0, cur_y = 0;
    std::int16_t line_weight = 0; ///< lines are line_weight + 1 pixels wide
    std::int16_t line_style = line_style_solid;
    std::int16_t back_mode = back_mode_transparent;
    PenStyle pen_style = PenStyle::solid;
    std::int16_t colour_mode = colour_mode_index;
    ColourValue fg_colour = palette_index(255);
    ColourValue bg_colour = palette_index(0);
    std::optional<FillPattern> fill_pattern; ///< none: solid fill
};

/// The initial pen of a window whose client box was (0, 0, width - 1, height - 1) at creation; the
/// window code calls this when it makes a window.
void reset_pen_state(int window, int width, int height);
/// The pen of a window (window number masked with 63); for inspection.
const PenState& pen_state(int window);
/// Number of saved copies of a window's pen.
int saved_pen_count(int window);

/// A window's whole pen: the pen in force and its stack of saved copies.
struct PenSnapshot {
    PenState pen;
    std::vector<PenState> saved;
};
/// Copies a window's whole pen, for a caller that lends the window number to another picture.
PenSnapshot save_whole_pen(int window);
/// Puts a copy taken by save_whole_pen back, replacing the pen and its stack as they stand.
void restore_whole_pen(int window, PenSnapshot snapshot);

// ---- colour and mode --------------------------------------------------------------------------
/// Changes nothing: the one plane group takes no mask.
void Set_plane_mask(int window, int plane_group, std::uint32_t mask);
void Query_colour_mode(int window, int& mode);
/// 0 index mode; 2 RGB mode on 15 planes or more; anything else -1.
int Set_colour_mode(int window, int mode);
/// The index (clamped to largest_index) becomes the foreground.
int Set_fg_index(int window, std::uint32_t index);
/// Plane group 0 only. RGB mode: the low 24 bits (red low). Index mode: clamped to largest_index, or
/// to 32 when largest_index is 16 or less (index 32 shows black).
int Set_fg_colour(int window, int plane_group, std::uint32_t colour);
void Set_bg_index(int window, std::uint32_t index);
int Set_bg_colour(int window, int plane_group, std::uint32_t colour);

// ---- pen state ----------------------------------------------------------------------------------
/// Clamps to the client area, stores the box and makes it limit drawing.
int Set_clip_box(int window, int x1, int y1, int x2, int y2);
/// Drawing is limited by the client area only; the stored box stays.
void Clear_clip_box(int window);
int Set_line_weight(int window, int weight);
/// -1 solid, anything else dotted.
int Set_line_style(int window, int style);
/// -1 transparent; otherwise opaque (the gaps of dotted lines take the background colour).
int Set_back_mode(int window, int mode);
/// Eight row values (low 8 bits used); all eight exactly -1 means solid fill.
void Set_fill_pattern(int window, std::span<const std::int32_t, 8> rows);
int Push_pen_state(int window);
/// Restores the newest saved copy, applying only what differs; -1 when nothing is saved.
int Pop_pen_state(int window);
int Flush_output(int window);

// ---- drawing --------------------------------------------------------------------------------------
int Move_pen(int window, int x, int y);
/// From the current point to (x, y), end pixel excluded; weight w > 0 draws w + 1 strokes offset
/// across the line's main direction. The current point becomes (x, y).
int Draw_line_to(int window, int x, int y);
/// Weight 0: one pixel; weight w: a (w + 1)-pixel square from (x - w/2, y - w/2).
int Draw_point(int window, int x, int y);
/// Connected lines through count points of the point type (point_double .. point_int16; the bytes
/// hold count pairs); floating values are truncated toward zero. -1 also for a count of 0; an
/// unknown point type draws nothing and gives 0.
int Draw_polyline(int window, std::span<const std::uint8_t> points, int count, int point_type);
/// As Draw_polyline with a mix operation; -1 for an unknown operation.
int Draw_polyline_op(int window, int operation, std::span<const std::uint8_t> points, int count,
                     int point_type);
/// Fills in the foreground colour; with a pattern only the pixels under set bits. An inverted
/// rectangle fills nothing.
int Fill_rect(int window, int x1, int y1, int x2, int y2);
/// Fills the quadrilateral (xa1, y_a), (xb1, y_b), (xb2, y_b), (xa2, y_a) without outline (pixel
/// centres inside; right and bottom edges excluded). With a pattern set its bits paint white and
/// its clear bits black.
int Fill_trapezoid(int window, int y_a, int y_b, int xa1, int xb1, int xa2, int xb2);
int Invert_rect(int window, int x1, int y1, int x2, int y2);
/// One-bit image into the rectangle: rows of ceil(width / 8) bytes, bit 0 leftmost, top row first;
/// set bits in the foreground colour, clear bits leave the window. -1 for an inverted rectangle or
/// too few bytes.
int Draw_bitmap(int window, int ignored, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> bits);
/// One-bit image with rows padded to 16 bits, highest bit leftmost: clear bits in the foreground
/// colour, set bits leave the window. -1 for too few bytes.
int blit_mono_bits(int window, int x, int y, int width, int height, std::span<const std::uint8_t> bits);
/// Copies the rectangle to (x, y) in the same window; overlapping copies come out right.
int Copy_window_area(int window, int x1, int y1, int x2, int y2, int x, int y);

/// A saved area (0: none).
using AreaHandle = std::uint32_t;
/// Copies the rectangle (clipped to the window) into a new saved area; the handle stays 0 when the
/// window is not displayed or is iconic (result 0).
int Save_window_area(int window, int x1, int y1, int x2, int y2, AreaHandle& handle);
/// Draws the whole saved area with its top-left at (x, y); -1 for an unknown handle.
int Restore_window_area(int window, int x, int y, AreaHandle handle);
int Free_window_area(AreaHandle handle);

/// Raw pixels of a rectangle, 4 bytes a pixel (blue, green, red, 0), rows top first without gaps;
/// the buffer must hold Query_bits_size bytes (-1 otherwise).
int Read_window_bits(int window, int ignored, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
int Write_window_bits(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> buffer);
/// Bytes for Read_window_bits of the rectangle; always 0.
int Query_bits_size(int screen, int x1, int y1, int x2, int y2, std::int64_t& size);

/// Clears every pen, saved copy and saved area (tests).
void reset_pens();

} // namespace winsys
