#include "pn/display_sets/units.hpp"

#include "pn/model/file_table.hpp"
#include "rdzeps/zeps_file.hpp"

const zeps_file& dset_units() {
    static const zeps_file none;
    const file_entry* master = file_table_entry(0);
    return master && master->context ? *master->context : none;
}
