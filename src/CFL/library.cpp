#include <mutex>
#include <vector>

#include "CFL/cfl.hpp"

#include "CFL/TIFF/tiff.hpp"

namespace cfl {
namespace {

// The formats the library carries, in detection order (a format's detection runs only when the ones
// before it did not recognise the file). Each format folder offers its FormatDriver through one
// function; listing it here is all that is needed to read it and to write its standard.
const std::vector<FormatDriver>& standard_table() {
    static const std::vector<FormatDriver> table = {
        tiff_driver(),          // "II*" or "MM*"
        {.name = "EPS preview", // the DOS header of encapsulated PostScript with a TIFF preview
         .detect = eps_preview_detect,
         .open_read = [](CFILE& h, std::string_view name,
                         bool modify) { return cfl_open_eps_preview(h, name, modify, cfl_open_tif); }},
    };
    return table;
}

} // namespace

void install_standard_drivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (driver_table().empty()) install_driver_table(standard_table());
    });
}

CFILE* cfl_open_r(const std::string& name) {
    install_standard_drivers();
    return cfl_open_existing(name, false);
}

CFILE* cfl_open_rw(const std::string& name) {
    install_standard_drivers();
    return cfl_open_existing(name, true);
}

CFILE* cfl_open_w(const std::string& name) {
    install_standard_drivers();
    return cfl_open_new(name, false);
}

CFILE* cfl_open_wr(const std::string& name) {
    install_standard_drivers();
    return cfl_open_new(name, true);
}

} // namespace cfl
