// The printer's set-up and the two print option dialogs.
#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "platform/dialogs.hpp"
#include "platform/printer.hpp"
#include "pn/output/print.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/stereo_gamma.hpp"
#include "winsys/windows.hpp"

namespace {

namespace c = print_control;

// The one printing state, built on first use; print_globals() hands out the same object.
print_state& S() {
    static print_state state;
    return state;
}

constexpr const char* caption = "Panoscope";

void note(const std::string& text) {
    platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, caption, text);
}

/// The dialog being run and the copy of the options it edits.
struct dialog_run {
    int dialog = 0;
    print_options* options = nullptr;
    bool full = true;
    bool refreshing = false; ///< focus losses while the dialog rewrites its fields are ignored
};
dialog_run& R() {
    static dialog_run run;
    return run;
}

/// A typed number; the old value for text that is no number, or (when positive is asked) for a
/// value not above 0.
double read_number(int dialog, int control, double old, bool positive) {
    const std::optional<double> v = base::parse_double(platform::item_text(dialog, control));
    // Infinity and NaN are turned down along with unreadable text, so neither can reach the size
    // arithmetic or the conversions to int.
    if (!v || !std::isfinite(*v) || (positive && !(*v > 0))) return old;
    return *v;
}

void set_text(int control, const std::string& text) {
    platform::set_item_text(R().dialog, control, text);
}

void show_totals() {
    const print_options& o = *R().options;
    // The totals exist just in the full dialog's layout. Two pages across of width 8.5 show 17.00.
    if (!R().full) return;
    set_text(c::all_width, base::format("%.2f", double(o.pages_across * o.page_width)));
    set_text(c::all_height, base::format("%.2f", double(o.pages_down * o.page_height)));
}

// Recomputes the layout after a change and writes the results back. edited is the control the user
// just left, or 0 when no field leads; an edited width makes the height follow, and an edited
// height makes the width follow.
void refresh(int edited) {
    print_options& o = *R().options;
    R().refreshing = true;
    print_options_fit(o, edited == c::image_width ? 2 : edited == c::image_height ? 1 : 0);
    const std::pair<int, float> fields[] = {{c::origin_x, o.origin_x},
                                            {c::origin_y, o.origin_y},
                                            {c::image_width, o.image_width},
                                            {c::image_height, o.image_height}};
    for (const auto& [control, value] : fields)
        if (control != edited) set_text(control, base::format("%.2f", double(value)));
    if (!R().full)
        set_text(c::quick_resolution,
                 base::format("%.2f", o.image_width > 0 ? o.pixels_x / o.image_width : 0.0));
    R().refreshing = false;
}

// A field can be typed in just while its value is not computed: fit to page sets both sizes, and
// each centring switch sets its own origin.
void enable_boxes() {
    const print_options& o = *R().options;
    platform::enable_item(R().dialog, c::image_width, !o.fit_to_page);
    platform::enable_item(R().dialog, c::image_height, !o.fit_to_page);
    platform::enable_item(R().dialog, c::origin_x, !o.centre_x);
    platform::enable_item(R().dialog, c::origin_y, !o.centre_y);
}

void fill_dialog() {
    const print_options& o = *R().options;
    const platform::PrinterCaps caps = platform::printer_caps();
    set_text(c::printer_name, S().printer_name);
    set_text(c::orientation, o.orientation);
    set_text(c::units, o.inches ? "Inches" : "Centimeters");
    set_text(c::printer_resolution, base::format("%d x %d", caps.dpi_x, caps.dpi_y));
    if (R().full) {
        // The list counts from 0 and the factor from 1, so factors 1 to 4 are entries 0 to 3;
        // on_command adds the 1 back.
        platform::set_combo_selection(R().dialog, c::antialias, std::clamp(o.antialias, 1, 4) - 1);
        set_text(c::resolution, std::to_string(o.resolution));
        set_text(c::pages_across, std::to_string(o.pages_across));
        set_text(c::pages_down, std::to_string(o.pages_down));
        set_text(c::page_width, base::format("%.2f", double(o.page_width)));
        set_text(c::page_height, base::format("%.2f", double(o.page_height)));
    }
    set_text(c::screen_pixels, base::format("(%d x %d)", o.pixels_x, o.pixels_y));
    platform::set_item_checked(R().dialog, c::fit_to_page, o.fit_to_page);
    platform::set_item_checked(R().dialog, c::centre_x, o.centre_x);
    platform::set_item_checked(R().dialog, c::centre_y, o.centre_y);
    platform::set_item_checked(R().dialog, c::keep_aspect, o.keep_aspect);
    enable_boxes();
    set_text(c::gamma, base::format("%.2f", o.print_gamma));
    show_totals();
    // Comes last and with no edited field, so the layout is computed once from the complete
    // options and all four lengths are written.
    refresh(0);
}

void on_command(int, int item) {
    if (!R().options) return;
    print_options& o = *R().options;
    const int d = R().dialog;
    switch (item) {
    case c::antialias:
        o.antialias = platform::combo_selection(d, c::antialias) + 1;
        // The factor changes neither size nor origin, so no refresh is needed.
        // print_job_from_options clamps it to 1 to 4.
        return;
    case c::fit_to_page:
        o.fit_to_page = platform::item_checked(d, item);
        break;
    case c::centre_x:
        o.centre_x = platform::item_checked(d, item);
        break;
    case c::centre_y:
        o.centre_y = platform::item_checked(d, item);
        break;
    case c::keep_aspect:
        o.keep_aspect = platform::item_checked(d, item);
        break;
    default:
        // Print, Cancel and Setup need nothing here; run_options_dialog acts on the button that
        // run_dialog returns.
        return;
    }
    // Reached by the four switches alone. Each can change which fields are open and how the image
    // is laid out.
    enable_boxes();
    refresh(0);
}

// Gaining focus selects the text so that typing replaces it. Losing focus stores the typed value
// in the options and recomputes what depends on it. run_options_dialog also calls this directly,
// to collect the fields when Print ends the dialog.
void on_focus(int dialog, int item, bool gained) {
    if (gained) {
        platform::select_all_text(dialog, item);
        return;
    }
    if (R().refreshing || !R().options) return;
    print_options& o = *R().options;
    switch (item) {
    case c::pages_across:
        // The fraction is cut, so 2.7 pages count as 2. The page counts go on to refresh() below,
        // since with fit to page the image size follows from them.
        o.pages_across = int(read_number(dialog, item, o.pages_across, true));
        show_totals();
        break;
    case c::pages_down:
        o.pages_down = int(read_number(dialog, item, o.pages_down, true));
        show_totals();
        break;
    case c::resolution:
        o.resolution = int(read_number(dialog, item, o.resolution, true));
        // Resolution and gamma return at once, because no length in the dialog depends on them.
        return;
    case c::gamma:
        o.print_gamma = read_number(dialog, item, o.print_gamma, true);
        return;
    case c::image_width:
        o.image_width = float(read_number(dialog, item, o.image_width, false));
        break;
    case c::image_height:
        o.image_height = float(read_number(dialog, item, o.image_height, false));
        break;
    case c::origin_x:
        // A negative origin is accepted. When neither centring nor fit to page changes it,
        // print_any_resolution skips that much of the image's left side.
        o.origin_x = float(read_number(dialog, item, o.origin_x, false));
        break;
    case c::origin_y:
        o.origin_y = float(read_number(dialog, item, o.origin_y, false));
        break;
    default:
        return;
    }
    refresh(item);
}

// Builds the grid of either dialog; add() places items in the current row, and ++row starts the
// next. Labels that are never rewritten have id 0. The fields under full, and the one under !full
// below, must match the branches on R().full in fill_dialog, show_totals and refresh.
platform::DialogLayout options_layout(bool full, const std::string& title) {
    using platform::ItemKind;
    platform::DialogLayout l;
    l.title = title;
    int row = 0;
    auto add = [&](ItemKind kind, int id, const std::string& text, int column, int span = 1) {
        l.items.push_back({kind, id, text, row, column, span});
    };
    add(ItemKind::label, c::printer_name, "", 0, 3);
    add(ItemKind::button, c::setup, "&Setup...", 3);
    ++row;
    add(ItemKind::label, 0, "Orientation:", 0);
    add(ItemKind::label, c::orientation, "", 1);
    add(ItemKind::label, 0, "Printer dots per inch:", 2);
    add(ItemKind::label, c::printer_resolution, "", 3);
    ++row;
    add(ItemKind::label, 0, "Units:", 0);
    add(ItemKind::label, c::units, "", 1);
    add(ItemKind::label, 0, "Screen image:", 2);
    add(ItemKind::label, c::screen_pixels, "", 3);
    if (full) {
        ++row;
        add(ItemKind::label, 0, "Antialias:", 0);
        // One entry per line, in the order of the factors; fill_dialog and on_command turn the
        // position into the factor.
        add(ItemKind::combo, c::antialias, "1\n2\n3\n4", 1);
        add(ItemKind::label, 0, "Resolution (dpi):", 2);
        add(ItemKind::edit, c::resolution, "", 3);
        ++row;
        add(ItemKind::label, 0, "Pages across:", 0);
        add(ItemKind::edit, c::pages_across, "", 1);
        add(ItemKind::label, 0, "Pages down:", 2);
        add(ItemKind::edit, c::pages_down, "", 3);
        ++row;
        add(ItemKind::label, 0, "Page width:", 0);
        add(ItemKind::label, c::page_width, "", 1);
        add(ItemKind::label, 0, "Page height:", 2);
        add(ItemKind::label, c::page_height, "", 3);
        ++row;
        add(ItemKind::label, 0, "All pages width:", 0);
        add(ItemKind::label, c::all_width, "", 1);
        add(ItemKind::label, 0, "All pages height:", 2);
        add(ItemKind::label, c::all_height, "", 3);
    }
    ++row;
    add(ItemKind::check, c::fit_to_page, "Fit to page", 0, 2);
    add(ItemKind::check, c::keep_aspect, "Keep aspect ratio", 2, 2);
    ++row;
    add(ItemKind::check, c::centre_x, "Centre horizontally", 0, 2);
    add(ItemKind::check, c::centre_y, "Centre vertically", 2, 2);
    ++row;
    add(ItemKind::label, 0, "Image width:", 0);
    add(ItemKind::edit, c::image_width, "", 1);
    add(ItemKind::label, 0, "Image height:", 2);
    add(ItemKind::edit, c::image_height, "", 3);
    ++row;
    add(ItemKind::label, 0, "Left:", 0);
    add(ItemKind::edit, c::origin_x, "", 1);
    add(ItemKind::label, 0, "Top:", 2);
    add(ItemKind::edit, c::origin_y, "", 3);
    ++row;
    add(ItemKind::label, 0, "Gamma:", 0);
    add(ItemKind::edit, c::gamma, "", 1);
    if (!full) {
        add(ItemKind::label, 0, "Dots per unit:", 2);
        add(ItemKind::label, c::quick_resolution, "", 3);
    }
    ++row;
    add(ItemKind::default_button, c::print, "&Print", 2);
    add(ItemKind::button, c::cancel, "&Cancel", 3);
    return l;
}

/// Runs one of the dialogs over a copy of the options: the button that ended it.
int run_options_dialog(bool full, const std::string& title, print_options& copy) {
    platform::DialogCallbacks cb;
    cb.command = on_command;
    cb.focus = on_focus;
    cb.moved = [](int) { process_pending_repaints(); };
    cb.activated = [](int, bool) { process_pending_repaints(); };
    const int dialog = platform::create_dialog(options_layout(full, title), cb);
    if (dialog <= 0) {
        note("Error opening dialog box");
        return c::cancel;
    }
    // Must come before fill_dialog, whose helpers find the dialog and the options through R().
    // Until then options is null and the callbacks do nothing but select text.
    R() = {dialog, &copy, full, false};
    fill_dialog();
    const int answer = platform::run_dialog(dialog);
    // The field being edited when the dialog ended counts.
    for (int control : {c::pages_across, c::pages_down, c::resolution, c::gamma, c::image_width,
                        c::image_height, c::origin_x, c::origin_y})
        if (platform::dialog_exists(dialog) && answer == c::print) on_focus(dialog, control, false);
    platform::destroy_dialog(dialog);
    // copy belongs to the caller, so the pointer to it is dropped as soon as the dialog is gone.
    R() = {};
    return answer;
}

/// The printer's page in the options' unit, and its resets for a new printer.
void take_printer(print_options& o, bool new_printer) {
    const platform::PrinterCaps caps = platform::printer_caps();
    o.orientation = caps.height < caps.width ? "Landscape" : "Portrait";
    // An unreported density counts as 1 so that the page size below never divides by zero.
    double dx = caps.dpi_x > 0 ? caps.dpi_x : 1, dy = caps.dpi_y > 0 ? caps.dpi_y : 1;
    if (new_printer) {
        // A new printer starts at its finer density and on a single page. For a known one the
        // user's resolution and page counts are kept.
        o.resolution = std::max(caps.dpi_x, caps.dpi_y);
        o.pages_across = o.pages_down = 1;
    }
    if (!o.inches) {
        // Dots per inch become dots per centimetre, so one division serves both units: 5100 dots
        // at 600 per inch are 8.5 inches, or about 21.59 centimetres.
        dx /= print_cm_per_inch;
        dy /= print_cm_per_inch;
    }
    o.page_width = float(caps.width / dx);
    o.page_height = float(caps.height / dy);
    o.has_printer = true;
}

std::pair<int, int> main_view_pixels() {
    const view_record& v = view_at(view_main);
    return {v.width, v.height};
}

} // namespace

print_state& print_globals() {
    return S();
}

void print_reset() {
    S() = print_state{};
    R() = {};
}

void print_options_defaults() {
    // This also clears has_printer, so the next full dialog treats the printer as new and sets
    // resolution and page counts from it.
    S().full = print_options{};
    S().quick = print_options{};
}

bool printer_ready() {
    auto& s = S();
    if (s.printer_known && platform::printer_current()) return true;
    // Reached when no printer is known or the known one is no longer current. Both records are
    // reset before the attempt, so they are at their defaults even if it fails.
    print_options_defaults();
    if (!platform::printer_use_default()) {
        note("Could not access printer device, check printer settings");
        return false;
    }
    const platform::PrinterCaps caps = platform::printer_caps();
    s.printer_known = true;
    s.printer_name = base::format("%s on %s", caps.name, caps.port);
    return true;
}

int cmd_printer_setup(double) {
    auto& s = S();
    stereo_display_set(0);
    if (!s.printer_known) {
        print_options_defaults();
        // The result is not needed: the set-up dialog is shown either way, and printer_known is
        // set just when that dialog is accepted.
        platform::printer_use_default();
    }
    if (platform::printer_setup_dialog()) {
        const platform::PrinterCaps caps = platform::printer_caps();
        s.printer_known = true;
        s.printer_name = base::format("%s on %s", caps.name, caps.port);
        // Tells print_options_dialog to take resolution and page counts from the new printer. A
        // cancelled set-up leaves name and flag alone, yet the command returns 1 too.
        s.printer_changed = true;
    }
    stereo_display_set(1);
    return 1;
}

bool print_check(const print_options& o) {
    S().printer_changed = false;
    process_pending_repaints();
    if (o.image_width == 0 || o.image_height == 0) {
        note("Error - x or y print size is 0.");
        return false;
    }
    const platform::PrinterCaps caps = platform::printer_caps();
    if (!caps.can_copy_bitmaps || !caps.can_stretch_bitmaps) {
        note("Error, Selected printer cannot print bitmaps.");
        return false;
    }
    return true;
}

// The order matters: fit to page sets the size, the aspect ratio then adjusts it, and the origins
// are worked out last from the final size.
void print_options_fit(print_options& o, int edited) {
    if (o.fit_to_page) {
        o.image_width = float(o.pages_across * o.page_width);
        o.image_height = float(o.pages_down * o.page_height);
        // Both sides were just set from the pages, so neither leads and the aspect step may reduce
        // either one.
        edited = 0;
    }
    if (o.keep_aspect && o.pixels_x > 0 && o.pixels_y > 0) {
        const double a = o.image_width / o.pixels_x, b = o.image_height / o.pixels_y;
        // a and b are units per screen pixel. With no side leading, the smaller one wins and the
        // image can just shrink: 1600 x 1200 pixels on 8 x 10 give a 0.005 and b 0.0083, so the
        // height becomes 6. An edited side sets the scale for the other.
        if (edited == 2 || (edited == 0 && b > a))
            o.image_height = float(o.pixels_y * a);
        else
            o.image_width = float(o.pixels_x * b);
    }
    const auto place = [&](float& origin, int pages, float page, float image, bool centre) {
        const float all = pages * page;
        if (centre) {
            origin = (all - image) / 2;
            // The any-resolution print applies a positive origin to the first page alone, so the
            // image must start there. Three pages of 8 with an image of 4 give (24 - 4) / 2 = 10,
            // which is past the first page and becomes 7.
            if (origin > page) origin = page - 1;
        } else if (o.fit_to_page) {
            // The inner max keeps the upper bound from falling below 0, which std::clamp does not
            // allow. Without centring or fit to page the origin stays as typed.
            origin = std::clamp(origin, 0.0f, std::max(0.0f, all - image));
        }
    };
    place(o.origin_x, o.pages_across, o.page_width, o.image_width, o.centre_x);
    place(o.origin_y, o.pages_down, o.page_height, o.image_height, o.centre_y);
}

print_job print_job_from_options(const print_options& o) {
    const platform::PrinterCaps caps = platform::printer_caps();
    print_job j;
    // Options hold the dialog's unit and the job holds inches, so metric lengths are divided:
    // 21.59 centimetres give about 8.5.
    const double unit = o.inches ? 1.0 : print_cm_per_inch;
    j.image_width = float(o.image_width / unit);
    j.image_height = float(o.image_height / unit);
    j.origin_x = float(o.origin_x / unit);
    j.origin_y = float(o.origin_y / unit);
    j.pages_across = o.pages_across;
    j.pages_down = o.pages_down;
    j.gamma = o.print_gamma;
    j.factor = std::clamp(o.antialias, 1, 4);
    j.resolution = o.resolution;
    j.printer_dpi_x = caps.dpi_x > 0 ? caps.dpi_x : 1;
    j.printer_dpi_y = caps.dpi_y > 0 ? caps.dpi_y : 1;
    // Taken straight from dots and density, already in inches, rather than converted back from the
    // options' page size.
    j.page_width = float(double(caps.width) / j.printer_dpi_x);
    j.page_height = float(double(caps.height) / j.printer_dpi_y);
    return j;
}

// Works on a copy, so leaving without Print changes neither the stored options nor job. Set-up and
// a refused size go round the loop with the same copy, which keeps the values entered so far.
bool print_options_dialog(print_job& job) {
    auto& s = S();
    print_options copy = s.full;
    const auto [w, h] = main_view_pixels();
    if (copy.pixels_x != w || copy.pixels_y != h) {
        copy.pixels_x = w;
        copy.pixels_y = h;
    }
    copy.inches = !platform::locale_metric();
    for (;;) {
        const bool new_printer = !copy.has_printer || s.printer_changed;
        take_printer(copy, new_printer);
        // Cleared once used; otherwise the next round would reset the resolution and page counts
        // the user has just entered.
        s.printer_changed = false;
        print_options_fit(copy, 0);
        const int answer = run_options_dialog(true, "Print Options - Main View", copy);
        if (answer == c::setup) {
            process_pending_repaints();
            cmd_printer_setup(0);
            process_pending_repaints();
            continue;
        }
        if (answer != c::print) return false;
        const print_job asked = print_job_from_options(copy);
        // A size the renderer cannot take is refused here, before any document is started.
        if (!print_rendered_size(asked)) {
            note(base::format(
                "Error - a print of %.2f x %.2f inches at %d dots per inch and factor %d is too large.",
                double(asked.image_width), double(asked.image_height), asked.resolution, asked.factor));
            continue;
        }
        s.full = copy;
        // Gamma is shared by both dialogs: whichever is confirmed passes its value to the other's
        // record.
        s.quick.print_gamma = copy.print_gamma;
        job = asked;
        return true;
    }
}

bool quick_print_options_dialog(bool whole_window) {
    auto& s = S();
    print_options copy = s.quick;
    int w = 0, h = 0;
    if (whole_window) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // The corners are inclusive, hence the + 1. If the query fails the size stays 0 x 0, and
        // print_options_fit then skips the aspect step instead of dividing by zero.
        if (winsys::Query_window_area(0, x1, y1, x2, y2) == 0) {
            w = x2 - x1 + 1;
            h = y2 - y1 + 1;
        }
    } else {
        std::tie(w, h) = main_view_pixels();
    }
    copy.pixels_x = w;
    copy.pixels_y = h;
    copy.inches = !platform::locale_metric();
    for (;;) {
        // Not treated as a new printer: this dialog has no fields for resolution or page counts,
        // so there is nothing to reset, and just page size and orientation are taken afresh each
        // round.
        take_printer(copy, false);
        print_options_fit(copy, 0);
        const int answer = run_options_dialog(
            false, whole_window ? "Quick Print Options - Full" : "Quick Print Options - Main View", copy);
        if (answer == c::setup) {
            process_pending_repaints();
            cmd_printer_setup(0);
            process_pending_repaints();
            continue;
        }
        if (answer != c::print) return false;
        s.quick = copy;
        s.full.print_gamma = copy.print_gamma;
        return true;
    }
}
