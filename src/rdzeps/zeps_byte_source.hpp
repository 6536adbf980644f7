// The bytes of an open design file, read a window at a time.
//
// The element reader, the cut detection and the cell expansion's returns to a definition ask for
// bytes by their offset in the file; only the window around the place being read sits in memory,
// so a large file does not sit beside the model it is loaded into. The window is refilled from the
// offset asked for and reused from one refill to the next, and an element longer than it makes it
// grow. The file's size is the one it had when opened, until a read (or a recheck) finds it shorter:
// from then on the size is where that read stopped, so that the readers see the file cut there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/regular_file.hpp"

/// Bytes of a design file's read window.
inline constexpr std::size_t zeps_read_window_bytes = std::size_t(1) << 20;

class zeps_byte_source {
  public:
    /// Opens the file with a window of `window_bytes` (at most the file's size); false when it
    /// cannot be opened as a regular file for reading (failure() then says why). Never waits in
    /// the open: a FIFO or device is refused.
    bool open(const std::string& path, std::size_t window_bytes = zeps_read_window_bytes);
    /// Why the last open failed, in the system's words or "not a regular file"; "" after a success.
    const std::string& failure() const { return failure_; }
    /// Closes the file and frees the window.
    void close();
    bool is_open() const { return file_.is_open(); }

    /// The file's size when opened, or where a short read found it ending since.
    std::size_t size() const { return size_; }
    /// Whether a read, or recheck_size, has found the file shorter than it was when opened.
    bool shrunk() const { return shrunk_; }
    /// Asks the file for its size again (a reader that reached the end through bytes it read
    /// earlier would not otherwise know): a shorter file is taken as shrunk, and the window gives
    /// nothing beyond its new end from then on.
    void recheck_size();
    /// The open file's stamp now (base::RegularFile::stamp); nullopt when it is not open.
    std::optional<base::FileStamp> stamp() const { return file_.stamp(); }

    /// The `count` bytes at `offset`, valid until the next call; null when the file does not hold
    /// them (they lie past its size, or it has become shorter).
    const std::uint8_t* at(std::size_t offset, std::size_t count) {
        if (offset >= start_ && offset - start_ <= length_ && count <= length_ - (offset - start_))
            return window_.get() + (offset - start_);
        return refill(offset, count);
    }
    /// The bytes the window holds from `offset` on, at least `count` of them, valid until the next
    /// call; empty when the file does not hold `count` bytes there.
    std::span<const std::uint8_t> from(std::size_t offset, std::size_t count) {
        const std::uint8_t* p = at(offset, count);
        if (!p) return {};
        return {p, length_ - (offset - start_)};
    }

  private:
    const std::uint8_t* refill(std::size_t offset, std::size_t count);

    base::RegularFile file_;
    std::string failure_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t capacity_ = 0;
    std::size_t wanted_ = zeps_read_window_bytes;
    std::size_t size_ = 0;
    bool shrunk_ = false;
    std::size_t start_ = 0;  ///< file offset of the window's first byte
    std::size_t length_ = 0; ///< bytes of the window read from the file
};
