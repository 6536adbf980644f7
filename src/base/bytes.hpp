// Bounds-checked reading and writing of binary data.
//
// Every byte that comes from outside the program (files, clipboard, other processes) is read through
// ByteReader. A read past the end throws FormatError, which each reader turns into its own message;
// nothing is ever read out of bounds. ByteWriter builds a byte vector and can patch fields already
// written. Both speak little- and big-endian explicitly; nothing is cast from raw memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Raised when input data is shorter than its own fields claim, or otherwise malformed.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A cursor over borrowed bytes. The bytes must outlive the reader.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const { return data_.size(); }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ >= data_.size(); }

    /// Moves to an absolute offset; an offset past the end throws FormatError.
    void seek(std::size_t offset);
    /// Skips n bytes; throws FormatError if fewer remain.
    void skip(std::size_t n);
    /// True when n more bytes can be read.
    bool has(std::size_t n) const { return n <= remaining(); }

    std::uint8_t u8();
    std::uint16_t u16le();
    std::uint16_t u16be();
    std::uint32_t u32le();
    std::uint32_t u32be();
    std::uint64_t u64le();
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    float f32le();
    double f64le();

    /// The next n bytes as a view into the underlying data; throws FormatError if fewer remain.
    std::span<const std::uint8_t> bytes(std::size_t n);
    /// n bytes as text, cut at the first NUL (fixed-width file fields).
    std::string fixed_text(std::size_t n);

    /// A reader over the next n bytes, advancing this one past them.
    ByteReader sub(std::size_t n) { return ByteReader(bytes(n)); }

  private:
    void need(std::size_t n) const;

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

/// Appends binary fields to an owned byte vector.
class ByteWriter {
  public:
    std::size_t size() const { return out_.size(); }
    const std::vector<std::uint8_t>& data() const { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

    void u8(std::uint8_t v);
    void u16le(std::uint16_t v);
    void u16be(std::uint16_t v);
    void u32le(std::uint32_t v);
    void u32be(std::uint32_t v);
    void u64le(std::uint64_t v);
    void f32le(float v);
    void f64le(double v);
    void bytes(std::span<const std::uint8_t> b);
    /// Writes the text and pads with NUL bytes to width; a longer text is cut to width.
    void fixed_text(std::string_view text, std::size_t width);
    void zeros(std::size_t n);

    /// Overwrites already written bytes at offset; throws std::out_of_range past the end.
    void patch_u16le(std::size_t offset, std::uint16_t v);
    void patch_u32le(std::size_t offset, std::uint32_t v);
    void patch_u32be(std::size_t offset, std::uint32_t v);

  private:
    std::vector<std::uint8_t> out_;
};

/// Reads a whole regular file; throws std::runtime_error with the system's reason on failure.
/// Files larger than max_bytes are refused before anything is allocated.
std::vector<std::uint8_t> read_file(const std::string& path, std::uint64_t max_bytes = UINT64_C(1) << 34);

} // namespace base
