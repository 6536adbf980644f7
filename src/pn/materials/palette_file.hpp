// Palette files: the text form of a library of named materials.
//
// A palette file is "RL_PL--0" (not checked on reading) followed by one block per material:
// "material NAME", keyword lines, "end". Files are written with CR LF and read with either line
// end. The names of pattern and bump-map files are the rest of their line, so they may hold blanks.
#pragma once

#include <memory>
#include <string>

#include "pn/materials/mat_record.hpp"
#include "pn/materials/mat_text.hpp"

inline constexpr const char* mat_palette_magic = "RL_PL--0";

/// What became of a read: a palette, no file at all, or a file that is no palette (or could not be
/// read), which must not be written over unasked.
enum class mat_read_status { ok, absent, unreadable };

struct mat_palette_read_result {
    mat_read_status status = mat_read_status::absent;
    std::unique_ptr<mat_palette> palette; ///< set only with ok
};

/// Reads the palette file of that name, or the file of its base name in the current directory (the
/// path then becomes the base name). A word outside the format gives the note "syntax error WORD"
/// and no palette. The palette is named by the given name and is not changed.
mat_palette_read_result mat_palette_read(const std::string& name);
/// Parses palette text (what mat_palette_read does after opening); nullptr on a syntax error.
std::unique_ptr<mat_palette> mat_palette_parse(std::string text, const std::string& name);

/// Reads one material block after the word "material"; with `bump_unit_255` the material carries
/// mat_flag::bump_unit_255. A block cut off by the end of the text gives a note and is still
/// returned.
std::unique_ptr<mat_record> mat_read_material(mat_text_reader& in, bool bump_unit_255);

/// One material block as written (CR LF). Double quotes in the comment become single quotes in the
/// record itself.
std::string mat_write_material(mat_record& material);
/// The whole file's text.
std::string mat_palette_text(mat_palette& palette);
/// Writes a changed palette to its path through the atomic replacement and clears its changed flag;
/// nothing for an unchanged one. Throws base::WriteError when the file cannot be written (the flag
/// stays set), and refuses a palette whose path holds a file that is no palette.
void mat_palette_write(mat_palette& palette);
