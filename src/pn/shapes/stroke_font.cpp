/*
 * Draws and measures text with a built-in vector font. Each glyph is a short string of numbers, an
 * advance followed by pen codes, which is parsed once into byte lists on first use. Measuring adds
 * up the advances; stroking also walks the pen codes, moving a position over the grid and
 * collecting points while the pen is down. Both take the advance from the same list, so the
 * measured width agrees with the drawn text when x_dir has unit length.
 */
#include "pn/shapes/stroke_font.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace {

/// Pen codes of a glyph's code list.
namespace pen {
// Codes 0 to 2 control the pen and the rest index the step table, so a new step has to be added at
// the end and last_step raised with it.
constexpr int end = 0;
constexpr int up = 1;
constexpr int down = 2;
constexpr int first_step = 3;
constexpr int last_step = 43;
} // namespace pen

// One move in grid units, used both for pen steps and for a glyph's advance.
struct grid_step {
    int dx, dy;
};

// Pen moves in grid units (eighths of the character cell), by step code 3 to 43.
constexpr std::array<grid_step, pen::last_step + 1> steps = {{
    {0, 0},   {0, 0},   {0, 0},                                             // control codes
    {0, 1},   {0, 2},   {0, 3},  {0, 4},  {0, 6},  {0, 7},  {0, 8},         // 3..9
    {0, -1},  {0, -2},  {0, -3}, {0, -4}, {0, -6}, {0, -8},                 // 10..15
    {1, 0},   {2, 0},   {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0}, {8, 0}, // 16..23
    {-1, 0},  {-2, 0},  {-3, 0}, {-4, 0}, {-5, 0}, {-6, 0},                 // 24..29
    {1, 1},   {2, 2},   {3, 3},  {4, 4},                                    // 30..33
    {1, -1},  {2, -2},  {3, -3}, {4, -4},                                   // 34..37
    {-1, 1},  {-2, 2},                                                      // 38, 39
    {-1, -1}, {-2, -2},                                                     // 40, 41
    {3, 4},   {3, -4},                                                      // 42, 43
}};

/// The advance code of the blank glyph, shared by codes 0 to 32 and 127.
constexpr int blank_advance = 20;

// One glyph as text. The first number is itself a step code: 22 stands for a move of 7 units, not
// for 22 units.
struct glyph_source {
    int code;
    const char* codes; // advance code, then the stroke codes
};

// Glyphs of codes 33 to 126: the advance code, then pen codes (the closing 0 is implied).
constexpr glyph_source glyph_sources[] = {
    {33, "17 16 2 3 1 3 2 7"},
    {34, "19 16 9 2 12 1 17 2 5"},
    {35, "23 18 2 9 1 17 2 15 1 5 17 2 29 1 4 2 21"},
    {36, "21 18 2 9 1 35 2 38 25 40 10 34 17 34 10 40 25 38"},
    {37, "23 16 2 42 42 1 27 2 24 40 10 34 16 30 3 38 1 36 11 2 24 40 10 34 16 30 3 38"},
    {38, "23 22 4 2 41 26 38 33 3 38 24 40 10 43 35"},
    {39, "20 6 30 2 32"},
    {40, "19 18 2 39 6 31"},
    {41, "19 16 2 31 6 39"},
    {42, "22 17 2 42 1 11 16 2 28 1 4 16 2 43"},
    {43, "21 6 16 2 19 1 39 2 13"},
    {44, "18 11 2 31 3 24 10 16"},
    {45, "21 6 16 2 19"},
    {46, "18 16 2 16 3 24 10"},
    {47, "23 16 2 42 42"},
    {48, "23 16 2 42 42 1 11 2 39 25 41 13 35 17 31 6"},
    {49, "21 16 2 19 1 25 2 9 41"},
    {50, "22 21 2 28 33 30 4 38 26 40"},
    {51, "22 30 2 34 18 30 4 38 26 1 18 2 30 4 38 26 40"},
    {52, "22 20 2 9 1 13 34 2 28 42"},
    {53, "22 30 2 34 18 30 5 38 26 40 6 20"},
    {54, "22 8 21 2 38 26 40 14 34 18 30 5 38 26 40"},
    {55, "23 16 2 42 42 29"},
    {56, "22 6 17 2 40 11 34 18 30 4 38 26 38 4 30 18 34 11 40"},
    {57, "22 30 2 34 18 30 7 38 26 40 11 34 18 30"},
    {58, "18 30 2 16 3 24 10 1 5 2 16 3 24 10"},
    {59, "18 11 2 31 24 3 16 10 1 5 2 24 3 16 10"},
    {60, "20 6 16 2 42 1 13 26 2 43"},
    {61, "21 5 16 2 19 1 4 2 27"},
    {62, "20 16 2 42 1 6 26 2 43"},
    {63, "22 18 2 3 1 3 2 32 4 38 26 40"},
    {64, "23 20 2 25 39 6 31 17 35 12 40 38 4 38 24 40 11 34 16 30"},
    {65, "22 16 2 7 31 16 35 14 1 5 2 28"},
    {66, "22 16 2 9 18 34 11 40 1 26 2 19 34 11 40 27"},
    {67, "22 21 3 2 40 25 39 6 31 17 34"},
    {68, "22 16 2 9 18 35 13 41 26"},
    {69, "22 21 2 28 9 20 1 13 28 2 18"},
    {70, "22 16 2 9 20 1 13 28 2 18"},
    {71, "22 33 2 17 12 40 25 39 6 31 17 34"},
    {72, "22 16 2 9 1 13 2 20 1 6 2 15"},
    {73, "19 16 2 17 1 24 2 9 1 24 2 17"},
    {74, "22 4 16 2 10 34 18 30 8"},
    {75, "22 16 2 9 1 13 10 2 30 33 1 13 27 2 37"},
    {76, "22 21 2 28 9"},
    {77, "23 16 2 9 43 42 15"},
    {78, "23 16 2 9 43 43 9"},
    {79, "23 18 2 39 6 31 17 35 13 41 25"},
    {80, "22 16 2 9 19 34 11 40 27"},
    {81, "23 18 2 39 6 31 17 35 13 41 25 1 31 2 35"},
    {82, "22 16 2 9 19 34 11 40 27 1 17 2 43"},
    {83, "22 30 2 34 18 30 4 38 26 38 4 30 18 34"},
    {84, "23 19 2 9 1 26 2 21"},
    {85, "22 30 2 8 1 15 3 2 34 18 30 8"},
    {86, "23 9 16 2 13 43 42 6"},
    {87, "23 9 16 2 15 42 43 9"},
    {88, "23 16 2 42 42 1 29 2 43 43"},
    {89, "23 19 2 6 42 1 29 2 43"},
    {90, "23 22 2 29 42 42 29"},
    {91, "19 18 2 25 9 17"},
    {92, "23 9 16 2 43 43"},
    {93, "19 16 2 17 9 25"},
    {94, "23 6 16 2 42 43"},
    {95, "22 10 2 22"},
    {96, "20 9 16 2 36"},
    {97, "20 17 2 38 30 16 34 40 24 1 17 2 5 38 24 40"},
    {98, "21 30 4 2 30 17 34 11 40 25 38 1 10 2 9"},
    {99, "21 20 3 2 40 25 38 4 30 17 34"},
    {100, "21 20 3 2 40 25 38 4 30 17 34 1 12 2 9"},
    {101, "21 19 2 25 38 4 30 17 34 10 27"},
    {102, "21 17 2 8 30 16 34 1 12 27 2 17"},
    {103, "21 20 3 2 40 25 38 4 30 17 34 14 40 25 38"},
    {104, "21 20 2 5 38 25 40 1 12 2 9"},
    {105, "17 16 2 6 1 3 2 3"},
    {106, "20 12 16 2 34 16 30 8 1 3 2 3"},
    {107, "21 16 4 2 33 1 12 26 2 36 1 27 2 9"},
    {108, "17 16 2 9"},
    {109, "21 16 2 6 35 31 13"},
    {110, "21 16 2 6 35 35 6"},
    {111, "21 30 2 4 30 17 34 11 40 25 38"},
    {112, "21 13 16 2 9 18 34 11 40 26"},
    {113, "21 20 13 2 9 26 40 11 34 18"},
    {114, "21 16 2 6 1 10 2 30 17 34"},
    {115, "21 30 2 34 17 30 38 25 38 30 17 34"},
    {116, "20 19 3 2 40 38 5 4 1 11 24 2 17"},
    {117, "21 6 16 2 12 34 17 30 5"},
    {118, "21 6 16 2 11 35 31 4"},
    {119, "21 6 16 2 13 31 35 6"},
    {120, "21 16 2 33 1 27 2 37"},
    {121, "21 6 16 2 12 34 17 30 1 13 27 2 34 17 30 8"},
    {122, "21 20 2 27 33 27"},
    {123, "19 18 2 38 4 38 30 4 30"},
    {124, "17 16 2 9"},
    {125, "19 16 2 30 4 30 38 4 38"},
    {126, "23 6 16 2 30 16 35 16 30"},
};

/// Code lists by character (top bit cleared), each ending in pen::end; every code is 0 to 43.
struct font_tables {
    std::array<std::vector<std::uint8_t>, 128> glyphs;
    font_tables() {
        // Every character gets the blank first, so a code without a source still has an advance
        // and an end. Lookups can then take the front of any list without testing for an empty
        // one.
        for (auto& g : glyphs)
            g = {blank_advance, pen::end};
        for (const auto& src : glyph_sources) {
            std::vector<std::uint8_t> list;
            std::string_view text = src.codes;
            while (!text.empty()) {
                // std::from_chars does not skip leading blanks, so they are removed here.
                while (!text.empty() && text.front() == ' ')
                    text.remove_prefix(1);
                int value = 0;
                auto [next, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                // Also ends the loop when nothing but blanks was left. Going on after a failed
                // parse would never shorten the text.
                if (ec != std::errc()) break;
                list.push_back(std::uint8_t(value));
                text.remove_prefix(std::size_t(next - text.data()));
            }
            list.push_back(pen::end);
            // The source code is used as an index unchecked and has to stay below 128.
            glyphs[std::size_t(src.code)] = std::move(list);
        }
    }
};

const font_tables& font() {
    // Built on the first call, so the tables are ready even when text is measured during the
    // start-up of another unit.
    static const font_tables tables;
    return tables;
}

const std::vector<std::uint8_t>& glyph_of(char c) {
    // The mask keeps the index within the 128 lists: byte 0xC1 reads the glyph of 0x41, the letter
    // A.
    return font().glyphs[static_cast<unsigned char>(c) & 0x7f];
}

bool is_step(int code) {
    return code >= pen::first_step && code <= pen::last_step;
}

} // namespace

double stroke_text_width(std::string_view text, double char_width) {
    // Summed as whole units and scaled once, so long texts gather no rounding error. "Hi" has
    // advances of 7 and 2 units, which at a char_width of 16 makes 9 * 16 / 8 = 18.
    long units = 0;
    for (char c : text) {
        const int advance = glyph_of(c).front();
        if (is_step(advance)) units += steps[std::size_t(advance)].dx;
    }
    return double(units) * char_width / 8.0;
}

// Neither direction is normalised, so their lengths scale the text along with the cell size. For
// the letter T the pen goes up to (4, 0), draws to (4, 8), lifts, moves to (1, 8) and draws to (7,
// 8). The sink receives two strokes of two points each, and the next character starts at (8, 0).
void stroke_text_lines(const base::Vec3& origin, const base::Vec3& x_dir, const base::Vec3& y_dir,
                       double char_width, double char_height, std::string_view text,
                       const stroke_sink& sink) {
    const base::Vec3 x_unit = x_dir * (char_width / 8.0);
    const base::Vec3 y_unit = y_dir * (char_height / 8.0);
    // The step vectors are worked out once for the whole text; after that each pen move is a
    // single addition.
    std::array<base::Vec3, pen::last_step + 1> offset{};
    for (int k = pen::first_step; k <= pen::last_step; ++k)
        offset[std::size_t(k)] =
            x_unit * double(steps[std::size_t(k)].dx) + y_unit * double(steps[std::size_t(k)].dy);

    std::array<base::Vec3f, stroke_font_max_points> stroke{};
    int points = 0;
    // Hands over the collected points and empties the buffer. With no points the sink is not
    // called, so a pen lift after a lift or a blank glyph produces no empty stroke.
    auto flush = [&] {
        if (points > 0) sink(std::span<const base::Vec3f>(stroke.data(), std::size_t(points)));
        points = 0;
    };
    auto add = [&](const base::Vec3& p) {
        if (points == stroke_font_max_points) {
            // Keep the line continuous across the cut.
            base::Vec3f last = stroke[std::size_t(points - 1)];
            flush();
            stroke[0] = last;
            points = 1;
        }
        // Points are rounded to single precision here while the position stays in double, so the
        // rounding does not build up along the text.
        stroke[std::size_t(points++)] = {float(p.x), float(p.y), float(p.z)};
    };

    base::Vec3 position = origin;
    for (char c : text) {
        const auto& list = glyph_of(c);
        const int advance = list.front();
        // Taken before the strokes move the position, because a glyph may leave its pen anywhere
        // in the cell.
        base::Vec3 next = is_step(advance) ? position + offset[std::size_t(advance)] : position;
        bool down = false;
        // Entry 0 is the advance, so the pen codes begin at 1.
        for (std::size_t i = 1; i < list.size() && list[i] != pen::end; ++i) {
            const int code = list[i];
            if (code == pen::up) {
                flush();
                down = false;
            } else if (code == pen::down) {
                // The place where the pen comes down is the stroke's first point; the steps after
                // it add just their end points.
                add(position);
                down = true;
            } else if (is_step(code)) {
                // The position moves with the pen up as well, which is how a glyph gets from one
                // stroke to the next.
                position += offset[std::size_t(code)];
                if (down) add(position);
            }
        }
        // The code lists end without a pen lift, so the last stroke is still in the buffer.
        flush();
        position = next;
    }
}
