#include "pn/output/snapshot.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CFL/CORE/status.hpp"
#include "CFL/cfl.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "pn/output/snapshot_raster.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/pointers.hpp"
#include "winsys/windows.hpp"

namespace {

/// The message field that shows the file being written.
constexpr int file_name_field = 4;
/// The progress line's colour: yellow in a direct-colour window.
constexpr std::uint32_t progress_colour = 0xffff;
constexpr int colour_mode_rgb = 2;

int busy_depth = 0;

/// What the capture needs of the window: its pixels as red, green, blue, 0 (one band at a time) and
/// the progress line drawn and taken away again.
struct band_reader {
    int window;
    std::vector<std::uint8_t> pixels;

    /// Reads the inclusive rectangle into `pixels`, 4 bytes a pixel, rows top first. The window
    /// layer reads the frame and see-through windows as the user sees them.
    bool read(int x1, int y1, int x2, int y2) {
        const std::size_t n = std::size_t(x2 - x1 + 1) * std::size_t(y2 - y1 + 1) * 4;
        if (pixels.size() < n) return false;
        if (winsys::Read_window_bits(window, 0, x1, y1, x2, y2, pixels) != 0) return false;
        // The window layer gives blue, green, red; the file wants red first.
        for (std::size_t i = 0; i < n; i += 4)
            std::swap(pixels[i], pixels[i + 2]);
        return true;
    }
};

/// Draws the progress line from (x1, y1) to (x2, y2) over a saved strip; put back by the destructor.
class progress_line {
  public:
    progress_line(view_record& view, int x1, int y1, int x2, int y2) : view_(view), x_(x1), y_(y1) {
        winsys::Save_window_area(view.window, x1, y1, x2, y2, saved_);
        winsys::Move_pen(view.window, x1, y1);
        winsys::Draw_line_to(view.window, x2, y2);
        winsys::Flush_output(view.window);
    }
    ~progress_line() {
        if (saved_) {
            winsys::Restore_window_area(view_.window, x_, y_, saved_);
            winsys::Free_window_area(saved_);
        }
        view_clear_overlay_planes(view_at(view_main));
    }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

  private:
    view_record& view_;
    int x_, y_;
    winsys::AreaHandle saved_ = 0;
};

/// The view's drawing lock, held for the whole capture.
class draw_lock {
  public:
    explicit draw_lock(view_record& view) : view_(view) {
        pn::view_draw_lock(view_);
        winsys::Flush_output(view_.window);
        winsys::Set_fg_colour(view_.window, 0, progress_colour);
    }
    ~draw_lock() {
        pn::view_draw_unlock(view_);
        winsys::Flush_output(view_.window);
    }
    draw_lock(const draw_lock&) = delete;
    draw_lock& operator=(const draw_lock&) = delete;

  private:
    view_record& view_;
};

/// One channel of band pixel (x, y) with the band `row_pixels` wide.
inline std::uint8_t sample(const std::vector<std::uint8_t>& band, int row_pixels, int x, int y, int channel) {
    return band[(std::size_t(y) * std::size_t(row_pixels) + std::size_t(x)) * 4 + std::size_t(channel)];
}

/// The mean of a 2 x 2 block of one channel, truncated.
inline std::uint8_t quarter(const std::vector<std::uint8_t>& band, int row_pixels, int x, int y,
                            int channel) {
    const int sum = sample(band, row_pixels, x, y, channel) + sample(band, row_pixels, x + 1, y, channel) +
                    sample(band, row_pixels, x, y + 1, channel) +
                    sample(band, row_pixels, x + 1, y + 1, channel);
    return std::uint8_t(sum / 4);
}

/// Restores what a snapshot changes around the capture: the view table's main entry, the display
/// gamma, the see-through window and the pointer.
struct capture_scope {
    view_record* main = nullptr;
    view_record copy{};
    bool whole_window = false;
    int see_through = -1;
    double gamma = 0;
    bool gamma_changed = false;

    ~capture_scope() {
        if (gamma_changed) gamma_set(gamma);
        if (see_through >= 0) winsys::Close_window(see_through);
        if (main) view_tables().table[view_main] = main;
    }

    /// Points the main entry at a copy whose window is a see-through window over the frame's
    /// client area. False when the window cannot be opened.
    bool cover_frame() {
        copy = *main;
        view_tables().table[view_main] = &copy;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (winsys::Query_window_area(0, x1, y1, x2, y2) != 0) return false;
        int window = -1;
        if (winsys::Open_see_through_window(0, x1, y1, x2, y2, window) != 0) return false;
        see_through = window;
        copy.window = window;
        int mode = colour_mode_rgb;
        winsys::Query_colour_mode(main->window, mode);
        winsys::Set_colour_mode(window, mode);
        winsys::Reveal_window(window);
        winsys::Set_plane_mask(window, 0, 0xffffff);
        copy.width = x2 - x1 + 1;
        copy.height = y2 - y1 + 1;
        return true;
    }
};

} // namespace

bool output_busy() {
    return busy_depth > 0;
}

output_busy_guard::output_busy_guard() {
    ++busy_depth;
}

output_busy_guard::~output_busy_guard() {
    --busy_depth;
}

std::string snapshot_failure_text(const std::string& name) {
    return base::format("Error: creating snapshot file '%s'.\n", base::text_of_host_name(name));
}

std::string snapshot_size_refusal(int width, int height, int factor) {
    return base::format(
        std::string(
            pn::translate("Error: a snapshot of %d x %d pixels at factor %d is larger than the files take.")),
        width, height, factor);
}

bool snapshot_try_frame_buffer(const view_record&, const std::string&, bool, int) {
    return false;
}

int snapshot_write_rows(view_record& view, const std::string& name, bool half_size, int flags) {
    const int w = view.width, h = view.height;
    if (w <= 0 || h <= 0) return 0;
    staged_file file(name);
    band_reader band{view.window, std::vector<std::uint8_t>(std::size_t(w) * snapshot_band * 4)};
    const int out_w = half_size ? w / 2 : w, out_h = half_size ? h / 2 : h;
    snapshot_raster out(file.path(), out_w, out_h, view.background, (flags & snapshot_flag::bitmap) != 0);
    if (!out.ok()) return 0;
    {
        draw_lock lock(view);
        for (int y = 0; y < h && out.ok(); y += snapshot_band) {
            const int e = std::min(y + snapshot_band, h);
            progress_line line(view, 0, e, w - 1, e);
            if (!band.read(0, y, w - 1, e - 1)) return 0;
            if (!half_size) {
                for (int r = 0; r < e - y && out.ok(); ++r)
                    out.put_line([&](int x, int c) { return sample(band.pixels, w, x, r, c); });
            } else {
                for (int r = 0; r + 1 < e - y && (y + r + 1) < out_h * 2 && out.ok(); r += 2)
                    out.put_line([&](int i, int c) { return quarter(band.pixels, w, 2 * i, r, c); });
            }
        }
    }
    if (!out.close()) return 0;
    return file.commit() ? 1 : 0;
}

int snapshot_write_rotated(view_record& view, const std::string& name, bool half_size, int flags) {
    const int w = view.width, h = view.height;
    if (w <= 0 || h <= 0) return 0;
    staged_file file(name);
    band_reader band{view.window, std::vector<std::uint8_t>(std::size_t(h) * snapshot_band * 4)};
    const int out_w = half_size ? h / 2 : h, out_h = half_size ? w / 2 : w;
    snapshot_raster out(file.path(), out_w, out_h, view.background, (flags & snapshot_flag::bitmap) != 0);
    if (!out.ok()) return 0;
    {
        draw_lock lock(view);
        for (int x = 0; x < w && out.ok(); x += snapshot_band) {
            const int e = std::min(x + snapshot_band, w);
            const int columns = e - x;
            progress_line line(view, e, 0, e, h - 1);
            if (!band.read(x, 0, e - 1, h - 1)) return 0;
            // Each column, read from the bottom up, is a file line: the picture turns clockwise.
            if (!half_size) {
                for (int c = 0; c < columns && out.ok(); ++c)
                    out.put_line(
                        [&](int i, int ch) { return sample(band.pixels, columns, c, h - 1 - i, ch); });
            } else {
                for (int c = 0; c + 1 < columns && (x + c + 1) < out_h * 2 && out.ok(); c += 2)
                    out.put_line(
                        [&](int i, int ch) { return quarter(band.pixels, columns, c, h - 2 - 2 * i, ch); });
            }
        }
    }
    if (!out.close()) return 0;
    return file.commit() ? 1 : 0;
}

int snapshot_write(const std::string& name, int flags) {
    output_busy_guard busy;
    capture_scope scope;
    scope.main = view_tables().table[view_main];
    if (!scope.main) return 1;
    // Nothing changes on the screen for a name that cannot be written.
    if (!snapshot_name_creatable(name)) return 1;
    scope.whole_window = (flags & snapshot_flag::whole_window) != 0;
    if (scope.whole_window && !scope.cover_frame()) return 1;
    view_record& view = view_at(view_main);
    const bool half_size = !scope.whole_window && camera_globals().ntsc_mode == 2;

    pn::msg_field_set(file_name_field, winsys::justify_left, name);
    winsys::Set_busy_pointer_all();
    if (!scope.whole_window) {
        scope.gamma = pn::display_gamma();
        scope.gamma_changed = true;
        gamma_set(1.0);
    }
    int written = 0;
    if (!(flags & snapshot_flag::skip_frame_buffer) &&
        snapshot_try_frame_buffer(view, name, half_size, flags))
        written = 1;
    else
        written = (flags & snapshot_flag::rotate) ? snapshot_write_rotated(view, name, half_size, flags)
                                                  : snapshot_write_rows(view, name, half_size, flags);
    winsys::Set_arrow_pointer_all();
    if (written != 1) return 1;
    int width = view.width, height = view.height;
    if (flags & snapshot_flag::rotate) std::swap(width, height);
    if (half_size) width /= 2, height /= 2;
    snapshot_report_written(name, width, height);
    return 0;
}

void snapshot_report_written(const std::string& name, int width, int height) {
    pn::msg_field_set(pn::field_status, winsys::justify_left,
                      base::format(std::string(pn::translate("Snapshot of %d x %d pixels written to %s")),
                                   width, height, base::text_of_host_name(name)));
}
