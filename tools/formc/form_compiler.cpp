/*
 * Compiles the text of a form source into the bytes of a binary form file. The source is cut into
 * tokens and joined lines, a recursive parser turns these into a tree of Node values plus a
 * FormHeader, a checker completes and verifies the tree, and a writer emits it. The checker also
 * changes nodes: it hands out missing labels, measures text against the fonts found in the
 * resource directories, and fills in counts and attribute bits that the writer then copies out. So
 * the passes run strictly in the order parse, labels, references, checks, write. A fault in the
 * source ends the compile with a CompileError, while warnings only collect beside the result.
 */
#include "form_compiler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/number_text.hpp"

namespace formc {
namespace {

// Gadget types as the form file numbers them.
enum Kind : int {
    // Writer::record puts these numbers into the file as they stand, so renumbering one changes
    // the file format.
    kind_group = 0,
    kind_slider = 1,
    kind_toggle = 2,
    kind_field = 3,
    kind_check = 4,
    kind_dial = 5,
    kind_text = 6,
    kind_button = 7,
    kind_line = 8,
    kind_gauge = 9,
    kind_rectangle = 10,
    kind_symbol = 11,
    kind_scrollbar = 12,
    kind_table = 13,
    kind_bevel = 14,
};

constexpr std::int16_t form_file_version = 5;
constexpr std::int16_t record_version = 5;
// Stands where the next record's kind would be. Kinds start at 0, so -1 cannot be mistaken for
// one.
constexpr std::int16_t end_of_records = -1;
// Highest colour number a source may give; colours run from 0 to 13 inclusive.
constexpr int last_colour = 13;
constexpr int default_body_size = 15;
constexpr int arrow_box_width = 13; // a field's list or roll-through arrow box
constexpr int design_screen_width = 1280, design_screen_height = 1024;
constexpr std::uint8_t screen_class_default = 1;
// Default of both "linked" and the form's "start"; compile_form skips the lookup of the start
// label when it has this value.
constexpr std::int32_t no_label = -1;

// Tags of a gadget's tagged list.
constexpr std::int16_t tag_end = 0, tag_increment = 1, tag_justification = 9, tag_background = 18;

// Gadget attribute bits.
constexpr std::uint32_t attr_hidden = 0x1, attr_inactive = 0x2, attr_dimmed = 0x4, attr_initial_notify = 0x8,
                        attr_passive = 0x10, attr_shows_text = 0x100, attr_no_stipple = 0x200,
                        attr_notify_scroll = 0x400;

// Field mode word bits.
constexpr std::uint32_t field_vscroll = 0x1, field_hscroll = 0x2, field_roll = 0x4, field_wrap = 0x8,
                        field_show_bar = 0x10, field_show_buttons = 0x20, field_clear_on_entry = 0x40,
                        field_hidden_text = 0x80, field_notify_rows = 0x100, field_is_list = 0x400,
                        field_list_hidden = 0x800, field_list_picks = 0x1000, field_list_must_match = 0x2000,
                        field_is_column = 0x4000, field_hatched = 0x8000, field_swap_arrows = 0x10000;

// Table mode word bits.
constexpr std::uint32_t table_row_bar = 0x1, table_column_bar = 0x2, table_show_row_bar = 0x4,
                        table_show_column_bar = 0x8, table_no_row_buttons = 0x80;

// Written to the file as a 16-bit number and used by format_fits to decide which conversions a
// field's format may hold.
enum DataType : int { data_text = 0, data_integer = 1, data_real = 2 };

// Fields are grouped by the gadget part they describe; a form holds a few hundred nodes at most.
struct Node { // NOLINT(clang-analyzer-optin.performance.Padding)
    int kind = kind_text;
    // 0 is refused for a gadget with a label of its own, since 0 stands for the form itself.
    std::int32_t label = 0;
    bool auto_label = false; // a list or column: given a unique negative label
    // Source line of the gadget, kept so that checks made after parsing can still name it in their
    // messages.
    int line = 0;
    // Placement.
    bool has_origin = false, has_size = false;
    // Top left corner and size in pixels; the far corner is not stored but written as x + width
    // and y + height.
    int x = 0, y = 0, width = 0, height = 0;
    // Common part.
    std::int32_t linked = no_label, next = 0;
    std::uint32_t attributes = 0;
    double value = 0;
    int body = default_body_size;
    std::string text, command, command2, font;
    // Set by the "symbol" attribute. For a button or toggle it decides whether the font names a
    // symbol file or a text font.
    bool has_symbol = false;
    int symbol = 0, off_symbol = 0;
    int colour = 2, on_colour = 2, second_off_colour = 0, second_on_colour = 0;
    int effect = 0;
    int justification = -1; // -1: not written
    int background = -2;    // -2: not written; -1: the form's
    // Only sliders and dials write it. has_increment keeps a stated value apart from the default,
    // because a dial without one writes 1.0 and a slider 1e-7.
    double increment = 1e-7;
    bool has_increment = false;
    // Toggle.
    std::string off_text;
    // Slider, dial, gauge, scroll bar.
    int orientation = 1;
    double low = 0, high = 1, view = 0.1;
    int display_flags = 0, value_width = 0, decimals = 0;
    double start_angle = 0, per_radian = 1;
    int ticks = 0, direction = 0, borderless = 0, segments = 10;
    // Field.
    int data_type = data_text, select_mode = 0;
    // The stated counts are -1 when the source gives none; they are only compared with what fits
    // and are not written. The visible counts are computed by Checker::check_field and do go into
    // the file.
    int max_rows = 0, max_chars = 0, stated_rows = -1, stated_chars = -1, visible_rows = 1, visible_chars = 1;
    double field_low = 0, field_high = 0;
    std::string format = "%d";
    std::vector<std::pair<std::string, int>> stored_rows;
    std::uint32_t mode = 0;
    // The field's pop-up list, owned here. The unique_ptr makes Node movable but not copyable,
    // which is why clone_defaults and clone_column copy member by member.
    std::unique_ptr<Node> list;
    // Button.
    int auto_release = 1;
    // Line and rectangle.
    int weight = 0, style = -1;
    // Group and table.
    bool single_select = false, input_blocked = false;
    std::vector<Node> members; // group members, or a table's columns
    int visible_columns = 0, first_column = 0;
    std::uint32_t table_mode = 0;
};

// Filled from the "form" line. The checker reads the size to keep pop-up lists inside the form,
// and start_line lets a bad start label be reported after all gadgets are known.
struct FormHeader {
    std::string name, creator;
    int width = 0, height = 0;
    std::uint32_t attributes = 0;
    int background = 4;
    std::int32_t start = no_label;
    int start_line = 0;
    std::vector<std::string> description;
};

// Ends the compile at the first fault found. Being noreturn, it lets callers go on after a failed
// test without an else branch.
[[noreturn]] void fail(int line, std::string_view message) {
    throw CompileError(base::format("line %d: %s", line, std::string(message)));
}

// ---------------------------------------------------------------------------------------------------------
// Tokens

struct Token {
    std::string text;
    // Keeps a text apart from a word with the same characters: a quoted "{" opens no block and a
    // quoted "12" is not taken as a number.
    bool quoted = false;
};

// Splits one source line into words and quoted texts. A "#" starts a comment only where a token
// could begin, so ab#c stays one word, while a quote does end a word: text"A" gives the word text
// and the text A.
std::vector<Token> tokenize(std::string_view line, int line_number) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t{"", true};
            ++i;
            while (true) {
                // The caller passes a single line, so a quoted text cannot run on into the next
                // one; a line break inside it is written as \n.
                if (i >= line.size()) fail(line_number, "unterminated text");
                char d = line[i++];
                if (d == '"') break;
                if (d == '\\') {
                    if (i >= line.size()) fail(line_number, "unterminated text");
                    char e = line[i++];
                    if (e == 'n')
                        t.text += '\n';
                    else if (e == '\\' || e == '"')
                        t.text += e;
                    else
                        fail(line_number, base::format("unknown escape \\%c", e));
                } else {
                    // Other bytes are kept unchanged, so "#", tabs and bytes above 127 are plain
                    // content within quotes.
                    t.text += d;
                }
            }
            // An empty pair of quotes still yields a token, which lets a source state an empty
            // text.
            tokens.push_back(std::move(t));
        } else {
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                ++i;
            tokens.push_back({std::string(line.substr(start, i - start)), false});
        }
    }
    return tokens;
}

// One logical line. When backslashes joined several source lines, number is that of the first, and
// messages about the later ones carry it too.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

// Reads one line's tokens as attribute words and their arguments.
class Cursor {
  public:
    // Starts at the given token, 1 in this code's uses, to pass over the line's leading word. Only
    // a reference is kept, so the Line must outlive the cursor.
    Cursor(const Line& line, std::size_t start) : line_(line), at_(start) {}
    bool done() const { return at_ >= line_.tokens.size(); }
    int line() const { return line_.number; }
    // Returns the next token and moves past it. A quoted text is refused, so a misplaced text
    // cannot be taken for an attribute name.
    std::string word() {
        if (done() || line_.tokens[at_].quoted) fail(line_.number, "a word was expected");
        return line_.tokens[at_++].text;
    }
    std::string text(std::string_view what) {
        if (done() || !line_.tokens[at_].quoted)
            fail(line_.number, base::format("%s needs a quoted text", std::string(what)));
        return line_.tokens[at_++].text;
    }
    // Reads a decimal number through parse_int, or a hexadecimal one after 0x: 0x1F accumulates 1,
    // then 1 * 16 + 15 = 31. The cursor moves only when the number is accepted.
    long long integer(std::string_view what) {
        if (done()) fail(line_.number, base::format("%s needs a number", std::string(what)));
        const std::string& t = line_.tokens[at_].text;
        std::optional<long long> v;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            unsigned long long acc = 0;
            // Ten characters are the prefix and eight digits, so the largest value is 0xFFFFFFFF,
            // which fits a long long without overflow.
            bool ok = t.size() <= 10;
            for (std::size_t i = 2; i < t.size() && ok; ++i) {
                char c = t[i];
                int d = base::hex_digit_value(c);
                // The bad digit still enters the sum below, but ok ends the loop and the sum is
                // then dropped.
                if (d < 0) ok = false;
                acc = acc * 16 + static_cast<unsigned>(d);
            }
            if (ok) v = static_cast<long long>(acc);
        } else if (std::optional<std::int64_t> p = base::parse_int(t)) {
            v = *p;
        }
        if (!v || line_.tokens[at_].quoted)
            fail(line_.number, base::format("%s needs a number, not \"%s\"", std::string(what), t));
        ++at_;
        return *v;
    }
    // Both limits are allowed values. The comparison is made on the long long, before narrowing,
    // so a number too big for an int is reported instead of wrapping.
    int integer_in(std::string_view what, long long low, long long high) {
        long long v = integer(what);
        if (v < low || v > high)
            fail(line_.number,
                 base::format("%s %lld is outside %lld to %lld", std::string(what), v, low, high));
        return static_cast<int>(v);
    }
    double real(std::string_view what) {
        if (done()) fail(line_.number, base::format("%s needs a number", std::string(what)));
        std::optional<double> v = base::parse_double(line_.tokens[at_].text);
        if (!v || line_.tokens[at_].quoted)
            fail(line_.number, base::format("%s needs a number", std::string(what)));
        ++at_;
        return *v;
    }
    // Looks at the next token without consuming it. Optional numbers depend on it: the second
    // "gap" value, a stored row's flags, and the label of a list or column.
    bool peek_number() const {
        return !done() && !line_.tokens[at_].quoted && base::parse_double(line_.tokens[at_].text).has_value();
    }

  private:
    const Line& line_;
    std::size_t at_;
};

// ---------------------------------------------------------------------------------------------------------
// Layout: rows, columns and grids place the gadgets that give no position of their own.

struct Layout {
    // False for the top level and for groups; place() then still gives default sizes but assigns
    // no positions.
    bool active = false;
    int origin_x = 0, origin_y = 0;
    // Where the next gadget without a position of its own goes.
    int x = 0, y = 0;
    int columns = 0; // 0: no wrapping
    int gap_x = 8, gap_y = 8;
    int cell_width = 0, cell_height = 0; // default size, 0 when none
    // index counts the gadgets placed so far, and row_height is the tallest one in the current
    // row.
    int index = 0, row_height = 0;
};

// Gives a gadget the block's default size and next free position. In a grid at 10 10 with two
// columns, cells of 100 x 20 and gaps of 8, the gadgets land at (10,10), (118,10) and then
// (10,38).
void place(Node& node, Layout& layout) {
    if (!node.has_size && layout.cell_width > 0) {
        node.width = layout.cell_width;
        node.height = layout.cell_height;
        node.has_size = true;
    }
    // A gadget with its own "at" or "box" keeps it and does not move the layout on, so the next
    // one takes the place it would have had anyway.
    if (node.has_origin || !layout.active) return;
    if (!node.has_size) fail(node.line, "a gadget placed by its block needs a size");
    node.x = layout.x;
    node.y = layout.y;
    node.has_origin = true;
    layout.row_height = std::max(layout.row_height, node.height);
    ++layout.index;
    // A full row goes back to the left edge and moves down by its tallest gadget. With one column
    // this holds after each gadget, which is how a "column" block stacks downwards.
    if (layout.columns > 0 && layout.index % layout.columns == 0) {
        layout.x = layout.origin_x;
        layout.y += layout.row_height + layout.gap_y;
        layout.row_height = 0;
    } else if (layout.columns == 1) {
        layout.y += node.height + layout.gap_y;
    } else {
        layout.x += node.width + layout.gap_x;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Parser

struct KindName {
    std::string_view name;
    int kind;
};
// The words that begin a gadget line. Note that kind_rectangle is spelled "rect" in a source.
constexpr std::array<KindName, 15> kind_names{{{"group", kind_group},
                                               {"slider", kind_slider},
                                               {"toggle", kind_toggle},
                                               {"field", kind_field},
                                               {"check", kind_check},
                                               {"dial", kind_dial},
                                               {"text", kind_text},
                                               {"button", kind_button},
                                               {"line", kind_line},
                                               {"gauge", kind_gauge},
                                               {"rect", kind_rectangle},
                                               {"symbol", kind_symbol},
                                               {"scrollbar", kind_scrollbar},
                                               {"table", kind_table},
                                               {"bevel", kind_bevel}}};

// An empty result means the word begins no gadget; parse_block then reports the line as unknown.
std::optional<int> kind_of(std::string_view word) {
    for (const KindName& k : kind_names)
        if (k.name == word) return k.kind;
    return std::nullopt;
}

// The bit member may hold several bits, as for "scroll", which turns on both scrolling directions.
struct FlagWord {
    std::string_view name;
    std::uint32_t bit;
};
// attr_shows_text has no word here; Checker::check_text sets it from the gadget's kind.
constexpr std::array<FlagWord, 7> attribute_words{{{"hidden", attr_hidden},
                                                   {"inactive", attr_inactive},
                                                   {"dimmed", attr_dimmed},
                                                   {"initial-notify", attr_initial_notify},
                                                   {"passive", attr_passive},
                                                   {"no-stipple", attr_no_stipple},
                                                   {"notify-scroll", attr_notify_scroll}}};
// field_is_list and field_is_column have no words either: check_field marks a pop-up list and
// clone_column marks a table column.
constexpr std::array<FlagWord, 15> field_words{{{"vscroll", field_vscroll},
                                                {"hscroll", field_hscroll},
                                                {"scroll", field_vscroll | field_hscroll},
                                                {"roll", field_roll},
                                                {"wrap", field_wrap},
                                                {"show-bar", field_show_bar},
                                                {"show-buttons", field_show_buttons},
                                                {"clear-on-entry", field_clear_on_entry},
                                                {"hidden-text", field_hidden_text},
                                                {"notify-rows", field_notify_rows},
                                                {"list-hidden", field_list_hidden},
                                                {"list-picks", field_list_picks},
                                                {"list-must-match", field_list_must_match},
                                                {"hatched", field_hatched},
                                                {"swap-arrows", field_swap_arrows}}};
// A plain bar word sets the bar bit and its show bit, so "row-bar" gives 0x1 | 0x4 = 0x5, while
// "hidden-row-bar" gives 0x1 alone.
constexpr std::array<FlagWord, 5> table_words{{{"row-bar", table_row_bar | table_show_row_bar},
                                               {"column-bar", table_column_bar | table_show_column_bar},
                                               {"hidden-row-bar", table_row_bar},
                                               {"hidden-column-bar", table_column_bar},
                                               {"no-row-buttons", table_no_row_buttons}}};

template <std::size_t N>
std::optional<std::uint32_t> flag_of(const std::array<FlagWord, N>& words, std::string_view w) {
    for (const FlagWord& f : words)
        if (f.name == w) return f.bit;
    return std::nullopt;
}

int colour_argument(Cursor& c, std::string_view what) {
    return c.integer_in(what, 0, last_colour);
}

class Parser {
  public:
    // Cuts the whole source into logical lines before any parsing, so a fault in the tokens of the
    // last line is reported ahead of a grammar fault in the first.
    explicit Parser(std::string_view source) {
        int number = 0;
        std::size_t start = 0;
        // The comparison includes the end so that a last line without a newline is read. After a
        // closing newline this adds one empty line, which stores nothing.
        while (start <= source.size()) {
            std::size_t end = source.find('\n', start);
            if (end == std::string_view::npos) end = source.size();
            // Counts blank and comment lines too, so messages give the number an editor shows.
            ++number;
            std::vector<Token> tokens = tokenize(source.substr(start, end - start), number);
            // A line ending in a lone backslash goes on in the next one.
            bool continued = !tokens.empty() && !tokens.back().quoted && tokens.back().text == "\\";
            if (continued) tokens.pop_back();
            if (joining_) {
                // The tokens go on the end of the earlier line, so the parser sees one long line
                // and needs no knowledge of continuations.
                lines_.back().tokens.insert(lines_.back().tokens.end(), tokens.begin(), tokens.end());
            } else if (!tokens.empty()) {
                // Lines without tokens are not stored; the parser relies on this when it reads
                // tokens[0] and tokens.back() without a test.
                lines_.push_back({number, std::move(tokens)});
            }
            // The second condition matters for a lone backslash at the very start, where there is
            // no line yet to join to.
            joining_ = continued && !lines_.empty();
            start = end + 1;
        }
    }

    // Fills the header from the first line and the list with the top-level gadgets. Parsing alone
    // proves neither labels nor sizes; that is left to the Checker.
    void parse(FormHeader& header, std::vector<Node>& top) {
        if (lines_.empty() || lines_[0].tokens[0].text != "form")
            fail(lines_.empty() ? 1 : lines_[0].number, "a source starts with a \"form\" line");
        parse_form_line(lines_[0], header);
        at_ = 1;
        Layout none;
        parse_block(top, none, false);
        // At the top, parse_block stops at a stray brace without consuming it, so at_ still points
        // to the line to report.
        if (at_ < lines_.size()) fail(lines_[at_].number, "\"}\" without a block");
    }

  private:
    std::vector<Line> lines_;
    bool joining_ = false;
    // Index of the next line to read, shared by the nested parse calls: an inner block moves it
    // past its own closing brace and the outer loop goes on from there.
    std::size_t at_ = 0;
    // Built up by "default" lines. A default holds for the gadgets after it to the end of the
    // source, even when it stands inside a block, because nothing restores the old values.
    Node defaults_;

    // Only an unquoted brace at the end of the line counts.
    static bool opens_block(const Line& line) {
        return !line.tokens.back().quoted && line.tokens.back().text == "{";
    }

    // The name comes first as a bare word and the attributes follow in free order. A repeated
    // attribute replaces the earlier one, except "description", which adds a line.
    void parse_form_line(const Line& line, FormHeader& h) {
        Cursor c(line, 1);
        h.name = c.word();
        bool sized = false;
        while (!c.done()) {
            std::string w = c.word();
            if (w == "size") {
                h.width = c.integer_in("size", 1, 32767);
                h.height = c.integer_in("size", 1, 32767);
                sized = true;
            } else if (w == "attributes") {
                h.attributes = static_cast<std::uint32_t>(c.integer_in("attributes", 0, 0x7fffffff));
            } else if (w == "background") {
                h.background = colour_argument(c, "background");
            } else if (w == "start") {
                h.start = c.integer_in("start", -2147483647, 2147483647);
                // The label itself can be looked up only when all gadgets are read, so the line is
                // remembered for compile_form's message.
                h.start_line = line.number;
            } else if (w == "creator") {
                h.creator = c.text("creator");
            } else if (w == "description") {
                h.description.push_back(c.text("description"));
            } else {
                fail(line.number, base::format("unknown form attribute \"%s\"", w));
            }
        }
        if (!sized) fail(line.number, "the form needs a size");
    }

    // Reads lines up to the closing brace of the block (or the end of the source at the top).
    void parse_block(std::vector<Node>& out, Layout& layout, bool nested) {
        while (at_ < lines_.size()) {
            const Line& line = lines_[at_];
            const std::string& first = line.tokens[0].text;
            if (!line.tokens[0].quoted && first == "}") {
                if (!nested) return;
                ++at_;
                return;
            }
            // Moves on before the line is handled, because nested blocks start reading at at_.
            ++at_;
            if (first == "default") {
                parse_defaults(line);
            } else if (first == "row" || first == "column" || first == "grid") {
                // The block's gadgets go into the surrounding list: rows, columns and grids only
                // compute positions and leave no record of their own.
                parse_layout_block(line, out);
            } else if (std::optional<int> kind = kind_of(first)) {
                out.push_back(parse_gadget(line, *kind, false));
                // The reference stays valid while the children are parsed, since they are added to
                // the node's own members and not to out.
                Node& node = out.back();
                // Groups have no box and take no cell of the layout. Other gadgets are placed
                // before their children because a table's columns start from the table's own
                // corner.
                if (node.kind != kind_group) place(node, layout);
                if (opens_block(line)) parse_children(node);
            } else {
                fail(line.number, base::format("unknown line \"%s\"", first));
            }
        }
        if (nested) fail(lines_.back().number, "a block is not closed");
    }

    // Accepts the same words as a gadget line; clone_defaults settles which of the values reach
    // later gadgets.
    void parse_defaults(const Line& line) {
        Cursor c(line, 1);
        while (!c.done())
            parse_attribute(c, defaults_, c.word());
    }

    // Reads the heading of a row, column or grid and parses its contents with a fresh Layout. A
    // layout block nested in another starts at its own "at" and does not move the outer one on.
    void parse_layout_block(const Line& line, std::vector<Node>& out) {
        if (!opens_block(line)) fail(line.number, base::format("\"%s\" opens a block", line.tokens[0].text));
        Layout layout;
        layout.active = true;
        const std::string& kind = line.tokens[0].text;
        // A row, or a grid without "columns", keeps 0 and runs to the right without wrapping.
        layout.columns = kind == "column" ? 1 : 0;
        Cursor c(line, 1);
        bool has_origin = false;
        while (!c.done()) {
            std::string w = c.word();
            if (w == "{") break;
            if (w == "at") {
                layout.origin_x = c.integer_in("at", 0, 32767);
                layout.origin_y = c.integer_in("at", 0, 32767);
                has_origin = true;
            } else if (w == "gap") {
                layout.gap_x = c.integer_in("gap", 0, 32767);
                // A single number serves both directions: "gap 4" means 4 and 4, "gap 4 10" means
                // 4 across and 10 down.
                layout.gap_y = c.peek_number() ? c.integer_in("gap", 0, 32767) : layout.gap_x;
            } else if (w == "size") {
                layout.cell_width = c.integer_in("size", 1, 32767);
                layout.cell_height = c.integer_in("size", 1, 32767);
            } else if (w == "columns" && kind == "grid") {
                layout.columns = c.integer_in("columns", 1, 1000);
            } else {
                fail(line.number, base::format("unknown layout attribute \"%s\"", w));
            }
        }
        // The block's place cannot be derived from anything else, so it has no default.
        if (!has_origin) fail(line.number, base::format("\"%s\" needs \"at X Y\"", kind));
        layout.x = layout.origin_x;
        layout.y = layout.origin_y;
        parse_block(out, layout, true);
    }

    // The block after a group, a field (its pop-up list) or a table (its columns).
    void parse_children(Node& node) {
        if (node.kind == kind_group) {
            // An inactive layout, so gadgets in a group need their own position or a layout block
            // within the group.
            Layout none;
            parse_block(node.members, none, true);
            return;
        }
        if (node.kind == kind_field) {
            while (at_ < lines_.size() && lines_[at_].tokens[0].text != "}") {
                const Line& line = lines_[at_++];
                if (line.tokens[0].text != "list") fail(line.number, "a field's block holds its \"list\"");
                if (node.list) fail(line.number, "a field has one pop-up list");
                // Parsed as a part, which makes the list's label optional.
                node.list = std::make_unique<Node>(parse_gadget(line, kind_field, true));
                if (!node.list->has_origin || !node.list->has_size)
                    fail(line.number, "a list needs \"at\" and \"size\"");
            }
        } else if (node.kind == kind_table) {
            // Columns stand side by side from the table's left edge with no gap: in a table at x
            // 100, columns 60 and 40 wide start at 100 and 160.
            Layout columns;
            columns.active = true;
            columns.origin_x = columns.x = node.x;
            columns.origin_y = columns.y = node.y;
            columns.gap_x = 0;
            while (at_ < lines_.size() && lines_[at_].tokens[0].text != "}") {
                const Line& line = lines_[at_++];
                if (line.tokens[0].text != "field")
                    fail(line.number, "a table's block holds its \"field\" columns");
                node.members.push_back(parse_gadget(line, kind_field, true));
                Node& column = node.members.back();
                // "width" alone is enough here; it leaves the height at 0 and Checker::check later
                // puts in the table's height.
                if (!column.has_size) {
                    fail(line.number, "a column needs \"size\" (or \"width\")");
                }
                place(column, columns);
            }
            if (node.members.empty()) fail(node.line, "a table needs at least one column");
        } else {
            fail(node.line, "only groups, fields and tables open a block");
        }
        // The loops above end at a closing brace or at the end of the source; only the brace is
        // consumed, the other case is an error.
        if (at_ >= lines_.size()) fail(lines_.back().number, "a block is not closed");
        ++at_;
    }

    // Builds one node from its line. part is true for pop-up lists and table columns, which may
    // leave out the label that other gadgets must state right after their kind.
    Node parse_gadget(const Line& line, int kind, bool part) {
        Node node;
        if (kind != kind_group) {
            // Groups start from an empty node instead, so defaults do not touch them.
            node = clone_defaults();
        }
        node.kind = kind;
        node.line = line.number;
        Cursor c(line, 1);
        if (part && !c.peek_number()) {
            // The number is chosen later by assign_part_labels, once the labels written in the
            // source are all known.
            node.auto_label = true;
        } else {
            node.label = c.integer_in("label", -2147483647, 2147483647);
        }
        while (!c.done()) {
            std::string w = c.word();
            if (w == "{") {
                if (!c.done()) fail(line.number, "\"{\" ends the line");
                break;
            }
            parse_attribute(c, node, w);
        }
        return node;
    }

    // Copies the font, body, colours, background, justification, effect, symbol and size of the
    // defaults. Position, texts, values and flags are left out, so giving them on a "default" line
    // has no effect on later gadgets.
    Node clone_defaults() const {
        Node n;
        const Node& d = defaults_;
        n.font = d.font;
        n.body = d.body;
        n.colour = d.colour;
        n.on_colour = d.on_colour;
        n.background = d.background;
        n.justification = d.justification;
        n.effect = d.effect;
        n.symbol = d.symbol;
        n.has_symbol = d.has_symbol;
        n.has_size = d.has_size;
        n.width = d.width;
        n.height = d.height;
        return n;
    }

    // One word list serves all gadget kinds, and a word is not checked against the kind: one that
    // the kind does not write is simply absent from the file. Repeating a value keeps the last
    // one, while flag words and the numeric "attributes" and "mode" add bits to those already set.
    void parse_attribute(Cursor& c, Node& n, const std::string& w) {
        if (w == "at") {
            n.x = c.integer_in("at", 0, 32767);
            n.y = c.integer_in("at", 0, 32767);
            n.has_origin = true;
        } else if (w == "size") {
            n.width = c.integer_in("size", 0, 32767);
            n.height = c.integer_in("size", 0, 32767);
            n.has_size = true;
        } else if (w == "box") {
            n.x = c.integer_in("box", 0, 32767);
            n.y = c.integer_in("box", 0, 32767);
            // The first corner is the lower limit for the second, so sizes cannot be negative: box
            // 10 20 110 50 gives 100 x 30.
            int x2 = c.integer_in("box", n.x, 32767), y2 = c.integer_in("box", n.y, 32767);
            n.width = x2 - n.x;
            n.height = y2 - n.y;
            n.has_origin = n.has_size = true;
        } else if (w == "text") {
            n.text = c.text("text");
        } else if (w == "off-text") {
            n.off_text = c.text("off-text");
        } else if (w == "command") {
            n.command = c.text("command");
        } else if (w == "command2") {
            n.command2 = c.text("command2");
        } else if (w == "font") {
            n.font = c.word();
        } else if (w == "body") {
            n.body = c.integer_in("body", 1, 200);
        } else if (w == "symbol") {
            n.symbol = c.integer_in("symbol", 0, 255);
            n.has_symbol = true;
        } else if (w == "off-symbol") {
            n.off_symbol = c.integer_in("off-symbol", 0, 255);
        } else if (w == "colour") {
            n.colour = colour_argument(c, "colour");
        } else if (w == "on-colour") {
            n.on_colour = colour_argument(c, "on-colour");
        } else if (w == "second-colours") {
            n.second_off_colour = colour_argument(c, "second-colours");
            n.second_on_colour = colour_argument(c, "second-colours");
        } else if (w == "background") {
            n.background = c.integer_in("background", -1, last_colour); // -1: the form's
        } else if (w == "effect") {
            n.effect = c.integer_in("effect", 0, 255);
        } else if (w == "justify") {
            std::string j = c.word();
            // -2 marks an unknown word here, because -1 already means that no justification was
            // written.
            n.justification = j == "left" ? 0 : j == "right" ? 1 : j == "centre" ? 2 : -2;
            if (n.justification == -2) fail(c.line(), "justify takes left, right or centre");
        } else if (w == "value") {
            n.value = c.real("value");
        } else if (w == "on") {
            n.value = 1;
        } else if (w == "next") {
            n.next = c.integer_in("next", -2147483647, 2147483647);
        } else if (w == "linked") {
            n.linked = c.integer_in("linked", -1, 2147483647);
        } else if (w == "attributes") {
            n.attributes |= static_cast<std::uint32_t>(c.integer_in("attributes", 0, 0x7fffffff));
        } else if (std::optional<std::uint32_t> a = flag_of(attribute_words, w)) {
            n.attributes |= *a;
        } else if (std::optional<std::uint32_t> f = flag_of(field_words, w)) {
            n.mode |= *f;
        } else if (std::optional<std::uint32_t> t = flag_of(table_words, w)) {
            n.table_mode |= *t;
        } else if (w == "mode") {
            n.mode |= static_cast<std::uint32_t>(c.integer_in("mode", 0, 0x7fffffff));
        } else if (w == "single") {
            n.single_select = true;
        } else if (w == "blocked") {
            n.input_blocked = true;
        } else if (w == "type") {
            std::string t = c.word();
            n.data_type = t == "text" ? data_text : t == "int" ? data_integer : t == "real" ? data_real : -1;
            if (n.data_type < 0) fail(c.line(), "type takes text, int or real");
        } else if (w == "select") {
            std::string s = c.word();
            // The position in this array is the number written to the file, from entry = 0 to
            // fixed = 4, so the order must stay.
            constexpr std::array<std::string_view, 5> modes{"entry", "review", "single", "multi", "fixed"};
            auto it = std::find(modes.begin(), modes.end(), s);
            if (it == modes.end()) fail(c.line(), "select takes entry, review, single, multi or fixed");
            n.select_mode = static_cast<int>(it - modes.begin());
        } else if (w == "rows") {
            n.stated_rows = c.integer_in("rows", 1, 32767);
        } else if (w == "chars") {
            n.stated_chars = c.integer_in("chars", 1, 32767);
        } else if (w == "max-rows") {
            n.max_rows = c.integer_in("max-rows", 0, 32767);
        } else if (w == "max-chars") {
            n.max_chars = c.integer_in("max-chars", 0, 32767);
        } else if (w == "range") {
            n.field_low = c.real("range");
            n.field_high = c.real("range");
        } else if (w == "format") {
            n.format = c.text("format");
        } else if (w == "row") {
            std::string t = c.text("row");
            // A row's flags are optional and default to 0, so a following attribute word is left
            // for the main loop.
            int flags = c.peek_number() ? c.integer_in("row flags", -32768, 32767) : 0;
            n.stored_rows.emplace_back(std::move(t), flags);
        } else if (w == "auto-release") {
            n.auto_release = c.integer_in("auto-release", 0, 1);
        } else if (w == "horizontal") {
            n.orientation = 1;
        } else if (w == "vertical") {
            n.orientation = 0;
        } else if (w == "low") {
            n.low = c.real("low");
        } else if (w == "high") {
            n.high = c.real("high");
        } else if (w == "view") {
            n.view = c.real("view");
        } else if (w == "increment") {
            n.increment = c.real("increment");
            n.has_increment = true;
        } else if (w == "display") {
            n.display_flags = c.integer_in("display", 0, 255);
        } else if (w == "value-width") {
            n.value_width = c.integer_in("value-width", 0, 255);
        } else if (w == "decimals") {
            n.decimals = c.integer_in("decimals", 0, 255);
        } else if (w == "start-angle") {
            n.start_angle = c.real("start-angle");
        } else if (w == "per-radian") {
            n.per_radian = c.real("per-radian");
        } else if (w == "ticks") {
            n.ticks = c.integer_in("ticks", 0, 32767);
        } else if (w == "clockwise") {
            n.direction = 1;
        } else if (w == "borderless") {
            n.borderless = 1;
        } else if (w == "segments") {
            n.segments = c.integer_in("segments", 1, 32767);
        } else if (w == "weight") {
            n.weight = c.integer_in("weight", 0, 255);
        } else if (w == "style") {
            n.style = c.integer_in("style", -32768, 32767);
        } else if (w == "visible-columns") {
            n.visible_columns = c.integer_in("visible-columns", 0, 32767);
        } else if (w == "width") {
            n.width = c.integer_in("width", 1, 32767);
            // Keeps a height set earlier on the line or by a default: "size 100 20 width 60" ends
            // as 60 x 20, while "width 60" alone leaves the height open as 0.
            if (!n.has_size) n.height = 0;
            n.has_size = true;
        } else {
            fail(c.line(), base::format("unknown attribute \"%s\"", w));
        }
    }
};

// ---------------------------------------------------------------------------------------------------------
// Fonts and symbol files, read from the compiled FONT files.

struct Glyph {
    int advance = 0, width = 0, height = 0, cell_height = 0;
};

struct FontFile {
    // Indexed by character byte; an empty entry means the font has no glyph for it, which the
    // checks report as an error.
    std::array<std::optional<Glyph>, 256> glyphs;
    int height = 0; // the largest cell or glyph height

    // The larger of advance and drawn width, so a glyph reaching past its advance is still counted
    // in full. A missing glyph counts as 0.
    int width_of(unsigned char c) const {
        return glyphs[c] ? std::max(glyphs[c]->advance, glyphs[c]->width) : 0;
    }
};

// Reads just the glyph measures, not the pixels. A file that cannot be read or is malformed gives
// an empty result, which Resources::file treats like a missing one and searches on.
std::optional<FontFile> read_font_file(const std::string& path) {
    std::vector<std::uint8_t> data;
    try {
        data = base::read_file(path, 1u << 20);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    try {
        base::ByteReader r(data);
        if (r.fixed_text(4) != "FONT") return std::nullopt;
        r.u32le();
        std::uint32_t records_end = r.u32le();
        std::span<const std::uint8_t> map = r.bytes(256);
        // Offsets in the file count from byte 8. The end offset itself (4 bytes) and the map (256)
        // come before the records of 8 bytes each, so an end of 276 means (276 - 260) / 8 = 2
        // records.
        int records = (static_cast<int>(records_end) - 260) / 8;
        FontFile font;
        for (int c = 0; c < 256; ++c) {
            int g = map[static_cast<std::size_t>(c)];
            // Map entries are numbered from 1 and 0 means no glyph, hence the g - 1 in the seek:
            // entry 2 lies at byte 8 + 260 + 8 = 276.
            if (g == 0) continue;
            if (g > records) return std::nullopt;
            r.seek(8 + 260 + 8 * static_cast<std::size_t>(g - 1));
            // The reads that store nothing keep the position right: two bytes here and two more
            // after the height.
            r.u16le();
            Glyph glyph;
            glyph.width = r.u8();
            glyph.height = r.u8();
            r.u8();
            r.u8();
            glyph.advance = r.u8();
            glyph.cell_height = r.u8();
            font.height = std::max({font.height, glyph.height, glyph.cell_height});
            font.glyphs[static_cast<std::size_t>(c)] = glyph;
        }
        return font;
    } catch (const base::FormatError&) {
        return std::nullopt;
    }
}

// Changes ASCII letters only and does not depend on the locale; other bytes pass through.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Finds font and symbol files by name and remembers the outcome, including failures. It keeps a
// reference to the directories, which must outlive it.
class Resources {
  public:
    explicit Resources(const ResourceDirs& dirs) : dirs_(dirs) {}

    /// The font file of that exact name, or null.
    const FontFile* file(const std::string& name) {
        auto found = cache_.find(name);
        // An entry holding no font is a search that failed before; it answers null without
        // touching the disk again.
        if (found != cache_.end()) return found->second ? &*found->second : nullptr;
        std::optional<FontFile> font;
        // Directories are tried in their given order, each with the name as written, then in lower
        // case, then in upper case. The first file that reads as a font wins.
        for (const std::string& dir : dirs_.directories) {
            for (const std::string& spelling : {name, lower(name), upper(name)}) {
                std::filesystem::path p = std::filesystem::path(dir) / spelling;
                if (std::filesystem::is_regular_file(p)) font = read_font_file(p.string());
                if (font) break;
            }
            if (font) break;
        }
        // Pointers handed out stay valid for the life of this object, because a std::map does not
        // move its entries when others are added.
        return (cache_[name] = font) ? &*cache_[name] : nullptr;
    }

    /// The font the library maps a family and body size to: pixel size round(1.2 x body), falling
    /// to the next smaller size on hand.
    const FontFile* text_font(const std::string& family, int body) {
        // For body 15 this starts at floor(18.0 + 0.5) = 18 and tries FAMILY.18, FAMILY.17 and so
        // on down to FAMILY.1.
        for (int pixels = static_cast<int>(std::floor(body * 1.2 + 0.5)); pixels > 0; --pixels)
            if (const FontFile* f = file(base::format("%s.%d", family, pixels))) return f;
        return nullptr;
    }

  private:
    const ResourceDirs& dirs_;
    std::map<std::string, std::optional<FontFile>> cache_;
};

// ---------------------------------------------------------------------------------------------------------
// Checks

bool shows_symbols(const Node& n) {
    // For these gadgets the font is the exact name of a symbol file. A button or toggle falls here
    // or under shows_text, depending on has_symbol, but not under both.
    return n.kind == kind_symbol || ((n.kind == kind_button || n.kind == kind_toggle) && n.has_symbol);
}

bool shows_text(const Node& n) {
    return n.kind == kind_text || n.kind == kind_check ||
           ((n.kind == kind_button || n.kind == kind_toggle) && !n.has_symbol);
}

// Accepts a format with one conversion that fits the data type (plus "%%" literals).
bool format_fits(const std::string& format, int data_type) {
    // Walks each conversion by hand: flags, width, precision, one length letter, then the
    // conversion itself. Text fields may use an integer or a real conversion; "%s" and "*" are
    // refused for all types. The default "%d" does not fit a real field, which therefore has to
    // state a format.
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        bool is_long = false;
        if (i < format.size() && (format[i] == 'l' || format[i] == 'h')) {
            is_long = true;
            ++i;
        }
        // The text ended within a conversion, as in "%5" or a final single percent sign.
        if (i >= format.size()) return false;
        char c = format[i];
        bool integer = std::string_view("diouxXc").find(c) != std::string_view::npos;
        bool real = std::string_view("eEfFgG").find(c) != std::string_view::npos;
        if (!integer && !real) return false;
        // is_long is set for both length letters, so the letter is looked at again: "%lf" passes
        // and "%hf" does not.
        if (real && is_long && format[i - 1] == 'h') return false;
        if (data_type == data_real && !real) return false;
        if (data_type == data_integer && !integer) return false;
        ++conversions;
    }
    // A format with none, or with two as in "%d of %d", is refused.
    return conversions == 1;
}

// Verifies the parsed tree and completes it for the Writer. The label passes must each finish over
// the whole form before the next begins; compile_form keeps that order.
class Checker {
  public:
    Checker(Resources& resources, std::vector<std::string>& warnings, const FormHeader& form)
        : res_(resources), warnings_(warnings), form_(form) {}

    // Labels share one set across the form, so a gadget in a group, a table column or a list may
    // not repeat one used elsewhere.
    void collect_labels(Node& n) {
        if (!n.auto_label) {
            if (n.label == 0) fail(n.line, "label 0 is the form itself");
            if (!labels_.insert(n.label).second) fail(n.line, base::format("duplicate label %d", n.label));
        }
        for (Node& m : n.members)
            collect_labels(m);
        if (n.list) collect_labels(*n.list);
    }

    // Hands out -1, -2 and so on to the parts without a label, passing over negative labels the
    // source uses itself: if -1 is taken, the first part gets -2. This requires collect_labels to
    // have seen all gadgets.
    void assign_part_labels(Node& n) {
        if (n.auto_label) {
            while (labels_.count(next_negative_))
                --next_negative_;
            n.label = next_negative_;
            labels_.insert(next_negative_);
        }
        for (Node& m : n.members)
            assign_part_labels(m);
        if (n.list) assign_part_labels(*n.list);
    }

    // Only positive labels are looked up; 0 and negative values of "next" and "linked" pass
    // without a test.
    void check_references(const Node& n) {
        if (n.next > 0 && !labels_.count(n.next))
            fail(n.line, base::format("next label %d names no gadget", n.next));
        if (n.linked > 0 && !labels_.count(n.linked))
            fail(n.line, base::format("linked label %d names no gadget", n.linked));
        for (const Node& m : n.members)
            check_references(m);
        if (n.list) check_references(*n.list);
    }

    bool has_label(std::int32_t label) const { return labels_.count(label) > 0; }

    // Checks one gadget against its box and fonts. It changes nodes on the way, so it must run
    // before the Writer. Groups need no place and only pass the check on to their members.
    void check(Node& n) {
        if (n.kind == kind_group) {
            for (Node& m : n.members)
                check(m);
            return;
        }
        if (!n.has_origin || !n.has_size)
            fail(n.line, "a gadget needs a place: \"box\", or \"at\" and \"size\", or a layout block");
        // Only a warning: the form is still compiled.
        if (n.kind == kind_button && (n.label == 3 || n.label == 5 || n.label == 6))
            warnings_.push_back(base::format("line %d: button %d has a built-in action", n.line, n.label));
        if (shows_symbols(n))
            check_symbols(n);
        else if (shows_text(n))
            check_text(n);
        if (n.kind == kind_field) check_field(n);
        if (n.kind == kind_table) {
            for (Node& column : n.members) {
                // Must come before check_field, which derives the number of visible rows from the
                // height.
                if (column.height == 0) column.height = n.height;
                check_field(column);
            }
        }
    }

  private:
    Resources& res_;
    std::vector<std::string>& warnings_;
    const FormHeader& form_;
    std::set<std::int32_t> labels_;
    std::int32_t next_negative_ = -1;

    // Finds the font for a gadget's family and body size or ends the compile. The reference lives
    // as long as the Resources object.
    const FontFile& text_font(const Node& n) {
        if (n.font.empty()) fail(n.line, "a gadget that shows text needs a font");
        const FontFile* f = res_.text_font(n.font, n.body);
        if (!f) fail(n.line, base::format("unknown font \"%s\" at body size %d", n.font, n.body));
        return *f;
    }

    void check_symbols(const Node& n) {
        if (n.font.empty()) fail(n.line, "a gadget that shows a symbol needs its symbol file as font");
        const FontFile* f = res_.file(n.font);
        if (!f) fail(n.line, base::format("unknown symbol file \"%s\"", n.font));
        if (!f->glyphs[static_cast<std::size_t>(n.symbol)])
            fail(n.line, base::format("symbol file \"%s\" has no glyph %d", n.font, n.symbol));
        // off_symbol starts at 0, so a toggle that shows symbols without an "off-symbol" needs
        // glyph 0 in its file.
        if (n.kind == kind_toggle && !f->glyphs[static_cast<std::size_t>(n.off_symbol)])
            fail(n.line, base::format("symbol file \"%s\" has no glyph %d", n.font, n.off_symbol));
    }

    // Returns the width of the widest line and sets lines to the number of lines, which is 1 even
    // for an empty text. A character the font lacks ends the compile.
    int text_width(const FontFile& f, const Node& n, const std::string& text, int& lines) {
        int widest = 0, width = 0;
        lines = 1;
        for (char ch : text) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c == '\n') {
                widest = std::max(widest, width);
                width = 0;
                ++lines;
                continue;
            }
            if (!f.glyphs[c])
                fail(n.line, base::format("font \"%s\" has no glyph for character %d", n.font, int(c)));
            width += f.width_of(c);
        }
        // The last line ends without a newline, so its width has still to be compared.
        return std::max(widest, width);
    }

    void check_text(Node& n) {
        // The Writer tests this bit to decide whether a toggle's off text is written, so it has to
        // be set before writing.
        n.attributes |= attr_shows_text;
        const FontFile& f = text_font(n);
        // off_text is measured for the other kinds too, where it is usually empty. An empty text
        // still counts as one line, so a button without text must be tall enough for its font.
        for (const std::string* t : {&n.text, &n.off_text}) {
            int lines = 0;
            int width = text_width(f, n, *t, lines);
            // A check box's label stands right of its 20-pixel box.
            int room = n.kind == kind_check ? n.width - 20 - 4 : n.width;
            // A check box 100 pixels wide leaves 100 - 20 - 4 = 76 for its label.
            if (width > room)
                fail(n.line,
                     base::format("text \"%s\" is %d pixels wide, the box holds %d", *t, width, room));
            // One pixel more than the height is allowed: a box 17 high takes a font of 18. Text
            // gadgets are exempt because place_text replaces their height.
            if (lines * f.height > n.height + 1 && n.kind != kind_text)
                fail(n.line, base::format("text \"%s\" needs %d rows of pixels, the box holds %d", *t,
                                          lines * f.height, n.height + 1));
        }
        if (n.kind == kind_text) place_text(f, n);
    }

    // A text gadget's rectangle is its measured text, anchored by its justification: the reader
    // fits it from the written corner. The text is placed in its box by the justification and
    // centred vertically, and the rectangle written is the text's own.
    void place_text(const FontFile& f, Node& n) {
        // Without text there is nothing to measure, and the box stays as written.
        if (n.text.empty()) return;
        int lines = 0;
        const int widest = text_width(f, n, n.text, lines);
        const int h = f.height;
        // Adds a fifth of the font height between lines: two lines of a 15-pixel font take 30 + 3
        // = 33.
        const int height = lines * h + (lines - 1) * (h / 5);
        // Centring a text 60 wide in a box at x 100 and 200 wide gives 100 + 100 - 30 = 170. Left
        // or no justification keeps x.
        if (n.justification == 2)
            n.x += n.width / 2 - widest / 2;
        else if (n.justification == 1)
            n.x += n.width - widest;
        // A text taller than its box keeps the top edge and extends below it.
        if (height < n.height) n.y += (n.height - height) / 2;
        // Replaces the box only now, since the shifts above need its old size.
        n.width = widest;
        n.height = height;
    }

    // Verifies a field, a pop-up list or a table column, and computes the visible rows and
    // characters that the Writer stores.
    void check_field(Node& n) {
        if (n.font.empty()) fail(n.line, "a field needs a font");
        const FontFile& f = text_font(n);
        if (!format_fits(n.format, n.data_type))
            fail(n.line, base::format("format \"%s\" does not fit the field's data type", n.format));
        // Characters are counted in widths of a capital M. A font without that glyph gives 0, and
        // the count below falls back to 1.
        int char_width = f.width_of('M');
        // The arrow box takes its width from the text: a field 113 wide with a list leaves 100,
        // which at 8 pixels for an M shows 12 characters.
        int text_room = n.width - ((n.list || (n.mode & field_roll)) ? arrow_box_width : 0);
        n.visible_chars = char_width > 0 ? std::max(1, text_room / char_width) : 1;
        n.visible_rows = f.height > 0 ? std::max(1, n.height / f.height) : 1;
        // An unstated count is -1 and passes, as the visible counts are at least 1.
        if (n.stated_chars > n.visible_chars)
            fail(n.line, base::format("%d characters do not fit the box: it holds %d", n.stated_chars,
                                      n.visible_chars));
        if (n.stated_rows > n.visible_rows)
            fail(n.line,
                 base::format("%d rows do not fit the box: it holds %d", n.stated_rows, n.visible_rows));
        for (const auto& [text, flags] : n.stored_rows) {
            int lines = 0;
            int width = text_width(f, n, text, lines);
            if (lines > 1) fail(n.line, "a stored row holds one line");
            // The limit is whole characters and not the box: 12 characters of 8 pixels allow 96
            // even where 100 are free. Horizontal scrolling lifts it.
            if (!(n.mode & field_hscroll) && width > n.visible_chars * char_width)
                fail(n.line, base::format("row \"%s\" is longer than the %d visible characters", text,
                                          n.visible_chars));
        }
        if (n.list) {
            Node& list = *n.list;
            // The list takes its mark, its hidden state and a missing font from the field first,
            // because the check_field call below needs the font. Only the font name is inherited;
            // the body size stays the list's own.
            list.mode |= field_is_list;
            if (n.mode & field_list_hidden) list.attributes |= attr_hidden;
            if (list.font.empty()) list.font = n.font;
            // A pop-up list is drawn inside its form: what lies past the form's edge is cut off.
            if (list.x + list.width > form_.width || list.y + list.height > form_.height)
                fail(list.line,
                     base::format("the list reaches past the %d x %d form", form_.width, form_.height));
            // Goes one level deep, since the parser gives a pop-up list no list of its own.
            check_field(list);
        }
    }
};

// ---------------------------------------------------------------------------------------------------------
// Writer

class Writer {
  public:
    // Meant for a single call, as take() hands over the collected bytes.
    std::vector<std::uint8_t> write(const FormHeader& h, const std::vector<Node>& top) {
        header(h, static_cast<int>(top.size()));
        for (const Node& n : top)
            record(n);
        w_.u16le(static_cast<std::uint16_t>(end_of_records));
        return w_.take();
    }

  private:
    base::ByteWriter w_;

    // Keeps the low 16 bits, so -1 is stored as 0xFFFF.
    void i16(int v) { w_.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void i32(std::int32_t v) { w_.u32le(static_cast<std::uint32_t>(v)); }
    // Keeps the low 8 bits: a background of -1, meaning the form's, is stored as 255.
    void u8(int v) { w_.u8(static_cast<std::uint8_t>(v)); }
    // Writes a 16-bit length and then the bytes, with no terminator. The length must fit a signed
    // 16-bit number; the error names no source line because the text alone does not carry one.
    void str(const std::string& s) {
        if (s.size() > 32767) throw CompileError("a text is longer than 32767 bytes");
        i16(static_cast<int>(s.size()));
        w_.bytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }

    void header(const FormHeader& h, int top_count) {
        // The length of the signature that follows, in the same form as str() writes a text.
        i16(6);
        w_.fixed_text("FIform", 6);
        i16(form_file_version);
        str(h.creator);
        i32(0); // time stamp: builds are reproducible
        i32(static_cast<std::int32_t>(h.attributes));
        i32(0); // window kind
        i16(0);
        i16(0);
        i16(h.width);
        i16(h.height);
        i16(h.width);
        i16(h.height);
        i16(design_screen_width);
        i16(design_screen_height);
        i16(0);
        i16(0);
        u8(h.background);
        u8(0);   // collapse symbol
        str(""); // collapse symbol file
        u8(screen_class_default);
        i16(static_cast<int>(h.description.size()));
        for (const std::string& d : h.description)
            str(d);
        i32(h.start);
        // Counts top-level gadgets only; a group's record carries the count of its own members.
        i16(top_count);
    }

    // Writes kind, version and label, then either a group's flags and members or the common part
    // followed by the part for the kind. Groups nest through the recursive call and have no common
    // part.
    void record(const Node& n) {
        i16(n.kind);
        i16(record_version);
        i32(n.label);
        if (n.kind == kind_group) {
            i16(static_cast<int>(n.members.size()));
            u8(n.input_blocked);
            u8(n.single_select);
            i16(0);
            for (const Node& m : n.members)
                record(m);
            return;
        }
        common(n);
        type_part(n);
    }

    void common(const Node& n) {
        // The tagged list holds only what applies: sliders and dials get an increment in any case,
        // the other two tags appear only when a value was given.
        if (n.kind == kind_slider || n.kind == kind_dial) {
            i16(tag_increment);
            w_.f64le(n.has_increment ? n.increment : (n.kind == kind_dial ? 1.0 : 1e-7));
        }
        if (n.justification >= 0) {
            i16(tag_justification);
            u8(n.justification);
        }
        if (n.background >= -1) {
            i16(tag_background);
            u8(n.background);
        }
        // Closes the tagged list and is written even when no tag came before it.
        i16(tag_end);
        i32(n.linked);
        i32(n.next);
        i16(0); // second-symbol flag
        i16(n.x);
        i16(n.y);
        // The far corner is x + width, so box 10 20 110 50 gets its 110 and 50 back. For a text
        // gadget these are the measured values from place_text.
        i16(n.x + n.width);
        i16(n.y + n.height);
        i16(n.width);
        i16(n.height);
        i32(static_cast<std::int32_t>(n.attributes));
        w_.f64le(n.value);
        i16(n.body);
        i16(1);
        i16(1);
        str(n.text);
        str(n.command);
        str(n.command2);
        str(n.font);
        u8(n.symbol);
        u8(n.off_symbol);
        u8(n.colour);
        u8(n.on_colour);
        u8(n.second_off_colour);
        u8(n.second_on_colour);
        u8(n.effect);
    }

    // Writes a field's data, its stored rows after their count, and last its pop-up list if it has
    // one.
    void field_part(const Node& n) {
        i16(n.data_type);
        i16(n.select_mode);
        i16(n.max_rows);
        i16(n.visible_rows);
        i16(n.max_chars);
        i16(n.visible_chars);
        i16(static_cast<int>(n.stored_rows.size()));
        w_.f64le(n.field_low);
        w_.f64le(n.field_high);
        // Written here in any case, with 0 (left) when none was given, unlike the tag in the
        // common part, which is then left out.
        u8(n.justification < 0 ? 0 : n.justification);
        str(n.format);
        for (const auto& [text, flags] : n.stored_rows) {
            str(text);
            i16(flags);
        }
        i32(static_cast<std::int32_t>(n.mode));
        if (!n.list) {
            // One byte tells whether a list follows. The list is then laid out as record() lays
            // out a field.
            u8(0);
            return;
        }
        u8(1);
        i16(kind_field);
        i16(record_version);
        i32(n.list->label);
        common(*n.list);
        field_part(*n.list);
    }

    // Writes what is particular to the kind. Checks, symbols and bevels have nothing beyond the
    // common part and end in the default case.
    void type_part(const Node& n) {
        switch (n.kind) {
        case kind_slider:
            u8(n.orientation);
            w_.f64le(n.low);
            w_.f64le(n.high);
            u8(n.display_flags);
            u8(n.value_width);
            u8(n.decimals);
            break;
        case kind_toggle:
            if (n.attributes & attr_shows_text) str(n.off_text);
            break;
        case kind_field:
            field_part(n);
            break;
        case kind_dial:
            u8(n.borderless);
            w_.f64le(n.start_angle);
            w_.f64le(n.per_radian);
            i16(n.ticks);
            i16(0);
            u8(n.display_flags);
            u8(n.direction);
            u8(n.value_width);
            u8(n.decimals);
            break;
        case kind_text:
            i16(0);
            i16(0);
            i16(0);
            u8(n.justification < 0 ? 0 : n.justification);
            break;
        case kind_button:
            u8(n.auto_release);
            break;
        case kind_line:
            u8(n.weight);
            i16(n.style);
            u8(0);
            break;
        case kind_gauge:
            u8(n.orientation);
            w_.f64le(n.segments);
            w_.f64le(n.high);
            break;
        case kind_rectangle:
            u8(n.weight);
            i16(n.style);
            break;
        case kind_scrollbar:
            // The order here is view, high, low, unlike the slider's low, high.
            u8(n.orientation);
            w_.f64le(n.view);
            w_.f64le(n.high);
            w_.f64le(n.low);
            break;
        case kind_table:
            u8(n.input_blocked);
            u8(n.single_select);
            // The number of columns is written twice, as 32 bits ahead of the column records and
            // as 16 bits after them.
            i32(static_cast<std::int32_t>(n.members.size()));
            for (std::size_t i = 0; i < n.members.size(); ++i) {
                // The column is changed for the file only, so a copy is made and the parsed tree
                // stays as it is.
                Node column = clone_column(n.members[i], i == 0);
                record(column);
            }
            i16(static_cast<int>(n.members.size()));
            i16(n.visible_columns);
            i16(n.first_column);
            i32(static_cast<std::int32_t>(n.table_mode));
            break;
        default:
            break;
        }
    }

    // The first column's second colours become the table's linked label: none.
    static Node clone_column(const Node& c, bool first) {
        // Starts from a default Node, so a member not copied here, such as the commands and
        // symbols, is written with its default value. A new field attribute that columns should
        // keep must be added to this list.
        Node out;
        out.kind = c.kind;
        out.label = c.label;
        out.x = c.x;
        out.y = c.y;
        out.width = c.width;
        out.height = c.height;
        out.linked = c.linked;
        out.next = c.next;
        out.attributes = c.attributes;
        out.value = c.value;
        out.body = c.body;
        out.text = c.text;
        out.font = c.font;
        out.colour = c.colour;
        out.on_colour = c.on_colour;
        out.second_off_colour = first ? 0 : c.second_off_colour;
        out.second_on_colour = first ? 0 : c.second_on_colour;
        out.effect = c.effect;
        out.justification = c.justification;
        out.background = c.background;
        out.data_type = c.data_type;
        out.select_mode = c.select_mode;
        out.max_rows = c.max_rows;
        out.max_chars = c.max_chars;
        out.visible_rows = c.visible_rows;
        out.visible_chars = c.visible_chars;
        out.field_low = c.field_low;
        out.field_high = c.field_high;
        out.format = c.format;
        out.stored_rows = c.stored_rows;
        // Marks the field as a table column.
        out.mode = c.mode | field_is_column;
        return out;
    }
};

} // namespace

// Runs the passes over one source and returns the file's bytes with the warnings. A fault throws a
// CompileError, so no partial result comes back.
CompileResult compile_form(std::string_view source, const ResourceDirs& dirs) {
    FormHeader header;
    std::vector<Node> top;
    Parser(source).parse(header, top);

    CompileResult result;
    Resources resources(dirs);
    // Warnings go straight into the result through this reference.
    Checker checker(resources, result.warnings, header);
    // Three separate loops, because each needs the one before to be complete: a part's new label
    // must miss labels written further down, and "next" or "linked" may name a gadget that comes
    // later.
    for (Node& n : top)
        checker.collect_labels(n);
    for (Node& n : top)
        checker.assign_part_labels(n);
    for (const Node& n : top)
        checker.check_references(n);
    if (header.start != no_label && !checker.has_label(header.start))
        fail(header.start_line, base::format("start label %d names no gadget", header.start));
    for (Node& n : top)
        checker.check(n);

    // Comes last because the checks have just set visible counts, text rectangles, column heights
    // and mode bits in the tree.
    result.bytes = Writer().write(header, top);
    return result;
}

} // namespace formc
