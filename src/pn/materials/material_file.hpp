// Material files: the assignment table of one design file, beside it under the design file's name
// with the extension "mat".
//
// "RL_AS--0", a rendering-parameters block, one "palette NAME" line per palette, and the assign
// block: each material name on a line of its own, followed by its cells as "LEVEL COLOUR" lines.
// Written with CR LF, read with either line end. A copy in the current directory wins for reading
// and writing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pn/materials/mat_record.hpp"
#include "pn/materials/mat_text.hpp"
#include "pn/materials/palette_file.hpp"

inline constexpr const char* mat_table_magic = "RL_AS--0";
/// Characters of a companion file's name before its extension: 13 less the extension's length.
inline constexpr std::size_t mat_companion_name_total = 13;
/// Characters of the old scheme's name kept before its "M".
inline constexpr std::size_t mat_old_name_max = 13;

struct mat_table_read_result {
    mat_read_status status = mat_read_status::absent;
    std::unique_ptr<mat_table> table; ///< set only with ok
};

/// A material file as its text gives it, before the palettes it names are looked up: the
/// rendering parameters, then the palette lines and the material names with their cells in file
/// order. Linking it against the loaded palettes makes the table, so a file read once while design
/// files load serves every later file that names it.
struct mat_table_source {
    enum class step_kind { palette, material };
    struct step {
        step_kind kind = step_kind::palette;
        /// The palette as the line gives it; or the material's name, none for cells met before
        /// the first name (they are cleared).
        std::optional<std::string> text;
        std::vector<std::uint16_t> cells; ///< level x 256 + colour
    };
    render_params params;
    std::vector<step> steps;
};

struct mat_table_source_read {
    mat_read_status status = mat_read_status::absent;
    std::string path;                       ///< the file read (see mat_table_read)
    std::optional<mat_table_source> source; ///< set only with ok
};

/// Reads the material file (its base name in the current directory first, the path then becoming
/// the base name). Palette lines load their palettes into the palette cache. A wrong magic word gives
/// the note "bad assign magic", a word outside the format "syntax error WORD"; both read as
/// unreadable.
mat_table_read_result mat_table_read(const std::string& name);
/// Parses material-file text into a table of that name (the reading after opening); nullptr on a
/// bad magic word or a syntax error.
std::unique_ptr<mat_table> mat_table_parse(std::string text, const std::string& name);
/// The text's source; nullopt (after the note) on a bad magic word or a syntax error.
std::optional<mat_table_source> mat_table_scan(std::string text);
/// The table of that name from a source: palettes loaded into the palette cache, each material
/// looked up in them (last palette first), else an orphan.
std::unique_ptr<mat_table> mat_table_link(const mat_table_source& source, const std::string& name);
/// The file mat_table_read would read for the name (its base name in the current directory first);
/// nullopt when neither exists.
std::optional<std::string> mat_table_file_to_read(const std::string& name);
/// mat_table_read without the linking.
mat_table_source_read mat_table_read_source(const std::string& name);

/// Reads a rendering-parameters block after its keyword: defaults first, then keywords in any order
/// until "end", another word (left for the caller) or the end of the text.
render_params mat_read_render_params(mat_text_reader& in);
std::string mat_write_render_params(const render_params& params);
/// Reads the assign block after "assign" into the source's steps.
void mat_read_assign_block(mat_text_reader& in, mat_table_source& source);
std::string mat_write_assign_block(const mat_table& table);
/// The whole file's text.
std::string mat_table_text(const mat_table& table);

/// Whether a material name can be stored in a material file and read back as itself: it begins
/// with a letter or digit, is not two whole numbers, is not "end" or "assign", and has no leading or
/// trailing blank.
bool mat_name_storable(std::string_view name);

/// Writes a changed table (its base name in the current directory when the path has a directory,
/// else or failing that the path) through the atomic replacement and clears its changed flag.
/// Throws base::WriteError when neither can be written, and refuses a table whose file is no
/// material file (`foreign_file`).
void mat_table_write(mat_table& table);

/// The companion file name of a design file: the directory (absolute against the start-up
/// directory) and '/', the name cut at its last '.' and to 13 - extension length characters, '.',
/// the extension ("pipes_and_valves.dgn", "mat" gives "pipes_and_.mat").
std::string mat_make_file_name(const std::string& path, std::string_view extension);
/// Renames the design file's material file of the old naming scheme (the whole base name cut to 13
/// characters, then "M") to its present name, unless a file of the present name exists.
void mat_rename_old_file(const std::string& design_file);
