// What every request of the programming interface shares: status codes, function numbers, and the
// checked reading and writing of argument and reply blocks.
//
// Blocks are little-endian. Every count, length, offset and text inside a client's block is checked
// against the block's size before use: a block that does not hold what it claims answers
// status_short_block and changes nothing. Names are 256-byte fields holding at most 255 characters
// and a zero. Coordinates are 32-bit design coordinates that include the global origin; values
// converted from floating point are truncated toward zero.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Function numbers 0 .. api_function_count - 1.
inline constexpr int api_function_count = 79;
/// A name field's size.
inline constexpr std::size_t api_name_bytes = 256;

/// Statuses a request answers.
namespace api_status {
inline constexpr std::uint32_t done = 0;
inline constexpr std::uint32_t not_started = 1;
inline constexpr std::uint32_t unknown_function = 2;
inline constexpr std::uint32_t bad_view = 3;
inline constexpr std::uint32_t bad_cone_angle = 4;
inline constexpr std::uint32_t eye_is_target = 9;
inline constexpr std::uint32_t bad_search = 12;
inline constexpr std::uint32_t empty_range = 18;
inline constexpr std::uint32_t no_memory = 19;
inline constexpr std::uint32_t no_memory_for_element = 20;
inline constexpr std::uint32_t bad_extents = 21;
inline constexpr std::uint32_t no_view_in_mask = 22;
inline constexpr std::uint32_t bad_handle = 23;
inline constexpr std::uint32_t label_not_set = 28;
inline constexpr std::uint32_t path_not_found = 29;
inline constexpr std::uint32_t directory_not_writable = 30;
inline constexpr std::uint32_t file_not_writable = 31;
inline constexpr std::uint32_t file_exists = 32;
inline constexpr std::uint32_t group_not_found = 33;
inline constexpr std::uint32_t view_not_found = 34;
inline constexpr std::uint32_t interpolation_failed = 35;
inline constexpr std::uint32_t not_main_group = 36;
inline constexpr std::uint32_t frame_outside = 17;
inline constexpr std::uint32_t bad_window_index = 38;
inline constexpr std::uint32_t not_full_screen = 39;
inline constexpr std::uint32_t bad_file_index = 40;
inline constexpr std::uint32_t unknown_option = 41;
inline constexpr std::uint32_t option_out_of_range = 42;
inline constexpr std::uint32_t option_not_available = 43;
inline constexpr std::uint32_t short_block = 47;
/// Another request waits for the user, a snapshot or a print is being made, or the viewer is still
/// starting: ask again later.
inline constexpr std::uint32_t busy = 50;
/// The file would not fit the free space of its file system.
inline constexpr std::uint32_t no_space = 51;
/// Not sent by the viewer: what a request's status is when its client went away during a reply.
inline constexpr std::uint32_t client_gone = 0xFFFFFFFFu;
/// Not sent by the viewer: the status is the client's answer to the reply block, sent when the
/// answer comes.
inline constexpr std::uint32_t answer_follows = 0xFFFFFFFEu;
} // namespace api_status

/// A client's argument block, read by offset. Every read is checked: a value or text that does not
/// lie wholly inside the block gives nullopt.
class api_block {
  public:
    explicit api_block(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    bool holds(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const;
    std::optional<std::int32_t> i32(std::size_t offset) const;
    std::optional<std::uint16_t> u16(std::size_t offset) const;
    std::optional<double> f64(std::size_t offset) const;
    /// A 256-byte name field; its text ends at the first zero or after 255 bytes. When the field runs
    /// past the block, the block's end must hold a zero inside it.
    std::optional<std::string> name(std::size_t offset) const;
    /// A zero-terminated text at offset whose zero lies inside the block.
    std::optional<std::string> text(std::size_t offset) const;

  private:
    std::span<const std::uint8_t> bytes_;
};

/// Two optional texts after their flags: the first is present when its flag is non-zero; the second,
/// when its flag is non-zero, follows the first's zero (or starts at the texts' offset).
struct api_two_texts {
    std::optional<std::string> first, second;
    bool ok = false; ///< false when a present text does not end inside the block
};
api_two_texts api_read_two_texts(const api_block& block, bool has_first, bool has_second, std::size_t offset);

/// A reply block under construction: values written by offset into a zeroed block.
class api_reply_block {
  public:
    explicit api_reply_block(std::size_t size = 0) : bytes_(size, 0) {}
    void put_u32(std::size_t offset, std::uint32_t v);
    void put_i32(std::size_t offset, std::int32_t v) { put_u32(offset, std::uint32_t(v)); }
    void put_u16(std::size_t offset, std::uint16_t v);
    void put_f64(std::size_t offset, double v);
    /// Three 32-bit coordinates, x first.
    void put_point(std::size_t offset, const std::array<std::int32_t, 3>& p);
    /// Copies at most 255 bytes of the text into the 256-byte field (its last byte stays zero).
    void put_name(std::size_t offset, std::string_view text);
    /// Appends a text and its zero; returns its offset.
    std::size_t append_text(std::string_view text);
    std::size_t size() const { return bytes_.size(); }
    void resize(std::size_t size) { bytes_.resize(size, 0); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

/// The reply of a list of handles: their count, then the handles, a 32-bit word each.
api_reply_block api_handles_reply(std::span<const std::uint32_t> handles);

/// A design coordinate from floating point: truncated toward zero and held inside 32 bits.
std::int32_t api_coord(double value);
