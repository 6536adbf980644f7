// A DXF drawing whose versions are byte for byte as long, for tests that change a drawing while it
// is read: a block of faces and polyface meshes inserted three times, and faces of the drawing's own.
#pragma once

#include <random>
#include <string>

#include "base/format.hpp"

// A drawing of a block of faces and polyface meshes inserted three times, and faces of its own;
// every coordinate is written with the same width, so that the drawings of two seeds are byte
// for byte as long.
inline std::string block_drawing(unsigned seed, int block_faces, int own_faces) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(10, 90);
    std::string d = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nPART\n10\n0.0\n20\n0.0\n30\n0.0\n";
    auto coordinate = [](int code, double v) { return base::format("%d\n%9.6f\n", code, v); };
    auto face = [&] {
        const double x = at(rng), y = at(rng), z = at(rng);
        std::string f = "0\n3DFACE\n8\n0\n";
        const double corners[4][3] = {{x, y, z}, {x + 1, y, z}, {x + 1, y + 1, z + 0.5}, {x, y + 1, z}};
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3; ++axis)
                f += coordinate(10 * (axis + 1) + k, corners[k][axis]);
        return f;
    };
    for (int i = 0; i < block_faces; ++i) {
        if (i % 8 != 0) {
            d += face();
            continue;
        }
        const double x = at(rng), y = at(rng), z = at(rng);
        d += "0\nPOLYLINE\n66\n1\n70\n64\n71\n4\n72\n2\n";
        const double corners[4][3] = {{x, y, z}, {x + 1, y, z}, {x + 1, y + 1, z}, {x, y + 1, z + 0.5}};
        for (const auto& c : corners)
            d += "0\nVERTEX\n" + coordinate(10, c[0]) + coordinate(20, c[1]) + coordinate(30, c[2]) +
                 "70\n192\n";
        d += "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n2\n73\n3\n";
        d += "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n3\n73\n4\n0\nSEQEND\n";
    }
    d += "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < own_faces; ++i)
        d += face();
    for (int i = 0; i < 3; ++i)
        d += base::format("0\nINSERT\n2\nPART\n10\n%d.0\n20\n2.0\n30\n3.0\n50\n%d\n", 100 * i, 30 * i);
    return d + "0\nENDSEC\n0\nEOF\n";
}
