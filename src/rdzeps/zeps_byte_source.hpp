// The bytes of an open design file, read a window at a time.
//
// The element reader, the cut detection and the cell expansion's returns to a definition ask for
// bytes by their offset in the file; only the window around the place being read sits in memory,
// so a large file does not sit beside the model it is loaded into. The window is refilled from the
// offset asked for and reused from one refill to the next, and an element longer than it makes it
// grow. The file's size is the one it had when opened, until a read (or a recheck) finds it shorter:
// from then on the size is where the file now ends, so that the readers see the file cut there.
//
// A second window, aside, serves reads of exact byte ranges elsewhere in the file (a DXF block's
// entities, read at its insert) without moving the main one away from where the reading goes on.
//
// The file's stamp is taken before its first byte is read. A watched source compares it after
// every read: bytes read after the file was written otherwise than by cutting it are not handed
// out, and the file ends for its readers where that read began, until it is read afresh.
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
    /// The stamp taken before the first byte the windows hold or handed out was read: at the open,
    /// or at the last afresh().
    const std::optional<base::FileStamp>& read_stamp() const { return read_stamp_; }
    /// Whether the file's stamp is still read_stamp().
    bool unchanged() const { return read_stamp_ && read_stamp_ == file_.stamp(); }
    /// Compares the stamp after every read from now on (see above).
    void watch(bool on) { watch_ = on; }
    /// Whether a watched read found the file written since read_stamp() (and stopped there).
    bool changed() const { return changed_; }
    /// Forgets every byte read: takes the stamp and the size again and empties both windows, so
    /// that what is read from now on is what the file holds now.
    void afresh();
    /// The end of the furthest bytes read from the file since the open or afresh(): beyond size()
    /// when the file became shorter after they were read.
    std::size_t reached() const { return reached_; }

    /// The `count` bytes at `offset`, valid until the next call; null when the file does not hold
    /// them (they lie past its size, or it has become shorter).
    const std::uint8_t* at(std::size_t offset, std::size_t count) {
        if (main_.holds(offset, count)) return main_.bytes.get() + (offset - main_.start);
        return refill(main_, offset, count, wanted_);
    }
    /// The bytes the window holds from `offset` on, at least `count` of them, valid until the next
    /// call; empty when the file does not hold `count` bytes there.
    std::span<const std::uint8_t> from(std::size_t offset, std::size_t count) {
        const std::uint8_t* p = at(offset, count);
        if (!p) return {};
        return {p, main_.length - (offset - main_.start)};
    }

    /// As from(), through the window aside, which a refill fills from `offset` up to `end` (the
    /// end of the range wanted, when known and past offset + count), or as much as the main window
    /// holds. The main window is left as it is.
    std::span<const std::uint8_t> from_aside(std::size_t offset, std::size_t count, std::size_t end);
    /// Reads the `count` bytes at `offset` into the window aside at once, for the reads aside that
    /// follow; false when the file does not hold them.
    bool hold_aside(std::size_t offset, std::size_t count);
    /// Frees the window aside.
    void release_aside() { aside_ = window{}; }

  private:
    struct window {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t start = 0;  ///< file offset of the window's first byte
        std::size_t length = 0; ///< bytes of the window read from the file
        bool holds(std::size_t offset, std::size_t count) const {
            return offset >= start && offset - start <= length && count <= length - (offset - start);
        }
    };
    const std::uint8_t* refill(window& w, std::size_t offset, std::size_t count, std::size_t wanted);
    /// After a read into `w` at `offset`: whether its bytes may be handed out.
    bool read_is_sound(window& w, std::size_t offset);

    base::RegularFile file_;
    std::string failure_;
    window main_, aside_;
    std::size_t wanted_ = zeps_read_window_bytes;
    std::size_t size_ = 0;
    bool shrunk_ = false;
    std::optional<base::FileStamp> read_stamp_;
    bool watch_ = false;
    bool changed_ = false;
    std::size_t reached_ = 0;
};
