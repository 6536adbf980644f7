// The sample plant's materials: a palette, a concrete pattern image, a colour table to make materials
// from, and the material files that assign them to the disciplines' levels and colours.
#pragma once

#include <string>

namespace sample {

/// Level and colour index of one assignment.
struct material_cell {
    int level;
    int colour;
};

/// Writes "plant.pal", "concrete.ppm", the colour table "plant.tbl" and one material file per design file
/// named in the table of sample_material_files into dir (ending in '/'). The palette and the pattern are
/// named by their absolute paths, so the viewer finds them from any current directory. False when a file
/// cannot be written.
bool write_sample_materials(const std::string& dir, int level_concrete, int colour_concrete, int level_steel,
                            int colour_steel, int level_tanks, int colour_tank, int level_process,
                            int colour_process);

} // namespace sample
