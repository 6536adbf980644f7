// A regular file opened for reading at whatever positions its reader asks for.
//
// Readers that walk a large file and now and then return to an earlier place keep only a window of
// it in memory and fill it through read_at. The file's size is taken once, when it is opened. A file
// that shrinks or fails while open only gives reads shorter than asked; nothing is ever read into the
// caller's buffer beyond what the system delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/regular_file.hpp"

namespace base {

class PositionedFile {
  public:
    PositionedFile() = default;
    /// Opens a regular file for reading; throws std::runtime_error with the system's reason.
    explicit PositionedFile(const std::string& path);
    PositionedFile(PositionedFile&& other) noexcept = default;
    PositionedFile& operator=(PositionedFile&& other) noexcept = default;

    bool is_open() const { return file_.is_open(); }
    /// Bytes in the file when it was opened.
    std::uint64_t size() const { return file_.size(); }

    /// Reads up to out.size() bytes from `offset` into the front of out and returns how many were
    /// read: fewer than asked at the end of the file, when the file has shrunk or a read fails, and
    /// none when the file is not open.
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

    void close();

  private:
    RegularFile file_;
};

} // namespace base
