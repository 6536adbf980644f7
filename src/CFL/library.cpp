#include <mutex>
#include <vector>

#include "CFL/ADRG/adrg.hpp"
#include "CFL/BMP/bmp.hpp"
#include "CFL/CALS/cals.hpp"
#include "CFL/CATALOGUE/catalogue.hpp"
#include "CFL/FONT/font_raster.hpp"
#include "CFL/GIF/gif.hpp"
#include "CFL/HRF/hrf.hpp"
#include "CFL/ICO/ico.hpp"
#include "CFL/JFIF/jfif.hpp"
#include "CFL/MRG/mrg.hpp"
#include "CFL/NITF/nitf.hpp"
#include "CFL/PCX/pcx.hpp"
#include "CFL/PNM/pnm.hpp"
#include "CFL/PS/ps.hpp"
#include "CFL/QRNT/qrnt.hpp"
#include "CFL/RLE/rle.hpp"
#include "CFL/SUN/sun.hpp"
#include "CFL/TARGA/targa.hpp"
#include "CFL/TIFF/tiff.hpp"
#include "CFL/USGS/usgs.hpp"
#include "CFL/XBM/xbm.hpp"
#include "CFL/cfl.hpp"

namespace cfl {
namespace {

// The formats the library carries, in detection order (a format's detection runs only when the ones
// before it did not recognise the file). Each format folder offers its FormatDriver through one
// function; listing it here is all that is needed to read it and to write its standard.
const std::vector<FormatDriver>& standard_table() {
    static const std::vector<FormatDriver> table = {
        // Detection order: each entry is tried in turn on the first bytes and the name.
        qrnt::driver(),             // the library's own format
        tiff_driver(),              // "II*" or "MM"
        gif_driver(),               // "GIF87a", "GIF89a"
        bmp_driver(),               // "BM"
        qrnt::text_header_driver(), // "Raster!"
        jfif_driver(),              // "JFIF" at offset 6
        {.name = "EPS preview",     // the DOS header of encapsulated PostScript with a TIFF preview
         .detect = eps_preview_detect,
         .open_read = [](CFILE& h, std::string_view name,
                         bool modify) { return cfl_open_eps_preview(h, name, modify, cfl_open_tif); }},
        catalogue::driver(),   // "SUPERT!"
        mrg::driver(),         // by the name's ending
        pnm_driver(),          // 'P' and a digit 1 to 6
        sun_driver(),          // the rasterfile magic in either byte order
        arc_driver(),          // an interchange file whose first data field names an image
        hrf_driver(),          // "CADC/KR RST"
        pcx_driver(),          // manufacturer 10 with a known version and depth
        font_raster::driver(), // "FONT"
        ico_driver(),          // icon directory of type 1 with a known first image size
        cals_driver(),         // "srcdocid:" or "specversion:"
        nitf_driver(),         // "NITF", two digits, '.', two digits
        xbm_driver(),          // "#define" lines giving a width and a height
        usgs_driver(),         // printable header records; needs the name for its band files
        rle::driver(),         // run-length raster
        targa_driver(),        // no signature: last
        ps_driver(),           // written only: never detected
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

CFILE* cfl_open_w_staged(const std::string& name) {
    install_standard_drivers();
    return cfl_open_new_staged(name);
}

CFILE* cfl_open_wr(const std::string& name) {
    install_standard_drivers();
    return cfl_open_new(name, true);
}

} // namespace cfl
