// Colour tables of the design system: 256 records of red, green and blue display intensities, one
// per colour index. Importing one makes a palette with a material "ZEPS_COLOR_<index>" for each
// record, whose colour is the record's linear colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pn/materials/mat_record.hpp"

inline constexpr int mat_vlt_records_max = 256;

/// The linear level 0..255 of a display intensity of the design system.
int mat_vlt_intensity(int display_intensity);

/// The palette a colour table becomes: the table's name without its three-letter extension (or cut
/// to 10 characters when it has none and is longer than 9), then ".pal", in `directory`.
std::string mat_vlt_palette_path(const std::string& directory, const std::string& table_name);

/// The name of the material made for a colour index.
std::string mat_vlt_material_name(int colour_index);

/// What an import made: the colour words 0xRRGGBB of the records read (the rest 0) and their count.
struct mat_vlt_import {
    std::array<std::uint32_t, 256> colours{};
    int count = 0;
};

/// Reads the table's bytes and stores one material per record into the palette (loaded first, so
/// its other materials stay), each a copy of `template_values` with the record's colour. The colour
/// "not given" switch is cleared on each, so that the palette keeps the colours. nullopt when the
/// table cannot be read.
std::optional<mat_vlt_import> mat_vlt_read_table(const std::string& table_path,
                                                 const std::string& palette_path,
                                                 const mat_values& template_values);
