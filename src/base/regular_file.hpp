// Opening a file for reading, as every reader of the program does: only a regular file is read, and
// the open itself never waits.
//
// A FIFO that no program writes to makes a plain open wait for ever, and a device may as well. Such
// a name given on the command line, attached as a reference or left where a companion file belongs
// would hold the program up before it shows anything, deaf to its own messages. So the open does not
// block, and only a regular file is kept; anything else is refused with a reason that the reader
// shows beside the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace base {

/// What tells one state of a file from another: the file itself (device and inode), its size and
/// the times of its last change of content and of status. Two equal stamps taken at different
/// times say the file was not written in between (to the clock's resolution).
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

/// A regular file open for reading (its reads block as usual), closed with the object; or, when it
/// could not be opened, why not.
class RegularFile {
  public:
    /// Opens `path` for reading without waiting in the open: a FIFO, device, socket or directory is
    /// refused, and so is a name that cannot be opened. Never throws.
    static RegularFile open(const std::string& path);

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    /// The descriptor, -1 when not open.
    int fd() const { return fd_; }
    /// Bytes in the file when it was opened.
    std::uint64_t size() const { return size_; }
    /// Bytes in the file now (another program may have cut or grown it); 0 when not open.
    std::uint64_t current_size() const;
    /// The file's stamp now; nullopt when not open or the system cannot say.
    std::optional<FileStamp> stamp() const;
    /// Why the file is not open: the system's reason, or "not a regular file"; empty when it is.
    const std::string& failure() const { return failure_; }
    /// Whether there is no file of that name at all (rather than one that was refused or failed).
    bool missing() const { return missing_; }
    /// Reads up to out.size() bytes from `offset` into the front of out and returns how many were
    /// read: fewer at the end of the file, when it has shrunk or a read fails; none when not open.
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    /// Hands the descriptor to the caller, who closes it; the object is then not open.
    int release();
    void close();

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool missing_ = false;
    std::string failure_;
};

/// The reason given for a file that is there but is no regular file.
inline constexpr const char* not_regular_reason = "not a regular file";

/// "cannot read PATH: REASON", the line in which readers report a file they could not open.
std::string read_failure_text(const std::string& path, const RegularFile& file);

} // namespace base
