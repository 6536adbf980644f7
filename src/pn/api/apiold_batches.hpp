// Batches of the polled protocol: results that do not fit the record go over a batch at a time,
// and input the client supplies comes the same way.
#pragma once

#include <cstdint>
#include <string>

#include "pn/api/apiold_protocol.hpp"

/// Output in n slots of s bytes from offset o: a result that would need slot n + 1 first hands the
/// full batch over (0xFFFE) and starts again at the first slot. The last batch goes with the final
/// status.
class apiold_batch_out {
  public:
    apiold_batch_out(apiold_request& request, std::size_t offset, std::size_t slot_bytes, std::size_t slots)
        : request_(request), offset_(offset), slot_bytes_(slot_bytes), slots_(slots) {}
    /// The offset of the next slot.
    std::size_t next() {
        if (used_ == slots_) hand_over();
        return offset_ + slot_bytes_ * used_++;
    }
    /// Slots of the batch in hand that hold results.
    std::size_t used() const { return used_; }
    /// Hands the batch in hand over now.
    void hand_over() {
        request_.hand_over(apiold_status::batch_out);
        used_ = 0;
    }

  private:
    apiold_request& request_;
    std::size_t offset_, slot_bytes_, slots_, used_ = 0;
};

/// Input lines in 256-byte slots: the first batch lies in the request itself (first_count slots
/// from first_offset), each later one is asked for with 0xFFFF before its first line is taken.
class apiold_lines_in {
  public:
    apiold_lines_in(apiold_request& request, std::size_t first_offset, std::size_t first_count,
                    std::size_t offset, std::size_t count)
        : request_(request), at_(first_offset), left_(first_count), offset_(offset), count_(count) {}
    std::string next();

  private:
    apiold_request& request_;
    std::size_t at_, left_, offset_, count_;
    bool from_request_ = true;
};

/// Bytes the client supplies in batches of up to batch_bytes at offset. With first_in_request the
/// first batch lies in the request itself; every other batch is asked for with 0xFFFF.
std::string apiold_take_bytes(apiold_request& request, std::size_t offset, std::size_t batch_bytes,
                              std::uint64_t size, bool first_in_request);
