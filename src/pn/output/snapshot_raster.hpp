// The raster file of a screen snapshot: three 8-bit bands written line by line through the raster
// library, every call checked.
//
// The header carries the data type, the size, the line order (line 0 at the top, so that a bitmap
// file is not stored upside down), the background colour of the captured view and the snapshot's
// two texts. A file is good only when its header, every line and its close succeeded; the first
// failure makes the record bad and later lines are not written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfl {
struct CFILE;
}

class snapshot_raster {
  public:
    /// Creates `path` (in the library's standard, or a bitmap file) for width x height pixels and
    /// writes its header. `background` is 0xRRGGBB. Check ok() for the result.
    snapshot_raster(const std::string& path, int width, int height, std::uint32_t background, bool bitmap);
    ~snapshot_raster();
    snapshot_raster(const snapshot_raster&) = delete;
    snapshot_raster& operator=(const snapshot_raster&) = delete;

    bool ok() const { return ok_; }
    int width() const { return width_; }

    /// Writes the next line; pixel(x, channel) gives channel 0 red, 1 green, 2 blue of pixel x.
    template <typename Pixel> void put_line(Pixel&& pixel) {
        if (!ok_) return;
        for (int x = 0; x < width_; ++x) {
            red_[std::size_t(x)] = pixel(x, 0);
            green_[std::size_t(x)] = pixel(x, 1);
            blue_[std::size_t(x)] = pixel(x, 2);
        }
        write_planes();
    }
    /// Writes the next line from three planes of width bytes.
    void put_planes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);

    /// Closes the file; true when everything was written and the file is complete.
    bool close();

  private:
    void write_planes();

    cfl::CFILE* handle_ = nullptr;
    bool ok_ = false;
    int width_ = 0;
    int lines_left_ = 0;
    std::vector<std::uint8_t> red_, green_, blue_;
};

/// Whether a file of that name can be created and written: the name is writable
/// (output_name_writable) and a file can be made in its directory. Leaves nothing behind.
bool snapshot_name_creatable(const std::string& name);
