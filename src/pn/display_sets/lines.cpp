/*
 * Reads display set definitions from text into a flat list of lines, writes them back as text, and
 * tests display objects against them. Reading leaves labels, file names and display set names as
 * pending text; the resolving functions later turn them into an index, flags or a mask and keep
 * what they cannot bind, and the writers put that remainder out again. Blocks are not nested
 * structures: a block line opens one and an END line closes it. Evaluation therefore walks the
 * list with one shared position that nested calls move forward.
 */
#include "pn/display_sets/lines.hpp"

#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "base/wildcard.hpp"
#include "base/words.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/display_sets/units.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/coord_text.hpp"

namespace {

/// Nested blocks a definition may open; deeper lines are refused so that evaluation, which recurses
/// once per block, stays within its stack whatever a file holds.
constexpr int block_depth_max = 200;
/// Lengths the text form keeps a criterion within.
constexpr std::size_t data_text_max = 1991;
constexpr std::size_t file_names_max = 1983;
constexpr std::size_t number_list_max = 1996;
constexpr std::size_t display_names_max = 1999;
constexpr std::size_t criterion_text_max = 1998;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool keyword(std::string_view word, std::string_view key) {
    return base::equal_ignoring_case(word, key);
}

/// Reads one line's words; the error is reported by the caller.
struct line_reader {
    // The part of the line not read yet. It views the caller's text, so that text has to outlive
    // the reader; what the line keeps is copied into strings.
    std::string_view rest;
    dset_line line;

    std::string_view word() { return base::next_word(rest); }
    bool operator_word();
    bool criterion();
    bool data();
    bool numbers(int low, int high, bool level);
    bool volume();
};

bool line_reader::operator_word() {
    std::string_view w = word();
    if (keyword(w, "find")) {
        line.op = dset_op::find;
    } else if (keyword(w, "end")) {
        line.op = dset_op::end;
    } else if (keyword(w, "add")) {
        line.op = dset_op::add;
    } else if (keyword(w, "keep")) {
        line.op = dset_op::keep_or_throw;
        // The second word is consumed without being checked, so that the criterion starts at the
        // right place.
        word(); // ONLY
    } else if (keyword(w, "throw")) {
        line.op = dset_op::keep_or_throw;
        // THROW AWAY is KEEP ONLY with the test reversed: the result stays true only where the
        // test fails.
        line.negate = true;
        word(); // AWAY
    } else {
        return false;
    }
    return true;
}

bool line_reader::criterion() {
    std::string_view w = word();
    if (keyword(w, "all")) {
        line.negate = true;
        word(); // BUT
        w = word();
    }
    // An END line has no criterion, so whatever follows the word is ignored.
    if (line.op == dset_op::end) return true;
    // An operator with nothing after it opens a block.
    if (w.empty()) {
        line.kind = dset_kind::block;
        return true;
    }
    if (keyword(w, "data")) return data();
    if (keyword(w, "file") || keyword(w, "display")) {
        const bool file = keyword(w, "file");
        line.kind = file ? dset_kind::file : dset_kind::display;
        if (!file) word(); // Set
        // The flags get their full size here because flag_files_named writes into them by file
        // number without resizing.
        if (file) line.flags.assign(model_file_max, 0);
        line.pending_names = std::string(base::trim_blanks(rest));
        return !line.pending_names.empty();
    }
    if (keyword(w, "level")) return numbers(1, 64, true);
    if (keyword(w, "color")) return numbers(0, 255, false);
    if (keyword(w, "volume")) return volume();
    if (keyword(w, "picked")) {
        line.kind = dset_kind::picked;
        return true;
    }
    return false;
}

/// The label name ends at a ':' only when that ':' stands before the comparison word, so that a
/// pattern holding ':' does not cut the name ("Data ANY_NAME = a:b").
bool line_reader::data() {
    line.kind = dset_kind::data;
    std::size_t compare_at = rest.size();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A comparison has to begin a word, so in "A=B: >= 5" the first '=' belongs to the name,
        // the colon is found before ">=", and the label becomes "A=B:".
        const bool word_start = i == 0 || is_blank(rest[i - 1]);
        if (word_start && (rest[i] == '=' || rest[i] == '<' || rest[i] == '>')) {
            compare_at = i;
            break;
        }
    }
    const std::size_t colon = rest.substr(0, compare_at).find(':');
    if (colon != std::string_view::npos) {
        std::string_view name = base::trim_blanks(rest.substr(0, colon));
        if (name.empty()) return false;
        // The colon stays part of the label, and a name given this way may hold blanks. Without a
        // colon the name is a single word.
        line.pending_label = std::string(name) + ":";
        rest.remove_prefix(colon + 1);
    } else {
        std::string_view name = word();
        if (name.empty()) return false;
        line.pending_label = std::string(name);
    }
    std::string_view op = word();
    if (op.empty()) return false;
    if (op.front() == '=') {
        line.compare = dset_compare::match;
        // The pattern is the whole rest of the line, so it may hold blanks.
        line.pattern = std::string(base::trim_blanks(rest));
        return !line.pattern.empty();
    }
    // The two-character comparisons are tested first, since a look at the first character alone
    // would take "<=" for "<".
    if (op.starts_with("<="))
        line.compare = dset_compare::less_equal;
    else if (op.starts_with(">="))
        line.compare = dset_compare::greater_equal;
    else if (op.front() == '>')
        line.compare = dset_compare::greater;
    else if (op.front() == '<')
        line.compare = dset_compare::less;
    else
        return false;
    const std::optional<double> v = base::parse_double(rest);
    if (!v) return false;
    line.value = *v;
    return true;
}

// Commas turn into blanks, so "1,3" and "1 3" read the same and empty entries vanish. One number
// out of range or one word that is no number refuses the whole line.
bool line_reader::numbers(int low, int high, bool level) {
    line.kind = level ? dset_kind::level : dset_kind::colour;
    line.flags.assign(level ? dset_level_flags : dset_colour_flags, 0);
    std::string text(rest);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::string_view cursor = base::trim_blanks(text);
    int given = 0;
    while (!cursor.empty()) {
        std::size_t used = 0;
        const std::optional<std::int64_t> n = base::parse_int_prefix(cursor, &used);
        if (!n || *n < low || *n > high) return false;
        // Level 64 is kept in slot 0, which number_text writes back as 64. "Level 3,64" sets slots
        // 3 and 0.
        line.flags[std::size_t(level && *n == 64 ? 0 : *n)] = 1;
        ++given;
        cursor = base::trim_blanks(cursor.substr(used));
    }
    // An empty list is refused, which also means that a line read from text gives number_text at
    // least one number to write.
    return given > 0;
}

bool line_reader::volume() {
    std::string_view w = word();
    if (keyword(w, "inside"))
        line.kind = dset_kind::volume_inside;
    else if (keyword(w, "overlap"))
        line.kind = dset_kind::volume_overlap;
    else
        return false;
    // Whatever lies between the fields is skipped, so the axis letters, the commas and the word
    // "to" serve the reader of the text and are not checked. The order of the fields alone decides
    // their axis.
    auto field_char = [](char c) { return (c >= '0' && c <= '9') || c == ':' || c == '-'; };
    std::array<float, 6> v{};
    static constexpr std::array<int, 3> axes{coord_axis::north, coord_axis::east, coord_axis::elevation};
    for (int k = 0; k < 6; ++k) {
        std::size_t i = 0;
        while (i < rest.size() && !field_char(rest[i]))
            ++i;
        std::size_t j = i;
        while (j < rest.size() && field_char(rest[j]))
            ++j;
        if (j == i) return false;
        v[std::size_t(k)] = float(dset_coord_from_text(rest.substr(i, j - i), axes[std::size_t(k % 3)]));
        rest.remove_prefix(j);
    }
    // Fields are north, east, elevation of two points.
    line.lo = {std::min(v[1], v[4]), std::min(v[0], v[3]), std::min(v[2], v[5])};
    // The two points may come in any order: norths of 30 and then 10 give lo.y = 10 and hi.y = 30.
    // East goes to x and north to y, hence the swapped indices.
    line.hi = {std::max(v[1], v[4]), std::max(v[0], v[3]), std::max(v[2], v[5])};
    return true;
}

std::string_view op_text(const dset_line& l) {
    switch (l.op) {
    case dset_op::find:
        return l.negate ? "FIND ALL BUT" : "FIND";
    case dset_op::add:
        return l.negate ? "ADD ALL BUT" : "ADD";
    case dset_op::keep_or_throw:
        return l.negate ? "THROW AWAY" : "KEEP ONLY";
    case dset_op::end:
        break;
    }
    return "END";
}

// A label that is still unresolved is written as it was read, so saving a definition does not lose
// it.
std::string_view label_text(const dset_line& l) {
    if (l.label_index == dset_label_unresolved) return l.pending_label;
    if (l.label_index == 0) return "ANY_NAME";
    return label_name(l.label_index);
}

std::string data_text(const dset_line& l) {
    const std::string_view name = label_text(l);
    if (l.compare == dset_compare::match) {
        // Name and pattern share the limit: a name of 11 characters leaves room for 1980 of the
        // pattern.
        const std::size_t room = name.size() < data_text_max ? data_text_max - name.size() : 0;
        return base::format("Data %s = ", name) + l.pattern.substr(0, room);
    }
    // Indexed by the comparison's value, so the order here has to follow that of dset_compare.
    static constexpr std::array<const char*, 5> ops{"=", ">", ">=", "<", "<="};
    return base::format("Data %s %s %.10g", name, ops[std::size_t(l.compare)], l.value);
}

std::string file_text(const dset_line& l) {
    std::string text = "File ";
    for (int n = 0; n < file_count() && std::size_t(n) < l.flags.size(); ++n) {
        const file_entry* e = file_table_entry(n);
        if (l.flags[std::size_t(n)] && e && text.size() <= file_names_max) text += e->name + ", ";
    }
    // A length above 5 means that at least one name follows "File ". The length is taken before
    // the last ", " is cut off, and the pending names put that separator back, so it is also the
    // length of the text they are appended to.
    const std::size_t length = text.size();
    if (length > 5) text.resize(text.size() - 2);
    if (!l.pending_names.empty()) {
        if (length > 5) text += ", ";
        // The loop tests the length before adding a name, so the last name can carry the text past
        // the limit; without this test the unsigned subtraction would wrap.
        if (criterion_text_max > length) text += l.pending_names.substr(0, criterion_text_max - length);
    }
    return text;
}

std::string number_text(const dset_line& l, bool level) {
    std::string text = level ? "Level " : "Color ";
    for (std::size_t i = 0; i < l.flags.size() && text.size() <= number_list_max; ++i)
        if (l.flags[i]) text += std::to_string(level && i == 0 ? 64 : i) + ",";
    // Drops the comma after the last number. Slot 0 comes first, so levels 1, 3 and 64 are written
    // as "Level 64,1,3".
    text.pop_back();
    return text;
}

std::string display_text(const dset_line& l) {
    std::string text = "Display Set ";
    bool named = false;
    for (int id = 0; id < dset_slot_count; ++id) {
        // Unused slots are passed over. A name that would exceed the limit is left out, but the
        // loop goes on, as a shorter one may still fit.
        const dset_record* r = dset_get(id);
        if (!r || !dset_ids_has(l.mask, id) || text.size() + r->name.size() + 2 >= display_names_max)
            continue;
        text += r->name + ", ";
        named = true;
    }
    if (named) text.resize(text.size() - 2);
    if (!l.pending_names.empty()) {
        if (named) text += ", ";
        if (text.size() < criterion_text_max)
            text += l.pending_names.substr(0, criterion_text_max - text.size());
    }
    return text;
}

std::string volume_text(const dset_line& l) {
    auto c = [](float v, int axis) { return dset_coord_text(v, axis); };
    using namespace coord_axis;
    return base::format("Volume %s %s N, %s E, %s El to %s N, %s E, %s El",
                        l.kind == dset_kind::volume_inside ? "Inside" : "Overlap", c(l.lo.y, north),
                        c(l.lo.x, east), c(l.lo.z, elevation), c(l.hi.y, north), c(l.hi.x, east),
                        c(l.hi.z, elevation));
}

/// The pieces of a list of names, as (start, end) offsets into the text, blanks trimmed, empty
/// pieces dropped.
std::vector<std::pair<std::size_t, std::size_t>> name_pieces(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t start = 0;
    // A start equal to the size is still taken, which gives one empty piece after a trailing
    // comma; it is dropped below. The text " a, ,b c " yields (1, 2) and (5, 8).
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t a = start, b = end;
        while (a < b && is_blank(text[a]))
            ++a;
        while (b > a && is_blank(text[b - 1]))
            --b;
        if (b > a) pieces.emplace_back(a, b);
        start = end + 1;
    }
    return pieces;
}

/// Binds what it can of a list of names and returns the rest joined by ", ". A run of pieces that
/// names a thing whole wins over its parts, so a name holding ',' binds again once written out.
std::string bind_names(std::string_view text, const std::function<bool(std::string_view)>& bind) {
    // The callback is tried on many runs and has to leave the line unchanged whenever it returns
    // false. For "A, B, C", where one set is called "A" and another "B, C", the calls try "A, B,
    // C", "A, B" and "A", which binds, and then "B, C", which binds as well.
    const auto pieces = name_pieces(text);
    std::string left;
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t bound_to = 0;
        // The longest run goes first. It is cut from the text with its own separators, so a name
        // holding a comma binds only if the blanks around the comma agree too.
        for (std::size_t j = pieces.size(); j-- > i;) {
            if (bind(text.substr(pieces[i].first, pieces[j].second - pieces[i].first))) {
                // Stored one past the end of the run, so that 0 can mean that nothing was bound.
                bound_to = j + 1;
                break;
            }
        }
        if (bound_to) {
            i = bound_to;
            continue;
        }
        if (!left.empty()) left += ", ";
        left += text.substr(pieces[i].first, pieces[i].second - pieces[i].first);
        ++i;
    }
    return left;
}

// A resolved label is left alone, so the passes can be repeated as more names become known.
void resolve_label(dset_line& l, bool final_pass) {
    if (l.kind != dset_kind::data || l.label_index != dset_label_unresolved || l.pending_label.empty())
        return;
    std::uint16_t index = dset_label_unresolved;
    if (l.pending_label == "ANY_NAME")
        index = 0;
    else if (l.pending_label == label_key_name)
        index = label_name_key;
    else
        index = label_name_index(l.pending_label, true);
    // An absent name counts as unresolved again, so its text stays pending and the line's test
    // fails until a later pass finds the name.
    if (index == label_name_absent) index = dset_label_unresolved;
    if (index != dset_label_unresolved) {
        l.label_index = index;
        l.pending_label.clear();
    }
    (void)final_pass; // an absent name keeps its text in either pass
}

/// Flags every loaded file of the name.
bool flag_files_named(dset_line& l, std::string_view name) {
    // Several entries can have the same name, so the loop does not stop at the first.
    bool found = false;
    for (int n = 0; n < file_count() && n < model_file_max; ++n) {
        const file_entry* e = file_table_entry(n);
        if (e && e->registered && e->name == name) {
            l.flags[std::size_t(n)] = 1;
            found = true;
        }
    }
    return found;
}

// On entry the position is at the line that opens the block, on return at its matching END, or at
// the size of the list if there is none. The caller's own step then leads past the END. In block,
// block, END, END the depth goes 1, 2, 1, 0 and the position stops at the fourth line.
void skip_block(const dset_lines& lines, std::size_t& at) {
    int depth = 1;
    while (++at < lines.size()) {
        if (lines[at].op == dset_op::end) {
            if (--depth == 0) return;
        } else if (lines[at].kind == dset_kind::block) {
            ++depth;
        }
    }
}

// Gives the plain test; the caller applies the negation. An object without a symbology record thus
// fails a file, level or colour test but passes its ALL BUT form.
bool test_line(const display_object& object, const dset_lines& lines, std::size_t& at) {
    const dset_line& l = lines[at];
    const symbology_record* sym = object.symbology;
    switch (l.kind) {
    case dset_kind::block: {
        // Steps to the first line inside the block; the nested evaluation leaves the position at
        // the block's END, where the caller's loop carries on.
        ++at;
        return dset_eval_lines(object, lines, at);
    }
    case dset_kind::data:
        return dset_data_test(object, l);
    case dset_kind::file:
        return sym && sym->file_number < l.flags.size() && l.flags[sym->file_number];
    case dset_kind::level:
        return sym && sym->level < l.flags.size() && l.flags[sym->level];
    case dset_kind::colour:
        return sym && sym->colour_index < l.flags.size() && l.flags[sym->colour_index];
    case dset_kind::display:
        return object.membership && dset_ids_meet(object.membership->ids, l.mask);
    case dset_kind::volume_inside:
    case dset_kind::volume_overlap:
        return dset_volume_test(object, l.lo, l.hi, l.kind == dset_kind::volume_inside);
    case dset_kind::picked:
        // Compares addresses, so a copy of a picked object does not count as picked.
        return l.picked_set.contains(&object);
    }
    return false;
}

} // namespace

// The set is built from the member, since the argument has already been moved from. Changing the
// list by another way would leave the set that evaluation uses out of step.
void dset_line::set_picked(std::vector<display_object*> objects) {
    picked = std::move(objects);
    picked_set = {picked.begin(), picked.end()};
}

// Appends the line only if it is good; a refused one leaves both the list and the depth as they
// were. The depth is the number of open blocks and has to be carried from one call to the next.
bool dset_read_line(std::string_view text, dset_lines& out, int& depth, bool report,
                    std::string_view set_name) {
    line_reader r{text, {}};
    bool good = r.operator_word() && r.criterion();
    // An END with no open block would stop the evaluation early and cut off the lines after it.
    if (good && r.line.op == dset_op::end && depth == 0) good = false;
    if (good && r.line.opens_block() && depth >= block_depth_max) good = false;
    if (!good) {
        if (report) {
            base::print_status(pn::translate("Error, bad line in definition of display set '%s'\n"),
                               set_name);
            base::print_status("-->  '%s'\n", text);
        }
        return false;
    }
    // The depth is brought up to date before the line is moved into the list, as its operator and
    // kind are read here.
    if (r.line.op == dset_op::end)
        --depth;
    else if (r.line.kind == dset_kind::block)
        ++depth;
    out.push_back(std::move(r.line));
    return true;
}

// A bad line does not stop the reading: the good lines are kept and the answer is false. Blocks
// left open at the end are accepted, since evaluation closes them with the list.
bool dset_parse_lines(const std::function<bool(std::string&)>& source, dset_lines& out,
                      std::string_view set_name) {
    bool all_good = true;
    int depth = 0;
    std::string buffer;
    while (source(buffer)) {
        const std::string_view text = base::trim_blanks(buffer);
        if (text.empty()) continue;
        if (!dset_read_line(text, out, depth, false, set_name)) all_good = false;
    }
    return all_good;
}

// The returned function owns the text and its position, so the caller's string may go away.
// "a\n\nb" gives "a", an empty line and "b"; a newline at the very end adds no further line.
std::function<bool(std::string&)> dset_text_lines(std::string text) {
    return [text = std::move(text), at = std::size_t(0)](std::string& line) mutable {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
}

// Binds labels, files and display sets straight after reading. Unlike dset_resolve_lines, it takes
// file names of any registered file, not those of one file alone.
bool dset_parse_search_criteria(const std::function<bool(std::string&)>& source, dset_lines& out) {
    const bool good = dset_parse_lines(source, out);
    for (dset_line& l : out) {
        resolve_label(l, true);
        if (l.kind == dset_kind::file && !l.pending_names.empty())
            l.pending_names =
                bind_names(l.pending_names, [&](std::string_view n) { return flag_files_named(l, n); });
    }
    dset_resolve_display_lines(out);
    return good;
}

std::string dset_criterion_text(const dset_line& l) {
    switch (l.kind) {
    case dset_kind::block:
        return {};
    case dset_kind::data:
        return data_text(l);
    case dset_kind::file:
        return file_text(l);
    case dset_kind::level:
        return number_text(l, true);
    case dset_kind::colour:
        return number_text(l, false);
    case dset_kind::display:
        return display_text(l);
    case dset_kind::volume_inside:
    case dset_kind::volume_overlap:
        return volume_text(l);
    case dset_kind::picked:
        // The objects themselves are not written, so such a line reads back with an empty set and
        // matches nothing until set_picked fills it.
        return "Picked Object(s)";
    }
    return {};
}

// A FIND that opens a block stands at indent 1, its inner lines and its END FIND at 4, and the
// line after them at 1 again.
std::vector<std::string> dset_lines_to_text(const dset_lines& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    int width = 1;
    for (const dset_line& l : lines) {
        if (l.op == dset_op::end) {
            out.push_back(std::string(std::size_t(width), ' ') + "END FIND\n");
            // The test keeps the indent at 1 or more even if the list holds more ENDs than blocks.
            if (width > 3) width -= 3;
            continue;
        }
        out.push_back(std::string(std::size_t(width), ' ') + std::string(op_text(l)) + " " +
                      dset_criterion_text(l) + "\n");
        if (l.kind == dset_kind::block) width += 3;
    }
    return out;
}

// Called with the name of one file, it binds just that name and leaves the others pending. The
// final pass binds no files, only labels.
void dset_resolve_lines(dset_lines& lines, bool final_pass, std::string_view file_name) {
    for (dset_line& l : lines) {
        resolve_label(l, final_pass);
        if (l.kind != dset_kind::file || l.pending_names.empty() || final_pass) continue;
        l.pending_names = bind_names(
            l.pending_names, [&](std::string_view n) { return n == file_name && flag_files_named(l, n); });
    }
}

// Bound names are added to the mask next to the sets already there; unknown ones stay as text and
// can be bound by a later call.
void dset_resolve_display_lines(dset_lines& lines) {
    for (dset_line& l : lines) {
        if (l.kind != dset_kind::display || l.pending_names.empty()) continue;
        l.pending_names = bind_names(l.pending_names, [&](std::string_view n) {
            const int id = dset_find_by_name(n);
            if (id < 0) return false;
            dset_ids_add(l.mask, id);
            return true;
        });
    }
}

// Turns set ids back into names, the reverse of dset_resolve_display_lines. The mask is cleared
// last because display_text reads it, and the names already pending are carried along in the same
// text.
void dset_display_line_to_text(dset_line& l) {
    if (l.kind != dset_kind::display) return;
    std::string text = display_text(l);
    l.pending_names = text.substr(std::string_view("Display Set ").size());
    l.mask = {};
}

// Works strictly from line to line, without precedence. For FIND Level 1, ADD Level 2, THROW AWAY
// Color 3, an object on level 2 with colour 3 goes false, true, false. It returns with the
// position at the END of its block or at the end of the list.
bool dset_eval_lines(const display_object& object, const dset_lines& lines, std::size_t& at) {
    bool result = false;
    for (; at < lines.size(); ++at) {
        const dset_line& l = lines[at];
        if (l.op == dset_op::end) return result;
        // ADD cannot change a true result nor KEEP or THROW a false one, so the test is saved. A
        // skipped block has to be passed as a whole, or its inner lines would be taken for lines
        // of this level.
        const bool skip = (l.op == dset_op::add && result) || (l.op == dset_op::keep_or_throw && !result);
        if (skip) {
            if (l.kind == dset_kind::block) {
                skip_block(lines, at);
                // Returning here keeps the loop from stepping beyond the size of the list, which
                // the callers compare against.
                if (at >= lines.size()) return result;
            }
            continue;
        }
        bool test = test_line(object, lines, at);
        if (at >= lines.size()) {
            // The block ran to the end of the list: the open blocks end with it.
            if (l.negate) test = !test;
            return l.op == dset_op::find ? test : l.op == dset_op::add ? (result || test) : (result && test);
        }
        if (l.negate) test = !test;
        // FIND discards the result so far, so a second FIND in the same block starts afresh.
        if (l.op == dset_op::find)
            result = test;
        else if (l.op == dset_op::add)
            result = result || test;
        else
            result = result && test;
    }
    return result;
}

// An empty definition holds for no object.
bool dset_eval_definition(const display_object& object, const dset_lines& lines) {
    std::size_t at = 0;
    return dset_eval_lines(object, lines, at);
}

// Takes the first number anywhere in the text: "DN 150 mm" gives 150, "-.5" gives -0.5 and "A-3"
// gives -3. Text without a number leaves the output untouched.
bool dset_value_number(std::string_view text, double& out) {
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = digit(i) || ((text[i] == '-' || text[i] == '.') && digit(i + 1)) ||
                            (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '.' && digit(i + 2));
        if (!starts) continue;
        const std::optional<double> v = base::parse_double_prefix(text.substr(i));
        if (!v) return false;
        out = *v;
        return true;
    }
    return false;
}

bool dset_data_test(const display_object& object, const dset_line& l) {
    const label_entry* e = label_entry_of(object.group);
    if (!e || e->names.empty() || l.label_index == dset_label_unresolved) return false;
    auto matches = [&](std::size_t k) {
        // A name without a value is tested as empty text, so a pattern has to match the empty
        // string, and the numeric comparisons fail.
        const std::string_view value = e->values[k] ? std::string_view(*e->values[k]) : std::string_view();
        if (l.compare == dset_compare::match) return base::wildcard_match(l.pattern, value);
        double x = 0;
        if (!dset_value_number(value, x)) return false;
        switch (l.compare) {
        case dset_compare::greater:
            return x > l.value;
        case dset_compare::greater_equal:
            return x >= l.value;
        case dset_compare::less:
            return x < l.value;
        case dset_compare::less_equal:
            return x <= l.value;
        case dset_compare::match:
            break;
        }
        return false;
    };
    if (l.label_index != 0) {
        // The binary search needs the entry's names in ascending order, and the values have to
        // stand in the same order as the names.
        const auto it = std::lower_bound(e->names.begin(), e->names.end(), l.label_index);
        if (it == e->names.end() || *it != l.label_index) return false;
        return matches(std::size_t(it - e->names.begin()));
    }
    // Index 0 stands for any name: one matching value is enough, and entries whose own name index
    // is 0 are passed over.
    for (std::size_t k = 0; k < e->names.size(); ++k)
        if (e->names[k] != 0 && matches(k)) return true;
    return false;
}

bool dset_volume_test(const display_object& object, const base::Vec3f& lo, const base::Vec3f& hi,
                      bool inside) {
    // The box grows to take in the other objects of the group, so an element drawn as several
    // objects is judged as one and its objects get the same answer.
    base::Vec3f rlo = object.low, rhi = object.high;
    if (object.group)
        for (const display_object* o = object.group->objects; o; o = o->next_of_element)
            for (int k = 0; k < 3; ++k) {
                rlo[k] = std::min(rlo[k], o->low[k]);
                rhi[k] = std::max(rhi[k], o->high[k]);
            }
    for (int k = 0; k < 3; ++k) {
        // Touching counts in both modes. Against a volume from 0 to 10, an extent of 8 to 12
        // overlaps but is not inside, and 10 to 12 still overlaps. One failing axis decides.
        if (inside ? (lo[k] > rlo[k] || rhi[k] > hi[k]) : (rlo[k] > hi[k] || lo[k] > rhi[k])) return false;
    }
    return true;
}
