// Message boxes, the resource root, named files and read streams over embedded resources and files.
//
// Fonts, symbol files, stroke fonts, the message catalogue and the seed design file are read through
// Open_stream, so each can be built into the program and still be replaced by a file on disk. A
// stream handle is an index: 0 none, 1 to 25 resource streams, higher numbers file streams.
// GUI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"

namespace winsys {

using StreamHandle = int;
inline constexpr int resource_stream_slots = 25;
inline constexpr std::size_t stream_base_name_limit = 14;
inline constexpr std::size_t text_buffer_limit = 1023;

// ---- message boxes --------------------------------------------------------------------------
/// Kind 1 "FATAL", 2 "WARNING", anything else "NOTE"; 0.
int Show_message_box(int screen, std::string_view text, int kind);
/// The text in a "NOTE" box.
void Show_note(std::string_view text);
/// Formats printf-style (at most 1023 characters shown) into a "NOTE" box; the characters formatted.
template <typename... Args> int Note_printf(std::string_view fmt, const Args&... args) {
    std::string text = base::format(fmt, args...);
    int n = static_cast<int>(text.size());
    if (text.size() > text_buffer_limit) text.resize(text_buffer_limit);
    Show_note(text);
    return n;
}
/// One beep; four for a count above 1.
void Ring_bell(int count);

// ---- resource root ----------------------------------------------------------------------------
/// Whether directory + "/fonts" exists; when it does it becomes the root candidate.
int try_resource_root(std::string_view directory);
/// Tries $RAYLUME, "c:/raylum" (as the path resolver finds it) and the program's directory; the
/// root is the first one's "fonts/" with a trailing '/', or empty.
void find_resource_root(std::string_view program_directory);
const std::string& resource_root();
void set_resource_root(std::string root);

// ---- names and streams -----------------------------------------------------------------------------
/// The short form of a file name: base at most 29 characters with dots as '_', cut to 8 letters and
/// digits when longer; extension at most 3 characters.
std::string Squeeze_8_3_name(std::string_view name);
/// The embedded resource of that (upper-cased) name; 0 when none or all 25 slots are in use (then
/// the note "Used up MAXRESOPEN at 25").
StreamHandle Open_resource_stream(std::string_view name);
/// Looks in order for the resource of the base name (first 14 characters), the squeezed base name
/// beside the path, the squeezed name in the resource root, and the path itself; each disk name is
/// tried as it stands and then ignoring case. mode is a C open mode ("rb"). 0 when all fail.
StreamHandle Open_stream(std::string_view path, std::string_view mode);
/// The next byte, or -1 at the end or for a bad handle.
int Stream_getc(StreamHandle handle);
/// Reads up to size x count bytes. Files give whole items, resources the bytes copied (callers
/// use size 1, where both agree). 0 for a bad handle.
std::size_t Stream_read(std::span<std::uint8_t> buffer, std::size_t size, std::size_t count,
                        StreamHandle handle);
/// Files: origins 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END. Resources: origin 0 and an offset within
/// the resource only. 0 or -1.
int Stream_seek(StreamHandle handle, std::int64_t offset, int origin);
int Stream_close(StreamHandle handle);
/// Reads a whole stream (from its position); stops after max_bytes.
std::vector<std::uint8_t> Stream_read_all(StreamHandle handle, std::size_t max_bytes);

// ---- files and buffers ----------------------------------------------------------------------------
/// Renames existing to the new name, replacing a file of that name; 0, or 1 on failure.
int Replace_file(const std::string& existing, const std::string& new_name);
/// A buffer of at least size bytes kept between calls (1536, or size + 256 above 1536).
std::span<std::uint8_t> scratch_line_buffer(std::size_t size);

/// Closes every stream and clears the root (tests).
void reset_streams();

} // namespace winsys
