/*
 * Reads and writes binary fields byte by byte in a stated byte order, and loads whole files into
 * memory. The reader's methods check the remaining length before they touch data or move the
 * cursor, so a read that throws leaves the position where it was. The writer appends to its own
 * vector, and its patch methods overwrite bytes that were appended earlier, such as a length known
 * only at the end.
 */
#include "base/bytes.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.hpp"
#include "base/regular_file.hpp"

namespace base {

void ByteReader::need(std::size_t n) const {
    // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
    // round and pass. This relies on the position staying within the data, which seek and skip
    // ensure.
    if (n > remaining())
        throw FormatError(
            format("data ends early: %zu bytes wanted at offset %zu, %zu left", n, pos_, remaining()));
}

void ByteReader::seek(std::size_t offset) {
    // An offset equal to the size is accepted: it is the end position, where only empty reads
    // succeed.
    if (offset > data_.size())
        throw FormatError(format("offset %zu lies beyond the end of %zu bytes", offset, data_.size()));
    pos_ = offset;
}

void ByteReader::skip(std::size_t n) {
    need(n);
    pos_ += n;
}

std::uint8_t ByteReader::u8() {
    need(1);
    return data_[pos_++];
}

std::uint16_t ByteReader::u16le() {
    need(2);
    // The shift binds tighter than the or: bytes 34 12 (hex) give 0x1234.
    auto v = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

std::uint16_t ByteReader::u16be() {
    need(2);
    auto v = static_cast<std::uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u32le() {
    need(4);
    std::uint32_t v = 0;
    // Starts at the highest byte, which comes last in little-endian data, and shifts it up as the
    // lower ones join.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | data_[pos_ + i];
    pos_ += 4;
    return v;
}

std::uint32_t ByteReader::u32be() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | data_[pos_ + i];
    pos_ += 4;
    return v;
}

std::uint64_t ByteReader::u64le() {
    need(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | data_[pos_ + i];
    pos_ += 8;
    return v;
}

float ByteReader::f32le() {
    // Reinterprets the bit pattern, with no numeric conversion, so the stored value is assumed to
    // be an IEEE single.
    return std::bit_cast<float>(u32le());
}

double ByteReader::f64le() {
    return std::bit_cast<double>(u64le());
}

std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) {
    need(n);
    // The view borrows the reader's data and is valid only as long as those bytes are.
    auto view = data_.subspan(pos_, n);
    pos_ += n;
    return view;
}

std::string ByteReader::fixed_text(std::size_t n) {
    // The cursor moves past the whole field wherever the NUL stands: a 4-byte field "AB", NUL, "C"
    // yields "AB" and advances by 4. A field without a NUL is taken in full.
    auto field = bytes(n);
    std::size_t len = 0;
    while (len < field.size() && field[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(field.data()), len);
}

void ByteWriter::u8(std::uint8_t v) {
    out_.push_back(v);
}

void ByteWriter::u16le(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u16be(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::u32le(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::u32be(std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::u64le(std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32le(float v) {
    u32le(std::bit_cast<std::uint32_t>(v));
}

void ByteWriter::f64le(double v) {
    u64le(std::bit_cast<std::uint64_t>(v));
}

void ByteWriter::bytes(std::span<const std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
}

void ByteWriter::fixed_text(std::string_view text, std::size_t width) {
    // Text that fills or exceeds the width gets no NUL: "ABCDE" in width 4 is stored as "ABCD".
    std::size_t n = text.size() < width ? text.size() : width;
    out_.insert(out_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out_.insert(out_.end(), width - n, 0);
}

void ByteWriter::zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
}

namespace {

void check_patch(std::size_t offset, std::size_t width, std::size_t size) {
    // The first test keeps the subtraction from wrapping. With 10 bytes written, a 2-byte patch
    // fits at offset 8 but not at 9, where only 1 byte is left.
    if (offset > size || width > size - offset)
        throw std::out_of_range(
            format("patch of %zu bytes at offset %zu lies beyond %zu bytes written", width, offset, size));
}

} // namespace

void ByteWriter::patch_u16le(std::size_t offset, std::uint16_t v) {
    check_patch(offset, 2, out_.size());
    out_[offset] = static_cast<std::uint8_t>(v);
    out_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void ByteWriter::patch_u32le(std::size_t offset, std::uint32_t v) {
    check_patch(offset, 4, out_.size());
    for (int i = 0; i < 4; ++i)
        out_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void ByteWriter::patch_u32be(std::size_t offset, std::uint32_t v) {
    check_patch(offset, 4, out_.size());
    // Most significant byte first: the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i)
        out_[offset + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

namespace {

std::runtime_error read_failure(const std::string& path, int err) {
    return std::runtime_error(format("cannot read %s: %s", path, std::strerror(err)));
}

} // namespace

std::vector<std::uint8_t> read_file(const std::string& path, std::uint64_t max_bytes) {
    RegularFile file = RegularFile::open(path);
    if (!file.is_open()) throw std::runtime_error(read_failure_text(path, file));
    const int fd = file.fd();
    const std::uint64_t size = file.size();
    // Checked before the vector below is sized, so an oversized file costs no memory.
    if (size > max_bytes)
        throw std::runtime_error(format("cannot read %s: %llu bytes is more than the limit of %llu", path,
                                        static_cast<unsigned long long>(size),
                                        static_cast<unsigned long long>(max_bytes)));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    // The size taken at opening bounds the loop, so bytes appended to the file meanwhile are not
    // read. A short read continues from where it stopped.
    while (done < data.size()) {
        ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw read_failure(path, errno);
        }
        if (got == 0) break; // the file shrank while we read it
        done += static_cast<std::size_t>(got);
    }
    // Cuts off the zero-filled tail that remains when the file ended early.
    data.resize(done);
    return data;
}

} // namespace base
