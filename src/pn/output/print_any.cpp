// The any-resolution print: the main view rendered again at the printer's scale, tile by tile, on
// one or more pages, each page a document of its own.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format.hpp"
#include "platform/dialogs.hpp"
#include "platform/printer.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/hires_writers.hpp"
#include "pn/output/print.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/views/display_settings.hpp"
#include "winsys/rgb.hpp"
#include "winsys/window_images.hpp"

namespace {

constexpr const char* document_name = "Panoscope";

/// Failure codes of print_any_resolution (print_cancelled).
enum print_failure : int {
    // Zero doubles as "nothing has stopped the print": print_cancelled starts at this value, and
    // the loops test it as a plain condition, so no failure code may be 0.
    printed = 0,
    by_user = 1,
    no_memory_context = 2,
    no_document = 3,
    no_bitmap = 4,
    no_selection = 5,
};

// Cuts towards zero. Callers add 0.5 first, so a length that is not negative rounds to the nearest
// whole number: 299.6 becomes 300.1, then 300.
int truncate(double v) {
    return int(v);
}

/// One page's part of the image: its size less the positive origin on the first row or column.
struct page_span {
    double length = 0; ///< inches of the image on this page
    double offset = 0; ///< inches from the page's edge to the image (first page only)
};

// edge is origin plus image size, measured from the first page's edge. The length still contains
// the offset, so callers subtract it. With two 8 inch pages, an 11 inch image and origin 1, edge
// is 12: page 0 has length 8 and offset 1, so 7 inches of image, and page 1 has 12 - 8 = 4. A page
// that starts beyond the edge gets length 0.
page_span span_of(int index, int pages, double page, double edge, double origin) {
    page_span s;
    const double start = index * page;
    s.length = index == pages - 1 ? edge - start : page;
    s.offset = index == 0 && origin > 0 ? origin : 0;
    s.length = std::max(0.0, s.length);
    return s;
}

std::vector<std::uint8_t> gamma_table(double gamma) {
    const double kept = winsys::RGB_gamma;
    // Gamma_byte is passed just the index, so the wanted gamma sits in this global while the table
    // is filled, and the former value goes back before returning.
    winsys::RGB_gamma = gamma;
    std::vector<std::uint8_t> t(256);
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = std::uint8_t(winsys::Gamma_byte(i));
    winsys::RGB_gamma = kept;
    return t;
}

/// Restores what the print changes, on every exit after the form was opened.
struct print_scope {
    view_record* main = nullptr;
    view_record copy{};
    bool form_open = false;
    bool gamma_saved = false;
    double gamma = 1.0;
    ~print_scope() {
        auto& h = hires_globals();
        // The flag is set once the progress form is open, so an earlier exit neither deletes
        // contexts nor closes a form that was never opened.
        if (form_open) view_gl_delete(copy);
        // The table holds a pointer to this object's own copy during the print. It must point at
        // the real view again before the copy dies, or it would dangle.
        if (main) view_tables().table[view_main] = main;
        camera_globals().offscreen_render_mode = 0;
        camera_globals().offscreen_scale = 1;
        if (form_open) hires_form_close();
        if (gamma_saved) gamma_set(gamma);
        h.screen_saver_flag = 1;
        h.printing = false;
        render_frame().clear_colour_set = 0;
    }
};

// Opens the progress form and adapts it to printing: labels without a use here are hidden, and two
// captions become "Page" and "Tile", whose counters run() and print_tile() write. Returns 0 on
// success, 1 when the form did not open.
int print_form_open(view_record& copy, int width, int height, int factor) {
    if (hires_form_open(copy, "", width, height, 0, 0, factor, 0) != 0) return 1;
    for (int label : {hires_gadget::file_size, hires_gadget::disk_space})
        hires_form_hide(label);
    for (int label : {hires_gadget::first_text + 6, hires_gadget::first_text + 7})
        hires_form_hide(label);
    hires_form_put_text(hires_gadget::first_text, "Page");
    hires_form_put_text(hires_gadget::first_text + 1, "Tile");
    return 0;
}

/// The tile loops of one job.
struct print_run {
    // Members are filled by position in print_any_resolution, so their order matters. job and copy
    // are references and must outlive the run.
    const print_job& job;
    view_record& copy;
    int k, s;   ///< factor; rendered pixels per inch
    int fw, fh; ///< rendered size
    int tw, th; ///< tile size in rendered pixels
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> tile;    ///< rendered pixels, 4 bytes each
    std::vector<std::uint8_t> printed; ///< reduced pixels, 3 bytes each
    int tiles_done = 0, tiles_all = 0;
    double percent = 0;

    int& cancelled() { return print_globals().print_cancelled; }

    // Adds up the tiles of the pages for the percentage and the "done / all" counter; the printing
    // loops do not depend on it. Division rounds up: 2500 columns with tiles of 1000 give (2500 +
    // 999) / 1000 = 3. Pages without any image add nothing.
    void count_tiles() {
        const double right = job.image_width + job.origin_x, bottom = job.image_height + job.origin_y;
        for (int r = 0; r < job.pages_down; ++r)
            for (int c = 0; c < job.pages_across; ++c) {
                const page_span h = span_of(c, job.pages_across, job.page_width, right, job.origin_x);
                const page_span v = span_of(r, job.pages_down, job.page_height, bottom, job.origin_y);
                const int across = truncate((h.length - h.offset) * s + 0.5);
                const int down = truncate((v.length - v.offset) * s + 0.5);
                if (across > 0 && down > 0) tiles_all += ((across + tw - 1) / tw) * ((down + th - 1) / th);
            }
    }

    /// Renders, reduces and places one tile; false after a failure (cancelled() tells which).
    bool print_tile(int column, int row, int columns, int rows, int x, int y) {
        const auto& r = hires_globals().capture_rect;
        print_globals().tile_columns = columns;
        print_globals().tile_rows = rows;
        // The part starting at this column and row is drawn into the capture area. A smaller last
        // tile is then read from that area's top left corner.
        hires_render_part(copy, fw, fh, column, row);
        const std::size_t need = std::size_t(columns) * std::size_t(rows) * 4;
        // The buffer grows but never shrinks, so it can be longer than the current tile. Indexing
        // therefore uses columns as the row length, not the buffer's size.
        if (tile.size() < need) tile.resize(need);
        if (winsys::Read_window_image(copy.window, r[0], r[1], r[0] + columns - 1, r[1] + rows - 1, 0,
                                      tile) != 0) {
            cancelled() = no_selection;
            return false;
        }
        // From here on sizes are in printed pixels, one for each block of k by k rendered ones.
        // Columns or rows that do not fill a block are dropped: 403 columns at factor 4 give 100
        // pixels.
        const int pw = columns / k, ph = rows / k;
        printed.assign(std::size_t(pw) * std::size_t(ph) * 3, 0);
        const int area = k * k, half = area / 2;
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i)
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int dy = 0; dy < k; ++dy)
                        for (int dx = 0; dx < k; ++dx)
                            sum += tile[((std::size_t(j * k + dy) * std::size_t(columns)) +
                                         std::size_t(i * k + dx)) *
                                            4 +
                                        std::size_t(ch)];
                    // The block's average is rounded to nearest before the gamma lookup: at factor
                    // 2, samples 10, 11, 11 and 11 sum to 43, and (43 + 2) / 4 gives 11. An
                    // average of bytes stays within 255, so it is a valid index. The fourth byte
                    // of each rendered pixel is not used.
                    printed[(std::size_t(j) * std::size_t(pw) + std::size_t(i)) * 3 + std::size_t(ch)] =
                        table[std::size_t(k == 1 ? sum : (sum + half) / area)];
                }
        if (!platform::print_image(printed, pw, ph, std::int64_t(pw) * 3, x, y, pw, ph)) {
            cancelled() = no_bitmap;
            return false;
        }
        ++tiles_done;
        // Kept as a fraction and cut just for display, so rounding does not pile up: eight tiles
        // add 12.5 each and show 12, 25, 37.
        percent += tiles_all > 0 ? 100.0 / tiles_all : 0;
        hires_form_show(hires_gadget::percent, std::to_string(int(percent)));
        hires_form_show(hires_gadget::file, base::format("%d / %d", tiles_done, tiles_all));
        hires_poll_cancel();
        return true;
    }

    /// One page: its mapping, its tiles, and its end. The image rows and columns it covers.
    void print_page(int row0, int row1, int col0, int col1, const page_span& h, const page_span& v) {
        // Maps printed pixels to printer dots, so tiles can be placed in job pixels. For 7 inches
        // of image behind a 1 inch offset, at 150 pixels and 600 dots per inch, 1050 pixels cover
        // 4200 dots, starting at dot 600.
        platform::print_set_mapping(truncate((h.length - h.offset) * job.resolution + 0.5),
                                    truncate((v.length - v.offset) * job.resolution + 0.5),
                                    truncate((h.length - h.offset) * job.printer_dpi_x + 0.5),
                                    truncate((v.length - v.offset) * job.printer_dpi_y + 0.5),
                                    truncate(job.printer_dpi_x * h.offset + 0.5),
                                    truncate(job.printer_dpi_y * v.offset + 0.5));
        if (!platform::print_start_page()) {
            cancelled() = no_document;
            return;
        }
        int y = 0;
        for (int row = row0; row < row1 && !cancelled(); row += th) {
            const int rows = std::min(th, row1 - row);
            int x = 0;
            for (int column = col0; column < col1 && !cancelled(); column += tw) {
                const int columns = std::min(tw, col1 - column);
                if (!print_tile(column, row, columns, rows, x, y)) break;
                // Positions advance in printed pixels. Full tiles are multiples of k, so
                // neighbours meet exactly: 1000 columns at factor 4 move x by 250.
                x += columns / k;
            }
            y += rows / k;
        }
    }

    /// Where a page ends: whole printed pixels, so that the next page goes on at the very next
    /// rendered column (or row) and no part of the picture falls between two pages.
    int page_end(int start, int length, int full) const {
        const int end = start + length / k * k;
        // A leftover of up to k pixels joins this page, and an end past the image is cut back.
        // With k 4, full 4002, start 2000 and length 2001, end is 4000, which is not below 3998,
        // so the page runs to 4002.
        return end >= full - k ? full : end;
    }

    // Expects the first document to be open already. Pages go row by row; each row of pages starts
    // again at left_cut, and its pages share row0 and row1. The cuts are rendered pixels skipped
    // for a negative origin.
    void run(int left_cut, int top_cut) {
        const double right = job.image_width + job.origin_x, bottom = job.image_height + job.origin_y;
        const int pages = job.pages_across * job.pages_down;
        int page = 1;
        int row0 = top_cut;
        for (int r = 0; r < job.pages_down && !cancelled(); ++r) {
            const page_span v = span_of(r, job.pages_down, job.page_height, bottom, job.origin_y);
            const int row1 = page_end(row0, truncate((v.length - v.offset) * s + 0.5), fh);
            int col0 = left_cut;
            for (int c = 0; c < job.pages_across && !cancelled(); ++c, ++page) {
                const page_span h = span_of(c, job.pages_across, job.page_width, right, job.origin_x);
                const int col1 = page_end(col0, truncate((h.length - h.offset) * s + 0.5), fw);
                hires_form_show(hires_gadget::file_system, base::format("%d / %d", page, pages));
                print_page(row0, row1, col0, col1, h, v);
                if (cancelled()) {
                    // Drops the current page's document. Earlier pages were ended as documents of
                    // their own, so this does not take them back.
                    platform::print_abort_document();
                    return;
                }
                platform::print_end_page();
                if (page < pages) {
                    platform::print_end_document();
                    // Opened before the loop raises page, hence page + 1. If this fails there is
                    // no open document left to abort, so the run just returns.
                    if (!platform::print_start_document(base::format("Panoscope - Page %d", page + 1))) {
                        cancelled() = no_document;
                        return;
                    }
                }
                col0 = col1;
            }
            row0 = row1;
        }
        if (!cancelled()) platform::print_end_document();
    }
};

} // namespace

std::optional<std::array<int, 2>> print_rendered_size(const print_job& job) {
    const int k = std::clamp(job.factor, 1, hires_factor_max);
    const double s = double(k) * std::max(1, job.resolution);
    const double fw = s * double(job.image_width) + 0.5, fh = s * double(job.image_height) + 0.5;
    // Written as a negated test so that a NaN is refused too. The limits are checked on doubles,
    // before the conversion to int could overflow. 8 x 10 inches at 300 and factor 2 give 4800 x
    // 6000.
    if (!(fw >= 1 && fh >= 1) || fw > hires_rendered_side_max || fh > hires_rendered_side_max)
        return std::nullopt;
    return std::array<int, 2>{int(fw), int(fh)};
}

int print_any_resolution(const print_job& job) {
    output_busy_guard busy;
    auto& h = hires_globals();
    auto& ps = print_globals();
    const int k = std::clamp(job.factor, 1, hires_factor_max);
    const int s = k * std::max(1, job.resolution);
    const std::optional<std::array<int, 2>> size = print_rendered_size(job);
    if (!size) return 1;
    const auto [fw, fh] = *size;
    h.screen_saver_flag = 0;
    print_scope scope;
    // A null main view leaves through the scope with the table untouched, since the destructor
    // restores it just for a non-null pointer.
    scope.main = view_tables().table[view_main];
    if (!scope.main) return 1;
    scope.copy = *scope.main;
    // The copy must not carry the main view's contexts, because the scope later hands this copy to
    // view_gl_delete.
    scope.copy.gl_contexts = {};
    view_tables().table[view_main] = &scope.copy;
    render_frame().clear_colour_set = 0;
    // The smaller ratio decides, so the picture fits both sides: a view of 800 x 600 rendered at
    // 4800 x 6000 has ratios 6 and 10 and uses 6.
    scope.copy.screen_dist *= std::min(double(fw) / scope.main->width, double(fh) / scope.main->height);
    // This job's own cancel flag: an earlier snapshot's answer does not stop it.
    ps.print_cancelled = 0;
    h.printing = true;
    // From here each exit has to call print_run_end, and abort the document if one is open; the
    // scope does neither.
    platform::print_run_begin();
    if (!platform::print_start_document(document_name)) {
        if (const int e = platform::print_last_error(); e != 0)
            platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "Panoscope",
                                  base::format("Print error, error num %d", e));
        platform::print_run_end();
        return no_document;
    }
    const int printed_w = truncate(job.resolution * double(job.image_width) + 0.5);
    const int printed_h = truncate(job.resolution * double(job.image_height) + 0.5);
    if (print_form_open(scope.copy, printed_w, printed_h, k) != 0) {
        platform::print_abort_document();
        platform::print_run_end();
        return 1;
    }
    scope.form_open = true;
    scope.gamma = pn::display_gamma();
    scope.gamma_saved = true;
    // The old gamma is saved first. The job's own gamma is applied by the table in print_tile.
    gamma_set(1.0);
    camera_globals().offscreen_scale = float(k);
    camera_globals().offscreen_render_mode = 2;
    const auto& r = h.capture_rect;
    print_run run{job,
                  scope.copy,
                  k,
                  s,
                  fw,
                  fh,
                  (r[2] - r[0] + 1) / k * k,
                  (r[3] - r[1] + 1) / k * k,
                  gamma_table(job.gamma),
                  {},
                  {}};
    // A capture area narrower than the factor rounds down to 0, which would divide by zero in
    // count_tiles and keep the tile loops from advancing.
    if (run.tw <= 0 || run.th <= 0) {
        platform::print_abort_document();
        platform::print_run_end();
        return no_bitmap;
    }
    // A negative origin pushes the image off the first page's edge, so that part is skipped: -0.5
    // inch at 600 rendered pixels per inch skips 300 columns.
    const int left_cut = job.origin_x >= 0 ? 0 : truncate(0.5 - s * double(job.origin_x));
    const int top_cut = job.origin_y >= 0 ? 0 : truncate(0.5 - s * double(job.origin_y));
    run.count_tiles();
    run.run(left_cut, top_cut);
    // A failing end counts just when nothing was recorded before, so an earlier cause or the
    // user's cancel is kept.
    if (!platform::print_run_end() && ps.print_cancelled == printed) ps.print_cancelled = no_document;
    const int code = ps.print_cancelled;
    // A cancel by the user is reported as 0 like a finished print; print_cancelled still holds 1
    // for callers that need the difference.
    return code == by_user ? printed : code;
}
