#include "base/text_lines.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    bool is_file() const { return fd >= 0; }

    /// Makes at least one unread byte available; false at the end of the source.
    bool fill() {
        if (cursor < buffer.size()) return true;
        if (!is_file() || failed) return false;
        buffer_offset += buffer.size();
        buffer.resize(file_buffer_size);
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
    }
};

TextReader::TextReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;
TextReader::~TextReader() = default;

std::optional<TextReader> TextReader::open(const std::string& path, LineEnds ends) {
    // Non-blocking, so that naming a FIFO cannot hang the open; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    auto state = std::make_unique<State>();
    state->fd = fd;
    state->ends = ends;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    state->source_size = static_cast<std::uint64_t>(st.st_size);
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
    if (!s.fill()) return std::nullopt;
    if (max_chars == 0) max_chars = 1;
    std::string line;
    for (;;) {
        if (!s.fill()) return line; // last line without a line end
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
            if (s.peek(c) && s.is_line_end(c)) s.pass_line_end(line);
            return line;
        }
    }
}

std::uint64_t TextReader::tell() const {
    return state_->buffer_offset + state_->cursor;
}

bool TextReader::seek(std::uint64_t offset) {
    State& s = *state_;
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
