// Drawing tags: in the plane of the screen, a flat ellipse whose left end sits on the display point, a
// leader from the tagged location to the ellipse's rim, and the tag number centred in the ellipse in a
// traced tag font (or in built-in seven-segment digits when no font is named).
//
// The draw operations run on every draw thread at once; they only read the records, the font path
// and the shared fonts.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

struct pntag_record;

/// The frame a tag is drawn in: u along the text, v across it (the font's rows, downwards), n into the
/// picture.
struct tag_axes {
    base::Vec3 u, v, n;
};

/// The tag font path ("set font"); at most tag_font_path_max characters.
std::string& tag_font_path();
/// Whether a snapshot is being rendered turned by a quarter turn (then the axes are worked out from
/// the eye, target and rolled up vector). Unset: never.
void tag_set_offscreen_rotated(bool (*rotated)());

tag_axes tag_screen_axes(const view_record& view);

void pntag_draw(const pntag_record& tag, const view_record& view, bool shaded);
/// The PNTAG draw operations.
void pntag_draw_wire(display_object& tag, const view_record& view);
void pntag_draw_shaded(display_object& tag, const view_record& view);
/// Draws the tag over the view's present image when tags are displayed and it is not culled.
int pntag_draw_current_in_view(const pntag_record* tag, view_record& view);
void pntag_draw_current(view_record& view);
/// Draws the views from the given one on again after tags came, went or changed how they are drawn.
/// A tag drawn over a view's picture is lost when the view's overlays are put back over the picture
/// it keeps; a view drawn again keeps every displayed tag in that picture.
void pntag_redraw_views(int first_view);

/// Draws a formatted number or text at the origin: with the named font, or the built-in digits when the
/// path is empty.
void pntag_draw_text(const view_record& view, bool shaded, const base::Vec3& origin, double scale,
                     const tag_axes& axes, const std::string& font_path, std::string_view text);
/// The built-in segments of a character: routine(corners) for each segment of the mask.
using tag_segment_routine = void (*)(std::span<const std::array<int, 2>> corners, void* context);
void pntag_marker_strokes(int mask, tag_segment_routine routine, void* context);
/// Segment mask of a character in the built-in digits (0 for none).
int pntag_marker_mask(unsigned char c);
/// The line the tag outlines are drawn with.
void draw_polyline_wire_tag(const view_record& view, std::span<const base::Vec3f> points);
