// Reading coded data bit by bit, least significant bit of each byte first, never past its end.
#pragma once

#include <cstdint>
#include <span>

namespace cfl::ccitt {

/// A window over coded bytes. Bits beyond the end read as zero, and overrun() tells that they were
/// used, so a decoder that runs out of data fails instead of reading outside it.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> data, std::uint64_t start_bit = 0) : data_(data) {
        pos_ = static_cast<std::size_t>(start_bit / 8);
        fill();
        consume(static_cast<int>(start_bit % 8));
    }

    /// The next n (at most 32) bits, the first in bit 0.
    std::uint32_t peek(int n) {
        if (bits_ < n) fill();
        return static_cast<std::uint32_t>(acc_ & ((std::uint64_t(1) << n) - 1));
    }
    void consume(int n) {
        if (bits_ < n) fill();
        acc_ >>= n;
        bits_ -= n;
    }
    /// Bits consumed from the start of the data.
    std::uint64_t consumed() const { return std::uint64_t(pos_) * 8 - static_cast<std::uint64_t>(bits_); }
    bool overrun() const { return consumed() > std::uint64_t(data_.size()) * 8; }
    /// True when no bit is left, or only zero bits up to the end.
    bool exhausted() const { return consumed() >= std::uint64_t(data_.size()) * 8; }
    /// Skips to the next byte boundary.
    void align_to_byte() { consume(static_cast<int>((8 - consumed() % 8) % 8)); }

  private:
    void fill() {
        while (bits_ <= 56) {
            const std::uint64_t byte = pos_ < data_.size() ? data_[pos_] : 0;
            ++pos_;
            acc_ |= byte << bits_;
            bits_ += 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

} // namespace cfl::ccitt
