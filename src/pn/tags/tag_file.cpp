// The standard library's regular-expression compiler, inlined at low optimisation, makes GCC warn
// that a std::function inside its state may be used uninitialised; it is not, and the warning would
// stop the sanitizer build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "pn/tags/tag_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/format.hpp"

namespace {

constexpr int end_of_file = -1;
/// Longest content of a simple block (a point, a number) that is looked at.
constexpr std::size_t simple_block_max = 512;

// ---- Reading characters -------------------------------------------------------------------------

/// Characters of the file with CR LF read as one line feed, and a position for every character.
struct char_source {
    std::FILE* f = nullptr;
    int la = end_of_file - 1; ///< no lookahead
    std::int64_t la_pos = 0;
    bool ended = false;      ///< the end of the file has been met
    bool ran_to_end = false; ///< a block without a keyword was still open at the end

    static constexpr int none = end_of_file - 1;

    int raw() {
        const int c = std::getc(f);
        if (c == EOF) ended = true;
        if (c != '\r') return c;
        const int d = std::getc(f);
        if (d == '\n') return '\n';
        if (d != EOF) std::ungetc(d, f);
        return '\r';
    }
    std::int64_t tell() const { return la != none ? la_pos : std::int64_t(std::ftell(f)); }
    int peek() {
        if (la == none) {
            la_pos = std::ftell(f);
            la = raw();
        }
        return la;
    }
    int get() {
        const int c = peek();
        la = none;
        return c;
    }
    void seek(std::int64_t pos) {
        la = none;
        ended = false;
        std::clearerr(f);
        std::fseek(f, long(pos), SEEK_SET);
    }
};

bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void skip_blanks(char_source& in) {
    while (is_blank(in.peek()))
        in.get();
}

/// Skips to the '}' that closes a block whose '{' was read (nested blocks included) or the end; false
/// at the end.
bool skip_block(char_source& in) {
    int depth = 1;
    for (int c = in.get(); c != end_of_file; c = in.get()) {
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) return true;
    }
    return false;
}

/// The block content up to its closing '}' (nested blocks skipped whole); at most simple_block_max
/// characters are kept.
std::string block_content(char_source& in) {
    std::string text;
    int depth = 1;
    for (int c = in.get(); c != end_of_file; c = in.get()) {
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) break;
        if (depth == 1 && text.size() < simple_block_max) text.push_back(char(c));
    }
    return text;
}

enum class keyword_result { found, block_end, file_end };

/// The next keyword and its '{'; blocks without a keyword and stray characters are passed over.
keyword_result next_keyword(char_source& in, std::string& keyword) {
    for (;;) {
        skip_blanks(in);
        const int c = in.peek();
        if (c == end_of_file) return keyword_result::file_end;
        if (c == '}') {
            in.get();
            return keyword_result::block_end;
        }
        if (c == '{') {
            in.get();
            if (!skip_block(in)) in.ran_to_end = true;
            continue;
        }
        if (!is_letter(c)) {
            in.get();
            continue;
        }
        keyword.clear();
        while (is_letter(in.peek()) || std::isdigit(in.peek()) || in.peek() == '_') {
            const int k = in.get();
            if (keyword.size() < std::size_t(tag_keyword_max)) keyword.push_back(char(k));
        }
        skip_blanks(in);
        if (in.peek() == '{') {
            in.get();
            return keyword_result::found;
        }
        // A word without a block is no keyword; reading goes on after it.
    }
}

// ---- Numbers ------------------------------------------------------------------------------------

/// Reads up to numbers.size() numbers from the text, separated by blanks; the count read.
int scan_numbers(std::string_view text, std::span<double> numbers) {
    int n = 0;
    std::size_t i = 0;
    while (n < int(numbers.size())) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        if (i >= text.size()) break;
        const char* first = text.data() + i;
        if (*first == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), numbers[std::size_t(n)]);
        if (ec != std::errc() || !std::isfinite(numbers[std::size_t(n)])) break;
        i = std::size_t(ptr - text.data());
        ++n;
    }
    return n;
}

/// A whole number that a "%d" would accept as an int.
std::optional<int> as_int(double v) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::nullopt;
    return int(std::trunc(v));
}

/// Absolute design coordinates are 32-bit.
bool is_coordinate(double v) {
    return v >= -2147483648.0 && v <= 2147483647.0;
}
bool are_coordinates(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), is_coordinate);
}

std::optional<std::uint32_t> scan_hex(std::string_view text, std::size_t& i) {
    while (i < text.size() && is_blank(text[i]))
        ++i;
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, 16);
    if (ec != std::errc()) return std::nullopt;
    i = std::size_t(ptr - text.data());
    return v;
}

/// A token up to a blank or a brace.
std::string read_token(char_source& in) {
    skip_blanks(in);
    std::string token;
    while (in.peek() != end_of_file && !is_blank(in.peek()) && in.peek() != '{' && in.peek() != '}' &&
           token.size() < 64)
        token.push_back(char(in.get()));
    return token;
}

bool parse_double(const std::string& token, double& v) {
    if (token.empty()) return false;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), v);
    return ec == std::errc() && ptr == token.data() + token.size() && std::isfinite(v);
}

// ---- The reader ---------------------------------------------------------------------------------

struct reader_view {
    tag_settings& state;
    std::vector<tag_writer::file_slot>& files;
    int& current_file;
    const base::Vec3& origin;
};

/// A point of three design coordinates; ok only when all three are there and inside the range.
base::Vec3 read_point(const std::string& content, const base::Vec3& origin, bool& ok) {
    std::array<double, 3> v{};
    ok = scan_numbers(content, v) == 3 && are_coordinates(v);
    return base::Vec3{v[0], v[1], v[2]} - origin;
}

void read_file_block(char_source& in, reader_view r) {
    std::string number_text;
    skip_blanks(in);
    while (std::isdigit(in.peek()) || in.peek() == '-' || in.peek() == '+')
        number_text.push_back(char(in.get()));
    double v = -1;
    const int n = parse_double(number_text, v) ? as_int(v).value_or(-1) : -1;
    std::optional<std::string> name;
    std::string keyword;
    for (;;) {
        const keyword_result k = next_keyword(in, keyword);
        if (k != keyword_result::found) break;
        if (keyword == "n" && !name) {
            // The whole name up to its closing brace.
            std::string text;
            for (int c = in.get(); c != end_of_file && c != '}'; c = in.get())
                if (text.size() < tag_file_name_max) text.push_back(char(c));
            std::size_t a = 0, b = text.size();
            while (a < b && is_blank(text[a]))
                ++a;
            while (b > a && is_blank(text[b - 1]))
                --b;
            name = text.substr(a, b - a);
        } else {
            skip_block(in);
        }
    }
    if (n < 0 || n > tag_file_number_max) return;
    r.current_file = n;
    if (name) {
        if (std::size_t(n) >= r.files.size()) r.files.resize(std::size_t(n) + 1);
        r.files[std::size_t(n)].name = *name;
    }
}

void read_level_block(const std::string& content, reader_view r) {
    std::array<double, 1> n{};
    std::size_t i = 0;
    while (i < content.size() && is_blank(content[i]))
        ++i;
    std::size_t j = i;
    while (j < content.size() && !is_blank(content[j]))
        ++j;
    if (scan_numbers(content.substr(i, j - i), n) != 1) return;
    const std::optional<std::uint32_t> low = scan_hex(content, j);
    const std::optional<std::uint32_t> high = low ? scan_hex(content, j) : std::nullopt;
    const std::optional<int> f = as_int(n[0]);
    if (!high || !f || *f < 0 || *f >= int(r.files.size())) return;
    r.files[std::size_t(*f)].masks = {*low, *high};
}

enum class text_read { ok, no_length, too_long };

/// The text block after its '{': the length, one line end, that many characters (tabs dropped), and
/// the rest of the block skipped.
text_read read_text_block(char_source& in, std::optional<std::string>& text) {
    skip_blanks(in);
    std::string digits;
    while (std::isdigit(in.peek()) && digits.size() < 12)
        digits.push_back(char(in.get()));
    double v = 0;
    const bool has_length = parse_double(digits, v);
    if (!has_length || v > double(tag_text_max)) {
        skip_block(in);
        return has_length ? text_read::too_long : text_read::no_length;
    }
    const std::int64_t length = std::int64_t(v);
    in.get(); // the line end after the length
    std::string t;
    for (std::int64_t i = 0; i < length; ++i) {
        const int c = in.get();
        if (c == end_of_file) break;
        if (c != '\t') t.push_back(char(c));
    }
    skip_block(in);
    text = std::move(t);
    return text_read::ok;
}

/// A label-key word: written as a signed 16-bit number, read back as the same bits.
std::optional<std::uint16_t> as_key_word(double v) {
    if (!(v >= -32768.0 && v <= 65535.0) || v != std::trunc(v)) return std::nullopt;
    return std::uint16_t(std::int32_t(v) & 0xffff);
}

/// Why a tag's values cannot be taken, or empty: its number must leave a next number, and its size
/// and points must lie inside what the file's fields hold.
std::string out_of_range(const tag_data& tag, std::span<const double> location, bool display_ok) {
    if (tag.number < 1 || tag.number > tag_number_max) return "its number leaves no next number";
    if (!(tag.size >= 0 && tag.size <= tag_size_max)) return "its size is out of range";
    if (!are_coordinates(location)) return "its location lies outside the design range";
    if (!display_ok) return "its display point lies outside the design range";
    return {};
}

bool is_distance(double v) {
    return std::abs(v) <= tag_distance_max;
}

/// Whether the writer may write the tag: only what the reader takes back, settings included.
bool fits_the_file(const tag_data& tag, const base::Vec3& origin) {
    auto absolute = [&](const base::Vec3& p) {
        const base::Vec3 a = p + origin;
        return std::array<double, 3>{a.x, a.y, a.z};
    };
    const tag_settings& v = tag.settings;
    const std::array<double, 3> up{v.up.x, v.up.y, v.up.z};
    if (tag.text && std::int64_t(tag.text->size()) > tag_text_max) return false;
    return out_of_range(tag, absolute(tag.location), are_coordinates(absolute(tag.display))).empty() &&
           are_coordinates(absolute(v.eye)) && are_coordinates(absolute(v.target)) && are_coordinates(up) &&
           is_distance(v.screen_dist) && is_distance(v.near_clip) && is_distance(v.far_clip) &&
           v.view_angle >= 0 && v.view_angle < tag_view_angle_limit;
}

/// Reads a tag block after its '{'. Returns false for a malformed tag; deleted is set from its flag.
/// A live tag whose values are out of range is malformed too, and `refused` says why.
bool read_tag_block(char_source& in, tag_data& tag, bool& deleted, const base::Vec3& origin,
                    std::string* refused = nullptr) {
    std::array<double, 7> first{};
    tag.number = 0;
    for (double& v : first) {
        if (!parse_double(read_token(in), v)) {
            skip_block(in);
            return false;
        }
        // The number first, so that a tag cut short can be named.
        if (&v == &first[0]) tag.number = as_int(v).value_or(0);
    }
    const std::optional<int> number = as_int(first[0]);
    const std::optional<int> flag = as_int(first[2]);
    bool ok = number && flag;
    tag.number = number.value_or(0);
    deleted = flag.value_or(1) != 0;
    tag.size = first[3];
    tag.location = base::Vec3{first[4], first[5], first[6]} - origin;
    tag.display = tag.location;
    tag.key = {};
    tag.text.reset();
    bool display_ok = true, key_ok = true, text_too_long = false;
    std::string keyword;
    for (;;) {
        const keyword_result k = next_keyword(in, keyword);
        if (k != keyword_result::found) break;
        if (keyword == "p") {
            const std::string content = block_content(in);
            std::array<double, 3> p{};
            ok = ok && scan_numbers(content, p) == 3;
            tag.display = read_point(content, origin, display_ok);
        } else if (keyword == "l") {
            std::array<double, 4> key{};
            ok = ok && scan_numbers(block_content(in), key) == 4;
            for (std::size_t i = 0; i < 4; ++i) {
                const std::optional<std::uint16_t> word = as_key_word(key[i]);
                key_ok = key_ok && word;
                tag.key[i] = word.value_or(0);
            }
        } else if (keyword == "text") {
            const text_read r = read_text_block(in, tag.text);
            text_too_long = text_too_long || r == text_read::too_long;
            ok = r == text_read::ok && ok;
        } else {
            skip_block(in);
        }
    }
    if (text_too_long && number && !deleted && refused)
        *refused = base::format("Tag %d in the tag file is refused: its text is longer than %lld characters.",
                                tag.number, static_cast<long long>(tag_text_max));
    if (!ok) return false;
    std::string why = out_of_range(tag, std::span(first).subspan(4), display_ok);
    if (why.empty() && !key_ok) why = "its label key is out of range";
    if (why.empty()) return true;
    if (!deleted && refused)
        *refused = base::format("Tag %d in the tag file is refused: %s.", tag.number, why);
    return false;
}

/// What one top-level block was.
enum class block_kind { tag, other, end };

struct block_read {
    block_kind kind = block_kind::end;
    bool live = false;         ///< a well-formed tag that is not marked deleted
    std::int64_t position = 0; ///< where the block began
    int action_number = -1;    ///< the number of an "action" block
    int tag_number = 0;        ///< the number of a "tag" block, well-formed or not
    bool closed = true;        ///< false: the file ended inside the block
    std::string refused;       ///< why a tag was refused
    /// The number a "tag" block holds, malformed or not, when it is one a tag may have: the number
    /// stays taken even when the block is passed over.
    int holds_number() const {
        return kind != block_kind::end && tag_number >= 1 && tag_number <= tag_number_max ? tag_number : 0;
    }
};

/// A block of one setting ("clip_far", "eye", "level", ...) after its '{'. A value outside what the
/// field holds is not taken: the setting stays as the blocks before it left it.
void read_setting_block(char_source& in, const std::string& keyword, reader_view r) {
    const std::string content = block_content(in);
    std::array<double, 1> one{};
    const bool single = scan_numbers(content, one) == 1;
    const bool distance = single && is_distance(one[0]);
    bool ok = false;
    if (keyword == "clip_far" && distance) {
        r.state.far_clip = one[0];
    } else if (keyword == "clip_near" && distance) {
        r.state.near_clip = one[0];
    } else if (keyword == "perspective" && distance) {
        r.state.screen_dist = one[0];
    } else if (keyword == "persp_angle" && single && one[0] >= 0 && one[0] < tag_view_angle_limit) {
        r.state.view_angle = one[0];
    } else if (keyword == "ortho" && single) {
        r.state.perspective = as_int(one[0]).value_or(1) == 0 ? 1 : 0;
    } else if (keyword == "eye") {
        const base::Vec3 p = read_point(content, r.origin, ok);
        if (ok) r.state.eye = p;
    } else if (keyword == "target") {
        const base::Vec3 p = read_point(content, r.origin, ok);
        if (ok) r.state.target = p;
    } else if (keyword == "up") {
        const base::Vec3 p = read_point(content, {}, ok);
        if (ok) r.state.up = p;
    } else if (keyword == "level") {
        read_level_block(content, r);
    }
}

/// Reads the next top-level block and applies it to the reader's state. A well-formed tag fills tag
/// (with the state) and gives block_kind::tag. A '}' without its block is passed over, so that nothing
/// after it is hidden from the reader or the writer.
block_read read_block(char_source& in, reader_view r, tag_data& tag) {
    block_read b;
    std::string keyword;
    for (;;) {
        skip_blanks(in);
        b.position = in.tell();
        in.ran_to_end = false;
        const keyword_result k = next_keyword(in, keyword);
        if (k == keyword_result::found) break;
        if (k == keyword_result::file_end) {
            // Blanks and words at the end hide nothing; a block without a keyword may.
            b.closed = !in.ran_to_end;
            return b;
        }
    }
    in.ended = false;
    b.kind = block_kind::other;
    if (keyword == "tag") {
        bool deleted = true;
        const bool ok = read_tag_block(in, tag, deleted, r.origin, &b.refused);
        b.tag_number = tag.number;
        b.live = ok && !deleted;
        tag.settings = r.state;
        const bool named = r.current_file >= 0 && r.current_file < int(r.files.size()) &&
                           r.files[std::size_t(r.current_file)].name;
        tag.file_name = named ? *r.files[std::size_t(r.current_file)].name : std::string();
        if (ok) b.kind = block_kind::tag;
    } else if (keyword == "file") {
        read_file_block(in, r);
    } else if (keyword == "action") {
        std::string digits;
        skip_blanks(in);
        while ((std::isdigit(in.peek()) || in.peek() == '-') && digits.size() < 12)
            digits.push_back(char(in.get()));
        double v = 0;
        if (parse_double(digits, v))
            if (const std::optional<int> n = as_int(v)) b.action_number = *n;
        skip_block(in);
    } else {
        read_setting_block(in, keyword, r);
    }
    b.closed = !in.ended;
    return b;
}

// ---- Writing ------------------------------------------------------------------------------------

void put_line(tag_writer& w, std::string_view text) {
    w.out.append(text);
    w.out.append("\r\n");
}

std::string whole(double v) {
    return base::format("%.0f", v);
}

std::string point_text(const base::Vec3& p) {
    return whole(p.x) + " " + whole(p.y) + " " + whole(p.z);
}

void append_text(tag_writer& w, std::string_view text) {
    for (char c : text) {
        if (c == '\n')
            w.out.append("\r\n");
        else
            w.out.push_back(c);
    }
}

/// Writes out what the writer holds at the end of the file; false (with the reason kept) on failure,
/// and then the file is cut back to where it ended.
bool flush_writer(pntag_file& file) {
    if (file.writer.out.empty()) return true;
    if (file.read_only || !file.stream) {
        file.writer.out.clear();
        return false;
    }
    // A word left at the end must not run into the first keyword written.
    if (file.line_end_due) file.writer.out.insert(0, "\r\n");
    std::clearerr(file.stream);
    std::fseek(file.stream, 0, SEEK_END);
    const long end = std::ftell(file.stream);
    const std::size_t n = std::fwrite(file.writer.out.data(), 1, file.writer.out.size(), file.stream);
    const bool ok = n == file.writer.out.size() && std::fflush(file.stream) == 0;
    if (ok) file.line_end_due = false;
    file.writer.out.clear();
    if (!ok) {
        file.last_error = std::strerror(errno);
        file.write_failed = true;
        std::clearerr(file.stream);
        std::error_code ec;
        std::filesystem::resize_file(file.path, std::uintmax_t(end < 0 ? 0 : end), ec);
        std::fseek(file.stream, 0, SEEK_END);
    }
    return ok;
}

/// Writes out what the writer holds; on failure the writer is put back as it was before.
bool commit(pntag_file& file, const tag_writer& before) {
    if (flush_writer(file)) return true;
    file.writer = before;
    return false;
}

std::int64_t file_end(pntag_file& file) {
    if (!file.stream) return 0;
    std::fseek(file.stream, 0, SEEK_END);
    return std::int64_t(std::ftell(file.stream));
}

/// Whether the first line of the bytes ends with a bare line feed.
bool needs_line_end_conversion(const std::vector<std::uint8_t>& bytes) {
    const auto lf = std::find(bytes.begin(), bytes.end(), std::uint8_t('\n'));
    return lf != bytes.end() && (lf == bytes.begin() || *(lf - 1) != '\r');
}

std::vector<std::uint8_t> with_crlf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
        out.push_back(bytes[i]);
    }
    return out;
}

/// How the first scan found the end of the file.
struct scan_end {
    bool closed = true;        ///< false: the file ends inside its last block
    std::int64_t position = 0; ///< where that block began
    int tag_number = 0;        ///< its number, when it was a tag
    bool word_at_end = false;  ///< the file ends with a character that is no line end
};

/// The first scan: the whole file read once, actions and live tags indexed, the end state kept for the
/// writer, tags refused for their values noted; then the reader back at the start.
scan_end first_scan(pntag_file& file) {
    char_source in{file.stream};
    in.seek(0);
    tag_settings state;
    std::vector<tag_writer::file_slot> files;
    int current = -1;
    reader_view r{state, files, current, file.writer.origin};
    tag_data tag;
    std::vector<std::pair<int, std::int32_t>> actions;
    scan_end end;
    for (;;) {
        const block_read b = read_block(in, r, tag);
        if (!b.closed) {
            end = {false, b.position, b.tag_number};
            break;
        }
        if (b.kind == block_kind::end) break;
        if (!b.refused.empty()) file.problems.push_back(b.refused);
        file.writer.last_number = std::max(file.writer.last_number, b.holds_number());
        if (b.kind == block_kind::tag) {
            // The last live block of a number is the tag (an edit appends it again).
            if (b.live) {
                const auto [it, first] = file.live_blocks.try_emplace(tag.number, b.position);
                if (!first) {
                    file.shadowed_blocks[tag.number].push_back(it->second);
                    it->second = b.position;
                }
            }
        }
        if (b.action_number >= 0 && b.position <= std::int64_t(INT32_MAX))
            actions.emplace_back(b.action_number, std::int32_t(b.position));
    }
    if (!actions.empty()) file.actions = tag_index_build(actions);
    file.writer.state = state;
    file.writer.files = files;
    file.writer.current_file = current;
    file.first_scan = false;
    file.read_state = {};
    file.read_files.clear();
    file.read_current_file = -1;
    if (end.closed) {
        std::fseek(file.stream, -1, SEEK_END);
        const int last = std::getc(file.stream);
        file.line_end_due = last != EOF && last != '\n';
    }
    in.seek(0);
    file.at_end = false;
    return end;
}

/// Cuts the file before a last block that it ends inside, through the atomic replacement routine,
/// and scans it again; the cut is said once in the file's problems. False when the file could not
/// be replaced or opened again.
bool cut_damaged_tail(pntag_file& file, const scan_end& end) {
    const std::string what =
        end.tag_number != 0
            ? base::format("Tag %d at the end of the tag file was written only in part and is removed.",
                           end.tag_number)
            : std::string("The last block of the tag file was written only in part and is removed.");
    if (file.read_only) {
        file.problems.push_back(what);
        return true;
    }
    std::vector<std::uint8_t> kept(std::size_t(std::max<std::int64_t>(end.position, 0)));
    std::clearerr(file.stream);
    std::fseek(file.stream, 0, SEEK_SET);
    if (std::fread(kept.data(), 1, kept.size(), file.stream) != kept.size()) return false;
    try {
        base::replace_file(file.path, kept);
    } catch (const std::exception& e) {
        file.last_error = e.what();
        return false;
    }
    std::fclose(file.stream);
    file.stream = std::fopen(file.path.c_str(), "r+b");
    if (!file.stream) return false;
    std::vector<std::string> problems = std::move(file.problems);
    file.problems.clear();
    file.live_blocks.clear();
    file.shadowed_blocks.clear();
    file.actions.reset();
    const base::Vec3 origin = file.writer.origin;
    file.writer = tag_writer{};
    file.writer.origin = origin;
    const scan_end again = first_scan(file);
    problems.push_back(what);
    file.problems = std::move(problems);
    return again.closed;
}

const std::string* read_action_at(pntag_file& file, std::int64_t position, int number) {
    if (!file.stream) return nullptr;
    char_source in{file.stream};
    in.seek(position);
    std::string keyword;
    if (next_keyword(in, keyword) != keyword_result::found || keyword != "action") return nullptr;
    std::string digits;
    skip_blanks(in);
    while ((std::isdigit(in.peek()) || in.peek() == '-') && digits.size() < 12)
        digits.push_back(char(in.get()));
    double v = 0;
    if (!parse_double(digits, v) || as_int(v) != number || in.get() != ':') return nullptr;
    file.action_buffer.clear();
    for (int c = in.get(); c != end_of_file && c != '}'; c = in.get())
        file.action_buffer.push_back(char(c));
    return &file.action_buffer;
}

/// Writes '1' over the deleted flag of the tag block at the position; true when done, or when the
/// block is marked already.
bool mark_deleted(pntag_file& file, std::int64_t position) {
    if (!file.stream || file.read_only) return false;
    char_source in{file.stream};
    in.seek(position);
    std::string keyword;
    if (next_keyword(in, keyword) != keyword_result::found || keyword != "tag") return false;
    read_token(in);
    read_token(in);
    skip_blanks(in);
    const std::int64_t flag_at = in.tell();
    const std::string flag = read_token(in);
    if (flag == "1") return true;
    if (flag != "0") return false;
    std::clearerr(file.stream);
    if (std::fseek(file.stream, long(flag_at), SEEK_SET) != 0 || std::fputc('1', file.stream) == EOF ||
        std::fflush(file.stream) != 0) {
        file.last_error = std::strerror(errno);
        file.write_failed = true;
        return false;
    }
    return true;
}

} // namespace

// ---- The action index ----------------------------------------------------------------------------

std::uint32_t tag_index_reverse_bits(std::uint32_t value) {
    static constexpr std::array<std::uint32_t, 16> nibble = {0, 8, 4, 12, 2, 10, 6, 14,
                                                             1, 9, 5, 13, 3, 11, 7, 15};
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r = (r << 4) | nibble[value & 15];
        value >>= 4;
    }
    return r;
}

namespace {

struct index_node {
    std::int32_t key = 0, left = -1, right = -1, value = 0;
};

bool read_node(tag_index& index, std::int64_t at, index_node& node) {
    std::array<std::uint8_t, 16> b{};
    if (std::fseek(index.file, long(at), SEEK_SET) != 0 || std::fread(b.data(), 1, 16, index.file) != 16)
        return false;
    base::ByteReader r(b);
    node.key = r.i32le();
    node.left = r.i32le();
    node.right = r.i32le();
    node.value = r.i32le();
    return true;
}

bool write_word(tag_index& index, std::int64_t at, std::int32_t v) {
    std::array<std::uint8_t, 4> b{};
    for (int i = 0; i < 4; ++i)
        b[std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
    return std::fseek(index.file, long(at), SEEK_SET) == 0 && std::fwrite(b.data(), 1, 4, index.file) == 4;
}

} // namespace

std::unique_ptr<tag_index> tag_index_open() {
    auto index = std::make_unique<tag_index>();
    index->file = std::tmpfile();
    if (!index->file) return nullptr;
    return index;
}

void tag_index_close(tag_index& index) {
    if (index.file) std::fclose(index.file);
    index.file = nullptr;
    index.size = 0;
}

namespace {

/// The share of a node's subtree that one of its children may hold. An insertion deeper than a tree of
/// that shape allows rebuilds, balanced, the lowest subtree on its path that is out of that share; the
/// rebuilds cost a logarithmic amount for each insertion on average, in whatever order keys come.
constexpr double index_balance = 0.7;

/// The depth, in links from the root, that a tree of the given nodes may reach.
std::size_t depth_allowed(std::int64_t nodes) {
    return std::size_t(std::log(double(nodes)) / std::log(1 / index_balance));
}

void put_node(base::ByteWriter& w, const index_node& node) {
    for (const std::int32_t v : {node.key, node.left, node.right, node.value})
        w.u32le(std::uint32_t(v));
}

bool write_bytes(tag_index& index, std::int64_t at, const base::ByteWriter& w) {
    const std::vector<std::uint8_t>& b = w.data();
    return std::fseek(index.file, long(at), SEEK_SET) == 0 &&
           std::fwrite(b.data(), 1, b.size(), index.file) == b.size();
}

bool write_node(tag_index& index, std::int64_t at, const index_node& node) {
    base::ByteWriter w;
    put_node(w, node);
    return write_bytes(index, at, w);
}

using placed_node = std::pair<std::int64_t, index_node>;

/// Writes the nodes at their offsets, each run of adjacent offsets at once.
bool write_nodes(tag_index& index, std::vector<placed_node>& nodes) {
    std::ranges::sort(nodes, {}, &placed_node::first);
    for (std::size_t first = 0, last = 0; first < nodes.size(); first = last) {
        base::ByteWriter w;
        for (; last < nodes.size() && nodes[last].first == nodes[first].first + std::int64_t(w.size());
             ++last)
            put_node(w, nodes[last].second);
        if (!write_bytes(index, nodes[first].first, w)) return false;
    }
    return true;
}

/// The nodes of the subtree at the offset in key order, with their offsets; nullopt on a read error.
std::optional<std::pair<std::vector<index_node>, std::vector<std::int64_t>>>
subtree_nodes(tag_index& index, std::int64_t root) {
    std::vector<index_node> nodes;
    std::vector<std::int64_t> offsets;
    std::vector<placed_node> pending;
    std::int64_t at = root;
    while (at >= 0 || !pending.empty()) {
        for (index_node node; at >= 0; at = node.left) {
            if (!read_node(index, at, node)) return std::nullopt;
            pending.emplace_back(at, node);
        }
        const auto [offset, node] = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        offsets.push_back(offset);
        at = node.right;
    }
    return std::pair{std::move(nodes), std::move(offsets)};
}

/// Lays out the sorted nodes as a balanced subtree rooted at the offset, its other nodes at the spare
/// offsets.
void place_balanced(std::span<const index_node> sorted, std::int64_t at, std::vector<std::int64_t>& spare,
                    std::vector<placed_node>& out) {
    const std::size_t middle = sorted.size() / 2;
    auto child = [&](std::span<const index_node> part) -> std::int32_t {
        if (part.empty()) return -1;
        const std::int64_t offset = spare.back();
        spare.pop_back();
        place_balanced(part, offset, spare, out);
        return std::int32_t(offset);
    };
    index_node node = sorted[middle];
    node.left = child(sorted.first(middle));
    node.right = child(sorted.subspan(middle + 1));
    out.emplace_back(at, node);
}

/// Rebuilds the subtree at the offset balanced, in the offsets its nodes take now: its root stays
/// where the parent's link (or the index's start) expects it.
bool rebuild_subtree(tag_index& index, std::int64_t root) {
    auto found = subtree_nodes(index, root);
    if (!found) return false;
    auto& [sorted, offsets] = *found;
    std::erase(offsets, root);
    std::vector<placed_node> placed;
    placed.reserve(sorted.size());
    place_balanced(sorted, root, offsets, placed);
    return write_nodes(index, placed);
}

/// The number of nodes of the subtree at the offset (0 for -1).
std::optional<std::int64_t> subtree_size(tag_index& index, std::int64_t root) {
    std::int64_t count = 0;
    std::vector<std::int64_t> pending;
    if (root >= 0) pending.push_back(root);
    index_node node;
    while (!pending.empty()) {
        const std::int64_t at = pending.back();
        pending.pop_back();
        if (!read_node(index, at, node)) return std::nullopt;
        ++count;
        for (const std::int32_t child : {node.left, node.right})
            if (child >= 0) pending.push_back(child);
    }
    return count;
}

/// After a node was linked below the path (root first) too deep: rebuilds the lowest node on the path
/// whose child towards the new node holds more than its share.
bool rebalance(tag_index& index, std::span<const std::int64_t> path, std::int64_t inserted) {
    std::int64_t child = inserted, child_size = 1;
    index_node node;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (!read_node(index, path[i], node)) return false;
        const std::optional<std::int64_t> other =
            subtree_size(index, node.left == child ? node.right : node.left);
        if (!other) return false;
        const std::int64_t size = child_size + 1 + *other;
        if (double(child_size) > index_balance * double(size)) return rebuild_subtree(index, path[i]);
        child = path[i];
        child_size = size;
    }
    return true;
}

} // namespace

bool tag_index_insert(tag_index& index, int number, std::int32_t value) {
    if (!index.file) return false;
    const std::int32_t key = std::int32_t(tag_index_reverse_bits(std::uint32_t(number)));
    std::int64_t at = 0, link = -1;
    std::vector<std::int64_t> path;
    index_node node;
    while (index.size > 0 && at >= 0 && read_node(index, at, node)) {
        if (node.key == key) return write_word(index, at + 12, value);
        path.push_back(at);
        link = key < node.key ? at + 4 : at + 8;
        at = key < node.key ? node.left : node.right;
    }
    const std::int64_t offset = index.size;
    bool ok = write_node(index, offset, {key, -1, -1, value});
    if (ok && link >= 0) ok = write_word(index, link, std::int32_t(offset));
    if (!ok) return false;
    index.size += 16;
    if (path.size() <= depth_allowed(index.size / 16)) return true;
    return rebalance(index, path, offset);
}

namespace {

/// Lays out the sorted nodes [first, last) as a subtree in pre-order: its root, then its left
/// subtree, then its right subtree. Returns the root's offset, -1 when empty.
std::int32_t lay_out(std::span<const index_node> sorted, std::size_t first, std::size_t last,
                     base::ByteWriter& w) {
    if (first >= last) return -1;
    const std::size_t middle = first + (last - first) / 2;
    const auto here = std::int32_t(w.size());
    // The left subtree follows its root; the right one follows the left one's nodes.
    const std::int32_t left = middle > first ? here + 16 : -1;
    const std::int32_t right = last > middle + 1 ? here + 16 * std::int32_t(middle - first + 1) : -1;
    put_node(w, {sorted[middle].key, left, right, sorted[middle].value});
    lay_out(sorted, first, middle, w);
    lay_out(sorted, middle + 1, last, w);
    return here;
}

} // namespace

std::unique_ptr<tag_index> tag_index_build(std::span<const std::pair<int, std::int32_t>> entries) {
    std::vector<index_node> nodes;
    nodes.reserve(entries.size());
    for (const auto& [number, value] : entries)
        nodes.push_back({std::int32_t(tag_index_reverse_bits(std::uint32_t(number))), -1, -1, value});
    // Of a number given twice the later value stays: sorted stably, the last of equal keys is kept.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const index_node& a, const index_node& b) { return a.key < b.key; });
    std::vector<index_node> unique;
    unique.reserve(nodes.size());
    for (const index_node& n : nodes) {
        if (!unique.empty() && unique.back().key == n.key)
            unique.back() = n;
        else
            unique.push_back(n);
    }
    auto index = tag_index_open();
    if (!index) return nullptr;
    // The root comes first, at offset 0; the recursion is as deep as the tree, about log2 of its size.
    base::ByteWriter w;
    lay_out(unique, 0, unique.size(), w);
    const std::vector<std::uint8_t>& out = w.data();
    if (std::fwrite(out.data(), 1, out.size(), index->file) != out.size() || std::fflush(index->file) != 0)
        return nullptr;
    index->size = std::int64_t(out.size());
    return index;
}

std::int32_t tag_index_lookup(tag_index& index, int number) {
    if (!index.file || index.size == 0) return -1;
    const std::int32_t key = std::int32_t(tag_index_reverse_bits(std::uint32_t(number)));
    std::int64_t at = 0;
    index_node node;
    while (at >= 0 && read_node(index, at, node)) {
        if (node.key == key) return node.value;
        at = key < node.key ? node.left : node.right;
    }
    return -1;
}

// ---- Opening and closing -------------------------------------------------------------------------

pntag_file::~pntag_file() {
    if (actions) tag_index_close(*actions);
    if (stream) std::fclose(stream);
}

std::unique_ptr<pntag_file> pntag_file_open(const std::string& path, tag_open_status* status,
                                            const base::Vec3& origin, std::string* failure) {
    auto say = [&](tag_open_status s) {
        if (status) *status = s;
    };
    auto fail = [&](std::string why) -> std::unique_ptr<pntag_file> {
        say(tag_open_status::failed);
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists) {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = base::read_file(path, std::size_t(1) << 31);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        if (needs_line_end_conversion(bytes)) {
            try {
                base::replace_file(path, with_crlf(bytes));
            } catch (const std::exception& e) {
                return fail(e.what());
            }
        }
    }
    auto file = std::make_unique<pntag_file>();
    file->path = path;
    file->writer.origin = origin;
    if (exists) {
        file->stream = std::fopen(path.c_str(), "r+b");
        if (!file->stream) {
            file->last_error = std::strerror(errno);
            file->stream = std::fopen(path.c_str(), "rb");
            file->read_only = true;
        }
        if (!file->stream) return fail(base::format("cannot read %s: %s", path, std::strerror(errno)));
        say(file->read_only ? tag_open_status::read_only : tag_open_status::opened);
    } else {
        // Created only when absent: an existing file is never opened in a truncating mode.
        file->stream = std::fopen(path.c_str(), "w+bx");
        if (!file->stream) return fail(base::format("cannot create %s: %s", path, std::strerror(errno)));
        say(tag_open_status::created);
    }
    const scan_end end = first_scan(*file);
    if (!end.closed && !cut_damaged_tail(*file, end))
        return fail(!file->last_error.empty() ? file->last_error
                                              : base::format("cannot cut the part-written end off %s: %s",
                                                             path, std::strerror(errno)));
    return file;
}

void pntag_file_close(std::unique_ptr<pntag_file>& file) {
    file.reset();
}

// ---- Reading tags --------------------------------------------------------------------------------

bool tagfile_read_tag(pntag_file& file, tag_data& tag) {
    if (!file.stream || file.at_end) return false;
    char_source in{file.stream};
    reader_view r{file.read_state, file.read_files, file.read_current_file, file.writer.origin};
    for (;;) {
        const block_read b = read_block(in, r, tag);
        if (b.kind == block_kind::end) {
            file.at_end = true;
            return false;
        }
        file.last_read_number = std::max(file.last_read_number, b.holds_number());
        if (b.kind != block_kind::tag || !b.live) continue;
        // A tag edited since is marked deleted here and stands later in the file; only its live block
        // counts.
        const auto it = file.live_blocks.find(tag.number);
        if (it == file.live_blocks.end() || it->second != b.position) continue;
        file.last_tag_position = b.position;
        const std::int64_t resume = in.tell();
        const std::string* action = tagfile_read_action(file, tag.number);
        tag.action = action ? std::optional<std::string>(*action) : std::nullopt;
        in.seek(resume);
        return true;
    }
}

bool tagfile_find_tag(pntag_file& file, int number, tag_data& tag) {
    const auto it = file.live_blocks.find(number);
    if (it == file.live_blocks.end() || !file.stream) return false;
    char_source in{file.stream};
    in.seek(it->second);
    std::string keyword;
    if (next_keyword(in, keyword) != keyword_result::found || keyword != "tag") return false;
    bool deleted = true;
    if (!read_tag_block(in, tag, deleted, file.writer.origin) || deleted) return false;
    const std::string* action = tagfile_read_action(file, number);
    tag.action = action ? std::optional<std::string>(*action) : std::nullopt;
    return true;
}

const std::string* tagfile_read_action(pntag_file& file, int number) {
    if (!file.actions) return nullptr;
    const std::int32_t at = tag_index_lookup(*file.actions, number);
    if (at < 0) return nullptr;
    return read_action_at(file, at, number);
}

const std::vector<tag_writer::file_slot>& tagfile_files(const pntag_file& file) {
    return file.writer.files;
}
const std::vector<tag_writer::file_slot>& tagfile_read_files(const pntag_file& file) {
    return file.read_files;
}

std::string tagfile_read_session(pntag_file& file, std::size_t max) {
    if (!file.stream) return {};
    char_source in{file.stream};
    const std::int64_t resume = in.tell();
    in.seek(0);
    std::string keyword, text;
    for (;;) {
        const keyword_result k = next_keyword(in, keyword);
        if (k == keyword_result::block_end) continue;
        if (k != keyword_result::found) break;
        if (keyword != "session") {
            skip_block(in);
            continue;
        }
        for (int c = in.get(); c != end_of_file && c != '}' && text.size() < max; c = in.get())
            text.push_back(char(c));
        break;
    }
    in.seek(resume);
    return text;
}

// ---- The writer ----------------------------------------------------------------------------------

void tag_writer_level(tag_writer& w, std::span<const level_pair> masks) {
    const std::size_t n = std::min(masks.size(), w.files.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!w.files[i].name || w.files[i].masks == masks[i]) continue;
        put_line(w, base::format("level{%d %08x %08x}", int(i), masks[i].low, masks[i].high));
        w.files[i].masks = masks[i];
    }
}

int tag_writer_file(tag_writer& w, const std::string& name) {
    for (std::size_t i = 0; i < w.files.size(); ++i)
        if (w.files[i].name && *w.files[i].name == name) return int(i);
    std::size_t n = 0;
    while (n < w.files.size() && w.files[n].name)
        ++n;
    if (n == w.files.size()) w.files.emplace_back();
    w.files[n].name = name;
    put_line(w, base::format("file{%dn{%s}}", int(n), name));
    w.current_file = int(n);
    return int(n);
}

void tag_writer_select_file(tag_writer& w, const std::string& name) {
    if (name.empty()) return;
    const int n = tag_writer_file(w, name);
    if (n == w.current_file) return;
    w.current_file = n;
    put_line(w, base::format("file{%d}", n));
}

std::size_t tag_writer_tag(tag_writer& w, const tag_data& t) {
    tag_settings& s = w.state;
    const tag_settings& v = t.settings;
    if (v.perspective != s.perspective) put_line(w, base::format("ortho{%c}", v.perspective ? '0' : '1'));
    if (v.target != s.target) put_line(w, "target{" + point_text(v.target + w.origin) + "}");
    if (v.far_clip != s.far_clip) put_line(w, "clip_far{" + whole(v.far_clip) + "}");
    if (v.near_clip != s.near_clip) put_line(w, "clip_near{" + whole(v.near_clip) + "}");
    if (v.screen_dist != s.screen_dist) put_line(w, "perspective{" + whole(v.screen_dist) + "}");
    if (v.view_angle != s.view_angle) put_line(w, "persp_angle{" + whole(v.view_angle) + "}");
    if (v.eye != s.eye) put_line(w, "eye{" + point_text(v.eye + w.origin) + "}");
    if (v.up != s.up) put_line(w, base::format("up{%.14g %.14g %.14g}", v.up.x, v.up.y, v.up.z));
    s = v;
    tag_writer_select_file(w, t.file_name);
    const std::size_t start = w.out.size();
    const base::Vec3 at = t.location + w.origin;
    put_line(w, base::format("tag{%d 1 0 %g %.0f %.0f %.0f", t.number, t.size, at.x, at.y, at.z));
    if (t.display != t.location) put_line(w, "p{" + point_text(t.display + w.origin) + "}");
    if (t.key != std::array<std::uint16_t, 4>{})
        put_line(w, base::format("l{%d %d %d %d}", int(std::int16_t(t.key[0])), int(std::int16_t(t.key[1])),
                                 int(std::int16_t(t.key[2])), int(std::int16_t(t.key[3]))));
    if (t.text) {
        w.out.append(base::format("text{%d\r\n", int(t.text->size())));
        append_text(w, *t.text);
        w.out.push_back('}');
    }
    put_line(w, "}");
    w.last_number = std::max(w.last_number, t.number);
    return start;
}

void tag_writer_action(tag_writer& w, int number, const std::string& text) {
    w.out.append(base::format("action{%d:", number));
    append_text(w, text);
    put_line(w, "}");
}

// ---- Writing to the open file --------------------------------------------------------------------

std::optional<int> pntag_write_next(pntag_file& file, const tag_data& tag, bool keep_number) {
    tag_data t = tag;
    if (!keep_number && file.writer.last_number >= t.number) {
        if (file.writer.last_number >= tag_number_max) return std::nullopt;
        t.number = file.writer.last_number + 1;
    }
    if (!fits_the_file(t, file.writer.origin)) return std::nullopt;
    const tag_writer before = file.writer;
    const std::int64_t end = file_end(file) + (file.line_end_due ? 2 : 0);
    const std::size_t start = tag_writer_tag(file.writer, t);
    if (!commit(file, before)) return std::nullopt;
    const auto old = file.live_blocks.find(t.number);
    // An edited tag's old block is marked only now: a stop between the two leaves both live, and the
    // later one is the tag.
    if (keep_number && old != file.live_blocks.end() && !mark_deleted(file, old->second))
        file.shadowed_blocks[t.number].push_back(old->second);
    file.live_blocks[t.number] = end + std::int64_t(start);
    return t.number;
}

void tagfile_write_level(pntag_file& file, std::span<const level_pair> masks) {
    const tag_writer before = file.writer;
    tag_writer_level(file.writer, masks);
    commit(file, before);
}

int tagfile_write_file(pntag_file& file, const std::string& name) {
    const tag_writer before = file.writer;
    const int n = tag_writer_file(file.writer, name);
    return commit(file, before) ? n : -1;
}

void tagfile_select_file(pntag_file& file, const std::string& name) {
    const tag_writer before = file.writer;
    tag_writer_select_file(file.writer, name);
    commit(file, before);
}

void tagfile_write_action(pntag_file& file, int number, const std::string& text) {
    const tag_writer before = file.writer;
    const std::int64_t end = file_end(file) + (file.line_end_due ? 2 : 0);
    tag_writer_action(file.writer, number, text);
    if (!commit(file, before) || end > std::int64_t(INT32_MAX)) return;
    if (!file.actions) file.actions = tag_index_open();
    if (file.actions) tag_index_insert(*file.actions, number, std::int32_t(end));
}

bool pntag_delete_by_number(pntag_file& file, int number) {
    const auto it = file.live_blocks.find(number);
    if (it == file.live_blocks.end()) return false;
    // The older blocks first: while the last one stands, it is still the tag.
    if (const auto older = file.shadowed_blocks.find(number); older != file.shadowed_blocks.end()) {
        std::vector<std::int64_t>& blocks = older->second;
        while (!blocks.empty() && mark_deleted(file, blocks.back()))
            blocks.pop_back();
        if (!blocks.empty()) return false;
        file.shadowed_blocks.erase(older);
    }
    if (!mark_deleted(file, it->second)) return false;
    file.live_blocks.erase(it);
    return true;
}

bool tagfile_holds(const pntag_file& file, int number) {
    return file.live_blocks.count(number) != 0;
}

// ---- The regular-expression search ---------------------------------------------------------------

bool tagfile_search_first(pntag_file& file, const std::string& expression, tag_data& tag) {
    try {
        file.search = std::make_unique<pntag_file::search_state>(
            pntag_file::search_state{std::regex(expression, std::regex::basic), 0});
    } catch (const std::regex_error&) {
        file.search.reset();
        return false;
    }
    return tagfile_search_next(file, tag);
}

bool tagfile_search_next(pntag_file& file, tag_data& tag) {
    if (!file.search || !file.stream) return false;
    // A reader of its own over the file, from the last match on.
    char_source in{file.stream};
    in.seek(file.search->position);
    tag_settings state;
    std::vector<tag_writer::file_slot> files;
    int current = -1;
    reader_view r{state, files, current, file.writer.origin};
    for (;;) {
        const block_read b = read_block(in, r, tag);
        if (b.kind == block_kind::end) break;
        if (b.kind != block_kind::tag || !b.live || !tag.text) continue;
        if (!std::regex_search(*tag.text, file.search->expression)) continue;
        file.search->position = in.tell();
        const std::string* action = tagfile_read_action(file, tag.number);
        tag.action = action ? std::optional<std::string>(*action) : std::nullopt;
        return true;
    }
    file.search.reset();
    return false;
}
