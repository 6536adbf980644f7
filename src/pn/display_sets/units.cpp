/*
 * Converts coordinates between their internal form, with the global origin removed, and absolute
 * text in the master file's working units.
 */
#include "pn/display_sets/units.hpp"

#include <cstdint>

#include "pn/model/file_table.hpp"
#include "pn/views/coord_text.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_units.hpp"

const zeps_file& dset_units() {
    static const zeps_file none;
    const file_entry* master = file_table_entry(0);
    return master && master->context ? *master->context : none;
}

std::string dset_coord_text(double value, int axis) {
    return zeps_format_distance(dset_units(), wzeps_coordinate(value + double(coord_origin_of(axis))));
}

double dset_coord_from_text(std::string_view text, int axis) {
    std::int32_t absolute = 0;
    zeps_parse_distance(dset_units(), text, absolute);
    // Subtracting as doubles keeps results outside the 32-bit range: 2,000,000,000 less an origin
    // of -2,000,000,000 gives 4,000,000,000.
    return double(absolute) - double(coord_origin_of(axis));
}
