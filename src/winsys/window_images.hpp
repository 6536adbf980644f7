// Window images: whole pictures between memory and the emulated windows, and the RGB row writers.
//
// Colour-index images hold palette indices, 1, 2 or 4 bytes a pixel (little-endian, the index in the
// low byte); RGB images hold 4 bytes a pixel: red, green, blue, 0. Rows are top first without gaps.
// Calls return 0 on success and -1 for an empty window entry, an inverted rectangle or a buffer too
// small for it; on a window that is not displayed or is iconic they transfer nothing and give 0.
// Corners are inclusive. GUI thread only.
#pragma once

#include <cstdint>
#include <span>

namespace winsys {

int read_index_image(int window, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer,
                     int pixel_bytes);
int read_rgb_image(int window, int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
/// Plane group 0 only: RGB-mode windows read RGB, others 1-byte indices.
int Read_window_image(int window, int x1, int y1, int x2, int y2, int plane_group,
                      std::span<std::uint8_t> buffer);
int Read_index_image_8(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<std::uint8_t> buffer);
int Read_index_image_16(int window, int ignored, int x1, int y1, int x2, int y2,
                        std::span<std::uint8_t> buffer);
int Read_index_image_32(int window, int ignored, int x1, int y1, int x2, int y2,
                        std::span<std::uint8_t> buffer);
/// Width x height, times 4 in RGB mode, into bytes; 0 for an empty entry or a plane group other
/// than 0.
void Query_image_size(int window, int x1, int y1, int x2, int y2, int plane_group, std::int64_t& bytes);

int put_index_image(int window, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> pixels,
                    int pixel_bytes);
/// Below 24 planes each component is dithered to 5 bits (raw, without gamma).
int put_rgb_image(int window, int x1, int y1, int x2, int y2, std::span<const std::uint8_t> pixels);
int Put_window_image(int window, int x1, int y1, int x2, int y2, int plane_group,
                     std::span<const std::uint8_t> pixels);
int Put_index_image_8(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> pixels);
int Put_index_image_16(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<const std::uint8_t> pixels);
int Put_index_image_32(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<const std::uint8_t> pixels);

/// The line forms act only on a one-row or one-column rectangle; otherwise 0 without transfer.
int Read_index_line_8(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<std::uint8_t> buffer);
int Read_index_line_16(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<std::uint8_t> buffer);
int Read_index_line_32(int window, int ignored, int x1, int y1, int x2, int y2,
                       std::span<std::uint8_t> buffer);
int Read_window_line(int window, int x1, int y1, int x2, int y2, int plane_group,
                     std::span<std::uint8_t> buffer);
int Put_index_line_8(int window, int ignored, int x1, int y1, int x2, int y2,
                     std::span<const std::uint8_t> pixels);
int Put_index_line_16(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> pixels);
int Put_index_line_32(int window, int ignored, int x1, int y1, int x2, int y2,
                      std::span<const std::uint8_t> pixels);
int Put_window_line(int window, int x1, int y1, int x2, int y2, int plane_group,
                    std::span<const std::uint8_t> pixels);

/// RGB row writers for the path of the last RGB_init (nothing before it, or for an empty, hidden
/// or iconic window). Fill: one row of x2 - x1 + 1 colours on every line. Put: line k's values lie
/// k x row_step bytes after the first. Span: one line. Dithered by window position.
void RGB_fill_rows(int window, int x1, int x2, int y1, int y2, const std::uint8_t* red,
                   const std::uint8_t* green, const std::uint8_t* blue);
void RGB_put_rows(int window, int x1, int x2, int y1, int y2, const std::uint8_t* red,
                  const std::uint8_t* green, const std::uint8_t* blue, int row_step);
void RGB_put_span(int window, int x1, int x2, int y, const std::uint8_t* red, const std::uint8_t* green,
                  const std::uint8_t* blue);

} // namespace winsys
