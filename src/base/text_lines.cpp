#include "base/text_lines.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"

namespace base {

namespace {

constexpr std::size_t file_buffer_size = std::size_t{64} * 1024;

bool is_blank_or_line_end(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

/// The reader's source: a file read through a buffer, or text in memory (then the buffer is the
/// whole text and fd is -1).
struct TextReader::State {
    int fd = -1;
    std::string buffer;              // bytes from buffer_offset on
    std::size_t cursor = 0;          // next unread byte in buffer
    std::uint64_t buffer_offset = 0; // offset of buffer[0] in the source
    std::uint64_t source_size = 0;
    bool failed = false; // a read error ends the text there
    LineEnds ends = LineEnds::lf_or_crlf;
    TextBounds bounds;
    TextRefusals refused;
    std::uint64_t lines_passed = 0; // line ends passed: the number of the line being read, less one

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    bool is_file() const { return fd >= 0; }

    /// Whether the source holds bytes at or beyond the limit; asked of the file when reading gets there.
    bool beyond_limit() {
        if (bounds.max_bytes == UINT64_MAX) return false;
        if (is_file()) {
            struct stat st {};
            if (::fstat(fd, &st) == 0) source_size = static_cast<std::uint64_t>(st.st_size);
        }
        return source_size > bounds.max_bytes;
    }

    /// Makes at least one unread byte available; false at the end of the source or of the bytes that
    /// the bounds allow (which then notes whether more was there).
    bool fill() {
        if (cursor < buffer.size()) return true;
        const std::uint64_t next = buffer_offset + buffer.size();
        if (next >= bounds.max_bytes) {
            if (beyond_limit()) refused.past_limit = true;
            return false;
        }
        if (!is_file() || failed) return false;
        buffer_offset = next;
        buffer.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(file_buffer_size, bounds.max_bytes - next)));
        cursor = 0;
        for (;;) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed = got < 0;
                buffer.clear();
                return false;
            }
            buffer.resize(static_cast<std::size_t>(got));
            return true;
        }
    }

    bool peek(char& c) {
        if (!fill()) return false;
        c = buffer[cursor];
        return true;
    }

    bool is_line_end(char c) const { return c == '\n' || (c == '\r' && ends == LineEnds::cr_lf_or_crlf); }

    /// Passes the line end at the cursor and drops a CR that the line kept before its LF.
    void pass_line_end(std::string& line) {
        const char c = buffer[cursor++];
        char next = 0;
        if (c == '\r' && peek(next) && next == '\n') ++cursor;
        if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
        ++lines_passed;
    }

    /// Passes the rest of the line at the cursor and its line end; false when the source or the
    /// bytes allowed end first.
    bool pass_rest_of_line() {
        std::string none;
        while (fill()) {
            while (cursor < buffer.size() && !is_line_end(buffer[cursor]))
                ++cursor;
            if (cursor < buffer.size()) {
                pass_line_end(none);
                return true;
            }
        }
        return false;
    }

    void refuse_long_line(std::uint64_t number) {
        if (refused.long_lines++ == 0) refused.first_long_line = number;
    }

    // A bounded reader takes each line whole (at most line_chars characters) before handing out its
    // pieces, so that an over-long line is known before any of it is.
    std::string pending;         // the rest of the line being handed out in pieces
    bool pending_active = false; // whether the pieces of a line are being handed out

    /// The next whole line within the bounds; nullopt at the end.
    std::optional<std::string> bounded_line() {
        for (;;) {
            if (!fill()) return std::nullopt;
            const std::uint64_t number = lines_passed + 1;
            std::string line;
            bool ended = false;
            // One character more than the bound, and room for the CR of a CR LF besides.
            const std::size_t enough = bounds.line_chars + 2;
            while (!ended && line.size() < enough && fill()) {
                const std::size_t start = cursor;
                const std::size_t room = enough - line.size();
                std::size_t end = start;
                while (end < buffer.size() && !is_line_end(buffer[end]) && end - start < room)
                    ++end;
                line.append(buffer, start, end - start);
                cursor = end;
                if (end < buffer.size() && is_line_end(buffer[end])) {
                    pass_line_end(line);
                    ended = true;
                }
            }
            if (!ended && refused.past_limit) return std::nullopt; // cut by the limit: with the rest
            if (line.size() <= bounds.line_chars) return line;     // whole, or the last line
            // Refused whole; a line that the byte limit cuts goes with the rest of the file instead.
            const bool passed = ended || pass_rest_of_line();
            if (passed || !refused.past_limit) refuse_long_line(number);
            if (!passed) return std::nullopt;
        }
    }

    std::optional<std::string> bounded_piece(std::size_t max_chars) {
        if (!pending_active) {
            std::optional<std::string> line = bounded_line();
            if (!line) return std::nullopt;
            if (line->size() <= max_chars) return line;
            pending = std::move(*line);
            pending_active = true;
        }
        std::string piece = pending.substr(0, max_chars);
        pending.erase(0, piece.size());
        if (pending.empty()) pending_active = false;
        return piece;
    }
};

TextReader::TextReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;
TextReader::~TextReader() = default;

std::optional<TextReader> TextReader::open(const std::string& path, LineEnds ends) {
    return from_file(RegularFile::open(path), ends);
}

std::optional<TextReader> TextReader::from_file(RegularFile file, LineEnds ends) {
    if (!file.is_open()) return std::nullopt;
    auto state = std::make_unique<State>();
    state->source_size = file.size();
    state->fd = file.release();
    state->ends = ends;
    return TextReader(std::move(state));
}

TextReader TextReader::from_text(std::string text, LineEnds ends) {
    auto state = std::make_unique<State>();
    state->ends = ends;
    state->source_size = text.size();
    state->buffer = std::move(text);
    return TextReader(std::move(state));
}

std::optional<std::string> TextReader::read_line(std::size_t max_chars) {
    State& s = *state_;
    if (max_chars == 0) max_chars = 1;
    if (s.bounds.line_chars != SIZE_MAX) return s.bounded_piece(max_chars);
    if (!s.fill()) return std::nullopt;
    std::string line;
    for (;;) {
        if (!s.fill()) {
            // The last line without a line end, unless the byte limit cut it.
            if (s.refused.past_limit) return std::nullopt;
            return line;
        }
        std::size_t start = s.cursor;
        std::size_t end = start;
        std::size_t room = max_chars - line.size();
        while (end < s.buffer.size() && !s.is_line_end(s.buffer[end]) && end - start < room)
            ++end;
        line.append(s.buffer, start, end - start);
        s.cursor = end;
        if (end < s.buffer.size() && s.is_line_end(s.buffer[end])) {
            s.pass_line_end(line);
            return line;
        }
        if (line.size() >= max_chars) {
            // A piece ends here; a line end right after it belongs to this piece.
            char c = 0;
            if (s.peek(c) && s.is_line_end(c))
                s.pass_line_end(line);
            else if (s.refused.past_limit)
                return std::nullopt;
            return line;
        }
    }
}

void TextReader::set_bounds(const TextBounds& bounds) {
    State& s = *state_;
    s.bounds = bounds;
    if (!s.is_file() && s.buffer.size() > bounds.max_bytes) {
        s.buffer.resize(static_cast<std::size_t>(bounds.max_bytes));
        s.cursor = std::min(s.cursor, s.buffer.size());
    }
}

const TextRefusals& TextReader::refusals() const {
    return state_->refused;
}

std::uint64_t TextReader::tell() const {
    return state_->buffer_offset + state_->cursor;
}

bool TextReader::seek(std::uint64_t offset) {
    State& s = *state_;
    if (offset > s.bounds.max_bytes) return false;
    s.pending.clear();
    s.pending_active = false;
    if (!s.is_file()) {
        if (offset > s.buffer.size()) return false;
        s.cursor = static_cast<std::size_t>(offset);
        return true;
    }
    // The file may have grown since it was opened; ask it again.
    struct stat st {};
    if (::fstat(s.fd, &st) == 0) s.source_size = static_cast<std::uint64_t>(st.st_size);
    if (offset > s.source_size) return false;
    if (offset >= s.buffer_offset && offset <= s.buffer_offset + s.buffer.size()) {
        s.cursor = static_cast<std::size_t>(offset - s.buffer_offset);
        return true;
    }
    if (::lseek(s.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    s.buffer.clear();
    s.cursor = 0;
    s.buffer_offset = offset;
    s.failed = false;
    return true;
}

bool TextReader::at_end() const {
    return !state_->fill();
}

std::string refusal_text(std::string_view what, const std::string& path, const TextRefusals& refused,
                         const TextBounds& bounds) {
    std::string text;
    if (refused.long_lines == 1)
        text += format("The %s %s: line %llu is longer than %zu characters and is not read.\n", what, path,
                       static_cast<unsigned long long>(refused.first_long_line), bounds.line_chars);
    else if (refused.long_lines > 1)
        text += format("The %s %s: %llu lines, the first of them line %llu, are longer than %zu characters "
                       "and are not read.\n",
                       what, path, static_cast<unsigned long long>(refused.long_lines),
                       static_cast<unsigned long long>(refused.first_long_line), bounds.line_chars);
    if (refused.past_limit)
        text += format("The %s %s is longer than %llu bytes; what follows is not read.\n", what, path,
                       static_cast<unsigned long long>(bounds.max_bytes));
    return text;
}

std::string_view trim_blanks(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_blank_or_line_end(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && is_blank_or_line_end(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string_view trim_trailing_blanks(std::string_view text) {
    std::size_t last = text.size();
    while (last > 0 && is_blank_or_line_end(text[last - 1]))
        --last;
    return text.substr(0, last);
}

std::optional<std::string> read_text_line_with_indent(TextReader& reader) {
    while (auto line = reader.read_line(text_line_piece)) {
        std::string_view kept = trim_trailing_blanks(*line);
        if (trim_blanks(kept).empty()) continue;
        return std::string(kept);
    }
    return std::nullopt;
}

std::optional<std::string> read_text_line(TextReader& reader) {
    auto line = read_text_line_with_indent(reader);
    if (!line) return std::nullopt;
    return std::string(trim_blanks(*line));
}

} // namespace base
