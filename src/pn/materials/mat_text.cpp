/*
 * Splits a file's text into words, numbers, quoted texts and trimmed lines through one cursor,
 * held as the current line, a position in it and a flag telling whether that line is still open.
 * The reading methods share this state, so word reads and line reads can be mixed freely.
 */
#include "pn/materials/mat_text.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include "base/bytes.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"

std::string_view mat_trim(std::string_view text) {
    while (!text.empty() && mat_is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && mat_is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

std::string without_nul_bytes(std::string text) {
    // Each NUL becomes one blank, so it separates words instead of ending up inside one.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

} // namespace

mat_text_reader::mat_text_reader(std::string text)
    : lines_(base::TextReader::from_text(without_nul_bytes(std::move(text)), base::LineEnds::cr_lf_or_crlf)) {
}

bool mat_text_reader::open_line() {
    // An open line is kept even when the position has reached its end. After the last word of a
    // line, rest_of_line therefore gives "" and does not take the following line.
    if (line_open_) return true;
    auto next = lines_.read_line();
    if (!next) return false;
    line_ = std::move(*next);
    pos_ = 0;
    line_open_ = true;
    return true;
}

void mat_text_reader::skip_space() {
    while (open_line()) {
        while (pos_ < line_.size() && mat_is_space(line_[pos_]))
            ++pos_;
        if (pos_ < line_.size()) return;
        // Only blanks were left, so the line is given up and the loop fetches the next one.
        line_open_ = false;
    }
}

bool mat_text_reader::at_end() {
    skip_space();
    return !line_open_;
}

std::optional<std::string> mat_text_reader::word() {
    if (at_end()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !mat_is_space(line_[pos_]))
        ++pos_;
    return line_.substr(start, pos_ - start);
}

std::optional<std::string> mat_text_reader::peek_word() {
    if (at_end()) return std::nullopt;
    std::size_t end = pos_;
    while (end < line_.size() && !mat_is_space(line_[end]))
        ++end;
    return line_.substr(pos_, end - pos_);
}

std::string mat_text_reader::rest_of_line() {
    if (!open_line()) return std::string();
    line_open_ = false;
    return std::string(mat_trim(std::string_view(line_).substr(pos_)));
}

std::optional<std::string> mat_text_reader::line() {
    // Tells the end of the text apart from a blank line, which rest_of_line alone would both
    // return as "".
    if (!open_line()) return std::nullopt;
    return rest_of_line();
}

std::optional<double> mat_text_reader::number() {
    if (at_end()) return std::nullopt;
    std::size_t used = 0;
    auto v = base::parse_double_prefix(std::string_view(line_).substr(pos_), &used);
    if (!v) return std::nullopt;
    // The position moves only on success, so the caller can still read the same characters as a
    // word.
    pos_ += used;
    return v;
}

std::optional<std::int64_t> mat_text_reader::whole_number() {
    if (at_end()) return std::nullopt;
    std::size_t used = 0;
    auto v = base::parse_int_prefix(std::string_view(line_).substr(pos_), &used);
    if (!v) return std::nullopt;
    pos_ += used;
    return v;
}

std::optional<std::string> mat_text_reader::quoted() {
    if (at_end() || line_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string text;
    for (;;) {
        const std::size_t close = line_.find('"', pos_);
        if (close != std::string::npos) {
            text.append(line_, pos_, close - pos_);
            pos_ = close + 1;
            return text;
        }
        text.append(line_, pos_);
        line_open_ = false;
        // The text ended inside the quote: what was gathered so far is the result.
        if (!open_line()) return text;
        text += '\n';
    }
}

std::optional<std::string> mat_read_file(const std::string& path, bool* exists) {
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0;
    // Set before reading, so a file that exists but is refused still reports true.
    if (exists) *exists = there;
    if (!there) return std::nullopt;
    try {
        // Only a regular file is read, and opening one never waits (a FIFO is refused).
        const std::vector<std::uint8_t> bytes = base::read_file(path, mat_file_size_max);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::runtime_error& e) {
        // There, but not to be read (a FIFO, a device, too large): the caller's message says what the
        // file was for, this line why it was not read.
        base::print_status("%s\n", e.what());
        return std::nullopt;
    }
}
