// Reading the keyword texts of palette and material files.
//
// Both files are words separated by white space, with a few keywords whose value is the rest of the
// line (file names may hold blanks) and an assign block read line by line. Lines may end in LF,
// CR LF or a lone CR, as other programs write them. Numbers are read without regard to the locale,
// as the C library's "%f" would in the C locale: a number that does not start where the reader
// stands leaves it there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_lines.hpp"

/// The largest palette or material file read; larger ones are refused as unreadable.
inline constexpr std::int64_t mat_file_size_max = std::int64_t(64) * 1024 * 1024;

/// A cursor over the whole text of one file, a line at a time.
class mat_text_reader {
  public:
    /// NUL bytes read as blanks: no name or number holds one, and the writers could not write it.
    explicit mat_text_reader(std::string text);

    /// The next word, or nullopt at the end of the text.
    std::optional<std::string> word();
    /// The next word without moving past it.
    std::optional<std::string> peek_word();
    /// The rest of the current line with white space cut from both ends; the cursor moves to the
    /// start of the next line.
    std::string rest_of_line();
    /// The next line with white space cut from both ends (blank lines included, as ""), or nullopt
    /// at the end of the text.
    std::optional<std::string> line();
    /// A number after white space; nullopt, the cursor left before it, when none starts there.
    std::optional<double> number();
    std::optional<std::int64_t> whole_number();
    /// Text between double quotes after white space; nullopt when no quote opens there. A quote
    /// that its line does not close goes on over the following lines (joined by LF) and, unclosed,
    /// takes the rest of the text.
    std::optional<std::string> quoted();
    /// Passes over white space; true when the text ends there.
    bool at_end();

  private:
    /// Makes a line current unless one is; false at the end of the text.
    bool open_line();
    void skip_space();
    base::TextReader lines_;
    std::string line_; ///< the current line; pos_ is the next unread character in it
    std::size_t pos_ = 0;
    bool line_open_ = false; ///< line_ has not been finished by rest_of_line
};

/// Reads a whole file for the readers. nullopt when it is no regular file (a FIFO is refused without
/// waiting for a writer), cannot be read, or is larger than mat_file_size_max; `exists` tells whether
/// there was a file at all.
std::optional<std::string> mat_read_file(const std::string& path, bool* exists = nullptr);

/// White space as the readers count it.
inline bool mat_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
/// The text with white space cut from both ends.
std::string_view mat_trim(std::string_view text);
