// The raster library as the application sees it: opening and creating raster files of every format
// the library carries. The calls install the ordered table of format drivers before their first use;
// everything else (lines, tiles, header fields, closing) is in the core's headers included here.
#pragma once

#include <string>

#include "CFL/CORE/cfile.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {

/// Installs the library's ordered driver table unless a table is installed already.
void install_standard_drivers();

/// Opens an existing file for reading (an empty name reads standard input); null with the last
/// status set on failure.
CFILE* cfl_open_r(const std::string& name);
/// The same with modification allowed.
CFILE* cfl_open_rw(const std::string& name);
/// Creates a file for writing (an empty name writes standard output) in the standard CFL_STANDARD
/// selects.
CFILE* cfl_open_w(const std::string& name);
/// Creates a file for writing that takes its name only when closed whole (cfl_open_new_staged).
CFILE* cfl_open_w_staged(const std::string& name);
/// Creates a file for writing and reading back.
CFILE* cfl_open_wr(const std::string& name);

} // namespace cfl
