// The byte streams beneath a raster handle.
//
// Format drivers never call the operating system: they read and write through the handle's stream.
// One interface serves every kind of file: a buffered file (files opened by name, standard input,
// standard output) and a caller's memory buffer (in-memory files). A file stream opened for reading
// can be switched to "mapped" access, in which seeks are clamped to the file's size and the file is
// read in large windows; the switch and its statuses are those of header field 34.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CFL/CORE/file_view.hpp"

namespace cfl {

/// Where a seek counts from.
enum class SeekFrom : int { start = 0, current = 1, end = 2 };

/// What tells one file from every other on the machine, however it is named.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// A byte stream. Positions and sizes are 64-bit; every call reports failure in its result.
class Stream {
  public:
    virtual ~Stream() = default;

    /// Reads up to count items of item_size bytes; returns the whole items read.
    virtual std::size_t io_read(void* buffer, std::size_t item_size, std::size_t count) = 0;
    /// Writes count items; returns the whole items written (fewer on a full disk or buffer).
    virtual std::size_t io_write(const void* buffer, std::size_t item_size, std::size_t count) = 0;
    /// The next byte (0 to 255), or -1 at the end or on error.
    virtual int io_getc() = 0;
    /// Writes one byte; returns it, or -1 on error.
    virtual int io_putc(int byte) = 0;
    /// Moves the position; 0 on success.
    virtual int io_seek(std::int64_t offset, SeekFrom from) = 0;
    void io_rewind() { io_seek(0, SeekFrom::start); }
    virtual std::int64_t io_tell() = 0;
    /// Hands buffered bytes to the system (never waits for the disk); 0 on success.
    virtual int io_flush() = 0;
    /// Flushes and releases the underlying object; 0 on success. Further calls fail.
    virtual int io_close() = 0;

    /// Opens another file of the same kind by name with a mode "rb", "r", "wb", "w+b" or "r+b";
    /// null when it cannot be opened (memory streams give a fresh empty record).
    virtual std::unique_ptr<Stream> io_open(const std::string& name, std::string_view mode) = 0;

    /// Copies n bytes of `source`, from its byte `from` on, to this stream's position, which then
    /// lies after them; returns the bytes copied. Only the library's own streams over regular files
    /// copy, in the system between the two files; any other pair copies nothing. A count short of n
    /// says nothing of why: the caller reads and writes the rest itself, which names the failure.
    virtual std::size_t io_copy_from(Stream& source, std::int64_t from, std::size_t n) {
        (void)source, (void)from, (void)n;
        return 0;
    }

    /// The whole file as a read-only view in memory, made at the first call (the file's size then)
    /// and kept until the stream is closed; null where the stream gives none: anything but the
    /// library's own stream over a regular file opened for reading alone. Bytes read through it are
    /// the file's only once `FileView::holds` says so.
    virtual const FileView* io_view() { return nullptr; }

    /// The file beneath a stream over one (null for memory streams and unknown files).
    virtual std::optional<FileIdentity> io_identity() { return std::nullopt; }

    /// Switches mapped access on or off (file streams only; others return false).
    virtual bool set_mapped(bool on) { return !on; }
    virtual bool mapped() const { return false; }
    /// True for the process's standard input or output: closing then only flushes.
    virtual bool is_standard() const { return false; }
    /// True for the library's own stream over a file it opened by name (not the process's standard
    /// input or output): one that may be handed to another thread for a while, as long as nothing
    /// else touches it meanwhile.
    virtual bool named_file() const { return false; }
    /// The memory record beneath an in-memory stream, else null.
    virtual struct cfl_memfile* memory_record() { return nullptr; }
};

/// The caller-owned record of an in-memory raster file.
struct cfl_memfile {
    std::uint8_t* data = nullptr; ///< the caller's buffer
    std::int64_t size = 0;        ///< bytes available in it
    std::uint32_t flags = 0;      ///< owned_by_library: the record was made by io_open
    std::int64_t position = 0;
    std::int64_t header_length = 0; ///< set by cfl_write_header to the position after the header
};
inline constexpr std::uint32_t memfile_owned_by_library = 0x1;

/// In-memory files are named "/INMEM/" and a key. The key is given out by this registry and finds
/// the record; it is never an address. The record must outlive every handle opened on its name.
inline constexpr std::string_view inmem_prefix = "/INMEM/";
/// Registers a record; returns its key (positive).
int register_memfile(cfl_memfile& record);
/// Removes a key; later opens of its name fail as for an unknown key.
void unregister_memfile(int key);
/// "/INMEM/" followed by the key in decimal.
std::string memfile_name(int key);
/// The record of an in-memory name, or null for an unknown key, a malformed number or another name.
cfl_memfile* find_memfile(std::string_view name);
/// True when the name starts with "/INMEM/".
bool is_inmem_name(std::string_view name);

/// How a file stream is opened.
enum class FileMode { read, read_write, create, create_read };

/// Opens a regular file by name (directories, FIFOs and devices are refused); null on failure with
/// errno left by the system.
std::unique_ptr<Stream> cfl_use_stdio_io(const std::string& name, FileMode mode);
/// Takes over the descriptor of a regular file that was just created empty (its size is then what
/// the stream writes), as a stream opened by name.
std::unique_ptr<Stream> cfl_use_new_file_io(int fd);
/// The process's standard input, spooled into memory when it cannot seek. Null when unreadable.
std::unique_ptr<Stream> open_standard_input();
/// The process's standard output (flush only at close).
std::unique_ptr<Stream> open_standard_output();
/// A stream over a caller's memory record (reads and writes clipped to its size).
std::unique_ptr<Stream> cfl_use_memory_io(cfl_memfile& record);

} // namespace cfl
