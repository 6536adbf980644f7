// Reading the view file: the group list, a group's views, the last views and the design data.
#include <algorithm>
#include <cmath>

#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "base/words.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/named_views.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/coord_text.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

// This test is the stop condition shared by the section, description, view and colour table
// readers. Leading blanks do not hide a marker, so "  <View>" stops a reader too, while an escaped
// line such as "\<note>" begins with a backslash and is taken as text.
bool starts_section(std::string_view line) {
    std::string_view t = base::trim_blanks(line);
    return !t.empty() && (t.front() == '[' || t.front() == '<');
}

/// The lines up to the next one that begins a section or block, taken whole with trailing blanks
/// cut and escapes removed, joined by newlines, trailing blank lines dropped.
std::string read_description(pvf_lines& file) {
    // The pieces are string views into file.lines, so that vector must not change until the text
    // has been joined. Lines "a", "", "b", "" give "a\n\nb": the blank line inside stays and the
    // one at the end goes. The cursor is left on the line that stopped the loop.
    std::vector<std::string_view> lines;
    while (!file.at_end() && !starts_section(file.lines[file.pos]))
        lines.push_back(pvf_unescape_line(base::trim_trailing_blanks(file.lines[file.pos++])));
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// Coordinate text is converted in the working units of the open master. Without a master a
// default-constructed file takes its place, so the converters have a file to work with. The
// reference follows the master of the moment and should not be kept beyond the conversion.
const zeps_file& units_file() {
    static const zeps_file one_to_one;
    const zeps_file* master = zeps_master_file();
    return master ? *master : one_to_one;
}

// Any non-zero number counts as on and is stored as exactly 1, so "2" and "1" read the same.
std::uint8_t flag_of(std::string_view rest) {
    return base::leading_int(rest) != 0 ? 1 : 0;
}

/// The 2nd, 4th and 6th words of an "eye" or "center" line as north, east, elevation.
void read_point(std::string_view line, std::int32_t& east, std::int32_t& north, std::int32_t& elevation) {
    // The line is passed whole, key included, so the key is words[0] and the numbers sit at 1, 3
    // and 5. The text gives north before east, the reverse of the parameter order.
    std::string_view cursor = line;
    std::string_view words[6];
    for (auto& w : words)
        w = base::next_word(cursor);
    north = pvf_coord_value(words[1]);
    east = pvf_coord_value(words[3]);
    elevation = pvf_coord_value(words[5]);
}

std::uint32_t colour_byte(std::string_view& cursor) {
    std::string_view word = base::next_word(cursor);
    // A share of 0..1 becomes a byte, rounded by the added half: 0.5 gives 128, and 1 gives 255.5,
    // which the clamp brings to 255. The test for a finite value precedes the clamp because a NaN
    // would pass through it and make the integer conversion undefined.
    double v = base::leading_double(word) * 255 + 0.5;
    if (!std::isfinite(v)) return 0;
    return std::uint32_t(std::clamp(v, 0.0, 255.0));
}

// An unknown key matches no branch and is passed over, and a key given twice keeps its last value.
// A key that is absent leaves the default pvf_read_view has set, so those defaults are part of the
// format.
void read_key(saved_view& v, std::string_view key, std::string_view rest, std::string_view line,
              double& scale) {
    if (key == "num") {
        // The number is parsed in 64 bits and clamped before narrowing, so 3000000000 becomes
        // 2147483647 instead of wrapping to a negative frame.
        v.num = std::int32_t(std::clamp<std::int64_t>(base::leading_int(rest), INT32_MIN, INT32_MAX));
    } else if (key == "eye") {
        read_point(line, v.eye_x, v.eye_y, v.eye_z);
    } else if (key == "width" || key == "depth") {
        // Plan and elevation views keep their visible width in eye_x, the field that is eye east
        // in a main view; both spellings of the key fill it.
        v.eye_x = pvf_coord_value(rest);
    } else if (key == "scale") {
        // The scale is held back because it is applied to the width, and the width line may come
        // after it; pvf_read_view combines the two when the block has ended.
        scale = base::leading_double(rest);
    } else if (key == "center") {
        read_point(line, v.center_x, v.center_y, v.center_z);
    } else if (key == "view_shaded") {
        v.view_shaded = flag_of(rest);
    } else if (key == "tags_displayed") {
        v.tags_displayed = flag_of(rest);
    } else if (key == "active_tag_only") {
        v.active_tag_only = flag_of(rest);
    } else if (key == "persp_angle") {
        v.persp_angle = float(base::leading_double(rest));
    } else if (key == "sun_horiz_angle") {
        v.sun_horiz_angle = float(base::leading_double(rest));
    } else if (key == "sun_vert_angle") {
        v.sun_vert_angle = float(base::leading_double(rest));
    } else if (key == "sun_north") {
        v.sun_north = flag_of(rest);
    } else if (key == "ambient") {
        v.ambient = float(base::leading_double(rest));
    } else if (key == "brightness") {
        v.brightness = float(base::leading_double(rest));
    } else if (key == "near_clip") {
        v.near_clip = pvf_coord_value(rest);
    } else if (key == "far_clip") {
        v.far_clip = pvf_coord_value(rest);
    } else if (key == "aspect_h_to_v") {
        v.aspect_h_to_v = float(base::leading_double(rest));
    } else if (key == "backgrnd_color") {
        std::string_view cursor = rest;
        // Each call advances the cursor, so the three initialisers must stay in the order red,
        // green, blue. "1 0.5 0" gives 255, 128 and 0, packed as 0xFF8000.
        std::uint32_t r = colour_byte(cursor), g = colour_byte(cursor), b = colour_byte(cursor);
        v.backgrnd_color = r << 16 | g << 8 | b;
    } else if (key == "display_quality") {
        std::string_view cursor = rest;
        std::string_view word = base::next_word(cursor);
        // A word that is none of the four changes nothing, which leaves quality_full from the
        // fresh view unless an earlier line set another value.
        if (word == "full") v.display_quality = quality_full;
        if (word == "no_specular") v.display_quality = quality_no_specular;
        if (word == "coarse_facets") v.display_quality = quality_coarse_facets;
        if (word == "flat") v.display_quality = quality_flat;
    } else if (key == "levels") {
        // Anything below -1 becomes -1, the value for no level set, so later code has one negative
        // value to deal with.
        v.levels = std::int32_t(std::clamp<std::int64_t>(base::leading_int(rest), -1, INT32_MAX));
    } else if (key == "manips") {
        v.manips = std::int32_t(std::clamp<std::int64_t>(base::leading_int(rest), -1, INT32_MAX));
    } else if (key == "stereo_eye_sep") {
        v.stereo_eye_sep = pvf_coord_value(rest);
    } else if (key == "stereo_focal_dist") {
        v.stereo_focal_dist = pvf_coord_value(rest);
    }
}

/// Looks a [FILE MAPPING] name up among the loaded files: exactly, then ignoring case. The loader's
/// level index of the file, or -1.
int loaded_file_index(std::string_view name) {
    // The first match that ignores case is remembered but not returned at once, since an exact
    // match further down the table must win. With "Pipe" before "pipe" in the table, looking up
    // "pipe" gives the second. The search ends at the first missing entry; unregistered ones are
    // skipped.
    int caseless = -1;
    for (int n = 0; n < file_table_max; ++n) {
        const file_entry* e = file_table_entry(n);
        if (!e) break;
        if (!e->registered) continue;
        if (e->name == name) return e->loader_index;
        if (caseless < 0 && e->name.size() == name.size() &&
            std::equal(name.begin(), name.end(), e->name.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            caseless = e->loader_index;
    }
    return caseless;
}

void read_file_mapping(pvf_lines& file) {
    auto& mapping = vw_data().file_mapping;
    // Every number starts as unknown, so a gap in the list, or a file that is not loaded, stays -1
    // and read_level_mapping leaves it out. The table turns the numbers of this view file into the
    // loader's indices of this run, which need not be the same.
    mapping.assign(std::size_t(view_file_mapping_size), std::int16_t(-1));
    while (!file.at_end() && !starts_section(file.lines[file.pos])) {
        std::string_view line = base::trim_blanks(file.lines[file.pos++]);
        if (line.empty()) continue;
        std::size_t used = 0;
        auto number = base::parse_int_prefix(line, &used);
        if (!number) continue;
        std::string_view name = base::trim_blanks(line.substr(used));
        // The range is tested before the number is used as an index; 2499 is the highest accepted.
        // A bad line is reported and dropped, and reading goes on with the next.
        if (*number < 0 || *number >= view_file_mapping_size) {
            base::print_status("Invalid file number (%d %s) in pvf file\n", *number, name);
            continue;
        }
        int index = loaded_file_index(name);
        if (index < 0) {
            base::print_status("Unknown file name (%s %d) in pvf file\n", name, *number);
            continue;
        }
        mapping[std::size_t(*number)] = std::int16_t(index);
    }
}

std::optional<std::uint32_t> hex_word(std::string_view& cursor) {
    std::string_view word = base::next_word(cursor);
    // Eight hex digits fill 32 bits; a longer word is refused, since the shift would push its
    // first digits out. Each digit moves the value up four bits: "1f" gives 1, then 1 * 16 + 15 =
    // 31. The word is consumed even when it is refused.
    if (word.empty() || word.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : word) {
        int d = base::hex_digit_value(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | std::uint32_t(d);
    }
    return v;
}

// The file numbers on these lines are looked up in file_mapping, so [FILE MAPPING] has to be read
// before this section. With an empty mapping each number is out of range and the entries get no
// files.
void read_level_mapping(pvf_lines& file) {
    level_sets_free();
    auto& d = vw_data();
    int previous = -1;
    bool have_pair = false;
    std::uint32_t last_low = 0, last_high = 0;
    while (!file.at_end() && !starts_section(file.lines[file.pos])) {
        std::string_view cursor = base::trim_blanks(file.lines[file.pos++]);
        if (cursor.empty()) continue;
        auto number = base::parse_int(base::next_word(cursor));
        if (!number || *number < 0 || *number > level_set_number_max) continue;
        auto low = hex_word(cursor), high = hex_word(cursor);
        if (!low || !high) continue;
        int set = int(*number);
        // A set is stored as a first index and a count, so its entries must lie side by side.
        // Lines of one set therefore have to follow one another: a number that comes back after
        // another set is started afresh and no longer covers its earlier entries.
        if (set != previous) {
            level_set_new(set);
            previous = set;
            have_pair = false;
        }
        // Successive lines with the same set and masks continue one entry, which is how a file
        // list longer than one line is read. "3 f 0 1 2" and "3 f 0 5" share an entry; "3 ff 0 6"
        // opens a second one in set 3. Clearing have_pair at a new set stops its files from
        // joining the previous set's entry.
        if (!have_pair || *low != last_low || *high != last_high) {
            level_entry_add(set, *low, *high);
            last_low = *low;
            last_high = *high;
            have_pair = true;
        }
        level_entry& entry = d.entries.back();
        for (int i = 0; i < level_mapping_files_per_line; ++i) {
            auto file_number = base::parse_int(base::next_word(cursor));
            // The first word that is no number ends the list. A number outside the mapping, or one
            // whose file is not loaded, is skipped alone and the rest of the line still counts.
            if (!file_number) break;
            if (*file_number < 0 || *file_number >= std::int64_t(d.file_mapping.size())) continue;
            std::int16_t index = d.file_mapping[std::size_t(*file_number)];
            if (index >= 0) entry.files.push_back(index);
        }
    }
}

void read_group_header(pvf_lines& file) {
    auto header = file.next_text_line();
    if (!header) return;
    std::string_view cursor = *header;
    std::size_t used = 0;
    auto kind = base::parse_int_prefix(cursor, &used);
    std::string_view name = base::trim_blanks(cursor.substr(kind ? used : 0));
    // A number outside 0..2 is still cut from the name, but the group becomes a main-view group:
    // "1 North side" gives a plan group "North side", "7 North side" a main group of the same
    // name. Without a leading number the whole line is the name.
    int k = kind && *kind >= view_kind_main && *kind <= view_kind_elevation ? int(*kind) : view_kind_main;
    std::string description = read_description(file);
    vw_group_add(name, k, std::move(description));
}

/// Reads the views of a group from the line after its header.
void read_group_views(pvf_lines& file, view_group& group) {
    // The pointer stays good while further views are added, because the group owns each view
    // through its own unique_ptr and a growing vector moves just the pointers. It ties a <View
    // Comment> block to the view before it; a comment ahead of the first view is read past and
    // dropped.
    saved_view* last = nullptr;
    while (!file.at_end()) {
        std::string_view line = base::trim_blanks(file.lines[file.pos]);
        if (line == "<View>") {
            ++file.pos;
            if (file.at_end()) break;
            saved_view& v = vw_view_new(group);
            pvf_read_view(v, file, group.kind);
            last = &v;
        } else if (line == "<View Comment>") {
            ++file.pos;
            std::string text = read_description(file);
            if (last) last->comment = std::move(text);
        } else if (!line.empty() && (line.front() == '<' || line.front() == '[')) {
            // The marker is not consumed, so the cursor stands on the line that ended the group.
            // The other branches each advance the cursor, which keeps the loop from standing
            // still.
            break;
        } else {
            ++file.pos;
        }
    }
    // The mark is set even for a group without views; from here on the group is written from
    // memory, not copied from the old file. Sorting waits until the blocks are read, as comments
    // are attached in file order.
    group.loaded = true;
    vw_group_sort_views(group);
}

} // namespace

// ---- Lines --------------------------------------------------------------------------------------

std::optional<std::string_view> pvf_lines::next_text_line() {
    // The returned text points into lines and is good as long as that vector is unchanged. The
    // cursor ends up behind the returned line.
    while (pos < lines.size()) {
        std::string_view t = base::trim_blanks(lines[pos++]);
        if (!t.empty()) return t;
    }
    return std::nullopt;
}

namespace {

void say_once(const std::string& text) {
    // The message itself is the key: insert reports whether it was new, so the same refusal met
    // again by a later read is silent, while a different path or reason is still said.
    if (text.empty() || !saved_views().refusals_said.insert(text).second) return;
    base::print_status_text(text);
}

} // namespace

std::optional<pvf_lines> pvf_load_lines(const std::string& path) {
    base::RegularFile opened = base::RegularFile::open(path);
    if (!opened.is_open()) {
        // A file that is simply not there is normal and gives no message; other failures to open
        // it are reported. The caller gets nullopt for both.
        if (!opened.missing())
            say_once(base::read_failure_text(base::text_of_host_name(path), opened) + "\n");
        return std::nullopt;
    }
    auto reader = base::TextReader::from_file(std::move(opened));
    pvf_lines file;
    // The version line as it stands; from the next line on the bounds hold.
    if (auto first = reader->read_line(base::text_line_piece)) file.lines.push_back(std::move(*first));
    const base::TextBounds bounds{view_file_line_chars_max, view_file_bytes_max};
    reader->set_bounds(bounds);
    while (auto line = reader->read_line(base::text_line_piece))
        file.lines.push_back(std::move(*line));
    if (reader->refusals().any())
        say_once(base::refusal_text(pn::translate("view file"), base::text_of_host_name(path),
                                    reader->refusals(), bounds));
    return file;
}

// No bounds are set here, so text already in memory is split into lines without the size limits
// that apply to a file.
pvf_lines pvf_lines_from_text(std::string_view text) {
    auto reader = base::TextReader::from_text(std::string(text));
    pvf_lines file;
    while (auto line = reader.read_line(base::text_line_piece))
        file.lines.push_back(std::move(*line));
    return file;
}

bool pvf_check_version(const pvf_lines& file) {
    return !file.lines.empty() && file.lines[0].starts_with(view_file_version_key);
}

// One backslash is removed, not a run of them: "\[x" gives "[x" and "\\x" gives "\x". The result
// points into the caller's line.
std::string_view pvf_unescape_line(std::string_view line) {
    if (!line.empty() && line.front() == '\\') line.remove_prefix(1);
    return line;
}

std::string pvf_coord_text(std::int32_t value) {
    return coord_to_text(units_file(), value, coord_axis::distance);
}

std::int32_t pvf_coord_value(std::string_view text) {
    return coord_from_text(units_file(), base::trim_blanks(text), coord_axis::distance);
}

// ---- Groups -------------------------------------------------------------------------------------

bool pvf_read(const std::string& path) {
    // Groups and level sets go before the file is opened, so a missing or invalid file leaves none
    // of the previous ones behind.
    vw_groups_free();
    level_sets_free();
    auto file = pvf_load_lines(path);
    if (!file || !pvf_check_version(*file)) return false;
    file->pos = 1;
    while (!file->at_end()) {
        std::string_view line = base::trim_blanks(file->lines[file->pos]);
        ++file->pos;
        if (line == "[FILE MAPPING]")
            read_file_mapping(*file);
        else if (line == "[LEVEL MAPPING]")
            read_level_mapping(*file);
        else if (line == "[GROUP]")
            read_group_header(*file);
    }
    // The mapping serves just while level lines are read; the entries now hold loader indices. The
    // groups are sorted last, so indices into the group table should be taken after this call.
    vw_data().file_mapping.clear();
    vw_groups_sort();
    return true;
}

bool pvf_read_group(const std::string& path, view_group& group) {
    if (group.loaded) return false;
    auto file = pvf_load_lines(path);
    if (!file || !pvf_check_version(*file)) return false;
    file->pos = 1;
    while (!file->at_end()) {
        std::string_view line = base::trim_blanks(file->lines[file->pos++]);
        if (line != "[GROUP]") continue;
        auto header = file->next_text_line();
        if (!header) break;
        std::string_view cursor = *header;
        std::size_t used = 0;
        auto kind = base::parse_int_prefix(cursor, &used);
        // The name is cut from the header just as read_group_header does it, and must stay so, or
        // a listed group would not be found again. The comparison is exact, and the kind comes
        // from the group in memory rather than from this line.
        if (base::trim_blanks(cursor.substr(kind ? used : 0)) != group.name) continue;
        // The description was kept when the group list was read. Here it is read to move the
        // cursor to the first view block, and the text is dropped.
        read_description(*file);
        read_group_views(*file, group);
        return true;
    }
    // A group the file does not hold is marked loaded with no views, so a second request does not
    // read the file again.
    group.loaded = true;
    return true;
}

void pvf_read_view(saved_view& v, pvf_lines& file, int view_number) {
    // The view is wiped first, which also clears what the caller had set. The two values after it
    // stand in when the block lacks their keys: a width of 100 and tags shown for the active one
    // alone.
    v = saved_view{};
    v.eye_x = 100;
    v.active_tag_only = 1;
    // The first line that is not blank is the name, whatever it says. If the block ends before
    // such a line, the name stays empty and the key loop below has nothing to read.
    if (!file.at_end() && !starts_section(file.lines[file.pos])) {
        while (!file.at_end() && base::trim_blanks(file.lines[file.pos]).empty())
            ++file.pos;
        if (!file.at_end() && !starts_section(file.lines[file.pos]))
            v.name = std::string(pvf_unescape_line(base::trim_blanks(file.lines[file.pos++])));
    }
    double scale = 0;
    while (!file.at_end() && !starts_section(file.lines[file.pos])) {
        std::string_view line = base::trim_blanks(file.lines[file.pos++]);
        if (line.empty()) continue;
        std::string_view rest = line;
        std::string_view key = base::next_word(rest);
        read_key(v, key, rest, line, scale);
    }
    if (view_number != view_main && scale != 0 && view_number < view_table_size) {
        // Older-style width from a scale: pixel width of the view times the stored value, divided
        // by the scale. With 800 pixels, the default 100 and scale 2 that is 800 * 100 / 2 =
        // 40000. Signs are ignored, and the clamp keeps the result in the 32-bit range before the
        // cast.
        double w = std::trunc(view_at(view_number).width * std::abs(double(v.eye_x)) / std::abs(scale) + 0.5);
        v.eye_x = std::int32_t(std::clamp(w, 0.0, double(INT32_MAX)));
    }
}

// ---- Header, last views and design data -------------------------------------------------------------

std::optional<pvf_header_units> pvf_read_header(pvf_lines& file, std::vector<std::string>* copy) {
    // The caller has already consumed the section line, so it is put back at the head of the copy.
    // The lines that follow are copied with unknown keys and blank lines included, which lets a
    // writer carry the section over.
    if (copy) copy->push_back("[HEADER INFO]");
    std::optional<int> sub, positional;
    while (!file.at_end() && !starts_section(file.lines[file.pos])) {
        std::string_view line = base::trim_trailing_blanks(file.lines[file.pos++]);
        if (copy) copy->emplace_back(line);
        std::string_view rest = base::trim_blanks(line);
        std::string_view key = base::next_word(rest);
        // The number is read as a decimal and cut to an integer, so "12.7" counts as 12; a
        // repeated key keeps its last value.
        if (key == "sub_units") sub = int(base::leading_double(rest));
        if (key == "positional_units") positional = int(base::leading_double(rest));
    }
    if (!sub || !positional) return std::nullopt;
    return pvf_header_units{*sub, *positional};
}

std::optional<saved_view> pvf_read_last_view(pvf_lines& file, int view_number) {
    if (view_number < 0 || view_number >= int(last_view_names.size())) return std::nullopt;
    bool in_last_views = false;
    while (!file.at_end()) {
        std::string_view line = base::trim_blanks(file.lines[file.pos++]);
        if (line == "[HEADER INFO]") {
            pvf_read_header(file, nullptr);
        } else if (line == "[LAST VIEWS]") {
            in_last_views = true;
        } else if (line == "<View>" && in_last_views) {
            // Each block is read in full even if its name turns out wrong, because that also moves
            // the cursor to the end of the block. View blocks outside [LAST VIEWS] are not
            // considered.
            saved_view v;
            pvf_read_view(v, file, view_number);
            if (v.name == last_view_names[std::size_t(view_number)]) return v;
        } else if (!line.empty() && line.front() == '[') {
            // Once inside [LAST VIEWS], the next section ends the search. Before it, [GROUP] or
            // [DESIGN FILE DATA] does, so the last views are found just when they stand ahead of
            // both; other sections, such as the mappings, are passed over.
            if (in_last_views || line == "[GROUP]" || line == "[DESIGN FILE DATA]") break;
        }
    }
    return std::nullopt;
}

bool vw_recall_last_view(int view_number) {
    const zeps_file* master = zeps_master_file();
    // The path follows from the master's own name when one is open; the path kept in the module
    // state serves otherwise.
    std::string path = master ? view_file_name(master->file_name) : saved_views().view_file_path;
    if (path.empty()) return false;
    auto file = pvf_load_lines(path);
    if (!file || !pvf_check_version(*file)) return false;
    file->pos = 1;
    auto view = pvf_read_last_view(*file, view_number);
    // A main view without a line of sight was reported with the design data and is passed over.
    if (!view || (view_number == view_main && !pvf_view_has_sight(*view))) return false;
    vw_recall(*view, view_number, false, recall_bit::all, true);
    return true;
}

namespace {

/// Lines of a <vlt> block and the words on each.
constexpr int colour_table_rows = 32;
constexpr int colour_table_row_words = 8;

/// Reads the 32 lines of eight words of a <vlt> block; false when it is incomplete.
bool read_colour_table(pvf_lines& file, std::array<std::uint32_t, 256>& table) {
    for (int row = 0; row < colour_table_rows; ++row) {
        // The marker is left unread, so after a table that is too short the caller still sees the
        // next block, such as <dgn>.
        if (file.at_end() || starts_section(file.lines[file.pos])) return false;
        std::string_view cursor = base::trim_blanks(file.lines[file.pos++]);
        if (cursor.empty()) {
            // A blank line must not count as one of the 32 rows, so the loop's step is taken back.
            --row;
            continue;
        }
        for (int c = 0; c < colour_table_row_words; ++c) {
            auto word = hex_word(cursor);
            if (!word) return false;
            // Rows are stored one after another: word 3 of row 2 goes to 2 * 8 + 3 = 19. Words
            // after the eighth are not looked at.
            table[std::size_t(row) * colour_table_row_words + std::size_t(c)] = *word;
        }
    }
    return true;
}

void note_bad_last_main(const std::string& path) {
    base::print_status("The view \"%s\" in %s gives no line of sight and is passed over\n",
                       last_view_names[view_main], base::text_of_host_name(base::path_base_name(path)));
}

/// Makes the design file's "$viewfinder" from the last main view. A view whose camera cannot be
/// built (its centre on its eye, or a line of sight that its up vector cannot turn about) is
/// passed over with a note, so that the start goes on from the design file's own view.
void viewfinder_from_last_main(const saved_view& main, zeps_file& design, const std::string& path) {
    if (!pvf_view_has_sight(main)) {
        note_bad_last_main(path);
        return;
    }
    viewfinder_from_view(main, design);
    const named_view* made = named_view_find(design.named_views.get(), named_viewfinder);
    // The camera can be tested just on the finished record, so the view is made first and taken
    // out again if it fails.
    if (!made || named_view_camera(*made)) return;
    named_view_remove(design.named_views, made);
    // When the rejected view was the sole one, the emptied list goes too, and the design is left
    // with no named views rather than with an empty list.
    if (!design.named_views->head) design.named_views.reset();
    note_bad_last_main(path);
}

} // namespace

bool pvf_view_has_sight(const saved_view& view) {
    return view.eye_x != view.center_x || view.eye_y != view.center_y || view.eye_z != view.center_z;
}

std::optional<pvf_design_data> pvf_read_design_data(const std::string& path, zeps_file& design) {
    auto file = pvf_load_lines(path);
    if (!file || !pvf_check_version(*file)) return std::nullopt;
    file->pos = 1;
    auto& tables = vw_data().colour_tables;
    tables.clear();
    pvf_design_data data;
    bool in_section = false, dgn = false;
    while (!file->at_end()) {
        std::string_view line = base::trim_blanks(file->lines[file->pos++]);
        if (line == "[DESIGN FILE DATA]") {
            // Until this section is met each line is skipped, so a group's description that
            // happens to begin with "RefPoint" is not taken for design data.
            in_section = true;
        } else if (!in_section) {
            continue;
        } else if (line == "<vlt>") {
            std::array<std::uint32_t, 256> table{};
            // An incomplete table is dropped without taking up a number, so the tables after it
            // move down by one.
            if (read_colour_table(*file, table)) tables.push_back(table);
        } else if (line.starts_with("RefPoint")) {
            std::string_view cursor = line.substr(8);
            for (auto& c : data.ref_point) {
                // Values are cut toward zero and clamped to 32 bits: "RefPoint 100 200.9 -5" gives
                // 100, 200 and -5. The test for a finite value keeps a NaN away from the integer
                // cast.
                double v = base::leading_double(base::next_word(cursor));
                c = std::isfinite(v)
                        ? std::int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)))
                        : 0;
            }
        } else if (line == "<dgn>") {
            dgn = true;
            break;
        }
    }
    bool complete = dgn && !tables.empty();
    // The start of the design lines is noted now because the cursor goes back to the top to look
    // for the last main view, which stands before this section.
    std::size_t dgn_start = file->pos;
    // The design data were written relative to their reference point: it becomes the global origin
    // before the last main view, absolute in the file, is made relative as the "$viewfinder".
    if (complete) zeps_set_origin({data.ref_point[0], data.ref_point[1], data.ref_point[2]});
    file->pos = 1;
    if (auto main = pvf_read_last_view(*file, view_main)) viewfinder_from_last_main(*main, design, path);
    if (!complete) {
        tables.clear();
        return std::nullopt;
    }
    // The lines after <dgn> are handed on untrimmed up to the end of the file, so nothing else can
    // follow that block.
    data.dgn_lines.assign(file->lines.begin() + std::ptrdiff_t(dgn_start), file->lines.end());
    return data;
}

bool colour_table_get(int number, std::array<std::uint32_t, 256>& out) {
    const auto& tables = vw_data().colour_tables;
    if (number < 0 || number >= int(tables.size())) return false;
    out = tables[std::size_t(number)];
    return true;
}

void pvf_design_data_close() {
    vw_data().colour_tables.clear();
}

// Tables are compared in full and a new one goes to the end, so numbers already given out stay
// valid until the tables are cleared. Asking twice for the same colours gives the same number.
int colour_table_index(const std::array<std::uint32_t, 256>& table) {
    auto& tables = vw_data().colour_tables;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (tables[i] == table) return int(i);
    tables.push_back(table);
    return int(tables.size()) - 1;
}
