/*
 * Turns a design-system colour table into palette materials and works out the names they are
 * stored under. The import reads the table in one go, takes each display intensity back to a
 * linear level through an inverted lookup table, and puts one material per complete record into
 * the palette as it goes. The inverted table is built from the forward one on first use and shared
 * by every later call. The caller works out the palette path first and passes it in, because the
 * import does not derive it from the table's name.
 */
#include "pn/materials/colour_table.hpp"

#include <stdexcept>

#include "base/format.hpp"
#include "base/positioned_file.hpp"
#include "pn/materials/mat_database.hpp"

namespace {

/// The design system's display intensity of each linear level.
constexpr std::array<std::uint8_t, 256> display_of_linear = {
    0,   11,  22,  32,  40,  45,  50,  54,  58,  61,  64,  66,  69,  71,  74,  76,  79,  81,  83,  85,
    87,  89,  90,  92,  93,  95,  97,  99,  101, 103, 104, 106, 107, 109, 110, 112, 113, 115, 116, 117,
    118, 120, 121, 122, 123, 124, 125, 126, 127, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139,
    140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 156, 157, 157,
    158, 159, 160, 161, 162, 163, 164, 164, 165, 166, 167, 167, 168, 169, 170, 170, 171, 172, 173, 173,
    174, 175, 176, 176, 177, 177, 178, 179, 179, 180, 181, 181, 182, 182, 183, 184, 184, 185, 186, 186,
    187, 187, 188, 189, 189, 190, 191, 191, 192, 192, 193, 194, 194, 195, 196, 196, 197, 197, 198, 198,
    199, 199, 200, 200, 201, 201, 202, 203, 203, 204, 205, 205, 206, 206, 207, 207, 208, 208, 209, 209,
    210, 210, 211, 212, 212, 213, 214, 214, 215, 215, 216, 216, 217, 217, 218, 218, 219, 219, 220, 220,
    221, 221, 222, 222, 223, 223, 224, 224, 225, 225, 226, 226, 227, 227, 228, 228, 229, 229, 230, 230,
    231, 231, 232, 232, 232, 233, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239,
    239, 240, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 246, 247, 247, 247,
    248, 248, 249, 249, 249, 250, 250, 250, 251, 251, 252, 253, 253, 254, 255, 255,
};

// Inverts display_of_linear. Where several linear levels share a display intensity the highest one
// wins, because later turns of the loop overwrite earlier ones.
std::array<std::uint8_t, 256> build_linear_map() {
    std::array<std::uint8_t, 256> map{};
    // 255 marks an intensity no linear level produces. The mark is unambiguous for 1 .. 254, since
    // the last entry of the forward table puts the real level 255 at intensity 255.
    map.fill(255);
    for (int i = 0; i < 256; ++i)
        map[display_of_linear[std::size_t(i)]] = std::uint8_t(i);
    map[0] = 0;
    // Runs downwards so that a gap takes the level of the next higher intensity, already filled by
    // then. The forward table steps from 0 to 11, so intensities 10 down to 1 all become level 1.
    for (int v = 254; v >= 1; --v)
        if (map[std::size_t(v)] == 255) map[std::size_t(v)] = map[std::size_t(v) + 1];
    return map;
}

} // namespace

// The mask keeps the index inside the table for any int: 256 is looked up as 0 and -1 as 255.
int mat_vlt_intensity(int display_intensity) {
    static const std::array<std::uint8_t, 256> map = build_linear_map();
    return map[std::size_t(display_intensity & 0xff)];
}

// The directory is joined as it stands and must end in a slash. "walls.tbl" gives "walls.pal"; a
// twelve-letter name without a dot fourth from its end keeps its first 10 letters.
std::string mat_vlt_palette_path(const std::string& directory, const std::string& table_name) {
    std::string name = table_name;
    constexpr std::size_t cut_without_extension = 10;
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        name.resize(name.size() - 4);
    else if (name.size() > cut_without_extension - 1)
        name.resize(cut_without_extension);
    return directory + name + ".pal";
}

std::string mat_vlt_material_name(int colour_index) {
    return base::format("ZEPS_COLOR_%d", colour_index);
}

// An empty table is no failure: it gives a result with count 0. Only a runtime_error from opening
// or reading gives nullopt, and then the palette has not been touched.
std::optional<mat_vlt_import> mat_vlt_read_table(const std::string& table_path,
                                                 const std::string& palette_path,
                                                 const mat_values& template_values) {
    constexpr std::size_t record_size = 3;
    std::array<std::uint8_t, record_size * mat_vlt_records_max> records{};
    std::size_t got = 0;
    try {
        got = base::PositionedFile(table_path).read_at(0, records);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    mat_vlt_import result;
    mat_values v = template_values;
    v.set(mat_flag::color_not_given, false);
    // Bytes left over after the last full record are dropped: 7 bytes give two records. The buffer
    // holds 256 records, so the count cannot run past the colours array.
    for (std::size_t at = 0; at + record_size <= got; at += record_size) {
        const std::uint8_t* rgb = records.data() + at;
        const float red = float(mat_vlt_intensity(rgb[0])) / 255.0f;
        const float green = float(mat_vlt_intensity(rgb[1])) / 255.0f;
        const float blue = float(mat_vlt_intensity(rgb[2])) / 255.0f;
        result.colours[std::size_t(result.count)] = std::uint32_t(red * 255.0f) << 16 |
                                                    std::uint32_t(green * 255.0f) << 8 |
                                                    std::uint32_t(blue * 255.0f);
        // The same copy serves every record; only its colour changes between one mat_put and the
        // next.
        v.color = {red, green, blue};
        mat_put(palette_path, mat_vlt_material_name(result.count), v);
        ++result.count;
    }
    return result;
}
