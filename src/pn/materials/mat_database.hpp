// The material database: the process-wide caches of loaded palettes and assignment tables, and the
// operations through which the rest of the program reads and changes materials by name.
//
// A palette is named by its file name, a table by its material-file name (mat_make_file_name);
// whatever is not loaded yet is read on first use. Nothing reaches the disk before a save, nothing is
// freed before a free: a free without a save drops every unsaved change. Tables point into the
// palette cache, so tables are always freed before or with the palettes. User-interface thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pn/materials/mat_record.hpp"

// ---- palettes ---------------------------------------------------------------------------------

/// The cache key of a palette name: a readable name with a directory stays as it is; a readable bare
/// name, or a name whose base name is readable in the current directory, is made absolute against
/// the current directory. Absolute names use '/' only. Otherwise the name unchanged.
std::string mat_palette_file_name(std::string_view name);

/// The loaded palette of that name ('/' and '\' count equal, letters case-sensitive), or null.
mat_palette* mat_palette_find_loaded(std::string_view name);
/// The loaded palette of the normalised name, read from its file on first use; null when the file
/// cannot be had (absent, or not a palette: see mat_palette_get).
mat_palette* mat_palette_load(std::string_view name);
/// mat_palette_load, else a new empty palette under the name as given. When a file of that name
/// exists but is no palette, the new palette has `foreign_file` set.
mat_palette& mat_palette_get(std::string_view name);
/// The first material of that exact name, or null.
mat_record* mat_palette_find_material(const mat_palette& palette, std::string_view name);
/// Appends the material and makes the palette its owner.
mat_record& mat_palette_add(mat_palette& palette, std::unique_ptr<mat_record> material);

/// The palette's material names in palette order; empty when it cannot be had.
std::vector<std::string> mat_list_materials(std::string_view palette_name);
/// The material's values with their image names resolved (mat_resolve_maps); nullopt when the
/// palette cannot be had or holds no material of that name.
std::optional<mat_values> mat_fetch(std::string_view palette_name, std::string_view material_name);
/// Stores the values under the material's name, adding the material with the palette defaults when
/// the palette has none of that name; marks the palette changed.
void mat_put(std::string_view palette_name, std::string_view material_name, const mat_values& values);
/// Deletes the first material of that name. Cells of loaded tables that point at it are moved to a
/// copy in their orphans first, so their assignments are kept. Then saves and frees everything
/// (mat_save_and_free_all) and returns its failures. Does nothing when there is no such material.
std::vector<std::string> mat_delete_material(std::string_view material_name, std::string_view palette_name);

// ---- assignment tables -----------------------------------------------------------------------------

/// The loaded table of exactly that name, or null.
mat_table* mat_table_find_loaded(std::string_view name);
/// Drops the loaded table of that name with what it holds unsaved; the next use reads its file.
void mat_table_discard(std::string_view name);
/// The loaded table, read from its file on first use; null when it cannot be had.
mat_table* mat_table_load(std::string_view name);
/// mat_table_load, else a new empty table of that name (`foreign_file` set when a file of that
/// name exists but is no material file).
mat_table& mat_table_get(std::string_view name);

/// The material assigned to a cell: `found` when the cell holds a material whose palette is known
/// (a material of the orphans answers the palette name "orphans"). A material without a palette
/// fills the material name only. Out-of-range cells answer nothing.
struct mat_assignment {
    bool found = false;
    std::string palette;
    std::string material;
};
mat_assignment mat_lookup_assignment(std::string_view table_name, int level, int colour);

/// Assigns the palette's material of that name to every given level and colour (cells outside 1-63
/// x 0-255 are skipped), adding a reference to the palette when the table has none. When no palette
/// of the table holds the name, the cells are cleared.
void mat_assign_list(std::string_view table_name, std::span<const int> levels, std::span<const int> colours,
                     std::string_view palette_name, std::string_view material_name);
/// Clears every given cell.
void mat_unassign_list(std::string_view table_name, std::span<const int> levels,
                       std::span<const int> colours);
/// A copy of the table's rendering parameters.
render_params mat_get_render_params(std::string_view table_name);
void mat_set_render_params(std::string_view table_name, const render_params& params);

// ---- flushing ---------------------------------------------------------------------------------------

/// Writes every changed table, then every changed palette. Each file is replaced whole or left as it
/// was; the records that could not be written keep their changed flag. Returns one message per
/// failure ("" never), empty when all was written.
std::vector<std::string> mat_save_all();
/// Frees every table, then every palette, saved or not.
void mat_free_all();
/// mat_save_all, then mat_free_all when everything was written; the failures of the save. After a
/// failure nothing is freed, so that the changes are kept for the user who reads the failure: a
/// later save tries again, and only a free discards them.
std::vector<std::string> mat_save_and_free_all();

/// The material's values with the pattern and bump map resolved through their search paths: a name
/// found elsewhere than as it stands is stored back in the material with its resolved flag, so the
/// search runs once; a name not found is tried again at the next fetch.
mat_values mat_resolve_maps(mat_record& material);

/// The loaded palettes and tables, in the order they were loaded (tests, the editor's lists).
const std::vector<std::unique_ptr<mat_palette>>& mat_loaded_palettes();
const std::vector<std::unique_ptr<mat_table>>& mat_loaded_tables();

/// While design files load, palette and material files are read once per path and modification
/// time: a palette is copied, a material file linked again, for each file that names them. Opening the window
/// keeps the parsed files until it is closed; closing it drops them.
void mat_parse_cache_open();
void mat_parse_cache_close();

/// Empties both caches and the parse cache (tests, a new load).
void mat_database_reset();
