/*
 * Decides how the file named at start-up is opened and, for a project, generates the master file
 * the viewer then loads. open_start_file either passes the name through unchanged or reads a
 * project record, derives clip planes from its area box, writes the master and renames it into
 * place. On success the record moves into a state shared by the whole file, and the label code
 * gets a pointer to it. That state owns the record until it is reset or a later project replaces
 * it.
 */
#include "pn/shell/start_file.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/format.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "pn/model/control_file.hpp"
#include "pn/model/interface_file.hpp"
#include "pn/model/labels.hpp"
#include "rdzeps/wzeps_master.hpp"

namespace {

// Returns the extension with its dot and its case unchanged. A dot before the last slash belongs
// to a directory, so "a.b/plan" gives an empty string.
std::string extension_of(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A name without an extension simply gains one: "job/plan" and "job/plan.pvi" both become
// "job/plan.pni" when ext is ".pni".
std::string with_extension(const std::string& name, const std::string& ext) {
    const std::string old = extension_of(name);
    return name.substr(0, name.size() - old.size()) + ext;
}

/// The first 16-bit word of the open file, little-endian; nullopt when it cannot be read.
std::optional<unsigned> first_word(const base::RegularFile& file) {
    if (!file.is_open()) return std::nullopt;
    std::uint8_t b[2];
    // A file shorter than two bytes has no mark, so the caller falls back on the extension.
    if (file.read_at(0, b) != 2) return std::nullopt;
    return unsigned(b[0]) | unsigned(b[1]) << 8;
}

std::string must_exist(const std::string& given) {
    return base::format("Panoscope initialization failure\n - %s must exist.\n", given.c_str());
}

} // namespace

namespace {

struct start_file_state {
    std::function<void(const std::string&)> progress;
    /// The project behind the generated master; the label files and level names read it while the
    /// model loads, so it is kept for the run.
    std::unique_ptr<ctl_record> project;
};

start_file_state& state() {
    static start_file_state s;
    return s;
}

} // namespace

void set_start_file_progress(std::function<void(const std::string& line)> show) {
    state().progress = std::move(show);
}

void start_file_progress(const std::string& line) {
    if (state().progress)
        state().progress(line);
    else
        base::print_status("%s\n", line.c_str());
}

const ctl_record* start_project() {
    return state().project.get();
}

void reset_start_file() {
    // The label code must let go of the record first, because clearing the state destroys it.
    label_set_interface(nullptr);
    state() = {};
}

bool is_project_name(const std::string& name) {
    const std::string ext = lower(extension_of(name));
    return ext == ".pni" || ext == ".pvi";
}

start_file_result open_start_file(const std::string& given, bool use_as_is, int area_clip,
                                  const std::string& seed) {
    std::string name = given;
    // Only the working copy gets forward slashes, which extension_of relies on; most messages
    // quote the name as it was given.
    std::replace(name.begin(), name.end(), '\\', '/');
    start_file_result r;
    // A file that is there but is no regular file (a FIFO, a device) is refused here, before any
    // reader could wait on it.
    const base::RegularFile file = base::RegularFile::open(name);
    // A missing file passes this check, since a project may be named without its extension and is
    // looked for under another name below.
    if (!file.is_open() && !file.missing()) {
        r.message = base::format("Panoscope initialization failure\n - %s cannot be read: %s.\n",
                                 given.c_str(), file.failure().c_str());
        return r;
    }
    if (!use_as_is) {
        const auto word = first_word(file);
        // The mark in the contents outranks the name, so a design file called "plan.pni" is still
        // used as it is. Without the mark, "plan.pni" and "plan" go on as projects, while
        // "plan.xyz" is used as it is.
        if (word && *word == design_file_mark) use_as_is = true;
        if (!use_as_is && !extension_of(name).empty() && !is_project_name(name)) use_as_is = true;
    }
    if (use_as_is) {
        if (!file.is_open()) {
            r.message = must_exist(given);
            return r;
        }
        // No control record is read on this path, so area_clip has no effect here.
        r.ok = true;
        r.use_as_is = true;
        r.design_file = name;
        return r;
    }

    start_file_progress(base::format("Generating .pn file from %s...", given.c_str()));
    std::unique_ptr<ctl_record> record;
    // The .pni file beside the given name is tried first unless the name ends in ".pvi"; pvi_read
    // is the fallback and gets the name unaltered.
    if (extension_of(name) != ".pvi") record = ctl_read_file(with_extension(name, ".pni"));
    if (!record) record = pvi_read(name);
    if (!record) {
        r.message = must_exist(given);
        return r;
    }
    if (area_clip) {
        base::Vec3 low, high;
        // The area box's corners, then the planes: the low corner facing in along +x, +y, +z first.
        constexpr std::size_t axes = 3;
        for (std::size_t k = 0; k < axes; ++k) {
            // The two stored corners may come in either order on each axis. An area of 10, 0, 5,
            // 2, 8, 1 gives low (2, 0, 1) and high (10, 8, 5).
            low[int(k)] = std::min(record->area[k], record->area[k + axes]);
            high[int(k)] = std::max(record->area[k], record->area[k + axes]);
        }
        for (std::size_t k = 0; k < axes; ++k) {
            base::Vec3 n{0, 0, 0};
            n[int(k)] = 1;
            r.clip_points[k] = low;
            r.clip_normals[k] = n;
            // The same vector is stored once with +1 and then with -1, so planes k and k + 3 face
            // each other. For k = 1, plane 1 has normal (0, 1, 0) at low and plane 4 has (0, -1,
            // 0) at high.
            n[int(k)] = -1;
            r.clip_points[k + axes] = high;
            r.clip_normals[k + axes] = n;
        }
        r.clip_count = 6;
    }

    // The new master is written beside the old one and takes its place only when complete.
    const std::string master = base::companion_file_name(name, "pn");
    const std::string temporary = master + ".new";
    const wzeps_master_status status = wzeps_generate_master(temporary, seed, ctl_master_plan(*record));
    std::error_code ec;
    if (status != wzeps_master_status::written) {
        std::filesystem::remove(temporary, ec);
        if (status == wzeps_master_status::no_design_file) {
            const char* search = std::getenv("DW_RFDIR");
            r.message = base::format(
                "Panoscope initialization failure\nNo design files found in project directory or on "
                "search path\nProject dir = %s\nSearch Path = %s\n",
                std::filesystem::current_path(ec).string().c_str(), search ? search : "");
        }
        return r;
    }
    std::filesystem::rename(temporary, master, ec);
    if (ec) {
        // The message is built before the clean-up, because remove overwrites ec.
        r.message = base::format("The master file %s could not be written: %s\n", master.c_str(),
                                 ec.message().c_str());
        std::filesystem::remove(temporary, ec);
        return r;
    }
    r.ok = true;
    r.design_file = master;
    // The project is kept only after the rename succeeded, so a failed start leaves the earlier
    // state untouched. The record moves first, and the label code then gets the address of the
    // copy that stays alive.
    state().project = std::move(record);
    label_set_interface(state().project.get());
    return r;
}
