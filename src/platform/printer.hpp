// The printer: choosing one, what it can do, documents and pages, and pictures placed on a page.
//
// One printer is current for the program. Without any printer installed the current one writes a
// PDF file (the path given by set_print_file, by default "panoscope.pdf" in the current
// directory, either made whole against the directory current when it is given or the printer is
// made); the set-up dialog can also choose a PDF file. A print run (print_run_begin ..
// print_run_end) may hold several documents: on a printer each is its own job; into a PDF file all
// pages of the run go into that one file, and a page whose document is aborted is left out of it
// (its pictures wait in a spool file until the page ends).
//
// Drawing uses an isotropic mapping set by the caller: logical units of a window extent map to
// device pixels of a viewport extent, one scale for both axes (the smaller), from a viewport
// origin. Shared edges of pictures placed side by side are rounded once, so no hairline shows
// between them. GUI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct PrinterCaps {
    std::string name;          ///< device name
    std::string port;          ///< output port, or the PDF file
    int width = 0, height = 0; ///< printable area in device pixels
    int dpi_x = 0, dpi_y = 0;  ///< dots per inch across and down
    bool can_copy_bitmaps = true;
    bool can_stretch_bitmaps = true;
    bool is_file = false; ///< writes a PDF file
};

/// Where a printer-less run writes (and the file a PDF printer was set to by default).
void set_print_file(std::string_view path);
/// The PDF printer's resolution (dots per inch), 300 by default.
void set_print_file_resolution(int dpi);

/// Makes the system's default printer current (a PDF file without a printer). False when none
/// can be had.
bool printer_use_default();
/// Makes a PDF printer writing the print file current, whatever printers the system has.
bool printer_use_file();
/// The system's printer dialog in set-up mode over the current printer; false when cancelled.
bool printer_setup_dialog();
/// Whether a printer is current.
bool printer_current();
/// The current printer's capabilities (empty without one).
PrinterCaps printer_caps();

/// Measurement system of the user's locale: true for metric.
bool locale_metric();

void print_run_begin();
/// Ends the run; false when its PDF file could not be written whole (the file of that name is then
/// left as it was before the run).
bool print_run_end();
/// Starts a document (job) named `name`; false on failure (print_last_error tells why).
bool print_start_document(std::string_view name);
bool print_end_document();
void print_abort_document();
bool print_start_page();
bool print_end_page();
/// A non-zero code of the last failure, 0 when the system gave none.
int print_last_error();

/// Logical units of the window extent map to the viewport extent (device pixels) from the origin.
void print_set_mapping(int window_width, int window_height, int viewport_width, int viewport_height,
                       int origin_x, int origin_y);
/// Places an RGB picture (3 bytes a pixel, rows top first, `stride` bytes apart) of width x height
/// into the logical rectangle (x, y, width, height). False when nothing could be drawn.
bool print_image(std::span<const std::uint8_t> rgb, int width, int height, std::int64_t stride, int x, int y,
                 int logical_width, int logical_height);

} // namespace platform
