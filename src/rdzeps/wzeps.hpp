// The design-file writer: appends elements to a design file, or creates one as a copy of a seed.
//
// An open file stands on its end-of-design word: each element writer writes from there, so the
// mark is overwritten by the next element and written again by wzeps_close. The elements are those
// the loader reads: 16-bit words low byte first, 32-bit values high word first, offset-binary
// ranges, D-float doubles and quaternion orientations. Every write is checked; the first failure is
// reported once and makes wzeps_close answer false, so a half-written master is never taken as good.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/vec.hpp"

/// Element types and header words the writer produces.
namespace wzeps_type {
inline constexpr int line = 3;
inline constexpr int line_string = 4;
inline constexpr int shape = 6;
inline constexpr int complex_string = 12;
inline constexpr int complex_shape = 14;
inline constexpr int ellipse = 15;
inline constexpr int arc = 16;
} // namespace wzeps_type

inline constexpr std::uint16_t wzeps_end_of_design = 0xFFFF;
/// The complex bit of the level byte: set on every member of a complex element.
inline constexpr std::uint8_t wzeps_complex_bit = 0x80;
/// The design-file header element is the first 1536 bytes of every design file.
inline constexpr std::size_t wzeps_header_bytes = 1536;
/// Vertices per piece of a long chain: each member after the first starts at the last one's end.
inline constexpr int wzeps_chain_piece = 101;
/// Characters of a file specification and of a logical name kept in an attachment.
inline constexpr std::size_t wzeps_file_spec_chars = 66;
inline constexpr std::size_t wzeps_logical_name_chars = 22;

/// An open design file, positioned on its end-of-design word.
struct wzeps_file {
    std::string path;
    std::FILE* stream = nullptr;
    bool failed = false; ///< a write failed (reported once)

    wzeps_file() = default;
    wzeps_file(const wzeps_file&) = delete;
    wzeps_file& operator=(const wzeps_file&) = delete;
    ~wzeps_file();
};
using wzeps_handle = std::unique_ptr<wzeps_file>;

/// Where the writer's notes go (message boxes in the program); unset: the status output.
struct wzeps_hooks {
    std::function<void(const std::string& text)> note;
};
void wzeps_set_hooks(wzeps_hooks hooks);
/// Shows a note through the hooks.
void wzeps_note(const std::string& text);

/// A view of the design-file header as stored (118 bytes) and in memory.
struct wzeps_view_record {
    std::uint16_t flags = 0; ///< bit 7: the view is displayed
    std::array<std::uint8_t, 8> levels{};
    base::Vec3 origin;
    base::Vec3 delta;
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double conversion = 1;
    double active_depth = 0;
    bool current = false; ///< filled by wzeps_read_view: the view is one of the two the header names
    int screen = 1;       ///< filled by wzeps_read_view: 1 for views 1 to 4, 2 for views 5 to 8
};
inline constexpr std::uint16_t wzeps_view_displayed = 0x0080;

/// Opens path for appending; when it does not exist, creates it as a copy of the seed (the file at
/// seed_path, else the embedded resource named by its base name). Null after a note: open failure,
/// no seed, or a file or seed that ends inside its element list.
wzeps_handle wzeps_open(const std::string& path, const std::optional<std::string>& seed_path);

/// Writes the end-of-design word and closes the file. False when any write failed.
bool wzeps_close(wzeps_handle file);

/// A colour table of 256 colours 0xRRGGBB; colour 255 is stored first.
void wzeps_colour_table(wzeps_file& file, std::span<const std::uint32_t, 256> colours);

/// A reference attachment: the file specification (its length kept, its first 66 characters
/// stored), the logical name, the origin in the attached file, the origin in the master and the
/// matrix (row by row) that maps the one to the other. Every level of every view is on.
void wzeps_attachment(wzeps_file& file, const std::string& file_spec, const std::string& logical_name,
                      const base::Vec3& attached_origin, const base::Vec3& master_origin,
                      const base::Mat3& matrix);
void wzeps_attachment_identity(wzeps_file& file, const std::string& file_spec,
                               const std::string& logical_name);

/// One line (type 3), line string (4) or shape (6) of vertices in design units; a line string of two
/// vertices is written as a line. A shape's vertices include the closing repeat of the first.
/// level_byte: the level (bits 0-5) and the complex bit for members.
void write_string(wzeps_file& file, int type, std::span<const base::Vec3> vertices, std::uint8_t level_byte,
                  std::uint16_t symbology);

/// A line string (4) or shape (6) of any length: a complex string or complex shape of pieces of
/// at most 101 vertices when it does not fit one element. A shape's vertices exclude the closing one.
void wzeps_write_chain(wzeps_file& file, int type, std::span<const base::Vec3> vertices,
                       std::uint8_t level_byte, std::uint16_t symbology);

/// An ellipse when the sweep is a full turn (within a unit of arc length), else an arc. Angles in
/// radians; the axes need not be unit vectors.
void wzeps_write_arc(wzeps_file& file, std::uint8_t level_byte, std::uint16_t symbology,
                     const base::Vec3& centre, const base::Vec3& first_axis, const base::Vec3& second_axis,
                     double first_radius, double second_radius, double start, double sweep);

/// Views 1 to 8 of the design-file header. Writing returns to the previous position; reading
/// answers false when the view is off or the number is out of range.
void wzeps_write_view(wzeps_file& file, int view_number, const wzeps_view_record& view);
bool wzeps_read_view(wzeps_file& file, int view_number, wzeps_view_record& view);

/// A saved-view element with its 6-character name and 27-character description.
void wzeps_write_saved_view(wzeps_file& file, const std::string& name, const std::string& description,
                            const wzeps_view_record& view);

/// Writes a placeholder line that reads as the end of the file; returns its byte position, where
/// wzeps_patch_word can later put the real header word.
std::int64_t wzeps_reserve_element(wzeps_file& file);
void wzeps_patch_word(wzeps_file& file, std::int64_t position, std::uint16_t word);
/// Overwrites bytes at a position and returns to the previous position.
void wzeps_patch_bytes(wzeps_file& file, std::int64_t position, std::span<const std::uint8_t> bytes);

/// Counts of the elements written since the start (or the last reset), one per kind.
struct wzeps_counts {
    int lines = 0, line_strings = 0, shapes = 0, arcs = 0, ellipses = 0, complex_strings = 0,
        complex_shapes = 0;
};
const wzeps_counts& wzeps_element_counts();
void wzeps_reset_counts();
/// Shows the seven counts as notes.
void wzeps_print_counts();

// ---- Encodings, shared with the tests and the master generation ------------------------------------

/// A design-unit coordinate as stored: truncated toward zero, saturated to the 32-bit range.
std::int32_t wzeps_coordinate(double v);
/// An angle in radians as stored: 1/100 arc-second counts in sign-magnitude form.
std::uint32_t wzeps_angle(double radians);
/// The orientation quaternion (w, x, y, z, scaled by 2147483647) of two axis directions.
std::array<std::int32_t, 4> wzeps_quaternion(const base::Vec3& first_axis, const base::Vec3& second_axis);
/// n characters (n a multiple of 3) in Radix-50, three to a word.
std::vector<std::uint16_t> wzeps_rad50(const std::string& text, std::size_t n);
