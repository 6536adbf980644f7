// Writing the view file: the whole new text is built in memory and replaces the old file through
// base::replace_file, so that nothing half-written ever stands in its place.
#include <algorithm>
#include <cmath>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "base/words.hpp"
#include "pn/model/colour_words.hpp"
#include "pn/model/file_table.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/status_output.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

// The words stand in order of display_quality, which pvf_write_view uses as the index. A value
// above 3 is capped there and comes out as "flat".
constexpr std::array<std::string_view, 4> quality_words{"full", "no_specular", "coarse_facets", "flat"};

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

/// Ends the text with exactly `blank_lines` blank lines before a section line, whatever blank lines
/// the copied text before it brought, so that a file read and written again keeps its length.
void separate_section(std::string& out, int blank_lines) {
    // One line end has to survive, since it closes the last text line. With blank_lines 1,
    // "a\n\n\n" is cut to "a\n" and becomes "a\n\n": the line and one blank line.
    while (out.size() >= 2 && out.ends_with("\n\n"))
        out.pop_back();
    out.append(std::size_t(blank_lines), '\n');
}

/// A note box of short lines (separated by newlines) for the user; the whole story, with paths
/// and the system's reason, goes to the status output.
void note(const std::string& text, const std::string& detail) {
    base::print_status("%s\n", detail);
    // The hook may be unset; the status output has had its text by then in either case.
    const auto& hooks = saved_views().hooks;
    // Nobody would press the box's OK: the status output above says it all.
    if (hooks.note && pn::attended()) hooks.note(text);
}

void note_write_error(const std::string& path, const std::exception& e) {
    // The box gets the bare file name to keep its lines short, while e.what() goes to the status
    // output.
    const std::string title(pn::translate("Error writing Panoscope view file"));
    note(title + "\n" + std::string(base::path_base_name(path)), base::format("%s, %s", title, e.what()));
}

/// Writes the text over the file; a failure is shown to the user and gives false.
bool replace_with(const std::string& path, const std::string& text) {
    // Just base::WriteError is turned into false here; an exception of another type passes on to
    // the caller.
    try {
        base::replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return true;
    } catch (const base::WriteError& e) {
        note_write_error(path, e);
        return false;
    }
}

/// A present file that fails the version check is kept under the backup name before it is
/// replaced. False when the backup could not be written (the damaged file then stays).
bool keep_damaged_file(const std::string& path, const std::optional<pvf_lines>& old) {
    // Nothing needs keeping when no old text could be loaded or when its version check passes, so
    // the caller may go on and write.
    if (!old || pvf_check_version(*old)) return true;
    if (!base::file_access(path, int(base::FileAccess::exists))) return true;
    std::string backup = pvf_backup_name(path);
    try {
        // The backup is made from the bytes of the file, not from the parsed lines, so it matches
        // the damaged file exactly. It replaces an earlier backup of the same name. Both the read
        // and the write can throw, hence the wider catch below.
        base::replace_file(backup, base::read_file(path));
    } catch (const std::exception& e) {
        note_write_error(backup, e);
        return false;
    }
    note(base::format(pn::translate("The view file %s is damaged;\nit is kept as %s."),
                      base::path_base_name(path), base::path_base_name(backup)),
         base::format(pn::translate("View file %s is damaged; it is kept as %s"), path, backup));
    return true;
}

std::string coord(std::int32_t v) {
    return pvf_coord_text(v);
}

// The parameters run east, north, but the line puts north first. Callers pass x as east and y as
// north, so x 1 and y 2 print the text for 2 before "N" and the text for 1 before "E".
std::string point_line(std::string_view key, std::int32_t east, std::int32_t north, std::int32_t elevation) {
    return base::format("%s %s N %s E %s El.", key, coord(north), coord(east), coord(elevation));
}

/// The lines of a section of the old file: from its section line up to the next section line, each
/// with trailing blanks cut. The design data runs to the end of the file.
std::vector<std::string> old_section(const pvf_lines& old, std::string_view name) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < old.lines.size(); ++i) {
        if (base::trim_blanks(old.lines[i]) != name) continue;
        out.emplace_back(name);
        // Lines that begin with '[' do not end the design data, unlike the other sections.
        bool to_end = name == "[DESIGN FILE DATA]";
        for (++i; i < old.lines.size(); ++i) {
            std::string_view t = base::trim_blanks(old.lines[i]);
            if (!to_end && !t.empty() && t.front() == '[') break;
            out.emplace_back(base::trim_trailing_blanks(old.lines[i]));
        }
        // The first section of that name wins; a second one further down is not looked at.
        break;
    }
    // The blank lines that ended it belong to the separator the writer puts before the next one.
    while (out.size() > 1 && out.back().empty())
        out.pop_back();
    // An empty result means the section is absent. A section without content still gives its
    // section line, and callers rely on this to decide whether a separator is due.
    return out;
}

// The number on each line is the position in the file table, so a skipped entry leaves a gap: if
// entry 1 of three is not registered, the lines are numbered 0 and 2. The first missing entry ends
// the list.
void write_file_mapping(std::string& out) {
    separate_section(out, 1);
    line(out, "[FILE MAPPING]");
    for (int n = 0; n < file_table_max; ++n) {
        const file_entry* e = file_table_entry(n);
        if (!e) break;
        if (e->registered && !e->name.empty()) line(out, base::format("%d %s", n, e->name));
    }
}

// An index with no file table position, shown by a negative result, is written unchanged.
int file_table_position(int level_index) {
    int n = file_table_file_of_reference(level_index);
    return n >= 0 ? n : level_index;
}

// Relies on set.uses being complete, so pvf_write calls it after level_sets_count_uses and
// copy_unloaded_groups. A set with no uses is left out, and with no used set at all even the
// section line is omitted.
void write_level_mapping(std::string& out) {
    const auto& d = vw_data();
    bool any = false;
    for (const auto& [number, set] : d.level_sets)
        any = any || set.uses > 0;
    if (!any) return;
    separate_section(out, 1);
    line(out, "[LEVEL MAPPING]");
    for (const auto& [number, set] : d.level_sets) {
        if (set.uses == 0) continue;
        for (int e = 0; e < set.entries; ++e) {
            std::size_t index = std::size_t(set.first) + std::size_t(e);
            if (index >= d.entries.size()) break;
            const level_entry& entry = d.entries[index];
            std::size_t done = 0;
            // The loop body runs once even for an entry without files, so its masks still get a
            // line. A long file list continues on further lines that repeat the number and both
            // masks: were the limit 4, nine files would give lines of 4, 4 and 1.
            do {
                std::string text = base::format("%d %.8x %.8x", number, entry.mask_low, entry.mask_high);
                std::size_t end =
                    std::min(entry.files.size(), done + std::size_t(level_mapping_files_per_line));
                for (; done < end; ++done)
                    text += base::format(" %d", file_table_position(entry.files[done]));
                line(out, text);
            } while (done < entry.files.size());
        }
    }
}

/// The name on a group's "[GROUP]" header line in the old file.
std::string_view header_group_name(std::string_view header) {
    // The header has the form pvf_write_group gives it, kind then name: "2 Front" yields "Front".
    // Without a leading number the whole line is the name.
    std::size_t used = 0;
    auto kind = base::parse_int_prefix(header, &used);
    return base::trim_blanks(header.substr(kind ? used : 0));
}

/// Copies the groups that are known but not loaded from the old file, counting the level sets their
/// views use.
std::string copy_unloaded_groups(const pvf_lines& old) {
    std::string out;
    auto& d = vw_data();
    bool first = true;
    for (std::size_t i = 1; i < old.lines.size(); ++i) {
        if (base::trim_blanks(old.lines[i]) != "[GROUP]") continue;
        std::size_t h = i + 1;
        // Blank lines may stand between "[GROUP]" and the header line; they are not copied.
        while (h < old.lines.size() && base::trim_blanks(old.lines[h]).empty())
            ++h;
        if (h >= old.lines.size()) break;
        int index = vw_group_find(header_group_name(base::trim_blanks(old.lines[h])));
        // A loaded group is written from memory by pvf_write_group, so copying it too would double
        // it. A group that vw_group_find does not know is dropped from the new file.
        if (index < 0 || d.groups[std::size_t(index)]->loaded) continue;
        // The two blank lines are added before the first copied group. Later ones are parted by
        // the blank lines that were copied at the end of the group before them.
        if (first) {
            line(out, "");
            line(out, "");
            first = false;
        }
        line(out, "[GROUP]");
        line(out, base::trim_trailing_blanks(old.lines[h]));
        for (i = h + 1; i < old.lines.size(); ++i) {
            std::string_view t = base::trim_blanks(old.lines[i]);
            if (!t.empty() && t.front() == '[') break;
            line(out, base::trim_trailing_blanks(old.lines[i]));
            std::string_view rest = t;
            // A view line such as "levels 3" adds one use to set 3, which keeps that set in the
            // level mapping though its view is not in memory. Numbers without a known set are
            // ignored.
            if (base::next_word(rest) == "levels") {
                auto n = base::parse_int(base::next_word(rest));
                if (n) {
                    auto it = d.level_sets.find(int(*n));
                    if (it != d.level_sets.end()) ++it->second.uses;
                }
            }
        }
        // The inner loop stopped on the next section line. Stepping back lets the outer loop's
        // increment land on it again; otherwise a group directly after this one would be missed.
        --i;
    }
    return out;
}

// This section has to come last in the file, because old_section reads it to the end.
void write_design_data(std::string& out, const std::array<std::int32_t, 3>& ref_point,
                       std::string_view dgn_text) {
    line(out, "[DESIGN FILE DATA]");
    for (const auto& table : vw_data().colour_tables) {
        line(out, "");
        line(out, "<vlt>");
        // Each table holds 256 colours, written as 32 rows of 8 hexadecimal numbers; row 1 starts
        // at element 8.
        for (int row = 0; row < 32; ++row) {
            const auto* w = &table[std::size_t(row) * 8];
            line(out, base::format("%lx %lx %lx %lx %lx %lx %lx %lx", w[0], w[1], w[2], w[3], w[4], w[5],
                                   w[6], w[7]));
        }
    }
    pvf_design_data_close();
    line(out, "");
    line(out, "<offsets>");
    line(out,
         base::format("RefPoint %f %f %f", double(ref_point[0]), double(ref_point[1]), double(ref_point[2])));
    line(out, "");
    line(out, "<dgn>");
    // The text is copied as it is, without escapes. A line end is added when the last line lacks
    // one, and empty text leaves just the "<dgn>" line.
    out += dgn_text;
    if (!dgn_text.empty() && dgn_text.back() != '\n') out += '\n';
}

std::string version_line() {
    return base::format("%s %s", view_file_version_key, view_file_version);
}

} // namespace

std::string pvf_escape_line(std::string_view text) {
    // A text field ends at its first NUL; a line of the file never holds one.
    text = text.substr(0, text.find('\0'));
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    bool escape =
        !text.empty() && (text.front() == '\\' || (!t.empty() && (t.front() == '<' || t.front() == '[')));
    return escape ? "\\" + std::string(text) : std::string(text);
}

// The blank test looks at the part before the first NUL, since pvf_escape_line cuts there; a name
// starting with NUL therefore counts as blank.
std::string pvf_name_line(std::string_view name) {
    // The reader skips blank lines before a name: a blank name keeps its line by the escape alone.
    if (base::trim_blanks(name.substr(0, name.find('\0'))).empty()) return "\\";
    return pvf_escape_line(name);
}

// The last character becomes 'b': "site.pvf" gives "site.pvb". A path already ending in 'b' gets
// another one, so the result differs from the path and the backup cannot overwrite the file it
// protects.
std::string pvf_backup_name(const std::string& path) {
    std::string backup = path;
    if (!backup.empty()) backup.back() = 'b';
    if (backup == path) backup += 'b';
    return backup;
}

// The kind decides the set of lines: a main view has an eye point and the display settings,
// another kind has a width instead. With last_view set, the number is written for either kind and
// the comment is left out.
void pvf_write_view(std::string& out, const saved_view& v, int kind, bool last_view) {
    line(out, "");
    line(out, "<View>");
    // The name has one line in the file, so it is cut at its first newline.
    line(out, pvf_name_line(std::string_view(v.name).substr(0, v.name.find('\n'))));
    bool main = kind == view_kind_main;
    if (main || last_view) line(out, base::format("num %d", v.num));
    if (main)
        line(out, point_line("eye", v.eye_x, v.eye_y, v.eye_z));
    else
        line(out, base::format("width %s", coord(v.eye_x)));
    line(out, point_line("center", v.center_x, v.center_y, v.center_z));
    if (main) {
        line(out, base::format("view_shaded %d", int(v.view_shaded)));
        line(out, base::format("tags_displayed %d", int(v.tags_displayed)));
        line(out, base::format("active_tag_only %d", int(v.active_tag_only)));
        line(out, base::format("persp_angle %.5g", double(v.persp_angle)));
        line(out, base::format("sun_horiz_angle %.5g", double(v.sun_horiz_angle)));
        line(out, base::format("sun_vert_angle %.5g", double(v.sun_vert_angle)));
        line(out, base::format("sun_north %d", int(v.sun_north)));
        // The fraction is cut towards zero, so 12.9 gives 12. Infinity and NaN become 0, and the
        // clamp keeps the value in a range where the conversion to an integer is defined.
        double ambient = std::isfinite(v.ambient) ? std::trunc(double(v.ambient)) : 0;
        line(out, base::format("ambient %d", std::int64_t(std::clamp(ambient, -1e9, 1e9))));
        line(out, base::format("brightness %.5g", double(v.brightness)));
        line(out, base::format("near_clip %s", coord(v.near_clip)));
        line(out, base::format("far_clip %s", coord(v.far_clip)));
        line(out, base::format("aspect_h_to_v %.5g", double(v.aspect_h_to_v)));
        // Colour parts of 0 to 255 are stored as fractions of 1: 255 gives 1 and 128 gives
        // 0.50196.
        line(out, base::format("backgrnd_color %.5g %.5g %.5g", colour_word::red(v.backgrnd_color) / 255.0,
                               colour_word::green(v.backgrnd_color) / 255.0,
                               colour_word::blue(v.backgrnd_color) / 255.0));
        line(out,
             base::format("display_quality %s", quality_words[std::min<std::size_t>(v.display_quality, 3)]));
    }
    // -1 stands for no level set, and the line is then absent; manips works the same way.
    if (v.levels != -1) line(out, base::format("levels %d", v.levels));
    if (v.manips != -1) line(out, base::format("manips %d", v.manips));
    line(out, base::format("stereo_eye_sep %s", coord(v.stereo_eye_sep)));
    line(out, base::format("stereo_focal_dist %s", coord(v.stereo_focal_dist)));
    if (!v.comment.empty() && !last_view) {
        line(out, "");
        line(out, "<View Comment>");
        std::string_view rest = v.comment;
        // The exit test comes after the write, so the piece behind the last newline is written
        // too: "a\n" gives the line "a" and an empty line.
        for (;;) {
            std::size_t nl = rest.find('\n');
            line(out, pvf_escape_line(rest.substr(0, nl)));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
}

// Each line of the group comment is escaped, so that it cannot pass for a "<View>" or "[GROUP]"
// line. copy_unloaded_groups depends on this, as it ends a group at the first line starting with
// '['.
void pvf_write_group(std::string& out, const view_group& g) {
    line(out, "");
    line(out, "");
    line(out, "[GROUP]");
    line(out, base::format("%d %s", g.kind, g.name));
    if (!g.comment.empty()) {
        std::string_view rest = g.comment;
        for (;;) {
            std::size_t nl = rest.find('\n');
            line(out, pvf_escape_line(rest.substr(0, nl)));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    for (const auto& v : g.views)
        if (v) pvf_write_view(out, *v, g.kind, false);
}

// The index in the view table doubles as the kind, so the slot equal to view_kind_main is written
// with the full set of lines. last_view_names needs a name for every slot.
void pvf_write_last_views(std::string& out) {
    line(out, "[LAST VIEWS]");
    for (int n = 0; n < view_table_size; ++n) {
        saved_view v;
        vw_capture(v, n, false);
        // With -1, pvf_write_view leaves out the levels and manips lines, whatever the capture put
        // there.
        v.levels = -1;
        v.manips = -1;
        v.name = std::string(last_view_names[std::size_t(n)]);
        pvf_write_view(out, v, n, true);
    }
    line(out, "");
}

// Loaded groups are written from memory; unloaded groups, the header, last views and design data
// are carried over from the old file. If the old file is damaged, none of these are carried over,
// and they remain just in the backup.
bool pvf_write(const std::string& path) {
    auto old = pvf_load_lines(path);
    if (!keep_damaged_file(path, old)) return false;
    bool old_valid = old && pvf_check_version(*old);
    // The counts start here, copy_unloaded_groups adds to them, and write_level_mapping reads
    // them. Mapping written before the copy would lack sets used just by unloaded groups.
    level_sets_count_uses();
    std::string groups;
    for (const auto& g : vw_data().groups)
        if (g->loaded) pvf_write_group(groups, *g);
    std::string copied = old_valid ? copy_unloaded_groups(*old) : std::string();

    std::string out;
    line(out, version_line());
    if (old_valid)
        for (const auto& l : old_section(*old, "[HEADER INFO]"))
            line(out, l);
    write_file_mapping(out);
    write_level_mapping(out);
    if (old_valid) {
        auto last = old_section(*old, "[LAST VIEWS]");
        if (!last.empty()) separate_section(out, 1);
        for (const auto& l : last)
            line(out, l);
    }
    // Both texts bring their own leading blank lines, so no separator is needed. Loaded groups
    // come before the copied ones, whatever their order in the old file.
    out += groups;
    out += copied;
    if (old_valid) {
        auto design = old_section(*old, "[DESIGN FILE DATA]");
        if (!design.empty()) separate_section(out, 1);
        for (const auto& l : design)
            line(out, l);
    }
    return replace_with(path, out);
}

// Replaces the last views and design data of the file and copies the groups and mappings as text,
// without loading them. A missing file is first created through pvf_write and then updated like an
// existing one.
bool pvf_update_last_views(const std::string& path, const std::array<std::int32_t, 3>& ref_point,
                           std::string_view dgn_text) {
    if (!base::file_access(path, int(base::FileAccess::exists))) {
        // The colour tables are set aside because the view data is loaded and freed in between,
        // and write_design_data needs them further down. They are put back before the result is
        // tested, so a failed write does not lose them.
        std::vector<std::array<std::uint32_t, 256>> tables = std::move(vw_data().colour_tables);
        vw_load_groups(std::nullopt);
        bool written = pvf_write(path);
        vw_data_free();
        vw_data().colour_tables = std::move(tables);
        if (!written) return false;
    }
    auto old = pvf_load_lines(path);
    if (!keep_damaged_file(path, old)) return false;
    std::string out;
    bool last_written = false;
    if (old && pvf_check_version(*old)) {
        // The old version line is kept as it stands, apart from trailing blanks.
        line(out, base::trim_trailing_blanks(old->lines[0]));
        old->pos = 1;
        while (!old->at_end()) {
            std::string_view t = base::trim_blanks(old->lines[old->pos]);
            // The position moves on before the section is handled, so pvf_read_header starts
            // behind the section line, and the plain copy below has to use pos - 1.
            ++old->pos;
            if (t == "[HEADER INFO]") {
                std::vector<std::string> copy;
                pvf_read_header(*old, &copy);
                while (copy.size() > 1 && copy.back().empty())
                    copy.pop_back();
                for (const auto& l : copy)
                    line(out, l);
            } else if (t == "[LAST VIEWS]" || t == "[DESIGN FILE DATA]") {
                while (!old->at_end()) {
                    std::string_view n = base::trim_blanks(old->lines[old->pos]);
                    if (!n.empty() && n.front() == '[') break;
                    ++old->pos;
                }
            } else {
                // The last views go in front of the first group; the flag stops later groups from
                // adding them again.
                if (t == "[GROUP]" && !last_written) {
                    separate_section(out, 1);
                    pvf_write_last_views(out);
                    last_written = true;
                }
                // Two blank lines go before a group and one before another section, replacing the
                // blank lines already copied.
                if (!t.empty() && t.front() == '[') separate_section(out, t == "[GROUP]" ? 2 : 1);
                line(out, base::trim_trailing_blanks(old->lines[old->pos - 1]));
            }
        }
    } else {
        // Without a valid old file, the new one starts from the version line and the file table in
        // memory.
        line(out, version_line());
        write_file_mapping(out);
    }
    // A file without groups has not had its last views yet, so they follow whatever was copied.
    if (!last_written) {
        separate_section(out, 1);
        pvf_write_last_views(out);
    }
    separate_section(out, 1);
    write_design_data(out, ref_point, dgn_text);
    return replace_with(path, out);
}
