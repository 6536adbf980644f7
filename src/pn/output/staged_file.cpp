/*
 * Stages an output file under a temporary name and either renames it into place or removes it.
 * Both endings set done_, which makes later calls and the destructor do nothing. Giving up a file
 * can also set a process-wide note that space ran out, which stays until it is cleared.
 */
#include "pn/output/staged_file.hpp"

#include <filesystem>
#include <string_view>
#include <sys/statvfs.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view staged_suffix = ".part";
constexpr mode_t staged_new_file_mode = 0666; // before the umask, as any new file

struct staged_state {
    bool space_ran_out = false;
};

staged_state& state() {
    static staged_state s;
    return s;
}

} // namespace

bool staged_space_ran_out() {
    return state().space_ran_out;
}

void staged_clear_space_note() {
    state().space_ran_out = false;
}

staged_file::staged_file(const std::string& final_path)
    : file_(base::link_target(final_path).value_or(final_path), staged_suffix, staged_new_file_mode) {}

staged_file::~staged_file() {
    discard();
}

bool staged_file::commit() {
    if (done_) return false;
    if (!file_.commit()) {
        discard();
        return false;
    }
    done_ = true;
    return true;
}

void staged_file::discard() {
    remove(true);
}

void staged_file::discard_unwritten() {
    remove(false);
}

void staged_file::remove(bool note_space) {
    if (done_) return;
    // Asked while the temporary still takes its room: the writes that failed may have filled it.
    struct statvfs fs_space {};
    // For example, 200 free blocks of 4096 bytes are 819200, below the slack of 1048576, so the
    // note is set; 256 blocks are exactly the slack and do not set it.
    if (note_space && file_.fd() >= 0 && ::fstatvfs(file_.fd(), &fs_space) == 0 &&
        (unsigned long long)(fs_space.f_bavail) * fs_space.f_frsize < staged_space_slack)
        state().space_ran_out = true;
    file_.discard();
    done_ = true;
}

void remove_stale_staged_files(const std::string& directory) {
    base::remove_stale_pending_files(directory, staged_suffix);
}

bool output_name_writable(const std::string& path) {
    std::error_code ec;
    const fs::file_status s = fs::status(path, ec);
    if (!fs::exists(s)) return !path.empty();
    if (!fs::is_regular_file(s)) return false;
    const fs::perms p = s.permissions();
    // One write bit of owner, group or others is enough; whose bit it is does not matter here.
    return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
           fs::perms::none;
}
