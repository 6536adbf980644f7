// The working units in which display-set criteria and moves show coordinates.
//
// Inside, a coordinate is design units with the global origin removed; its text is the absolute
// value in the master file's working units. Texts are confined to the 32-bit design plane both ways:
// a value beyond it reads, and is written, as the plane's edge, never wrapped to the other side.
#pragma once

#include <string>
#include <string_view>

struct zeps_file;

/// The master design file's units; a file without units (nothing loaded) while none is open.
const zeps_file& dset_units();

/// A coordinate of the axis (a coord_axis code; a distance takes no origin) as working-unit text of
/// its absolute value, truncated toward zero and bounded to the design plane; not a number gives 0.
std::string dset_coord_text(double value, int axis);
/// Working-unit text of an absolute value read as a coordinate of the axis, the global origin
/// removed; text beyond the design plane reads as its edge, text without a number as 0.
double dset_coord_from_text(std::string_view text, int axis);
