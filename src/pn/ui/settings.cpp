#include "pn/ui/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "platform/screen.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
#include "winsys/colours.hpp"
#include "winsys/streams.hpp"
#include "winsys/windows.hpp"

namespace pn {
namespace {

constexpr std::string_view version_prefix = "PN Settings File Version";
constexpr std::string_view version_number = "1.0";
constexpr std::string_view backup_suffix = ".bak";
constexpr int max_backups = 100;

constexpr std::array<std::string_view, settings_window_count> window_names = {"main", "plan", "elev", "text",
                                                                              "posform"};
constexpr std::array<std::string_view, 4> shading_names = {"full", "no_specular", "coarse_facets", "flat"};
// These tokens were paired with the stored values when the first files were written; what each
// value does is the motion engine's business, whatever the token says.
constexpr std::array<std::string_view, 3> move_mode_names = {"priority", "axis_priority", "free"};
constexpr std::array<std::string_view, 3> state_names = {"norm", "min", "max"};
/// The smallest window the file keeps, each way.
constexpr int window_min_size = 50;
/// How far a window may reach past the screen's edge, or over another window, and still count as
/// laid out well: a hand's drag is not that exact.
constexpr int layout_slack = 5;

struct SettingsState {
    settings_hooks hooks;
    display_switches switches;
    recall_masks masks;
};

SettingsState& state() {
    static SettingsState s;
    return s;
}

std::vector<std::pair<int, int>> usable_screens() {
    if (state().hooks.screens) return state().hooks.screens();
    std::array<winsys::ScreenRecord, winsys::screen_table_size> table{};
    winsys::Query_screens(table);
    std::vector<std::pair<int, int>> list;
    for (const auto& record : table) {
        if (record[0] == -1) break;
        if (record[9] & winsys::screen_cap_index) list.emplace_back(record[7], record[8]);
    }
    return list;
}

std::pair<int, int> first_screen_size() {
    auto list = usable_screens();
    return list.empty() ? std::pair<int, int>{1280, 1024} : list.front();
}

/// The desktop's size; never smaller than the first screen's.
std::pair<int, int> desktop_size(std::pair<int, int> screen) {
    std::pair<int, int> d = screen;
    if (state().hooks.desktop) {
        d = state().hooks.desktop();
    } else if (platform::screen_width() > 0 && platform::screen_height() > 0) {
        d = {platform::screen_width(), platform::screen_height()};
    }
    return {std::max(d.first, screen.first), std::max(d.second, screen.second)};
}

frame_metrics current_metrics() {
    return state().hooks.metrics ? state().hooks.metrics() : frame_metrics{};
}

int to_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

/// Up to `count` integers of a value; a missing one reads as 0. Returns how many were present.
int read_ints(std::string_view value, int* out, int count) {
    int present = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t used = 0;
        auto n = base::parse_int_prefix(value, &used);
        out[i] = n ? to_int(*n) : 0;
        if (!n) continue;
        ++present;
        value.remove_prefix(used);
    }
    return present;
}

int read_int(std::string_view value) {
    int n = 0;
    read_ints(value, &n, 1);
    return n;
}

/// A hexadecimal mask without prefix; nullopt when no digit is there.
std::optional<std::uint32_t> read_mask(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    std::uint64_t mask = 0;
    std::size_t digits = 0;
    for (; i < value.size(); ++i, ++digits) {
        char c = value[i];
        int d = base::hex_digit_value(c);
        if (d < 0) break;
        mask = std::min<std::uint64_t>(mask * 16 + static_cast<unsigned>(d), UINT32_MAX);
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(mask);
}

template <std::size_t N>
int name_index(const std::array<std::string_view, N>& names, std::string_view value) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == value) return static_cast<int>(i);
    return -1;
}

void set_if_in(double& field, std::string_view value, double low, double high, bool open_range) {
    double v = base::leading_double(value);
    bool ok = open_range ? (v > low && v < high) : (v >= low && v <= high);
    if (ok) field = v;
}

void set_int_if_in(std::int32_t& field, std::string_view value, int low, int high) {
    int v = read_int(value);
    if (v >= low && v <= high) field = v;
}

std::string cut_scale(std::string_view value) {
    return std::string(value.substr(0, scale_text_size - 1));
}

/// Applies one window key ("win_<name>_<what>"); false when the key is no window key.
bool parse_window_key(std::string_view key, std::string_view value, settings_record& r, int width,
                      int height) {
    if (!key.starts_with("win_")) return false;
    for (int w = 0; w < settings_window_count; ++w) {
        std::string prefix = "win_" + std::string(window_names[w]) + "_";
        if (!key.starts_with(prefix)) continue;
        std::string_view what = key.substr(prefix.size());
        window_settings& ws = r.windows[w];
        int v[2];
        if (what == "org") {
            read_ints(value, v, 2);
            ws.x = std::min(v[0], width - 10);
            ws.y = std::min(v[1], height - 10);
        } else if (what == "size") {
            read_ints(value, v, 2);
            ws.width = v[0] < window_min_size ? window_min_size : std::min(v[0], width - 10);
            ws.height = v[1] < window_min_size ? window_min_size : std::min(v[1], height - 10);
        } else if (what == "collapse_org") {
            read_ints(value, v, 2);
            ws.collapse_x = std::clamp(v[0], 0, width);
            ws.collapse_y = std::clamp(v[1], 0, height);
        } else if (what == "collapsed") {
            ws.collapsed = value == "yes" ? 1 : 0;
        } else if (what == "virtual_scrn") {
            ws.virtual_screen = settings_virtual_screen(read_int(value));
        } else {
            continue;
        }
        return true;
    }
    return false;
}

/// Applies one key; false when the key is not known.
bool parse_pair(std::string_view key, std::string_view value, settings_record& r, int width, int height) {
    display_switches& sw = state().switches;
    if (key == "win_scrn_state") {
        int i = name_index(state_names, value);
        r.frame_placement.state = static_cast<std::int8_t>(i == 0   ? frame_normal
                                                           : i == 1 ? frame_minimised
                                                                    : frame_maximised);
    } else if (key == "win_scrn_pos") {
        int v[4];
        int present = read_ints(value, v, 4);
        r.frame_placement.x = v[0];
        r.frame_placement.y = v[1];
        r.frame_placement.width = v[2];
        r.frame_placement.height = v[3];
        r.frame_placement.position_valid = present == 4 ? 1 : 0;
    } else if (parse_window_key(key, value, r, width, height)) {
    } else if (key == "motion_update_time") {
        set_if_in(r.motion_update_time, value, 0, 60, false);
    } else if (key == "static_update_time") {
        set_if_in(r.static_update_time, value, 0, 60, false);
    } else if (key == "motion_shading_mode" || key == "static_shading_mode") {
        int i = name_index(shading_names, value);
        std::int16_t& field = key == "motion_shading_mode" ? r.motion_shading_mode : r.static_shading_mode;
        if (i >= 0) field = static_cast<std::int16_t>(i);
    } else if (key == "keyboard_trans_scale") {
        r.keyboard_trans_scale = cut_scale(value);
    } else if (key == "keyboard_rotate_scale") {
        set_if_in(r.keyboard_rotate_scale, value, 0, 360, true);
    } else if (key == "spaceball_trans_scale") {
        r.spaceball_trans_scale = cut_scale(value);
    } else if (key == "spaceball_rotate_scale") {
        set_if_in(r.spaceball_rotate_scale, value, 0, 360, true);
    } else if (key == "spaceball_move_mode") {
        int i = name_index(move_mode_names, value);
        if (i >= 0) r.spaceball_move_mode = static_cast<std::int8_t>(i);
    } else if (key == "spaceball_sense_force") {
        r.spaceball_sense_force = value == "yes" ? 0 : 1;
    } else if (key == "spaceball_sense_push_time") {
        r.spaceball_sense_push_time = value == "yes" ? 0 : 1;
    } else if (key == "spaceball_null_region") {
        set_int_if_in(r.spaceball_null_region, value, 5, 63);
    } else if (key == "spaceball_trans_feel") {
        set_int_if_in(r.spaceball_trans_feel, value, 0, 63);
    } else if (key == "spaceball_rotate_feel") {
        set_int_if_in(r.spaceball_rotate_feel, value, 0, 63);
    } else if (key == "view_partial_recall_mask") {
        if (auto m = read_mask(value)) r.view_partial_recall_mask = *m;
    } else if (key == "motion_partial_recall_mask") {
        if (auto m = read_mask(value)) r.motion_partial_recall_mask = *m;
    } else if (key == "view_texture") {
        sw.texture_display = value == "yes" ? 1 : 0;
    } else if (key == "view_double_buffered") {
        sw.double_buffered = value == "yes" ? 1 : 0;
    } else if (key == "view_update_on_refresh") {
        sw.update_on_refresh = value == "yes" ? 1 : 0;
    } else if (key == "print_file") {
        r.print_file = std::string(value);
    } else {
        return false;
    }
    return true;
}

void parse_reader(base::TextReader& reader, settings_record& r) {
    auto [width, height] = first_screen_size();
    bool known_seen = false;
    while (auto line = base::read_text_line_with_indent(reader)) {
        std::string_view cursor = *line;
        std::string_view key = base::next_word(cursor);
        if (key.empty()) continue;
        if (parse_pair(key, cursor, r, width, height)) {
            known_seen = true;
            continue;
        }
        base::text_list_append(known_seen ? r.trailer_lines : r.header_lines, *line);
    }
}

bool writable(const std::string& path) {
    return base::file_access(path, static_cast<int>(base::FileAccess::write));
}

void check_permissions(const std::string& path) {
    std::string message;
    if (base::file_access(path, static_cast<int>(base::FileAccess::exists))) {
        if (!writable(path)) message = "No write permission on Settings File.";
    } else {
        std::string_view dir = base::path_directory(path);
        std::string d = dir.empty() ? "." : std::string(dir);
        if (!writable(d)) message = "   No write permission on Directory.";
    }
    if (message.empty()) return;
    std::string text =
        base::format("%s\n%s\n%s", translate(message), translate("   Window and Spaceball settings will"),
                     translate("             not be saved.           "));
    if (state().hooks.warn_permission)
        state().hooks.warn_permission(text);
    else
        winsys::Show_message_box(0, text, 2);
}

bool starts_settings_file(const std::optional<std::string>& first) {
    return first && first->starts_with(version_prefix);
}

/// When path holds something that is not a settings file, moves it to a free backup name so that
/// writing the settings loses nothing.
void keep_foreign_file(const std::string& path) {
    auto reader = base::TextReader::open(path);
    if (!reader) return;
    if (starts_settings_file(reader->read_line(base::text_line_piece))) return;
    for (int i = 0; i < max_backups; ++i) {
        std::string backup = path + std::string(backup_suffix) + (i == 0 ? "" : std::to_string(i));
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) continue;
        std::filesystem::rename(path, backup, ec);
        if (!ec)
            base::print_status("%s %s\n", translate("Kept the previous file as"),
                               base::text_of_host_name(backup));
        return;
    }
}

void write_window(std::string& out, const settings_record& r, int w) {
    const window_settings& ws = r.windows[w];
    std::string_view name = window_names[w];
    out += base::format("win_%s_org %d %d\n", name, ws.x, ws.y);
    if (w != settings_posform) out += base::format("win_%s_size %d %d\n", name, ws.width, ws.height);
    out += base::format("win_%s_collapse_org %d %d\n", name, ws.collapse_x, ws.collapse_y);
    out += base::format("win_%s_collapsed %s\n", name, ws.collapsed ? "yes" : "no");
    out += base::format("win_%s_virtual_scrn %d\n", name, settings_screen_index(ws.virtual_screen));
}

const char* yes_no(bool yes) {
    return yes ? "yes" : "no";
}

std::string_view name_of(std::span<const std::string_view> names, int i) {
    return i >= 0 && i < static_cast<int>(names.size()) ? names[i] : names.back();
}

void write_values(std::string& out, const settings_record& r) {
    const display_switches& sw = state().switches;
    out += base::format("motion_update_time %g\n", r.motion_update_time);
    out += base::format("static_update_time %g\n", r.static_update_time);
    out += base::format("motion_shading_mode %s\n", name_of(shading_names, r.motion_shading_mode));
    out += base::format("static_shading_mode %s\n", name_of(shading_names, r.static_shading_mode));
    out += base::format("keyboard_trans_scale %s\n", r.keyboard_trans_scale);
    out += base::format("keyboard_rotate_scale %g\n", r.keyboard_rotate_scale);
    out += base::format("spaceball_trans_scale %s\n", r.spaceball_trans_scale);
    out += base::format("spaceball_rotate_scale %g\n", r.spaceball_rotate_scale);
    out += base::format("spaceball_move_mode %s\n", name_of(move_mode_names, r.spaceball_move_mode));
    out += base::format("spaceball_sense_force %s\n", yes_no(r.spaceball_sense_force == 0));
    out += base::format("spaceball_sense_push_time %s\n", yes_no(r.spaceball_sense_push_time == 0));
    out += base::format("spaceball_null_region %d\n", r.spaceball_null_region);
    out += base::format("spaceball_trans_feel %d\n", r.spaceball_trans_feel);
    out += base::format("spaceball_rotate_feel %d\n", r.spaceball_rotate_feel);
    out += base::format("view_partial_recall_mask %lx\n", r.view_partial_recall_mask);
    out += base::format("motion_partial_recall_mask %lx\n", r.motion_partial_recall_mask);
    out += base::format("view_texture %s\n", yes_no(sw.texture_display == 1));
    out += base::format("view_double_buffered %s\n", yes_no(sw.double_buffered == 1));
    out += base::format("view_update_on_refresh %s\n", yes_no(sw.update_on_refresh == 1));
    if (!r.print_file.empty()) out += base::format("print_file %s\n", r.print_file);
}

void write_lines(std::string& out, const base::TextList& lines) {
    if (lines.empty()) return;
    out += "\n\n";
    for (const std::string& line : lines)
        out += line + "\n";
}

} // namespace

display_switches& settings_switches() {
    return state().switches;
}

void set_settings_hooks(settings_hooks hooks) {
    state().hooks = std::move(hooks);
}

std::string settings_file_name(std::string_view design_file) {
    return base::companion_file_name(design_file, "set");
}

void settings_defaults(settings_record& record) {
    record = settings_record{};
    auto [width, height] = first_screen_size();
    settings_default_windows(record, width, height);
}

namespace {

/// Screens taller than this (below the message strip) stack the plan, the position form, the
/// elevation and the text window beside the main view.
constexpr int tall_screen_height = 900;
/// Screens taller than this, and wide enough, put the text window under the main view.
constexpr int medium_screen_height = 700;
/// A title bar is the sizing border's height and this.
constexpr int title_bar_extra = 11;
/// The height, less the frame, of the band the text window takes under the main view.
constexpr int text_band_height = 154;
/// The text window is never narrower than this when it runs under the main view.
constexpr int text_min_width = 200;
/// A collapsed window's icon sits this far inside its window's corner.
constexpr int collapse_inset = 5;

/// A window's whole box on the work area, decoration included; right and bottom exclusive.
struct outer_box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// What a window's settings add around its box: the views' and the text window's boxes are client
/// areas inside a sizing frame and a caption; the position form's box is its whole window, shifted
/// by its border and caption.
struct box_edges {
    int left = 0, top = 0, right = 0, bottom = 0;
};

box_edges edges_of(int window, const frame_metrics& fm) {
    if (window == settings_posform) {
        const int caption = fm.border_y + title_bar_extra;
        return {fm.border_y, caption, -fm.border_y, -caption};
    }
    // The text window's stored size is one less than its window's.
    const int stored_less = window == settings_textwin ? 1 : 0;
    return {fm.sizing_x, fm.sizing_y + title_bar_extra, fm.sizing_x + stored_less, fm.sizing_y + stored_less};
}

outer_box outer_of(const window_settings& ws, const box_edges& e) {
    return {ws.x - e.left, ws.y - e.top, ws.x + ws.width + e.right, ws.y + ws.height + e.bottom};
}

void set_outer(window_settings& ws, const box_edges& e, const outer_box& b) {
    ws.x = b.x1 + e.left;
    ws.y = b.y1 + e.top;
    ws.width = std::max(1, b.x2 - b.x1 - e.left - e.right);
    ws.height = std::max(1, b.y2 - b.y1 - e.top - e.bottom);
}

/// The smallest work area (the message strip included) that the default layout is laid out for:
/// there each view is window_min_size both ways, the text window takes its smallest width beside
/// the position form, and no window reaches over another. A smaller frame shows a part of that
/// layout and scrolls to the rest, where the formulas would give windows of no size or less.
std::pair<int, int> layout_floor(const frame_metrics& fm) {
    const int Fx = fm.sizing_x, Fy = fm.sizing_y, T = Fy + title_bar_extra, By = fm.border_y;
    const int P = fm.posform_width + 2 * By, Q = fm.posform_height + fm.border_x + By + title_bar_extra;
    const int L = Fy + T + text_band_height;
    // The small layout: the band under the main view, and above it the plan and elevation views
    // share what is left of the height in a column as wide as each one's share. A share holds a
    // view of the smallest size in its frame, both ways.
    const int view = window_min_size + std::max(T + Fy, 2 * Fx);
    return {P + 2 * Fx + textwin_min_width, std::max(Q, L - 5) + 2 * view + fm.strip_height};
}

/// Whether a window's whole box lies on a work area of W by H, but for the slack.
bool outer_inside(const settings_record& r, int n, int W, int H, const frame_metrics& fm) {
    const outer_box b = outer_of(r.windows[n], edges_of(n, fm));
    return b.x1 >= -layout_slack && b.y1 >= -layout_slack && b.x2 <= W + layout_slack &&
           b.y2 <= H + layout_slack;
}

/// The pairs of windows (bit i * settings_window_count + j, i < j) whose whole boxes overlap by
/// more than the slack both ways. A collapsed window covers nothing.
std::uint32_t overlapping_pairs(const settings_record& r, const frame_metrics& fm) {
    std::uint32_t pairs = 0;
    for (int i = 0; i < settings_window_count; ++i) {
        for (int j = i + 1; j < settings_window_count; ++j) {
            if (r.windows[i].collapsed || r.windows[j].collapsed) continue;
            const outer_box a = outer_of(r.windows[i], edges_of(i, fm));
            const outer_box b = outer_of(r.windows[j], edges_of(j, fm));
            const int across = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
            const int down = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
            if (across > layout_slack && down > layout_slack) pairs |= 1u << (i * settings_window_count + j);
        }
    }
    return pairs;
}

} // namespace

void settings_default_windows(settings_record& r, int W, int H) {
    frame_metrics fm = current_metrics();
    const auto [floor_width, floor_height] = layout_floor(fm);
    W = std::max(W, floor_width);
    H = std::max(H, floor_height);
    H -= fm.strip_height;
    const int Fx = fm.sizing_x, Fy = fm.sizing_y;
    const int T = Fy + title_bar_extra, Bx = fm.border_x, By = fm.border_y, t = By + title_bar_extra;
    const int I = fm.icon_width;
    const int P = fm.posform_width + 2 * By, Q = fm.posform_height + Bx + t;
    const int L = Fy + T + text_band_height;
    window_settings& main = r.windows[settings_main];
    window_settings& plan = r.windows[settings_plan];
    window_settings& elev = r.windows[settings_elev];
    window_settings& text = r.windows[settings_textwin];
    window_settings& pos = r.windows[settings_posform];
    main.x = Fx;
    main.y = T;
    plan.y = T;
    pos.x = W - P + By;
    pos.width = P;
    pos.height = Q;
    if (H > tall_screen_height) {
        main.height = H - T - Fy;
        main.width = W - P - 2 * Fx;
        plan.x = elev.x = text.x = W - P + Fx;
        plan.width = elev.width = text.width = P - 2 * Fx;
        int m = H - 2 * P - Q > L ? P : (H - Q - L) >> 1;
        plan.height = m - T - Fy;
        pos.y = t + m;
        elev.y = Q + T + m;
        elev.height = m - T - Fy;
        text.y = Q + T + 2 * m;
        text.height = H - 2 * m - Q - T - Fy;
    } else if (H > medium_screen_height && W - P > H - L) {
        main.width = W - P - 2 * Fx;
        main.height = H - L - T - Fy;
        plan.x = elev.x = W - P + Fx;
        plan.width = elev.width = P - 2 * Fx;
        int m = (H - Q) >> 1;
        plan.height = m - T - Fy;
        pos.y = t + m;
        elev.y = Q + T + m;
        elev.height = H - m - Q - T - Fy;
        text.x = Fx;
        text.width = std::max(W - P - 2 * Fx, text_min_width);
        text.y = H - L + T;
        text.height = L - T - Fy;
    } else {
        int Q2 = std::max(Q, L - 5);
        int m = (H - Q2) >> 1;
        int n = W - m < m ? W >> 1 : m;
        main.width = W - n - 2 * Fx;
        main.height = H - Q2 - T - Fy;
        plan.x = elev.x = W - n + Fx;
        plan.width = elev.width = n - 2 * Fx;
        plan.height = m - T - Fy;
        elev.y = T + m;
        elev.height = H - m - Q2 - T - Fy;
        pos.y = H - Q2 + t;
        text.x = Fx;
        text.width = std::max(W - P - 2 * Fx, text_min_width);
        text.y = H - Q2 + T;
        text.height = Q2 - T - Fy;
    }
    // The text window's stored size is one less than its outer size.
    text.width -= 1;
    text.height -= 1;
    for (window_settings& ws : r.windows) {
        ws.virtual_screen = 0;
        ws.collapsed = 0;
        ws.collapse_y = ws.y - T + collapse_inset;
        ws.collapse_x = ws.x + ws.width + Fx - collapse_inset - I;
    }
    r.frame_placement = screen_state{};
    r.frame_placement.state = frame_maximised;
    r.frame_placement.position_valid = 0;
    r.frame_placement.width = r.frame_placement.height = -1;
}

int settings_clamp_windows(settings_record& r) {
    auto [W, H] = first_screen_size();
    const frame_metrics fm = current_metrics();
    const int strip = fm.strip_height;
    int problems = 0;
    for (window_settings& ws : r.windows) {
        ws.x = std::max(ws.x, 10 - ws.width);
        ws.y = std::max(ws.y, 10 - ws.height);
        if (ws.x < -5 || ws.y < -5 || ws.x + ws.width > W + 5 || ws.y + ws.height > H + 5) ++problems;
        if (problems != 0) continue;
        if (ws.collapse_x < -5) ws.collapse_x = 0;
        if (ws.collapse_x > W - 10) ws.collapse_x = W - 10;
        if (ws.collapse_y < -5) ws.collapse_y = 0;
        if (ws.collapse_y > H - strip - 10) ws.collapse_y = H - strip - 10;
    }
    if (problems == 0) {
        // A caption or border off the screen, or a window over another, is no layout the program
        // makes: the windows would open that way, out of reach or hiding one another.
        for (int n = 0; n < settings_window_count; ++n)
            if (!outer_inside(r, n, W, H, fm)) ++problems;
        if (overlapping_pairs(r, fm) != 0) ++problems;
    }
    if (problems == 0) {
        // The frame's box is the whole window, caption and menu bar included: it lies on the desktop.
        const auto [DW, DH] = desktop_size({W, H});
        screen_state& f = r.frame_placement;
        if (f.position_valid) {
            bool fits = f.width > 0 && f.width <= DW && f.height > 0 && f.height <= DH && -f.width <= f.x &&
                        f.x <= DW && -f.height <= f.y && f.y <= DH;
            if (!fits) ++problems;
        } else if (f.state != frame_maximised) {
            ++problems;
        }
        if (f.state < frame_normal || f.state > frame_maximised) f.state = frame_maximised;
    }
    if (problems != 0) settings_default_windows(r, W, H);
    return problems;
}

namespace {

/// Moves a span of `length` at `start` onto 0..limit, shortened when longer than that.
void keep_span_inside(int& start, int& end, int limit) {
    const int length = std::min(end - start, limit);
    start = std::clamp(start, 0, std::max(0, limit - length));
    end = start + length;
}

int scaled(int v, int from, int to) {
    return from > 0 ? int(std::lround(double(v) * to / from)) : v;
}

bool same_boxes(const settings_record& a, const settings_record& b) {
    for (int n = 0; n < settings_window_count; ++n) {
        const window_settings &p = a.windows[n], &q = b.windows[n];
        // The position form's size is its own, whatever the record says.
        const bool sized = n != settings_posform;
        if (p.x != q.x || p.y != q.y || (sized && (p.width != q.width || p.height != q.height))) return false;
    }
    return true;
}

/// Lays the record's windows out by default for the area, keeping the frame's placement and which
/// windows are collapsed.
void lay_out_afresh(settings_record& r, int W, int H) {
    settings_record fresh = r;
    settings_default_windows(fresh, W, H);
    for (int n = 0; n < settings_window_count; ++n) {
        const std::uint8_t collapsed = r.windows[n].collapsed;
        r.windows[n] = fresh.windows[n];
        r.windows[n].collapsed = collapsed;
    }
}

/// Scales every window from one work area to another (both less the message strip), the position
/// form about its centre at its own size, and keeps each inside the new area.
void scale_windows(settings_record& r, int from_w, int from_h, int W, int H) {
    const frame_metrics fm = current_metrics();
    for (int n = 0; n < settings_window_count; ++n) {
        window_settings& ws = r.windows[n];
        const box_edges e = edges_of(n, fm);
        outer_box b = outer_of(ws, e);
        if (n == settings_posform) {
            const int w = b.x2 - b.x1, h = b.y2 - b.y1;
            b.x1 = scaled(b.x1 + w / 2, from_w, W) - w / 2;
            b.y1 = scaled(b.y1 + h / 2, from_h, H) - h / 2;
            b.x2 = b.x1 + w;
            b.y2 = b.y1 + h;
        } else {
            b = {scaled(b.x1, from_w, W), scaled(b.y1, from_h, H), scaled(b.x2, from_w, W),
                 scaled(b.y2, from_h, H)};
        }
        if (n == settings_textwin) {
            // The text window is never smaller than its smallest size: it keeps that and moves in.
            b.x2 = std::max(b.x2, b.x1 + textwin_min_width + e.left + e.right);
            b.y2 = std::max(b.y2, b.y1 + textwin_min_height + e.top + e.bottom);
        }
        keep_span_inside(b.x1, b.x2, W);
        keep_span_inside(b.y1, b.y2, H);
        set_outer(ws, e, b);
        ws.collapse_x = std::clamp(scaled(ws.collapse_x, from_w, W), 0, std::max(0, W - fm.icon_width));
        ws.collapse_y = std::clamp(scaled(ws.collapse_y, from_h, H), 0, std::max(0, H - fm.icon_width));
    }
}

} // namespace

std::optional<std::pair<int, int>> settings_default_area(const settings_record& r) {
    const frame_metrics fm = current_metrics();
    const int Fy = fm.sizing_y, T = Fy + title_bar_extra, By = fm.border_y, t = By + title_bar_extra;
    const int P = fm.posform_width + 2 * By, Q = fm.posform_height + fm.border_x + t;
    const int L = Fy + T + text_band_height;
    // The position form stands at the right edge in every layout; the main view's height tells the
    // height for each of the three.
    const int W = r.windows[settings_posform].x + P - By;
    const int main_height = r.windows[settings_main].height + T + Fy;
    for (const int below_main : {0, L, std::max(Q, L - 5)}) {
        const int H = main_height + below_main + fm.strip_height;
        settings_record fresh = r;
        settings_default_windows(fresh, W, H);
        if (same_boxes(fresh, r)) return std::pair{W, H};
    }
    return std::nullopt;
}

std::pair<int, int> settings_kept_area(const settings_record& r, int W, int H) {
    if (const auto area = settings_default_area(r)) return *area;
    const frame_metrics fm = current_metrics();
    int reach_x = W, reach_y = H - fm.strip_height;
    for (int n = 0; n < settings_window_count; ++n) {
        const outer_box b = outer_of(r.windows[n], edges_of(n, fm));
        reach_x = std::max(reach_x, b.x2);
        reach_y = std::max(reach_y, b.y2);
    }
    return {reach_x, reach_y + fm.strip_height};
}

void settings_fit_windows(settings_record& r, int W, int H) {
    if (W <= 0 || H <= 0) return;
    const auto [from_w, from_h] = settings_kept_area(r, W, H);
    settings_refit_windows(r, from_w, from_h, W, H);
}

void settings_keep_on_screen(settings_record& r) {
    const auto [W, H] = first_screen_size();
    screen_state& f = r.frame_placement;
    if (f.position_valid) {
        const auto [DW, DH] = desktop_size({W, H});
        f.width = std::clamp(f.width, 1, DW);
        f.height = std::clamp(f.height, 1, DH);
        f.x = std::clamp(f.x, -f.width, DW);
        f.y = std::clamp(f.y, -f.height, DH);
    }
    settings_record probe = r;
    if (settings_clamp_windows(probe) != 0) settings_fit_windows(r, W, H);
}

void settings_refit_windows(settings_record& r, int from_w, int from_h, int W, int H) {
    if (W <= 0 || H <= 0 || from_w <= 0 || from_h <= 0) return;
    if (settings_default_area(r)) {
        lay_out_afresh(r, W, H);
        return;
    }
    const frame_metrics fm = current_metrics();
    // As for the default layout, an area smaller than the smallest one shows part of the windows
    // and scrolls to the rest; windows arranged smaller than that are not made larger.
    const auto [floor_width, floor_height] = layout_floor(fm);
    W = std::max(W, std::min(from_w, floor_width));
    H = std::max(H, std::min(from_h, floor_height));
    if (W == from_w && H == from_h) return;
    const std::uint32_t apart = ~overlapping_pairs(r, fm);
    scale_windows(r, from_w, from_h - fm.strip_height, W, H - fm.strip_height);
    // The position form and the text window keep their sizes: scaled down far enough they reach
    // over windows that the arrangement kept apart, and the area gets the default layout instead.
    if (overlapping_pairs(r, fm) & apart) lay_out_afresh(r, W, H);
}

void settings_parse(std::string_view lines, settings_record& record) {
    base::TextReader reader = base::TextReader::from_text(std::string(lines));
    parse_reader(reader, record);
}

settings_result settings_read(std::string_view design_file, bool suppress, settings_record& record) {
    settings_defaults(record);
    if (suppress) return settings_read_ok;
    std::string path = settings_file_name(design_file);
    check_permissions(path);
    base::RegularFile file = base::RegularFile::open(path);
    if (!file.is_open()) {
        // No file gives the defaults silently; one that is there but cannot be read is named.
        if (!file.missing())
            base::print_status("%s, %s, %s\n", translate("Error"), base::text_of_host_name(path),
                               base::format("%s: %s", translate("cannot be read"), file.failure()));
        return settings_defaulted;
    }
    auto reader = base::TextReader::from_file(std::move(file));
    if (!starts_settings_file(reader->read_line(base::text_line_piece))) {
        base::print_status("%s, %s, %s\n", translate("Error"), base::text_of_host_name(path),
                           translate("is not a PN settings file"));
        return settings_defaulted;
    }
    // What lies beyond the bounds is neither read nor kept, so it is not written back either.
    const base::TextBounds bounds{base::text_line_piece, settings_file_bytes_max};
    reader->set_bounds(bounds);
    parse_reader(*reader, record);
    if (reader->refusals().any())
        base::print_status_text(base::refusal_text(translate("settings file"), base::text_of_host_name(path),
                                                   reader->refusals(), bounds));
    return settings_clamp_windows(record) != 0 ? settings_layout_reset : settings_read_ok;
}

std::string settings_text(const settings_record& r) {
    std::string out = base::format("PN Settings File Version %s\n", version_number);
    write_lines(out, r.header_lines);
    out += base::format("win_scrn_state %s\n", name_of(state_names, r.frame_placement.state));
    const screen_state& f = r.frame_placement;
    if (f.position_valid) out += base::format("win_scrn_pos %d %d %d %d\n", f.x, f.y, f.width, f.height);
    for (int w = 0; w < settings_window_count; ++w)
        write_window(out, r, w);
    write_values(out, r);
    write_lines(out, r.trailer_lines);
    return out;
}

bool settings_write(std::string_view design_file, settings_record& record) {
    std::string path = settings_file_name(design_file);
    if (state().hooks.capture) state().hooks.capture(record);
    std::string text = settings_text(record);
    try {
        keep_foreign_file(path);
        base::replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const std::exception& e) {
        say_failure(
            base::format("%s, %s\n%s\n", translate("Error opening settings file for write"), path, e.what()));
        return false;
    }
    return true;
}

bool window_capture_geometry(window_settings& ws, int window) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // A window maximised in the frame is kept at the box it is restored to: kept at the frame's
    // size, it would open over every other window with nothing to restore it from.
    if (winsys::Query_restored_area(window, x1, y1, x2, y2) != 0) return false;
    ws.x = x1;
    ws.y = y1;
    ws.width = x2 - x1 + 1;
    ws.height = y2 - y1 + 1;
    int iconic = 0;
    winsys::Query_iconic(window, iconic);
    ws.collapsed = iconic ? 1 : 0;
    winsys::Query_icon_position(window, ws.collapse_x, ws.collapse_y);
    int screen = 0;
    if (winsys::Query_window_screen(window, screen) == 0) ws.virtual_screen = screen;
    return true;
}

void settings_capture_windows(settings_record& record, const int (&windows)[settings_window_count]) {
    for (int w = 0; w < settings_window_count; ++w)
        window_capture_geometry(record.windows[w], windows[w]);
    record.windows[settings_textwin].width -= 1;
    record.windows[settings_textwin].height -= 1;
}

unsigned update_period_tenths(double seconds) {
    double tenths = seconds * 10;
    if (!(tenths > 0)) return 0;
    return tenths >= UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(tenths);
}

void settings_apply_motion(const settings_record& record) {
    state().masks.view_recall_mask = record.view_partial_recall_mask;
    state().masks.motion_recall_mask = record.motion_partial_recall_mask;
    if (state().hooks.apply_motion) state().hooks.apply_motion(record);
}

recall_masks& settings_recall_masks() {
    return state().masks;
}

int settings_virtual_screen(int n) {
    int count = static_cast<int>(usable_screens().size());
    if (count == 0) return 0;
    return std::clamp(n, 0, count - 1);
}

int settings_screen_index(int screen) {
    int count = static_cast<int>(usable_screens().size());
    return screen >= 0 && screen < count ? screen : 0;
}

void reset_settings() {
    state() = SettingsState{};
}

} // namespace pn
