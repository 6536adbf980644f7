// Reading and writing the view and animation text file.
#include "pn/saved_views/afile.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "base/words.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

// A colour table in the text is 32 rows of 8 values, 256 entries in all.
constexpr int colour_rows = 32, colour_columns = 8;
/// The type and name of a light read from the one-line form.
constexpr int one_line_light_type = 196;
constexpr std::string_view one_line_light_name = "oldlight";

/// A "Key = values" line split at its '='; the key without blanks, the values trimmed.
struct key_line {
    // Both are views into the line they were split from, so they are good only while that line's
    // text stays unchanged.
    std::string_view key, values;
};

// Only the first '=' splits the line, so "Name = a=b" gives the key "Name" and the value "a=b". A
// line without '=' gives nothing, which is how the callers notice end words and blank lines.
std::optional<key_line> split_key(std::string_view line) {
    std::string_view t = base::trim_blanks(line);
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return key_line{base::trim_blanks(t.substr(0, eq)), base::trim_blanks(t.substr(eq + 1))};
}

// Also answers for a line without '=', where the whole trimmed text is the key. End words such as
// EndViewData are found this way.
std::string_view key_of(std::string_view line) {
    auto k = split_key(line);
    return k ? k->key : base::trim_blanks(line);
}

// The text is taken by value: next_word moves this copy along, and the caller's own cursor stays
// where it was.
base::Vec3 read_vec(std::string_view values) {
    base::Vec3 v;
    for (int a = 0; a < 3; ++a)
        v[a] = base::leading_double(base::next_word(values));
    return v;
}

double read_real(std::string_view values) {
    return base::leading_double(values);
}

// Takes one word off the cursor, so calls in a row read words in a row. At most eight digits are
// used, which fill 32 bits, and reading stops at the first character that is no hex digit: "1f"
// gives 1 * 16 + 15 = 31, an empty word 0.
std::uint32_t read_hex(std::string_view& cursor) {
    std::string_view w = base::next_word(cursor);
    std::uint32_t v = 0;
    for (char c : w.substr(0, 8)) {
        int d = base::hex_digit_value(c);
        if (d < 0) break;
        v = v << 4 | std::uint32_t(d);
    }
    return v;
}

// Asked for anew at each use, because reading the first point of a view section can change it.
base::Vec3 origin() {
    return zeps_origin().vec();
}

// A backslash counts as a separator only when the name holds no slash: "dir/plan.dgn" gives
// "plan.dgn", and so does "dir\plan.dgn".
std::string last_component(std::string_view name) {
    std::size_t cut = name.find_last_of('/');
    if (cut == std::string_view::npos) cut = name.find_last_of('\\');
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string cut(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, std::min(text.size(), n)));
}

std::string vec_text(const base::Vec3& v) {
    return base::format("%f %f %f", v.x, v.y, v.z);
}

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// ---- View section -----------------------------------------------------------------------------

struct view_reader {
    pvf_lines& file;
    // Refers to the caller's pointer, which stays null until the first complete view is read.
    std::shared_ptr<zeps_named_view_list>& list;
    // Set once the first RefPoint or EyePoint has fixed the origin; later points leave the origin
    // alone.
    bool origin_set = false;
    // Taken from the first block with RL lines and then shared by the views that follow.
    std::shared_ptr<std::vector<std::string>> param_names;
    // The values carried from block to block, in the order of param_names.
    std::vector<double> last_values;
};

void set_origin_from(const base::Vec3& p) {
    auto trunc32 = [](double v) {
        // The origin is held in whole 32-bit numbers. The fraction is cut toward zero, 12.9 to 12
        // and -12.9 to -12, and the value is clamped before the cast, since converting a double
        // outside the integer's range is undefined. A value that is not finite becomes 0.
        return std::isfinite(v) ? std::int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)) : 0;
    };
    zeps_set_origin({trunc32(p.x), trunc32(p.y), trunc32(p.z)});
}

/// The keys a view block must hold, one bit each.
enum view_key_bit : unsigned {
    has_eye = 1,
    has_target = 2,
    has_up = 4,
    has_xsiz = 8,
    has_ysiz = 16,
    has_dist = 32,
    has_sun = 64
};
// The other keys are optional. X_min and Y_min, for one, stay 0 when absent, so the maximum
// corners alone give a size.
constexpr unsigned view_keys_required =
    has_eye | has_target | has_up | has_xsiz | has_ysiz | has_dist | has_sun;

/// What a view block's lines give besides the view's own fields.
struct view_block_lines {
    unsigned have = 0; ///< view_key_bit of the keys read
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    int base_lines = 0; ///< base point and axes read (all three make a base)
    std::vector<std::pair<std::string, double>> rl;
};

/// Takes one key of a view block into the view or the block's lines.
void read_view_key(view_reader& r, named_view& v, view_block_lines& b, std::string_view key,
                   std::string_view val) {
    // The file holds absolute points, the views points relative to the origin. The first RefPoint
    // or EyePoint read sets that origin: after "RefPoint = 1000.7 0 0" it is 1000, and an eye at x
    // 1010 is stored as 10.
    auto first_point = [&](const base::Vec3& p) {
        if (!r.origin_set) {
            set_origin_from(p);
            r.origin_set = true;
        }
    };
    if (key == "Frame") {
        v.frame = std::int32_t(base::leading_int(val));
    } else if (key == "RefPoint") {
        // Serves the origin alone; the view itself keeps nothing of it.
        first_point(read_vec(val));
    } else if (key == "EyePoint") {
        base::Vec3 p = read_vec(val);
        // Must come before the subtraction below, or the first eye would be taken relative to the
        // old origin.
        first_point(p);
        v.eye = p - origin();
        b.have |= has_eye;
    } else if (key == "TargetPoint") {
        v.target = read_vec(val) - origin();
        b.have |= has_target;
    } else if (key == "UpVector") {
        // A direction, not a place, so no origin is taken off; the same goes for the tilt, sun and
        // base axis vectors.
        v.up = read_vec(val);
        b.have |= has_up;
    } else if (key == "TiltVector") {
        v.tilt = read_vec(val);
    } else if (key == "EPtoScreenDis") {
        v.eye_screen_distance = read_real(val);
        b.have |= has_dist;
    } else if (key == "SunVector") {
        v.sun = read_vec(val);
        b.have |= has_sun;
    } else if (key == "X_min") {
        b.x_min = int(base::leading_int(val));
    } else if (key == "Y_min") {
        b.y_min = int(base::leading_int(val));
    } else if (key == "X_max") {
        b.x_max = int(base::leading_int(val));
        b.have |= has_xsiz;
    } else if (key == "Y_max") {
        b.y_max = int(base::leading_int(val));
        b.have |= has_ysiz;
    } else if (key == "Aspect") {
        v.aspect = read_real(val);
    } else if (key == "PerspFlag") {
        // Changes this one bit and keeps the others. A new view starts with perspective on, so a
        // block without the key stays in perspective.
        v.flags = base::leading_int(val) != 0 ? (v.flags | named_view_flag::perspective)
                                              : (v.flags & ~named_view_flag::perspective);
    } else if (key == "Ambient") {
        v.ambient = read_real(val);
    } else if (key == "Brightness") {
        v.brightness = read_real(val);
    } else if (key == "Fog") {
        v.fog = read_real(val);
    } else if (key == "FixTarget") {
        v.flags = base::leading_int(val) != 0 ? (v.flags | named_view_flag::fix_target)
                                              : (v.flags & ~named_view_flag::fix_target);
    } else if (key == "BasePoint") {
        v.base_point = read_vec(val) - origin();
        ++b.base_lines;
    } else if (key == "BaseXVector") {
        v.base_x = read_vec(val);
        ++b.base_lines;
    } else if (key == "BaseYVector") {
        v.base_y = read_vec(val);
        ++b.base_lines;
    } else if (key == "RL") {
        std::string_view cursor = val;
        double value = base::leading_double(base::next_word(cursor));
        // The value comes first and the rest of the line is the name, so a name may hold blanks:
        // "RL = 2.5 door width" gives 2.5 and "door width".
        b.rl.emplace_back(cut(base::trim_blanks(cursor), named_view_param_name_max), value);
    }
}

/// Reads the key lines of a view block up to the next block, the next file or the section's end.
void read_view_keys(view_reader& r, named_view& v, view_block_lines& b) {
    // The line that ends the block is left unread, since read_view_block has to see it to tell
    // another view from the section's end.
    while (!r.file.at_end()) {
        std::string_view raw = r.file.lines[r.file.pos];
        auto k = split_key(raw);
        if (!k) {
            // A blank line ends the block as well; any other line without '=' is passed over.
            if (key_of(raw) == "EndViewData" || base::trim_blanks(raw).empty()) break;
            ++r.file.pos;
            continue;
        }
        if (k->key == "Name" || k->key == "DGN" || k->key == "EndViewData") break;
        ++r.file.pos;
        read_view_key(r, v, b, k->key, k->values);
    }
}

/// The window size from the block's corners, and a base from the eye when the block gave none.
void finish_view_frame(named_view& v, const view_block_lines& b) {
    // The corners are pixels counted inclusively, so 0 to 1279 is a width of 1280. The clamp keeps
    // the result within the 16-bit field and turns reversed corners into 0.
    v.width = std::int16_t(std::clamp(b.x_max - b.x_min + 1, 0, 32767));
    v.height = std::int16_t(std::clamp(b.y_max - b.y_min + 1, 0, 32767));
    if (b.base_lines < 3) {
        v.base_point = v.eye;
        base::Vec3 d = v.target - v.eye;
        // With the eye on the target there is no viewing direction, and a zero vector would make a
        // zero axis below; the y axis stands in. With up along z, the cross product then gives the
        // x axis, (1, 0, 0).
        if (base::length(d) == 0) d = {0, 1, 0};
        v.base_x = base::cross(d, v.up);
        v.base_y = v.up;
    }
}

/// The parameter values of the block's RL lines: the first block with any names the parameters;
/// later blocks give values by the same names (a value under another name is reported and the
/// last one kept).
void take_view_params(view_reader& r, named_view& v, const view_block_lines& b) {
    const auto& rl = b.rl;
    if (!rl.empty() && !r.param_names) {
        r.param_names = std::make_shared<std::vector<std::string>>();
        for (const auto& [name, value] : rl)
            r.param_names->push_back(name);
        // The values start at zero, so a parameter has a number even before a line with a matching
        // name gives it one.
        r.last_values.assign(rl.size(), 0.0);
    }
    // No block so far has named any parameter, and the view is left without them.
    if (!r.param_names) return;
    const auto& names = *r.param_names;
    if (rl.size() != names.size() && !rl.empty())
        base::print_status("afile_read_view error: RL list length mismatch view=%s\n", v.name);
    // Names are matched by position, up to the shorter of the two lists. A block without RL lines
    // skips the loop and so takes over the values of the block before it.
    for (std::size_t i = 0; i < rl.size() && i < names.size(); ++i) {
        if (rl[i].first != names[i])
            base::print_status("afile_read_view error: RL list mismatch view=%s pname=%s\n", v.name,
                               rl[i].first);
        else
            r.last_values[i] = rl[i].second;
    }
    v.params = named_view_params{r.param_names, r.last_values};
}

/// Reports the required keys a block lacks; true when it has them all.
bool view_keys_complete(unsigned have) {
    if ((have & view_keys_required) == view_keys_required) return true;
    std::string text = "Afile view spec error - ";
    const std::pair<unsigned, std::string_view> items[] = {
        {has_eye, "eye "},   {has_target, "target "}, {has_up, "up "},  {has_xsiz, "xsiz "},
        {has_ysiz, "ysiz "}, {has_dist, "dist "},     {has_sun, "sun "}};
    // Names each missing key, so a block without its sun and distance reports "dist sun".
    for (const auto& [bit, word] : items)
        if (!(have & bit)) text += word;
    base::print_status("%s\n", text);
    return false;
}

/// Reads one view block; false when the view section ends.
bool read_view_block(view_reader& r) {
    // A blank line ends a block, so those between two blocks have to be passed here.
    while (!r.file.at_end() && base::trim_blanks(r.file.lines[r.file.pos]).empty())
        ++r.file.pos;
    if (r.file.at_end()) return false;
    auto first = split_key(r.file.lines[r.file.pos]);
    if (!first || first->key != "Name") {
        // The end word is consumed. Any other line stays for the next reader, so a file that opens
        // with its design data loses no line to the view reader.
        if (key_of(r.file.lines[r.file.pos]) == "EndViewData") ++r.file.pos;
        return false;
    }
    ++r.file.pos;
    auto v = std::make_unique<named_view>();
    named_view_set_name(*v, first->values);
    // Defaults for the optional keys, set before the block's lines are read so that those can
    // replace them.
    v->ambient = 0;
    v->brightness = 1.0;
    v->aspect = 1.0;
    v->flags = named_view_flag::perspective;
    view_block_lines b;
    read_view_keys(r, *v, b);
    finish_view_frame(*v, b);
    take_view_params(r, *v, b);
    // An incomplete block is dropped and ends the reading, while the views already in the list
    // stay.
    if (!view_keys_complete(b.have)) return false;
    if (!r.list) r.list = std::make_shared<zeps_named_view_list>();
    // Walks the links themselves, not the nodes, so an empty list needs no case of its own. Adding
    // at the end keeps the views in file order.
    std::unique_ptr<named_view>* slot = &r.list->head;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::move(v);
    return true;
}

// ---- Design data ------------------------------------------------------------------------------

void read_light_group(pvf_lines& file, const base::Vec3& location, afile_design_block& block) {
    zeps_light light;
    light.location = location - origin();
    while (!file.at_end()) {
        auto k = split_key(file.lines[file.pos]);
        // The group runs while keys begin with "Light". LightLocation and the bare "Light" each
        // begin another light, so they end this one and stay unread for read_design_block.
        if (!k || !k->key.starts_with("Light") || k->key == "Light" || k->key == "LightLocation") break;
        ++file.pos;
        std::string_view val = k->values;
        if (k->key == "LightDirection") light.direction = read_vec(val);
        if (k->key == "LightColor") light.colour = read_vec(val);
        if (k->key == "LightRadius") light.radius = read_real(val);
        if (k->key == "LightAngle") light.angle = read_real(val);
        if (k->key == "LightLevMap") {
            light.level_map_low = read_hex(val);
            light.level_map_high = read_hex(val);
        }
        if (k->key == "LightExp") light.exponent = int(base::leading_int(val));
        if (k->key == "LightLevel") light.level = int(base::leading_int(val));
        if (k->key == "LightType") light.type = int(base::leading_int(val));
        if (k->key == "LightName") light.name = cut(val, named_view_name_max);
    }
    // Both are derived from values in the file and are not written to it: a radius of 3 gives 9,
    // and an angle of 0 gives a cosine of 1. They wait until the group has ended because its keys
    // may come in any order.
    light.cone_cosine = std::cos(light.angle / 2);
    light.radius_squared = light.radius * light.radius;
    block.lights.push_back(std::move(light));
}

void read_one_line_light(std::string_view val, afile_design_block& block) {
    zeps_light light;
    // The line holds x, y, z, level, colour in hex, then radius. read_vec works on its own copy of
    // the text, so the three coordinates have to be stepped over here before the level can be
    // read.
    light.location = read_vec(val) - origin();
    base::next_word(val);
    base::next_word(val);
    base::next_word(val);
    light.level = int(base::leading_int(base::next_word(val)));
    std::uint32_t rgb = read_hex(val);
    light.radius = base::leading_double(base::next_word(val));
    light.colour = {double(colour_word::red(rgb)), double(colour_word::green(rgb)),
                    double(colour_word::blue(rgb))};
    light.type = one_line_light_type;
    light.name = std::string(one_line_light_name);
    light.radius_squared = light.radius * light.radius;
    block.lights.push_back(std::move(light));
}

void read_parameter_group(pvf_lines& file, std::string_view name_values, afile_design_block& block) {
    zeps_parameter p;
    std::string_view cursor = name_values;
    // The first word gives the kind by its first letter, the second the name: "r width" is kind
    // 'r' and name "width".
    std::string_view kind = base::next_word(cursor);
    p.kind = kind.empty() ? 0 : kind.front();
    p.name = cut(base::next_word(cursor), zeps_parameter_name_max);
    while (!file.at_end()) {
        auto k = split_key(file.lines[file.pos]);
        // The next ParName begins another parameter and stays unread, as does the first key
        // outside the group.
        if (!k || !k->key.starts_with("Par") || k->key == "ParName") break;
        ++file.pos;
        std::string_view val = k->values;
        if (k->key == "ParLevel") p.level = int(base::leading_int(val));
        if (k->key == "ParOrg") p.origin = read_vec(val) - origin();
        if (k->key == "ParV1") p.x_axis = read_vec(val);
        if (k->key == "ParV2") p.y_axis = read_vec(val);
        if (k->key == "ParValue") {
            p.value = base::leading_double(base::next_word(val));
            p.base_value = base::leading_double(base::next_word(val));
            p.minimum = base::leading_double(base::next_word(val));
            p.maximum = base::leading_double(base::next_word(val));
        }
        if (k->key == "ParLevMap") {
            p.levels_1_32 = read_hex(val);
            p.levels_33_64 = read_hex(val);
        }
    }
    block.parameters.push_back(std::move(p));
}

void read_vlt_line(std::string_view key, std::string_view val, int& rows,
                   std::array<std::uint32_t, 256>& table) {
    // The digits after "VLT" are only checked: "VLT07" should be the eighth row read. A row out of
    // sequence is reported and still stored at the running count, and rows beyond the 32nd are
    // ignored.
    auto number = base::parse_int(key.substr(3));
    if (!number || *number != rows) base::print_status("afile_read error: VLT out of sequence\n");
    if (rows >= colour_rows) return;
    // Row 2, column 3 goes to entry 2 * 8 + 3 = 19.
    for (int c = 0; c < colour_columns; ++c)
        table[std::size_t(rows) * colour_columns + std::size_t(c)] = read_hex(val);
    ++rows;
}

/// Reads one block from its DGN line; stops before the next DGN or end line.
afile_design_block read_design_block(pvf_lines& file, std::string_view name, bool from_view_file) {
    afile_design_block block;
    block.name = cut(name, afile_name_max);
    // The last part of the name serves until a LogicalName line replaces it.
    block.logical_name = cut(last_component(name), afile_name_max);
    // Kept apart until the block ends, since a range counts only when both of its corners were
    // given.
    std::optional<base::Vec3> cur_min, cur_max, all_min, all_max;
    std::array<std::uint32_t, 256> table{};
    int vlt_rows = 0;
    while (!file.at_end()) {
        auto k = split_key(file.lines[file.pos]);
        if (!k) {
            if (key_of(file.lines[file.pos]) == "EndDgnData") break;
            ++file.pos;
            continue;
        }
        if (k->key == "DGN" || k->key == "EndDgnData") break;
        // The line is passed before it is handled, so the light and parameter readers below begin
        // on the line after it and leave the position behind their group.
        ++file.pos;
        std::string_view key = k->key, val = k->values;
        if (key == "LogicalName") block.logical_name = cut(last_component(val), afile_name_max);
        for (int view = 0; view < 3; ++view) {
            if (key == base::format("LevelV%d", view)) {
                // The low word of the level mask comes first, then the high word, both taken from
                // the same cursor.
                block.levels[std::size_t(view)][0] = read_hex(val);
                block.levels[std::size_t(view)][1] = read_hex(val);
            }
        }
        if (key == "CurMin") cur_min = read_vec(val) - origin();
        if (key == "CurMax") cur_max = read_vec(val) - origin();
        if (key == "AllMin") all_min = read_vec(val) - origin();
        if (key == "AllMax") all_max = read_vec(val) - origin();
        // A view file names a colour table by index; the text file spells out its rows instead. An
        // index that finds no table leaves the block without one.
        if (key == "VLTtable" && from_view_file) {
            std::array<std::uint32_t, 256> t{};
            if (colour_table_get(int(base::leading_int(val)), t)) block.colour_table = t;
        }
        if (key.starts_with("VLT") && key != "VLTtable" && !from_view_file)
            read_vlt_line(key, val, vlt_rows, table);
        if (key == "LightLocation") read_light_group(file, read_vec(val), block);
        if (key == "Light") read_one_line_light(val, block);
        if (key == "ParName") read_parameter_group(file, val, block);
        if (key == "TimeLoc")
            for (auto& w : block.time_location)
                w = std::int32_t(read_hex(val));
    }
    if (cur_min && cur_max) block.current_range = std::array<base::Vec3, 2>{*cur_min, *cur_max};
    if (all_min && all_max) block.full_range = std::array<base::Vec3, 2>{*all_min, *all_max};
    // A table with rows missing is dropped whole, so a record never receives one that is partly
    // zeros.
    if (vlt_rows == colour_rows) block.colour_table = table;
    return block;
}

// ---- Writing ----------------------------------------------------------------------------------

void write_view_block(std::string& out, const named_view& v, const std::array<std::int32_t, 3>& ref) {
    // Points are written with the origin added back, directions as they are. The seven keys the
    // reader requires are all written, whatever their values.
    base::Vec3 o = origin();
    line(out, base::format("Name = %s", v.name));
    line(out, base::format("Frame = %d", v.frame));
    // Goes before the eye point, so on reading the origin comes from this point and not from the
    // first eye.
    line(out, base::format("RefPoint = %f %f %f", double(ref[0]), double(ref[1]), double(ref[2])));
    line(out, "EyePoint = " + vec_text(v.eye + o));
    line(out, "TargetPoint = " + vec_text(v.target + o));
    line(out, "UpVector = " + vec_text(v.up));
    line(out, "TiltVector = " + vec_text(v.tilt));
    line(out, base::format("EPtoScreenDis = %f", v.eye_screen_distance));
    line(out, "SunVector = " + vec_text(v.sun));
    line(out, "X_min = 0");
    line(out, "Y_min = 0");
    // The corners start at 0 and are inclusive: a width of 1280 is written as 1279, and the reader
    // adds the 1 back.
    line(out, base::format("X_max = %d", int(v.width) - 1));
    line(out, base::format("Y_max = %d", int(v.height) - 1));
    line(out, base::format("Aspect = %f", v.aspect));
    line(out, (v.flags & named_view_flag::perspective) ? "PerspFlag = 1" : "PerspFlag = 0");
    line(out, base::format("Ambient = %f", v.ambient));
    line(out, base::format("Brightness = %f", v.brightness));
    line(out, base::format("Fog = %f", v.fog));
    line(out, (v.flags & named_view_flag::fix_target) ? "FixTarget = 1" : "FixTarget = 0");
    line(out, "BasePoint = " + vec_text(v.base_point + o));
    line(out, "BaseXVector = " + vec_text(v.base_x));
    line(out, "BaseYVector = " + vec_text(v.base_y));
    if (v.params && v.params->names) {
        const auto& names = *v.params->names;
        // Stops at the shorter list, so each value is written with its name.
        for (std::size_t i = 0; i < v.params->values.size() && i < names.size(); ++i)
            line(out, base::format("RL = %f %s", v.params->values[i], names[i]));
    }
}

void write_design_block(std::string& out, const zeps_file& f, bool for_view_file) {
    base::Vec3 o = origin();
    line(out, base::format("DGN = %s", f.file_name));
    line(out, base::format("LogicalName = %s",
                           f.logical_name.empty() ? last_component(f.file_name) : f.logical_name));
    for (int view = 0; view < 3; ++view) {
        std::uint32_t low = 0, high = 0;
        zeps_get_view_levels(f, low, high, view);
        line(out, base::format("LevelV%d = %lx %lx", view, low, high));
    }
    // A stale range is left out; on reading, a missing range leaves the record's valid flag
    // untouched.
    if (f.flags & zeps_file_flag::summaries_valid) {
        line(out, "CurMin = " + vec_text(f.on_low + o));
        line(out, "CurMax = " + vec_text(f.on_high + o));
    }
    if (f.flags & zeps_file_flag::whole_summary_valid) {
        line(out, "AllMin = " + vec_text(f.whole_low + o));
        line(out, "AllMax = " + vec_text(f.whole_high + o));
    }
    if (f.has_colour_table) {
        if (for_view_file) {
            line(out, base::format("VLTtable = %d", colour_table_index(f.colour_table)));
        } else {
            for (int row = 0; row < colour_rows; ++row) {
                // The row number has two digits, and the reader checks it against its own count;
                // all 32 rows are written, as it accepts no fewer.
                std::string text = base::format("VLT%02d =", row);
                for (int c = 0; c < colour_columns; ++c)
                    text += base::format(" %lx",
                                         f.colour_table[std::size_t(row) * colour_columns + std::size_t(c)]);
                line(out, text);
            }
        }
    }
    for (const auto& light : f.lights) {
        if (!light) continue;
        // Has to be the first line of the light, because this key is what opens a light group for
        // the reader.
        line(out, "LightLocation = " + vec_text(light->location + o));
        line(out, "LightDirection = " + vec_text(light->direction));
        line(out, "LightColor = " + vec_text(light->colour));
        line(out, base::format("LightRadius = %f", light->radius));
        line(out, base::format("LightAngle = %f", light->angle));
        line(out, base::format("LightLevMap = %lx %lx", light->level_map_low, light->level_map_high));
        line(out, base::format("LightExp = %hd", light->exponent));
        line(out, base::format("LightLevel = %hd", light->level));
        line(out, base::format("LightType = %hd", light->type));
        line(out, base::format("LightName = %s", cut(light->name, named_view_name_max)));
    }
    for (const auto& p : f.parameters) {
        if (!p) continue;
        // A kind of zero is written as 'r', so that the line has a letter in front and the name
        // stays the second word.
        line(out, base::format("ParName = %c %s", p->kind ? p->kind : 'r', p->name));
        line(out, base::format("ParLevel = %d", p->level));
        line(out, "ParOrg = " + vec_text(p->origin + o));
        line(out, "ParV1 = " + vec_text(p->x_axis));
        line(out, "ParV2 = " + vec_text(p->y_axis));
        line(out, base::format("ParValue = %f %f %f %f", p->value, p->base_value, p->minimum, p->maximum));
        line(out, base::format("ParLevMap = %lx %lx", p->levels_1_32, p->levels_33_64));
    }
    if (f.frame_words[5] != 0) {
        const auto& w = f.frame_words;
        // Written as unsigned words, so a negative one appears as its 32-bit pattern, which the
        // reader casts back.
        line(out, base::format("TimeLoc = %lx %lx %lx %lx %lx %lx", std::uint32_t(w[0]), std::uint32_t(w[1]),
                               std::uint32_t(w[2]), std::uint32_t(w[3]), std::uint32_t(w[4]),
                               std::uint32_t(w[5])));
    }
}

void note(const std::string& text) {
    const auto& hooks = saved_views().hooks;
    if (hooks.note) hooks.note(text);
}

// Puts 'b' in place of the last letter: "plan.vfa" is backed up as "plan.vfb".
std::string vfa_backup_name(const std::string& target) {
    std::string b = target;
    if (!b.empty()) b.back() = 'b';
    return b;
}

} // namespace

// The names are in order of preference, and afile_read takes the first that loads. After the
// companion name, "/d/plan.dgn" gives "/d/plan.vfa" unless that is the same, then "/d/plan.dga",
// then "/d/plan.dgnA" if its last part is short enough.
std::vector<std::string> afile_read_names(std::string_view design_path) {
    std::vector<std::string> names;
    std::string path(design_path);
    names.push_back(base::companion_file_name(path, "vfa"));
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    std::string base_name =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    if (base_name + ".vfa" != names.front()) names.push_back(base_name + ".vfa");
    if (!path.empty()) {
        std::string last_a = path;
        last_a.back() = 'a';
        names.push_back(last_a);
    }
    if (last_component(path).size() + 1 <= afile_appended_name_max) names.push_back(path + "A");
    return names;
}

std::string afile_write_name(std::string_view name) {
    if (name.ends_with(".vfa")) return std::string(name);
    return base::companion_file_name(name, "vfa");
}

// The middle of the whole design in absolute units, cut to whole numbers, or the origin itself
// while that range is not valid. A range from 0 to 9 with the origin at 100 gives 4.5 + 100, so
// 104.
std::array<std::int32_t, 3> afile_reference_point(const zeps_file& master) {
    auto o = zeps_origin();
    std::array<std::int32_t, 3> ref{o.x, o.y, o.z};
    if (master.flags & zeps_file_flag::whole_summary_valid) {
        base::Vec3 c = (master.whole_low + master.whole_high) * 0.5 + o.vec();
        for (int a = 0; a < 3; ++a)
            ref[std::size_t(a)] =
                std::isfinite(c[a]) ? std::int32_t(std::clamp(std::trunc(c[a]), -2147483648.0, 2147483647.0))
                                    : 0;
    }
    return ref;
}

void afile_read_view(std::shared_ptr<zeps_named_view_list>& list, pvf_lines& file) {
    view_reader r{file, list, false, nullptr, {}};
    // Running out of memory here ends the program; it says why before the failure goes on up,
    // which ends the run with a failure code.
    try {
        while (read_view_block(r)) {
        }
    } catch (const std::bad_alloc&) {
        base::print_status("afile_read_view error: out of memory\n");
        throw;
    }
}

std::vector<afile_design_block> afile_read_design_blocks(pvf_lines& file, bool from_view_file) {
    std::vector<afile_design_block> blocks;
    while (!file.at_end()) {
        auto k = split_key(file.lines[file.pos]);
        std::string_view key = k ? k->key : key_of(file.lines[file.pos]);
        // The DGN line is passed here, and read_design_block stops before the next one, so each
        // turn of the loop begins on an unread line.
        ++file.pos;
        if (key == "EndDgnData") break;
        if (!k || key != "DGN") continue;
        if (blocks.size() >= std::size_t(zeps_max_references)) break;
        blocks.push_back(read_design_block(file, k->values, from_view_file));
    }
    return blocks;
}

void afile_apply_design_block(const afile_design_block& block, zeps_file& record) {
    // Setting level masks marks the on-levels range stale, so the masks go in before the ranges.
    for (int view = 0; view < 3; ++view)
        zeps_set_view_levels(record, block.levels[std::size_t(view)][0], block.levels[std::size_t(view)][1],
                             view);
    if (block.current_range) {
        record.on_low = (*block.current_range)[0];
        record.on_high = (*block.current_range)[1];
        record.flags |= zeps_file_flag::summaries_valid;
    }
    if (block.full_range) {
        record.whole_low = (*block.full_range)[0];
        record.whole_high = (*block.full_range)[1];
        record.flags |= zeps_file_flag::whole_summary_valid;
    }
    if (block.colour_table) {
        record.colour_table = *block.colour_table;
        record.has_colour_table = true;
    }
    // Lights and parameters are replaced, not added to: a block without any leaves the record with
    // none. A missing range or colour table, by contrast, leaves the record's own in place.
    record.lights.clear();
    for (const auto& light : block.lights)
        record.lights.push_back(std::make_shared<zeps_light>(light));
    record.parameters.clear();
    for (const auto& parameter : block.parameters)
        record.parameters.push_back(std::make_shared<zeps_parameter>(parameter));
    zeps_set_frame_words(record, block.time_location);
}

void afile_read(zeps_file& record, const std::string& design_path, bool from_view_file) {
    // Dropped before any file is looked for, so the old views are gone even when nothing is found.
    record.named_views.reset();
    std::optional<pvf_lines> file;
    if (from_view_file) {
        auto data = pvf_read_design_data(view_file_name(design_path), record);
        if (!data) return;
        file.emplace();
        file->lines = std::move(data->dgn_lines);
    } else {
        for (const auto& name : afile_read_names(design_path)) {
            file = pvf_load_lines(name);
            if (file) break;
        }
        if (!file) return;
        // The views must be read first: they leave the position at the design data, and their
        // first point may set the origin that the design blocks subtract.
        afile_read_view(record.named_views, *file);
    }
    auto blocks = afile_read_design_blocks(*file, from_view_file);
    // The first block describes the master file; afile_write_design_data puts it first, as the
    // head of the chain.
    if (!blocks.empty()) afile_apply_design_block(blocks.front(), record);
    // The later blocks belong to references: their records are made now, before the master's
    // attachments are read, which then find them by their logical names.
    for (std::size_t i = 1; i < blocks.size(); ++i)
        if (zeps_file* reference = zeps_add_reference_record(blocks[i].name, blocks[i].logical_name))
            afile_apply_design_block(blocks[i], *reference);
    pvf_design_data_close();
}

// An existing view file is preferred; otherwise the text file beside the design is looked for.
void afile_load(zeps_file& master, const std::string& design_path) {
    afile_read(master, design_path, pvf_file_exists(design_path));
}

std::string afile_write_views(const zeps_named_view_list* list,
                              const std::array<std::int32_t, 3>& ref_point) {
    std::string out;
    for (const named_view* v : named_view_records(list))
        write_view_block(out, *v, ref_point);
    // Written even when the list is empty, so the section has its end.
    line(out, "EndViewData");
    return out;
}

std::string afile_write_design_data(bool for_view_file) {
    std::string out;
    const auto& chain = zeps_file_chain();
    // With the name cleared, write_design_block derives the master's LogicalName from its file
    // name.
    if (!chain.empty() && chain.front()) chain.front()->logical_name.clear();
    // A reference that no attachment reached in this run (its file was dropped from the master)
    // is left out, so that its old block does not come back at every start.
    for (const zeps_file* f : chain)
        if (f && (f == chain.front() || zeps_reference_attached(f->reference_number)))
            write_design_block(out, *f, for_view_file);
    line(out, "EndDgnData");
    return out;
}

bool afile_save(zeps_file& master, const std::string& design_path) {
    auto ref = afile_reference_point(master);
    pvf_design_data_close();
    // The view file's form is asked for, so colour tables go out as an index and not as rows.
    std::string dgn = afile_write_design_data(true);
    return pvf_update_last_views(view_file_name(design_path), ref, dgn);
}

bool afile_save_views(zeps_file& master, const std::string& file_name, bool design_data) {
    std::string target = afile_write_name(file_name);
    std::string out;
    // Without views the whole section is left out, end word included; the view reader then stops
    // at the first design line without consuming it.
    if (master.named_views && master.named_views->head)
        out += afile_write_views(master.named_views.get(), afile_reference_point(master));
    if (design_data) out += afile_write_design_data(false);
    std::string previous = target;
    // When the target does not exist yet, the file to back up may be under the design's name with
    // its last letter made 'a': "plan.dgn" gives "plan.dga", one of the names afile_read_names
    // offers.
    if (!base::file_access(previous, int(base::FileAccess::exists)) && !file_name.empty()) {
        previous = file_name;
        previous.back() = 'a';
    }
    bool had_previous = base::file_access(previous, int(base::FileAccess::exists));
    // The previous file is copied to the backup name before the new one replaces it, so that a failed
    // write loses nothing; an older file under the other name stays where it is.
    try {
        // A failure while making the backup skips the write below, so the target still has its old
        // content.
        if (had_previous) base::replace_file(vfa_backup_name(target), base::read_file(previous));
        base::replace_file(target, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    } catch (const std::exception& e) {
        base::print_status("afile_write: failed to open <%s>\n", base::text_of_host_name(target));
        base::print_status("%s\n", base::text_of_host_name(e.what()));
        note(base::format("The view and animation file\n%s\ncould not be written.",
                          base::text_of_host_name(base::path_base_name(target))));
        return false;
    }
    return true;
}
