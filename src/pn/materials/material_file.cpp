/*
 * Reads and writes the table that assigns materials to cells of level and colour. Reading has two
 * stages: scanning turns the text into rendering parameters and an ordered list of steps without
 * loading a palette, then linking loads the palettes and replays the steps into the grid. The
 * order of the steps matters, because a material name is looked up only in palettes named before
 * it. Writing reverses this, putting palettes ahead of the assign block, and the helpers at the
 * end derive companion file names.
 */
#include "pn/materials/material_file.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/status.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/materials/search_paths.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

// Stands in the file for a face without an image; in memory that face is an empty string.
constexpr const char* null_name = "NULL";

/// The faces in the order the file lists them.
struct face_name {
    const char* keyword;
    render_face face;
};
constexpr std::array<face_name, render_face_count> faces_in_file_order = {{
    {"front", render_face::front},
    {"back", render_face::back},
    {"left", render_face::left},
    {"right", render_face::right},
    {"top", render_face::top},
    {"bottom", render_face::bottom},
}};

// Gives "plant.mat" for "jobs/plant.mat" but "" for a bare "plant.mat", which tells callers that
// there is no separate base name to try first.
std::string base_name_part(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? std::string() : name.substr(cut + 1);
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// A cell line: exactly two whole numbers.
bool parse_cell_line(std::string_view line, std::int64_t& level, std::int64_t& colour) {
    auto digits = [](std::string_view& text, std::int64_t& out) {
        std::size_t n = 0;
        while (n < text.size() && is_digit(text[n]))
            ++n;
        if (n == 0) return false;
        // Eighteen digits always fit in 64 bits. A longer run, leading zeros included, becomes
        // INT64_MAX and so falls outside the table's range.
        out = base::leading_int(text.substr(0, std::min<std::size_t>(n, 18)));
        if (n > 18) out = INT64_MAX;
        text.remove_prefix(n);
        return true;
    };
    if (!digits(line, level)) return false;
    // Without white space after the first number the line is a name: "12abc" stops here.
    if (line.empty() || !mat_is_space(line.front())) return false;
    line = mat_trim(line);
    // Nothing may follow the second number: "3 17" is a cell, "3 17 x" is not.
    return digits(line, colour) && line.empty();
}

/// The palette named on a "palette" line: resolved through the palette search path and loaded. A
/// palette that cannot be had is kept by name, so that the next save still names it.
std::unique_ptr<mat_palette_ref> palette_reference(const std::string& given) {
    if (given.empty()) return nullptr;
    auto ref = std::make_unique<mat_palette_ref>();
    ref->name = given;
    const std::string resolved = path_resolve_palette(given);
    if (mat_palette* p = mat_palette_load(resolved)) {
        ref->palette = p;
        // The loaded palette's own name replaces the spelling given in the file.
        ref->name = p->name;
    }
    return ref;
}

/// What linking a table keeps so that each line is linked at once: the palettes it refers to (a
/// loaded one by its record, one that could not be had by its name), and the materials by name of
/// its loaded palettes, in reference order, and of its orphans.
struct table_links {
    using name_index = std::unordered_map<std::string_view, mat_record*>;
    // Compared by address, so two spellings that lead to the same loaded palette count as one
    // reference.
    std::unordered_set<const mat_palette*> loaded;
    std::unordered_set<std::string> unloaded;
    std::vector<name_index> palette_materials;
    // The keys of these indexes are views into the records' names, so no record may be renamed or
    // destroyed while the links are in use.
    name_index orphans;

    /// Appends the reference unless the table refers to its palette already.
    void add_reference(mat_table& table, std::unique_ptr<mat_palette_ref> ref) {
        if (!ref) return;
        // The insertion both tests and registers the palette; a repeated reference is dropped
        // here, and its first position in the order stands.
        if (!(ref->palette ? loaded.insert(ref->palette).second : unloaded.insert(ref->name).second)) return;
        if (ref->palette) {
            name_index& index = palette_materials.emplace_back();
            for (const auto& m : ref->palette->materials)
                index.try_emplace(m->name, m.get()); // the first of equal names wins
        }
        table.palettes.push_back(std::move(ref));
    }

    /// The first material of the name in the palette referred to last that holds one, else the
    /// orphan of that name, made when there is none.
    mat_record& material(mat_table& table, const std::string& name) {
        for (auto it = palette_materials.rbegin(); it != palette_materials.rend(); ++it)
            if (auto found = it->find(name); found != it->end()) return *found->second;
        if (auto found = orphans.find(name); found != orphans.end()) return *found->second;
        auto orphan = std::make_unique<mat_record>();
        orphan->name = name;
        mat_record& added = mat_palette_add(table.orphans, std::move(orphan));
        // The key must view the name stored in the record, which lasts as long as the entry.
        orphans.emplace(added.name, &added);
        return added;
    }
};

// A relative path is taken from pn::get_cur_dir(). mat_table_write counts on a base::WriteError
// leaving this function when the first place cannot be written.
void write_file(const std::string& path, const std::string& text) {
    base::replace_file(pn::path_make_abs(path, pn::get_cur_dir()),
                       [&](base::FileSink& sink) { sink.write(text); });
}

} // namespace

// Starts from the defaults and overwrites only what the block names, so a missing keyword keeps
// its default and a repeated one takes its last value.
render_params mat_read_render_params(mat_text_reader& in) {
    render_params p;
    for (;;) {
        if (in.at_end()) break;
        // A word that is no keyword of the block ends it and is left for the caller.
        const std::string word = in.peek_word().value_or("");
        auto number = [&](float& target) {
            // A value that does not parse leaves both the target and the word in place. With
            // "background 0.2 red" only the first component changes; "red" is then peeked, is no
            // keyword, and ends the block.
            if (auto v = in.number()) target = static_cast<float>(*v);
        };
        auto whole = [&](std::int32_t& target) {
            if (auto v = in.whole_number())
                target = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, INT32_MIN, INT32_MAX));
        };
        auto face = std::find_if(faces_in_file_order.begin(), faces_in_file_order.end(),
                                 [&](const face_name& f) { return word == f.keyword; });
        // Every keyword handled below must be listed here too; one that is missing would end the
        // block before its branch is reached.
        const bool known = word == "end" || word == "background" || word == "transmit_thresh" ||
                           word == "reflect_thresh" || word == "transmit_bounce" ||
                           word == "reflect_bounce" || word == "environment" ||
                           word == "override_background" || face != faces_in_file_order.end();
        if (!known) break;
        // Consumes the word that was only peeked at, now that it is known to belong to this block.
        in.word();
        if (word == "end") break;
        if (word == "background") {
            for (float& c : p.background)
                number(c);
        } else if (word == "transmit_thresh") {
            number(p.transmit_thresh);
        } else if (word == "reflect_thresh") {
            number(p.reflect_thresh);
        } else if (word == "transmit_bounce") {
            whole(p.transmit_bounce);
        } else if (word == "reflect_bounce") {
            whole(p.reflect_bounce);
        } else if (face != faces_in_file_order.end()) {
            // Takes the whole rest of the line because file names may hold blanks. A keyword with
            // nothing after it gives "", which clears the face just as NULL does.
            const std::string name = in.rest_of_line();
            p.face(face->face) =
                name == null_name || name.empty() ? std::string() : path_resolve_pattern(name);
        } else if (word == "environment" || word == "override_background") {
            const std::uint32_t flag =
                word == "environment" ? render_flag::environment : render_flag::override_background;
            // Anything other than "on" switches the flag off.
            const bool on = in.word().value_or("") == "on";
            p.flags = on ? p.flags | flag : p.flags & ~flag;
        }
    }
    return p;
}

std::string mat_write_render_params(const render_params& p) {
    auto on_off = [&](std::uint32_t flag) { return (p.flags & flag) ? "on" : "off"; };
    std::string out = "rendering_parameters\r\n";
    out += base::format(" environment %s\r\n override_background %s\r\n", on_off(render_flag::environment),
                        on_off(render_flag::override_background));
    // %g keeps six significant digits, so 0.1234567 is stored as 0.123457 and reads back slightly
    // changed.
    out += base::format(" background %g %g %g\r\n", p.background[0], p.background[1], p.background[2]);
    out += base::format(" transmit_thresh %g\r\n reflect_thresh %g\r\n", p.transmit_thresh, p.reflect_thresh);
    out += base::format(" transmit_bounce %d\r\n reflect_bounce %d\r\n", p.transmit_bounce, p.reflect_bounce);
    for (const face_name& f : faces_in_file_order) {
        const std::string& name = p.face(f.face);
        out += base::format(" %s %s\r\n", f.keyword, name.empty() ? null_name : name.c_str());
    }
    out += "end\r\n\r\n";
    return out;
}

// Called with the word "assign" already consumed, so the first line read is the remainder of that
// same line, blank when the keyword stands alone. The block runs to "end" or, without one, to the
// end of the text.
void mat_read_assign_block(mat_text_reader& in, mat_table_source& source) {
    // Cells before the first name clear their cells, as a group without a material.
    auto* group =
        &source.steps.emplace_back(mat_table_source::step{mat_table_source::step_kind::material, {}, {}});
    while (auto line = in.line()) {
        if (*line == "end") break;
        if (line->empty() || *line == "assign") continue;
        std::int64_t level = 0, colour = 0;
        if (parse_cell_line(*line, level, colour)) {
            // Limited before the cast to int, since a level of 4294967297 could otherwise turn
            // into 1 and pass the range check.
            if (!mat_cell_in_range(static_cast<int>(std::min<std::int64_t>(level, INT32_MAX)),
                                   static_cast<int>(std::min<std::int64_t>(colour, INT32_MAX)))) {
                mat_note(
                    base::format("assign %s %d %d: level or color out of range\n", *line, level, colour));
                continue;
            }
            // Level 5, colour 17 becomes 5 x 256 + 17 = 1297. The largest index, 63 x 256 + 255 =
            // 16383, fits the 16-bit type.
            group->cells.push_back(static_cast<std::uint16_t>(level * mat_colour_count + colour));
            continue;
        }
        // A line starting with any other character is passed over without closing the group, so
        // cells after it still belong to the last name.
        if (!is_letter(line->front()) && !is_digit(line->front())) continue;
        // Appending may move the vector's elements, so the pointer is renewed with every new step
        // and must not be kept across another append.
        group = &source.steps.emplace_back(
            mat_table_source::step{mat_table_source::step_kind::material, std::string(*line), {}});
    }
}

std::string mat_write_assign_block(const mat_table& table) {
    // Groups by name in the order their first cell is met, level by level and colour by colour.
    std::vector<std::string> names;
    std::vector<std::string> cells;
    // Views the records' names rather than the copies in `names`, which move when that vector
    // grows.
    std::unordered_map<std::string_view, std::size_t> group_of;
    for (int level = mat_level_min; level <= mat_level_max; ++level) {
        for (int colour = 0; colour < mat_colour_count; ++colour) {
            const mat_record* m = table.cell(level, colour);
            if (!m) continue;
            // The offered value is the index a new group will get; for a known name it is ignored
            // and the existing index is used. With steel at (1,3) and (2,0) and glass at (1,4),
            // steel is written first with both its cells, then glass.
            auto [it, added] = group_of.try_emplace(m->name, names.size());
            if (added) {
                names.push_back(m->name);
                cells.emplace_back();
            }
            // The padding blank before a one-digit level does no harm on reading, as lines are
            // trimmed.
            cells[it->second] += base::format("%2d %d\r\n", level, colour);
        }
    }
    std::string out = "assign\r\n";
    for (std::size_t g = 0; g < names.size(); ++g)
        out += names[g] + "\r\n" + cells[g];
    out += "end\r\n";
    return out;
}

// The palettes have to come before the assign block, because linking resolves each name against
// the palettes met so far. Orphans are written only as names in that block.
std::string mat_table_text(const mat_table& table) {
    std::string out = base::format("%s\r\n\r\n", mat_table_magic);
    out += mat_write_render_params(table.params);
    for (const auto& ref : table.palettes)
        out += base::format("palette %s\r\n", ref->palette ? ref->palette->name : ref->name);
    out += "\r\n";
    out += mat_write_assign_block(table);
    return out;
}

// The first word must be the magic. Either failure shows a note and drops everything gathered so
// far, so a caller gets a complete source or none.
std::optional<mat_table_source> mat_table_scan(std::string text) {
    mat_table_source source;
    mat_text_reader in(std::move(text));
    if (in.word().value_or("") != mat_table_magic) {
        mat_note("bad assign magic\n");
        return std::nullopt;
    }
    // Palette lines and assign blocks may alternate; their steps keep the file's order. A second
    // rendering_parameters block replaces the first entirely.
    while (auto word = in.word()) {
        if (*word == "rendering_parameters")
            source.params = mat_read_render_params(in);
        else if (*word == "palette")
            source.steps.push_back({mat_table_source::step_kind::palette, in.rest_of_line(), {}});
        else if (*word == "assign")
            mat_read_assign_block(in, source);
        else {
            mat_note(base::format("syntax error %s\n", *word));
            return std::nullopt;
        }
    }
    return source;
}

// Replays the steps in file order, so a later step wins: a cell listed under steel and then under
// glass ends as glass. The returned table points at materials owned by the cached palettes, apart
// from its own orphans.
std::unique_ptr<mat_table> mat_table_link(const mat_table_source& source, const std::string& name) {
    const mat_names_of_file asking_for(name);
    auto table = std::make_unique<mat_table>();
    table->name = name;
    table->path = name;
    table->params = source.params;
    table_links links;
    for (const mat_table_source::step& step : source.steps) {
        if (step.kind == mat_table_source::step_kind::palette) {
            links.add_reference(*table, palette_reference(step.text.value_or("")));
            continue;
        }
        // The name is looked up even when its group has no cells, which can create an orphan that
        // no cell uses. A step without a name clears its cells.
        mat_record* material = step.text ? &links.material(*table, *step.text) : nullptr;
        for (const std::uint16_t cell : step.cells)
            table->grid[cell] = material;
    }
    table->changed = false;
    return table;
}

// Scans and links text already in memory; the table's path is then simply `name`.
std::unique_ptr<mat_table> mat_table_parse(std::string text, const std::string& name) {
    const mat_names_of_file asking_for(name);
    const std::optional<mat_table_source> source = mat_table_scan(std::move(text));
    if (!source) return nullptr;
    return mat_table_link(*source, name);
}

// Looks for the bare file name in the current directory before the full path, the same order in
// which mat_table_write tries its targets. For "jobs/plant.mat" an existing "plant.mat" is taken
// first.
std::optional<std::string> mat_table_file_to_read(const std::string& name) {
    struct stat st {};
    const std::string base = base_name_part(name);
    if (!base.empty() && ::stat(base.c_str(), &st) == 0) return base;
    if (::stat(name.c_str(), &st) == 0) return name;
    return std::nullopt;
}

mat_table_source_read mat_table_read_source(const std::string& name) {
    mat_table_source_read result;
    const std::optional<std::string> path = mat_table_file_to_read(name);
    if (!path) return result;
    result.path = *path;
    // Set ahead of the read, so a file that cannot be read and one that fails the scan both report
    // unreadable; only a finished scan changes it to ok.
    result.status = mat_read_status::unreadable;
    std::optional<std::string> text = mat_read_file(*path);
    if (!text) return result;
    const mat_names_of_file asking_for(name);
    result.source = mat_table_scan(std::move(*text));
    if (result.source) result.status = mat_read_status::ok;
    return result;
}

mat_table_read_result mat_table_read(const std::string& name) {
    mat_table_read_result result;
    const mat_table_source_read read = mat_table_read_source(name);
    result.status = read.status;
    if (!read.source) return result;
    result.table = mat_table_link(*read.source, name);
    // Linking set the path to the requested name; this records where the file was really found, so
    // that saving starts from there.
    result.table->path = read.path;
    return result;
}

// Mirrors the rules of mat_read_assign_block: a name passes only if its line would come back as
// the same name. "12 volt" is accepted, while "12 40" would be read as a cell and is refused.
bool mat_name_storable(std::string_view name) {
    if (name.empty() || name != mat_trim(name)) return false;
    if (!is_letter(name.front()) && !is_digit(name.front())) return false;
    if (name == "end" || name == "assign") return false;
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    std::int64_t a = 0, b = 0;
    return !parse_cell_line(name, a, b);
}

void mat_table_write(mat_table& table) {
    // An unchanged table costs no file access and cannot fail.
    if (!table.changed) return;
    if (table.foreign_file)
        throw base::WriteError(base::format("%s is not a material file; it was left as it is", table.path));
    const std::string text = mat_table_text(table);
    const std::string base = base_name_part(table.path);
    if (!base.empty()) {
        try {
            write_file(base, text);
            // Cleared only after a write succeeded. If the second attempt below throws as well,
            // the table stays marked as changed and can be saved again.
            table.changed = false;
            return;
        } catch (const base::WriteError&) {
            // Falls back to the path itself, as when the current directory is not writable.
        }
    }
    write_file(table.path, text);
    table.changed = false;
}

// Replaces the last extension only, so "jobs/plant.v2.dgn" with "mat" gives "jobs/plant.v2.mat" if
// the length limit allows it. Dots in the directory part are left alone.
std::string mat_make_file_name(const std::string& path, std::string_view extension) {
    std::string directory, name;
    if (pn::path_split(path, &directory, &name))
        directory += '/';
    else
        name = path;
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
    // The limit covers name and extension without the dot. The comparison keeps the unsigned
    // subtraction from wrapping when the extension alone is longer.
    const std::size_t keep =
        mat_companion_name_total > extension.size() ? mat_companion_name_total - extension.size() : 0;
    if (name.size() > keep) name.resize(keep);
    return directory + name + "." + std::string(extension);
}

void mat_rename_old_file(const std::string& design_file) {
    const std::string new_name = mat_make_file_name(design_file, "mat");
    // An existing new-style file ends the work here, since on POSIX systems std::rename would
    // replace it.
    if (pn::access_under(new_name, pn::access_exists) == 0) return;
    std::string old_name = design_file;
    const std::size_t slash = old_name.find_last_of('/');
    const std::size_t base_start = slash == std::string::npos ? 0 : slash + 1;
    // Only the file name counts towards the limit, not its directories. The 'M' is added after the
    // cut and so comes on top of it.
    if (old_name.size() - base_start > mat_old_name_max) old_name.resize(base_start + mat_old_name_max);
    old_name += 'M';
    if (pn::access_under(old_name, pn::access_read) != 0) return;
    const std::string from = pn::path_make_abs(old_name, pn::start_dir());
    // The outcome is only reported on the status line; callers get no sign of a failed rename.
    if (std::rename(from.c_str(), new_name.c_str()) == 0)
        base::print_status("Renaming %s to %s\n", base::text_of_host_name(old_name),
                           base::text_of_host_name(new_name));
    else
        base::print_status("Could not rename %s to %s\n", base::text_of_host_name(old_name),
                           base::text_of_host_name(new_name));
}
