// The sample plant's view file: named views and a keyframe tour of one unit in main-view groups,
// and areas of the plan, for plant.dgn.
#pragma once

#include <string>

namespace sample {

/// The text of plant.pvf. Coordinates are absolute design units of 10000 to the metre, written in
/// the plant's working units (metres and millimetres).
std::string plant_view_file();

} // namespace sample
