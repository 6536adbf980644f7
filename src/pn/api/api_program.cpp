// Output and program requests: the version, the units, the text window, snapshots, options,
// repaints, the process id and ending the program.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/status.hpp"
#include "forms/field.hpp"
#include "platform/host/request_hold.hpp"
#include "pn/api/annotations.hpp"
#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/model/file_table.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/output/staged_file.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shapes/tessellate.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/display_settings.hpp"
#include "pn/views/stereo_gamma.hpp"

namespace {

/// Function 3 sends the version text in a 40-byte area at the head of a 260-byte reply.
constexpr std::size_t version_reply_bytes = 260, version_area_bytes = 40;

/// Offsets of the snapshot block and its flags.
namespace sb {
// The path field runs from 4 up to 260, and scale, the last field, ends at 288, the minimum size
// function 19 is registered with. Moving or adding a field means changing that number too.
constexpr std::size_t flags = 0, path = 4, high_resolution = 260, width = 268, height = 272, factor = 276,
                      scale = 280;
// api_snapshot also hands the client's whole flag word on to the snapshot writers, so these bits
// share their numbering with the writers' flags.
constexpr std::uint32_t overwrite = 0x1, whole_window = 0x2, by_scale = 0x8;
/// The smallest side of a high-resolution snapshot, and the largest this build accepts.
constexpr std::int64_t side_min = 10, side_max = 1 << 16;
} // namespace sb

/// Option codes of functions 50 and 51.
enum option_code : std::int32_t {
    option_textures = 0,
    option_stereo = 1,
    option_double_buffer = 2,
    option_full_screen = 3,
    option_gamma = 4,
    // The three availability codes can be read but not set: set_option has no case for them and
    // answers unknown_option.
    option_textures_available = 5,
    option_stereo_available = 6,
    option_gamma_available = 7,
    option_annotations = 8,
    // Code 9 is not defined, so both functions answer unknown_option for it.
    option_full_update = 10,
};

const api_hooks& hooks() {
    return api_hooks_table();
}

// Without the hook, textures count as enabled.
bool textures_disabled() {
    return hooks().textures_disabled && hooks().textures_disabled();
}

std::uint32_t get_units(const api_block&) {
    const auto [sub, master_units] = api_units();
    api_reply_block r(8);
    r.put_i32(0, sub);
    r.put_i32(4, master_units);
    return api_reply(r.bytes());
}

std::uint32_t print_text(const api_block& b) {
    // The words at 8 and 12 say whether a title and a text are present; the strings themselves
    // begin at 16, right after the fixed part. An absent string goes on as a null pointer, which
    // is distinct from an empty one.
    const auto texts = api_read_two_texts(b, *b.i32(8) != 0, *b.i32(12) != 0, 16);
    if (!texts.ok) return api_status::short_block;
    api_print_text(*b.u32(0), *b.i32(4), texts.first ? &*texts.first : nullptr,
                   texts.second ? &*texts.second : nullptr);
    return api_status::done;
}

/// The checks of a snapshot path: 0 when a file may be written there.
std::uint32_t snapshot_path_status(const std::string& path, bool overwrite) {
    if (path.empty()) return api_status::path_not_found;
    struct stat st {};
    // Any failure of stat counts as "does not exist"; a directory that is missing or cannot be
    // reached is then caught by the checks below.
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return api_status::path_not_found;
    std::string directory, name;
    // A path that does not split into directory and name is taken as a bare file name in the start
    // directory.
    if (!pn::path_split(path, &directory, &name)) directory = pn::start_dir();
    if (directory.empty()) directory.push_back('/'); // a file in the root directory
    // Creating a file needs both write and search permission on its directory. This is tested
    // before the file itself, so an existing writable file in a read-only directory is refused
    // even with the overwrite flag.
    if (!pn::is_dir(directory) || access(directory.c_str(), W_OK | X_OK) != 0)
        return api_status::directory_not_writable;
    if (exists) {
        if (!overwrite) return api_status::file_exists;
        if (access(path.c_str(), W_OK) != 0) return api_status::file_not_writable;
    }
    return api_status::done;
}

/// The status of a snapshot whose writing failed: the file did not fit the free space, else it
/// could not be written. No file is left either way.
std::uint32_t write_failure(const std::string& path) {
    // The reason for the failure goes to the status output, while the client gets just the status.
    // The space note read next belongs to this snapshot because unattended_snapshot cleared it
    // before the writing began.
    base::print_status("%s", snapshot_failure_text(path));
    return staged_space_ran_out() ? api_status::no_space : api_status::directory_not_writable;
}

/// For the time of a client's snapshot: nothing is asked of the user, and the space note is fresh.
struct unattended_snapshot {
    unattended_snapshot() {
        staged_clear_space_note();
        hires_globals().unattended = true;
    }
    // Sets the flag to false instead of restoring an earlier value, so two of these must not be
    // nested: the inner one would end the outer one's effect. Copying is deleted for the same
    // reason.
    ~unattended_snapshot() { hires_globals().unattended = false; }
    unattended_snapshot(const unattended_snapshot&) = delete;
    unattended_snapshot& operator=(const unattended_snapshot&) = delete;
};

/// The size a high-resolution request asks for: from the scale of the main view's window, or from
/// the block. Computed in 64 bits; nullopt when it does not fit.
std::optional<std::pair<std::int64_t, std::int64_t>> snapshot_size(const api_snapshot_request& q) {
    const std::uint32_t flags = q.flags;
    const view_record& main = view_at(view_main);
    std::int64_t w = 0, h = 0;
    if (flags & sb::by_scale) {
        const double scale = q.scale;
        // The range is tested while the values are still doubles, because converting a NaN, an
        // infinity or a huge double to an integer is undefined.
        const double sw = double(main.width) * scale, sh = double(main.height) * scale;
        if (!std::isfinite(sw) || !std::isfinite(sh) || sw > double(sb::side_max) ||
            sh > double(sb::side_max))
            return std::nullopt;
        w = std::int64_t(sw), h = std::int64_t(sh);
        // When a side falls below the minimum, the size is taken from the window again so that its
        // smaller side becomes 10 and the proportions stay. An 800 by 600 window at scale 0.01
        // gives 8 by 6, which becomes 800 * 10 / 600 = 13 by 10. A zero or negative scale ends
        // here as well.
        if (w < sb::side_min || h < sb::side_min) {
            // At least 1, so that a window with a zero side does not divide by zero.
            const std::int64_t smaller = std::max(1, std::min(main.width, main.height));
            w = std::int64_t(main.width) * sb::side_min / smaller;
            h = std::int64_t(main.height) * sb::side_min / smaller;
        }
    } else {
        // Given sizes are raised to the minimum side by side, without keeping proportions: 5 by
        // 400 becomes 10 by 400.
        w = std::max<std::int64_t>(q.width, sb::side_min);
        h = std::max<std::int64_t>(q.height, sb::side_min);
    }
    // Needed for both branches: the block's sizes have had no upper check yet, and enlarging a
    // very long, narrow window can push its longer side past the limit.
    if (w > sb::side_max || h > sb::side_max) return std::nullopt;
    return std::pair{w, h};
}

std::uint32_t snapshot(const api_block& b) {
    // The path is the one field checked here; the fixed fields below are covered by the 288-byte
    // minimum. The decoded request then takes the same way as a direct call of api_snapshot.
    const auto path = b.name(sb::path);
    if (!path) return api_status::short_block;
    api_snapshot_request q;
    q.path = *path;
    q.flags = *b.u32(sb::flags);
    q.high_resolution = *b.i32(sb::high_resolution) != 0;
    q.width = *b.i32(sb::width);
    q.height = *b.i32(sb::height);
    q.factor = *b.i32(sb::factor);
    q.scale = *b.f64(sb::scale);
    return api_snapshot(q);
}

std::uint32_t send_option(double value) {
    api_reply_block r(8);
    r.put_f64(0, value);
    return api_reply(r.bytes());
}

std::uint32_t get_option(const api_block& b) {
    // Both option functions use one block layout, the value as a double at 0 and the code at 8;
    // reading ignores the value. Switches are answered as 1.0 or 0.0.
    switch (*b.i32(8)) {
    case option_textures:
        return send_option(tessellation_globals().texture_display ? 1.0 : 0.0);
    case option_stereo:
        return send_option(double(camera_globals().stereo_mode));
    case option_double_buffer:
        return send_option(render_frame().double_buffered ? 1.0 : 0.0);
    case option_full_screen:
        return send_option(full_screen_on() ? 1.0 : 0.0);
    case option_gamma:
        return send_option(pn::display_gamma());
    case option_textures_available:
        return send_option(textures_disabled() ? 0.0 : 1.0);
    case option_stereo_available:
        return send_option(gl_caps().stereo_format ? 1.0 : 0.0);
    case option_gamma_available:
        return send_option(gl_caps().palette_extension ? 1.0 : 0.0);
    case option_annotations:
        return send_option(annotation_globals().display ? 1.0 : 0.0);
    case option_full_update:
        return send_option(hooks().full_update_on_refresh && hooks().full_update_on_refresh() ? 1.0 : 0.0);
    default:
        return api_status::unknown_option;
    }
}

std::uint32_t set_option(const api_block& b) {
    const double value = *b.f64(0);
    // Any nonzero value switches on, negative ones and NaN included. Stereo mode and gamma use the
    // number itself instead.
    const bool on = value != 0.0;
    switch (*b.i32(8)) {
    case option_textures:
        // Refused for switching off as well as on when textures are disabled for the run.
        if (textures_disabled()) return api_status::option_not_available;
        tessellation_globals().texture_display = on;
        return api_status::done;
    case option_stereo:
        if (!gl_caps().stereo_format) return api_status::option_not_available;
        camera_globals().stereo_mode = api_coord(value);
        return api_status::done;
    case option_double_buffer:
        render_frame().double_buffered = on ? 1 : 0;
        return api_status::done;
    case option_full_screen:
        // The command is called only when the wanted state differs from the present one, so
        // repeating a request changes nothing.
        if (on != full_screen_on()) cmd_full_screen(0);
        return api_status::done;
    case option_gamma:
        // Written as a negated range test so that NaN, for which each comparison is false, is
        // refused too. The range is checked before the capability, so a bad value gets
        // option_out_of_range even where gamma is unavailable.
        if (!(value >= gamma_min && value <= gamma_max)) return api_status::option_out_of_range;
        if (!gl_caps().palette_extension) return api_status::option_not_available;
        gamma_set(value);
        return api_status::done;
    case option_annotations:
        if (on != (annotation_globals().display != 0)) annotation_toggle_display();
        return api_status::done;
    case option_full_update:
        if (hooks().set_full_update_on_refresh) hooks().set_full_update_on_refresh(on);
        return api_status::done;
    default:
        return api_status::unknown_option;
    }
}

} // namespace

// Reads the texts ":1" and "1" as coordinates in the first file's context and divides the second
// by the first: results of 10 and 1000 give the pair 10 and 100. Without that file or its context
// both numbers are 0, and a zero first number yields 0 instead of a division by zero.
std::pair<std::int32_t, std::int32_t> api_units() {
    const file_entry* master = file_table_entry(0);
    std::int32_t sub = 0, master_units = 0;
    if (master && master->context) {
        sub = coord_from_text(*master->context, ":1", 0);
        const std::int32_t whole = coord_from_text(*master->context, "1", 0);
        master_units = sub != 0 ? whole / sub : 0;
    }
    return {sub, master_units};
}

// Only the three known block flags pass; other bits from the client are dropped. Either pointer
// may be null.
void api_print_text(std::uint32_t flags, std::int32_t column, const std::string* title,
                    const std::string* text) {
    const int block_flags =
        int(flags & std::uint32_t(pn::block_clear | pn::block_show_first | pn::block_centre_column));
    // No row is longer than a field's row, so no column beyond it, or before the first, is needed.
    pn::textwin_print_block(block_flags, title, text, std::clamp(column, 0, forms::field_char_limit));
}

std::uint32_t api_snapshot(const api_snapshot_request& q) {
    const std::uint32_t flags = q.flags;
    // The path is judged before anything is drawn or held, so a bad path costs no rendering.
    if (const std::uint32_t status = snapshot_path_status(q.path, (flags & sb::overwrite) != 0); status != 0)
        return status;
    // Must come before view_at(view_main), which is used here and in snapshot_size.
    if (view_count() <= view_main) return api_status::directory_not_writable;
    const int writer_flags = int(flags | snapshot_flag::skip_frame_buffer);
    // The whole-window flag wins over a high-resolution request, whose size, scale and factor are
    // then ignored.
    if (!(flags & sb::whole_window) && q.high_resolution) {
        const auto size = snapshot_size(q);
        if (!size) return api_status::option_out_of_range;
        const std::int32_t factor = std::clamp(q.factor, 1, 4);
        const view_record& main = view_at(view_main);
        // A request for exactly the window's size at factor 1 needs no tiles and falls through to
        // the plain snapshot below. The factor is clamped first, so 0 counts as 1 here.
        if (size->first != main.width || size->second != main.height || factor != 1) {
            if (!hires_size_fits(size->first, size->second, factor)) return api_status::option_out_of_range;
            // Whether the file fits is found out as it is written: single-colour tiles are stored
            // compactly, so a bound taken beforehand would refuse files that fit.
            platform::RequestHold hold;
            // Lives until the return, after write_failure has read the space note; the hold,
            // declared earlier, is released after it.
            const unattended_snapshot unattended;
            if (hires_snapshot_write(q.path, int(size->first), int(size->second), factor, writer_flags) != 0)
                return write_failure(q.path);
            return api_status::done;
        }
    }
    // The hold keeps other requests from being served inside this one while the picture is
    // written.
    platform::RequestHold hold;
    const unattended_snapshot unattended;
    if (snapshot_write(q.path, writer_flags) != 0) return write_failure(q.path);
    return api_status::done;
}

void api_leave_loop() {
    if (hooks().leave_loop) hooks().leave_loop();
}

void api_fill_program_requests() {
    // The copy stops at 39 bytes, so the 40-byte area ends in a zero even if the version text is
    // longer.
    api_set_handler(3, 0, [](const api_block&) {
        std::vector<std::uint8_t> bytes(version_reply_bytes, 0);
        const std::string_view text(api_version_text);
        std::copy_n(text.begin(), std::min(text.size(), version_area_bytes - 1), bytes.begin());
        return api_reply(bytes);
    });
    api_set_handler(7, 0, get_units);
    api_set_handler(16, 16, print_text);
    api_set_handler(19, 288, snapshot);
    // Just asks the loop to end and returns, so the client still gets its status.
    api_set_handler(37, 0, [](const api_block&) {
        api_leave_loop();
        return api_status::done;
    });
    // The sizes given here are what lets the handlers dereference fixed fields unchecked: the
    // dispatcher answers short_block before calling them. For the options, 16 covers the double at
    // 0 and the code at 8.
    api_set_handler(50, 16, get_option);
    api_set_handler(51, 16, set_option);
    api_set_handler(63, 0, [](const api_block&) {
        api_reply_block r(4);
        r.put_u32(0, api_process_id());
        return api_reply(r.bytes());
    });
    api_set_handler(64, 0, [](const api_block&) {
        process_pending_repaints();
        return api_status::done;
    });
    api_set_handler(76, 60, [](const api_block&) { return api_status::done; });
}
