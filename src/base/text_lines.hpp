// Reading text files line by line.
//
// Readers accept LF and CR LF; a reader may take a lone CR as a line end as well (the material
// files, which other programs write with any of the three). TextReader reads a file through a
// buffer and knows the byte offset of every line, so readers that seek back to a line (tag files)
// can do so. read_text_line is the trimmed, blank-skipping reader that the settings, view and
// display-set files share.
//
// Files that users keep and edit are read within bounds: a reader may refuse lines longer than it
// asks for, whole, where it would otherwise take them in pieces, and may stop at a number of bytes.
// It then tells what it refused, so that the caller can say so and keep none of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/regular_file.hpp"

namespace base {

/// The longest line that read_text_line hands on in one piece; a longer line comes in pieces.
inline constexpr std::size_t text_line_piece = 2047;

/// The line ends a reader takes: LF and CR LF, a lone CR staying inside its line, or all three.
enum class LineEnds { lf_or_crlf, cr_lf_or_crlf };

/// How far a reader of a user's file goes: over-long lines refused whole, and a limit in bytes.
struct TextBounds {
    /// A line longer than this many characters is passed over whole; a shorter one that is longer
    /// than read_line's max_chars still comes in pieces.
    std::size_t line_chars = SIZE_MAX;
    /// No byte at or beyond this offset is read; a line that the limit cuts is refused with the rest.
    std::uint64_t max_bytes = UINT64_MAX;
};

/// What a bounded reader has refused so far.
struct TextRefusals {
    std::uint64_t long_lines = 0;      ///< lines passed over for their length
    std::uint64_t first_long_line = 0; ///< the number of the first of them, counting from 1
    bool past_limit = false;           ///< the source holds more than the byte limit: the rest is unread
    bool any() const { return long_lines > 0 || past_limit; }
};

/// A buffered reader of a file or of text in memory.
class TextReader {
  public:
    /// Opens a regular file for reading; nullopt when it cannot be opened.
    static std::optional<TextReader> open(const std::string& path, LineEnds ends = LineEnds::lf_or_crlf);
    /// Reads the file opened by RegularFile::open; nullopt when it is not open.
    static std::optional<TextReader> from_file(RegularFile file, LineEnds ends = LineEnds::lf_or_crlf);
    /// Reads from text held in memory (embedded resources, tests).
    static TextReader from_text(std::string text, LineEnds ends = LineEnds::lf_or_crlf);

    TextReader(TextReader&&) noexcept;
    TextReader& operator=(TextReader&&) noexcept;
    ~TextReader();

    /// The next line without its line end (LF or CR LF, and a lone CR when the reader takes it), at most
    /// max_chars characters (0 counts as 1); a longer line is returned in pieces, and a line end
    /// that directly follows a full piece ends that piece. A line longer than the bounds' line_chars
    /// is passed over whole and the next line returned. nullopt at the end of the text or of the
    /// bytes the bounds allow; a read error ends the text where it happens. While the pieces of a
    /// bounded line are being handed out, tell() gives the offset after that line.
    std::optional<std::string> read_line(std::size_t max_chars = SIZE_MAX);

    /// Sets the bounds that the reads from here on keep to.
    void set_bounds(const TextBounds& bounds);
    /// What the reads refused so far.
    const TextRefusals& refusals() const;

    /// Byte offset of the next unread character.
    std::uint64_t tell() const;
    /// Moves to a byte offset; false if it is beyond the end.
    bool seek(std::uint64_t offset);
    bool at_end() const;

  private:
    struct State;
    explicit TextReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The next line that is not blank after cutting blanks, tabs, CR and LF from both ends, trimmed at
/// both ends. A line longer than text_line_piece characters is read in pieces, each taken as a line.
/// nullopt at the end of the file.
std::optional<std::string> read_text_line(TextReader& reader);

/// As read_text_line, but the line keeps its leading blanks and tabs (trailing ones are still cut):
/// the form in which the settings reader keeps lines it does not know.
std::optional<std::string> read_text_line_with_indent(TextReader& reader);

/// The lines in which a reader of the named file (`what` as "settings file") says what it refused:
/// over-long lines and the bytes past its limit; "" when nothing was.
std::string refusal_text(std::string_view what, const std::string& path, const TextRefusals& refused,
                         const TextBounds& bounds);

/// Cuts blanks, tabs, CR and LF from both ends.
std::string_view trim_blanks(std::string_view text);

/// Cuts blanks, tabs, CR and LF from the end only (lines that are "taken whole").
std::string_view trim_trailing_blanks(std::string_view text);

} // namespace base
