// The print commands, the quick print of the screen's pixels and its abort dialog.
#include <filesystem>
#include <vector>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "platform/dialogs.hpp"
#include "platform/printer.hpp"
#include "pn/output/print.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/stereo_gamma.hpp"
#include "winsys/pen.hpp"
#include "winsys/pump.hpp"
#include "winsys/rgb.hpp"
#include "winsys/windows.hpp"

namespace {

namespace c = print_control;

constexpr const char* document_name = "Panoscope";

void note(const std::string& text) {
    platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, "Panoscope", text);
}

void menu_bar(bool enabled) {
    // The hook is optional; with none set, both directions do nothing.
    if (print_globals().hooks.menu_bar_enable) print_globals().hooks.menu_bar_enable(enabled);
}

void abort_dialog_open() {
    auto& s = print_globals();
    platform::DialogLayout l;
    l.title = "Print Image";
    l.items = {{platform::ItemKind::label, c::abort_text, "Generating Image", 0, 0, 1},
               {platform::ItemKind::default_button, c::cancel, "CANCEL", 1, 0, 1}};
    platform::DialogCallbacks cb;
    // Either callback, the button or the closing of the dialog, just raises the flag. The printing
    // code sees it after its next abort_dialog_pump.
    cb.command = [](int, int) { print_globals().print_aborted = true; };
    cb.closed = [](int) { print_globals().print_aborted = true; };
    // The flag is cleared before the dialog exists, so an abort left from an earlier print cannot
    // stop this one.
    s.print_aborted = false;
    s.abort_dialog = platform::create_dialog(l, cb);
    // A handle of 0 or less means no dialog came up. The print then goes on without one, and the
    // text, pump and close helpers skip their dialog work.
    if (s.abort_dialog > 0) {
        platform::show_dialog(s.abort_dialog);
        platform::focus_item(s.abort_dialog, c::cancel);
    }
    menu_bar(false);
}

void abort_dialog_close() {
    auto& s = print_globals();
    // The caller also gets here when print_quick_image failed before opening a dialog. The handle
    // is then not positive and just the menu bar is switched on.
    menu_bar(true);
    if (s.abort_dialog > 0) platform::destroy_dialog(s.abort_dialog);
    s.abort_dialog = 0;
}

void abort_dialog_set_text(const std::string& text) {
    if (print_globals().abort_dialog > 0)
        platform::set_item_text(print_globals().abort_dialog, c::abort_text, text);
}

/// Lets the abort dialog and the views' repaints run; true when the user aborted.
bool abort_dialog_pump() {
    auto& s = print_globals();
    if (s.abort_dialog > 0) {
        winsys::Pump_messages();
        // Once the user has aborted, the repaints are left for the caller, which runs them after
        // the document is dropped.
        if (!s.print_aborted) process_pending_repaints();
    }
    return s.print_aborted;
}

/// What the user sees of the window, red, green and blue rows top first.
std::vector<std::uint8_t> window_rgb(int window, int width, int height) {
    std::vector<std::uint8_t> bgr0(std::size_t(width) * std::size_t(height) * 4);
    std::vector<std::uint8_t> rgb;
    // An empty result tells the caller that the read failed, so there is no separate error value.
    if (winsys::Read_window_bits(window, 0, 0, 0, width - 1, height - 1, bgr0) != 0) return rgb;
    rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    // Four bytes in become three out with the order turned round: 10, 20, 30, 0 is stored as 30,
    // 20, 10.
    for (std::size_t i = 0, o = 0; i < bgr0.size(); i += 4, o += 3) {
        rgb[o] = bgr0[i + 2];
        rgb[o + 1] = bgr0[i + 1];
        rgb[o + 2] = bgr0[i];
    }
    return rgb;
}

} // namespace

bool print_quick_image(bool whole_window) {
    const print_options& o = print_globals().quick;
    const int window = whole_window ? 0 : view_at(view_main).window;
    // The pixel counts size the buffers below, so zero or negative ones are turned away before the
    // display gamma is touched.
    if (!winsys::window_exists(window) || o.pixels_x <= 0 || o.pixels_y <= 0) return false;
    const double gamma = pn::display_gamma();
    // The pixels are read with the display gamma at 1, so the screen's own correction is not put
    // into the print. Past this point the function has a single exit, which sets the old gamma
    // again.
    gamma_set(1.0);
    const platform::PrinterCaps caps = platform::printer_caps();
    double dx = caps.dpi_x, dy = caps.dpi_y;
    // The image size and origin are in inches or centimetres, and dx and dy turn either into
    // printer dots. At 600 dots per inch, a width of 4 inches gives 2400 dots; fractions of a dot
    // are cut off.
    if (!o.inches) {
        dx /= print_cm_per_inch;
        dy /= print_cm_per_inch;
    }
    platform::print_set_mapping(o.pixels_x, o.pixels_y, int(o.image_width * dx), int(o.image_height * dy),
                                int(o.origin_x * dx), int(o.origin_y * dy));
    std::vector<std::uint8_t> rgb = window_rgb(window, o.pixels_x, o.pixels_y);
    bool printed = !rgb.empty();
    if (printed) {
        // The pixels are already in memory here, so the dialog cannot appear in the printed
        // picture.
        abort_dialog_open();
        abort_dialog_set_text("Printing Image");
        if (o.print_gamma != 1.0) {
            // The print gamma is put in the shared winsys variable just while the 256-entry table
            // is built, then the old value returns. Each colour byte afterwards costs one lookup.
            const double kept = winsys::RGB_gamma;
            winsys::RGB_gamma = o.print_gamma;
            std::uint8_t table[256];
            for (int i = 0; i < 256; ++i)
                table[i] = std::uint8_t(winsys::Gamma_byte(i));
            winsys::RGB_gamma = kept;
            for (std::uint8_t& b : rgb)
                b = table[b];
            abort_dialog_pump();
        }
        // After an abort nothing is sent, yet `printed` stays true. The caller therefore has to
        // test print_aborted as well as the result.
        if (!print_globals().print_aborted)
            printed = platform::print_image(rgb, o.pixels_x, o.pixels_y, std::int64_t(o.pixels_x) * 3, 0, 0,
                                            o.pixels_x, o.pixels_y);
        abort_dialog_pump();
    }
    gamma_set(gamma);
    return printed;
}

/// Says in the message strip where the pages went: the PDF file or the printer.
void report_printed() {
    const platform::PrinterCaps caps = platform::printer_caps();
    std::error_code ec;
    // The error-code form of absolute does not throw; if it fails, the path shown is empty.
    const std::string where = caps.is_file ? std::filesystem::absolute(caps.port, ec).string() : caps.name;
    pn::msg_field_set(
        pn::field_status, winsys::justify_left,
        base::format(std::string(pn::translate("Printed to %s")), base::text_of_host_name(where)));
}

int cmd_print_screen_res(double whole_window) {
    auto& s = print_globals();
    output_busy_guard busy;
    const bool whole = whole_window != 0;
    s.print_mode = whole ? print_quick_full : print_quick_main;
    stereo_display_set(0);
    menu_bar(false);
    int result = 0;
    bool printed_whole = false;
    if (printer_ready() && quick_print_options_dialog(whole) && print_check(s.quick)) {
        platform::print_run_begin();
        // print_quick_image can fail before abort_dialog_open clears this flag. An old abort would
        // then hide the failure message below.
        s.print_aborted = false;
        if (!platform::print_start_document(document_name)) {
            if (const int e = platform::print_last_error(); e != 0)
                note(base::format("Print error, error num %d", e));
        } else {
            platform::print_start_page();
            const bool printed = print_quick_image(whole);
            // Two different ends share this branch: a failed picture and a user's abort. The
            // message box appears for the failure alone.
            if (!printed || s.print_aborted) {
                abort_dialog_close();
                platform::print_abort_document();
                process_pending_repaints();
                if (!s.print_aborted) note("Could not generate bitmap");
            } else {
                const bool ended = platform::print_end_page() && platform::print_end_document();
                abort_dialog_close();
                if (!ended) note(base::format("Print error, error num %d", platform::print_last_error()));
                printed_whole = ended;
            }
            // The result says that a document was started, so it is 1 after an abort or a failed
            // page too.
            result = 1;
        }
        // The run is ended on every path that began it, including a document that would not start.
        // An error here is reported just when the page had gone well, as the other failures have
        // had their handling above.
        if (!platform::print_run_end() && printed_whole) {
            note(base::format("Print error, error num %d", platform::print_last_error()));
            printed_whole = false;
        }
    }
    // A PDF file is whole only once the run has ended.
    if (printed_whole) report_printed();
    // Refused checks and cancelled dialogs also arrive here, so stereo and the menu bar come back
    // on each way out.
    stereo_display_set(1);
    menu_bar(true);
    return result;
}

int cmd_print_any_res(double) {
    auto& s = print_globals();
    s.print_mode = print_any_main;
    stereo_display_set(0);
    int result = 0;
    print_job job;
    if (printer_ready() && print_options_dialog(job) && print_check(s.full)) {
        const int code = print_any_resolution(job);
        // A code of 1 brings no message from here. Code 0 is split by print_cancelled into a
        // finished print and a cancelled one.
        if (code >= 2) note(base::format("Print error, error num %d", code));
        if (code == 0 && s.print_cancelled == 0) report_printed();
        if (code == 0 && s.print_cancelled == 1)
            pn::msg_field_set(pn::field_status, winsys::justify_left, pn::translate("Print cancelled"));
        result = 1;
    }
    stereo_display_set(1);
    return result;
}
