// The PNM driver's private record and the routines its files share.
#pragma once

#include <optional>
#include <string_view>

#include "CFL/COMMON/driver_common.hpp"

namespace cfl::pnm {

inline constexpr std::string_view unit_open = "CFL/PNM/pnmopen";
inline constexpr std::string_view unit_pos = "CFL/PNM/pnmpos";
inline constexpr std::string_view unit_misc = "CFL/PNM/pnmmisc";
inline constexpr std::string_view unit_info = "CFL/PNM/pnminfo";
inline constexpr std::string_view unit_put = "CFL/PNM/pnmputli";
inline constexpr std::string_view unit_get = "CFL/PNM/pnmgetli";

inline constexpr int largest_maxval = 65535;
/// Header field 501's value for the ASCII forms.
inline constexpr int ascii_compression = 7;
/// Header field 660: ASCII form.
inline constexpr int field_ascii = 660;
/// The largest sample value (maxval) of a file being written.
inline constexpr int field_maxval = 23;

struct pnm_specs : DriverSpecs {
    int digit = 0; ///< 1 to 6; 0 none
    int maxval = 255;
    std::optional<BufferedReader> reader;
    std::vector<std::uint8_t> scratch;
};

pnm_specs& specs(CFILE& h);
inline bool is_ascii(int digit) {
    return digit >= 1 && digit <= 3;
}
inline bool is_bilevel_form(int digit) {
    return digit == 1 || digit == 4;
}
inline bool is_colour_form(int digit) {
    return digit == 3 || digit == 6;
}
/// Sets bands and bits of the handle from its form.
void set_bands(CFILE& h, int digit);

int pnm_get_line(CFILE& h, int band_count, Bands bands);
int pnm_put_line(CFILE& h, int band_count, Bands bands);
int pnm_getrleline(CFILE& h, int band_count, std::uint16_t* runs);
int pnm_seek(CFILE& h, int line);

} // namespace cfl::pnm
