/*
 * Turns the selection lines of a display set into editor rows and back, and edits the rows in
 * place. Each row holds its line, a state (0 plain, 1 opens a block, 2 END FIND), a nesting depth
 * and the words shown for it. A build derives these from the order of the lines; insert and delete
 * then patch depths, operators and words so that the rows still read as one nested list. The
 * choices offered for a position are meant to be asked before an insert there, because the insert
 * takes the operator it is given. Turning the rows back into lines keeps only their order and
 * content.
 */
#include "pn/display_sets/line_editor.hpp"

#include <array>
#include <string>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/ui/file_select.hpp"

namespace {

namespace w = dset_word;

// Indexed by word kind, so the order must match the dset_word constants. The first six go in
// pairs, plain and then negated, which the operator arithmetic relies on.
constexpr std::array<std::string_view, 17> fixed_words{"FIND",
                                                       "FIND ALL BUT",
                                                       "ADD",
                                                       "ADD ALL BUT",
                                                       "KEEP ONLY",
                                                       "THROW AWAY",
                                                       "END FIND",
                                                       "Data",
                                                       "File",
                                                       "Level",
                                                       "Color",
                                                       "Display Set",
                                                       "Volume Inside",
                                                       "Volume Overlap",
                                                       "Picked Object(s)",
                                                       "FIND",
                                                       "  "};

/// Names joined by ", " while each name with its separator keeps the total under 993; then the
/// names not yet bound, up to 994 characters in all.
std::string joined_names(const std::vector<std::string>& names, const std::string& pending) {
    std::string text;
    int total = 0;
    for (const std::string& n : names) {
        // Stops at the first name that does not fit, even if a shorter one follows.
        if (total + int(n.size()) + 2 >= 993) break;
        if (!text.empty()) text += ", ";
        text += n;
        total += int(n.size()) + 2;
    }
    if (!pending.empty()) {
        if (!text.empty()) text += ", ";
        // total counts a separator for each name, so it equals the text's length once the ", "
        // before the pending names is in. Names "a" and "bcd" give 8, which leaves room for 986
        // characters and a length of 994.
        const int room = std::max(0, 994 - total);
        text += pending.substr(0, std::size_t(room));
    }
    return text;
}

/// The numbers of the set flags, joined by ",", ending after the number that reaches 991 characters.
std::string joined_numbers(const std::vector<std::uint8_t>& flags, bool level) {
    std::string text;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i]) continue;
        if (!text.empty()) text += ",";
        // Slot 0 of the level flags stands for level 64, so levels with slots 0 and 3 set read
        // "64,3"; colours keep their index.
        text += std::to_string(level && i == 0 ? 64 : int(i));
        if (text.size() >= 991) break;
    }
    return text;
}

// Uses the motion hook's coordinate format when one is installed; without it the axis has no
// effect.
std::string coordinate(double value, int axis) {
    const auto& to_text = motion_hook_table().coord_to_text;
    return to_text ? to_text(value, axis) : base::format("%g", value);
}

// The view may point into the line itself, so it must be copied before the line changes.
std::string_view data_name(const dset_line& l) {
    if (l.label_index == dset_label_unresolved) return l.pending_label;
    if (l.label_index == 0) return "ANY_NAME";
    return label_name(l.label_index);
}

// True for the row that opens the list or a block, whether or not it is negated.
bool is_first_find(const dset_editor_line& l) {
    return l.state != 2 && l.line.op == dset_op::find;
}

} // namespace

// Pairs each row of the file form with a file number by base name. A row without a matching entry
// is left out.
std::vector<std::pair<std::string, int>> dset_files_in_display_order() {
    std::vector<std::pair<std::string, int>> out;
    std::vector<char> taken(std::size_t(std::max(0, file_count())), 0);
    for (int row = 0;; ++row) {
        const std::string path = pn::format_file_row(row);
        if (path.empty()) break;
        const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        for (int n = 0; n < file_count(); ++n) {
            const file_entry* e = file_table_entry(n);
            // A number is used once, so two rows with the same base name get two different files,
            // in table order.
            if (e && !taken[std::size_t(n)] && e->name == name) {
                taken[std::size_t(n)] = 1;
                out.emplace_back(name, n);
                break;
            }
        }
    }
    return out;
}

std::string_view dset_word_text(int kind) {
    return kind >= 0 && kind < int(fixed_words.size()) ? fixed_words[std::size_t(kind)] : std::string_view();
}

int dset_word_colour(int kind) {
    return kind <= w::end_find ? 10 : kind <= w::blanks ? 9 : 3;
}

// An operator of value 1 gives 2, or 3 when negated: ADD and ADD ALL BUT. END FIND has no negated
// form, so it is settled first.
int dset_operator_word(const dset_line& line) {
    if (line.op == dset_op::end) return w::end_find;
    return 2 * int(line.op) + (line.negate ? 1 : 0);
}

void dset_line_value_text(const dset_line& l, std::string& text, int& kind) {
    text.clear();
    switch (l.kind) {
    case dset_kind::block:
    case dset_kind::data:
        kind = w::data_value;
        text = l.compare == dset_compare::match ? l.pattern.substr(0, 995) : base::format("%.10g", l.value);
        return;
    case dset_kind::file: {
        kind = w::value_file;
        // The names are the host's; the word shows them as the characters they are.
        std::vector<std::string> names;
        // Flags are indexed by file number while the names come in form order; the size test
        // covers files beyond the end of the flags.
        for (const auto& [name, n] : dset_files_in_display_order())
            if (std::size_t(n) < l.flags.size() && l.flags[std::size_t(n)])
                names.push_back(base::text_of_host_name(name));
        text = joined_names(names, base::text_of_host_name(l.pending_names));
        return;
    }
    case dset_kind::level:
        kind = w::value_level;
        text = joined_numbers(l.flags, true);
        return;
    case dset_kind::colour:
        kind = w::value_colour;
        text = joined_numbers(l.flags, false);
        return;
    case dset_kind::display: {
        kind = w::value_display;
        std::vector<std::string> names;
        // An id in the mask without a record is skipped, having no name to show.
        for (int id = 0; id < dset_slot_count; ++id)
            if (const dset_record* r = dset_get(id); r && dset_ids_has(l.mask, id)) names.push_back(r->name);
        text = joined_names(names, l.pending_names);
        return;
    }
    case dset_kind::volume_inside:
    case dset_kind::volume_overlap:
        kind = w::value_volume;
        // Northing comes first, so y is written before x: the low corner, then the high one.
        text = coordinate(l.lo.y, 1) + " N, " + coordinate(l.lo.x, 2) + " E, " + coordinate(l.lo.z, 4) +
               " El to " + coordinate(l.hi.y, 1) + " N, " + coordinate(l.hi.x, 2) + " E, " +
               coordinate(l.hi.z, 4) + " El";
        return;
    case dset_kind::picked:
        kind = w::value_picked;
        text = base::format("= %d", int(l.picked.size()));
        return;
    }
}

void dset_editor_words(dset_editor_line& e) {
    e.words.clear();
    const dset_line& l = e.line;
    const int op = dset_operator_word(l);
    e.words.push_back({op, std::string(dset_word_text(op))});
    // END FIND and a block's opening row consist of the operator word alone.
    if (l.op == dset_op::end || l.kind == dset_kind::block) return;
    // Criterion words follow END FIND in the word table, so kind 1 gives 7, "Data".
    const int criterion = int(l.kind) + 6;
    e.words.push_back({criterion, std::string(dset_word_text(criterion))});
    if (l.kind == dset_kind::data) {
        // Indexed by the value of the comparison, so the order must follow dset_compare and each
        // value needs an entry.
        static constexpr std::array<const char*, 5> compares{"=", ">", ">=", "<", "<="};
        e.words.push_back({w::data_name, std::string(data_name(l))});
        e.words.push_back({w::data_compare, compares[std::size_t(l.compare)]});
    }
    std::string text;
    int kind = 0;
    dset_line_value_text(l, text, kind);
    e.words.push_back({kind, text});
}

// A block's row keeps the outer depth, while its contents and its END FIND lie one deeper. A plain
// row, a block, one row inside, END FIND and another plain row get depths 0, 0, 1, 1, 0.
std::vector<dset_editor_line> dset_editor_build(const dset_lines& lines) {
    std::vector<dset_editor_line> out;
    int depth = 0;
    for (const dset_line& l : lines) {
        dset_editor_line e;
        e.line = l;
        e.depth = std::max(0, depth);
        if (l.op == dset_op::end) {
            e.state = 2;
            --depth;
        } else if (l.kind == dset_kind::block) {
            e.state = 1;
            ++depth;
        }
        dset_editor_words(e);
        out.push_back(std::move(e));
    }
    return out;
}

// Operators allowed for a new row placed ahead of index `before`; an index at or past the end
// means appending.
std::vector<int> dset_editor_choices(const std::vector<dset_editor_line>& lines, std::size_t before) {
    const std::vector<int> others{w::add, w::add_all_but, w::keep_only, w::throw_away};
    if (lines.empty()) return {w::find, w::find_all_but};
    if (before >= lines.size()) {
        const dset_editor_line& last = lines.back();
        if (last.state == 1) return {w::find};
        // An END FIND still carries the depth of the block it closes, so a row after it stands one
        // level further out.
        const int depth = last.depth + (last.state == 2 ? -1 : 0);
        std::vector<int> out = others;
        if (depth > 0) out.push_back(w::end_find);
        return out;
    }
    // The new row would take over the first place. Only the first row of the whole list may be
    // negated there.
    if (is_first_find(lines[before])) {
        if (before == 0) return {w::find, w::find_all_but};
        return {w::find};
    }
    // Inserting END FIND moves the rest out by one level, so it is offered only if no later row is
    // at depth 0 and no later END FIND at depth 1. That holds when the outermost block around the
    // position is still open at the end of the list.
    bool inside = true;
    for (std::size_t i = before; i < lines.size(); ++i)
        if (lines[i].depth == 0 || (lines[i].state == 2 && lines[i].depth == 1)) inside = false;
    std::vector<int> out = others;
    if (inside) out.push_back(w::end_find);
    return out;
}

void dset_editor_insert(std::vector<dset_editor_line>& lines, std::size_t before, dset_line line) {
    before = std::min(before, lines.size());
    dset_editor_line e;
    if (before == lines.size()) {
        if (!lines.empty()) {
            const dset_editor_line& last = lines.back();
            e.depth = std::max(0, last.depth + (last.state == 1 ? 1 : last.state == 2 ? -1 : 0));
        }
    } else {
        dset_editor_line& target = lines[before];
        e.depth = target.depth;
        // The new row takes the first place, so the old first FIND becomes a plain ADD and loses
        // its negation.
        if (is_first_find(target)) {
            target.line.op = dset_op::add;
            target.line.negate = false;
            dset_editor_words(target);
        }
    }
    e.line = std::move(line);
    e.state = e.line.op == dset_op::end ? 2 : e.line.kind == dset_kind::block ? 1 : 0;
    dset_editor_words(e);
    lines.insert(lines.begin() + std::ptrdiff_t(before), std::move(e));
    // Read from the list again, since e has been moved from and the insert may have moved the rows
    // in memory.
    const int shift = lines[before].state == 1 ? 1 : lines[before].state == 2 ? -1 : 0;
    // The row after a new block is now the first inside it and must be a FIND, even if it was
    // turned into an ADD just above.
    if (lines[before].state == 1 && before + 1 < lines.size()) {
        dset_editor_line& first = lines[before + 1];
        if (first.state != 2) {
            first.line.op = dset_op::find;
            first.line.negate = false;
            dset_editor_words(first);
        }
    }
    // A new block has no END FIND yet, so it takes in the whole rest of the list; a new END FIND
    // lets the rest out. A block put before the second of three rows at depth 0 gives 0, 0, 1, 1.
    if (shift)
        for (std::size_t i = before + 1; i < lines.size(); ++i)
            lines[i].depth = std::max(0, lines[i].depth + shift);
}

// Deleting a block's row also removes its END FIND but keeps the contents, one level further out.
// Deleting an END FIND alone leaves the block open, so the rows after it go one deeper.
void dset_editor_delete(std::vector<dset_editor_line>& lines, std::size_t index) {
    if (index >= lines.size()) return;
    // A copy, because its state, depth and operator are still needed after the erase.
    const dset_editor_line gone = lines[index];
    if (gone.state == 1) {
        // The block's END FIND is the first after it at the depth of the block's lines.
        std::size_t end = lines.size();
        for (std::size_t i = index + 1; i < lines.size(); ++i)
            if (lines[i].state == 2 && lines[i].depth == gone.depth + 1) {
                end = i;
                break;
            }
        // Without a matching END FIND, end stays at the list's size and the whole rest moves out.
        for (std::size_t i = index + 1; i < end; ++i)
            lines[i].depth = std::max(0, lines[i].depth - 1);
        // Outside the block this row is no longer the first, so it becomes an ADD; if the block
        // itself was a FIND, the last step makes it a FIND again.
        if (index + 1 < end && is_first_find(lines[index + 1])) {
            lines[index + 1].line.op = dset_op::add;
            lines[index + 1].line.negate = false;
            dset_editor_words(lines[index + 1]);
        }
        // The END FIND goes before the block's row, since erasing the later one leaves index
        // valid.
        if (end < lines.size()) lines.erase(lines.begin() + std::ptrdiff_t(end));
    } else if (gone.state == 2) {
        for (std::size_t i = index + 1; i < lines.size(); ++i)
            ++lines[i].depth;
    }
    lines.erase(lines.begin() + std::ptrdiff_t(index));
    // A first FIND hands its operator on.
    if (gone.state != 2 && gone.line.op == dset_op::find && index < lines.size() && lines[index].state != 2) {
        // After the erase, index is the row that followed. Deleting the first of "FIND ALL BUT a,
        // ADD b" leaves "FIND ALL BUT b".
        lines[index].line.op = dset_op::find;
        lines[index].line.negate = gone.line.negate;
        dset_editor_words(lines[index]);
    }
}

// Depth, state and words are dropped, as a new build derives them from the order of the lines.
dset_lines dset_editor_lines(const std::vector<dset_editor_line>& lines) {
    dset_lines out;
    out.reserve(lines.size());
    for (const dset_editor_line& e : lines)
        out.push_back(e.line);
    return out;
}
