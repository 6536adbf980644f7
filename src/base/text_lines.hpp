// Reading text files line by line.
//
// Readers accept LF and CR LF; a reader may take a lone CR as a line end as well (the material
// files, which other programs write with any of the three). TextReader reads a file through a
// buffer and knows the byte offset of every line, so readers that seek back to a line (tag files)
// can do so. read_text_line is the trimmed, blank-skipping reader that the settings, view and
// display-set files share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// The longest line that read_text_line hands on in one piece; a longer line comes in pieces.
inline constexpr std::size_t text_line_piece = 2047;

/// The line ends a reader takes: LF and CR LF, a lone CR staying inside its line, or all three.
enum class LineEnds { lf_or_crlf, cr_lf_or_crlf };

/// A buffered reader of a file or of text in memory.
class TextReader {
  public:
    /// Opens a regular file for reading; nullopt when it cannot be opened.
    static std::optional<TextReader> open(const std::string& path, LineEnds ends = LineEnds::lf_or_crlf);
    /// Reads from text held in memory (embedded resources, tests).
    static TextReader from_text(std::string text, LineEnds ends = LineEnds::lf_or_crlf);

    TextReader(TextReader&&) noexcept;
    TextReader& operator=(TextReader&&) noexcept;
    ~TextReader();

    /// The next line without its line end (LF or CR LF, and a lone CR when the reader takes it), at most
    /// max_chars characters (0 counts as 1); a longer line is returned in pieces, and a line end
    /// that directly follows a full piece ends that piece. nullopt at the end of the text; a read
    /// error ends the text where it happens.
    std::optional<std::string> read_line(std::size_t max_chars = SIZE_MAX);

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

/// Cuts blanks, tabs, CR and LF from both ends.
std::string_view trim_blanks(std::string_view text);

/// Cuts blanks, tabs, CR and LF from the end only (lines that are "taken whole").
std::string_view trim_trailing_blanks(std::string_view text);

} // namespace base
