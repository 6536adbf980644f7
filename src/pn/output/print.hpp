// Printing the main view or the whole program window: the printer's set-up, the two option dialogs,
// the quick print of what is on the screen and the any-resolution print that renders the main view
// again tile by tile at the printer's scale over one or more pages.
//
// Lengths in the option records are in the dialogs' unit, centimetres when the user's locale is
// metric, else inches; the job handed to the any-resolution print is always in inches. GUI thread
// only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

/// Controls of the print option dialogs.
namespace print_control {
inline constexpr int print = 1;
inline constexpr int cancel = 2;
inline constexpr int centre_x = 1000;
inline constexpr int printer_name = 1009;
inline constexpr int orientation = 1011;
inline constexpr int setup = 1012;
inline constexpr int antialias = 1013;
inline constexpr int resolution = 1014;
inline constexpr int gamma = 1015;
inline constexpr int image_width = 1016;
inline constexpr int image_height = 1017;
inline constexpr int origin_x = 1018;
inline constexpr int origin_y = 1019;
inline constexpr int fit_to_page = 1020;
inline constexpr int keep_aspect = 1022;
inline constexpr int screen_pixels = 1023;
inline constexpr int units = 1024;
inline constexpr int printer_resolution = 1025;
inline constexpr int centre_y = 1026;
inline constexpr int page_width = 808;
inline constexpr int page_height = 809;
inline constexpr int all_width = 810;
inline constexpr int all_height = 811;
inline constexpr int quick_resolution = 812;
inline constexpr int pages_across = 819;
inline constexpr int pages_down = 821;
inline constexpr int abort_text = 701;
} // namespace print_control

/// print_mode values.
enum print_mode_kind : int { print_quick_main = 1, print_quick_full = 2, print_any_main = 4 };

/// Centimetres per inch, as the dialogs convert.
inline constexpr double print_cm_per_inch = 2.540005;

struct print_options {
    double print_gamma = 1.0;
    float origin_x = 0, origin_y = 0;
    float image_width = 0, image_height = 0;
    float page_width = 1.0f, page_height = 1.0f;
    int resolution = 300;
    bool has_printer = false; ///< the values were made for the current printer
    std::string orientation;
    int pages_across = 1, pages_down = 1;
    int pixels_x = 0, pixels_y = 0;
    int antialias = 1;
    bool fit_to_page = true, centre_x = true, centre_y = true, keep_aspect = true;
    bool inches = true;
};

/// The any-resolution print's job, lengths in inches.
struct print_job {
    float image_width = 0, image_height = 0, origin_x = 0, origin_y = 0, page_width = 0, page_height = 0;
    double gamma = 1.0;
    int factor = 1, resolution = 300, printer_dpi_x = 300, printer_dpi_y = 300, pages_across = 1,
        pages_down = 1;
};

/// What printing needs of the shell.
struct print_hooks {
    std::function<void(bool enabled)> menu_bar_enable;
};

struct print_state {
    bool printer_known = false; ///< a printer was chosen or taken as the default
    std::string printer_name;
    bool printer_changed = false;
    int print_mode = print_any_main;
    print_options full, quick;
    int abort_dialog = 0;
    bool print_aborted = false;
    int print_cancelled = 0; ///< any-resolution print: 1 user, 2..5 failures
    /// The tile being printed: its rendered columns and rows (the last tile of a row or page may
    /// be smaller than the area).
    int tile_columns = 0, tile_rows = 0;
    print_hooks hooks;
};
print_state& print_globals();
void print_reset();

/// Menu "Print Setup...": the printer dialog. 1.
int cmd_printer_setup(double);
/// Menu "Print...": the any-resolution print of the main view. 1 when it ran.
int cmd_print_any_res(double);
/// Menu "Quick Print Main..." (0) and "Quick Print Full..." (1): the screen's pixels. 1 printed.
int cmd_print_screen_res(double whole_window);

/// A printer is current, or the default one could be had; otherwise the message and false.
bool printer_ready();
/// Both option records at their defaults.
void print_options_defaults();
/// Image size not 0 and a printer that takes bitmaps; otherwise the message and false.
bool print_check(const print_options& options);
/// Recomputes size and origin from the switches; edited: 0 none, 1 height, 2 width.
void print_options_fit(print_options& options, int edited);
/// The dialogs: true after "Print" (the job filled for the any-resolution print).
bool print_options_dialog(print_job& job);
bool quick_print_options_dialog(bool whole_window);
/// The job for the current printer from the full options (what "Print" in the dialog makes).
print_job print_job_from_options(const print_options& options);

/// The job's rendered width and height (image size times resolution times factor), or nullopt when
/// the image is empty or larger than the renderer takes.
std::optional<std::array<int, 2>> print_rendered_size(const print_job& job);
/// Prints a job: 0 printed or cancelled by the user, 1 no progress form or a size that
/// print_rendered_size refuses, 2..5 a failure code.
int print_any_resolution(const print_job& job);
/// Prints the window's pixels on one page: true printed.
bool print_quick_image(bool whole_window);
