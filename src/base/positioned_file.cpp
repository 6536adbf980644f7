/*
 * Turns a failed open into an exception, so construction from a path yields an open file; reading
 * and closing go straight to RegularFile.
 */
#include "base/positioned_file.hpp"

#include <stdexcept>

namespace base {

PositionedFile::PositionedFile(const std::string& path) : file_(RegularFile::open(path)) {
    if (!file_.is_open()) throw std::runtime_error(read_failure_text(path, file_));
}

std::size_t PositionedFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    return file_.read_at(offset, out);
}

void PositionedFile::close() {
    file_.close();
}

} // namespace base
