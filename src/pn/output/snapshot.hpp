// Screen snapshots: what the user sees of the main view, or of the whole program window, written to
// an RGB raster file.
//
// The pixels are read back from the window in bands of 20 rows (or columns, for a picture turned by
// 90 degrees), split into three colour planes and written line by line through the raster library,
// in the standard it is set to or as a bitmap file. A thin line drawn just past each band shows how
// far the capture has come; it is put back before the next band is read, so it never shows in the
// file. The written values are the window's own: no gamma, no filtering (the half-size capture of
// the large video frame averages 2 x 2 blocks).
//
// The file is written beside its final name and renamed into place only when every line, the header
// and the close succeeded: a failed snapshot leaves an existing file as it was and no partial file.
// GUI thread only.
#pragma once

#include <string>

#include "pn/shapes/view_record.hpp"

/// Bits of the snapshot writers' flags.
namespace snapshot_flag {
inline constexpr int skip_frame_buffer = 0x1; ///< do not try a frame-buffer capture first
inline constexpr int whole_window = 0x2;      ///< the frame's whole client area, not the main view
inline constexpr int rotate = 0x4;            ///< turned 90 degrees clockwise
inline constexpr int bitmap = 0x10;           ///< a 24-bit bitmap file, whatever the library's standard
} // namespace snapshot_flag

/// Rows (or columns) read back at a time.
inline constexpr int snapshot_band = 20;

/// Writes the main view (or, with snapshot_flag::whole_window, the program window) to `name`.
/// 0 when the file was written, 1 when it could not be created or any part of it could not be
/// written. The file name is shown in message field 4 while the capture runs; failures are not
/// reported here (see snapshot_failure_text). While the large video frame is set (camera ntsc_mode
/// 2) a main-view snapshot is written at half size. Other flag bits are ignored.
int snapshot_write(const std::string& name, int flags);

/// The frame-buffer capture, which this platform does not have: always false (not done).
bool snapshot_try_frame_buffer(const view_record& view, const std::string& name, bool half_size, int flags);

/// The capture of a view's window (its window, width, height and background) to `name`, unturned or
/// turned clockwise. 1 written, 0 failed (the file is then not there). `flags` chooses the bitmap
/// writer (snapshot_flag::bitmap).
int snapshot_write_rows(view_record& view, const std::string& name, bool half_size, int flags);
int snapshot_write_rotated(view_record& view, const std::string& name, bool half_size, int flags);

/// The message the commands show when a snapshot could not be written:
/// "Error: creating snapshot file '<name>'.\n".
std::string snapshot_failure_text(const std::string& name);
/// Says in the message strip what was written and where.
void snapshot_report_written(const std::string& name, int width, int height);
/// Why a snapshot of width x height pixels at the factor is refused (hires_size_fits fails for it).
std::string snapshot_size_refusal(int width, int height, int factor);

/// True while a snapshot or a print runs (requests from other programs wait until it ends).
bool output_busy();
/// Marks a snapshot or print as running for the life of the guard; guards nest.
class output_busy_guard {
  public:
    output_busy_guard();
    ~output_busy_guard();
    output_busy_guard(const output_busy_guard&) = delete;
    output_busy_guard& operator=(const output_busy_guard&) = delete;
};
