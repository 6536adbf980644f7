/*
 * Collects client input that spans several batches, as lines in fixed slots or as a run of bytes.
 * A first batch that lies in the request is read from args(); each later one is asked for with
 * hand_over and then read from input().
 */
#include "pn/api/apiold_batches.hpp"

#include <algorithm>

std::string apiold_lines_in::next() {
    // Tested before a line is taken, so no batch is asked for beyond the last line needed.
    if (left_ == 0) {
        request_.hand_over(apiold_status::batch_in);
        from_request_ = false;
        at_ = offset_;
        left_ = count_;
    }
    const api_block& b = from_request_ ? request_.args() : request_.input();
    std::string line = b.name(at_).value_or(std::string());
    at_ += api_name_bytes;
    --left_;
    return line;
}

std::string apiold_take_bytes(apiold_request& request, std::size_t offset, std::size_t batch_bytes,
                              std::uint64_t size, bool first_in_request) {
    std::string bytes;
    bytes.reserve(std::size_t(size));
    bool first = true;
    while (bytes.size() < size) {
        if (!(first && first_in_request)) request.hand_over(apiold_status::batch_in);
        const api_block& b = first && first_in_request ? request.args() : request.input();
        first = false;
        // The last batch may be partly filled: 5000 bytes in batches of 4040 come as 4040 and 960.
        const std::size_t n = std::min<std::uint64_t>(batch_bytes, size - bytes.size());
        const auto part = b.bytes().subspan(offset, n);
        bytes.append(reinterpret_cast<const char*>(part.data()), part.size());
    }
    return bytes;
}
