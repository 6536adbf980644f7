/*
 * Copies rectangles of pixels between a window's canvas and caller buffers, either as palette
 * indexes or as red, green, blue and a padding byte. The window's colour mode picks the format for
 * the general calls, while the calls fixed to 8, 16 or 32 bits ignore it and use the index
 * routines. These transfers share one opening step that checks area and buffer size before any
 * pixel is touched. A second group draws rows from separate colour planes, converts them to the
 * screen depth, clips to the canvas and reports no errors.
 */
#include "winsys/window_images.hpp"

#include <algorithm>

#include "base/colour_word.hpp"
#include "winsys/colours.hpp"
#include "winsys/pen_canvas.hpp"
#include "winsys/rgb.hpp"

namespace winsys {
namespace {

/// Areas below this many pixels are written pixel by pixel by the original transfers; the fill
/// writer's dither rows depend on which way it went.
inline constexpr std::int64_t small_area_limit = 23;

// Corners are inclusive, so (5,5) to (9,5) is 5 pixels. Widening before the subtraction keeps
// coordinate differences from overflowing int. An area inverted on both axes has a positive
// product, so pixels() alone can't reveal it and the corners are compared separately.
struct Area {
    int x1, y1, x2, y2;
    std::int64_t width() const { return std::int64_t(x2) - x1 + 1; }
    std::int64_t height() const { return std::int64_t(y2) - y1 + 1; }
    std::int64_t pixels() const { return width() * height(); }
};

bool valid_pixel_bytes(int n) {
    return n == 1 || n == 2 || n == 4;
}
bool is_line(const Area& a) {
    return a.x1 == a.x2 || a.y1 == a.y2;
}
bool rgb_mode(int window) {
    return pen_of(window).colour_mode == colour_mode_rgb;
}

/// Opens the window for a transfer of the area: -1 for an empty entry, an inverted area or a buffer
/// shorter than need bytes; 0 with no canvas when there is nothing to do (hidden window).
int begin_transfer(int window, const Area& a, std::size_t buffer_size, std::int64_t need,
                   std::optional<PenCanvas>& canvas) {
    if (std::optional<PenCanvas> opened = PenCanvas::open(window)) canvas.emplace(std::move(*opened));
    if (!canvas || a.x2 < a.x1 || a.y2 < a.y1) return -1;
    if (static_cast<std::int64_t>(buffer_size) < need) return -1;
    // Tested last, so a bad area or short buffer gives -1 for a hidden window as well.
    if (!canvas->drawable()) canvas.reset();
    return 0;
}

// Sets skip when the pixel is to be left as it is, which happens only at depth 4, when the dither
// gives a negative colour. Depths other than 4, 8 and 15 convert the colour without regard to its
// position.
std::uint32_t rgb_at(int depth, int x, int y, int r, int g, int b, bool& skip) {
    skip = false;
    switch (depth) {
    case 4: {
        int c = dither16_colour(x, y, r, g, b);
        if (c < 0) {
            skip = true;
            return 0;
        }
        return sixteen_colour_rgb(c);
    }
    case 8:
        return palette_rgb(cube_pixel_dither(x, y, r, g, b));
    case 15:
        return rgb15_pixel_dither(x, y, r, g, b);
    default:
        return RGB_pixel(r, g, b);
    }
}

/// Writes one line of colours at row y, dithered as if it stood at row dither_y.
void write_rgb_line(PenCanvas& c, int x1, int x2, int y, int dither_y, const std::uint8_t* red,
                    const std::uint8_t* green, const std::uint8_t* blue) {
    int depth = rgb_depth();
    if (y < 0 || y >= c.height()) return;
    for (int x = std::max(x1, 0); x <= std::min(x2, c.width() - 1); ++x) {
        // Counted from the unclipped x1, so samples stay aligned when the left is cut off: with x1
        // = -3 the first pixel drawn, x = 0, uses sample 3.
        std::size_t i = static_cast<std::size_t>(x - x1);
        bool skip = false;
        std::uint32_t p = rgb_at(depth, x, dither_y, red[i], green[i], blue[i], skip);
        if (!skip) c.plot(x, y, p);
    }
}

// Depths below 4 are treated like a window that can't be drawn on: the row calls return without
// drawing.
std::optional<PenCanvas> open_for_rows(int window) {
    if (rgb_depth() < 4) return std::nullopt;
    std::optional<PenCanvas> c = PenCanvas::open(window);
    if (!c || !c->drawable()) return std::nullopt;
    return c;
}

} // namespace

// The index goes in the first byte and the others are zeroed, so at 4 bytes index 7 is stored as
// 7, 0, 0, 0, the little-endian form of the number. A hidden window returns 0 with the buffer
// untouched.
int read_index_image(int window, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer,
                     int pixel_bytes) {
    Area a{x1, y1, x2, y2};
    if (!valid_pixel_bytes(pixel_bytes)) return -1;
    std::optional<PenCanvas> c;
    if (begin_transfer(window, a, buffer.size(), a.pixels() * pixel_bytes, c) != 0) return -1;
    if (!c) return 0;
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            unsigned index = nearest_palette_index(c->read(x, y));
            buffer[k] = static_cast<std::uint8_t>(index);
            for (int b = 1; b < pixel_bytes; ++b)
                buffer[k + b] = 0;
            k += static_cast<std::size_t>(pixel_bytes);
        }
    return 0;
}

int read_rgb_image(int window, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    Area a{x1, y1, x2, y2};
    std::optional<PenCanvas> c;
    if (begin_transfer(window, a, buffer.size(), a.pixels() * 4, c) != 0) return -1;
    if (!c) return 0;
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const base::Rgb8 p = base::unpack_rgb(c->read(x, y));
            buffer[k++] = p.red;
            buffer[k++] = p.green;
            buffer[k++] = p.blue;
            buffer[k++] = 0;
        }
    return 0;
}

int Read_window_image(int window, int x1, int y1, int x2, int y2, int plane_group,
                      std::span<std::uint8_t> buffer) {
    if (plane_group != 0) return -1;
    // The mode decides how large the buffer must be, 4 bytes a pixel or 1. Query_image_size makes
    // the same choice, so its result fits as long as the mode doesn't change in between.
    if (rgb_mode(window)) return read_rgb_image(window, x1, y1, x2, y2, buffer);
    return read_index_image(window, x1, y1, x2, y2, buffer, 1);
}

int Read_index_image_8(int window, int, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    return read_index_image(window, x1, y1, x2, y2, buffer, 1);
}
int Read_index_image_16(int window, int, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    return read_index_image(window, x1, y1, x2, y2, buffer, 2);
}
int Read_index_image_32(int window, int, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
    return read_index_image(window, x1, y1, x2, y2, buffer, 4);
}

void Query_image_size(int window, int x1, int y1, int x2, int y2, int plane_group, std::int64_t& bytes) {
    bytes = 0;
    if (!PenCanvas::open(window) || plane_group != 0) return;
    Area a{x1, y1, x2, y2};
    // Inverted areas count as 0 bytes. Otherwise 10 by 5 pixels give 200 bytes in RGB mode and 50
    // in other modes.
    std::int64_t n = a.x2 < a.x1 || a.y2 < a.y1 ? 0 : a.pixels();
    bytes = rgb_mode(window) ? n * 4 : n;
}

int put_index_image(int window, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> pixels,
                    int pixel_bytes) {
    Area a{x1, y1, x2, y2};
    if (!valid_pixel_bytes(pixel_bytes)) return -1;
    std::optional<PenCanvas> c;
    if (begin_transfer(window, a, pixels.size(), a.pixels() * pixel_bytes, c) != 0) return -1;
    if (!c) return 0;
    // Only the first byte of each pixel is used, so the wider formats also carry indexes 0 to 255
    // and their upper bytes are ignored.
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x, k += static_cast<std::size_t>(pixel_bytes))
            c->plot(x, y, palette_rgb(pixels[k]));
    return 0;
}

int put_rgb_image(int window, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> pixels) {
    Area a{x1, y1, x2, y2};
    std::optional<PenCanvas> c;
    if (begin_transfer(window, a, pixels.size(), a.pixels() * 4, c) != 0) return -1;
    if (!c) return 0;
    bool direct = screen_planes() >= 24;
    std::size_t k = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x, k += 4) {
            int r = pixels[k], g = pixels[k + 1], b = pixels[k + 2];
            // Below 24 planes each channel is dithered on its own by the pixel's place in the
            // window, not in the image, so an image sent in strips is given the same dither
            // positions as one sent whole.
            if (!direct) {
                r = dither5_raw(x, y, r);
                g = dither5_raw(x, y, g);
                b = dither5_raw(x, y, b);
            }
            c->plot(x, y, rgb_value(r, g, b));
        }
    return 0;
}

int Put_window_image(int window, int x1, int y1, int x2, int y2, int plane_group,
                     std::span<const std::uint8_t> pixels) {
    if (plane_group != 0) return -1;
    if (rgb_mode(window)) return put_rgb_image(window, x1, y1, x2, y2, pixels);
    return put_index_image(window, x1, y1, x2, y2, pixels, 1);
}

int Put_index_image_8(int window, int, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> pixels) {
    return put_index_image(window, x1, y1, x2, y2, pixels, 1);
}
int Put_index_image_16(int window, int, int x1, int y1, int x2, int y2,
                       std::span<const std::uint8_t> pixels) {
    return put_index_image(window, x1, y1, x2, y2, pixels, 2);
}
int Put_index_image_32(int window, int, int x1, int y1, int x2, int y2,
                       std::span<const std::uint8_t> pixels) {
    return put_index_image(window, x1, y1, x2, y2, pixels, 4);
}

// An area more than one pixel thick returns 0, the same as success, and leaves the buffer
// untouched: (5,5) to (9,5) is read, (5,5) to (9,6) is not. The other line calls follow the same
// rule.
int Read_index_line_8(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<std::uint8_t> buffer) {
    return is_line({x1, y1, x2, y2}) ? Read_index_image_8(window, ignored, x1, y1, x2, y2, buffer) : 0;
}
int Read_index_line_16(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<std::uint8_t> buffer) {
    return is_line({x1, y1, x2, y2}) ? Read_index_image_16(window, ignored, x1, y1, x2, y2, buffer) : 0;
}
int Read_index_line_32(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<std::uint8_t> buffer) {
    return is_line({x1, y1, x2, y2}) ? Read_index_image_32(window, ignored, x1, y1, x2, y2, buffer) : 0;
}
int Read_window_line(int window, int x1, int y1, int x2, int y2, int plane_group,
                     std::span<std::uint8_t> buffer) {
    return is_line({x1, y1, x2, y2}) ? Read_window_image(window, x1, y1, x2, y2, plane_group, buffer) : 0;
}
int Put_index_line_8(int window, int ignored, int x1, int y1, int x2, int y2,
                     std::span<const std::uint8_t> pixels) {
    return is_line({x1, y1, x2, y2}) ? Put_index_image_8(window, ignored, x1, y1, x2, y2, pixels) : 0;
}
int Put_index_line_16(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> pixels) {
    return is_line({x1, y1, x2, y2}) ? Put_index_image_16(window, ignored, x1, y1, x2, y2, pixels) : 0;
}
int Put_index_line_32(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> pixels) {
    return is_line({x1, y1, x2, y2}) ? Put_index_image_32(window, ignored, x1, y1, x2, y2, pixels) : 0;
}
int Put_window_line(int window, int x1, int y1, int x2, int y2, int plane_group,
                    std::span<const std::uint8_t> pixels) {
    return is_line({x1, y1, x2, y2}) ? Put_window_image(window, x1, y1, x2, y2, plane_group, pixels) : 0;
}

// Repeats one line of samples down the area. The arrays must hold x2 - x1 + 1 samples each, since
// no length is passed to check against.
void RGB_fill_rows(int window, int x1, int x2, int y1, int y2, const std::uint8_t* red,
                   const std::uint8_t* green, const std::uint8_t* blue) {
    std::optional<PenCanvas> c = open_for_rows(window);
    if (!c || x2 < x1 || y2 < y1) return;
    int depth = rgb_depth();
    Area a{x1, y1, x2, y2};
    // The cube and 5-bit writers build the image bottom-up from its first lines, so past the
    // small-area limit line y2 - k carries the dither row of line y1 + k.
    bool mirrored = (depth == 8 || depth == 15) && a.pixels() >= small_area_limit;
    for (int y = y1; y <= y2; ++y)
        write_rgb_line(*c, x1, x2, y, mirrored ? y1 + (y2 - y) : y, red, green, blue);
}

void RGB_put_rows(int window, int x1, int x2, int y1, int y2, const std::uint8_t* red,
                  const std::uint8_t* green, const std::uint8_t* blue, int row_step) {
    std::optional<PenCanvas> c = open_for_rows(window);
    if (!c || x2 < x1 || y2 < y1) return;
    for (int y = y1; y <= y2; ++y) {
        // row_step is in samples and may exceed the width to pass over padding, or be negative for
        // rows stored bottom-up; in either case the pointers address the samples for y1.
        std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y - y1) * row_step;
        write_rgb_line(*c, x1, x2, y, y, red + offset, green + offset, blue + offset);
    }
}

// Draws what RGB_put_rows draws for a single row; an inverted x range draws nothing.
void RGB_put_span(int window, int x1, int x2, int y, const std::uint8_t* red, const std::uint8_t* green,
                  const std::uint8_t* blue) {
    std::optional<PenCanvas> c = open_for_rows(window);
    if (!c || x2 < x1) return;
    write_rgb_line(*c, x1, x2, y, y, red, green, blue);
}

} // namespace winsys
