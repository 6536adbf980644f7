/*
 * Filters file names by comma-separated wildcards, ignoring ASCII case. Each wildcard is rewritten
 * as a regular expression, compiled into a row of elements, and run by a backtracking matcher over
 * the lower-cased name; a name stays when at least one expression matches. Compile errors travel
 * as pattern_error up to filter_names, which reports the code and returns -1. The reporter is the
 * only state kept between calls; the code-area count is passed by reference from one compilation
 * to the next.
 */
#include "pn/ui/name_patterns.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "pn/ui/dir_read.hpp"
#include "winsys/streams.hpp"

namespace pn {
namespace {

using element = compiled_pattern::element;
using op = compiled_pattern::op;

// Code bytes each element takes in the shared area.
constexpr std::size_t cost_character = 2;
constexpr std::size_t cost_any = 1;
constexpr std::size_t cost_set = 17;
constexpr std::size_t cost_wide_set = 33;
constexpr std::size_t cost_group = 2;
constexpr std::size_t cost_back_reference = 2;
constexpr std::size_t cost_interval = 2;
constexpr std::size_t cost_end = 1;
constexpr int message_box_warning = 2;

// While reporter is empty, errors go to a message box instead.
struct PatternState {
    std::function<void(int)> reporter;
};

PatternState& state() {
    static PatternState s;
    return s;
}

unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Turns one expression into elements in a single left-to-right pass. An instance serves one run
// only, since run moves the result out. The area count belongs to the caller and keeps growing
// over several compilations.
class Compiler {
  public:
    Compiler(std::string_view text, std::size_t& area) : text_(text), area_(area) {}

    compiled_pattern run() {
        std::size_t end = text_.find('\n');
        // After the cut, a backslash or an open bracket that stood before the newline finds the
        // text at its end and throws its own error.
        if (end != std::string_view::npos) {
            // A newline ends the expression; one inside an unfinished element is an error.
            text_ = text_.substr(0, end);
        }
        if (text_.empty()) throw pattern_error(pattern_no_previous);
        if (text_[0] == '^') {
            out_.anchored = true;
            pos_ = 1;
        }
        while (pos_ < text_.size())
            step();
        if (!open_groups_.empty()) throw pattern_error(pattern_unbalanced_groups);
        charge(cost_end);
        return std::move(out_);
    }

  private:
    // Checks before adding, so the count stays within the limit even when this throws. For
    // "^.*\.c$" the charges are 1 for the dot, 2 for each of the two literals, 1 for the end
    // anchor and 1 for the end: 7 bytes. The star itself costs nothing.
    void charge(std::size_t bytes) {
        if (area_ + bytes > pattern_code_area) throw pattern_error(pattern_area_full);
        area_ += bytes;
    }

    /// The last element when a repetition may follow it, else nullptr.
    element* repeatable() {
        if (out_.elements.empty()) return nullptr;
        element& last = out_.elements.back();
        if (last.kind == op::group_open || last.kind == op::group_close || last.kind == op::end_anchor)
            return nullptr;
        return &last;
    }

    void literal(unsigned char c) {
        charge(cost_character);
        element e;
        // Stored in lower case because pattern_match lowers the name as well; both sides must do
        // so for case to be ignored.
        e.c = lower(c);
        out_.elements.push_back(std::move(e));
    }

    void step() {
        auto c = static_cast<unsigned char>(text_[pos_++]);
        switch (c) {
        case '.': {
            charge(cost_any);
            element e;
            e.kind = op::any;
            out_.elements.push_back(std::move(e));
            return;
        }
        case '*': {
            element* last = repeatable();
            // With nothing to repeat, as in "^*a" or right after "\(", the star stands for itself.
            if (!last) return literal(c);
            last->min = 0;
            last->max = -1;
            return;
        }
        case '$':
            // Only a final dollar sign is an anchor. The wildcard "a$" becomes "^a$$", where the
            // first dollar is a literal and the second the anchor.
            if (pos_ == text_.size()) {
                charge(cost_end);
                element e;
                e.kind = op::end_anchor;
                out_.elements.push_back(std::move(e));
                return;
            }
            return literal(c);
        case '[':
            return bracket();
        case '\\':
            return escape();
        default:
            return literal(c);
        }
    }

    void escape() {
        if (pos_ >= text_.size()) throw pattern_error(pattern_bad_newline);
        auto c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '(') {
            if (groups_ >= pattern_max_groups) throw pattern_error(pattern_too_many_groups);
            charge(cost_group);
            element e;
            e.kind = op::group_open;
            e.c = static_cast<unsigned char>(++groups_);
            open_groups_.push_back(groups_);
            out_.elements.push_back(std::move(e));
        } else if (c == ')') {
            if (open_groups_.empty()) throw pattern_error(pattern_unbalanced_groups);
            charge(cost_group);
            element e;
            e.kind = op::group_close;
            e.c = static_cast<unsigned char>(open_groups_.back());
            // The innermost open group closes first: in "\(a\(b\)\)" the first "\)" closes group 2
            // and the second group 1.
            closed_groups_.push_back(open_groups_.back());
            open_groups_.pop_back();
            out_.elements.push_back(std::move(e));
        } else if (c == '{') {
            element* last = repeatable();
            if (!last) return literal(c);
            interval(*last);
        } else if (c >= '1' && c <= '9') {
            int n = c - '0';
            // A reference is accepted only after its group has closed, so the matcher has set both
            // ends of the group by the time it gets there.
            if (std::find(closed_groups_.begin(), closed_groups_.end(), n) == closed_groups_.end())
                throw pattern_error(pattern_group_not_closed);
            charge(cost_back_reference);
            element e;
            e.kind = op::back_reference;
            e.c = static_cast<unsigned char>(n);
            out_.has_back_references = true;
            out_.elements.push_back(std::move(e));
        } else if (c == 'n') {
            // A raw newline would end the expression in run, so this escape is how a literal
            // newline is written.
            literal('\n');
        } else {
            literal(c);
        }
    }

    int number() {
        int value = 0;
        bool any = false;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            // Tested after each digit, so a long run of digits throws early instead of overflowing
            // the int.
            if (value > pattern_max_count) throw pattern_error(pattern_bound_too_large);
            any = true;
        }
        if (!any) throw pattern_error(pattern_bad_interval_char);
        return value;
    }

    // Reads what follows "\{" through the closing "\}". "\{3\}" gives 3 and 3, "\{2,5\}" gives 2
    // and 5, and "\{2,\}" gives 2 and pattern_max_count, unlike the star, whose -1 means no upper
    // bound. The target changes only once the whole interval has passed the checks.
    void interval(element& target) {
        charge(cost_interval);
        int low = number();
        int high = low;
        if (pos_ < text_.size() && text_[pos_] == ',') {
            ++pos_;
            high = pos_ < text_.size() && text_[pos_] == '\\' ? pattern_max_count : number();
        }
        if (pos_ >= text_.size()) throw pattern_error(pattern_bad_interval_char);
        if (text_[pos_] == ',') throw pattern_error(pattern_too_many_numbers);
        if (text_[pos_] != '\\') throw pattern_error(pattern_bad_interval_char);
        ++pos_;
        if (pos_ >= text_.size() || text_[pos_] != '}') throw pattern_error(pattern_no_brace);
        ++pos_;
        if (low > high) throw pattern_error(pattern_bounds_reversed);
        target.min = low;
        target.max = high;
    }

    void bracket() {
        element e;
        e.kind = op::set;
        e.members.assign(256, false);
        bool negate = false;
        if (pos_ < text_.size() && text_[pos_] == '^') {
            negate = true;
            ++pos_;
        }
        bool first = true, wide = false;
        int previous = -1;
        for (;;) {
            if (pos_ >= text_.size()) throw pattern_error(pattern_open_bracket);
            auto c = static_cast<unsigned char>(text_[pos_++]);
            // A "]" in first place, also after "^", is a member, so "[]a]" holds "]" and "a".
            if (c == ']' && !first) break;
            first = false;
            // A "-" makes a range only between two members. At the start, before the closing "]"
            // or straight after another range it is a plain member: "[a-c-e]" holds a, b, c, "-"
            // and e.
            bool range = c == '-' && previous >= 0 && pos_ < text_.size() && text_[pos_] != ']';
            if (range) {
                auto to = static_cast<unsigned char>(text_[pos_++]);
                // The loop variable is an int because a range may end at 255, where an unsigned
                // char would wrap and never stop. A reversed range adds nothing.
                for (int v = previous; v <= to; ++v)
                    add_member(e, static_cast<unsigned char>(v), wide);
                previous = -1;
                continue;
            }
            add_member(e, c, wide);
            previous = c;
        }
        // The price is known only here, since any member above 127 makes the whole set wide.
        charge(wide ? cost_wide_set : cost_set);
        if (negate) {
            // Without a member above 127 the set speaks only of the lower half: every character
            // above 127 matches [^set].
            for (int v = 0; v < 256; ++v)
                e.members[v] = (v > 127 && !wide) ? true : !e.members[v];
        }
        out_.elements.push_back(std::move(e));
    }

    static void add_member(element& e, unsigned char c, bool& wide) {
        if (c > 127) wide = true;
        // Both cases go in before a negation flips the set, so "[^A]" also refuses the "a" that
        // the lowered name contains.
        e.members[c] = true;
        e.members[lower(c)] = true;
        e.members[upper(c)] = true;
    }

    std::string_view text_;
    std::size_t& area_;
    std::size_t pos_ = 0;
    int groups_ = 0;
    std::vector<int> open_groups_, closed_groups_;
    compiled_pattern out_;
};

/// Backtracking matcher over one lower-cased text. Failures at (element, position) are remembered
/// when the expression has no back references, where such a failure cannot depend on groups.
class Matcher {
  public:
    // failed_ gets at least one entry unless there are back references, so an empty failed_
    // doubles as the sign that failures must not be remembered.
    Matcher(const compiled_pattern& p, std::string_view text) : p_(p), text_(text) {
        if (!p.has_back_references) failed_.assign((p.elements.size() + 1) * (text.size() + 1), false);
    }

    // True when the elements from index on match from pos. Each element calls this for the next
    // one, so the recursion depth grows with the number of elements, not with the length of the
    // name.
    bool at(std::size_t index, std::size_t pos) {
        if (index == p_.elements.size()) return true;
        // One row per element and one column per position, including the position just past the
        // last character, which is why the row width is size + 1.
        std::size_t key = index * (text_.size() + 1) + pos;
        if (!failed_.empty() && failed_[key]) return false;
        bool ok = try_element(index, pos);
        if (!ok && !failed_.empty()) failed_[key] = true;
        return ok;
    }

  private:
    bool single(const element& e, std::size_t pos) const {
        if (pos >= text_.size()) return false;
        auto c = static_cast<unsigned char>(text_[pos]);
        switch (e.kind) {
        case op::character:
            return c == e.c;
        case op::any:
            return true;
        case op::set:
            return e.members[c];
        default:
            return false;
        }
    }

    bool try_element(std::size_t index, std::size_t pos) {
        const element& e = p_.elements[index];
        switch (e.kind) {
        case op::end_anchor:
            return pos == text_.size() && at(index + 1, pos);
        case op::group_open: {
            std::size_t saved = start_[e.c];
            start_[e.c] = pos;
            if (at(index + 1, pos)) return true;
            // Put back on failure, so another attempt further up does not see the group position
            // of an abandoned path.
            start_[e.c] = saved;
            return false;
        }
        case op::group_close: {
            std::size_t saved = end_[e.c];
            end_[e.c] = pos;
            if (at(index + 1, pos)) return true;
            end_[e.c] = saved;
            return false;
        }
        case op::back_reference:
            return back_reference(index, e, pos);
        default:
            return repeated(index, e, pos);
        }
    }

    // Greedy: takes as many characters as it can, then gives them back one at a time down to min.
    // For "^.*\.c$" on "a.c" the dot-star takes 3, then 2, then 1, where the remaining ".c"
    // matches.
    bool repeated(std::size_t index, const element& e, std::size_t pos) {
        std::size_t limit = e.max < 0 ? text_.size() - pos : static_cast<std::size_t>(e.max);
        std::size_t count = 0;
        while (count < limit && single(e, pos + count))
            ++count;
        if (count < static_cast<std::size_t>(e.min)) return false;
        // The test comes before the decrement, so k runs from count down to min inclusive and the
        // unsigned value stays usable when min is 0.
        for (std::size_t k = count + 1; k-- > static_cast<std::size_t>(e.min);)
            if (at(index + 1, pos + k)) return true;
        return false;
    }

    bool back_reference(std::size_t index, const element& e, std::size_t pos) {
        std::string_view group = text_.substr(start_[e.c], end_[e.c] - start_[e.c]);
        // ends[k] is the position after k copies of the group. With group "ab", a star and "ababx"
        // ahead, it holds pos, pos + 2 and pos + 4, tried from the longest.
        std::vector<std::size_t> ends{pos};
        std::size_t limit = e.max < 0 ? SIZE_MAX : static_cast<std::size_t>(e.max);
        while (ends.size() - 1 < limit && text_.substr(ends.back()).starts_with(group)) {
            // Copies of an empty group all end at pos, so one entry stands for any number of them;
            // without the break the loop could run on without end. The min checks below skip empty
            // groups for the same reason.
            if (group.empty()) break;
            ends.push_back(ends.back() + group.size());
        }
        if (ends.size() - 1 < static_cast<std::size_t>(e.min) && !group.empty()) return false;
        for (std::size_t k = ends.size(); k-- > 0;) {
            if (k < static_cast<std::size_t>(e.min) && !group.empty()) break;
            if (at(index + 1, ends[k])) return true;
        }
        return false;
    }

    const compiled_pattern& p_;
    std::string_view text_;
    std::vector<bool> failed_;
    // Indexed by group number, which starts at 1; hence the extra slot.
    std::size_t start_[pattern_max_groups + 1] = {};
    std::size_t end_[pattern_max_groups + 1] = {};
};

void report(int code) {
    if (state().reporter) return state().reporter(code);
    winsys::Show_message_box(0, base::format("regexp error code = %d\n", code), message_box_warning);
}

std::vector<compiled_pattern> compile_list(std::string_view list) {
    std::vector<compiled_pattern> expressions;
    std::size_t area = 0;
    std::size_t pos = 0;
    for (;;) {
        // wildcard_to_pattern stops at the next comma by itself, so it can be given the whole rest
        // of the list. The one area count is shared, so all expressions together must fit the
        // limit.
        expressions.push_back(pattern_compile(wildcard_to_pattern(list.substr(pos)), area));
        if (expressions.size() == pattern_max_expressions) break;
        std::size_t comma = list.find(',', pos);
        // A trailing comma adds no expression, but an empty entry elsewhere, or an empty list,
        // compiles to "^$", which matches only an empty name.
        if (comma == std::string_view::npos || comma + 1 == list.size()) break;
        pos = comma + 1;
    }
    return expressions;
}

} // namespace

// Takes the text between the first "(" and the next ")": "Sources (*.c,*.h)" gives "*.c,*.h". A
// list over the limit gives "" and is not cut, since a cut could leave half a wildcard.
std::string filter_patterns(std::string_view label) {
    std::size_t open = label.find('(');
    if (open == std::string_view::npos) return "";
    std::size_t close = label.find(')', open + 1);
    if (close == std::string_view::npos || close - open - 1 > pattern_list_limit) return "";
    return std::string(label.substr(open + 1, close - open - 1));
}

// "*.c,*.h" gives "^.*\.c$". Characters without a case here pass through unchanged, so a bracket
// set such as "[ab]*" keeps its meaning in the expression.
std::string wildcard_to_pattern(std::string_view wildcard) {
    std::string out = "^";
    for (char c : wildcard) {
        if (c == ',') break;
        if (c == '*')
            out += ".*";
        else if (c == '.')
            out += "\\.";
        else if (c == '?')
            out += '.';
        else
            out += c;
    }
    out += '$';
    return out;
}

compiled_pattern pattern_compile(std::string_view expression, std::size_t& area_used) {
    return Compiler(expression, area_used).run();
}

bool pattern_match(std::string_view name, const compiled_pattern& pattern) {
    std::string text(name);
    for (char& c : text)
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    // The matcher only views text, so the string must outlive it. One matcher serves all start
    // positions, and failures remembered from one start spare work at the next.
    Matcher matcher(pattern, text);
    if (pattern.anchored) return matcher.at(0, 0);
    // Includes the position after the last character, where an expression that needs no characters
    // can still match.
    for (std::size_t start = 0; start <= text.size(); ++start)
        if (matcher.at(0, start)) return true;
    return false;
}

int filter_names(std::string_view pattern_list, std::vector<std::string>& names) {
    std::vector<compiled_pattern> expressions;
    try {
        // The whole list is compiled before a name is removed, so on an error names is left as it
        // came.
        expressions = compile_list(pattern_list);
    } catch (const pattern_error& error) {
        report(error.code);
        return -1;
    }
    std::erase_if(names, [&](const std::string& name) {
        return std::none_of(expressions.begin(), expressions.end(),
                            [&](const compiled_pattern& p) { return pattern_match(name, p); });
    });
    return static_cast<int>(names.size());
}

std::vector<std::string> list_files_matching(const std::string& directory, std::string_view pattern_list) {
    std::vector<std::string> names;
    if (!dir_read_files(directory, names) || names.empty()) return {};
    // A filter is text: it is matched against the names as they show.
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names)
        shown.push_back(base::text_of_host_name(name));
    std::vector<std::string> kept = shown;
    // When the list does not compile, the directory's names come back unfiltered; filter_names has
    // worked on a copy and already reported the error.
    if (filter_names(pattern_list, kept) < 0) return names;
    // filter_names keeps the order, and names that show alike fare alike.
    std::vector<std::string> matching;
    matching.reserve(kept.size());
    // Walks both lists in step: with shown a, b, c and kept a, c, the first and third host names
    // are moved out. This relies on the order being the same in both.
    std::size_t next = 0;
    for (std::size_t i = 0; i < names.size() && next < kept.size(); ++i) {
        if (shown[i] != kept[next]) continue;
        matching.push_back(std::move(names[i]));
        ++next;
    }
    return matching;
}

// Passing an empty function brings the message box back.
void set_pattern_error_reporter(std::function<void(int code)> reporter) {
    state().reporter = std::move(reporter);
}

} // namespace pn
