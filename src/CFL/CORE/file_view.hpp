// Read-only views of whole files in memory, for readers that would otherwise copy the file in.
//
// Another program may cut a file while it is mapped; the pages the file no longer holds then raise
// SIGBUS at the first touch, which would end the process. Views are guarded: one handler, installed
// with the first view and chained to the handler that was there before, acts only on a fault inside a
// live view. It maps zero pages over that view from the faulting page to its end and marks the view
// cut, so the read goes on over zeros; the reader then asks `holds` whether what it read was the
// file's, and fails as a short read would. Any other SIGBUS goes on to the earlier handler, or ends
// the process as it would have without the guard.
//
// A view belongs to the thread that reads it; views of different threads may come and go at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cfl {

class FileView {
  public:
    /// Maps the first `size` bytes of the open file `fd` (which must outlive the view). Null where
    /// no guarded view can be made: an empty size, every guarded place taken, the guard replaced by
    /// another handler of SIGBUS, or a mapping the system refuses. The caller then reads instead.
    static std::unique_ptr<FileView> map(int fd, std::size_t size);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    /// Whether the bytes read through the view up to byte `end` were the file's: no fault found the
    /// file cut, and it still reaches `end`. Asked after reading, it covers everything read before.
    bool holds(std::uint64_t end) const;

  private:
    FileView(int fd, const std::uint8_t* data, std::size_t size, std::size_t place)
        : fd_(fd), data_(data), size_(size), place_(place) {}

    int fd_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t place_; ///< its entry in the guard's table
};

/// The number of views that may be live at once in the process.
inline constexpr std::size_t file_view_places = 64;

} // namespace cfl
