// The sample plant's display-set file: a few sets by discipline, one drawn as wire and one coloured,
// for plant.dgn. It carries no association, so the viewer evaluates the sets when it loads.
#pragma once

#include <string>

namespace sample {

/// The text of plant.dst. The levels are those the plant's design files use.
std::string plant_display_set_file(int level_process, int level_utility, int level_valves,
                                   int level_structure, int level_platforms);

} // namespace sample
