/*
 * Converts 8-bit RGB components to pixel values for three kinds of screen: 16 colours with a 4 x 4
 * dither, a 6 x 6 x 6 palette cube, and direct colour. RGB_init picks the kind from the number of
 * planes, fills the tables in one shared RgbTables and records the depth. RGB_pixel,
 * RGB_pixel_dither and RGB_of_pixel then switch on that depth. The cube and direct tables have
 * RGB_gamma worked into them, so a new gamma reaches their pixels only when RGB_init runs again.
 */
#include "winsys/rgb.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "base/colour_word.hpp"
#include "winsys/colours.hpp"
#include "winsys/pen.hpp"
#include "winsys/streams.hpp"

namespace winsys {

double RGB_gamma = default_rgb_gamma;

namespace {

/// 16-bit components of the base colours of the 16-colour path (palette entries 16 to 31).
constexpr std::uint16_t base_colours[16][3] = {
    {0, 0, 0},
    {0x8000, 0, 0},
    {0, 0x8000, 0},
    {0x8000, 0x8000, 0},
    {0, 0, 0x8000},
    {0x8000, 0, 0x8000},
    {0, 0x8000, 0x8000},
    {0xC000, 0xC000, 0xC000},
    {0x8000, 0x8000, 0x8000},
    {0xFFFF, 0, 0},
    {0, 0xFFFF, 0},
    {0xFFFF, 0xFFFF, 0},
    {0, 0, 0xFFFF},
    {0xFFFF, 0, 0xFFFF},
    {0, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFFFF, 0xFFFF},
};

/// Rows of four base colours whose mixtures the 16-colour dither uses, as stored.
constexpr std::uint8_t stored_quadruples[27][4] = {
    {1, 0, 2, 6},    {1, 0, 5, 6},    {0, 5, 4, 6},    {1, 3, 2, 6},    {1, 3, 5, 6},    {3, 5, 8, 6},
    {5, 1, 3, 11},   {5, 1, 13, 11},  {1, 13, 9, 11},  {5, 8, 3, 7},    {5, 3, 11, 7},   {5, 13, 11, 7},
    {13, 15, 11, 7}, {5, 4, 6, 14},   {5, 4, 13, 14},  {4, 13, 12, 14}, {5, 8, 6, 7},    {5, 6, 14, 7},
    {5, 13, 14, 7},  {13, 15, 14, 7}, {3, 2, 6, 14},   {3, 2, 11, 14},  {2, 11, 10, 14}, {3, 8, 6, 7},
    {3, 6, 14, 7},   {3, 11, 14, 7},  {11, 15, 14, 7},
};

constexpr int dither_matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// The entries of dither_matrix halved and rounded down: eight thresholds, each used twice, which
// suits the eight steps lost when a byte is cut to five bits.
constexpr int dither_matrix8[4][4] = {{0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
/// Cells of a 4 x 4 block (y x 4 + x) in the order of increasing matrix entry.
constexpr int fill_order[16] = {0, 10, 2, 8, 5, 15, 7, 13, 1, 11, 3, 9, 4, 14, 6, 12};
// The number of ways to share 16 cells among four colours: 19 x 18 x 17 / 6 = 969.
constexpr int pattern_count = 969;
// One entry for each colour of five bits per component, 32 x 32 x 32.
constexpr int map_entries = 32768;
/// A dither-map entry packs its quadruple row and its pattern as row x map_pattern_pack + pattern.
constexpr int map_pattern_pack = 1024;
/// The 6 x 6 x 6 colour cube of 8-plane screens, in palette slots from cube_first_slot on.
constexpr int cube_levels = 6;
constexpr int cube_colours = cube_levels * cube_levels * cube_levels;
// The 216 colours take slots 20 to 235, so a slot fits the bytes of cube_index.
constexpr int cube_first_slot = 20;
/// One cube level in 16-bit components: 65535 / 5.
constexpr int cube_level_step = 13107;
/// Direct colour keeps five bits: a byte past this one rounds no further up.
constexpr int five_bit_top = 248;

/// A gamma-corrected byte c to its five-bit level (in steps of 8), raised by one step where its
/// remainder reaches the dither threshold.
int five_bit_level(int c, int threshold) {
    // Zero is kept apart because the arithmetic works on c - 1. For c = 13, c - 1 is 12: base 8,
    // remainder 4, so thresholds 0 to 4 give 16 and higher ones 8. The limit of 248 stops a larger
    // byte from reaching 256.
    if (c == 0) return 0;
    return ((c - 1) & ~7) + ((c - 1) % 8 >= threshold && c <= five_bit_top ? 8 : 0);
}

// A component's share in a mixture, with 10 as full. Sixteen cells of a full component sum to 160,
// the divisor build_dither_map uses.
int scale_of(std::uint16_t v) {
    return v == 0x8000 ? 2 : v == 0xC000 ? 5 : v == 0xFFFF ? 10 : 0;
}
// The same proportions as scale_of (2, 5 and 10 tenths) on a scale of 255, for comparing with
// 8-bit input in RGB_pixel.
int match_of(std::uint16_t v) {
    return v == 0x8000 ? 51 : v == 0xC000 ? 128 : v == 0xFFFF ? 255 : 0;
}
// Weights red, green and blue 3 : 6 : 1. Only the order of the results matters, and the largest,
// 655350, fits an int.
int brightness(int colour) {
    return 3 * base_colours[colour][0] + 6 * base_colours[colour][1] + base_colours[colour][2];
}

struct RgbTables {
    int depth = 0;
    int window_mode = 0;
    bool rgb_available = false;
    // 16 colours
    std::array<std::array<std::uint8_t, 4>, 27> quadruples{};
    std::array<std::uint16_t, pattern_count> mask_a{}, mask_b{};
    std::vector<std::int16_t> map;
    int fill_passes = 0;
    std::array<std::uint32_t, 16> base_rgb{};
    // 8 and 15 planes and above
    std::array<std::uint8_t, 256> gamma{};
    // Shared by two set-ups with different contents: the cube fills 16 threshold rows with levels
    // 0 to 5, direct colour fills 8 rows with bytes up to 248. A row is valid only for the kind
    // set up last.
    std::array<std::array<std::uint8_t, 256>, 16> levels{};
    std::array<std::uint8_t, 512> cube_index{};
};

RgbTables& rgb() {
    static RgbTables t;
    return t;
}

int map_index(int r5, int g5, int b5) {
    return r5 << 10 | g5 << 5 | b5;
}

// Orders each row from dark to bright, so selector 0 always means the darkest colour. The first
// row, 1 0 2 6, becomes 0 1 2 6. It must run before build_dither_map, whose patterns refer to
// these positions.
void sort_quadruples(RgbTables& t) {
    for (int q = 0; q < 27; ++q) {
        auto& row = t.quadruples[q];
        for (int j = 0; j < 4; ++j)
            row[j] = stored_quadruples[q][j];
        for (int j = 0; j < 3; ++j)
            for (int k = j + 1; k < 4; ++k)
                if (brightness(row[k]) < brightness(row[j])) std::swap(row[j], row[k]);
    }
}

// Tries each split of 16 cells over each row of four colours and files the result under the
// five-bit colour it averages to. Where several mixtures land on the same colour, the last one
// written stays.
void build_dither_map(RgbTables& t) {
    t.map.assign(map_entries, -1);
    int p = 0;
    for (int w0 = 0; w0 <= 16; ++w0)
        for (int w1 = 0; w1 <= 16 - w0; ++w1)
            for (int w2 = 0; w2 <= 16 - w0 - w1; ++w2, ++p) {
                int w3 = 16 - w0 - w1 - w2;
                const int weights[4] = {w0, w1, w2, w3};
                std::uint16_t a = 0, b = 0;
                for (int i = 0; i < 16; ++i) {
                    // Cells are handed out in fill order, darkest colour first. Weights 8, 8, 0, 0
                    // give the first eight cells selector 0 and the rest selector 1.
                    int sel = i < w0 ? 0 : i < w0 + w1 ? 1 : i < w0 + w1 + w2 ? 2 : 3;
                    // Each cell's two-bit selector is split over two masks, low bit in b and high
                    // bit in a; dither16_colour joins them again.
                    if (sel & 1) b |= std::uint16_t(1u << fill_order[i]);
                    if (sel & 2) a |= std::uint16_t(1u << fill_order[i]);
                }
                t.mask_a[p] = a;
                t.mask_b[p] = b;
                for (int q = 0; q < 27; ++q) {
                    int c5[3];
                    for (int comp = 0; comp < 3; ++comp) {
                        int sum = 0;
                        for (int j = 0; j < 4; ++j)
                            sum += weights[j] * scale_of(base_colours[t.quadruples[q][j]][comp]);
                        // Rounds 31 x sum / 160 to the nearest level: a sum of 80 gives 16 and 160
                        // gives 31.
                        c5[comp] = (31 * sum + 80) / 160;
                    }
                    t.map[map_index(c5[0], c5[1], c5[2])] =
                        static_cast<std::int16_t>(q * map_pattern_pack + p);
                }
            }
    t.fill_passes = 0;
    bool holes = true;
    // Fills colours no mixture reached from a neighbour one step lower. The scan runs downwards,
    // so that neighbour has not yet been visited in this pass and values spread one step a pass.
    // Black always has a mixture, so the spreading has a start and the loop ends.
    while (holes) {
        holes = false;
        ++t.fill_passes;
        for (int r = 31; r >= 0; --r)
            for (int g = 31; g >= 0; --g)
                for (int b = 31; b >= 0; --b) {
                    std::int16_t& e = t.map[map_index(r, g, b)];
                    if (e != -1) continue;
                    std::int16_t v = -1;
                    if (r > 0 && r >= g && r >= b)
                        v = t.map[map_index(r - 1, g, b)];
                    else if (g > 0 && g >= r && g >= b)
                        v = t.map[map_index(r, g - 1, b)];
                    else if (b > 0 && b >= r && b >= g)
                        v = t.map[map_index(r, g, b - 1)];
                    // If the neighbour along the largest component is still empty, the other
                    // directions are tried.
                    if (r > 0 && v <= 0) v = t.map[map_index(r - 1, g, b)];
                    if (g > 0 && v <= 0) v = t.map[map_index(r, g - 1, b)];
                    if (b > 0 && v <= 0) v = t.map[map_index(r, g, b - 1)];
                    e = v;
                    if (e == -1) holes = true;
                }
    }
}

bool setup_sixteen(RgbTables& t) {
    sort_quadruples(t);
    build_dither_map(t);
    // Replaces whatever gamma was set before, so Gamma_byte and Gamma_inverse_byte use this value
    // from now on.
    RGB_gamma = sixteen_colour_gamma;
    // Entries 16 to 31 as a 16-colour display shows them.
    for (int i = 0; i < 16; ++i)
        t.base_rgb[i] = screen_planes() == 4 ? palette_rgb(16 + i) : standard_colours[i];
    return true;
}

void setup_cube(RgbTables& t) {
    std::array<int, 256> n{};
    // Gamma-corrected input on a scale of 0 to 80, which is five cube steps of 16 units.
    for (int v = 0; v < 256; ++v)
        n[v] = static_cast<int>(std::lround(80.0 * std::pow(v / 255.0, 1.0 / RGB_gamma)));
    std::vector<ColourCell> cells;
    t.cube_index.fill(0);
    for (int r = 0; r < cube_levels; ++r)
        for (int g = 0; g < cube_levels; ++g)
            for (int b = 0; b < cube_levels; ++b) {
                const int k = (r * cube_levels + g) * cube_levels + b;
                const auto slot = static_cast<std::uint16_t>(cube_first_slot + k);
                // Indexed with three bits per component, so a lookup needs only its three levels;
                // combinations with a 6 or 7 stay 0.
                t.cube_index[r * 64 + g * 8 + b] = static_cast<std::uint8_t>(slot);
                cells.push_back({slot, static_cast<std::uint16_t>(r * cube_level_step),
                                 static_cast<std::uint16_t>(g * cube_level_step),
                                 static_cast<std::uint16_t>(b * cube_level_step)});
            }
    write_palette(0, cells);
    // n = 40 gives level 2 with remainder 7, so thresholds 0 to 7 raise it to 3 and the others
    // leave 2. The top, n = 80, gives 4 with remainder 15 and always becomes 5, never more.
    for (int th = 0; th < 16; ++th)
        for (int v = 0; v < 256; ++v)
            t.levels[th][v] =
                n[v] == 0 ? 0 : static_cast<std::uint8_t>((n[v] - 1) / 16 + ((n[v] - 1) % 16 >= th ? 1 : 0));
}

bool setup_direct(RgbTables& t) {
    for (int v = 0; v < 256; ++v)
        t.gamma[v] = static_cast<std::uint8_t>(Gamma_byte(v));
    for (int th = 0; th < 8; ++th)
        for (int v = 0; v < 256; ++v)
            t.levels[th][v] = static_cast<std::uint8_t>(five_bit_level(t.gamma[v], th));
    // The mode is claimed once; a later set-up (a new gamma) finds it claimed already.
    int mode = colour_mode_rgb;
    if (!colour_mode_claimed() && Claim_colour_mode(colour_mode_rgb, mode) != 0) return false;
    t.window_mode = mode;
    t.rgb_available = true;
    return true;
}

int clamp8(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

std::uint32_t cube_slot(const std::array<std::uint8_t, 256>& row, int r, int g, int b) {
    return rgb().cube_index[row[clamp8(r)] * 64 + row[clamp8(g)] * 8 + row[clamp8(b)]];
}

std::uint32_t rgb15_value(const std::array<std::uint8_t, 256>& row, int r, int g, int b) {
    return rgb_value(row[clamp8(r)], row[clamp8(g)], row[clamp8(b)]);
}

} // namespace

int rgb_depth() {
    return rgb().depth;
}
int rgb_window_mode() {
    return rgb().window_mode;
}

int RGB_init(int, int planes) {
    RgbTables& t = rgb();
    int p = std::min(screen_planes(), planes);
    // Cleared first, so after a failed set-up the pixel functions return 0 instead of using a
    // half-built kind.
    t.depth = 0;
    if (p < 4) {
        Show_note("RGB_init: too few planes\n");
        return 0;
    }
    if (p < 8) {
        if (!setup_sixteen(t)) return 0;
        t.depth = 4;
        return 4;
    }
    if (p < 15) {
        setup_cube(t);
        t.depth = 8;
        return 8;
    }
    if (!setup_direct(t)) return 0;
    t.depth = p < 24 ? 15 : 24;
    // Both direct-colour depths return 24; rgb_depth() tells 15 from 24.
    return 24;
}

int dither16_colour(int x, int y, int r, int g, int b) {
    RgbTables& t = rgb();
    // The map is empty until a 16-colour set-up has run; callers must expect -1.
    if (t.map.empty()) return -1;
    int cell = (y & 3) * 4 + (x & 3);
    int e = t.map[map_index(clamp8(r) >> 3, clamp8(g) >> 3, clamp8(b) >> 3)];
    if (e < 0) return -1;
    // Undoes the packing. Black is stored as 3016: row 2, pattern 968, where both masks are empty
    // and each cell takes the row's darkest colour.
    int q = e / map_pattern_pack, p = e % map_pattern_pack;
    int sel = (t.mask_b[p] >> cell & 1) + 2 * (t.mask_a[p] >> cell & 1);
    return t.quadruples[q][sel];
}

int dither16_fill_passes() {
    return rgb().fill_passes;
}

std::uint32_t cube_pixel_dither(int x, int y, int r, int g, int b) {
    // Needs the cube tables to be the ones set up last, since the levels read here are used as
    // indexes into cube_index.
    return cube_slot(rgb().levels[dither_matrix[y & 3][x & 3]], r, g, b);
}

std::uint32_t rgb15_pixel_dither(int x, int y, int r, int g, int b) {
    return rgb15_value(rgb().levels[dither_matrix8[y & 3][x & 3]], r, g, b);
}

int dither5_raw(int x, int y, int v) {
    // Leaves gamma out, unlike rgb15_pixel_dither, whose table has it applied.
    return five_bit_level(clamp8(v), dither_matrix8[y & 3][x & 3]);
}

std::uint32_t RGB_pixel(int r, int g, int b) {
    RgbTables& t = rgb();
    switch (t.depth) {
    case 4: {
        int best = 0, best_d = 1 << 30;
        for (int i = 0; i < 16; ++i) {
            int dr = clamp8(r) - match_of(base_colours[i][0]);
            int dg = clamp8(g) - match_of(base_colours[i][1]);
            int db = clamp8(b) - match_of(base_colours[i][2]);
            int d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lower number on a tie. A grey of 128 matches base
            // colour 7 exactly and returns 23.
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        return 16 + best;
    }
    case 8:
        // Row 0 has threshold 0, so without dithering a level with any remainder is rounded up.
        return cube_slot(t.levels[0], r, g, b);
    case 15:
        return rgb15_value(t.levels[0], r, g, b);
    case 24:
        return rgb_value(t.gamma[clamp8(r)], t.gamma[clamp8(g)], t.gamma[clamp8(b)]);
    default:
        return 0;
    }
}

std::uint32_t RGB_pixel_dither(int x, int y, int r, int g, int b) {
    switch (rgb().depth) {
    case 4: {
        int c = dither16_colour(x, y, r, g, b);
        // Without a map entry the result is 0; otherwise the base colour is moved to its palette
        // entry, 16 to 31.
        return c < 0 ? 0 : 16 + c;
    }
    case 8:
        return cube_pixel_dither(x, y, r, g, b);
    case 15:
        return rgb15_pixel_dither(x, y, r, g, b);
    case 24:
        // All eight bits are kept at this depth, so there is nothing to dither and the position is
        // ignored.
        return RGB_pixel(r, g, b);
    default:
        return 0;
    }
}

void RGB_of_pixel(std::uint32_t pixel, int& r, int& g, int& b) {
    RgbTables& t = rgb();
    switch (t.depth) {
    case 4: {
        const base::Rgb8 c = base::unpack_rgb(pixel >= 16 && pixel < 32 ? t.base_rgb[pixel - 16] : 0);
        r = c.red, g = c.green, b = c.blue;
        return;
    }
    case 8: {
        int k = static_cast<int>(pixel) - cube_first_slot;
        // A slot outside the cube is read as the cube's first colour, black.
        if (k < 0 || k >= cube_colours) k = 0;
        // Slot 200 is k = 180: red level 5, and 5 x 13107 >> 8 gives 255. The gamma applied when
        // the pixel was chosen is not undone.
        r = (k / (cube_levels * cube_levels)) * cube_level_step >> 8;
        g = (k / cube_levels % cube_levels) * cube_level_step >> 8;
        b = (k % cube_levels) * cube_level_step >> 8;
        return;
    }
    case 15: {
        constexpr int five_bits = 0xF8; // the top five bits of each component
        const base::Rgb8 c = base::unpack_rgb(pixel);
        r = c.red & five_bits, g = c.green & five_bits, b = c.blue & five_bits;
        return;
    }
    case 24: {
        const base::Rgb8 c = base::unpack_rgb(pixel);
        r = c.red, g = c.green, b = c.blue;
        return;
    }
    default:
        return;
    }
}

/// The RGB a 16-colour pixel shows (a base colour number 0..15).
std::uint32_t sixteen_colour_rgb(int colour) {
    return rgb().base_rgb[colour & 15];
}

int Gamma_byte(int value) {
    // The exponent is the reciprocal of the one in Gamma_inverse_byte. Both keep 0 and 255 fixed,
    // but rounding to bytes means a round trip can be slightly off in between.
    return static_cast<int>(std::lround(255.0 * std::pow(clamp8(value) / 255.0, 1.0 / RGB_gamma)));
}

int Gamma_inverse_byte(int value) {
    return static_cast<int>(std::lround(255.0 * std::pow(clamp8(value) / 255.0, RGB_gamma)));
}

void Use_rgb_mode(int window) {
    // Does nothing until a direct-colour set-up has succeeded, because only that sets
    // rgb_available.
    if (rgb().rgb_available) Set_colour_mode(window, rgb().window_mode);
}

void reset_rgb() {
    if (colour_mode_claimed()) Release_colour_mode(colour_mode_rgb);
    // Empties the dither map and zeroes the depth, so RGB_init must run again before the pixel
    // functions give colours.
    rgb() = RgbTables{};
    RGB_gamma = default_rgb_gamma;
}

} // namespace winsys
