// The two writers of the high-resolution snapshot and what they share: the frame series and the
// rendering of one part of the large image.
#pragma once

#include <functional>
#include <string>

#include "pn/shapes/view_record.hpp"

namespace cfl {
struct CFILE;
}

/// One snapshot run: the output size, the factor, the view copy that draws into the progress form,
/// its width at the view's scale (for the animation steps) and the rendered size.
struct hires_job {
    std::string name;
    int width = 0, height = 0;
    int factor = 1;
    view_record* copy = nullptr;
    int scaled_view_width = 0;
    int full_width = 0, full_height = 0;
};

/// Writes 128 x 128 tiles of a raster file in the library's standard. 0 done (also after a cancel),
/// 1 failed: the file could not be created or written, or the rendering area is smaller than a
/// rendered tile in a direction where the image is larger than the area.
int hires_write_tiled(const hires_job& job);
/// Writes a 24-bit bitmap file, bottom row first. 0 done, 1 failed.
int hires_write_bitmap(const hires_job& job);

/// Creates the raster file: data type 27, the size, the tile size, the header written. Null after
/// "Error: Open rgbfile %s for snapshot failed" when it cannot be created.
cfl::CFILE* hires_rgb_open(const std::string& name, int width, int height, int tile);

/// Renders the part of the large image whose top-left is (x0, y0) into the rendering area.
void hires_render_part(view_record& copy, int full_width, int full_height, int x0, int y0);

/// The frame series of a run: the files after the first, named from the animation's frame numbers.
class hires_frames {
  public:
    explicit hires_frames(const hires_job& job);
    /// Frame mode: shows the first frame. False when the animation cannot start.
    bool first();
    /// Frame mode: steps to the next frame and gives its file name; empty when the series is over.
    std::string next();

  private:
    const hires_job& job_;
    std::string directory_;
};
