/*
 * Loads a display-set text file into the display-set records and writes them back, carrying along
 * text it does not recognise so that it survives a rewrite. The readers share one state with the
 * open reader; a section or block reader returns the line that stopped it, and its caller decides
 * from that line what comes next. dset_file_read_from takes definitions, manipulations and
 * association records in file order and leaves the reader open, so that dset_read_file_association
 * can fetch the element lines of one design file at a time until dset_file_read_end closes it.
 * Writing builds the whole text in memory first and then replaces the file in one call.
 */
#include "pn/display_sets/dst_file.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "base/text_lines.hpp"
#include "base/words.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/display_sets/units.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/path_utils.hpp"
#include "pn/views/coord_text.hpp"
#include "winsys/frame.hpp"

namespace {

/// Lines of one association record.
constexpr int record_lines = 16;
/// The fewest bytes a record takes in a file: a count read from the file is bounded by this.
constexpr std::uint64_t record_bytes_min = 2 * std::uint64_t(record_lines);
/// The longest line the readers take in one piece.
constexpr std::size_t line_max = 2048;

// Where the element lines of one design file start. The time is the 32-bit hex word of the header
// line, widened, and the position is taken just after that line, so a seek lands on the first
// element line.
struct index_entry {
    std::string name;
    std::int64_t count = 0;
    std::int64_t time = 0;
    std::uint64_t position = 0;
};

// What one read leaves for the calls that follow it and for the next write. Unrecognised lines are
// held in separate lists by the place they were found, so that the writer can put each group back
// in the same place.
struct file_state {
    dset_manip_choice choice = dset_manip_choice::ask;
    base::TextList before_definitions, definition_header, after_definitions, after_manipulations;
    std::string manip_kept_words;
    base::TextList manip_kept_lines;
    // Set at the first manipulation line that names a defined set, so the question comes up at
    // most once in a read. The answer in `cleared` also holds back the states of the association
    // records.
    bool asked = false;
    bool cleared = false;
    std::optional<base::TextReader> reader;
    std::uint64_t file_size = 0;
    std::optional<std::string> ahead; ///< a line read but not yet taken
    // Counts complete association records only. It bounds the record numbers that element lines
    // may name and the placeholder use counts that dset_file_read_end gives back.
    int records_read = 0;
    // Stays empty while design files are asked for in the order of their blocks; the first header
    // with another name makes build_index fill it.
    std::optional<std::vector<index_entry>> index;
    // The element table that was current before dset_read_file_association, put back by
    // dset_association_restore.
    dset_element_table saved_table;
    std::string refused_path;             ///< a file that was not a display-set file, to be kept aside
    std::string path;                     ///< the file being read
    std::uint64_t refused_lines_said = 0; ///< refused lines already said of it
    bool past_limit_said = false;
};

// One state serves all reads, so a read nested in another must put the reader's fields aside and
// bring them back, as dset_file_read_definitions does.
file_state& state() {
    static file_state s;
    return s;
}

bool starts(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// Strips the right end only, because the indentation of kept lines and descriptions has to stay.
std::string_view rtrim(std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// ---- Line sources ------------------------------------------------------------------------------------

std::optional<std::string> next_nonblank() {
    // Callers look at the first character of the result at once to spot '<' or '[', so the text
    // must start there, without indentation.
    auto& s = state();
    if (s.ahead) {
        std::optional<std::string> l = std::move(s.ahead);
        s.ahead.reset();
        if (!base::trim_blanks(*l).empty()) return std::string(base::trim_blanks(*l));
    }
    if (!s.reader) return std::nullopt;
    return base::read_text_line(*s.reader);
}

// Blank lines come through here, unlike in next_nonblank. Descriptions need them as content, and
// the manipulation set lines need them as their end mark.
std::optional<std::string> next_raw() {
    auto& s = state();
    if (s.ahead) {
        std::optional<std::string> l = std::move(s.ahead);
        s.ahead.reset();
        return l;
    }
    if (!s.reader) return std::nullopt;
    return s.reader->read_line(line_max);
}

// Used between sections, where unrecognised lines are stored with their indentation to be written
// back as they were.
std::optional<std::string> next_with_indent() {
    auto& s = state();
    if (s.ahead) {
        std::optional<std::string> l = std::move(s.ahead);
        s.ahead.reset();
        return std::string(rtrim(*l));
    }
    if (!s.reader) return std::nullopt;
    return base::read_text_line_with_indent(*s.reader);
}

// Tests the three known names by prefix, so text after the bracket does no harm and another line
// that begins with '[' can still be part of a description.
bool is_section_header(std::string_view t) {
    return starts(t, "[DEFINITION SECTION]") || starts(t, "[MANIPULATION SECTION]") ||
           starts(t, "[ASSOCIATION SECTION]");
}

// ---- Numbers -----------------------------------------------------------------------------------------

std::optional<std::uint32_t> hex_word(std::string_view& cursor) {
    // The word leaves the cursor even when it is refused, so the next call reads the next column.
    // "0x1F" gives 31. Eight digits fill 32 bits exactly, which is why a longer word is refused
    // instead of losing its top digits in the shift.
    std::string_view w = base::next_word(cursor);
    if (w.starts_with("0x") || w.starts_with("0X")) w.remove_prefix(2);
    if (w.empty() || w.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : w) {
        const int d = base::hex_digit_value(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | std::uint32_t(d);
    }
    return v;
}

// The result has exactly n values, so callers index it without a check. Reading stops at the first
// text that is no number and the rest are 0: "0.5 x 0.2" with n = 3 gives 0.5, 0, 0.
std::vector<float> floats(std::string_view text, std::size_t n) {
    std::vector<float> out;
    while (out.size() < n) {
        std::size_t used = 0;
        const std::optional<double> v = base::parse_double_prefix(text, &used);
        if (!v) break;
        out.push_back(float(*v));
        text.remove_prefix(used);
    }
    out.resize(n, 0.0f);
    return out;
}

float one_float(std::string_view text) {
    return floats(text, 1)[0];
}

// ---- Material blocks ---------------------------------------------------------------------------------

bool on(std::string_view rest) {
    // Only the exact word "on" turns a flag on; a missing or different word reads as off.
    return base::next_word(rest) == "on";
}

// Starts after the "<Material>" line. The values begin as those of dset_new_material, so a key
// that the block leaves out keeps its default. Returns the line beginning with '<' or '[' that
// ended the block, or nothing at the end of the file.
std::optional<std::string> read_material(dset_record& set) {
    dset_material m = dset_new_material();
    mat_values& v = m.values;
    std::optional<std::string> l = next_nonblank();
    // An empty block still gives the set a material, made of defaults. The line just read belongs
    // to whatever follows, so it goes back to the caller.
    if (!l || (*l)[0] == '<' || (*l)[0] == '[') {
        set.material = std::move(m);
        return l;
    }
    m.palette_name = *l;
    // A pattern name implies a weight of 1, but a pattern_weight line must win whichever of the
    // two comes first. If the weight comes later it overwrites the 1; if it came earlier this flag
    // stops the 1 from replacing it.
    bool weight_read = false;
    while ((l = next_nonblank()) && (*l)[0] != '<' && (*l)[0] != '[') {
        std::string_view rest = *l;
        const std::string_view key = base::next_word(rest);
        const std::string_view value = base::trim_blanks(rest);
        // write_material puts the word NULL for an empty name, so that the key always has a value;
        // here it turns back into the empty name.
        auto name_or_null = [&]() { return value == "NULL" ? std::string() : std::string(value); };
        if (key == "material") {
            m.name = std::string(value);
        } else if (key == "color" || key == "specular_color") {
            const std::vector<float> f = floats(value, 3);
            auto& target = key == "color" ? v.color : v.specular_color;
            target = {f[0], f[1], f[2]};
            // The flag says the colour is absent, so reading one clears it. While it stays set,
            // write_material leaves the colour line out.
            v.set(key == "color" ? mat_flag::color_not_given : mat_flag::specular_not_given, false);
        } else if (key == "ambient") {
            v.ambient = one_float(value);
        } else if (key == "diffuse") {
            v.diffuse = one_float(value);
        } else if (key == "reflect") {
            v.reflect = one_float(value);
        } else if (key == "transmit") {
            v.transmit = one_float(value);
        } else if (key == "refract") {
            v.refract = one_float(value);
        } else if (key == "specular") {
            v.specular = one_float(value);
        } else if (key == "finish") {
            v.finish = one_float(value);
        } else if (key == "pattern") {
            v.pattern = name_or_null();
            if (!v.pattern.empty() && !weight_read) v.pattern_weight = 1.0f;
        } else if (key == "pattern_size") {
            std::size_t used = 0;
            // `used` runs along the value: with "64 32" the first number takes two characters and
            // the second is parsed from " 32". A missing number goes through mat_pattern_size_of
            // as 0.
            for (std::int32_t& n : v.pattern_size) {
                std::size_t taken = 0;
                n = mat_pattern_size_of(base::parse_int_prefix(value.substr(used), &taken).value_or(0));
                used += taken;
            }
        } else if (key == "bump_map") {
            v.bump_map = name_or_null();
        } else if (key == "bump_map_scale") {
            // The file holds the scale multiplied by dset_bump_unit; write_material multiplies it
            // back.
            v.bump_map_scale = one_float(value) / dset_bump_unit;
        } else if (key == "bump_map_invert") {
            v.set(mat_flag::bump_map_invert, on(value));
        } else if (key == "pattern_angle") {
            v.pattern_angle = one_float(value);
        } else if (key == "pattern_scale") {
            const std::vector<float> f = floats(value, 2);
            // A zero scale is replaced: the first becomes 1 and the second takes the first. "2"
            // gives 2 and 2, "0 0" gives 1 and 1, "0 3" gives 1 and 3.
            v.pattern_scale = {f[0] == 0 ? 1.0f : f[0], f[1]};
            if (v.pattern_scale[1] == 0) v.pattern_scale[1] = v.pattern_scale[0];
        } else if (key == "pattern_offset") {
            const std::vector<float> f = floats(value, 2);
            v.pattern_offset = {f[0], f[1]};
        } else if (key == "pattern_flip") {
            v.set(mat_flag::pattern_flip, on(value));
        } else if (key == "bgtrans") {
            v.set(mat_flag::bgtrans, on(value));
        } else if (key == "fresnel") {
            v.set(mat_flag::fresnel, on(value));
        } else if (key == "pixie_pattern") {
            v.set(mat_flag::pixie_pattern, on(value));
        } else if (key == "pixie_color") {
            v.set(mat_flag::pixie_color, on(value));
        } else if (key == "pattern_weight") {
            v.pattern_weight = one_float(value);
            weight_read = true;
        } else if (key == "pattern_gamma") {
            v.pattern_gamma = one_float(value);
        } else if (key == "pattern_scalemode") {
            const std::string_view w = base::trim_blanks(value);
            // A word other than "sub" and "master" counts as relative.
            v.pattern_scalemode = w == "sub"      ? mat_scale_mode::sub
                                  : w == "master" ? mat_scale_mode::master
                                                  : mat_scale_mode::relative;
            if (v.pattern_scalemode != mat_scale_mode::relative) v.set(mat_flag::bump_unit_255, true);
        } else if (key == "pattern_mapping") {
            if (base::trim_blanks(value) == "elevation_drape") v.set(mat_flag::elevation_drape, true);
        } else if (key == "shadows") {
            v.set(mat_flag::shadows, on(value));
        } else if (key == "radiosity") {
            v.set(mat_flag::radiosity, on(value));
        } else {
            // The whole line is stored, key included, and goes out again at the end of the
            // material block.
            base::text_list_append(set.kept_text().material_lines, *l);
        }
    }
    // The two pixie flags go together: either one turns both on. This waits until the loop is
    // done, because a later line could otherwise switch one of them off again.
    if (v.has(mat_flag::pixie_color) || v.has(mat_flag::pixie_pattern))
        v.flags |= mat_flag::pixie_color | mat_flag::pixie_pattern;
    // In memory an inverted bump map has its scale negated. The sign is applied after the loop
    // because bump_map_invert may stand before or after bump_map_scale.
    if (v.has(mat_flag::bump_map_invert)) v.bump_map_scale = -v.bump_map_scale;
    // The set's own colour follows the material only if the block gave a colour; otherwise it is
    // left as it was.
    if (!v.has(mat_flag::color_not_given)) set.colour = dset_material_colour_word(v.color);
    set.material = std::move(m);
    return l;
}

std::string onoff(bool v) {
    return v ? "on" : "off";
}

// The set must have a material, which write_set checks before the call. The palette name goes out
// first and without a key, since read_material takes the first line of the block as that name.
void write_material(std::string& out, const dset_record& set) {
    const dset_material& m = *set.material;
    const mat_values& v = m.values;
    out += "\n<Material>\n";
    out += base::format(" %s\n", m.palette_name);
    out += base::format(" material %s\n", m.name);
    if (!v.has(mat_flag::color_not_given))
        out += base::format(" color %g %g %g\n", v.color[0], v.color[1], v.color[2]);
    if (!v.has(mat_flag::specular_not_given))
        out += base::format(" specular_color %g %g %g\n", v.specular_color[0], v.specular_color[1],
                            v.specular_color[2]);
    out += base::format(
        " ambient %g\n diffuse %g\n reflect %g\n transmit %g\n refract %g\n specular %g\n finish %g\n",
        v.ambient, v.diffuse, v.reflect, v.transmit, v.refract, v.specular, v.finish);
    out += base::format(" pattern %s\n", v.pattern.empty() ? std::string("NULL") : v.pattern);
    out += base::format(" pattern_size %d %d\n", v.pattern_size[0], v.pattern_size[1]);
    out += base::format(" bump_map %s\n", v.bump_map.empty() ? std::string("NULL") : v.bump_map);
    const float scale = v.bump_map_scale * dset_bump_unit;
    // Undoes the negation made on reading. A file value of 5 with invert on is held as -5 /
    // dset_bump_unit, comes to -5 here and is written as 5, so repeated reading and writing does
    // not flip the sign.
    out += base::format(" bump_map_scale %g\n", v.has(mat_flag::bump_map_invert) ? -scale : scale);
    out += base::format(" bump_map_invert %s\n", onoff(v.has(mat_flag::bump_map_invert)));
    out += base::format(" pattern_angle %g\n", v.pattern_angle);
    out += base::format(" pattern_scale %g %g\n", v.pattern_scale[0], v.pattern_scale[1]);
    out += base::format(" pattern_offset %g %g\n", v.pattern_offset[0], v.pattern_offset[1]);
    out += base::format(" pattern_flip %s\n bgtrans %s\n fresnel %s\n pixie_pattern %s\n pixie_color %s\n",
                        onoff(v.has(mat_flag::pattern_flip)), onoff(v.has(mat_flag::bgtrans)),
                        onoff(v.has(mat_flag::fresnel)), onoff(v.has(mat_flag::pixie_pattern)),
                        onoff(v.has(mat_flag::pixie_color)));
    out += base::format(" pattern_weight %.2f\n", v.pattern_weight);
    if (v.pattern_gamma != 0) out += base::format(" pattern_gamma %.2f\n", v.pattern_gamma);
    out += v.pattern_scalemode == mat_scale_mode::sub      ? " pattern_scalemode sub\n"
           : v.pattern_scalemode == mat_scale_mode::master ? " pattern_scalemode master\n"
                                                           : " pattern_scalemode relative\n";
    if (v.has(mat_flag::elevation_drape)) out += " pattern_mapping elevation_drape\n";
    out += base::format(" shadows %s\n radiosity %s\n", onoff(v.has(mat_flag::shadows)),
                        onoff(v.has(mat_flag::radiosity)));
    if (set.kept)
        for (const std::string& l : set.kept->material_lines)
            out += l + "\n";
}

// ---- Move blocks ---------------------------------------------------------------------------------

/// North, east and elevation texts after a key (the words between them are unit letters).
base::Vec3f read_point(std::string_view rest, bool with_origin) {
    // The five words are number, letter, number, letter, number, so words 0, 2 and 4 carry the
    // values. "10 N 20 E 5 El." gives x = 20, y = 10, z = 5: the text puts north first, the vector
    // east.
    std::array<std::string_view, 5> w{};
    for (auto& x : w)
        x = base::next_word(rest);
    using namespace coord_axis;
    auto c = [&](std::string_view text, int axis) {
        // For a delta every part is read as a plain distance; for a reference point each part is
        // read for its own axis. point_text must make the same choice for the same key.
        return float(dset_coord_from_text(text, with_origin ? axis : distance));
    };
    return {c(w[2], east), c(w[0], north), c(w[4], elevation)};
}

// Starts after the "<Move>" line and returns the line that ended the block. Keys may come in any
// order; one that is missing leaves the record's value alone, and an unrecognised line is kept.
std::optional<std::string> read_move(dset_record& set) {
    std::optional<std::string> l;
    while ((l = next_nonblank()) && (*l)[0] != '<' && (*l)[0] != '[') {
        std::string_view rest = *l;
        const std::string_view key = base::next_word(rest);
        if (key == "dist_delta") {
            set.dist_delta = read_point(rest, false);
        } else if (key == "dist_ref_pnt") {
            set.dist_ref_pnt = read_point(rest, true);
        } else if (key == "ang_ref_pnt") {
            set.ang_ref_pnt = read_point(rest, true);
        } else if (key == "ang_delta") {
            std::array<std::string_view, 5> w{};
            for (auto& x : w)
                x = base::next_word(rest);
            // An angle that is no number turns nothing, as in a request; the file keeps fractions.
            auto angle = [](std::string_view text) {
                const double a = base::parse_double_prefix(text).value_or(0);
                // The range is tested before the cast, because converting a double that lies
                // beyond the range of float is undefined.
                return std::isfinite(a) && std::fabs(a) <= double(FLT_MAX) ? float(a) : 0.0f;
            };
            // The text runs Plan, Front, Side while the vector runs x, y, z, so the order is
            // turned round: "90 Plan 0 Front 45 Side" becomes x = 45, y = 0, z = 90.
            set.ang_delta = {angle(w[4]), angle(w[2]), angle(w[0])};
        } else {
            base::text_list_append(set.kept_text().move_lines, *l);
        }
    }
    // Set even for a block without lines, so that write_set gives the block back.
    set.has_move = true;
    return l;
}

// The counterpart of read_point, with north first again. The padding only lines up the columns,
// since the reader splits at blanks.
std::string point_text(const base::Vec3f& p, bool with_origin) {
    using namespace coord_axis;
    auto c = [&](float v, int axis) { return dset_coord_text(v, with_origin ? axis : distance); };
    return base::format("%13s N %13s E %13s El.\n", c(p.y, north), c(p.x, east), c(p.z, elevation));
}

void write_move(std::string& out, const dset_record& set) {
    out += "\n<Move>\n";
    out += " dist_delta   " + point_text(set.dist_delta, false);
    out += " dist_ref_pnt " + point_text(set.dist_ref_pnt, true);
    out += " ang_ref_pnt  " + point_text(set.ang_ref_pnt, true);
    out += base::format(" ang_delta %g Plan %g Front %g Side\n", set.ang_delta.z, set.ang_delta.y,
                        set.ang_delta.x);
    if (set.kept)
        for (const std::string& l : set.kept->move_lines)
            out += l + "\n";
}

// ---- Definition section ------------------------------------------------------------------------------

std::optional<std::string> skip_to_next_set() {
    // The loop condition does all the work. The line it stops at is returned unprocessed, so
    // read_definitions can go on with the next set or hand on the section line.
    std::optional<std::string> l;
    while ((l = next_nonblank()) && !starts(*l, "<Display Set>") && (*l)[0] != '[') {
    }
    return l;
}

// Starts after the "<Display Set>" line and takes the id and name, the description, the definition
// lines, then a material and a move block if present. Returns the next "<Display Set>" line, a
// line beginning with '[', or nothing at the end of the file; the loop in read_definitions relies
// on that.
std::optional<std::string> read_set_block() {
    std::optional<std::string> head = next_nonblank();
    if (!head) return head;
    // A mark with no id line after it defines nothing. The line goes back so that the set or
    // section it opens is not lost.
    if (starts(*head, "<Display Set>") || (*head)[0] == '[') return head;
    std::size_t used = 0;
    const std::optional<std::int64_t> id = base::parse_int_prefix(*head, &used);
    // A block without a usable id has no slot: it is passed over whole.
    if (!id || *id < 0 || *id > dset_id_max) return skip_to_next_set();
    // The later definition wins. When dset_file_read_definitions adds a file to sets already in
    // memory, this also replaces a set from memory that has the same id.
    if (dset_get(int(*id))) {
        base::print_status("%s", pn::translate("Warning, duplicate display set definition\n"));
        dset_free(int(*id));
    }
    dset_record& set = dset_use_slot(int(*id));
    // The rest of the id line is the name, blanks inside it included: "12 North pipes" gives id 12
    // and "North pipes".
    set.name = std::string(base::trim_blanks(std::string_view(*head).substr(used)));

    // The description ends only where a block or a section begins, so its lines may hold '<' or '['.
    std::string description;
    std::optional<std::string> l;
    // Raw lines keep the blank lines and the indentation of the description; only trailing blanks
    // go.
    while ((l = next_raw())) {
        const std::string_view t = base::trim_blanks(*l);
        if (!dset_description_line_allowed(t)) break;
        description += std::string(rtrim(*l)) + "\n";
    }
    // write_set puts a blank line between the description and "<Definition>". Without this trim
    // that line would join the description, and it would grow with each read and write.
    set.description = std::string(rtrim(description));
    if (!l) return l;
    const std::string_view ender = base::trim_blanks(*l);
    // The set stays defined with its name and description but no lines, and the line that ended
    // the description goes back as the start of what follows.
    if (!starts(ender, "<Definition>")) {
        base::print_status("%s", pn::translate("Error, <Definition> section missing\n"));
        if (starts(ender, "<Display Set>") || ender.starts_with('[')) return std::string(ender);
        return skip_to_next_set();
    }
    int depth = 0;
    while ((l = next_nonblank()) && (*l)[0] != '<' && (*l)[0] != '[')
        dset_read_line(*l, set.lines, depth, true, set.name);
    // Each block reader returns the line after its block, so a "<Move>" that ends the material is
    // seen by the next test. The blocks are recognised in this order only; a "<Material>" that
    // follows a "<Move>" is kept as plain text by the loop below.
    if (l && starts(*l, "<Material>")) l = read_material(set);
    if (l && starts(*l, "<Move>")) l = read_move(set);
    while (l && !starts(*l, "<Display Set>") && (*l)[0] != '[') {
        base::text_list_append(set.kept_text().after_lines, *l);
        l = next_nonblank();
    }
    return l;
}

// Lines ahead of the first set go to the header list. After that each set block hands over the
// line that starts the next one, until a line beginning with '[' or the end of the file stops the
// loop.
std::optional<std::string> read_definitions(base::TextList& header) {
    std::optional<std::string> l = next_nonblank();
    while (l && !starts(*l, "<Display Set>") && (*l)[0] != '[') {
        base::text_list_append(header, *l);
        l = next_nonblank();
    }
    while (l && starts(*l, "<Display Set>"))
        l = read_set_block();
    return l;
}

// ---- Manipulation section ----------------------------------------------------------------------------

bool load_manipulations() {
    auto& s = state();
    switch (s.choice) {
    case dset_manip_choice::load:
        return true;
    case dset_manip_choice::clear:
        return false;
    case dset_manip_choice::ask:
        break;
    }
    // Where no question callback is installed, the flags are loaded.
    return dset_ui().ask_load_manipulations ? dset_ui().ask_load_manipulations() : true;
}

// The first line holds the default words, and the lines after it the flags of single sets. "hide
// shade dim foo" sets hide on, wire off and dim on, and keeps "foo" for the writer. The set lines
// look up defined sets, so the definitions have to be read before this section.
std::optional<std::string> read_manipulations() {
    auto& s = state();
    std::optional<std::string> l = next_nonblank();
    if (!l || (*l)[0] == '[') return l;
    std::string_view words = *l;
    for (std::string_view w = base::next_word(words); !w.empty(); w = base::next_word(words)) {
        if (w == "hide" || w == "show")
            dset_set_default_hide(w == "hide");
        else if (w == "wire" || w == "shade")
            dset_set_default_wire(w == "wire");
        else if (w == "dim" || w == "hilight")
            dset_set_default_dim(w == "dim");
        else
            s.manip_kept_words += std::string(w) + " ";
    }
    // Set lines end at a blank line: lines after it are kept after the section.
    while ((l = next_raw())) {
        const std::string_view t = base::trim_blanks(*l);
        // A blank line comes back as an empty string, not as nothing: the loop in
        // dset_file_read_from passes over an empty string and goes on, but would take nothing as
        // the end of the file.
        if (t.empty() || t.front() == '[') return std::string(t);
        std::size_t used = 0;
        const std::optional<std::int64_t> id = base::parse_int_prefix(t, &used);
        dset_record* set = id && *id >= 0 && *id <= dset_id_max ? dset_get(int(*id)) : nullptr;
        if (!set) {
            // A line without a usable id, or for a set that is not defined, is kept and written
            // back at the end of the section.
            base::text_list_append(s.manip_kept_lines, rtrim(*l));
            continue;
        }
        // The question waits until a line names a defined set, so a file with no flags to load
        // does not raise it.
        if (!s.asked) {
            s.asked = true;
            s.cleared = !load_manipulations();
        }
        if (s.cleared) return std::string();
        // Flags are taken letter by letter, so "12 h w" and "12 hw" both hide set 12 and show it
        // as wire. An unknown letter is kept with a blank before it, ready to be appended to the
        // line on writing.
        for (char c : t.substr(used)) {
            switch (c) {
            case 'h':
                set->hide = true;
                break;
            case 'w':
                set->wire = true;
                break;
            case 'd':
                set->dim = true;
                break;
            case 'c':
                set->colour_flag = true;
                break;
            case 'm':
                set->move = true;
                break;
            case ' ':
            case '\t':
            case '\n':
                break;
            default:
                set->kept_flag_text += std::string(" ") + c;
            }
        }
    }
    return l;
}

// ---- Association -------------------------------------------------------------------------------------

/// The largest single-precision value as eight significant digits write it, a little beyond the value.
constexpr double largest_float_written = 3.4028235e38;

constexpr move_matrix identity_matrix() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// Lets write_record keep infinities and not-a-number values out of the file.
bool finite_matrix(const move_matrix& m) {
    return std::ranges::all_of(m, [](const auto& row) {
        return std::ranges::all_of(row, [](float v) { return std::isfinite(v); });
    });
}

/// A move matrix from its four stored rows: a value that is no number or beyond single precision makes
/// it the identity, which the record uses only when a set's move replaces it.
move_matrix stored_matrix(std::span<const std::string> rows) {
    move_matrix m{};
    for (std::size_t row = 0; row < 4; ++row) {
        std::string_view text = rows[row];
        for (float& v : m[row]) {
            std::size_t used = 0;
            const double d = base::parse_double_prefix(text, &used).value_or(0);
            // FLT_MAX is about 3.40282347e38, and eight significant digits write it as
            // 3.4028235e+38, slightly above it. The limit admits that value and the clamp below
            // brings it back to FLT_MAX, so a matrix holding it survives being written and read.
            if (!std::isfinite(d) || std::fabs(d) > largest_float_written) return identity_matrix();
            v = float(std::clamp(d, -double(FLT_MAX), double(FLT_MAX)));
            text.remove_prefix(used);
        }
    }
    return m;
}

// Returns the smallest id in `ids` whose set is defined and has the flag, or -1. It settles which
// set rules an element that belongs to several: with the flag on sets 3 and 7, set 3 decides.
int lowest_with(const dset_id_set& ids, bool dset_record::*flag) {
    for (int id = 0; id < dset_slot_count; ++id)
        if (dset_ids_has(ids, id))
            if (const dset_record* r = dset_get(id); r && r->*flag) return id;
    return -1;
}

bool read_record(dset_membership& r) {
    std::array<std::string, record_lines> lines;
    for (std::string& l : lines) {
        std::optional<std::string> got = next_nonblank();
        if (!got) return false;
        l = std::move(*got);
    }
    r = dset_membership{};
    r.use_count = 1; // a placeholder until the elements take the record
    for (int half = 0; half < 2; ++half) {
        std::string_view c = lines[1 + std::size_t(half)];
        // The id words run from the highest down: the first line fills words 15 to 8 and the
        // second 7 to 0. A missing or malformed word counts as 0, that is, no ids.
        for (int w = 0; w < 8; ++w)
            r.ids[std::size_t(half == 0 ? 15 : 7) - std::size_t(w)] = hex_word(c).value_or(0);
    }
    r.move.transform = stored_matrix(std::span(lines).subspan(3, 4));
    r.move.inverse = stored_matrix(std::span(lines).subspan(7, 4));
    std::string_view words = lines[14];
    // The two calls move along the same text in order, so the first word is the colour and the
    // second the mixed word.
    const std::uint32_t colour = hex_word(words).value_or(0), mixed = hex_word(words).value_or(0);
    std::string_view states = lines[15];
    std::array<std::uint32_t, 6> st{};
    for (auto& v : st)
        v = hex_word(states).value_or(0);
    // If the flags were not to be loaded, the states stay as in a fresh record, so elements do not
    // appear hidden or recoloured by sets whose flags are off.
    if (!state().cleared) {
        r.hidden = std::uint8_t(st[0] != 0);
        r.wireframe = std::uint8_t(st[1] != 0);
        r.dim = std::uint8_t(st[2] != 0);
        r.colour_valid = std::uint8_t(st[3] != 0);
        r.move.moved = std::uint8_t(st[4] != 0);
        r.change_bits = std::uint8_t(st[5]);
    }
    // The set's own move takes precedence: the matrices are worked out again from its definition,
    // so a changed move block counts even if the stored matrices are older. The set flags must
    // have been read by now.
    if (const int m = lowest_with(r.ids, &dset_record::move); m >= 0) {
        const dset_record& set = *dset_get(m);
        dset_move_matrices(set.dist_delta, set.ang_delta, set.ang_ref_pnt, r.move.transform, r.move.inverse);
    } else {
        // Only a set's move flag moves its elements; a moved state without one is left from another
        // version or a damaged file, and the stored matrices are no move of any set.
        r.move.moved = 0;
    }
    const int c = lowest_with(r.ids, &dset_record::colour_flag);
    // Only the lowest set with the colour flag is asked. If it has no material, the stored words
    // are used, and no further set is tried.
    if (c >= 0 && dset_get(c)->material) {
        dset_symbology_from_material(*dset_get(c)->material, r.override_symbology);
    } else {
        symbology_record& sym = r.override_symbology;
        // The mixed word carries the top byte of the colour word and the low 24 bits of the
        // material word. Colour 112233 and mixed 80445566 give colour word 80112233 and material
        // bits 445566; the top byte of the material word comes from the default.
        sym.colour_word = (colour & 0xffffffu) | (mixed & 0xff000000u);
        sym.material_word = (default_material_word & 0xff000000u) | (mixed & 0xffffffu);
        // Channels of 0 to 255 become fractions of 1: 51 gives 0.2.
        const float red = float(colour_word::red(colour)) / 255.0f,
                    green = float(colour_word::green(colour)) / 255.0f,
                    blue = float(colour_word::blue(colour)) / 255.0f;
        sym.diffuse = {red, green, blue, 1.0f};
        sym.ambient = sym.diffuse;
    }
    return true;
}

void read_association_head() {
    auto& s = state();
    const std::optional<std::string> l = next_nonblank();
    std::int64_t n = l ? base::parse_int_prefix(*l).value_or(0) : 0;
    // The count in the file is only a claim, so it is held to what the file could contain: at 32
    // bytes a record, a file of 3200 bytes gets at most 100 records however large the number it
    // states.
    n = std::clamp<std::int64_t>(n, 0, std::int64_t(s.file_size / record_bytes_min));
    const int allocated = dset_membership_alloc(int(n));
    s.records_read = 0;
    for (int i = 0; i < allocated; ++i) {
        if (!read_record(dset_membership_at(i))) {
            base::print_status("%s", pn::translate("Error, unexpected eof in D file (read_tbl_struct)\n"));
            break;
        }
        ++s.records_read;
    }
    // Records not read stay free.
    for (int i = s.records_read; i < allocated; ++i)
        dset_membership_at(i) = dset_membership{};
    dset_membership_reindex();
    // Taking this line here leaves the reader at the header text itself, which is where
    // dset_read_file_association starts.
    next_nonblank(); // normally the first "<File Header>"
}

/// "name count time (text)", read from the right so that a name may hold blanks.
std::optional<index_entry> parse_header(std::string_view line) {
    // "a b.dgn 120 1f (text)" loses the part from the last '(' on, then gives up 1f as the time 31
    // and 120 as the count, and what is left is the name "a b.dgn". A line without a valid count
    // and time gives nothing.
    line = base::trim_blanks(line);
    if (const std::size_t paren = line.rfind('('); paren != std::string_view::npos)
        line = line.substr(0, paren);
    line = rtrim(line);
    const std::size_t t = line.find_last_of(" \t");
    if (t == std::string_view::npos) return std::nullopt;
    std::string_view time_text = line.substr(t + 1);
    line = rtrim(line.substr(0, t));
    const std::size_t c = line.find_last_of(" \t");
    if (c == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> count = base::parse_int(line.substr(c + 1));
    const std::optional<std::uint32_t> time = hex_word(time_text);
    if (!count || !time) return std::nullopt;
    index_entry e;
    e.name = std::string(rtrim(line.substr(0, c)));
    e.count = *count;
    e.time = *time;
    return e;
}

/// Reads the "ordinal record" lines of a design file's block. Every element takes at least one byte
/// of its design file, so an ordinal past the file's size names no element and is skipped: the table
/// is sized by the ordinals and must not grow with a number the file merely claims.
void read_element_lines(std::int64_t count, const std::string& design_path) {
    std::error_code ec;
    const std::uintmax_t design_size = std::filesystem::file_size(design_path, ec);
    // If the size of the design file cannot be found the limit is 0, and every element line is
    // passed over.
    const std::int64_t ordinal_max =
        ec ? 0 : std::int64_t(std::min<std::uintmax_t>(design_size, std::uintmax_t(INT64_MAX)));
    dset_element_table& table = dset_element_records();
    table.records.clear();
    table.memberships.clear();
    const int n = state().records_read;
    // Element lines name records by their position in the file, so this list follows the order in
    // which the records were read.
    for (int i = 0; i < n; ++i)
        table.memberships.push_back(&dset_membership_at(i));
    set_file_element_count(file_current(), count);
    std::optional<std::string> l;
    // The loop also consumes the '<' line that ends the block. A read in file order therefore
    // begins the next block at its header text.
    while ((l = next_nonblank()) && (*l)[0] != '<') {
        std::size_t used = 0;
        const std::optional<std::int64_t> ordinal = base::parse_int_prefix(*l, &used);
        const std::optional<std::int64_t> record = base::parse_int_prefix(std::string_view(*l).substr(used));
        // A line that fails a check is skipped by itself, and the rest of the block is still read.
        if (!ordinal || !record || *ordinal < 0 || *ordinal > count || *ordinal >= ordinal_max ||
            *record < 0 || *record >= n)
            continue;
        // Entries are one higher than the record number, because 0 means no record. The line "4 2"
        // grows an empty table to five entries, leaves 0 to 3 at 0 and stores 3 at 4, which stands
        // for memberships[2].
        if (table.records.size() <= std::size_t(*ordinal)) table.records.resize(std::size_t(*ordinal) + 1, 0);
        table.records[std::size_t(*ordinal)] = std::uint32_t(*record + 1);
    }
}

// Stops just past the next '<' line, the same place where read_element_lines stops.
void skip_to_block_end() {
    std::optional<std::string> l;
    while ((l = next_nonblank()) && (*l)[0] != '<') {
    }
}

// Scans from the current place to the end of the file. The element lines of `first` are passed
// over like all others that do not begin with '<'. The reader finishes at the end, so a caller has
// to seek before reading a block.
void build_index(const index_entry& first) {
    auto& s = state();
    s.index.emplace();
    s.index->push_back(first);
    std::optional<std::string> l;
    while ((l = next_nonblank())) {
        if ((*l)[0] != '<') continue;
        std::optional<std::string> header = next_nonblank();
        if (!header) break;
        // Bounds the memory a file with very many headers can take; the scan goes on, but adds no
        // more entries.
        if (s.index->size() >= std::size_t(model_file_max)) continue;
        if (std::optional<index_entry> e = parse_header(*header)) {
            e->position = s.reader->tell();
            s.index->push_back(std::move(*e));
        }
    }
}

// Also clears what belongs to the previous file: its look-ahead line and the counts of refusals
// already reported. Returns false if there is no file to read from.
bool open_reader(const std::string& path) {
    auto& s = state();
    base::RegularFile file = base::RegularFile::open(path);
    // A file that is there but cannot be read (a FIFO, a device) is named; a missing one is no news.
    if (!file.is_open() && !file.missing())
        base::print_status("%s\n", base::read_failure_text(base::text_of_host_name(path), file));
    s.reader = base::TextReader::from_file(std::move(file));
    s.ahead.reset();
    s.path = path;
    s.refused_lines_said = 0;
    s.past_limit_said = false;
    if (!s.reader) return false;
    std::error_code ec;
    s.file_size = std::filesystem::file_size(path, ec);
    // With an unknown size the limit in read_association_head becomes 0, so no association records
    // are read.
    if (ec) s.file_size = 0;
    return true;
}

// The version text must begin the very first line, so a blank line before it fails the test. What
// follows the text on that line is not examined.
bool check_version() {
    const std::optional<std::string> first = next_raw();
    return first && starts(*first, dst_version_text);
}

/// The bounds from the line after the version line on: `head` up to the association section.
void bound_reader(bool head) {
    auto& s = state();
    // The byte limit covers only the sections ahead of the association section, whose length grows
    // with the design. There only the length of a line stays bounded.
    if (s.reader) s.reader->set_bounds({dst_line_chars_max, head ? dst_head_bytes_max : UINT64_MAX});
}

/// Says what the reader refused since it last said so.
void say_refusals() {
    auto& s = state();
    if (!s.reader) return;
    // The reader's figures are totals. If 3 long lines were reported and the total is still 3,
    // nothing is said; if it has risen to 5, the message gives 5.
    base::TextRefusals fresh = s.reader->refusals();
    if (fresh.long_lines == s.refused_lines_said) fresh.long_lines = 0;
    if (s.past_limit_said) fresh.past_limit = false;
    if (!fresh.any()) return;
    // Taken from the reader again, because the copy may just have been set to 0.
    s.refused_lines_said = s.reader->refusals().long_lines;
    s.past_limit_said = s.past_limit_said || fresh.past_limit;
    base::print_status_text(base::refusal_text(pn::translate("display set file"),
                                               base::text_of_host_name(s.path), fresh,
                                               {dst_line_chars_max, dst_head_bytes_max}));
}

// An existing file is tested itself; for one still to be created the directory decides. A name
// without a directory means the current one.
void warn_write_permission(const std::string& name) {
    std::string first;
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) {
        if (pn::access_under(name, pn::access_write) != 0) first = "No write permission on Display Set File.";
    } else {
        std::string dir(base::path_directory(name));
        if (dir.empty()) dir = ".";
        if (pn::access_under(dir, pn::access_write) != 0) first = "   No write permission on Directory.";
    }
    if (first.empty()) return;
    dset_error_box(std::string(pn::translate(first)),
                   std::string(pn::translate("   Display Sets Created, Modified, or")),
                   std::string(pn::translate("     Manipulated will not be saved.")));
}

// Each registered design file gets a pass over the lines of every set, and the closing pass comes
// only after all files had their turn. dset_file_read_definitions needs this because it adds sets
// while design files may already be in the table.
void resolve_all_names() {
    for (int n = 0; n < file_count(); ++n)
        if (const file_entry* e = file_table_entry(n); e && e->registered)
            for (int id : dset_ids_in_use())
                dset_resolve_lines(dset_get(id)->lines, false, e->name);
    for (int id : dset_ids_in_use())
        dset_resolve_lines(dset_get(id)->lines, true, {});
}

// ---- Writing -----------------------------------------------------------------------------------------

void write_lines(std::string& out, const base::TextList& list) {
    // An empty list adds nothing, not even the separating blank lines.
    if (list.empty()) return;
    out += "\n\n";
    for (const std::string& l : list)
        out += l + "\n";
}

// The blocks have to go out in the order in which read_set_block recognises them.
void write_set(std::string& out, const dset_record& set) {
    out += "\n<Display Set>\n";
    out += base::format(" %d %s\n", int(set.id), set.name);
    out += set.description + "\n";
    out += "\n<Definition>\n";
    for (const std::string& l : dset_lines_to_text(set.lines))
        out += l;
    if (set.material) write_material(out, set);
    if (set.has_move) write_move(out, set);
    if (set.kept && !set.kept->after_lines.empty()) {
        out += "\n";
        for (const std::string& l : set.kept->after_lines)
            out += l + "\n";
    }
}

void write_definitions(std::string& out, const std::vector<int>& ids, const base::TextList& header) {
    // No line end here, since whatever follows begins with one.
    out += "\n\n[DEFINITION SECTION]";
    write_lines(out, header);
    for (int id : ids)
        if (const dset_record* set = dset_get(id)) write_set(out, *set);
}

void write_manipulations(std::string& out) {
    const auto& s = state();
    const auto& d = dset_settings();
    out += "\n\n[MANIPULATION SECTION]\n";
    // The default words are written in every case, because read_manipulations takes the first line
    // of the section as the defaults.
    out += d.default_hide ? "hide" : "show";
    out += d.default_wire ? " wire" : " shade";
    out += d.default_dim ? " dim " : " hilight ";
    out += s.manip_kept_words + "\n";
    for (int id : dset_ids_in_use()) {
        const dset_record& r = *dset_get(id);
        if (!r.any_flag()) continue;
        out += base::format(" %d", id);
        if (r.hide) out += " h";
        if (r.wire) out += " w";
        if (r.dim) out += " d";
        if (r.colour_flag) out += " c";
        if (r.move) out += " m";
        out += r.kept_flag_text + "\n";
    }
    // These must follow without a blank line, which would end the set lines on the next read.
    for (const std::string& l : s.manip_kept_lines)
        out += l + "\n";
}

// Writes exactly record_lines lines. read_record takes that number without looking for a mark, so
// one line more or less would shift every record after it.
void write_record(std::string& out, const dset_membership& r) {
    out += base::format("%d\n", r.use_count);
    for (int half = 0; half < 2; ++half) {
        for (int w = 0; w < 8; ++w)
            out += base::format("%.8x ", r.ids[std::size_t((half == 0 ? 15 : 7) - w)]);
        out += "\n";
    }
    for (const move_matrix* stored : {&r.move.transform, &r.move.inverse})
        for (const auto& row : finite_matrix(*stored) ? *stored : identity_matrix())
            out += base::format("%14.8g %14.8g %14.8g %14.8g \n", row[0], row[1], row[2], row[3]);
    const std::uint32_t cw = r.override_symbology.colour_word, mw = r.override_symbology.material_word;
    // read_record passes over this line and the two after it and takes the colours from the packed
    // words below. The lines still have to be there to keep the count.
    out += base::format("%14.8g %14.8g %14.8g\n", double(colour_word::red(cw)) / 255,
                        double(colour_word::green(cw)) / 255, double(colour_word::blue(cw)) / 255);
    out +=
        base::format("%14.8g %14.8g %14.8g %14.8g %14.8g\n", 1.0, double(colour_word::intensity(cw)) / 255,
                     double(material_word::specular(mw)) / 255, double(material_word::shininess_exponent(mw)),
                     double(material_word::transparency(mw)) / 255);
    out += base::format("%14.8g %14.8g %14.8g\n", 1.0, 1.0, 1.0);
    // Splits the two words the way read_record joins them: colour word 80112233 with material bits
    // 445566 gives "112233 80445566". The top byte of the material word is not stored.
    out += base::format("%x %x\n", cw & 0xffffffu, (cw & 0xff000000u) | (mw & 0xffffffu));
    out += base::format("%x %x %x %x %x %x\n", int(r.hidden), int(r.wireframe), int(r.dim),
                        int(r.colour_valid), int(r.move.moved), int(r.change_bits));
}

void write_file_block(std::string& out, int n) {
    const file_entry* e = file_table_entry(n);
    if (!e || !e->registered) return;
    const std::string path = (e->directory ? *e->directory : std::string()) + e->name;
    const std::int64_t time = file_table_mod_time(path);
    out += "<File Header>\n";
    // The time goes out as 32 bits, which is why dset_read_file_association cuts the time it looks
    // for to the same width.
    out += base::format("%s %d %8x (%s)\n", e->name, file_element_count(n), std::uint32_t(time),
                        dset_time_text(time));
    std::int64_t ordinal = -1;
    for (const display_object* o = object_chain(n); o; o = o->next_in_file) {
        // An element may have several display objects, and only its first advances the ordinal.
        // Elements skipped further down still use up a number, since the ordinal is a place in the
        // design file and not in this list.
        if (!(o->flags & object_flag::first_of_element)) continue;
        ++ordinal;
        if (o->type == obj_pntag || !o->membership || o->membership->use_count == 0) continue;
        out += base::format("%d %d\n", ordinal, o->membership->file_number);
    }
}

// Numbers the records in use before anything is written, because the count and the element lines
// depend on it. Use counts 2, 0, 1 give the first and third record the numbers 0 and 1 and a count
// of 2, matching the order in which they are written.
void write_association(std::string& out) {
    int in_use = 0;
    for (int i = 0; i < dset_membership_count(); ++i) {
        dset_membership& r = dset_membership_at(i);
        if (r.use_count != 0) r.file_number = in_use++;
    }
    out += "\n\n[ASSOCIATION SECTION]\n";
    out += base::format("%d\n", in_use);
    for (int i = 0; i < dset_membership_count(); ++i)
        if (dset_membership_at(i).use_count != 0) write_record(out, dset_membership_at(i));
    for (int n = 0; n < file_count(); ++n)
        write_file_block(out, n);
}

/// Replaces the file with the text; the reason of a failure in `why`.
bool replace_with(const std::string& path, const std::string& text, std::string& why) {
    // Only a WriteError becomes a false result; other exceptions pass on to the caller.
    try {
        base::replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return true;
    } catch (const base::WriteError& e) {
        why = e.what();
        return false;
    }
}

bool write_text(const std::string& path, const std::string& text) {
    std::string why;
    if (replace_with(path, text, why)) return true;
    dset_note(base::format("%s, %s\n", pn::translate("Error opening display set file for write"),
                           base::text_of_host_name(path)));
    base::print_status("%s\n", base::text_of_host_name(why));
    return false;
}

} // namespace

// Has to be set before the read, as read_manipulations consults it while it goes through the set
// lines.
void dset_set_manip_choice(dset_manip_choice choice) {
    state().choice = choice;
}
// Tells of the latest dset_file_read_from, which resets the answer when it starts.
bool dset_manipulations_cleared() {
    return state().cleared;
}

// Zero and times that cannot be converted give an empty text. The day and month names are fixed
// English ones, whatever the locale. In a file header the text is only for people, since
// parse_header cuts it off.
std::string dset_time_text(std::int64_t seconds) {
    if (seconds == 0) return {};
    const std::time_t t = std::time_t(seconds);
    const std::tm* tm = std::localtime(&t);
    if (!tm) return {};
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return base::format("%s %s %2d %.2d:%.2d:%.2d %d", days[std::size_t(tm->tm_wday % 7)],
                        months[std::size_t(tm->tm_mon % 12)], tm->tm_mday, tm->tm_hour, tm->tm_min,
                        tm->tm_sec, tm->tm_year + 1900);
}

// Returns false if the file cannot be opened or does not begin with the version text; a section
// cut short still gives true. On success the reader stays open for dset_read_file_association, and
// dset_file_read_end has to follow. Sets already in memory are not removed here.
bool dset_file_read_from(const std::string& path) {
    auto& s = state();
    s.before_definitions.clear();
    s.definition_header.clear();
    s.after_definitions.clear();
    s.after_manipulations.clear();
    s.manip_kept_words.clear();
    s.manip_kept_lines.clear();
    s.asked = s.cleared = false;
    s.index.reset();
    s.records_read = 0;
    if (!open_reader(path)) return false;
    if (!check_version()) {
        dset_note(base::format("%s, %s, %s\n", pn::translate("Error"), path,
                               pn::translate("is not a display set file")));
        // Remembered so that a later write to this path moves the file aside first.
        s.refused_path = path;
        s.reader.reset();
        return false;
    }
    bound_reader(true);
    // Points at the list for the section last passed, so that stray lines are written back between
    // the same sections.
    base::TextList* target = &s.before_definitions;
    std::optional<std::string> l = next_with_indent();
    while (l) {
        const std::string_view t = base::trim_blanks(*l);
        if (starts(t, "[DEFINITION SECTION]")) {
            // The section reader returns the line that stopped it, which may be the next section
            // header, so the loop examines that line before it reads another.
            l = read_definitions(s.definition_header);
            target = &s.after_definitions;
            continue;
        }
        if (starts(t, "[MANIPULATION SECTION]")) {
            l = read_manipulations();
            target = &s.after_manipulations;
            continue;
        }
        if (starts(t, "[ASSOCIATION SECTION]")) {
            bound_reader(false);
            read_association_head();
            // The rest of the section is read later, one design file at a time.
            break;
        }
        if (!t.empty()) base::text_list_append(*target, *l);
        l = next_with_indent();
    }
    say_refusals();
    for (int id : dset_ids_in_use())
        dset_resolve_display_lines(dset_get(id)->lines);
    return true;
}

// `name` is where the sets will be written, and `old`, if there is one, is the file to read
// instead. The permission warning is therefore about `name`.
bool dset_file_read(const std::string& design_path) {
    std::string name;
    const std::optional<std::string> old = dst_file_name(design_path, name);
    warn_write_permission(name);
    return dset_file_read_from(old ? *old : name);
}

// Looks for the block with this file's name and time and loads its element lines. Design files
// asked for in the order of their blocks are read straight on; at the first different name the
// rest of the file is indexed, and from then on blocks are found by seeking.
bool dset_read_file_association(const std::string& design_path, std::int64_t mod_time) {
    auto& s = state();
    dset_element_table& current = dset_element_records();
    // Done ahead of every return, so dset_association_restore can follow whatever the result is.
    s.saved_table = std::move(current);
    current = {};
    if (!s.reader) return false;
    const std::string wanted(base::path_base_name(design_path));
    const std::uint32_t want_time = std::uint32_t(mod_time);
    if (!s.index) {
        const std::optional<std::string> header = next_nonblank();
        if (!header) return false;
        const std::optional<index_entry> e = parse_header(*header);
        if (!e) return false;
        if (e->name == wanted) {
            // A different time means the design file is not as it was when the ordinals were
            // written, so they could name other elements. The block is then skipped, which leaves
            // the reader at the next header.
            if (std::uint32_t(e->time) == want_time) {
                read_element_lines(e->count, design_path);
                return true;
            }
            skip_to_block_end();
            return false;
        }
        index_entry first = *e;
        first.position = s.reader->tell();
        build_index(first);
    }
    bool found = false;
    // There is no stop at the first match. If name and time occur twice, both blocks are read, and
    // the later one stays, because read_element_lines clears the table first.
    for (const index_entry& e : *s.index) {
        if (e.name != wanted || std::uint32_t(e.time) != want_time) continue;
        s.reader->seek(e.position);
        // A line read ahead belongs to the place before the seek.
        s.ahead.reset();
        read_element_lines(e.count, design_path);
        found = true;
    }
    return found;
}

// Moves the table out of the state, so it can be put back once for each
// dset_read_file_association.
void dset_association_restore() {
    dset_element_records() = std::move(state().saved_table);
}

void dset_file_read_end() {
    auto& s = state();
    // Lines of the association section refused while the design files were read.
    say_refusals();
    dset_element_records() = {};
    s.saved_table = {};
    s.index.reset();
    // Gives back the 1 that read_record put in each record. A record that no element took drops to
    // 0, which marks it as free, and it is not written again. A second call finds records_read at
    // 0 and changes no count.
    for (int i = 0; i < s.records_read && i < dset_membership_count(); ++i)
        --dset_membership_at(i).use_count;
    s.records_read = 0;
    s.reader.reset();
    s.ahead.reset();
    dset_membership_reindex();
}

// Puts the sections in the order in which dset_file_read_from needs them, definitions first. It is
// not a pure query: write_association gives the records in use new file numbers.
std::string dset_file_text() {
    const auto& s = state();
    std::string out = base::format("%s %s\n", dst_version_text, dst_version);
    write_lines(out, s.before_definitions);
    write_definitions(out, dset_ids_in_use(), s.definition_header);
    write_lines(out, s.after_definitions);
    write_manipulations(out);
    write_lines(out, s.after_manipulations);
    write_association(out);
    return out;
}

bool dset_file_write_to(const std::string& path) {
    auto& s = state();
    if (!s.refused_path.empty() && s.refused_path == path) {
        // The file there was not ours: it is kept under another name rather than overwritten.
        std::error_code ec;
        std::filesystem::rename(path, path + dst_backup_suffix, ec);
        if (ec) {
            dset_note(
                base::format("%s, %s\n", pn::translate("Error opening display set file for write"), path));
            // The path stays remembered after a failed rename, so another attempt does not
            // overwrite the file either.
            return false;
        }
        s.refused_path.clear();
    }
    return write_text(path, dset_file_text());
}

std::string dset_kept_file_name(const std::string& dst_path, std::int64_t seconds) {
    std::string dir(base::path_directory(winsys::ini_file_path()));
    if (dir.empty()) dir = "./";
    std::string name(base::path_base_name(dst_path));
    // "plant.dst" becomes "plant". A dot at the very start is not taken as an extension, so ".dst"
    // stays whole and the name does not become empty.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    // If the time cannot be converted the fields are all zero, and the name then carries
    // 19000100-000000.
    if (!localtime_r(&t, &tm)) tm = std::tm{};
    return base::format("%s%s%s%.4d%.2d%.2d-%.2d%.2d%.2d.dst", dir, name, dst_kept_infix, tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool dset_file_write(const std::string& design_path) {
    std::string name;
    dst_file_name(design_path, name);
    auto& s = state();
    // A refused file has to be renamed first, which dset_file_write_to does.
    if (!s.refused_path.empty() && s.refused_path == name) return dset_file_write_to(name);
    const std::string text = dset_file_text();
    std::string why;
    if (replace_with(name, text, why)) return true;
    // The file as it stood is whole; what this run defined goes where the user's settings are kept.
    const std::string shown = base::text_of_host_name(name);
    base::print_status("%s, %s\n%s\n", pn::translate("Error opening display set file for write"), shown,
                       base::text_of_host_name(why));
    const std::string kept = dset_kept_file_name(name, std::int64_t(std::time(nullptr)));
    std::string kept_why;
    if (replace_with(kept, text, kept_why)) {
        dset_note(base::format("%s, %s\n%s %s\n", pn::translate("Error opening display set file for write"),
                               shown, pn::translate("The display sets are kept in"),
                               base::text_of_host_name(kept)));
        // False even though the copy was written, because the design's own display-set file was
        // not updated.
        return false;
    }
    base::print_status("%s\n", base::text_of_host_name(kept_why));
    dset_note(base::format("%s, %s\n%s\n", pn::translate("Error opening display set file for write"), shown,
                           pn::translate("The display sets of this run could not be kept.")));
    return false;
}

// Adds the sets of another file to those in memory and takes nothing else from it. The reading
// position of the main file is put aside and brought back, so this can be called while its
// association section is still being read.
bool dset_file_read_definitions(const std::string& path) {
    auto& s = state();
    std::optional<base::TextReader> saved = std::move(s.reader);
    std::optional<std::string> saved_ahead = std::move(s.ahead);
    const std::uint64_t saved_size = s.file_size;
    const std::string saved_path = s.path;
    const std::uint64_t saved_said = s.refused_lines_said;
    const bool saved_past_said = s.past_limit_said;
    bool ok = open_reader(path) && check_version();
    if (ok) {
        bound_reader(true);
        std::optional<std::string> l;
        while ((l = next_nonblank()) && !starts(*l, "[DEFINITION SECTION]")) {
        }
        base::TextList ignored;
        if (l) read_definitions(ignored);
        resolve_all_names();
        for (int id : dset_ids_in_use())
            dset_resolve_display_lines(dset_get(id)->lines);
        say_refusals();
    }
    // Restored after a failure too, since open_reader has replaced these fields by then.
    s.reader = std::move(saved);
    s.ahead = std::move(saved_ahead);
    s.file_size = saved_size;
    s.path = saved_path;
    s.refused_lines_said = saved_said;
    s.past_limit_said = saved_past_said;
    return ok;
}

// Writes the version line and the definitions alone, which is what dset_file_read_definitions
// looks for. An id without a set is passed over.
bool dset_file_write_definitions(const std::string& path, const std::vector<int>& ids) {
    std::string out = base::format("%s %s\n", dst_version_text, dst_version);
    write_definitions(out, ids, {});
    out += "\n";
    return write_text(path, out);
}

// read_set_block ends a description by this same test, so text that passes it is read back as
// description. Blanks are trimmed first, so indenting a mark does not make it allowed.
bool dset_description_line_allowed(std::string_view line) {
    const std::string_view t = base::trim_blanks(line);
    return !starts(t, "<Definition>") && !starts(t, "<Display Set>") && !is_section_header(t);
}

// Tests one line after another: "a\n<Definition>" fails at its second line. An empty text, or the
// empty piece after a final line end, is allowed.
bool dset_description_allowed(std::string_view description) {
    while (true) {
        const std::size_t end = description.find('\n');
        if (!dset_description_line_allowed(description.substr(0, end))) return false;
        if (end == std::string_view::npos) return true;
        description.remove_prefix(end + 1);
    }
}

void dset_file_reset() {
    // The choice is a setting and not a result of reading, so it outlives the reset. Everything
    // else goes, including an open reader and the path of a refused file.
    const dset_manip_choice choice = state().choice;
    state() = file_state{};
    state().choice = choice;
}
