/*
 * Builds the look of a sample plant in memory and writes it out: a texture image, a palette that
 * refers to it, a colour table and four material files that refer to the palette. The builders
 * return complete text or bytes and touch no files; write_sample_materials fixes the paths first,
 * because the palette text embeds the image path and the material files embed the palette path.
 * The writes form one && chain, so the first failure stops the rest, and files already written are
 * not removed.
 */
#include "materials.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/format.hpp"
#include "encoder.hpp"

namespace sample {
namespace {

constexpr int pattern_edge = 64;

/// A grey speckled concrete texture: a fixed pseudo-random grain over a mid grey.
std::vector<std::uint8_t> concrete_pattern() {
    // Binary PPM header: magic, width, height and the largest sample value. Exactly 64 * 64 * 3 =
    // 12288 sample bytes have to follow it.
    const std::string head = base::format("P6\n%d %d\n255\n", pattern_edge, pattern_edge);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    std::uint32_t seed = 12345;
    for (int i = 0; i < pattern_edge * pattern_edge; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the fixed start value gives the
        // same image on every run and platform.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the value is taken from bit 16
        // upwards. The remainder 0 to 47 becomes a grain of -24 to 23; the first pixel has 54236 %
        // 48 = 44, so its grain is 20 and its grey 170.
        const int grain = int((seed >> 16) % 48) - 24;
        // The range is 126 to 173, so neither this cast nor the blue sample, lower by 6, can wrap
        // around.
        const auto v = std::uint8_t(150 + grain);
        bytes.insert(bytes.end(), {v, v, std::uint8_t(v - 6)});
    }
    return bytes;
}

// The material names here must match, letter for letter, the names that write_sample_materials
// passes to material_file, since an assignment refers to its material by name.
std::string palette_text(const std::string& pattern_path) {
    std::string t = "RL_PL--0\r\n\r\n";
    t += "material concrete\r\n comment \"cast in place\"\r\n color 0.62 0.62 0.58\r\n diffuse 0.8\r\n"
         " specular 0.1\r\n finish 0.3\r\n pattern " +
         pattern_path +
         "\r\n pattern_scale 2 2\r\n pattern_scalemode master\r\n pattern_weight 0.70\r\nend\r\n\r\n";
    t += "material galvanised steel\r\n color 0.55 0.6 0.68\r\n diffuse 0.9\r\n specular 0.7\r\n finish "
         "0.9\r\n"
         " reflect 0.2\r\nend\r\n\r\n";
    t += "material tank white\r\n color 0.95 0.95 0.9\r\n diffuse 1\r\n specular 0.5\r\n finish "
         "0.7\r\nend\r\n\r\n";
    t += "material process green\r\n color 0.2 0.65 0.3\r\n diffuse 0.9\r\n specular 0.9\r\n finish "
         "1\r\nend\r\n\r\n";
    return t;
}

/// A colour table of eight display intensities (red, green, blue bytes per colour index) for the
/// colour-table import: black, white, the primaries and their mixes, and a mid grey.
std::vector<std::uint8_t> colour_table() {
    return {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 150, 150, 150};
}

std::string material_file(const std::string& palette_path, const char* material, material_cell cell) {
    std::string t = "RL_AS--0\r\n\r\nrendering_parameters\r\n environment off\r\n override_background off\r\n"
                    " background 0 0 0\r\n transmit_thresh 0.1\r\n reflect_thresh 0.01\r\n"
                    " transmit_bounce 4\r\n reflect_bounce 1\r\n front NULL\r\n back NULL\r\n left NULL\r\n"
                    " right NULL\r\n top NULL\r\n bottom NULL\r\nend\r\n\r\n";
    t += "palette " + palette_path + "\r\n\r\nassign\r\n";
    // The level is padded to two columns: level 3 with colour 7 gives " 3 7".
    t += base::format("%s\r\n%2d %d\r\nend\r\n", material, cell.level, cell.colour);
    return t;
}

bool write_text(const std::string& path, const std::string& text) {
    return write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

bool write_sample_materials(const std::string& dir, int level_concrete, int colour_concrete, int level_steel,
                            int colour_steel, int level_tanks, int colour_tank, int level_process,
                            int colour_process) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(dir, ec).string();
    // Without an absolute path the references fall back to dir as given, and then depend on the
    // current directory.
    if (ec) absolute = dir;
    // A dir that ends in '/' normally keeps it in the absolute form, so nothing is added then.
    if (!absolute.empty() && absolute.back() != '/') absolute += '/';
    const std::string palette = absolute + "plant.pal";
    const std::string pattern = absolute + "concrete.ppm";
    return write_file(pattern, concrete_pattern()) && write_text(palette, palette_text(pattern)) &&
           write_file(absolute + "plant.tbl", colour_table()) &&
           write_text(dir + "civil.mat",
                      material_file(palette, "concrete", {level_concrete, colour_concrete})) &&
           write_text(dir + "steel.mat",
                      material_file(palette, "galvanised steel", {level_steel, colour_steel})) &&
           write_text(dir + "equipment.mat",
                      material_file(palette, "tank white", {level_tanks, colour_tank})) &&
           write_text(dir + "piping.mat",
                      material_file(palette, "process green", {level_process, colour_process}));
}

} // namespace sample
