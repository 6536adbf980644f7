/*
 * Holds the loaded palettes and assignment tables in one process-wide state and reads, edits,
 * saves and frees them by name. A request looks among the loaded entries first, then reads the
 * file; the "get" functions add an empty entry when that fails. Table cells are plain pointers to
 * material records that palettes own, so a record must be taken out of the cells before it is
 * erased, and tables are freed before palettes. While the parse cache is open, reads go through a
 * second store that keeps its own parsed data and gives out new objects made from it.
 */
#include "pn/materials/mat_database.hpp"

#include <algorithm>
#include <map>

#include <sys/stat.h>

#include "base/atomic_file.hpp"
#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/materials/palette_file.hpp"
#include "pn/materials/search_paths.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

/// A palette file parsed while design files load, kept to be copied for every file that names it.
struct parsed_palette {
    // Nanoseconds. Time, size and path together decide whether the kept parse still matches the
    // file.
    std::int64_t mod_time = 0;
    std::int64_t size = -1;
    // Kept beside the palette so that a failed read can be answered again without parsing the
    // file.
    mat_read_status status = mat_read_status::absent;
    std::string path; ///< where it was found
    std::unique_ptr<mat_palette> palette;
};

/// A material file read while design files load, kept to be linked again for every file that has it.
struct parsed_table {
    std::int64_t mod_time = 0;
    std::int64_t size = -1;
    mat_table_source_read read;
};

// The entries are held by unique_ptr, so pointers and references to a palette or table stay valid
// when the vectors grow; they end only when the entry is erased.
struct database_state {
    std::vector<std::unique_ptr<mat_palette>> palettes;
    std::vector<std::unique_ptr<mat_table>> tables;
    bool parse_cache_open = false;
    std::map<std::string, parsed_palette> parsed;      ///< by the name given to the reader
    std::map<std::string, parsed_table> parsed_tables; ///< by the table's name
};

database_state& state() {
    static database_state s;
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        if (x != y) return false;
    }
    return true;
}

// Empty for a name without any separator, which callers take to mean "no directory": "x.pal" gives
// "", while "lib/x.pal" and "C:x.pal" give "x.pal". A name ending in a separator gives "" as well.
std::string base_name_part(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string_view::npos ? std::string() : std::string(name.substr(cut + 1));
}

bool readable(const std::string& path) {
    return base::file_access(path, static_cast<int>(base::FileAccess::read));
}

bool stat_time_and_size(const std::string& path, std::int64_t& mod_time, std::int64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    mod_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

/// The material file read, or linked again from the parse cache when the same file was read before.
mat_table_read_result read_table(const std::string& name) {
    auto& s = state();
    if (!s.parse_cache_open) return mat_table_read(name);
    const std::optional<std::string> path = mat_table_file_to_read(name);
    std::int64_t mod_time = 0, size = -1;
    // With no file to read, the default result is returned and nothing is cached, so a file that
    // appears later is found.
    if (!path || !stat_time_and_size(*path, mod_time, size)) return {};
    auto it = s.parsed_tables.find(name);
    // The path is compared too, because the same table name may lead to a different file later
    // even if time and size agree.
    if (it == s.parsed_tables.end() || it->second.mod_time != mod_time || it->second.size != size ||
        it->second.read.path != *path)
        it = s.parsed_tables.insert_or_assign(name, parsed_table{mod_time, size, mat_table_read_source(name)})
                 .first;
    // A std::map keeps its elements in place, so this reference stays valid while linking, even if
    // other entries are added.
    const mat_table_source_read& read = it->second.read;
    mat_table_read_result result;
    result.status = read.status;
    // The status is passed on even when there is no source, so the caller can still tell an
    // unreadable file from an absent one.
    if (!read.source) return result;
    // Each request gets a newly linked table, since the caller takes ownership and may edit or
    // free it while the parsed source stays in the cache.
    result.table = mat_table_link(*read.source, name);
    result.table->path = read.path;
    return result;
}

/// The file the palette reader would open for a name, with its time and size; false when none.
bool file_identity(const std::string& name, std::string& path, std::int64_t& mod_time, std::int64_t& size) {
    struct stat st {};
    // The name is tried as given, then its base name in the current directory. `path` keeps the
    // one that was found, so a change from one to the other makes the cached parse stale.
    path = name;
    if (::stat(path.c_str(), &st) != 0) {
        path = base_name_part(name);
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    }
    mod_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

std::unique_ptr<mat_palette> copy_palette(const mat_palette& source) {
    auto copy = std::make_unique<mat_palette>();
    copy->name = source.name;
    copy->path = source.path;
    copy->foreign_file = source.foreign_file;
    for (const auto& m : source.materials) {
        // The copied record still points at the source palette; mat_palette_add sets its owner to
        // the new one.
        auto record = std::make_unique<mat_record>(*m);
        mat_palette_add(*copy, std::move(record));
    }
    return copy;
}

/// The palette file read, or copied from the parse cache when the same file was read before.
mat_palette_read_result read_palette(const std::string& name) {
    auto& s = state();
    if (!s.parse_cache_open) return mat_palette_read(name);
    std::string path;
    std::int64_t mod_time = 0, size = -1;
    if (!file_identity(name, path, mod_time, size)) return {};
    auto it = s.parsed.find(name);
    if (it == s.parsed.end() || it->second.mod_time != mod_time || it->second.size != size ||
        it->second.path != path) {
        mat_palette_read_result fresh = mat_palette_read(name);
        parsed_palette entry{mod_time, size, fresh.status, path, nullptr};
        // The caller gets the fresh palette and the cache a separate copy. Sharing one would let
        // later edits show up in every palette made from the cache.
        if (fresh.palette) entry.palette = copy_palette(*fresh.palette);
        s.parsed[name] = std::move(entry);
        return fresh;
    }
    mat_palette_read_result result;
    result.status = it->second.status;
    if (it->second.palette) result.palette = copy_palette(*it->second.palette);
    return result;
}

// Returns null when the palette is neither loaded nor readable; `status` then says why. For a
// palette already loaded the status is ok.
mat_palette* load_palette(std::string_view given, mat_read_status* status) {
    auto& s = state();
    if (status) *status = mat_read_status::ok;
    const std::string key = mat_palette_file_name(given);
    if (mat_palette* p = mat_palette_find_loaded(key)) return p;
    // Palettes made empty by mat_palette_get are stored under the name as given, not under the
    // normalised key, so the given name has to be tried before the file is read.
    if (key != given)
        if (mat_palette* p = mat_palette_find_loaded(given)) return p;
    mat_palette_read_result read = read_palette(key);
    if (status) *status = read.status;
    if (!read.palette) return nullptr;
    s.palettes.push_back(std::move(read.palette));
    return s.palettes.back().get();
}

mat_table* load_table(std::string_view name, mat_read_status* status) {
    auto& s = state();
    if (status) *status = mat_read_status::ok;
    if (mat_table* t = mat_table_find_loaded(name)) return t;
    mat_table_read_result read = read_table(std::string(name));
    if (status) *status = read.status;
    if (!read.table) return nullptr;
    s.tables.push_back(std::move(read.table));
    return s.tables.back().get();
}

/// Before a material is freed: cells of loaded tables that point at it move to an orphan of the
/// same name, so their assignments stay.
void orphan_cells_of(const mat_record& material) {
    for (auto& table : state().tables) {
        mat_record* orphan = nullptr;
        for (mat_record*& cell : table->grid) {
            if (cell != &material) continue;
            // One orphan per table serves all its cells of this material. It is made at the first
            // hit, so tables that don't use the material are left alone. An orphan that already
            // has this name is reused with its own values.
            if (!orphan) {
                orphan = mat_palette_find_material(table->orphans, material.name);
                if (!orphan) {
                    auto copy = std::make_unique<mat_record>();
                    copy->name = material.name;
                    copy->values = material.values;
                    orphan = &mat_palette_add(table->orphans, std::move(copy));
                }
            }
            cell = orphan;
        }
    }
}

} // namespace

// With /work as current directory and x.pal readable there, "x.pal" gives "/work/x.pal", and so
// does "old/x.pal" when that path itself is not readable. A readable "lib/x.pal" is returned as it
// stands, its separators untouched.
std::string mat_palette_file_name(std::string_view given) {
    std::string name(given);
    const std::string base = base_name_part(name);
    const bool has_dir = !base.empty();
    std::string absolute;
    if (readable(name)) {
        if (has_dir) return name;
        absolute = pn::path_make_abs(name, pn::get_cur_dir());
    } else if (has_dir && readable(base)) {
        absolute = pn::path_make_abs(base, pn::get_cur_dir());
    } else {
        return name;
    }
    pn::path_fwd_slashes(absolute);
    return absolute;
}

mat_palette* mat_palette_find_loaded(std::string_view name) {
    for (auto& p : state().palettes)
        if (same_name(p->name, name)) return p.get();
    return nullptr;
}

mat_palette* mat_palette_load(std::string_view name) {
    return load_palette(name, nullptr);
}

mat_palette& mat_palette_get(std::string_view name) {
    mat_read_status status = mat_read_status::ok;
    if (mat_palette* p = load_palette(name, &status)) return *p;
    // The empty palette is stored as loaded, so later requests for this name find it and do not
    // try the file again until the palettes are freed.
    auto palette = std::make_unique<mat_palette>();
    palette->name = std::string(name);
    palette->path = std::string(name);
    palette->foreign_file = status == mat_read_status::unreadable;
    state().palettes.push_back(std::move(palette));
    return *state().palettes.back();
}

mat_record* mat_palette_find_material(const mat_palette& palette, std::string_view name) {
    // When names are repeated, the first in palette order wins.
    for (const auto& m : palette.materials)
        if (m->name == name) return m.get();
    return nullptr;
}

mat_record& mat_palette_add(mat_palette& palette, std::unique_ptr<mat_record> material) {
    // The record keeps the palette's address, so a palette must not be moved or copied in memory
    // while it holds materials.
    material->palette = &palette;
    palette.materials.push_back(std::move(material));
    return *palette.materials.back();
}

std::vector<std::string> mat_list_materials(std::string_view palette_name) {
    std::vector<std::string> names;
    // Listing goes through mat_palette_get, so asking for an unknown palette leaves an empty one
    // loaded.
    for (const auto& m : mat_palette_get(palette_name).materials)
        names.push_back(m->name);
    return names;
}

std::optional<mat_values> mat_fetch(std::string_view palette_name, std::string_view material_name) {
    mat_record* m = mat_palette_find_material(mat_palette_get(palette_name), material_name);
    if (!m) return std::nullopt;
    return mat_resolve_maps(*m);
}

void mat_put(std::string_view palette_name, std::string_view material_name, const mat_values& values) {
    mat_palette& palette = mat_palette_get(palette_name);
    mat_record* m = mat_palette_find_material(palette, material_name);
    if (!m) {
        auto record = std::make_unique<mat_record>();
        record->name = std::string(material_name);
        m = &mat_palette_add(palette, std::move(record));
    }
    // The record is changed in place, so table cells that already point at it see the new values.
    m->values = values;
    palette.changed = true;
}

std::vector<std::string> mat_delete_material(std::string_view material_name, std::string_view palette_name) {
    mat_palette& palette = mat_palette_get(palette_name);
    auto it = std::find_if(palette.materials.begin(), palette.materials.end(),
                           [&](const auto& m) { return m->name == material_name; });
    if (it == palette.materials.end()) return {};
    // This must come before the erase, which frees the record and would leave the cells pointing
    // at freed memory.
    orphan_cells_of(**it);
    palette.materials.erase(it);
    palette.changed = true;
    // When the save succeeds everything is freed, so the references above and any the caller holds
    // are dead. An empty result means either that all was written or that there was no such
    // material.
    return mat_save_and_free_all();
}

void mat_table_discard(std::string_view name) {
    std::erase_if(state().tables, [&](const std::unique_ptr<mat_table>& t) { return t->name == name; });
}

mat_table* mat_table_find_loaded(std::string_view name) {
    for (auto& t : state().tables)
        if (t->name == name) return t.get();
    return nullptr;
}

mat_table* mat_table_load(std::string_view name) {
    return load_table(name, nullptr);
}

mat_table& mat_table_get(std::string_view name) {
    mat_read_status status = mat_read_status::ok;
    if (mat_table* t = load_table(name, &status)) return *t;
    auto table = std::make_unique<mat_table>();
    table->name = std::string(name);
    table->path = std::string(name);
    table->foreign_file = status == mat_read_status::unreadable;
    state().tables.push_back(std::move(table));
    return *state().tables.back();
}

mat_assignment mat_lookup_assignment(std::string_view table_name, int level, int colour) {
    mat_assignment a;
    // The range is tested before the table is fetched, so a bad cell neither loads nor creates a
    // table.
    if (!mat_cell_in_range(level, colour)) return a;
    const mat_table& table = mat_table_get(table_name);
    const mat_record* m = table.cell(level, colour);
    if (!m) return a;
    a.material = m->name;
    if (!m->palette) return a;
    // Orphans belong to the table itself and are recognised by address, not by name.
    a.palette = m->palette == &table.orphans ? std::string(mat_orphans_name) : m->palette->name;
    a.found = true;
    return a;
}

void mat_assign_list(std::string_view table_name, std::span<const int> levels, std::span<const int> colours,
                     std::string_view palette_name, std::string_view material_name) {
    mat_table& table = mat_table_get(table_name);
    // The name is compared first, which avoids loading a palette the table already refers to under
    // this name.
    const bool named = std::any_of(table.palettes.begin(), table.palettes.end(),
                                   [&](const auto& r) { return same_name(r->name, palette_name); });
    if (!named) {
        if (mat_palette* p = mat_palette_load(palette_name)) {
            // Loaded palettes are compared by pointer because one palette can be asked for under
            // two names, such as "x.pal" and "/work/x.pal". Without this test the table would
            // refer to it twice.
            const bool referenced = std::any_of(table.palettes.begin(), table.palettes.end(),
                                                [&](const auto& r) { return r->palette == p; });
            if (!referenced) {
                table.palettes.push_back(std::make_unique<mat_palette_ref>(mat_palette_ref{p->name, p}));
                table.changed = true;
            }
        }
    }
    mat_record* material = nullptr;
    // References are searched from last to first, so when several palettes hold the name, the one
    // listed last supplies the material. References whose palette is not loaded are skipped.
    for (auto it = table.palettes.rbegin(); it != table.palettes.rend() && !material; ++it)
        if ((*it)->palette) material = mat_palette_find_material(*(*it)->palette, material_name);
    for (int level : levels)
        for (int colour : colours) {
            if (!mat_cell_in_range(level, colour)) continue;
            // `material` is null when no palette had the name, and storing it clears the cell.
            table.cell(level, colour) = material;
            table.changed = true;
        }
}

void mat_unassign_list(std::string_view table_name, std::span<const int> levels,
                       std::span<const int> colours) {
    mat_table& table = mat_table_get(table_name);
    for (int level : levels)
        for (int colour : colours) {
            // The range test must come before the cell access, since callers may pass any level or
            // colour.
            if (!mat_cell_in_range(level, colour)) continue;
            table.cell(level, colour) = nullptr;
        }
    table.changed = true;
}

render_params mat_get_render_params(std::string_view table_name) {
    return mat_table_get(table_name).params;
}

void mat_set_render_params(std::string_view table_name, const render_params& params) {
    mat_table& table = mat_table_get(table_name);
    // The parameters are replaced as a whole; to change one, start from mat_get_render_params.
    table.params = params;
    table.changed = true;
}

// A write error's text is the host's (its path, the system's reason), shown as the forms show text.
std::vector<std::string> mat_save_all() {
    std::vector<std::string> failures;
    for (auto& t : state().tables) {
        // Each write has its own try, so one failure does not keep the other files from being
        // written. Only base::WriteError is collected; other exceptions leave the function at
        // once.
        try {
            mat_table_write(*t);
        } catch (const base::WriteError& e) {
            failures.emplace_back(base::text_of_host_name(e.what()));
        }
    }
    for (auto& p : state().palettes) {
        try {
            mat_palette_write(*p);
        } catch (const base::WriteError& e) {
            failures.emplace_back(base::text_of_host_name(e.what()));
        }
    }
    return failures;
}

void mat_free_all() {
    // Tables go first because their cells and palette references point into the palettes. The
    // parse cache is not touched.
    state().tables.clear();
    state().palettes.clear();
}

std::vector<std::string> mat_save_and_free_all() {
    std::vector<std::string> failures = mat_save_all();
    if (failures.empty()) mat_free_all();
    return failures;
}

mat_values mat_resolve_maps(mat_record& material) {
    const mat_names_of_file asking_for(material.palette ? material.palette->name : std::string());
    // A reference into the record, so what is resolved below is stored there; the caller gets a
    // copy. The palette is not marked changed by this.
    mat_values& v = material.values;
    auto resolve = [&](std::string& name, std::uint32_t resolved_flag, mat_search_kind kind) {
        // Images without a name, or already resolved, are skipped, which saves the search on later
        // fetches.
        if (name.empty() || v.has(resolved_flag)) return;
        const std::string found = path_resolve(name, kind);
        // Two things are needed for the flag: the resolver gave a different name, and that file
        // exists. "wood.jpg" found as "/maps/wood.jpg" is stored and flagged; a name that comes
        // back unchanged stays unflagged, even if the file exists.
        if (found != name && base::file_access(found, static_cast<int>(base::FileAccess::exists))) {
            name = found;
            v.flags |= resolved_flag;
        } else {
            name = found; // separators as the resolver keeps them; tried again next time
        }
    };
    resolve(v.pattern, mat_flag::pattern_resolved, mat_search_kind::pattern);
    resolve(v.bump_map, mat_flag::bump_resolved, mat_search_kind::bump_map);
    return v;
}

const std::vector<std::unique_ptr<mat_palette>>& mat_loaded_palettes() {
    // This is the live list: loading can add to it and freeing empties it, so don't keep iterators
    // across such calls.
    return state().palettes;
}

const std::vector<std::unique_ptr<mat_table>>& mat_loaded_tables() {
    return state().tables;
}

void mat_parse_cache_open() {
    state().parse_cache_open = true;
}

void mat_parse_cache_close() {
    state().parse_cache_open = false;
    // Palettes and tables already given out are separate objects and stay loaded; only the parsed
    // data goes.
    state().parsed.clear();
    state().parsed_tables.clear();
}

void mat_database_reset() {
    mat_free_all();
    mat_parse_cache_close();
}
