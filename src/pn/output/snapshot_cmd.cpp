/*
 * Runs the snapshot form, for a single picture or a series of frames, and switches the main view
 * to and from video-frame size. One shared state holds the open form, the checked directory and
 * file, and the command's values; gadget events change those values and write the accepted result
 * back to the fields. Accepting checks names and size, hides the form, then either captures the
 * screen or renders the picture at the wanted size. The `saved_` values change after a successful
 * write and are what the next opening starts from. The form pointer is set before any field is
 * filled and cleared after the form is destroyed.
 */
#include "pn/output/snapshot_cmd.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/forms_animation.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/windows.hpp"

namespace {

namespace g = snapshot_gadget;

// The state is built on first use and lives until the program ends, so settings carry over from
// one opening of the form to the next.
snapshot_cmd_state& S() {
    static snapshot_cmd_state state;
    return state;
}

/// Video-frame sizes of the main view.
constexpr int video_width = 512, video_height = 482;
// Exactly twice the small frame on each side, so the half-size snapshot taken in ntsc_mode 2 comes
// out at 512 x 482.
constexpr int large_video_width = 1024, large_video_height = 964;
/// Where typing starts in the file field: after the name, with this many characters in view.
constexpr int file_view_chars = 39;
constexpr std::uint32_t picker_option_directory = 4;

forms::FI_form* F() {
    return S().form;
}

void show(int label, bool on) {
    // Without an open form this and the helpers below do nothing, which lets the name checks run
    // when no form is there.
    if (!F()) return;
    if (on)
        forms::FIgad_show(F(), label);
    else
        forms::FIgad_hide(F(), label);
}

void highlight(int label, bool on) {
    if (!F()) return;
    if (on)
        forms::FIgad_highlight(F(), label);
    else
        forms::FIgad_unhighlight(F(), label);
}

void set_number(int label, double value) {
    if (F()) forms::FIgad_set_value(F(), label, value);
}

void set_text(int label, std::string_view text) {
    if (F()) set_field_text(F(), label, text);
}

std::string text_of(int label) {
    return F() ? field_text(F(), label, 0, 0, 255) : std::string();
}

/// The directory and file fields show host names as text; what they hold, typed or shown, names the
/// host path it reads as, a relative one under base_dir.
void set_path(int label, std::string_view host) {
    set_text(label, base::text_of_host_name(host));
}

// Blanks round the typed text are cut before it is read as a path, so they cannot become part of a
// file name.
std::string path_of(int label, const std::string& base_dir) {
    return base::host_path_of_text(trim_path_blanks(text_of(label)), base_dir);
}

std::string directory_path() {
    return path_of(g::directory, pn::start_dir());
}

bool frame_mode() {
    return hires_globals().frame_mode;
}

const view_record& main_view() {
    return view_at(view_main);
}

void show_int(int label, int value) {
    set_text(label, std::to_string(value));
}

void show_scale(double value) {
    set_text(g::scale, base::format("%lG", value));
}

void snapshot_show_size() {
    auto& c = S().cmd;
    show_int(g::width, c.width);
    show_int(g::height, c.height);
    show_scale(c.scale);
}

/// The smaller side of the output is at least snapshot_min_side pixels.
void snapshot_limit_scale() {
    auto& c = S().cmd;
    // A 1000 x 500 view gives m = 500, so the least scale is snapshot_min_side / 500. The outer
    // max keeps a view without size from dividing by zero.
    const int m = std::max(1, std::min(c.view_width, c.view_height));
    const double least = double(snapshot_min_side) / m;
    if (least > c.scale) {
        c.scale = least;
        c.width = int(c.view_width * c.scale);
        c.height = int(c.view_height * c.scale);
    }
}

void snapshot_aspect_changed() {
    auto& s = S();
    auto& c = s.cmd;
    highlight(g::scale, false);
    if (c.aspect_free) {
        show_scale(1.0);
        highlight(g::scale, true);
    } else {
        // With the proportions locked again, the side typed last wins and the other follows. For a
        // 1000 x 500 view and a typed width of 400, the scale becomes 0.4 and the height 200. With
        // no side typed since, the size stays as it is unless it is below the minimum.
        if (s.edited_dim == 1 && c.view_width > 0) {
            c.scale = double(c.width) / c.view_width;
            c.height = int(c.view_height * c.scale);
        } else if (s.edited_dim == 2 && c.view_height > 0) {
            c.scale = double(c.height) / c.view_height;
            c.width = int(c.view_width * c.scale);
        }
        snapshot_limit_scale();
    }
    // The typed side has been used up; a later toggle must not apply it again.
    s.edited_dim = 0;
    snapshot_show_size();
}

void snapshot_full_window_changed() {
    auto& s = S();
    auto& c = s.cmd;
    const int gadgets[] = {g::width, g::height, g::factor, g::aspect, g::scale, g::defaults};
    // Just the fields change to the window's size and factor 1. The command's own width, height,
    // factor and aspect choice are left alone, so unticking the box can show them again.
    if (c.full_window) {
        show_int(g::width, s.window_width);
        show_int(g::height, s.window_height);
        set_number(g::factor, 1);
        if (F()) forms::FIgad_set_state(F(), g::aspect, 0);
        show_scale(1.0);
        for (int label : gadgets)
            highlight(label, true);
        return;
    }
    // The scale is left out because snapshot_aspect_changed sets its highlight from the aspect
    // choice.
    for (int label : gadgets)
        if (label != g::scale) highlight(label, false);
    set_number(g::factor, c.factor);
    if (F()) forms::FIgad_set_state(F(), g::aspect, c.aspect_free);
    snapshot_aspect_changed();
    if (c.aspect_free) {
        show_int(g::width, c.width);
        show_int(g::height, c.height);
    }
}

std::optional<long> parse_int(std::string_view text) {
    const std::string t = trim_path_blanks(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    // Reading stops at the first character that is no digit, so "640px" gives 640 while "px" gives
    // nothing. A number too large for long comes back as the largest long, which the callers
    // clamp.
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str()) return std::nullopt;
    return v;
}

std::optional<double> parse_real(std::string_view text) {
    const std::string t = trim_path_blanks(text);
    const std::optional<double> v = base::parse_double(t);
    return v;
}

/// The size the form shows, kept while an edit is tried.
struct form_size {
    int width, height;
    double scale;
};

// Taken before an edit changes anything, so that size_taken can put back width, height and scale
// together.
form_size size_now() {
    const auto& c = S().cmd;
    return {c.width, c.height, c.scale};
}

/// A size the writers cannot take is refused: the form keeps the size it had and the message strip
/// says why. False when refused.
bool size_taken(const form_size& before) {
    auto& c = S().cmd;
    if (hires_size_fits(c.width, c.height, c.factor)) return true;
    pn::msg_field_set(pn::field_status, winsys::justify_left,
                      snapshot_size_refusal(c.width, c.height, c.factor));
    c.width = before.width;
    c.height = before.height;
    c.scale = before.scale;
    snapshot_show_size();
    return false;
}

void width_edited() {
    auto& s = S();
    auto& c = s.cmd;
    const std::optional<long> v = parse_int(text_of(g::width));
    const form_size before = size_now();
    if (v && c.view_width > 0 && c.view_height > 0) {
        s.edited_dim = 1;
        // The clamp is done on the long value, before the conversion to int, so a huge typed
        // number cannot wrap.
        c.width = int(std::clamp<long>(*v, snapshot_min_side, hires_rendered_side_max));
        if (!c.aspect_free) {
            // The product is formed in 64 bits because two large sides can overflow an int. For a
            // 1000 x 800 view, a width of 500 gives height 400 and scale 0.5.
            c.height = int(std::int64_t(c.view_height) * c.width / c.view_width);
            c.scale = double(c.width) / c.view_width;
            snapshot_limit_scale();
        }
        // A refusal has already put the old size back into the fields, so nothing more is shown
        // here.
        if (!size_taken(before)) return;
        if (!c.aspect_free) {
            snapshot_show_size();
            return;
        }
    }
    // Reached with text that is no number, a view without size, or free proportions. The field
    // then shows the width in force, which in the first two cases is the old one.
    show_int(g::width, c.width);
}

void height_edited() {
    auto& s = S();
    auto& c = s.cmd;
    const std::optional<long> v = parse_int(text_of(g::height));
    const form_size before = size_now();
    // The mirror of width_edited: for a 1000 x 800 view, a height of 600 gives width 750 and scale
    // 0.75.
    if (v && c.view_width > 0 && c.view_height > 0) {
        s.edited_dim = 2;
        c.height = int(std::clamp<long>(*v, snapshot_min_side, hires_rendered_side_max));
        if (!c.aspect_free) {
            c.width = int(std::int64_t(c.view_width) * c.height / c.view_height);
            c.scale = double(c.height) / c.view_height;
            snapshot_limit_scale();
        }
        if (!size_taken(before)) return;
        if (!c.aspect_free) {
            snapshot_show_size();
            return;
        }
    }
    show_int(g::height, c.height);
}

void scale_edited() {
    auto& c = S().cmd;
    const std::optional<double> v = parse_real(text_of(g::scale));
    // The scale is kept to sizes whose pixel counts fit the renderer; other values are refused.
    const double most = double(hires_rendered_side_max) / std::max(1, std::max(c.view_width, c.view_height));
    const form_size before = size_now();
    // Zero, negative and unreadable values fail this test and the old scale is shown again. The
    // upper limit keeps the longer side within hires_rendered_side_max; a scale that is too small
    // is raised by snapshot_limit_scale instead of being refused.
    if (v && *v > 0 && *v <= most) {
        c.scale = *v;
        c.width = int(c.view_width * c.scale);
        c.height = int(c.view_height * c.scale);
        snapshot_limit_scale();
        if (size_taken(before)) snapshot_show_size();
        return;
    }
    show_scale(c.scale);
}

// The size goes back to the main view's own, unturned and with locked proportions. The
// whole-window choice, the directory and the file name are not touched.
void default_settings() {
    auto& c = S().cmd;
    c.width = c.view_width;
    c.height = c.view_height;
    c.scale = 1.0;
    c.factor = 1;
    c.rotate = 0;
    if (c.aspect_free) highlight(g::scale, false);
    c.aspect_free = 0;
    snapshot_show_size();
    set_number(g::factor, 1);
    if (F()) {
        forms::FIgad_set_state(F(), g::rotate, 0);
        forms::FIgad_set_state(F(), g::aspect, 0);
    }
}

void file_edited() {
    auto& s = S();
    show(g::read_only, false);
    show(g::rgb_warning, false);
    const std::string typed = trim_path_blanks(text_of(g::file));
    // An empty field is passed over quietly the first time. Any typed text, or a second visit,
    // makes an empty name show its error mark.
    if (!typed.empty()) s.first_entry = false;
    // A bare name belongs in the directory the form shows; a path is taken as the directory field is.
    const bool bare_name = typed.find('/') == std::string::npos;
    const std::string text = base::host_path_of_text(typed, bare_name ? directory_path() : pn::start_dir());
    std::string dir, name;
    // A text that names an existing directory moves the directory field there and leaves the file
    // name empty. Other text with a slash is split in two, and text without one is all file name
    // and leaves the directory field alone.
    if (!text.empty() && pn::dir_exists(text)) {
        dir = text;
    } else if (text.find('/') != std::string::npos) {
        pn::path_split(text, &dir, &name);
        // A file directly under the root can leave the directory part empty after the split; it
        // must not fall back to the start directory.
        if (dir.empty()) dir = "/";
    } else {
        name = text;
    }
    // The directory is checked first because snapshot_check_file looks at the directory's error
    // mark before it shows its own warning.
    if (!dir.empty()) set_path(g::directory, snapshot_check_dir(dir, true));
    const bool quiet = s.first_entry;
    s.first_entry = false;
    set_path(g::file, snapshot_check_file(name, !quiet));
}

void snapshot_browse() {
    auto& s = S();
    show(g::read_only, false);
    show(g::rgb_warning, false);
    std::string start = directory_path();
    if (start.empty()) start = ".";
    // The filter used last comes first in the list. The picker's choice is stored even when no
    // file was picked.
    const std::vector<std::string> filters = {s.cmd.filter, "Snapshot RGB (*.rgb)", "All Files (*)"};
    std::string directory, filter;
    forms::FI_form* form = F();
    const std::vector<std::string> chosen =
        pn::pick_files("Select Output Directory (File Optional)", start, picker_option_directory, filters,
                       &directory, &filter, [form](forms::FI_form* picker) {
                           int x = 0, y = 0;
                           forms::FIf_get_origin(form, x, y);
                           forms::FIf_set_origin(picker, x + 20, y + 20);
                       });
    if (!filter.empty()) s.cmd.filter = filter;
    // Picking a directory alone is a valid answer: the directory field changes and the file name
    // stays.
    if (chosen.empty()) {
        if (!directory.empty()) set_path(g::directory, snapshot_check_dir(trim_path_blanks(directory), true));
        return;
    }
    std::string dir, name;
    pn::path_split(trim_path_blanks(chosen.front()), &dir, &name);
    set_path(g::directory, snapshot_check_dir(dir, true));
    set_path(g::file, snapshot_check_file(name, false));
}

/// The overwrite question, at the form's left edge just above its bottom.
bool ask_overwrite() {
    constexpr const char* title = "Warning";
    constexpr const char* line1 = " The specified file already exists.";
    constexpr const char* line2 = " Do you wish to overwrite it?";
    // When this hook is set, it answers in place of the message box, and 1 means yes.
    if (view_forms().ask_yes_no) return form_ask_yes_no(title, line1, line2) == 1;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    forms::FIf_get_origin(F(), fx, fy);
    forms::FIf_get_size(F(), fw, fh);
    return pn::ask_yes_no(title, line1, line2, "", "Yes", "No", pn::answer_yes, false, fx, fy + fh - 10) ==
           pn::answer_yes;
}

// Called after a successful write and at no other time, so a cancelled or failed run leaves the
// `saved_` values as they were.
void snapshot_keep_settings() {
    auto& c = S().cmd;
    c.directory = directory_path();
    c.file_name = path_of(g::file, c.directory);
    c.saved_width = c.width;
    c.saved_height = c.height;
    c.saved_scale = c.scale;
    c.saved_factor = c.factor;
    c.saved_rotate = c.rotate;
    c.saved_full_window = c.full_window;
    c.saved_aspect_free = c.aspect_free;
}

/// The form's values at opening: the kept ones while the main view keeps its size.
void take_kept_values() {
    auto& c = S().cmd;
    const view_record& v = main_view();
    // A size chosen for another view size means little: after a change from 800 x 600 to 1024 x
    // 768, a kept 400 x 300 is dropped for 1024 x 768 at factor 1. The rotate and whole-window
    // choices survive.
    if (c.saved_full_window || v.width != c.view_width || v.height != c.view_height) {
        c.view_width = c.saved_width = v.width;
        c.view_height = c.saved_height = v.height;
        c.saved_scale = 1.0;
        c.saved_factor = 1;
        c.saved_aspect_free = 0;
    }
    // The working values are overwritten from the kept ones, which is what discards the edits of a
    // cancelled form.
    c.width = c.saved_width;
    c.height = c.saved_height;
    c.scale = c.saved_scale;
    c.factor = c.saved_factor;
    c.rotate = c.saved_rotate;
    c.aspect_free = c.saved_aspect_free;
    c.full_window = c.saved_full_window;
}

void fill_form() {
    auto& s = S();
    auto& c = s.cmd;
    set_path(g::directory, c.directory);
    set_path(g::file, c.file_name);
    forms::FIgad_set_state(F(), g::rotate, c.saved_rotate);
    forms::FIgad_set_state(F(), g::whole_window, c.saved_full_window);
    forms::FIgad_set_state(F(), g::aspect, c.aspect_free);
    // On a low screen the factor gadget stops at 3. The stored factor is cut to match before
    // snapshot_full_window_changed writes it to the gadget.
    if (winsys::Query_screen_height() < snapshot_factor4_screen_height) {
        forms::FIgad_set_high_value(F(), g::factor, 3);
        forms::FIgad_prepare(F(), g::factor);
        c.factor = std::min(c.factor, 3);
    }
    snapshot_full_window_changed();
    // The two layouts share one form: a series shows the group with prefix and frame range, a
    // single picture the group with the file name.
    if (frame_mode()) {
        framemot_fill_groups(true, F(), g::group, g::first_frame, g::last_frame);
        show(g::single_group, false);
        show(g::frame_group, true);
        forms::FIgad_put_text(F(), g::title, "Frame Snapshot");
        forms::FIgad_put_text(F(), g::file_text, "Prefix");
        set_path(g::prefix, hires_globals().frame_prefix);
    } else {
        show(g::frame_group, false);
        show(g::single_group, true);
    }
}

} // namespace

snapshot_cmd_state& snapshot_cmd_globals() {
    return S();
}

void snapshot_cmd_reset() {
    // The form pointer is dropped without destroying a form, so this is for times when no form is
    // open.
    S() = snapshot_cmd_state{};
}

std::string trim_path_blanks(std::string_view text) {
    std::size_t a = 0, b = text.size();
    // The casts matter for accented characters, since isspace is undefined for negative values.
    // Text of blanks alone ends with a equal to b and gives an empty string.
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

std::string snapshot_check_dir(std::string text, bool report) {
    auto& s = S();
    show(g::bad_directory, false);
    // The length test keeps the root "/" whole, while "out/" becomes "out".
    if (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    if (text.empty() || text == ".") {
        text = pn::start_dir();
        if (text.size() > 1 && text.back() == '/') text.pop_back();
    }
    // dir_ok is set whatever `report` says; `report` decides just whether the error mark shows.
    // The text is returned even when it fails, so the user can correct it in the field.
    s.dir_ok = pn::dir_exists(text) && pn::access_under(text, pn::access_write) == 0;
    if (!s.dir_ok && report) show(g::bad_directory, true);
    return text;
}

std::string snapshot_check_file(std::string text, bool report) {
    auto& s = S();
    s.bitmap = false;
    show(g::bad_file, false);
    if (text.empty()) {
        s.file_ok = false;
        if (report) show(g::bad_file, true);
        return text;
    }
    s.file_ok = true;
    const std::size_t dot = text.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : text.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    // The extension picks the file kind without regard to case: "shot" becomes "shot.bmp" and a
    // bitmap, "shot.BMP" is a bitmap, "shot.rgb" a raster file. "shot.png" is kept as typed and
    // written as a raster file, with a warning shown.
    if (dot == std::string::npos) {
        text += ".bmp";
        s.bitmap = true;
    } else if (extension == ".bmp") {
        s.bitmap = true;
    } else if (extension != ".rgb") {
        int attributes = 0;
        const bool dir_error_shown =
            F() && forms::FIgad_get_attributes(F(), g::bad_directory, attributes) == 0 && !(attributes & 1);
        if (F() && !dir_error_shown) show(g::rgb_warning, true);
    }
    return text;
}

// Returns 0 when the file was written, 1 when the user should stay in the form, and 2 when writing
// failed. The returns of 1 all come before the form is hidden.
int snapshot_accept() {
    auto& s = S();
    auto& c = s.cmd;
    const std::string dir = directory_path();
    const std::string file = path_of(g::file, dir);
    // The prefix's limit counts the characters typed; the frames' names hold their UTF-8 spelling.
    std::string prefix = text_of(g::prefix);
    if (prefix.size() > std::size_t(snapshot_prefix_max)) prefix.resize(std::size_t(snapshot_prefix_max));
    prefix = base::utf8_from_latin1(prefix);
    hires_globals().frame_prefix = prefix;
    std::string name;
    if (frame_mode()) {
        const std::int32_t first = keyframe_build(false);
        if (first == 0) return 1;
        // The number is padded to five digits: prefix "run" and first frame 7 give "run00007.rgb".
        // This name stands for the series in the overwrite question and is the one handed to the
        // writer.
        name = base::format("%s/%s%.5d.rgb", dir, prefix, int(first));
    } else {
        name = base::format("%s/%s", dir, file);
    }
    // A size the writers cannot take is refused before anything is asked or written.
    if ((frame_mode() || !c.full_window) && !hires_size_fits(c.width, c.height, c.factor)) {
        form_error(snapshot_size_refusal(c.width, c.height, c.factor));
        return 1;
    }
    std::error_code ec;
    // With the error code, a failing lookup counts as no such file and does not throw.
    if (std::filesystem::exists(name, ec)) {
        if (!ask_overwrite()) return 1;
        if (!output_name_writable(name)) {
            show(g::read_only, true);
            return 1;
        }
    }
    keyframes().settings.partial_recall = gadget_state(F(), g::partial_recall) != 0;
    // The form goes away before the capture, as snapshot_write reads the pixels the user sees and
    // the form could cover the view.
    forms::FIf_hide(F());
    int flags = c.rotate ? snapshot_flag::rotate : 0;
    int failed = 0;
    // A picture at the view's own size and factor 1 can be copied from the screen. Another size or
    // factor, or a ".bmp" name for the main view, goes through the renderer.
    const bool own_size = c.width == c.view_width && c.height == c.view_height && c.factor == 1 && !s.bitmap;
    if (!frame_mode() && (c.full_window || own_size)) {
        // The whole window is always captured from the screen; a ".bmp" name makes a bitmap file.
        if (c.full_window) flags |= snapshot_flag::whole_window;
        if (s.bitmap) flags |= snapshot_flag::bitmap;
        failed = snapshot_write(name, flags | snapshot_flag::skip_frame_buffer);
    } else {
        // Frames of a series are named ".rgb", so a bitmap choice is not passed on for them.
        if (s.bitmap && !frame_mode()) flags |= snapshot_flag::bitmap;
        failed = hires_snapshot_write(name, c.width, c.height, c.factor, flags);
    }
    if (failed != 0) {
        form_error(snapshot_failure_text(name));
        return 2;
    }
    return 0;
}

void snapshot_notify(int, int gadget, double value, forms::FI_form*) {
    auto& s = S();
    auto& c = s.cmd;
    switch (gadget) {
    case g::accept:
        show(g::rgb_warning, false);
        // A bad directory is reported before a bad file name, one mark at a time.
        if (s.dir_ok && s.file_ok) {
            if (frame_mode() && !framemot_no_keyframes()) break;
            const int r = snapshot_accept();
            if (r == 0) snapshot_keep_settings();
            // Both success and a failed write close the form; a result of 1 keeps it open for a
            // correction.
            if (r != 1) s.done = 1;
        } else if (!s.dir_ok) {
            show(g::bad_directory, true);
        } else {
            show(g::bad_file, true);
        }
        break;
    case g::cancel:
        s.done = 1;
        break;
    case g::directory:
        show(g::read_only, false);
        show(g::rgb_warning, false);
        // The checked path is written back, so an empty field turns into the start directory.
        set_path(g::directory, snapshot_check_dir(directory_path(), true));
        break;
    case g::file:
        file_edited();
        break;
    case g::browse:
        snapshot_browse();
        break;
    case g::width:
        width_edited();
        break;
    case g::height:
        height_edited();
        break;
    case g::scale:
        scale_edited();
        break;
    case g::defaults:
        default_settings();
        break;
    case g::factor:
        // The product of size and factor is not tested at this point; snapshot_accept does that
        // before it asks or writes anything.
        c.factor = std::clamp(int(value), 1, hires_factor_max);
        break;
    case g::whole_window:
        c.full_window = gadget_state(F(), g::whole_window);
        snapshot_full_window_changed();
        break;
    case g::rotate:
        c.rotate = gadget_state(F(), g::rotate);
        break;
    case g::aspect:
        c.aspect_free = gadget_state(F(), g::aspect);
        snapshot_aspect_changed();
        break;
    case g::group:
        framemot_select_group(F(), g::group, g::first_frame, g::last_frame);
        break;
    case g::first_frame:
        framemot_set_first_frame(F(), g::first_frame);
        break;
    case g::last_frame:
        framemot_set_last_frame(F(), g::last_frame);
        break;
    default:
        break;
    }
}

int snapshot(int, int) {
    auto& s = S();
    forms::FI_form* form = form_create(snapshot_form_label, snapshot_form_file, snapshot_notify);
    if (!form) return 0;
    // Set before the checks below, because they reach the error marks through this pointer.
    s.form = form;
    s.record_made = true;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    winsys::Query_window_area(0, x1, y1, x2, y2);
    // The corners are inclusive, so 0 to 1279 is 1280 pixels wide.
    s.window_width = x2 - x1 + 1;
    s.window_height = y2 - y1 + 1;
    s.dir_ok = false;
    // A series has no single file name to check, so the file counts as good from the start.
    s.file_ok = frame_mode();
    s.first_entry = true;
    s.done = 0;
    s.cmd.directory = snapshot_check_dir(s.cmd.directory, false);
    if (frame_mode()) {
        // Cleared before take_kept_values copies it, as a series is made from the main view and
        // not the whole window.
        s.cmd.saved_full_window = 0;
        // A frame series writes raster files whatever the last single snapshot was.
        s.bitmap = false;
    } else if (!s.cmd.file_name.empty()) {
        s.cmd.file_name = snapshot_check_file(s.cmd.file_name, false);
    }
    take_kept_values();
    fill_form();
    forms::FIf_show(form);
    // Typing starts in the file field (the form's start gadget) with the cursor after the name.
    forms::FIfield_set_active_row(form, g::file, 0, 0);
    const std::size_t shown_chars = base::text_of_host_name(s.cmd.file_name).size();
    forms::FIfield_set_active_char(form, g::file, -1, int(shown_chars), file_view_chars);
    form_run_modal(form, s.done);
    // The group gadget has to be read while the form still exists.
    if (frame_mode()) framemot_set_group_name(form, g::group);
    forms::FIf_destroy(form);
    s.form = nullptr;
    // 1 means that the form was shown, even if the user cancelled; 0 means that it could not be
    // created.
    return 1;
}

int frame_snapshot() {
    auto& h = hires_globals();
    // The mode holds just for this call. If it stayed on, the next single snapshot would open with
    // the series layout.
    h.frame_mode = true;
    keyframe_snapshot_all();
    h.frame_mode = false;
    return 1;
}

namespace {

int resize_main_view(int width, int height) {
    view_record& v = view_at(view_main);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (winsys::Query_window_area(v.window, x1, y1, x2, y2) != 0) return 0;
    // The far corner is inclusive, hence the minus one. The view record takes the new size after
    // the window has accepted it, so a failure leaves the record unchanged.
    if (winsys::Place_window(v.window, x1, y1, x1 + width - 1, y1 + height - 1) != 0) return 0;
    v.width = width;
    v.height = height;
    view_update(v);
    return 1;
}

} // namespace

int ntsc_on() {
    auto& s = S();
    const view_record& v = main_view();
    auto& mode = camera_globals().ntsc_mode;
    s.ntsc_width = v.width;
    s.ntsc_height = v.height;
    s.ntsc_remembered = true;
    // Both sides must fit: a 1280 x 960 screen is four rows short of 964 and gets the small frame.
    const bool small = winsys::Query_screen_width() < large_video_width ||
                       winsys::Query_screen_height() < large_video_height;
    mode = small ? 1 : 2;
    return small ? resize_main_view(video_width, video_height)
                 : resize_main_view(large_video_width, large_video_height);
}

int ntsc_off() {
    auto& s = S();
    // Without a remembered size there is nothing to go back to, so a second call in a row returns
    // 0 and leaves the view alone.
    if (!s.ntsc_remembered) return 0;
    camera_globals().ntsc_mode = 0;
    s.ntsc_remembered = false;
    return resize_main_view(s.ntsc_width, s.ntsc_height);
}
