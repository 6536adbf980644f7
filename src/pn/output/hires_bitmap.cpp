// The bitmap writer of high-resolution snapshots: a 24-bit bitmap file made at its final size and
// filled band by band from the bottom of the picture up, with positioned writes.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/hires_writers.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/rgb.hpp"
#include "winsys/window_images.hpp"
#include "winsys/windows.hpp"

namespace {

/// Bytes of the header block: the file header, the standard information header and four zero bytes.
constexpr int header_bytes = 58;
constexpr int info_header_bytes = 40;

// Stores the low byte first whatever the host's byte order, as the bitmap format asks: 0x1234
// becomes 34 12.
void put16(std::array<std::uint8_t, header_bytes>& b, int at, std::uint32_t v) {
    b[std::size_t(at)] = std::uint8_t(v);
    b[std::size_t(at) + 1] = std::uint8_t(v >> 8);
}
void put32(std::array<std::uint8_t, header_bytes>& b, int at, std::uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

std::array<std::uint8_t, header_bytes> bitmap_header(int width, int height) {
    // Fields not set below stay zero. The 32-bit sizes hold only for an output within
    // hires_file_bytes_max.
    std::array<std::uint8_t, header_bytes> b{};
    const auto image = std::uint32_t(std::int64_t(height) * hires_bitmap_stride(width));
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, std::uint32_t(hires_bitmap_file_size(width, height)));
    put32(b, 10, hires_bitmap_pixel_offset);
    put32(b, 14, info_header_bytes);
    put32(b, 18, std::uint32_t(width));
    // A positive height tells readers that the rows run from the bottom up, the order in which
    // write_file places them.
    put32(b, 22, std::uint32_t(height));
    put16(b, 26, 1);
    put16(b, 28, 24);
    put32(b, 34, image);
    return b;
}

/// The display gamma as the bitmap's values carry it.
std::vector<std::uint8_t> gamma_table(double gamma) {
    // Gamma_byte is given no gamma of its own, so the shared value is changed for the loop and put
    // back afterwards.
    const double kept = winsys::RGB_gamma;
    winsys::RGB_gamma = gamma;
    std::vector<std::uint8_t> t(256);
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = std::uint8_t(winsys::Gamma_byte(i));
    winsys::RGB_gamma = kept;
    return t;
}

/// One bitmap file open for positioned writes; every write checked.
class bitmap_file {
  public:
    bitmap_file(const std::string& path, int width, int height)
        : out_(path, std::ios::binary | std::ios::trunc) {
        const auto header = bitmap_header(width, height);
        put(0, header.data(), header.size());
        // The file takes its final size at once; rows not yet written read as zeros.
        const std::uint8_t zero = 0;
        // This byte must go in before any row: at width 4 a row has no padding, so the file's last
        // byte is a pixel's red, and a later zero would overwrite it.
        put(hires_bitmap_file_size(width, height) - 1, &zero, 1);
    }
    bool ok() const { return bool(out_); }
    void put(std::int64_t at, const std::uint8_t* bytes, std::size_t n) {
        // After a failure the stream stays failed and later calls do nothing, so one ok() after
        // several rows is enough.
        if (!out_) return;
        out_.seekp(at);
        out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(n));
    }
    bool close() {
        // Flushing first brings out write errors still hidden in the buffer; closing can add
        // another, so both results count.
        out_.flush();
        const bool good = bool(out_);
        out_.close();
        return good && !out_.fail();
    }

  private:
    std::ofstream out_;
};

struct bitmap_run {
    const hires_job& job;
    int aw, ah;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> pixels; ///< the area, 4 bytes a pixel
    std::vector<std::uint8_t> row;
    double share = 0;

    bool write_file(bitmap_file& file) {
        auto& st = hires_globals();
        view_record& copy = *job.copy;
        const auto& r = st.capture_rect;
        const int k = job.factor, fw = job.full_width, fh = job.full_height;
        const std::int64_t stride = hires_bitmap_stride(job.width);
        double percent = 0;
        // done counts rendered rows from the bottom, top from the upper edge: with fh 2000 and ah
        // 900 the bands start at top 1100, 200 and 0, the last one 200 rows high. The divisions by
        // k below are exact only if ah and aw are multiples of k.
        for (int done = 0; done < fh && !st.snapshot_cancelled; done += ah) {
            const int rows = std::min(ah, fh - done);
            const int top = fh - done - rows;
            for (int x0 = 0; x0 < fw && !st.snapshot_cancelled; x0 += aw) {
                const int columns = std::min(aw, fw - x0);
                hires_form_show(hires_gadget::disk_space, "Update");
                hires_render_part(copy, fw, fh, x0, top);
                hires_form_show(hires_gadget::disk_space, "Blit");
                if (winsys::Read_window_image(copy.window, r[0], r[1], r[0] + columns - 1, r[1] + rows - 1, 0,
                                              pixels) != 0)
                    return false;
                hires_form_show(hires_gadget::disk_space, "Copy to file");
                const std::int64_t source_row = std::int64_t(columns) * 4;
                // Output row 0 of the band is its bottom row, the first of the band in the file.
                for (int out = 0; out < rows / k; ++out) {
                    // Blocks are taken from the band's lower end: with 900 rows and k = 2 the
                    // first output row averages source rows 898 and 899, the next 896 and 897.
                    const std::int64_t first = std::int64_t(rows - k * (out + 1));
                    hires_bitmap_row(pixels.data() + first * source_row, source_row, columns / k, k,
                                     table.data(), row.data());
                    // With k = 2, done = 900 and x0 = 1000 the first row lands in file row 450,
                    // 1500 bytes in.
                    file.put(hires_bitmap_pixel_offset + (done / k + out) * stride + std::int64_t(x0 / k) * 3,
                             row.data(), std::size_t(columns / k) * 3);
                }
                if (!file.ok()) return false;
                hires_form_show(hires_gadget::width, "Done scrn");
                percent += share;
                hires_form_show(hires_gadget::percent, std::to_string(int(percent)));
                // Polled once the rectangle has been handed to the file; a cancel ends both loops,
                // and the result is still true unless a write failed.
                hires_poll_cancel();
            }
        }
        return file.ok();
    }
};

int ceil_div(int a, int b) {
    return (a + b - 1) / b;
}

} // namespace

int hires_write_bitmap(const hires_job& job) {
    auto& st = hires_globals();
    const int aw = job.copy->width, ah = job.copy->height;
    // An area smaller than one block cannot give a single output pixel.
    if (aw < job.factor || ah < job.factor) return 1;
    bitmap_run run{job,
                   aw,
                   ah,
                   gamma_table(st.remembered_gamma),
                   std::vector<std::uint8_t>(std::size_t(aw) * std::size_t(ah) * 4),
                   std::vector<std::uint8_t>(std::size_t(aw) * 3),
                   100.0 / (double(ceil_div(job.full_width, aw)) * ceil_div(job.full_height, ah))};
    hires_form_show(
        hires_gadget::file_size,
        base::format("%lld", static_cast<long long>(hires_bitmap_file_size(job.width, job.height))));
    // The table already carries the display gamma, so the rendering is done at 1.0 to keep it from
    // being applied twice.
    gamma_set(1.0);
    hires_frames frames(job);
    if (!frames.first()) return 1;
    st.snapshot_cancelled = 0;
    std::string name = job.name;
    while (!name.empty()) {
        winsys::Raise_window(job.copy->window);
        staged_file staged(name);
        bitmap_file file(staged.path(), job.width, job.height);
        if (!file.ok()) return 1;
        bool ok = run.write_file(file);
        // close() stands first so that it runs even after a failed write, and before commit() so
        // that the bytes have left the buffer.
        ok = file.close() && ok;
        if (!ok) return 1;
        // A cancelled file is committed too unless the answer was to remove it; its unwritten rows
        // stay zero, which is black.
        if (!(st.snapshot_cancelled && st.snapshot_remove_answer == 1) && !staged.commit()) return 1;
        if (st.snapshot_cancelled) return 0;
        name = frames.next();
        if (!name.empty())
            hires_form_show(hires_gadget::file,
                            base::text_of_host_name(std::filesystem::path(name).filename().string()));
    }
    return 0;
}
