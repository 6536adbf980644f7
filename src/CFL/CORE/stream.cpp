/*
 * Gives the library one Stream interface over two kinds of storage: file descriptors, read and
 * written through a single buffer at a position the stream keeps itself, and memory records of
 * fixed size. The functions at the end choose the kind: named files, new files and standard output
 * become file streams, a caller's record becomes a memory stream, and standard input becomes
 * either, depending on whether it is a regular file. In-memory names are resolved through a locked
 * registry that maps a number to a record it does not own. A write error on a file stream is
 * remembered and shows again at flush and close, so the result of io_close tells whether all the
 * data went out.
 */
#include "CFL/CORE/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cfl {
namespace {

// Also the size from which reads and writes bypass the buffer: 131,072 bytes.
constexpr std::size_t file_buffer_bytes = std::int64_t{128} * 1024;
// Standard input that cannot seek is held in memory; beyond this it is refused.
constexpr std::size_t spool_limit = std::size_t(1) << 32;

// A buffered stream over a file descriptor, positioned by pread and pwrite so that the system's
// own file position never matters. One buffer holds either bytes read or bytes waiting to be written.
class FileStream final : public Stream {
  public:
    /// `emptied`: the file was created or cut to nothing at opening, so its size is what this stream
    /// has written and need not be asked of the system at every seek to its end.
    FileStream(int fd, bool owns, bool standard, bool emptied = false)
        : fd_(fd), owns_(owns), standard_(standard), emptied_(emptied) {}
    // The result is lost here, so a caller that must know whether the last buffered bytes were
    // written has to call io_close first.
    ~FileStream() override { io_close(); }

    // Serves the request in rounds: from the buffer while it covers the position, straight into
    // the caller's memory when the rest is at least a buffer long, otherwise after refilling the
    // buffer. Returns whole items, fewer at the end of the file or on an error.
    std::size_t io_read(void* buffer, std::size_t item_size, std::size_t count) override {
        if (fd_ < 0 || item_size == 0 || count == 0) return 0;
        // The product below would wrap around without this test.
        if (count > SIZE_MAX / item_size) return 0;
        // The buffer is shared, so waiting bytes must go out before it is refilled; this also lets
        // the read see what was just written.
        if (write_pending() && io_flush() != 0) return 0;
        const std::size_t want = item_size * count;
        std::size_t got = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (got < want) {
            if (pos_ >= buf_start_ && pos_ < buf_start_ + static_cast<std::int64_t>(buf_len_)) {
                const std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
                const std::size_t n = std::min(want - got, buf_len_ - at);
                std::memcpy(out + got, buf_.data() + at, n);
                got += n;
                pos_ += static_cast<std::int64_t>(n);
                continue;
            }
            if (want - got >= file_buffer_bytes) {
                const ssize_t n = ::pread(fd_, out + got, want - got, pos_);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
                pos_ += n;
                continue;
            }
            if (!fill()) break;
        }
        // A partial item is not counted; the position stays after the whole items.
        const std::size_t items = got / item_size;
        // Example: items of 4 bytes with 10 bytes got give 2 items, and the position steps back by
        // 2.
        pos_ -= static_cast<std::int64_t>(got - items * item_size);
        return items;
    }

    // Collects consecutive writes in the buffer. Waiting bytes go out first when the position has
    // moved away from their end or when the new bytes would not fit, so the buffer always holds
    // one unbroken run starting at buf_start_.
    std::size_t io_write(const void* buffer, std::size_t item_size, std::size_t count) override {
        if (fd_ < 0 || failed_ || item_size == 0 || count == 0) return 0;
        if (count > SIZE_MAX / item_size) return 0;
        const std::size_t n = item_size * count;
        if (!write_pending()) buf_len_ = 0; // drop bytes read: they would be stale
        // True after a seek: io_seek writes nothing out itself and leaves the jump to be noticed
        // here.
        if (write_pending() && pos_ != buf_start_ + static_cast<std::int64_t>(dirty_)) {
            if (io_flush() != 0) return 0;
        }
        if (!write_pending()) buf_start_ = pos_;
        // Example: with 100,000 bytes waiting, 50,000 more would exceed 131,072, so the 100,000
        // are written and the 50,000 start a new run. A block of a full buffer or more is then
        // written directly, without a copy.
        if (dirty_ + n > file_buffer_bytes) {
            if (io_flush() != 0) return 0;
            if (n >= file_buffer_bytes) {
                const std::size_t written = write_all(static_cast<const std::uint8_t*>(buffer), n, pos_);
                pos_ += static_cast<std::int64_t>(written);
                size_ = std::max(size_, pos_);
                return written / item_size;
            }
            buf_start_ = pos_;
        }
        if (buf_.size() < file_buffer_bytes) buf_.resize(file_buffer_bytes);
        std::memcpy(buf_.data() + dirty_, buffer, n);
        dirty_ += n;
        pos_ += static_cast<std::int64_t>(n);
        // Counts buffered bytes too, so a seek to the end is right before they reach the file.
        size_ = std::max(size_, pos_);
        return count;
    }

    int io_getc() override {
        std::uint8_t b;
        // Takes the byte from the buffer without the cost of a full io_read. While writes are
        // waiting the buffer holds no read data, so the slow path runs and flushes first.
        if (!write_pending() && pos_ >= buf_start_ &&
            pos_ < buf_start_ + static_cast<std::int64_t>(buf_len_)) {
            b = buf_[static_cast<std::size_t>(pos_ - buf_start_)];
            ++pos_;
            return b;
        }
        return io_read(&b, 1, 1) == 1 ? b : -1;
    }

    int io_putc(int byte) override {
        // Only the low eight bits are written and returned, so a byte of 0xFF comes back as 255
        // and cannot be mistaken for the failure value -1.
        const std::uint8_t b = static_cast<std::uint8_t>(byte);
        return io_write(&b, 1, 1) == 1 ? b : -1;
    }

    // Only moves the position and returns 0, or 1 on failure. Unmapped, a target beyond the end is
    // accepted: in a file of 1,000 bytes, 1,500 stays 1,500, while a mapped stream stops at 1,000.
    int io_seek(std::int64_t offset, SeekFrom from) override {
        if (fd_ < 0) return 1;
        std::int64_t base = 0;
        if (from == SeekFrom::current) base = pos_;
        if (from == SeekFrom::end) base = seen_size_ = file_size();
        std::int64_t target = base + offset;
        if (mapped_) {
            // A mapped view holds the file as it was when mapped: the system is asked again only
            // for a position beyond what it said last.
            if (target > seen_size_) seen_size_ = file_size();
            target = std::clamp<std::int64_t>(target, 0, seen_size_);
        }
        if (target < 0) return 1;
        pos_ = target;
        return 0;
    }

    std::int64_t io_tell() override { return pos_; }

    int io_flush() override {
        if (!write_pending()) return failed_ ? -1 : 0;
        const std::size_t n = dirty_;
        // Cleared before the attempt, so bytes that fail to go out are not tried again by a later
        // flush or by the close.
        dirty_ = 0;
        if (write_all(buf_.data(), n, buf_start_) != n) {
            failed_ = true;
            return -1;
        }
        return failed_ ? -1 : 0;
    }

    // May be called repeatedly: the first call does the work and later ones return its result. A
    // descriptor that is not owned is flushed but left open, and a view handed out by io_view ends
    // here.
    int io_close() override {
        if (fd_ < 0) return closed_result_;
        int r = io_flush() == 0 ? 0 : 1;
        view_.reset();
        if (owns_ && ::close(fd_) != 0) r = 1;
        fd_ = -1;
        closed_result_ = r;
        return r;
    }

    std::unique_ptr<Stream> io_open(const std::string& name, std::string_view mode) override {
        FileMode m = FileMode::read;
        // A plus counts only as the second character: "r+" gives read_write, "w+" gives
        // create_read, plain "w" gives create, and other modes fall back to read.
        if (mode.size() >= 2 && mode[1] == '+')
            m = mode[0] == 'w' ? FileMode::create_read : FileMode::read_write;
        else if (!mode.empty() && mode[0] == 'w')
            m = FileMode::create;
        return cfl_use_stdio_io(name, m);
    }

    // Copies up to n bytes from position `from` of the source to this stream's position inside the
    // system, without passing them through the buffers. The result may be short or 0 when the
    // system cannot do it, and the position moves by just that much, so a caller can carry on with
    // ordinary reads and writes. The source's own position stays where it was.
    std::size_t io_copy_from(Stream& source, std::int64_t from, std::size_t n) override {
        auto* in = dynamic_cast<FileStream*>(&source);
        if (!in || in == this || n == 0 || from < 0 || !copies_in_system() || !in->copies_in_system())
            return 0;
        // The system sees only what is in the files, so waiting bytes on both sides have to be
        // written first.
        if (io_flush() != 0 || in->io_flush() != 0) return 0;
        buf_len_ = 0; // bytes read from this file may be the ones about to be written
        off_t src_at = from, dst_at = pos_;
        std::size_t done = 0;
        while (done < n && system_copy_ != SystemCopy::none) {
            const std::size_t want = std::min(n - done, system_copy_bytes);
            ssize_t r = -1;
            if (system_copy_ == SystemCopy::file_range) {
                r = ::copy_file_range(in->fd_, &src_at, fd_, &dst_at, want, 0);
                // Falls back only while nothing has been copied. After a partial copy an error
                // ends the loop and the shorter count is returned.
                if (r < 0 && errno != EINTR && done == 0) {
                    // Files on different file systems, or ones this one cannot copy between.
                    system_copy_ = SystemCopy::send_file;
                    continue;
                }
            } else {
                // The only call here that writes at the descriptor's own position.
                if (::lseek(fd_, dst_at, SEEK_SET) != dst_at) break;
                r = ::sendfile(fd_, in->fd_, &src_at, want);
                if (r < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) {
                    system_copy_ = SystemCopy::none;
                    break;
                }
                if (r > 0) dst_at += r;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        // Neither copying call moves pos_, so it is brought up to date here, as is the size.
        pos_ += static_cast<std::int64_t>(done);
        size_ = std::max(size_, pos_);
        return done;
    }

    // Maps the file once and returns the same view, owned by the stream, until the close; a failed
    // attempt is remembered as null and not repeated. Only a non-empty regular file opened for
    // reading alone qualifies, so this stream cannot write to a file it has mapped.
    const FileView* io_view() override {
        if (!view_tried_) {
            view_tried_ = true;
            struct stat st {};
            const int flags = fd_ >= 0 ? ::fcntl(fd_, F_GETFL) : -1;
            if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && !standard_ && ::fstat(fd_, &st) == 0 &&
                S_ISREG(st.st_mode) && st.st_size > 0)
                view_ = FileView::map(fd_, static_cast<std::size_t>(st.st_size));
        }
        return view_.get();
    }

    // Equal pairs mean the same file even under different names, and they compare with what
    // identity_of_name gives for a name.
    std::optional<FileIdentity> io_identity() override {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
        return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    }

    // Changes only how io_seek treats positions; the mapping itself is made by io_view. Refused
    // for a descriptor that cannot seek.
    bool set_mapped(bool on) override {
        if (on && !seekable()) return false;
        mapped_ = on;
        // Any target of 0 or more exceeds -1, so the next such seek asks the system for the size.
        seen_size_ = -1;
        return true;
    }
    bool mapped() const override { return mapped_; }
    bool is_standard() const override { return standard_; }
    bool named_file() const override { return !standard_; }

  private:
    // How this stream, written, takes bytes copied from another file in the system.
    enum class SystemCopy { file_range, send_file, none };
    // The most bytes one system call copies, so that a signal is never held up long.
    static constexpr std::size_t system_copy_bytes = std::size_t{1} << 30;

    bool write_pending() const { return dirty_ > 0; }
    // A regular file of the library's own, addressed by position: standard input and output share
    // their descriptor's position with the process's other users, so they are left to reads and writes.
    bool copies_in_system() {
        // These conditions can change during the stream's life and are tested at each call,
        // whereas the kind of file is asked once and kept in regular_.
        if (fd_ < 0 || failed_ || sequential_ || standard_) return false;
        if (regular_ < 0) {
            struct stat st {};
            regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
        }
        return regular_ == 1;
    }
    // Moving by 0 from the current place changes nothing and fails on a pipe.
    bool seekable() const { return ::lseek(fd_, 0, SEEK_CUR) >= 0; }

    std::int64_t file_size() {
        if (emptied_) return size_;
        struct stat st {};
        std::int64_t s = size_;
        // The larger value wins because buffered bytes are not in the file yet: 1,000 bytes on
        // disk with 200 waiting behind them give 1,200.
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) s = std::max<std::int64_t>(s, st.st_size);
        return s;
    }

    // Loads the buffer from the current position and gives false at the end of the file or on an
    // error. It overwrites the buffer, so the caller must have flushed waiting writes, as io_read
    // does.
    bool fill() {
        if (buf_.size() < file_buffer_bytes) buf_.resize(file_buffer_bytes);
        const ssize_t n = ::pread(fd_, buf_.data(), file_buffer_bytes, pos_);
        if (n <= 0) {
            buf_len_ = 0;
            return false;
        }
        buf_start_ = pos_;
        buf_len_ = static_cast<std::size_t>(n);
        return true;
    }

    // Repeats until everything is written, since one call may take only part. Returns the bytes
    // written; a shortfall also sets failed_.
    std::size_t write_all(const std::uint8_t* p, std::size_t n, std::int64_t at) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = sequential_
                                  ? ::write(fd_, p + done, n - done)
                                  : ::pwrite(fd_, p + done, n - done, at + static_cast<std::int64_t>(done));
            // Once this switch is made it stays, and `at` is ignored: bytes then come out in the
            // order of the calls, whatever was sought in between.
            if (w < 0 && errno == ESPIPE && !sequential_ && done == 0) {
                sequential_ = true; // a pipe or terminal: positions cannot be chosen
                continue;
            }
            if (w <= 0) {
                if (w < 0 && errno == EINTR) continue;
                failed_ = true;
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        return done;
    }

    int fd_;
    bool owns_;
    bool standard_;
    bool emptied_;
    bool mapped_ = false;
    // Never cleared. From then on io_write takes nothing, io_flush returns -1 and io_close returns
    // 1.
    bool failed_ = false;
    bool sequential_ = false;
    int closed_result_ = 1;
    int regular_ = -1; ///< 1 a regular file, 0 not, -1 not asked yet
    // Only steps down, from file_range to send_file to none, and is kept between calls so that a
    // method that failed is not tried for each copy.
    SystemCopy system_copy_ = SystemCopy::file_range;
    std::unique_ptr<FileView> view_;
    bool view_tried_ = false;
    std::vector<std::uint8_t> buf_;
    std::int64_t buf_start_ = 0;
    // At most one of buf_len_ and dirty_ is above zero; that tells which role the buffer has.
    std::size_t buf_len_ = 0; // bytes read into buf_
    std::size_t dirty_ = 0;   // bytes waiting to be written from buf_start_
    std::int64_t pos_ = 0;
    std::int64_t size_ = 0;
    std::int64_t seen_size_ = -1; ///< the file's size when the system was last asked
};

// A stream over a memory record, clipped to its size. The record may belong to the stream.
class MemoryStream final : public Stream {
  public:
    // Borrows the record, which must outlive the stream or at least its close.
    explicit MemoryStream(cfl_memfile& record) : rec_(&record) {}
    explicit MemoryStream(std::unique_ptr<cfl_memfile> owned, std::vector<std::uint8_t> bytes = {},
                          bool standard = false)
        : owned_(std::move(owned)), bytes_(std::move(bytes)), standard_(standard) {
        // The record points into bytes_, so that vector must not change size afterwards.
        owned_->data = bytes_.data();
        owned_->size = static_cast<std::int64_t>(bytes_.size());
        owned_->flags |= memfile_owned_by_library;
        rec_ = owned_.get();
    }

    std::size_t io_read(void* buffer, std::size_t item_size, std::size_t count) override {
        const std::size_t n = clip(item_size, count);
        if (n == 0) return 0;
        std::memcpy(buffer, rec_->data + rec_->position, n);
        rec_->position += static_cast<std::int64_t>(n);
        return n / item_size;
    }
    // Never enlarges the record: what does not fit is left out and shows as a smaller count.
    std::size_t io_write(const void* buffer, std::size_t item_size, std::size_t count) override {
        const std::size_t n = clip(item_size, count);
        if (n == 0) return 0;
        std::memcpy(rec_->data + rec_->position, buffer, n);
        rec_->position += static_cast<std::int64_t>(n);
        return n / item_size;
    }
    int io_getc() override {
        if (!rec_ || rec_->position >= rec_->size || rec_->position < 0) return -1;
        return rec_->data[rec_->position++];
    }
    int io_putc(int byte) override {
        if (!rec_ || rec_->position >= rec_->size || rec_->position < 0) return -1;
        rec_->data[rec_->position++] = static_cast<std::uint8_t>(byte);
        return byte & 0xFF;
    }
    int io_seek(std::int64_t offset, SeekFrom from) override {
        if (!rec_) return 1;
        std::int64_t base = from == SeekFrom::start     ? 0
                            : from == SeekFrom::current ? rec_->position
                                                        : rec_->size;
        // Positions outside the record are moved to its nearest edge, not refused: in 100 bytes,
        // 20 past the end gives 100.
        rec_->position = std::clamp<std::int64_t>(base + offset, 0, rec_->size);
        return 0;
    }
    std::int64_t io_tell() override { return rec_ ? rec_->position : 0; }
    int io_flush() override { return 0; }
    int io_close() override {
        // Only lets go of the record; the caller's data stays as it is. Afterwards reads and
        // writes move nothing and a seek fails.
        rec_ = nullptr;
        return 0;
    }
    // Ignores name and mode and gives a separate stream over a new, empty record of its own.
    std::unique_ptr<Stream> io_open(const std::string&, std::string_view) override {
        return std::make_unique<MemoryStream>(std::make_unique<cfl_memfile>());
    }
    bool is_standard() const override { return standard_; }
    cfl_memfile* memory_record() override { return rec_; }

  private:
    std::size_t clip(std::size_t item_size, std::size_t count) {
        if (!rec_ || rec_->data == nullptr || item_size == 0) return 0;
        if (rec_->position < 0 || rec_->position >= rec_->size) return 0;
        const std::uint64_t room = static_cast<std::uint64_t>(rec_->size - rec_->position);
        // Dividing the room avoids an overflow of item_size * count. With 10 bytes left, items of
        // 4 and a count of 5, 2 items or 8 bytes are allowed.
        std::uint64_t n = count > room / item_size ? room / item_size : count;
        return static_cast<std::size_t>(n * item_size);
    }

    cfl_memfile* rec_ = nullptr;
    std::unique_ptr<cfl_memfile> owned_;
    std::vector<std::uint8_t> bytes_;
    bool standard_ = false;
};

// Holds addresses only; whoever registers a record keeps it alive and unregisters it before it
// goes.
struct MemfileRegistry {
    std::mutex lock;
    std::map<int, cfl_memfile*> records;
    int next_key = 1;
};
MemfileRegistry& registry() {
    // Made on first use, which the language guarantees to happen once even when threads race.
    static MemfileRegistry r;
    return r;
}

int open_flags(FileMode mode) {
    switch (mode) {
    case FileMode::read:
        return O_RDONLY;
    case FileMode::read_write:
        return O_RDWR;
    case FileMode::create:
        // O_TRUNC empties an existing file at the open itself, before anything is written.
        return O_WRONLY | O_CREAT | O_TRUNC;
    case FileMode::create_read:
        return O_RDWR | O_CREAT | O_TRUNC;
    }
    return O_RDONLY;
}

} // namespace

int register_memfile(cfl_memfile& record) {
    MemfileRegistry& r = registry();
    std::lock_guard guard(r.lock);
    const int key = r.next_key++;
    r.records[key] = &record;
    return key;
}

void unregister_memfile(int key) {
    MemfileRegistry& r = registry();
    std::lock_guard guard(r.lock);
    r.records.erase(key);
}

std::string memfile_name(int key) {
    return std::string(inmem_prefix) + std::to_string(key);
}

bool is_inmem_name(std::string_view name) {
    // Tests the prefix only; a name that passes may still have a malformed or unknown number, for
    // which find_memfile gives null.
    return name.substr(0, inmem_prefix.size()) == inmem_prefix;
}

cfl_memfile* find_memfile(std::string_view name) {
    if (!is_inmem_name(name)) return nullptr;
    std::string_view digits = name.substr(inmem_prefix.size());
    // Nine digits are at most 999,999,999, which fits an int, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 9) return nullptr;
    int key = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return nullptr;
        key = key * 10 + (c - '0');
    }
    MemfileRegistry& r = registry();
    // The lock covers the lookup, not the use of the record after the return.
    std::lock_guard guard(r.lock);
    auto it = r.records.find(key);
    return it == r.records.end() ? nullptr : it->second;
}

// Returns null with errno set on failure, which open_output passes on as its error.
std::unique_ptr<Stream> cfl_use_stdio_io(const std::string& name, FileMode mode) {
    if (name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Non-blocking, so that a FIFO cannot stall the open; only regular files are read.
    const int fd = ::open(name.c_str(), open_flags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool reading = mode == FileMode::read || mode == FileMode::read_write;
    // The check is made on the open descriptor, so it concerns the very file that will be used.
    // Character devices are accepted only for creating.
    if (::fstat(fd, &st) != 0 || (reading && !S_ISREG(st.st_mode)) ||
        (!reading && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool emptied = (mode == FileMode::create || mode == FileMode::create_read) && S_ISREG(st.st_mode);
    return std::make_unique<FileStream>(fd, true, false, emptied);
}

// Takes over the descriptor and closes it in the end. The file must be empty, because its size is
// taken from what this stream writes.
std::unique_ptr<Stream> cfl_use_new_file_io(int fd) {
    return std::make_unique<FileStream>(fd, true, false, true);
}

std::unique_ptr<Stream> open_standard_input() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))
        return std::make_unique<FileStream>(STDIN_FILENO, false, true);
    // Drivers seek back, so input that cannot seek is spooled.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(file_buffer_bytes);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        // Tested before the bytes are added, so the spool never grows past the limit; exactly 4
        // GiB is still accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > spool_limit) return nullptr;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return std::make_unique<MemoryStream>(std::make_unique<cfl_memfile>(), std::move(bytes), true);
}

std::unique_ptr<Stream> open_standard_output() {
    // Not owned: closing the stream flushes it but leaves descriptor 1 open for the rest of the
    // process.
    return std::make_unique<FileStream>(STDOUT_FILENO, false, true);
}

std::unique_ptr<Stream> cfl_use_memory_io(cfl_memfile& record) {
    return std::make_unique<MemoryStream>(record);
}

} // namespace cfl
