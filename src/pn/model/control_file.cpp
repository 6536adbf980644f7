/*
 * Parses a text of nested "keyword { ... }" blocks into one record and derives the master plan
 * from it. Reading a file leads to the text reader, which walks the top-level blocks; each level
 * asks ctl_read_keyword for its next known keyword and hands the stream to a reader for that
 * value. Such a reader starts just behind the opening brace and must consume the matching closing
 * one, or the level above loses its place. Bad values are dropped and reading goes on. A search
 * path entry also changes the process environment, through the shared hooks when they are set.
 */
#include "pn/model/control_file.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"

namespace {

/// Control files are a few kilobytes; a larger file is not one.
constexpr std::uint64_t control_file_max_bytes = std::uint64_t(64) << 20;

constexpr std::string_view file_keywords[] = {"Panoscope_Control"};
// Must stay in ascending order, because ctl_read_keyword searches it by halves, and in step with
// control_keyword, whose values are the positions here. A new keyword goes into both at the same
// place.
constexpr std::string_view control_keywords[] = {
    "area",     "background", "dgn",       "dgn_search_path", "master_unit", "new_origin", "old_origin",
    "sub_unit", "system",     "transform", "x_axis",          "y_axis",      "z_axis"};
enum control_keyword {
    kw_area,
    kw_background,
    kw_dgn,
    kw_dgn_search_path,
    kw_master_unit,
    kw_new_origin,
    kw_old_origin,
    kw_sub_unit,
    kw_system,
    kw_transform,
    kw_x_axis,
    kw_y_axis,
    kw_z_axis,
};
// Sorted and matched by position with dgn_keyword, like the table above.
constexpr std::string_view dgn_keywords[] = {"cat", "label", "name"};
enum dgn_keyword { kw_cat, kw_label, kw_name };
constexpr std::string_view cat_keywords[] = {"text"};

constexpr const char* search_path_variable = "DW_RFDIR";

// One set for the whole program; a hook left empty makes the functions below use the real
// environment or the status output.
ctl_hooks& hooks() {
    static ctl_hooks h;
    return h;
}

void note(const std::string& text) {
    if (hooks().note)
        hooks().note(text);
    else
        base::print_status_text(text);
}

// An unset variable gives nullopt, which differs from one set to an empty text.
std::optional<std::string> get_environment(const std::string& name) {
    if (hooks().get_environment) return hooks().get_environment(name);
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void set_environment(const std::string& name, const std::string& value) {
    if (hooks().set_environment)
        hooks().set_environment(name, value);
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

// Compares ASCII ranges, so the locale has no influence on what counts as an identifier.
bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_identifier_char(int c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '_';
}

void skip_blanks(ctl_stream& s) {
    while (ctl_is_blank(s.peek()))
        s.get();
}

/// A real after optional blanks; the stream stays where the number ends.
std::optional<double> scan_real(ctl_stream& s) {
    skip_blanks(s);
    std::size_t used = 0;
    auto v = base::parse_double_prefix(s.text.substr(s.pos), &used);
    // The position moves only past a number that scanned. Otherwise the bad text stays in the
    // stream, for the caller to skip with the rest of the block.
    if (v) s.pos += used;
    return v;
}

std::optional<std::int64_t> scan_int(ctl_stream& s) {
    skip_blanks(s);
    std::size_t used = 0;
    auto v = base::parse_int_prefix(s.text.substr(s.pos), &used);
    if (v) s.pos += used;
    return v;
}

/// n reals in a row; nullopt when any does not scan.
template <std::size_t N> std::optional<std::array<double, N>> scan_reals(ctl_stream& s) {
    std::array<double, N> out{};
    for (double& v : out) {
        auto r = scan_real(s);
        // Numbers before the failing one have already been consumed, but the caller gets none of
        // them.
        if (!r) return std::nullopt;
        v = *r;
    }
    return out;
}

/// Up to max characters that are not braces nor one of the extra stops, taken as they stand.
std::string scan_text(ctl_stream& s, std::size_t max, std::string_view extra_stops = {}) {
    std::string out;
    while (out.size() < max) {
        // The end mark is tested before the cast to char, which could turn it into an ordinary
        // character. The stopping character is only peeked at and stays for end_block.
        int c = s.peek();
        if (c == ctl_end_mark || c == '{' || c == '}' || extra_stops.find(char(c)) != std::string_view::npos)
            break;
        out.push_back(char(s.get()));
    }
    return out;
}

/// Skips what is left of the value's block.
void end_block(ctl_stream& s) {
    // The next character is passed on as the first one examined: if it is the closing brace, the
    // skip ends right there. Text beyond a reader's length limit is discarded here as well.
    ctl_skip_block(s, s.get());
}

// An empty value keeps what the field held before.
void read_short_text(ctl_stream& s, std::string& field, std::size_t max) {
    std::string t = scan_text(s, max);
    if (!t.empty()) field = t;
    end_block(s);
}

// The file's directories go in front of those already in the variable: "a;b " with a previous
// value "c" becomes "a;b;c". A further entry in the same file is put in front again. The value
// ends at the first newline, and the rest of the block is skipped.
void read_search_path(ctl_stream& s) {
    std::string value = scan_text(s, ctl_search_path_chars, "\n");
    end_block(s);
    if (value.empty()) return;
    std::size_t first = value.find_first_not_of(" \t\n\r");
    std::size_t last = value.find_last_not_of(" \t\n\r");
    std::string trimmed = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    if (trimmed.empty() || trimmed.back() != ';') trimmed += ';';
    auto previous = get_environment(search_path_variable);
    if (previous && !previous->empty()) trimmed += *previous;
    set_environment(search_path_variable, trimmed);
}

// The level number comes first, then the text block, as in "5 text {Walls}". Without a number the
// level is 0, and without a text no entry is made. Of several texts the last one counts.
void read_cat(ctl_stream& s, ctl_dgn_entry& entry) {
    auto level = scan_int(s);
    std::optional<std::string> text;
    int pending = ' ';
    int index = 0;
    while (ctl_read_keyword(s, cat_keywords, index, pending) == 0) {
        std::string t;
        // Takes everything up to the first closing brace, blanks and opening braces included, and
        // consumes that brace.
        for (int c = s.get(); c != '}' && c != ctl_end_mark; c = s.get())
            t.push_back(char(c));
        text = std::move(t);
        pending = ' ';
    }
    // Only the low byte of the level is kept: 260 becomes 4.
    if (text) entry.level_texts.push_back({std::uint8_t(level.value_or(0) & 0xFF), std::move(*text)});
}

void read_dgn(ctl_stream& s, ctl_record& record) {
    ctl_dgn_entry entry;
    int pending = ' ';
    int index = 0;
    while (ctl_read_keyword(s, dgn_keywords, index, pending) == 0) {
        pending = ' ';
        switch (dgn_keyword(index)) {
        case kw_name:
            // Ends at the first space, tab or newline: "{a b}" gives "a", and end_block drops the
            // rest.
            entry.name = scan_text(s, ctl_name_chars, " \t\n");
            end_block(s);
            break;
        case kw_label:
            entry.label = scan_text(s, ctl_name_chars, " \t\n");
            end_block(s);
            break;
        case kw_cat:
            read_cat(s, entry);
            break;
        }
    }
    // Added even when it has no name; ctl_master_plan passes over those.
    record.dgn_entries.push_back(std::move(entry));
}

// Fills a record that may already hold values: a repeated keyword replaces the earlier value,
// while design file entries add up. The loop ends when the block closes or cannot be read further.
void read_control_block(ctl_stream& s, ctl_record& record) {
    int pending = ' ';
    int index = 0;
    while (ctl_read_keyword(s, control_keywords, index, pending) == 0) {
        pending = ' ';
        switch (control_keyword(index)) {
        case kw_area:
            // All six numbers or none: on failure the record's area stays as it was, and the block
            // is skipped either way.
            if (auto v = scan_reals<6>(s))
                record.area = *v;
            else
                base::print_status("bad area entry\n");
            end_block(s);
            break;
        case kw_background: {
            std::array<double, 3> colour{};
            bool ok = true;
            for (double& c : colour) {
                auto v = scan_int(s);
                if (!v) {
                    ok = false;
                    break;
                }
                // The sign is dropped and the size limited to 255 before scaling to 0..1: -51
                // gives 0.2 and 300 gives 1.0. The colour is stored only when all three components
                // scan.
                std::int64_t m = *v < 0 ? -*v : *v;
                c = double(std::min<std::int64_t>(m, 255)) / 255.0;
            }
            if (ok) record.background = colour;
            end_block(s);
            break;
        }
        case kw_dgn:
            read_dgn(s, record);
            break;
        case kw_dgn_search_path:
            read_search_path(s);
            break;
        case kw_master_unit:
            read_short_text(s, record.master_unit, ctl_unit_chars);
            break;
        case kw_sub_unit:
            read_short_text(s, record.sub_unit, ctl_unit_chars);
            break;
        case kw_system:
            read_short_text(s, record.system, ctl_system_chars);
            break;
        case kw_x_axis:
            read_short_text(s, record.x_axis, ctl_axis_chars);
            break;
        case kw_y_axis:
            read_short_text(s, record.y_axis, ctl_axis_chars);
            break;
        case kw_z_axis:
            read_short_text(s, record.z_axis, ctl_axis_chars);
            break;
        case kw_new_origin:
        case kw_old_origin: {
            // Both origins share this code; the keyword's index picks the field and the message.
            bool is_new = index == kw_new_origin;
            if (auto v = scan_reals<3>(s))
                (is_new ? record.new_origin : record.old_origin) = {(*v)[0], (*v)[1], (*v)[2]};
            else
                base::print_status(is_new ? "bad new_origin entry\n" : "bad old_origin entry\n");
            end_block(s);
            break;
        }
        case kw_transform:
            if (auto v = scan_reals<9>(s)) {
                // The nine numbers fill the matrix row by row: k = 5 goes to m[1][2].
                for (int k = 0; k < 9; ++k)
                    record.transform.m[k / 3][k % 3] = (*v)[k];
            } else {
                base::print_status("bad transform entry\n");
            }
            end_block(s);
            break;
        }
    }
}

} // namespace

// Replaces the whole set, so a default-made one restores the built-in behaviour.
void ctl_set_hooks(ctl_hooks h) {
    hooks() = std::move(h);
}

// Only a '\r' directly before '\n' is dropped: "a\r\nb" becomes "a\nb", while a lone '\r' stays
// and counts as a blank.
std::string ctl_text_mode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

bool ctl_is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Starts with a character the caller already holds. Returns the first nonblank character itself
// when it is no letter, leaving the identifier untouched; ctl_identifier_block when a name and its
// '{' were read; and -1 when something else follows the name. That following character is consumed
// too.
int ctl_read_identifier(ctl_stream& stream, std::string& identifier, int first) {
    int c = first;
    while (ctl_is_blank(c))
        c = stream.get();
    if (!is_letter(c)) return c;
    identifier.clear();
    while (is_identifier_char(c)) {
        // Characters beyond the limit are read but not stored, so a long name is cut and the
        // stream still reaches its brace.
        if (identifier.size() < ctl_identifier_chars) identifier.push_back(char(c));
        c = stream.get();
    }
    while (ctl_is_blank(c))
        c = stream.get();
    return c == '{' ? ctl_identifier_block : -1;
}

void ctl_skip_block(ctl_stream& stream, int first) {
    // Starts at 1 for the opening brace the caller has read. From "a{b}c}" the depth goes 1, 2, 1,
    // 0, so the skip ends behind the last brace; at the end of the text it simply stops.
    int depth = 1;
    for (int c = first; c != ctl_end_mark; c = stream.get()) {
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return;
    }
}

// Returns 0 with the table position in index and the stream just behind the keyword's '{'.
// Otherwise it tells whether the level's closing brace was read or the level ended at something
// unreadable, such as a digit or the end of the text.
int ctl_read_keyword(ctl_stream& stream, std::span<const std::string_view> table, int& index, int& pending) {
    std::string identifier;
    for (;;) {
        int r = ctl_read_identifier(stream, identifier, pending);
        pending = ' ';
        // A block without a keyword is passed over whole.
        if (r == '{') {
            ctl_skip_block(stream, ' ');
            continue;
        }
        if (r == '}') return ctl_level_closed;
        if (r != ctl_identifier_block) {
            pending = ctl_end_mark;
            return ctl_level_ended;
        }
        // A table of one is compared directly; longer ones are searched by halves, which relies on
        // their sorted order.
        auto it = table.size() == 1 ? (table[0] == identifier ? table.begin() : table.end())
                                    : std::lower_bound(table.begin(), table.end(), identifier);
        if (it != table.end() && *it == identifier) {
            index = int(it - table.begin());
            return 0;
        }
        // An unknown keyword loses its whole block, nested ones included, and the search goes on
        // at the same level.
        ctl_skip_block(stream, ' ');
    }
}

std::unique_ptr<ctl_record> ctl_read_text(std::string_view text) {
    std::string folded = ctl_text_mode(text);
    auto record = std::make_unique<ctl_record>();
    ctl_stream s{folded};
    int pending = ' ';
    int index = 0;
    // Several top-level blocks are merged into the same record.
    while (ctl_read_keyword(s, file_keywords, index, pending) == 0) {
        read_control_block(s, *record);
        pending = ' ';
    }
    // Turns file order around: entries a, b, c end up as c, b, a, and the design files of the
    // master plan follow that order.
    std::reverse(record->dgn_entries.begin(), record->dgn_entries.end());
    return record;
}

std::unique_ptr<ctl_record> ctl_read_file(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::read_file(path, control_file_max_bytes);
    } catch (const std::exception& e) {
        // A missing file is named; one that is there but cannot be read (a FIFO, say) gets its reason.
        const base::RegularFile file = base::RegularFile::open(path);
        if (file.missing())
            note(base::format("failed to open %s\n", path));
        else
            note(base::format("failed to open %s\n%s\n", path, e.what()));
        return nullptr;
    }
    return ctl_read_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Copies the placement values as they are and keeps only nonempty design file names, in the
// record's order.
wzeps_master_plan ctl_master_plan(const ctl_record& record) {
    wzeps_master_plan plan;
    for (const ctl_dgn_entry& e : record.dgn_entries)
        if (e.name && !e.name->empty()) plan.design_files.push_back(*e.name);
    plan.transform = record.transform;
    plan.old_origin = record.old_origin;
    plan.new_origin = record.new_origin;
    plan.background = record.background;
    return plan;
}
