#include "platform/host/ipc_registry.hpp"

#include "platform/host/ipc_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t header_count_offset = 8;
constexpr std::size_t in_use_offset = 0;
constexpr std::size_t target_offset = 4;
constexpr std::size_t pid_offset = 8;
constexpr std::size_t version_offset = 12;
constexpr std::size_t text_offset = 16;

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::string registry_path(const std::string& dir) {
    return dir + "/" + registry_file_name;
}

/// The records to look at: the header's count, never more than the file holds.
std::uint32_t usable_count(const std::uint8_t* base) {
    const std::uint32_t n = get_u32(base + header_count_offset);
    return n == 0 ? registry_record_count : std::min(n, registry_record_count);
}

/// How long a start waits for another program to let go of the registry's lock before it goes on
/// without it. Nothing else waits for it at all.
constexpr auto claim_lock_wait = std::chrono::milliseconds(1000);
constexpr auto lock_retry = std::chrono::milliseconds(10);

/// Opens the registry and runs fn on a copy of its bytes, then writes back the records that fn
/// changed; false with *error set when it cannot. With create, a missing or short file is made and
/// laid out first, and anything but the user's own file in its place is replaced.
///
/// The file's lock is taken when it is free (waiting at most lock_wait), and the work goes on
/// without it otherwise: another program may hold it for as long as it likes, and no instance or
/// client may wait on that. Nothing needs it to be sound: a record is claimed through its own lock
/// file, and each writer writes back only the records it changed, so writers never undo each
/// other's records. The bytes are read and written through the file rather than a mapping, so a
/// program that cuts the file short meanwhile makes a read fail instead of a fault.
bool with_registry(const std::string& dir, bool create, int lock_kind, std::chrono::milliseconds lock_wait,
                   const std::function<void(std::uint8_t*)>& fn, std::string* error) {
    const std::string path = registry_path(dir);
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + " '" + ipc_dir_shown(path) + "': " + std::strerror(errno);
        return false;
    };
    if (create && !ipc_dir_clear_foreign(path, error)) return false;
    const int fd =
        open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return fail("cannot open the registry");
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return fail("cannot use the registry");
    }
    const auto until = std::chrono::steady_clock::now() + lock_wait;
    while (flock(fd, lock_kind | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(lock_retry);
    std::vector<std::uint8_t> bytes(registry_bytes, 0);
    const bool whole = pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    if (!whole) {
        if (!create) {
            errno = ENOENT;
            return fail("no registry yet");
        }
        std::fill(bytes.begin(), bytes.end(), std::uint8_t(0));
        put_u32(bytes.data() + header_count_offset, registry_record_count);
    }
    const std::vector<std::uint8_t> before = bytes;
    fn(bytes.data());
    if (lock_kind != LOCK_EX) return true;
    for (std::size_t at = 0; at < registry_bytes; at += registry_record_bytes) {
        const auto from = bytes.begin() + std::ptrdiff_t(at),
                   to = from + std::ptrdiff_t(registry_record_bytes);
        if (whole && std::equal(from, to, before.begin() + std::ptrdiff_t(at))) continue;
        if (pwrite(fd, bytes.data() + at, registry_record_bytes, off_t(at)) != ssize_t(registry_record_bytes))
            return fail("cannot write the registry");
    }
    return true;
}

/// Takes record n's lock without waiting; the descriptor, or -1 when a live instance holds it.
int try_record_lock(const std::string& dir, std::uint32_t n) {
    const std::string path = registry_lock_path(dir, n);
    if (!ipc_dir_clear_foreign(path, nullptr)) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Writes an instance's record n: in use, its target, process id, version and text area.
void fill_record(std::uint8_t* base, std::uint32_t n, std::uint32_t pid,
                 const std::vector<std::uint8_t>& text) {
    std::uint8_t* rec = base + n * registry_record_bytes;
    put_u32(rec + in_use_offset, 1);
    put_u32(rec + target_offset, n);
    put_u32(rec + pid_offset, pid);
    put_u32(rec + version_offset, registry_version);
    std::copy(text.begin(), text.end(), rec + text_offset);
}

RegistryRecord read_record(const std::uint8_t* base, std::uint32_t n) {
    const std::uint8_t* r = base + n * registry_record_bytes;
    RegistryRecord rec;
    rec.number = n;
    rec.in_use = get_u32(r + in_use_offset) != 0;
    rec.target = get_u32(r + target_offset);
    rec.pid = get_u32(r + pid_offset);
    rec.version = get_u32(r + version_offset);
    const auto* text = reinterpret_cast<const char*>(r + text_offset);
    // The last byte of the area ends whatever is there, so neither read can leave the record.
    const std::size_t name_length = strnlen(text, registry_text_bytes - 1);
    rec.name.assign(text, name_length);
    if (name_length + 1 < registry_text_bytes - 1) {
        const char* dir = text + name_length + 1;
        rec.directory.assign(dir, strnlen(dir, registry_text_bytes - 1 - (name_length + 1)));
    }
    return rec;
}

} // namespace

std::vector<std::uint8_t> registry_pack_text(const std::string& name, const std::string& directory) {
    std::vector<std::uint8_t> area(registry_text_bytes, 0);
    const std::size_t last = registry_text_bytes - 1; // always zero
    const std::size_t name_length = std::min(name.size(), last - 1);
    std::copy_n(name.begin(), name_length, area.begin());
    const std::size_t dir_start = name_length + 1;
    const std::size_t dir_length = std::min(directory.size(), last - dir_start);
    std::copy_n(directory.begin(), dir_length, area.begin() + std::ptrdiff_t(dir_start));
    return area;
}

std::string registry_lock_path(const std::string& dir, std::uint32_t record) {
    return dir + "/Panoscope_API_record_" + std::to_string(record) + ".lock";
}
std::string registry_event_path(const std::string& dir, std::uint32_t record) {
    return dir + "/Panoscope_API_func_lock_" + std::to_string(record);
}
std::string registry_socket_path(const std::string& dir, std::uint32_t record) {
    return dir + "/Panoscope_API_" + std::to_string(record) + ".sock";
}

RegistryClaim::RegistryClaim(RegistryClaim&& other) noexcept
    : dir_(std::move(other.dir_)), record_(other.record_), lock_fd_(other.lock_fd_), pid_(other.pid_),
      text_(std::move(other.text_)) {
    other.lock_fd_ = -1;
    other.record_ = 0;
}

RegistryClaim& RegistryClaim::operator=(RegistryClaim&& other) noexcept {
    if (this != &other) {
        if (lock_fd_ >= 0) close(lock_fd_);
        dir_ = std::move(other.dir_);
        record_ = other.record_;
        lock_fd_ = other.lock_fd_;
        pid_ = other.pid_;
        text_ = std::move(other.text_);
        other.lock_fd_ = -1;
        other.record_ = 0;
    }
    return *this;
}

RegistryClaim::~RegistryClaim() {
    if (lock_fd_ >= 0) close(lock_fd_);
}

void RegistryClaim::mark_free() {
    if (record_ == 0) return;
    const std::uint32_t n = record_;
    with_registry(
        dir_, false, LOCK_EX, {}, [n](std::uint8_t* base) { put_u32(base + n * registry_record_bytes, 0); },
        nullptr);
}

bool RegistryClaim::renew() const {
    if (record_ == 0) return false;
    bool intact = false;
    with_registry(
        dir_, false, LOCK_SH, {},
        [&](std::uint8_t* base) {
            const std::uint8_t* rec = base + record_ * registry_record_bytes;
            intact = usable_count(base) > record_ && get_u32(rec + in_use_offset) == 1 &&
                     get_u32(rec + target_offset) == record_ && get_u32(rec + pid_offset) == pid_ &&
                     get_u32(rec + version_offset) == registry_version &&
                     std::equal(text_.begin(), text_.end(), rec + text_offset);
        },
        nullptr);
    if (intact) return true;
    // A file cut short is laid out afresh; the other instances enter themselves again likewise.
    return with_registry(
        dir_, true, LOCK_EX, {},
        [this](std::uint8_t* base) {
            if (usable_count(base) <= record_) put_u32(base + header_count_offset, registry_record_count);
            fill_record(base, record_, pid_, text_);
        },
        nullptr);
}

std::optional<RegistryClaim> registry_claim(const std::string& dir, std::uint32_t pid,
                                            const std::string& name, const std::string& directory,
                                            std::string* error) {
    RegistryClaim claim;
    claim.dir_ = dir;
    auto fill = [&](std::uint8_t* base) {
        const std::uint32_t n = usable_count(base);
        for (std::uint32_t r = 1; r < n; ++r) {
            // A record whose lock can be taken has no live instance, in use or not.
            const int fd = try_record_lock(dir, r);
            if (fd < 0) continue;
            claim.text_ = registry_pack_text(name, directory);
            claim.pid_ = pid;
            fill_record(base, r, pid, claim.text_);
            claim.record_ = r;
            claim.lock_fd_ = fd;
            return;
        }
    };
    if (!with_registry(dir, true, LOCK_EX, claim_lock_wait, fill, error)) return std::nullopt;
    if (claim.record_ == 0) {
        if (error)
            *error =
                "every record of the registry in '" + ipc_dir_shown(dir) + "' is held by a running instance";
        return std::nullopt;
    }
    return claim;
}

std::vector<RegistryRecord> registry_live_records(const std::string& dir) {
    std::vector<RegistryRecord> live;
    with_registry(
        dir, false, LOCK_SH, {},
        [&](std::uint8_t* base) {
            const std::uint32_t n = usable_count(base);
            for (std::uint32_t r = 1; r < n; ++r) {
                RegistryRecord rec = read_record(base, r);
                if (!rec.in_use) continue;
                const int fd = try_record_lock(dir, r);
                if (fd >= 0) {
                    close(fd); // nobody holds it: the instance is gone
                    continue;
                }
                live.push_back(std::move(rec));
            }
        },
        nullptr);
    return live;
}

} // namespace platform
