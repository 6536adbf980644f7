// High-resolution snapshots: the main view rendered again at any size and written without a window
// of that size.
//
// The large image (the output size times an oversampling factor of 1 to 4) is cut into rectangles
// that fit the rendering area of a progress form covering the screen. Each pass points the main
// entry of the view table at a copy of the main view whose eye-to-screen distance is scaled up and
// whose projection centre is shifted, so that the ordinary renderer draws that part of the large
// image into the area. The pixels are read back, reduced by the factor with a box filter and
// written: as 128 x 128 tiles of a raster file in the library's standard (values as rendered,
// truncated means), or as rows of a 24-bit bitmap file (display gamma, rounded means). Both writers
// can go on through the frames of a keyframe animation, one file per frame.
//
// Memory stays at one tile or one rendering area whatever the output size, and the model is drawn
// once per pass. GUI thread only; input is taken only by hires_poll_cancel.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pn/shapes/view_record.hpp"

namespace forms {
struct FI_form;
}

/// The progress form's label and file.
inline constexpr int hires_form_label = 116;
inline constexpr const char* hires_form_file = "hires.frm";

/// Gadgets of the progress form.
namespace hires_gadget {
inline constexpr int bevel = 11;
inline constexpr int cancel = 26;
inline constexpr int first_text = 30;  ///< texts 30..37 label the fields below them
inline constexpr int file_system = 40; ///< root of the output file system
inline constexpr int file = 41;
inline constexpr int width = 42;
inline constexpr int height = 43;
inline constexpr int factor = 44;
inline constexpr int percent = 45;
inline constexpr int file_size = 46;
inline constexpr int disk_space = 47;
inline constexpr int status_count = 8;
} // namespace hires_gadget

/// Output pixels per side of a tile of the raster writer.
inline constexpr int hires_tile_size = 128;
/// Largest oversampling factor.
inline constexpr int hires_factor_max = 4;
/// Largest rendered side (factor times output side): the renderer's coordinates are 32-bit.
inline constexpr std::int64_t hires_rendered_side_max = 1 << 20;
/// Largest output file: bitmap and raster files hold 32-bit sizes and offsets.
inline constexpr std::int64_t hires_file_bytes_max = 0xFFFFFFFFLL;

/// Off-screen state of the snapshot and the any-resolution print. The render mode and the line
/// width (factor) are the camera's (camera_globals().offscreen_render_mode and offscreen_scale).
struct hires_state {
    int offscreen_rotated = 0;         ///< 1 while the picture is rendered turned by 90 degrees
    std::array<int, 5> capture_rect{}; ///< area x1, y1, x2, y2 in the form's window; its height
    int snapshot_cancelled = 0;        ///< the user cancelled or the disk is full
    int snapshot_remove_answer = 0;    ///< the user asked that the partial file be removed
    /// A client's snapshot: a disk that fills up fails it and its partial file goes, unasked.
    bool unattended = false;
    int screen_saver_flag = 1; ///< 0 while an off-screen render runs
    forms::FI_form* hires_form = nullptr;
    double remembered_gamma = 1.0; ///< the display gamma before the snapshot
    /// Frame series: set by the frame snapshot command for the writers.
    bool frame_mode = false;
    std::string frame_prefix; ///< at most 3 characters typed, in their UTF-8 spelling
    /// An any-resolution print runs: CANCEL asks about the print and the polls give its own flag.
    bool printing = false;
};
hires_state& hires_globals();
void hires_reset();

/// Renders the main view again at width x height output pixels with factor k (1..4, clamped) and
/// writes it to `name`. Flags: snapshot_flag::rotate turns the picture clockwise (the file is then
/// height pixels wide), snapshot_flag::bitmap writes a bitmap file. While frame mode is set the
/// writers go on through the animation. 0 done (also when the user cancelled), 1 failed: the file
/// could not be created or written, a size does not fit, or the screen is too small for the factor.
int hires_snapshot_write(const std::string& name, int width, int height, int factor, int flags);

/// Whether an output of width x height at factor k fits the limits above.
bool hires_size_fits(std::int64_t width, std::int64_t height, int factor);
/// The bytes the file of an output of width x height takes at most: the bitmap file, or the tiled
/// raster file (whole tiles of three bytes a pixel, and its header and tile table); with
/// snapshot_flag::bitmap in flags, the bitmap's.
std::int64_t hires_file_bytes(std::int64_t width, std::int64_t height, int flags);

/// Conversion of one rendered tile into three planes.
struct hires_tile_job {
    bool contiguous = false; ///< the source is a full tile (k = 1: one run)
    int line_stride = 0;     ///< bytes between output lines
    int source_width = 0, source_height = 0;
    int factor = 1;
    const std::uint8_t* table = nullptr;  ///< 256 entries
    const std::uint8_t* source = nullptr; ///< red, green, blue, 0 per pixel, rows top first
    std::uint8_t* red = nullptr;
    std::uint8_t* green = nullptr;
    std::uint8_t* blue = nullptr;
};
/// Each output sample is the truncated mean of table[sample] over a k x k block (k = 1: the value).
void hires_tile_convert(const hires_tile_job& job);

/// Rounded-mean reduction of a bitmap row: `out` gets `pixels` output pixels (blue, green, red)
/// from k source rows of 4 bytes a pixel (red, green, blue, 0) that lie `row_stride` bytes apart.
void hires_bitmap_row(const std::uint8_t* source, std::int64_t row_stride, int pixels, int factor,
                      const std::uint8_t* table, std::uint8_t* out);

/// The bitmap file's row stride and size for an output of width x height.
std::int64_t hires_bitmap_stride(int width);
std::int64_t hires_bitmap_file_size(int width, int height);
/// Offset of the pixel rows in the bitmap file.
inline constexpr int hires_bitmap_pixel_offset = 60;

// Operations for the renderer and the window layer.
/// 1 normally, 0 while an off-screen render runs.
int screen_saver_allowed();
/// The viewport of the area in bottom-up window coordinates: left, right, bottom, top.
std::array<int, 4> hires_tile_viewport();
/// The renderer's preparation of a snapshot's area; a print tile is redrawn by the shell's tile
/// redraw instead, which keeps the drawing to the part of the tile inside the printed image.
void hires_redraw_view(view_record& view);
/// Handles pending input (Esc presses CANCEL) and gives the cancel flag.
int hires_poll_cancel();

/// Progress form during a snapshot or print: created over the whole screen, the view copy drawing
/// into its area. 0 shown, 1 when the form cannot be created.
int hires_form_open(view_record& copy, const std::string& name, int width, int height, int full_width,
                    int full_height, int factor, int flags);
/// Hides and deletes the progress form.
void hires_form_close();
/// Draws the form around the rendering area again (the rendering covers the whole window).
void hires_form_refresh_status();
/// Hides a gadget of the progress form; sets a text gadget's text.
void hires_form_hide(int gadget);
void hires_form_put_text(int gadget, const std::string& text);
/// Shows a value in a status field of the progress form.
void hires_form_show(int gadget, const std::string& text);
