/*
 * Runs a high-resolution snapshot from the size check to the closing message, and holds the pixel
 * reduction and file size arithmetic. hires_snapshot_write puts a scaled copy of the main view
 * into the view table, opens the progress form, switches the camera to off-screen rendering and
 * hands a job to the bitmap or the tiled writer. These steps change state shared through the view
 * table, the camera, the gamma and hires_globals(), so a hires_scope object undoes them on
 * whichever return follows.
 */
#include "pn/output/hires.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "CFL/cfl.hpp"
#include "base/format.hpp"
#include "pn/motion/disk_space.hpp"
#include "pn/output/hires_writers.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/windows.hpp"

// With factor 1 each sample goes straight through the table; a larger factor averages blocks of
// table values. A contiguous job is copied as one run that ignores line_stride, so its output
// lines must lie source_width apart.
void hires_tile_convert(const hires_tile_job& job) {
    const int k = std::clamp(job.factor, 1, hires_factor_max);
    const std::uint8_t* t = job.table;
    if (k == 1) {
        const std::int64_t row = std::int64_t(job.source_width);
        const int rows = job.contiguous ? 1 : job.source_height;
        const std::int64_t run = job.contiguous ? row * job.source_height : row;
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* s = job.source + std::size_t(y * row * 4);
            const std::size_t out = std::size_t(y) * std::size_t(job.line_stride);
            for (std::int64_t x = 0; x < run; ++x) {
                job.red[out + std::size_t(x)] = t[s[x * 4]];
                job.green[out + std::size_t(x)] = t[s[x * 4 + 1]];
                job.blue[out + std::size_t(x)] = t[s[x * 4 + 2]];
            }
        }
        return;
    }
    const int area = k * k;
    // Columns and rows that do not fill a block are dropped: a source 10 wide with k = 4 gives 2
    // output pixels and leaves out the last 2 columns.
    const int out_w = job.source_width / k, out_h = job.source_height / k;
    for (int j = 0; j < out_h; ++j)
        for (int i = 0; i < out_w; ++i) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < k; ++dy) {
                const std::uint8_t* s =
                    job.source +
                    (std::size_t(j * k + dy) * std::size_t(job.source_width) + std::size_t(i * k)) * 4;
                for (int dx = 0; dx < k; ++dx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += t[s[dx * 4 + c]];
            }
            const std::size_t out = std::size_t(j) * std::size_t(job.line_stride) + std::size_t(i);
            job.red[out] = std::uint8_t(sum[0] / area);
            job.green[out] = std::uint8_t(sum[1] / area);
            job.blue[out] = std::uint8_t(sum[2] / area);
        }
}

void hires_bitmap_row(const std::uint8_t* source, std::int64_t row_stride, int pixels, int factor,
                      const std::uint8_t* table, std::uint8_t* out) {
    const int k = std::clamp(factor, 1, hires_factor_max);
    // Half the area makes the division round: samples 10, 10, 10 and 13 sum to 43, and (43 + 2) /
    // 4 gives 11, where truncation would give 10. Unlike in hires_tile_convert the table comes
    // after the mean; its index cannot pass 255, as (16 * 255 + 8) / 16 is still 255.
    const int area = k * k, half = area / 2;
    for (int i = 0; i < pixels; ++i) {
        int sum[3] = {0, 0, 0};
        for (int dy = 0; dy < k; ++dy) {
            const std::uint8_t* s = source + dy * row_stride + std::int64_t(i) * k * 4;
            for (int dx = 0; dx < k; ++dx)
                for (int c = 0; c < 3; ++c)
                    sum[c] += s[dx * 4 + c];
        }
        // The file holds blue, green, red.
        for (int c = 0; c < 3; ++c)
            out[i * 3 + (2 - c)] = table[k == 1 ? sum[c] : (sum[c] + half) / area];
    }
}

std::int64_t hires_bitmap_stride(int width) {
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16, width 4
    // needs and takes 12.
    return (3 * std::int64_t(width) + 3) / 4 * 4;
}

std::int64_t hires_bitmap_file_size(int width, int height) {
    return std::int64_t(height) * hires_bitmap_stride(width) + hires_bitmap_pixel_offset;
}

bool hires_size_fits(std::int64_t width, std::int64_t height, int factor) {
    if (width < 1 || height < 1) return false;
    const std::int64_t k = std::clamp(factor, 1, hires_factor_max);
    // The sides are limited before the width is narrowed to int below, so the cast cannot lose
    // bits. At k = 4 the longest output side is 1048576 / 4 = 262144.
    if (width * k > hires_rendered_side_max || height * k > hires_rendered_side_max) return false;
    return height * hires_bitmap_stride(int(width)) + hires_bitmap_pixel_offset <= hires_file_bytes_max;
}

std::int64_t hires_file_bytes(std::int64_t width, std::int64_t height, int flags) {
    if (width < 1 || height < 1) return 0;
    if (flags & snapshot_flag::bitmap) return hires_bitmap_file_size(int(width), int(height));
    // Each tile is written whole, three planes of a byte a pixel; the header and the table of
    // tile offsets stay under a page and eight bytes a tile.
    constexpr std::int64_t tile_bytes = std::int64_t(hires_tile_size) * hires_tile_size * 3;
    constexpr std::int64_t header_bytes = 4096, table_bytes_per_tile = 8;
    // Partial tiles count whole: 300 x 200 takes 3 x 2 = 6 tiles, so the bound is 4096 + 6 * 49160
    // = 299056 bytes.
    const std::int64_t tiles = ((width + hires_tile_size - 1) / hires_tile_size) *
                               ((height + hires_tile_size - 1) / hires_tile_size);
    return header_bytes + tiles * (tile_bytes + table_bytes_per_tile);
}

namespace {

/// Everything the snapshot changes, put back on every exit.
struct hires_scope {
    view_record* main = nullptr;
    view_record copy{};
    bool form_open = false;
    bool gamma_saved = false;
    double gamma = 1.0;

    ~hires_scope() {
        auto& s = hires_globals();
        // The copy's contexts are deleted while the form they draw on still exists; the form
        // itself is closed further down.
        if (form_open) view_gl_delete(copy);
        if (main) view_tables().table[view_main] = main;
        camera_globals().offscreen_render_mode = 0;
        camera_globals().offscreen_scale = 1;
        s.offscreen_rotated = 0;
        if (gamma_saved) gamma_set(gamma);
        s.screen_saver_flag = 1;
        if (form_open) hires_form_close();
        // The main view shows its picture again at its own size.
        render_frame().clear_colour_set = 0;
    }
};

/// Rolls the copy's camera by 90 degrees about the line of sight.
void roll_camera(view_record& v) {
    // The new up vector is the unit cross product of sight and up. With sight (0, 0, 1) and up (0,
    // 1, 0) it becomes (-1, 0, 0): what was at the left is now at the top, a clockwise turn. If up
    // is parallel to sight the product is zero, and zeros are stored instead of dividing by zero.
    const base::Vec3 sight = v.eye - v.target;
    const base::Vec3 up = v.up;
    base::Vec3 c{sight.y * up.z - sight.z * up.y, sight.z * up.x - sight.x * up.z,
                 sight.x * up.y - sight.y * up.x};
    const double n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    v.up = n > 0 ? base::Vec3{c.x / n, c.y / n, c.z / n} : base::Vec3{0, 0, 0};
}

/// Says in the message strip what the finished run left: the file, the frame files, or what became of
/// a file the user cancelled.
void report_done(const std::string& name, int width, int height) {
    const auto& s = hires_globals();
    std::string text;
    if (s.snapshot_cancelled)
        text = base::format(
            std::string(pn::translate(s.snapshot_remove_answer == 1
                                          ? "Snapshot cancelled; %s was removed"
                                          : "Snapshot cancelled; what was written is kept in %s")),
            name);
    else if (s.frame_mode)
        text =
            base::format(std::string(pn::translate("Frame snapshots of %d x %d pixels written from %s on")),
                         width, height, name);
    else
        return snapshot_report_written(name, width, height);
    pn::msg_field_set(pn::field_status, winsys::justify_left, text);
}

} // namespace

int hires_snapshot_write(const std::string& name, int width, int height, int factor, int flags) {
    output_busy_guard busy;
    auto& s = hires_globals();
    const int k = std::clamp(factor, 1, hires_factor_max);
    if (!hires_size_fits(width, height, k)) return 1;
    s.snapshot_remove_answer = 0;
    s.screen_saver_flag = 0;
    hires_scope scope;
    scope.main = view_tables().table[view_main];
    if (!scope.main) return 1;
    scope.copy = *scope.main;
    // The copy has its own contexts on the progress form; the main view keeps its own.
    scope.copy.gl_contexts = {};
    // The table now points into this stack frame, so the scope's destructor must put the main view
    // back before the copy goes.
    view_tables().table[view_main] = &scope.copy;
    render_frame().clear_colour_set = 0;
    view_record& copy = scope.copy;
    const bool rotated = (flags & snapshot_flag::rotate) != 0;
    if (rotated) std::swap(width, height);
    const int fw = k * width, fh = k * height;
    if (rotated) {
        s.offscreen_rotated = 1;
        roll_camera(copy);
    }
    // The upright picture is measured against the view, hence the swapped sides when rotated. A
    // view of 1000 x 800 written at 3000 x 2000 with k = 2 gives 6 and 5, turned or not; the
    // smaller, 5, keeps the whole view in the picture and makes scaled_view_width 5000.
    const double sx = double(rotated ? fh : fw) / scope.main->width;
    const double sy = double(rotated ? fw : fh) / scope.main->height;
    const double scale = std::min(sx, sy);
    copy.screen_dist *= scale;
    const int scaled_view_width = int(std::lround(scope.main->width * scale));
    if (hires_form_open(copy, name, width, height, fw, fh, k, flags) != 0) return 1;
    scope.form_open = true;
    // Noted before a writer runs, because the bitmap writer sets the gamma to 1.0 and builds its
    // table from the remembered value.
    scope.gamma = pn::display_gamma();
    scope.gamma_saved = true;
    s.remembered_gamma = scope.gamma;
    camera_globals().offscreen_scale = float(k);
    camera_globals().offscreen_render_mode = 1;
    const hires_job job{name, width, height, k, &copy, scaled_view_width, fw, fh};
    const int failed = (flags & snapshot_flag::bitmap) ? hires_write_bitmap(job) : hires_write_tiled(job);
    if (failed == 0) report_done(name, width, height);
    return failed;
}
