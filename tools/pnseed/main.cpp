// Writes the seed design file: the element list every generated master starts from.
//
// The seed is 5120 bytes: a design-file header with one displayed plan view and metric working
// units (metres of 1000 millimetres of 1000 design units), a type 8 element, an empty level
// symbology, a second type 9 element, a deleted shape and a type 66 element, then the end-of-design
// word and zero padding. A generated master replaces the header with that of a project file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/dfloat.hpp"

namespace {

constexpr std::size_t seed_bytes = 5120;
constexpr std::uint16_t design_header_word = 0x09C8; // type 9, level 8, complex bit
constexpr std::uint16_t end_of_design = 0xFFFF;
constexpr std::size_t view_record_offset = 46;
constexpr std::size_t units_offset = 1112;
constexpr std::uint16_t view_displayed = 0x0080;
constexpr std::int32_t sub_units_per_master = 1000;
constexpr std::int32_t units_per_sub_unit = 1000;
/// The plan view shows 200 m around the origin.
constexpr double view_extent = 200e6;

struct element {
    std::vector<std::uint16_t> w;

    element(std::uint16_t header, std::uint16_t words_to_follow) : w(std::size_t(words_to_follow) + 2, 0) {
        w[0] = header;
        w[1] = words_to_follow;
        if (words_to_follow >= 14) w[15] = std::uint16_t(words_to_follow - 14);
    }
    void put32(std::size_t at, std::int32_t v) {
        w[at] = std::uint16_t(std::uint32_t(v) >> 16);
        w[at + 1] = std::uint16_t(std::uint32_t(v) & 0xFFFF);
    }
    void put_dfloat(std::size_t at, double v) {
        base::DFloatWords d = base::double_to_dfloat(v);
        for (std::size_t k = 0; k < 4; ++k)
            w[at + k] = d[k];
    }
};

element design_header() {
    element e(design_header_word, 766);
    std::size_t v = view_record_offset / 2;
    e.w[v] = view_displayed;
    for (std::size_t k = 1; k <= 4; ++k)
        e.w[v + k] = 0xFFFF;
    for (std::size_t a = 0; a < 3; ++a) {
        e.put32(v + 5 + 2 * a, std::int32_t(-view_extent / 2));
        e.put32(v + 11 + 2 * a, std::int32_t(view_extent));
    }
    for (std::size_t k = 0; k < 9; ++k)
        e.put_dfloat(v + 17 + 4 * k, k % 4 == 0 ? 1.0 : 0.0);
    e.put_dfloat(v + 53, 1184.0 / view_extent);
    e.w[22] = 0x0501; // bytes 44 and 45: the views shown on the two screens
    e.put32(units_offset / 2, sub_units_per_master);
    e.put32(units_offset / 2 + 2, units_per_sub_unit);
    e.w[units_offset / 2 + 4] = 'm';
    e.w[units_offset / 2 + 5] = std::uint16_t('m' | ('m' << 8));
    return e;
}

element deleted_square() {
    element e(0x8601, 47); // a shape on level 1 with the deleted bit
    e.w[18] = 5;
    const std::int32_t corners[5][2] = {{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}, {0, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        e.put32(19 + 6 * i, corners[i][0]);
        e.put32(21 + 6 * i, corners[i][1]);
    }
    return e;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pnseed OUTPUT\n");
        return 2;
    }
    std::vector<element> elements = {design_header(),      element(0x0800, 176), element(0x0A00, 76),
                                     element(0x0901, 766), deleted_square(),     element(0x4209, 598)};
    std::vector<std::uint8_t> bytes;
    for (const element& e : elements)
        for (std::uint16_t x : e.w) {
            bytes.push_back(std::uint8_t(x & 0xFF));
            bytes.push_back(std::uint8_t(x >> 8));
        }
    bytes.push_back(std::uint8_t(end_of_design & 0xFF));
    bytes.push_back(std::uint8_t(end_of_design >> 8));
    bytes.resize(seed_bytes, 0);
    try {
        base::replace_file(argv[1], bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pnseed: %s\n", e.what());
        return 1;
    }
    return 0;
}
