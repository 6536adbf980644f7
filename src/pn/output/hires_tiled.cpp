// The tiled raster writer of high-resolution snapshots, and what both writers share.
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "CFL/CORE/status.hpp"
#include "CFL/cfl.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/status.hpp"
#include "pn/motion/disk_space.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/hires_writers.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/update.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/pen.hpp"
#include "winsys/window_images.hpp"
#include "winsys/windows.hpp"

namespace {

constexpr int block_bytes = 512;
constexpr std::uint32_t progress_colour = 0xffff;

/// Sets up the new raster file for the snapshot's tiles and writes its header. Empty when done, else
/// why the file cannot take them, in the user's words.
std::string prepare_raster(cfl::CFILE* h, int width, int height, int tile) {
    if (!h) return "the file cannot be created";
    if (cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb_compressed) != 0)
        return "the raster standard takes no RGB data";
    if (cfl::cfl_set_int(h, cfl::field::width, width) != 0 ||
        cfl::cfl_set_int(h, cfl::field::height, height) != 0)
        return base::format("the raster standard takes no image of %d x %d pixels", width, height);
    // The writer's tiles are square; a standard whose tiles have a size of their own, or that keeps
    // no tiles or no RGB data, cannot hold them.
    std::int32_t tiled = 0, type = 0;
    if (cfl::cfl_set_int(h, cfl::field::tile_width, tile) != 0 ||
        cfl::cfl_get_int(h, cfl::field::tile_width, tiled) != 0 || tiled <= 0)
        return "the raster standard writes no tiles";
    if (tiled != tile)
        return base::format("the raster standard writes no tiles of %d x %d pixels", tile, tile);
    if (cfl::cfl_get_int(h, cfl::field::data_type, type) != 0 || !cfl::is_three_band_type(type))
        return "the raster standard writes no tiles of RGB data";
    if (cfl::cfl_write_header(h) != 0) return "its header cannot be written";
    return {};
}

cfl::CFILE* open_raster(const std::string& path, const std::string& shown_name, int width, int height,
                        int tile) {
    cfl::CFILE* h = cfl::cfl_open_w(path);
    const std::string why = prepare_raster(h, width, height, tile);
    if (why.empty()) return h;
    if (h) cfl::cfl_close(h);
    base::print_status_text(base::format("Error: Open rgbfile %s for snapshot failed: %s", shown_name, why));
    return nullptr;
}

/// The identity: raster snapshots carry the rendered values unchanged.
std::vector<std::uint8_t> identity_table() {
    std::vector<std::uint8_t> t(256);
    std::iota(t.begin(), t.end(), std::uint8_t{0});
    return t;
}

/// The size of the file written so far and the free space of its file system, in 512-byte blocks;
/// false when the disk is full (the user is asked about the partial file, a client's snapshot loses
/// it unasked).
bool show_file_status(const std::string& path) {
    auto& s = hires_globals();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return true;
    hires_form_show(hires_gadget::file_size, std::to_string(size / block_bytes));
    disk_space d;
    if (disk_free_space(path, d) != 0) return true;
    hires_form_show(hires_gadget::disk_space, std::to_string(d.free_blocks));
    if (d.free_blocks > 0) return true;
    s.snapshot_cancelled = 1;
    if (s.unattended) {
        s.snapshot_remove_answer = 1;
        return false;
    }
    s.snapshot_remove_answer =
        form_ask_yes_no("Out of Disk Space", " Do you want the partial snapshot file", " to be removed?") == 1
            ? 1
            : 0;
    return false;
}

/// Draws the progress line under a tile row over a saved strip; put back by the destructor.
class row_marker {
  public:
    row_marker(int window, int x1, int y, int x2) : window_(window), x_(x1), y_(y) {
        winsys::Set_fg_colour(window, 0, progress_colour);
        winsys::Set_line_weight(window, 1);
        winsys::Save_window_area(window, x1, y, x2, y + 1, saved_);
        winsys::Move_pen(window, x1, y);
        winsys::Draw_line_to(window, x2, y);
    }
    ~row_marker() {
        if (saved_) {
            winsys::Restore_window_area(window_, x_, y_, saved_);
            winsys::Free_window_area(saved_);
        }
    }
    row_marker(const row_marker&) = delete;
    row_marker& operator=(const row_marker&) = delete;

  private:
    int window_, x_, y_;
    winsys::AreaHandle saved_ = 0;
};

/// Whether every pixel of the rectangle has the first one's colour.
bool uniform(const std::vector<std::uint8_t>& px, std::size_t pixels) {
    for (std::size_t i = 1; i < pixels; ++i)
        if (px[i * 4] != px[0] || px[i * 4 + 1] != px[1] || px[i * 4 + 2] != px[2]) return false;
    return true;
}

/// The tiled writer's loops over one file.
struct tiled_run {
    const hires_job& job;
    int s;        ///< rendered pixels per tile side
    int ta;       ///< tiles across
    int pa, pd;   ///< tiles per pass across and down
    double share; ///< percent per tile
    std::vector<std::uint8_t> source, red, green, blue, table;
    double percent = 0;

    /// Writes every pass; false when a write failed.
    bool write_file(cfl::CFILE* h, const std::string& path) {
        auto& st = hires_globals();
        view_record& copy = *job.copy;
        const auto& r = st.capture_rect;
        for (int py = 0; py < job.full_height && !st.snapshot_cancelled; py += pd * s)
            for (int px = 0; px < job.full_width && !st.snapshot_cancelled; px += pa * s) {
                hires_render_part(copy, job.full_width, job.full_height, px, py);
                int tile = (py / s) * ta + px / s;
                const int right_limit = r[0] + job.full_width - px,
                          bottom_limit = r[1] + job.full_height - py;
                for (int j = 0; j < pd && py + j * s < job.full_height && !st.snapshot_cancelled; ++j) {
                    const int top = r[1] + j * s, bottom = std::min(r[1] + (j + 1) * s, bottom_limit) - 1;
                    {
                        row_marker marker(copy.window, r[0], bottom + 1, std::min(r[2] - 1, right_limit));
                        if (cfl::cfl_seek(h, tile) != 0) return false;
                        for (int i = 0; i < pa && px + i * s < job.full_width; ++i) {
                            const int left = r[0] + i * s,
                                      right = std::min(r[0] + (i + 1) * s, right_limit) - 1;
                            if (!write_tile(h, left, top, right, bottom)) return false;
                            percent += share;
                        }
                    }
                    tile += ta;
                    view_clear_overlay_planes(copy);
                    hires_form_show(hires_gadget::percent, std::to_string(int(percent)));
                    if (!show_file_status(path)) return false;
                    hires_poll_cancel();
                }
            }
        return true;
    }

    bool write_tile(cfl::CFILE* h, int left, int top, int right, int bottom) {
        const int w = right - left + 1, hgt = bottom - top + 1;
        const std::size_t n = std::size_t(w) * std::size_t(hgt);
        if (winsys::Read_window_image(job.copy->window, left, top, right, bottom, 0, source) != 0)
            return false;
        if (uniform(source, n)) {
            const std::uint32_t c = std::uint32_t(table[source[0]]) << 16 |
                                    std::uint32_t(table[source[1]]) << 8 | table[source[2]];
            return cfl::cfl_put_uniform_tile(h, c) == 0;
        }
        std::fill(red.begin(), red.end(), 0);
        std::fill(green.begin(), green.end(), 0);
        std::fill(blue.begin(), blue.end(), 0);
        hires_tile_job t;
        t.contiguous = w == s && hgt == s;
        t.line_stride = hires_tile_size;
        t.source_width = w;
        t.source_height = hgt;
        t.factor = job.factor;
        t.table = table.data();
        t.source = source.data();
        t.red = red.data();
        t.green = green.data();
        t.blue = blue.data();
        hires_tile_convert(t);
        return cfl::cfl_put_tile(h, red, green, blue) == 0;
    }
};

int ceil_div(int a, int b) {
    return (a + b - 1) / b;
}

} // namespace

cfl::CFILE* hires_rgb_open(const std::string& name, int width, int height, int tile) {
    return open_raster(name, name, width, height, tile);
}

void hires_render_part(view_record& copy, int full_width, int full_height, int x0, int y0) {
    // The centre falls on a whole pixel, as on the screen.
    const int centre_x = full_width / 2, centre_y = full_height / 2;
    copy.screen_centre = {double(centre_x - x0), double(centre_y - y0), -copy.screen_dist};
    winsys::Clear_clip_box(copy.window);
    view_update(copy);
    hires_form_refresh_status();
}

hires_frames::hires_frames(const hires_job& job) : job_(job) {
    const std::size_t slash = job.name.rfind('/');
    if (slash != std::string::npos) directory_ = job.name.substr(0, slash + 1);
}

bool hires_frames::first() {
    if (!hires_globals().frame_mode) return true;
    const int width = job_.copy->width;
    job_.copy->width = job_.scaled_view_width;
    const bool ok = keyframe_step(true);
    job_.copy->width = width;
    return ok;
}

std::string hires_frames::next() {
    auto& s = hires_globals();
    if (!s.frame_mode || s.snapshot_cancelled) return {};
    const std::string name =
        directory_ + base::format("%s%.5d.rgb", s.frame_prefix, int(keyframes().settings.animation_frame));
    const int width = job_.copy->width;
    job_.copy->width = job_.scaled_view_width;
    const bool ok = keyframe_step(false);
    job_.copy->width = width;
    return ok ? name : std::string();
}

int hires_write_tiled(const hires_job& job) {
    auto& st = hires_globals();
    const int s = job.factor * hires_tile_size;
    const int aw = job.copy->width, ah = job.copy->height;
    // Each pass must advance by whole tiles where the image is larger than the area.
    if ((job.full_width > aw && aw < s) || (job.full_height > ah && ah < s)) return 1;
    tiled_run run{job,
                  s,
                  ceil_div(job.full_width, s),
                  aw > job.full_width ? ceil_div(aw, s) : aw / s,
                  ah > job.full_height ? ceil_div(ah, s) : ah / s,
                  100.0 / (double(ceil_div(job.full_width, s)) * ceil_div(job.full_height, s)),
                  std::vector<std::uint8_t>(std::size_t(s) * std::size_t(s) * 4),
                  std::vector<std::uint8_t>(std::size_t(hires_tile_size) * hires_tile_size),
                  std::vector<std::uint8_t>(std::size_t(hires_tile_size) * hires_tile_size),
                  std::vector<std::uint8_t>(std::size_t(hires_tile_size) * hires_tile_size),
                  identity_table()};
    gamma_set(1.0);
    hires_frames frames(job);
    if (!frames.first()) return 1;
    st.snapshot_cancelled = 0;
    std::string name = job.name;
    while (!name.empty()) {
        winsys::Raise_window(job.copy->window);
        staged_file file(name);
        cfl::CFILE* h = open_raster(file.path(), name, job.width, job.height, hires_tile_size);
        if (!h) return 1;
        bool ok = run.write_file(h, file.path());
        cfl::cfl_close(h);
        ok = ok && cfl::cfl_last_status() == 0;
        const bool disk_full = st.snapshot_cancelled && !ok;
        if (st.snapshot_cancelled ? st.snapshot_remove_answer == 0 && !disk_full : ok) {
            if (!file.commit()) return 1;
        } else if (disk_full && st.snapshot_remove_answer == 0) {
            // The user keeps what was written of a file that did not fit; it is still a failure.
            file.commit();
        }
        if (!ok) return 1;
        if (st.snapshot_cancelled) return 0;
        run.percent = 0;
        name = frames.next();
        if (!name.empty())
            hires_form_show(hires_gadget::file,
                            base::text_of_host_name(std::filesystem::path(name).filename().string()));
    }
    return 0;
}
