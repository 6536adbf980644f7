// The build-time form compiler: turns a readable form source into a form file (version 5).
//
// A source holds one form: a "form" line, then a line per gadget with named attributes, and
// blocks in braces for groups, pop-up lists, the columns of a table and layout (rows, columns and
// grids that place their gadgets at a default spacing). The language is described in
// docs/forms-source.md. Texts are measured with the program's own compiled fonts, and symbol
// indexes are checked against the compiled symbol files, both found in the given directories.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace formc {

/// A source that cannot be compiled: the message names the source line.
struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Where the compiler finds fonts ("mono821b.18") and symbol files ("FIsym") by name.
struct ResourceDirs {
    std::vector<std::string> directories;
};

struct CompileResult {
    std::vector<std::uint8_t> bytes;   ///< the form file
    std::vector<std::string> warnings; ///< each names its source line
};

/// Compiles the source text of one form. Throws CompileError on the first fault found: a syntax
/// error, a duplicate label, a dangling next, linked or start label, a colour outside 0 to 13, an
/// unknown font, symbol file or glyph, a format unfit for the field's data type, or a text or stated
/// field size that does not fit its box.
CompileResult compile_form(std::string_view source, const ResourceDirs& dirs);

} // namespace formc
