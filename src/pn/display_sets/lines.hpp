// Definition lines: the rules of a display set and of the object search, their text form, the late
// binding of the names they hold, and their evaluation for one element at a time.
//
// A definition is a list of lines, each an operator and a criterion. A line without a criterion opens
// a block that ends at its END line; blocks nest and act as one criterion. Names in criteria (label
// names, design-file names, display-set names) are bound late: they stay text until the thing they
// name exists, and text that never binds is written back as it was read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/symbology.hpp"

struct display_object;
struct zeps_file;

enum class dset_op : std::uint8_t { find = 0, add = 1, keep_or_throw = 2, end = 3 };
enum class dset_kind : std::uint8_t {
    block = 0,
    data = 1,
    file = 2,
    level = 3,
    colour = 4,
    display = 5,
    volume_inside = 6,
    volume_overlap = 7,
    picked = 8,
};
/// Comparison of a data criterion: 0 wildcard "=", then ">", ">=", "<", "<=".
enum class dset_compare : std::uint8_t {
    match = 0,
    greater = 1,
    greater_equal = 2,
    less = 3,
    less_equal = 4
};

/// A label index not yet bound to the name table.
inline constexpr std::uint16_t dset_label_unresolved = 0xffff;
/// Flags of a level criterion; level 64 is kept at index 0.
inline constexpr int dset_level_flags = 65;
inline constexpr int dset_colour_flags = 256;
/// The longest text of one definition line, as the file and the forms carry it.
inline constexpr std::size_t dset_line_text_max = 2048;

struct dset_line {
    dset_op op = dset_op::find;
    /// With find and add: ALL BUT (the test inverted); with keep_or_throw: throw away.
    bool negate = false;
    dset_kind kind = dset_kind::block;

    // data
    std::string pattern;
    std::string pending_label; ///< empty once resolved
    double value = 0;
    std::uint16_t label_index = dset_label_unresolved;
    dset_compare compare = dset_compare::match;
    // file (one flag per file number), level, colour
    std::vector<std::uint8_t> flags;
    // file and display: names not yet bound ("" when none)
    std::string pending_names;
    // display
    dset_id_set mask{};
    // volume
    base::Vec3f lo, hi;
    // picked
    std::vector<display_object*> picked;
    std::unordered_set<const display_object*> picked_set;

    bool opens_block() const { return op != dset_op::end && kind == dset_kind::block; }
    void set_picked(std::vector<display_object*> objects);
};

using dset_lines = std::vector<dset_line>;

/// What reading needs to know of the model: the master file for working units, and whether a label
/// name is known. The defaults read the loaded model.
struct dset_line_context {
    const zeps_file* units = nullptr; ///< null: plain numbers in design units
};

/// Parses one trimmed line. Appends the line to `out` and returns true when it is good; a bad line is
/// dropped. `depth` counts open blocks and is updated. With `report` the text window gets the set's
/// name and the line (the name goes in as an argument, never as part of a format).
bool dset_read_line(std::string_view text, dset_lines& out, int& depth, bool report,
                    std::string_view set_name);

/// Reads lines from the source (returns false when no line is left), trimming each and skipping empty
/// ones, into `out`. True when every line was good.
bool dset_parse_lines(const std::function<bool(std::string&)>& source, dset_lines& out,
                      std::string_view set_name = {});
/// A line source that hands out the lines of a text (split at '\n') in turn.
std::function<bool(std::string&)> dset_text_lines(std::string text);
/// The search's form: the same, followed at once by the final binding of every name.
bool dset_parse_search_criteria(const std::function<bool(std::string&)>& source, dset_lines& out);

/// The text form of the lines, one string each with its newline, block indents included.
std::vector<std::string> dset_lines_to_text(const dset_lines& lines);
/// The text of one line's criterion ("Level 3,5").
std::string dset_criterion_text(const dset_line& line);

/// Binding names. After a file was loaded (its name without directory): file criteria naming it get
/// its flag; label names known now are bound. The final pass ends the pending texts and binds what
/// labels remain.
void dset_resolve_lines(dset_lines& lines, bool final_pass, std::string_view file_name);
/// Display names against the current table.
void dset_resolve_display_lines(dset_lines& lines);
/// Turns display criteria back into names (before ids change or sets are deleted).
void dset_display_line_to_text(dset_line& line);

/// Evaluates the run of lines that starts at `at` for the element whose head is the object. On return
/// `at` is the index of the END line that stopped the run, or lines.size() at the end.
bool dset_eval_lines(const display_object& object, const dset_lines& lines, std::size_t& at);
/// Evaluates a whole definition.
bool dset_eval_definition(const display_object& object, const dset_lines& lines);

bool dset_data_test(const display_object& object, const dset_line& line);
bool dset_volume_test(const display_object& object, const base::Vec3f& lo, const base::Vec3f& hi,
                      bool inside);

/// The number where a value text holds one: from the first digit, or '-' or '.' before a digit, or
/// "-." before a digit; the longest valid leading part. False when there is none.
bool dset_value_number(std::string_view text, double& out);
