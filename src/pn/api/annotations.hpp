// Annotations that client programs place in the main view: short texts or small images anchored at
// design points, each with an optional leader (and arrowhead) to a second point.
//
// Annotations are display objects of their own type, kept outside the spatial tree and the file
// chains, in named groups. They are drawn over the main view at every complete redraw, always facing
// the eye and keeping their size in pixels: the box of an annotation is recomputed from the main
// view at each projection. Group records are stable (each annotation points at its own group), and
// each group lists its annotations newest first. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

struct annotation_group;

/// Bits of annotation::flags. The client's flags are the low 16 bits.
namespace annotation_flag {
inline constexpr std::uint32_t leader = 0x1;          ///< a leader from the box to the target
inline constexpr std::uint32_t arrowhead = 0x2;       ///< an arrowhead at the target
inline constexpr std::uint32_t opaque_box = 0x4;      ///< the box is filled with the background
inline constexpr std::uint32_t default_colours = 0x8; ///< background and leader 0x80FFFF, text black
inline constexpr std::uint32_t client_mask = 0xFFFF;
inline constexpr std::uint32_t image = 0x80000000u; ///< an image annotation (else text)
} // namespace annotation_flag

/// Colours used with annotation_flag::default_colours (0x00BBGGRR).
inline constexpr std::uint32_t annotation_default_background = 0x80FFFF;
inline constexpr std::uint32_t annotation_default_text = 0;
/// The space left of and right of a text in its image, in pixels.
inline constexpr int annotation_text_margin = 2;
/// The largest image a client may give, or a text may make, in pixels along each edge.
inline constexpr int annotation_image_max = 4096;
/// The image bytes that one placing request may make for all its annotations together; those past
/// it cannot be made (handle 0), whatever the block holds.
inline constexpr std::size_t annotation_request_bytes_max = std::size_t(64) << 20;

struct annotation : display_object {
    base::Vec3f anchor; ///< design coordinates less the global origin
    base::Vec3f target; ///< end of the leader; the anchor without one
    std::uint32_t flags = 0;
    std::uint32_t background = 0; ///< 0x00BBGGRR
    std::uint32_t leader_colour = 0;
    std::uint32_t text_colour = 0;
    int width = 0, height = 0; ///< image size in pixels
    /// Text: one byte per pixel, non-zero ink. Image: 4 bytes per pixel (red, green, blue, alpha).
    /// Rows from bottom to top.
    std::vector<std::uint8_t> pixels;
    std::string text;
    annotation_group* owner = nullptr;
    std::list<std::unique_ptr<annotation>>::iterator place; ///< its entry in the owner's list
};

struct annotation_group {
    std::string name;
    std::list<std::unique_ptr<annotation>> items; ///< newest first
};

/// An annotation as a client describes it; points are model points (the global origin taken off).
struct annotation_spec {
    std::string text;
    base::Vec3 anchor, target;
    std::uint32_t flags = 0; ///< client flags
    std::uint32_t background = 0, leader_colour = 0, text_colour = 0;
    /// Image annotations: width x height RGBA pixels, rows from bottom to top.
    bool is_image = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

/// The box of an annotation facing the main view: corners 0 top left, 1 top right, 2 bottom right,
/// 3 bottom left, and the anchor's depth along the view direction.
struct annotation_box {
    bool visible = false;
    std::array<base::Vec3, 4> corners{};
    double depth = 0;
};

/// Module state: the groups in table order, the display flag, the locate mode and group filter.
struct annotation_state {
    std::vector<std::unique_ptr<annotation_group>> groups;
    int display = 1;
    int locate_mode = 0; ///< 0 not tested, 1 only annotations, 2 objects and annotations
    std::optional<std::string> filter;
    /// Renders a text with the window layer's font: one byte per pixel, rows top first. Unset: the
    /// program's annotation font.
    std::function<bool(const std::string& text, int& width, int& height, std::vector<std::uint8_t>& ink)>
        render_text;
};
annotation_state& annotation_globals();
/// Frees every annotation and group (their handles name nothing afterwards); the flag back to 1.
void annotation_reset();

/// The group of that exact name; with create, a new empty one at the end of the table.
annotation_group* annotation_find_group(const std::string& name, bool create);
/// Places annotations into the group (made when missing) and draws them at once when shown. Each
/// result is the new annotation, or null when it could not be made.
std::vector<annotation*> annotation_place(const std::string& group,
                                          const std::vector<annotation_spec>& specs);
/// The annotation a handle names, or null (no object, or not an annotation).
annotation* annotation_of_handle(std::uint32_t handle);

/// The box facing the main view (with_leader: the range box holds the target too). Stores the range
/// box in the header.
annotation_box annotation_project(annotation& a, bool with_leader);

/// Erases the annotation from the main view (redraws the area its box covers).
void annotation_erase(annotation& a);
/// 0 done, 1 group missing, 2 not in the group. Erases first when asked.
int annotation_delete(const std::string& group, annotation* a, bool erase);
/// 0 done, 1 group missing. Redraws the main view once when asked.
int annotation_delete_group(const std::string& group, bool redraw);
/// Lets the user pick an annotation of the group in the main view: 1 when the group is missing.
int annotation_locate(const std::string& group, const std::string& prompt, annotation*& located);

/// Draws every annotation over the main view (after a complete redraw).
void annotation_draw_all();
/// The type's draw operations (highlight of a located annotation).
void annotation_draw_shaded(display_object& object, const view_record& view);
void annotation_draw_wire(display_object& object, const view_record& view);
/// The locate hook: adds the annotations hit by the ray (main view only, while shown).
void annotation_hit_test(const pick_ray& ray, hit_list& hits, const view_record& view);
/// The group's name, empty for none; and the text window's description.
std::string annotation_name(const display_object& object);
void annotation_show_info(const display_object& object);
/// The menu command: flips the display flag and redraws the main view. Returns 1.
int annotation_toggle_display();

/// A colour as drawn in the located highlight: a byte with its high bit set becomes 255, any other
/// gets its high bit set.
std::uint8_t annotation_brightened(std::uint8_t v);
