// The working units in which display-set criteria and moves show coordinates.
#pragma once

struct zeps_file;

/// The master design file's units; a file without units (nothing loaded) while none is open.
const zeps_file& dset_units();
