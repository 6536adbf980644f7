#include "pn/display_sets/units.hpp"

#include <cstdint>

#include "pn/model/file_table.hpp"
#include "pn/views/coord_text.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_units.hpp"

namespace {

double origin_of(int axis) {
    const zeps_origin_t o = zeps_origin();
    switch (axis) {
    case coord_axis::north:
        return o.y;
    case coord_axis::east:
        return o.x;
    case coord_axis::elevation:
        return o.z;
    default:
        return 0;
    }
}

} // namespace

const zeps_file& dset_units() {
    static const zeps_file none;
    const file_entry* master = file_table_entry(0);
    return master && master->context ? *master->context : none;
}

std::string dset_coord_text(double value, int axis) {
    return zeps_format_distance(dset_units(), wzeps_coordinate(value + origin_of(axis)));
}

double dset_coord_from_text(std::string_view text, int axis) {
    std::int32_t absolute = 0;
    zeps_parse_distance(dset_units(), text, absolute);
    return double(absolute) - origin_of(axis);
}
