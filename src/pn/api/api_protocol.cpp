/*
 * Turns client bytes into typed values and typed values back into bytes, building numbers byte by
 * byte so that the machine's own byte order plays no part. Reads on api_block check their bounds
 * first and give nullopt instead of touching bytes outside the block. Writes on api_reply_block
 * grow the block when a value reaches past its end. append_text adds after whatever is already
 * there, so the fixed fields have to be sized or written before it.
 */
#include "pn/api/api_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

std::optional<std::uint32_t> api_block::u32(std::size_t offset) const {
    if (!holds(offset, 4)) return std::nullopt;
    const std::uint8_t* p = bytes_.data() + offset;
    // Each byte is widened to 32 bits before its shift, because a byte promoted to int could reach
    // the sign bit when shifted by 24. Bytes 78 56 34 12 give 0x12345678.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::optional<std::int32_t> api_block::i32(std::size_t offset) const {
    if (auto v = u32(offset)) return std::int32_t(*v);
    return std::nullopt;
}

std::optional<std::uint16_t> api_block::u16(std::size_t offset) const {
    if (!holds(offset, 2)) return std::nullopt;
    const std::uint8_t* p = bytes_.data() + offset;
    return std::uint16_t(p[0] | p[1] << 8);
}

std::optional<double> api_block::f64(std::size_t offset) const {
    if (!holds(offset, 8)) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes_[offset + std::size_t(i)];
    double v = 0;
    // Copies the bit pattern; a cast would convert the integer's value instead. NaN and infinity
    // come through as sent, so a caller that needs a finite number has to check.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::optional<std::string> api_block::name(std::size_t offset) const {
    if (offset > bytes_.size()) return std::nullopt;
    // With 100 bytes left, room is 100 and a zero must be found among them. With 300 left, room is
    // 255, and a field without a zero is taken as 255 characters.
    const std::size_t room = std::min(api_name_bytes - 1, bytes_.size() - offset);
    if (room == 0) return std::nullopt; // the field lies wholly past the block
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
    const std::size_t length = strnlen(start, room);
    // A field cut by the block's end must be ended by a zero inside the block.
    if (length == room && room < api_name_bytes - 1) return std::nullopt;
    return std::string(start, length);
}

std::optional<std::string> api_block::text(std::size_t offset) const {
    // An offset at the block's very end is refused too, since even an empty text needs a byte for
    // its zero.
    if (offset >= bytes_.size()) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
    const std::size_t room = bytes_.size() - offset;
    const std::size_t length = strnlen(start, room);
    if (length == room) return std::nullopt;
    return std::string(start, length);
}

api_two_texts api_read_two_texts(const api_block& block, bool has_first, bool has_second,
                                 std::size_t offset) {
    api_two_texts t;
    std::size_t at = offset;
    if (has_first) {
        t.first = block.text(at);
        // ok is still false here, which tells a broken text from one whose flag is off: both leave
        // nullopt.
        if (!t.first) return t;
        // Steps over the text and its zero: "AB" at offset 8 puts the second text at 11.
        at += t.first->size() + 1;
    }
    if (has_second) {
        t.second = block.text(at);
        if (!t.second) return t;
    }
    t.ok = true;
    return t;
}

void api_reply_block::put_u32(std::size_t offset, std::uint32_t v) {
    // Growth fills any gap with zeros: writing at 8 into a 4-byte block makes it 12 bytes, with 4
    // to 7 zero.
    if (offset + 4 > bytes_.size()) bytes_.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        bytes_[offset + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void api_reply_block::put_u16(std::size_t offset, std::uint16_t v) {
    if (offset + 2 > bytes_.size()) bytes_.resize(offset + 2, 0);
    bytes_[offset] = std::uint8_t(v);
    bytes_[offset + 1] = std::uint8_t(v >> 8);
}

void api_reply_block::put_f64(std::size_t offset, double v) {
    if (offset + 8 > bytes_.size()) bytes_.resize(offset + 8, 0);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    for (int i = 0; i < 8; ++i)
        bytes_[offset + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
}

void api_reply_block::put_point(std::size_t offset, const std::array<std::int32_t, 3>& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        put_i32(offset + 4 * i, p[i]);
}

void api_reply_block::put_name(std::size_t offset, std::string_view text) {
    if (offset + api_name_bytes > bytes_.size()) bytes_.resize(offset + api_name_bytes, 0);
    const std::size_t n = std::min(text.size(), api_name_bytes - 1);
    std::copy_n(text.begin(), n, bytes_.begin() + std::ptrdiff_t(offset));
    // Clears the rest of the field, so a shorter name leaves nothing of an earlier one behind.
    std::fill(bytes_.begin() + std::ptrdiff_t(offset + n),
              bytes_.begin() + std::ptrdiff_t(offset + api_name_bytes), 0);
}

std::size_t api_reply_block::append_text(std::string_view text) {
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return at;
}

api_reply_block api_handles_reply(std::span<const std::uint32_t> handles) {
    // Three handles make 16 bytes: the count at 0, the handles at 4, 8 and 12.
    api_reply_block r(4 + 4 * handles.size());
    r.put_u32(0, std::uint32_t(handles.size()));
    for (std::size_t i = 0; i < handles.size(); ++i)
        r.put_u32(4 + 4 * i, handles[i]);
    return r;
}

std::int32_t api_coord(double value) {
    // NaN and both infinities become 0, not a limit.
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined. 3e9 gives 2147483647; -2.9 gives -2.
    if (t >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (t <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(t);
}
