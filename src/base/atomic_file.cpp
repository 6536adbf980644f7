/*
 * Saves a file by writing its new contents to a temporary beside it and renaming that over the
 * target as the last step. replace_file follows links, turns away a target that is not a regular
 * file, clears stale temporaries, then lets the caller's function write into a buffered TempFile.
 * Commit runs only if that function returns; an exception skips it and unwinds the TempFile, which
 * discards the temporary.
 */
#include "base/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/paths.hpp"
#include "base/pending_file.hpp"

namespace base {

void FileSink::write(std::string_view text) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

constexpr std::size_t sink_buffer_size = std::size_t{64} * 1024;
constexpr mode_t new_file_mode = 0644; // before the umask
constexpr std::string_view temp_suffix = ".tmp";

WriteError failure(std::string_view what, const std::string& path, int err) {
    return WriteError(format("%s %s: %s", what, path, std::strerror(err)));
}

/// Removes the temporaries of the target that a killed save left behind.
void remove_stale_temps(const std::string& target) {
    remove_stale_pending_files(std::string(path_directory(target)), temp_suffix, path_base_name(target));
}

/// The exclusive temporary file beside the target, written through a buffer; removed again unless
/// it is committed.
class TempFile final : public FileSink {
  public:
    explicit TempFile(const std::string& target) : file_(target, temp_suffix, new_file_mode) {
        if (!file_.created()) throw failure("cannot create a temporary file for", target, file_.error());
        buffer_.reserve(sink_buffer_size);
    }

    void write(std::span<const std::uint8_t> bytes) override {
        // A block this large gains nothing from the buffer. What is already held must go out
        // first, or the bytes would land out of order.
        if (bytes.size() >= sink_buffer_size) {
            flush();
            write_all(bytes);
            return;
        }
        // The buffer stays within its reserved size: with 65000 bytes held, 1000 more would pass
        // 65536, so the held bytes go out first.
        if (buffer_.size() + bytes.size() > sink_buffer_size) flush();
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    using FileSink::write;

    /// Writes out the rest, syncs and renames the file over the target.
    void commit() {
        // The order matters: the buffered tail has to reach the descriptor before the sync, and
        // the sync has to succeed before the rename exposes the new contents.
        flush();
        if (!file_.sync() || !file_.close()) throw failure("cannot write", file_.target(), errno);
        if (!file_.commit()) throw failure("cannot replace", file_.target(), errno);
    }

  private:
    void flush() {
        write_all(buffer_);
        buffer_.clear();
    }

    void write_all(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        // The system may accept fewer bytes than asked, so the loop carries on from the first
        // unwritten one; an interrupted call is simply repeated.
        while (done < bytes.size()) {
            ssize_t n = ::write(file_.fd(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw failure("cannot write", file_.target(), errno);
            }
            // A return of 0 sets no errno and would loop forever, so it is reported as a full
            // disk.
            if (n == 0) throw failure("cannot write", file_.target(), ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    }

    PendingFile file_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace

void replace_file(const std::string& path, const std::function<void(FileSink&)>& fill) {
    if (path.empty()) throw WriteError("cannot write a file without a name");
    const std::optional<std::string> target = link_target(path);
    if (!target) throw failure("cannot replace", path, errno);
    struct stat old {};
    // A failing lstat is no refusal here, since the target may not exist yet.
    if (::lstat(target->c_str(), &old) == 0 && !S_ISREG(old.st_mode))
        throw WriteError(format("cannot replace %s: not a regular file", *target));
    remove_stale_temps(*target);
    TempFile temp(*target);
    fill(temp);
    temp.commit();
}

void replace_file(const std::string& path, std::span<const std::uint8_t> contents) {
    replace_file(path, [contents](FileSink& sink) { sink.write(contents); });
}

void remove_stale_temporaries(const std::string& path) {
    // Unlike replace_file, this does not fail on links that cannot be followed; it falls back to
    // the path as given.
    if (!path.empty()) remove_stale_temps(link_target(path).value_or(path));
}

} // namespace base
